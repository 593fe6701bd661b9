#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "image_test_util.h"
#include "vi/com/image/image_decoder.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;
using imagetest::Fixture;

namespace {

std::vector<unsigned char> Pixels(const VImage& image) {
    size_t n = static_cast<size_t>(image.GetWidth()) * image.GetHeight() * image.GetBytesPerPixel();
    const unsigned char* p = image.GetPixels();
    return p ? std::vector<unsigned char>(p, p + n) : std::vector<unsigned char>();
}

std::vector<unsigned char> Adam7Expected() {
    std::vector<unsigned char> v;
    for (int y = 0; y < 9; ++y) {
        for (int x = 0; x < 9; ++x) {
            v.push_back(static_cast<unsigned char>(x * 20));
            v.push_back(static_cast<unsigned char>(y * 20));
            v.push_back(static_cast<unsigned char>(x + y));
        }
    }
    return v;
}

struct PngCase {
    const char* file;
    bool straight;  // decoded into VImage(RGBA32, 0, 0, nullptr) instead of VImage()
    ImagePixelFormat format;
    unsigned width, height;
    std::vector<unsigned char> pixels;
};

}  // namespace

TEST(ImageDecoderPng, DecodesEveryColourTypeToItsFormat) {
    const PngCase cases[] = {
        {"palette_trns.png", true, ImagePixelFormat::RGBA32, 4, 2,
         {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 255, 255, 255, 255,  //
          255, 255, 255, 255, 0, 0, 255, 0, 0, 255, 0, 128, 255, 0, 0, 255}},
        {"palette_trns.png", false, ImagePixelFormat::RGBA32, 4, 2,
         {255, 0, 0, 255, 0, 128, 0, 128, 0, 0, 0, 0, 255, 255, 255, 255,  //
          255, 255, 255, 255, 0, 0, 0, 0, 0, 128, 0, 128, 255, 0, 0, 255}},
        {"palette.png", false, ImagePixelFormat::RGB24, 4, 2,
         {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 255, 255, 255, 0, 0, 255, 0, 255, 0, 255, 0, 0}},
        {"rgba16.png", true, ImagePixelFormat::RGBA32, 2, 1, {0x12, 0xAB, 0xFF, 0x80, 0, 0xFF, 0, 0xFF}},
        {"gray1.png", false, ImagePixelFormat::Gray8, 8, 2,
         {255, 0, 255, 255, 0, 0, 0, 0, 0, 255, 0, 0, 255, 255, 255, 255}},
        {"rgba_half.png", false, ImagePixelFormat::RGBA32, 1, 1, {100, 50, 25, 128}},
        {"rgba_half.png", true, ImagePixelFormat::RGBA32, 1, 1, {200, 100, 50, 128}},
        {"gray_alpha.png", false, ImagePixelFormat::GrayAlpha16, 2, 1, {100, 128, 255, 255}},
        {"gray_alpha.png", true, ImagePixelFormat::GrayAlpha16, 2, 1, {200, 128, 255, 255}},
        {"rgb_adam7.png", false, ImagePixelFormat::RGB24, 9, 9, Adam7Expected()},
    };
    for (const PngCase& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.straight ? " straight" : " premultiplied"));
        std::vector<unsigned char> bytes = Fixture(c.file);
        ASSERT_FALSE(bytes.empty());
        VImage straight(ImagePixelFormat::RGBA32, 0, 0, nullptr);
        VImage premultiplied;
        VImage& image = c.straight ? straight : premultiplied;
        ImageStoreFormat store = ImageStoreFormat::None;
        ASSERT_TRUE(ImageDecoder::DecodeMemory(bytes.data(), static_cast<unsigned>(bytes.size()), &image, &store));
        EXPECT_EQ(ImageStoreFormat::PNG, store);
        EXPECT_EQ(c.format, image.GetFormat());
        EXPECT_EQ(c.width, image.GetWidth());
        EXPECT_EQ(c.height, image.GetHeight());
        EXPECT_EQ(GetBytesPerPixel(c.format), image.GetBytesPerPixel());
        EXPECT_EQ(c.pixels, Pixels(image));
        // The flag stays as the caller set it.
        EXPECT_EQ(!c.straight, image.HasPremultipliedAlpha());
    }
}

