#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "generator_fixture.h"

namespace walk_navi {
namespace {

using MapMessages = GeneratorTest;

std::vector<int> UpdateTypes(const std::vector<RecordingSink::Call>& calls) {
    std::vector<int> out;
    for (const RecordingSink::Call& c : calls) out.push_back(c.copy.content.simpleMap.simpleUpdateType);
    return out;
}

void Panel(CNaviEngineControl* engine, _RG_EventKind_Enum kind) {
    CRGEvent* e = NewEvent(kind);
    CNaviEngineControl::GenerateSimpleMapMessage(engine, e);
    NDelete(e);
}

TEST_F(MapMessages, EventPanelsShowThenUpdateAndHideKeepsTheShownFlag) {
    Mark();
    Panel(E(), RG_Event_SimpleMapShow);
    Panel(E(), RG_Event_SimpleMapShow);
    Panel(E(), RG_Event_SimpleMapUpdate);
    Panel(E(), RG_Event_SimpleMapHide);
    Panel(E(), RG_Event_SimpleMapShow);
    Panel(E(), RG_Event_Speak);  // not a panel
    EXPECT_EQ(UpdateTypes(OfType(NE_OutMessage_SimpleMap)), (std::vector<int>{1, 2, 2, 3, 2}));
    EXPECT_EQ(m_peer->GuideMessageSent(), 1);
    m_peer->ClearSimpleMapShown();  // as leaving the route does
    Mark();
    Panel(E(), RG_Event_SimpleMapShow);
    EXPECT_EQ(UpdateTypes(OfType(NE_OutMessage_SimpleMap)), (std::vector<int>{1}));
}

TEST_F(MapMessages, EventPanelCopiesTheEventAndItsLightRules) {
    struct Case {
        unsigned toGP;
        int maneuver;
        int passedForLight;
        int turnMsg;
    } cases[] = {
        {0, 33, 0, 0},
        {51, 41, 0, 1},
        {1, 41, 1, 1},
        {50, 33, 1, 0},
    };
    for (const Case& c : cases) {
        CRGEvent* e = NewEvent(RG_Event_SimpleMapShow);
        CRGEventImp& imp = *e->GetImp();
        imp.distToNextGP = static_cast<int>(c.toGP);
        imp.maneuverKind = static_cast<_NE_Maneuver_Kind_Enum>(c.maneuver);
        imp.guideText = CVString("左转进入长安街");
        imp.guideTextSeps.Add(_NE_StrSeparateIdx_t{0, 2, 0, 1, NE_WordType_Plain});
        imp.simpleMapFile = CVString("wn_turn_left.png");
        imp.startHeading = 270;
        imp.nextRoadName = CVString("长安街");
        std::strcpy(imp.buildingId, "B-1001");
        std::strcpy(imp.floorId, "F2");
        Mark();
        CNaviEngineControl::GenerateSimpleMapMessage(E(), e);
        NDelete(e);
        std::vector<RecordingSink::Call> panels = OfType(NE_OutMessage_SimpleMap);
        ASSERT_EQ(panels.size(), 1u);
        const _NE_SimpleMap_MessageContent_t& m = panels[0].copy.content.simpleMap;
        EXPECT_EQ(m.nDistance2GP, c.toGP);
        EXPECT_EQ(m.isPassedForLight, c.passedForLight) << c.toGP;
        EXPECT_EQ(m.nextStepTurnMsg, c.turnMsg) << c.maneuver;
        EXPECT_EQ(m.maneuverKind, c.maneuver);
        EXPECT_EQ(Wide(m.usGuideText), u"左转进入长安街");
        EXPECT_EQ(m.guideSepCount, 1u);
        EXPECT_EQ(Wide(m.usIconFileName), u"wn_turn_left.png");
        EXPECT_EQ(m.iconId, 270u);
        EXPECT_EQ(Wide(m.nextRouteName), u"长安街");
        EXPECT_STREQ(m.building, "B-1001");
        EXPECT_STREQ(m.floor, "F2");
    }
}

// A fix at pos that map matching judged to be at the destination.
void ArriveAt(CNaviEngineControlPeer& peer, const _NE_Pos_t& pos) {
    _NE_GPS_Result_t fix{};
    fix.fix.pos = pos;
    _Match_Result_t r{};
    r.arrival = 3;
    peer.SetLocation(fix, r);
    CNaviEngineControl::GenerateDestArriveSimpleMapAndRemainDistTimeMessage(peer.Engine());
}

// Fixes 40.3, 30.3, 35.3 and 20.3 m north of the end node, each at the destination.
TEST_F(MapMessages, ArrivalPanelsOnlyForNearerFixes) {
    MakeRoute();
    std::vector<int> dists;
    std::vector<int> types;
    std::vector<int> times;
    for (double d : {40.3, 30.3, 35.3, 20.3}) {
        Mark();
        ArriveAt(*m_peer, At(50, 50 + d));
        std::vector<RecordingSink::Call> panels = OfType(NE_OutMessage_SimpleMap);
        std::vector<RecordingSink::Call> remain = OfType(NE_OutMessage_RemainDistTime);
        ASSERT_EQ(panels.size(), remain.size());
        if (panels.empty()) continue;
        const _NE_SimpleMap_MessageContent_t& m = panels[0].copy.content.simpleMap;
        dists.push_back(m.nRemainDist);
        types.push_back(m.simpleUpdateType);
        times.push_back(remain[0].copy.content.remainDistTime.remainTime);
        EXPECT_EQ(Wide(m.usGuideText), u"您已到达目的地");
        EXPECT_EQ(m.maneuverKind, 33);
        EXPECT_EQ(remain[0].copy.content.remainDistTime.updateType, m.simpleUpdateType);
    }
    EXPECT_EQ(dists, (std::vector<int>{40, 30, 20}));
    EXPECT_EQ(types, (std::vector<int>{1, 2, 2}));
    ASSERT_EQ(times.size(), 3u);
    EXPECT_EQ(times[1], 25);

    // The arrival panel stays: no event panel or hide until a new plan.
    Mark();
    Panel(E(), RG_Event_SimpleMapShow);
    CNaviEngineControl::GenerateHideSimpleMapMessage(E());
    EXPECT_TRUE(OfType(NE_OutMessage_SimpleMap).empty());
    m_peer->SetRoute(m_route);
    Panel(E(), RG_Event_SimpleMapShow);
    EXPECT_EQ(OfType(NE_OutMessage_SimpleMap).size(), 1u);
}

TEST_F(MapMessages, ArrivalAtADoorNamesItOnlyWhenNamed) {
    struct Case {
        const char16_t* name;
        const char16_t* text;
    } cases[] = {{u"", u"您已到达目的地"}, {u"东门", u"到达东门"}};
    for (const Case& c : cases) {
        m_peer->SetRoute(nullptr);
        NDelete(m_route);
        m_route = nullptr;
        MakeRoute([&](walkroute::RouteBuilder& rb) {
            _NE_ConnectedPoi_t door{};
            door.type = kConnectedPoiDoor;
            door.value = kDoorAtDest;
            NE_CopyWideText(door.name, 65, reinterpret_cast<const unsigned short*>(c.name));
            rb.Route()[0]->m_connectedPois.Add(door);
        });
        Mark();
        ArriveAt(*m_peer, At(50, 60));
        std::vector<RecordingSink::Call> panels = OfType(NE_OutMessage_SimpleMap);
        ASSERT_EQ(panels.size(), 1u);
        EXPECT_EQ(Wide(panels[0].copy.content.simpleMap.usGuideText), c.text);
        EXPECT_EQ(panels[0].copy.content.simpleMap.guideSeps[0].unWordCnt, std::char_traits<char16_t>::length(c.text));
    }
}

TEST_F(MapMessages, StartPanelsCutTheirTextsAndRanges) {
    // A face-POI text with 40 ranges posts 32.
    CVArray<_NE_StrSeparateIdx_t> seps;
    for (unsigned i = 0; i < 40; ++i) seps.Add(_NE_StrSeparateIdx_t{i, 1, 0, 0, NE_WordType_Plain});
    std::u16string text(40, u'路');
    Mark();
    m_peer->PostStartPanel(CVString(reinterpret_cast<const unsigned short*>(text.c_str())), seps);
    std::vector<RecordingSink::Call> panels = OfType(NE_OutMessage_SimpleMap);
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0].copy.content.simpleMap.guideSepCount, 32u);
    EXPECT_EQ(panels[0].copy.content.simpleMap.simpleUpdateType, 1);
    EXPECT_EQ(panels[0].copy.content.simpleMap.maneuverKind, 1);

