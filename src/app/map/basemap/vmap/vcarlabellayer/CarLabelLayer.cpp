#include "app/map/basemap/vmap/vcarlabellayer/CarLabelLayer.h"

#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/NaviFastMath.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/vcarlabellayer/CameraLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/CarLabelTypes.h"
#include "app/map/basemap/vmap/vcarlabellayer/DestNodeLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/EnterRoadLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/GuideLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/JamLabelContext.h"
#include "app/map/basemap/vmap/vcarlabellayer/NoConditionLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/RouteDescLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/RouteLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/RouteLabelOld.h"
#include "app/map/basemap/vmap/vcarlabellayer/TrafficLightLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/TrafficSignLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/UgcLabel.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;
using namespace _tavmo_framework;

VHRESULT IVCarLabelLayerFactory::CreateInstance(const CVString& iid, void** out) {
    return CreateLayerInstance<CarLabelLayer>(iid, out);
}

namespace {

template <class T>
CarLabelContext* Make(CBaseLayer& layer) {
    return VNew<T>(1, __FILE__, __LINE__, layer);
}

}  // namespace

CarLabelLayer::CarLabelLayer() {
    for (CarLabelData& b : m_buffers) b.m_pOwnerLayer = this;
    m_dataControl.InitDataControl(&m_buffers[0], &m_buffers[1], nullptr);
    BuildContexts();
}

CarLabelLayer::~CarLabelLayer() {
    for (CarLabelData& b : m_buffers) b.Release();
    for (auto& mode : m_contexts)
        for (CarLabelContext* c : mode.second) VDelete(c);
}

void CarLabelLayer::BuildContexts() {
    CBaseLayer& l = *this;
    for (int mode : {1, 3}) {
        m_contexts[mode] = {Make<GuideLabelContext>(l),
                            Make<TrafficLightLabelContext>(l),
                            Make<RouteExplainLabelContext>(l),
                            Make<CameraLabelContext>(l),
                            Make<EnterRoadLabelContext>(l),
                            Make<NoConditionLabelContext>(l),
                            Make<JamLabelContext>(l),
                            Make<ConstructionLabelContext>(l),
                            Make<RouteLabelContext>(l),
                            Make<RouteLabelOldContext>(l),
                            Make<TrafficSignLabelContext>(l),
                            Make<UgcLabelContext>(l),
                            Make<RouteDescLabelContext>(l),
                            Make<RouteConditionForecastLabelContext>(l)};
        if (mode == 1) {
            m_contexts[2] = {
                Make<CameraLabelContext>(l), Make<GuideLabelContext>(l),     Make<JamLabelContext>(l),
                Make<RouteLabelContext>(l),  Make<RouteLabelOldContext>(l),  Make<TrafficSignLabelContext>(l),
                Make<UgcLabelContext>(l),    Make<RouteDescLabelContext>(l), Make<RouteConditionForecastLabelContext>(l)};
        }
    }
    m_contexts[5] = {Make<DestNodeLabelContext>(l), Make<JamLabelContext>(l), Make<RouteDescLabelContext>(l),
                     Make<RouteConditionForecastLabelContext>(l), Make<RouteLabelContext>(l)};
}

const std::vector<CarLabelContext*>& CarLabelLayer::Contexts(int mode) const {
    static const std::vector<CarLabelContext*> kNone;
    auto it = m_contexts.find(mode);
    return it == m_contexts.end() ? kNone : it->second;
}

VHRESULT CarLabelLayer::QueryInterface(const CVString& iid, void** out) {
    if (!out || !(iid == kInterfaceId)) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<CBaseLayer*>(this);
    return V_S_OK;
}

void CarLabelLayer::CollectReqParams(CMapStatus& status, CVBundle& bundle) {
    // The elements are written in place: one per context, the refused ones
    // emptied for the next and cut at the end.
    const CVString key("params");
    bundle.SetBundleArray(key, CVArray<CVBundle>());
    CVArray<CVBundle>* params = bundle.GetBundleArray(key);
    const std::vector<CarLabelContext*>& list = Contexts(status.naviStatus.naviState());
    if (!params || !params->SetSize(static_cast<int>(list.size()))) return;
    int used = 0;
    for (CarLabelContext* c : list) {
        if (!c) continue;
        bool left = false;
        for (int t : m_backlist) left = left || t == c->Type();
        if (left) continue;
        CVBundle& element = (*params)[used];
        if (c->GetReqParams(status, element))
            ++used;
        else
            element.Clear();
    }
    params->SetSize(used);
}

