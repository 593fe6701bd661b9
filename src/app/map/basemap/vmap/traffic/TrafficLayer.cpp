#include "app/map/basemap/vmap/traffic/TrafficLayer.h"

#include <cJSON.h>

#include "app/base/location/CloudControl.h"
#include "app/map/basemap/datacfg/ZVDCUserdat.h"
#include "app/map/basemap/drawobj/LineDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/comserver/VComServer.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/traffic/ZVDEDataITS.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"

namespace _tavmo_framework {

namespace {

tagQuadrangle QuadOf(const CMapStatus& s) {
    const CVPoint* g = s.geoBound;
    return tagQuadrangle{g[0].x, g[0].y, g[1].x, g[1].y, g[2].x, g[2].y, g[3].x, g[3].y};
}

// The thread's current request context is reset on every way out.
struct ContextScope {
    explicit ContextScope(const std::shared_ptr<CZVDBReqContext>& ctx) { CZVDBReqContext::SetCurrentContext(ctx); }
    ~ContextScope() { CZVDBReqContext::SetCurrentContext(nullptr); }
    ContextScope(const ContextScope&) = delete;
    ContextScope& operator=(const ContextScope&) = delete;
};

}  // namespace

// ---- buffer ----

void CTrafficData::Release() {
    for (int i = 0; i < m_arrTiles.GetSize(); ++i)
        if (m_arrTiles[i]) m_arrTiles[i]->DecreaseRef();
    m_arrTiles.RemoveAll();
    m_arrIds.RemoveAll();
    m_nMaxLayers = 0;
}

void CTrafficData::AttachData(int at, GridDrawLayerMan* man) {
    if (m_arrTiles.Add(man) < 0) man->DecreaseRef();
    m_arrIds.RemoveAt(at);
}

void CTrafficData::AddData(CZVDBEntiySet* set, EMAPSTYLEMODE style) {
    if (!set || !m_pLayer) return;
    const EMAPSCENE scene = m_pLayer->ControllerScene();
    CVArray<CZVDBEntiy*>& entities = set->GetData();
    for (int e = 0; e < entities.GetSize(); ++e) {
        CZVDBEntiy* entity = entities[e];
        if (!entity) continue;
        CVArray<CZVDBGeoLayer*> backs;
        entity->GetBacks(backs);
        if (backs.GetSize() == 0 && entity->m_bNoData == 0) continue;
        if (backs.GetSize() > m_nMaxLayers) m_nMaxLayers = backs.GetSize();
        GridDrawLayerMan* man = VNEW(GridDrawLayerMan);
        if (!man) break;
        const CZVDBID& id = entity->GetID();
        man->m_id = id;
        man->m_fAlpha = 1.0f;
        const _VDPoint origin{static_cast<double>(id.m_rcBound.left), static_cast<double>(id.m_rcBound.bottom)};
        for (int i = 0; i < backs.GetSize(); ++i) {
            CZVDBGeoLayer* geo = backs[i];
            if (!geo) continue;
            geo->m_nDrawOrder = static_cast<uint32_t>(CTrafficLayer::kDrawOrder);
            if (geo->m_nType != CTrafficLayer::kLineLayerType) continue;
            CLineDrawObj* line = VNEW(CLineDrawObj);
            if (!line) continue;
            line->Init(origin, m_pLayer, static_cast<unsigned int>(id.m_cDataLevel), CTrafficLayer::kDrawOrder);
            line->m_nGroupKey = geo->m_nType;
            line->m_cShowLevel = id.m_cGroupFirstLevel;
            line->m_cLevel = id.m_cReqLevel;
            line->Calculate(geo, static_cast<unsigned int>(id.m_cReqLevel), style, scene);
            if (man->m_arrDrawObjs.Add(line) < 0) VDelete(line);
        }
        man->m_bEmpty = man->m_arrDrawObjs.GetSize() == 0;
        m_pLayer->AddGridDataToPool(man);
        if (m_arrTiles.Add(man) < 0) man->DecreaseRef();
    }
}

// ---- life ----

CTrafficLayer::CTrafficLayer() {
    m_parkLock.Create("traffic_park", 1);
    for (CTrafficData& d : m_data) {
        d.m_pLayer = this;
        d.m_pOwnerLayer = this;
    }
    m_bShow.store(1);
    m_dataControl.InitDataControl(&m_data[0], &m_data[1], &m_data[2]);
    InitCloudControl();
    m_context = std::make_shared<CZVDBReqContext>();
}

CTrafficLayer::~CTrafficLayer() {
    for (CTrafficData& d : m_data) d.Release();
    for (int i = 0; i < m_pool.GetSize(); ++i) Park(m_pool[i]);
    m_pool.RemoveAll();
    FreeParked(true);
    m_context.reset();
}

void CTrafficLayer::InitCloudControl() {
    CVComServer::ComRegist(CVString(kCloudControlClassId), &IVCloudControlFactory::CreateInstance);
    void* cloud = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kCloudControlClassId), CVString(kCloudControlInterfaceId), &cloud) ==
        V_S_OK)
        m_pCloudControl = cloud;
    // The component would take this layer's observer under "switch"; none
    // exists in this build.
    if (!m_pCloudControl) _tavmo_vi::CVLog::LogTag(2, "traffic", "%s", "InitCloudControlCom failed");
}

