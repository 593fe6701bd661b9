// The tile layer's requests: the view's tile ids from the data engine, the
// building buffer filled from the pool, by load tasks and by thumbnails,
// then swapped towards the screen.
#include <algorithm>

#include "app/map/basemap/vgridlayer/GridLayer.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/android/VMsgNavi.h"

namespace _tavmo_framework {

namespace {

constexpr unsigned int kFirstLoadMessage = 790;
// With at most this many tiles missing and all of them held by the engine,
// the load's short wait brings them: no thumbnail is built.
constexpr int kFewMissing = 8;

tagQuadrangle QuadOf(const CMapStatus& s) {
    const CVPoint* g = s.geoBound;
    return tagQuadrangle{g[0].x, g[0].y, g[1].x, g[1].y, g[2].x, g[2].y, g[3].x, g[3].y};
}

bool SameQuad(const tagQuadrangle& a, const tagQuadrangle& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1 && a.x2 == b.x2 && a.y2 == b.y2 &&
           a.x3 == b.x3 && a.y3 == b.y3;
}

CVMapControl* ControlOf(const CMapControlLink::Pin& pin) { return dynamic_cast<CVMapControl*>(pin.get()); }

// Makes the request context current for one request.
class ContextScope {
public:
    explicit ContextScope(const std::shared_ptr<CZVDBReqContext>& ctx) { CZVDBReqContext::SetCurrentContext(ctx); }
    ~ContextScope() { CZVDBReqContext::SetCurrentContext(std::shared_ptr<CZVDBReqContext>()); }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;
};

}  // namespace

bool CGridLayer::LowMemory() const {
    CMapControlLink::Pin pin = m_mapControl.Get();
    CVMapControl* control = ControlOf(pin);
    return control && control->IsLowMemory();
}

bool CGridLayer::NaviQuery() const {
    CMapControlLink::Pin pin = m_mapControl.Get();
    CVMapControl* control = ControlOf(pin);
    if (!control || !control->IsNaviMode()) return false;
    const int mode = control->GetNaviStatus().naviState();
    return mode != 0 && mode != 5;
}

void CGridLayer::SetPoolCapacity(int capacity) {
    CVMutexLock lock(m_poolMutex);
    m_poolCapacity = capacity;
}

int CGridLayer::Req(CMapStatus& status) {
    IVMapDataengineInterface* engine = DataEngine();
    if (!engine) return 0;
    const int need = IsNeedLoad(status);
    if (need == LOAD_NONE) return 0;
    if (need == LOAD_SWAP_PENDING && BoundUpdating()) return 0;
    ContextScope scope(m_reqContext);
    const int limit = LowMemory() ? kLowMemoryRequestLimit : kRequestLimit;
    IVStyleInterface* style = GetStyle();
    engine->SetSceneType(style ? style->GetMapSceneAttr() : 0);
    if (need != LOAD_CHANGED && need != LOAD_RESTED && need != LOAD_UPDATE && need != LOAD_SWAP_PENDING) return 0;

    SetNeedLoadState(LOAD_NONE);
    if (need == LOAD_SWAP_PENDING) m_dataControl.CancelSwap();
    auto* data = static_cast<CGridData*>(m_dataControl.GetBufferData(DATA_BUILDING));
    if (!data) return 0;
    data->Release();
    data->m_scene = GetSceneMode();
    const auto level = static_cast<unsigned short>(CGridData::RoundLevel(status.level));
    switch (need) {
        case LOAD_CHANGED:
            return ReqChanged(status, *data, level, limit);
        case LOAD_RESTED:
            return ReqNaviReload(status, *data, level);
        case LOAD_UPDATE:
            return ReqUpdate(status, *data, level);
        default:
            return ReqSwapPending(status, *data, level);
    }
}

int CGridLayer::QueryViewIds(CGridData& data, unsigned short level, tagQuadrangle& quad, int navi) {
    if (!DataEngine()->GetIDSet(static_cast<EZVDEQueryType>(m_queryType), level, &quad, data.m_arrMissingIds, navi,
                                nullptr, 0, nullptr))
        return 0;
    m_nLastIdCount = data.m_arrMissingIds.GetSize();
    return 1;
}

void CGridLayer::PoolLoadAndStandIn(CGridData& data, unsigned short level, tagQuadrangle& quad) {
    GetGridDataFromPool(&data, 0);
    LoadMapData(&data);
    if (data.m_arrMissingIds.GetSize() > 0 && QueryThumbIds(data, level, quad)) GetGridDataFromPool(&data, 1);
}

bool CGridLayer::QueryThumbIds(CGridData& data, unsigned short level, tagQuadrangle& quad) {
    return DataEngine()->GetIDTab(static_cast<EZVDEQueryType>(m_queryType), level, &quad, data.m_arrMissingIds,
                                  data.m_arrThumbIds, nullptr) != 0;
}

void CGridLayer::FinishReq(CGridData& data) {
    GetGridDataFromOldPool(&data);
    CheckFirstLoaded(&data);
    m_dataControl.SwapBuffers();
}

int CGridLayer::ReqChanged(CMapStatus& status, CGridData& data, unsigned short level, int limit) {
    IVMapDataengineInterface* engine = DataEngine();
    const auto kind = static_cast<EZVDEQueryType>(m_queryType);
    tagQuadrangle quad = QuadOf(status);
    RenewMapExtBound(status);
    if (!QueryViewIds(data, level, quad, NaviQuery() ? 1 : 0)) return 0;
    SetPoolCapacity(std::max(2 * m_nLastIdCount, limit));
    GetGridDataFromPool(&data, 0);
    const int all = engine->IsExisted(kind, data.m_arrMissingIds);
    if (all == 0 || data.m_arrMissingIds.GetSize() > kFewMissing) {
        LoadMapData(&data);
        if (QueryThumbIds(data, level, quad)) {
            SetPoolCapacity(std::max(m_poolCapacity + 2 * data.m_arrThumbIds.GetSize(), limit));
            GetGridDataFromPool(&data, 1);
            if (all == 0) LoadThumbnailMapData(&data);
        }
    } else {
        LoadMapData(&data);
        if (data.m_arrMissingIds.GetSize() > 0 && QueryThumbIds(data, level, quad)) GetGridDataFromPool(&data, 1);
    }
    FinishReq(data);
    return 1;
}

int CGridLayer::ReqNaviReload(CMapStatus& status, CGridData& data, unsigned short level) {
    IVMapDataengineInterface* engine = DataEngine();
    const auto kind = static_cast<EZVDEQueryType>(m_queryType);
    tagQuadrangle quad = QuadOf(status);
    tagQuadrangle second = quad;
    {
        CMapControlLink::Pin pin = m_mapControl.Get();
        if (CVMapControl* control = ControlOf(pin)) second = QuadOf(control->GetDrawStatus());
    }
    RenewMapExtBound(status);
    if (!QueryViewIds(data, level, quad, 1)) return 0;
    CVArray<CZVDBID> extra;
    if (!SameQuad(quad, second)) {
        CVArray<CZVDBID> list;
        if (engine->GetIDSet(kind, level, &second, list, 0, nullptr, 0, nullptr)) {
            for (int i = 0; i < list.GetSize(); ++i) {
                bool inView = false;
                for (int k = 0; k < data.m_arrMissingIds.GetSize() && !inView; ++k)
                    inView = list[i] == data.m_arrMissingIds[k];
                if (!inView) extra.Add(list[i]);
            }
        }
    }
    PoolLoadAndStandIn(data, level, quad);
    if (extra.GetSize() > 0) {
        // The pooled tiles of the second view stand in as view tiles; their
        // ids are not loaded.
        std::swap(extra, data.m_arrMissingIds);
        GetGridDataFromPool(&data, 0);
        std::swap(extra, data.m_arrMissingIds);
    }
    FinishReq(data);
    return 1;
}

int CGridLayer::ReqUpdate(CMapStatus& status, CGridData& data, unsigned short level) {
    IVMapDataengineInterface* engine = DataEngine();
    const auto kind = static_cast<EZVDEQueryType>(m_queryType);
    tagQuadrangle quad = QuadOf(status);
    RenewMapExtBound(status);
    if (!QueryViewIds(data, level, quad, 1)) return 0;
    GetGridDataFromPool(&data, 0);
    LoadMapData(&data);
    if (data.m_arrMissingIds.GetSize() > 0 && QueryThumbIds(data, level, quad)) {
        GetGridDataFromPool(&data, 1);
        if (engine->IsExisted(kind, data.m_arrMissingIds) == 0) LoadThumbnailMapData(&data);
    }
    FinishReq(data);
    return 1;
}

int CGridLayer::ReqSwapPending(CMapStatus& status, CGridData& data, unsigned short level) {
    tagQuadrangle quad = QuadOf(status);
    if (!QueryViewIds(data, level, quad, 0)) return 0;
    PoolLoadAndStandIn(data, level, quad);
    FinishReq(data);
    if (data.m_arrMissingIds.GetSize() == 0) NotifyTileArrived();
    return 1;
}

void CGridLayer::RenewMapExtBound(CMapStatus& status) {
    int left = m_extBound[0].x, right = left, bottom = m_extBound[0].y, top = bottom;
    for (const CVPoint& p : m_extBound) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        bottom = std::min(bottom, p.y);
        top = std::max(top, p.y);
    }
    bool inside = status.level == m_extMapStatus.level;
    for (int i = 0; i < 4 && inside; ++i) {
        const CVPoint& p = status.geoBound[i];
        inside = p.x >= left && p.x <= right && p.y >= bottom && p.y <= top;
    }
    if (inside) return;
    for (int i = 0; i < 4; ++i) m_extBound[i] = status.geoBound[i];
    m_extMapStatus = status;
}

