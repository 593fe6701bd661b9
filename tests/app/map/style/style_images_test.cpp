#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/map/style/StyleSence.h"
#include "host/Image.h"
#include "style_test_support.h"
#include "vi/com/image/image_decoder.h"
#include "vi/vos/VMem.h"

using styletest::Cv;
using namespace _tavmo_vi;

namespace {

std::string Be32(uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
}

// An 8-bit PNG of colour type 2 (RGB) or 4 (gray-alpha): our own small writer.
std::string Png(int width, int height, int colourType, unsigned seed) {
    const int channels = colourType == 2 ? 3 : 2;
    std::string raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back('\0');
        for (int x = 0; x < width * channels; ++x) raw.push_back(static_cast<char>((x * 37 + y * 11 + seed) & 0xFF));
    }
    uLongf size = compressBound(raw.size());
    std::string z(size, '\0');
    compress(reinterpret_cast<Bytef*>(&z[0]), &size, reinterpret_cast<const Bytef*>(raw.data()), raw.size());
    z.resize(size);
    auto chunk = [](const std::string& type, const std::string& data) {
        std::string body = type + data;
        const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
        return Be32(static_cast<uint32_t>(data.size())) + body + Be32(crc);
    };
    std::string ihdr = Be32(static_cast<uint32_t>(width)) + Be32(static_cast<uint32_t>(height));
    ihdr += std::string{8, static_cast<char>(colourType), 0, 0, 0};
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", z) + chunk("IEND", "");
}

class StyleImagesTest : public ::testing::Test {
protected:
    std::string Rgba(const std::string& name, int size, uint8_t shade) {
        host::Image image;
        image.width = image.height = size;
        image.rgba.assign(static_cast<size_t>(size * size * 4), shade);
        for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 128;
        const std::string path = dir / name;
        EXPECT_TRUE(host::WritePng(path, image));
        return name + "=" + path;
    }
    std::string File(const std::string& name, const std::string& bytes) {
        WriteFileBytes(dir / name, bytes);
        return name + "=" + (dir / name);
    }
    // Packs files into map.rs (and diff into mapdiff.rs) and loads the scene.
    void Load(const std::vector<std::string>& files, const std::vector<std::string>& diff = {}) {
        styletest::Pack(dir / "map.rs", files);
        if (!diff.empty()) styletest::Pack(dir / "mapdiff.rs", diff);
        ASSERT_EQ(scene.InitResPack(2, nullptr, Cv(dir.path() + "/")), 1);
    }
    TempDir dir;
    CVStyleSence scene{MapStyleSence::Map};
};

TEST_F(StyleImagesTest, CacheKeepsTheHundredMostRecentlyUsedImages) {
    std::vector<std::string> files;
    for (int i = 0; i < 102; ++i) files.push_back(Rgba("i" + std::to_string(i) + ".png", 2, static_cast<uint8_t>(i)));
    Load(files);
    for (int i = 0; i <= 100; ++i) {
        std::shared_ptr<VImage> image;
        ASSERT_EQ(scene.LoadImage(Cv("i" + std::to_string(i) + ".png"), image), 1) << i;
        EXPECT_EQ(image->GetFormat(), ImagePixelFormat::RGBA32);
    }
    EXPECT_EQ(scene.GetImageCacheSize(), 100);
    EXPECT_FALSE(scene.GetImageFromCache(Cv("i0.png")));
    // A hit moves the second image first: the next new image pushes out the third.
    std::shared_ptr<VImage> second;
    ASSERT_EQ(scene.LoadImage(Cv("i1.png"), second), 1);
    EXPECT_EQ(second, scene.GetImageFromCache(Cv("i1.png")));
    std::shared_ptr<VImage> image;
    ASSERT_EQ(scene.LoadImage(Cv("i101.png"), image), 1);
    EXPECT_TRUE(scene.GetImageFromCache(Cv("i1.png")));
    EXPECT_FALSE(scene.GetImageFromCache(Cv("i2.png")));
    for (int i = 3; i <= 101; ++i) EXPECT_TRUE(scene.GetImageFromCache(Cv("i" + std::to_string(i) + ".png"))) << i;

    // Putting a cached name replaces its entry.
    std::shared_ptr<VImage> other = std::make_shared<VImage>();
    scene.PutImageToCache(Cv("i50.png"), other);
    EXPECT_EQ(scene.GetImageCacheSize(), 100);
    EXPECT_EQ(scene.GetImageFromCache(Cv("i50.png")), other);
}

