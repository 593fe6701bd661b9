// The running mode on the recording map: the process-wide control made on
// it, the engine's clock frozen, fixes along a line heading north, the bus
// and speech recorders, and test access to the control and its engine.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/logic/guidance_control/logic_fixture.h"
#include "app/walk/logic/src/running/walk_running_api.h"
#include "support/walkengine/running_peer.h"
#include "vi/vos/VTime.h"

namespace walk_navi {

// Test access to the running control's kept records.
class CRunningControlPeer {
public:
    explicit CRunningControlPeer(CRunningControl* c) : m_c(c) {}
    int RunningInfoCount() {
        CNLocked l(m_c->m_routeMutex);
        return m_c->m_runningInfos.GetCount();
    }
    int TrackPointCount() {
        CNLocked l(m_c->m_routeMutex);
        return m_c->m_trackPoints.GetSize();
    }
    _NLG_GPS_Data LastFix() {
        CNLocked l(m_c->m_routeMutex);
        return m_c->m_lastFix;
    }

private:
    CRunningControl* m_c;
};

}  // namespace walk_navi

namespace runningtest {

using mapfakes::Make;
using walk_navi::_NE_Pos_t;
using walk_navi::_NLG_GPS_Data;

MAPFAKES_FACTORY(WalkTrackStandIn, mapfakes::FakeLayer, "tavmo_map_walktracklayer_0",
                 "tavmo_map_walktracklayer_control", "walktrack")

// While the walk track layer family answers "not implemented", a fake
// stands in for it under its class id (this process only; after the
// registry started).
inline void StandInForWalkTrack() {
    static const bool done = [] {
        void* probe = nullptr;
        const VHRESULT rc = IVWalkTrackFactory::CreateInstance(CVString("tavmo_map_walktracklayer_control"), &probe);
        if (rc == V_S_OK && probe) {
            static_cast<CBaseLayer*>(probe)->Release();
        } else {
            CVComServer::ComRegist(CVString("tavmo_map_walktracklayer_0"), &WalkTrackStandIn);
        }
        return true;
    }();
    (void)done;
}

constexpr double kDegreesPerMetre = 1.0 / 111195.0;
// Fixes closer in time are not counted by the trip statistics.
constexpr long long kStep = 2000;
constexpr double kLon = 7.4200;
constexpr double kLat = 43.7300;

// A GCJ-02 fix (coordinate type 3) metres north of the start.
inline _NLG_GPS_Data FixAt(double metresNorth, float accuracy = 8.0f) {
    _NLG_GPS_Data f{};
    f.longitude = kLon;
    f.latitude = kLat + metresNorth * kDegreesPerMetre;
    f.speed = 3.0f;
    f.direction = 0.0f;
    f.accuracy = accuracy;
    f.altitude = 20.0f;
    return f;
}

// Map Mercator x100 of a GCJ-02 position, cut to whole units.
inline _VPoint Mc100Of(double lon, double lat) {
    _NE_Pos_t p{lon, lat};
    walk_navi::CoordSysChange_LL2MC100Ex(p);
    return _VPoint{static_cast<int>(p.x), static_cast<int>(p.y)};
}

inline std::string Str(const CVString* s) {
    std::string out;
    if (s)
        for (int i = 0; i < s->GetLength(); ++i) out += static_cast<char>(s->GetAt(i));
    return out;
}

// The points of a bundle's "geo" text.
inline std::vector<_VPoint> GeoPoints(const CVBundle& b) {
    std::vector<_VPoint> out;
    CComplexPt geo;
    const CVString* text = b.GetString(CVString("geo"));
    if (!text || !CComplexPt::JsonToComplexPt(*text, geo)) return out;
    for (int i = 0; i < geo.GetPartSize(); ++i)
        for (int k = 0; k < geo.GetPart(i)->GetSize(); ++k) out.push_back((*geo.GetPart(i))[k]);
    return out;
}

inline std::vector<CVBundle> Dataset(const CVBundle& b) {
    std::vector<CVBundle> out;
    if (const CVArray<CVBundle>* a = b.GetBundleArray(CVString("dataset")))
        for (int i = 0; i < a->GetSize(); ++i) out.push_back((*a)[i]);
    return out;
}

// A created control on the recording map, not yet initialised; the engine
// clock frozen. Released at the end.
class RunningTest : public ::testing::Test {
protected:
    void SetUp() override {
        map = walkmaptest::TheWorld().map;
        StandInForWalkTrack();
        ASSERT_NE(map, nullptr) << "no map controller";
        map->forwardStatus = false;
        map->quiet = false;
        CMapStatus s;
        s.level = 16.0f;
        s.centerX = 1.0;
        s.centerY = 2.0;
        map->SetStatus(s);
        _tavmo_vi::CVTestClock::Freeze();
        ASSERT_EQ(walk_navi::NL_RunningEngine_Create(map), 0);
        map->Take();
        bus.Take();
    }
    void TearDown() override {
        m_enginePeer.reset();
        EXPECT_EQ(walk_navi::NL_RunningEngine_Release(), 0);
        EXPECT_EQ(walk_navi::Running_Control_Get(), nullptr);
        _tavmo_vi::CVTestClock::Reset();
    }