TEST(ImageDecoderJpeg, FlatColourDecodesToRgb24WithinTwo) {
    std::vector<unsigned char> bytes = Fixture("flat.jpg");
    VImage image;  // flag true: JPEG overwrites it
    ImageStoreFormat store = ImageStoreFormat::None;
    ASSERT_TRUE(ImageDecoder::DecodeMemory(bytes.data(), static_cast<unsigned>(bytes.size()), &image, &store));
    EXPECT_EQ(ImageStoreFormat::JPEG, store);
    EXPECT_EQ(ImagePixelFormat::RGB24, image.GetFormat());
    EXPECT_EQ(16u, image.GetWidth());
    EXPECT_EQ(16u, image.GetHeight());
    EXPECT_FALSE(image.HasPremultipliedAlpha());
    std::vector<unsigned char> px = Pixels(image);
    const int want[3] = {200, 100, 50};
    for (size_t i = 0; i < px.size(); ++i) ASSERT_NEAR(want[i % 3], px[i], 2) << "byte " << i;
}

TEST(ImageDecoderJpeg, GrayscaleDecodesToGray8WithFlagFalse) {
    std::vector<unsigned char> bytes = Fixture("flat_gray.jpg");
    VImage image;
    ASSERT_TRUE(ImageDecoder::DecodeMemory(bytes.data(), static_cast<unsigned>(bytes.size()), &image, nullptr));
    EXPECT_EQ(ImagePixelFormat::Gray8, image.GetFormat());
    EXPECT_EQ(1u, image.GetBytesPerPixel());
    EXPECT_FALSE(image.HasPremultipliedAlpha());
    // Luma of (200, 100, 50).
    for (unsigned char v : Pixels(image)) ASSERT_NEAR(124, v, 2);
}

TEST(ImageDecoderJpeg, ExifFirstIsNotRecognisedAndStoreFormatStays) {
    std::vector<unsigned char> jfif = Fixture("flat.jpg");
    ASSERT_EQ(0xE0, jfif[3]);  // APP0 first
    size_t app0 = 2 + 2 + ((jfif[4] << 8) | jfif[5]);
    const unsigned char exif[] = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x08, 'E', 'x', 'i', 'f', 0, 0};
    std::vector<unsigned char> bytes(exif, exif + sizeof(exif));
    bytes.insert(bytes.end(), jfif.begin() + static_cast<long>(app0), jfif.end());
    VImage image;
    ImageStoreFormat store = static_cast<ImageStoreFormat>(77);
    EXPECT_FALSE(ImageDecoder::DecodeMemory(bytes.data(), static_cast<unsigned>(bytes.size()), &image, &store));
    EXPECT_EQ(static_cast<ImageStoreFormat>(77), store);
    EXPECT_EQ(ImagePixelFormat::None, image.GetFormat());
}

TEST(ImageDecoder, SniffingNeedsTheWholeSignature) {
    const unsigned char jpeg9[9] = {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I'};
    const unsigned char png7[7] = {137, 80, 78, 71, 13, 10, 26};
    ImageDecoderFactory* factory = ImageDecoderFactory::GetInstance();
    ASSERT_NE(nullptr, factory);
    EXPECT_EQ(nullptr, factory->GetImageDecoder(jpeg9, sizeof(jpeg9)));
    EXPECT_EQ(nullptr, factory->GetImageDecoder(png7, sizeof(png7)));
    std::vector<unsigned char> png = Fixture("rgba_half.png"), jpg = Fixture("flat.jpg"), gif = Fixture("still.gif");
    auto d = factory->GetImageDecoder(png.data(), static_cast<unsigned>(png.size()));
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(ImageStoreFormat::PNG, d->GetFormat());
    d = factory->GetImageDecoder(jpg.data(), static_cast<unsigned>(jpg.size()));
    ASSERT_NE(nullptr, d);
    EXPECT_EQ(ImageStoreFormat::JPEG, d->GetFormat());
    EXPECT_EQ(nullptr, factory->GetImageDecoder(gif.data(), static_cast<unsigned>(gif.size())));

    VImage image;
    ImageStoreFormat store = static_cast<ImageStoreFormat>(77);
    EXPECT_FALSE(ImageDecoder::DecodeMemory(png7, sizeof(png7), &image, &store));
    EXPECT_FALSE(ImageDecoder::DecodeMemory(nullptr, 10, &image, &store));
    EXPECT_FALSE(ImageDecoder::DecodeMemory(png.data(), 0, &image, &store));
    EXPECT_FALSE(ImageDecoder::DecodeMemory(png.data(), static_cast<unsigned>(png.size()), nullptr, &store));
    EXPECT_EQ(static_cast<ImageStoreFormat>(77), store);
}

namespace {

std::vector<unsigned char> Half(std::vector<unsigned char> v) {
    v.resize(v.size() / 2);
    return v;
}

// Corrupts the counts of the first Huffman table: more than 256 codes.
std::vector<unsigned char> BrokenHuffman(std::vector<unsigned char> v) {
    for (size_t i = 2; i + 5 < v.size(); ++i) {
        if (v[i] == 0xFF && v[i + 1] == 0xC4) {
            for (int k = 0; k < 16; ++k) v[i + 5 + k] = 0xFF;
            return v;
        }
    }
    ADD_FAILURE() << "no DHT segment";
    return v;
}

// A PNG whose header claims 100000 x 100000 RGBA pixels.
std::vector<unsigned char> HugePngHeader() {
    std::vector<unsigned char> v = Fixture("rgba_half.png");
    const unsigned char side[4] = {0x00, 0x01, 0x86, 0xA0};
    std::memcpy(&v[16], side, 4);
    std::memcpy(&v[20], side, 4);
    // Keep the header's checksum right so only the size is at fault.
    unsigned long crc = 0;
    {
        // CRC-32 of "IHDR" + 13 data bytes.
        unsigned long c = 0xFFFFFFFFul;
        for (size_t i = 12; i < 12 + 17; ++i) {
            c ^= v[i];
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320ul & (0 - (c & 1)));
        }
        crc = c ^ 0xFFFFFFFFul;
    }
    v[29] = static_cast<unsigned char>(crc >> 24);
    v[30] = static_cast<unsigned char>(crc >> 16);
    v[31] = static_cast<unsigned char>(crc >> 8);
    v[32] = static_cast<unsigned char>(crc);
    return v;
}

}  // namespace

