// The tile layer's frame: backgrounds, the thumbnail and view scenes, the
// house fade, and the queries that read the shown buffer.
#include <cmath>

#include "app/map/basemap/drawobj/IndoorDrawObj.h"
#include "app/map/basemap/drawobj/SurfaceDrawObj.h"
#include "app/map/basemap/dataengine/ZVMTGeometry.h"
#include "app/map/basemap/vgridlayer/GridLayer.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_framework {

namespace {

using namespace _tavmo_vi;

constexpr int kVectorQuery = 1;
constexpr int kSatelliteQuery = 257;
constexpr int kVectorTileKind = 1;
constexpr int kSatelliteTileKind = 256;
// Half the world width either side of the date line, and the whole width.
constexpr int kWestEdge = -10018514;
constexpr int kEastEdge = 10018660;
constexpr int kWorldWidth = 40074348;
// Tilt (degrees) up to which houses draw flat.
constexpr float kFlatHouseTilt = 5.0f;
// The background grid repeats every kGridPeriod pixels at whole levels.
constexpr float kGridPeriod = 32.0f;
constexpr float kGridSnapFraction = 0.95f;
// Missing tiles darken by this much of the background in navigation.
constexpr float kNaviMissingAlpha = 0.8f;
constexpr unsigned kPositionBytes = 60;
constexpr unsigned kTexCoordBytes = 32;
constexpr unsigned kMVPBytes = 64;
constexpr unsigned kColourBytes = 16;
constexpr int kDrawTypeMask = 0;

// Groups the satellite map hides unless vectors stay on top: road lines,
// surfaces and groups 12 and 31.
bool HiddenOnSatellite(int key) { return key == 4 || key == 7 || key == 12 || key == 31; }

int WrapX(int x, double centreX) {
    if (x < kWestEdge && centreX > kEastEdge) return x + kWorldWidth;
    if (x > kEastEdge && centreX < kWestEdge) return x - kWorldWidth;
    return x;
}

unsigned int LevelIndex(float level) { return level > 0.0f ? static_cast<unsigned int>(level) : 0u; }

}  // namespace

void CGridLayer::SetHouseFlags(float level) {
    const bool up = level >= kHouseLevel && m_fLastLevel < kHouseLevel;
    const bool down = level < kHouseLevel && m_fLastLevel >= kHouseLevel;
    if (up || down) {
        const float alpha = GetHouseProgress();
        if (alpha == 1.0f) {
            SetHouseProgress(0.0f);
        } else {
            // The fade continues from 1 - alpha (unsigned arithmetic on the tick).
            const int shift = static_cast<int>((2.0f * alpha - 1.0f) * static_cast<float>(kHouseFadeMs));
            m_houseFadeStart += static_cast<unsigned int>(shift);
        }
    }
    SetHouseAnimDir(level >= kHouseLevel ? 1 : 0);
    m_fLastLevel = level;
    House_Animation();
}

void CGridLayer::House_Animation() {
    float alpha = GetHouseProgress();
    if (alpha >= 1.0f) return;
    const unsigned int now = V_GetTickCount();
    if (alpha == 0.0f) m_houseFadeStart = now - kHouseFadeHeadStartMs;
    const unsigned int spent = now - m_houseFadeStart;
    alpha = spent > kHouseFadeMs ? 1.0f : static_cast<float>(spent) / static_cast<float>(kHouseFadeMs);
    SetHouseProgress(alpha);
}

void CGridLayer::Draw(CMapStatus& status, DRAW_TYPE type) {
    if (!GetRenderEngine() || !IsShown()) return;
    SetHouseFlags(status.level);
    const int houseHeight = GetDrawHouseHeightEnable();
    if (houseHeight && std::fabs(status.overlooking) <= kFlatHouseTilt) SetDrawHouseHeightEnable(0);

    int swapPending = 0;
    auto* shown = static_cast<CGridData*>(m_dataControl.GetShowData(status, swapPending));
    if (shown) {
        IVStyleInterface* style = GetStyle();
        const unsigned int level = LevelIndex(status.level);
        if (m_queryType == kVectorQuery) {
            CVMapControl* control = dynamic_cast<CVMapControl*>(GetMapControl());
            const bool darken = control && control->IsNaviMode() && status.naviStatus.words[6] != 0 && style;
            for (int i = 0; i < shown->m_arrMissingIds.GetSize(); ++i) {
                const CZVDBID& id = shown->m_arrMissingIds[i];
                DrawGridBackGround(id, status);
                if (darken) {
                    tagCOLOR4F colour = style->GetBackGroundColorByLevel(shown->m_scene, level);
                    colour.a *= kNaviMissingAlpha;
                    DrawGridBackColor(id, status, shown->m_scene, colour);
                }
            }
        } else {
            for (int i = 0; i < shown->m_arrMissingIds.GetSize(); ++i)
                if (shown->m_arrMissingIds[i].m_nIdKind == kSatelliteTileKind)
                    DrawGridBackGround(shown->m_arrMissingIds[i], status);
        }
        if (shown->m_arrMissingIds.GetSize() == 0 && shown->m_arrTiles.GetSize() == 0 &&
            shown->m_arrThumbTiles.GetSize() == 0) {
            CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Engine", "block idset null level=%f,x=%f,y=%f,griddata=%d",
                              static_cast<double>(status.level), status.centerX, status.centerY,
                              static_cast<int>(shown - m_arrGridData));
        }
        DrawPass(m_thumbScene, *shown, 1, status, type);
        DrawPass(m_viewScene, *shown, 0, status, type);
    }
    if (houseHeight) SetDrawHouseHeightEnable(1);
    if (m_bDrawnOnce) {
        int first = g_bTimeTestFirstFrameDraw.load(std::memory_order_acquire);
        while (first < 0 && !g_bTimeTestFirstFrameDraw.compare_exchange_weak(first, 0)) {
        }
    }
}

