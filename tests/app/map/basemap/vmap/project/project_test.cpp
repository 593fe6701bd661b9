// Screen and world conversions of a registry-made controller on a 256 x 256
// GL surface, and snapping onto routes against the python reference.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/control/RouteSnap.h"
#include "host/GlSurface.h"
#include "support/mapfakes/mapfakes.h"
#include "support/vitest/command.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;

namespace {

constexpr int kSize = 256;

struct World {
    host::GlSurface surface;
    CVMapControl* control = nullptr;
};

World& W() {
    static World* w = new World();
    return *w;
}

// Puts the status on the controller and its camera.
void Look(CVMapControl* c, double cx, double cy, float level, float tilt = 0.0f, float rotation = 0.0f) {
    CMapStatus s;
    s.centerX = cx;
    s.centerY = cy;
    s.level = level;
    s.overlooking = tilt;
    s.rotation = rotation;
    s.screenRect = CVRect(0, 0, kSize, kSize);
    c->SetCurrentStatus(s);
    std::shared_ptr<RenderCamera> cam = c->GetCurrentCamera();
    ASSERT_TRUE(cam);
    const float power = static_cast<float>(std::pow(2.0, static_cast<double>(18.0f - level)));
    cam->setCameraParams(_VPointF2{0, 0}, tilt, rotation, 1.0f / power, false);
}

class Project : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(W().surface.Create(kSize, kSize, &error)) << error;
        W().control = mapfakes::MakeView(kSize);
        ASSERT_NE(nullptr, W().control);
        W().control->InitRenderEngine(static_cast<eRender_Engine_Type>(0), nullptr, kSize, kSize);
        ASSERT_TRUE(W().control->GetCurrentCamera());
    }
    CVMapControl* C() { return W().control; }
};

TEST_F(Project, ScreenToWorldAndBackStaysWithinHalfAPixel) {
    const double cx = 12958000.5, cy = 4825000.25;
    for (int level = 4; level <= 21; ++level) {
        for (float tilt : {0.0f, -45.0f}) {
            Look(C(), cx, cy, static_cast<float>(level), tilt, 30.0f);
            for (int i = 0; i < 16; ++i) {
                for (int j = 0; j < 16; ++j) {
                    const CVPoint px(8 + i * 16, 8 + j * 16);
                    _VDPoint w{0, 0};
                    ASSERT_EQ(1, C()->ScrPtToGeoPoint(px, w)) << level << " " << tilt;
                    _VDPoint back{-1, -1};
                    ASSERT_EQ(1, C()->GeoPointToScrpt(w, back));
                    EXPECT_NEAR(back.x, px.x, 0.5) << level << " " << tilt << " " << i << "," << j;
                    EXPECT_NEAR(back.y, px.y, 0.5) << level << " " << tilt << " " << i << "," << j;
                }
            }
        }
    }
}

TEST_F(Project, IntegerFormTruncatesTheCentreBeforeSubtracting) {
    Look(C(), 100.9, 200.0, 18.0f);
    std::shared_ptr<RenderCamera> cam = C()->GetCurrentCamera();
    float sx = 0, sy = 0;
    ASSERT_TRUE(cam->world2Screen(1.0f, 0.0f, 0.0f, sx, sy));
    CVPoint out(-7, -7);
    ASSERT_EQ(1, C()->GeoPointToScrpt(CVPoint(101, 200), out));
    EXPECT_EQ(static_cast<int>(sx), out.x) << "an offset of 1, not 0.1";
    EXPECT_EQ(static_cast<int>(sy), out.y);
    float fx = 0, fy = 0;
    ASSERT_TRUE(cam->world2Screen(0.1f, 0.0f, 0.0f, fx, fy));
    EXPECT_NE(static_cast<int>(fx), out.x) << "the test must tell the two apart";
}

