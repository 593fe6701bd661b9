// CLogCache: the files of one usage-record list under its directory: the tmp
// file "crashlog.tmp" (records of T, Z, and Z bytes of the zlib block of the
// text's UTF-8 form; T and Z unsigned 32-bit little-endian) and the data
// files "<code>.dat" (the zlib block of one list text). Files are written
// beside their name ("crashlog.tmp.new", "<code>.dat.part"), synced and
// renamed over it, the folder synced after: a killed writer or a power cut
// leaves the old file or the new one, never a part.
// Files older than seven days are deleted when met.
//
// Threads: any thread; every file operation runs under the cache's lock.
// Lock order: the lock is a leaf (nothing outside the cache is called under it).
#pragma once

#include "vi/vos/VMutex.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

using _tavmo_vi::CVArray;
using _tavmo_vi::CVString;

struct _tagFileSort {
    CVString path;
    unsigned int stamp;  // seconds since 1970; 0 when it could not be read
};

class CLogCache {
public:
    static constexpr unsigned int kMaxAgeSeconds = 604800;

    CLogCache();
    virtual ~CLogCache();

    // Keeps dir (a trailing slash added) and creates it when absent. 0 for an
    // empty text or a directory that cannot be made.
    int Init(const CVString& dir);
    const CVString& GetDirectory() const { return m_dir; }
    CVString GetTmpPath() const { return m_dir + m_tmpName; }

    // The zlib block of the text's UTF-8 form in a CVMem block (free with
    // CVMem::Deallocate), with the byte length and the block length; null for
    // an empty or oversized text.
    static char* CVStringToGZipBuffer(const CVString& text, unsigned int& byteLength, unsigned int& zipLength);

    // Appends one record for text to the tmp file. 1 when the file holding it
    // is in place.
    int WriteRecordToTmpFile(const CVString& text);
    // Makes the tmp file hold text as its only record; the old file stays
    // whole until the new one is in place. 1 or 0.
    int ReplaceTmpFile(const CVString& text);
    // The same with one record per text, in order; 0 for none.
    int ReplaceTmpFile(const CVArray<CVString>& texts);
    int RemoveTmpFile();
    // 1 when the tmp file was last written on another calendar day than today;
    // a tmp file older than seven days is deleted (0).
    int IsNeedChangeTmpToData();
    // Appends the texts of the tmp file's complete records up to the first bad
    // one, then removes the file. 1 when at least one text was read.
    // With keepFile the file stays (its reader replaces it once the texts are
    // safe elsewhere).
    int LoadTmpFile(CVArray<CVString>& texts, int& needChange, int keepFile = 0);
    // Writes text as a new data file, its path in path; on success the tmp
    // file is removed unless removeTmp is 0. 1 or 0.
    int WriteRecordToFile(const CVString& text, CVString& path, int removeTmp = 1);
    // Appends the data files' paths, newest first (unreadable stamps last),
    // deleting files older than seven days. 1 when a path was appended.
    int GetExistFiles(CVArray<CVString>& paths);
    // Name code of a data file: 32 lower-case hex digits (MD5 of a per-process
    // random salt, the block and the tick). code is left alone on failure.
    static void EncryptCode(const char* data, unsigned int length, CVString& code);

private:
    CLogCache(const CLogCache&) = delete;
    CLogCache& operator=(const CLogCache&) = delete;

    int IsNeedChangeLocked();
    // Appends (keepOld) or writes count records; the old records must read whole.
    int WriteTmp(const CVString* texts, int count, int keepOld);
    // As CVStringToGZipBuffer into the cache's own buffers, with one deflate
    // state kept for the cache's life. Under the lock; valid until the next call.
    const char* CompressLocked(const CVString& text, unsigned int& byteLength, unsigned int& zipLength);
    // Drops buffers grown past the size kept between writes.
    void TrimLocked();
    struct TrimOnExit {
        CLogCache* self;
        ~TrimOnExit() { self->TrimLocked(); }
    };

    CVString m_dir;
    CVString m_tmpName;
    _tavmo_vi::CVMutex m_mutex;
    void* m_deflate = nullptr;  // z_stream, made on first use
    char* m_bytes = nullptr;
    unsigned int m_bytesCapacity = 0;
    char* m_block = nullptr;
    unsigned int m_blockCapacity = 0;
};

}  // namespace _tavmo_framework
