// Textured 3D building model of a tile: vertex positions and normals,
// texture coordinates, sub-meshes (vertex ranges with a texture index) and
// encoded texture pictures, with a text uid made from the building's id.
//
// A building is kept only when every sub-mesh lies inside the vertex array
// and names one of its textures or none (-1; a sub-mesh without a texture
// index in a building without textures names none), and when texture
// coordinates are absent or one pair per vertex: the model draw object can
// then index its arrays without further checks.
//
// Threads: one thread fills a building; any number may read it afterwards.
#pragma once

#include <cstdint>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBGeoObj.h"
#include "app/map/basemap/vectordata/ZVDBMemoryPool.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_framework {

class CZVDBGeoSubMesh : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(CZVDBGeoSubMesh)

public:
    CZVDBGeoSubMesh() = default;
    CZVDBGeoSubMesh(const CZVDBGeoSubMesh& o) = default;
    CZVDBGeoSubMesh& operator=(const CZVDBGeoSubMesh& o) = default;
    ~CZVDBGeoSubMesh() override = default;

    size_t GetMemSize() override { return CZVDBGeoObj::GetMemSize() + 12; }
    using CZVDBGeoObj::Read;
    // Start and end with the sign in bit 0, texture index as stored (0 when
    // absent); always 1.
    int Read(pb_vevedu_vectordata_SubmeshMessage const& msg);
    void Release() {
        m_nStart = m_nEnd = 0;
        m_nTextureIndex = -1;
    }

    int32_t m_nStart = 0;
    int32_t m_nEnd = 0;  // included
    int32_t m_nTextureIndex = -1;
};

class CZVDBGeoTexture : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(CZVDBGeoTexture)

public:
    // Longest picture a texture takes.
    static constexpr uint32_t kMaxData = 16u << 20;

    CZVDBGeoTexture() = default;
    CZVDBGeoTexture(const CZVDBGeoTexture& o);
    CZVDBGeoTexture& operator=(const CZVDBGeoTexture& o);
    ~CZVDBGeoTexture() override;

    size_t GetMemSize() override;
    using CZVDBGeoObj::Read;
    // Length + 12, or 0 (nothing changed) when the message holds no picture
    // (HasPicture) or its block cannot be allocated.
    int Read(pb_vevedu_vectordata_TextureMessage const& msg);
    // The declared length is 1 to kMaxData and within the data field.
    static bool HasPicture(pb_vevedu_vectordata_TextureMessage const& msg);
    void Release();

    uint32_t m_nTexValue1 = 0;
    uint32_t m_nTexValue2 = 0;
    int32_t m_nDataLength = 0;
    unsigned char* m_pData = nullptr;  // owned (CVMem): the encoded picture

private:
    void CopyData(const CZVDBGeoTexture& o);
};

class CZVDBGeoBuilding3D : public CZVDBGeoObj {
    ZVDB_POOLED_CLASS(CZVDBGeoBuilding3D)

public:
    CZVDBGeoBuilding3D();
    CZVDBGeoBuilding3D(const CZVDBGeoBuilding3D& other);
    CZVDBGeoBuilding3D& operator=(const CZVDBGeoBuilding3D& other);
    ~CZVDBGeoBuilding3D() override;

    size_t GetMemSize() override;
    using CZVDBGeoObj::Read;
    // Building message of the current object; 1, or 0 with the building
    // released and its uid emptied.
    int Read(CZVMDPBContex& ctx) override;
    int Rare(int, CZVDBBuffer*) override { return 1; }

    // Frees vertices, sub-meshes, textures and texture coordinates; the uid
    // and the base part stay.
    void Release();

    int GetCount() const { return m_nVertexCount; }
    const CVArray<CZVDBGeoSubMesh*>* GetMeshData() const { return &m_arrSubMeshes; }
    const CVArray<CZVDBGeoTexture*>* GetTextureData() const { return &m_arrTextures; }
    const std::vector<_VPointF2>* GetTextureCoords() const { return &m_vecTexCoords; }

    CVString m_strUid;
    _VPointF3* m_pVertices = nullptr;  // owned (CVMem)
    _VPointF3* m_pNormals = nullptr;   // owned (CVMem), one per vertex
    int32_t m_nVertexCount = 0;
    int32_t m_nVertexBytes = 0;             // of each vertex block
    CVArray<CZVDBGeoSubMesh*> m_arrSubMeshes;  // owned (VNew)
    // Owned (VNew), one per texture message: a message without a picture
    // keeps its place as an empty texture, so sub-meshes name their own.
    CVArray<CZVDBGeoTexture*> m_arrTextures;
    std::vector<_VPointF2> m_vecTexCoords;

private:
    // Deep copy of the source's own part into a released building; false
    // (released again) when memory ran out.
    bool CopyOwn(const CZVDBGeoBuilding3D& o);
    // Body of Read on a released building; 0 leaves the cleanup to Read.
    int Fill(CZVMDPBContex& ctx);
    // Every sub-mesh inside the vertices with a known texture (or none).
    bool MeshesValid() const;
};

}  // namespace _tavmo_framework