TEST(ImageDecoder, FailuresLeaveTheImageAsItWasAndLeakNothing) {
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
    };
    std::vector<unsigned char> adam7 = Fixture("rgb_adam7.png");
    std::vector<unsigned char> badCrc = adam7;
    badCrc[adam7.size() - 20] ^= 0x55;  // inside the image data
    const Case cases[] = {
        {"png cut in half", Half(adam7)},
        {"png without its end", std::vector<unsigned char>(adam7.begin(), adam7.end() - 12)},
        {"png damaged data", badCrc},
        {"png header 100000 x 100000", HugePngHeader()},
        {"jpeg cut in half", Half(Fixture("flat.jpg"))},
        {"jpeg broken huffman table", BrokenHuffman(Fixture("flat.jpg"))},
        {"jpeg signature only", {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0}},
    };
    // Warm up the factory so its one-time blocks are not counted.
    ImageDecoderFactory::GetInstance();
    unsigned char keep[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long live = CVMem::LiveBlocks();
        {
            VImage image(ImagePixelFormat::RGB24, 2, 2, keep);
            ImageStoreFormat store = ImageStoreFormat::None;
            EXPECT_FALSE(
                ImageDecoder::DecodeMemory(c.bytes.data(), static_cast<unsigned>(c.bytes.size()), &image, &store));
            EXPECT_NE(ImageStoreFormat::None, store);  // a decoder matched
            EXPECT_EQ(ImagePixelFormat::RGB24, image.GetFormat());
            EXPECT_EQ(2u, image.GetWidth());
            EXPECT_EQ(2u, image.GetHeight());
            EXPECT_EQ(keep, image.GetPixels());
            EXPECT_FALSE(image.HasPremultipliedAlpha());
        }
        EXPECT_EQ(live, CVMem::LiveBlocks());
    }
}

TEST(ImageDecoder, DecodingTwiceIntoOneImageReleasesTheFirstPixels) {
    std::vector<unsigned char> a = Fixture("palette.png"), b = Fixture("flat.jpg");
    ImageDecoderFactory::GetInstance();
    long live = CVMem::LiveBlocks();
    {
        VImage image;
        ASSERT_TRUE(ImageDecoder::DecodeMemory(a.data(), static_cast<unsigned>(a.size()), &image, nullptr));
        ASSERT_TRUE(ImageDecoder::DecodeMemory(b.data(), static_cast<unsigned>(b.size()), &image, nullptr));
        EXPECT_EQ(live + 1, CVMem::LiveBlocks());
    }
    EXPECT_EQ(live, CVMem::LiveBlocks());
}

TEST(ImageDecoder, DecodeFileReadsRegularFilesOnly) {
    VImage image;
    ImageStoreFormat store = ImageStoreFormat::None;
    EXPECT_TRUE(ImageDecoder::DecodeFile(imagetest::FixturePath("gray1.png").c_str(), &image, &store));
    EXPECT_EQ(ImageStoreFormat::PNG, store);
    EXPECT_EQ(ImagePixelFormat::Gray8, image.GetFormat());

    VImage other;
    EXPECT_FALSE(ImageDecoder::DecodeFile(IMAGE_FIXTURE_DIR, &other, nullptr));
    EXPECT_FALSE(ImageDecoder::DecodeFile(imagetest::FixturePath("missing.png").c_str(), &other, nullptr));
    EXPECT_FALSE(ImageDecoder::DecodeFile("/dev/zero", &other, nullptr));
    EXPECT_FALSE(ImageDecoder::DecodeFile(nullptr, &other, nullptr));
    EXPECT_EQ(ImagePixelFormat::None, other.GetFormat());
}