// The cache's hash index against a plain list in order of use, over many
// names, puts of cached names and evictions.
TEST_F(StyleImagesTest, CacheFollowsAReferenceListThroughManyEvictions) {
    typedef std::pair<std::string, std::shared_ptr<VImage>> Entry;
    std::list<Entry> model;  // most recent first
    auto find = [&](const std::string& name) {
        return std::find_if(model.begin(), model.end(), [&](const Entry& e) { return e.first == name; });
    };
    uint32_t seed = 12345;
    auto next = [&](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % range;
    };
    for (int op = 0; op < 6000; ++op) {
        const std::string name = "n" + std::to_string(next(300)) + ".png";
        auto it = find(name);
        if (next(3) == 0) {
            std::shared_ptr<VImage> image = std::make_shared<VImage>();
            scene.PutImageToCache(Cv(name), image);
            if (it != model.end()) model.erase(it);
            model.emplace_front(name, image);
            if (model.size() > 100) model.pop_back();
        } else {
            const std::shared_ptr<VImage> expected = it != model.end() ? it->second : nullptr;
            ASSERT_EQ(scene.GetImageFromCache(Cv(name)), expected) << "op " << op << " " << name;
            if (it != model.end()) model.splice(model.begin(), model, it);
        }
        ASSERT_EQ(scene.GetImageCacheSize(), static_cast<int>(model.size())) << "op " << op;
    }
    for (int i = 0; i < 300; ++i) {
        const std::string name = "n" + std::to_string(i) + ".png";
        auto it = find(name);
        EXPECT_EQ(scene.GetImageFromCache(Cv(name)), it != model.end() ? it->second : nullptr) << name;
    }
}

TEST_F(StyleImagesTest, FormatsAreConvertedAndOnlyPremultipliedImagesCached) {
    Load({File("rgb.png", Png(3, 2, 2, 1)), File("ga.png", Png(2, 2, 4, 2)), Rgba("rgba.png", 4, 9)});
    std::shared_ptr<VImage> image;
    ASSERT_EQ(scene.LoadImage(Cv("rgb.png"), image), 1);
    EXPECT_EQ(image->GetFormat(), ImagePixelFormat::RGB565);
    EXPECT_EQ(image->GetBytesPerPixel(), 2u);
    EXPECT_EQ(image->GetWidth(), 3u);
    EXPECT_FALSE(image->HasPremultipliedAlpha());
    EXPECT_FALSE(scene.GetImageFromCache(Cv("rgb.png")));

    image.reset();
    ASSERT_EQ(scene.LoadImage(Cv("ga.png"), image), 1);
    EXPECT_EQ(image->GetFormat(), ImagePixelFormat::RGBA32);
    EXPECT_EQ(image->GetBytesPerPixel(), 4u);
    EXPECT_FALSE(scene.GetImageFromCache(Cv("ga.png")));

    // A caller's image without the premultiplied mark is decoded into; nothing is cached.
    auto own = std::make_shared<VImage>();
    own->SetPremultipliedAlpha(false);
    std::shared_ptr<VImage> given = own;
    ASSERT_EQ(scene.LoadImage(Cv("rgba.png"), given), 1);
    EXPECT_EQ(given, own);
    EXPECT_EQ(own->GetWidth(), 4u);
    EXPECT_FALSE(scene.GetImageFromCache(Cv("rgba.png")));
    EXPECT_EQ(scene.GetImageCacheSize(), 0);

    std::shared_ptr<VImage> missing;
    EXPECT_EQ(scene.LoadImage(Cv("none.png"), missing), 0);
}

TEST_F(StyleImagesTest, SizesTextsAndBytes) {
    std::string corrupt = Png(7, 5, 2, 3);
    corrupt[corrupt.size() - 20] ^= 0x55;  // inside the pixel data
    Load({File("corrupt.png", corrupt), File("short.png", Png(7, 5, 2, 3).substr(0, 20)), File("t.xml", "<a/>!")});
    int w = 0, h = 0;
    EXPECT_EQ(scene.DecodeImageSize(Cv("corrupt.png"), w, h), 1);
    EXPECT_EQ(w, 7);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(scene.DecodeImageSize(Cv("short.png"), w, h), 0);
    EXPECT_EQ(scene.DecodeImageSize(Cv("none.png"), w, h), 0);

    unsigned char* text = nullptr;
    ASSERT_EQ(scene.LoadXml(Cv("t.xml"), &text), 1);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(text), 6), std::string("<a/>!") + '\0');
    CVMem::Deallocate(text);
    std::vector<unsigned char> bytes;
    ASSERT_EQ(scene.LoadData(Cv("t.xml"), bytes), 1);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "<a/>!");
    EXPECT_EQ(scene.LoadData(Cv("none"), bytes), 0);
}

TEST_F(StyleImagesTest, NothingIsServedWithoutAPack) {
    int w = 0, h = 0;
    std::vector<unsigned char> bytes;
    std::shared_ptr<VImage> image;
    unsigned char* data = nullptr;
    int length = 0;
    EXPECT_EQ(scene.DecodeImageSize(Cv("a.png"), w, h), 0);
    EXPECT_EQ(scene.LoadData(Cv("a.png"), bytes), 0);
    EXPECT_EQ(scene.LoadImage(Cv("a.png"), image), 0);
    EXPECT_EQ(scene.GetHemDataDefaultImage(data, length), 0);
}