VHRESULT CTrafficLayer::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid != CVString(kInterfaceId)) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVTrafficlayerInterface*>(this);
    return V_S_OK;
}

EMAPSCENE CTrafficLayer::ControllerScene() {
    CMapControlLink::Pin pin = PinMapControl();
    auto* control = dynamic_cast<CVMapControl*>(pin.get());
    return static_cast<EMAPSCENE>(control ? control->GetAppliedScene() : 0);
}

// ---- requests ----

int CTrafficLayer::AskIds(CMapStatus& status, CTrafficData* data, int request, int level) {
    tagQuadrangle quad = QuadOf(status);
    if (!request)
        return Engine()->GetIDSet(ZVDE_QUERY_ITS, static_cast<unsigned short>(level), &quad, data->m_arrIds, 0,
                                  nullptr, 0, nullptr);
    CVBundle bundle;
    bundle.SetBool(CVString("bForceReq"), m_bForce.load(std::memory_order_acquire) != 0);
    return Engine()->GetIDSet(ZVDE_QUERY_ITS, static_cast<unsigned short>(level), &quad, data->m_arrIds, 1, &bundle,
                              0, nullptr);
}

int CTrafficLayer::Req(CMapStatus& status) {
    const int level = RoundLevel(status.level);
    if (level <= 6 || !Engine()) return 0;
    ContextScope scope(m_context);
    const EMAPSTYLEMODE style = static_cast<EMAPSTYLEMODE>(m_nTrafficStyle.load(std::memory_order_acquire));
    if (IsNeedLoad(status)) {
        SetNeedLoadState(0);
        auto* building = static_cast<CTrafficData*>(m_dataControl.GetBufferData(DATA_BUILDING));
        if (!building) return 1;
        building->Release();
        const int ok = AskIds(status, building, 1, level);
        m_bForce.store(0, std::memory_order_release);
        if (!ok) return 0;
        GetGridDataFromPool(building);
        for (int i = 0; i < building->m_arrIds.GetSize();) {
            CZVDBID id = building->m_arrIds[i];
            CZVDBEntiySet* set = Engine()->GetBacks(ZVDE_QUERY_ITS, &id, 1, nullptr);
            if (!set) {
                ++i;
                continue;
            }
            building->m_arrIds.RemoveAt(i);
            if (set->GetData().GetSize() < 1) continue;
            if (m_bNotice.exchange(0, std::memory_order_acq_rel)) {
                CMapControlLink::Pin pin = PinMapControl();
                _tavmo_vi::vi_map::CVMsg::PostMessage(kDataMessage, kFirstDataCode, 0, pin.get());
            }
            building->AddData(set, style);
        }
        m_dataControl.SwapBuffers();
        return 1;
    }
    if (!IsShown()) return 0;
    {
        // The GL thread switches the shown buffer under this mutex.
        CVMutexLock lock(m_dataControl.Mutex());
        auto* shown = static_cast<CTrafficData*>(m_dataControl.GetBufferData(DATA_SHOWN));
        if (!shown || shown->m_arrIds.GetSize() == 0) return 0;
    }
    auto* building = static_cast<CTrafficData*>(m_dataControl.GetBufferData(DATA_BUILDING));
    if (!building) return 0;
    building->Release();
    if (!AskIds(status, building, 0, level)) return 0;
    GetGridDataFromPool(building);
    while (building->m_arrIds.GetSize() > 0) {
        CZVDBID id = building->m_arrIds[0];
        building->m_arrIds.RemoveAt(0);
        CZVDBEntiySet* set = Engine()->GetBacks(ZVDE_QUERY_ITS, &id, 1, nullptr);
        if (set && set->GetData().GetSize() > 0) building->AddData(set, style);
    }
    m_dataControl.SwapBuffers();
    return 1;
}

