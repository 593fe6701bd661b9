#include "vi/com/image/color_converter.h"

#include <emmintrin.h>
#include <tmmintrin.h>

#include <cstdint>
#include <cstring>

namespace _tavmo_vi {

namespace {

inline void StoreWord(unsigned char* d, unsigned w) {
    d[0] = static_cast<unsigned char>(w);
    d[1] = static_cast<unsigned char>(w >> 8);
}

inline unsigned To565(unsigned r, unsigned g, unsigned b) { return ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3); }
inline unsigned To5551(unsigned r, unsigned g, unsigned b, unsigned a) {
    return ((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
}
inline unsigned To4444(unsigned r, unsigned g, unsigned b, unsigned a) {
    return ((r >> 4) << 12) | ((g >> 4) << 8) | ((b >> 4) << 4) | (a >> 4);
}

bool Disjoint(const void* src, size_t srcBytes, const void* dst, size_t dstBytes) {
    uintptr_t s = reinterpret_cast<uintptr_t>(src);
    uintptr_t d = reinterpret_cast<uintptr_t>(dst);
    return s + srcBytes <= d || d + dstBytes <= s;
}

// Four pixels of 3 bytes starting at byte `offset` of v, one per 32-bit lane
// (the lane's top byte is the next pixel's red: masked away by every rule).
template <int offset>
inline __m128i Rgb24Lanes(__m128i v) {
    __m128i p0 = _mm_srli_si128(v, offset);
    __m128i p1 = _mm_srli_si128(v, offset + 3);
    __m128i p2 = _mm_srli_si128(v, offset + 6);
    __m128i p3 = _mm_srli_si128(v, offset + 9);
    return _mm_unpacklo_epi64(_mm_unpacklo_epi32(p0, p1), _mm_unpacklo_epi32(p2, p3));
}

// Sixteen pixels as four registers of 32-bit lanes r | g << 8 | b << 16 (| a << 24).
inline void LoadRgba32(const unsigned char* s, __m128i x[4]) {
    for (int k = 0; k < 4; ++k) x[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k));
}
inline void LoadRgb24(const unsigned char* s, __m128i x[4]) {
    __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12));
    __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 24));
    __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));  // pixels 12-15 at byte 4
    x[0] = Rgb24Lanes<0>(v0);
    x[1] = Rgb24Lanes<0>(v1);
    x[2] = Rgb24Lanes<0>(v2);
    x[3] = Rgb24Lanes<4>(v3);
}

// Packs the low 16 bits of the lanes of a and b into eight words.
inline __m128i PackLow16(__m128i a, __m128i b) {
    a = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
    b = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
    return _mm_packs_epi32(a, b);
}

inline __m128i Lanes565(__m128i x) {
    __m128i r = _mm_slli_epi32(_mm_and_si128(x, _mm_set1_epi32(0xF8)), 8);
    __m128i g = _mm_and_si128(_mm_srli_epi32(x, 5), _mm_set1_epi32(0x7E0));
    __m128i b = _mm_and_si128(_mm_srli_epi32(x, 19), _mm_set1_epi32(0x1F));
    return _mm_or_si128(_mm_or_si128(r, g), b);
}
inline __m128i Lanes555(__m128i x) {
    __m128i r = _mm_slli_epi32(_mm_and_si128(x, _mm_set1_epi32(0xF8)), 7);
    __m128i g = _mm_and_si128(_mm_srli_epi32(x, 6), _mm_set1_epi32(0x3E0));
    __m128i b = _mm_and_si128(_mm_srli_epi32(x, 19), _mm_set1_epi32(0x1F));
    return _mm_or_si128(_mm_or_si128(r, g), b);
}
inline __m128i Lanes444(__m128i x) {
    __m128i r = _mm_slli_epi32(_mm_and_si128(x, _mm_set1_epi32(0xF0)), 8);
    __m128i g = _mm_and_si128(_mm_srli_epi32(x, 4), _mm_set1_epi32(0xF00));
    __m128i b = _mm_and_si128(_mm_srli_epi32(x, 16), _mm_set1_epi32(0xF0));
    return _mm_or_si128(_mm_or_si128(r, g), b);
}

enum class Rule { k565, k5551, k4444 };