void CGridLayer::DrawPass(CSceneManger& scene, CGridData& shown, int thumbnail, CMapStatus& status, DRAW_TYPE type) {
    scene.Clear();
    CVArray<GridDrawLayerMan*, GridDrawLayerMan*>& tiles = thumbnail ? shown.m_arrThumbTiles : shown.m_arrTiles;
    IVStyleInterface* style = GetStyle();
    const unsigned int level = LevelIndex(status.level);
    for (int i = 0; i < tiles.GetSize(); ++i) {
        GridDrawLayerMan* man = tiles[i];
        if (!man) continue;
        // The bound as drawn: across the date line from a view on the other side.
        CZVDBID id = man->m_id;
        id.m_rcBound.left = WrapX(id.m_rcBound.left, status.centerX);
        id.m_rcBound.right = WrapX(id.m_rcBound.right, status.centerX);
        CVPoint corners[4] = {status.geoBound[0], status.geoBound[1], status.geoBound[2], status.geoBound[3]};
        if (!CZVMTClipper::IsBoundIntersect(&id.m_rcBound, corners, 4)) continue;
        if (id.m_nIdKind == kVectorTileKind && m_queryType == kVectorQuery) {
            if (style)
                DrawGridBackColor(id, status, shown.m_scene, style->GetBackGroundColorByLevel(shown.m_scene, level));
        } else if (id.m_nIdKind == kSatelliteTileKind && m_queryType == kSatelliteQuery && man->m_fAlpha < 1.0f) {
            DrawGridBackGround(id, status);
        }
        if (man->IsEmpty()) continue;
        for (int k = 0; k < man->m_arrDrawObjs.GetSize(); ++k) {
            CDrawObj* obj = man->m_arrDrawObjs[k];
            if (!obj || (!m_bVectorOnSatellite && HiddenOnSatellite(obj->m_nGroupKey))) continue;
            scene.AttachDrawObj(obj);
            m_bDrawnOnce = 1;
        }
    }

    m_stencilObjs.clear();
    if (thumbnail) {
        // Thumbnails draw everything in one pass.
        status.noDeferredDraw = 1;
        scene.Draw(status, type);
        status.noDeferredDraw = 0;
        return;
    }
    if (m_pSky) scene.AttachDrawObj(m_pSky);
    // The listed layers, each counted, so none goes while its objects draw;
    // they are called outside the lock.
    CVArray<CBaseLayer*, CBaseLayer*>& ext = m_extLayersDrawn;
    {
        CVMutexLock lock(m_extMutex);
        for (int i = 0; i < m_arrExtLayer.GetSize(); ++i) {
            if (m_arrExtLayer[i] && ext.Add(m_arrExtLayer[i]) >= 0) m_arrExtLayer[i]->AddRef();
        }
    }
    for (int i = 0; i < ext.GetSize(); ++i)
        if (ext[i] && ext[i]->IsShown()) ext[i]->GetDrawObjs(m_extObjs, status, type);
    for (int i = 0; i < m_extObjs.GetSize(); ++i) {
        CDrawObj* obj = m_extObjs[i];
        if (!obj) continue;
        auto* indoor = obj->m_nGroupKey == kIndoorGroupKey ? dynamic_cast<CIndoorDrawObj*>(obj) : nullptr;
        if (!indoor) {
            scene.AttachDrawObj(obj);
            continue;
        }
        if (indoor->GetFloorNo() < 0) scene.AttachDrawObj(obj);
        m_stencilObjs.push_back(obj);
    }
    scene.Draw(status, type);
    for (CDrawObj* obj : m_stencilObjs) obj->Draw(status, static_cast<DRAW_TYPE>(kDrawTypeMask));
    m_stencilObjs.clear();
    // Emptied keeping their storage (SetSize(0) would free it).
    m_extObjs.RemoveAt(0, m_extObjs.GetSize());
    for (int i = 0; i < ext.GetSize(); ++i) ext[i]->Release();
    ext.RemoveAt(0, ext.GetSize());
}

