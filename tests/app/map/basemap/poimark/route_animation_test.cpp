// Route-animation POIs: path tables, headings, the motion with the frames
// it asks for, GIF frames and the grid table's row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "app/map/basemap/drawobj/RouteAnimationDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoOtherLines.h"
#include "app/map/basemap/vgridlayer/GridData.h"
#include "poimark_world.h"
#include "support/vitest/gif.h"

using namespace poimark;
using namespace _tavmo_framework;

namespace {

const std::vector<_VPointF3> kPath = {{0, 0, 0}, {30, 40, 0}, {30, 100, 0}};

TEST(RouteAnimPath, TablesHoldRunningLengthsAndSegmentHeadings) {
    std::vector<float> d, a;
    EXPECT_DOUBLE_EQ(CRouteAnimationDrawObj::BuildPathTables(kPath, d, a), 110.0);
    EXPECT_EQ(d, (std::vector<float>{0.0f, 50.0f, 110.0f}));
    ASSERT_EQ(a.size(), 3u);
    EXPECT_NEAR(a[0], 53.1301f, 1e-3f);
    EXPECT_FLOAT_EQ(a[1], 90.0f);
    EXPECT_FLOAT_EQ(a[2], 90.0f) << "the last heading repeated";

    struct Case {
        double d;
        double x, y;
        float heading;
    };
    for (const Case c : {Case{55, 30, 45, 90}, Case{0, 0, 0, a[0]}, Case{50, 30, 40, 90}, Case{110, 30, 100, 90},
                         Case{25, 15, 20, a[0]}, Case{500, 30, 100, 90}}) {
        _VDPoint3 p{};
        float h = 0;
        ASSERT_TRUE(CRouteAnimationDrawObj::PositionOnPath(d, a, kPath, c.d, p, h)) << c.d;
        EXPECT_NEAR(p.x, c.x, 1e-4) << c.d;
        EXPECT_NEAR(p.y, c.y, 1e-4) << c.d;
        EXPECT_FLOAT_EQ(h, c.heading) << c.d;
    }
}

TEST(RouteAnimPath, ShortOrRepeatedPathsGiveNoNaN) {
    std::vector<float> d, a;
    EXPECT_EQ(CRouteAnimationDrawObj::BuildPathTables({{5, 5, 0}}, d, a), 0.0);
    EXPECT_TRUE(d.empty() && a.empty());
    _VDPoint3 p{};
    float h = 0;
    EXPECT_FALSE(CRouteAnimationDrawObj::PositionOnPath(d, a, {{5, 5, 0}}, 0.0, p, h));

    const std::vector<_VPointF3> repeated = {{1, 1, 0}, {1, 1, 0}, {4, 5, 0}};
    EXPECT_DOUBLE_EQ(CRouteAnimationDrawObj::BuildPathTables(repeated, d, a), 5.0);
    for (double at : {0.0, 1e-9, 2.5}) {
        ASSERT_TRUE(CRouteAnimationDrawObj::PositionOnPath(d, a, repeated, at, p, h));
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(h)) << at;
    }
}

TEST(RouteAnimPath, HeadingsByRotationModeTurnOnTheWayBackAndFlipLeftwards) {
    struct Case {
        float path;
        bool back;
        int mode;
        float map;
        int flipOption;
        float heading;
        bool flip;
    };
    for (const Case c : {Case{30, true, 2, 0, 1, -150, true}, Case{30, false, 2, 0, 1, 30, false},
                         Case{30, true, 2, 0, 0, -150, false}, Case{30, true, 0, 45, 1, 0, false},
                         Case{170, false, 0, 0, 1, 0, false}, Case{30, true, 1, 100, 1, 100, true},
                         Case{30, false, 3, 170, 1, -160, true}, Case{30, false, 4, 0, 1, 0, false}}) {
        bool flip = false;
        const float h = CRouteAnimationDrawObj::DrawnHeading(c.path, c.back, c.mode, c.map, c.flipOption, flip);
        EXPECT_FLOAT_EQ(h, c.heading) << c.mode << " " << c.path;
        EXPECT_EQ(flip, c.flip) << c.mode << " " << c.path;
    }
}

TEST(RouteAnimPath, TheGridTableBuildsOneRouteAnimationForType28) {
    const CGridDrawTable::Factory* row = CGridDrawTable::Standard().Find(28);
    ASSERT_NE(row, nullptr);
    CZVDBGeoLayer geo;
    CZVDBID id;
    GridDrawMade made;
    (*row)(geo, id, made);
    ASSERT_EQ(made.count, 1);
    auto* obj = dynamic_cast<CRouteAnimationDrawObj*>(made.objs[0]);
    ASSERT_NE(obj, nullptr);
    EXPECT_EQ(obj->m_nGroupKey, 28);
    VDelete(made.objs[0]);
}

