// The Wavefront OBJ/MTL loader on hand-written files and texts, held to
// Assimp's reader (`assimp info`) for the mesh and triangle counts.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/map/basemap/common/Model/ObjModel.h"
#include "vi/vos/VLog.h"
#include "vi/vos/storage/temp_dir.h"
#include "vitest/command.h"

using namespace _tavmo_framework;

namespace {

const std::string kData = "data";

void ExpectVec3(const Vec3& v, float x, float y, float z, const std::string& what) {
    EXPECT_FLOAT_EQ(x, v.x) << what;
    EXPECT_FLOAT_EQ(y, v.y) << what;
    EXPECT_FLOAT_EQ(z, v.z) << what;
}

// Applies the lines of text to a fresh model without building it.
struct Lines {
    explicit Lines(const std::string& text) {
        std::istringstream in(text);
        std::string line;
        while (std::getline(in, line)) results.push_back(model.LoadObjLine(line, nullptr, faces));
    }
    ObjModel model;
    std::vector<Face> faces;
    std::vector<bool> results;
};

}  // namespace

TEST(ObjModel, AQuadIsFannedIntoTwoTrianglesOfItsMaterial) {
    ObjModel model;
    ASSERT_TRUE(model.Load(kData, "quad.obj"));
    ASSERT_EQ(1u, model.Meshes().size());
    const Mesh& mesh = model.Meshes()[0];
    ASSERT_EQ(6u, mesh.Positions().size());
    ASSERT_EQ(6u, mesh.TextureCoordinates().size());
    ASSERT_EQ(6u, mesh.Normals().size());
    EXPECT_TRUE(mesh.Indices().empty()) << "an OBJ mesh is an unindexed triangle list";
    // Corners (1,2,3), (1,3,4); a file position (a, b, c) is (a, -c, b).
    const float expected[6][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 0}, {2, 2}, {0, 2}};
    const float uv[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 6; ++i) {
        ExpectVec3(mesh.Positions()[i], expected[i][0], expected[i][1], 0.0f, "corner " + std::to_string(i));
        EXPECT_FLOAT_EQ(uv[i][0], mesh.TextureCoordinates()[i].x);
        EXPECT_FLOAT_EQ(uv[i][1], mesh.TextureCoordinates()[i].y);
        ExpectVec3(mesh.Normals()[i], 0, 0, 1, "normal");
    }
    EXPECT_EQ("red", mesh.Name());
    EXPECT_FLOAT_EQ(1.0f, mesh.Diffuse()[0]);
    EXPECT_FLOAT_EQ(0.0f, mesh.Diffuse()[1]);
    EXPECT_FLOAT_EQ(0.5f, mesh.Specular()[2]) << "CR line ends read as blanks";
    EXPECT_FLOAT_EQ(10.0f, model.Materials().at("red").shininess);
    EXPECT_EQ(0, model.Extent().left);
    EXPECT_EQ(2, model.Extent().right);
    EXPECT_EQ(0, model.Extent().top);
    EXPECT_EQ(2, model.Extent().bottom);
    EXPECT_FLOAT_EQ(0.0f, model.Height());
}

