#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/logic/guidance_control/logic_fixture.h"

using namespace walk_navi;
using namespace walklogictest;
using Msgs = std::vector<BusRecorder::Msg>;

namespace {

_NE_OutMessage_t Frame(_NE_OutMessage_Type_Enum type) {
    _NE_OutMessage_t m;
    std::memset(&m, 0, sizeof(m));
    m.type = type;
    return m;
}

_NE_OutMessage_t Status(int status, int sub) {
    _NE_OutMessage_t m = Frame(NE_OutMessage_NaviStateChange);
    m.content.words[2] = status;
    m.content.words[3] = sub;
    return m;
}

void Wide(unsigned short* dst, const char* text) {
    for (int i = 0; text[i]; ++i) dst[i] = static_cast<unsigned short>(text[i]);
}

_NE_OutMessage_t Sign(int type, int kind, int dist, int time, int uid = 5) {
    _NE_OutMessage_t m = Frame(NE_OutMessage_SimpleMap);
    _NE_SimpleMap_MessageContent_t& c = m.content.simpleMap;
    c.simpleUpdateType = type;
    c.maneuverKind = kind;
    c.nRemainDist = dist;
    c.nRemainTime = time;
    c.nParagraphLength = 200;
    c.nDistance2GP = 20;
    c.uid = uid;
    Wide(c.usIconFileName, "wn_turn_left.png");
    return m;
}

_NE_OutMessage_t Prompt(const char* text, int notify, int kind) {
    _NE_OutMessage_t m = Frame(NE_OutMessage_PlaySound);
    _NE_PlaySound_MessageContent_t& c = m.content.playSound;
    const unsigned n = static_cast<unsigned>(std::strlen(text)) + 1;
    c.text = static_cast<unsigned short*>(NMalloc(n * 2, __FILE__, __LINE__));
    for (unsigned i = 0; i < n; ++i) c.text[i] = static_cast<unsigned short>(text[i]);
    c.textLength = n;
    c.notifyNPC = notify;
    c.maneuverKind = kind;
    return m;
}

_NE_OutMessage_t Pano(int category, int show) {
    _NE_OutMessage_t m = Frame(NE_OutMessage_PanoramaMap);
    m.content.panoramaMap.lead = show;
    m.content.panoramaMap.image.category = category;
    m.content.panoramaMap.image.length = 64;
    m.content.panoramaMap.image.bytes = static_cast<char*>(NMalloc(64, __FILE__, __LINE__));
    return m;
}

class WalkGuidanceMessages : public LogicTest {
protected:
    void SetUp() override {
        LogicTest::SetUp();
        peer.reset(new CNaviEngineControlPeer(Engine()));
        // The engine's answers to Init's commands are out of the way.
        _Navi_Message_t marker{};
        marker.kind = NC_Kind_StopGuide;
        marker.param = 0x6A92;
        peer->Engine()->PostMessage(marker);
        ASSERT_TRUE(peer->WaitTakenMarker(marker.param));
        bus.Take();
    }
    void TearDown() override {
        peer.reset();
        LogicTest::TearDown();
    }
    // Appends through the store's own path: the callback runs here.
    void Send(_NE_OutMessage_t m) { ASSERT_EQ(peer->Append(m), 1); }
    std::unique_ptr<CNaviEngineControlPeer> peer;
};

}  // namespace

TEST_F(WalkGuidanceMessages, StatusSignAndPromptReachTheHostInOrder) {
    Send(Status(2, 1));
    Send(Sign(1, 7, 120, 90));
    Send(Prompt("turn left", 1, 7));
    EXPECT_EQ(bus.Take(), (Msgs{{4098, 1, 0}, {4100, 120, 90}, {4111, 7, 0}}));
    const auto heard = speech.WaitFor(1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].text, "turn left");

    _NE_SimpleMap_MessageContent_t got;
    ASSERT_EQ(NL_Guidance_GetSimpleMap(guidance, got), 0);
    EXPECT_EQ(got.maneuverKind, 7);
    EXPECT_EQ(got.nRemainDist, 120);
    EXPECT_EQ(got.usIconFileName[0], 'w');
    EXPECT_EQ(got.usIconFileName[15], 'g');
    std::memset(&got, 0x5A, sizeof(got));
    EXPECT_EQ(NL_Guidance_GetSimpleMap(guidance, got), 3);
    _NE_SimpleMap_MessageContent_t zero;
    std::memset(&zero, 0, sizeof(zero));
    EXPECT_EQ(std::memcmp(&got, &zero, sizeof(got)), 0);
}