    // A 200-unit text arrives as 127 units and a terminator; its range is
    // clipped, a range past the cut is dropped.
    CVArray<_NE_StrSeparateIdx_t> two;
    two.Add(_NE_StrSeparateIdx_t{0, 200, 0, 0, NE_WordType_Plain});
    two.Add(_NE_StrSeparateIdx_t{150, 10, 0, 0, NE_WordType_Plain});
    std::u16string longText(200, u'街');
    Mark();
    m_peer->PostStartPanel(CVString(reinterpret_cast<const unsigned short*>(longText.c_str())), two);
    panels = OfType(NE_OutMessage_SimpleMap);
    ASSERT_EQ(panels.size(), 1u);
    const _NE_SimpleMap_MessageContent_t& m = panels[0].copy.content.simpleMap;
    EXPECT_EQ(Wide(m.usGuideText).size(), 127u);
    EXPECT_EQ(m.usGuideText[127], 0);
    EXPECT_EQ(m.guideSepCount, 1u);
    EXPECT_EQ(m.guideSeps[0].unWordCnt, 127u);

    // A surrogate pair is never cut in half.
    std::u16string pairs = std::u16string(126, u'街') + u"\U00020000";
    Mark();
    m_peer->PostStartPanel(CVString(reinterpret_cast<const unsigned short*>(pairs.c_str())), two);
    EXPECT_EQ(Wide(OfType(NE_OutMessage_SimpleMap)[0].copy.content.simpleMap.usGuideText).size(), 126u);
}

