#include "app/map/basemap/vmap/hotmap/HeatmapLayer.h"

#include <algorithm>
#include <cmath>

#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VMem.h"

VHRESULT IVHeatmapFactory::CreateInstance(const CVString& iid, void** out) {
    return CreateLayerInstance<_tavmo_framework::CHeatmapLayer>(iid, out);
}

namespace _tavmo_framework {

namespace {

// Halves away from zero.
int RoundLevel(float level) { return static_cast<int>(level < 0.0f ? level - 0.5f : level + 0.5f); }

void DestroyContainer(GridDrawLayerMan* container) {
    if (container) _tavmo_vi::VDelete(container);
}

}  // namespace

// --- Buffer ------------------------------------------------------------------

void CHeatmapData::Release() {
    for (int i = 0; i < m_tiles.GetSize(); ++i)
        if (m_tiles[i]) m_tiles[i]->DecreaseRef();
    m_tiles.RemoveAll();
    m_ids.RemoveAll();
    m_nDeepest = 0;
}

int CHeatmapData::AttachData(GridDrawLayerMan* container, int index) {
    if (!container) return 0;
    m_tiles.Add(container);
    m_nDeepest = std::max(m_nDeepest, container->m_arrGridDrawObjs.GetSize());
    if (index >= 0 && index < m_ids.GetSize()) m_ids.RemoveAt(index);
    return 1;
}

void CHeatmapData::AddData(CZVDBEntiySet* set) {
    if (!set || !m_layer) return;
    CVArray<CZVDBEntiy*>& entities = set->GetData();
    for (int e = 0; e < entities.GetSize(); ++e) {
        GridDrawLayerMan* container = BuildImageTileContainer(entities[e], m_layer, m_nDeepest);
        if (!container) continue;
        ++m_layer->m_nBuilt;
        m_layer->AddHeatmapDataToPool(container);
        m_tiles.Add(container);
    }
}

// --- Layer -------------------------------------------------------------------

CHeatmapLayer::CHeatmapLayer() {
    for (CHeatmapData& d : m_data) {
        d.m_layer = this;
        d.m_pOwnerLayer = this;
    }
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], &m_data[2]);
}

CHeatmapLayer::~CHeatmapLayer() {
    ClearLayer();
    m_bDefaultSent = 0;
    m_pool.RemoveAll();
    for (CHeatmapData& d : m_data) d.Release();
}

VHRESULT CHeatmapLayer::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid.Compare(CVString(kInterfaceId)) != 0) return _tavmo_vi::V_E_NOTIMPL;
    AddRef();
    *out = static_cast<CBaseLayer*>(this);
    return _tavmo_vi::V_S_OK;
}

void CHeatmapLayer::GetHeatmapDataFromPool(CHeatmapData* data) {
    if (!data) return;
    AttachPooledContainers(m_pool, data->m_ids, [data](GridDrawLayerMan* c, int i) { data->AttachData(c, i); });
}

int CHeatmapLayer::LoadHeatmapData(CHeatmapData* data) {
    IVMapDataengineInterface* engine = Engine();
    if (!engine || !data) return 0;
    CheckHemDefault();
    int taken = 0;
    for (int i = 0; i < data->m_ids.GetSize();) {
        CZVDBID id = data->m_ids[i];
        CZVDBEntiySet* set = engine->GetBacks(static_cast<EZVDEQueryType>(kQueryType), &id, 1, nullptr);
        if (!set) {
            ++i;
            continue;
        }
        ++taken;
        data->m_ids.RemoveAt(i);
        if (set->GetData().GetSize() > 0) data->AddData(set);
        if (taken >= kSetsPerPass) {
            // The rest in a further pass at once.
            Continue(0);
            break;
        }
    }
    return taken;
}

void CHeatmapLayer::AddHeatmapDataToPool(GridDrawLayerMan* container) {
    PoolContainer(m_pool, container, m_nPoolLimit);
}

void CHeatmapLayer::CheckHemDefault() {
    if (m_bDefaultSent) return;
    IVStyleInterface* style = GetStyle();
    tagZVDEImageArg image{nullptr, 0};
    if (!style || !style->GetHemDataDefaultImage(image.data, image.length) || !image.data || image.length <= 0) return;
    IVMapDataengineInterface* engine = Engine();
    if (!engine) return;
    engine->OnCommand(static_cast<EZVDBAction>(kDefaultImageCommand), &image, nullptr);
    m_bDefaultSent = 1;
}

int CHeatmapLayer::Pass(CMapStatus& status, int request) {
    IVMapDataengineInterface* engine = Engine();
    auto* building = static_cast<CHeatmapData*>(m_dataControl.GetBufferData(DATA_BUILDING));
    if (!engine || !building) return 0;
    building->Release();
    const int level = RoundLevel(status.level);
    if (level < 0 || level > 0xFFFF) return 0;
    tagQuadrangle view{status.geoBound[0].x, status.geoBound[0].y, status.geoBound[1].x, status.geoBound[1].y,
                       status.geoBound[2].x, status.geoBound[2].y, status.geoBound[3].x, status.geoBound[3].y};
    if (!engine->GetIDSet(static_cast<EZVDEQueryType>(kQueryType), static_cast<unsigned short>(level), &view,
                          building->m_ids, request, nullptr, 0, nullptr))
        return 0;
    if (request) m_nPoolLimit = static_cast<unsigned>(std::max(2 * building->m_ids.GetSize(), kMinPool));
    GetHeatmapDataFromPool(building);
    LoadHeatmapData(building);
    return 1;
}