TEST_F(WalkGuidanceMessages, OffRouteAndArrivalStatuses) {
    CNaviGuidanceControlPeer c(guidance);
    c.SetRoutePoints({{100.0, 200.0}});
    Send(Status(2, 3));
    EXPECT_EQ(bus.Take(), (Msgs{{7001, 2, 0}, {7001, 3, 0}, {4098, 3, 1}}));
    EXPECT_EQ(c.RoutePresent(), 0);
    EXPECT_EQ(c.RoutePointCount(), 1) << "the geometry stays";
    Send(Status(3, 3));
    EXPECT_EQ(bus.Take(), (Msgs{{7001, 2, 0}, {7001, 3, 0}, {4098, 3, 0}}));
    Send(Status(2, 0));
    Send(Status(3, 9));
    EXPECT_EQ(bus.Take(), Msgs{});
    for (int sub : {5, 6, 7}) {
        Send(Status(2, sub));
        EXPECT_EQ(bus.Take(), (Msgs{{7001, 2, 0}, {7001, 3, 0}, {4098, static_cast<unsigned>(sub), 1}}));
    }
    Send(Status(3, 2));
    Send(Status(2, 4));
    EXPECT_EQ(bus.Take(), (Msgs{{4098, 2, 0}, {4098, 4, 1}}));
}

TEST_F(WalkGuidanceMessages, NotGuidingHidesTheHighlightedPoi) {
    _NE_OutMessage_t show = Frame(NE_OutMessage_HighlightPoi);
    show.content.highlightPoi.updateType = 1;
    show.content.highlightPoi.info.valid = 1;
    Send(show);
    _NE_HighLightPOI_Update_Type_Enum type;
    _NE_HighlightPOIInfo_t info;
    ASSERT_EQ(NL_Guidance_GetHighlightPOI(guidance, type, info), 0);
    EXPECT_EQ(type, NE_HighLightPOI_Show);
    EXPECT_EQ(info.valid, 1);
    bus.Take();
    Send(Status(1, 0));
    EXPECT_EQ(bus.Take(), (Msgs{{7001, 11, 0}}));
    ASSERT_EQ(NL_Guidance_GetHighlightPOI(guidance, type, info), 0);
    EXPECT_EQ(type, NE_HighLightPOI_Hide);
    EXPECT_EQ(info.valid, 0);
}

// Two records in the store, announced newest first from two threads: both
// are fetched wherever they wait.
TEST_F(WalkGuidanceMessages, RecordsAnnouncedOutOfOrderAreBothHandled) {
    _NE_OutMessage_t a = Frame(NE_OutMessage_RemainDistTime);
    a.content.remainDistTime = {1, 300, 200};
    _NE_OutMessage_t b = Frame(NE_OutMessage_ParagraphFinish);
    b.content.words[0] = 1;
    unsigned ida = 0, idb = 0;
    std::thread ta([&] { ida = peer->StoreOnly(a); });
    std::thread tb([&] { idb = peer->StoreOnly(b); });
    ta.join();
    tb.join();
    const unsigned first = ida < idb ? ida : idb, second = ida < idb ? idb : ida;
    CNaviGuidanceControl::NaviEngineCallback(guidance, second, NE_OutMessage_SyncCallResult);
    CNaviGuidanceControl::NaviEngineCallback(guidance, first, NE_OutMessage_SyncCallResult);
    Msgs seen = bus.Take();
    std::sort(seen.begin(), seen.end(), [](const BusRecorder::Msg& x, const BusRecorder::Msg& y) { return x.id < y.id; });
    EXPECT_EQ(seen, (Msgs{{4101, 300, 200}, {4106, 1, 0}}));
    EXPECT_EQ(peer->StoredCount(), 0);
    // An id nobody holds fetches nothing and posts nothing.
    CNaviGuidanceControl::NaviEngineCallback(guidance, first, NE_OutMessage_SyncCallResult);
    CNaviGuidanceControl::NaviEngineCallback(nullptr, first, NE_OutMessage_SyncCallResult);
    EXPECT_EQ(bus.Take(), Msgs{});
}

