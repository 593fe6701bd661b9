// Map status comparison, copies and the clamping rules of the limits.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>

#include "app/map/basemap/vmap/MapStatus.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapSchedule.h"

namespace {

CMapStatus View(double cx, double cy, float level, int halfW = 100, int halfH = 100) {
    CMapStatus s;
    s.centerX = cx;
    s.centerY = cy;
    s.level = level;
    s.geoBound[0] = CVPoint(static_cast<int>(cx) - halfW, static_cast<int>(cy) - halfH);
    s.geoBound[1] = CVPoint(static_cast<int>(cx) - halfW, static_cast<int>(cy) + halfH);
    s.geoBound[2] = CVPoint(static_cast<int>(cx) + halfW, static_cast<int>(cy) + halfH);
    s.geoBound[3] = CVPoint(static_cast<int>(cx) + halfW, static_cast<int>(cy) - halfH);
    return s;
}

TEST(MapStatus, MinOverlookFollowsLevel) {
    struct {
        float level, expected;
    } cases[] = {{10, -45}, {16, -45}, {18.5f, -63}, {21, -81}, {23, -81}};
    for (auto& c : cases) EXPECT_FLOAT_EQ(c.expected, MapStatusLimits::GetMinOverlookAngleByLevel(c.level)) << c.level;
}

TEST(MapStatus, EqualityIgnoresDepthAndNaviWords) {
    CMapStatus a = View(1000, 2000, 15);
    a.SetPanoId(CVString("p1"));
    CMapStatus b = a;
    b.centerZ = 99;
    b.naviStatus.words[1] = 2;
    EXPECT_EQ(1, CMapStatus::IsEqualMapBound(a, b));
    EXPECT_EQ(1, CMapStatus::IsEqualMapBound(a, a));

    struct Change {
        const char* what;
        void (*apply)(CMapStatus&);
    } changes[] = {
        {"centerX 2e-7", [](CMapStatus& s) { s.centerX += 2e-7; }},
        {"level", [](CMapStatus& s) { s.level += 1e-5f; }},
        {"screenRect", [](CMapStatus& s) { s.screenRect.right = 5; }},
        {"bfpp", [](CMapStatus& s) { s.bfpp = 1; }},
        {"geoBound", [](CMapStatus& s) { s.geoBound[3].x += 1; }},
        {"screenOffsetY", [](CMapStatus& s) { s.screenOffsetY = 1; }},
        {"panoId", [](CMapStatus& s) { s.SetPanoId(CVString("p2")); }},
        {"siAngle", [](CMapStatus& s) { s.siAngle = 0.5f; }},
        {"ssExt", [](CMapStatus& s) { s.ssExt = 1; }},
    };
    for (auto& c : changes) {
        CMapStatus d = a;
        c.apply(d);
        EXPECT_EQ(0, CMapStatus::IsEqualMapBound(a, d)) << c.what;
    }
}

TEST(MapStatus, CopyCarriesEveryField) {
    CMapStatus a = View(5, 6, 12);
    a.SetPanoId(CVString("pano"));
    a.dpiScale = 2.0f;
    a.naviStatus.words[12] = 7;
    CMapStatus b;
    b = a;
    const CMapStatus& same = b;
    b = same;  // assignment to itself keeps the panorama id
    EXPECT_EQ(0, b.GetPanoId().Compare(CVString("pano")));
    EXPECT_EQ(2.0f, b.dpiScale);
    EXPECT_EQ(7, b.naviStatus.naviScene());
    EXPECT_EQ(0x00100001, b.reservedWord);
}

TEST(MapStatus, CentreWrapsAndPins) {
    MapStatusLimits l = MapStatusLimits::Defaults();
    MapTiltSpring spring;
    CMapStatus s = View(0, 0, 10);
    s.centerX = l.minCoorx - 1.0;
    l.Limit(s, 1, false, spring);
    EXPECT_DOUBLE_EQ(l.maxCoorx - 1.0, s.centerX);

    s = View(0, 0, 10);
    s.centerX = l.maxCoorx + 1.0;
    l.Limit(s, 0, false, spring);
    EXPECT_DOUBLE_EQ(l.minCoorx + 1.0, s.centerX);

    // A view wider than the x range is pinned.
    s = View(0, 0, 10, 30000000, 100);
    s.centerX = -2e7;
    l.Limit(s, 1, false, spring);
    EXPECT_DOUBLE_EQ(l.maxCoorx - 30000000.0, s.centerX);

    s = View(0, 0, 10);
    s.centerY = 3e7;
    l.Limit(s, 0, false, spring);
    EXPECT_DOUBLE_EQ(l.maxCoory, s.centerY);
}

TEST(MapStatus, LevelTiltAndRotationClamps) {
    MapStatusLimits l = MapStatusLimits::Defaults();
    MapTiltSpring spring;
    CMapStatus s = View(0, 0, 25);
    s.overlooking = 10;
    s.rotation = 370;
    l.Limit(s, 0, false, spring);
    EXPECT_EQ(21.0f, s.level);
    EXPECT_EQ(4.0f, s.overlooking);
    EXPECT_EQ(1, s.overlookBack);
    EXPECT_FLOAT_EQ(10.0f, s.rotation);
    EXPECT_FLOAT_EQ(-81.0f, s.minOverlook);

    // Navigation: level 2 becomes 3, scene 7 allows 22.
    s = View(0, 0, 2);
    s.naviStatus.words[1] = 1;
    l.Limit(s, 0, false, spring);
    EXPECT_EQ(3.0f, s.level);
    s = View(0, 0, 30);
    s.naviStatus.words[1] = 1;
    s.naviStatus.words[12] = 7;
    l.Limit(s, 0, false, spring);
    EXPECT_EQ(22.0f, s.level);

    // Rules off: tilt and minOverlook untouched.
    l.minOverlook = MapStatusLimits::kTiltRulesOff;
    s = View(0, 0, 10);
    s.overlooking = 10;
    s.minOverlook = 7;
    l.Limit(s, 0, false, spring);
    EXPECT_EQ(10.0f, s.overlooking);
    EXPECT_EQ(7.0f, s.minOverlook);
}

TEST(MapStatus, TiltSpringSteps) {
    MapStatusLimits l = MapStatusLimits::Defaults();
    MapTiltSpring spring;
    spring.lastLevel = 16;
    spring.lastSpringOverlooking = -46;
    // Pushed below -45 at an unchanged level: one spring step towards -49.
    CMapStatus s = View(0, 0, 16);
    s.overlooking = -60;
    l.Limit(s, 0, false, spring);
    EXPECT_FLOAT_EQ(-47.8f, s.overlooking);
    EXPECT_EQ(1, s.overlookBack);
    EXPECT_FLOAT_EQ(-47.8f, spring.lastSpringOverlooking);
    // Released near the minimum: the tilt follows the level's minimum.
    s = View(0, 0, 17);
    s.overlooking = -46;
    l.Limit(s, 0, false, spring);
    EXPECT_FLOAT_EQ(-52.2f, s.overlooking);
    EXPECT_EQ(0, s.overlookBack);
}

TEST(MapControlLimits, LevelsAndControlModes) {
    CVMapControl* c = VNew<CVMapControl>(1, __FILE__, __LINE__);
    ASSERT_NE(nullptr, c);
    struct {
        int inMin, inMax, outMin, outMax;
    } levels[] = {{2, 30, 3, 21}, {5, 21, 5, 21}, {4, 22, 4, 21}};
    for (auto& t : levels) {
        c->SetMapStatusLimitsLevel(t.inMin, t.inMax);
        int mn = 0, mx = 0;
        c->GetMapStatusLimitsLevel(mn, mx);
        EXPECT_EQ(t.outMin, mn);
        EXPECT_EQ(t.outMax, mx);
    }
    struct {
        int mode, maxL, minL, maxO, minO;
    } modes[] = {{0, 21, 4, 0, -45}, {2, 20, 18, -75, -180}, {4, 20, 4, 0, -45}, {5, 22, 3, 0, -45},
                 {6, 22, 18, 0, -45}, {7, 21, 3, 0, -45}, {9, 21, 4, 0, -45}};
    for (auto& m : modes) {
        c->SetControlModeValue(m.mode);
        c->UpdateMapControlLimited();
        MapStatusLimits l = c->GetMapStatusLimits();
        EXPECT_EQ(m.maxL, l.maxLevel) << m.mode;
        EXPECT_EQ(m.minL, l.minLevel) << m.mode;
        EXPECT_EQ(m.maxO, l.maxOverlook) << m.mode;
        EXPECT_EQ(m.minO, l.minOverlook) << m.mode;
        EXPECT_EQ(20037320, l.maxCoorx);
        EXPECT_EQ(-15955043, l.minCoory);
    }
    c->SetNaviLimitLevel(NaviLimitLevel::LEVEL_1);
    EXPECT_EQ(1, c->GetNaviLimitLevel());
    c->SetNaviLimitLevel(NaviLimitLevel::LEVEL_2);
    EXPECT_EQ(1, c->GetNaviLimitLevel());
    c->SetNaviLimitLevel(NaviLimitLevel::LEVEL_0);
    EXPECT_EQ(0, c->GetNaviLimitLevel());

    struct {
        int state, navi;
    } navi[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, 0}, {5, 1}};
    for (auto& n : navi) {
        CNaviStatus ns;
        ns.words[1] = n.state;
        c->SetNaviStatus(ns);
        EXPECT_EQ(n.navi, c->IsNaviMode()) << n.state;
        EXPECT_EQ(n.state, c->GetMapStatus(0).naviStatus.naviState());
    }
    CVMapControl::RemoveMapControl(c);
    CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
}