int CHeatmapLayer::Req(CMapStatus& status) {
    if (status.level < kMinLevel || !Engine()) return 0;
    const int need = IsNeedLoad(status);
    if (need == LOAD_SWAP_PENDING) {
        Continue(16);
        return 1;
    }
    int made = 0;
    {
        CVMutexLock lock(m_dataControl.Mutex());
        if (need == LOAD_NONE) {
            // The shown buffer is the GL thread's; its id list is only read.
            auto* shown = static_cast<CHeatmapData*>(m_dataControl.GetBufferData(DATA_SHOWN));
            if (!shown || shown->m_ids.GetSize() == 0) return 0;
            made = Pass(status, 0);
        } else {
            SetNeedLoadState(LOAD_NONE);
            made = Pass(status, 1);
        }
    }
    // Asks the controller for a frame: outside the layer's locks.
    if (made) m_dataControl.SwapBuffers();
    return made;
}

void CHeatmapLayer::Draw(CMapStatus& status, DRAW_TYPE) {
    if (!IsShown() || !GetRenderEngine() || status.level < kMinLevel) return;
    int wait = 0;
    auto* shown = static_cast<CHeatmapData*>(m_dataControl.GetShowData(status, wait));
    if (!shown || shown->m_tiles.GetSize() == 0 || shown->m_nDeepest == 0) return;
    // Index by index: the first draw object of every tile lies under the
    // second of any tile.
    for (int a = 0; a < shown->m_nDeepest; ++a) {
        for (int i = 0; i < shown->m_tiles.GetSize(); ++i) {
            GridDrawLayerMan* container = shown->m_tiles[i];
            if (!container || container->m_arrGridDrawObjs.GetSize() <= a || container->IsEmpty()) continue;
            GridDrawObj* obj = container->m_arrGridDrawObjs[a];
            if (obj && obj->m_nType == GridDrawObj::kImageLayer && obj->m_arrImages.GetSize() > 0)
                DrawHeatmapImage(container, obj, status);
        }
    }
}

void CHeatmapLayer::DrawHeatmapImage(GridDrawLayerMan* container, GridDrawObj* obj, CMapStatus& status) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> renderer = GetTextureRenderer();
    if (!engine || !engine->m_camera || !renderer) return;
    const CZVDBID& id = container->m_id;
    const double steps = static_cast<double>(status.level) - static_cast<double>(id.m_cDataLevel);
    const float zoom = static_cast<float>(std::pow(2.0, steps));
    const double unit = 1.0 / std::pow(2.0, 18.0 - static_cast<double>(status.level));
    double left = id.m_rcBound.left;
    if (left < kWrapWest && status.centerX > kWrapEast)
        left += kWorldWidth;
    else if (left > kWrapEast && status.centerX < kWrapWest)
        left -= kWorldWidth;
    const double dx = left - status.centerX;
    const double dy = static_cast<double>(id.m_rcBound.bottom) - status.centerY;
    // A tile without heat map shows its default image n x n times.
    const int whole = static_cast<int>(steps);
    const bool copies = whole >= 1 && id.m_nIdKind != kQueryType;
    const int n = copies ? 1 << std::min(whole, 16) : 1;
    const int cellW = copies ? id.m_rcBound.Width() / n : 0;
    const int cellH = copies ? std::abs(id.m_rcBound.Height()) / n : 0;
    const _VPointF2 uv[4] = {{0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};
    for (int k = 0; k < obj->m_arrImages.GetSize(); ++k) {
        tagGridImage* image = obj->m_arrImages[k];
        if (!image) continue;
        ImageTextrueRes* entry = GetImageFromGroup(image->strKey);
        if (!entry) continue;
        if (!entry->texture) {
            entry = image->pImage ? AttachImageToGroup(image->strKey, image->pImage, false) : nullptr;
            if (!entry || !entry->texture) continue;
            image->pImage.reset();
        }
        const float x0 = image->sX, y0 = image->sY;
        const float w = zoom * static_cast<float>(entry->textureWidth) / static_cast<float>(n);
        const float h = zoom * static_cast<float>(entry->textureHeight) / static_cast<float>(n);
        const _VPointF3 quad[4] = {{x0, y0, 0.0f}, {x0, y0 + h, 0.0f}, {x0 + w, y0 + h, 0.0f}, {x0 + w, y0, 0.0f}};
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                _tavmo_vi::RenderMatrix model;
                model.setTranslatef(static_cast<float>((static_cast<double>(i) * cellW + dx) * unit),
                                    static_cast<float>((static_cast<double>(j) * cellH + dy) * unit), 0.0f);
                float mvp[16];
                engine->m_camera->getMVPMatrix(model, mvp);
                renderer->Draw(entry->texture, quad, uv, 4, 1.0f, 0, mvp);
            }
        }
    }
}

void CHeatmapLayer::ClearLayer() {
    {
        CVMutexLock lock(m_dataControl.Mutex());
        for (CHeatmapData& d : m_data) d.Release();
        for (int i = 0; i < m_pool.GetSize(); ++i) DestroyContainer(m_pool[i]);
        m_pool.RemoveAll();
    }
    Updata();
}

}  // namespace _tavmo_framework
