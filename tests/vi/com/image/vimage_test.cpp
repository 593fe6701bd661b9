#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vi/com/image/vimage.h"

using namespace _tavmo_vi;

namespace {
int g_released = 0;
void CountingRelease(void* p) {
    ++g_released;
    std::free(p);
}
unsigned char* SkipFour(void* p) { return static_cast<unsigned char*>(p) + 4; }
}  // namespace

TEST(VImage, FormatTable) {
    const struct {
        int format;
        unsigned bpp;
        bool alpha;
    } cases[] = {{0, 0, false}, {1, 1, false}, {2, 2, true}, {3, 4, true}, {4, 3, false},
                 {5, 2, false}, {6, 2, false}, {7, 2, false}, {8, 0, false}, {-1, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        ImagePixelFormat f = static_cast<ImagePixelFormat>(c.format);
        EXPECT_EQ(c.bpp, GetBytesPerPixel(f));
        EXPECT_EQ(c.alpha, hasAlphaChannel(f));
        VImage image(f, 3, 2, nullptr);
        EXPECT_EQ(c.bpp, image.GetBytesPerPixel());
    }
}

TEST(VImage, ConstructorsAndInfo) {
    VImage empty;
    EXPECT_EQ(ImagePixelFormat::None, empty.GetFormat());
    EXPECT_EQ(0u, empty.GetWidth());
    EXPECT_EQ(nullptr, empty.GetPixels());
    EXPECT_TRUE(empty.HasPremultipliedAlpha());

    unsigned char buf[24] = {};
    VImage wrapped(ImagePixelFormat::RGB24, 2, 4, buf);
    EXPECT_FALSE(wrapped.HasPremultipliedAlpha());
    EXPECT_EQ(buf, wrapped.GetPixels());

    // An accessor maps the stored data to the pixels.
    wrapped.SetImageInfo(ImagePixelFormat::Gray8, 4, 4, buf, nullptr, SkipFour);
    EXPECT_EQ(buf + 4, wrapped.GetPixels());
    EXPECT_EQ(1u, wrapped.GetBytesPerPixel());
    wrapped.SetImageInfo(ImagePixelFormat::RGBA32, 1, 1);
    EXPECT_EQ(nullptr, wrapped.GetPixels());
    EXPECT_EQ(4u, wrapped.GetBytesPerPixel());
}

TEST(VImage, ReleaseIsIdempotentAndTheDestructorReleasesOwnedDataOnce) {
    g_released = 0;
    {
        VImage image;
        image.SetImageInfo(ImagePixelFormat::RGBA32, 1, 1, std::malloc(4), CountingRelease, nullptr);
        image.Release();
        image.Release();
        EXPECT_EQ(1, g_released);
        EXPECT_EQ(nullptr, image.GetPixels());
        EXPECT_EQ(ImagePixelFormat::RGBA32, image.GetFormat());
    }
    EXPECT_EQ(1, g_released);
    {
        VImage image;
        image.SetImageInfo(ImagePixelFormat::RGBA32, 1, 1, std::malloc(4), CountingRelease, nullptr);
    }
    EXPECT_EQ(2, g_released);
    unsigned char foreign[4];
    { VImage image(ImagePixelFormat::RGBA32, 1, 1, foreign); }  // not owned: nothing to release
    EXPECT_EQ(2, g_released);
}

TEST(VImage, RelabelFormatKeepsTheOwnedBlockAndRefusesWiderPixels) {
    g_released = 0;
    {
        VImage image;
        void* block = std::malloc(8);
        image.SetImageInfo(ImagePixelFormat::RGBA32, 2, 1, block, CountingRelease, nullptr);
        EXPECT_FALSE(image.RelabelFormat(ImagePixelFormat::None));
        ASSERT_TRUE(image.RelabelFormat(ImagePixelFormat::RGB565));
        EXPECT_EQ(ImagePixelFormat::RGB565, image.GetFormat());
        EXPECT_EQ(2u, image.GetBytesPerPixel());
        EXPECT_EQ(block, image.GetPixels());
        EXPECT_FALSE(image.RelabelFormat(ImagePixelFormat::RGB24));
        EXPECT_EQ(ImagePixelFormat::RGB565, image.GetFormat());
        EXPECT_EQ(0, g_released);
    }
    EXPECT_EQ(1, g_released);  // released once, by the release function it came with
    VImage empty;
    empty.SetImageInfo(ImagePixelFormat::RGBA32, 2, 2);
    EXPECT_FALSE(empty.RelabelFormat(ImagePixelFormat::RGB565));
}

TEST(VImage, AllocPixelsNeedsAFormatAndASize) {
    VImage none(ImagePixelFormat::None, 4, 4, nullptr);
    none.AllocPixels();
    EXPECT_EQ(nullptr, none.GetPixels());
    VImage empty(ImagePixelFormat::RGB565, 0, 4, nullptr);
    empty.AllocPixels();
    EXPECT_EQ(nullptr, empty.GetPixels());
    VImage image(ImagePixelFormat::RGB565, 3, 5, nullptr);
    image.AllocPixels();
    ASSERT_NE(nullptr, image.GetPixels());
    std::memset(image.GetPixels(), 0xAB, 30);  // 3 * 5 * 2 bytes are usable (ASan)
}

TEST(VImage, FlipMirrorsRows) {
    unsigned char one[3] = {1, 2, 3};
    VImage single(ImagePixelFormat::RGB24, 1, 1, one);
    single.Flip();
    EXPECT_EQ(1, one[0]);

    unsigned char rows[3 * 2] = {1, 1, 2, 2, 3, 3};  // 1 x 3 GrayAlpha16
    VImage three(ImagePixelFormat::GrayAlpha16, 1, 3, rows);
    three.Flip();
    const unsigned char want3[6] = {3, 3, 2, 2, 1, 1};
    EXPECT_EQ(0, std::memcmp(want3, rows, 6));

    unsigned char four[4] = {1, 2, 3, 4};  // 1 x 4 Gray8
    VImage even(ImagePixelFormat::Gray8, 1, 4, four);
    even.Flip();
    const unsigned char want4[4] = {4, 3, 2, 1};
    EXPECT_EQ(0, std::memcmp(want4, four, 4));
}

TEST(PremultipliedAlpha, MatchesTheRoundedProductForEveryValue) {
    std::vector<unsigned char> px;
    for (int a = 0; a < 256; ++a) {
        for (int c = 0; c < 256; ++c) {
            px.insert(px.end(), {static_cast<unsigned char>(c), static_cast<unsigned char>(255 - c),
                                 static_cast<unsigned char>(c ^ 0x5A), static_cast<unsigned char>(a)});
        }
    }
    std::vector<unsigned char> rgba = px;
    PremultipliedAlpha(rgba.data(), 256, 256, 4);
    auto ref = [](int c, int a) {
        float factor = std::round(a / 255.0f * 1e6f) / 1e6f;  // the six-decimal table
        return static_cast<int>(c * factor + 0.5f);
    };
    for (size_t i = 0; i < px.size(); i += 4) {
        int a = px[i + 3];
        ASSERT_EQ(ref(px[i], a), rgba[i]) << "c=" << int(px[i]) << " a=" << a;
        ASSERT_EQ(ref(px[i + 1], a), rgba[i + 1]);
        ASSERT_EQ(ref(px[i + 2], a), rgba[i + 2]);
        ASSERT_EQ(a, rgba[i + 3]);
    }

    unsigned char ga[4] = {200, 128, 7, 0};
    PremultipliedAlpha(ga, 2, 1, 2);
    EXPECT_EQ(100, ga[0]);
    EXPECT_EQ(0, ga[2]);

    unsigned char rgb[3] = {200, 100, 50};
    PremultipliedAlpha(rgb, 1, 1, 3);
    EXPECT_EQ(200, rgb[0]);
    PremultipliedAlpha(nullptr, 1, 1, 4);
}
