// One real map controller (mapfakes layers, the walking layer components
// faked under their class ids) behind a recording map, made once per
// program; a getter table that records what the layers asked.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/walk/logic/src/map/walk_navi_map_api.h"
#include "app/walk/logic/src/map/walk_navi_small_map_control.h"
#include "support/mapfakes/mapfakes.h"
#include "support/walk/recording_map.h"
#include "vi/vos/VMsg.h"

namespace walkmaptest {

using mapfakes::Make;

MAPFAKES_FACTORY(NavigationFactory, mapfakes::FakeLayer, "tavmo_map_vnavigationlayer_0",
                 "tavmo_map_vnavigationlayer_control", "navigation")
MAPFAKES_FACTORY(IndoorRouteFactory, mapfakes::FakeLayer, "tavmo_map_walkindoorlayer_0",
                 "tavmo_map_walkindoorlayer_control", "walkindoor")
MAPFAKES_FACTORY(WalkNaviFactory, mapfakes::FakeLayer, "tavmo_map_vwalknavilayer_0",
                 "tavmo_map_vwalknavilayer_control", "walknavi")
MAPFAKES_FACTORY(NaviNodeFactory, mapfakes::FakeLayer, "tavmo_map_vnavinodelayer_0",
                 "tavmo_map_vnavinodelayer_control", "navinode")
MAPFAKES_FACTORY(ArRouteFactory, mapfakes::FakeWalkArLayer, "tavmo_map_walkarroutelayer_0",
                 "tavmo_map_walkarroutelayer_control", "walkarroute")
MAPFAKES_FACTORY(ArNodeFactory, mapfakes::FakeLayer, "tavmo_map_vwalkarnodelayer_0",
                 "tavmo_map_vwalkarnodelayer_control", "walkarnode")

// Counts message 4097 on the bus.
class LevelNotices : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    LevelNotices() { _tavmo_vi::vi_map::CVMsg::AttachMsgObserver(walk_navi::kMsgMapLevelChanged, this); }
    ~LevelNotices() override { _tavmo_vi::vi_map::CVMsg::DetachAllMsgsObserver(this); }
    int Update(void*, unsigned int id, unsigned int a, int b) override {
        if (id == walk_navi::kMsgMapLevelChanged && a == 0 && b == 0) count++;
        return 0;
    }
    // The count once the bus has delivered everything posted before.
    int Settled() {
        std::atomic<int> marker{0};
        Marker m(marker);
        _tavmo_vi::vi_map::CVMsg::AttachMsgObserver(kMarkerMsg, &m);
        _tavmo_vi::vi_map::CVMsg::PostMessage(kMarkerMsg, 0, 0, nullptr);
        for (int i = 0; i < 500 && !marker.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        _tavmo_vi::vi_map::CVMsg::DetachAllMsgsObserver(&m);
        return count.load();
    }
    std::atomic<int> count{0};

private:
    static constexpr unsigned kMarkerMsg = 0x7FFF1234u;
    struct Marker : _tavmo_vi::vi_map::CVMsgObserver {
        explicit Marker(std::atomic<int>& f) : flag(f) {}
        int Update(void*, unsigned int, unsigned int, int) override {
            flag = 1;
            return 0;
        }
        std::atomic<int>& flag;
    };
};

struct World {
    CVMapControl* real = nullptr;
    walktest::RecordingMap* map = nullptr;
};

inline World& TheWorld() {
    static World w = [] {
        World made;
        mapfakes::Register();
        const struct {
            const char* clsid;
            VComFactoryFn fn;
        } rows[] = {
            {"tavmo_map_vnavigationlayer_0", &NavigationFactory}, {"tavmo_map_walkindoorlayer_0", &IndoorRouteFactory},
            {"tavmo_map_vwalknavilayer_0", &WalkNaviFactory},     {"tavmo_map_vnavinodelayer_0", &NaviNodeFactory},
            {"tavmo_map_walkarroutelayer_0", &ArRouteFactory},    {"tavmo_map_vwalkarnodelayer_0", &ArNodeFactory},
        };
        for (const auto& r : rows) CVComServer::ComRegist(CVString(r.clsid), r.fn);
        made.real = mapfakes::MakeView(256);
        if (made.real) made.map = new walktest::RecordingMap(made.real);
        return made;
    }();
    return w;
}

// What the getters were asked.
struct Asked {
    std::vector<std::string> calls;
    int answer = 0;
};

inline Asked& Getters() {
    static Asked a;
    return a;
}

inline int ShowNavi(void* user, walk_navi::_NLG_ShowGuideData_Type_Enum type, CVBundle&, unsigned long, void*&) {
    Getters().calls.push_back("showNavi:" + std::to_string(type) + ":" + std::to_string(user != nullptr));
    return Getters().answer;
}

#define WALKMAP_GETTER(Name)                                                                      \
    inline int Name(void* user, CVBundle&, unsigned long, void*&) {                               \
        Getters().calls.push_back(std::string(#Name) + ":" + std::to_string(user != nullptr));    \
        return Getters().answer;                                                                  \
    }
WALKMAP_GETTER(GuideLine)
WALKMAP_GETTER(StartDoor)
WALKMAP_GETTER(DestDoor)
WALKMAP_GETTER(ArRoute)
WALKMAP_GETTER(ArNode)
WALKMAP_GETTER(IndoorRoute)

inline int Boards(void*, CVArray<CVBundle>& boards) {
    Getters().calls.push_back("boards");
    CVBundle b;
    b.SetInt(CVString("ty"), 61);
    boards.Add(b);
    return Getters().answer;
}

inline walk_navi::_NLM_Config_t Config(IVMapbaseInterface* map) {
    walk_navi::_NLM_Config_t c{};
    c.mapController = map;
    static int user = 1;
    c.user = &user;
    c.showNavi = &ShowNavi;
    c.guideLine = &GuideLine;
    c.startDoorGuideLine = &StartDoor;
    c.destDoorGuideLine = &DestDoor;
    c.arRoute = &ArRoute;
    c.arNode = &ArNode;
    c.indoorRoute = &IndoorRoute;
    c.guideBoard = &Boards;
    return c;
}

// A walk map handle initialised on the recording map, released at the end.
class WalkMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(TheWorld().map, nullptr) << "no map controller";
        map = TheWorld().map;
        map->forwardStatus = false;
        map->quiet = false;
        map->scrAnswer = 1;
        ASSERT_EQ(walk_navi::NL_Map_Create(&h), 0);
        ASSERT_EQ(walk_navi::NL_Map_Init(h, Config(map)), 0);
        CMapStatus s;
        s.level = 15.0f;
        s.screenRect = CVRect(0, 1000, 800, 0);
        map->SetStatus(s);
        map->Take();
        Getters().calls.clear();
        Getters().answer = 0;
    }
    void TearDown() override {
        if (h) {
            EXPECT_EQ(walk_navi::NL_Map_Release(h), 0);
        }
    }
    CMapStatus Status() { return map->Status(); }
    void With(void (*edit)(CMapStatus&)) {
        CMapStatus s = map->Status();
        edit(s);
        map->SetStatus(s);
    }

    walktest::RecordingMap* map = nullptr;
    void* h = nullptr;
};

}  // namespace walkmaptest
