// The guidance facade and its director: guide points per route, journey
// progress, status, start face POI and its passed event.
#include <gtest/gtest.h>

#include <memory>

#include "app/walk/guidance/driver_guide/src/walk_routeguide.h"
#include "support/walkroute/route_builder.h"

using namespace walk_navi;
using walkroute::RouteBuilder;

namespace {

struct DirectorRouteDeleter {
    void operator()(CRoute* r) const { NDelete(r); }
};
typedef std::unique_ptr<CRoute, DirectorRouteDeleter> DirectorOwnedRoute;

// One step per 40 m going north, with a face POI `faceAt` metres along the
// first link when faceAt >= 0.
CRoute* StraightRoute(int steps, int faceAt = -1) {
    RouteBuilder b;
    b.AddLeg();
    for (int i = 0; i < steps; ++i) {
        b.AddStep(i == 0 ? 3 : 1);
        b.AddLink({{0, 40.0 * i}, {0, 40.0 * (i + 1)}})->m_length = 40;
        if (i == 0 && faceAt >= 0) {
            CGuideInfo* face = b.AddGuide(kGuideFacePoi, 0, faceAt);
            NE_CopyWideText(face->m_guide.poi.name, 32, reinterpret_cast<const unsigned short*>(u"Tower"));
            face->m_guide.poi.value = 77;
        }
    }
    return b.Finish();
}

_Match_Result_t Match(int status, unsigned addDist, int indoor = 0) {
    _Match_Result_t m{};
    m.status = status;
    m.pos.routeDistance = addDist;
    m.pos.matchedPos = _NE_Pos_t{116.39, 39.90 + addDist / 110574.0};
    m.pos.shapeId = _Route_ShapeID_t{0, 0, 0, static_cast<int>(addDist / 40), 0, 0, 0};
    m.pos.roadDistance = 2.5f;
    m.pos.indoor = indoor;
    m.pos.reinitMark = 1;
    m.yawWord = 6;
    return m;
}

std::vector<CRGEvent*> PopAll(CRouteGuide& guide) {
    std::vector<CRGEvent*> out;
    CRGEvents* events = nullptr;
    EXPECT_EQ(1, guide.PopupCurActions(&events));
    while (CRGEvent* e = events->PopEvent()) out.push_back(e);
    return out;
}

// The events of one kind; the others are destroyed.
std::vector<CRGEvent*> PopKind(CRouteGuide& guide, _RG_EventKind_Enum kind) {
    std::vector<CRGEvent*> out;
    for (CRGEvent* e : PopAll(guide)) {
        if (e->GetRGEventKind() == kind)
            out.push_back(e);
        else
            NDelete(e);
    }
    return out;
}

void DeleteAll(std::vector<CRGEvent*>& events) {
    for (CRGEvent* e : events) NDelete(e);
    events.clear();
}

class RouteGuideTest : public ::testing::Test {
protected:
    void SetUp() override {
        guide.Init(&config, NE_SoundMode_Text);
        route.reset(StraightRoute(5, 30));
        ASSERT_TRUE(route->IsValid());
    }
    const CRouteGuideDirector& Director() { return *guide.GetDirector(); }

    CRGConfig config;
    CRouteGuide guide;
    DirectorOwnedRoute route;
};

}  // namespace

TEST_F(RouteGuideTest, RouteResultBuildsGuidePointsAndStartInformation) {
    _RG_GP_Start_Info_t info{};
    EXPECT_EQ(2, guide.GetStartInfo(info));
    EXPECT_EQ(2, guide.GetStartFacePoiInfo(info));
    EXPECT_EQ(2, guide.UpdatePanoMapData(40, 1));

    ASSERT_EQ(1, guide.SetRouteResult(route.get()));
    ASSERT_NE(nullptr, Director().GetGuidePoints());
    EXPECT_TRUE(Director().GetGuidePoints()->IsAllBuilt());
    ASSERT_EQ(1, guide.GetStartInfo(info));
    EXPECT_EQ(0, info.startDir);  // the first link runs north
    ASSERT_EQ(1, guide.GetStartFacePoiInfo(info));
    EXPECT_TRUE(CVString(info.facePoiName) == "Tower");
    EXPECT_EQ(30, info.facePoiAddDist);
    EXPECT_EQ(1, guide.UpdatePanoMapData(40, 0));

    DirectorOwnedRoute plain(StraightRoute(2));
    ASSERT_EQ(1, guide.SetRouteResult(plain.get()));
    EXPECT_EQ(1, guide.GetStartInfo(info));
    EXPECT_EQ(2, guide.GetStartFacePoiInfo(info));

    EXPECT_EQ(1, guide.SetRouteResult(nullptr));
    EXPECT_EQ(nullptr, Director().GetGuidePoints());
    EXPECT_EQ(2, guide.GetStartInfo(info));
}

