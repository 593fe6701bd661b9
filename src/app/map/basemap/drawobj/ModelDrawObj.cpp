#include "app/map/basemap/drawobj/ModelDrawObj.h"

#include <algorithm>

#include "app/map/basemap/drawobj/SurfaceDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoBuilding3D.h"
#include "vi/com/image/color_converter.h"
#include "vi/com/image/image_decoder.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/vos/VLog.h"

namespace _tavmo_framework {

const unsigned int g_FocusStyleid = 71099;

std::mutex CModelDrawObj::m_UidLock;
CVString CModelDrawObj::m_strFoucsPoiUid;
CVString CModelDrawObj::m_strSearchFoucsPoiUid;

namespace {

constexpr float kDefaultFocus[4] = {0.388f, 0.675f, 0.537f, 0.4f};
constexpr unsigned kColorUniformBytes = 16;
constexpr unsigned kLightUniformBytes = 96;

// The size in a JPEG's frame header, read without decoding; false when the
// bytes hold no frame header before the first scan.
bool JpegSize(const unsigned char* p, int n, int& w, int& h) {
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return false;
    int i = 2;
    while (i + 4 <= n) {
        if (p[i] != 0xFF) return false;
        const unsigned char m = p[i + 1];
        if (m == 0xFF) {  // fill byte
            ++i;
            continue;
        }
        if (m == 0x01 || m == 0xD8 || (m >= 0xD0 && m <= 0xD7)) {  // markers without a length
            i += 2;
            continue;
        }
        if (m == 0xD9 || m == 0xDA) return false;
        const int length = (p[i + 2] << 8) | p[i + 3];
        if (length < 2) return false;
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) {
            if (i + 9 > n) return false;
            h = (p[i + 5] << 8) | p[i + 6];
            w = (p[i + 7] << 8) | p[i + 8];
            return true;
        }
        i += 2 + length;
    }
    return false;
}

void StyleColour(uint32_t word, float* out) {
    for (int c = 0; c < 4; ++c) out[c] = static_cast<float>((word >> (8 * c)) & 0xFFu) / 255.0f;
}

}  // namespace

// ---- model ----

CModelDrawObj::CModelDrawObj() : m_fColor{0.0f, 0.0f, 0.0f, 0.0f}, m_fFocusColor{0.0f, 0.0f, 0.0f, 0.0f} {
    m_nGroupKey = 25;
    m_arrDrawKeys.SetSize(0, 1024);
}

CModelDrawObj::~CModelDrawObj() {
    Release();
    m_pLightUniforms.reset();
    m_pColorUniforms.reset();
    m_statePlain = _tavmo_vi::RenderStates();
    m_stateTextured = _tavmo_vi::RenderStates();
}

void CModelDrawObj::Release() {
    m_arrDrawKeys.RemoveAll();
    m_pPositions.reset();
    m_pNormals.reset();
    m_pTexCoords.reset();
    m_vecTextureIndices.clear();
    for (const auto& slot : m_vecTextures) {
        if (!slot.first.IsEmpty() && m_pLayer) m_pLayer->ReleaseTextrueFromGroup(slot.first);
    }
    m_vecTextures.clear();
}

void CModelDrawObj::SetFocusUid(const CVString& uid) {
    std::lock_guard<std::mutex> g(m_UidLock);
    m_strFoucsPoiUid = uid;
}

void CModelDrawObj::SetSearchFocusUid(const CVString& uid) {
    std::lock_guard<std::mutex> g(m_UidLock);
    m_strSearchFoucsPoiUid = uid;
}

bool CModelDrawObj::IsFocused(const CVString& uid) {
    std::lock_guard<std::mutex> g(m_UidLock);
    if (!m_strFoucsPoiUid.IsEmpty() && uid.Compare(m_strFoucsPoiUid) == 0) return true;
    return !m_strSearchFoucsPoiUid.IsEmpty() && uid.Compare(m_strSearchFoucsPoiUid) == 0;
}

