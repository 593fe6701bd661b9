#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "image_test_util.h"
#include "vi/com/image/image_decoder.h"
#include "vi/com/image/image_encoder.h"

using namespace _tavmo_vi;

namespace {

// What the independent Python reader sees in a PNG.
struct PngSeen {
    int type = -1;
    std::vector<int> sbit;
    std::vector<std::vector<int>> rows;
};

std::vector<int> Numbers(const std::string& text) {
    std::vector<int> v;
    std::stringstream ss(text);
    std::string item;
    while (std::getline(ss, item, ',')) {
        if (!item.empty()) v.push_back(std::atoi(item.c_str()));
    }
    return v;
}

// One interpreter run for all the files (its start-up dominates).
std::vector<PngSeen> ReadWithPython(const std::vector<std::vector<unsigned char>>& pngs, const std::string& dir) {
    std::string cmd = std::string(IMAGE_PYTHON) + " " + IMAGE_PNG_READER;
    for (size_t i = 0; i < pngs.size(); ++i) {
        std::string path = dir + "/seen" + std::to_string(i) + ".png";
        imagetest::WriteBytes(path, pngs[i]);
        cmd += " " + path;
    }
    int status = 0;
    std::string out = imagetest::Run(cmd + " 2>&1", &status);
    EXPECT_EQ(0, status) << out;
    std::vector<PngSeen> seen;
    std::stringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("file ", 0) == 0) seen.emplace_back();
        if (seen.empty()) continue;
        if (line.rfind("type ", 0) == 0) seen.back().type = std::atoi(line.c_str() + 5);
        if (line.rfind("sbit ", 0) == 0) seen.back().sbit = Numbers(line.substr(5));
        if (line.rfind("row ", 0) == 0) seen.back().rows.push_back(Numbers(line.substr(4)));
    }
    EXPECT_EQ(pngs.size(), seen.size()) << out;
    seen.resize(pngs.size());
    return seen;
}

class ImageEncoderTest : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/vi_image_XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        dir = tmpl;
    }
    void TearDown() override {
        std::string cmd = "rm -rf '" + dir + "'";
        int status;
        imagetest::Run(cmd, &status);
    }
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        DIR* d = opendir(dir.c_str());
        while (dirent* e = d ? readdir(d) : nullptr) {
            if (e->d_name[0] != '.') names.push_back(e->d_name);
        }
        if (d) closedir(d);
        return names;
    }
    std::string dir;
};

}  // namespace

TEST_F(ImageEncoderTest, EveryPixelFormatHasItsColourTypeAndSignificantBits) {
    struct Case {
        const char* name;
        ImagePixelFormat format;
        unsigned height;                    // rows of two pixels
        std::vector<unsigned char> pixels;  // first row first in memory
        int type;
        std::vector<int> sbit;
        std::vector<std::vector<int>> rows;  // top row first in the file
    };
    const Case cases[] = {
        // The pixel buffer's last row becomes the top row: red first in memory, blue on top.
        {"RGBA32", ImagePixelFormat::RGBA32, 2, {255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255}, 6,
         {8, 8, 8, 8}, {{0, 0, 255, 255, 0, 0, 255, 255}, {255, 0, 0, 255, 255, 0, 0, 255}}},
        {"Gray8", ImagePixelFormat::Gray8, 1, {7, 250}, 0, {8}, {{7, 250}}},
        {"GrayAlpha16", ImagePixelFormat::GrayAlpha16, 1, {7, 128, 250, 0}, 4, {8, 8}, {{7, 128, 250, 0}}},
        {"RGB24", ImagePixelFormat::RGB24, 1, {1, 2, 3, 4, 5, 6}, 2, {8, 8, 8}, {{1, 2, 3, 4, 5, 6}}},
        {"RGBA4444", ImagePixelFormat::RGBA4444, 1, {0xFF, 0xFF, 0x3F, 0x12}, 6, {4, 4, 4, 4},
         {{255, 255, 255, 255, 17, 34, 51, 255}}},
        // 0xFC1F: alpha 1, red 31, green 0, blue 31; 0x0421: alpha 0, 1, 1, 1.
        {"RGBA5551", ImagePixelFormat::RGBA5551, 1, {0x1F, 0xFC, 0x21, 0x04}, 6, {5, 5, 5, 1},
         {{255, 0, 255, 255, 8, 8, 8, 0}}},
        {"RGB565", ImagePixelFormat::RGB565, 1, {0xFF, 0xFF, 0x21, 0x08}, 2, {5, 6, 5}, {{248, 252, 248, 8, 4, 8}}},
    };
    std::vector<std::vector<unsigned char>> pngs;
    for (const Case& c : cases) {
        VImage image(c.format, 2, c.height, c.pixels.data());
        std::vector<unsigned char> png;
        EXPECT_TRUE(ImageEncoder::EncodeMemory(png, image, ImageStoreFormat::PNG, 100)) << c.name;
        EXPECT_EQ(png.size(), png.capacity()) << c.name;
        pngs.push_back(png);
    }
    std::vector<PngSeen> all = ReadWithPython(pngs, dir);
    for (size_t i = 0; i < all.size(); ++i) {
        const Case& c = cases[i];
        const PngSeen& seen = all[i];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.type, seen.type);
        EXPECT_EQ(c.sbit, seen.sbit);
        EXPECT_EQ(c.rows, seen.rows);
    }

    // Our decoder reads the first one back with blue first.
    VImage back(ImagePixelFormat::RGBA32, 0, 0, nullptr);
    ASSERT_TRUE(ImageDecoder::DecodeMemory(pngs[0].data(), static_cast<unsigned>(pngs[0].size()), &back, nullptr));
    EXPECT_EQ(0, std::memcmp(cases[0].pixels.data() + 8, back.GetPixels(), 8));
    EXPECT_EQ(0, std::memcmp(cases[0].pixels.data(), back.GetPixels() + 8, 8));
}