template <Rule rule, bool hasAlpha>
inline __m128i Lanes(__m128i x) {
    if (rule == Rule::k565) return Lanes565(x);
    if (rule == Rule::k5551) {
        __m128i a = hasAlpha ? _mm_and_si128(_mm_srli_epi32(x, 16), _mm_set1_epi32(0x8000)) : _mm_set1_epi32(0x8000);
        return _mm_or_si128(Lanes555(x), a);
    }
    __m128i a = hasAlpha ? _mm_srli_epi32(x, 28) : _mm_set1_epi32(0xF);
    return _mm_or_si128(Lanes444(x), a);
}

template <Rule rule>
inline unsigned Scalar(const unsigned char* s, bool hasAlpha) {
    unsigned a = hasAlpha ? s[3] : 255;
    if (rule == Rule::k565) return To565(s[0], s[1], s[2]);
    if (rule == Rule::k5551) return To5551(s[0], s[1], s[2], a);
    return To4444(s[0], s[1], s[2], a);
}

// RGB24 to RGB565, 16 pixels a block, with byte shuffles: channels are
// gathered straight into 16-bit lanes (green | red << 8, and blue).
__attribute__((target("ssse3"))) void Rgb24To565Blocks(const unsigned char* s, unsigned blocks, unsigned char* d) {
    const __m128i rgLow = _mm_setr_epi8(1, 0, 4, 3, 7, 6, 10, 9, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i rgHigh = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 1, 0, 4, 3, 7, 6, 10, 9);
    const __m128i bLow = _mm_setr_epi8(2, -1, 5, -1, 8, -1, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i bHigh = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 2, -1, 5, -1, 8, -1, 11, -1);
    // The last load starts 4 bytes early so it never reads past the block.
    const __m128i rgHigh4 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 5, 4, 8, 7, 11, 10, 14, 13);
    const __m128i bHigh4 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 6, -1, 9, -1, 12, -1, 15, -1);
    const __m128i redMask = _mm_set1_epi16(static_cast<short>(0xF800));
    const __m128i greenMask = _mm_set1_epi16(0x00FC);
    for (unsigned k = 0; k < blocks; ++k, s += 48, d += 32) {
        __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
        __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 12));
        __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 24));
        __m128i v3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 32));
        __m128i rg0 = _mm_or_si128(_mm_shuffle_epi8(v0, rgLow), _mm_shuffle_epi8(v1, rgHigh));
        __m128i b0 = _mm_or_si128(_mm_shuffle_epi8(v0, bLow), _mm_shuffle_epi8(v1, bHigh));
        __m128i rg1 = _mm_or_si128(_mm_shuffle_epi8(v2, rgLow), _mm_shuffle_epi8(v3, rgHigh4));
        __m128i b1 = _mm_or_si128(_mm_shuffle_epi8(v2, bLow), _mm_shuffle_epi8(v3, bHigh4));
        __m128i w0 = _mm_or_si128(_mm_or_si128(_mm_and_si128(rg0, redMask),
                                               _mm_slli_epi16(_mm_and_si128(rg0, greenMask), 3)),
                                  _mm_srli_epi16(b0, 3));
        __m128i w1 = _mm_or_si128(_mm_or_si128(_mm_and_si128(rg1, redMask),
                                               _mm_slli_epi16(_mm_and_si128(rg1, greenMask), 3)),
                                  _mm_srli_epi16(b1, 3));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d), w0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), w1);
    }
}

bool HasSsse3() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}

// Source of 4 (RGBA32) or 3 (RGB24) bytes per pixel to 16-bit words.
template <Rule rule, bool rgba>
void ConvertTo16(const void* source, unsigned count, void* destination) {
    if (count == 0 || !source || !destination) return;
    const unsigned char* s = static_cast<const unsigned char*>(source);
    unsigned char* d = static_cast<unsigned char*>(destination);
    const size_t srcBpp = rgba ? 4 : 3;
    unsigned i = 0;
    if (count >= 16 && Disjoint(s, count * srcBpp, d, count * size_t(2))) {
        if (rule == Rule::k565 && !rgba && HasSsse3()) {
            unsigned blocks = count / 16;
            Rgb24To565Blocks(s, blocks, d);
            i = blocks * 16;
            s += static_cast<size_t>(i) * srcBpp;
            d += static_cast<size_t>(i) * 2;
        }
        for (; count - i >= 16; i += 16, s += 16 * srcBpp, d += 32) {
            __m128i x[4];
            if (rgba) {
                LoadRgba32(s, x);
            } else {
                LoadRgb24(s, x);
            }
            __m128i lo = PackLow16(Lanes<rule, rgba>(x[0]), Lanes<rule, rgba>(x[1]));
            __m128i hi = PackLow16(Lanes<rule, rgba>(x[2]), Lanes<rule, rgba>(x[3]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), lo);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 16), hi);
        }
    }
    for (; i < count; ++i, s += srcBpp, d += 2) StoreWord(d, Scalar<rule>(s, rgba));
}

}  // namespace