std::shared_ptr<_tavmo_vi::VImage> CModelDrawObj::DecodeTexture(const unsigned char* data, int length) {
    using _tavmo_vi::ImagePixelFormat;
    if (!data || length <= 0) return nullptr;
    int w = 0, h = 0;
    // The header first: a small file may announce a huge picture.
    const bool sized = _tavmo_vi::ImageDecoderWH::DecodeImageSize(data, length, w, h) || JpegSize(data, length, w, h);
    if (sized && (w <= 0 || h <= 0 || w > static_cast<int>(kMaxTextureSide) || h > static_cast<int>(kMaxTextureSide))) {
        CVLog::LogTag(kLogWarn, "model", "texture of %d x %d refused", w, h);
        return nullptr;
    }
    auto image = std::make_shared<_tavmo_vi::VImage>();
    if (!_tavmo_vi::ImageDecoder::DecodeMemory(data, static_cast<unsigned>(length), image.get(), nullptr)) {
        CVLog::LogTag(kLogWarn, "model", "texture of %d bytes does not decode", length);
        return nullptr;
    }
    if (image->GetWidth() > kMaxTextureSide || image->GetHeight() > kMaxTextureSide) return nullptr;
    if (image->GetFormat() == ImagePixelFormat::RGB24) {
        auto packed = std::make_shared<_tavmo_vi::VImage>();
        if (!_tavmo_vi::ColorConverter::convert_RGB24toRGB565(image, packed)) return nullptr;
        return packed;
    }
    return image;
}

void CModelDrawObj::Calculate(CZVDBGeoBuilding3D* building, const tagMapDisSurface3DStyle* style,
                              const tagMapDisSurface3DStyle* focusStyle, const CVString&) {
    Release();  // a second build replaces the first
    if (!building || !style) return;
    StyleColour(static_cast<uint32_t>(style->nValue8), m_fColor);
    if (focusStyle) {
        StyleColour(static_cast<uint32_t>(focusStyle->nValue8), m_fFocusColor);
    } else {
        std::copy(kDefaultFocus, kDefaultFocus + 4, m_fFocusColor);
    }
    m_strUid = building->m_strUid;

    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    const CVArray<CZVDBGeoSubMesh*>* meshes = building->GetMeshData();
    const int count = building->GetCount();
    if (!engine || !meshes || meshes->GetSize() == 0 || count <= 0) return;
    if (!building->m_pVertices || !building->m_pNormals ||
        static_cast<long long>(building->m_nVertexBytes) != 12LL * count) {
        CVLog::LogTag(kLogWarn, "model", "building skipped: %d vertex bytes for %d vertices", building->m_nVertexBytes,
                      count);
        return;
    }
    const unsigned bytes = static_cast<unsigned>(building->m_nVertexBytes);
    m_pPositions = engine->createBufferWithBytes(building->m_pVertices, bytes, _tavmo_vi::eStorageModeGPU);
    m_pNormals = engine->createBufferWithBytes(building->m_pNormals, bytes, _tavmo_vi::eStorageModeGPU);
    const std::vector<_VPointF2>* coords = building->GetTextureCoords();
    if (coords && !coords->empty()) {
        m_pTexCoords = engine->createBufferWithBytes(
            coords->data(), static_cast<unsigned>(coords->size() * sizeof(_VPointF2)), _tavmo_vi::eStorageModeGPU);
    }
    // Ranges and texture indexes were checked when the building was read.
    for (int i = 0; i < meshes->GetSize(); ++i) {
        const CZVDBGeoSubMesh* mesh = (*meshes)[i];
        if (!mesh) continue;
        tagDrawKey key;
        key.nFirstVertex = mesh->m_nStart;
        key.nVertexCount = mesh->m_nEnd - mesh->m_nStart + 1;
        if (m_arrDrawKeys.Add(key) < 0) continue;
        m_vecTextureIndices.push_back(mesh->m_nTextureIndex);
    }

    const CVArray<CZVDBGeoTexture*>* textures = building->GetTextureData();
    for (int i = 0; textures && i < textures->GetSize(); ++i) {
        CVString key = m_strUid;
        key.AppendFormat("_texture_index=%d", i);
        std::shared_ptr<_tavmo_vi::VImage> image;
        const CZVDBGeoTexture* texture = (*textures)[i];
        if (ImageTextrueRes* res = m_pLayer->GetImageFromGroup(key)) image = res->image;
        if (!image && texture && texture->m_pData && texture->m_nDataLength > 0) {
            image = DecodeTexture(texture->m_pData, texture->m_nDataLength);
            if (image) CVLog::LogTag(kLogVerbose, "model", "not hit cache");
        }
        // A slot without a picture stays in place, empty.
        if (!image || !m_pLayer->AddImageToGroup(key, image)) {
            key.Empty();
            image.reset();
        }
        m_vecTextures.emplace_back(key, image);
    }
}

