// Textured 3D buildings read from a tilegen unit: vertices, normals, uid,
// sub-meshes, textures and texture coordinates; the checks that keep every
// index inside its array; copies and pools.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "app/map/basemap/vectordata/ZVDBGeoBuilding3D.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/map/protocol/nanopb_glue.h"
#include "tile_fixture.h"
#include "vi/com/util/crypt/VFcrypt.h"
#include "vi/vos/VMem.h"

namespace vd_building3d {

using namespace _tavmo_framework;
using namespace _tavmo_vi;

namespace {

// Layer 5 of areas.bin (tests/app/map/basemap/vectordata/data/areas.json).
struct Buildings {
    CZVMDPBContex ctx;
    Buildings() {
        std::string unit = LoadUnit("areas.bin");
        EXPECT_EQ(ctx.ParseBlockUnit(unit.data(), int(unit.size())), 1);
        ctx.SetLayer(5);
    }
    CZVMDPBContex& At(unsigned obj) {
        ctx.SetObj(obj);
        return ctx;
    }
};

std::string Text(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out.push_back(char(s[i]));
    return out;
}

std::string Bytes(const CZVDBGeoTexture& t) {
    return t.m_pData ? std::string(reinterpret_cast<const char*>(t.m_pData), size_t(t.m_nDataLength)) : "";
}

TEST(BuildingRead, VerticesUidMeshesTexturesAndCoordinates) {
    Buildings tile;
    CZVDBGeoBuilding3D b;
    EXPECT_EQ(b.GetObjType(), ZVDB_OBJ_BUILDING3D);
    ASSERT_EQ(b.Read(tile.At(0)), 1);
    EXPECT_EQ(b.m_cViewMask, 96);

    char uid[32] = {0};
    ASSERT_GT(FcryptUidCodec_encode(uid, 31, 1u, 2u), 0);  // uid field 0x100000002
    EXPECT_EQ(Text(b.m_strUid), std::string(uid));

    ASSERT_EQ(b.GetCount(), 6);
    EXPECT_EQ(b.m_nVertexBytes, 72);
    EXPECT_FLOAT_EQ(b.m_pVertices[0].x, -61.72f);  // 12345: odd, 6172 negated, x 0.01
    EXPECT_FLOAT_EQ(b.m_pVertices[0].y, 1.0f);
    EXPECT_FLOAT_EQ(b.m_pVertices[0].z, 0.0f);
    EXPECT_FLOAT_EQ(b.m_pVertices[5].z, 0.15f);
    EXPECT_FLOAT_EQ(b.m_pNormals[0].z, 1.0f);
    EXPECT_FLOAT_EQ(b.m_pNormals[5].z, -1.0f);

    const CVArray<CZVDBGeoSubMesh*>& meshes = *b.GetMeshData();
    ASSERT_EQ(meshes.GetSize(), 2);
    EXPECT_EQ(meshes[0]->m_nStart, 0);
    EXPECT_EQ(meshes[0]->m_nEnd, 5);  // 10 decodes to 5: six vertices
    EXPECT_EQ(meshes[0]->m_nTextureIndex, 1);
    EXPECT_EQ(meshes[1]->m_nStart, 2);
    EXPECT_EQ(meshes[1]->m_nEnd, 3);
    EXPECT_EQ(meshes[1]->m_nTextureIndex, 0);  // field 3 absent

    // Length 0 and a length past the data field give no picture, and keep
    // their places: sub-mesh 0 names texture 1, which has none.
    const CVArray<CZVDBGeoTexture*>& textures = *b.GetTextureData();
    ASSERT_EQ(textures.GetSize(), 4);
    EXPECT_EQ(Bytes(*textures[0]), "tex0");
    EXPECT_EQ(textures[0]->m_nTexValue1, 1u);
    EXPECT_EQ(textures[0]->m_nTexValue2, 2u);
    EXPECT_EQ(Bytes(*textures[meshes[0]->m_nTextureIndex]), "") << "no picture, not the next one";
    EXPECT_EQ(textures[1]->m_nDataLength, 0);
    EXPECT_EQ(Bytes(*textures[2]), "tex1!");
    EXPECT_EQ(textures[2]->m_nTexValue1, 5u);
    EXPECT_EQ(Bytes(*textures[3]), "");

    // 13 values: six pairs, the last value dropped.
    const std::vector<_VPointF2>& uv = *b.GetTextureCoords();
    ASSERT_EQ(uv.size(), 6u);
    EXPECT_FLOAT_EQ(uv[0].x, 0.5f);
    EXPECT_FLOAT_EQ(uv[0].y, 0.0f);
    EXPECT_FLOAT_EQ(uv[1].x, 1.0f);

    size_t expected = CZVDBGeoObj().GetMemSize() + 84 + 2 * size_t(b.m_strUid.GetLength()) + 4 * 2 +
                      2 * (CZVDBGeoObj().GetMemSize() + 12) + 4 * (CZVDBGeoObj().GetMemSize() + 16) + 4 + 5 +
                      6 * sizeof(_VPointF2);
    EXPECT_EQ(b.GetMemSize(), expected);
    EXPECT_EQ(b.Rare(4, nullptr), 1);
}

// Whichever allocation fails, the read either keeps every texture in its
// place or fails with nothing kept.
TEST(BuildingRead, OutOfMemoryFailsTheReadRatherThanShiftingTextures) {
    Buildings tile;
    int failures = 0;
    for (long n = 1; n < 64; ++n) {
        const long live = CVMem::LiveBlocks();
        {
            CZVDBGeoBuilding3D b;
            CVMem::SetFailAfter(n);
            const int result = b.Read(tile.At(0));
            CVMem::SetFailAfter(0);
            if (result == 0) {
                ++failures;
                EXPECT_EQ(b.GetTextureData()->GetSize(), 0) << n;
                EXPECT_EQ(b.GetMeshData()->GetSize(), 0) << n;
                EXPECT_EQ(b.m_pVertices, nullptr) << n;
                continue;
            }
            ASSERT_EQ(b.GetTextureData()->GetSize(), 4) << "allocation " << n;
            EXPECT_EQ(Bytes(*(*b.GetTextureData())[2]), "tex1!") << n;
        }
        EXPECT_EQ(CVMem::LiveBlocks(), live) << n;
    }
    EXPECT_GT(failures, 0);
}

TEST(BuildingRead, IndexesStayInsideTheirArrays) {
    struct Case {
        const char* name;
        unsigned obj;
        int result;
        int vertices;
    } cases[] = {
        {"9 positions, 11 normals: V = 3", 1, 1, 3},
        {"9 positions, 12 normals", 2, 0, 0},
        {"sub-mesh ending at V", 3, 0, 0},
        {"texture index equal to the texture count", 4, 0, 0},
        {"texture index none", 5, 1, 3},
        {"sub-mesh start after its end", 6, 0, 0},
        {"two coordinate pairs for three vertices", 7, 0, 0},
        {"no sub-mesh", 8, 0, 0},
        {"fewer than three positions", 9, 0, 0},
    };
    Buildings tile;
    for (const Case& c : cases) {
        long live = CVMem::LiveBlocks();
        {
            CZVDBGeoBuilding3D b;
            EXPECT_EQ(b.Read(tile.At(c.obj)), c.result) << c.name;
            EXPECT_EQ(b.GetCount(), c.vertices) << c.name;
            if (c.result) {
                for (int i = 0; i < b.GetMeshData()->GetSize(); ++i) {
                    const CZVDBGeoSubMesh* m = (*b.GetMeshData())[i];
                    EXPECT_LT(m->m_nEnd, b.GetCount()) << c.name;
                    EXPECT_LT(m->m_nTextureIndex, b.GetTextureData()->GetSize()) << c.name;
                }
                continue;
            }
            // A failed read keeps nothing.
            EXPECT_EQ(b.m_pVertices, nullptr) << c.name;
            EXPECT_EQ(b.GetMeshData()->GetSize(), 0) << c.name;
            EXPECT_EQ(b.GetTextureData()->GetSize(), 0) << c.name;
            EXPECT_TRUE(b.m_strUid.IsEmpty()) << c.name;
            EXPECT_EQ(CVMem::LiveBlocks(), live) << c.name;
        }
        EXPECT_EQ(CVMem::LiveBlocks(), live) << c.name;
    }

    // Sub-meshes that name no texture in a building without textures draw untextured.
    CZVDBGeoBuilding3D b;
    ASSERT_EQ(b.Read(tile.At(1)), 1);
    EXPECT_EQ((*b.GetMeshData())[0]->m_nTextureIndex, -1);
    EXPECT_TRUE(b.m_strUid.IsEmpty());  // no id field
}

TEST(BuildingParts, TextureAndSubMeshReaders) {
    pb_vevedu_vectordata_TextureMessage msg{};
    _pb_map_bytes data{10, reinterpret_cast<unsigned char*>(const_cast<char*>("0123456789"))};
    msg.data.arg = &data;
    msg.value1 = 4;
    struct Case {
        const char* name;
        uint32_t length;
        bool withData;
        int result;
    } cases[] = {
        {"whole field", 10, true, 22},
        {"shorter than the field", 3, true, 15},
        {"longer than the field", 11, true, 0},
        {"length 0", 0, true, 0},
        {"no data", 4, false, 0},
        {"above the largest texture", CZVDBGeoTexture::kMaxData + 1, true, 0},
    };
    for (const Case& c : cases) {
        msg.data_length = c.length;
        msg.data.arg = c.withData ? &data : nullptr;
        CZVDBGeoTexture t;
        t.m_nTexValue1 = 77;
        EXPECT_EQ(t.Read(msg), c.result) << c.name;
        if (c.result) {
            EXPECT_EQ(Bytes(t), std::string("0123456789").substr(0, c.length)) << c.name;
            EXPECT_EQ(t.m_nTexValue1, 4u) << c.name;
            EXPECT_EQ(t.GetMemSize(), CZVDBGeoObj().GetMemSize() + 16 + c.length) << c.name;
        } else {
            EXPECT_EQ(t.m_pData, nullptr) << c.name;
            EXPECT_EQ(t.m_nTexValue1, 77u) << c.name;  // unchanged
        }
    }

    pb_vevedu_vectordata_SubmeshMessage mesh{};
    mesh.value1 = 3;  // -1
    mesh.value2 = 8;
    CZVDBGeoSubMesh m;
    EXPECT_EQ(m.m_nTextureIndex, -1);
    EXPECT_EQ(m.Read(mesh), 1);
    EXPECT_EQ(m.m_nStart, -1);
    EXPECT_EQ(m.m_nEnd, 4);
    EXPECT_EQ(m.m_nTextureIndex, 0);
}

TEST(BuildingCopy, KeepsTheBasePartAndOwnsItsParts) {
    Buildings tile;
    CZVDBGeoBuilding3D b;
    ASSERT_EQ(b.Read(tile.At(0)), 1);
    b.m_cViewMask = 0x20;
    CZVDBSceneMsgArray scenes;
    pb_vevedu_vectordata_SceneMessage s{};
    s.scene_type = 1;
    scenes.Add(s);
    s.scene_type = 2;
    s.view_mask = 0x80;
    scenes.Add(s);
    b.SetSceneAttr(&scenes);

    CZVDBGeoBuilding3D assigned;
    ASSERT_EQ(assigned.Read(tile.At(1)), 1);
    assigned = b;
    CZVDBGeoBuilding3D built(b);
    for (CZVDBGeoBuilding3D* copy : {&assigned, &built}) {
        EXPECT_EQ(copy->m_cViewMask, 0x20);
        ASSERT_NE(copy->GetSceneAttr(), nullptr);
        EXPECT_EQ(copy->GetSceneAttr()->GetSize(), 2);
        EXPECT_EQ(copy->GetViewMaskBySceneType(2), 0x80);
        EXPECT_EQ(Text(copy->m_strUid), Text(b.m_strUid));
        ASSERT_EQ(copy->GetCount(), 6);
        EXPECT_NE(copy->m_pVertices, b.m_pVertices);
        EXPECT_FLOAT_EQ(copy->m_pVertices[0].x, -61.72f);
        ASSERT_EQ(copy->GetMeshData()->GetSize(), 2);
        ASSERT_EQ(copy->GetTextureData()->GetSize(), 4);
        for (int i = 0; i < 2; ++i) EXPECT_NE((*copy->GetMeshData())[i], (*b.GetMeshData())[i]);
        for (int i = 0; i < 4; ++i) {
            const CZVDBGeoTexture* mine = (*copy->GetTextureData())[i];
            const CZVDBGeoTexture* theirs = (*b.GetTextureData())[i];
            EXPECT_NE(mine, theirs);
            EXPECT_EQ(Bytes(*mine), Bytes(*theirs)) << i;
            if (theirs->m_pData) {
                EXPECT_NE(mine->m_pData, theirs->m_pData) << i;
            }
        }
        EXPECT_EQ((*copy->GetMeshData())[0]->m_nEnd, 5);
        EXPECT_EQ(copy->GetTextureCoords()->size(), 6u);
    }
    b.Release();
    EXPECT_EQ(Bytes(*(*built.GetTextureData())[2]), "tex1!");
    EXPECT_EQ((*assigned.GetMeshData())[1]->m_nStart, 2);
}

TEST(BuildingPools, BuildingsMeshesAndTexturesComeFromTheirPools) {
    auto* pool = ZVDBMemoryPool<CZVDBGeoBuilding3D>::GetInstance();
    uint32_t before = pool->GetStats().inUse;
    CZVDBGeoObj* b = new CZVDBGeoBuilding3D;
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(pool->GetStats().inUse, before + 1);
    delete b;
    EXPECT_EQ(pool->GetStats().inUse, before);

    auto* meshes = ZVDBMemoryPool<CZVDBGeoSubMesh>::GetInstance();
    uint32_t m0 = meshes->GetStats().inUse;
    CZVDBGeoSubMesh* m = new CZVDBGeoSubMesh;
    EXPECT_EQ(meshes->GetStats().inUse, m0 + 1);
    delete m;
    auto* textures = ZVDBMemoryPool<CZVDBGeoTexture>::GetInstance();
    uint32_t t0 = textures->GetStats().inUse;
    CZVDBGeoTexture* t = new CZVDBGeoTexture;
    EXPECT_EQ(textures->GetStats().inUse, t0 + 1);
    delete t;
    EXPECT_EQ(textures->GetStats().inUse, t0);
}

}  // namespace

}  // namespace vd_building3d