int CGridLayer::LoadThumbnailMapData(CGridData* data) {
    IVMapDataengineInterface* engine = DataEngine();
    if (!data || !engine || BoundUpdating() || data->m_arrThumbIds.GetSize() == 0) return 0;
    int built = 0;
    int i = 0;
    while (i < data->m_arrThumbIds.GetSize()) {
        CZVDBEntiySet* set =
            engine->GetBacks(static_cast<EZVDEQueryType>(m_queryType), &data->m_arrThumbIds[i], 1, nullptr);
        if (!set) {
            ++i;
            continue;
        }
        // The next id takes index i.
        data->m_arrThumbIds.RemoveAt(i);
        if (set->GetData().GetSize() > 0) data->AddData(set, static_cast<EMAPSTYLEMODE>(m_mapStyle), 1, this);
        VDelete(set);
        ++built;
    }
    return built;
}

void CGridLayer::CheckFirstLoaded(CGridData* data) {
    if (!data || !GetFirstLoadReport() || m_bFirstLoadPosted) return;
    if (data->m_arrMissingIds.GetSize() != 0 || data->m_arrTiles.GetSize() == 0) return;
    m_bFirstLoadPosted = 1;
    _tavmo_vi::vi_navi::CVMsg::PostMessage(kFirstLoadMessage, 1, 0);
}

}  // namespace _tavmo_framework