TEST(RouteGuide, GuidePointsAheadGrowWithLongRoutes) {
    // 200 ahead, or the guide information count plus 10 beyond 200.
    for (int steps : {150, 250}) {
        DirectorOwnedRoute route(StraightRoute(steps));
        ASSERT_GT(route->GetGuideInfoCount(), steps - 1);
        CRGConfig config;
        CRouteGuide guide;
        guide.Init(&config, NE_SoundMode_Text);
        ASSERT_EQ(1, guide.SetRouteResult(route.get()));
        const CRGGuidePoints* gps = guide.GetDirector()->GetGuidePoints();
        EXPECT_TRUE(gps->IsAllBuilt()) << steps;
        EXPECT_GT(gps->GetCount(), steps) << steps;  // the start and every cross
    }
}

TEST_F(RouteGuideTest, MatchResultsMoveTheJourneyOnlyOnAValidRoute) {
    EXPECT_EQ(2, guide.SetMapMatchResult(nullptr));
    CRouteGuideDirector direct;
    EXPECT_EQ(4, direct.SetMapMatchResult(nullptr));

    // No route yet: on route, but nothing copied.
    _Match_Result_t m = Match(4, 50);
    EXPECT_EQ(1, guide.SetMapMatchResult(&m));
    EXPECT_EQ(1, Director().GetJourneyProgress().onRoute);
    EXPECT_EQ(0, guide.GetJourneyAddDist());

    ASSERT_EQ(1, guide.SetRouteResult(route.get()));
    EXPECT_EQ(1, guide.SetMapMatchResult(&m));
    const _RG_JourneyProgress_t& jp = Director().GetJourneyProgress();
    EXPECT_EQ(50, guide.GetJourneyAddDist());
    EXPECT_EQ(50, jp.journeyAddDist);
    EXPECT_EQ(1, jp.matchShape.stepIdx);
    EXPECT_DOUBLE_EQ(m.pos.matchedPos.y, jp.matchPos.y);
    EXPECT_FLOAT_EQ(2.5f, jp.matchValue);
    EXPECT_EQ(6, jp.lastMatchField);
    EXPECT_EQ(1, jp.indoorValue);

    // Off route: the flag drops, the rest stays; the result is still kept.
    _Match_Result_t off = Match(3, 90);
    EXPECT_EQ(1, guide.SetMapMatchResult(&off));
    EXPECT_EQ(0, jp.onRoute);
    EXPECT_EQ(50, guide.GetJourneyAddDist());
    _Match_Result_t got{};
    EXPECT_EQ(1, guide.GetMapMatchResult(got));
    EXPECT_EQ(3, got.status);
    EXPECT_EQ(90u, got.pos.routeDistance);
}

TEST_F(RouteGuideTest, SceneFollowsTheIndoorFlagOnlyWithIndoorSupport) {
    _Match_Result_t indoor = Match(4, 10, 1);
    guide.SetMapMatchResult(&indoor);
    EXPECT_EQ(NE_NaviScene_Outdoor, Director().GetNaviScene());
    guide.SupportIndoorNavi(1);
    guide.SetMapMatchResult(&indoor);
    EXPECT_EQ(NE_NaviScene_Indoor, Director().GetNaviScene());
    _Match_Result_t outdoor = Match(4, 10, 0);
    guide.SetMapMatchResult(&outdoor);
    EXPECT_EQ(NE_NaviScene_Outdoor, Director().GetNaviScene());
}

TEST_F(RouteGuideTest, StatusKeepsThePreviousPair) {
    _NE_Guide_Status_Enum s = NE_GuideStatus_None;
    _NE_Guide_SubStatus_Enum sub = NE_GuideSubStatus_None;
    EXPECT_EQ(1, guide.SetNaviStatus(NE_GuideStatus_Real, NE_GuideSubStatus_Start));
    EXPECT_EQ(1, guide.SetNaviStatus(NE_GuideStatus_NotGuiding, NE_GuideSubStatus_OffRoute));
    EXPECT_EQ(1, guide.GetNaviStatus(s, sub));
    EXPECT_EQ(NE_GuideStatus_NotGuiding, s);
    EXPECT_EQ(NE_GuideSubStatus_OffRoute, sub);
    EXPECT_EQ(NE_GuideStatus_Real, Director().GetPreJourneyProgress().guideStatus);
    EXPECT_EQ(NE_GuideSubStatus_Start, Director().GetPreJourneyProgress().guideSubStatus);
}