TEST_F(WalkGuidanceMessages, GpsStatesSpeedsAndSmallNotices) {
    _NE_OutMessage_t gps = Frame(NE_OutMessage_GPSStateChange);
    gps.content.words[2] = 3;
    Send(gps);
    Send(gps);
    gps.content.words[2] = 1;
    Send(gps);
    _NE_OutMessage_t speed = Frame(NE_OutMessage_CurrentSpeed);
    speed.content.speed.curSpeed = 1.237f;
    Send(speed);
    speed.content.speed.curSpeed = -5.0f;
    Send(speed);
    Send(Frame(NE_OutMessage_OnRoute));
    _NE_OutMessage_t done = Frame(NE_OutMessage_SyncCallResult);
    done.content.words[0] = 4;
    Send(done);
    _NE_OutMessage_t face = Frame(NE_OutMessage_FacePoi);
    face.content.facePoi.subType = 3;
    Send(face);
    _NE_OutMessage_t match = Frame(NE_OutMessage_MatchRouteInfo);
    match.content.matchRouteInfo.routeDist = 12;
    Send(match);
    EXPECT_EQ(bus.Take(), (Msgs{{4103, 0, 0},
                                {4103, 1, 0},
                                {4107, 123, 0},
                                {4107, 0, 0},
                                {4110, 0, 0},
                                {4102, 4, 0},
                                {4114, 3, 0},
                                {4115, 0, 0}}));
    NE_MatchRoute_Info_t m{};
    EXPECT_EQ(NL_Guidance_GetMatchRouteInfo(guidance, m), 0);
    EXPECT_EQ(m.routeDist, 12u);
    _NE_FacePoi_MessageContent_t f{};
    NL_Guidance_GetFacePoiInfo(guidance, f);
    EXPECT_EQ(f.subType, 3);
}

TEST_F(WalkGuidanceMessages, PanoramaImagesPostByTypeAndShowCode) {
    CNaviGuidanceControlPeer c(guidance);
    Send(Pano(2, 1));
    EXPECT_EQ(bus.Take(), (Msgs{{4105, 0, 0}}));
    EXPECT_NE(c.PanoImageBytes(), nullptr) << "the image is the control's";
    Send(Pano(1, 1));
    EXPECT_EQ(bus.Take(), (Msgs{{4108, 1, 0}, {4105, 0, 0}}));
    Send(Pano(3, 2));
    EXPECT_EQ(bus.Take(), Msgs{});
    EXPECT_EQ(c.PanoImageBytes(), nullptr) << "dropped";
    Send(Pano(3, 1));
    EXPECT_EQ(bus.Take(), (Msgs{{4108, 1, 0}}));
}

