// UTF-8 / UTF-16 coding shared by CVString and CVCMMap (internal).
//
// Threads: any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace _tavmo_vi {
namespace utf {

// Decodes one UTF-8 sequence at s[0..n). Strict: no overlong forms, no
// surrogates, nothing above U+10FFFF. Returns the bytes used (1..4) and sets
// cp, or 0 when s does not start a valid sequence.
inline int DecodeOne(const unsigned char* s, size_t n, uint32_t& cp) {
    if (n == 0) return 0;
    unsigned char b0 = s[0];
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        if (n < 2 || (s[1] & 0xC0) != 0x80) return 0;
        cp = (static_cast<uint32_t>(b0 & 0x1F) << 6) | (s[1] & 0x3F);
        return 2;
    }
    if (b0 >= 0xE0 && b0 <= 0xEF) {
        if (n < 3 || (s[1] & 0xC0) != 0x80 || (s[2] & 0xC0) != 0x80) return 0;
        if (b0 == 0xE0 && s[1] < 0xA0) return 0;   // overlong
        if (b0 == 0xED && s[1] >= 0xA0) return 0;  // surrogate
        cp = (static_cast<uint32_t>(b0 & 0x0F) << 12) | (static_cast<uint32_t>(s[1] & 0x3F) << 6) | (s[2] & 0x3F);
        return 3;
    }
    if (b0 >= 0xF0 && b0 <= 0xF4) {
        if (n < 4 || (s[1] & 0xC0) != 0x80 || (s[2] & 0xC0) != 0x80 || (s[3] & 0xC0) != 0x80) return 0;
        if (b0 == 0xF0 && s[1] < 0x90) return 0;   // overlong
        if (b0 == 0xF4 && s[1] >= 0x90) return 0;  // above U+10FFFF
        cp = (static_cast<uint32_t>(b0 & 0x07) << 18) | (static_cast<uint32_t>(s[1] & 0x3F) << 12) |
             (static_cast<uint32_t>(s[2] & 0x3F) << 6) | (s[3] & 0x3F);
        return 4;
    }
    return 0;
}

// Length of an invalid run to replace by one U+FFFD: the lead byte plus the
// continuation bytes that could still have belonged to it (maximal subpart).
inline int InvalidRun(const unsigned char* s, size_t n) {
    unsigned char b0 = s[0];
    int need;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 1;
    }
    int used = 1;
    for (int k = 0; k < need && static_cast<size_t>(used) < n; ++k) {
        unsigned char c = s[used];
        if (k == 0 ? (c < lo || c > hi) : (c & 0xC0) != 0x80) break;
        ++used;
    }
    return used;
}

// How invalid UTF-8 bytes decode.
enum class Invalid {
    kLatin1,       // each byte becomes the unit of the same value
    kReplacement,  // each maximal invalid run becomes U+FFFD
};

// Decodes n bytes into dst (room for dstCap units; null = count only).
// Returns the units the whole text needs.
inline size_t Utf8ToUtf16(const unsigned char* s, size_t n, unsigned short* dst, size_t dstCap, Invalid mode) {
    size_t out = 0;
    size_t i = 0;
    while (i < n) {
        uint32_t cp;
        int used = DecodeOne(s + i, n - i, cp);
        if (used == 0) {
            if (mode == Invalid::kLatin1) {
                cp = s[i];
                used = 1;
            } else {
                cp = 0xFFFD;
                used = InvalidRun(s + i, n - i);
            }
        }
        i += static_cast<size_t>(used);
        if (cp >= 0x10000) {
            if (dst && out + 1 < dstCap) {
                cp -= 0x10000;
                dst[out] = static_cast<unsigned short>(0xD800 + (cp >> 10));
                dst[out + 1] = static_cast<unsigned short>(0xDC00 + (cp & 0x3FF));
            }
            out += 2;
        } else {
            if (dst && out < dstCap) dst[out] = static_cast<unsigned short>(cp);
            out += 1;
        }
    }
    return out;
}

// Encodes n UTF-16 units as UTF-8 into dst (room for dstCap bytes; null =
// count only). A lone surrogate becomes U+FFFD. Returns the bytes the whole
// text needs; a character that does not fit whole is never started.
inline size_t Utf16ToUtf8(const unsigned short* s, size_t n, unsigned char* dst, size_t dstCap) {
    size_t out = 0;
    for (size_t i = 0; i < n; ++i) {
        uint32_t cp = s[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        unsigned char buf[4];
        int len;
        if (cp < 0x80) {
            buf[0] = static_cast<unsigned char>(cp);
            len = 1;
        } else if (cp < 0x800) {
            buf[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            buf[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            len = 2;
        } else if (cp < 0x10000) {
            buf[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            buf[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            buf[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            len = 3;
        } else {
            buf[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            buf[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            buf[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            buf[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
            len = 4;
        }
        if (dst && out + static_cast<size_t>(len) <= dstCap) {
            for (int k = 0; k < len; ++k) dst[out + static_cast<size_t>(k)] = buf[k];
        }
        out += static_cast<size_t>(len);
    }
    return out;
}

}  // namespace utf
}  // namespace _tavmo_vi