// A set of objects under a style id (the geo layer owns it).
CZVDBGeoObjSet* Set(unsigned style, const std::vector<std::shared_ptr<CZVDBGeoObj>>& objs) {
    auto* set = VNew<CZVDBGeoObjSet>(1, __FILE__, __LINE__);
    set->SetStyle(style);
    for (const auto& o : objs) set->Add(o);
    return set;
}

std::shared_ptr<CZVDBGeoRouteAnimation> Route(int kind, int duration, int rotate, int flip,
                                              const std::vector<_VPointF3>& path) {
    auto r = std::make_shared<CZVDBGeoRouteAnimation>();
    r->m_fX = path.empty() ? 0.0f : path[0].x;
    r->m_fY = path.empty() ? 0.0f : path[0].y;
    r->m_cAnimKind = static_cast<uint8_t>(kind);
    r->m_nDuration = duration;
    r->m_nRotateMode = rotate;
    r->m_nFlipMode = flip;
    r->m_vecPath = path;
    return r;
}

class RouteAnimDraw : public MarkLayerFixture {
protected:
    void SetUp() override {
        MarkLayerFixture::SetUp();
        if (HasFatalFailure()) return;
        _tavmo_vi::CVTestClock::Freeze();
        style.Icon(1, "walker.png");
        style.images.push_back({"walker.png", Solid(10, 10, kRed)});
        world->requests.Drain();
    }
    // Frame requests for this layer's controller since the last call.
    int Requests() {
        int n = 0;
        for (const FrameRequests::Post& p : world->requests.Drain()) {
            EXPECT_EQ(p.arg1, 1u);
            EXPECT_EQ(p.arg2, 0);
            if (p.data == world->control) ++n;
        }
        return n;
    }
    std::vector<uint8_t> DrawObj(CRouteAnimationDrawObj& obj) {
        return world->Frame([&] { obj.Draw(status, static_cast<DRAW_TYPE>(0)); });
    }
    const CPoiMarkObj& MarkOf(CRouteAnimationDrawObj& obj) { return *obj.Groups().at(0).items.at(0).mark; }
};

TEST_F(RouteAnimDraw, AOneWayItemMovesAsksAFramePerDrawAndHoldsItsEnd) {
    CZVDBGeoLayer geo;
    geo.Add(Set(1, {Route(0, 1000, 2, 0, kPath)}));
    CRouteAnimationDrawObj obj;
    obj.Init(_VDPoint{0, 0}, layer, 18, 0.0f);
    obj.Calculate(&geo, 18, static_cast<EMAPSTYLEMODE>(1), static_cast<EMAPSCENE>(0));
    ASSERT_EQ(obj.Groups().size(), 1u);
    ASSERT_EQ(obj.Groups()[0].items.size(), 1u);

    DrawObj(obj);
    _tavmo_vi::CVTestClock::Advance(500);
    const std::vector<uint8_t> frame = DrawObj(obj);
    EXPECT_NEAR(MarkOf(obj).x, 30.0, 1e-3);
    EXPECT_NEAR(MarkOf(obj).y, 45.0, 1e-3) << "half way: d = 55";
    EXPECT_EQ(Requests(), 2) << "one per draw while running";
    float px = 0, py = 0;
    ASSERT_TRUE(world->Screen(30, 45, 0, px, py));
    const Box red = Find(frame, kRed);
    ASSERT_FALSE(red.Empty());
    EXPECT_NEAR(red.Cx(), px, 1.5f);
    EXPECT_NEAR(red.Cy(), py, 1.5f);

    _tavmo_vi::CVTestClock::Advance(600);
    DrawObj(obj);
    DrawObj(obj);
    EXPECT_NEAR(MarkOf(obj).x, 30.0, 1e-3);
    EXPECT_NEAR(MarkOf(obj).y, 100.0, 1e-3) << "stands on its last point";
    EXPECT_EQ(Requests(), 0) << "stopped: no more frames";
    EXPECT_FLOAT_EQ(MarkOf(obj).rotation, 0.0f) << "reset after each draw";
    obj.Release();
}