TEST(ObjModel, StatementsConvertAxesAndWidenTheExtent) {
    struct Case {
        const char* text;
        Vec3 position;
        int left, top, right, bottom;
        float height;
    } cases[] = {
        {"v 1 2 3", {1, -3, 2}, 1, -3, 1, -3, 2.0f},
        {"v -0.6 5 0.4", {-0.6f, -0.4f, 5}, 0, 0, 0, 0, 5.0f},
        {"v 1 -2 x 7", {1, 0, -2}, 1, 0, 1, 0, 0.0f},
        {"v 1e39 nan -1e39", {3.4028235e38f, 3.4028235e38f, 0}, INT_MAX, INT_MAX, INT_MAX, INT_MAX, 0.0f},
        {"v\t4 5 6\r", {4, -6, 5}, 4, -6, 4, -6, 5.0f},
    };
    for (const Case& c : cases) {
        Lines l(c.text);
        ASSERT_EQ(1u, l.model.Positions().size()) << c.text;
        const Vec3& p = l.model.Positions()[0];
        EXPECT_FLOAT_EQ(c.position.x, p.x) << c.text;
        EXPECT_FLOAT_EQ(c.position.y, p.y) << c.text;
        if (p.z == p.z) {
            EXPECT_FLOAT_EQ(c.position.z, p.z) << c.text;
        }
        EXPECT_EQ(c.left, l.model.Extent().left) << c.text;
        EXPECT_EQ(c.top, l.model.Extent().top) << c.text;
        EXPECT_EQ(c.right, l.model.Extent().right) << c.text;
        EXPECT_EQ(c.bottom, l.model.Extent().bottom) << c.text;
        EXPECT_FLOAT_EQ(c.height, l.model.Height()) << c.text;
    }
    Lines l("vt 0.25 0.75\nvn 0 0 1\nvx 1 2 3\n# v 1 2 3\nvertex 1\n");
    ASSERT_EQ(1u, l.model.TextureCoordinates().size());
    EXPECT_FLOAT_EQ(0.25f, l.model.TextureCoordinates()[0].x);
    EXPECT_FLOAT_EQ(0.75f, l.model.TextureCoordinates()[0].y);
    ASSERT_EQ(1u, l.model.Normals().size());
    ExpectVec3(l.model.Normals()[0], 0, -1, 0, "vn 0 0 1");
    EXPECT_TRUE(l.model.Positions().empty()) << "only \"v \" lines are positions";
    EXPECT_EQ(INT_MAX, l.model.Extent().left) << "no vertex: the extent stays inverted";
    EXPECT_EQ(INT_MIN, l.model.Extent().bottom);
}

TEST(ObjModel, FaceCornersMustBeThreeInRangeIndices) {
    const std::string head = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n";
    struct Case {
        const char* face;
        bool ok;
        size_t corners;
    } cases[] = {
        {"f 1/1/1 2/1/1 3/1/1", true, 3},   {"f 1/1/1 2/1/1", true, 0},       {"f 1/1/1 2/1/1 3/1/1 1/1/1", true, 6},
        {"f 1 2 3", false, 0},              {"f 1//1 2//1 3//1", false, 0},   {"f 1/1 2/1 3/1", false, 0},
        {"f 0/1/1 1/1/1 2/1/1", false, 0},  {"f 1/1/1 2/1/1 4/1/1", false, 0}, {"f 1/2/1 2/1/1 3/1/1", false, 0},
        {"f -1/1/1 2/1/1 3/1/1", false, 0}, {"f 1/1/1/1 2/1/1 3/1/1", false, 0}, {"f 1/1/x 2/1/1 3/1/1", false, 0},
        {"f 4294967297/1/1 2/1/1 3/1/1", false, 0},
    };
    for (const Case& c : cases) {
        Lines l(head + c.face);
        EXPECT_EQ(c.ok, static_cast<bool>(l.results.back())) << c.face;
        EXPECT_EQ(c.corners, l.faces.size()) << c.face;
    }
    // Through Load: false, and a log line with the path and the line number.
    TempDir dir;
    WriteFileBytes(dir / "bad.obj", head + "usemtl a\nf 1/1/1 2/1/1 9/1/1\n");
    CVLogCapture::Clear();
    ObjModel model;
    EXPECT_FALSE(model.Load(dir.path(), "bad.obj"));
    EXPECT_TRUE(model.Meshes().empty());
    EXPECT_TRUE(model.Positions().empty()) << "a failed load keeps nothing";
    EXPECT_TRUE(CVLogCapture::Contains(((dir / "bad.obj") + ": line 7").c_str())) << "path and line logged";
}

