#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "logic_fixture.h"
#include "support/vitest/wait.h"

using namespace walk_navi;
using namespace walklogictest;
using Calls = std::vector<std::string>;
using Msgs = std::vector<BusRecorder::Msg>;

namespace {

NLG_RouteNode_t Node(double x, double y, const char* name) {
    NLG_RouteNode_t n{};
    n.type = 1;
    n.cityId = 340;
    n.serial = 7;
    n.pass = 1;
    std::strcpy(n.building, "B100");
    std::strcpy(n.floor, "F2");
    n.displayPos = {1.5, 2.5};
    n.routeEndPos = {3.5, 4.5};
    std::strcpy(n.uid, "uid-0042");
    n.word = 99;
    n.pos = {x, y};
    for (int i = 0; name[i]; ++i) n.name[i] = static_cast<unsigned short>(name[i]);
    return n;
}

// Speaks text through the control's voice.
void Say(walk_voice::CVoiceIF* voice, const char* text) {
    unsigned short buf[32] = {};
    unsigned n = 0;
    for (; text[n]; ++n) buf[n] = static_cast<unsigned short>(text[n]);
    ASSERT_EQ(voice->Speak(0, 0, buf, n + 1, 0, NE_PlaySound_None, NE_Maneuver_None), 0);
}

// Waits until the engine has taken every command posted before.
void Drain(CNaviEngineControlPeer& peer, unsigned param) { DrainEngine(peer, param); }

int Taken(CNaviEngineControlPeer& peer, int kind) { return TakenCount(peer, kind); }

}  // namespace

// Set-up ------------------------------------------------------------------

TEST(WalkGuidanceSetUp, WordLimitZeroBecomesTwelveOthersPassThrough) {
    walktest::RecordingMap* map = walkmaptest::TheWorld().map;
    ASSERT_NE(map, nullptr);
    const struct {
        int given;
        int engine;
    } rows[] = {{0, 12}, {23, 23}};
    for (const auto& r : rows) {
        void* m = nullptr;
        ASSERT_EQ(NL_LogicManger_Create(&m), 0);
        ASSERT_EQ(NL_LogicManger_Init(m, HostConfig(map, r.given)), 0);
        void* g = nullptr;
        NL_LogicManger_GetSubSysHandle(m, NL_SubSys_Guidance, &g);
        CNaviEngineGuidanceIF* engine = static_cast<CNaviGuidanceControl*>(g)->Engine();
        ASSERT_NE(engine, nullptr);
        {
            CNaviEngineControlPeer peer(engine);
            EXPECT_EQ(peer.GuideConfig().m_guideTextMaxWordCnt, r.engine) << r.given;
        }
        EXPECT_EQ(NL_LogicManger_Release(m), 0);
    }
}

TEST(WalkGuidanceSetUp, NoControllerFailsTheMapSideAndMakesNoEngine) {
    void* m = nullptr;
    ASSERT_EQ(NL_LogicManger_Create(&m), 0);
    EXPECT_EQ(NL_LogicManger_Init(m, HostConfig(nullptr, 0)), 3);
    void* g = nullptr;
    NL_LogicManger_GetSubSysHandle(m, NL_SubSys_Guidance, &g);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(static_cast<CNaviGuidanceControl*>(g)->Engine(), nullptr);
    _NE_Guide_Status_t s{};
    EXPECT_EQ(NL_Guidance_GetNaviStatus(g, &s), 3);
    // Before an engine: pause -1, planning 3, the status -1.
    EXPECT_EQ(NL_Guidance_PauseRouteGuide(g), -1);
    _NE_RouteData_ModeData_t d{};
    EXPECT_EQ(NL_Guidance_CalcRoute(g, d), 3);
    EXPECT_EQ(static_cast<CNaviGuidanceControl*>(g)->GetNaviSysStatus(), -1);
    EXPECT_EQ(NL_Guidance_StartRouteGuide(g), -1);
    EXPECT_EQ(NL_Guidance_StopRouteGuide(g), -1);
    EXPECT_EQ(NL_Guidance_SetVehiclePos(g, Node(7.42, 43.73, "x")), 3);
    EXPECT_EQ(NL_LogicManger_Release(m), 0);
}