void CarLabelLayer::ReadBacklist(const CVBundle& reply) {
    m_backlist.clear();
    const CVArray<double>* list = reply.GetDoubleArray(CVString("backlist"));
    if (!list) return;
    int refused = 0;
    for (int i = 0; i < list->GetSize(); ++i) {
        int type = 0;
        if (NaviFastMath::ToInt32((*list)[i], type))
            m_backlist.push_back(type);
        else
            ++refused;
    }
    if (refused) CVLog::Log(kLogWarn, "carlabel: %d backlist values refused (not finite ints)\n", refused);
}

int CarLabelLayer::Req(CMapStatus& status) {
    const int load = IsNeedLoad(status);
    SetNeedLoadState(LOAD_NONE);
    CollisionControl* cc = GetCollisionControl();
    const VLayerDataCallback callback = m_callback.load(std::memory_order_acquire);
    if (!cc || !callback) return 0;
    const int group = GetCollisionOwner();
    if ((load == LOAD_NONE || load == LOAD_SWAP_PENDING) && !cc->NeedUpdate(group)) return 0;
    cc->Release(group);
    CarLabelData* build = nullptr;
    CarLabelData* shown = nullptr;
    {
        CVMutexLock lock(m_dataControl.Mutex());
        m_dataControl.CancelSwap();
        build = static_cast<CarLabelData*>(m_dataControl.GetBufferData(DATA_READY));
        shown = static_cast<CarLabelData*>(m_dataControl.GetBufferData(DATA_SHOWN));
    }
    if (!build || !shown) return 0;
    CVBundle bundle;
    CollectReqParams(status, bundle);
    // Its labels' reservations went with the group's release (a stale id
    // could name a newer reservation); their widgets wait for labels of
    // equal data until the refill ends.
    build->KeepWidgets();
    build->ReleaseForgettingMasks();
    void* out = nullptr;
    if (callback(bundle, reinterpret_cast<unsigned long>(this), out)) {
        std::vector<CarLabelContext*> contexts = Contexts(status.naviStatus.naviState());
        build->SetData(status, bundle, contexts, *shown);
        ReadBacklist(bundle);
    }
    for (auto& mode : m_contexts)
        for (CarLabelContext* c : mode.second)
            if (c) c->DropKeptWidgets();
    m_dataControl.SwapBuffers();
    return 1;
}

void CarLabelLayer::Draw(CMapStatus& status, DRAW_TYPE) {
    if (!IsShown()) {
        ReleaseImageRes();
        return;
    }
    int wait = 0;
    auto* shown = static_cast<CarLabelData*>(m_dataControl.GetShowData(status, wait));
    if (!shown) return;
    for (CarLabel* l : shown->Labels())
        if (l) l->Draw(status);
}

int CarLabelLayer::GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int radius) {
    if (!IsShown() || !IsClickable()) return 0;
    CarLabelData* shown = nullptr;
    {
        CVMutexLock lock(m_dataControl.Mutex());
        shown = static_cast<CarLabelData*>(m_dataControl.GetBufferData(DATA_SHOWN));
    }
    if (!shown) return 0;
    int hit = 0;
    for (CarLabel* l : shown->Labels()) {
        if (!l) continue;
        CVBundle answer;
        if (l->GetNearlyObjID(answer, point, radius) &&
            static_cast<unsigned int>(answer.GetInt(CVString("dis"))) < radius) {
            result = answer;
            hit = 1;
        }
    }
    return hit;
}

void CarLabelLayer::ClearLayer() {
    {
        CVMutexLock lock(m_dataControl.Mutex());
        for (CarLabelData& b : m_buffers) b.Release();
    }
    for (auto& mode : m_contexts) {
        const std::vector<CarLabelContext*> list = mode.second;
        for (CarLabelContext* c : list)
            if (c) c->Reset();
    }
    CollisionControl* cc = GetCollisionControl();
    const int group = GetCollisionOwner();
    if (cc && group != 0) cc->Clear(group);
}
