#include "app/map/basemap/drawobj/BorderDrawObj.h"

#include <algorithm>
#include <cmath>

#include "app/map/basemap/drawobj/ShapeAlgorithm.h"
#include "app/map/basemap/drawobj/SurfaceDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "vi/com/render/render_uniforms.h"

namespace _tavmo_framework {

namespace {

constexpr int kDefaultLineTexture = 1;
constexpr short kOptionTextured = 0;
constexpr short kOptionPlain = 3;

bool OnEdgeValue(float v) {
    return std::fabs(static_cast<double>(v)) < CBorderDrawObj::kEdgeEpsilon ||
           std::fabs(static_cast<double>(v - CBorderDrawObj::kTileSize)) < CBorderDrawObj::kEdgeEpsilon;
}

// The outline as drawn: the region's points, or simplified in hundredths
// relative to the origin (tolerance min(level, 15), z 0). False when a point
// is not finite or too far for integer hundredths.
bool Outline(const CZVDBGeoBRegion2D& region, bool simplify, unsigned level, std::vector<_VPointF3>& out) {
    out.clear();
    const _VPointF3* points = region.GetDataF();
    const unsigned count = points ? region.GetCount() : 0;
    for (unsigned i = 0; i < count; ++i) {
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y) || !std::isfinite(points[i].z)) return false;
    }
    if (!simplify) {
        out.assign(points, points + count);
        return true;
    }
    return CSurfaceDrawObj::SimplifyRing(points, count, level, out);
}

}  // namespace

CBorderDrawObj::CBorderDrawObj()
    : m_cStepLevel(0), m_cReqLevel(0), m_bShared(0), m_pVertexData(nullptr), m_bSplit(1) {
    m_nGroupKey = 15;
    m_arrDrawKeys.SetSize(0, 50);
}

CBorderDrawObj::~CBorderDrawObj() { Release(); }

void CBorderDrawObj::FormatVBOKey(CZVDBID* id, int level) {
    if (!id) return;
    if (m_bShared) {
        FormatShortKey(m_strPtKey, *id, m_fOrder, "_surface_hola_pt");
        FormatShortKey(m_strTxKey, *id, m_fOrder, "_surface_hola_tx");
    } else {
        FormatLongKey(m_strPtKey, *id, level, m_fOrder, "_surface_hola_pt");
        FormatLongKey(m_strTxKey, *id, level, m_fOrder, "_surface_hola_tx");
    }
    m_cStepLevel = id->m_cGroupFirstLevel;
    m_cReqLevel = id->m_cReqLevel;
}

const CVString& CBorderDrawObj::ShareKey() const {
    static const CVString kNone;
    return m_bShared ? m_strPtKey : kNone;
}

void CBorderDrawObj::Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE, EMAPSCENE) {
    if (!m_pLayer) return;
    Release();
    CVertexDataBase* data =
        TakeVertexData(ShareKey(), [&]() -> CVertexDataBase* { return CalculateData(layer, level); });
    m_pVertexData = dynamic_cast<CVertexDataLine*>(data);
    if (!m_pVertexData) {
        DropVertexData(ShareKey(), data);
        return;
    }
    GenerateDrawKeys(level, m_pLayer->GetSceneMode());
    InitRenderSource();
}

bool CBorderDrawObj::OnTileEdge(const _VPointF3& a, const _VPointF3& b) {
    const bool sameX = std::fabs(static_cast<double>(a.x - b.x)) < kEdgeEpsilon;
    const bool sameY = std::fabs(static_cast<double>(a.y - b.y)) < kEdgeEpsilon;
    return (sameX && OnEdgeValue(a.x)) || (sameY && OnEdgeValue(a.y));
}

int CBorderDrawObj::Emit(CVertexDataLine& data, const _VPointF3* points, unsigned count, int split,
                         const CVertexDataLine::DataKey& key) {
    const size_t first = data.m_vecVertices.size();
    const int next = CShapeAlgorithm::TrangleLine(points, count, data.m_vecVertices, data.m_vecNormals, 0, split);
    const size_t added = data.m_vecVertices.size() - first;
    if (added > 0) {
        CVertexDataLine::DataKey k = key;
        k.nFirst = static_cast<int>(first);
        k.nCount = static_cast<int>(added);
        data.m_vecKeys.push_back(k);
    }
    return next;
}

void CBorderDrawObj::EmitRing(CVertexDataLine& data, const std::vector<_VPointF3>& p,
                              const CVertexDataLine::DataKey& key) {
    std::vector<_VPointF3> piece{p[0]};
    auto flush = [&]() {
        if (piece.size() >= 2) Emit(data, piece.data(), static_cast<unsigned>(piece.size()), 0, key);
        piece.clear();
    };
    for (size_t i = 0; i + 1 < p.size(); ++i) {
        if (OnTileEdge(p[i], p[i + 1])) {
            flush();
            piece.push_back(p[i + 1]);
        } else {
            piece.push_back(p[i + 1]);
        }
    }
    if (!OnTileEdge(p.back(), p[0])) piece.push_back(p[0]);
    flush();
}

