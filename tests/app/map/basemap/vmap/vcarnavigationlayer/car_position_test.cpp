// The navigation car's position: animated and jumping moves, the car at the
// map centre or free, the draw-rate switch, the route projection, the car's
// height on an x-ray route, its screen rectangle and its reply inputs.
#include <cmath>
#include <string>
#include <vector>

#include "car_fixture.h"

using namespace carnavitest;
using namespace _tavmo_framework;
using _tavmo_vi::CVTestClock;

namespace {

class CarPosition : public CarFrame {
protected:
    void DrawPass2(CMapStatus s) { layer->Draw(s, static_cast<DRAW_TYPE>(2)); }
    void SetUp() override {
        CarFrame::SetUp();
        CVTestClock::Reset();
        CVTestClock::Freeze();
    }
    void TearDown() override {
        CVTestClock::Reset();
        CarFrame::TearDown();
    }
    static CMapStatus At(double x, double y) {
        CMapStatus s;
        s.level = 18.0f;
        s.centerX = x;
        s.centerY = y;
        return s;
    }
    void Move(CMapStatus s, int type, bool free = false) {
        CVBundle b;
        if (free) b.SetBool(CVString("car_free"), true);
        layer->SetNaviCarPos(s, type, 1000, b);
    }
};

// Vertices every 10 units along x, shape index i at vertex i.
std::shared_ptr<RouteData> Line(int n) {
    auto r = std::make_shared<RouteData>();
    for (int i = 0; i < n; ++i) {
        r->shapes.push_back(_VPointF3{10.0f * i, 0.0f, 0.0f});
        r->shapeIndices.push_back(i);
    }
    return r;
}

std::shared_ptr<RouteData> Route(const std::vector<_VPointF3>& points, const std::vector<int>& indices) {
    auto r = std::make_shared<RouteData>();
    for (const _VPointF3& p : points) r->shapes.push_back(p);
    for (int i : indices) r->shapeIndices.push_back(i);
    return r;
}

VVector<int> ShapeWindow(std::initializer_list<int> l) {
    VVector<int> v;
    for (int i : l) v.push_back(i);
    return v;
}

}  // namespace

TEST_F(CarPosition, MovesWithin100UnitsAnimateLongerOnesJump) {
    const struct {
        double distance;
        int type;
        int animationSwitch;
        bool animates;
    } rows[] = {
        {99.9, 0x1, 1, true},    {100.1, 0x1, 1, false}, {50.0, 0x11, 1, true},
        {50.0, 0x100, 1, false},  // no bit of 0x11
        {50.0, 0x1, 0, false},    // the switch off: every move jumps
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.distance);
        SCOPED_TRACE(row.type);
        car->SetAnimationGlobalSwitch(1);
        Move(At(1000.0, 2000.0), 0);
        ASSERT_EQ(0, car->AnimationRunning());
        car->SetAnimationGlobalSwitch(row.animationSwitch);
        Move(At(1000.0 + row.distance, 2000.0), row.type);
        EXPECT_EQ(row.animates ? 1 : 0, car->AnimationRunning());
        // A jump copies the status at once; an animation starts where the car was.
        EXPECT_DOUBLE_EQ(row.animates ? 1000.0 : 1000.0 + row.distance, car->CarStatus().centerX);
        car->StopAnimation();
    }
    car->SetAnimationGlobalSwitch(1);
}

TEST_F(CarPosition, TheSwitchKeepsTheDrawRateFromTheController) {
    car->SetMinNaviDrawFPS(30);
    car->SetAnimationGlobalSwitch(0);
    car->SetMinNaviDrawFPS(20);
    car->SetAnimationGlobalSwitch(1);
    car->SetMinNaviDrawFPS(10);
    EXPECT_EQ((std::vector<int>{30, 10}), map.fpsCalls);
}