bool CModelDrawObj::InitRenderStates(_tavmo_vi::RenderEngine& engine) {
    if (m_statePlain.pipeline && m_stateTextured.pipeline) return true;
    _tavmo_vi::DepthStencilDescriptor depth;
    depth.depthCompareFunction = _tavmo_vi::eCompareLessEqual;
    depth.depthWriteEnabled = true;
    depth.stencilEnabled = false;
    std::shared_ptr<_tavmo_vi::DepthStencilState> ds = engine.createDepthStencilWithDescriptor(depth);
    m_statePlain.pipeline =
        engine.createRenderPipelineWithDescriptor(CSurfaceDrawObj::AreaPipeline(_tavmo_vi::eKShaderLightColor));
    m_stateTextured.pipeline =
        engine.createRenderPipelineWithDescriptor(CSurfaceDrawObj::AreaPipeline(_tavmo_vi::eKShaderLightTextureColor));
    for (_tavmo_vi::RenderStates* s : {&m_statePlain, &m_stateTextured}) {
        s->depthStencil = ds;
        s->polygonOffsetFactor = 1.0f;
        s->polygonOffsetUnits = 0.5f;
        s->cullMode = _tavmo_vi::eCullFront;
    }
    return m_statePlain.pipeline && m_stateTextured.pipeline;
}

ImageTextrueRes* CModelDrawObj::SlotTexture(int index) {
    if (index < 0 || static_cast<size_t>(index) >= m_vecTextures.size()) return nullptr;
    const auto& slot = m_vecTextures[static_cast<size_t>(index)];
    if (slot.first.IsEmpty() || !slot.second) return nullptr;
    ImageTextrueRes* res = m_pLayer->GetImageFromGroup(slot.first);
    if (!res) return nullptr;
    if (!res->texture || !res->texture->isTextureValid())
        res = m_pLayer->AttachImageToGroup(slot.first, slot.second, false);
    return res && res->texture && res->texture->isTextureValid() ? res : nullptr;
}

void CModelDrawObj::Draw(CMapStatus& status, DRAW_TYPE) {
    if (!m_pLayer || m_arrDrawKeys.GetSize() == 0 || !m_pPositions || !m_pNormals) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer->GetRenderEngine();
    std::shared_ptr<_tavmo_vi::Render> render = engine ? engine->getRender() : nullptr;
    if (!render || !engine->m_camera || !InitRenderStates(*engine)) return;
    if (!m_pLightUniforms) m_pLightUniforms = engine->createUniformBufferWithSize(kLightUniformBytes);
    if (!m_pColorUniforms) m_pColorUniforms = engine->createUniformBufferWithSize(kColorUniformBytes);
    if (!m_pLightUniforms || !m_pColorUniforms) return;

    _tavmo_vi::RenderMatrix model;
    GetModelMatrix(status, model);
    _tavmo_vi::LightColor_Vert_Uniforms light{};
    light.u_ambient = kAmbient;
    light.u_diffuse = kDiffuse;
    light.u_eye[0] = 0.0f;
    light.u_eye[1] = 0.5f;
    light.u_eye[2] = 1.0f;
    engine->m_camera->getMVPMatrix(model, light.u_MVPMatrix);
    m_pLightUniforms->updateUniforms(&light);
    m_pLightUniforms->syncUniformData();

    bool textured = false;
    if (m_pTexCoords) {
        for (const auto& slot : m_vecTextures) textured = textured || !slot.first.IsEmpty();
    }
    if (textured) {
        render->setRenderStatus(m_stateTextured);
        render->setVertexBuffer(m_pPositions, 0);
        render->setVertexBuffer(m_pNormals, 1);
        render->setVertexBuffer(m_pTexCoords, 2);
        render->setVertexUniformBuffer(m_pLightUniforms, 3);
        // The program reads no fragment uniform, but the render draws only
        // after a fragment buffer was bound.
        render->setFragmentUniformBuffer(m_pColorUniforms, 0);
        _tavmo_vi::SamplerDescriptor sd;
        sd.magFilter = _tavmo_vi::eMagFilterLinear;
        sd.minFilter = _tavmo_vi::eMinFilterLinear;
        sd.wrapS = sd.wrapT = _tavmo_vi::eWrapRepeat;
        std::shared_ptr<_tavmo_vi::TextureSampler> sampler = engine->createSamplerWithDescriptor(sd);
        for (int i = 0; i < m_arrDrawKeys.GetSize(); ++i) {
            ImageTextrueRes* res =
                static_cast<size_t>(i) < m_vecTextureIndices.size() ? SlotTexture(m_vecTextureIndices[i]) : nullptr;
            if (!res) continue;
            render->setTextureAndSampler(res->texture, sampler, 0);
            render->drawPrimitves(_tavmo_vi::ePrimitiveTriangles, m_arrDrawKeys[i].nFirstVertex,
                                  m_arrDrawKeys[i].nVertexCount);
        }
        return;
    }
    render->setRenderStatus(m_statePlain);
    const float* c = IsFocused(m_strUid) ? m_fFocusColor : m_fColor;
    _tavmo_vi::SingleColor_Frag_Uniforms colour{};
    ColorHelper::FillColorArray(colour.u_color, c[0], c[1], c[2], c[3]);
    m_pColorUniforms->updateUniforms(&colour);
    m_pColorUniforms->syncUniformData();
    render->setFragmentUniformBuffer(m_pColorUniforms, 0);
    render->setVertexBuffer(m_pPositions, 0);
    render->setVertexBuffer(m_pNormals, 1);
    render->setVertexUniformBuffer(m_pLightUniforms, 2);
    for (int i = 0; i < m_arrDrawKeys.GetSize(); ++i)
        render->drawPrimitves(_tavmo_vi::ePrimitiveTriangles, m_arrDrawKeys[i].nFirstVertex,
                              m_arrDrawKeys[i].nVertexCount);
}