class WalkGuidanceControl : public LogicTest {};

TEST_F(WalkGuidanceControl, InitRunsVoiceAndNetworkSecondInitChangesNothing) {
    // Init starts the socket thread. When an earlier test released the last
    // HTTP client, the socket manager went with it and Init made a new one:
    // its thread names itself once it runs.
    EXPECT_TRUE(vitest::WaitFor([] { return vitest::CountThreadsNamed("Quvex-Socket") >= 1; }))
        << vitest::CountThreadsNamed("Quvex-Socket");
    CNaviGuidanceControlPeer peer(guidance);
    ASSERT_NE(peer.Voice(), nullptr);
    Say(peer.Voice(), "ready");
    std::vector<walktest::Heard> heard = speech.WaitFor(1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].text, "ready");

    peer.SetRoutePoints({{100, 200}, {300, 400}});
    CNaviEngineGuidanceIF* engine = Engine();
    const int type = NL_Guidance_GetNaviType(guidance);
    // The guidance side refuses the second initialisation before touching anything.
    EXPECT_EQ(NL_LogicManger_Init(manager, HostConfig(map, 0)), 3);
    EXPECT_EQ(Engine(), engine);
    EXPECT_EQ(peer.RoutePointCount(), 2);
    EXPECT_EQ(NL_Guidance_GetNaviType(guidance), type);
    EXPECT_TRUE(bus.Of(kMsgBaseEngineNaviType).empty());
}

// Commands ------------------------------------------------------------------

TEST_F(WalkGuidanceControl, CalcRouteRefreshesTheRouteLayersOfBothMaps) {
    CNaviEngineControlPeer peer(Engine());
    _NE_RouteData_ModeData_t d{};
    ASSERT_EQ(NL_Guidance_CalcRoute(guidance, d), 0);
    Calls want;
    for (int t : {1, 2, 4, 3, 7}) want.push_back("UpdataLayers:" + Tag(mainMap, t));
    // The small map has the route and the indoor route of these.
    for (int t : {1, 7}) want.push_back("UpdataLayers:" + Tag(smallMap, t));
    EXPECT_EQ(Only(map->Take(), {"UpdataLayers"}), want);
    Drain(peer, 0x5151);
    EXPECT_EQ(Taken(peer, NC_Kind_CalcRoute), 1);
}

TEST_F(WalkGuidanceControl, StartRouteGuideShowsTheNavigationLayersInOrder) {
    ASSERT_EQ(NL_Guidance_StartRouteGuide(guidance), 0);
    Calls shown = Only(map->Take(), {"ShowLayers", "ShowWalkNaviLayer"});
    Calls want;
    for (int t : {1, 0, 2, 4, 3, 7}) want.push_back("ShowLayers:" + Tag(mainMap, t) + ":1");
    ASSERT_GE(shown.size(), want.size());
    EXPECT_EQ(Calls(shown.begin(), shown.begin() + want.size()), want);
}

TEST_F(WalkGuidanceControl, StartRouteGuideLeavesBrowseStatus) {
    EXPECT_EQ(NL_Guidance_IsBrowseStatus(guidance), 1);
    ASSERT_EQ(NL_Guidance_StartRouteGuide(guidance), 0);
    EXPECT_EQ(NL_Guidance_IsBrowseStatus(guidance), 0);
    ASSERT_EQ(NL_Guidance_StopRouteGuide(guidance), 0);
    EXPECT_EQ(NL_Guidance_IsBrowseStatus(guidance), 1);
}

