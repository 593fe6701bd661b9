// The logic manager initialised on the recording map (with the small map),
// a bus recorder of the walking messages and a peer of the guidance
// control.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "app/walk/logic/map/walk_map_fixture.h"
#include "app/walk/logic/src/guidance/walk_navi_guidance_api.h"
#include "app/walk/logic/src/guidance/walk_navi_logic_manager.h"
#include "support/vitest/thread_names.h"
#include "support/walk/speech_recorder.h"
#include "support/walkengine/engine_peer.h"

namespace walk_navi {

// Test access to the control's kept records.
class CNaviGuidanceControlPeer {
public:
    explicit CNaviGuidanceControlPeer(void* h) : m_c(static_cast<CNaviGuidanceControl*>(h)) {}
    _NE_Sensor_Info_t Sensor() {
        CNLocked l(m_c->m_routeMutex);
        return m_c->m_sensor;
    }
    int NetStatus() const { return m_c->m_netStatus.load(); }
    walk_voice::CVoiceIF* Voice() const { return m_c->m_voice; }
    // Puts shape points into the kept route (Mercator x100).
    void SetRoutePoints(std::initializer_list<_NE_Pos_t> points) {
        CNLocked l(m_c->m_routeMutex);
        for (const _NE_Pos_t& p : points) m_c->m_route.shapePoints.Add(p);
        m_c->m_route.present = 1;
    }
    int RoutePointCount() {
        CNLocked l(m_c->m_routeMutex);
        return m_c->m_route.shapePoints.GetSize();
    }
    int RoutePresent() {
        CNLocked l(m_c->m_routeMutex);
        return m_c->m_route.present;
    }
    _NE_Pos_t CarPos() {
        CNLocked l(m_c->m_routeMutex);
        return m_c->m_carPos;
    }
    void SetCarPos(const _NE_Pos_t& p) {
        CNLocked l(m_c->m_routeMutex);
        m_c->m_carPos = p;
    }
    int SimpleMapCount() {
        CNLocked l(m_c->m_routeMutex);
        return m_c->m_simpleMaps.GetCount();
    }
    int CornerUid() {
        CNLocked l(m_c->m_routeMutex);
        return m_c->m_corner.uid;
    }
    int CornerKind() {
        CNLocked l(m_c->m_routeMutex);
        return m_c->m_corner.maneuverKind;
    }
    const char* PanoImageBytes() {
        CNLocked l(m_c->m_routeMutex);
        return m_c->m_panoramaMap.image.bytes;
    }
    void SetWalked(unsigned metres) {
        CNLocked l(m_c->m_routeMutex);
        m_c->m_matchRoute.routeDist = metres;
    }
    int PdrUsing() {
        CNLocked l(m_c->m_fixMutex);
        return m_c->m_pdrUsing;
    }
    _NLG_PDR_Config_Data PdrConfig() {
        CNLocked l(m_c->m_fixMutex);
        return m_c->m_pdrConfig;
    }
    _NLG_GPS_Data LastLocation() {
        CNLocked l(m_c->m_fixMutex);
        return m_c->m_lastLocation;
    }
    int CourseState() const { return m_c->m_courseState.load(); }
    void SetGuideStartTime(long long t) { m_c->m_guideStartTime.store(t); }
    // The server time of the kept route information.
    void SetServerTime(const char* text) {
        CNLocked l(m_c->m_routeMutex);
        m_c->m_route.info.serverTime = text;
    }
    void SetNetStatus(int status) { m_c->m_netStatus.store(status); }
    void SetRouteEnds(const _NE_Pos_t& start, const _NE_Pos_t& dest) {
        CNLocked l(m_c->m_routeMutex);
        m_c->m_startPos = start;
        m_c->m_destPos = dest;
    }