CVertexDataLine* CBorderDrawObj::CalculateData(CZVDBGeoLayer* layer, unsigned int level) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine) return nullptr;
    auto* data = new CVertexDataLine();
    if (!data) return nullptr;
    IVStyleInterface* style = m_pLayer->GetStyle();
    const int sceneAttr = style ? style->GetMapSceneAttr() : 0;
    std::vector<_VPointF3> points;
    CZVDBGeoObjSet** sets = nullptr;
    const int setCount = layer ? layer->GetData(sets) : 0;
    for (int s = 0; s < setCount && sets; ++s) {
        CZVDBGeoObjSet* set = sets[s];
        if (!set) continue;
        for (const std::shared_ptr<CZVDBGeoObj>& obj : set->GetData()) {
            auto* region = dynamic_cast<CZVDBGeoBRegion2D*>(obj.get());
            if (!region || !Outline(*region, m_nUserFlag != 0, level, points) || points.size() < 2) continue;
            CVertexDataLine::DataKey key;
            key.nStyleId = static_cast<int>(set->GetStyle());
            key.nMask = region->GetViewMaskBySceneType(sceneAttr) & 0xFF;
            if (m_bSplit) {
                EmitRing(*data, points, key);
                continue;
            }
            // An open polyline, in pieces where the shape algorithm splits it.
            size_t offset = 0;
            while (offset + 1 < points.size()) {
                const int next = Emit(*data, points.data() + offset, static_cast<unsigned>(points.size() - offset), 1,
                                      key);
                if (next <= 0) break;
                offset += static_cast<size_t>(next);
            }
        }
    }
    CLineDrawObj::PlaceStreams(engine.get(), *data, true);
    data->m_vecKeys.shrink_to_fit();
    return data;
}

void CBorderDrawObj::GenerateDrawKeys(unsigned int level, EMAPSCENE scene) {
    if (!m_pVertexData || !m_pLayer) return;
    IVStyleInterface* style = m_pLayer->GetStyle();
    if (!style) return;
    const std::vector<CVertexDataLine::DataKey>& keys = m_pVertexData->m_vecKeys;
    for (size_t i = 0; i < keys.size();) {
        size_t end = i + 1;
        while (end < keys.size() && keys[end].nStyleId == keys[i].nStyleId && keys[end].nMask == keys[i].nMask) ++end;
        const CVertexDataLine::DataKey& first = keys[i];
        const CVertexDataLine::DataKey& last = keys[end - 1];
        i = end;
        if (m_bShared) {
            const int bit = m_cStepLevel - m_cReqLevel + 7;
            if (bit < 0 || bit > 7 || !((first.nMask >> bit) & 1)) continue;
        }
        const auto* rec = static_cast<const tagMapDisSurfaceStyle*>(
            style->GetResParam(static_cast<unsigned int>(first.nStyleId), level, MAPDIS_SURFACE, scene));
        if (!rec || rec->nKind != MAPDIS_SURFACE) continue;
        tagDrawKey key;
        key.fRed = CVColor::m_table[rec->nValue3 & 0xFF];
        key.fGreen = CVColor::m_table[(rec->nValue3 >> 8) & 0xFF];
        key.fBlue = CVColor::m_table[(rec->nValue3 >> 16) & 0xFF];
        key.fAlpha = CVColor::m_table[(rec->nValue3 >> 24) & 0xFF];
        key.nStyleId = first.nStyleId;
        if (rec->strImage.IsEmpty()) {
            key.fWidth = static_cast<float>(rec->nValue4) * 0.5f;
            key.sParam1 = kOptionPlain;
        } else {
            tagMapDisIconStyle image;
            image.nKind = MAPDIS_ICON;
            image.nSence = static_cast<uint8_t>(scene);
            image.strImage = rec->strImage;
            image.nOne = 1;
            ImageTextrueRes* res =
                m_pLayer->AddTextrueToGroup(rec->strImage, &image, nullptr, static_cast<EMAPSCENE>(0));
            if (!res) continue;
            key.strTexKey = rec->strImage;
            key.fWidth = static_cast<float>(res->width);
            key.sParam1 = kOptionTextured;
        }
        key.nFirstVertex = first.nFirst;
        key.nVertexCount = last.nFirst + last.nCount - first.nFirst;
        if (m_arrDrawKeys.Add(key) < 0 && !key.strTexKey.IsEmpty()) m_pLayer->ReleaseTextrueFromGroup(key.strTexKey);
    }
}