TEST_F(WalkGuidanceControl, StopInRealGpsModeRemovesTheRouteAndDropsQueuedPrompts) {
    CNaviEngineControlPeer enginePeer(Engine());
    CNaviGuidanceControlPeer peer(guidance);
    peer.SetRoutePoints({{100, 200}});
    ASSERT_EQ(NL_Guidance_StartRouteGuide(guidance), 0);
    bus.Take();
    _NE_Locate_Mode_Enum mode = NE_LocateMode_None;
    ASSERT_EQ(NL_Guidance_GetLocateMode(guidance, mode), 0);
    ASSERT_EQ(mode, NE_LocateMode_RealGPS);

    // One prompt is being spoken, two wait in the queue.
    speech.HoldSpeech();
    Say(peer.Voice(), "first");
    ASSERT_EQ(speech.WaitFor(1).size(), 1u);
    Say(peer.Voice(), "second");
    Say(peer.Voice(), "third");

    ASSERT_EQ(NL_Guidance_StopRouteGuide(guidance), 0);
    speech.ReleaseSpeech();
    Say(peer.Voice(), "after");
    std::vector<walktest::Heard> heard = speech.WaitFor(2);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].text, "first");
    EXPECT_EQ(heard[1].text, "after");

    EXPECT_EQ(bus.Of(kMsgWalkSelf), (Msgs{{kMsgWalkSelf, 2, 0}, {kMsgWalkSelf, 3, 0}}));
    EXPECT_EQ(peer.RoutePointCount(), 0);
    Drain(enginePeer, 0x5152);
    EXPECT_EQ(Taken(enginePeer, NC_Kind_RemoveRoute), 1);
    // Hidden walking layers, base layers back.
    EXPECT_FALSE(map->Calls("ShowLayers:" + Tag(mainMap, NE_Map_Layer_NaviRoute) + ":0").empty());
}

TEST_F(WalkGuidanceControl, StopWithLocateModeTwoKeepsTheRoute) {
    CNaviGuidanceControlPeer peer(guidance);
    peer.SetRoutePoints({{100, 200}});
    ASSERT_EQ(NL_Guidance_SetLocateMode(guidance, static_cast<_NE_Locate_Mode_Enum>(2)), 0);
    ASSERT_EQ(NL_Guidance_StartRouteGuide(guidance), 0);
    bus.Take();
    ASSERT_EQ(NL_Guidance_StopRouteGuide(guidance), 0);
    // No route removal (its 7001 (2)); the engine's own messages may still
    // let the map follow the walker (7001 (3)).
    for (const BusRecorder::Msg& m : bus.Of(kMsgWalkSelf)) EXPECT_NE(m.w, 2u);
    EXPECT_EQ(peer.RoutePointCount(), 1);
}

TEST_F(WalkGuidanceControl, VehiclePosPutsTheCarAtTheNode) {
    const NLG_RouteNode_t node = Node(7.4246, 43.7311, "here");
    ASSERT_EQ(NL_Guidance_SetVehiclePos(guidance, node), 0);
    _NE_Pos_t mc{};
    ASSERT_EQ(coordtrans("gcj02ll", "zq09mc", node.pos.x, node.pos.y, mc.x, mc.y), 1);
    _NE_Pos_t car{};
    ASSERT_EQ(NL_Guidance_GetCarPointOfMC(guidance, car), 0);
    EXPECT_DOUBLE_EQ(car.x, std::trunc(mc.x * 100.0 / 100.0));
    EXPECT_DOUBLE_EQ(car.y, std::trunc(mc.y * 100.0 / 100.0));
    _NE_Pos_t ll{};
    ASSERT_EQ(NL_Guidance_GetCarPoint(guidance, ll), 0);
    EXPECT_NEAR(ll.x, node.pos.x, 1e-4);
    EXPECT_NEAR(ll.y, node.pos.y, 1e-4);
}

TEST_F(WalkGuidanceControl, VehiclePosGivesTheEngineAMarkedFix) {
    CNaviEngineControlPeer peer(Engine());
    NLG_RouteNode_t node = Node(7.4246, 43.7311, "here");
    std::strcpy(node.building, "B100");
    node.building[31] = 'x';
    node.floor[7] = 'y';
    ASSERT_EQ(NL_Guidance_SetVehiclePos(guidance, node), 0);
    // Geo-location hands the fix to the engine thread as a location result.
    _NE_GPS_Pos_t got{};
    ASSERT_TRUE(vitest::WaitFor([&] {
        for (const _Navi_Message_t& m : peer.Taken())
            if (m.kind == NC_Kind_LocationResult && m.payload.location.fix.manualMarker == kNE_ManualPositionMarker) {
                got = m.payload.location.fix;
                return true;
            }
        return false;
    }));
    const _NE_GPS_Pos_t* fix = &got;
    EXPECT_EQ(fix->manualMarker, kNE_ManualPositionMarker);
    EXPECT_EQ(fix->manualFlag, 1);
    EXPECT_FLOAT_EQ(fix->speed, 0.1f);
    EXPECT_STREQ(fix->building, "B100");
    EXPECT_EQ(fix->building[31], 0);
    EXPECT_EQ(fix->floor[7], 0);
}