TEST_F(MapMessages, PlainStartPanelOnlyBeforeGuidanceSpoke) {
    struct Case {
        _NE_NaviType_Enum type;
        const char16_t* text;
    } cases[] = {{NE_NaviType_Walk, u"步行导航开始"}, {NE_NaviType_EBike, u"骑行导航开始"}};
    for (const Case& c : cases) {
        m_peer->SetNaviType(c.type);
        Mark();
        CNaviEngineControl::GenerateStartSimpleMapMessage(E());
        std::vector<RecordingSink::Call> panels = OfType(NE_OutMessage_SimpleMap);
        ASSERT_EQ(panels.size(), 1u);
        EXPECT_EQ(Wide(panels[0].copy.content.simpleMap.usGuideText), c.text);
        EXPECT_EQ(panels[0].copy.content.simpleMap.guideSepCount, 1u);
    }
    Panel(E(), RG_Event_SimpleMapShow);
    Mark();
    CNaviEngineControl::GenerateStartSimpleMapMessage(E());
    EXPECT_TRUE(Since().empty());
}

TEST_F(MapMessages, IndoorSwitchPanelsHaveTwoLines) {
    Mark();
    CNaviEngineControl::GenerateIndoorToOutdoorSimpleMapMessage(E());
    CNaviEngineControl::GenerateOutdoorToIndoorSimpleMapMessage(E());
    std::vector<RecordingSink::Call> panels = OfType(NE_OutMessage_SimpleMap);
    ASSERT_EQ(panels.size(), 2u);
    const _NE_SimpleMap_MessageContent_t& a = panels[0].copy.content.simpleMap;
    EXPECT_EQ(Wide(a.usGuideText), u"室内导航结束即将进入室外导航");
    EXPECT_EQ(a.guideSepCount, 2u);
    EXPECT_EQ(a.guideSeps[1].unIdx, 6u);
    EXPECT_EQ(a.guideSeps[1].unWordCnt, 8u);
    EXPECT_EQ(a.guideSeps[1].unLineNo, 1u);
    EXPECT_EQ(a.maneuverKind, 64);
    EXPECT_EQ(panels[1].copy.content.simpleMap.maneuverKind, 58);
    EXPECT_EQ(Wide(panels[1].copy.content.simpleMap.usGuideText), u"请先走近室内以开启室内导航");
}

// --- vehicle ---

struct VehicleCase {
    const char* name;
    _NE_Guide_Status_Enum status;
    int matchRoad;
    bool free;
    int naviMode;
    bool showsMatched;
};