TEST_F(StyleImagesTest, DifferencePackServesFilesButNotTheDefaults) {
    WriteFileBytes(dir / "flat.ppm", "P6\n2 2\n255\n" + std::string(12, '\x40'));
    int status = 0;
    RunCommand("cjpeg -quality 90 -outfile '" + (dir / "sat.jpeg") + "' '" + (dir / "flat.ppm") + "'", &status);
    ASSERT_EQ(status, 0);
    Load({"SatEmptyMap.jpeg=" + (dir / "sat.jpeg"), File("main.txt", "m")},
         {File("only_diff.txt", "from diff"), Rgba("EmptyHeatMap.png", 2, 1)});
    std::vector<unsigned char> bytes;
    ASSERT_EQ(scene.LoadData(Cv("only_diff.txt"), bytes), 1);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "from diff");

    unsigned char* data = nullptr;
    int length = 0;
    EXPECT_EQ(scene.GetHemDataDefaultImage(data, length), 0);
    ASSERT_EQ(scene.GetDomDataDefaultImage(data, length), 1);
    VImage decoded;
    EXPECT_TRUE(ImageDecoder::DecodeMemory(data, static_cast<unsigned>(length), &decoded, nullptr));
    EXPECT_EQ(decoded.GetWidth(), 2u);
    CVMem::Deallocate(data);
}

TEST_F(StyleImagesTest, HugeAnnouncedImageIsRefused) {
    std::string png = Png(4, 4, 2, 1);
    // IHDR width and height 100000, CRC made right again.
    png.replace(16, 8, Be32(100000) + Be32(100000));
    const std::string body = png.substr(12, 17);
    png.replace(29, 4, Be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), 17))));
    Load({File("huge.png", png)});
    std::shared_ptr<VImage> image;
    const long long before = CVMem::LiveBytes();
    EXPECT_EQ(scene.LoadImage(Cv("huge.png"), image), 0);
    EXPECT_LE(CVMem::LiveBytes() - before, 4096);
    int w = 0, h = 0;
    EXPECT_EQ(scene.DecodeImageSize(Cv("huge.png"), w, h), 1);
    EXPECT_EQ(w, 100000);
}

TEST_F(StyleImagesTest, GifLoadersAreKeptUntilNobodyHoldsThem) {
    const std::string data = styletest::SourceDir() + "/tests/vi/com/image/data/";
    int status = 0;
    RunCommand("gifbuild '" + data + "anim.gif.txt' > '" + (dir / "anim.gif") + "'", &status);
    ASSERT_EQ(status, 0);
    RunCommand("gifbuild '" + data + "still.gif.txt' > '" + (dir / "still.gif") + "'", &status);
    ASSERT_EQ(status, 0);
    Load({"anim.gif=" + (dir / "anim.gif"), "still.gif=" + (dir / "still.gif"), File("broken.gif", "GIF89a\x01")});
    tagMapDisGifStyle anim, still, broken, none;
    anim.strImage = Cv("anim.gif");
    still.strImage = Cv("still.gif");
    broken.strImage = Cv("broken.gif");
    none.strImage = Cv("none.gif");
    ASSERT_EQ(scene.LoadGIFImage(&anim), 1);
    ASSERT_EQ(scene.LoadGIFImage(&still), 1);
    EXPECT_EQ(scene.LoadGIFImage(&none), 0);
    std::shared_ptr<GIF_Loader> held = scene.GetGifLoader(Cv("anim.gif"));
    ASSERT_TRUE(held);
    EXPECT_EQ(GifLoaderGetFrameCount(held.get()), 3u);
    EXPECT_EQ(scene.LoadGIFImage(&anim), 1);
    EXPECT_EQ(scene.GetGifLoader(Cv("anim.gif")), held);

    // A broken GIF keeps an empty loader and is not decoded again.
    EXPECT_EQ(scene.LoadGIFImage(&broken), 1);
    EXPECT_FALSE(scene.GetGifLoader(Cv("broken.gif")));
    const long long before = CVMem::LiveBytes();
    EXPECT_EQ(scene.LoadGIFImage(&broken), 1);
    EXPECT_EQ(CVMem::LiveBytes(), before);

    scene.ReleaseUnusedGIF();
    EXPECT_EQ(scene.GetGifLoader(Cv("anim.gif")), held);
    EXPECT_FALSE(scene.GetGifLoader(Cv("still.gif")));
    // broken.gif's empty entry went too: a new call decodes again.
    EXPECT_EQ(scene.LoadGIFImage(&broken), 1);
}

TEST_F(StyleImagesTest, ThreadsShareTheCacheAndTheGifMap) {
    std::vector<std::string> files;
    for (int i = 0; i < 8; ++i) files.push_back(Rgba("t" + std::to_string(i) + ".png", 2, static_cast<uint8_t>(i)));
    Load(files);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            for (int n = 0; n < 50; ++n) {
                std::shared_ptr<VImage> image;
                EXPECT_EQ(scene.LoadImage(Cv("t" + std::to_string((n + t) % 8) + ".png"), image), 1);
                scene.ReleaseUnusedGIF();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(scene.GetImageCacheSize(), 8);
}

}  // namespace