// ---- pool ----

void CTrafficLayer::GetGridDataFromPool(CTrafficData* data) {
    for (int i = 0; i < data->m_arrIds.GetSize();) {
        int found = -1;
        for (int p = 0; p < m_pool.GetSize() && found < 0; ++p)
            if (m_pool[p] && m_pool[p]->m_id == data->m_arrIds[i]) found = p;
        if (found < 0) {
            ++i;
            continue;
        }
        GridDrawLayerMan* man = m_pool[found];
        man->IncreaseRef();
        data->AttachData(i, man);
        m_pool.RemoveAt(found);
        m_pool.InsertAt(0, man);
    }
}

void CTrafficLayer::AddGridDataToPool(GridDrawLayerMan* man) {
    if (!man) return;
    man->IncreaseRef();
    m_pool.InsertAt(0, man);
    while (m_pool.GetSize() > 1) {
        GridDrawLayerMan* last = m_pool[m_pool.GetSize() - 1];
        if (!last || last->GetRef() != 0) break;
        m_pool.RemoveAt(m_pool.GetSize() - 1);
        Park(last);
    }
}

void CTrafficLayer::Park(GridDrawLayerMan* man) {
    if (!man) return;
    CVMutexLock lock(m_parkLock);
    m_parked.push_back(man);
}

void CTrafficLayer::FreeParked(bool all) {
    std::vector<GridDrawLayerMan*> dead;
    {
        CVMutexLock lock(m_parkLock);
        std::vector<GridDrawLayerMan*> kept;
        for (GridDrawLayerMan* man : m_parked) (all || man->GetRef() <= 0 ? dead : kept).push_back(man);
        m_parked.swap(kept);
    }
    for (GridDrawLayerMan* man : dead) VDelete(man);
}

int CTrafficLayer::ParkedCount() {
    CVMutexLock lock(m_parkLock);
    return static_cast<int>(m_parked.size());
}

// ---- memory ----

void CTrafficLayer::RecycleMemory(int all) {
    if (all || !IsShown()) {
        ClearLayer();
        if (Engine()) Engine()->RecycleMemory(ZVDE_QUERY_ITS, 0);
        return;
    }
    for (int i = m_pool.GetSize() - 1; i >= 0; --i) {
        GridDrawLayerMan* man = m_pool[i];
        if (man && man->GetRef() != 0) continue;
        m_pool.RemoveAt(i);
        Park(man);
    }
}

void CTrafficLayer::ClearLayer() {
    if (auto* building = static_cast<CTrafficData*>(m_dataControl.GetBufferData(DATA_BUILDING))) building->Release();
    {
        // The shown buffer belongs to the GL thread: it releases it at its
        // next GetDrawObjs, before it switches in what is ready.
        CVMutexLock lock(m_dataControl.Mutex());
        if (auto* ready = static_cast<CTrafficData*>(m_dataControl.GetBufferData(DATA_READY))) ready->Release();
        m_bClearShown.store(1, std::memory_order_release);
    }
    for (int i = 0; i < m_pool.GetSize(); ++i) Park(m_pool[i]);
    m_pool.RemoveAll();
    if (m_context) m_context->SetLastRequest(nullptr, 0);
}

// ---- drawing ----