void CGridLayer::InitRenderResources() {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine) return;
    if (!m_vbPosition) m_vbPosition = engine->createBufferWithLength(kPositionBytes, eStorageModeMemory);
    if (!m_vbTexCoord) m_vbTexCoord = engine->createBufferWithLength(kTexCoordBytes, eStorageModeMemory);
    if (!m_ubMVP) m_ubMVP = engine->createUniformBufferWithSize(kMVPBytes);
    if (!m_ubColor) m_ubColor = engine->createUniformBufferWithSize(kColourBytes);
    // Straight alpha blending: source alpha, one minus source alpha.
    m_gridStatus.pipeline = engine->createRenderPipelineWithDescriptor(CSurfaceDrawObj::AreaPipeline(eKShaderPositionTexture));
    m_gridStatus.depthStencil.reset();
    m_colorStatus.pipeline = engine->createRenderPipelineWithDescriptor(CSurfaceDrawObj::AreaPipeline(eKShaderPositionPureColor));
    m_colorStatus.depthStencil.reset();
    m_bRenderReady = 1;
}

bool CGridLayer::PrepareQuad(const CZVDBID& id, CMapStatus& status, float& w, float& h) {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine) return false;
    if (!m_bRenderReady) InitRenderResources();
    if (!m_vbPosition || !m_ubMVP || !engine->m_camera || !m_vbPosition->getBufferData() ||
        m_vbPosition->getBufferLength() < 12 * sizeof(float))
        return false;
    const double scale = std::pow(2.0, 18.0 - static_cast<double>(status.level));
    const float inv = static_cast<float>(1.0 / scale);
    const CVRect& b = id.m_rcBound;
    const int bottom = b.top < b.bottom ? b.top : b.bottom;
    m_quadModel.loadIdentity();
    m_quadModel.setTranslatef(static_cast<float>((b.left - status.centerX) * inv),
                              static_cast<float>((bottom - status.centerY) * inv), 0.0f);
    w = static_cast<float>(b.right - b.left) * inv;
    h = static_cast<float>(std::abs(b.top - b.bottom)) * inv;
    float* pos = static_cast<float*>(m_vbPosition->getBufferData());
    const float quad[12] = {0.0f, 0.0f, 0.0f, w, 0.0f, 0.0f, 0.0f, h, 0.0f, w, h, 0.0f};
    for (int i = 0; i < 12; ++i) pos[i] = quad[i];
    MVPMatrix_Uniforms mvp{};
    engine->m_camera->getMVPMatrix(m_quadModel, mvp.u_MVPMatrix);
    m_ubMVP->updateUniforms(&mvp);
    m_ubMVP->syncUniformData();
    return true;
}

void CGridLayer::DrawGridBackColor(const CZVDBID& id, CMapStatus& status, EMAPSCENE, const tagCOLOR4F& colour) {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine) return;
    if (!m_bRenderReady) InitRenderResources();
    if (colour.a <= 1e-5f) return;
    float w = 0.0f, h = 0.0f;
    std::shared_ptr<Render> render = engine->getRender();
    if (!render || !m_ubColor || !PrepareQuad(id, status, w, h)) return;
    render->setRenderStatus(m_colorStatus);
    SingleColor_Frag_Uniforms c{};
    ColorHelper::FillColorArray(c.u_color, colour.r, colour.g, colour.b, colour.a);
    m_ubColor->updateUniforms(&c);
    m_ubColor->syncUniformData();
    render->setVertexBuffer(m_vbPosition, 0);
    render->setVertexUniformBuffer(m_ubMVP, 1);
    render->setFragmentUniformBuffer(m_ubColor, 0);
    render->drawPrimitves(ePrimitiveTriangleStrip, 0, 4);
}