TEST(ImageDecoder, ThreadsDecodeAtOnce) {
    std::vector<unsigned char> png = Fixture("rgb_adam7.png"), jpg = Fixture("flat.jpg");
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) {
                const std::vector<unsigned char>& bytes = (t + i) % 2 ? png : jpg;
                VImage image;
                if (!ImageDecoder::DecodeMemory(bytes.data(), static_cast<unsigned>(bytes.size()), &image, nullptr))
                    ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(0, failures.load());
}

TEST(ImageDecoderWH, ReadsGifPngAndJpegHeadersOnly) {
    struct Case {
        const char* name;
        std::vector<unsigned char> bytes;
        bool ok;
        int width, height;
    };
    std::vector<unsigned char> png = Fixture("rgb_adam7.png");
    std::vector<unsigned char> png16(png.begin(), png.begin() + 16);
    png16[8] = 0;
    png16[9] = 0;
    png16[10] = 0x01;
    png16[11] = 0x02;
    png16[12] = 0;
    png16[13] = 0;
    png16[14] = 0;
    png16[15] = 0x07;
    const Case cases[] = {
        {"gif89a", {'G', 'I', 'F', '8', '9', 'a', 0x2C, 0x01, 0x10, 0x00}, true, 300, 16},
        {"gif87a", {'G', 'I', 'F', '8', '7', 'a', 0x01, 0x00, 0xFF, 0xFF}, true, 1, 65535},
        {"png with IHDR", png, true, 9, 9},
        {"png of 16 bytes", png16, true, 0x102, 7},
        {"jpeg frame header", Fixture("flat.jpg"), true, 16, 16},
        {"jpeg announcing 65535 x 65535",
         {0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 'J', 'F', 0xFF, 0xC2, 0, 11, 8, 0xFF, 0xFF, 0xFF, 0xFF, 3},
         true, 65535, 65535},
        {"jpeg frame header cut", {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 16, 0}, false, -1, -1},
        {"jpeg scan before any frame", {0xFF, 0xD8, 0xFF, 0xDA, 0, 2, 0xFF, 0xC0, 0, 11, 8, 0, 1, 0, 1}, false, -1, -1},
        {"jpeg segment length past the end", {0xFF, 0xD8, 0xFF, 0xE0, 0xFF, 0xF0, 0, 0, 0, 0}, false, -1, -1},
        {"short", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1}, false, -1, -1},
        {"png of 12 bytes", std::vector<unsigned char>(png.begin(), png.begin() + 12), false, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int w = 5, h = 5;
        EXPECT_EQ(c.ok, ImageDecoderWH::DecodeImageSize(c.bytes.data(), static_cast<int>(c.bytes.size()), w, h));
        EXPECT_EQ(c.width, w);
        EXPECT_EQ(c.height, h);
    }
    EXPECT_EQ(0x78563412u, byteswap_ulong(0x12345678u));
}

// An allocation failing while the decoder list is first made leaves no list
// behind: the next call makes it whole, PNG and JPEG alike. Runs in a fresh
// process so no earlier test has made the list.
TEST(ImageDecoderDeathTest, AListMadeAfterAFailedFirstTryKnowsEveryFormat) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<unsigned char> png = Fixture("palette.png"), jpg = Fixture("flat.jpg");
    const long failures[] = {1, 2};  // the PNG decoder's block, then the JPEG one's
    EXPECT_EXIT(
        {
            for (long n : failures) {
                CVMem::SetFailAfter(n);
                ImageDecoderFactory* failed = ImageDecoderFactory::GetInstance();
                CVMem::SetFailAfter(0);
                if (failed) _exit(10 + static_cast<int>(n));
            }
            if (!ImageDecoderFactory::GetInstance()) _exit(2);
            VImage a;
            VImage b;
            if (!ImageDecoder::DecodeMemory(png.data(), static_cast<unsigned>(png.size()), &a, nullptr)) _exit(3);
            if (!ImageDecoder::DecodeMemory(jpg.data(), static_cast<unsigned>(jpg.size()), &b, nullptr)) _exit(4);
            _exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
