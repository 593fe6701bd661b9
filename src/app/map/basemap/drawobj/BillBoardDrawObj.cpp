#include "app/map/basemap/drawobj/BillBoardDrawObj.h"

#include <cmath>

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/vos/VLog.h"

namespace _tavmo_framework {

namespace {

constexpr const char* kTag = "billboard";

void Normalise(float* v) {
    const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (n > 0.0f) {
        v[0] /= n;
        v[1] /= n;
        v[2] /= n;
    }
}

}  // namespace

CBillBoardDrawObj::CBillBoardDrawObj() { m_nGroupKey = 27; }

CBillBoardDrawObj::~CBillBoardDrawObj() { Release(); }

void CBillBoardDrawObj::Release() {
    for (BillboardGroup& g : m_groups) {
        g.items.reset();
        if (m_pLayer) m_pLayer->ReleaseTextrueFromGroup(g.key);
        g.key.Empty();
    }
    m_groups.clear();
    m_positions.reset();
    m_texCoords.reset();
    m_indices.reset();
    m_vertUniforms.reset();
    m_fragUniforms.reset();
}

void CBillBoardDrawObj::Calculate(CZVDBGeoLayer* geoLayer, unsigned int level, EMAPSTYLEMODE, EMAPSCENE) {
    if (!m_pLayer || !geoLayer) return;
    CZVDBGeoObjSet** sets = nullptr;
    const int setCount = geoLayer->GetData(sets);
    if (!sets || setCount <= 0) return;
    const EMAPSCENE scene = m_pLayer->GetSceneMode();
    IVStyleInterface* style = m_pLayer->GetStyle();
    m_groups.reserve(static_cast<size_t>(setCount));
    std::vector<uint32_t> indices;
    uint32_t m = 0;
    for (int i = 0; i < setCount; ++i) {
        CZVDBGeoObjSet* set = sets[i];
        if (!set || set->GetData().empty()) continue;
        auto* icon = style ? static_cast<tagMapDisIconStyle*>(style->GetResParam(set->GetStyle(), level, MAPDIS_ICON, scene))
                           : nullptr;
        if (!icon || (icon->nKind != MAPDIS_ICON && icon->nKind != MAPDIS_ARROW)) {
            CVLog::LogTag(kLogVerbose, kTag, "not found style");
            continue;
        }
        const CVString key = icon->GetKey(nullptr);
        if (!m_pLayer->AddTextrueToGroup(key, icon, nullptr, scene)) {
            CVLog::LogTag(kLogVerbose, kTag, "not found texture res");
            continue;
        }
        BillboardGroup group;
        group.key = key;
        group.firstIndex = static_cast<uint32_t>(indices.size());
        group.items.reset(new (std::nothrow) std::vector<BillboardItem>());
        for (const std::shared_ptr<CZVDBGeoObj>& obj : set->GetData()) {
            const auto* b = dynamic_cast<const CZVDBGeoBillboard*>(obj.get());
            if (!b || !group.items) continue;
            group.items->push_back(BillboardItem{b->m_fX, b->m_fY, b->m_fZ, b->m_fWidth, b->m_fHeight});
            indices.insert(indices.end(), {m, m + 1, m + 2, m, m + 2, m + 3});
            m += 4;
        }
        group.indexCount = static_cast<uint32_t>(indices.size()) - group.firstIndex;
        m_groups.push_back(std::move(group));
    }
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer->GetRenderEngine();
    if (m == 0 || !engine) return;
    m_positions = engine->createBufferWithLength(m * 12, _tavmo_vi::eStorageModeMemory);
    m_texCoords = engine->createBufferWithLength(m * 8, _tavmo_vi::eStorageModeMemory);
    if (m / 4 > kMaxShortBillboards) {
        m_indexType = _tavmo_vi::eIndexUInt32;
        m_indices = engine->createBufferWithBytes(indices.data(), static_cast<unsigned>(indices.size() * 4),
                                                  _tavmo_vi::eStorageModeMemory);
    } else {
        m_indexType = _tavmo_vi::eIndexUInt16;
        std::vector<uint16_t> shorts(indices.begin(), indices.end());
        m_indices = engine->createBufferWithBytes(shorts.data(), static_cast<unsigned>(shorts.size() * 2),
                                                  _tavmo_vi::eStorageModeMemory);
    }
}

void CBillBoardDrawObj::Draw(CMapStatus& status, DRAW_TYPE type) {
    if (!m_pLayer) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer->GetRenderEngine();
    if (!engine || !m_positions || !m_indices || !m_texCoords) return;
    if (!m_bStates) {
        m_states.pipeline = engine->createRenderPipelineWithDescriptor(
            BlendedPipeline(_tavmo_vi::eKShaderPositionTexturePureColorAlphaTest, _tavmo_vi::eBlendOne));
        _tavmo_vi::DepthStencilDescriptor dd;
        dd.depthCompareFunction = _tavmo_vi::eCompareLess;
        dd.depthWriteEnabled = true;
        dd.stencilEnabled = false;
        m_states.depthStencil = engine->createDepthStencilWithDescriptor(dd);
        m_states.polygonOffsetFactor = 0.0f;
        m_states.polygonOffsetUnits = -4.0f;
        m_states.cullMode = _tavmo_vi::eCullNone;
        m_bStates = m_states.pipeline && m_states.depthStencil;
        if (!m_bStates) return;
    }
    DrawBillboard(status, type, true);
}

void CBillBoardDrawObj::BillboardGetUpRightVector(float* up, float* right) const {
    for (int i = 0; i < 3; ++i) up[i] = right[i] = 0.0f;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine || !engine->m_camera) return;
    const float* mv = engine->m_camera->getModelViewMatrix();
    if (!mv) return;
    right[0] = mv[0];
    right[1] = mv[4];
    right[2] = mv[8];
    up[0] = mv[1];
    up[1] = mv[5];
    up[2] = mv[9];
}

