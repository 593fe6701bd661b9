#include "app/walk/logic/src/running/walk_running_api.h"

#include <mutex>
#include <shared_mutex>

#include "app/map/basemap/vmap/MapStatus.h"
#include "vi/vos/VLog.h"

namespace walk_navi {

using _tavmo_vi::CVBundle;

namespace {

// Lock order: g_use, then g_lock, then the control's route mutex. Neither
// is held across a map call.
std::shared_mutex g_use;  // shared while the control is used; Release waits on it
std::mutex g_lock;        // the four values below
CRunningControl* g_control = nullptr;
IVMapbaseInterface* g_map = nullptr;
unsigned long g_trackLayer = 0;
unsigned long g_nodeLayer = 0;

constexpr unsigned kCentreMoveMs = 300;

CRunningControl* Control() {
    std::lock_guard<std::mutex> l(g_lock);
    return g_control;
}

// f(control) with the control kept alive; 2 without one.
template <class F>
int WithControl(F f) {
    std::shared_lock<std::shared_mutex> use(g_use);
    CRunningControl* c = Control();
    return c ? f(c) : 2;
}

// Removes the two layers given (those that are set); the kept ids are
// zeroed when they are these.
void RemoveRunningLayers(IVMapbaseInterface* map, unsigned long track, unsigned long node) {
    {
        std::lock_guard<std::mutex> l(g_lock);
        if (g_trackLayer == track) g_trackLayer = 0;
        if (g_nodeLayer == node) g_nodeLayer = 0;
    }
    if (!map) return;
    if (track) map->RemoveLayer(track);
    if (node) map->RemoveLayer(node);
}

// Adds, shows and refreshes one running layer; its id is kept in slot first.
unsigned long AddShownLayer(IVMapbaseInterface* map, VLayerDataCallback cb, const char* tag, unsigned long& slot) {
    const unsigned long id = map->AddLayer(cb, static_cast<EEXTENSIONUPDATATYPE>(0), 0, CVString(tag));
    {
        std::lock_guard<std::mutex> l(g_lock);
        slot = id;
    }
    map->ShowLayers(id, 1);
    map->SetLayersClickable(id, 0);
    map->UpdataLayers(id);
    return id;
}

// Both running layers; their ids.
void AddRunningLayers(IVMapbaseInterface* map, unsigned long& track, unsigned long& node) {
    track = AddShownLayer(map, &running_map_control_callback, "walktrack", g_trackLayer);
    node = AddShownLayer(map, &running_map_control_callback2, "walktracknode", g_nodeLayer);
}

}  // namespace

CRunningControl* Running_Control_Get() { return Control(); }

// Life cycle ---------------------------------------------------------------

int Running_Control_Create(void* map) {
    if (!map) return 2;
    {
        std::lock_guard<std::mutex> l(g_lock);
        if (!g_map) g_map = static_cast<IVMapbaseInterface*>(map);
        if (g_control) return 0;
    }
    CRunningControl* made = NNew<CRunningControl>(1, __FILE__, __LINE__);
    if (!made) return 4;
    CRunningControl* loser = nullptr;
    {
        std::lock_guard<std::mutex> l(g_lock);
        if (g_control)
            loser = made;  // another thread made one first
        else
            g_control = made;
    }
    NDelete(loser);
    return 0;
}

int Running_Control_Release() {
    CRunningControl* control;
    IVMapbaseInterface* map;
    unsigned long track, node;
    {
        std::lock_guard<std::mutex> l(g_lock);
        control = g_control;
        g_control = nullptr;
        map = g_map;
        g_map = nullptr;
        track = g_trackLayer;
        node = g_nodeLayer;
    }
    RemoveRunningLayers(map, track, node);
    // Callers that took the control before it was cleared are done once this is held.
    { std::unique_lock<std::shared_mutex> use(g_use); }
    NDelete(control);
    return 0;
}

int Running_MapControl_Init(IVMapbaseInterface* map) {
    if (!map) return 2;
    unsigned long track, node;
    AddRunningLayers(map, track, node);
    return 0;
}

int Running_Control_Init(const _NL_RunningConfig_t& config) {
    IVMapbaseInterface* map;
    {
        std::shared_lock<std::shared_mutex> use(g_use);
        std::lock_guard<std::mutex> l(g_lock);
        if (!g_control || !g_map) return 2;
        // A second Init adds no layers.
        if (g_control->HasEngine()) return 3;
        map = g_map;
    }
    unsigned long track, node;
    AddRunningLayers(map, track, node);
    _NE_Running_Config_t engineConfig;
    InitNeRunningConfig(engineConfig);
    // Negative figures from the host count as none.
    engineConfig.history.longestDist = config.lastMaxDistance > 0 ? static_cast<unsigned>(config.lastMaxDistance) : 0;
    engineConfig.history.longestDuration =
        config.lastMaxDuration > 0 ? static_cast<unsigned>(config.lastMaxDuration) : 0;
    engineConfig.history.targetDist = config.targetDistance > 0 ? static_cast<unsigned>(config.targetDistance) : 0;
    engineConfig.recordName = config.uid;
    engineConfig.cityId = config.cityId;
    engineConfig.layerUpdate = &running_control_callback;
    engineConfig.mapCentre = &running_control_callback2;
    const int rc = WithControl([&](CRunningControl* c) { return c->Init(engineConfig); });
    if (rc != 0) {
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "running: Init failed (%d), layers removed", rc);
        RemoveRunningLayers(map, track, node);
    }
    return rc;
}

