// The car image store: image lists by key in call order, enable flags,
// model descriptions, waypoint indices, and host bytes refused before they
// are decoded.
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "car_fixture.h"
#include "support/vitest/command.h"
#include "support/vitest/process_tmp.h"

using namespace carnavitest;

namespace {

const CVString kKey("car_store_test_key");

class CarStore : public ::testing::Test {
protected:
    void SetUp() override { store->ClearImageSource(kKey); }
    void TearDown() override { store->ClearImageSource(kKey); }
    int Add(std::vector<unsigned char> bytes, const CVString& key = kKey) {
        return store->SetImageSource(1, 1, bytes.empty() ? nullptr : bytes.data(), static_cast<unsigned>(bytes.size()),
                                     1, key);
    }
    int Count() { return store->ImageCount(kKey); }
    NaviDIYImageManager* store = NaviDIYImageManager::getInstance();
};

// The bytes of a PNG whose header declares w x h and holds no pixel data.
std::vector<unsigned char> PngHeaderOnly(unsigned w, unsigned h) {
    std::vector<unsigned char> b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (unsigned v : {w, h})
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<unsigned char>(v >> s));
    for (unsigned char c : {8, 6, 0, 0, 0, 0, 0, 0, 0}) b.push_back(c);
    return b;
}

std::vector<unsigned char> FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

TEST_F(CarStore, ImagesOfAKeyListInCallOrder) {
    EXPECT_EQ(nullptr, store->GetImageSource(kKey));
    store->ClearImageSource(kKey);  // nothing to clear
    ASSERT_EQ(1, Add(PngBytes(3, 2, Rgba{255, 0, 0, 255})));
    std::shared_ptr<const NaviDIYImageManager::ImageList> first = store->GetImageSource(kKey);
    ASSERT_EQ(1, Add(PngBytes(5, 4, Rgba{0, 255, 0, 128})));
    std::shared_ptr<const NaviDIYImageManager::ImageList> both = store->GetImageSource(kKey);
    ASSERT_EQ(2u, both->size());
    EXPECT_EQ(3u, (*both)[0]->GetWidth());
    EXPECT_EQ(5u, (*both)[1]->GetWidth());
    EXPECT_EQ(_tavmo_vi::ImagePixelFormat::RGBA32, (*both)[1]->GetFormat()) << "a PNG with alpha stays as decoded";
    // A list handed out is never written again: its holder reads it as it was.
    EXPECT_EQ(1u, first->size());
    store->ClearImageSource(kKey);
    EXPECT_EQ(nullptr, store->GetImageSource(kKey));
    EXPECT_EQ(2u, both->size());
}

TEST_F(CarStore, AJpegWithoutAlphaIsKeptAsRgb565) {
    const std::string ppm = vitest::ProcessTempDir() + "/car_store.ppm",
                      jpg = vitest::ProcessTempDir() + "/car_store.jpg";
    std::string pixels;
    for (int i = 0; i < 16 * 8; ++i) pixels += std::string("\xC8\x64\x32", 3);
    {
        std::ofstream out(ppm, std::ios::binary);
        out << "P6\n16 8\n255\n" << pixels;
    }
    vitest::CommandOutput("cjpeg -quality 95 '" + ppm + "' > '" + jpg + "'");
    ASSERT_EQ(1, Add(FileBytes(jpg)));
    const _tavmo_vi::VImage& image = *(*store->GetImageSource(kKey))[0];
    EXPECT_EQ(_tavmo_vi::ImagePixelFormat::RGB565, image.GetFormat());
    EXPECT_EQ(16u, image.GetWidth());
    EXPECT_EQ(8u, image.GetHeight());
}

