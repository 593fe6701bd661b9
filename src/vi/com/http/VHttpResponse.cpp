#include "vi/com/http/VHttpResponse.h"

#include <cstdint>
#include <cstring>
#include <string>

#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"

namespace _tavmo_vi {
namespace vi_map {

namespace {

constexpr int kHeadFirstCap = 512;
constexpr int kTrailerFirstCap = 512;
constexpr int kMaxSizeDigits = 16;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits at s (at most 18, so the value fits); -1 when none.
int64_t DigitsAt(const char* s, const char* end) {
    int64_t v = 0;
    int n = 0;
    while (s < end && IsDigit(*s) && n < 18) {
        v = v * 10 + (*s - '0');
        ++s;
        ++n;
    }
    return n ? v : -1;
}

std::string Narrow(const CVString& s) {
    int n = CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    return out;
}

// Whether the n bytes at s spell lower (ASCII letters in any case).
bool NameIs(const char* s, int n, const char* lower) {
    for (int i = 0; i < n; ++i) {
        if (!lower[i]) return false;
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
        if (c != lower[i]) return false;
    }
    return lower[n] == 0;
}

}  // namespace

int V_isxdigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') ? 1 : 0; }

CVHttpResponse::CVHttpResponse() { Reset(); }

CVHttpResponse::~CVHttpResponse() {
    CVMem::Deallocate(m_pHead);
    CVMem::Deallocate(m_pTrailer);
}

void CVHttpResponse::Reset() {
    m_bStatusLineParsed = m_bHeadersComplete = m_nStatusCode = m_bChunked = m_bGzip = 0;
    m_nContentLength = m_nRangeStart = m_nRangeEnd = m_nRangeTotal = -1;
    m_body.Clear();
    m_headers.RemoveAll();
    m_nHeadLen = 0;
    if (m_pHead) m_pHead[0] = 0;
    memset(m_szSizeDigits, 0, sizeof(m_szSizeDigits));
    m_nDigits = 0;
    m_nChunkState = 1;
    m_nChunkLeft = 0;
    m_nChunkError = 0;
    m_nTrailerLen = 0;
    m_bClosed = 0;
}

int CVHttpResponse::AppendData(const char* data, int len) {
    if (len < 1 || !data) return -6;
    if (m_bHeadersComplete) return AppendBodyData(data, len);
    // The head a line at a time: the checks run at each line's end.
    int i = 0;
    while (i < len) {
        const char* lf = static_cast<const char*>(memchr(data + i, '\n', static_cast<size_t>(len - i)));
        const int n = lf ? static_cast<int>(lf - (data + i)) + 1 : len - i;
        const int r = AppendHeaderBytes(data + i, n);
        if (r < 0) return r;
        i += n;
        if (m_bHeadersComplete) return i < len ? AppendBodyData(data + i, len - i) : 0;
    }
    return 0;
}

int CVHttpResponse::AppendHeaderData(char c) { return AppendHeaderBytes(&c, 1); }

int CVHttpResponse::AppendHeaderBytes(const char* data, int len) {
    if (m_bHeadersComplete) return -5;
    if (len < 1) return 0;
    // The head holds at most kMaxHeadBytes - 1 bytes.
    if (len > kMaxHeadBytes - 1 - m_nHeadLen) return -5;
    if (!m_pHead || m_nHeadLen + len + 1 > m_nHeadCap) {
        int cap = m_pHead ? m_nHeadCap * 2 : kHeadFirstCap;
        while (cap < m_nHeadLen + len + 1) cap *= 2;
        char* p = static_cast<char*>(CVMem::Reallocate(m_pHead, static_cast<size_t>(cap), __FILE__, __LINE__));
        if (!p) {
            CVMem::Deallocate(m_pHead);
            m_pHead = nullptr;
            m_nHeadCap = m_nHeadLen = 0;
            return -1;
        }
        memset(p + m_nHeadLen, 0, static_cast<size_t>(cap - m_nHeadLen));
        m_pHead = p;
        m_nHeadCap = cap;
    }
    memcpy(m_pHead + m_nHeadLen, data, static_cast<size_t>(len));
    m_nHeadLen += len;
    m_pHead[m_nHeadLen] = 0;
    if (data[len - 1] != '\n' || m_nHeadLen < 2 || m_pHead[m_nHeadLen - 2] != '\r') return 0;
    if (!m_bStatusLineParsed && m_nHeadLen > 2) {
        if (ParseStatusLine() < 0) return -5;
        m_bStatusLineParsed = 1;
    }
    if (m_nHeadLen > 4 && memcmp(m_pHead + m_nHeadLen - 4, "\r\n\r\n", 4) == 0) {
        if (ParseHeaders() < 0) return -5;
        m_bHeadersComplete = 1;
    }
    return 0;
}

int CVHttpResponse::ParseStatusLine() {
    // "HTTP/" digit "." digit SP three digits, then SP (reason) or the line end.
    const char* h = m_pHead;
    if (!h || m_nHeadLen < 14) return -5;
    if (memcmp(h, "HTTP/", 5) != 0 || !IsDigit(h[5]) || h[6] != '.' || !IsDigit(h[7]) || h[8] != ' ') return -5;
    if (!IsDigit(h[9]) || !IsDigit(h[10]) || !IsDigit(h[11]) || h[9] == '0') return -5;
    if (h[12] != ' ' && h[12] != '\r') return -5;
    m_nStatusCode = (h[9] - '0') * 100 + (h[10] - '0') * 10 + (h[11] - '0');
    return 0;
}

int CVHttpResponse::ParseHeaders() {
    // The last value of each header the reply's framing depends on.
    enum { kTransfer, kEncoding, kLength, kRange, kFraming };
    static const char* const kNames[kFraming] = {"transfer-encoding", "content-encoding", "content-length",
                                                 "content-range"};
    const char* framing[kFraming] = {nullptr, nullptr, nullptr, nullptr};
    int framingLen[kFraming] = {0, 0, 0, 0};
    const char* p = static_cast<const char*>(memchr(m_pHead, '\n', static_cast<size_t>(m_nHeadLen)));
    const char* end = m_pHead + m_nHeadLen;
    if (p) ++p;
    while (p && p < end) {
        // One line at a time: a line without a colon is skipped alone and no
        // name or value reaches past its line's end.
        const char* lf = static_cast<const char*>(memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* next = lf ? lf + 1 : end;
        const char* cr = static_cast<const char*>(memchr(p, '\r', static_cast<size_t>((lf ? lf : end) - p)));
        const char* lineEnd = cr ? cr : (lf ? lf : end);
        const char* colon = static_cast<const char*>(memchr(p, ':', static_cast<size_t>(lineEnd - p)));
        if (!colon || colon == p) {
            p = next;
            continue;
        }
        const char* v = colon + 1;
        while (v < lineEnd && (*v == ' ' || *v == '\t')) ++v;
        for (int k = 0; k < kFraming; ++k) {
            if (NameIs(p, static_cast<int>(colon - p), kNames[k])) {
                framing[k] = v;
                framingLen[k] = static_cast<int>(lineEnd - v);
            }
        }
        CVString name(p, static_cast<int>(colon - p));
        name.MakeLower();
        m_headers.SetAt(name, CVString(v, static_cast<int>(lineEnd - v)));
        p = next;
    }

    CVString value;
    auto framingValue = [&](int k) {
        value = framing[k] ? CVString(framing[k], framingLen[k]) : CVString();
        return framing[k] != nullptr;
    };
    if (framingValue(kTransfer) && value.Find("chunked") >= 0) m_bChunked = 1;
    if (framingValue(kEncoding) && value.Find("gzip") >= 0) m_bGzip = 1;
    if (framingValue(kLength) && !value.IsEmpty()) {
        std::string t = Narrow(value.Trim());
        if (t.empty() || t.size() > 18) return -5;
        for (char c : t)
            if (!IsDigit(c)) return -5;
        m_nContentLength = DigitsAt(t.data(), t.data() + t.size());
    }
    if (framingValue(kRange) && !value.IsEmpty()) {
        std::string t = Narrow(value);
        const char* s = t.data();
        const char* e = s + t.size();
        const char* sp = static_cast<const char*>(memchr(s, ' ', t.size()));
        const char* dash = static_cast<const char*>(memchr(s, '-', t.size()));
        const char* slash = static_cast<const char*>(memchr(s, '/', t.size()));
        if (sp) m_nRangeStart = DigitsAt(sp + 1, e);
        if (dash) m_nRangeEnd = DigitsAt(dash + 1, e);
        if (slash) m_nRangeTotal = DigitsAt(slash + 1, e);
    }
    return 0;
}

bool CVHttpResponse::MayHaveBody() const {
    return !(m_nStatusCode >= 100 && m_nStatusCode < 200) && m_nStatusCode != 204 && m_nStatusCode != 304;
}

int CVHttpResponse::AppendBodyData(const char* data, int len) {
    if (len < 0) return -6;
    if (len == 0) return 0;
    if (!m_bChunked) {
        // Bytes past the announced length (or any for a reply without a body)
        // are not part of this reply.
        int64_t take = len;
        if (!MayHaveBody()) take = 0;
        const int64_t received = m_body.Written();
        if (m_nContentLength >= 0 && received + take > m_nContentLength) take = m_nContentLength - received;
        if (take <= 0) return 0;
        return m_body.Append(data, take) ? 0 : -1;
    }
    return AppendChunkData(data, len);
}

int CVHttpResponse::AppendChunkData(const char* data, int len) {
    int i = 0;
    auto fail = [this](int err) {
        m_nChunkError = err;
        return -5;
    };
    while (i < len) {
        char c = data[i];
        switch (m_nChunkState) {
            case 1:
                if (V_isxdigit(c)) {
                    if (m_nDigits >= kMaxSizeDigits) return fail(CHUNK_ERR_DIGITS);
                    m_szSizeDigits[m_nDigits++] = c;
                    ++i;
                    break;
                }
                if (m_nDigits == 0) return fail(CHUNK_ERR_NO_DIGITS);
                {
                    uint64_t v = 0;
                    for (int k = 0; k < m_nDigits; ++k) {
                        char d = m_szSizeDigits[k];
                        v = v * 16 + static_cast<uint64_t>(d <= '9' ? d - '0' : (d | 0x20) - 'a' + 10);
                    }
                    if (v > static_cast<uint64_t>(INT64_MAX)) return fail(CHUNK_ERR_DIGITS);
                    m_nChunkLeft = v;
                }
                m_nChunkState = 2;  // this byte again
                break;
            case 2:
                if (c == '\r') m_nChunkState = 3;
                ++i;
                break;
            case 3:
                if (c == '\n') m_nChunkState = m_nChunkLeft == 0 ? 9 : 4;
                ++i;
                break;
            case 4: {
                int64_t n = len - i;
                if (static_cast<uint64_t>(n) > m_nChunkLeft) n = static_cast<int64_t>(m_nChunkLeft);
                if (!m_body.Append(data + i, n)) return -1;
                i += static_cast<int>(n);
                m_nChunkLeft -= static_cast<uint64_t>(n);
                if (m_nChunkLeft == 0) m_nChunkState = 5;
                break;
            }
            case 5:
                if (c != '\r') return fail(CHUNK_ERR_DATA_END);
                m_nChunkState = 6;
                ++i;
                break;
            case 6:
                if (c != '\n') return fail(CHUNK_ERR_DATA_END);
                m_nChunkState = 1;
                m_nDigits = 0;
                memset(m_szSizeDigits, 0, sizeof(m_szSizeDigits));
                m_nChunkLeft = 0;
                ++i;
                break;
            case 8:
                // The final LF ends the reply; later bytes are not part of it.
                if (c != '\n') return -5;
                m_nChunkState = 12;
                return 0;
            case 12:
                return 0;
            case 9:
                if (c == '\r') {
                    if (m_nTrailerLen == 0) {
                        m_nChunkState = 11;  // this byte again
                    } else {
                        m_nTrailerLen = 0;
                        m_nChunkState = 10;
                        ++i;
                    }
                    break;
                }
                if (m_nTrailerLen >= kMaxTrailerLine) return fail(CHUNK_ERR_TRAILER);
                if (m_nTrailerLen >= m_nTrailerCap) {
                    int cap = m_pTrailer ? m_nTrailerCap * 2 : kTrailerFirstCap;
                    char* p =
                        static_cast<char*>(CVMem::Reallocate(m_pTrailer, static_cast<size_t>(cap), __FILE__, __LINE__));
                    if (!p) return fail(CHUNK_ERR_TRAILER);
                    m_pTrailer = p;
                    m_nTrailerCap = cap;
                }
                m_pTrailer[m_nTrailerLen++] = c;
                ++i;
                break;
            case 10:
                if (c != '\n') return -5;
                m_nChunkState = 11;
                ++i;
                break;
            case 11:
                if (c == '\r') {
                    m_nChunkState = 8;
                    ++i;
                } else {
                    m_nChunkState = 9;  // a further trailer line
                }
                break;
            default:
                return fail(CHUNK_ERR_STATE);
        }
    }
    return 0;
}

int CVHttpResponse::IsBodyReadFinished() {
    if (!m_bHeadersComplete) return 0;
    if (!MayHaveBody()) return 1;
    if (m_bChunked) return m_nChunkState == 8 || m_nChunkState == 12 ? 1 : 0;
    if (m_nContentLength < 0) return m_bClosed;
    return m_body.Written() >= m_nContentLength ? 1 : 0;
}

int CVHttpResponse::EndOfStream() {
    if (!m_bHeadersComplete || m_bChunked || m_nContentLength >= 0 || !MayHaveBody()) return IsBodyReadFinished();
    m_bClosed = 1;
    return 1;
}

int CVHttpResponse::ReadData(char* buf, int len) {
    if (!buf || len < 1) return -1;
    return static_cast<int>(m_body.Read(buf, len));
}

int CVHttpResponse::GetHeader(CVString& name, CVString& value) {
    name.MakeLower();
    return m_headers.Lookup(name, value) ? 1 : 0;
}

}  // namespace vi_map
}  // namespace _tavmo_vi