TEST_F(Project, WithoutAnEngineEveryConversionAnswersZeroAndLeavesItsOutput) {
    IVMapbaseInterface* d = C()->CreateDuplicate();
    ASSERT_NE(nullptr, d);
    auto* dup = static_cast<CVMapControl*>(d);
    _VDPoint w{7, 8};
    EXPECT_EQ(0, dup->ScrPtToGeoPoint(CVPoint(1, 1), w));
    CVPoint p(3, 4);
    EXPECT_EQ(0, dup->GeoPointToScrpt(CVPoint(1, 1), p));
    _VDPoint3 h{1, 2, 3};
    EXPECT_EQ(0, dup->GeoPointToScrpt4IndoorPOI(h, w));
    EXPECT_EQ(0, dup->GeoPointToScrptForWalkAR(_VDPoint{1, 1}, w));
    EXPECT_EQ(0, dup->GeoPointToScrpt(_VDPoint{1, 1}, w));
    EXPECT_EQ(7, w.x);
    EXPECT_EQ(8, w.y);
    EXPECT_EQ(3, p.x);
    EXPECT_EQ(4, p.y);
    d->Release();
}

// The screen point of world p through the controller's live camera and the
// centre of its current status, as the conversions take them.
_VDPoint Through(CVMapControl* c, _VDPoint p) {
    const CMapStatus s = c->GetMapStatus(0);
    float sx = 0, sy = 0;
    EXPECT_TRUE(c->GetCurrentCamera()->world2Screen(static_cast<float>(p.x - s.centerX),
                                                    static_cast<float>(p.y - s.centerY), 0.0f, sx, sy));
    return _VDPoint{sx, sy};
}

// Converts p (and the integer form of it) and checks both against the live
// camera, bit for bit.
void ExpectFollows(CVMapControl* c, _VDPoint p, const std::string& what) {
    const _VDPoint want = Through(c, p);
    _VDPoint got{-1, -1};
    ASSERT_EQ(1, c->GeoPointToScrpt(p, got)) << what;
    EXPECT_EQ(want.x, got.x) << what;
    EXPECT_EQ(want.y, got.y) << what;
    _VDPoint world{0, 0};
    ASSERT_EQ(1, c->ScrPtToGeoPoint(CVPoint(40, 200), world)) << what;
    double wx = 0, wy = 0;
    ASSERT_TRUE(c->GetCurrentCamera()->screen2World(40, 200, wx, wy));
    const CMapStatus s = c->GetMapStatus(0);
    EXPECT_EQ(wx + s.centerX, world.x) << what;
    EXPECT_EQ(wy + s.centerY, world.y) << what;
}

TEST_F(Project, ConversionsFollowEveryChangeOfTheCentreAndTheCamera) {
    const _VDPoint p{12958040.0, 4825030.0};
    Look(C(), 12958000.5, 4825000.25, 17.0f, -30.0f, 10.0f);
    ExpectFollows(C(), p, "first");
    std::shared_ptr<RenderCamera> cam = C()->GetCurrentCamera();
    struct Change {
        const char* name;
        std::function<void()> apply;
    } changes[] = {
        {"a status set without animation",
         [&] {
             CMapStatus s = C()->GetMapStatus(0);
             s.centerX += 100.0;
             s.centerY -= 50.0;
             const double x = s.centerX;
             C()->SetMapStatus(s, 0, 0, 0);
             EXPECT_EQ(x, C()->GetMapStatus(0).centerX) << "the status must have moved";
         }},
        {"the current status replaced", [&] { Look(C(), 12958020.0, 4825010.0, 17.0f, -30.0f, 10.0f); }},
        {"the current status alone, the camera kept",
         [&] {
             CMapStatus s = C()->GetMapStatus(0);
             s.centerX -= 70.0;
             C()->SetCurrentStatus(s);
         }},
        {"a direct drag",
         [&] {
             const double x = C()->GetMapStatus(0).centerX;
             C()->DragMap(CVPoint(100, 100), CVPoint(130, 110), 0, 0, 0);
             EXPECT_NE(x, C()->GetMapStatus(0).centerX) << "the drag must have moved the map";
         }},
        {"the camera's level and tilt", [&] { cam->setCameraParams(_VPointF2{0, 0}, -10.0f, 40.0f, 0.25f, false); }},
        {"the camera's roll", [&] { cam->setCameraRoll(5.0f); }},
        {"the camera's field of view", [&] { cam->setFov(30.0f); }},
        {"the camera's pixel scale and a recomputation",
         [&] {
             cam->setDpiScale(2.0f);
             cam->setCameraParams(_VPointF2{0, 0}, -10.0f, 40.0f, 0.25f, false);
         }},
    };
    for (const Change& c : changes) {
        c.apply();
        ExpectFollows(C(), p, c.name);
    }
    cam->setCameraRoll(0.0f);
    cam->setFov(9.0f);
    cam->setDpiScale(1.0f);
}

