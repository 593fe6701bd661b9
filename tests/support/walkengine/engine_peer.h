// Test access to the walking engine: a command tap that records every taken
// command and can hold the engine thread inside it, a view of the command
// queue, the out-message store and the route buffers, and appending records
// through the store's own path.
//
// Threads: Hold/Release/Taken from the test thread; the tap runs on the
// engine thread.
#pragma once

#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <vector>

#include "app/walk/guidance/navi_control/walk_naviengine_control.h"
#include "app/walk/guidance/track_record/walk_track_record.h"

namespace walk_navi {

class CNaviEngineControlPeer {
public:
    explicit CNaviEngineControlPeer(CNaviEngineGuidanceIF* engine)
        : m_engine(static_cast<CNaviEngineControl*>(engine)) {
        m_engine->SetCommandTap(&CNaviEngineControlPeer::Tap, this);
    }
    ~CNaviEngineControlPeer() {
        ReleaseThread();
        m_engine->SetCommandTap(nullptr, nullptr);
    }
    CNaviEngineControlPeer(const CNaviEngineControlPeer&) = delete;
    CNaviEngineControlPeer& operator=(const CNaviEngineControlPeer&) = delete;

    CNaviEngineControl* Engine() const { return m_engine; }
    // The engine's trip statistics (no tap needed).
    static WalkCount& WalkCountOf(CNaviEngineGuidanceIF* engine) {
        return static_cast<CNaviEngineControl*>(engine)->m_walkCount;
    }

    // Puts a value into the changed-floor record, as a floor change would.
    void SetChangedFloor(const _NE_FloorInfo_t& info) {
        CNLocked lock(m_engine->m_routeInfoMutex);
        m_engine->m_changedFloor = info;
    }

