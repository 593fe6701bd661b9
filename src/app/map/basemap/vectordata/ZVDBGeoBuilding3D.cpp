#include "app/map/basemap/vectordata/ZVDBGeoBuilding3D.h"

#include <cstring>

#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/vmap_geoobject_message.h"
#include "vi/com/util/crypt/VFcrypt.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

using _tavmo_vi::_pb_map_bytes;
using _tavmo_vi::CVPbSubmeshArray;
using _tavmo_vi::CVPbTextureArray;
using _tavmo_vi::CVPbUIntArray;

namespace {

// Vertex count whose byte size still fits a 32-bit signed field.
constexpr unsigned kMaxVertices = 0x7FFFFFFF / 12;

const CVPbUIntArray* UIntList(const pb_callback_t& slot) { return static_cast<const CVPbUIntArray*>(slot.arg); }

float Scaled(uint32_t v, double scale) { return static_cast<float>(DecodeSignBit0(v) * scale); }

}  // namespace

// ---- sub-mesh ----

int CZVDBGeoSubMesh::Read(pb_vevedu_vectordata_SubmeshMessage const& msg) {
    Release();
    m_nStart = DecodeSignBit0(msg.value1);
    m_nEnd = DecodeSignBit0(msg.value2);
    m_nTextureIndex = static_cast<int32_t>(msg.value3);
    return 1;
}

// ---- texture ----

CZVDBGeoTexture::CZVDBGeoTexture(const CZVDBGeoTexture& o) : CZVDBGeoObj(o) { CopyData(o); }

CZVDBGeoTexture& CZVDBGeoTexture::operator=(const CZVDBGeoTexture& o) {
    if (this == &o) return *this;
    Release();
    CZVDBGeoObj::operator=(o);
    CopyData(o);
    return *this;
}

void CZVDBGeoTexture::CopyData(const CZVDBGeoTexture& o) {
    m_nTexValue1 = o.m_nTexValue1;
    m_nTexValue2 = o.m_nTexValue2;
    if (o.m_nDataLength > 0 && o.m_pData) {
        m_pData = static_cast<unsigned char*>(CVMem::Allocate(static_cast<size_t>(o.m_nDataLength), __FILE__, __LINE__));
        if (m_pData) {
            std::memcpy(m_pData, o.m_pData, static_cast<size_t>(o.m_nDataLength));
            m_nDataLength = o.m_nDataLength;
        }
    }
}

CZVDBGeoTexture::~CZVDBGeoTexture() { Release(); }

void CZVDBGeoTexture::Release() {
    m_nTexValue1 = m_nTexValue2 = 0;
    m_nDataLength = 0;
    if (m_pData) CVMem::Deallocate(m_pData);
    m_pData = nullptr;
}

size_t CZVDBGeoTexture::GetMemSize() {
    return CZVDBGeoObj::GetMemSize() + 16 + (m_pData ? static_cast<size_t>(m_nDataLength) : 0);
}

bool CZVDBGeoTexture::HasPicture(pb_vevedu_vectordata_TextureMessage const& msg) {
    const _pb_map_bytes* data = static_cast<const _pb_map_bytes*>(msg.data.arg);
    const uint32_t length = msg.data_length;
    if (length == 0 || !data || data->length <= 0) return false;
    return length <= kMaxData && length <= static_cast<uint32_t>(data->length);
}

int CZVDBGeoTexture::Read(pb_vevedu_vectordata_TextureMessage const& msg) {
    if (!HasPicture(msg)) return 0;
    const _pb_map_bytes* data = static_cast<const _pb_map_bytes*>(msg.data.arg);
    const uint32_t length = msg.data_length;
    unsigned char* block = static_cast<unsigned char*>(CVMem::Allocate(length, __FILE__, __LINE__));
    if (!block) return 0;
    Release();
    std::memcpy(block, data->data, length);
    m_nTexValue1 = msg.value1;
    m_nTexValue2 = msg.value2;
    m_nDataLength = static_cast<int32_t>(length);
    m_pData = block;
    return m_nDataLength + 12;
}

// ---- building ----

CZVDBGeoBuilding3D::CZVDBGeoBuilding3D() { SetObjType(ZVDB_OBJ_BUILDING3D); }

