#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "gif_builder.h"
#include "image_test_util.h"
#include "vi/com/image/gif_loader.h"
#include "vi/com/image/image_decoder.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;
using giftest::Image;
using giftest::Rgb;

namespace {

uint32_t Colour(int r, int g, int b) {
    return static_cast<uint32_t>(r) | (static_cast<uint32_t>(g) << 8) | (static_cast<uint32_t>(b) << 16) |
           0xFF000000u;
}

// A canvas from rows of keys; '.' is transparent (0).
std::vector<uint32_t> Canvas(const std::vector<std::string>& rows, const std::map<char, uint32_t>& keys) {
    std::vector<uint32_t> out;
    for (const std::string& row : rows) {
        for (char k : row) out.push_back(k == '.' ? 0u : keys.at(k));
    }
    return out;
}

std::vector<uint32_t> Frame(const unsigned char* pixels, size_t count) {
    std::vector<uint32_t> v(count);
    if (pixels) std::memcpy(v.data(), pixels, count * 4);
    return v;
}

const std::map<char, uint32_t> kAnimKeys = {
    {'R', Colour(255, 0, 0)},       {'G', Colour(0, 255, 0)},     {'B', Colour(0, 0, 255)},
    {'0', Colour(255, 255, 0)},     {'1', Colour(0, 255, 255)},   {'2', Colour(255, 0, 255)},
    {'3', Colour(128, 128, 128)},   {'4', Colour(255, 128, 0)},   {'5', Colour(128, 0, 255)},
    {'6', Colour(0, 128, 0)},       {'7', Colour(255, 255, 255)},
};

std::vector<std::vector<uint32_t>> AnimExpected() {
    return {
        Canvas({"BRRRRRRR", "RRRRRRRR", "RRRRRRRR", "RRRRRRRR", "RRRRRRRR", "RRRRRRRR", "RRRRRRRR", "RRRRRRRR"},
               kAnimKeys),
        // Transparent pixels show the frame left in place.
        Canvas({"BRRRRRRR", "RRRRRRRR", "RRGRRGRR", "RRRGGRRR", "RRRGGRRR", "RRGRRGRR", "RRRRRRRR", "RRRRRRRR"},
               kAnimKeys),
        // The second image's rectangle is cleared (this image is transparent);
        // interlaced rows land in order.
        Canvas({"0000RRRR", "1111RRRR", "2222..RR", "3333..RR", "4444..RR", "5555..RR", "6666RRRR", "7777RRRR"},
               kAnimKeys),
    };
}

// All frames of a loader made by CreateGifLoader.
std::vector<std::vector<uint32_t>> AllFrames(GIF_Loader* loader) {
    std::vector<std::vector<uint32_t>> frames;
    size_t n = static_cast<size_t>(GifLoaderGetWidth(loader)) * GifLoaderGetHeight(loader);
    for (unsigned i = 0; i < GifLoaderGetFrameCount(loader); ++i) frames.push_back(Frame(GifLoaderGetFrame(loader, i), n));
    return frames;
}

// Frames handed out one by one by the iterator.
std::vector<std::vector<uint32_t>> IteratedFrames(GIF_Loader* loader, std::vector<unsigned>* delays = nullptr) {
    std::vector<std::vector<uint32_t>> frames;
    size_t n = static_cast<size_t>(GifLoaderGetWidth(loader)) * GifLoaderGetHeight(loader);
    while (GifLoaderHasNextFrame(loader)) {
        unsigned char* px = nullptr;
        unsigned delay = 1234;
        EXPECT_TRUE(GifLoaderGetNextFrame(loader, &px, &delay));
        EXPECT_FALSE(GifLoaderGetNextFrame(loader, &px, &delay));  // nothing pending now
        frames.push_back(Frame(px, n));
        if (delays) delays->push_back(delay);
    }
    return frames;
}

struct LoaderDeleter {
    void operator()(GIF_Loader* l) const { DestroyGifLoader(l); }
};
typedef std::unique_ptr<GIF_Loader, LoaderDeleter> LoaderPtr;

LoaderPtr Load(const std::string& bytes) {
    return LoaderPtr(CreateGifLoader(reinterpret_cast<const unsigned char*>(bytes.data()),
                                     static_cast<unsigned>(bytes.size())));
}
LoaderPtr Iterate(const std::string& bytes) {
    return LoaderPtr(CreateGifLoaderUsingIterator(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                  static_cast<unsigned>(bytes.size())));
}
std::string AsString(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

const std::vector<Rgb> kRGBW = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};

Image Solid(int left, int top, int w, int h, uint8_t index, int disposal, int transparent = -1) {
    Image im;
    im.left = left;
    im.top = top;
    im.width = w;
    im.height = h;
    im.indices.assign(static_cast<size_t>(w) * h, index);
    im.disposal = disposal;
    im.transparent = transparent;
    return im;
}

}  // namespace

