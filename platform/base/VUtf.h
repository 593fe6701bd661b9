// UTF-8 / UTF-16 coding shared by CVString and CVCMMap (internal).
//
// Threads: any thread.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Bytes of s[0..n) before the first one above 0x7F.
inline size_t AsciiPrefix(const unsigned char* s, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    for (; i + 16 <= n; i += 16) {
        int mask = _mm_movemask_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
        if (mask != 0) return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
    }
#endif
    while (i < n && s[i] < 0x80) ++i;
    return i;
}

// Decodes the sequence at s[0..n) (n >= 1, s[0] >= 0x80): the code point, or
// the replacement for an invalid run, and the bytes used.
inline int DecodeNonAscii(const unsigned char* s, size_t n, uint32_t& cp, Invalid mode) {
    int used = DecodeOne(s, n, cp);
    if (used) return used;
    if (mode == Invalid::kLatin1) {
        cp = s[0];
        return 1;
    }
    cp = 0xFFFD;
    return InvalidRun(s, n);
}

// Units valid UTF-8 text of n bytes decodes to: one per byte that is not a
// continuation byte, two for a four-byte sequence. Invalid text may need more
// (at most n).
inline size_t EstimateUtf16(const unsigned char* s, size_t n) {
    size_t units = n;
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i contLimit = _mm_set1_epi8(-64);  // 0x80..0xBF are below it as signed bytes
    const __m128i leadFloor = _mm_set1_epi8(-17);  // 0xF0..0xFF are above it and negative
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        unsigned cont = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, contLimit)));
        unsigned lead = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, leadFloor), _mm_cmplt_epi8(v, zero))));
        units = units - static_cast<size_t>(__builtin_popcount(cont)) + static_cast<size_t>(__builtin_popcount(lead));
    }
#endif
    for (; i < n; ++i) {
        if ((s[i] & 0xC0) == 0x80) --units;
        if (s[i] >= 0xF0) ++units;
    }
    return units;
}

// Decodes s[0..n) into dst (room for dstCap units) in one pass, stopping
// before the first character that does not fit. Returns the units written;
// used receives the bytes they came from. dstCap >= n always suffices.
inline size_t Utf8ToUtf16Some(const unsigned char* s, size_t n, unsigned short* dst, size_t dstCap, Invalid mode,
                              size_t& used) {
    size_t out = 0;
    size_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
#if defined(__SSE2__)
            // ASCII 16 bytes at a time, while 16 units fit.
            const __m128i zero = _mm_setzero_si128();
            while (i + 16 <= n && out + 16 <= dstCap) {
                __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + out), _mm_unpacklo_epi8(v, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + out + 8), _mm_unpackhi_epi8(v, zero));
                int mask = _mm_movemask_epi8(v);
                if (mask != 0) {
                    size_t k = static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
                    i += k;
                    out += k;
                    break;
                }
                i += 16;
                out += 16;
            }
#endif
            while (i < n && s[i] < 0x80 && out < dstCap) dst[out++] = s[i++];
            if (i < n && s[i] < 0x80) break;  // no room
            continue;
        }
        uint32_t cp;
        int len = DecodeNonAscii(s + i, n - i, cp, mode);
        if (cp >= 0x10000) {
            if (out + 2 > dstCap) break;
            cp -= 0x10000;
            dst[out] = static_cast<unsigned short>(0xD800 + (cp >> 10));
            dst[out + 1] = static_cast<unsigned short>(0xDC00 + (cp & 0x3FF));
            out += 2;
        } else {
            if (out >= dstCap) break;
            dst[out++] = static_cast<unsigned short>(cp);
        }
        i += static_cast<size_t>(len);
    }
    used = i;
    return out;
}