TEST_F(WalkGuidanceControl, UnmeasuredSensorAnglesKeepThePreviousOnes) {
    CNaviGuidanceControlPeer peer(guidance);
    _NE_Sensor_Info_t first{};
    first.heading = 90.0f;
    first.words[1] = 45;
    first.words[7] = 10;
    ASSERT_EQ(NL_Guidance_TriggerSensorInfo(guidance, first), 0);
    _NE_Sensor_Info_t unmeasured{};
    unmeasured.heading = 361.0f;
    unmeasured.words[1] = 361;
    unmeasured.words[7] = 400;
    unmeasured.words[3] = 5;
    ASSERT_EQ(NL_Guidance_TriggerSensorInfo(guidance, unmeasured), 0);
    const _NE_Sensor_Info_t kept = peer.Sensor();
    EXPECT_FLOAT_EQ(kept.heading, 90.0f);
    EXPECT_EQ(kept.words[1], 45);
    EXPECT_EQ(kept.words[7], 10);
    EXPECT_EQ(kept.words[3], 5);
    // The caller's record is passed on unchanged.
    EXPECT_FLOAT_EQ(unmeasured.heading, 361.0f);
    EXPECT_EQ(bus.Of(kMsgWalkSelf), (Msgs{{kMsgWalkSelf, 12, 0}, {kMsgWalkSelf, 12, 0}}));
}

TEST_F(WalkGuidanceControl, NetStatusStopsChangingOnceConnectedStateIsKnown) {
    CNaviGuidanceControlPeer peer(guidance);
    NL_Guidance_TriggerNetStatusChange(guidance, static_cast<_NE_NetStatus_Enum>(1));
    EXPECT_EQ(peer.NetStatus(), 1);
    NL_Guidance_TriggerNetStatusChange(guidance, static_cast<_NE_NetStatus_Enum>(0));
    EXPECT_EQ(peer.NetStatus(), 1);
}

// Settings -------------------------------------------------------------------

TEST_F(WalkGuidanceControl, WalkingLocateModeLeavesThePopUpLayerUpdate) {
    auto* layer = reinterpret_cast<CBaseLayer*>(
        static_cast<CVNaviLogicMapControl*>(mainMap)->GetLayerIdByType(NE_Map_Layer_WalkNavi));
    ASSERT_NE(layer, nullptr);
    const unsigned before = layer->GetUpdateType();
    ASSERT_EQ(NL_Guidance_SetLocateMode(guidance, NE_LocateMode_RealGPS), 0);
    EXPECT_EQ(layer->GetUpdateType(), before);
}

TEST_F(WalkGuidanceControl, CyclingLocateModeSetsThePopUpLayerInterval) {
    auto* layer = reinterpret_cast<CBaseLayer*>(
        static_cast<CVNaviLogicMapControl*>(mainMap)->GetLayerIdByType(NE_Map_Layer_WalkNavi));
    ASSERT_EQ(NL_Guidance_SetNaviType(guidance, NE_NaviType_Cycle), 0);
    ASSERT_EQ(NL_Guidance_SetLocateMode(guidance, NE_LocateMode_RealGPS), 0);
    EXPECT_EQ(layer->GetUpdateType(), 4u);
    unsigned interval = 200;
    Engine()->GetNaviLayerRefreshInterval(interval);
    EXPECT_EQ(layer->GetUpdateInterval(), interval);
}