TEST_F(Project, TwoViewsAndTwoThreadsEachConvertWithTheirOwnView) {
    IVMapbaseInterface* d = C()->CreateDuplicate();
    ASSERT_NE(nullptr, d);
    auto* other = static_cast<CVMapControl*>(d);
    other->InitRenderEngine(static_cast<eRender_Engine_Type>(0), nullptr, kSize, kSize);
    ASSERT_TRUE(other->GetCurrentCamera());
    Look(C(), 1000.0, 2000.0, 18.0f);
    Look(other, 1500.0, 2200.0, 16.0f, -20.0f);
    const _VDPoint p{1100.0, 2100.0};
    // Alternating views on one thread, then the same on a thread of its own.
    for (int round = 0; round < 3; ++round) {
        ExpectFollows(C(), p, "the first view, round " + std::to_string(round));
        ExpectFollows(other, p, "the second view, round " + std::to_string(round));
    }
    std::thread t([&] {
        ExpectFollows(other, p, "the second view on a thread");
        ExpectFollows(C(), p, "the first view on a thread");
    });
    t.join();
    // The thread's copies are not this thread's: a change made here shows there.
    Look(other, 1400.0, 2300.0, 16.0f, -20.0f);
    std::thread u([&] { ExpectFollows(other, p, "the second view moved"); });
    u.join();
    d->Release();
}

// ---- snapping ----

CVBundle Request(std::vector<double> pt, int pathType, std::vector<std::vector<double>> steps) {
    CVBundle b;
    CVArray<double> p;
    for (double v : pt) p.Add(v);
    b.SetDoubleArray(CVString("pt"), p);
    b.SetInt(CVString("path_type"), pathType);
    CVArray<CVBundle> s;
    for (auto& path : steps) {
        CVBundle step;
        CVArray<double> a;
        for (double v : path) a.Add(v);
        step.SetDoubleArray(CVString("path"), a);
        s.Add(step);
    }
    b.SetBundleArray(CVString("steps"), s);
    return b;
}

int Idx(const CVBundle& b) { return b.ContainsKey(CVString("idx")) ? b.GetInt(CVString("idx")) : -99; }

std::vector<std::string> RunReference(int count, int seed) {
    const char* src = std::getenv("VI_SOURCE_DIR");
    std::string root = src ? src : "../../../../../../..";
    return vitest::CommandLines("python3 " + root + "/tests/app/map/basemap/vmap/project/snap_ref.py " +
                                std::to_string(count) + " " + std::to_string(seed));
}

double Hex(std::istringstream& in) {
    std::string w;
    in >> w;
    return std::strtod(w.c_str(), nullptr);
}