TEST_F(ImageEncoderTest, EncodeMemoryAppendsAndRefusesWhatItCannotWrite) {
    const unsigned char px[4] = {1, 2, 3, 4};
    VImage image(ImagePixelFormat::Gray8, 2, 2, px);
    std::vector<unsigned char> out = {'x', 'y'};
    ASSERT_TRUE(ImageEncoder::EncodeMemory(out, image, ImageStoreFormat::PNG, 0));
    EXPECT_EQ('x', out[0]);
    EXPECT_EQ(0x89, out[2]);
    VImage back;
    ASSERT_TRUE(ImageDecoder::DecodeMemory(out.data() + 2, static_cast<unsigned>(out.size() - 2), &back, nullptr));
    EXPECT_EQ(0, std::memcmp(back.GetPixels(), "\x03\x04\x01\x02", 4));

    std::vector<unsigned char> none;
    EXPECT_FALSE(ImageEncoder::EncodeMemory(none, image, ImageStoreFormat::JPEG, 90));
    EXPECT_FALSE(ImageEncoder::EncodeMemory(none, image, static_cast<ImageStoreFormat>(1), 90));
    VImage noFormat(ImagePixelFormat::None, 2, 2, px);
    EXPECT_FALSE(ImageEncoder::EncodeMemory(none, noFormat, ImageStoreFormat::PNG, 90));
    VImage noPixels(ImagePixelFormat::Gray8, 2, 2, nullptr);
    EXPECT_FALSE(ImageEncoder::EncodeMemory(none, noPixels, ImageStoreFormat::PNG, 90));
    VImage empty(ImagePixelFormat::Gray8, 0, 2, px);
    EXPECT_FALSE(ImageEncoder::EncodeMemory(none, empty, ImageStoreFormat::PNG, 90));
    EXPECT_TRUE(none.empty());
}

TEST_F(ImageEncoderTest, EncodeFileReplacesOnlyOnSuccess) {
    const unsigned char px[3] = {9, 8, 7};
    VImage image(ImagePixelFormat::RGB24, 1, 1, px);
    std::string path = dir + "/shot.png";

    EXPECT_FALSE(ImageEncoder::EncodeFile(path.c_str(), image, ImageStoreFormat::JPEG, 100));
    EXPECT_FALSE(ImageEncoder::EncodeFile(path.c_str(), image, static_cast<ImageStoreFormat>(1), 100));
    EXPECT_TRUE(Files().empty());

    const std::vector<unsigned char> old = {'o', 'l', 'd'};
    imagetest::WriteBytes(path, old);
    EXPECT_FALSE(ImageEncoder::EncodeFile(path.c_str(), image, ImageStoreFormat::None, 100));
    VImage noFormat(ImagePixelFormat::None, 1, 1, px);
    EXPECT_FALSE(ImageEncoder::EncodeFile(path.c_str(), noFormat, ImageStoreFormat::PNG, 100));
    EXPECT_EQ(old, imagetest::ReadBytes(path));
    EXPECT_EQ(std::vector<std::string>{"shot.png"}, Files());

    ASSERT_TRUE(ImageEncoder::EncodeFile(path.c_str(), image, ImageStoreFormat::PNG, 100));
    EXPECT_EQ(std::vector<std::string>{"shot.png"}, Files());  // no temporary left
    VImage back;
    ImageStoreFormat store = ImageStoreFormat::None;
    ASSERT_TRUE(ImageDecoder::DecodeFile(path.c_str(), &back, &store));
    EXPECT_EQ(ImageStoreFormat::PNG, store);
    EXPECT_EQ(0, std::memcmp(px, back.GetPixels(), 3));

    EXPECT_FALSE(ImageEncoder::EncodeFile((dir + "/missing/shot.png").c_str(), image, ImageStoreFormat::PNG, 100));
    EXPECT_FALSE(ImageEncoder::EncodeFile(nullptr, image, ImageStoreFormat::PNG, 100));
}