    // Route state of the layer bundles (Mercator x100).
    void SetRoute(const CVArray<_NE_Pos_t>& shape, const CVArray<_NE_Route_DataSeparation_t>& sections,
                  const CVArray<_NE_Pos_t>& indoor = CVArray<_NE_Pos_t>()) {
        CNLocked l(m_c->m_routeMutex);
        m_c->m_route.shapePoints = shape;
        m_c->m_route.unverified = sections;
        m_c->m_route.indoorPoints = indoor;
        m_c->m_route.present = 1;
    }
    // Step items (name, first position, box) and the route's GCJ-02 positions.
    struct StepItem {
        const char* name;
        int first;
        _NE_Rect_t box;
    };
    void SetRouteInfo(const std::vector<StepItem>& steps, const std::vector<_NE_Pos_t>& positions,
                      int firstStepShapeCount = 0) {
        CNLocked l(m_c->m_routeMutex);
        _NE_RouteInfo_t& info = m_c->m_route.info;
        CNaviEngineGuidanceIF::ReleaseRouteInfo(info);
        info.items = static_cast<_NE_RouteInfoItem_t*>(
            NMalloc(static_cast<unsigned>(sizeof(_NE_RouteInfoItem_t) * (steps.size() + 1)), __FILE__, __LINE__));
        for (size_t i = 0; i < steps.size(); ++i) {
            for (int k = 0; steps[i].name[k] && k < 63; ++k)
                info.items[i].roadName[k] = static_cast<unsigned short>(steps[i].name[k]);
            info.items[i].shapeIdx = steps[i].first;
            info.items[i].mbr = steps[i].box;
        }
        info.itemCount = static_cast<unsigned>(steps.size());
        info.shapePoints = static_cast<_NE_Pos_t*>(
            NMalloc(static_cast<unsigned>(sizeof(_NE_Pos_t) * (positions.size() + 1)), __FILE__, __LINE__));
        for (size_t i = 0; i < positions.size(); ++i) info.shapePoints[i] = positions[i];
        info.shapePointCount = static_cast<unsigned>(positions.size());
        info.firstStepShapeCount = firstStepShapeCount;
    }
    void SetStepPositions(const CVArray<CVArray<double>>& steps) {
        CNLocked l(m_c->m_routeMutex);
        m_c->m_stepOrgPos = steps;
    }
    // The walker as the vehicle refresh leaves it.
    void SetWalker(const _NE_Pos_t& car, const _NE_Pos_t& projected, int index, int unverified, int matchedKind,
                   float rotation = 0) {
        CNLocked l(m_c->m_routeMutex);
        m_c->m_carPos = car;
        m_c->m_projPos = projected;
        m_c->m_carIndex = index;
        m_c->m_unverified = unverified;
        m_c->m_matchedRouteId.routeKind = matchedKind;
        m_c->m_rotation = rotation;
        m_c->m_statusWord = 0;
        m_c->m_refreshValue = 0;
    }
    // Forgets an erase the engine reported before the test began.
    void ResetClear() { m_c->m_clearFlag.store(0); }
    void SetEnds(const _NE_Pos_t& start, const _NE_Pos_t& dest, const _NE_Pos_t& startDoor = {},
                 const _NE_Pos_t& destDoor = {}) {
        CNLocked l(m_c->m_routeMutex);
        m_c->m_startPos = start;
        m_c->m_destPos = dest;
        m_c->m_startDoor = startDoor;
        m_c->m_destDoor = destDoor;
    }
    void SetSection(int start, int end) {
        CNLocked l(m_c->m_routeMutex);
        m_c->m_sectionStart = start;
        m_c->m_sectionEnd = end;
    }
    void SetNoSensor(int on) { m_c->m_engineConfig.noSensor = on; }
    void SetFocusedParagraph(int index) { m_c->m_focusedParagraph.store(index); }
    // The browsing split of the route around a paragraph.
    void BrowseSplit(const _NE_ParagraphShapeIndex_t& para, int focusWord, CVArray<CVBundle>& out) {
        CNLocked l(m_c->m_routeMutex);
        m_c->BuildRouteElements(false, true, para, focusWord, out);
    }

private:
    CNaviGuidanceControl* m_c;
};

}  // namespace walk_navi

namespace walklogictest {

using walk_navi::_NL_Config_t;

// Waits until the engine has taken every command posted before (a marker
// command with param).
static inline void DrainEngine(walk_navi::CNaviEngineControlPeer& peer, unsigned param) {
    walk_navi::_Navi_Message_t marker{};
    marker.kind = walk_navi::NC_Kind_StopGuide;
    marker.param = param;
    peer.Engine()->PostMessage(marker);
    ASSERT_TRUE(peer.WaitTakenMarker(param));
}

// Commands of the kind the engine has taken so far.
static inline int TakenCount(walk_navi::CNaviEngineControlPeer& peer, int kind) {
    int n = 0;
    for (int k : peer.TakenKinds()) n += k == kind;
    return n;
}

// Records 7001, 65304 and 4098-4116 on the map message bus.
class BusRecorder : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    struct Msg {
        unsigned id;
        unsigned w;
        int l;
        bool operator==(const Msg& o) const { return id == o.id && w == o.w && l == o.l; }
    };
    BusRecorder() {
        using _tavmo_vi::vi_map::CVMsg;
        CVMsg::AttachMsgObserver(walk_navi::kMsgWalkSelf, this);
        CVMsg::AttachMsgObserver(walk_navi::kMsgBaseEngineNaviType, this);
        for (unsigned id = 4098; id <= 4116; ++id) CVMsg::AttachMsgObserver(id, this);
        CVMsg::AttachMsgObserver(kMarker, this);
    }
    ~BusRecorder() override { _tavmo_vi::vi_map::CVMsg::DetachAllMsgsObserver(this); }
    int Update(void*, unsigned int id, unsigned int w, int l) override {
        std::lock_guard<std::mutex> g(m_lock);
        if (id == kMarker)
            m_markers = w;
        else
            m_seen.push_back({id, w, l});
        m_cv.notify_all();
        return 0;
    }
    // Everything seen once the bus has delivered all posted before.
    std::vector<Msg> Settled() {
        const unsigned n = ++m_next;
        _tavmo_vi::vi_map::CVMsg::PostMessage(kMarker, n, 0, nullptr);
        std::unique_lock<std::mutex> g(m_lock);
        m_cv.wait_for(g, std::chrono::seconds(10), [&] { return m_markers >= n; });
        return m_seen;
    }
    std::vector<Msg> Take() {
        std::vector<Msg> out = Settled();
        std::lock_guard<std::mutex> g(m_lock);
        m_seen.clear();
        return out;
    }
    std::vector<Msg> Of(unsigned id) {
        std::vector<Msg> out;
        for (const Msg& m : Settled())
            if (m.id == id) out.push_back(m);
        return out;
    }

private:
    static constexpr unsigned kMarker = 0x7FFF4321u;
    std::mutex m_lock;
    std::condition_variable m_cv;
    std::vector<Msg> m_seen;
    unsigned m_markers = 0;
    unsigned m_next = 0;
};

