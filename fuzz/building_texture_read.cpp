// 3D buildings and texture layers over an arbitrary geo-object message
// (the input, framed as the only object of a block unit). A building that
// reads has every sub-mesh inside its vertices, every texture index naming
// one of its textures (or -1), texture coordinates absent or one pair per
// vertex, and one texture per texture message in order: empty when the
// message holds no picture, else the declared-length prefix of its data. A
// texture layer that reads holds exactly its declared length, a prefix of its
// data field. A failed read keeps nothing and leaves the CVMem live count
// where it was.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/map/basemap/vectordata/ZVDBGeoBuilding3D.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/vmap_geoobject_message.h"
#include "support/fuzz_check.h"

using namespace _tavmo_framework;
using namespace _tavmo_vi;

namespace {

void Varint(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>(v | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

std::string Field(int number, const std::string& body) {
    std::string out;
    Varint(out, (static_cast<uint64_t>(number) << 3) | 2);
    Varint(out, body.size());
    return out + body;
}

bool SamePrefix(const unsigned char* kept, int32_t length, const _pb_map_bytes* field) {
    return field && length > 0 && length <= field->length && std::memcmp(kept, field->data, length) == 0;
}

void CheckBuilding(CZVMDPBContex& ctx) {
    long live = CVMem::LiveBlocks();
    CZVDBGeoBuilding3D b;
    if (!b.Read(ctx)) {
        FUZZ_CHECK(!b.m_pVertices && !b.m_pNormals && b.GetCount() == 0);
        FUZZ_CHECK(b.GetMeshData()->GetSize() == 0 && b.GetTextureData()->GetSize() == 0);
        FUZZ_CHECK(b.GetTextureCoords()->empty() && b.m_strUid.IsEmpty());
        FUZZ_CHECK(CVMem::LiveBlocks() == live);
        return;
    }
    const int v = b.GetCount();
    FUZZ_CHECK(v > 0 && b.m_pVertices && b.m_pNormals && b.m_nVertexBytes == 12 * v);
    const CVArray<CZVDBGeoTexture*>& textures = *b.GetTextureData();
    const CVArray<CZVDBGeoSubMesh*>& meshes = *b.GetMeshData();
    FUZZ_CHECK(meshes.GetSize() > 0);
    for (int i = 0; i < meshes.GetSize(); ++i) {
        const CZVDBGeoSubMesh* m = meshes[i];
        FUZZ_CHECK(m->m_nStart >= 0 && m->m_nStart <= m->m_nEnd && m->m_nEnd < v);
        FUZZ_CHECK(m->m_nTextureIndex >= -1 && m->m_nTextureIndex < textures.GetSize());
    }
    const size_t uv = b.GetTextureCoords()->size();
    FUZZ_CHECK(uv == 0 || uv == static_cast<size_t>(v));

    // One texture per message texture, in order, so that a sub-mesh's index
    // names its own: empty for a message without a picture, else the first
    // declared-length bytes of that message's data.
    const auto* source = static_cast<const CVPbTextureArray*>(ctx.GetBuilding3D()->texture.arg);
    FUZZ_CHECK(textures.GetSize() == (source ? source->GetSize() : 0));
    for (int i = 0; i < textures.GetSize(); ++i) {
        const CZVDBGeoTexture* t = textures[i];
        const pb_vevedu_vectordata_TextureMessage& m = source->GetAt(i);
        if (!CZVDBGeoTexture::HasPicture(m)) {
            FUZZ_CHECK(!t->m_pData && t->m_nDataLength == 0);
            continue;
        }
        FUZZ_CHECK(t->m_pData && static_cast<uint32_t>(t->m_nDataLength) == m.data_length &&
                   m.data_length <= CZVDBGeoTexture::kMaxData);
        FUZZ_CHECK(SamePrefix(t->m_pData, t->m_nDataLength, static_cast<const _pb_map_bytes*>(m.data.arg)));
    }

    CZVDBGeoBuilding3D copy(b);
    FUZZ_CHECK(copy.GetCount() == v && copy.GetMeshData()->GetSize() == meshes.GetSize());
    FUZZ_CHECK(copy.GetTextureData()->GetSize() == textures.GetSize());
}

void CheckTextureLayer(CZVMDPBContex& ctx) {
    long live = CVMem::LiveBlocks();
    CZVDBGeoTextureLayer layer;
    const pb_vevedu_vectordata_TextureLayerMessage* msg = ctx.GetTextureLayer();
    if (!layer.Read(ctx)) {
        FUZZ_CHECK(!layer.m_pData && CVMem::LiveBlocks() == live);
        return;
    }
    FUZZ_CHECK(layer.m_pData && layer.m_pData->size() == msg->data_length);
    FUZZ_CHECK(msg->data_length <= CZVDBGeoTextureLayer::kMaxData);
    FUZZ_CHECK(SamePrefix(layer.m_pData->data(), static_cast<int32_t>(msg->data_length),
                          static_cast<const _pb_map_bytes*>(msg->data.arg)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16) return 0;
    std::string object(reinterpret_cast<const char*>(data), size);
    std::string layer;
    Varint(layer, 1 << 3);
    Varint(layer, ZVDB_LAYER_BUILDING3D);
    layer += Field(2, Field(2, object));
    std::string unit = Field(1, layer);

    CZVMDPBContex ctx;
    if (!ctx.ParseBlockUnit(unit.data(), static_cast<int>(unit.size()))) return 0;
    CheckBuilding(ctx);
    CheckTextureLayer(ctx);
    return 0;
}
