#include "app/walk/indoorsimulate/src/indoor_simulate_control/indoor_simulate_api.h"

#include <atomic>
#include <mutex>

#include "vi/vos/VLog.h"

namespace walk_navi {

using namespace _tavmo_vi;

namespace {

std::atomic<CIndoorSimulateCore*> g_core{nullptr};

// The simulator's map layer. Guards g_map and g_layer; map calls are made
// after it is let go.
std::mutex g_layerLock;
IVMapbaseInterface* g_map = nullptr;
unsigned long g_layer = 0;

int LayerDataCallback(CVBundle& bundle, unsigned long layer, void*& user) {
    CIndoorSimulateCore* core = g_core.load();
    return core ? core->GetIndoorSimulateRouteLayerDataCallback(bundle, layer, user) : 0;
}

void RemoveSimulatorLayer() {
    IVMapbaseInterface* map;
    unsigned long layer;
    {
        std::lock_guard<std::mutex> g(g_layerLock);
        map = g_map;
        layer = g_layer;
        g_map = nullptr;
        g_layer = 0;
    }
    if (map && layer) map->RemoveLayer(layer);
}

}  // namespace

CIndoorSimulateCore* IndoorSimulateCore() { return g_core.load(); }

int indoor_simulater_create() {
    if (g_core.load()) return -1;
    CIndoorSimulateCore* core = CIndoorSimulateCore::Create();
    if (!core) return 2;
    core->Init();
    CIndoorSimulateCore* none = nullptr;
    if (!g_core.compare_exchange_strong(none, core)) {
        CIndoorSimulateCore::Release(core);
        return -1;
    }
    return 0;
}

int IndoorSimulateRelease() {
    CIndoorSimulateCore* core = g_core.exchange(nullptr);
    RemoveSimulatorLayer();
    if (!core) return -1;
    CIndoorSimulateCore::Release(core);
    return 0;
}

int IndoorSimulateInit(const Walk_IndoorSimulate_Config& config) {
    if (!g_core.load() || !config.map) return -1;
    RemoveSimulatorLayer();
    unsigned long layer = config.map->InsertNavigationLayerAt(2, LayerDataCallback, static_cast<EEXTENSIONUPDATATYPE>(0),
                                                              0, CVString("walknaviroute"));
    if (layer == 0 || layer == static_cast<unsigned long>(-1)) {
        CVLog::Log(kLogWarn, "indoor simulate: map layer not inserted");
        return -1;
    }
    {
        std::lock_guard<std::mutex> g(g_layerLock);
        g_map = config.map;
        g_layer = layer;
    }
    config.map->ShowLayers(layer, 1);
    config.map->SetLayersClickable(layer, 0);
    return 0;
}

#define VI_INDOOR_CALL(call)                          \
    CIndoorSimulateCore* core = g_core.load(); \
    return core ? core->call : -1

int IndoorSimulateParserRoute(const WalkRoute& route) { VI_INDOOR_CALL(ParserRoute(route)); }
int IndoorSimulateStart() { VI_INDOOR_CALL(Start()); }
int IndoorSimulateStop() { VI_INDOOR_CALL(Stop()); }
int IndoorSimulatePause() { VI_INDOOR_CALL(Pause()); }
int IndoorSimulateResume() { VI_INDOOR_CALL(Resume()); }
int SetIndoorSimulateSpeed(double speed) { VI_INDOOR_CALL(SetIndoorSimulateSpeed(speed)); }
int SetIndoorSimulateStepIndex(int index) { VI_INDOOR_CALL(SetIndoorSimulateStepIndex(index)); }
int IndoorSimulateEnablePoiUpdate(int on) { VI_INDOOR_CALL(EnablePoiUpdate(on)); }
int GetIndoorSimulatePoiInfo(Walk_IndoorSimulate_PoiInfo& out) { VI_INDOOR_CALL(GetIndoorSimulatePoiInfo(out)); }

#undef VI_INDOOR_CALL

int GetIndoorSimulatePoint(Walk_IndoorSimulate_Point& out) {
    CIndoorSimulateCore* core = g_core.load();
    if (!core) {
        out = Walk_IndoorSimulate_Point{0, 0, 0, 0, 0};
        return -1;
    }
    return core->GetIndoorSimulatePoint(out);
}

IndoorSimulateRunningData* getRunningDrawRouteStepPoisData() {
    CIndoorSimulateCore* core = g_core.load();
    return core ? core->getRunningDrawRouteStepPoisData() : nullptr;
}

int Walk_IndoorSimulateCreate() { return indoor_simulater_create(); }
int Walk_IndoorSimulateInit() { return 0; }
int Walk_IndoorSimulateInit(const Walk_IndoorSimulate_Config&) { return 0; }
int Walk_IndoorSimulateRelease() { return IndoorSimulateRelease(); }
int Walk_IndoorSimulateParserRoute(const WalkRoute& route) { return IndoorSimulateParserRoute(route); }
int Walk_IndoorSimulateStart() { return IndoorSimulateStart(); }
int Walk_IndoorSimulateStop() { return IndoorSimulateStop(); }
int Walk_IndoorSimulatePause() { return IndoorSimulatePause(); }
int Walk_IndoorSimulateResume() { return IndoorSimulateResume(); }
int Walk_SetIndoorSimulateSpeed(double speed) { return SetIndoorSimulateSpeed(speed); }
int Walk_SetIndoorSimulateStepIndex(int index) { return SetIndoorSimulateStepIndex(index); }
int Walk_IndoorSimulateEnablePoiUpdate(int on) { return IndoorSimulateEnablePoiUpdate(on); }
int Walk_GetIndoorSimulatePoint(Walk_IndoorSimulate_Point& out) { return GetIndoorSimulatePoint(out); }
int Walk_GetIndoorSimulatePoiInfo(Walk_IndoorSimulate_PoiInfo& out) { return GetIndoorSimulatePoiInfo(out); }
IndoorSimulateRunningData* Walk_GetRunningDrawRouteStepPoisData() { return getRunningDrawRouteStepPoisData(); }

}  // namespace walk_navi