TEST_F(MapMessages, VehiclePositionByStatusMatchAndFreeIcon) {
    MakeRoute();
    const VehicleCase cases[] = {
        {"indoor switch", NE_GuideStatus_IndoorSwitch, 1, false, 0, false},
        {"on road", NE_GuideStatus_Real, 1, false, 0, true},
        {"not matching road", NE_GuideStatus_Real, 0, false, 0, false},
        {"free icon, mode 1", NE_GuideStatus_Real, 1, true, 1, true},
        {"free icon, mode 0", NE_GuideStatus_Real, 1, true, 0, false},
    };
    for (const VehicleCase& c : cases) {
        m_peer->SetMatchRoad(c.matchRoad);
        m_peer->SetNaviMode(c.naviMode);
        _NE_GPS_Result_t fix{};
        fix.fix.pos = At(5, 20);
        _Match_Result_t r{};
        r.status = 4;
        r.pos.fixPos = fix.fix.pos;
        r.pos.matchedPos = At(0, 20);
        r.pos.routeDistance = 20;
        r.pos.totalShapeIdx = 0;
        r.pos.roadSpeed = 1.7f;
        r.pos.stepEndDistance = c.free ? 40 : 500;
        r.pos.roadDistance = c.free ? 100.0f : 0.0f;
        r.pos.roadWidth = 3.0f;
        Mark();
        CNaviEngineControl::GenerateVehicleRefreshMessage(E(), c.status, fix, r);
        std::vector<RecordingSink::Call> refresh = OfType(NE_OutMessage_MapRefresh);
        ASSERT_EQ(refresh.size(), 1u) << c.name;
        const _NE_MapRefresh_MessageContent_t& m = refresh[0].copy.content.mapRefresh;
        EXPECT_EQ(m.refreshKind, 4);
        const _NE_Pos_t want = c.showsMatched ? r.pos.matchedPos : r.pos.fixPos;
        EXPECT_EQ(m.vehiclePos.x, want.x) << c.name;
        EXPECT_EQ(m.vehiclePos.y, want.y) << c.name;
        if (c.status == NE_GuideStatus_IndoorSwitch || !c.matchRoad) {
            EXPECT_EQ(m.shapeIndex, -1) << c.name;
            EXPECT_EQ(m.arEndShapeIndex, -1) << c.name;
        } else {
            EXPECT_EQ(m.shapeIndex, 1) << c.name;
            EXPECT_EQ(m.routeDist, 20u) << c.name;
            EXPECT_EQ(m.roadSpeed, 1u) << c.name;
        }
        EXPECT_FLOAT_EQ(m.direction, -1.0f);
    }
}

TEST_F(MapMessages, NoVehicleRefreshWithoutRouteOrWithAZeroCoordinate) {
    _NE_GPS_Result_t fix{};
    fix.fix.pos = At(0, 10);
    _Match_Result_t r{};
    Mark();
    CNaviEngineControl::GenerateVehicleRefreshMessage(E(), NE_GuideStatus_Real, fix, r);
    MakeRoute();
    fix.fix.pos.x = 0.0;
    CNaviEngineControl::GenerateVehicleRefreshMessage(E(), NE_GuideStatus_Real, fix, r);
    EXPECT_TRUE(Since().empty());
}

bool ZeroBut(_NE_OutMessage_t m, int kind) {
    if (m.content.mapRefresh.refreshKind != kind) return false;
    m.content.mapRefresh.refreshKind = 0;
    m.id = 0;
    m.type = static_cast<_NE_OutMessage_Type_Enum>(0);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(&m);
    for (size_t i = 0; i < sizeof m; ++i)
        if (p[i]) return false;
    return true;
}

TEST_F(MapMessages, FloorRouteAndVehiclePositionFromTheCaller) {
    Mark();
    EXPECT_EQ(m_engine->ShowFloorRoute(), 1);
    EXPECT_EQ(m_engine->SetParagraphFocus(3), 1);
    _NE_RouteNode_t node{};
    node.pos = At(1, 2);
    EXPECT_EQ(m_engine->SetVehiclePos(node), 1);
    std::vector<RecordingSink::Call> refresh = OfType(NE_OutMessage_MapRefresh);
    ASSERT_EQ(refresh.size(), 3u);
    EXPECT_TRUE(ZeroBut(refresh[0].copy, 8));
    EXPECT_TRUE(ZeroBut(refresh[1].copy, 8));
    const _NE_MapRefresh_MessageContent_t& v = refresh[2].copy.content.mapRefresh;
    EXPECT_EQ(v.refreshKind, 4);
    EXPECT_EQ(v.vehiclePos.x, node.pos.x);
    EXPECT_EQ(v.matchedPos.y, node.pos.y);
    EXPECT_EQ(v.shapeIndex, -1);
    EXPECT_EQ(v.arEndShapeIndex, -1);
    for (const RecordingSink::Call& c : refresh) EXPECT_TRUE(c.mutexesFree);
}