void CBorderDrawObj::InitRenderSource() {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine) return;
    m_stStates.pipeline =
        engine->createRenderPipelineWithDescriptor(CLineDrawObj::LinePipeline(_tavmo_vi::eKShaderVectorLineTexture));
    if (m_bDepthTest) {
        _tavmo_vi::DepthStencilDescriptor depth;
        depth.depthCompareFunction = _tavmo_vi::eCompareLess;
        depth.depthWriteEnabled = true;
        depth.stencilEnabled = false;
        m_stStates.depthStencil = engine->createDepthStencilWithDescriptor(depth);
        m_stStates.polygonOffsetFactor = 0.0f;
        m_stStates.polygonOffsetUnits = 3.0f;
    }
    m_pVertUniforms = engine->createUniformBufferWithSize(80);
    m_pFragUniforms = engine->createUniformBufferWithSize(32);
    _tavmo_vi::SamplerDescriptor sd;
    sd.magFilter = _tavmo_vi::eMagFilterLinear;
    sd.minFilter = _tavmo_vi::eMinFilterLinear;
    sd.wrapS = _tavmo_vi::eWrapClampToEdge;
    sd.wrapT = _tavmo_vi::eWrapRepeat;
    m_pSampler = engine->createSamplerWithDescriptor(sd);
}

void CBorderDrawObj::Release() {
    CVertexDataBase* data = m_pVertexData;
    DropVertexData(ShareKey(), data);
    m_pVertexData = nullptr;
    if (m_pLayer) {
        for (int i = 0; i < m_arrDrawKeys.GetSize(); ++i) {
            if (!m_arrDrawKeys[i].strTexKey.IsEmpty()) m_pLayer->ReleaseTextrueFromGroup(m_arrDrawKeys[i].strTexKey);
        }
    }
    m_arrDrawKeys.RemoveAll();
}

void CBorderDrawObj::Draw(CMapStatus& status, DRAW_TYPE) {
    if (!m_pLayer || !m_pVertexData || m_arrDrawKeys.GetSize() == 0 || !m_pVertUniforms || !m_pFragUniforms) return;
    IVMapbaseInterface* control = m_pLayer->GetMapControl();
    if (!control || control->IsWalkSmallMode()) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer->GetRenderEngine();
    std::shared_ptr<_tavmo_vi::Render> render = engine ? engine->getRender() : nullptr;
    if (!render || !engine->m_camera) return;
    render->setRenderStatus(m_stStates);
    _tavmo_vi::RenderMatrix model;
    GetModelMatrix(status, model);
    const float k = static_cast<float>(std::pow(2.0, static_cast<double>(status.level) - m_nLevel));
    _tavmo_vi::VectorLineTexture_Vert_Uniforms vert{};
    _tavmo_vi::VectorLineTexture_Frag_Uniforms frag{};
    engine->m_camera->getMVPMatrix(model, vert.u_MVPMatrix);
    vert.u_gl_to_pixel = static_cast<float>(std::pow(2.0, std::round(status.level) - static_cast<double>(m_nLevel)));
    vert.u_tex_height = 1.0f;
    frag.u_max_repeat_count = 1.0f;
    const int vertices = CLineDrawObj::BindStreams(*render, *m_pVertexData, true);
    if (vertices < 0) return;
    auto* map = dynamic_cast<CVMapControl*>(control);
    for (int i = 0; i < m_arrDrawKeys.GetSize(); ++i) {
        const tagDrawKey& key = m_arrDrawKeys[i];
        if (!CLineDrawObj::RunFits(key.nFirstVertex, key.nVertexCount, vertices)) continue;
        if (!key.strTexKey.IsEmpty()) {
            ImageTextrueRes* res = m_pLayer->GetImageFromGroup(key.strTexKey);
            if (!res || !res->texture || !res->texture->isTextureValid()) {
                tagMapDisIconStyle image;
                image.nKind = MAPDIS_ICON;
                image.nOne = 1;
                res = m_pLayer->AttachTextrueToGroup(key.strTexKey, &image, nullptr, static_cast<EMAPSCENE>(0));
            }
            if (!res || !res->texture || !res->texture->isTextureValid() || !m_pSampler) continue;
            std::fill(frag.u_color, frag.u_color + 4, 1.0f);
            vert.u_tex_height = static_cast<float>(res->texture->getHeight());
            render->setTextureAndSampler(res->texture, m_pSampler, 0);
        } else {
            std::shared_ptr<_tavmo_vi::RenderTexture> texture = map ? map->BaseTexture(kDefaultLineTexture) : nullptr;
            std::shared_ptr<_tavmo_vi::TextureSampler> sampler = map ? map->BaseSampler(kDefaultLineTexture) : nullptr;
            if (!texture || !sampler) continue;
            frag.u_color[0] = key.fRed;
            frag.u_color[1] = key.fGreen;
            frag.u_color[2] = key.fBlue;
            frag.u_color[3] = key.fAlpha;
            render->setTextureAndSampler(texture, sampler, 0);
        }
        vert.u_option = key.sParam1;
        frag.u_option = key.sParam1;
        vert.u_line_width = key.fWidth / k;
        m_pVertUniforms->updateUniforms(&vert);
        m_pVertUniforms->syncUniformData();
        m_pFragUniforms->updateUniforms(&frag);
        m_pFragUniforms->syncUniformData();
        render->setVertexUniformBuffer(m_pVertUniforms, 2);
        render->setFragmentUniformBuffer(m_pFragUniforms, 0);
        render->drawPrimitves(_tavmo_vi::ePrimitiveTriangleStrip, key.nFirstVertex, key.nVertexCount);
    }
}

}  // namespace _tavmo_framework
