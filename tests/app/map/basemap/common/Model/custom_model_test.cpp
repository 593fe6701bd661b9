// The binary model reader on fixtures that make_models.py writes with
// python3's struct module.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "app/map/basemap/common/Model/CustomModel.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/storage/temp_dir.h"

using namespace _tavmo_framework;

namespace {

class CustomModelTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir();
        int status = 0;
        RunCommand("python3 make_models.py " + dir->path(), &status);
        ASSERT_EQ(0, status);
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
    static std::string Dir() { return dir->path(); }
    static TempDir* dir;
};

TempDir* CustomModelTest::dir = nullptr;

}  // namespace

TEST_F(CustomModelTest, ATriangleWithItsNodeAndAnimation) {
    CustomModel model;
    ASSERT_TRUE(model.Load(Dir(), "triangle.bin"));
    ASSERT_EQ(1u, model.Meshes().size());
    const Mesh& mesh = model.Meshes()[0];
    ASSERT_EQ(3u, mesh.Positions().size());
    ASSERT_EQ(3u, mesh.Normals().size());
    ASSERT_EQ(3u, mesh.TextureCoordinates().size());
    ASSERT_EQ((std::vector<uint16_t>{0, 1, 2}), mesh.Indices());
    EXPECT_FLOAT_EQ(1.0f, mesh.Positions()[1].x) << "positions as stored, no axis change";
    EXPECT_FLOAT_EQ(1.0f, mesh.Positions()[2].y);
    EXPECT_FLOAT_EQ(1.0f, mesh.Normals()[0].z);
    EXPECT_FLOAT_EQ(1.0f, mesh.TextureCoordinates()[2].y);
    // A new material whatever texture records the file holds.
    EXPECT_FLOAT_EQ(1.0f, mesh.Diffuse()[0]);
    EXPECT_FLOAT_EQ(1.0f, mesh.Alpha());
    EXPECT_TRUE(mesh.TextureName(1).empty());
    EXPECT_EQ('H', model.Header()[0]);
    EXPECT_EQ('H', model.Header()[63]);
    ASSERT_EQ(1u, model.Nodes().size());
    EXPECT_EQ("root", model.Nodes()[0].name);
    EXPECT_EQ("car", model.Nodes()[0].name2);
    ASSERT_EQ(1u, model.Animations().size());
    const AnimationModel& a = model.Animations()[0];
    EXPECT_EQ("drive", a.name);
    EXPECT_DOUBLE_EQ(24.0, a.values[1]);
    ASSERT_EQ(1u, a.channels.size());
    EXPECT_EQ("wheel", a.channels[0].name);
    ASSERT_EQ(2u, a.channels[0].keys2.size());
    EXPECT_DOUBLE_EQ(2.0, a.channels[0].keys2[1].time);
    EXPECT_FLOAT_EQ(9.0f, a.channels[0].keys2[1].value.z);
    ASSERT_EQ(1u, a.channels[0].rotations.size());
    EXPECT_FLOAT_EQ(1.0f, a.channels[0].rotations[0].value[3]);
    // The extent and height stay as constructed.
    EXPECT_EQ(INT_MAX, model.Extent().left);
    EXPECT_EQ(INT_MIN, model.Extent().bottom);
    EXPECT_FLOAT_EQ(0.0f, model.Height());
}

TEST_F(CustomModelTest, FieldsAndRecords) {
    CustomModel weights;
    ASSERT_TRUE(weights.Load(Dir() + "/", "weights.bin")) << "a directory ending in a slash";
    ASSERT_EQ(3u, weights.Meshes()[0].Positions().size());
    EXPECT_FLOAT_EQ(2.0f, weights.Meshes()[0].Positions()[1].x) << "the vertex after 52 bytes";
    EXPECT_FLOAT_EQ(2.0f, weights.Meshes()[0].Positions()[2].y);

    CustomModel names;
    ASSERT_TRUE(names.Load(Dir(), "names.bin"));
    EXPECT_EQ("abc", names.Nodes()[0].name);
    EXPECT_EQ(std::string(50, 'x'), names.Nodes()[0].name2) << "no NUL: all 50 bytes";

    CustomModel two;
    ASSERT_TRUE(two.Load(Dir(), "two_meshes.bin"));
    ASSERT_EQ(2u, two.Meshes().size());
    EXPECT_TRUE(two.Meshes()[1].Indices().empty());
    EXPECT_FLOAT_EQ(6.0f, two.Meshes()[1].Positions()[1].x);
}