TEST(GifLoader, ComposesTheAnimationFrames) {
    std::string bytes = AsString(imagetest::Fixture("anim.gif"));
    ASSERT_FALSE(bytes.empty());
    LoaderPtr loader = Load(bytes);
    ASSERT_NE(nullptr, loader);
    EXPECT_EQ(8u, GifLoaderGetWidth(loader.get()));
    EXPECT_EQ(8u, GifLoaderGetHeight(loader.get()));
    ASSERT_EQ(3u, GifLoaderGetFrameCount(loader.get()));
    EXPECT_EQ(AnimExpected(), AllFrames(loader.get()));
    for (unsigned i = 0; i < 3; ++i) EXPECT_EQ(50u, GifLoaderGetDelay(loader.get(), i));
    EXPECT_EQ(GifLoaderGetFrame(loader.get(), 1), GifLoaderGetFrame(loader.get(), 7));
    EXPECT_EQ(0, loader->getLoopCount());

    int w = 0, h = 0;
    EXPECT_TRUE(ImageDecoderWH::DecodeImageSize(reinterpret_cast<const unsigned char*>(bytes.data()),
                                                static_cast<int>(bytes.size()), w, h));
    EXPECT_EQ(8, w);
}

TEST(GifLoader, IteratorYieldsTheSameFramesAndNeedsNoTrailer) {
    std::string bytes = AsString(imagetest::Fixture("anim.gif"));
    for (bool trailer : {true, false}) {
        SCOPED_TRACE(trailer ? "with trailer" : "without trailer");
        std::string data = trailer ? bytes : bytes.substr(0, bytes.size() - 1);
        if (!trailer) {
            EXPECT_EQ(nullptr, Load(data));
        }
        LoaderPtr loader = Iterate(data);
        ASSERT_NE(nullptr, loader);
        EXPECT_EQ(nullptr, GifLoaderGetFrame(loader.get(), 0));  // nothing decoded yet
        EXPECT_EQ(0u, GifLoaderGetDelay(loader.get(), 0));
        std::vector<unsigned> delays;
        EXPECT_EQ(AnimExpected(), IteratedFrames(loader.get(), &delays));
        EXPECT_EQ((std::vector<unsigned>{50, 50, 50}), delays);
        EXPECT_FALSE(GifLoaderHasNextFrame(loader.get()));

        // A reset starts again from the first frame on an empty canvas.
        GifLoaderResetIterator(loader.get());
        EXPECT_EQ(0u, GifLoaderGetFrameCount(loader.get()));
        EXPECT_EQ(AnimExpected(), IteratedFrames(loader.get()));
    }
}

TEST(GifLoader, StillImageWithoutControlBlock) {
    LoaderPtr loader = Load(AsString(imagetest::Fixture("still.gif")));
    ASSERT_NE(nullptr, loader);
    ASSERT_EQ(1u, GifLoaderGetFrameCount(loader.get()));
    EXPECT_EQ(0u, GifLoaderGetDelay(loader.get(), 0));
    uint32_t a = Colour(10, 20, 30), b = Colour(40, 50, 60);
    EXPECT_EQ((std::vector<uint32_t>{a, b, a, b, a, b}), Frame(GifLoaderGetFrame(loader.get(), 0), 6));
}

TEST(GifLoader, LoadsFromFiles) {
    GifDecoder all;
    EXPECT_TRUE(all.load(imagetest::FixturePath("anim.gif").c_str()));
    EXPECT_EQ(3, all.getFrameCount());
    // A second load replaces the first one's frames.
    EXPECT_TRUE(all.load(imagetest::FixturePath("still.gif").c_str()));
    EXPECT_EQ(1, all.getFrameCount());
    EXPECT_EQ(3, all.getWidth());
    EXPECT_EQ(Colour(40, 50, 60), all.getFrame(4)[1]);
    GifDecoder iter;
    BitmapIterator* it = iter.loadUsingIterator(imagetest::FixturePath("anim.gif").c_str());
    ASSERT_NE(nullptr, it);
    EXPECT_TRUE(it->hasNext());
    GifDecoder missing;
    EXPECT_FALSE(missing.load(imagetest::FixturePath("missing.gif").c_str()));
    EXPECT_EQ(nullptr, missing.loadUsingIterator(IMAGE_FIXTURE_DIR));
}