TEST_F(Project, SnapAgreesWithThePythonReference) {
    const std::vector<std::string> lines = RunReference(200, 20261215);
    ASSERT_EQ(200u, lines.size()) << "python3 reference did not run";
    for (const std::string& line : lines) {
        std::istringstream in(line);
        int pathType = 0, hasMax = 0, maxDist = 0, nsteps = 0;
        in >> pathType >> hasMax >> maxDist;
        const double px = Hex(in), py = Hex(in);
        in >> nsteps;
        std::vector<std::vector<double>> steps(nsteps);
        for (auto& path : steps) {
            int n = 0;
            in >> n;
            for (int k = 0; k < n; ++k) path.push_back(Hex(in));
        }
        std::string bar;
        int ret = 0, idx = 0;
        in >> bar >> ret >> idx;
        const double ox = Hex(in), oy = Hex(in);
        CVBundle b = Request({px, py}, pathType, steps);
        if (hasMax) b.SetInt(CVString("max_dist"), maxDist);
        _VDPoint out{0, 0};
        SCOPED_TRACE(line.substr(0, 120));
        ASSERT_EQ(ret, C()->GetProjectionPt(b, out));
        EXPECT_EQ(idx, Idx(b));
        EXPECT_DOUBLE_EQ(ox, out.x);
        EXPECT_DOUBLE_EQ(oy, out.y);
    }
}

TEST_F(Project, SnapGeometryCases) {
    // A straight segment of 2000 units along x, then a bend.
    const std::vector<double> route{1000, 5000, 3000, 5000, 3000, 7000};
    struct Case {
        const char* name;
        std::vector<double> pt;
        int idx;
        double x, y;
    } cases[] = {
        {"beside the middle", {2000, 5003}, 0, 2000, 5000},
        {"on the start vertex", {1000, 5000}, 0, 1000, 5000},
        {"on the middle vertex", {3000, 5000}, 1, 3000, 5000},
        {"on the route's end", {3000, 7000}, 1, 3000, 7000},
    };
    for (const Case& c : cases) {
        CVBundle b = Request(c.pt, 1, {route});
        _VDPoint out{0, 0};
        ASSERT_EQ(1, C()->GetProjectionPt(b, out)) << c.name;
        EXPECT_EQ(c.idx, Idx(b)) << c.name;
        EXPECT_NEAR(c.x, out.x, 1e-9) << c.name;
        EXPECT_NEAR(c.y, out.y, 1e-9) << c.name;
    }
}

TEST_F(Project, StepsAreNotJoined) {
    // Two steps touching at (100, 0); a point beside where a join from the
    // first step's end to the second's start would run.
    CVBundle b = Request({150, 40}, 1, {{0, 0, 100, 0}, {100, 0, 100, 100}, {200, 0, 300, 0}});
    _VDPoint out{0, 0};
    ASSERT_EQ(1, C()->GetProjectionPt(b, out));
    EXPECT_EQ(1, Idx(b)) << "the second step's segment, never a joining one";
    EXPECT_NEAR(100, out.x, 1e-9);
    EXPECT_NEAR(40, out.y, 1e-9);
    // The delta form of one step: a header of five, then the first point and
    // steps. Both segments meet at the foot: the later one takes it.
    CVBundle d = Request({150, 3}, 0, {{9, 9, 9, 9, 9, 100, 0, 50, 0, 50, 0}});
    ASSERT_EQ(1, C()->GetProjectionPt(d, out));
    EXPECT_EQ(1, Idx(d));
    EXPECT_NEAR(150, out.x, 1e-9);
    EXPECT_NEAR(0, out.y, 1e-9);
}

TEST_F(Project, FarFromEveryVertexTheBoundDecides) {
    // 50 units off a 40000-unit segment, 15000 from its start.
    const std::vector<double> route{0, 0, 40000, 0};
    CVBundle b = Request({15000, 50}, 1, {route});
    _VDPoint out{0, 0};
    ASSERT_EQ(1, C()->GetProjectionPt(b, out));
    EXPECT_EQ(0, Idx(b));
    EXPECT_EQ(0, out.x) << "the start vertex";
    EXPECT_EQ(0, out.y);
    b.SetInt(CVString("max_dist"), 10000);
    ASSERT_EQ(1, C()->GetProjectionPt(b, out));
    EXPECT_EQ(0, Idx(b));
    EXPECT_NEAR(15000, out.x, 1e-9) << "the foot";
    EXPECT_NEAR(0, out.y, 1e-9);
}