TEST_F(CarPosition, TheCarFollowsTheMapCentreUnlessFree) {
    const struct {
        bool free;
        int word4, word5, mapAnimation;
        bool follows;
    } rows[] = {
        {false, 0, 0, 0, true},          {true, 0, 0, 0, false},       {false, 1, 0, 0, false},
        {false, 0, 1, 0, false},         {false, 0, 0, 0x10000100, false},
        {false, 0, 0, 0x100, true},  // both bits are needed
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.free << row.word4 << row.word5 << row.mapAnimation);
        Move(At(500.0, 600.0), 0, row.free);
        map.animationType = row.mapAnimation;
        CMapStatus frame = At(900.0, 950.0);
        frame.xOffset = 12.0f;
        frame.naviStatus.words[3] = row.word4;
        frame.naviStatus.words[4] = row.word5;
        car->RunCarAnimation(frame);
        const CMapStatus c = car->CarStatus();
        EXPECT_EQ(row.follows ? 900.0 : 500.0, c.centerX);
        EXPECT_EQ(row.follows ? 950.0 : 600.0, c.centerY);
        EXPECT_EQ(12.0f, c.xOffset) << "the offsets follow the map always";
    }
    map.animationType = 0;
}

TEST_F(CarPosition, AnAnimationMovesTheCarFrameByFrame) {
    Move(At(1000.0, 2000.0), 0);
    Move(At(1080.0, 2000.0), 0x1, true);
    ASSERT_EQ(1, car->AnimationRunning());
    CMapStatus frame = At(0.0, 0.0);
    CVTestClock::Advance(500);
    car->RunCarAnimation(frame);
    const double halfway = car->CarStatus().centerX;
    EXPECT_GT(halfway, 1000.0);
    EXPECT_LT(halfway, 1080.0);
    CVTestClock::Advance(600);
    car->RunCarAnimation(frame);
    car->RunCarAnimation(frame);
    EXPECT_EQ(0, car->AnimationRunning());
    EXPECT_NEAR(1080.0, car->CarStatus().centerX, 1e-6);
}

TEST_F(CarPosition, ProjectionFindsTheNearestSegmentInTheWindow) {
    const struct {
        const char* name;
        std::shared_ptr<RouteData> route;
        std::vector<int> indices;
        _VPointF3 point;
        int segment;
        float fraction;
    } rows[] = {
        {"halfway from vertex 4 to 5", Line(10), {4, 5}, {45.0f, 0.0f, 0.0f}, 4, 0.5f},
        {"beside the window's first segment", Line(10), {4, 5}, {42.0f, 3.0f, 0.0f}, 4, 0.2f},
        {"no indices", Line(10), {}, {45.0f, 0.0f, 0.0f}, 0, 0.0f},
        {"beyond the window", Line(10), {4, 5}, {100.0f, 0.0f, 0.0f}, 6, 0.0f},
        {"indices past the route", Line(10), {20}, {45.0f, 0.0f, 0.0f}, 9, 0.0f},
        {"a window of one vertex", Line(10), {9}, {45.0f, 0.0f, 0.0f}, 9, 0.0f},
        {"before the window", Line(10), {4, 5}, {0.0f, 0.0f, 0.0f}, 4, 0.0f},
        {"a zero-length segment gives its vertex",
         Route({{0, 0, 0}, {10, 0, 0}, {10, 0, 0}, {10, 10, 0}}, {0, 1, 2, 3}),
         {1, 2},
         {10.0f, 0.0f, 0.0f},
         1,
         0.0f},
        {"equal distances: the earlier segment", Route({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, {0, 1, 2}), {0, 1},
         {5.0f, 5.0f, 0.0f}, 0, 0.5f},
        // Index 1 falls between the runs 0 and 2, 2: the window is vertices 0 ... 2.
        {"a window through the next run", Route({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}}, {0, 2, 2, 4, 4}),
         {1}, {15.0f, 0.0f, 0.0f}, 1, 0.5f},
        {"and no further", Route({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}}, {0, 2, 2, 4, 4}), {1},
         {35.0f, 0.0f, 0.0f}, 2, 0.0f},
        {"a route without vertices", std::make_shared<RouteData>(), {0}, {0, 0, 0}, 0, 0.0f},
        {"no route", nullptr, {0}, {0, 0, 0}, 0, 0.0f},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        VVector<int> indices;
        for (int i : row.indices) indices.push_back(i);
        const std::pair<int, float> at = car->ProjectPosition(row.point, row.route, indices);
        EXPECT_EQ(row.segment, at.first);
        EXPECT_NEAR(row.fraction, at.second, 0.003f);
    }
}

