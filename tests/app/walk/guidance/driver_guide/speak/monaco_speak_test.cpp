// End to end on Monaco's streets: the walking service's plan from Place
// d'Armes to the Musée Océanographique, built into a route, walked metre by
// metre through the real control with the speak writer.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>

#include "app/map/protocol/walk_plan_message.h"
#include "app/walk/guidance/route_plan/src/online/walk_routeplan_factory_online.h"
#include "speak_fixture.h"

using namespace speaktest;

namespace {

RoutePtr MonacoRoute() {
    std::ifstream in(std::string(SPEAK_DATA_DIR) + "/monaco_speak.bin", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return nullptr;
    _WalkPlan plan;
    std::memset(&plan, 0, sizeof plan);
    if (!_tavmo_vi::nanopb_decode_walk_plan(&bytes[0], static_cast<int>(bytes.size()), &plan)) return nullptr;
    RoutePtr route(NNew<CRoute>(1, __FILE__, __LINE__));
    CRouteFactoryOnline factory;
    int built = factory.GenerateRoute(plan, *route, 0, 0);
    _tavmo_vi::nanopb_release_walk_plan(&plan);
    if (built != 0 || factory.RouteBuild(route.get()) != 1) return nullptr;
    return route;
}

class SpeakMonaco : public NoLeaks {};

}  // namespace

TEST_F(SpeakMonaco, EveryTurnIsAnnouncedBeforeItInRouteOrderAndNothingAfterArrival) {
    RoutePtr route = MonacoRoute();
    ASSERT_TRUE(route) << "the walking service's plan";
    ASSERT_GT(route->GetLength(), 500.0);
    CRGConfig config;
    SpeakWalk sw(route.get(), config);
    ASSERT_EQ(1, sw.walk.Start());
    sw.walk.WalkToEnd();
    std::vector<WalkRow> rows = sw.walk.SpeakRows();
    ASSERT_FALSE(rows.empty());

    // Every walking guide point in route order; each crossing whose placement
    // leaves room for a window before it (after the previous point's end plus
    // margin, before the destination prompt) is announced before it: by its
    // own prompt, or taken into the previous crossing's prompt (随后).
    struct Point {
        int addDist, end;
        bool cross;
    };
    std::vector<Point> points;
    _RG_GP_Kind_t kinds = RG_GP_Cross | RG_GP_Start | RG_GP_Dest | RG_GP_Construction;
    CRGGuidePoint gp;
    int r = sw.walk.GuidePoints().GetFirstGuidePoint(&kinds, gp);
    while (r == 1 || r == 6) {
        bool cross = gp.IsCross() && !gp.IsWaypoint() && !gp.HasCloudGuideInfo();
        points.push_back(Point{gp.GetAddDist(), gp.GetAddDist() + gp.GetLength(), cross});
        if (r == 6) break;
        _Route_GuideID_t id{};
        gp.GetID(id);
        r = sw.walk.GuidePoints().GetNextGuidePoint(&kinds, id, gp);
    }
    ASSERT_GE(points.size(), 5u);
    const int margin = config.m_gpMargin;
    const int destPrompt = static_cast<int>(route->GetLength()) - 50;
    int checked = 0;
    for (size_t i = 1; i < points.size(); ++i) {
        const Point& p = points[i];
        if (!p.cross || p.addDist <= points[i - 1].end + margin || points[i - 1].end + margin >= destPrompt) continue;
        ++checked;
        bool before = false;
        for (const WalkRow& row : rows) {
            if (row.dist > p.addDist) continue;
            before |= row.gpAddDist == p.addDist;
            before |= points[i - 1].cross && row.gpAddDist == points[i - 1].addDist &&
                      p.addDist - points[i - 1].end < config.m_closeGPGap && row.text.find("随后") != std::string::npos;
        }
        EXPECT_TRUE(before) << "crossing at " << p.addDist << "\n" << sw.walk.Csv();
    }
    EXPECT_GE(checked, 8);
    int lastGP = -1;
    for (const WalkRow& row : rows) {
        EXPECT_EQ(1, row.expand) << row.text;
        EXPECT_FALSE(row.text.empty());
        EXPECT_GE(row.gpAddDist, lastGP) << row.text;
        lastGP = std::max(lastGP, row.gpAddDist);
        EXPECT_LT(row.dist, sw.walk.RouteLength()) << row.text;
    }
    EXPECT_EQ(1, sw.walk.Control().Uninit());
    EXPECT_EQ(0, sw.writer->GetQueue()->GetCount());
}
