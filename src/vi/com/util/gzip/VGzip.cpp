#include "vi/com/util/gzip/VGzip.h"

#include <sys/mman.h>

#include <climits>
#include <cstdint>
#include <cstring>

#include "vi/vos/VMem.h"

namespace _tavmo_vi {

namespace {
// A large output is asked to be backed by huge pages: first touching a fresh
// block costs one fault per 2 MiB instead of one per 4 KiB.
void AdviseLarge(void* block, size_t bytes) {
    const uintptr_t kHuge = 2u << 20;
    if (bytes < 2 * kHuge) return;
    uintptr_t begin = (reinterpret_cast<uintptr_t>(block) + kHuge - 1) & ~(kHuge - 1);
    uintptr_t end = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

// Deflate cannot expand data more than about 1032 times: a stored length
// beyond that is not believed when sizing the output.
const long long kMaxRatio = 1032;
const int kGzMagic1 = 0x1f;
const int kGzMagic2 = 0x8b;
// gzip header flags
const int kHeadCrc = 0x02;
const int kExtraField = 0x04;
const int kOrigName = 0x08;
const int kComment = 0x10;
const int kReserved = 0xE0;
}  // namespace

CGZIP2A::CGZIP2A(const char* source, int length, int blockSize)
    : m_pOut(nullptr),
      m_nOutLen(0),
      m_nOutCapacity(0),
      m_bStarted(false),
      m_bStreamOpen(false),
      m_nStatus(Z_OK),
      m_crc(0),
      m_memberLen(0),
      m_nMembers(0),
      m_bEof(0),
      m_bTransparent(0),
      m_nPos(0),
      m_pSource(reinterpret_cast<const unsigned char*>(source)),
      m_nSourceLen(length < 0 ? 0 : length),
      m_nBlockSize(blockSize > 0 ? blockSize : 1024) {
    std::memset(&m_stream, 0, sizeof(m_stream));
}

CGZIP2A::~CGZIP2A() {
    destroy();
    CVMem::Deallocate(m_pOut);
}

int CGZIP2A::Gzip() {
    if (m_bStarted) return 0;  // one decode per object
    m_bStarted = true;
    m_nOutCapacity = initialCapacity();
    m_pOut = static_cast<unsigned char*>(VALLOC(static_cast<size_t>(m_nOutCapacity) + 1));
    if (m_pOut == nullptr) {
        m_nOutCapacity = 0;
        return 0;
    }
    AdviseLarge(m_pOut, static_cast<size_t>(m_nOutCapacity));
    m_pOut[0] = 0;
    m_nOutLen = 0;
    if (m_pSource == nullptr) return 0;

    m_nStatus = Z_OK;
    m_bEof = 0;
    m_bTransparent = 0;
    m_nPos = 0;
    m_nMembers = 0;
    m_crc = crc32(0L, Z_NULL, 0);
    m_memberLen = 0;
    std::memset(&m_stream, 0, sizeof(m_stream));
    if (inflateInit2(&m_stream, -MAX_WBITS) != Z_OK) return 0;
    m_bStreamOpen = true;

    check_header();

    // Inflate straight into the output, making room whenever it fills.
    while (m_nStatus == Z_OK) {
        if (m_nOutLen < m_nOutCapacity) {
            int n = gzread(m_pOut + m_nOutLen, m_nOutCapacity - m_nOutLen);
            if (n < 0) break;
            m_nOutLen += n;
            continue;
        }
        // Full: one more byte tells whether the data ends here (the usual
        // case when the stored length sized the buffer).
        unsigned char next;
        if (gzread(&next, 1) <= 0 || !grow()) break;
        m_pOut[m_nOutLen++] = next;
    }
    m_pOut[m_nOutLen] = 0;
    // Success only when every member ended with a matching trailer (or the
    // body was copied unchanged).
    int ok = m_nStatus == Z_STREAM_END ? 1 : 0;
    destroy();
    if (ok) {
        // A stored length that overstated the output leaves no large slack behind.
        long long fit = (static_cast<long long>(m_nOutLen) + m_nBlockSize - 1) / m_nBlockSize * m_nBlockSize;
        if (fit < m_nBlockSize) fit = m_nBlockSize;
        if (fit * 2 < m_nOutCapacity) {
            void* p = CVMem::Reallocate(m_pOut, static_cast<size_t>(fit) + 1, __FILE__, __LINE__);
            if (p != nullptr) {
                m_pOut = static_cast<unsigned char*>(p);
                m_nOutCapacity = static_cast<int>(fit);
            }
        }
    }
    return ok;
}

int CGZIP2A::initialCapacity() const {
    long long cap = m_nBlockSize;
    const unsigned char* s = m_pSource;
    // Header (10) and trailer (8) at least.
    if (s != nullptr && m_nSourceLen >= 18 && s[0] == kGzMagic1 && s[1] == kGzMagic2) {
        const unsigned char* t = s + m_nSourceLen - 4;
        long long stored = static_cast<long long>(t[0]) | (static_cast<long long>(t[1]) << 8) |
                           (static_cast<long long>(t[2]) << 16) | (static_cast<long long>(t[3]) << 24);
        if (stored <= static_cast<long long>(m_nSourceLen) * kMaxRatio && stored > cap) cap = stored;
    } else if (s != nullptr && m_nSourceLen > cap) {
        cap = m_nSourceLen;  // copied unchanged
    }
    cap = (cap + m_nBlockSize - 1) / m_nBlockSize * m_nBlockSize;
    long long most = (static_cast<long long>(INT_MAX) - 1) / m_nBlockSize * m_nBlockSize;
    return static_cast<int>(cap < most ? cap : most);
}

bool CGZIP2A::grow() {
    long long most = (static_cast<long long>(INT_MAX) - 1) / m_nBlockSize * m_nBlockSize;
    long long cap = static_cast<long long>(m_nOutCapacity) * 2;
    if (cap < static_cast<long long>(m_nOutCapacity) + m_nBlockSize)
        cap = static_cast<long long>(m_nOutCapacity) + m_nBlockSize;
    cap = (cap + m_nBlockSize - 1) / m_nBlockSize * m_nBlockSize;
    if (cap > most) cap = most;
    if (cap <= m_nOutCapacity) {
        m_nStatus = Z_MEM_ERROR;
        return false;
    }
    void* p = CVMem::Reallocate(m_pOut, static_cast<size_t>(cap) + 1, __FILE__, __LINE__);
    if (p == nullptr) {
        m_nStatus = Z_MEM_ERROR;
        return false;
    }
    m_pOut = static_cast<unsigned char*>(p);
    m_nOutCapacity = static_cast<int>(cap);
    AdviseLarge(m_pOut, static_cast<size_t>(cap));
    return true;
}

int CGZIP2A::RawOutData(char** out, int* outSize) {
    if (out != nullptr) *out = reinterpret_cast<char*>(m_pOut);
    if (outSize != nullptr) *outSize = m_nOutLen;
    m_pOut = nullptr;  // handed out: not ours to free
    m_nOutLen = 0;
    return 1;
}

int CGZIP2A::get_byte() {
    if (m_nPos >= m_nSourceLen) {
        m_bEof = 1;
        return -1;
    }
    return m_pSource[m_nPos++];
}

// Four bytes, least significant first. 0 when the input ends first.
int CGZIP2A::getLong(uLong* value) {
    uLong x = 0;
    for (int i = 0; i < 4; ++i) {
        int c = get_byte();
        if (c < 0) return 0;
        x |= static_cast<uLong>(c) << (8 * i);
    }
    *value = x;
    return 1;
}

// Reads a gzip member header (RFC 1952). Sets the status: Z_OK when a member
// follows, Z_STREAM_END when there is nothing more to decode, Z_DATA_ERROR
// for a damaged or truncated header.
void CGZIP2A::check_header() {
    int start = m_nPos;
    int c1 = get_byte();
    int c2 = c1 < 0 ? -1 : get_byte();
    if (c1 != kGzMagic1 || c2 != kGzMagic2) {
        if (m_nMembers == 0 && c1 >= 0) {
            // Not gzip at all: hand the body over unchanged.
            m_nPos = start;
            m_bEof = 0;
            m_bTransparent = 1;
            m_nStatus = Z_OK;
        } else {
            // End of input, or bytes after the last member: done.
            m_nStatus = Z_STREAM_END;
        }
        return;
    }
    int method = get_byte();
    int flags = get_byte();
    if (method != Z_DEFLATED || flags < 0 || (flags & kReserved) != 0) {
        m_nStatus = Z_DATA_ERROR;
        return;
    }
    for (int i = 0; i < 6; ++i) get_byte();  // time, extra flags, OS
    if (flags & kExtraField) {
        int lo = get_byte();
        int hi = get_byte();
        if (lo >= 0 && hi >= 0) {
            int len = lo | (hi << 8);
            while (len-- > 0 && get_byte() >= 0) {
            }
        }
    }
    if (flags & kOrigName) {
        int c;
        while ((c = get_byte()) > 0) {
        }
    }
    if (flags & kComment) {
        int c;
        while ((c = get_byte()) > 0) {
        }
    }
    if (flags & kHeadCrc) {
        // The low 16 bits of the CRC-32 of the header bytes before it.
        const uLong want = crc32(0L, m_pSource + start, static_cast<uInt>(m_nPos - start)) & 0xFFFF;
        int lo = get_byte();
        int hi = get_byte();
        if (!m_bEof && static_cast<uLong>(lo | (hi << 8)) != want) {
            m_nStatus = Z_DATA_ERROR;
            return;
        }
    }
    m_nStatus = m_bEof ? Z_DATA_ERROR : Z_OK;
}

// Decodes up to n bytes into buf; the count, 0 at the end, -1 after an error.
int CGZIP2A::gzread(unsigned char* buf, int n) {
    if (m_nStatus == Z_STREAM_END) return 0;
    if (m_nStatus != Z_OK) return -1;

    if (m_bTransparent) {
        int avail = m_nSourceLen - m_nPos;
        int count = avail < n ? avail : n;
        if (count > 0) {
            std::memcpy(buf, m_pSource + m_nPos, static_cast<size_t>(count));
            m_nPos += count;
        }
        if (m_nPos >= m_nSourceLen) {
            m_bEof = 1;
            m_nStatus = Z_STREAM_END;
        }
        return count;
    }

    m_stream.next_out = buf;
    m_stream.avail_out = static_cast<uInt>(n);
    unsigned char* start = buf;
    while (m_stream.avail_out > 0) {
        if (m_stream.avail_in == 0 && m_nPos < m_nSourceLen) {
            // The rest of the source at once: inflate then runs in few calls.
            int take = m_nSourceLen - m_nPos;
            m_stream.next_in = const_cast<Bytef*>(m_pSource + m_nPos);
            m_stream.avail_in = static_cast<uInt>(take);
            m_nPos += take;
        }
        int rc = inflate(&m_stream, Z_NO_FLUSH);
        if (rc == Z_BUF_ERROR && m_stream.avail_in == 0) {
            if (m_nPos >= m_nSourceLen) {
                // The member's deflate data stops short of its end.
                m_bEof = 1;
                m_nStatus = Z_DATA_ERROR;
                break;
            }
            continue;  // more input to hand over
        }
        if (rc == Z_STREAM_END) {
            uInt produced = static_cast<uInt>(m_stream.next_out - start);
            m_crc = crc32(m_crc, start, produced);
            m_memberLen += produced;
            start = m_stream.next_out;
            // Unused input belongs to the trailer.
            m_nPos -= static_cast<int>(m_stream.avail_in);
            m_stream.avail_in = 0;
            uLong storedCrc = 0;
            uLong storedLen = 0;
            if (!getLong(&storedCrc) || !getLong(&storedLen) || storedCrc != (m_crc & 0xffffffffUL) ||
                storedLen != (m_memberLen & 0xffffffffUL)) {
                m_nStatus = Z_DATA_ERROR;
                break;
            }
            ++m_nMembers;
            check_header();
            if (m_nStatus != Z_OK) break;
            inflateReset(&m_stream);
            m_crc = crc32(0L, Z_NULL, 0);
            m_memberLen = 0;
            continue;
        }
        if (rc != Z_OK) {
            m_nStatus = rc;
            break;
        }
    }
    uInt produced = static_cast<uInt>(m_stream.next_out - start);
    m_crc = crc32(m_crc, start, produced);
    m_memberLen += produced;
    return n - static_cast<int>(m_stream.avail_out);
}

int CGZIP2A::destroy() {
    int rc = Z_OK;
    if (m_bStreamOpen) {
        rc = inflateEnd(&m_stream);
        m_bStreamOpen = false;
    }
    if (m_nStatus < 0) return m_nStatus;
    return rc;
}

bool UncompressGzip(char* data, unsigned int size, char** out, unsigned int* outSize) {
    if (data == nullptr || out == nullptr || outSize == nullptr || size == 0) return false;
    if (size > static_cast<unsigned int>(INT_MAX)) return false;
    CGZIP2A gz(data, static_cast<int>(size), 1024);
    if (!gz.Gzip()) return false;
    char* buf = nullptr;
    int len = 0;
    gz.RawOutData(&buf, &len);
    *out = buf;
    *outSize = static_cast<unsigned int>(len);
    return true;
}

bool UncompressGzipData(char* dest, unsigned int* destSize, const char* src, unsigned int srcSize) {
    if (dest == nullptr || destSize == nullptr || src == nullptr) return false;
    uLongf len = *destSize;
    if (uncompress(reinterpret_cast<Bytef*>(dest), &len, reinterpret_cast<const Bytef*>(src), srcSize) != Z_OK)
        return false;
    *destSize = static_cast<unsigned int>(len);
    return true;
}

bool CompressGzip(char* dest, unsigned int* destSize, const char* src, unsigned int srcSize) {
    if (dest == nullptr || destSize == nullptr || (src == nullptr && srcSize != 0)) return false;
    uLongf len = *destSize;
    if (compress(reinterpret_cast<Bytef*>(dest), &len, reinterpret_cast<const Bytef*>(src), srcSize) != Z_OK)
        return false;
    *destSize = static_cast<unsigned int>(len);
    return true;
}

}  // namespace _tavmo_vi
