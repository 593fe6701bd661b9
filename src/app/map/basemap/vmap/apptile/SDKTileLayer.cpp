#include "app/map/basemap/vmap/apptile/SDKTileLayer.h"

#include <algorithm>
#include <cmath>

#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VMem.h"

VHRESULT IVSDKTileLayerFactory::CreateInstance(const CVString& iid, void** out) {
    return CreateLayerInstance<_tavmo_framework::CSDKTileLayer>(iid, out);
}

namespace _tavmo_framework {

namespace {

// Halves away from zero.
int RoundLevel(float level) {
    return static_cast<int>(level < 0.0f ? level - 0.5f : level + 0.5f);
}

void DestroyRecord(GridDrawLayerMan* record) {
    if (record) _tavmo_vi::VDelete(record);
}

}  // namespace

// --- Buffer ------------------------------------------------------------------

void CSDKTileData::Release() {
    m_nDeepest = 0;
    for (int i = 0; i < m_tiles.GetSize(); ++i)
        if (m_tiles[i]) m_tiles[i]->DecreaseRef();
    m_tiles.RemoveAll();
    m_ids.RemoveAll();
}

int CSDKTileData::AttachData(GridDrawLayerMan* record, int index, int) {
    if (!record) return 0;
    m_tiles.Add(record);
    m_nDeepest = std::max(m_nDeepest, record->m_arrGridDrawObjs.GetSize());
    if (index >= 0 && index < m_ids.GetSize()) m_ids.RemoveAt(index);
    return 1;
}

void CSDKTileData::AddData(CZVDBEntiySet* set, int) {
    if (!set || !m_layer) return;
    CVArray<CZVDBEntiy*>& entities = set->GetData();
    for (int e = 0; e < entities.GetSize(); ++e) {
        GridDrawLayerMan* record = BuildImageTileContainer(entities[e], m_layer, m_nDeepest);
        if (!record) continue;
        m_layer->m_nBuilt.fetch_add(1, std::memory_order_acq_rel);
        m_layer->AddSDKTileDataToPool(record);
        m_tiles.Add(record);
    }
}

// --- Layer -------------------------------------------------------------------

CSDKTileLayer::CSDKTileLayer() {
    m_levelLock.Create("sdktile_level_lock", 1);
    for (CSDKTileData& d : m_data) {
        d.m_layer = this;
        d.m_pOwnerLayer = this;
    }
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], &m_data[2]);
    m_engine.SetTileLayerID(reinterpret_cast<unsigned long>(this));
    Show(0);
}

CSDKTileLayer::~CSDKTileLayer() {
    ClearLayer();
    m_pool.RemoveAll();
    for (CSDKTileData& d : m_data) d.Release();
    m_engine.Release();
}

VHRESULT CSDKTileLayer::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid.Compare(CVString(kInterfaceId)) != 0) return _tavmo_vi::V_E_NOTIMPL;
    AddRef();
    *out = static_cast<CBaseLayer*>(this);
    return _tavmo_vi::V_S_OK;
}

void CSDKTileLayer::SetDataCallBackFunc(VLayerDataCallback fn) {
    CVMutexLock lock(m_dataControl.Mutex());
    m_callback = fn;
    m_engine.SetDataCallBackFunc(fn);
}

int CSDKTileLayer::InitSDKTileDataEngine(CVBundle& b) {
    const int source = b.GetInt(CVString("datasource"));
    if (source < 0 || source > 2) return m_nEngineReady.load(std::memory_order_acquire);
    CVMutexLock lock(m_dataControl.Mutex());
    CVMutexLock levels(m_levelLock);
    int ready = 0;
    if (source == 1) {
        const CVString* url = b.GetString(CVString("url"));
        const CVString* root = b.GetString(CVString("tmpdataroot"));
        if (url && root && !url->IsEmpty() && !root->IsEmpty())
            ready = m_engine.Init(*root, *url, 1, b.GetInt(CVString("sdktiletmpmax")));
    } else {
        ready = m_engine.Init(CVString(""), CVString(""), source, 0);
    }
    m_nEngineReady.store(ready, std::memory_order_release);
    return ready;
}

int CSDKTileLayer::UpdateSDKTilePara(CVBundle& b) {
    const int maxLevel = b.GetInt(CVString("maxlevel"));
    const int minLevel = b.GetInt(CVString("minlevel"));
    CVMutexLock lock(m_dataControl.Mutex());
    CVMutexLock levels(m_levelLock);
    if (minLevel <= maxLevel && minLevel > 2) {
        m_fMinLevel = static_cast<float>(minLevel);
        m_fMaxLevel = static_cast<float>(maxLevel);
    }
    m_rcBound = CVRect(b.GetInt(CVString("rectl")), b.GetInt(CVString("rectt")), b.GetInt(CVString("rectr")),
                       b.GetInt(CVString("rectb")));
    return 1;
}