void CTrafficLayer::GetDrawObjs(CVArray<CDrawObj*, CDrawObj*>& out, CMapStatus& status, DRAW_TYPE) {
    if (m_bClearShown.exchange(0, std::memory_order_acq_rel)) {
        // The run loop reads the shown buffer's pending ids under this mutex.
        CVMutexLock lock(m_dataControl.Mutex());
        if (auto* shown = static_cast<CTrafficData*>(m_dataControl.GetBufferData(DATA_SHOWN))) shown->Release();
    }
    // The frame that drew them has ended.
    FreeParked(false);
    if (!IsShown()) {
        ReleaseImageRes();
        return;
    }
    if (RoundLevel(status.level) <= 6) return;
    int wait = 0;
    auto* shown = static_cast<CTrafficData*>(m_dataControl.GetShowData(status, wait));
    if (!shown) return;
    bool navigating = false;
    {
        CMapControlLink::Pin pin = PinMapControl();
        const int mode = status.naviStatus.naviState();
        navigating = pin && pin->IsNaviMode() && mode != 0 && mode != 5;
    }
    const bool deferred = m_bDepth.load(std::memory_order_acquire) != 0 && g_bTrafficNeedDepth.load() != 0 &&
                          !navigating && status.level >= kDeferredLevel;
    for (int i = 0; i < shown->m_arrTiles.GetSize(); ++i) {
        GridDrawLayerMan* man = shown->m_arrTiles[i];
        if (!man) continue;
        for (int k = 0; k < man->m_arrDrawObjs.GetSize(); ++k) {
            CDrawObj* obj = man->m_arrDrawObjs[k];
            if (!obj) continue;
            obj->m_bDeferred = deferred;
            out.Add(obj);
        }
    }
}

// ---- settings ----

int CTrafficLayer::StyleForMode(int mode, int current) {
    switch (mode) {
        case 1:
        case 11:
            return 3;
        case 2:
        case 3:
        case 10:
            return 4;
        case 4:
            return 8;
        case 5:
            return 11;
        case 9:
            return 19;
        default:
            return current;
    }
}

void CTrafficLayer::SetStyleMode(EMAPSTYLEMODE mode) {
    CBaseLayer::SetStyleMode(mode);
    const int current = m_nTrafficStyle.load(std::memory_order_acquire);
    m_nTrafficStyle.store(StyleForMode(static_cast<int>(GetStyleMode()), current), std::memory_order_release);
}

int CTrafficLayer::SetItsPreTime(int week, int hour, int minute) {
    if (!Engine()) return 0;
    m_nWeek.store(week);
    m_nHour.store(hour);
    m_nMinute.store(minute);
    auto* its = dynamic_cast<CZVDEDataITS*>(Engine()->GetIts());
    if (!its) return 0;
    its->SetTime(week, hour, minute);
    return 1;
}

void CTrafficLayer::GetItsPreTime(int& week, int& hour, int& minute) {
    week = m_nWeek.load();
    hour = m_nHour.load();
    minute = m_nMinute.load();
}

void CTrafficLayer::ForceWebReq() {
    m_bForce.store(1, std::memory_order_release);
    m_bNotice.store(1, std::memory_order_release);
}

int CTrafficLayer::CloudUpdate(CVString& message, int&) {
    // UTF-8 takes at most three bytes per UTF-16 unit.
    std::vector<char> utf8(static_cast<size_t>(message.GetLength()) * 3 + 1);
    _tavmo_vi::CVCMMap::UnicodeToUtf8(message, utf8.data(), static_cast<int>(utf8.size()));
    cJSON* root = cJSON_Parse(utf8.data());
    if (!root) return 0;
    const cJSON* content = cJSON_GetObjectItemCaseSensitive(root, "content");
    const cJSON* depth = cJSON_IsObject(content) ? cJSON_GetObjectItemCaseSensitive(content, "traDepth") : nullptr;
    int taken = 0;
    if (depth) {
        const bool on = cJSON_IsNumber(depth) ? depth->valueint != 0 : cJSON_IsTrue(depth);
        m_bDepth.store(on ? 1 : 0, std::memory_order_release);
        taken = 1;
    }
    cJSON_Delete(root);
    return taken;
}

}  // namespace _tavmo_framework

VHRESULT IVTrafficFactory::CreateInstance(const CVString& iid, void** out) {
    return CreateLayerInstance<CTrafficLayer>(iid, out);
}