TEST(GifLoader, DisposalMethods) {
    const uint32_t R = Colour(255, 0, 0), G = Colour(0, 255, 0), B = Colour(0, 0, 255), W = Colour(255, 255, 255);
    struct Case {
        const char* name;
        std::vector<Image> images;
        std::vector<uint32_t> last;  // expected last frame, 2 x 2
    };
    const Case cases[] = {
        // The second frame restores to previous: the third starts from the first.
        {"restore previous",
         {Solid(0, 0, 2, 2, 0, 1), Solid(0, 0, 1, 1, 1, 3), Solid(1, 1, 1, 1, 2, 1)},
         {R, R, R, B}},
        // Restore to previous on the first frame: the second starts empty.
        {"restore previous first", {Solid(0, 0, 2, 2, 0, 3), Solid(1, 1, 1, 1, 2, 1)}, {0, 0, 0, B}},
        // Disposal 0 is taken as "leave in place".
        {"unspecified", {Solid(0, 0, 2, 2, 0, 0), Solid(1, 1, 1, 1, 2, 0)}, {R, R, R, B}},
        // Restore background under an opaque image: the background colour (index 0).
        {"background opaque", {Solid(0, 0, 2, 1, 1, 2), Solid(1, 1, 1, 1, 2, 1)}, {R, R, 0, B}},
        // ... and under a transparent one: cleared to 0.
        {"background transparent", {Solid(0, 0, 2, 2, 1, 2), Solid(1, 1, 1, 1, 2, 1, 3)}, {0, 0, 0, B}},
        // No control block at all: the next frame starts empty.
        {"no control block", {Solid(0, 0, 2, 2, 3, -1), Solid(0, 0, 1, 1, 1, -1)}, {G, 0, 0, 0}},
        // Transparent pixels keep what is below.
        {"transparent index", {Solid(0, 0, 2, 2, 3, 1), Solid(0, 0, 2, 2, 0, 1, 0)}, {W, W, W, W}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = giftest::Build(2, 2, kRGBW, c.images);
        LoaderPtr all = Load(bytes);
        ASSERT_NE(nullptr, all);
        ASSERT_EQ(c.images.size(), GifLoaderGetFrameCount(all.get()));
        EXPECT_EQ(c.last, Frame(GifLoaderGetFrame(all.get(), static_cast<unsigned>(c.images.size() - 1)), 4));
        // The iterator frees old frames, yet composes the same pictures.
        LoaderPtr it = Iterate(bytes);
        EXPECT_EQ(AllFrames(all.get()), IteratedFrames(it.get()));
    }
}

TEST(GifLoader, FrameRectanglesAreClippedToTheCanvas) {
    const uint32_t R = Colour(255, 0, 0), G = Colour(0, 255, 0);
    struct Case {
        const char* name;
        Image image;
        std::vector<uint32_t> want;  // 3 x 2 canvas over red
    };
    const Case cases[] = {
        {"past right and bottom", Solid(1, 1, 4, 4, 1, 1), {R, R, R, R, G, G}},
        {"left beyond width", Solid(3, 0, 2, 2, 1, 1), {R, R, R, R, R, R}},
        {"top beyond height", Solid(0, 2, 2, 2, 1, 1), {R, R, R, R, R, R}},
        {"empty image", Solid(0, 0, 0, 0, 1, 1), {R, R, R, R, R, R}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoaderPtr loader = Load(giftest::Build(3, 2, kRGBW, {Solid(0, 0, 3, 2, 0, 1), c.image}));
        ASSERT_NE(nullptr, loader);
        EXPECT_EQ(c.want, Frame(GifLoaderGetFrame(loader.get(), 1), 6));
    }
}

TEST(GifLoader, InterlacedRowsLandInOrderForEveryHeight) {
    std::vector<Rgb> table(16);
    for (int i = 0; i < 16; ++i) table[i] = {static_cast<uint8_t>(i * 16), static_cast<uint8_t>(255 - i), 7};
    for (int h = 1; h <= 17; ++h) {
        SCOPED_TRACE(h);
        Image im;
        im.width = 2;
        im.height = h;
        im.interlace = true;
        for (int y = 0; y < h; ++y) im.indices.insert(im.indices.end(), 2, static_cast<uint8_t>(y % 16));
        LoaderPtr loader = Load(giftest::Build(2, h, table, {im}));
        ASSERT_NE(nullptr, loader);
        std::vector<uint32_t> frame = Frame(GifLoaderGetFrame(loader.get(), 0), static_cast<size_t>(2 * h));
        for (int y = 0; y < h; ++y) {
            const Rgb& c = table[y % 16];
            ASSERT_EQ(Colour(c[0], c[1], c[2]), frame[static_cast<size_t>(2 * y)]) << "row " << y;
        }
    }
}

TEST(GifLoader, CodeStreamsThatFillTheTable) {
    std::vector<Rgb> table(256);
    for (int i = 0; i < 256; ++i) table[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i ^ 0xFF), 1};
    std::mt19937 rng(3);
    Image im;
    im.width = 128;
    im.height = 128;
    for (int i = 0; i < 128 * 128; ++i) im.indices.push_back(static_cast<uint8_t>(rng() % 200));
    for (bool clear : {true, false}) {
        SCOPED_TRACE(clear ? "clear when full" : "full table kept");
        im.clearWhenFull = clear;
        LoaderPtr loader = Load(giftest::Build(128, 128, table, {im}));
        ASSERT_NE(nullptr, loader);
        std::vector<uint32_t> frame = Frame(GifLoaderGetFrame(loader.get(), 0), 128 * 128);
        for (size_t i = 0; i < frame.size(); ++i) {
            const Rgb& c = table[im.indices[i]];
            ASSERT_EQ(Colour(c[0], c[1], c[2]), frame[i]) << "pixel " << i;
        }
    }
}

TEST(GifLoader, ExtensionsAreReadOrSkipped) {
    std::string plain = giftest::Build(2, 2, kRGBW, {Solid(0, 0, 2, 2, 2, 1)});
    // Insert after the global table: a loop block, an XMP block and a comment.
    size_t at = 13 + 12;
    std::string ext = std::string("\x21\xFF\x0B" "NETSCAPE2.0" "\x03\x01\x05\x00\x00", 19) +
                      std::string("\x21\xFF\x0B" "XMP DataXMP" "\x04<x/>\x00", 20) +
                      std::string("\x21\xFE\x05hello\x00", 9);
    std::string bytes = plain.substr(0, at) + ext + plain.substr(at);
    LoaderPtr loader = Load(bytes);
    ASSERT_NE(nullptr, loader);
    EXPECT_EQ(5, loader->getLoopCount());
    EXPECT_EQ(1u, GifLoaderGetFrameCount(loader.get()));
}

TEST(GifLoader, HostileFilesFailOrStopCleanly) {
    Image bigCode = Solid(0, 0, 2, 2, 1, 1);
    bigCode.minCodeSize = 12;
    bigCode.rawCodes = {0xFF, 0xFF, 0xFF};
    Image hugeImage = Solid(0, 0, 1, 1, 1, 1);
    std::string hugeImageBytes = giftest::Build(2, 2, kRGBW, {hugeImage});
    // Image descriptor width and height (bytes 10-13 after the ','): 65535 x 65535.
    size_t desc = hugeImageBytes.find(',', 13 + 12 + 8);
    hugeImageBytes.replace(desc + 5, 4, "\xFF\xFF\xFF\xFF");
    std::string blockZero = giftest::Build(2, 2, kRGBW, {Solid(0, 0, 2, 2, 1, 1), Solid(0, 0, 1, 1, 2, 1)});
    size_t second = blockZero.rfind("\x21\xF9");
    blockZero[second] = '\0';
    std::string truncated = giftest::Build(16, 16, kRGBW, {Solid(0, 0, 16, 16, 1, 1)});
    truncated.resize(truncated.size() - 4);

    struct Case {
        const char* name;
        std::string bytes;
        unsigned iteratedFrames;
    };
    const Case cases[] = {
        {"minimum code size 12", giftest::Build(2, 2, kRGBW, {bigCode}), 0},
        {"screen 65535 x 65535", giftest::Build(65535, 65535, kRGBW, {Solid(0, 0, 1, 1, 1, 1)}), 0},
        {"image 65535 x 65535", hugeImageBytes, 0},
        {"block code 0x00", blockZero, 1},
        {"data cut short", truncated, 0},
        {"not a gif", "PNG89a\x01\x00\x01\x00\x00\x00\x00", 0},
        {"header only", std::string("GIF89a\x01\x00", 8), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        long live = CVMem::LiveBlocks();
        EXPECT_EQ(nullptr, Load(c.bytes));
        {
            LoaderPtr it = Iterate(c.bytes);
            ASSERT_NE(nullptr, it);
            EXPECT_EQ(c.iteratedFrames, IteratedFrames(it.get()).size());
        }
        EXPECT_EQ(live, CVMem::LiveBlocks());
    }
}

TEST(GifLoader, CodeBeyondTheNextFreeCodeEndsTheImage) {
    // Minimum code size 2: clear (4), index 1, then 7 while 6 is the next free code.
    giftest::BitWriter w;
    w.Put(4, 3);
    w.Put(1, 3);
    w.Put(7, 3);
    w.Put(2, 3);
    w.Flush();
    Image im = Solid(0, 0, 4, 1, 0, 1);
    im.rawCodes = w.bytes;
    LoaderPtr loader = Load(giftest::Build(4, 1, kRGBW, {im}));
    ASSERT_NE(nullptr, loader);
    const uint32_t R = Colour(255, 0, 0), G = Colour(0, 255, 0);
    // Pixels that got no code keep index 0.
    EXPECT_EQ((std::vector<uint32_t>{G, R, R, R}), Frame(GifLoaderGetFrame(loader.get(), 0), 4));
}

TEST(GifLoader, FramesBeyondTheMemoryBudgetFailTheLoad) {
    // 64 x 64 frames are 16 KiB each: a budget of 48 KiB holds three.
    std::vector<Image> images(4, Solid(0, 0, 1, 1, 1, 1));
    std::string bytes = giftest::Build(64, 64, kRGBW, images);
    const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
    GifDecoder all;
    all.setFrameBudget(3 * 64 * 64 * 4);
    EXPECT_FALSE(all.loadFromMemory(data, static_cast<unsigned>(bytes.size())));
    GifDecoder three;
    three.setFrameBudget(3 * 64 * 64 * 4);
    images.pop_back();
    std::string threeBytes = giftest::Build(64, 64, kRGBW, images);
    EXPECT_TRUE(three.loadFromMemory(reinterpret_cast<const unsigned char*>(threeBytes.data()),
                                     static_cast<unsigned>(threeBytes.size())));

    // One frame at a time stays within it.
    GifDecoder iter;
    iter.setFrameBudget(3 * 64 * 64 * 4);
    auto shared = std::make_shared<std::vector<unsigned char>>(bytes.begin(), bytes.end());
    BitmapIterator* it = iter.loadFromMemoryUsingIterator(shared);
    ASSERT_NE(nullptr, it);
    unsigned n = 0;
    const unsigned* px = nullptr;
    while (it->hasNext() && it->next(&px, nullptr)) ++n;
    EXPECT_EQ(4u, n);

    // A canvas above 4096 on a side is refused before anything is allocated.
    EXPECT_EQ(nullptr, Load(giftest::Build(4097, 1, kRGBW, {Solid(0, 0, 1, 1, 1, 1)})));
}

TEST(GifLoader, NullLoaderIsHarmless) {
    unsigned char* px = nullptr;
    unsigned delay = 0;
    EXPECT_EQ(0u, GifLoaderGetWidth(nullptr));
    EXPECT_EQ(0u, GifLoaderGetHeight(nullptr));
    EXPECT_EQ(0u, GifLoaderGetFrameCount(nullptr));
    EXPECT_EQ(nullptr, GifLoaderGetFrame(nullptr, 0));
    EXPECT_EQ(0u, GifLoaderGetDelay(nullptr, 0));
    EXPECT_FALSE(GifLoaderHasNextFrame(nullptr));
    EXPECT_FALSE(GifLoaderGetNextFrame(nullptr, &px, &delay));
    GifLoaderResetIterator(nullptr);
    DestroyGifLoader(nullptr);
    EXPECT_EQ(nullptr, CreateGifLoader(nullptr, 0));
    // A loader over bytes that are not GIF has no iterator and no frames.
    LoaderPtr notGif = Iterate("hello world");
    ASSERT_NE(nullptr, notGif);
    EXPECT_FALSE(GifLoaderHasNextFrame(notGif.get()));
    EXPECT_EQ(0u, GifLoaderGetFrameCount(notGif.get()));
}