void CGridLayer::DrawGridBackGround(const CZVDBID& id, CMapStatus& status) {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    auto* control = dynamic_cast<CVMapControl*>(GetMapControl());
    if (!engine || !control) return;
    if (!m_bRenderReady) InitRenderResources();
    std::shared_ptr<RenderTexture> texture = control->BaseTexture(0);
    std::shared_ptr<TextureSampler> sampler = control->BaseSampler(0);
    float w = 0.0f, h = 0.0f;
    std::shared_ptr<Render> render = engine->getRender();
    if (!render || !texture || !m_vbTexCoord || !PrepareQuad(id, status, w, h)) return;
    float* tex = static_cast<float*>(m_vbTexCoord->getBufferData());
    if (!tex || m_vbTexCoord->getBufferLength() < 8 * sizeof(float)) return;
    float fraction = status.level - std::trunc(status.level);
    if (fraction > kGridSnapFraction) fraction = 0.0f;
    const float period = kGridPeriod / std::pow(2.0f, fraction);
    const auto u = static_cast<float>(CGridData::RoundLevel(w / period));
    const auto v = static_cast<float>(CGridData::RoundLevel(h / period));
    const float coords[8] = {0.0f, v, u, v, 0.0f, 0.0f, u, 0.0f};
    for (int i = 0; i < 8; ++i) tex[i] = coords[i];
    render->setRenderStatus(m_gridStatus);
    render->setVertexBuffer(m_vbPosition, 0);
    render->setVertexBuffer(m_vbTexCoord, 1);
    render->setVertexUniformBuffer(m_ubMVP, 2);
    // The texture shader reads no fragment uniform, but the GL render draws
    // only once one was applied: without this the first frames of a map
    // whose tiles are all missing showed no grid.
    render->setFragmentUniformBuffer(m_ubMVP, 0);
    render->setTextureAndSampler(texture, sampler, 0);
    render->drawPrimitves(ePrimitiveTriangleStrip, 0, 4);
}

unsigned int CGridLayer::GetBackgroundColor(CMapStatus& status) {
    int pending = 0;
    auto* shown = static_cast<CGridData*>(m_dataControl.GetShowData(status, pending));
    IVStyleInterface* style = GetStyle();
    if (!shown || !style) return 0;
    const tagCOLOR4F c = style->GetBackGroundColorByLevel(shown->m_scene, LevelIndex(status.level));
    auto byte = [](float f) { return static_cast<unsigned int>(static_cast<int>(f * 255.0f)) & 0xFFu; };
    return byte(c.r) | byte(c.g) << 8 | byte(c.b) << 16 | byte(c.a) << 24;
}

int CGridLayer::IsFullDrawInScreenRect(CMapStatus& status) {
    auto* shown = static_cast<CGridData*>(m_dataControl.GetBufferData(DATA_SHOWN));
    int full = 0;
    const char* why = "";
    if (!shown) {
        why = "no data";
    } else if (!CMapStatus::IsEqualMapBound(status, m_extMapStatus)) {
        why = "another status";
    } else if (shown->m_arrTiles.GetSize() == 0) {
        why = "no tile";
    } else if (shown->m_arrMissingIds.GetSize() > 0) {
        why = "tiles missing";
    } else if (status.rotation > 0.1f || status.overlooking > 0.1f) {
        full = 1;
        why = "rotated";
    } else {
        CVRect view(status.geoBound[0].x, status.geoBound[0].y, status.geoBound[0].x, status.geoBound[0].y);
        for (const CVPoint& p : status.geoBound) {
            view.left = p.x < view.left ? p.x : view.left;
            view.right = p.x > view.right ? p.x : view.right;
            view.bottom = p.y < view.bottom ? p.y : view.bottom;
            view.top = p.y > view.top ? p.y : view.top;
        }
        for (int i = 0; i < shown->m_arrTiles.GetSize() && !full; ++i)
            if (shown->m_arrTiles[i] && CZVMTClipper::IsInScreen(shown->m_arrTiles[i]->m_id.m_rcBound, view)) full = 1;
        why = full ? "covered" : "outside";
    }
    CVLog::Log(kLogInfo, "CGridLayer::IsFullDrawInScreenRect %d (%s)", full, why);
    return full;
}

int CGridLayer::GetBaseRoadData(
    CVArray<navi_engine_map::_NE_Map_BaseRoad_Leg_t, navi_engine_map::_NE_Map_BaseRoad_Leg_t&>& out) {
    // Buffer 0 read as it stands: callers may be off the GL thread, so the
    // buffers are never switched here.
    CVMutexLock lock(m_dataControl.Mutex());
    auto* shown = static_cast<CGridData*>(m_dataControl.GetBufferData(DATA_SHOWN));
    if (shown) {
        for (int i = 0; i < shown->m_arrTiles.GetSize(); ++i) {
            GridDrawLayerMan* man = shown->m_arrTiles[i];
            if (!man) continue;
            for (int k = 0; k < man->m_arrDrawObjs.GetSize(); ++k) {
                CDrawObj* obj = man->m_arrDrawObjs[k];
                if (!obj) continue;
                for (int l = 0; l < obj->m_arrBaseRoadLegs.GetSize(); ++l) {
                    if (out.Add(obj->m_arrBaseRoadLegs[l]) < 0) {
                        CVLog::Log(kLogError, "CGridLayer::GetBaseRoadData: out of memory");
                        return out.GetSize() > 0 ? 1 : 0;
                    }
                }
            }
        }
    }
    return out.GetSize() > 0 ? 1 : 0;
}

}  // namespace _tavmo_framework