int Running_Control_TriggerGPSDataChange(const _NLG_GPS_Data& fix, _NE_CoordsType_Enum type) {
    return WithControl([&](CRunningControl* c) { return c->TriggerGPSDataChange(fix, type); });
}

int Running_Control_TriggerRecordTime(unsigned int seconds) {
    return WithControl([&](CRunningControl* c) { return c->TriggerRecordTime(seconds); });
}

int Running_Control_RegisterTTS(NL_PlayTTSForManeuverFunc func) { return NL_Guidance_RegisterTTS(nullptr, func); }

int Running_Control_RegisterTTSWithPlaySoundInfo(NL_PlayTTSWithPlaySoundInfoFunc func) {
    return NL_Guidance_RegisterTTSWithPlaySoundInfo(nullptr, func);
}

int Running_Control_GetRunningTrackResult(CVBundle& out) {
    return WithControl([&](CRunningControl* c) { return c->GetRunningTrackResult(out); });
}

int Running_Control_StartRecord() {
    return WithControl([](CRunningControl* c) { return c->StartRecord(); });
}
int Running_Control_StopRecord() {
    return WithControl([](CRunningControl* c) { return c->StopRecord(); });
}
int Running_Control_ResumeRecord() {
    return WithControl([](CRunningControl* c) { return c->ResumeRecord(); });
}
int Running_Control_PauseRecord() {
    return WithControl([](CRunningControl* c) { return c->PauseRecord(); });
}

int Running_Control_SetTrackStatus(_NE_Running_TackStatus status) {
    return WithControl([&](CRunningControl* c) {
        c->SetTrackStatus(status);
        return 0;
    });
}

int Running_Control_SwitchVoice(unsigned int value) {
    return WithControl([&](CRunningControl* c) { return c->SwitchVoice(value); });
}

// Layer callbacks ------------------------------------------------------------

int GetRunningTrackLayerDataCallback(CRunningControl* control, CVBundle& out, unsigned long layer, void*& user) {
    return control ? control->GetRunningTrackLayerDataCallback(out, layer, user) : 2;
}

int GetRunningPositionLayerDataCallback(CRunningControl* control, CVBundle& out, unsigned long layer, void*& user) {
    return control ? control->GetRunningPositionLayerDataCallback(out, layer, user) : 2;
}

int running_map_control_callback(CVBundle& out, unsigned long layer, void*& user) {
    return WithControl([&](CRunningControl* c) {
        GetRunningTrackLayerDataCallback(c, out, layer, user);
        return 1;
    });
}

int running_map_control_callback2(CVBundle& out, unsigned long layer, void*& user) {
    return WithControl([&](CRunningControl* c) {
        GetRunningPositionLayerDataCallback(c, out, layer, user);
        return 1;
    });
}

void running_control_callback() {
    IVMapbaseInterface* map;
    unsigned long track, node;
    {
        std::lock_guard<std::mutex> l(g_lock);
        map = g_map;
        track = g_trackLayer;
        node = g_nodeLayer;
    }
    if (!map) return;
    if (track) map->UpdataLayers(track);
    if (node) map->UpdataLayers(node);
}

void running_control_callback2(double x, double y) {
    IVMapbaseInterface* map;
    {
        std::lock_guard<std::mutex> l(g_lock);
        map = g_map;
    }
    if (!map) return;
    CMapStatus status = map->GetMapStatus(1);
    status.centerX = x;
    status.centerY = y;
    map->SetMapStatus(status, 1, kCentreMoveMs, 0);
}

// The flat API ---------------------------------------------------------------

int NL_RunningEngine_Create(void* map) { return Running_Control_Create(map); }
int NL_RunningEngine_Release() { return Running_Control_Release(); }
int NL_RunningEngine_Init(const _NL_RunningConfig_t& config) { return Running_Control_Init(config); }
int NL_RunningEngine_TriggerGPSDataChange(const _NLG_GPS_Data& fix, _NE_CoordsType_Enum type) {
    return Running_Control_TriggerGPSDataChange(fix, type);
}
int NL_RunningEngine_TriggerRecordTime(unsigned int seconds) { return Running_Control_TriggerRecordTime(seconds); }
int NL_RunningEngine_RegisterTTS(NL_PlayTTSForManeuverFunc func) { return Running_Control_RegisterTTS(func); }
int NL_RunningEngine_RegisterTTSWithPlaySoundInfo(NL_PlayTTSWithPlaySoundInfoFunc func) {
    return Running_Control_RegisterTTSWithPlaySoundInfo(func);
}
int NL_RunningEngine_GetRunningTrackResult(CVBundle& out) { return Running_Control_GetRunningTrackResult(out); }
int NL_RunningEngine_StartRecord() { return Running_Control_StartRecord(); }
int NL_RunningEngine_StopRecord() { return Running_Control_StopRecord(); }
int NL_RunningEngine_ResumeRecord() { return Running_Control_ResumeRecord(); }
int NL_RunningEngine_PauseRecord() { return Running_Control_PauseRecord(); }
int NL_RunningEngine_SetTrackStatus(_NE_Running_TackStatus status) { return Running_Control_SetTrackStatus(status); }
int NL_RunningEngine_SwitchVoice(unsigned int value) { return Running_Control_SwitchVoice(value); }
int NL_RunningEngine_GetRunningInfo(_RunningInfo&) { return 0; }

}  // namespace walk_navi
