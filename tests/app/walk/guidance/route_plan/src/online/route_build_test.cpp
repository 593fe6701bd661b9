#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "app/map/protocol/reply_frame.h"
#include "app/map/protocol/walk_plan_message.h"
#include "app/walk/guidance/route_plan/src/online/walk_routeplan_cloud_guide.h"
#include "app/walk/guidance/route_plan/src/online/walk_routeplan_factory_online.h"
#include "app/walk/guidance/route_plan/src/online/walk_routeplan_plan_text.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"

using namespace walk_navi;
using namespace _tavmo_vi;

namespace {

std::string ReadFile(const std::string& name) {
    std::ifstream in(std::string(WALK_PLAN_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string BuildUtf8(const CVString& s) {
    std::string out;
    int n = _tavmo_vi::CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    out.resize(static_cast<size_t>(n) + 1);
    _tavmo_vi::CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(static_cast<size_t>(n));
    return out;
}

std::string BuildUtf8(const unsigned short* s) { return BuildUtf8(CVString(s)); }

struct NamedPart {
    const char* name;
    ReplyPart part;
    int found;
};

bool FindPart(const ReplyPart& part, void* context) {
    NamedPart* want = static_cast<NamedPart*>(context);
    if (part.NameIs(want->name)) {
        want->part = part;
        want->found = 1;
    }
    return true;
}

// A decoded plan file (framed: its "WalkPlan" part); released (with
// everything it holds) on destruction.
struct Plan {
    explicit Plan(const std::string& name, int framed = 0) {
        memset(&plan, 0, sizeof(plan));
        bytes = ReadFile(name);
        if (!framed) {
            decoded = nanopb_decode_walk_plan(&bytes[0], static_cast<int>(bytes.size()), &plan);
            return;
        }
        ReplyFrameView view;
        NamedPart part = {"WalkPlan", ReplyPart(), 0};
        NamedPart result = {"Result", ReplyPart(), 0};
        if (!ReadReplyFrame(bytes.data(), static_cast<int>(bytes.size()), view) || !ReplyDigestMatches(view) ||
            !ForEachReplyPart(view, FindPart, &part) || !ForEachReplyPart(view, FindPart, &result) || !part.found ||
            !result.found)
            return;
        decoded = nanopb_decode_walk_plan(const_cast<unsigned char*>(view.payload) + part.part.offset,
                                          part.part.length, &plan);
    }
    std::string bytes;
    ~Plan() { nanopb_release_walk_plan(&plan); }
    _WalkPlan plan;
    int decoded = 0;
};

class WalkPlanBuild : public ::testing::Test {
protected:
    void SetUp() override { live = CVMem::LiveBlocks(); }
    void TearDown() override { EXPECT_EQ(CVMem::LiveBlocks(), live) << "blocks left behind"; }
    long live = 0;
};

const CGuideInfo* FindGuide(const CRouteStep& step, unsigned kind) {
    for (int g = 0; g < step.GetGuideSize(); ++g) {
        const CGuideInfo* info = step.GetGuideInfoByIdx(static_cast<unsigned>(g));
        if (info->m_guide.kind == kind) return info;
    }
    return nullptr;
}

}  // namespace

TEST_F(WalkPlanBuild, OneLegGivesExactPointsLinksAndManeuvers) {
    Plan p("one_leg.bin");
    ASSERT_EQ(p.decoded, 1);
    CRouteFactoryOnline factory;
    CRoute route;
    ASSERT_EQ(factory.GenerateRoute(p.plan, route, 0, 0), 0);
    ASSERT_EQ(factory.RouteBuild(&route), 1);
    ASSERT_EQ(route.GetLegSize(), 1);
    const CRouteLeg& leg = *route[0];
    ASSERT_EQ(leg.GetStepSize(), 3);
    EXPECT_EQ(route.GetLength(), 45.0);  // the sum of the legs, not of the links
    EXPECT_EQ(leg.m_destDir, 2);
    EXPECT_EQ(leg.m_destExtra, 7);
    EXPECT_EQ(leg.m_destAttr, 5);
    EXPECT_EQ(BuildUtf8(leg.GetEndNode().displayName), "终点");
    EXPECT_EQ(BuildUtf8(route.GetRouteIdf()), "route-1");

    const CRouteStep& first = *leg.GetStep(0);
    ASSERT_EQ(first.GetLinkCount(), 1);
    const CRPLink& link = *first.GetLink(0);
    ASSERT_EQ(link.GetShapePointCnt(), 2);
    _NE_Pos_t a{}, b{};
    link.GetShapePointByIdx(0, a);
    link.GetShapePointByIdx(1, b);
    EXPECT_EQ(a.x, 0.001);
    EXPECT_EQ(a.y, 0.002);
    EXPECT_EQ(b.x, 0.002);
    EXPECT_EQ(b.y, 0.0015);
    EXPECT_EQ(link.GetLength(), 2.0);     // a length of 0
    EXPECT_EQ(link.GetWidth(), 0.0f);     // width class 4 keeps the default
    EXPECT_EQ(link.GetRoadWidth(), 3);    // 7 clamped
    EXPECT_EQ(link.GetRoadLevel(), 0);    // -2 clamped
    EXPECT_STREQ(link.m_dataLinkId.id, "first-link-id-l");
    CVString name;
    link.GetName(name);
    EXPECT_EQ(name.GetLength(), 13);
    EXPECT_EQ(name[4], 0xFFFD);  // an invalid byte of the road name
    ASSERT_EQ(first.m_orgPos.GetSize(), 9);
    EXPECT_EQ(first.m_orgPos[8], -50.0);

    // Width classes 1 and 2; the crossing splits the middle step's links.
    const CRouteStep& middle = *leg.GetStep(1);
    EXPECT_EQ(middle.GetLink(0)->GetWidth(), 5.0f);
    EXPECT_EQ(leg.GetStep(2)->GetLink(0)->GetWidth(), 9.0f);
    EXPECT_EQ(middle.GetLink(0)->GetLinkType(), 1);
    EXPECT_EQ(middle.GetLink(0)->EndNodeIsCross(), 1);
    EXPECT_EQ(middle.GetLink(1)->GetLinkType(), 2);
    EXPECT_NEAR(middle.GetLink(1)->m_passTime, 15.0, 1e-12);  // 15 m of a 25 m, 25 s step

    struct Want {
        int step;
        int guideType;
        int isRouteEnd;
        double turnPointDist;
        int linkCount;
    } wants[] = {{0, 1, 0, 0.0, 0}, {1, 1, 0, 15.0, 1}, {2, 3, 1, 0.0, 0}};
    for (const Want& w : wants) {
        const CRouteStep& s = *leg.GetStep(static_cast<unsigned>(w.step));
        const CGuideInfo* g = FindGuide(s, kGuideManeuver);
        ASSERT_NE(g, nullptr) << w.step;
        EXPECT_EQ(g->m_guide.guideType, w.guideType) << w.step;
        EXPECT_EQ(g->m_guideId.isRouteEnd, w.isRouteEnd) << w.step;
        EXPECT_EQ(g->m_guide.turnPointDist, w.turnPointDist) << w.step;
        EXPECT_EQ(g->m_guide.turnPointLinkCount, w.linkCount) << w.step;
        EXPECT_EQ(g->m_guide.linkIdx, 0) << w.step;
        _Route_StepID_t id{};
        s.GetStepID(id);
        EXPECT_EQ(id.isLast, w.step == 2 ? 1 : 0);
    }
    const CGuideInfo* turn = FindGuide(first, kGuideManeuver);
    EXPECT_EQ(turn->m_guide.fcrossNum, 2);
    EXPECT_EQ(turn->m_guide.fcrossDist, 40);
    EXPECT_EQ(turn->m_guide.stepAttr, 1);
    EXPECT_EQ(turn->m_guide.turnKind, 2);
    _Route_LinkID_t lastId{};
    leg.GetStep(2)->GetLink(0)->GetLinkIDEx(lastId);
    EXPECT_EQ(lastId.isLast, 1);

    // Start and end nodes sit on the first and last shape points.
    EXPECT_EQ(route.GetStartNode().pos.x, 0.001);
    EXPECT_EQ(route.GetEndNode().pos.y, 0.004);
}

TEST_F(WalkPlanBuild, CloudTextsAndBroadcastGuides) {
    Plan p("one_leg.bin");
    ASSERT_EQ(p.decoded, 1);
    CRouteFactoryOnline factory;
    CRoute route;
    ASSERT_EQ(factory.GenerateRoute(p.plan, route, 0, 0), 0);
    CVArray<RouteGuideInfo> texts;
    route.GetRouteGuideInfoArray(texts);
    ASSERT_EQ(texts.GetSize(), 3);  // kind 4 and the empty text dropped
    const char* wantTexts[] = {"near", "far", "arrived"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(texts[i].kind, i + 1);
        EXPECT_EQ(BuildUtf8(texts[i].text), wantTexts[i]);
    }

    CRouteStep& step = *route[0]->GetStep(0);
    EXPECT_EQ(step.HasCloudGuideInfo(), 1);
    CVArray<CBroadcastDetailGuide> guides;
    step.GetBroadcastDetaiGuideArray(guides);
    ASSERT_EQ(guides.GetSize(), 3);  // the negative distance left out
    struct Want {
        int dist, pre, after;
        const char* content;
    } wants[] = {{12, 5, 5, "v1 guide"}, {20, 9, 7, "P0Q0P1Q1P2"}, {30, 5, 5, "XY"}};
    for (int i = 0; i < 3; ++i) {
        Route_Step_BroadcastId_t id{};
        guides[i].GetRouteStepBroadcastId(id);
        EXPECT_EQ(id.broadcastIdx, i) << "numbers count on across versions and entries";
        EXPECT_EQ(guides[i].GetBroadcastAddDist(), wants[i].dist);
        EXPECT_EQ(guides[i].GetPreDist(), wants[i].pre) << i;
        EXPECT_EQ(guides[i].GetAfterDist(), wants[i].after) << i;
        CVString content;
        guides[i].GetBroadcastContent(content);
        EXPECT_EQ(BuildUtf8(content), wants[i].content);
        CBroadcastDetailGuide* found = nullptr;
        EXPECT_EQ(step.GetBroadcastDetaiGuide(id, &found), 1) << i;
    }
}

TEST(CloudGuideText, PiecesAndPartsInterleave) {
    struct Case {
        std::vector<const char*> pieces, parts;
        const char* want;
    } cases[] = {
        {{"P0", "P1", "P2"}, {"Q0", "Q1"}, "P0Q0P1Q1P2"},
        {{"P0", "P1"}, {"Q0", "Q1"}, "P0Q0P1Q1"},
        {{"P0"}, {"Q0", "Q1", "Q2"}, "P0Q0"},
        {{"P0", "P1"}, {}, ""},
        {{}, {"Q0"}, ""},
    };
    for (const Case& c : cases) {
        CVArray<CVString> pieces, parts;
        for (const char* s : c.pieces) pieces.Add(CVString(s));
        for (const char* s : c.parts) parts.Add(CVString(s));
        BroadcastDetailGuideinfo info;
        info.content = CVString("old");
        EXPECT_EQ(CParseCloudControlGuideProtocol::BuildGuideInfoV2BroadcastString(pieces, parts, info), 0);
        EXPECT_EQ(BuildUtf8(info.content), c.want);
    }
}

TEST(PlanText, FixedFieldsEndOnWholeCharacters) {
    struct Case {
        const char* text;
        int size;
        const char* want;
    } cases[] = {
        {"abcdefgh", 8, "abcdefg"},
        {"abcdef\xE4\xB8\xAD", 8, "abcdef"},  // a three-byte character would be cut
        {"ab\xE4\xB8\xAD", 8, "ab\xE4\xB8\xAD"},
        {"abcde\xE4\xB8\xAD", 8, "abcde"},
        {nullptr, 8, ""},
    };
    for (const Case& c : cases) {
        char out[16];
        memset(out, 'x', sizeof(out));
        PlanNarrowInto(c.text, out, c.size);
        EXPECT_STREQ(out, c.want);
        EXPECT_EQ(out[c.size - 1], 0);
    }
    // Wide texts never keep half a surrogate pair.
    CVString cut = PlanWide("ab\xF0\x9F\x98\x80", 3);
    EXPECT_EQ(cut.GetLength(), 2);
    EXPECT_EQ(PlanWide("\xC3", -1)[0], 0xFFFD);
}

TEST_F(WalkPlanBuild, MercatorPlanConvertsTheRunningSums) {
    Plan p("mercator.bin");
    ASSERT_EQ(p.decoded, 1);
    CRouteFactoryOnline factory;
    CRoute route;
    ASSERT_EQ(factory.GenerateRoute(p.plan, route, 0, 0), 0);
    const CRPLink& link = *route[0]->GetStep(0)->GetLink(0);
    const double sums[][2] = {{828000, 5400000}, {828150, 5399920}, {828190, 5399980}};
    ASSERT_EQ(link.GetShapePointCnt(), 3);
    for (int i = 0; i < 3; ++i) {
        double x = 0, y = 0;
        ASSERT_EQ(coordtrans("zq09mc", "gcj02ll", sums[i][0], sums[i][1], x, y), 1);
        _NE_Pos_t got{};
        link.GetShapePointByIdx(static_cast<unsigned>(i), got);
        EXPECT_NEAR(got.x, x, 1e-12);
        EXPECT_NEAR(got.y, y, 1e-12);
    }
}

TEST_F(WalkPlanBuild, TwoLegsWayPointSitesFacePoiPolicyAndOption) {
    Plan p("two_legs.bin");
    ASSERT_EQ(p.decoded, 1);
    CRouteFactoryOnline factory;
    factory.SetDestNode([] {
        _NE_RouteNode_t n{};
        n.keyword[0] = 'k';
        strcpy(n.searchUid, "search-uid-of-the-request");
        n.cityId = 77;
        return n;
    }());
    CRoute route;
    route.SetNaviType(NE_NaviType_Cycle);
    ASSERT_EQ(CRouteFactoryOnline::GenerateOptionData(&factory, p.plan.option, route, 0), 1);
    _NE_RouteNode_t origin{}, dest{};
    route.GetOriginNode(origin);
    route.GetDestNode(dest);
    EXPECT_EQ(BuildUtf8(origin.name), "Start tag 1");  // tag 1 wins over tag 2
    EXPECT_STREQ(origin.uid, "start-uid");
    EXPECT_EQ(origin.cityId, 132);
    EXPECT_STREQ(origin.floor, "F1");
    EXPECT_EQ(BuildUtf8(dest.name), "End only tag 2");
    EXPECT_EQ(dest.cityId, 131);
    EXPECT_EQ(BuildUtf8(dest.buildingVoice), "voice");
    _NE_RouteNode_t factoryDest{};
    factory.GetDestNode(factoryDest);
    EXPECT_EQ(factoryDest.keyword[0], 'k');
    EXPECT_EQ(std::string(factoryDest.searchUid), std::string("search-uid-of-the-request").substr(0, 32));
    EXPECT_EQ(factoryDest.secondPos.x, factoryDest.pos.x);
    CVString session;
    factory.GetSessionid(session);
    EXPECT_EQ(BuildUtf8(session), "session-9");

    ASSERT_EQ(factory.GenerateRoute(p.plan, route, 0, 0), 0);
    ASSERT_EQ(factory.RouteBuild(&route), 1);
    ASSERT_EQ(route.GetLegSize(), 2);
    EXPECT_EQ(route.GetLength(), 44.0);

    const CGuideInfo* wayPoint = FindGuide(*route[0]->GetStep(1), kGuideManeuver);
    ASSERT_NE(wayPoint, nullptr);
    EXPECT_EQ(wayPoint->m_guide.guideType, 4);
    EXPECT_EQ(wayPoint->m_guide.destDir, 3);
    EXPECT_EQ(wayPoint->m_guideId.isRouteEnd, 0);
    EXPECT_EQ(FindGuide(*route[1]->GetStep(0), kGuideManeuver)->m_guide.guideType, 3);

    // One site on a link of type 1 (as python computes it); the one on type 2 makes no guide.
    const CRouteStep& step = *route[0]->GetStep(0);
    int sites = 0;
    for (int g = 0; g < step.GetGuideSize(); ++g)
        if (step.GetGuideInfoByIdx(static_cast<unsigned>(g))->m_guide.kind == kGuideConstruction) ++sites;
    EXPECT_EQ(sites, 1);
    const CGuideInfo* site = FindGuide(step, kGuideConstruction);
    ASSERT_NE(site, nullptr);
    std::istringstream golden(ReadFile("construction.txt"));
    int linkIdx = -1, offset = -1;
    unsigned projDist = 0;
    golden >> linkIdx >> offset >> projDist;
    EXPECT_EQ(site->m_guide.poi.linkIdx, linkIdx);
    EXPECT_EQ(site->m_guide.poi.linkOffset, offset);
    EXPECT_EQ(site->m_guide.poi.projDist, projDist);
    EXPECT_EQ(site->m_guideId.guideIdx, 0);
    EXPECT_EQ(site->m_guide.poi.value, 4);
    EXPECT_STREQ(site->m_guide.poi.detail, "closed");
    EXPECT_EQ(site->m_guide.poi.detailX, 1.5f);
    EXPECT_EQ(site->m_guide.poi.detailY, -2.25f);
    EXPECT_EQ(site->GetAddDist(), offset);

    CVArray<_NE_Poi_t> pois;
    route.GetPois(pois);
    ASSERT_GE(pois.GetSize(), 1);
    bool cafe = false;
    for (int i = 0; i < pois.GetSize(); ++i) cafe = cafe || BuildUtf8(pois[i].name) == "Cafe";
    EXPECT_TRUE(cafe);
    const CGuideInfo* face = FindGuide(step, kGuideFacePoi);
    ASSERT_NE(face, nullptr);
    EXPECT_STREQ(face->m_guide.poi.shortText, "open");
    EXPECT_EQ(face->m_guide.poi.extra[0], 7);
    EXPECT_EQ(BuildUtf8(face->m_guide.poi.name2), "alias");
    // The long texts reach the route's POI list, and copies of the guide own theirs.
    for (int i = 0; i < pois.GetSize(); ++i) {
        if (BuildUtf8(pois[i].name) != "Cafe") continue;
        EXPECT_STREQ(pois[i].text1, "one");
        EXPECT_STREQ(pois[i].text2, "two");
    }
    EXPECT_EQ(site->GetPoiTexts(), nullptr);
    {
        CGuideInfo copy(*face);
        CGuideInfo assigned = *site;
        assigned = copy;
        copy = *site;
        EXPECT_EQ(copy.GetPoiTexts(), nullptr);
        ASSERT_NE(assigned.GetPoiTexts(), nullptr);
        EXPECT_NE(assigned.GetPoiTexts(), face->GetPoiTexts());
        EXPECT_STREQ(assigned.GetPoiTexts()->text1, "one");
        EXPECT_STREQ(assigned.GetPoiTexts()->text2, "two");
    }

    // Policy data replaces origin and destination and sets the policy index.
    const _NE_PolicyInfo_t& policy = route.GetPolicyInfo();
    EXPECT_EQ(policy.flag, 1);
    EXPECT_EQ(policy.value, 2);
    ASSERT_EQ(policy.endNodes.GetSize(), 2);
    factory.UpdateStartAndEndNode(&route);
    route.GetOriginNode(origin);
    route.GetDestNode(dest);
    EXPECT_EQ(BuildUtf8(origin.name), "Policy start");
    EXPECT_EQ(origin.cityId, 132);
    EXPECT_EQ(BuildUtf8(dest.name), "Policy end");  // a name only in tag 2
    EXPECT_STREQ(dest.floor, "B2");
    EXPECT_EQ(dest.keyword[0], 'k');
    EXPECT_EQ(dest.cityId, 131);  // the factory's destination, from the option
    double x = 0, y = 0;
    ASSERT_EQ(coordtrans("zq09mc", "gcj02ll", dest.pos.x, dest.pos.y, x, y), 1);
    EXPECT_NEAR(dest.pos.x, 7.44, 1e-5);
    EXPECT_NEAR(dest.pos.y, 43.75, 1e-5);
    EXPECT_EQ(factory.GetRoutePolicyIndex(), 2);
}

TEST_F(WalkPlanBuild, InsertedLegRenumbersTheLaterLegs) {
    Plan p("two_legs.bin");
    ASSERT_EQ(p.decoded, 1);
    CRouteFactoryOnline factory;
    CRoute route;
    ASSERT_EQ(factory.GenerateRoute(p.plan, route, 0, 0), 0);
    ASSERT_EQ(factory.GenerateOneLegToRoute(p.plan, route, 0, 3, 1), 0);
    ASSERT_EQ(route.GetLegSize(), 3);
    for (int l = 0; l < 3; ++l) {
        _Route_LegID_t id{};
        route[l]->GetLegID(id);
        EXPECT_EQ(id.legIdx, l);
        for (int s = 0; s < route[l]->GetStepSize(); ++s) {
            const CRouteStep& step = *route[l]->GetStep(static_cast<unsigned>(s));
            EXPECT_EQ(step.m_stepId.legIdx, l);
            for (int k = 0; k < step.GetLinkCount(); ++k) EXPECT_EQ(step.GetLink(static_cast<unsigned>(k))->m_linkId.legIdx, l);
        }
    }
    EXPECT_EQ(route.GetLength(), 44.0 + 33.0);
}

// A built route's steps, links and guides mix with pieces added later, copy
// both ways, and go with the legs (the fixture checks that no block is left;
// ASan that nothing is freed twice).
TEST_F(WalkPlanBuild, BuiltPiecesMixWithAddedOnesAndCopyBothWays) {
    Plan p("two_legs.bin");
    ASSERT_EQ(p.decoded, 1);
    CRouteFactoryOnline factory;
    CRoute* route = NNew<CRoute>(1, __FILE__, __LINE__);
    ASSERT_NE(route, nullptr);
    ASSERT_EQ(factory.GenerateRoute(p.plan, *route, 0, 0), 0);
    CRouteStep* built = (*route)[0]->GetStep(0);
    ASSERT_NE(built, nullptr);
    ASSERT_GE(built->GetLinkCount(), 1);
    ASSERT_NE(FindGuide(*built, kGuideFacePoi), nullptr);
    int links = built->GetLinkCount();

    CRPLink* added = NNew<CRPLink>(1, __FILE__, __LINE__);
    ASSERT_NE(added, nullptr);
    added->m_length = 12.0;
    ASSERT_EQ(built->AddLink(added), 1);

    // A copy keeps the added link and the face POI's texts.
    CRouteStep* copy = NNew<CRouteStep>(1, __FILE__, __LINE__);
    ASSERT_NE(copy, nullptr);
    *copy = *built;
    ASSERT_EQ(copy->GetLinkCount(), links + 1);
    EXPECT_EQ(copy->GetLink(static_cast<unsigned>(links))->GetLength(), 12.0);
    const CGuideInfo* face = FindGuide(*copy, kGuideFacePoi);
    ASSERT_NE(face, nullptr);
    ASSERT_NE(face->GetPoiTexts(), nullptr);
    EXPECT_STREQ(face->GetPoiTexts()->text1, "one");

    // Copied over a built step, which gives back its own pieces first.
    CRouteStep* second = (*route)[0]->GetStep(1);
    ASSERT_NE(second, nullptr);
    *second = *copy;
    EXPECT_EQ(second->GetLinkCount(), links + 1);
    NDelete(copy);

    // Rebuilt after its legs are cleared.
    route->ClearLeg();
    ASSERT_EQ(factory.GenerateRoute(p.plan, *route, 0, 0), 0);
    EXPECT_GE((*route)[0]->GetStepSize(), 2);
    NDelete(route);
}

TEST_F(WalkPlanBuild, IndoorRoutes) {
    Plan p("indoor.bin");
    ASSERT_EQ(p.decoded, 1);
    CRouteFactoryOnline factory;
    CRoute route;
    ASSERT_EQ(factory.ParserIndoorRouteData(p.plan, route), 1);
    ASSERT_EQ(route.GetIndoorCount(), 2);
    for (int k = 0; k < 2; ++k) {
        EXPECT_EQ(route.GetIndoorRoute(k)->m_routeId.routeKind, 1);
        EXPECT_EQ(route.GetIndoorRoute(k)->m_routeId.routeIdx, k);
    }
    const CIndoorRoute& first = *route.GetIndoorRoute(0);
    EXPECT_EQ(first.GetDistance(), 30u);
    ASSERT_EQ(first.GetLegSize(), 1);
    ASSERT_EQ(first.GetLeg(0)->GetStepSize(), 1);  // the 6-value step failed
    const CIndoorStep& step = *first.GetLeg(0)->GetStep(0);
    ASSERT_EQ(step.GetShapePointCnt(), 2);
    _NE_Pos_t a{}, b{};
    step.GetShapePointByIdx(0, a);
    step.GetShapePointByIdx(1, b);
    double x = 0, y = 0;
    ASSERT_EQ(coordtrans("zq09mc", "gcj02ll", 828000.0, 5400000.0, x, y), 1);
    EXPECT_EQ(a.x, x);
    EXPECT_EQ(a.y, y);
    EXPECT_EQ(b.x, a.x);
    EXPECT_EQ(b.y, a.y);
    EXPECT_STREQ(step.m_floorId, "F2");  // only in tag 5
    EXPECT_STREQ(step.m_buildingId, "BLD");
    _Route_StepID_t id{};
    step.GetStepIDEx(id);
    EXPECT_EQ(id.stepIdx, 1);
    EXPECT_EQ(id.isLast, 1);
    ASSERT_EQ(step.m_pois.GetSize(), 2);  // type 7 left out
    EXPECT_STREQ(step.m_pois[0].m_name, "Lift");  // tag 4 over tag 1
    EXPECT_STREQ(step.m_pois[1].m_name, "only uid");
    EXPECT_EQ(step.m_pois[0].m_pos.x, 7.0);
    EXPECT_STREQ(route.GetIndoorRoute(1)->GetLeg(0)->GetStep(0)->m_floorId, "F3");  // tag 7 over tag 5
}

TEST_F(WalkPlanBuild, FramedPlanBuildsAsTheBareOne) {
    Plan bare("one_leg.bin"), framed("one_leg_framed.bin", 1);
    ASSERT_EQ(bare.decoded, 1);
    ASSERT_EQ(framed.decoded, 1);
    CRouteFactoryOnline factory;
    CRoute a, b;
    ASSERT_EQ(factory.GenerateRoute(bare.plan, a, 0, 0), 0);
    ASSERT_EQ(factory.GenerateRoute(framed.plan, b, 0, 0), 0);
    unsigned na = 0, nb = 0;
    _NE_Pos_t *pa = nullptr, *pb = nullptr;
    ASSERT_NE(a.GetShapePoints(na, &pa), 0);
    ASSERT_NE(b.GetShapePoints(nb, &pb), 0);
    ASSERT_EQ(na, nb);
    EXPECT_EQ(memcmp(pa, pb, na * sizeof(_NE_Pos_t)), 0);
    NFree(pa);
    NFree(pb);
}

TEST_F(WalkPlanBuild, BadPlansFailWithTheirCodes) {
    struct Case {
        const char* plan;
        int code;
    } cases[] = {
        {"shape8.bin", 0x10000000},         {"link_past_points.bin", 0x10000000},
        {"link_backwards.bin", 0x10000000}, {"cross_at_count.bin", 0x10000000},
        {"short_second_shape.bin", 0},
    };
    for (const Case& c : cases) {
        Plan p(c.plan);
        ASSERT_EQ(p.decoded, 1) << c.plan;
        CRouteFactoryOnline factory;
        CRoute route;
        EXPECT_EQ(factory.GenerateRoute(p.plan, route, 0, 0), c.code) << c.plan;
        if (c.code == 0) {
            const CRPLink& link = *route[0]->GetStep(1)->GetLink(0);
            EXPECT_EQ(link.IsUnverifiedData(), 1);
            EXPECT_EQ(link.m_showShapePoints.GetSize(), 0) << "a short second shape gives no display points";
            EXPECT_EQ(link.GetShapePointCnt(), 2);
        }
    }
    {
        Plan p("option_without_ends.bin");
        ASSERT_EQ(p.decoded, 1);
        CRouteFactoryOnline factory;
        CRoute route;
        EXPECT_EQ(CRouteFactoryOnline::GenerateOptionData(&factory, p.plan.option, route, 0), 2);
        EXPECT_EQ(factory.GenerateRoute(p.plan, route, 1, 0), 0x10000000);  // no second route
    }
    {
        Plan p("indoor_second_fails.bin");
        ASSERT_EQ(p.decoded, 1);
        CRouteFactoryOnline factory;
        CRoute route;
        EXPECT_EQ(factory.ParserIndoorRouteData(p.plan, route), 2);
        ASSERT_EQ(route.GetIndoorCount(), 1);
        EXPECT_EQ(route.GetIndoorRoute(0)->m_routeId.routeIdx, 0);
    }
    {
        Plan p("one_leg.bin");  // no indoor list
        CRouteFactoryOnline factory;
        CRoute route;
        EXPECT_EQ(factory.ParserIndoorRouteData(p.plan, route), 2);
        _WalkPlan empty;
        memset(&empty, 0, sizeof(empty));
        EXPECT_EQ(factory.GenerateRoute(empty, route, 0, 0), 7);
    }
}

TEST_F(WalkPlanBuild, PlanningServicePlanBuilds) {
    Plan p("service_corner.bin");
    ASSERT_EQ(p.decoded, 1);
    CRouteFactoryOnline factory;
    CRoute route;
    ASSERT_EQ(factory.GenerateRoute(p.plan, route, 0, 0), 0);
    ASSERT_EQ(factory.RouteBuild(&route), 1);
    ASSERT_EQ(route.GetLegSize(), 1);
    const char* roads[] = {"Rue A", "Rue B", "无名路"};
    ASSERT_EQ(route[0]->GetStepSize(), 3);
    double links = 0.0;
    _NE_Pos_t last{};
    bool first = true;
    for (int s = 0; s < 3; ++s) {
        const CRouteStep& step = *route[0]->GetStep(static_cast<unsigned>(s));
        for (int k = 0; k < step.GetLinkCount(); ++k) {
            const CRPLink& link = *step.GetLink(static_cast<unsigned>(k));
            CVString name;
            link.GetName(name);
            EXPECT_EQ(BuildUtf8(name), roads[s]);
            _NE_Pos_t a{}, b{};
            link.GetShapePointByIdx(0, a);
            link.GetShapePointByIdx(static_cast<unsigned>(link.GetShapePointCnt() - 1), b);
            if (!first) {
                EXPECT_EQ(a.x, last.x);  // links continue each other
                EXPECT_EQ(a.y, last.y);
            }
            first = false;
            last = b;
            links += link.GetLength();
        }
    }
    EXPECT_EQ(route.GetLength(), links);
    EXPECT_EQ(FindGuide(*route[0]->GetStep(0), kGuideManeuver)->m_guide.turnKind, 3);
    EXPECT_NEAR(last.x, 7.422, 1e-5);
    EXPECT_NEAR(last.y, 43.7285, 1e-5);
}

TEST_F(WalkPlanBuild, MonacoWalkBuildsWithContinuousLinks) {
    Plan p("monaco_walk.bin");
    ASSERT_EQ(p.decoded, 1);
    CRouteFactoryOnline factory;
    CRoute route;
    ASSERT_EQ(factory.GenerateRoute(p.plan, route, 0, 0), 0);
    ASSERT_EQ(factory.RouteBuild(&route), 1);
    double links = 0.0;
    _NE_Pos_t last{};
    int count = 0;
    for (int s = 0; s < route[0]->GetStepSize(); ++s) {
        const CRouteStep& step = *route[0]->GetStep(static_cast<unsigned>(s));
        for (int k = 0; k < step.GetLinkCount(); ++k, ++count) {
            const CRPLink& link = *step.GetLink(static_cast<unsigned>(k));
            _NE_Pos_t a{}, b{};
            link.GetShapePointByIdx(0, a);
            link.GetShapePointByIdx(static_cast<unsigned>(link.GetShapePointCnt() - 1), b);
            if (count) {
                EXPECT_EQ(a.x, last.x);
                EXPECT_EQ(a.y, last.y);
            }
            last = b;
            links += link.GetLength();
        }
    }
    EXPECT_GT(count, 10);
    EXPECT_EQ(route.GetLength(), links);
    EXPECT_GE(links, 1000.0);
}

TEST(WalkCoord, PythonConvertersMatchTheEngine) {
    std::istringstream rows(ReadFile("walkcoord.txt"));
    std::string from, to, v[4];
    int n = 0;
    while (rows >> from >> to >> v[0] >> v[1] >> v[2] >> v[3]) {
        double in[2] = {strtod(v[0].c_str(), nullptr), strtod(v[1].c_str(), nullptr)};
        double want[2] = {strtod(v[2].c_str(), nullptr), strtod(v[3].c_str(), nullptr)};
        double x = 0, y = 0;
        ASSERT_EQ(coordtrans(from.c_str(), to.c_str(), in[0], in[1], x, y), 1) << from << " " << to;
        double tolerance = to == "zq09mc" ? 1e-9 * 111000.0 : 1e-9;
        EXPECT_NEAR(x, want[0], tolerance) << from << " " << to << " " << v[0];
        EXPECT_NEAR(y, want[1], tolerance) << from << " " << to << " " << v[1];
        ++n;
    }
    EXPECT_GE(n, 10);
}

TEST_F(WalkPlanBuild, AnAllocationFailureAnywhereFailsCleanly) {
    const char* plans[] = {"one_leg.bin", "two_legs.bin", "indoor.bin"};
    for (const char* name : plans) {
        Plan p(name);
        ASSERT_EQ(p.decoded, 1) << name;
        bool completed = false;
        for (long n = 1; n < 2000 && !completed; ++n) {
            long before = CVMem::LiveBlocks();
            {
                CRouteFactoryOnline factory;
                CRoute route;
                CVMem::SetFailAfter(n);
                int built = factory.GenerateRoute(p.plan, route, 0, 0);
                int indoor = factory.ParserIndoorRouteData(p.plan, route);
                int option = CRouteFactoryOnline::GenerateOptionData(&factory, p.plan.option, route, 0);
                CVMem::SetFailAfter(0);
                EXPECT_TRUE(built == 0 || built == 0x10000000) << name << " " << n;
                EXPECT_TRUE(indoor == 1 || indoor == 2 || indoor == 4) << name << " " << n;
                (void)option;
                // Every allocation of a full build succeeded once the failure point lies beyond it.
                CRoute clean;
                CRouteFactoryOnline again;
                CVMem::SetFailAfter(n);
                completed = again.GenerateRoute(p.plan, clean, 0, 0) == 0 &&
                            (again.ParserIndoorRouteData(p.plan, clean) == 1 || std::string(name) != "indoor.bin");
                CVMem::SetFailAfter(0);
            }
            EXPECT_EQ(CVMem::LiveBlocks(), before) << name << " " << n;
        }
        EXPECT_TRUE(completed) << name;
    }
}