CZVDBGeoBuilding3D::CZVDBGeoBuilding3D(const CZVDBGeoBuilding3D& o) : CZVDBGeoObj(o) { CopyOwn(o); }

CZVDBGeoBuilding3D& CZVDBGeoBuilding3D::operator=(const CZVDBGeoBuilding3D& o) {
    if (this == &o) return *this;
    Release();
    CZVDBGeoObj::operator=(o);
    CopyOwn(o);
    return *this;
}

bool CZVDBGeoBuilding3D::CopyOwn(const CZVDBGeoBuilding3D& o) {
    m_strUid = o.m_strUid;
    if (o.m_pVertices && o.m_pNormals && o.m_nVertexBytes > 0) {
        size_t bytes = static_cast<size_t>(o.m_nVertexBytes);
        m_pVertices = static_cast<_VPointF3*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
        m_pNormals = static_cast<_VPointF3*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
        if (!m_pVertices || !m_pNormals) {
            Release();
            return false;
        }
        std::memcpy(m_pVertices, o.m_pVertices, bytes);
        std::memcpy(m_pNormals, o.m_pNormals, bytes);
        m_nVertexCount = o.m_nVertexCount;
        m_nVertexBytes = o.m_nVertexBytes;
    }
    for (int i = 0; i < o.m_arrSubMeshes.GetSize(); ++i) {
        CZVDBGeoSubMesh* mesh = VNew<CZVDBGeoSubMesh>(1, __FILE__, __LINE__);
        if (!mesh) {
            Release();
            return false;
        }
        *mesh = *o.m_arrSubMeshes[i];
        if (m_arrSubMeshes.Add(mesh) < 0) {
            VDelete(mesh);
            Release();
            return false;
        }
    }
    for (int i = 0; i < o.m_arrTextures.GetSize(); ++i) {
        CZVDBGeoTexture* texture = VNew<CZVDBGeoTexture>(1, __FILE__, __LINE__);
        if (!texture) {
            Release();
            return false;
        }
        *texture = *o.m_arrTextures[i];
        bool lost = o.m_arrTextures[i]->m_pData && !texture->m_pData;
        if (lost || m_arrTextures.Add(texture) < 0) {
            VDelete(texture);
            Release();
            return false;
        }
    }
    m_vecTexCoords = o.m_vecTexCoords;
    return true;
}

CZVDBGeoBuilding3D::~CZVDBGeoBuilding3D() { Release(); }

void CZVDBGeoBuilding3D::Release() {
    if (m_pVertices) CVMem::Deallocate(m_pVertices);
    if (m_pNormals) CVMem::Deallocate(m_pNormals);
    m_pVertices = nullptr;
    m_pNormals = nullptr;
    m_nVertexCount = 0;
    m_nVertexBytes = 0;
    for (int i = 0; i < m_arrSubMeshes.GetSize(); ++i) VDelete(m_arrSubMeshes[i]);
    m_arrSubMeshes.RemoveAll();
    for (int i = 0; i < m_arrTextures.GetSize(); ++i) VDelete(m_arrTextures[i]);
    m_arrTextures.RemoveAll();
    std::vector<_VPointF2>().swap(m_vecTexCoords);
}

size_t CZVDBGeoBuilding3D::GetMemSize() {
    size_t n = CZVDBGeoObj::GetMemSize() + 84 + 2 * static_cast<size_t>(m_strUid.GetLength()) +
               4 * static_cast<size_t>(m_arrSubMeshes.GetSize());
    for (int i = 0; i < m_arrSubMeshes.GetSize(); ++i) n += m_arrSubMeshes[i]->GetMemSize();
    for (int i = 0; i < m_arrTextures.GetSize(); ++i) n += m_arrTextures[i]->GetMemSize();
    return n + sizeof(_VPointF2) * m_vecTexCoords.size();
}

bool CZVDBGeoBuilding3D::MeshesValid() const {
    for (int i = 0; i < m_arrSubMeshes.GetSize(); ++i) {
        const CZVDBGeoSubMesh* m = m_arrSubMeshes[i];
        if (m->m_nStart < 0 || m->m_nStart > m->m_nEnd || m->m_nEnd >= m_nVertexCount) return false;
        if (m->m_nTextureIndex < -1 || m->m_nTextureIndex >= m_arrTextures.GetSize()) return false;
    }
    return true;
}

