// The car navigation layer: its factory and ids, the request cycle over the
// route model, shape indices, the animation trigger, the per-level geometry
// cache and what a draw takes from it, the routes handed to the view's
// collision control, and replies it must refuse.
#include <cmath>
#include <future>
#include <limits>
#include <map>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/NaviFastMath.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "carnavi_fixture.h"
#include "host/Image.h"
#include "support/vitest/fake_style.h"
#include "support/vitest/process_tmp.h"

using namespace carnavitest;
using namespace _tavmo_framework;

namespace {

// Route 0: three points ending at (12345.9, -12345.9); route 1: an index
// list too short; route 2: two points.
const char kThreeRoutes[] =
    "{\"version\":3,\"count\":3,"
    "\"shape_0\":[0,0,0,10000,0,0,12345.9,-12345.9,0],\"index_0\":[0,1,2],\"style_0\":[0,2,5],\"node_0\":[1,2,3,7],"
    "\"shape_1\":[0,0,0,100,0,0,200,0,0],\"index_1\":[0,1],\"style_1\":[0,2,5],\"node_1\":[1,2,3,7],"
    "\"shape_2\":[0,0,0,500,0,0],\"index_2\":[4,9],\"style_2\":[0,1,6],\"node_2\":[1.5,2,3,8]}";

bool Same(const _VPointF3& a, float x, float y, float tol = 3e-3f) {
    return std::fabs(a.x - x) <= tol && std::fabs(a.y - y) <= tol && a.z == 0.0f;
}

// The routes' coordinates in one list, for comparisons.
std::vector<int> Flat(const VVector<VVector<_VPoint3>>& routes) {
    std::vector<int> out;
    for (const auto& r : routes) {
        out.push_back(static_cast<int>(r.size()));
        for (const _VPoint3& p : r) out.insert(out.end(), {p.x, p.y, p.z});
    }
    return out;
}

CVBundle Indices(std::vector<double> v) {
    CVArray<double> a;
    for (double d : v) a.Add(d);
    CVBundle b;
    b.SetDoubleArray(CVString("shape_indices"), a);
    return b;
}

// Icon styles of the car marks, each naming "<id>.png" of the test's folder.
class MarkStyles : public vitest::FakeStyleEngine {
public:
    MarkStyles() : FakeStyleEngine(vitest::ProcessTempDir()) {
        host::Image dot;
        dot.width = dot.height = 4;
        dot.rgba.assign(4 * 4 * 4, 255);
        for (int id : {397, 403, 770, 772}) {
            EXPECT_TRUE(host::WritePng(vitest::ProcessTempDir() + "/" + std::to_string(id) + ".png", dot));
            tagMapDisIconStyle& s = m_styles[id];
            s.nId = id;
            s.nKind = 0;
            s.strImage = CVString((std::to_string(id) + ".png").c_str());
            s.nOne = 1;
        }
    }
    void* GetPointDrawParam(int id) override {
        auto it = m_styles.find(id);
        return it == m_styles.end() ? nullptr : &it->second;
    }

private:
    std::map<int, tagMapDisIconStyle> m_styles;
};

}  // namespace

TEST_F(CarNavi, BothClassIdsMakeTheLayerAndBothControlIdsAnswer) {
    const struct {
        const char* clsid;
        const char* iid;
        int minimap;
    } rows[] = {
        {CZCarNavigationLayer::kClassId, CZCarNavigationLayer::kInterfaceId, 0},
        {CZCarNavigationLayer::kClassId, CZCarNavigationLayer::kMinimapInterfaceId, 1},
        {CZCarNavigationLayer::kMinimapClassId, CZCarNavigationLayer::kInterfaceId, 0},
        {CZCarNavigationLayer::kMinimapClassId, CZCarNavigationLayer::kMinimapInterfaceId, 1},
    };
    for (const auto& r : rows) {
        VHRESULT st = V_E_FAIL;
        CZCarNavigationLayer* made = MakeLayer(r.clsid, r.iid, &st);
        ASSERT_EQ(V_S_OK, st) << r.clsid << " " << r.iid;
        ASSERT_NE(nullptr, made);
        EXPECT_EQ(r.minimap, made->IsMinimap()) << r.iid;
        for (const char* iid : {CZCarNavigationLayer::kInterfaceId, CZCarNavigationLayer::kMinimapInterfaceId}) {
            void* out = nullptr;
            EXPECT_EQ(V_S_OK, made->QueryInterface(CVString(iid), &out)) << iid;
            EXPECT_EQ(static_cast<CBaseLayer*>(made), out);
            EXPECT_EQ(1, made->Release()) << "one reference per answer";
        }
        EXPECT_EQ(0, made->Release()) << "the factory's answer holds one reference";
    }
}