TEST_F(WalkGuidanceMessages, HostReadsItsOwnCopyOfThePanoramaAfter4105) {
    _NE_OutMessage_t m = Pano(2, 1);
    _NE_PanoramaMap_MessageContent_t& sent = m.content.panoramaMap;
    for (unsigned i = 0; i < sent.image.length; ++i) sent.image.bytes[i] = static_cast<char>(i * 3 + 1);
    std::strcpy(sent.panoId, "09002200011601101127503395J");
    sent.construction[2] = 7;
    sent.heading = 123.5f;
    sent.pitch = -8.0f;
    const _NE_PanoramaMap_MessageContent_t kept = sent;
    std::vector<char> bytes(sent.image.bytes, sent.image.bytes + sent.image.length);
    Send(m);
    ASSERT_EQ(bus.Take(), (Msgs{{4105, 0, 0}}));

    struct Case {
        const char* name;
        int (*get)(void*, _NE_PanoramaMap_MessageContent_t&);
        bool angles;
    } cases[] = {{"current", &NL_Guidance_GetCurPanoImage, false},
                 {"via POI", &NL_Guidance_GetCurViaPoiPanoImage, true}};
    CNaviGuidanceControlPeer c(guidance);
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        _NE_PanoramaMap_MessageContent_t got;
        std::memset(&got, 0x5A, sizeof(got));
        ASSERT_EQ(k.get(guidance, got), 0);
        ASSERT_NE(got.image.bytes, nullptr);
        EXPECT_NE(got.image.bytes, c.PanoImageBytes()) << "a copy of its own";
        EXPECT_EQ(got.image.category, 2);
        ASSERT_EQ(got.image.length, bytes.size());
        EXPECT_EQ(std::vector<char>(got.image.bytes, got.image.bytes + got.image.length), bytes);
        EXPECT_EQ(got.lead, 1);
        EXPECT_STREQ(got.panoId, kept.panoId);
        EXPECT_EQ(got.construction[2], 7);
        EXPECT_FLOAT_EQ(got.heading, k.angles ? 123.5f : 0.0f);
        EXPECT_FLOAT_EQ(got.pitch, k.angles ? -8.0f : 0.0f);
        EXPECT_EQ(NL_Guidance_ReleasePanoramaImage(guidance, got), 0);
        EXPECT_EQ(got.image.bytes, nullptr);
        EXPECT_NE(c.PanoImageBytes(), nullptr) << "the control keeps its image";
        EXPECT_EQ(k.get(nullptr, got), 2);
    }

    // Dropped by a later panorama: the copy is empty.
    Send(Pano(3, 2));
    _NE_PanoramaMap_MessageContent_t none;
    std::memset(&none, 0x5A, sizeof(none));
    ASSERT_EQ(NL_Guidance_GetCurPanoImage(guidance, none), 0);
    EXPECT_EQ(none.image.bytes, nullptr);
    EXPECT_EQ(none.image.length, 0u);
}

TEST_F(WalkGuidanceMessages, ChangedFloorInfoOfTheControlStaysZero) {
    _NE_FloorInfo_t got;
    std::memset(&got, 0x5A, sizeof(got));
    ASSERT_EQ(NL_Guidance_GetChangedFloorInfo(guidance, got), 0);
    const _NE_FloorInfo_t zero{};
    EXPECT_EQ(std::memcmp(&got, &zero, sizeof(got)), 0);
    EXPECT_EQ(NL_Guidance_GetChangedFloorInfo(nullptr, got), 2);
}

TEST_F(WalkGuidanceMessages, PlanResultMovesTheWalkerUnlessKept) {
    CNaviGuidanceControlPeer c(guidance);
    const _NE_Pos_t first{1234500.0, 567800.0};
    c.SetRoutePoints({first, {1234600.0, 567900.0}});
    struct Case {
        int code;
        bool moves;
    } cases[] = {{214001004, false}, {213001004, false}, {0, true}, {5, true}};
    for (const Case& k : cases) {
        c.SetCarPos({42.0, 43.0});
        _NE_OutMessage_t r = Frame(NE_OutMessage_RoutePlanResult);
        r.content.words[2] = k.code;
        Send(r);
        const _NE_Pos_t car = c.CarPos();
        if (k.moves) {
            EXPECT_EQ(car.x, first.x) << k.code;
            EXPECT_EQ(car.y, first.y) << k.code;
        } else {
            EXPECT_EQ(car.x, 42.0) << k.code;
        }
        EXPECT_EQ(bus.Of(4099).back(), (BusRecorder::Msg{4099, static_cast<unsigned>(k.code), 1}));
        _NE_RoutePlan_Result_t kept{};
        NL_Guidance_GetRoutePlanResult(guidance, kept);
        EXPECT_EQ(kept.result, k.code);
        bus.Take();
    }
    _NE_OutMessage_t r = Frame(NE_OutMessage_RoutePlanResult);
    r.content.words[3] = 1;
    Send(r);
    EXPECT_EQ(bus.Of(4099).back(), (BusRecorder::Msg{4099, 0, 2}));
}