TEST_F(WalkGuidanceControl, NaviTypePostsTheBaseEngineType) {
    const struct {
        _NE_NaviType_Enum type;
        unsigned w;
    } rows[] = {{NE_NaviType_Cycle, 3}, {NE_NaviType_EBike, 4}, {NE_NaviType_Walk, 2}, {NE_NaviType_Running, 0}};
    for (const auto& r : rows) {
        bus.Take();
        EXPECT_EQ(NL_Guidance_SetNaviType(guidance, r.type), 0);
        EXPECT_EQ(bus.Of(kMsgBaseEngineNaviType), (Msgs{{kMsgBaseEngineNaviType, r.w, 1}})) << r.type;
    }
}

TEST_F(WalkGuidanceControl, ArModeSetsLimitsLayersAndIndoorFlagOnce) {
    CMapStatus s = map->Status();
    s.rotation = 40.0f;
    s.controlModeFlag = 0;
    map->SetStatus(s);
    map->Take();
    ASSERT_EQ(NL_Guidance_SetNaviMode(guidance, static_cast<_NE_NaviMode_Enum>(1)), 0);
    const Calls calls = map->Take();
    EXPECT_EQ(Only(calls, {"SetMapStatusLimits"}), (Calls{"SetMapStatusLimits:26,-361"}));
    EXPECT_EQ(Only(calls, {"SetMapStatus:"}), (Calls{"SetMapStatus:0,20"}));
    EXPECT_EQ(map->Status().controlModeFlag, 1);
    EXPECT_NEAR(map->Status().rotation, 39.99f, 1e-4);
    EXPECT_FALSE(Only(calls, {"ShowLayers:" + Tag(mainMap, NE_Map_Layer_ArRoute) + ":1"}).empty());
    // The same mode again applies no status.
    ASSERT_EQ(NL_Guidance_SetNaviMode(guidance, static_cast<_NE_NaviMode_Enum>(1)), 0);
    EXPECT_TRUE(Only(map->Take(), {"SetMapStatus:"}).empty());
    EXPECT_NEAR(map->Status().rotation, 39.99f, 1e-4);
}

// Route nodes ----------------------------------------------------------------

TEST(WalkGuidanceNodes, HostEngineHostKeepsTheCarriedFields) {
    const NLG_RouteNode_t in = Node(7.4246, 43.7311, "Place");
    _NE_RouteNode_t ne;
    ASSERT_EQ(CNaviGuidanceControl::ConvertRouteNodeNLG2NE(in, ne), 0);
    EXPECT_EQ(std::memcmp(ne.keyword, ne.name, sizeof(ne.name)), 0);
    EXPECT_STREQ(ne.uid, "uid-0042");
    EXPECT_STREQ(ne.searchUid, "uid-0042");
    NLG_RouteNode_t back;
    ASSERT_EQ(CNaviGuidanceControl::ConvertRouteNodeNE2NLG(ne, back), 0);
    EXPECT_EQ(back.type, 1);
    EXPECT_EQ(back.cityId, 340);
    EXPECT_EQ(back.serial, 7);
    EXPECT_STREQ(back.building, "B100");
    EXPECT_STREQ(back.floor, "F2");
    EXPECT_STREQ(back.uid, "uid-0042");
    EXPECT_EQ(back.word, 99);
    EXPECT_EQ(back.pos.x, in.pos.x);
    EXPECT_EQ(back.pos.y, in.pos.y);
    EXPECT_EQ(std::memcmp(back.name, in.name, sizeof(in.name)), 0);
    EXPECT_EQ(back.pass, 0);
    EXPECT_EQ(back.displayPos.x, 0.0);
    EXPECT_EQ(back.displayPos.y, 0.0);
    EXPECT_EQ(back.routeEndPos.x, 0.0);
    EXPECT_EQ(back.routeEndPos.y, 0.0);
}

TEST(WalkGuidanceNodes, LongTextsStayTerminated) {
    NLG_RouteNode_t in{};
    std::memset(in.uid, 'u', sizeof(in.uid));
    for (auto& c : in.name) c = 'n';
    _NE_RouteNode_t ne;
    CNaviGuidanceControl::ConvertRouteNodeNLG2NE(in, ne);
    EXPECT_EQ(std::strlen(ne.uid), sizeof(ne.uid) - 1);
    EXPECT_EQ(ne.name[127], 0);
    NLG_RouteNode_t back;
    CNaviGuidanceControl::ConvertRouteNodeNE2NLG(ne, back);
    EXPECT_EQ(std::strlen(back.uid), sizeof(back.uid) - 1);
}