TEST_F(RouteAnimDraw, ThereAndBackEndsAtTheStartAndRotationMode0NeverTurns) {
    CZVDBGeoLayer geo;
    geo.Add(Set(1, {Route(1, 100, 0, 1, kPath)}));
    CRouteAnimationDrawObj obj;
    obj.Init(_VDPoint{0, 0}, layer, 18, 0.0f);
    obj.Calculate(&geo, 18, static_cast<EMAPSTYLEMODE>(1), static_cast<EMAPSCENE>(0));
    ASSERT_EQ(obj.Groups().size(), 1u);
    DrawObj(obj);
    _tavmo_vi::CVTestClock::Advance(150);  // half way back
    DrawObj(obj);
    EXPECT_NEAR(MarkOf(obj).y, 45.0, 1e-2);
    _tavmo_vi::CVTestClock::Advance(100);
    DrawObj(obj);
    EXPECT_NEAR(MarkOf(obj).x, 0.0, 1e-3);
    EXPECT_NEAR(MarkOf(obj).y, 0.0, 1e-3);
    Requests();
    obj.Release();
}

TEST_F(RouteAnimDraw, AnItemWithoutPathStandsAtItsAnchorUnrotated) {
    CZVDBGeoLayer geo;
    geo.Add(Set(1, {Route(0, 1000, 2, 1, {{20, -30, 0}})}));
    CRouteAnimationDrawObj obj;
    obj.Init(_VDPoint{0, 0}, layer, 18, 0.0f);
    obj.Calculate(&geo, 18, static_cast<EMAPSTYLEMODE>(1), static_cast<EMAPSCENE>(0));
    ASSERT_EQ(obj.Groups().size(), 1u);
    const std::vector<uint8_t> frame = DrawObj(obj);
    EXPECT_NEAR(MarkOf(obj).x, 20.0, 1e-3);
    EXPECT_NEAR(MarkOf(obj).y, -30.0, 1e-3);
    float px = 0, py = 0;
    ASSERT_TRUE(world->Screen(20, -30, 0, px, py));
    const Box red = Find(frame, kRed);
    ASSERT_FALSE(red.Empty());
    EXPECT_NEAR(red.Cx(), px, 1.5f);
    EXPECT_EQ(red.W(), red.H());
    Requests();
    obj.Release();
}


TEST_F(RouteAnimDraw, AGifItemAdvancesByItsDelaysAndLoopsWhileRunning) {
    style.gif = vitest::ThreeFrameGif("poimark_anim");
    ASSERT_TRUE(style.gif) << "gifbuild";
    style.Gif(2, "anim.gif");
    CZVDBGeoLayer geo;
    geo.Add(Set(2, {Route(0, 10000, 0, 0, {{0, 0, 0}, {0, 1, 0}}), Route(0, 10000, 0, 0, {{40, 0, 0}, {40, 1, 0}})}));
    CRouteAnimationDrawObj obj;
    obj.Init(_VDPoint{0, 0}, layer, 18, 0.0f);
    obj.Calculate(&geo, 18, static_cast<EMAPSTYLEMODE>(1), static_cast<EMAPSCENE>(0));
    ASSERT_EQ(obj.Groups().size(), 1u);
    ASSERT_TRUE(obj.Groups()[0].isGif);
    ASSERT_EQ(obj.Groups()[0].items.size(), 2u);
    EXPECT_NE(obj.Groups()[0].items[0].gifKey, obj.Groups()[0].items[1].gifKey) << "keys end with the anchor";
    const CVString key = obj.Groups()[0].items[0].gifKey;

    std::vector<uint8_t> frame = DrawObj(obj);
    ASSERT_EQ(obj.FrameStates().count(key), 1u);
    EXPECT_EQ(obj.FrameStates().at(key).frameIndex, 0u);
    EXPECT_FALSE(Find(frame, kRed).Empty()) << "frame 0";
    _tavmo_vi::CVTestClock::Advance(99);
    DrawObj(obj);
    EXPECT_EQ(obj.FrameStates().at(key).frameIndex, 0u) << "not yet due";
    _tavmo_vi::CVTestClock::Advance(1);
    frame = DrawObj(obj);
    EXPECT_EQ(obj.FrameStates().at(key).frameIndex, 1u);
    EXPECT_FALSE(Find(frame, kGreen).Empty()) << "frame 1 at +100 ms";
    for (int i = 0; i < 2; ++i) {
        _tavmo_vi::CVTestClock::Advance(100);
        frame = DrawObj(obj);
    }
    EXPECT_EQ(obj.FrameStates().at(key).frameIndex, 3u);
    EXPECT_FALSE(Find(frame, kRed).Empty()) << "looped to frame 0";
    EXPECT_TRUE(Find(frame, kBlue).Empty());
    Requests();
    obj.Release();
    EXPECT_TRUE(obj.FrameStates().empty());
}

}  // namespace