TEST_F(WalkGuidanceMessages, SignsKeepCornerDataOnlyForShownTypes) {
    CNaviGuidanceControlPeer c(guidance);
    Send(Sign(1, 7, 120, 90, 11));
    Send(Sign(3, 9, 0, 0, 12));
    _NE_SimpleMap_MessageContent_t got;
    ASSERT_EQ(NL_Guidance_GetSimpleMap(guidance, got), 0);
    EXPECT_EQ(c.CornerUid(), 11);
    EXPECT_EQ(c.CornerKind(), 7);
    ASSERT_EQ(NL_Guidance_GetSimpleMap(guidance, got), 0);
    EXPECT_EQ(got.simpleUpdateType, 3);
    EXPECT_EQ(c.CornerUid(), 11) << "a withdrawn sign leaves the corner data";
    EXPECT_EQ(c.CornerKind(), 7);
}

TEST_F(WalkGuidanceMessages, UnaskedSignsKeepTheNewestSixteen) {
    CNaviGuidanceControlPeer c(guidance);
    for (int i = 0; i < 40; ++i) Send(Sign(2, 7, i, 0, i));
    EXPECT_EQ(c.SimpleMapCount(), kMaxSimpleMaps);
    _NE_SimpleMap_MessageContent_t got;
    ASSERT_EQ(NL_Guidance_GetSimpleMap(guidance, got), 0);
    EXPECT_EQ(got.uid, 40 - kMaxSimpleMaps) << "the oldest kept is the 24th";
}

TEST_F(WalkGuidanceMessages, RecordsOfUnreadTypesAreDropped) {
    for (int type : {0, 15, 18}) {
        _NE_OutMessage_t m = Frame(static_cast<_NE_OutMessage_Type_Enum>(type));
        m.content.words[0] = 1;
        Send(m);
    }
    EXPECT_EQ(bus.Take(), Msgs{});
    EXPECT_EQ(peer->StoredCount(), 0);
}

TEST_F(WalkGuidanceMessages, RouteRefreshKeepsMercatorGeometry) {
    CNaviGuidanceControlPeer c(guidance);
    _NE_OutMessage_t m = Frame(NE_OutMessage_MapRefresh);
    _NE_MapRefresh_MessageContent_t& r = m.content.mapRefresh;
    r.refreshKind = 1;
    r.pointCount = 2;
    r.points = static_cast<_NE_Pos_t*>(NMalloc(sizeof(_NE_Pos_t) * 2, __FILE__, __LINE__));
    r.points[0] = {116.40, 39.90};
    r.points[1] = {116.41, 39.91};
    Send(m);
    ASSERT_EQ(c.RoutePointCount(), 2);
    // Present only when the engine gave its route information.
    _NE_RouteInfo_t info{};
    const int answered = NL_Guidance_GetRouteInfo(guidance, static_cast<_NE_RoutePlan_Mode_Enum>(1), info) == 0;
    CNaviEngineGuidanceIF::ReleaseRouteInfo(info);
    EXPECT_EQ(c.RoutePresent(), answered ? 1 : 0);
    // A start update moves the start node and refreshes the nodes.
    _NE_OutMessage_t s = Frame(NE_OutMessage_MapRefresh);
    s.content.mapRefresh.refreshKind = 2;
    s.content.mapRefresh.points = static_cast<_NE_Pos_t*>(NMalloc(sizeof(_NE_Pos_t), __FILE__, __LINE__));
    s.content.mapRefresh.points[0] = {116.40, 39.90};
    Send(s);
    _NE_OutMessage_t empty = Frame(NE_OutMessage_MapRefresh);
    empty.content.mapRefresh.refreshKind = 3;
    Send(empty);
    EXPECT_EQ(bus.Take(), (Msgs{{7001, 4, 0}}));
}

TEST_F(WalkGuidanceMessages, ForeignSelfMessagesAreIgnored) {
    map->Take();
    int other = 0;
    _tavmo_vi::vi_map::CVMsg::SendMessage(kMsgWalkSelf, 2, 0, &other);
    EXPECT_TRUE(Only(map->Take(), {"UpdataLayers"}).empty());
    _tavmo_vi::vi_map::CVMsg::SendMessage(kMsgWalkSelf, 2, 0, nullptr);
    EXPECT_FALSE(Only(map->Take(), {"UpdataLayers"}).empty());
    for (unsigned sub : {0u, 10u, 13u}) {
        _tavmo_vi::vi_map::CVMsg::SendMessage(kMsgWalkSelf, sub, 0, guidance);
        EXPECT_TRUE(map->Take().empty()) << sub;
    }
}