TEST_F(CarNavi, NullOutOrAnotherIdIsRefused) {
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(V_E_NOTIMPL, IVCarNavigationFactory::CreateInstance(CVString("tavmo_map_vcompasslayer_control"), &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(V_E_NOTIMPL,
              IVCarNavigationFactory::CreateInstance(CVString(CZCarNavigationLayer::kInterfaceId), nullptr));
    for (auto query : {&CZCarNavigationLayer::QueryInstance, &CZCarNavigationLayer::QueryInterface}) {
        out = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(V_E_NOTIMPL, (layer->*query)(CVString("tavmo_map_other_control"), &out));
        EXPECT_EQ(nullptr, out);
        EXPECT_EQ(V_E_NOTIMPL, (layer->*query)(CVString(CZCarNavigationLayer::kInterfaceId), nullptr));
    }
    EXPECT_EQ(0, layer->IsMinimap());
}

TEST_F(CarNavi, NewVersionTakesTheRoutesAndTheNextRequestSendsIt) {
    ASSERT_EQ(1, Load(kThreeRoutes));
    ASSERT_EQ(3, layer->RouteVersion());
    ASSERT_EQ(3u, layer->OriginShapes().size());
    const auto& r0 = layer->OriginShapes()[0];
    ASSERT_EQ(3u, r0.size());
    EXPECT_EQ(12345, r0[2].x);
    EXPECT_EQ(-12345, r0[2].y);
    CVArray<_VPoint, _VPoint&> starts = layer->StartPoints(0);
    ASSERT_EQ(3, starts.GetSize());
    EXPECT_EQ(123, starts[2].x);
    EXPECT_EQ(-123, starts[2].y);
    EXPECT_TRUE(layer->OriginShapes()[1].empty()) << "an index list of 2 for 3 points";
    EXPECT_TRUE(layer->OriginIndices()[1].empty());
    EXPECT_EQ(0, layer->StartPoints(1).GetSize());
    ASSERT_EQ(2u, layer->OriginShapes()[2].size());
    EXPECT_EQ((VVector<int>{4, 9}), layer->OriginIndices()[2]);
    ASSERT_EQ(1u, layer->OriginStyles()[2].size());
    EXPECT_EQ(6, layer->OriginStyles()[2][0].style);
    ASSERT_EQ(1u, layer->OriginNodes()[2].size());
    EXPECT_EQ(8, layer->OriginNodes()[2][0].style);
    EXPECT_FLOAT_EQ(1.5f, layer->OriginNodes()[2][0].position.x);

    Host().TakeRequests();
    ASSERT_EQ(1, Load("{\"version\":3,\"current_route_index\":1}"));
    std::vector<FakeLayerDataHost::Request> sent = Host().TakeRequests();
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ(reinterpret_cast<unsigned long>(static_cast<CBaseLayer*>(layer)), sent[0].layer);
    EXPECT_EQ(3, sent[0].bundle.GetInt(CVString("version")));
    EXPECT_TRUE(sent[0].bundle.ContainsKey(CVString("jamVersion")));
    EXPECT_EQ(0, sent[0].bundle.GetInt(CVString("jamVersion")));
}

TEST_F(CarNavi, SameVersionChangesOnlyTheIndex) {
    ASSERT_EQ(1, Load(kThreeRoutes));
    const RouteList before = layer->CachedRoutes(20);
    ASSERT_EQ(3u, before.size());
    const int builds = layer->BuildCount();
    const std::vector<int> shapes = Flat(layer->OriginShapes());
    CVBundle reply;
    reply.SetInt(CVString("version"), 3);
    reply.SetInt(CVString("current_route_index"), 1);
    CMapStatus s = C()->GetMapStatus(0);
    EXPECT_EQ(0, layer->ParseMRouteData(s, reply));
    EXPECT_EQ(1, layer->CurrentRouteIndex());
    EXPECT_EQ(builds, layer->BuildCount());
    EXPECT_EQ(shapes, Flat(layer->OriginShapes()));
    const RouteList after = layer->CachedRoutes(20);
    ASSERT_EQ(before.size(), after.size());
    for (size_t i = 0; i < before.size(); ++i) EXPECT_EQ(before[i].get(), after[i].get()) << i;
}

TEST_F(CarNavi, ShapeIndicesKeepThePreviousAndTheCurrent) {
    ASSERT_EQ(1, Load(Routes(1, {50, 50})));
    const struct {
        std::vector<double> set;
        VVector<int> route0;
    } steps[] = {
        {{5}, {5}}, {{7}, {5, 7}}, {{9}, {7, 9}}, {{9}, {7, 9}},
        {{3}, {3}}, {{-1}, {}},    {{4}, {4}},    {{std::numeric_limits<double>::quiet_NaN()}, {}},
    };
    CMapStatus s = C()->GetMapStatus(0);
    for (const auto& step : steps) {
        CVBundle b = Indices(step.set);
        EXPECT_EQ(1, layer->SetNaviCarPos(s, 0, 0, b));
        EXPECT_EQ(step.route0, layer->ShapeIndices(0)) << step.set[0];
    }
    // The reply's list reaches every route it names; routes beyond the
    // count are left alone.
    CVBundle reply = Indices({2, 6, 8});
    reply.SetInt(CVString("version"), 1);
    ASSERT_EQ(1, Load(reply));
    EXPECT_EQ((VVector<int>{2}), layer->ShapeIndices(0));
    EXPECT_EQ((VVector<int>{6}), layer->ShapeIndices(1));
    EXPECT_TRUE(layer->ShapeIndices(2).empty());
}

TEST_F(CarNavi, AnimationTriggerStartsPostsOnceAndRearms) {
    const std::string animate = ",\"banimation\":true";
    ASSERT_EQ(1, Load(Routes(1, {50}, animate)));
    EXPECT_EQ(1, layer->AnimationRunning()) << "armed at start: the first set animates";
    EXPECT_TRUE(W().ends.Take().empty());

    layer->EndRouteAnimation();
    EXPECT_EQ(0, layer->AnimationArmed());
    EXPECT_EQ((std::vector<std::pair<unsigned int, intptr_t>>{{0, 0}}), W().ends.Take());

    ASSERT_EQ(1, Load(Routes(2, {50}, animate)));
    EXPECT_EQ(0, layer->AnimationRunning()) << "disarmed: no animation";
    EXPECT_EQ((std::vector<std::pair<unsigned int, intptr_t>>{{0, 0}}), W().ends.Take()) << "one message at once";

    ASSERT_EQ(1, Load(Routes(3, {50})));
    EXPECT_EQ(1, layer->AnimationArmed());
    ASSERT_EQ(1, Load(Routes(4, {50}, animate)));
    EXPECT_EQ(1, layer->AnimationRunning());
    EXPECT_TRUE(W().ends.Take().empty());
}

TEST_F(CarNavi, VertexEmissionPairsSegmentsAndFansCorners) {
    auto emit = [](std::vector<_VPointF3> pts) {
        RouteData r;
        VVector<_VPointF3> points(pts.begin(), pts.end());
        VVector<std::pair<int, int>> payloads;
        for (size_t i = 0; i < pts.size(); ++i)
            payloads.emplace_back(static_cast<int>(i) * 10, static_cast<int>(i) + 100);
        CZCarNavigationLayer::EmitVertices(r, points, payloads);
        return r;
    };
    RouteData r = emit({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
    ASSERT_EQ(9u, r.shapes.size());
    ASSERT_EQ(9u, r.normals.size());
    ASSERT_EQ(9u, r.distances.size());
    ASSERT_EQ(9u, r.segmentRects.size());
    EXPECT_TRUE(Same(r.shapes[0], 0, 0));
    EXPECT_TRUE(Same(r.normals[0], 0, 1));
    EXPECT_TRUE(Same(r.normals[1], 0, 1));
    EXPECT_FLOAT_EQ(0.0f, r.distances[0]);
    EXPECT_NEAR(10.0f, r.distances[1], 0.03f);
    for (int k = 1; k <= 5; ++k) {
        const double a = k * 15.0 * M_PI / 180.0;
        const _VPointF3& n = r.normals[static_cast<size_t>(1 + k)];
        EXPECT_TRUE(Same(r.shapes[static_cast<size_t>(1 + k)], 10, 0)) << k;
        EXPECT_TRUE(Same(n, static_cast<float>(-std::sin(a)), static_cast<float>(std::cos(a)), 5e-3f)) << k;
        EXPECT_EQ(r.distances[1], r.distances[static_cast<size_t>(1 + k)]);
        EXPECT_EQ(10, r.shapeIndices[static_cast<size_t>(1 + k)]);
    }
    EXPECT_TRUE(Same(r.shapes[7], 10, 0));
    EXPECT_TRUE(Same(r.shapes[8], 10, 10));
    EXPECT_TRUE(Same(r.normals[7], -1, 0));
    EXPECT_TRUE(Same(r.normals[8], -1, 0));
    EXPECT_NEAR(20.0f, r.distances[8], 0.05f);
    EXPECT_EQ(20, r.shapeIndices[8]);
    EXPECT_EQ(102, r.styles[8]);
    EXPECT_EQ(CVRect(10, 0, 10, 10), r.segmentRects[8]);

    // Turns of 10 and 25 degrees: no copy, one copy; a vertical step is
    // skipped, so is a step too short in the middle (the fan then turns from
    // the segment before it).
    const double t10 = 10.0 * M_PI / 180.0, t25 = 25.0 * M_PI / 180.0;
    const struct {
        std::vector<_VPointF3> pts;
        size_t vertices;
    } rows[] = {
        {{{0, 0, 0},
          {10, 0, 0},
          {10 + 10 * static_cast<float>(std::cos(t10)), 10 * static_cast<float>(std::sin(t10)), 0}},
         4},
        {{{0, 0, 0},
          {10, 0, 0},
          {10 + 10 * static_cast<float>(std::cos(t25)), 10 * static_cast<float>(std::sin(t25)), 0}},
         5},
        {{{0, 0, 0}, {0, 0, 7}, {10, 0, 7}}, 2},
        {{{0, 0, 0}, {10, 0, 0}, {10, 0.004f, 0}, {10, 10, 0}}, 9},
        {{{0, 0, 0}, {0.004f, 0, 0}}, 0},
    };
    for (const auto& row : rows) EXPECT_EQ(row.vertices, emit(row.pts).shapes.size()) << row.pts.size();
}

TEST_F(CarNavi, RouteGeometryMergesShortRangesAndDropsInvalidOnes) {
    const _VPointF3 origin{0, 0, 0};
    // Ranges of 1, 1 and 10 shape units: below the 400 units of level 18,
    // they merge into one with the third style.
    VVector<_VPoint3> shape{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {12, 0, 0}};
    VVector<int> idx{0, 1, 2, 3};
    VVector<RouteSegmentStyle> ranges{{0, 1, 11}, {1, 2, 12}, {2, 3, 13}};
    std::shared_ptr<RouteData> r = layer->CalculateRoute(18, origin, shape, idx, ranges);
    ASSERT_TRUE(r);
    ASSERT_EQ(2u, r->shapes.size());
    EXPECT_EQ((VVector<int>{13, 13}), r->styles);
    EXPECT_EQ((VVector<int>{0, 3}), r->shapeIndices);
    EXPECT_NEAR(0.12f, r->shapes[1].x, 1e-5f);

    // A straight two-point route, relative to its origin.
    std::shared_ptr<RouteData> straight =
        layer->CalculateRoute(18, _VPointF3{100, 200, 0}, VVector<_VPoint3>{{10000, 20000, 0}, {10000, 25000, 0}},
                              VVector<int>{7, 8}, VVector<RouteSegmentStyle>{{0, 1, 4}});
    ASSERT_EQ(2u, straight->shapes.size());
    EXPECT_TRUE(Same(straight->shapes[0], 0, 0));
    EXPECT_TRUE(Same(straight->shapes[1], 0, 50));
    EXPECT_TRUE(Same(straight->normals[0], -1, 0));
    EXPECT_NEAR(50.0f, straight->distances[1], 0.1f);
    EXPECT_EQ((VVector<int>{7, 8}), straight->shapeIndices);

    // (0, 5) over three points is no valid range: nothing to draw.
    std::shared_ptr<RouteData> none =
        layer->CalculateRoute(18, origin, VVector<_VPoint3>{{0, 0, 0}, {100, 0, 0}, {200, 0, 0}}, VVector<int>{0, 1, 2},
                              VVector<RouteSegmentStyle>{{0, 5, 1}});
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->shapes.empty());
    EXPECT_TRUE(none->normals.empty());
    EXPECT_TRUE(none->distances.empty());
    EXPECT_TRUE(none->segmentRects.empty());
}

// Whether a range merges goes by its length along the route, not by the
// straight distance between its ends (level 18: 400 shape units).
TEST_F(CarNavi, RangesMergeByTheirLengthAlongTheRoute) {
    const struct {
        const char* name;
        VVector<_VPoint3> first;  // the first range's points; the second runs on straight to x + 600
        VVector<int> styles;      // the styles drawn, in order, runs counted once
    } rows[] = {
        {"straight 401", {{0, 0, 0}, {401, 0, 0}}, {11, 12}},
        {"straight 399", {{0, 0, 0}, {399, 0, 0}}, {12}},
        {"zigzag 300 apart, 854 along", {{0, 0, 0}, {75, 200, 0}, {150, 0, 0}, {225, 200, 0}, {300, 0, 0}}, {11, 12}},
        {"zigzag 300 apart, 316 along", {{0, 0, 0}, {75, 25, 0}, {150, 0, 0}, {225, 25, 0}, {300, 0, 0}}, {12}},
    };
    for (const auto& row : rows) {
        VVector<_VPoint3> shape = row.first;
        const _VPoint3 end = shape.back();
        shape.push_back(_VPoint3{end.x + 600, end.y, 0});
        VVector<int> idx;
        for (size_t i = 0; i < shape.size(); ++i) idx.push_back(static_cast<int>(i));
        const int mid = static_cast<int>(row.first.size()) - 1;
        const VVector<RouteSegmentStyle> ranges{{0, mid, 11}, {mid, mid + 1, 12}};
        std::shared_ptr<RouteData> r = layer->CalculateRoute(18, _VPointF3{0, 0, 0}, shape, idx, ranges);
        ASSERT_TRUE(r) << row.name;
        VVector<int> runs;
        for (int s : r->styles)
            if (runs.empty() || runs.back() != s) runs.push_back(s);
        EXPECT_EQ(row.styles, runs) << row.name;
    }
}

TEST_F(CarNavi, LevelKeysRoundHalfAwayAndClamp) {
    const struct {
        double level;
        int key;
    } rows[] = {{3.4, 4},   {22, 20},    {-0.5, 4},
                {14.6, 15}, {15.2, 15},  {14.5, 15},
                {17.4, 17}, {20.49, 20}, {std::numeric_limits<double>::quiet_NaN(), 20}};
    for (const auto& r : rows) EXPECT_EQ(r.key, NaviFastMath::LevelKey(r.level)) << r.level;
}

TEST_F(CarNavi, RequestsBuildMissingKeysOnceAndDrawsTakeTheNextKeyUp) {
    At(15.2f);
    ASSERT_EQ(1, Load(Routes(1, {50, 80})));
    EXPECT_EQ((std::vector<int>{15, 20}), layer->CachedKeys());
    const int builds = layer->BuildCount();
    ASSERT_EQ(1, Load(Routes(1, {50, 80})));
    EXPECT_EQ(builds, layer->BuildCount()) << "key 15 is cached";

    DrawAt(14.6f);
    CZCarNavigationData* shown = layer->ShownData();
    ASSERT_NE(nullptr, shown);
    const RouteList k15 = layer->CachedRoutes(15), k20 = layer->CachedRoutes(20);
    ASSERT_EQ(2u, shown->routes.size());
    EXPECT_EQ(k15[0].get(), shown->routes[0].get());
    EXPECT_NE(k20[0].get(), shown->routes[0].get());
    EXPECT_EQ(1, shown->drawEndReported);
    EXPECT_EQ(1, layer->RenderReady());

    CVBundle next;
    ASSERT_TRUE(next.InitWithString(CVString(Routes(2, {60}).c_str())));
    CMapStatus s = C()->GetMapStatus(0);
    EXPECT_EQ(1, layer->ParseMRouteData(s, next));
    EXPECT_EQ((std::vector<int>{20}), layer->CachedKeys()) << "a new version keeps only key 20";
}

TEST_F(CarNavi, RequestsKeyTheControllersTargetLevel) {
    layer->SetMapControl(C());
    At(15.2f);
    CMapStatus other = C()->GetMapStatus(0);
    other.level = 18.0f;
    ASSERT_TRUE(Host().SetJson(Routes(1, {50})));
    layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    ASSERT_EQ(1, layer->Req(other));
    EXPECT_EQ((std::vector<int>{15, 20}), layer->CachedKeys());
    EXPECT_FLOAT_EQ(18.0f, layer->ReqLevel());
    layer->SetMapControl(nullptr);
}

TEST_F(CarNavi, XRayNeedsARoundedLevelOf18) {
    ASSERT_EQ(1, Load(Routes(1, {50}, ",\"xray\":true")));
    const struct {
        float level;
        std::vector<int> types;
    } rows[] = {{17.4f, {0}}, {17.5f, {1, 2}}, {19.0f, {1, 2}}};
    for (const auto& r : rows) {
        DrawAt(r.level);
        EXPECT_EQ(r.types, layer->LastDrawTypes()) << r.level;
    }
    ASSERT_EQ(1, Load(Routes(1, {50})));
    DrawAt(19.0f);
    EXPECT_EQ((std::vector<int>{0}), layer->LastDrawTypes());
}

TEST_F(CarNavi, RenderStatesFollowTheTable) {
    ASSERT_EQ(1, Load(Routes(1, {50})));
    DrawAt(18.0f);
    ASSERT_EQ(1, layer->RenderReady());
    for (int i = 0; i < CZCarNavigationLayer::kRenderSetCount; ++i) {
        const _tavmo_vi::RenderStates& st = layer->States(i);
        EXPECT_TRUE(st.pipeline) << i;
        EXPECT_TRUE(st.depthStencil) << i;
        const bool arrow = i >= CZCarNavigationLayer::kArrowPlain && i <= CZCarNavigationLayer::kShadowVisible;
        EXPECT_EQ(arrow ? _tavmo_vi::eCullBack : _tavmo_vi::eCullNone, st.cullMode) << i;
    }
    // Sets of one depth rule share nothing with the others.
    EXPECT_NE(layer->States(CZCarNavigationLayer::kRoutePlain).depthStencil,
              layer->States(CZCarNavigationLayer::kRouteHidden).depthStencil);
    EXPECT_NE(layer->States(CZCarNavigationLayer::kRoutePlain).depthStencil,
              layer->States(CZCarNavigationLayer::kArrowPlain).depthStencil);
    EXPECT_NE(layer->States(CZCarNavigationLayer::kRoutePlain).pipeline,
              layer->States(CZCarNavigationLayer::kNodePlain).pipeline);
}

TEST_F(CarNavi, FreeModeTakesTheCurrentRoutesFirstStartPoint) {
    const struct {
        int current;
        double x, y;
    } rows[] = {{1, 1000000.0, 500000.0}, {3, 0.0, 0.0}};
    for (const auto& r : rows) {
        ASSERT_EQ(1, Load(Routes(10 + r.current, {50, 60, 70, 80},
                                 ",\"free_flag\":true,\"current_route_index\":" + std::to_string(r.current))));
        DrawAt(18.0f);
        CZCarNavigationData* shown = layer->ShownData();
        ASSERT_NE(nullptr, shown);
        EXPECT_EQ(r.x, shown->freeCarPosition[0]) << r.current;
        EXPECT_EQ(r.y, shown->freeCarPosition[1]) << r.current;
        EXPECT_EQ(0.0, shown->freeCarPosition[2]);
    }
}

TEST_F(CarNavi, UnhighlightAndPointInRect) {
    ASSERT_EQ(1, Load(Routes(1, {50}, ",\"bgray\":true")));
    EXPECT_EQ(803, layer->Unhighlight(660));
    EXPECT_EQ(803, layer->Unhighlight(1042));
    EXPECT_EQ(1130, layer->Unhighlight(1126));
    EXPECT_EQ(651, layer->Unhighlight(5));
    ASSERT_EQ(1, Load(Routes(1, {50})));
    EXPECT_EQ(660, layer->Unhighlight(660));
    const CVRect r(0, 10, 10, 0);
    EXPECT_EQ(1, layer->PointInRect(r, _VPoint{0, 0}));
    EXPECT_EQ(1, layer->PointInRect(r, _VPoint{10, 10}));
    EXPECT_EQ(0, layer->PointInRect(r, _VPoint{11, 5}));
    EXPECT_EQ(0, layer->PointInRect(r, _VPoint{5, -1}));
}

TEST_F(CarNavi, NewVersionHandsTheRoutesToTheCollisionControl) {
    CollisionControl* cc = C()->GetCollisionControl();
    ASSERT_NE(nullptr, cc);
    layer->SetCollisionControl(cc, 90);
    ASSERT_EQ(1, Load(Routes(1, {200, 300})));
    EXPECT_TRUE(cc->HasRoutes());
    CMapStatus s = C()->GetMapStatus(0);
    // Route 0 runs from the centre 200 units along x: at level 18 200 px right.
    EXPECT_EQ(1, cc->IntersectingWithSingleRoute(s, CVRect(300, 250, 320, 262), C()->GetRenderEngine(), 0));
    EXPECT_EQ(0, cc->IntersectingWithSingleRoute(s, CVRect(300, 100, 320, 120), C()->GetRenderEngine(), 0));
    layer->ClearLayer();
    EXPECT_FALSE(cc->HasRoutes());
    EXPECT_EQ(0, cc->IntersectingWithRoute(s, CVRect(300, 250, 320, 262), C()->GetRenderEngine()));
    layer->SetCollisionControl(nullptr, 0);
}

TEST_F(CarNavi, AFailedCallbackChangesOnlyTheReloadFlag) {
    ASSERT_EQ(1, Load(Routes(5, {50, 60})));
    DrawAt(18.0f);
    const RouteList routes = layer->CachedRoutes(20);
    const std::vector<int> shapes = Flat(layer->OriginShapes());
    CZCarNavigationData* shown = layer->ShownData();
    ASSERT_NE(nullptr, shown);
    ASSERT_EQ(2u, shown->routes.size());

    ASSERT_TRUE(Host().SetJson(Routes(6, {70}), 0, 0));
    EXPECT_EQ(0, Request());
    EXPECT_EQ(CBaseLayer::LOAD_UPDATE, layer->GetNeedLoadState());
    EXPECT_EQ(5, layer->RouteVersion());
    EXPECT_EQ(shapes, Flat(layer->OriginShapes()));
    EXPECT_EQ(routes.front().get(), layer->CachedRoutes(20).front().get());
    DrawAt(18.0f);
    EXPECT_EQ(shown, layer->ShownData()) << "no swap";
    EXPECT_EQ(2u, shown->routes.size());
}

TEST_F(CarNavi, ACountOutOfRangeIsRefusedWhole) {
    ASSERT_EQ(1, Load(Routes(5, {50})));
    for (int count : {-3, 1000, 17}) {
        std::string reply = Routes(6, {50, 60});
        reply.replace(reply.find("\"count\":2"), 9, "\"count\":" + std::to_string(count));
        EXPECT_EQ(0, Load(reply)) << count;
        EXPECT_EQ(5, layer->RouteVersion()) << count;
        EXPECT_EQ(1u, layer->OriginShapes().size()) << count;
        Host().TakeRequests();
        Load(Routes(5, {50}));
        std::vector<FakeLayerDataHost::Request> sent = Host().TakeRequests();
        ASSERT_EQ(1u, sent.size());
        EXPECT_EQ(5, sent[0].bundle.GetInt(CVString("version"))) << count;
    }
    std::string sixteen = Routes(7, std::vector<int>(16, 40));
    EXPECT_EQ(1, Load(sixteen));
    EXPECT_EQ(16u, layer->OriginShapes().size());
}

TEST_F(CarNavi, ABadNumberEmptiesOnlyItsRoute) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* key;
        int at;
        double value;
    } rows[] = {{"shape_0", 3, nan}, {"shape_0", 4, 1e300}, {"shape_0", 0, -1e300},
                {"index_0", 1, 3e9}, {"style_0", 2, nan},   {"node_0", 0, 1e300}};
    int version = 20;
    for (const auto& r : rows) {
        CVBundle reply;
        ASSERT_TRUE(reply.InitWithString(CVString(Routes(++version, {50, 60}).c_str())));
        CVArray<double>* a = reply.GetDoubleArray(CVString(r.key));
        ASSERT_NE(nullptr, a);
        (*a)[r.at] = r.value;
        ASSERT_EQ(1, Load(reply)) << r.key << " " << r.value;
        ASSERT_EQ(2u, layer->OriginShapes().size());
        EXPECT_TRUE(layer->OriginShapes()[0].empty()) << r.key << " " << r.value;
        EXPECT_TRUE(layer->OriginNodes()[0].empty());
        EXPECT_EQ(2u, layer->OriginShapes()[1].size()) << r.key;
        const RouteList routes = layer->CachedRoutes(20);
        ASSERT_EQ(2u, routes.size());
        EXPECT_TRUE(routes[0]->shapes.empty());
        EXPECT_EQ(2u, routes[1]->shapes.size());
    }
}

TEST_F(CarNavi, ClearLayerEmptiesTheModelAndTheShownBufferAtTheNextDraw) {
    ASSERT_EQ(1, Load(Routes(5, {50, 60})));
    DrawAt(18.0f);
    CZCarNavigationData* shown = layer->ShownData();
    ASSERT_NE(nullptr, shown);
    ASSERT_EQ(2u, shown->routes.size());
    const std::weak_ptr<RouteData> kept = shown->routes[0];
    layer->ClearLayer();
    EXPECT_EQ(0, layer->RouteVersion());
    EXPECT_EQ(-1, layer->CurrentRouteIndex());
    EXPECT_TRUE(layer->OriginShapes().empty());
    EXPECT_TRUE(layer->CachedKeys().empty());
    EXPECT_EQ(0, layer->StartPoints(0).GetSize());
    EXPECT_FALSE(kept.expired()) << "the drawer's routes stay until its next draw";
    DrawAt(18.0f);
    EXPECT_TRUE(kept.expired());
    EXPECT_TRUE(layer->ShownData()->routes.empty());
    Host().TakeRequests();
    ASSERT_EQ(1, Load(Routes(5, {50})));
    EXPECT_EQ(0, Host().TakeRequests()[0].bundle.GetInt(CVString("version")));
}

TEST_F(CarNavi, CarMarkTexturesAreHeldOncePerBufferAndGivenBack) {
    MarkStyles styles;
    layer->AttachSytleMan(&styles);
    auto refs = [&](const char* key) {
        ImageTextrueRes* e = layer->GetImageFromGroup(CVString(key));
        return e ? e->refCount : 0;
    };
    for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(1, Load(Routes(1, {50})));
        DrawAt(18.0f);
    }
    EXPECT_EQ(2, refs("397.png")) << "one reference per filled buffer, however many requests";
    EXPECT_EQ(2, refs("772.png")) << "style variant 0";
    EXPECT_EQ(0, refs("770.png"));
    ASSERT_NE(nullptr, layer->ShownData());
    EXPECT_EQ((_tavmo_framework::VVector<CVString>{CVString("397.png"), CVString("772.png"), CVString("403.png")}),
              layer->ShownData()->TextureKeys());

    CMapStatus night = C()->GetMapStatus(0);
    night.naviStatus.words[6] = 1;
    layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    ASSERT_EQ(1, layer->Req(night));
    EXPECT_EQ(1, refs("770.png"));
    EXPECT_EQ(1, refs("772.png"));

    layer->ClearLayer();
    DrawAt(18.0f);
    for (const char* key : {"397.png", "403.png", "770.png", "772.png"}) EXPECT_EQ(0, refs(key)) << key;
    layer->AttachSytleMan(nullptr);
}

