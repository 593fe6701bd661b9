#include "vi/com/util/gzip/VGzip.h"

#include <climits>
#include <cstring>

#include "vi/vos/VMem.h"

namespace _tavmo_vi {

namespace {
const int kPiece = 4096;  // input and output are handled in pieces of this size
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
      m_pFirstOut(nullptr),
      m_nOutCapacity(0),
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
    if (m_pOut != nullptr && m_pOut != m_pFirstOut) CVMem::Deallocate(m_pOut);
    CVMem::Deallocate(m_pFirstOut);
}

int CGZIP2A::Gzip() {
    if (m_pFirstOut != nullptr) return 0;  // one decode per object
    m_pFirstOut = static_cast<unsigned char*>(VALLOC(static_cast<size_t>(m_nBlockSize) + 1));
    if (m_pFirstOut == nullptr) return 0;
    std::memset(m_pFirstOut, 0, static_cast<size_t>(m_nBlockSize) + 1);
    m_pOut = m_pFirstOut;
    m_nOutCapacity = m_nBlockSize;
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

    int ok = 1;
    unsigned char piece[kPiece];
    for (;;) {
        int n = gzread(piece, kPiece);
        if (n <= 0) break;
        if (write(piece, n) < 0) {
            ok = 0;
            break;
        }
    }
    // Success only when every member ended with a matching trailer (or the
    // body was copied unchanged).
    if (m_nStatus != Z_STREAM_END) ok = 0;
    destroy();
    return ok;
}

int CGZIP2A::RawOutData(char** out, int* outSize) {
    if (out != nullptr) *out = reinterpret_cast<char*>(m_pOut);
    if (outSize != nullptr) *outSize = m_nOutLen;
    if (m_pOut == m_pFirstOut) m_pFirstOut = nullptr;  // handed out: not ours to free
    m_pOut = nullptr;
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
            if (count == 0) m_nStatus = Z_STREAM_END;
        }
        return count;
    }

    m_stream.next_out = buf;
    m_stream.avail_out = static_cast<uInt>(n);
    unsigned char* start = buf;
    while (m_stream.avail_out > 0) {
        if (m_stream.avail_in == 0 && m_nPos < m_nSourceLen) {
            int avail = m_nSourceLen - m_nPos;
            int take = avail < kPiece ? avail : kPiece;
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

// Appends n bytes. The capacity grows in whole blocks and at least doubles,
// so a large body costs linear time; the data is always followed by a zero.
int CGZIP2A::write(const unsigned char* data, int n) {
    if (data == nullptr || n <= 0) return 0;
    if (n > INT_MAX - m_nOutLen) return -1;
    int needed = m_nOutLen + n;
    if (needed > m_nOutCapacity) {
        long long blocks = needed / m_nBlockSize + 1;
        long long cap = blocks * m_nBlockSize;
        long long twice = static_cast<long long>(m_nOutCapacity) * 2;
        if (twice > cap) cap = (twice + m_nBlockSize - 1) / m_nBlockSize * m_nBlockSize;
        if (cap > INT_MAX - 1) cap = INT_MAX - 1;
        if (cap < needed) return -1;
        unsigned char* grown = static_cast<unsigned char*>(VALLOC(static_cast<size_t>(cap) + 1));
        if (grown == nullptr) return -1;
        if (m_nOutLen > 0) std::memcpy(grown, m_pOut, static_cast<size_t>(m_nOutLen));
        std::memset(grown + m_nOutLen, 0, static_cast<size_t>(cap) + 1 - static_cast<size_t>(m_nOutLen));
        if (m_pOut != m_pFirstOut) CVMem::Deallocate(m_pOut);
        m_pOut = grown;
        m_nOutCapacity = static_cast<int>(cap);
    }
    std::memcpy(m_pOut + m_nOutLen, data, static_cast<size_t>(n));
    m_nOutLen += n;
    return n;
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