TEST(MapControlLimits, TwoControllersKeepTheirOwnSpring) {
    CVMapControl* a = VNew<CVMapControl>(1, __FILE__, __LINE__);
    CVMapControl* b = VNew<CVMapControl>(1, __FILE__, __LINE__);
    CMapStatus s = View(0, 0, 16);
    a->LimitMapStatus(s, 0);
    s = View(0, 0, 18.5f);
    b->LimitMapStatus(s, 0);
    // a at level 16 pushed below -45: springs from its own state (level 16),
    // unaffected by b's clamp at 18.5.
    s = View(0, 0, 16);
    s.overlooking = -60;
    a->LimitMapStatus(s, 0);
    EXPECT_FLOAT_EQ(-49.0f, s.overlooking);
    EXPECT_EQ(1, s.overlookBack);
    // b at 18.5 with -60: above its minimum -63, stands.
    s = View(0, 0, 18.5f);
    s.overlooking = -60;
    b->LimitMapStatus(s, 0);
    EXPECT_FLOAT_EQ(-60.0f, s.overlooking);
    EXPECT_EQ(0, s.overlookBack);
    CVMapControl::RemoveMapControl(a);
    CVMapControl::RemoveMapControl(b);
    CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
}

// The host's level and centre are clamped as doubles before anything is cut
// to an int; a value that is not a number leaves the status as it was.
TEST(MapControlStatus, SetMapStatusRefusesNaNAndClampsValuesBeyondTheLimits) {
    CVMapControl* c = VNew<CVMapControl>(1, __FILE__, __LINE__);
    ASSERT_NE(nullptr, c);
    c->SetControlModeValue(1);
    c->UpdateMapControlLimited();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto request = [](double cx, double cy, float level) {
        CMapStatus s;
        s.centerX = cx;
        s.centerY = cy;
        s.level = level;
        s.screenRect = CVRect(0, 0, 256, 256);
        return s;
    };
    CMapStatus good = request(1.0e6, 2.0e6, 12.0f);
    c->SetMapStatus(good, 0, 0, 0);
    ASSERT_FLOAT_EQ(12.0f, c->GetMapStatus(0).level);

    struct {
        const char* name;
        double cx, cy;
        float level, rotation, overlooking;
    } refused[] = {{"level", 1.0e6, 2.0e6, static_cast<float>(nan), 0, 0},
                   {"x", nan, 2.0e6, 14.0f, 0, 0},
                   {"y", 1.0e6, nan, 14.0f, 0, 0},
                   {"rotation", 1.0e6, 2.0e6, 14.0f, static_cast<float>(inf), 0},
                   {"tilt", 1.0e6, 2.0e6, 14.0f, 0, static_cast<float>(nan)}};
    for (auto& k : refused) {
        CMapStatus s = request(k.cx, k.cy, k.level);
        s.rotation = k.rotation;
        s.overlooking = k.overlooking;
        c->SetMapStatus(s, 0, 0, 0);
        const CMapStatus now = c->GetMapStatus(0);
        EXPECT_FLOAT_EQ(12.0f, now.level) << k.name;
        EXPECT_DOUBLE_EQ(1.0e6, now.centerX) << k.name;
        EXPECT_DOUBLE_EQ(2.0e6, now.centerY) << k.name;
        EXPECT_FLOAT_EQ(0.0f, now.rotation) << k.name;
    }

    const MapStatusLimits limits = c->GetMapStatusLimits();
    struct {
        const char* name;
        double cx, cy;
        float level, wantLevel;
    } clamped[] = {{"level above", 1.0e6, 2.0e6, static_cast<float>(inf), 21.0f},
                   {"level below", 1.0e6, 2.0e6, -1.0e30f, 4.0f},
                   {"level far below", 1.0e6, 2.0e6, static_cast<float>(-inf), 4.0f},
                   {"x far east", 1.0e300, 2.0e6, 12.0f, 12.0f},
                   {"x far west", -inf, 2.0e6, 12.0f, 12.0f},
                   {"y far north", 1.0e6, 1.0e18, 12.0f, 12.0f},
                   {"y far south", 1.0e6, -inf, 12.0f, 12.0f}};
    for (auto& k : clamped) {
        CMapStatus s = request(k.cx, k.cy, k.level);
        c->SetMapStatus(s, 0, 0, 0);
        const CMapStatus now = c->GetMapStatus(0);
        EXPECT_FLOAT_EQ(k.wantLevel, now.level) << k.name;
        EXPECT_TRUE(now.centerX >= limits.minCoorx && now.centerX <= limits.maxCoorx) << k.name << " " << now.centerX;
        EXPECT_TRUE(now.centerY >= limits.minCoory && now.centerY <= limits.maxCoory) << k.name << " " << now.centerY;
        // The bound is that of the level applied: 128 pixels each side.
        const double half = 128.0 * std::pow(2.0, 18.0 - now.level);
        const double want = std::min(2.0 * half, 4294967295.0);
        EXPECT_NEAR(want, static_cast<double>(now.geoBound[2].x) - now.geoBound[0].x, 2.0) << k.name;
        EXPECT_NEAR(want, static_cast<double>(now.geoBound[1].y) - now.geoBound[0].y, 2.0) << k.name;
        c->SetMapStatus(good, 0, 0, 0);
    }
    CVMapControl::RemoveMapControl(c);
    CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
}

// A table that answers x + y and counts who asks for it.
class SumTable : public IVScaleLevelTable {
public:
    int GetScaleLevel(int x, int y) override { return x + y; }
};
SumTable g_sumTable;
std::atomic<int> g_tableFetches{0};
IVScaleLevelTable* FetchSumTable() {
    g_tableFetches++;
    return &g_sumTable;
}

TEST(MapControlStatus, ScaleLevelComesFromTheTableFetchedOnFirstUse) {
    CVMapControl* c = VNew<CVMapControl>(1, __FILE__, __LINE__);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(-1, c->GetScaleLevel(3, 4)) << "no table yet";
    VSetScaleLevelTableGetter(&FetchSumTable);
    EXPECT_EQ(7, c->GetScaleLevel(3, 4));
    EXPECT_EQ(11, static_cast<IVMapbaseInterface*>(c)->GetScaleLevel(5, 6));
    EXPECT_EQ(1, g_tableFetches.load()) << "kept after the first use";
    VSetScaleLevelTableGetter(nullptr);
    EXPECT_EQ(3, c->GetScaleLevel(1, 2)) << "a table fetched stays";
    CVMapControl::RemoveMapControl(c);
    CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
}

}  // namespace