    walk_navi::CRunningControlPeer Control() { return walk_navi::CRunningControlPeer(walk_navi::Running_Control_Get()); }
    // Init with a plain configuration; the engine peer ready.
    void Start() {
        walk_navi::_NL_RunningConfig_t c{};
        c.lastMaxDistance = 5000;
        c.lastMaxDuration = 1800;
        c.targetDistance = 3000;
        c.uid = CVString("runner");
        c.cityId = 131;
        ASSERT_EQ(walk_navi::NL_RunningEngine_Init(c), 0);
        ASSERT_NE(walk_navi::Running_Control_Get()->Engine(), nullptr);
        m_enginePeer.reset(new walk_navi::CRunningEngineControlPeer(walk_navi::Running_Control_Get()->Engine()));
        map->Take();
        bus.Take();
    }
    walk_navi::CRunningEngineControlPeer& Engine() { return *m_enginePeer; }
    // Moves the clock, hands the fix over and waits until it is handled.
    void FixAfter(long long ms, double metresNorth, int coordType = 3) {
        _tavmo_vi::CVTestClock::Advance(ms);
        ASSERT_EQ(walk_navi::NL_RunningEngine_TriggerGPSDataChange(FixAt(metresNorth),
                                                                  static_cast<walk_navi::_NE_CoordsType_Enum>(coordType)),
                  0);
        ASSERT_TRUE(Engine().Drain());
    }
    // Starts a record and gives the fix that starts its clock: each later
    // fix kStep on and 5 m or more away (FixAfter) is a vehicle refresh.
    void StartRunning() {
        ASSERT_EQ(walk_navi::NL_RunningEngine_StartRecord(), 0);
        FixAfter(0, 0.0);
    }
    CVBundle TrackData() {
        CVBundle b;
        void* user = nullptr;
        EXPECT_EQ(walk_navi::running_map_control_callback(b, 0, user), 1);
        return b;
    }
    CVBundle NodeData() {
        CVBundle b;
        void* user = nullptr;
        EXPECT_EQ(walk_navi::running_map_control_callback2(b, 0, user), 1);
        return b;
    }

    // The bus runs before the recorder and the control attach to it.
    struct BusStarted {
        BusStarted() { _tavmo_vi::vi_map::CVMsg::GlobalInit(); }
    } busStarted;
    walktest::SpeechRecorder speech;
    walklogictest::BusRecorder bus;
    walktest::RecordingMap* map = nullptr;
    std::unique_ptr<walk_navi::CRunningEngineControlPeer> m_enginePeer;
};

}  // namespace runningtest