// ---- set ----

CModelDrawObjset::CModelDrawObjset() {
    m_nGroupKey = 25;
    m_arrModels.SetSize(0, 1024);
}

CModelDrawObjset::~CModelDrawObjset() { Release(); }

void CModelDrawObjset::FormatVBOKey(CZVDBID* id, int) {
    if (!id) return;
    m_strKey.Format("%d_%d_%d_%d_%d_%d_%d_model", static_cast<int>(id->m_cDataLevel), id->m_nIdKind, id->m_nBlock1,
                    id->m_nBlock2, id->m_nBlock3, id->m_nBlock4, static_cast<int>(m_fOrder));
}

void CModelDrawObjset::Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE, EMAPSCENE) {
    Release();
    if (!m_pLayer || !layer) return;
    IVStyleInterface* styles = m_pLayer->GetStyle();
    if (!styles) return;
    const EMAPSCENE scene = m_pLayer->GetSceneMode();
    auto record = [&](unsigned id) -> const tagMapDisSurface3DStyle* {
        const auto* r = static_cast<const tagMapDisStyle*>(styles->GetResParam(id, level, MAPDIS_SURFACE3D, scene));
        return r && r->nKind == MAPDIS_SURFACE3D ? static_cast<const tagMapDisSurface3DStyle*>(r) : nullptr;
    };
    const tagMapDisSurface3DStyle* focus = record(g_FocusStyleid);
    CVArray<CZVDBGeoObjSet*>& sets = layer->GetData();
    for (int s = 0; s < sets.GetSize(); ++s) {
        if (!sets[s]) continue;
        const tagMapDisSurface3DStyle* style = record(sets[s]->GetStyle());
        if (!style) continue;
        for (const std::shared_ptr<CZVDBGeoObj>& obj : sets[s]->GetData()) {
            auto* building = dynamic_cast<CZVDBGeoBuilding3D*>(obj.get());
            if (!building) continue;
            CModelDrawObj* model = VNew<CModelDrawObj>(1, __FILE__, __LINE__);
            if (!model) continue;
            model->Init(m_ptOrigin, m_pLayer, m_nLevel, m_fOrder);
            model->Calculate(building, style, focus, m_strKey);
            if (m_arrModels.Add(model) < 0) VDelete(model);
        }
    }
}

void CModelDrawObjset::Draw(CMapStatus& status, DRAW_TYPE type) {
    for (int i = 0; i < m_arrModels.GetSize(); ++i)
        if (m_arrModels[i]) m_arrModels[i]->DrawDeep(status, type);
    for (int i = 0; i < m_arrModels.GetSize(); ++i)
        if (m_arrModels[i]) m_arrModels[i]->Draw(status, type);
}

void CModelDrawObjset::Release() {
    for (int i = 0; i < m_arrModels.GetSize(); ++i) VDelete(m_arrModels[i]);
    m_arrModels.RemoveAll();
}

}  // namespace _tavmo_framework