int CZVDBGeoBuilding3D::Read(CZVMDPBContex& ctx) {
    Release();
    if (Fill(ctx)) return 1;
    Release();
    m_strUid.Empty();  // a failed read keeps nothing
    return 0;
}

int CZVDBGeoBuilding3D::Fill(CZVMDPBContex& ctx) {
    const pb_vevedu_vectordata_Building3DMessage* msg = ctx.GetBuilding3D();
    m_cViewMask = static_cast<uint8_t>(msg->style_id);

    uint32_t high = static_cast<uint32_t>(msg->uid >> 32);
    uint32_t low = static_cast<uint32_t>(msg->uid);
    if (high || low) {
        char text[32] = {0};
        if (_tavmo_vi::FcryptUidCodec_encode(text, 31, high, low) < 0) return 0;
        m_strUid = text;
    }

    const CVPbUIntArray* positions = UIntList(msg->vertex_values);
    const CVPbUIntArray* normals = UIntList(msg->vertices);
    const CVPbSubmeshArray* meshes = static_cast<const CVPbSubmeshArray*>(msg->submesh.arg);
    if (!positions || !normals || !meshes || meshes->GetSize() <= 0) return 0;
    unsigned v = static_cast<unsigned>(positions->GetSize()) / 3;
    if (v == 0 || v != static_cast<unsigned>(normals->GetSize()) / 3 || v > kMaxVertices) return 0;

    size_t bytes = 12 * static_cast<size_t>(v);
    m_pVertices = static_cast<_VPointF3*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
    m_pNormals = static_cast<_VPointF3*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
    if (!m_pVertices || !m_pNormals) return 0;
    m_nVertexCount = static_cast<int32_t>(v);
    m_nVertexBytes = static_cast<int32_t>(bytes);
    float* pos = &m_pVertices[0].x;
    float* nrm = &m_pNormals[0].x;
    for (unsigned i = 0; i < 3 * v; ++i) {
        pos[i] = Scaled((*positions)[static_cast<int>(i)], 0.01);
        nrm[i] = Scaled((*normals)[static_cast<int>(i)], 0.01);
    }

    for (int i = 0; i < meshes->GetSize(); ++i) {
        CZVDBGeoSubMesh* mesh = VNew<CZVDBGeoSubMesh>(1, __FILE__, __LINE__);
        if (!mesh) return 0;
        if (!mesh->Read(meshes->GetAt(i)) || m_arrSubMeshes.Add(mesh) < 0) {
            VDelete(mesh);
            return 0;
        }
    }

    if (const CVPbTextureArray* textures = static_cast<const CVPbTextureArray*>(msg->texture.arg)) {
        for (int i = 0; i < textures->GetSize(); ++i) {
            const pb_vevedu_vectordata_TextureMessage& message = textures->GetAt(i);
            CZVDBGeoTexture* texture = VNew<CZVDBGeoTexture>(1, __FILE__, __LINE__);
            if (!texture) return 0;
            // A message without a picture keeps its place, empty: leaving it
            // out would give every later sub-mesh the next texture. A picture
            // whose block cannot be had fails the read.
            const bool kept = !CZVDBGeoTexture::HasPicture(message) || texture->Read(message);
            if (!kept || m_arrTextures.Add(texture) < 0) {
                VDelete(texture);
                return 0;
            }
        }
    }

    if (const CVPbUIntArray* coords = UIntList(msg->values7)) {
        unsigned pairs = static_cast<unsigned>(coords->GetSize()) / 2;
        if (pairs != v) return 0;  // one pair per vertex, or none
        m_vecTexCoords.resize(pairs);
        for (unsigned k = 0; k < pairs; ++k) {
            m_vecTexCoords[k].x = Scaled((*coords)[static_cast<int>(2 * k)], 0.000001);
            m_vecTexCoords[k].y = Scaled((*coords)[static_cast<int>(2 * k + 1)], 0.000001);
        }
    }

    // A building without textures draws its sub-meshes untextured when they
    // name none.
    if (m_arrTextures.GetSize() == 0) {
        for (int i = 0; i < meshes->GetSize(); ++i)
            if (!meshes->GetAt(i).has_value3) m_arrSubMeshes[i]->m_nTextureIndex = -1;
    }
    return MeshesValid() ? 1 : 0;
}

}  // namespace _tavmo_framework