TEST_F(CarNavi, AddedToAViewItsRoutesReachTheViewsCollisionControl) {
    // Made and added natively, as a host's bridge would: the view's run loop
    // asks for its data and the view's frames draw its three passes.
    CZCarNavigationLayer* added = MakeLayer(CZCarNavigationLayer::kClassId, CZCarNavigationLayer::kInterfaceId);
    ASSERT_NE(nullptr, added);
    added->AddRef();  // the test's own, past the view's removal
    const unsigned long handle = reinterpret_cast<unsigned long>(static_cast<CBaseLayer*>(added));
    ASSERT_TRUE(Host().SetJson(Routes(1, {200, 300}), handle));
    added->SetTag(CVString("carnaviroute"));
    added->SetMapControl(C());
    added->SetDataCallBackFunc(FakeLayerDataHost::kCallback);
    ASSERT_EQ(1, C()->AddLayerReq(added, CVString(""), 0));
    for (int pass = 1; pass <= 3; ++pass) ASSERT_EQ(1, C()->AddLayerDraw(added, pass, CVString(""), 0));
    CollisionControl* cc = C()->GetCollisionControl();
    ASSERT_NE(nullptr, cc);
    ASSERT_EQ(cc, added->GetCollisionControl());
    added->Updata();
    ASSERT_TRUE(vitest::WaitFor([&] { return cc->HasRoutes(); }));
    CMapStatus s = C()->GetMapStatus(0);
    EXPECT_EQ(1, cc->IntersectingWithSingleRoute(s, CVRect(300, 250, 320, 262), C()->GetRenderEngine(), 0));
    C()->Draw();
    ASSERT_NE(nullptr, added->ShownData());
    EXPECT_EQ(2u, added->ShownData()->routes.size());

    // Further requests fail, so that the clear's own update brings nothing back.
    Host().SetBundle(CVBundle(), handle, 0);
    C()->ClearLayer(handle);
    EXPECT_TRUE(vitest::WaitFor([&] { return !cc->HasRoutes(); }));
    C()->RemoveLayer(handle);
    // Every task queued on the run loop before this one has run.
    std::promise<void> drained;
    CVMapSchedule::GetInstance()->RunLoopQueue()->Async([&] { drained.set_value(); }, "carnavi-test");
    drained.get_future().wait();
    EXPECT_EQ(nullptr, added->GetMapControl());
    EXPECT_EQ(0, added->Release());
}