int CSDKTileLayer::CleanSDKTileDataCache() {
    return m_engine.OnCommand(ZVDST_ACTION_CLEAN, nullptr, nullptr);
}

void CSDKTileLayer::SetSDKTileData(CVBundle& b) { m_engine.SetSDKTileData(b); }

void CSDKTileLayer::GetLevels(float& minLevel, float& maxLevel) {
    CVMutexLock levels(m_levelLock);
    minLevel = m_fMinLevel;
    maxLevel = m_fMaxLevel;
}

int CSDKTileLayer::GetTileRound(const tagQuadrangle& v, tagQuadrangle& out) {
    const int left = std::min({v.x0, v.x1, v.x2, v.x3}), right = std::max({v.x0, v.x1, v.x2, v.x3});
    const int bottom = std::min({v.y0, v.y1, v.y2, v.y3}), top = std::max({v.y0, v.y1, v.y2, v.y3});
    CVRect bound;
    {
        CVMutexLock levels(m_levelLock);
        bound = m_rcBound;
    }
    const int l = std::max(left, bound.left), r = std::min(right, bound.right);
    const int bt = std::max(bottom, bound.bottom), t = std::min(top, bound.top);
    if (bt >= t || l >= r) return 0;
    out = tagQuadrangle{l, bt, l, t, r, t, r, bt};
    return 1;
}

void CSDKTileLayer::GetSDKTileDataFromPool(CSDKTileData* buffer, int) {
    if (!buffer) return;
    AttachPooledContainers(m_pool, buffer->m_ids,
                           [buffer](GridDrawLayerMan* r, int i) { buffer->AttachData(r, i, 0); });
}

int CSDKTileLayer::LoadSDKTileData(CSDKTileData* buffer) {
    if (!buffer) return 0;
    int answered = 0;
    for (int i = 0; i < buffer->m_ids.GetSize();) {
        CZVDBID id = buffer->m_ids[i];
        CZVDBEntiySet* set = nullptr;
        if (!m_engine.GetBacks(&id, 1, set) || !set) {
            ++i;
            continue;
        }
        buffer->m_ids.RemoveAt(i);
        ++answered;
        if (set->GetData().GetSize() > 0) buffer->AddData(set, 0);
    }
    return answered;
}

void CSDKTileLayer::AddSDKTileDataToPool(GridDrawLayerMan* record) { PoolContainer(m_pool, record, m_nPoolLimit); }

int CSDKTileLayer::Reload(CMapStatus& status, bool setLimit) {
    auto* building = static_cast<CSDKTileData*>(m_dataControl.GetBufferData(DATA_BUILDING));
    if (!building) return 0;
    building->Release();
    tagQuadrangle view{status.geoBound[0].x, status.geoBound[0].y, status.geoBound[1].x, status.geoBound[1].y,
                       status.geoBound[2].x, status.geoBound[2].y, status.geoBound[3].x, status.geoBound[3].y};
    tagQuadrangle round{};
    if (!GetTileRound(view, round)) return 0;
    const int level = RoundLevel(status.level);
    if (level < 0 || level > 0xFFFF) return 0;
    if (!m_engine.GetIDSet(static_cast<unsigned short>(level), &round, building->m_ids, 1)) return 0;
    if (setLimit) m_nPoolLimit = std::min(2 * building->m_ids.GetSize(), kPoolMax);
    GetSDKTileDataFromPool(building, 0);
    LoadSDKTileData(building);
    return 1;
}

int CSDKTileLayer::Req(CMapStatus& status) {
    if (!m_nEngineReady.load(std::memory_order_acquire)) return 0;
    float minLevel = 0.0f, maxLevel = 0.0f;
    GetLevels(minLevel, maxLevel);
    if (status.level < minLevel || status.level > maxLevel) return 0;
    const int need = IsNeedLoad(status);
    if (need == LOAD_SWAP_PENDING) {
        Continue(16);
        return 1;
    }
    int loaded = 0;
    int unanswered = 0;
    {
        CVMutexLock lock(m_dataControl.Mutex());
        if (need == LOAD_NONE) {
            // The shown buffer is the GL thread's; its id list is only read.
            auto* shown = static_cast<CSDKTileData*>(m_dataControl.GetBufferData(DATA_SHOWN));
            if (!shown || shown->m_ids.GetSize() == 0) return 0;
        } else {
            SetNeedLoadState(LOAD_NONE);
        }
        loaded = Reload(status, need != LOAD_NONE);
        auto* building = static_cast<CSDKTileData*>(m_dataControl.GetBufferData(DATA_BUILDING));
        if (loaded && building) unanswered = building->m_ids.GetSize();
    }
    // Asks the controller for a frame: outside the layer's locks.
    if (loaded) m_dataControl.SwapBuffers();
    if (unanswered > 0 && m_engine.GetDataSet().GetDataSource() == 2) AskAgainLater();
    return loaded;
}

