// Moving marks of an extension layer: the readers of both forms, the path
// measure and interpolation, stepping the moves frame by frame (test clock),
// records stopped by the other buffer, and track marks on the growing route.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "move_kit.h"
#include "vi/vos/VTime.h"

using _tavmo_framework::PointMoveAnimationPara;
using movetest::MoveJson;
using movetest::MoveLayer;

namespace {

// A JSON description with the given "pointArray" text and other keys.
std::string Move(const std::string& points, const std::string& rest = ",\"duration\":1000,\"easingCurve\":0") {
    return "{\"pointStyle\":7,\"pointArray\":" + points + rest + "}";
}

TEST(ExtPointMoveRead, JsonDescriptionsYieldAMoveOnlyWhenComplete) {
    struct Case {
        const char* name;
        std::string move;
        size_t moves;
        size_t points;
    } cases[] = {
        {"six numbers", Move("[0,0,0,10,0,0]"), 1, 2},
        {"seven numbers", Move("[0,0,0,10,0,0,5]"), 0, 0},
        {"nine numbers", Move("[0,0,0,10,0,0,10,10,0]"), 1, 3},
        {"strings", Move("[\"0\",\"0\",\"0\",\"1\",\"1\",\"1\"]"), 0, 0},
        {"a string among numbers", Move("[0,0,0,10,\"x\",0]"), 0, 0},
        {"no array", Move("\"0,0,0\""), 0, 0},
        {"no duration", Move("[0,0,0,10,0,0]", ",\"easingCurve\":0"), 0, 0},
        {"no easing", Move("[0,0,0,10,0,0]", ",\"duration\":5"), 0, 0},
        {"no style", "{\"pointArray\":[0,0,0,1,1,1],\"duration\":5,\"easingCurve\":0}", 0, 0},
    };
    MoveLayer world;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const long before = _tavmo_vi::CVMem::LiveBlocks();
        {
            movetest::CExtensionData data;
            data.Init(world.layer);
            CVBundle b = MoveJson(c.move);
            ASSERT_EQ(data.SetData(b, world.status), 1);  // the element is read either way
            ASSERT_EQ(data.PointMoves().size(), c.moves);
            if (c.moves) {
                EXPECT_EQ(data.PointMoves()[0]->path.size(), c.points);
                EXPECT_EQ(data.PointMoves()[0]->pointStyle, 7);
                EXPECT_TRUE(data.PointMoves()[0]->HasAnimation());
            }
            data.Release();
        }
        EXPECT_EQ(_tavmo_vi::CVMem::LiveBlocks(), before);
    }
}

TEST(ExtPointMoveRead, BundleDescriptionsDefaultTheirNumbers) {
    struct Case {
        const char* name;
        std::vector<double> points;
        bool withPoints;
        bool withDuration;
        size_t moves;
    } cases[] = {
        {"no duration", {0, 0, 0, 10, 0, 0}, true, false, 1},
        {"duration", {0, 0, 0, 10, 0, 0}, true, true, 1},
        {"no point array", {}, false, true, 0},
        {"seven values", {0, 0, 0, 10, 0, 0, 1}, true, true, 0},
        {"NaN", {0, 0, 0, std::nan(""), 0, 0}, true, true, 0},
        {"infinity", {0, 0, 0, INFINITY, 0, 0}, true, true, 0},
    };
    MoveLayer world;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVBundle move;
        if (c.withPoints) {
            CVArray<double> a;
            for (double d : c.points) a.Add(d);
            move.SetDoubleArray(CVString("pointArray"), a);
        }
        if (c.withDuration) move.SetInt(CVString("duration"), 500);
        CVBundle element;
        element.SetBundle(CVString("pointMove"), move);
        CVArray<CVBundle> set;
        set.Add(element);
        CVBundle b;
        b.SetBundleArray(CVString("dataset"), set);
        movetest::CExtensionData data;
        data.Init(world.layer);
        ASSERT_EQ(data.SetData(b, world.status), 1);
        ASSERT_EQ(data.PointMoves().size(), c.moves);
        if (c.moves) {
            EXPECT_EQ(data.PointMoves()[0]->duration, c.withDuration ? 500 : 0);
            EXPECT_EQ(data.PointMoves()[0]->pointStyle, 0);
            EXPECT_EQ(data.PointMoves()[0]->easingCurve, 0);
        }
        data.Release();
    }
}