inline std::ostream& operator<<(std::ostream& o, const BusRecorder::Msg& m) {
    return o << m.id << "(" << m.w << "," << m.l << ")";
}

inline _NL_Config_t HostConfig(IVMapbaseInterface* map, int words) {
    _NL_Config_t c{};
    c.mapController = map;
    c.streetPicWidth = 320;
    c.streetPicHeight = 200;
    c.streetPicQuality = 70;
    c.guideTextMaxWordCnt = words;
    return c;
}

// The tag of a layer type on a map handle, as the recording map names it.
inline std::string Tag(void* mapHandle, int type) {
    auto* c = static_cast<walk_navi::CVNaviLogicMapControl*>(mapHandle);
    return walkmaptest::TheWorld().map->Name(c->GetLayerIdByType(type));
}

// A manager initialised on the recording map, with the small map.
class LogicTest : public ::testing::Test {
protected:
    void SetUp() override {
        map = walkmaptest::TheWorld().map;
        ASSERT_NE(map, nullptr) << "no map controller";
        map->forwardStatus = false;
        map->quiet = false;
        ASSERT_EQ(walk_navi::NL_LogicManger_Create(&manager), 0);
        ASSERT_EQ(walk_navi::NL_LogicManger_SmallMapCreate(manager), 0);
        ASSERT_EQ(walk_navi::NL_LogicManger_Init(manager, HostConfig(map, 0)), 0);
        ASSERT_EQ(walk_navi::NL_LogicManger_SmallMapInit(manager, HostConfig(map, 0)), 0);
        walk_navi::NL_LogicManger_GetSubSysHandle(manager, walk_navi::NL_SubSys_Guidance, &guidance);
        walk_navi::NL_LogicManger_GetSubSysHandle(manager, walk_navi::NL_SubSys_Map, &mainMap);
        walk_navi::NL_LogicManger_GetSubSysHandle(manager, walk_navi::NL_SubSys_SmallMap, &smallMap);
        ASSERT_NE(guidance, nullptr);
        bus.Take();
        map->Take();
    }
    void TearDown() override {
        if (!manager) return;
        walk_navi::NL_LogicManger_SmallMapRelease(manager);
        EXPECT_EQ(walk_navi::NL_LogicManger_Release(manager), 0);
    }
    walk_navi::CNaviEngineGuidanceIF* Engine() {
        return static_cast<walk_navi::CNaviGuidanceControl*>(guidance)->Engine();
    }
    // The calls of the recording map beginning with one of the prefixes.
    std::vector<std::string> Only(const std::vector<std::string>& calls, const std::vector<std::string>& prefixes) {
        std::vector<std::string> out;
        for (const auto& c : calls)
            for (const auto& p : prefixes)
                if (c.compare(0, p.size(), p) == 0) {
                    out.push_back(c);
                    break;
                }
        return out;
    }

    // The bus runs before the recorder and the control attach to it.
    struct BusStarted {
        BusStarted() { _tavmo_vi::vi_map::CVMsg::GlobalInit(); }
    } busStarted;
    walktest::SpeechRecorder speech;
    BusRecorder bus;
    walktest::RecordingMap* map = nullptr;
    void* manager = nullptr;
    void* guidance = nullptr;
    void* mainMap = nullptr;
    void* smallMap = nullptr;
};

}  // namespace walklogictest