    // Posts a kind-3 command and returns once the engine thread is held in
    // the tap with it; later commands stay queued until ReleaseThread.
    void HoldThread() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_hold = true;
            m_inside = false;
            m_holdCommand = m_dispatch;
        }
        _Navi_Message_t msg{};
        msg.kind = NC_Kind_RemoveRoute;
        m_engine->PostMessage(msg);
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait(lock, [this] { return m_inside; });
    }
    void ReleaseThread() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hold = false;
        m_cv.notify_all();
    }

    // Commands taken so far (the hold command included).
    std::vector<_Navi_Message_t> Taken() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_taken;
    }
    std::vector<int> TakenKinds() {
        std::vector<int> kinds;
        for (const _Navi_Message_t& m : Taken()) kinds.push_back(m.kind);
        return kinds;
    }
    // Waits until a command with this parameter was taken; false after about 5 s.
    bool WaitTakenMarker(unsigned param) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, std::chrono::seconds(5), [&] {
            for (const _Navi_Message_t& m : m_taken)
                if (m.param == param) return true;
            return false;
        });
    }

    // The queued commands, front first.
    std::vector<_Navi_Message_t> Queued() {
        std::vector<_Navi_Message_t> out;
        m_engine->m_queueMutex.Lock(-1);
        for (int i = 0; i < m_engine->m_queue.Count(); ++i) out.push_back(m_engine->m_queue.At(i));
        m_engine->m_queueMutex.Unlock();
        return out;
    }

    int Append(_NE_OutMessage_t& msg) { return CNaviEngineControl::AppendOutMessage(m_engine, msg); }
    // Keeps the record in the store without announcing it; its id.
    unsigned StoreOnly(_NE_OutMessage_t& msg) {
        m_engine->m_store.Append(msg);
        return msg.id;
    }
    // The last sensor record the engine took.
    _NE_Sensor_Info_t LastSensor() {
        CNLocked lock(m_engine->m_settingMutex);
        return m_engine->m_lastSensor;
    }
    // The fix the geo-location source holds: the last one the engine took.
    _NE_GPS_Pos_t SourceFix() {
        CGeoLocationControl& g = m_engine->m_geoLocation;
        CNLocked lock(g.m_mutex);
        _NE_GPS_Result_t r{};
        g.m_geoLocation.m_realGPS.FetchLocationResult(r);
        return r.fix;
    }
    void SetNextMessageId(unsigned id) { m_engine->m_store.SetNextId(id); }
    int StoredCount() { return m_engine->m_store.Count(); }
    // True when none of the engine's mutexes is held by anyone.
    bool EngineMutexesFree() {
        CNMutex* all[] = {&m_engine->m_store.Mutex(), &m_engine->m_queueMutex, &m_engine->m_routeInfoMutex,
                          &m_engine->m_curPosMutex, &m_engine->m_outerDataMutex};
        for (CNMutex* m : all) {
            if (pthread_mutex_trylock(m->GetHandle()) != 0) return false;
            pthread_mutex_unlock(m->GetHandle());
        }
        return true;
    }

    // The single route buffer and the multi-route buffers.
    _NE_RouteOuterData_t OuterData() {
        m_engine->m_outerDataMutex.Lock(-1);
        _NE_RouteOuterData_t d = m_engine->m_outerData;
        m_engine->m_outerDataMutex.Unlock();
        return d;
    }
    int OuterDataCount() {
        m_engine->m_outerDataMutex.Lock(-1);
        int n = m_engine->m_outerDataArray.GetSize();
        m_engine->m_outerDataMutex.Unlock();
        return n;
    }
    const CRGConfig& GuideConfig() const { return m_engine->Config().m_guide; }

    // Generator state. Call while the engine thread is idle (no command queued).
    // The route stays the caller's; it is given to guidance and matching too.
    void SetRoute(CRoute* route) {
        CNaviEngineControl::SetCurrentRoute(m_engine, route);
        m_engine->m_routeGuide.SetRouteResult(route);
        m_engine->m_mapMatch.SetRoute(route);
        CNaviEngineControl::SetPanoramaRoute(m_engine, route);
        m_engine->m_routeEndNode = route ? route->GetEndNode() : _NE_RouteNode_t{};
        m_engine->m_arriveSimpleMap = 0;
        m_engine->m_nearestDestDist = 1000.0;
    }
    int BuildRouteInfo(CRoute* route, int reroute = 0) {
        _NE_RoutePlan_Result_t result{};
        result.rerouteFlag = reroute;
        return CNaviEngineControl::SetRouteInfo(m_engine, route, result);
    }
    void SetLocation(const _NE_GPS_Result_t& fix, const _Match_Result_t& match) {
        CNaviEngineControl::SetLastLocation(m_engine, fix, match);
    }
    void SetNaviType(_NE_NaviType_Enum t) { m_engine->m_naviType.store(t); }
    void SetNaviMode(int m) { m_engine->m_naviMode.store(m); }
    void SetSupportIndoor(int on) { m_engine->m_supportIndoor.store(on); }
    void SetMatchRoad(int on) { m_engine->m_matchRoad = on; }
    void SetManualFix(const _NE_GPS_Pos_t& fix) { m_engine->m_lastManualFix = fix; }
    void SetGuideStatus(_NE_Guide_Status_Enum s) { m_engine->m_routeGuide.SetNaviStatus(s, NE_GuideSubStatus_OnRoute); }
    void ClearSimpleMapShown() { m_engine->m_simpleMapShown = 0; }
    int SimpleMapShown() const { return m_engine->m_simpleMapShown; }
    int PanoMapShown() const { return m_engine->m_panoMapShown; }
    int GuideMessageSent() const { return m_engine->m_guideMessageSent.load(); }
    unsigned StartFacePoiTime() const { return m_engine->m_startFacePoiTime; }
    void SetStartFacePoiTime(unsigned ms) { m_engine->m_startFacePoiTime = ms; }
    void PostStartPanel(const CVString& text, const CVArray<_NE_StrSeparateIdx_t>& seps) {
        CNaviEngineControl::PostStartPanel(m_engine, text, seps);
    }
    int NetStatus() const { return m_engine->m_netStatus.load(); }

    // Commands with parameter 0 taken by the tap also run their handlers
    // (after the tap let go of its lock); markers and holds do not.
    void SetDispatch(bool on) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_dispatch = on;
    }
    // Guidance and planning state; call while the engine thread is idle.
    void GuideStatus(_NE_Guide_Status_Enum& s, _NE_Guide_SubStatus_Enum& u) {
        m_engine->m_routeGuide.GetNaviStatus(s, u);
    }
    void SetGuideStatus(_NE_Guide_Status_Enum s, _NE_Guide_SubStatus_Enum u) {
        m_engine->m_routeGuide.SetNaviStatus(s, u);
    }
    _Match_Result_t LastMatch() const { return m_engine->m_lastMatch; }
    _NE_GPS_Result_t LastFix() const { return m_engine->m_lastFix; }
    int ReRouteCount() const { return m_engine->m_reRouteCount.load(); }
    void SetReRouteCount(int n) { m_engine->m_reRouteCount.store(n); }
    unsigned RetryTick() const { return m_engine->m_retryTick; }
    void SetRetryTick(unsigned t) { m_engine->m_retryTick = t; }
    int PlanPending() const { return m_engine->m_planPending; }
    void SetPlanPending(int p) { m_engine->m_planPending = p; }
    void SetGuideStarted(int on) { m_engine->m_guideStarted.store(on); }
    void SetNaviScene(int s) { m_engine->m_naviScene.store(s); }
    int IndoorSkip() const { return m_engine->m_indoorSkip; }
    void SetOnceMatched(unsigned f) { m_engine->m_onceMatched = f; }
    CRoute* Route() const { return m_engine->m_route; }
    CVArray<_NE_Poi_t>& NewFacePois() { return m_engine->m_newFacePois; }
    int CheckGPSData(const _NE_GPS_Result_t& last, const _Match_Result_t& lastMatch, const _NE_GPS_Result_t& fix) {
        return m_engine->CheckGPSData(last, lastMatch, m_engine->m_walkCount, fix);
    }
    void HandleMatchResult(const _Match_Result_t& r) { CNaviEngineControl::HandleMatchResult(m_engine, r); }
    void HandleYaw(const _Match_Result_t& r) { CNaviEngineControl::HandleYaw(m_engine, r); }
    void HandleGPSStateChange(int state) {
        _NC_GPSStateChange_Message_t m{};
        m.gpsState = state;
        CNaviEngineControl::HandleGPSStateChange(m_engine, m);
    }
    void HandleLocation(const _NE_GPS_Result_t& fix) { CNaviEngineControl::HandleGeoLocationeMessage(m_engine, fix); }
    void HandlePanoResult(const _NE_RoutePanoData_Result_t& r) {
        CNaviEngineControl::HandleRoutePanoDataResult(m_engine, r);
    }
    void SetTrackRecordValid(int v) {
        if (m_engine->m_trackRecord) m_engine->m_trackRecord->SetTrackRecordValid(v);
    }
    int HasTrackRecord() const { return m_engine->m_trackRecord != nullptr; }

private:
    static void Tap(void* user, const _Navi_Message_t& msg) {
        CNaviEngineControlPeer* self = static_cast<CNaviEngineControlPeer*>(user);
        std::unique_lock<std::mutex> lock(self->m_mutex);
        self->m_taken.push_back(msg);
        self->m_inside = true;
        self->m_cv.notify_all();
        self->m_cv.wait(lock, [self] { return !self->m_hold; });
        const bool dispatch = self->m_dispatch && msg.param == 0 && !self->m_holdCommand;
        self->m_holdCommand = false;
        lock.unlock();
        if (dispatch) CNaviEngineControl::HandleMessage(self->m_engine, msg);
    }

    CNaviEngineControl* m_engine;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_hold = false;
    bool m_inside = false;
    bool m_dispatch = false;
    bool m_holdCommand = false;  // the command taken next is the hold's
    std::vector<_Navi_Message_t> m_taken;
};

}  // namespace walk_navi