void ColorConverter::convert_RGBA32toRGB565(const void* source, unsigned count, void* destination) {
    ConvertTo16<Rule::k565, true>(source, count, destination);
}
void ColorConverter::convert_RGBA32toRGBA5551(const void* source, unsigned count, void* destination) {
    ConvertTo16<Rule::k5551, true>(source, count, destination);
}
void ColorConverter::convert_RGBA32toRGBA4444(const void* source, unsigned count, void* destination) {
    ConvertTo16<Rule::k4444, true>(source, count, destination);
}
void ColorConverter::convert_RGB24toRGB565(const void* source, unsigned count, void* destination) {
    ConvertTo16<Rule::k565, false>(source, count, destination);
}
void ColorConverter::convert_RGB24toRGBA5551(const void* source, unsigned count, void* destination) {
    ConvertTo16<Rule::k5551, false>(source, count, destination);
}
void ColorConverter::convert_RGB24toRGBA4444(const void* source, unsigned count, void* destination) {
    ConvertTo16<Rule::k4444, false>(source, count, destination);
}

void ColorConverter::convert_GrayAlpha16toRGBA32(const void* source, unsigned count, void* destination) {
    if (count == 0 || !source || !destination) return;
    const unsigned char* s = static_cast<const unsigned char*>(source);
    unsigned char* d = static_cast<unsigned char*>(destination);
    unsigned i = 0;
    if (count >= 16 && Disjoint(s, count * size_t(2), d, count * size_t(4))) {
        const __m128i lowByte = _mm_set1_epi16(0x00FF);
        for (; count - i >= 16; i += 16, s += 32, d += 64) {
            for (int k = 0; k < 2; ++k) {
                __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 16 * k));
                __m128i g = _mm_and_si128(w, lowByte);
                __m128i gg = _mm_or_si128(g, _mm_slli_epi16(g, 8));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32 * k), _mm_unpacklo_epi16(gg, w));
                _mm_storeu_si128(reinterpret_cast<__m128i*>(d + 32 * k + 16), _mm_unpackhi_epi16(gg, w));
            }
        }
    }
    for (; i < count; ++i, s += 2, d += 4) {
        unsigned char g = s[0], a = s[1];
        d[0] = g;
        d[1] = g;
        d[2] = g;
        d[3] = a;
    }
}

void ColorConverter::convert_RGBA32toRGB565(const std::shared_ptr<VImage>& source,
                                            std::shared_ptr<VImage>& destination) {
    if (!source || !destination) return;
    if (source->GetFormat() != ImagePixelFormat::RGBA32 || !source->GetPixels()) return;
    if (destination->GetFormat() != ImagePixelFormat::RGB565 || !destination->GetPixels() ||
        destination->GetWidth() != source->GetWidth() || destination->GetHeight() != source->GetHeight()) {
        return;
    }
    size_t count = static_cast<size_t>(source->GetWidth()) * source->GetHeight();
    if (count > 0xFFFFFFFFu) return;
    convert_RGBA32toRGB565(source->GetPixels(), static_cast<unsigned>(count), destination->GetPixels());
}

bool ColorConverter::convert_RGB24toRGB565(const std::shared_ptr<VImage>& source,
                                           std::shared_ptr<VImage>& destination) {
    if (!source || !destination) return false;
    if (source->GetFormat() != ImagePixelFormat::RGB24 || !source->GetPixels()) return false;
    size_t count = static_cast<size_t>(source->GetWidth()) * source->GetHeight();
    if (count > 0xFFFFFFFFu) return false;
    destination->Release();
    destination->SetImageInfo(ImagePixelFormat::RGB565, source->GetWidth(), source->GetHeight());
    destination->AllocPixels();
    if (!destination->GetPixels()) return false;
    convert_RGB24toRGB565(source->GetPixels(), static_cast<unsigned>(count), destination->GetPixels());
    return true;
}

}  // namespace _tavmo_vi