// --- panorama, highlight, remaining, face POI ---

CRGEvent* PanoEvent(_RG_EventKind_Enum kind, unsigned bytes) {
    CRGEvent* e = NewEvent(kind);
    _NE_PanoramaImage_t& image = e->GetImp()->panoMap.image;
    if (bytes) {
        image.bytes = static_cast<char*>(NMalloc(bytes, __FILE__, __LINE__));
        std::memset(image.bytes, 0x5a, bytes);
        image.length = bytes;
    }
    return e;
}

TEST_F(MapMessages, PanoramaMessagesShowUpdateAndHideOnce) {
    struct Step {
        _RG_EventKind_Enum kind;
        unsigned bytes;
        int update;  // 0: no message
    } steps[] = {
        {RG_Event_HighlightHide, 0, 0},  // nothing shown yet
        {RG_Event_SimpleMapShow, 0, 0},  // no image
        {RG_Event_SimpleMapShow, 64, 1},   {RG_Event_HighlightShow, 32, 2},
        {RG_Event_SimpleMapUpdate, 32, 0},  // not a panorama kind
        {RG_Event_HighlightHide, 0, 3},    {RG_Event_HighlightHide, 0, 0},
    };
    for (const Step& s : steps) {
        CRGEvent* e = PanoEvent(s.kind, s.bytes);
        Mark();
        CNaviEngineControl::GeneratePanoMapMessage(E(), e);
        NDelete(e);
        std::vector<RecordingSink::Call> pano = OfType(NE_OutMessage_PanoramaMap);
        if (!s.update) {
            EXPECT_TRUE(pano.empty()) << s.kind;
            continue;
        }
        ASSERT_EQ(pano.size(), 1u) << s.kind;
        EXPECT_EQ(pano[0].copy.content.panoramaMap.lead, s.update);
        EXPECT_EQ(pano[0].copy.content.panoramaMap.image.length, s.update == 3 ? 0u : s.bytes);
    }
    EXPECT_EQ(m_peer->PanoMapShown(), 0);
}

TEST_F(MapMessages, HighlightRemainingAndFacePoiFollowTheirKinds) {
    struct Case {
        _RG_EventKind_Enum kind;
        int type;    // out-message type, 0 none
        int update;  // its update word
    } cases[] = {
        {RG_Event_HighlightShow, NE_OutMessage_HighlightPoi, 1},
        {RG_Event_HighlightHide, NE_OutMessage_HighlightPoi, 2},
        {RG_Event_RemainShow, NE_OutMessage_RemainDistTime, 1},
        {RG_Event_RemainUpdate, NE_OutMessage_RemainDistTime, 2},
        {RG_Event_RemainHide, NE_OutMessage_RemainDistTime, 3},
        {RG_Event_FacePoiShow, NE_OutMessage_FacePoi, 1},
        {RG_Event_FacePoiPassed, NE_OutMessage_FacePoi, 3},
        {RG_Event_HighlightUpdate, 0, 0},
    };
    for (const Case& c : cases) {
        CRGEvent* e = NewEvent(c.kind);
        e->GetImp()->distToNextParagraph = 300;
        e->GetImp()->remainTime = 240;
        e->GetImp()->highlightPOI.valid = 1;
        Mark();
        CNaviEngineControl::GenerateHighLightPOIMessage(E(), e);
        CNaviEngineControl::GenerateDestRemainDistTimeMessage(E(), e);
        CNaviEngineControl::GenerateFacePoiMessage(E(), e);
        NDelete(e);
        std::vector<RecordingSink::Call> calls = Since();
        if (!c.type) {
            EXPECT_TRUE(calls.empty()) << c.kind;
            continue;
        }
        ASSERT_EQ(calls.size(), 1u) << c.kind;
        EXPECT_EQ(calls[0].type, c.type);
        const _NE_OutMessage_t& m = calls[0].copy;
        if (c.type == NE_OutMessage_HighlightPoi) {
            EXPECT_EQ(m.content.highlightPoi.updateType, c.update);
            EXPECT_EQ(m.content.highlightPoi.info.valid, 1);
        } else if (c.type == NE_OutMessage_RemainDistTime) {
            EXPECT_EQ(m.content.remainDistTime.updateType, c.update);
            EXPECT_EQ(m.content.remainDistTime.remainDist, c.update == 3 ? 0 : 300);
            EXPECT_EQ(m.content.remainDistTime.remainTime, c.update == 3 ? 0 : 240);
        } else {
            EXPECT_EQ(m.content.facePoi.subType, c.update);
        }
    }
}

}  // namespace
}  // namespace walk_navi