TEST_F(Project, BadSnapInputAnswersZeroWithoutIndex) {
    std::vector<double> big;
    for (int i = 0; i < 100001; ++i) {
        big.push_back(i);
        big.push_back(0);
    }
    struct Case {
        const char* name;
        CVBundle request;
        bool ptReadable;
    };
    std::vector<Case> cases;
    cases.push_back({"pt of 3", Request({1, 2, 3}, 1, {{0, 0, 1, 1}}), false});
    CVBundle noSteps = Request({1, 2}, 1, {});
    noSteps.Remove(CVString("steps"));
    cases.push_back({"no steps", noSteps, true});
    CVBundle noPath = Request({1, 2}, 1, {{0, 0, 1, 1}});
    CVArray<CVBundle> s;
    s.Add(CVBundle());
    noPath.SetBundleArray(CVString("steps"), s);
    cases.push_back({"step without path", noPath, true});
    cases.push_back({"delta of 6", Request({1, 2}, 0, {{0, 0, 0, 0, 0, 1}}), true});
    cases.push_back({"plain of 5", Request({1, 2}, 1, {{0, 0, 1, 1, 2}}), true});
    cases.push_back({"100001 points", Request({1, 2}, 1, {big}), true});
    CVBundle negative = Request({1, 2}, 1, {{0, 0, 1, 1}});
    negative.SetInt(CVString("max_dist"), -1);
    cases.push_back({"max_dist -1", negative, true});
    cases.push_back({"infinite pt", Request({INFINITY, 2}, 1, {{0, 0, 1, 1}}), true});
    cases.push_back({"coordinate past the int range", Request({1, 2}, 1, {{0, 0, 3e7, 1}}), true});
    for (Case& c : cases) {
        const long live = CVMem::LiveBlocks();
        _VDPoint out{-5, -6};
        EXPECT_EQ(0, C()->GetProjectionPt(c.request, out)) << c.name;
        EXPECT_FALSE(c.request.ContainsKey(CVString("idx"))) << c.name;
        if (c.ptReadable) {
            EXPECT_EQ(2, out.y) << c.name;
        } else {
            EXPECT_EQ(-5, out.x) << c.name;
        }
        EXPECT_EQ(live, CVMem::LiveBlocks()) << c.name;
    }
    // A failed allocation.
    CVBundle ok = Request({1, 2}, 1, {{0, 0, 10, 10}});
    CVMem::SetFailAfter(1);
    _VDPoint out{0, 0};
    const int r = C()->GetProjectionPt(ok, out);
    CVMem::SetFailAfter(0);
    EXPECT_EQ(0, r);
    EXPECT_FALSE(ok.ContainsKey(CVString("idx")));
}

TEST_F(Project, PathsTooShortLeaveNothingToSnapTo) {
    for (auto request : {Request({4, 5}, 1, {{0, 0}}), Request({4, 5}, 0, {{0, 0, 0, 0, 0, 1, 1}}),
                         Request({4, 5}, 1, {})}) {
        _VDPoint out{0, 0};
        ASSERT_EQ(1, C()->GetProjectionPt(request, out));
        EXPECT_EQ(-1, Idx(request));
        EXPECT_EQ(4, out.x);
        EXPECT_EQ(5, out.y);
    }
}

TEST(SegmentGeometry, FootExtentAndDistance) {
    const _VDPoint a{0, 0}, b{10, 10};
    const _VDPoint f = GetProjectionPoint(_VDPoint{10, 0}, a, b);
    EXPECT_DOUBLE_EQ(5, f.x);
    EXPECT_DOUBLE_EQ(5, f.y);
    EXPECT_TRUE(PointOnSegment(b, a, b)) << "ends included";
    EXPECT_FALSE(PointOnSegment(_VDPoint{11, 11}, a, b));
    EXPECT_DOUBLE_EQ(5, PointDistance(_VDPoint{0, 0}, _VDPoint{3, 4}));
    const _VDPoint same = GetProjectionPoint(_VDPoint{3, 3}, a, a);
    EXPECT_EQ(0, same.x);
}

}  // namespace