// Decodes n bytes into dst (room for dstCap units; null = count only).
// Returns the units the whole text needs.
inline size_t Utf8ToUtf16(const unsigned char* s, size_t n, unsigned short* dst, size_t dstCap, Invalid mode) {
    if (dst && dstCap >= n) {
        size_t used;
        return Utf8ToUtf16Some(s, n, dst, dstCap, mode, used);
    }
    size_t out = 0;
    size_t i = 0;
    while (i < n) {
        if (!dst) {
            size_t ascii = AsciiPrefix(s + i, n - i);
            i += ascii;
            out += ascii;
            if (i >= n) break;
        }
        uint32_t cp = s[i];
        int used = cp < 0x80 ? 1 : DecodeNonAscii(s + i, n - i, cp, mode);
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

// The code point of the unit (or surrogate pair) at s[0..n), a lone surrogate
// as U+FFFD; units sets the units it takes.
inline uint32_t UnitCodePoint(const unsigned short* s, size_t n, size_t& units) {
    uint32_t cp = s[0];
    units = 1;
    if (cp >= 0xD800 && cp <= 0xDFFF) {
        if (cp <= 0xDBFF && n > 1 && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
            units = 2;
            return 0x10000 + ((cp - 0xD800) << 10) + (s[1] - 0xDC00u);
        }
        return 0xFFFD;
    }
    return cp;
}

inline int Utf8Length(uint32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// Units of s[0..n) before the first one above 0x7F.
inline size_t AsciiUnits(const unsigned short* s, size_t n) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    for (; i + 8 <= n; i += 8) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), _mm_setzero_si128()));
        if (mask != 0xFFFF) {
            return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(~mask))) / 2;
        }
    }
#endif
    while (i < n && s[i] < 0x80) ++i;
    return i;
}

// Writes the UTF-8 of s[0..n) into dst (room for dstCap bytes), whole
// characters only, stopping before the first that does not fit. Returns the
// bytes written; used receives the units they came from.
inline size_t EncodeUtf8(const unsigned short* s, size_t n, unsigned char* dst, size_t dstCap, size_t& used) {
    size_t out = 0;
    size_t i = 0;
    while (i < n) {
        if (s[i] < 0x80) {
#if defined(__SSE2__)
            const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
            while (i + 16 <= n && out + 16 <= dstCap) {
                __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
                __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 8));
                // Units above 0x7F saturate when packed; only the ASCII prefix counts.
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + out), _mm_packus_epi16(a, b));
                __m128i any = _mm_and_si128(_mm_or_si128(a, b), high);
                if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) != 0xFFFF) {
                    size_t k = AsciiUnits(s + i, 16);
                    i += k;
                    out += k;
                    break;
                }
                i += 16;
                out += 16;
            }
#endif
            while (i < n && s[i] < 0x80 && out < dstCap) dst[out++] = static_cast<unsigned char>(s[i++]);
            if (i < n && s[i] < 0x80) break;  // no room
            continue;
        }
        size_t units;
        uint32_t cp = UnitCodePoint(s + i, n - i, units);
        int len = Utf8Length(cp);
        if (out + static_cast<size_t>(len) > dstCap) break;
        unsigned char* d = dst + out;
        if (len == 2) {
            d[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
            d[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        } else if (len == 3) {
            d[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
            d[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            d[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        } else {
            d[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
            d[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
            d[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
            d[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
        }
        out += static_cast<size_t>(len);
        i += units;
    }
    used = i;
    return out;
}

// Bytes of the UTF-8 of s[0..n).
inline size_t CountUtf8(const unsigned short* s, size_t n) {
    size_t out = 0;
    size_t i = 0;
    while (i < n) {
        size_t ascii = AsciiUnits(s + i, n - i);
        i += ascii;
        out += ascii;
        if (i >= n) break;
        size_t units;
        out += static_cast<size_t>(Utf8Length(UnitCodePoint(s + i, n - i, units)));
        i += units;
    }
    return out;
}

// Encodes n UTF-16 units as UTF-8 into dst (room for dstCap bytes; null =
// count only). A lone surrogate becomes U+FFFD. Returns the bytes the whole
// text needs; a character that does not fit whole is never started.
inline size_t Utf16ToUtf8(const unsigned short* s, size_t n, unsigned char* dst, size_t dstCap) {
    if (!dst) return CountUtf8(s, n);
    size_t used;
    size_t written = EncodeUtf8(s, n, dst, dstCap, used);
    return used == n ? written : written + CountUtf8(s + used, n - used);
}

}  // namespace utf
}  // namespace _tavmo_vi