// (0,0) -> (10,0) -> (10,10): headings counterclockwise from east.
TEST(ExtPointMovePath, LengthsHeadingsAndPointsAlongThePath) {
    PointMoveAnimationPara move;
    move.path = {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}};
    move.GenerateLengthAndAngle();
    EXPECT_EQ(move.lengths, (std::vector<float>{0.0f, 10.0f, 20.0f}));
    EXPECT_EQ(move.headings, (std::vector<float>{0.0f, 90.0f, 90.0f}));
    EXPECT_EQ(move.totalLength, 20.0f);
    struct Case {
        float t;
        double x, y;
        float heading;
    } cases[] = {
        {0.0f, 0, 0, 0.0f}, {0.25f, 5, 0, 0.0f}, {0.5f, 10, 0, 90.0f}, {0.75f, 10, 5, 90.0f},
        {1.0f, 10, 10, 90.0f}, {1.5f, 10, 10, 90.0f}, {-0.25f, -5, 0, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        _VDPoint3 p{-1, -1, -1};
        float heading = -1.0f;
        move.GetCurrentAngleAndPoint(c.t, p, heading);
        EXPECT_NEAR(p.x, c.x, 1e-4);
        EXPECT_NEAR(p.y, c.y, 1e-4);
        EXPECT_FLOAT_EQ(heading, c.heading);
    }
    // West and south: 180 and -90.
    move.path = {{0, 0, 0}, {-3, 0, 0}, {-3, -4, 0}};
    move.GenerateLengthAndAngle();
    EXPECT_EQ(move.headings, (std::vector<float>{180.0f, -90.0f, -90.0f}));
}

TEST(ExtPointMovePath, ASinglePointLeavesThePointAndHeading) {
    PointMoveAnimationPara move;
    move.path = {{3, 4, 0}};
    move.GenerateLengthAndAngle();
    EXPECT_TRUE(move.lengths.empty());
    EXPECT_TRUE(move.headings.empty());
    _VDPoint3 p{7, 8, 9};
    float heading = 45.0f;
    move.GetCurrentAngleAndPoint(0.5f, p, heading);
    EXPECT_EQ(p.x, 7);
    EXPECT_EQ(p.y, 8);
    EXPECT_EQ(heading, 45.0f);
}

class ExtPointMoveRun : public ::testing::Test {
protected:
    void SetUp() override { _tavmo_vi::CVTestClock::Freeze(); }
    void TearDown() override { _tavmo_vi::CVTestClock::Reset(); }
    MoveLayer world;
};

TEST_F(ExtPointMoveRun, MarksFollowTheAnimationAndFramesStopAtTheEnd) {
    movetest::CExtensionData data;
    data.Init(world.layer);
    CVBundle b = MoveJson(Move("[0,0,0,10,0,0,10,10,0]"));
    ASSERT_EQ(data.SetData(b, world.status), 1);
    ASSERT_EQ(data.PointMoves().size(), 1u);
    const auto& mark = *data.PointMoves()[0]->mark;

    world.layer->RunPointMove(world.status, data.PointMoves());
    EXPECT_EQ(world.map.frames.load(), 1);
    EXPECT_NEAR(mark.x, 0.0, 1e-6);

    _tavmo_vi::CVTestClock::Advance(750);
    world.layer->RunPointMove(world.status, data.PointMoves());
    EXPECT_EQ(world.map.frames.load(), 2);
    EXPECT_NEAR(mark.x, 10.0, 1e-3);
    EXPECT_NEAR(mark.y, 5.0, 1e-3);
    EXPECT_FLOAT_EQ(mark.rotation, 90.0f);

    _tavmo_vi::CVTestClock::Advance(1000);
    for (int i = 0; i < 3; ++i) world.layer->RunPointMove(world.status, data.PointMoves());
    EXPECT_EQ(world.map.frames.load(), 2);
    EXPECT_NEAR(mark.x, 10.0, 1e-6);
    EXPECT_NEAR(mark.y, 10.0, 1e-6);
    data.Release();
}