TEST_F(WalkGuidanceControl, ViaNodesDropTheStartAndTheDestination) {
    CVArray<NLG_RouteNode_t> nodes;
    nodes.Add(Node(7.42, 43.73, "start"));
    nodes.Add(Node(7.421, 43.731, "via"));
    nodes.Add(Node(7.422, 43.732, "end"));
    ASSERT_EQ(NL_Guidance_SetNaviNodes(guidance, nodes), 0);
    CVArray<NLG_RouteNode_t> via;
    ASSERT_EQ(NL_Guidance_GetViaNaviNodes(guidance, via), 0);
    ASSERT_EQ(via.GetSize(), 1);
    EXPECT_EQ(via[0].name[0], 'v');
}

// Bad input -------------------------------------------------------------------

TEST(WalkGuidanceBadInput, NullHandleFamilies) {
    _NE_Locate_Mode_Enum mode = NE_LocateMode_None;
    _NE_Sensor_Info_t sensor{};
    _NE_Guide_Status_t status{};
    EXPECT_EQ(NL_Guidance_Init(nullptr, _NLG_Config_t{}), 2);
    EXPECT_EQ(NL_Guidance_GetLocateMode(nullptr, mode), 2);
    EXPECT_EQ(NL_Guidance_TriggerSensorInfo(nullptr, sensor), 2);
    EXPECT_EQ(NL_Guidance_StartRouteGuide(nullptr), 2);
    EXPECT_EQ(NL_Guidance_SetNaviType(nullptr, NE_NaviType_Cycle), 2);
    EXPECT_EQ(NL_Guidance_GetNaviStatus(nullptr, &status), 2);
    EXPECT_EQ(NL_Guidance_Release(nullptr), 2);
    _NE_Pos_t p{};
    EXPECT_EQ(NL_Guidance_GetCarPoint(nullptr, p), 2);
    EXPECT_EQ(NL_Guidance_GetNaviType(nullptr), 0);
    EXPECT_EQ(NL_Guidance_IsSupportIndoorNavi(nullptr), 0);
    EXPECT_EQ(NL_Guidance_IsBrowseStatus(nullptr), 1);
    EXPECT_EQ(NL_Guidance_IsNaviYawing(nullptr), 0);
    CVArray<NLG_RouteNode_t> nodes;
    EXPECT_EQ(NL_Guidance_GetViaNaviNodes(nullptr, nodes), 0);
    unsigned id = 5;
    EXPECT_EQ(NL_Guidance_GetNavId(nullptr, id), 0);
    EXPECT_EQ(id, 5u);
    // No-result wrappers do nothing.
    NL_Guidance_SetZoomLevel(nullptr, 3.0f);
    NL_Guidance_NeedShowPoiPanoImage(nullptr, 1);
    CVString b("b"), f("f");
    NL_Guidance_ShowFloor(nullptr, b, f);
    EXPECT_EQ(NL_Guidance_SetNaviScene(nullptr, NE_NaviScene_Indoor), 2);
    EXPECT_EQ(NL_Guidance_SetNemaDemoParam(nullptr, nullptr), -1);
    EXPECT_EQ(NL_Guidance_SetAnalogNaviSpeed(nullptr, 3), -1);
}

TEST_F(WalkGuidanceControl, ArrayPlanWithAnOnlineEntryIsRefused) {
    CNaviEngineControlPeer peer(Engine());
    CVArray<_NE_RouteData_ModeData_t> entries;
    _NE_RouteData_ModeData_t e{};
    e.dataMode = 2;
    entries.Add(e);
    e.dataMode = 0;
    entries.Add(e);
    EXPECT_EQ(NL_Guidance_CalcRoute(guidance, entries), 2);
    Drain(peer, 0x5153);
    EXPECT_EQ(Taken(peer, NC_Kind_CalcRoute), 0);
    EXPECT_TRUE(Only(map->Take(), {"UpdataLayers"}).empty());
}