TEST(ObjModel, GroupsPairWithUsemtlStatements) {
    const std::string head = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\n";
    const std::string f = "f 1/1/1 2/1/1 3/1/1\n";
    struct Case {
        std::string body;
        bool ok;
        size_t meshes;
    } cases[] = {
        {"usemtl a\n" + f, true, 1},
        {"usemtl a\n" + f + "usemtl b\n" + f + f, true, 2},
        {f + "usemtl a\n" + f, false, 0},
        {f, false, 0},
        {"usemtl a\nusemtl b\n" + f, false, 0},
        {"usemtl a\n", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        ObjModel model;
        EXPECT_EQ(c.ok, model.LoadText((head + c.body).data(), head.size() + c.body.size(), nullptr, "text")) << c.body;
        EXPECT_EQ(c.meshes, model.Meshes().size()) << c.body;
    }
}

TEST(ObjModel, MaterialStatements) {
    ObjModel model;
    const std::string text = "Kd 0.5 0.5 0.5\n"
                              "newmtl body\nKd 0 0 0\nnewmtl body\n"
                              "newmtl paint\nKd 0.1 0.2 0.3\nKd 0.7\nKs 0.4 x 0.6\nNs 12\nillum 2\nmap_Kd skin.png\n"
                             "newmtl long" + std::string(300, 'g') + "\nKa 0.3 0.3 0.3\n";
    ASSERT_TRUE(model.LoadMtl(text.c_str()));
    EXPECT_FALSE(model.LoadMtl(static_cast<const char*>(nullptr)));
    const auto& m = model.Materials();
    ASSERT_EQ(1u, m.count(""));
    EXPECT_FLOAT_EQ(0.5f, m.at("").diffuse[0]) << "a statement before newmtl addresses the empty name";
    EXPECT_FLOAT_EQ(1.0f, m.at("body").diffuse[0]) << "a second newmtl resets";
    EXPECT_EQ("body", m.at("body").name);
    const MtlInfo& paint = m.at("paint");
    EXPECT_FLOAT_EQ(0.7f, paint.diffuse[0]);
    EXPECT_FLOAT_EQ(0.2f, paint.diffuse[1]) << "a missing operand keeps the value";
    EXPECT_FLOAT_EQ(0.4f, paint.specular[0]);
    EXPECT_FLOAT_EQ(0.0f, paint.specular[1]) << "not a number: 0";
    EXPECT_FLOAT_EQ(0.0f, paint.specular[2]) << "and the later operands keep their values";
    EXPECT_FLOAT_EQ(12.0f, paint.shininess);
    EXPECT_EQ("skin.png", paint.textures[1].name);
    EXPECT_FLOAT_EQ(1.0f, paint.alpha);
    const std::string longName = "long" + std::string(300, 'g');
    ASSERT_EQ(1u, m.count(longName)) << "in-memory lines of any length";
    EXPECT_FLOAT_EQ(0.3f, m.at(longName).ambient[0]);

    // A usemtl no statement defines: a new material's values.
    ObjModel plain;
    const std::string obj = "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nusemtl ghost\nf 1/1/1 2/1/1 3/1/1\n";
    ASSERT_TRUE(plain.LoadText(obj.data(), obj.size(), nullptr, "text"));
    const Mesh& mesh = plain.Meshes()[0];
    EXPECT_FLOAT_EQ(1.0f, mesh.Diffuse()[0]);
    EXPECT_FLOAT_EQ(1.0f, mesh.Diffuse()[2]);
    EXPECT_FLOAT_EQ(1.0f, mesh.Alpha());
    EXPECT_TRUE(mesh.TextureName(1).empty());
}

TEST(ObjModel, TheMaterialFileArgumentWinsOverMtllib) {
    ObjModel model;
    ASSERT_TRUE(model.Load(kData, "layered.obj", "extra.mtl"));
    ASSERT_EQ(2u, model.Meshes().size());
    EXPECT_FLOAT_EQ(0.9f, model.Meshes()[0].Diffuse()[0]) << "extra.mtl, read last, wins";
    EXPECT_FLOAT_EQ(0.8f, model.Meshes()[0].Diffuse()[1]);
    EXPECT_FLOAT_EQ(0.2f, model.Meshes()[1].Diffuse()[0]) << "base.mtl's other material stays";
    ObjModel without;
    ASSERT_TRUE(without.Load(kData, "layered.obj"));
    EXPECT_FLOAT_EQ(0.1f, without.Meshes()[0].Diffuse()[0]);
}

TEST(ObjModel, TheDirectoryMayEndInASlash) {
    ObjModel a, b;
    ASSERT_TRUE(a.Load(kData, "cube.obj"));
    ASSERT_TRUE(b.Load(kData + "/", "cube.obj"));
    EXPECT_EQ(kData + "/", a.BaseDir());
    EXPECT_EQ(kData + "/", b.BaseDir());
    EXPECT_EQ(a.Meshes()[0].Positions().size(), b.Meshes()[0].Positions().size());
    EXPECT_TRUE(a.Load("nowhere", "none.obj")) << "a model with meshes loads no more";
}

TEST(ObjModel, AMissingFileFailsWithALogLine) {
    CVLogCapture::Clear();
    ObjModel model;
    EXPECT_FALSE(model.Load(kData, "missing.obj"));
    EXPECT_TRUE(model.Meshes().empty());
    EXPECT_EQ(INT_MAX, model.Extent().left);
    EXPECT_FLOAT_EQ(0.0f, model.Height());
    EXPECT_TRUE(CVLogCapture::Contains("data/missing.obj: cannot open"));
}

TEST(ObjModel, MaterialFilesOutsideTheDirectoryAreRefused) {
    CVLogCapture::Clear();
    ObjModel model;
    ASSERT_TRUE(model.Load(kData, "escape.obj")) << "the model loads without the refused file";
    EXPECT_EQ(1u, model.Meshes().size());
    EXPECT_TRUE(CVLogCapture::Contains("mtllib \"../../etc/passwd\" refused"));
    EXPECT_FALSE(CVLogCapture::Contains("etc/passwd: cannot open")) << "no attempt to open it";
    for (const char* name : {"../cube.mtl", "sub/cube.mtl", "..\\cube.mtl", ".."}) {
        CVLogCapture::Clear();
        ObjModel other;
        ASSERT_TRUE(other.Load(kData, "layered.obj", name));
        EXPECT_TRUE(CVLogCapture::Contains("refused")) << name;
    }
    EXPECT_TRUE(ObjModel::IsPlainFileName("car.mtl"));
    EXPECT_FALSE(ObjModel::IsPlainFileName("a/b.mtl"));
}

// Assimp's OBJ reader finds the same meshes and, for triangle-only files, the
// same triangles.
TEST(ObjModel, AssimpAgreesOnMeshesAndFaces) {
    auto field = [](const std::vector<std::string>& lines, const std::string& name) {
        for (const std::string& l : lines)
            if (l.rfind(name, 0) == 0) return std::atoi(l.c_str() + name.size());
        return -1;
    };
    for (const char* file : {"cube.obj", "two_groups.obj"}) {
        const auto lines = vitest::CommandLines("assimp info " + kData + "/" + file + " 2>/dev/null");
        ASSERT_GT(field(lines, "Meshes:"), 0) << "assimp-utils installed? " << file;
        ObjModel model;
        ASSERT_TRUE(model.Load(kData, file));
        EXPECT_EQ(field(lines, "Meshes:"), static_cast<int>(model.Meshes().size())) << file;
        size_t triangles = 0;
        for (const Mesh& m : model.Meshes()) triangles += m.Positions().size() / 3;
        EXPECT_EQ(field(lines, "Faces:"), static_cast<int>(triangles)) << file;
    }
}
