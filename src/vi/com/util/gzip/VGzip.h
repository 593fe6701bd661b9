// gzip and zip helpers over zlib and minizip.
//
// Threads: any thread.
#pragma once

#include <zlib.h>

#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_vi {

// Decodes a gzip body (one or more members) held in memory. On success *out
// receives a new buffer (free it with CVMem::Deallocate) followed by at least
// one zero byte, and *outSize its length. A body without the gzip magic is
// returned unchanged. Damaged data (bad header, bad deflate data, CRC-32 or
// length mismatch, input ending early) is a failure: nothing is handed out.
// Bytes after a complete member that do not start another member are ignored.
bool UncompressGzip(char* data, unsigned int size, char** out, unsigned int* outSize);

// zlib format (RFC 1950). destSize in: capacity, out: length; unchanged on failure.
bool UncompressGzipData(char* dest, unsigned int* destSize, const char* src, unsigned int srcSize);
bool CompressGzip(char* dest, unsigned int* destSize, const char* src, unsigned int srcSize);

// Extracts every entry of the zip archive under destDir and appends the paths
// of the extracted files (directories not listed) to files. An archive holding
// an entry that would land outside destDir (absolute name, "..", a link, a
// path through a link) is refused as a whole before anything is written.
// Existing files under destDir are replaced. 1 on success, 0 on failure
// (files is then not touched).
bool UnzipExtract(const CVString& zipPath, const CVString& destDir, CVArray<CVString>& files);

// Memory-backed gzip stream reader behind UncompressGzip.
class CGZIP2A {
public:
    // The source is not owned. The output is sized from the gzip trailer's
    // length when that is plausible and otherwise grows, at least doubling,
    // in whole blocks of blockSize.
    CGZIP2A(const char* source, int length, int blockSize);
    ~CGZIP2A();

    // Decodes the whole source; 1 success, 0 failure.
    int Gzip();
    // Hands the output buffer (and its length) to the caller; returns 1.
    int RawOutData(char** out, int* outSize);

    int GetCapacity() const { return m_nOutCapacity; }

private:
    CGZIP2A(const CGZIP2A&) = delete;
    CGZIP2A& operator=(const CGZIP2A&) = delete;

    int get_byte();
    int getLong(uLong* value);
    void check_header();
    int gzread(unsigned char* buf, int n);
    // Capacity to start with: the last member's stored length, when the body
    // is gzip and that length is one its size can hold; else one block.
    int initialCapacity() const;
    // Makes room for more output; false when it cannot.
    bool grow();
    int destroy();

    unsigned char* m_pOut;       // output buffer (capacity + 1 bytes)
    int m_nOutLen;               // bytes decoded so far
    int m_nOutCapacity;
    bool m_bStarted;             // Gzip has run (one decode per object)
    z_stream m_stream;
    bool m_bStreamOpen;
    int m_nStatus;               // Z_OK, Z_STREAM_END (done), Z_DATA_ERROR, ...
    uLong m_crc;                 // CRC-32 of the current member's output
    uLong m_memberLen;           // its length, modulo 2^32
    int m_nMembers;              // complete members decoded
    int m_bEof;
    int m_bTransparent;
    int m_nPos;                  // read position in the source
    const unsigned char* m_pSource;
    int m_nSourceLen;
    int m_nBlockSize;
};

}  // namespace _tavmo_vi