TEST_F(ExtPointMoveRun, AMoveOfNoDurationEndsAtOnce) {
    movetest::CExtensionData data;
    data.Init(world.layer);
    CVBundle b = MoveJson(Move("[0,0,0,10,0,0]", ",\"duration\":0,\"easingCurve\":0"));
    ASSERT_EQ(data.SetData(b, world.status), 1);
    ASSERT_EQ(data.PointMoves().size(), 1u);
    world.layer->RunPointMove(world.status, data.PointMoves());
    world.layer->RunPointMove(world.status, data.PointMoves());
    EXPECT_EQ(world.map.frames.load(), 0);
    EXPECT_NEAR(data.PointMoves()[0]->mark->x, 10.0, 1e-6);
    data.Release();
}

// A buffer rebuilt for a new level shares the records; the release of the
// other buffer stops them and the shown one then skips them.
TEST_F(ExtPointMoveRun, ARecordStoppedByTheOtherBufferIsSkipped) {
    movetest::CExtensionData first, second;
    first.Init(world.layer);
    second.Init(world.layer);
    CVBundle b = MoveJson(Move("[0,0,0,10,0,0]"));
    ASSERT_EQ(first.SetData(b, world.status), 1);
    second.RebuildFrom(first, world.status);
    ASSERT_EQ(second.PointMoves().size(), 1u);
    EXPECT_EQ(second.PointMoves()[0], first.PointMoves()[0]);
    _tavmo_vi::CVTestClock::Advance(500);
    world.layer->RunPointMove(world.status, second.PointMoves());
    const double x = second.PointMoves()[0]->mark->x;
    EXPECT_EQ(world.map.frames.load(), 1);

    first.Release();
    EXPECT_FALSE(second.PointMoves()[0]->HasAnimation());
    _tavmo_vi::CVTestClock::Advance(200);
    world.layer->RunPointMove(world.status, second.PointMoves());
    EXPECT_EQ(world.map.frames.load(), 1);
    EXPECT_EQ(second.PointMoves()[0]->mark->x, x);
    second.Release();
}

TEST_F(ExtPointMoveRun, TrackMovesSwitchTheTrackOnAndFollowTheRoute) {
    movetest::CExtensionData data;
    data.Init(world.layer);
    // A line from (100, 100) over (200, 105) to (300, 100) carrying a track mark.
    CVBundle b;
    b.SetString(CVString("render_json"),
                CVString("{\"dataset\":[{\"ty\":2,\"geo\":\"{\\\"type\\\":2,\\\"parts\\\":[[10000,10000,20000,10500,30000,10000]]}\","
                         "\"style\":{\"width\":4,\"color\":4278190335},\"trackMove\":{\"pointStyle\":3}}]}"));
    ASSERT_EQ(data.SetData(b, world.status), 1);
    ASSERT_EQ(data.TrackMoves().size(), 1u);
    EXPECT_TRUE(world.layer->WithRouteAnimation([](auto& a) { return a.IsEnableTrack() && !a.IsAnimationEnd(); }));
    ASSERT_EQ(data.LineObjects().GetSize(), 1);

    // The line step puts track mark 0 at line 0's point for its fraction
    // (the whole line while no animation runs).
    world.layer->DrawExtGeoElement(&data, world.status, nullptr);
    const auto& mark = *data.TrackMoves()[0]->mark;
    _VDPoint3 end{0, 0, 0};
    ASSERT_TRUE(data.LineObjects()[0]->GetPathPoint(1.0f, end));
    EXPECT_EQ(mark.x, end.x);
    EXPECT_EQ(mark.y, end.y);
    EXPECT_NE(mark.x, 0.0);

    // An index past the records does nothing.
    world.layer->UpdateTrackMovePoint(data.TrackMoves(), 1, _VDPoint3{1, 2, 3});
    EXPECT_EQ(mark.x, end.x);
    world.layer->UpdateTrackMovePoint(data.TrackMoves(), 0, _VDPoint3{1, 2, 3});
    EXPECT_EQ(mark.x, 1.0);
    EXPECT_EQ(mark.y, 2.0);

    // Without track moves the track is off again.
    CVBundle plain = MoveJson(Move("[0,0,0,10,0,0]"));
    ASSERT_EQ(data.SetData(plain, world.status), 1);
    EXPECT_FALSE(world.layer->WithRouteAnimation([](auto& a) { return a.IsEnableTrack(); }));
    data.Release();
}

}  // namespace
