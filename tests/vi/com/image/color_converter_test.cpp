#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "vi/com/image/color_converter.h"

using namespace _tavmo_vi;

namespace {

typedef void (*Converter)(const void*, unsigned, void*);

unsigned Word(const std::vector<unsigned char>& out) { return out[0] | (out[1] << 8); }

std::vector<unsigned char> Convert(Converter f, std::vector<unsigned char> in, size_t outBytes) {
    std::vector<unsigned char> out(outBytes, 0xEE);
    f(in.data(), 1, out.data());
    return out;
}

// Per-pixel rules, written from the bit layouts.
void Ref(int kind, const unsigned char* s, unsigned char* d) {
    unsigned r = s[0], g = s[1], b = s[2], a = s[3];
    unsigned w = 0;
    switch (kind) {
    case 0: w = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3); break;                       // 565
    case 1: w = ((a >> 7) << 15) | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3); break;    // 5551
    case 2: w = ((r >> 4) << 12) | ((g >> 4) << 8) | ((b >> 4) << 4) | (a >> 4); break;     // 4444
    }
    d[0] = static_cast<unsigned char>(w);
    d[1] = static_cast<unsigned char>(w >> 8);
}

struct ConverterCase {
    const char* name;
    Converter f;
    size_t srcBpp, dstBpp;
    void (*ref)(const unsigned char* s, unsigned char* d);
};

const ConverterCase kConverters[] = {
    {"RGBA32toRGB565", ColorConverter::convert_RGBA32toRGB565, 4, 2, [](const unsigned char* s, unsigned char* d) {
         Ref(0, s, d);
     }},
    {"RGBA32toRGBA5551", ColorConverter::convert_RGBA32toRGBA5551, 4, 2,
     [](const unsigned char* s, unsigned char* d) { Ref(1, s, d); }},
    {"RGBA32toRGBA4444", ColorConverter::convert_RGBA32toRGBA4444, 4, 2,
     [](const unsigned char* s, unsigned char* d) { Ref(2, s, d); }},
    {"RGB24toRGB565", ColorConverter::convert_RGB24toRGB565, 3, 2,
     [](const unsigned char* s, unsigned char* d) {
         const unsigned char p[4] = {s[0], s[1], s[2], 255};
         Ref(0, p, d);
     }},
    {"RGB24toRGBA5551", ColorConverter::convert_RGB24toRGBA5551, 3, 2,
     [](const unsigned char* s, unsigned char* d) {
         const unsigned char p[4] = {s[0], s[1], s[2], 255};
         Ref(1, p, d);
     }},
    {"RGB24toRGBA4444", ColorConverter::convert_RGB24toRGBA4444, 3, 2,
     [](const unsigned char* s, unsigned char* d) {
         const unsigned char p[4] = {s[0], s[1], s[2], 255};
         Ref(2, p, d);
     }},
    {"GrayAlpha16toRGBA32", ColorConverter::convert_GrayAlpha16toRGBA32, 2, 4,
     [](const unsigned char* s, unsigned char* d) {
         d[0] = d[1] = d[2] = s[0];
         d[3] = s[1];
     }},
};

}  // namespace

TEST(ColorConverter, WordRules) {
    EXPECT_EQ(0xFFFFu, Word(Convert(ColorConverter::convert_RGBA32toRGB565, {255, 255, 255, 0}, 2)));
    EXPECT_EQ(0x0821u, Word(Convert(ColorConverter::convert_RGBA32toRGB565, {8, 4, 8, 255}, 2)));
    EXPECT_EQ(0xFC00u, Word(Convert(ColorConverter::convert_RGBA32toRGBA5551, {255, 0, 0, 128}, 2)));
    EXPECT_EQ(0x7C00u, Word(Convert(ColorConverter::convert_RGBA32toRGBA5551, {255, 0, 0, 127}, 2)));
    EXPECT_EQ(0xF0F0u, Word(Convert(ColorConverter::convert_RGBA32toRGBA4444, {255, 0, 255, 0}, 2)));
    EXPECT_EQ(0x8000u, Word(Convert(ColorConverter::convert_RGB24toRGBA5551, {0, 0, 0}, 2)));
    EXPECT_EQ(0x000Fu, Word(Convert(ColorConverter::convert_RGB24toRGBA4444, {0, 0, 0}, 2)));
    EXPECT_EQ(0xF800u, Word(Convert(ColorConverter::convert_RGB24toRGB565, {255, 0, 7}, 2)));
    std::vector<unsigned char> ga = Convert(ColorConverter::convert_GrayAlpha16toRGBA32, {100, 50}, 4);
    EXPECT_EQ((std::vector<unsigned char>{100, 100, 100, 50}), ga);

    // RGB24 sources are read 3 bytes a pixel, the alpha nibble stays 15.
    std::vector<unsigned char> rgb = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60};
    std::vector<unsigned char> out(4);
    ColorConverter::convert_RGB24toRGBA4444(rgb.data(), 2, out.data());
    EXPECT_EQ((std::vector<unsigned char>{0x3F, 0x12, 0x6F, 0x45}), out);

    // A count of 0 writes nothing.
    std::vector<unsigned char> untouched(2, 0xEE);
    ColorConverter::convert_RGBA32toRGB565(rgb.data(), 0, untouched.data());
    EXPECT_EQ((std::vector<unsigned char>{0xEE, 0xEE}), untouched);
}