TEST_F(CarPosition, ProjectionWorksRelativeToTheOrigin) {
    auto r = Line(10);
    r->origin = _VPointF3{1000.0f, 2000.0f, 0.0f};
    Move(At(1045.0, 2001.0), 0);
    const std::pair<int, float> at = car->ProjectCarPosition(r, ShapeWindow({4, 5}));
    EXPECT_EQ(4, at.first);
    EXPECT_NEAR(0.5f, at.second, 0.003f);
}

TEST_F(CarPosition, AnXRayDrawLiftsTheCarToTheRoutesHeight) {
    // From the view's centre (1000000, 500000) east, rising by 10 per vertex.
    ASSERT_EQ(1, Load("{\"version\":7,\"count\":1,\"xray\":1,"
                      "\"shape_0\":[99990000,50000000,0,100000000,50000000,1000,100010000,50000000,2000],"
                      "\"index_0\":[0,1,2],\"style_0\":[0,2,598],\"node_0\":[1,2,3,4],\"shape_indices\":[1]}"));
    CMapStatus s = Status(1);
    s.centerX = 1000050.0;  // halfway from vertex 1 to 2
    s.centerY = 500000.0;
    s.centerZ = 0.0;
    car->SetAnimationGlobalSwitch(0);
    layer->Draw(s, static_cast<DRAW_TYPE>(1));
    EXPECT_NEAR(15.0, car->CarStatus().centerZ, 0.05);
    // Without x-ray the car keeps the map's height.
    ASSERT_EQ(1, Load("{\"version\":7,\"shape_indices\":[1]}"));
    layer->Draw(s, static_cast<DRAW_TYPE>(1));
    EXPECT_EQ(0.0, car->CarStatus().centerZ);
    car->SetAnimationGlobalSwitch(1);
}

TEST_F(CarPosition, TheCarRectangleIsASquareOfTheDrawnSize) {
    styles.Add(393, 100, 80, Rgba{0, 200, 0, 255});
    Frame(Status(1));
    ASSERT_EQ(100, car->CarSize().width);
    ASSERT_EQ(80, car->CarSize().height);
    const CVRect r = car->GetCarRect();
    EXPECT_EQ(150, r.left);
    EXPECT_EQ(350, r.top);
    EXPECT_EQ(250, r.right);
    EXPECT_EQ(250, r.bottom);
    map.project = 0;
    const CVRect none = car->GetCarRect();
    EXPECT_EQ(0, none.left);
    EXPECT_EQ(0, none.right);
    map.project = 1;
}

TEST_F(CarPosition, TheReplysCarBundleFillsTheCarInputs) {
    ASSERT_EQ(1, LoadCar("{\"originvel\":10,\"gps\":0,\"speed_limit\":50,\"compass_hide\":1}"));
    CZCarNavigationData* fill = nullptr;
    // The buffer just filled is the one the next draw shows.
    DrawPass2(Status(0));
    fill = layer->ShownData();
    ASSERT_NE(nullptr, fill);
    EXPECT_FLOAT_EQ(36.0f, static_cast<float>(fill->speed));
    EXPECT_EQ(0, fill->gps);
    EXPECT_EQ(50.0f, fill->speedLimit);
    EXPECT_EQ(1, fill->compassHide);
    // Without "speed_limit" the car keeps no limit; without "carbundle" nothing changes.
    ASSERT_EQ(1, LoadCar("{\"originvel\":10}"));
    ASSERT_EQ(1, LoadCar("{\"originvel\":10}"));
    DrawPass2(Status(0));
    EXPECT_EQ(99999.0f, layer->ShownData()->speedLimit);
    ASSERT_EQ(1, Load(Routes(1, {100})));
    DrawPass2(Status(0));
    EXPECT_FLOAT_EQ(36.0f, static_cast<float>(layer->ShownData()->speed));
}
