#include "app/walk/logic/src/map/walk_navi_map_control.h"

#include <cmath>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "vi/vos/VTime.h"

namespace walk_navi {
namespace {

// How each layer is made, in creation order.
struct LayerRow {
    CVNaviLogicMapControl::LayerSlot slot;
    int type;
    const char* tag;
    int kind;  // 0 AddLayer, 1 InsertNavigationLayerAt, 2 InsertWalkNaviLayerAt
    int pos;
    EEXTENSIONUPDATATYPE updateType;
    unsigned interval;
    VLayerDataCallback cb;
};

const LayerRow* Rows(int& count) {
    using C = CVNaviLogicMapControl;
    static const LayerRow rows[] = {
        {C::kSlotNaviRoute, 1, "walknaviroute", 1, 2, static_cast<EEXTENSIONUPDATATYPE>(0), 0,
         &C::GetNaviRouteDataCallback},
        {C::kSlotIndoorRoute, 7, "walkindoorroute", 0, 0, static_cast<EEXTENSIONUPDATATYPE>(0), 0,
         &C::GetIndoorRouteDataCallback},
        {C::kSlotGuideLine, 2, "guideline", 0, 0, static_cast<EEXTENSIONUPDATATYPE>(0), 0,
         &C::GetGuideLineDataCallback},
        {C::kSlotStartDoorGuideLine, 3, "startinoordoorguideline", 0, 0, static_cast<EEXTENSIONUPDATATYPE>(0), 0,
         &C::GetStartIndoorDoorGuideLineDataCallback},
        {C::kSlotDestDoorGuideLine, 4, "destinoordoorguideline", 0, 0, static_cast<EEXTENSIONUPDATATYPE>(0), 0,
         &C::GetDestIndoorDoorGuideLineDataCallback},
        {C::kSlotWalkNavi, 5, "walknavi", 2, -1, static_cast<EEXTENSIONUPDATATYPE>(4), 200,
         &C::GetGuidePopLayerDataCallback},
        {C::kSlotNaviNode, 0, "navinode", 0, 0, static_cast<EEXTENSIONUPDATATYPE>(0), 0,
         &C::GetNaviNodeDataCallback},
        {C::kSlotArRoute, 9, "walkarroute", 0, 0, static_cast<EEXTENSIONUPDATATYPE>(0), 0,
         &C::GetArRouteDataCallback},
        {C::kSlotArNode, 10, "walkarnode", 0, 0, static_cast<EEXTENSIONUPDATATYPE>(0), 0,
         &C::GetArNodeDataCallback},
    };
    count = static_cast<int>(sizeof rows / sizeof rows[0]);
    return rows;
}

// The handle slot of a layer type, or -1.
int SlotOfType(int type) {
    switch (type) {
    case 0: return CVNaviLogicMapControl::kSlotNaviNode;
    case 1: return CVNaviLogicMapControl::kSlotNaviRoute;
    case 2: return CVNaviLogicMapControl::kSlotGuideLine;
    case 3: return CVNaviLogicMapControl::kSlotStartDoorGuideLine;
    case 4: return CVNaviLogicMapControl::kSlotDestDoorGuideLine;
    case 5: return CVNaviLogicMapControl::kSlotWalkNavi;
    case 7: return CVNaviLogicMapControl::kSlotIndoorRoute;
    case 9: return CVNaviLogicMapControl::kSlotArRoute;
    case 10: return CVNaviLogicMapControl::kSlotArNode;
    default: return -1;
    }
}

}  // namespace

float NormaliseAngle(float angle) {
    if (!std::isfinite(angle)) return 0.0f;
    float a = std::fmod(angle, 360.0f);
    if (a < 0.0f) a += 360.0f;
    if (a >= 360.0f) a = 0.0f;  // -1e-7 + 360 rounds to 360
    return a;
}

CVNaviLogicMapControl* CVNaviLogicMapControl::m_pclThis = nullptr;

CVMutex* CVNaviLogicMapControl::NewClassLock() {
    auto* m = new CVMutex();
    m->Create(static_cast<const char*>(nullptr));
    return m;
}

CVMutex& CVNaviLogicMapControl::ClassLock() {
    static CVMutex* lock = NewClassLock();
    return *lock;
}

CVNaviLogicMapControl::CVNaviLogicMapControl() {
    for (auto& h : m_layers) h.store(0);
    m_statusLock.Create("WalkMapStatus", 1);
}

CVNaviLogicMapControl::~CVNaviLogicMapControl() { RemoveAllLayers(); }

CVNaviLogicMapControl* CVNaviLogicMapControl::GetInstance() {
    CVMutexLock l(ClassLock());
    if (!m_pclThis) {
        m_pclThis = NNew<CVNaviLogicMapControl>(1, __FILE__, __LINE__);
        if (!m_pclThis) return nullptr;
    }
    ++m_pclThis->m_refCount;
    return m_pclThis;
}

int CVNaviLogicMapControl::Release() {
    int left;
    {
        CVMutexLock l(ClassLock());
        left = --m_refCount;
        if (left > 0) return left;
        if (m_pclThis == this) m_pclThis = nullptr;
    }
    // Unlisted: no data callback reaches it any more.
    NDelete(this);
    return 0;
}

void CVNaviLogicMapControl::PrepareToRelease() {
    CVMutexLock l(ClassLock());
    m_config.user = nullptr;
}

int CVNaviLogicMapControl::InitBaseMapControl(const _NLM_Config_t& config) {
    {
        CVMutexLock l(ClassLock());
        m_config = config;
    }
    m_mapController.store(config.mapController);
    return 1;
}

void CVNaviLogicMapControl::CreateLayer(IVMapbaseInterface* c, LayerSlot slot, AddKind kind, int pos,
                                        const char* tag, VLayerDataCallback cb, EEXTENSIONUPDATATYPE updateType,
                                        unsigned interval) {
    unsigned long h = 0;
    switch (kind) {
    case kAdd: h = c->AddLayer(cb, updateType, interval, CVString(tag)); break;
    case kInsertNavigation: h = c->InsertNavigationLayerAt(pos, cb, updateType, interval, CVString(tag)); break;
    case kInsertWalkNavi: h = c->InsertWalkNaviLayerAt(pos, cb, updateType, interval, CVString(tag)); break;
    }
    m_layers[slot].store(h);
    c->ShowLayers(h, 0);
    c->SetLayersClickable(h, 0);
}

int CVNaviLogicMapControl::Init(const _NLM_Config_t& config) {
    RemoveAllLayers();
    InitBaseMapControl(config);
    IVMapbaseInterface* c = Controller();
    if (!c) return 0;
    int n = 0;
    const LayerRow* rows = Rows(n);
    for (int i = 0; i < n; ++i) {
        const LayerRow& r = rows[i];
        CreateLayer(c, r.slot, static_cast<AddKind>(r.kind), r.pos, r.tag, r.cb, r.updateType, r.interval);
    }
    return 1;
}

unsigned long CVNaviLogicMapControl::HandleOfType(int type) const {
    const int slot = SlotOfType(type);
    return slot < 0 ? 0 : m_layers[slot].load();
}

unsigned long CVNaviLogicMapControl::GetLayerIdByType(int type) { return HandleOfType(type); }

int CVNaviLogicMapControl::ShowLayers(int type, int show) {
    IVMapbaseInterface* c = Controller();
    const unsigned long h = HandleOfType(type);
    if (!c || !h) return 0;
    if (type == NE_Map_Layer_WalkNavi)
        c->ShowWalkNaviLayer(show);
    else
        c->ShowLayers(h, show);
    return 1;
}

int CVNaviLogicMapControl::HideAllLayers() {
    if (!Controller()) return 0;
    for (int type = 0; type <= 10; ++type) ShowLayers(type, 0);
    return 1;
}

int CVNaviLogicMapControl::LayersIsShow(int type) {
    IVMapbaseInterface* c = Controller();
    const unsigned long h = HandleOfType(type);
    return c && h ? c->LayersIsShow(h) : 0;
}

int CVNaviLogicMapControl::UpdateLayers(int type) {
    IVMapbaseInterface* c = Controller();
    const unsigned long h = HandleOfType(type);
    if (!c || !h) return 0;
    c->UpdataLayers(h);
    return 1;
}

int CVNaviLogicMapControl::ClearLayer(int type) {
    IVMapbaseInterface* c = Controller();
    const unsigned long h = HandleOfType(type);
    if (!c || !h) return 0;
    c->ClearLayer(h);
    return 1;
}

int CVNaviLogicMapControl::SetFocus(int type, unsigned a, int b, CVBundle& bundle) {
    IVMapbaseInterface* c = Controller();
    const unsigned long h = HandleOfType(type);
    if (!c || !h) return 0;
    c->SetFocus(h, a, b, bundle);
    return 1;
}

int CVNaviLogicMapControl::SetDataUpdataType(int type, EEXTENSIONUPDATATYPE updateType, unsigned interval) {
    IVMapbaseInterface* c = Controller();
    const unsigned long h = HandleOfType(type);
    // Only a handle the controller still lists is taken for a layer.
    if (!c || !h || c->GetLayerPos(h) < 0) return 0;
    reinterpret_cast<CBaseLayer*>(h)->SetDataUpdataType(updateType, interval);
    return 1;
}

int CVNaviLogicMapControl::ShowBaseLayers(int show) {
    IVMapbaseInterface* c = Controller();
    if (!c) return 0;
    for (unsigned long id : {4ul, 5ul, 6ul, 7ul}) c->ShowLayers(id, show);
    return 1;
}

int CVNaviLogicMapControl::ShowArLayers(int show) {
    IVMapbaseInterface* c = Controller();
    if (!c) return 0;
    c->ShowLayers(m_layers[kSlotArRoute].load(), show);
    c->ShowLayers(m_layers[kSlotArNode].load(), show);
    return 1;
}

int CVNaviLogicMapControl::GetARRouteDirection(float& a, float& b, float& c) {
    IVMapbaseInterface* map = Controller();
    const unsigned long h = m_layers[kSlotArRoute].load();
    if (!map || !h || map->GetLayerPos(h) < 0) return 0;
    auto* layer = dynamic_cast<IVWalkArRouteLayerInterface*>(reinterpret_cast<CBaseLayer*>(h));
    if (!layer) return 0;
    layer->GetWalkARRouteDirection(a, b, c);
    return 1;
}

int CVNaviLogicMapControl::UpdateLayerByLayerID(unsigned long handle) {
    IVMapbaseInterface* c = Controller();
    if (!c) return 0;
    c->UpdataLayers(handle);
    return 1;
}

int CVNaviLogicMapControl::RemoveLayer(unsigned long handle) {
    IVMapbaseInterface* c = Controller();
    return c ? c->RemoveLayer(handle) : 0;
}

int CVNaviLogicMapControl::GetLayerPos(unsigned long handle) {
    IVMapbaseInterface* c = Controller();
    return c ? c->GetLayerPos(handle) : 0;
}

int CVNaviLogicMapControl::SetLayersClickable(unsigned long handle, int clickable) {
    IVMapbaseInterface* c = Controller();
    if (!c) return 0;
    c->SetLayersClickable(handle, clickable);
    return 1;
}

int CVNaviLogicMapControl::UpdataBaseLayers() {
    IVMapbaseInterface* c = Controller();
    if (!c) return 0;
    c->UpdataBaseLayers();
    return 1;
}

unsigned long CVNaviLogicMapControl::AddLayer(VLayerDataCallback cb, EEXTENSIONUPDATATYPE type, unsigned interval,
                                              CVString tag) {
    IVMapbaseInterface* c = Controller();
    return c ? c->AddLayer(cb, type, interval, tag) : 0;
}

unsigned long CVNaviLogicMapControl::InsertLayerAt(int pos, VLayerDataCallback cb, EEXTENSIONUPDATATYPE type,
                                                   unsigned interval, CVString tag) {
    IVMapbaseInterface* c = Controller();
    return c ? c->InsertLayerAt(pos, cb, type, interval, tag) : 0;
}

unsigned long CVNaviLogicMapControl::InsertNavigationLayerAt(int pos, VLayerDataCallback cb,
                                                             EEXTENSIONUPDATATYPE type, unsigned interval,
                                                             CVString tag) {
    IVMapbaseInterface* c = Controller();
    return c ? c->InsertNavigationLayerAt(pos, cb, type, interval, tag) : 0;
}

void CVNaviLogicMapControl::RemoveAllLayers() {
    IVMapbaseInterface* c = Controller();
    static const LayerSlot order[] = {kSlotNaviNode,          kSlotNaviRoute, kSlotGuideLine,
                                      kSlotDestDoorGuideLine, kSlotStartDoorGuideLine, kSlotArRoute,
                                      kSlotArNode,            kSlotWalkNavi,  kSlotIndoorRoute};
    for (LayerSlot s : order) {
        const unsigned long h = m_layers[s].exchange(0);
        if (h && c) c->RemoveLayer(h);
    }
}

// Map status -----------------------------------------------------------

int CVNaviLogicMapControl::GetMapStatus(CMapStatus& out) {
    IVMapbaseInterface* c = Controller();
    if (!c) return 0;
    out = c->GetMapStatus(1);
    return 1;
}

int CVNaviLogicMapControl::SetMapStatus(CMapStatus& status, int animation, unsigned duration) {
    IVMapbaseInterface* c = Controller();
    if (!c) return 0;
    CVMutexLock l(m_statusLock);
    const CMapStatus old = c->GetMapStatus(1);
    c->SetMapStatus(status, animation, duration, 0);
    if (old.level != status.level) {
        if (unsigned long h = m_layers[kSlotNaviRoute].load()) c->UpdataLayers(h);
        if (unsigned long h = m_layers[kSlotIndoorRoute].load()) c->UpdataLayers(h);
    }
    return 1;
}

int CVNaviLogicMapControl::MoveTo(CMapStatus& status, unsigned duration) {
    IVMapbaseInterface* c = Controller();
    if (!c) return 0;
    c->SetMapStatus(status, 1, duration, 0);
    return 1;
}

template <class Change>
int CVNaviLogicMapControl::ChangeStatus(int animation, unsigned duration, Change change) {
    IVMapbaseInterface* c = Controller();
    if (!c) return 0;
    CVMutexLock l(m_statusLock);
    CMapStatus s = c->GetMapStatus(1);
    change(s, c);
    c->SetMapStatus(s, animation, duration, 0);
    return 1;
}

int CVNaviLogicMapControl::MoveTo(_VPoint point, int animate) {
    return ChangeStatus(animate != 0 ? 1 : 0, 300, [&](CMapStatus& s, IVMapbaseInterface*) {
        s.centerX = point.x;
        s.centerY = point.y;
    });
}

int CVNaviLogicMapControl::SetLevel(float level) {
    if (std::isnan(level)) return 0;
    const int done = ChangeStatus(0, 300, [&](CMapStatus& s, IVMapbaseInterface*) {
        s.level = level < 3.0f ? 3.0f : (level > 21.0f ? 21.0f : level);
    });
    if (!done) return 0;
    IVMapbaseInterface* c = Controller();
    for (LayerSlot slot : {kSlotNaviRoute, kSlotNaviNode, kSlotIndoorRoute})
        if (unsigned long h = m_layers[slot].load()) c->UpdataLayers(h);
    return 1;
}

int CVNaviLogicMapControl::ZoomTo(int level) {
    return ChangeStatus(1, 300, [&](CMapStatus& s, IVMapbaseInterface*) {
        s.level = level <= 2 ? 3.0f : (level >= 21 ? 20.0f : static_cast<float>(level));
    });
}

int CVNaviLogicMapControl::SetOverlook(float angle) {
    if (std::isnan(angle)) return 0;
    return ChangeStatus(1, 300, [&](CMapStatus& s, IVMapbaseInterface*) {
        s.overlooking = angle >= 0.0f ? 0.0f : (angle < -45.0f ? -45.0f : angle);
    });
}

int CVNaviLogicMapControl::SetRotate(float angle, int) {
    return ChangeStatus(0, 300, [&](CMapStatus& s, IVMapbaseInterface*) { s.rotation = NormaliseAngle(angle); });
}

float CVNaviLogicMapControl::GetRotate() {
    IVMapbaseInterface* c = Controller();
    return c ? c->GetMapStatus(1).rotation : 0.0f;
}

int CVNaviLogicMapControl::SetScreenSize(CVRect& rect) {
    const int w = rect.Width(), h = rect.Height();
    return ChangeStatus(1, 300, [&](CMapStatus& s, IVMapbaseInterface* c) {
        s.screenRect.right = s.screenRect.left + w;
        s.screenRect.top = s.screenRect.bottom + h;
        c->OnResize(w, h);
    });
}

int CVNaviLogicMapControl::SetMapOffset(int flag) {
    return ChangeStatus(0, 300, [&](CMapStatus& s, IVMapbaseInterface*) {
        s.xOffset = 0.0f;
        const double span = static_cast<double>(s.screenRect.top) - s.screenRect.bottom;
        s.yOffset = flag == 1 ? static_cast<float>(static_cast<int>(span * 0.2)) : 0.0f;
    });
}

int CVNaviLogicMapControl::GetMapBound(CVPoint (&bound)[4]) {
    IVMapbaseInterface* c = Controller();
    if (!c) return 0;
    const CMapStatus s = c->GetMapStatus(1);
    for (int i = 0; i < 4; ++i) bound[i] = s.geoBound[i];
    return 1;
}

float CVNaviLogicMapControl::GetZoomToBound(CVRect bound) {
    IVMapbaseInterface* c = Controller();
    if (!c) return 0.0f;
    const CMapStatus s = c->GetMapStatus(1);
    return c->GetZoomToBound(bound, CVRect(s.screenRect));
}

MapStatusLimits CVNaviLogicMapControl::ArLimits() {
    return {26, 4, 0, MapStatusLimits::kTiltRulesOff, 20037320, -20037028, 19454486, -15955043};
}

MapStatusLimits CVNaviLogicMapControl::NormalLimits() { return {21, 4, 0, -45, 20037320, -20037028, 19454486, -15955043}; }

int CVNaviLogicMapControl::SetArMapStatusLimits() {
    IVMapbaseInterface* c = Controller();
    if (!c) return 0;
    MapStatusLimits l = ArLimits();
    c->SetMapStatusLimits(l);
    return 1;
}

int CVNaviLogicMapControl::ResetMapStatusLimits() {
    IVMapbaseInterface* c = Controller();
    if (!c) return 0;
    MapStatusLimits l = NormalLimits();
    c->SetMapStatusLimits(l);
    return 1;
}

int CVNaviLogicMapControl::UpdateMapStatusImmediately() {
    IVMapbaseInterface* c = Controller();
    if (!c) return 0;
    c->UpdateMapStatusImmediately();
    return 1;
}

void CVNaviLogicMapControl::SetAnimEndTime(unsigned tick) {
    m_animEndTime.store(tick);
    m_animEndSet.store(1);
}

int CVNaviLogicMapControl::IsMapAnimating() {
    IVMapbaseInterface* c = Controller();
    if (!c) return 0;
    if (c->IsRunning()) return 1;
    if (!m_animEndSet.load()) return 0;
    // Ticks wrap: compare by difference.
    const unsigned since = V_GetTickCount() - m_animEndTime.load();
    return static_cast<int>(since) < 80 ? 1 : 0;
}

int CVNaviLogicMapControl::DragMap(CVPoint from, CVPoint to, unsigned a, unsigned b) {
    IVMapbaseInterface* c = Controller();
    if (!c) return 0;
    c->DragMap(from, to, a, b, 0);
    return 1;
}

// Projection and view ---------------------------------------------------

int CVNaviLogicMapControl::ScrPtToGeoPoint(CVPoint screen, CVPoint& out) {
    IVMapbaseInterface* c = Controller();
    if (!c) return 0;
    _VDPoint geo{0.0, 0.0};
    const int r = c->ScrPtToGeoPoint(screen, geo);
    // Truncated toward zero; values beyond an int are not taken.
    if (std::fabs(geo.x) < 2147483647.0 && std::fabs(geo.y) < 2147483647.0) {
        out.x = static_cast<int>(geo.x);
        out.y = static_cast<int>(geo.y);
    }
    return r;
}

int CVNaviLogicMapControl::GeoPointToScrpt(CVPoint mercator, CVPoint& out) {
    IVMapbaseInterface* c = Controller();
    return c ? c->GeoPointToScrpt(mercator, out) : 0;
}

int CVNaviLogicMapControl::GeoPointToScrptForWalkAR(_VDPoint mercator, _VDPoint& out) {
    IVMapbaseInterface* c = Controller();
    return c ? c->GeoPointToScrptForWalkAR(mercator, out) : 0;
}

int CVNaviLogicMapControl::SaveScreenToLocal(CVString& path) {
    IVMapbaseInterface* c = Controller();
    if (!c) return 0;
    c->SaveScreenToLocal(path, nullptr);
    return 1;
}

int CVNaviLogicMapControl::AttachDC(void* dc) {
    IVMapbaseInterface* c = Controller();
    if (!c) return 0;
    c->AttachDC(dc);
    return 1;
}

int CVNaviLogicMapControl::OnPause() {
    IVMapbaseInterface* c = Controller();
    if (!c) return 0;
    c->OnPause();
    return 1;
}

int CVNaviLogicMapControl::OnResume() {
    IVMapbaseInterface* c = Controller();
    if (!c) return 0;
    c->OnResume();
    return 1;
}

int CVNaviLogicMapControl::Draw() {
    IVMapbaseInterface* c = Controller();
    return c ? c->Draw() : 0;
}

int CVNaviLogicMapControl::ResetImageRes() {
    IVMapbaseInterface* c = Controller();
    if (!c) return 0;
    c->ResetImageRes();
    return 1;
}

int CVNaviLogicMapControl::GetMapRenderType() {
    IVMapbaseInterface* c = Controller();
    return c ? c->GetMapRenderType() : 0;
}

int CVNaviLogicMapControl::ShowSatelliteMap(int a, int b) {
    IVMapbaseInterface* c = Controller();
    if (!c) return 0;
    c->ShowSatelliteMap(a, b);
    return 1;
}

int CVNaviLogicMapControl::SetBackgroundColor(_VColor& colour) {
    IVMapbaseInterface* c = Controller();
    if (!c) return 0;
    c->SetBgkColor(colour);
    return 1;
}

int CVNaviLogicMapControl::ResetBackgroundColor() {
    IVMapbaseInterface* c = Controller();
    if (!c) return 0;
    c->ResetBgkColor();
    return 1;
}

int CVNaviLogicMapControl::ImportVmpMapRecord() {
    IVMapbaseInterface* c = Controller();
    return c ? c->OnRecordImport(0, 1) : 0;
}

int CVNaviLogicMapControl::RemoveVmpMapRecord(int id) {
    IVMapbaseInterface* c = Controller();
    return c ? c->OnRecordRemove(id, 0) : 0;
}

void CVNaviLogicMapControl::UpdateWindSize(int width, int height) { m_windSize = CVSize(width, height); }

// Data callbacks --------------------------------------------------------

int CVNaviLogicMapControl::GetNaviRouteDataCallback(CVBundle& out, unsigned long arg, void*& extra) {
    return CallGetter([&](const _NLM_Config_t& c) {
        return c.showNavi ? c.showNavi(c.user, NLG_ShowGuideData_NaviRoute, out, arg, extra) : -1;
    });
}

int CVNaviLogicMapControl::GetNaviNodeDataCallback(CVBundle& out, unsigned long arg, void*& extra) {
    return CallGetter([&](const _NLM_Config_t& c) {
        return c.showNavi ? c.showNavi(c.user, NLG_ShowGuideData_NaviNode, out, arg, extra) : -1;
    });
}

int CVNaviLogicMapControl::GetGuideLineDataCallback(CVBundle& out, unsigned long arg, void*& extra) {
    return CallGetter([&](const _NLM_Config_t& c) { return c.guideLine ? c.guideLine(c.user, out, arg, extra) : -1; });
}

int CVNaviLogicMapControl::GetStartIndoorDoorGuideLineDataCallback(CVBundle& out, unsigned long arg, void*& extra) {
    return CallGetter([&](const _NLM_Config_t& c) {
        return c.startDoorGuideLine ? c.startDoorGuideLine(c.user, out, arg, extra) : -1;
    });
}

int CVNaviLogicMapControl::GetDestIndoorDoorGuideLineDataCallback(CVBundle& out, unsigned long arg, void*& extra) {
    return CallGetter([&](const _NLM_Config_t& c) {
        return c.destDoorGuideLine ? c.destDoorGuideLine(c.user, out, arg, extra) : -1;
    });
}

int CVNaviLogicMapControl::GetArRouteDataCallback(CVBundle& out, unsigned long arg, void*& extra) {
    return CallGetter([&](const _NLM_Config_t& c) { return c.arRoute ? c.arRoute(c.user, out, arg, extra) : -1; });
}

int CVNaviLogicMapControl::GetArNodeDataCallback(CVBundle& out, unsigned long arg, void*& extra) {
    return CallGetter([&](const _NLM_Config_t& c) { return c.arNode ? c.arNode(c.user, out, arg, extra) : -1; });
}

int CVNaviLogicMapControl::GetIndoorRouteDataCallback(CVBundle& out, unsigned long arg, void*& extra) {
    return CallGetter(
        [&](const _NLM_Config_t& c) { return c.indoorRoute ? c.indoorRoute(c.user, out, arg, extra) : -1; });
}

int CVNaviLogicMapControl::GetGuidePopLayerDataCallback(CVBundle& out, unsigned long, void*&) {
    CVArray<CVBundle> boards;
    const int got =
        CallGetter([&](const _NLM_Config_t& c) { return c.guideBoard ? c.guideBoard(c.user, boards) : -1; });
    if (!got || boards.GetSize() == 0) return 0;
    out.SetBundleArray(CVString("dataset"), boards);
    return 1;
}

}  // namespace walk_navi
