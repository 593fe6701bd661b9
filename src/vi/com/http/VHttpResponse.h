// One HTTP/1.1 reply parsed as its bytes arrive: the head is collected byte by
// byte (status line, then header lines at the empty line), then the body is
// stored, plain or with its chunk framing removed, in a first-in-first-out
// buffer that the client drains with ReadData.
//
// Limits: the head may hold at most kMaxHeadBytes, a trailer line at most
// kMaxTrailerLine; lengths and counts are 64-bit. A reply that has neither a
// length nor chunked framing (and may carry a body) ends when the peer closes
// the stream: the reader calls EndOfStream then.
//
// Threads: one feeding thread calls Reset, the Append* and Parse* steps,
// EndOfStream and IsBodyReadFinished, and owns the head, the header table,
// the flags and the lengths (another thread reads those only after learning,
// through its own synchronisation, that the head is complete). One reading
// thread calls ReadData and GetBufferedBytes, at the same time as the feeding
// thread: the body goes through a lock-free single-writer, single-reader
// queue. GetReceivedBytes from any thread. Reset and the destructor only
// while no ReadData or GetBufferedBytes runs and after the reader's last call
// is ordered before them; in the engine the socket thread both feeds and
// reads.
#pragma once

#include <cstdint>

#include "vi/com/http/VHttpBodyQueue.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VString.h"

namespace _tavmo_vi {
namespace vi_map {

int V_isxdigit(char c);

class CVHttpResponse {
public:
    static constexpr int kMaxHeadBytes = 64 * 1024;
    static constexpr int kMaxTrailerLine = 8 * 1024;

    // Chunk decoder errors (m_nChunkError).
    enum {
        CHUNK_ERR_DIGITS = 1,     // more than 16 size digits, or a size that does not fit
        CHUNK_ERR_NO_DIGITS = 2,  // a size line without digits
        CHUNK_ERR_DATA_END = 3,   // chunk data not followed by CR LF
        CHUNK_ERR_TRAILER = 4,    // a trailer line too long or out of memory
        CHUNK_ERR_STATE = 5,      // an invalid decoder state
    };

    CVHttpResponse();
    ~CVHttpResponse();
    CVHttpResponse(const CVHttpResponse&) = delete;
    CVHttpResponse& operator=(const CVHttpResponse&) = delete;

    // Starts a new reply; the head buffer and a few body blocks stay allocated.
    void Reset();

    // Feeds received bytes. 0, or -6 (len < 1), -5 (malformed or over a
    // limit), -1 (out of memory).
    int AppendData(const char* data, int len);
    // One head byte: 0, -5 (head already complete, bad status line, bad
    // length header, head over the limit), -1 (out of memory).
    int AppendHeaderData(char c);
    // Head bytes of which only the last may be a LF: as many AppendHeaderData
    // calls, the line checks run once.
    int AppendHeaderBytes(const char* data, int len);
    // 0 when the head's first line is "HTTP/x.y" and a three-digit status; -5 otherwise.
    int ParseStatusLine();
    // Fills the header table, the flags, the length and the range; -5 for a
    // malformed "Content-Length".
    int ParseHeaders();
    int AppendBodyData(const char* data, int len);
    int AppendChunkData(const char* data, int len);

    // 1 once the whole body has arrived.
    int IsBodyReadFinished();
    // The peer closed the stream: 1 when that completes the reply (a reply
    // delimited by the close), else 0 (the reply is cut short).
    int EndOfStream();
    // Moves up to len buffered body bytes out, oldest first; -1 for a null
    // buffer or len < 1.
    int ReadData(char* buf, int len);
    // Body bytes received (after chunk framing is removed), read or not.
    int64_t GetReceivedBytes() const { return m_body.Written(); }
    // The name is lower-cased in place; non-zero when the reply has it.
    int GetHeader(CVString& name, CVString& value);
    // Body bytes buffered and not yet read.
    int64_t GetBufferedBytes() const { return m_body.Buffered(); }
    // Every header, names lower-cased (valid once the head is complete).
    const CVMapStringToString& GetHeaders() const { return m_headers; }

    // Read directly by the socket and the client once the head is complete.
    int m_bStatusLineParsed = 0;
    int m_bHeadersComplete = 0;
    int m_nStatusCode = 0;
    int m_bChunked = 0;
    int m_bGzip = 0;
    int64_t m_nContentLength = -1;
    int64_t m_nRangeStart = -1;
    int64_t m_nRangeEnd = -1;
    int64_t m_nRangeTotal = -1;
    int m_nChunkState = 0;
    int m_nChunkError = 0;

private:
    bool MayHaveBody() const;

    CVMapStringToString m_headers{10};
    char* m_pHead = nullptr;
    int m_nHeadCap = 0;
    int m_nHeadLen = 0;

    CVHttpBodyQueue m_body;

    char m_szSizeDigits[20] = {};
    int m_nDigits = 0;
    uint64_t m_nChunkLeft = 0;
    char* m_pTrailer = nullptr;
    int m_nTrailerCap = 0;
    int m_nTrailerLen = 0;
    int m_bClosed = 0;
};

}  // namespace vi_map

namespace vi_navi {
// The navigation side parses replies the same way.
class CVHttpResponse : public vi_map::CVHttpResponse {};
using vi_map::V_isxdigit;
}  // namespace vi_navi

}  // namespace _tavmo_vi