namespace walk_navi {
namespace {

// The caller's refreshes read the direction state that the engine thread
// writes; each refresh carries a direction and a target of the same write.
TEST_F(MapMessages, CallerRefreshesSeeWholeDirectionStates) {
    constexpr int kWrites = 2000;
    std::vector<_NE_Pos_t> targets;
    for (int d = 0; d < 360; ++d) targets.push_back(At(d, 0));
    std::thread writer([&] {
        for (int i = 0; i < kWrites; ++i) CNaviEngineControl::SetCorrectDirection(E(), i % 360, 1, targets[i % 360]);
    });
    _NE_RouteNode_t node{};
    node.pos = At(1, 1);
    Mark();
    for (int i = 0; i < kWrites; ++i) m_engine->SetVehiclePos(node);
    writer.join();
    std::vector<RecordingSink::Call> refresh = OfType(NE_OutMessage_MapRefresh);
    ASSERT_EQ(refresh.size(), static_cast<size_t>(kWrites));
    for (const RecordingSink::Call& c : refresh) {
        const _NE_MapRefresh_MessageContent_t& m = c.copy.content.mapRefresh;
        if (m.direction < 0.0f) continue;  // before the first write
        EXPECT_EQ(m.directionTargetPos.x, targets[static_cast<size_t>(m.direction)].x);
    }
}

// Face POIs by route distance: windows [100, 200) and [150, 300), walked
// forward; the uid is the POI's short text.
TEST_F(MapMessages, NewFacePoisShowInTheirWindowAndPassAtItsEnd) {
    MakeRoute();
    _NE_GPS_Result_t fix{};
    fix.fix.pos.x = 1.0;
    fix.fix.pos.y = 1.0;
    _Match_Result_t match{};
    CVArray<_NE_Poi_t>& pois = m_peer->NewFacePois();
    _NE_Poi_t a{};
    std::strcpy(a.shortText, "poi-a");
    a.extra[2] = 100;
    a.extra[3] = 200;
    _NE_Poi_t b{};
    std::strcpy(b.shortText, "poi-b");
    b.extra[2] = 150;
    b.extra[3] = 300;
    pois.Add(a);
    pois.Add(b);
    struct Step {
        unsigned dist;
        std::vector<std::pair<int, std::string>> posted;  // sub-type, uid
    } steps[] = {
        {50, {}},
        {100, {{1, "poi-a"}}},
        {120, {}},  // already shown
        {160, {{1, "poi-b"}}},  // b now the shown one; a stays unannounced
        {200, {}},  // a ends but is not the shown one
        {300, {{3, "poi-b"}}},
        {310, {}},
    };
    for (const Step& step : steps) {
        Mark();
        match.pos.routeDistance = step.dist;
        CNaviEngineControl::GenerateNewFacePoiMessage(E(), NE_GuideStatus_Real, fix, match);
        std::vector<std::pair<int, std::string>> got;
        for (const RecordingSink::Call& c : OfType(NE_OutMessage_FacePoi)) {
            const char* uid = reinterpret_cast<const char*>(c.copy.content.facePoi.facePoiWords);
            got.emplace_back(c.copy.content.facePoi.subType, std::string(uid, strnlen(uid, 32)));
        }
        EXPECT_EQ(got, step.posted) << "at " << step.dist << " m";
    }
    // No position or no route: nothing.
    Mark();
    match.pos.routeDistance = 120;
    fix.fix.pos.x = 0.0;
    CNaviEngineControl::GenerateNewFacePoiMessage(E(), NE_GuideStatus_Real, fix, match);
    EXPECT_TRUE(OfType(NE_OutMessage_FacePoi).empty());
}

}  // namespace
}  // namespace walk_navi