TEST(ColorConverter, VectorPathsEqualThePerPixelRuleOnUnalignedBuffers) {
    std::mt19937 rng(7);
    for (const ConverterCase& c : kConverters) {
        for (unsigned count : {0u, 1u, 15u, 16u, 17u, 33u, 1000u}) {
            for (size_t shift : {size_t(0), size_t(1), size_t(3)}) {
                SCOPED_TRACE(std::string(c.name) + " count " + std::to_string(count) + " shift " +
                             std::to_string(shift));
                // Exactly sized blocks: ASan sees any read or write past them.
                size_t srcBytes = count * c.srcBpp, dstBytes = count * c.dstBpp;
                unsigned char* srcBlock = static_cast<unsigned char*>(std::malloc(srcBytes + shift + 1));
                unsigned char* dstBlock = static_cast<unsigned char*>(std::malloc(dstBytes + shift + 1));
                unsigned char* src = srcBlock + shift;
                unsigned char* dst = dstBlock + shift;
                for (size_t i = 0; i < srcBytes; ++i) src[i] = static_cast<unsigned char>(rng());
                std::vector<unsigned char> want(dstBytes);
                for (size_t i = 0; i < count; ++i) c.ref(src + i * c.srcBpp, want.data() + i * c.dstBpp);
                // Tell a short write apart from a correct one.
                std::memset(dst, 0xEE, dstBytes);
                c.f(src, count, dst);
                if (dstBytes > 0) {
                    EXPECT_EQ(0, std::memcmp(want.data(), dst, dstBytes));
                }
                std::free(srcBlock);
                std::free(dstBlock);
            }
        }
    }
}

TEST(ColorConverter, InPlaceShrinkingEqualsTheRule) {
    std::vector<unsigned char> px(4 * 40);
    for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<unsigned char>(i * 37 + 11);
    std::vector<unsigned char> want(2 * 40);
    for (size_t i = 0; i < 40; ++i) Ref(0, &px[4 * i], &want[2 * i]);
    ColorConverter::convert_RGBA32toRGB565(px.data(), 40, px.data());
    EXPECT_EQ(0, std::memcmp(want.data(), px.data(), want.size()));
}

TEST(ColorConverter, ImageFormRGBA32toRGB565WritesOnlyIntoAMatchingDestination) {
    auto source = std::make_shared<VImage>(ImagePixelFormat::RGBA32, 2, 1, nullptr);
    source->AllocPixels();
    const unsigned char px[8] = {255, 255, 255, 0, 8, 4, 8, 255};
    std::memcpy(source->GetPixels(), px, 8);

    struct Case {
        const char* name;
        ImagePixelFormat format;
        unsigned width, height;
        bool alloc;
        bool written;
    } cases[] = {
        {"matching", ImagePixelFormat::RGB565, 2, 1, true, true},
        {"not allocated", ImagePixelFormat::RGB565, 2, 1, false, false},
        {"other format", ImagePixelFormat::RGBA4444, 2, 1, true, false},
        {"other size", ImagePixelFormat::RGB565, 1, 2, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto dest = std::make_shared<VImage>(c.format, c.width, c.height, nullptr);
        if (c.alloc) {
            dest->AllocPixels();
            std::memset(dest->GetPixels(), 0xEE, 4);
        }
        ColorConverter::convert_RGBA32toRGB565(source, dest);
        if (!c.alloc) {
            EXPECT_EQ(nullptr, dest->GetPixels());
            continue;
        }
        const unsigned char* d = dest->GetPixels();
        if (c.written) {
            EXPECT_EQ(0xFFFF, d[0] | (d[1] << 8));
            EXPECT_EQ(0x0821, d[2] | (d[3] << 8));
        } else {
            EXPECT_EQ(0xEEEE, d[0] | (d[1] << 8));
        }
    }
    std::shared_ptr<VImage> none;
    ColorConverter::convert_RGBA32toRGB565(source, none);  // nothing to write into
}

TEST(ColorConverter, ImageFormRGB24toRGB565AllocatesTheDestination) {
    auto source = std::make_shared<VImage>(ImagePixelFormat::RGB24, 3, 2, nullptr);
    source->AllocPixels();
    for (int i = 0; i < 18; ++i) source->GetPixels()[i] = static_cast<unsigned char>(i * 14);
    auto dest = std::make_shared<VImage>();
    ASSERT_TRUE(ColorConverter::convert_RGB24toRGB565(source, dest));
    EXPECT_EQ(ImagePixelFormat::RGB565, dest->GetFormat());
    EXPECT_EQ(3u, dest->GetWidth());
    EXPECT_EQ(2u, dest->GetHeight());
    EXPECT_EQ(2u, dest->GetBytesPerPixel());
    for (int i = 0; i < 6; ++i) {
        unsigned char want[2];
        const unsigned char* s = source->GetPixels() + 3 * i;
        const unsigned char p[4] = {s[0], s[1], s[2], 255};
        Ref(0, p, want);
        EXPECT_EQ(want[0], dest->GetPixels()[2 * i]);
        EXPECT_EQ(want[1], dest->GetPixels()[2 * i + 1]);
    }
    // Converting again releases the first buffer (LSan would report it).
    ASSERT_TRUE(ColorConverter::convert_RGB24toRGB565(source, dest));

    std::shared_ptr<VImage> empty;
    EXPECT_FALSE(ColorConverter::convert_RGB24toRGB565(source, empty));
    EXPECT_FALSE(ColorConverter::convert_RGB24toRGB565(empty, dest));
    // A source of another layout would be read past its end.
    auto gray = std::make_shared<VImage>(ImagePixelFormat::Gray8, 3, 2, nullptr);
    gray->AllocPixels();
    EXPECT_FALSE(ColorConverter::convert_RGB24toRGB565(gray, dest));
}