TEST_F(CustomModelTest, AFileReadInPiecesEqualsTheSameBytesInMemory) {
    CustomModel file, memory;
    ASSERT_TRUE(file.Load(Dir(), "big_weights.bin"));
    const std::string bytes = ReadFileBytes(Dir() + "/big_weights.bin");
    ASSERT_GT(bytes.size(), 256u * 1024u);
    ASSERT_TRUE(memory.LoadStream(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), "memory"));
    const Mesh& a = file.Meshes()[0];
    const Mesh& b = memory.Meshes()[0];
    ASSERT_EQ(9000u, a.Positions().size());
    ASSERT_EQ(9000u, b.Positions().size());
    for (size_t i = 0; i < 9000; ++i) {
        ASSERT_FLOAT_EQ(static_cast<float>(i), a.Positions()[i].x) << i;
        ASSERT_FLOAT_EQ(-static_cast<float>(i), a.Positions()[i].y) << i;
        ASSERT_FLOAT_EQ(b.Positions()[i].z, a.Positions()[i].z) << i;
        ASSERT_FLOAT_EQ(b.TextureCoordinates()[i].x, a.TextureCoordinates()[i].x) << i;
    }
    ASSERT_EQ(9000u, a.Indices().size());
    EXPECT_EQ(a.Indices(), b.Indices());
    EXPECT_EQ(8999, a.Indices()[0]);
}

TEST_F(CustomModelTest, BadFilesFailAndLeaveTheModelEmpty) {
    struct Case {
        const char* file;
        const char* why;
    } cases[] = {
        {"index65537.bin", "index 65537 outside a mesh of 3 vertices"},
        {"negative_index.bin", "index -1 outside"},
        {"zeros72.bin", "no mesh"},
        {"huge_count.bin", "mesh count 2147483647 larger than the 28 bytes left"},
        {"cut_mid_vertex.bin", "vertex count 3 larger than the 54 bytes left"},
        {"cut_header.bin", "cut short"},
        {"cut_mid_weights.bin", "weight count 5 larger than"},
        {"too_many_vertices.bin", "a mesh of 65537 vertices"},
        {"missing.bin", "cannot open"},
    };
    for (const Case& c : cases) {
        CVLogCapture::Clear();
        const long blocks = CVMem::LiveBlocksOfThread();
        CustomModel model;
        EXPECT_FALSE(model.Load(Dir(), c.file)) << c.file;
        EXPECT_TRUE(model.Meshes().empty()) << c.file;
        EXPECT_TRUE(model.Nodes().empty()) << c.file;
        EXPECT_TRUE(model.Animations().empty()) << c.file;
        EXPECT_TRUE(CVLogCapture::Contains((Dir() + "/" + c.file).c_str())) << c.file << ": path logged";
        EXPECT_TRUE(CVLogCapture::Contains(c.why)) << c.file << ": " << c.why;
        EXPECT_EQ(blocks, CVMem::LiveBlocksOfThread());
    }
    // 72 zero bytes: a header, no node and no mesh.
    CustomModel empty;
    const std::string zeros(72, '\0');
    EXPECT_FALSE(empty.LoadStream(reinterpret_cast<const uint8_t*>(zeros.data()), zeros.size(), "zeros"));
    EXPECT_FALSE(empty.LoadStream(nullptr, 0, "null"));
}