TEST_F(RouteGuideTest, FacePoiPassedEventComesOnceBeyondThePoi) {
    ASSERT_EQ(1, guide.SetRouteResult(route.get()));
    guide.SetNaviStatus(NE_GuideStatus_Real, NE_GuideSubStatus_Start);
    struct Step {
        int status;
        unsigned addDist;
        int subStatus;
        size_t events;
    } steps[] = {
        {4, 20, NE_GuideSubStatus_Start, 0},        // before the POI
        {3, 35, NE_GuideSubStatus_Start, 0},        // beyond it, but off route
        {4, 35, NE_GuideSubStatus_PartArrived, 0},  // no events at a part's end
        {4, 35, NE_GuideSubStatus_OnRoute, 1},
        {2, 60, NE_GuideSubStatus_OnRoute, 0},      // once only
    };
    for (const Step& st : steps) {
        guide.SetNaviStatus(NE_GuideStatus_Real, static_cast<_NE_Guide_SubStatus_Enum>(st.subStatus));
        _Match_Result_t m = Match(st.status, st.addDist);
        guide.SetStartFacePoiBuildTime(1234);
        ASSERT_EQ(1, guide.SetMapMatchResult(&m));
        std::vector<CRGEvent*> events = PopKind(guide, RG_Event_FacePoiPassed);
        ASSERT_EQ(st.events, events.size()) << st.addDist << " " << st.subStatus;
        if (!events.empty()) {
            EXPECT_EQ(RG_Event_FacePoiPassed, events[0]->GetRGEventKind());
            _NE_FacePoi_MessageContent_t face{};
            ASSERT_EQ(1, events[0]->GetFacePoiInfo(face));
            EXPECT_EQ(3, face.subType);
            EXPECT_EQ(30, face.facePoiWords[1]);  // the POI's link offset
            EXPECT_EQ(77, face.facePoiWords[3]);
        }
        DeleteAll(events);
    }
    EXPECT_EQ(1234u, Director().GetJourneyProgress().startFacePoiBuildTime);
}

TEST_F(RouteGuideTest, InitDropsEventsAndZeroesTheProgress) {
    ASSERT_EQ(1, guide.SetRouteResult(route.get()));
    guide.SetNaviStatus(NE_GuideStatus_Real, NE_GuideSubStatus_OnRoute);
    guide.SetStartFacePoiBuildTime(99);
    _Match_Result_t m = Match(4, 35);
    ASSERT_EQ(1, guide.SetMapMatchResult(&m));  // the passed event waits in the list
    guide.Init(&config, NE_SoundMode_Text);
    EXPECT_TRUE(PopAll(guide).empty());
    EXPECT_EQ(0, guide.GetJourneyAddDist());
    EXPECT_EQ(0u, Director().GetJourneyProgress().startFacePoiBuildTime);
    _Match_Result_t got{};
    guide.GetMapMatchResult(got);
    EXPECT_EQ(0, got.status);
    _RG_GP_Start_Info_t info{};
    EXPECT_EQ(1, guide.GetStartInfo(info));  // the guide points stay
}

TEST_F(RouteGuideTest, ParagraphQueriesWithoutAQueue) {
    // The queue is built when guidance starts.
    ASSERT_EQ(1, guide.SetRouteResult(route.get()));
    const CRouteGuideDirector& d = Director();
    _NE_Paragraph_t p{};
    _NE_ParagraphShapeIndex_t shape{};
    CVArray<_NE_Pos_t> points;
    int id = 0, direct = 0;
    EXPECT_EQ(9, d.GetParagraphAction(p, 0, 0));
    EXPECT_EQ(9, d.GetFirstParagraphAction(p));
    EXPECT_EQ(9, d.GetParagraphShapeIndex(0, 0, shape));
    EXPECT_EQ(9, d.GetParagraphShapePoints(points, direct, 0, 0));
    EXPECT_EQ(9, d.GetLastParagraphSignActionID(id));
    EXPECT_EQ(9, d.GetOutdoorLastParagraphSignActionID(id));
    EXPECT_EQ(9, d.GetIndoorLastParagraphSignActionID(id, _RouteID_t{1, 0}));
    EXPECT_EQ(2, guide.GetParagraphAction(p, 0, 0));
    EXPECT_EQ(2, guide.GetLastParagraphSignActionID(id));
}

TEST(RouteGuide, OutOfMemoryForGuidePointsLeavesNoneAndLeaksNothing) {
    DirectorOwnedRoute route(StraightRoute(4, 30));
    CRGConfig config;
    bool sawFailure = false;
    int result = 0;
    for (long n = 1; n < 200 && result != 1; ++n) {
        long before = _tavmo_vi::CVMem::LiveBlocks();
        {
            CRouteGuideDirector d;
            d.Init(&config, NE_SoundMode_Text);
            _tavmo_vi::CVMem::SetFailAfter(n);
            result = d.SetRouteResult(route.get());
            _tavmo_vi::CVMem::SetFailAfter(0);
            ASSERT_TRUE(result == 1 || result == 3) << n;
            if (result == 3) {
                sawFailure = true;
                _RG_GP_Start_Info_t info{};
                EXPECT_EQ(2, d.GetStartInfo(info)) << n;
            }
        }
        EXPECT_EQ(before, _tavmo_vi::CVMem::LiveBlocks()) << n;
    }
    EXPECT_EQ(1, result);
    EXPECT_TRUE(sawFailure);
}