TEST_F(WalkGuidanceControl, NavIdIsTheLaunchTimeLow24Bits) {
    unsigned id = 9;
    NL_Guidance_RegisterGetLaunchSystemTime(nullptr);
    EXPECT_EQ(NL_Guidance_GetNavId(guidance, id), 1);
    EXPECT_EQ(id, 0u);
    NL_Guidance_RegisterGetLaunchSystemTime([]() -> unsigned { return 0xAB123456u; });
    EXPECT_EQ(NL_Guidance_GetNavId(guidance, id), 1);
    EXPECT_EQ(id, 0x123456u);
    NL_Guidance_RegisterGetLaunchSystemTime(nullptr);
    // Scene and operate status are no-ops with their codes.
    EXPECT_EQ(NL_Guidance_SetNaviScene(guidance, NE_NaviScene_Indoor), 0);
    EXPECT_EQ(NL_Guidance_SetOperateStatus(guidance, 3), 0);
}

TEST(WalkGuidanceManeuverKinds, WalkAndShownKinds) {
    for (int k = 30; k <= 70; ++k) {
        const auto kind = static_cast<_NE_Maneuver_Kind_Enum>(k);
        const bool walk = (k >= 34 && k <= 39) || k == 56 || k == 65 || k == 66;
        const bool shown = walk || k == 67 || k == 68;
        EXPECT_EQ(NL_ManeuverKindIsWalkKind(kind), walk ? 1 : 0) << k;
        EXPECT_EQ(NL_ManeuverKindIsNeedShow(kind), shown ? 1 : 0) << k;
    }
}

// The rectangle along a segment, in hundred-thousandths of a degree: a metre
// of half-width is one unit; top is north.
TEST(WalkGuidanceControlRect, BoundingBoxOfTheRectangleAlongASegment) {
    struct Case {
        const char* what;
        _NE_Pos_t from, to;
        double width;
        CVRect want;
    };
    const Case cases[] = {
        {"east", {7.0, 43.0}, {7.001, 43.0}, 10, CVRect(700000, 4300010, 700100, 4299990)},
        {"west", {7.001, 43.0}, {7.0, 43.0}, 10, CVRect(700000, 4300010, 700100, 4299990)},
        {"south", {1.0, 2.0}, {1.0, 1.999}, 5, CVRect(99995, 200000, 100005, 199900)},
        {"diagonal", {0.0, 0.0}, {0.0003, 0.0003}, 10 * std::sqrt(2.0), CVRect(-10, 40, 40, -10)},
        {"a point", {1.0, 1.0}, {1.0, 1.0}, 3, CVRect(99997, 100003, 100003, 99997)},
        {"negative width", {7.0, 43.0}, {7.001, 43.0}, -10, CVRect(700000, 4300010, 700100, 4299990)},
        {"no width", {-1.0, -1.0}, {-1.0002, -1.0001}, 0, CVRect(-100020, -100000, -100000, -100010)},
    };
    for (const Case& c : cases) {
        const CVRect r = CNaviGuidanceControl::CalcRectViaPoint(c.from, c.to, c.width);
        EXPECT_EQ(r.left, c.want.left) << c.what;
        EXPECT_EQ(r.top, c.want.top) << c.what;
        EXPECT_EQ(r.right, c.want.right) << c.what;
        EXPECT_EQ(r.bottom, c.want.bottom) << c.what;
    }
    // Off the globe, not a number, or wider than 1000 km: nothing.
    const _NE_Pos_t ok{7.0, 43.0};
    EXPECT_TRUE(CNaviGuidanceControl::CalcRectViaPoint({200.0, 0.0}, ok, 1).IsRectNull());
    EXPECT_TRUE(CNaviGuidanceControl::CalcRectViaPoint(ok, {0.0, -91.0}, 1).IsRectNull());
    EXPECT_TRUE(CNaviGuidanceControl::CalcRectViaPoint({std::nan(""), 0.0}, ok, 1).IsRectNull());
    EXPECT_TRUE(CNaviGuidanceControl::CalcRectViaPoint(ok, ok, std::nan("")).IsRectNull());
    EXPECT_TRUE(CNaviGuidanceControl::CalcRectViaPoint(ok, ok, 2e6).IsRectNull());
}