TEST_F(CarStore, BadBytesAreRefusedAndTheKeyKept) {
    ASSERT_EQ(1, Add(PngBytes(2, 2, Rgba{1, 2, 3, 255})));
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
    } rows[] = {
        {"not an image", std::vector<unsigned char>(64, 0x41)},
        {"a header of 100000 x 100000", PngHeaderOnly(100000, 100000)},
        {"wider than 4096", PngBytes(4097, 1, Rgba{0, 0, 0, 255})},
        {"taller than 4096", PngBytes(1, 4097, Rgba{0, 0, 0, 255})},
        {"a header only", PngHeaderOnly(16, 16)},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(0, Add(row.bytes));
        EXPECT_EQ(1, Count());
    }
    EXPECT_EQ(1, Add(PngBytes(4096, 1, Rgba{0, 0, 0, 255}))) << "4096 is still taken";
    EXPECT_EQ(0, store->SetImageSource(1, 1, nullptr, 10, 1, kKey)) << "no data clears the key";
    EXPECT_EQ(nullptr, store->GetImageSource(kKey));
    ASSERT_EQ(1, Add(PngBytes(2, 2, Rgba{1, 2, 3, 255})));
    std::vector<unsigned char> png = PngBytes(2, 2, Rgba{1, 2, 3, 255});
    EXPECT_EQ(0, store->SetImageSource(1, 1, png.data(), static_cast<unsigned>(png.size()), 0, kKey))
        << "format 0 clears the key";
    EXPECT_EQ(nullptr, store->GetImageSource(kKey));
}

TEST_F(CarStore, AKeyHoldsAtMost360Images) {
    const std::vector<unsigned char> png = PngBytes(1, 1, Rgba{9, 9, 9, 255});
    for (int i = 0; i < NaviDIYImageManager::kMaxImages; ++i) ASSERT_EQ(1, Add(png)) << i;
    EXPECT_EQ(0, Add(png)) << "the 361st";
    EXPECT_EQ(360, Count());
}

TEST_F(CarStore, FlagsModelsAndWaypointsAreKeptByKey) {
    const CVString key("car_store_flag");
    EXPECT_EQ(0, store->GetImageFlag(key));
    store->SetImageFlag(key, 3);
    EXPECT_EQ(3, store->GetImageFlag(key));
    store->ClearImageSource(key);
    EXPECT_EQ(3, store->GetImageFlag(key)) << "clearing images keeps the flag";

    const CVString model("car_store_model");
    ModelData none = store->GetModelData(model);
    EXPECT_TRUE(none.directory.empty() && none.file.empty() && none.material.empty());
    EXPECT_EQ(0, none.type);
    const std::string dir = FileLogger::storageRoot();
    ASSERT_FALSE(dir.empty());
    store->SetModelData(model, dir, "car.obj", 1);
    ModelData got = store->GetModelData(model);
    EXPECT_EQ(dir, got.directory);
    EXPECT_EQ("car.obj", got.file);
    EXPECT_TRUE(got.material.empty());
    EXPECT_EQ(1, got.type);
    const struct {
        const char* name;
        std::string directory, file;
        int type;
    } refused[] = {
        {"a directory above the root", dir + "/../..", "car.obj", 1},
        {"a relative escape", "../../etc", "car.obj", 1},
        {"a path as file name", dir, "sub/car.obj", 1},
        {"a back slash", dir, "sub\\car.obj", 1},
        {"dots", dir, "..car.obj", 1},
        {"type 3", dir, "car.obj", 3},
        {"a missing directory", dir + "/no_such_dir_here", "car.obj", 1},
    };
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        store->SetModelData(model, row.directory, row.file, row.type);
        EXPECT_EQ("car.obj", store->GetModelData(model).file) << "the key keeps what it had";
        EXPECT_EQ(dir, store->GetModelData(model).directory);
    }
    store->SetModelData(model, ModelData());
    EXPECT_EQ(0, store->GetModelData(model).type);

    store->SetWayPointIndices({3, 7});
    EXPECT_EQ((std::vector<int>{3, 7}), store->GetWayPointIndices());
    store->SetWayPointIndices({});
}