void CSDKTileLayer::AskAgainLater() {
    if (m_bAskAgainPosted.exchange(true)) return;
    CMapControlLink::Pin pin = PinMapControl();
    auto* ctl = dynamic_cast<CVMapControl*>(pin.get());
    if (!ctl) {
        m_bAskAgainPosted.store(false);
        return;
    }
    AddRef();
    std::shared_ptr<CSDKTileLayer> ref(this, [](CSDKTileLayer* l) { l->Release(); });
    // Once the open request has closed, the next tile waiting is asked.
    ctl->Invoke(
        static_cast<long long>(CZVDSTDataSet::kAsyncOpenMs) + 100,
        [ref] {
            ref->m_bAskAgainPosted.store(false);
            ref->Updata();
        },
        "sdktile_ask_again");
}

void CSDKTileLayer::Draw(CMapStatus& status, DRAW_TYPE) {
    if (!IsShown() || !GetRenderEngine() || !m_nEngineReady.load(std::memory_order_acquire)) return;
    float minLevel = 0.0f, maxLevel = 0.0f;
    GetLevels(minLevel, maxLevel);
    if (status.level < minLevel || status.level > maxLevel) return;
    int wait = 0;
    auto* shown = static_cast<CSDKTileData*>(m_dataControl.GetShowData(status, wait));
    if (!shown || shown->m_tiles.GetSize() == 0 || shown->m_nDeepest == 0) return;
    for (int a = 0; a < shown->m_nDeepest; ++a) {
        for (int i = 0; i < shown->m_tiles.GetSize(); ++i) {
            GridDrawLayerMan* record = shown->m_tiles[i];
            if (!record || record->m_arrGridDrawObjs.GetSize() <= a || record->IsEmpty()) continue;
            GridDrawObj* obj = record->m_arrGridDrawObjs[a];
            if (obj && obj->m_nType == GridDrawObj::kImageLayer && obj->m_arrImages.GetSize() > 0)
                DrawSDKTileImage(record, obj, status);
        }
    }
}

void CSDKTileLayer::DrawSDKTileImage(GridDrawLayerMan* record, GridDrawObj* obj, CMapStatus& status) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = GetRenderEngine();
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> renderer = GetTextureRenderer();
    if (!engine || !engine->m_camera || !renderer) return;
    for (int i = 0; i < obj->m_arrImages.GetSize(); ++i) {
        tagGridImage* image = obj->m_arrImages[i];
        if (!image) continue;
        ImageTextrueRes* entry = GetImageFromGroup(image->strKey);
        if (!entry) continue;
        if (!entry->texture) {
            entry = image->pImage ? AttachImageToGroup(image->strKey, image->pImage, false) : nullptr;
            if (!entry || !entry->texture) continue;
            image->pImage.reset();
        }
        double x = record->m_id.m_rcBound.left;
        if (x < kWrapWest && status.centerX > kWrapEast)
            x += kWorldWidth;
        else if (x > kWrapEast && status.centerX < kWrapWest)
            x -= kWorldWidth;
        const float dx = static_cast<float>(x - status.centerX);
        const float dy = static_cast<float>(record->m_id.m_rcBound.bottom - status.centerY);
        const float k = static_cast<float>(1.0 / std::pow(2.0, 18.0 - static_cast<double>(status.level)));
        const float s = static_cast<float>(
            std::pow(2.0, static_cast<double>(status.level) - static_cast<double>(record->m_id.m_cDataLevel)));
        _tavmo_vi::RenderMatrix model;
        model.setTranslatef(dx * k, dy * k, 0.0f);
        float mvp[16];
        engine->m_camera->getMVPMatrix(model, mvp);
        const float x0 = image->sX, y0 = image->sY;
        const float w = s * static_cast<float>(entry->textureWidth), h = s * static_cast<float>(entry->textureHeight);
        const _VPointF3 quad[4] = {{x0, y0, 0.0f}, {x0, y0 + h, 0.0f}, {x0 + w, y0 + h, 0.0f}, {x0 + w, y0, 0.0f}};
        const _VPointF2 uv[4] = {{0.0f, 1.0f}, {0.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 1.0f}};
        renderer->Draw(entry->texture, quad, uv, 4, 1.0f, 0, mvp);
    }
}

void CSDKTileLayer::ClearLayer() {
    {
        CVMutexLock lock(m_dataControl.Mutex());
        for (CSDKTileData& d : m_data) d.Release();
        for (int i = 0; i < m_pool.GetSize(); ++i) DestroyRecord(m_pool[i]);
        m_pool.RemoveAll();
    }
    Updata();
}

}  // namespace _tavmo_framework