void CBillBoardDrawObj::WriteCorners(const BillboardItem* items, size_t n, const float R[3], const float U[3], float s,
                                     float u, float v, float* pos, float* tex) {
    for (size_t i = 0; i < n; ++i) {
        const BillboardItem& b = items[i];
        const float hw = b.width * 0.5f * s;
        const float h2 = b.height * s;
        const float lx = b.x - R[0] * hw, ly = b.y - R[1] * hw, lz = b.z - R[2] * hw;
        const float rx = b.x + R[0] * hw, ry = b.y + R[1] * hw, rz = b.z + R[2] * hw;
        const float ux = U[0] * h2, uy = U[1] * h2, uz = U[2] * h2;
        float* p = pos + 12 * i;
        p[0] = lx, p[1] = ly, p[2] = lz;
        p[3] = lx + ux, p[4] = ly + uy, p[5] = lz + uz;
        p[6] = rx + ux, p[7] = ry + uy, p[8] = rz + uz;
        p[9] = rx, p[10] = ry, p[11] = rz;
        float* t = tex + 8 * i;
        t[0] = 0.0f, t[1] = v;
        t[2] = 0.0f, t[3] = 0.0f;
        t[4] = u, t[5] = 0.0f;
        t[6] = u, t[7] = v;
    }
}

void CBillBoardDrawObj::DrawBillboard(CMapStatus& status, DRAW_TYPE, bool) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer->GetRenderEngine();
    std::shared_ptr<_tavmo_vi::Render> render = engine ? engine->getRender() : nullptr;
    if (!render || !engine->m_camera) return;
    auto* pos = static_cast<float*>(m_positions->getBufferData());
    auto* tex = static_cast<float*>(m_texCoords->getBufferData());
    if (!pos || !tex) return;
    render->setRenderStatus(m_states);

    const double unit = std::pow(2.0, 18.0 - static_cast<double>(status.level));
    const double x = WrapOriginX(m_ptOrigin.x, status.centerX);
    const float k = static_cast<float>(1.0 / unit);
    _tavmo_vi::RenderMatrix model;
    model.loadIdentity();
    model.setTranslatef(static_cast<float>((x - status.centerX) / unit),
                        static_cast<float>((m_ptOrigin.y - status.centerY) / unit), 0.0f);
    model.setScalef(k, k, k);
    _tavmo_vi::MVPMatrix_Uniforms vert{};
    engine->m_camera->getMVPMatrix(model, vert.u_MVPMatrix);
    if (!m_vertUniforms) m_vertUniforms = engine->createUniformBufferWithSize(64);
    if (!m_fragUniforms) m_fragUniforms = engine->createUniformBufferWithSize(32);
    if (!m_vertUniforms || !m_fragUniforms) return;
    const _tavmo_vi::PositionTexturePureColorAlphaTest_Frag_Uniforms frag{{1.0f, 1.0f, 1.0f, 1.0f}, 0.0001f};
    m_vertUniforms->updateUniforms(&vert);
    m_vertUniforms->syncUniformData();
    m_fragUniforms->updateUniforms(&frag);
    m_fragUniforms->syncUniformData();
    render->setVertexUniformBuffer(m_vertUniforms, 2);
    render->setFragmentUniformBuffer(m_fragUniforms, 0);
    const std::shared_ptr<_tavmo_vi::TextureSampler>& sampler = m_sampler.Get(engine, [](_tavmo_vi::RenderEngine& e) {
        return e.createSamplerWithDescriptor(ClampedSampler(_tavmo_vi::eMinFilterLinear));
    });

    const float divisor = status.dpiScale > 0.0f && std::isfinite(status.dpiScale) ? status.dpiScale : 1.0f;
    const float s = static_cast<float>(unit) / divisor;
    float R[3], U[3];
    BillboardGetUpRightVector(U, R);
    Normalise(R);
    Normalise(U);

    size_t before = 0;
    for (const BillboardGroup& g : m_groups) {
        const size_t n = g.items ? g.items->size() : 0;
        const size_t first = before;
        before += n;
        if (!g.items || n == 0) continue;
        ImageTextrueRes* res = m_pLayer->GetImageFromGroup(g.key);
        if (!res) continue;
        if (!res->texture) {
            res = m_pLayer->AttachImageToGroup(g.key, res->image, false);
            if (!res || !res->texture) continue;
        }
        if (!res->texture->isTextureValid() || res->textureWidth == 0 || res->textureHeight == 0) continue;
        const float u = static_cast<float>(res->width) / static_cast<float>(res->textureWidth);
        const float v = static_cast<float>(res->height) / static_cast<float>(res->textureHeight);
        WriteCorners(g.items->data(), n, R, U, s, u, v, pos + 12 * first, tex + 8 * first);
        render->setVertexBuffer(m_positions, 0);
        render->setVertexBuffer(m_texCoords, 1);
        render->setTextureAndSampler(res->texture, sampler, 0);
        render->drawIndexedPrimitives(_tavmo_vi::ePrimitiveTriangles, static_cast<int>(g.indexCount), m_indexType,
                                      m_indices, static_cast<int>(g.firstIndex));
    }
}

}  // namespace _tavmo_framework
