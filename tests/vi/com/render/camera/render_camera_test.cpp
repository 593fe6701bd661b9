#include "vi/com/render/render_camera.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "vi/com/render/render_math.h"
#include "vi/com/render/render_matrix.h"

using namespace _tavmo_vi;

namespace {

constexpr double kPi = 3.14159265358979323846;

void expectMatrixNear(const float* got, const float* ref, double tol, const std::string& what) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], ref[i], tol) << what << " element " << i;
}

bool sameMatrix(const float* a, const float* b) { return std::memcmp(a, b, 16 * sizeof(float)) == 0; }

// Relative closeness for values of any magnitude.
void expectRel(double got, double want, const char* what) {
    EXPECT_NEAR(got, want, 1e-6 * std::max(1.0, std::fabs(want))) << what;
}

}  // namespace

// ---------------------------------------------------------------- RenderMatrix

TEST(RenderMatrix, PopNeverRemovesTheLastMatrix) {
    RenderMatrix m;
    m.popMatrix();
    m.popMatrix();
    EXPECT_EQ(m.depth(), 1u);
    float identity[16];
    mtxLoadIdentity(identity);
    EXPECT_TRUE(sameMatrix(m.getMatrix(), identity));
}

TEST(RenderMatrix, PushCopiesTopAndPopRestoresIt) {
    RenderMatrix m;
    m.setTranslatef(1, 2, 3);
    float saved[16];
    std::memcpy(saved, m.getMatrix(), sizeof(saved));
    m.pushMatrix();
    EXPECT_TRUE(sameMatrix(m.getMatrix(), saved));
    m.setScalef(2, 2, 2);
    m.loadIdentity();
    m.popMatrix();
    EXPECT_TRUE(sameMatrix(m.getMatrix(), saved));
}

TEST(RenderMatrix, OperationsPostMultiplyInCallOrder) {
    RenderMatrix m;
    m.setTranslatef(10, 0, 0);
    m.setRotatef(90, 0, 0, 1);
    m.setScalef(2, 2, 2);
    // p -> T * R * S * p: (1, 0, 0) -> (2, 0, 0) -> (0, 2, 0) -> (10, 2, 0)
    float p[4];
    const float v[4] = {1, 0, 0, 1};
    mtxTransformVec4(p, m.getMatrix(), v);
    EXPECT_NEAR(p[0], 10.0f, 1e-5);
    EXPECT_NEAR(p[1], 2.0f, 1e-5);
    EXPECT_NEAR(p[2], 0.0f, 1e-5);

    const float raw[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    m.loadMatrixf(raw);
    EXPECT_TRUE(sameMatrix(m.getMatrix(), raw));
}

// ---------------------------------------------------------------- projection

TEST(RenderCamera, ConstructionValues) {
    RenderCamera cam(eProjectionOpenGL);
    float identity[16], zero[16] = {};
    mtxLoadIdentity(identity);
    EXPECT_TRUE(sameMatrix(cam.getModelViewMatrix(), identity));
    EXPECT_TRUE(sameMatrix(cam.getViewMatrix(), identity));
    EXPECT_TRUE(sameMatrix(cam.getProjectionMatrix(), zero));
    EXPECT_EQ(cam.getFov(), 9.0f);
    EXPECT_EQ(cam.getDpiScale(), 1.0f);
    EXPECT_EQ(cam.getProjectionScale(), 1.0f);
    EXPECT_EQ(cam.getLevelScale(), 0.0f);
    EXPECT_FALSE(cam.isAltProjection());
    float sx = -1, sy = -1;
    EXPECT_FALSE(cam.world2Screen(0, 0, 0, sx, sy));  // nothing to project with yet
    double x = -1, y = -1;
    EXPECT_FALSE(cam.screen2World(0, 0, x, y));
    EXPECT_EQ(sx, -1.0f);
    EXPECT_EQ(x, -1.0);
}

TEST(RenderCamera, ProjectionPlanesOfA1080x1920View) {
    RenderCamera cam(eProjectionOpenGL);
    cam.setCameraViewSize(1080, 1920);

    const double right = 540.0 / 650.0, top = 960.0 / 650.0;
    const double nearPlane = right / std::tan(4.5 * kPi / 180.0);
    const double r = 650.0 * (top + nearPlane);
    const double k = (top + nearPlane) / nearPlane;
    const double t = nearPlane * 0.7002076227618028;
    const double farPlane = 2.0 * r * t / (t - top);
    expectRel(cam.getRight(), right, "right");
    expectRel(cam.getLeft(), -right, "left");
    expectRel(cam.getTop(), top, "top");
    expectRel(cam.getBottom(), -top, "bottom");
    expectRel(cam.getNear(), nearPlane, "near");
    expectRel(cam.getCameraDistance(), r, "camera distance");
    expectRel(cam.getDepthTranslation(), -r, "depth translation");
    expectRel(cam.getProjectionScale(), k, "2D scale");
    expectRel(cam.getFar(), farPlane, "far");

    const int* vp = cam.getViewport();
    EXPECT_EQ(vp[0], 0);
    EXPECT_EQ(vp[1], 0);
    EXPECT_EQ(vp[2], 1080);
    EXPECT_EQ(vp[3], 1920);

    float frustum[16];
    mtxLoadFrustum(frustum, cam.getLeft(), cam.getRight(), cam.getBottom(), cam.getTop(), cam.getNear(), cam.getFar(),
                   eProjectionOpenGL);
    EXPECT_TRUE(sameMatrix(cam.getProjectionMatrix(), frustum));
}

TEST(RenderCamera, CentreOfScreenUnprojectsToMinusOffsetOverLevelScale) {
    RenderCamera cam(eProjectionOpenGL);
    const float levelScale = 0.25f;
    cam.setCameraParams(_VPointF2{120.0f, -80.0f}, 1080, 1920, 0.0f, 0.0f, levelScale, false);
    double x = 0, y = 0;
    ASSERT_TRUE(cam.screen2World(540, 960, x, y));
    EXPECT_NEAR(x, -120.0 / levelScale, 1e-3);
    EXPECT_NEAR(y, 80.0 / levelScale, 1e-3);
}

TEST(RenderCamera, ZeroViewSizeSetsViewportButKeepsProjection) {
    RenderCamera cam(eProjectionOpenGL);
    cam.setCameraViewSize(0, 600);
    EXPECT_EQ(cam.getViewport()[3], 600);
    float zero[16] = {};
    EXPECT_TRUE(sameMatrix(cam.getProjectionMatrix(), zero));

    cam.setCameraViewSize(800, 600);
    float before[16];
    std::memcpy(before, cam.getProjectionMatrix(), sizeof(before));
    cam.setCameraViewSize(800, 0);
    EXPECT_EQ(cam.getViewport()[2], 800);
    EXPECT_EQ(cam.getViewport()[3], 0);
    EXPECT_TRUE(sameMatrix(cam.getProjectionMatrix(), before));
}

TEST(RenderCamera, CentreOffsetShiftsTheFrustumAndNaNAlwaysRecomputes) {
    RenderCamera cam(eProjectionOpenGL);
    cam.setDpiScale(2.0f);
    cam.setCameraParams(_VPointF2{0, 0}, 1000, 800, 0, 0, 1, false, _VPointF2{100.0f, 50.0f});
    expectRel(cam.getLeft(), -(500.0 + 200.0) / 650.0, "left");
    expectRel(cam.getRight(), (500.0 - 200.0) / 650.0, "right");
    expectRel(cam.getBottom(), -(400.0 + 100.0) / 650.0, "bottom");
    expectRel(cam.getTop(), (400.0 - 100.0) / 650.0, "top");

    // A NaN centre offset always counts as a change.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    cam.setCameraParams(_VPointF2{0, 0}, 1000, 800, 0, 0, 1, false, _VPointF2{nan, 0.0f});
    EXPECT_TRUE(std::isnan(cam.getLeft()));
    cam.setCameraParams(_VPointF2{0, 0}, 1000, 800, 0, 0, 1, false, _VPointF2{0.0f, 0.0f});
    expectRel(cam.getLeft(), -500.0 / 650.0, "left after reset");
}

TEST(RenderCamera, UnchangedViewKeepsProjectionButRebuildsModelView) {
    RenderCamera cam(eProjectionOpenGL);
    cam.setCameraParams(_VPointF2{0, 0}, 1000, 800, 0, 0, 1, false, _VPointF2{100.0f, 0.0f});
    float p[16], mv[16];
    std::memcpy(p, cam.getProjectionMatrix(), sizeof(p));
    std::memcpy(mv, cam.getModelViewMatrix(), sizeof(mv));
    // The DPI scale is used by the next recomputation only.
    cam.setDpiScale(2.0f);
    cam.setCameraParams(_VPointF2{0, 0}, 1000, 800, 0, 0, 1, false, _VPointF2{100.0f, 0.0f});
    EXPECT_TRUE(sameMatrix(cam.getProjectionMatrix(), p));
    EXPECT_FALSE(sameMatrix(cam.getModelViewMatrix(), mv));
    EXPECT_NEAR(cam.getModelViewMatrix()[0], 2.0f * mv[0], 1e-5);
}

TEST(RenderCamera, FovChangeRecomputesProjection) {
    RenderCamera cam(eProjectionOpenGL);
    cam.setCameraViewSize(1080, 1920);
    const float near9 = cam.getNear();
    cam.setFov(30.0f);
    EXPECT_EQ(cam.getFov(), 30.0f);
    expectRel(cam.getNear(), cam.getRight() / std::tan(15.0 * kPi / 180.0), "near at fov 30");
    EXPECT_LT(cam.getNear(), near9);
}

TEST(RenderCamera, AlternativeProjection) {
    RenderCamera cam(eProjectionOpenGL);
    cam.setCameraParams(_VPointF2{0, 0}, 1300, 2600, 0, 0, 1, false);
    const float k = cam.getProjectionScale();
    const float depth = cam.getDepthTranslation();
    cam.setCameraParams(_VPointF2{0, 0}, 1300, 2600, 0, 0, 1, true);
    EXPECT_TRUE(cam.isAltProjection());
    EXPECT_FLOAT_EQ(cam.getLeft(), -1.0f);
    EXPECT_FLOAT_EQ(cam.getRight(), 1.0f);
    EXPECT_FLOAT_EQ(cam.getBottom(), -2.0f);
    EXPECT_FLOAT_EQ(cam.getTop(), 2.0f);
    expectRel(cam.getNear(), std::tan((kPi - kPi / 3.0 * k) * 0.5), "near (60 degrees times k)");
    EXPECT_EQ(cam.getFar(), 32767.0f);
    EXPECT_EQ(cam.getCameraDistance(), 0.0f);
    EXPECT_EQ(cam.getProjectionScale(), k);
    EXPECT_EQ(cam.getDepthTranslation(), depth);
}

// ---------------------------------------------------------------- model-view and derived matrices

class TiltedCamera : public ::testing::Test {
protected:
    TiltedCamera() : cam(eProjectionOpenGL) {
        cam.setDpiScale(1.5f);
        cam.setCameraRoll(10.0f);
        cam.setCameraParams(_VPointF2{30.0f, -20.0f}, 1080, 1920, -40.0f, 60.0f, 0.5f, false, _VPointF2{0, 0});
    }
    RenderCamera cam;
};

TEST_F(TiltedCamera, ModelViewIsTheDocumentedProduct) {
    const float ks = cam.getProjectionScale() * 1.5f;
    float steps[7][16];
    mtxLoadTranslate(steps[0], 0, 0, cam.getDepthTranslation());
    mtxLoadScale(steps[1], ks, ks, ks);
    mtxLoadTranslate(steps[2], 30.0f, -20.0f, 0);
    mtxLoadScale(steps[3], 0.5f, 0.5f, 0.5f);
    mtxLoadRotate(steps[4], 10.0f, 0, 0, 1);
    mtxLoadRotate(steps[5], -40.0f, 1, 0, 0);
    mtxLoadRotate(steps[6], 60.0f, 0, 0, 1);
    float mv[16], v[16], tmp[16];
    mtxLoadIdentity(mv);
    mtxLoadIdentity(v);
    for (int i = 0; i < 7; ++i) {
        mtxMultiply(tmp, mv, steps[i]);
        std::memcpy(mv, tmp, sizeof(tmp));
        if (i == 3) continue;  // the level scale is in MV only
        mtxMultiply(tmp, v, steps[i]);
        std::memcpy(v, tmp, sizeof(tmp));
    }
    // Translation elements are in the thousands: compare relative to that.
    expectMatrixNear(cam.getModelViewMatrix(), mv, 5e-3, "MV");
    expectMatrixNear(cam.getViewMatrix(), v, 5e-3, "V");
}

TEST_F(TiltedCamera, ModelMatrixProductsUseViewAndProjection) {
    RenderMatrix model;
    model.setTranslatef(5, -3, 2);
    model.setRotatef(30, 0, 0, 1);
    float expected[16], tmp[16], got[16];

    cam.getModelViewMatrix(model, got);
    mtxMultiply(expected, cam.getViewMatrix(), model.getMatrix());
    expectMatrixNear(got, expected, 1e-3, "V * model");

    cam.getMVPMatrix(model, got);
    mtxMultiply(tmp, cam.getViewMatrix(), model.getMatrix());
    mtxMultiply(expected, cam.getProjectionMatrix(), tmp);
    expectMatrixNear(got, expected, 1e-3, "P * V * model");

    cam.getBillBoardMVPMatrix(model, got);
    mtxMultiply(expected, cam.getProjectionMatrix(), model.getMatrix());
    expectMatrixNear(got, expected, 1e-5, "P * model");
}

TEST_F(TiltedCamera, BillboardSitsOnTheProjectedPointWithPixelScale) {
    float b[16];
    cam.getBillBoardMatrix(b, 40.0f, 25.0f, 3.0f);
    const float ks = cam.getProjectionScale() * cam.getDpiScale();
    for (int i : {0, 5, 10}) EXPECT_EQ(b[i], ks);
    for (int i : {1, 2, 4, 6, 8, 9}) EXPECT_EQ(b[i], 0.0f);
    // Its origin is where the world point projects.
    RenderMatrix model;
    model.loadMatrixf(b);
    float mvp[16], clip[4];
    cam.getBillBoardMVPMatrix(model, mvp);
    const float origin[4] = {0, 0, 0, 1};
    mtxTransformVec4(clip, mvp, origin);
    float sx, sy;
    ASSERT_TRUE(cam.world2Screen(40.0f, 25.0f, 3.0f, sx, sy));
    EXPECT_NEAR((clip[0] / clip[3] * 0.5f + 0.5f) * 1080.0f, sx, 1e-2);
    EXPECT_NEAR(1920.0f - (clip[1] / clip[3] * 0.5f + 0.5f) * 1920.0f, sy, 1e-2);
}

TEST(RenderCamera, TwoDimensionalMatrixWorksInPixelsFromTheCentre) {
    for (float centreX : {0.0f, 90.0f}) {
        RenderCamera cam(eProjectionOpenGL);
        cam.setCameraParams(_VPointF2{0, 0}, 1080, 1920, -50.0f, 30.0f, 1.0f, false, _VPointF2{centreX, -40.0f});
        RenderMatrix model;
        float mvp[16], clip[4];
        cam.get2DMVPMatrix(model, mvp);
        const float p[4] = {100.0f, 50.0f, 0.0f, 1.0f};
        mtxTransformVec4(clip, mvp, p);
        EXPECT_NEAR(clip[0] / clip[3], 200.0f / 1080.0f, 1e-5) << "centre x " << centreX;
        EXPECT_NEAR(clip[1] / clip[3], 100.0f / 1920.0f, 1e-5) << "centre x " << centreX;
    }
}

// ---------------------------------------------------------------- conversions

TEST(RenderCamera, ScreenWorldRoundTripOverAGrid) {
    const struct {
        float tilt, rotation, roll, levelScale;
        _VPointF2 offset;
    } views[] = {
        {0, 0, 0, 1, {0, 0}},
        {-30, 45, 0, 0.5f, {100, -50}},
        {-55, 200, 15, 2, {-30, 70}},
    };
    for (const auto& v : views) {
        RenderCamera cam(eProjectionOpenGL);
        cam.setCameraRoll(v.roll);
        cam.setCameraParams(v.offset, 1080, 1920, v.tilt, v.rotation, v.levelScale, false);
        int checked = 0;
        for (int sy = 100; sy <= 1900; sy += 200) {
            for (int sx = 0; sx <= 1080; sx += 135) {
                double wx, wy;
                ASSERT_TRUE(cam.screen2World(sx, sy, wx, wy)) << sx << "," << sy;
                float px, py;
                ASSERT_TRUE(cam.world2Screen(static_cast<float>(wx), static_cast<float>(wy), 0.0f, px, py))
                    << "tilt " << v.tilt << " at " << sx << "," << sy;
                EXPECT_NEAR(px, sx, 1e-3) << "tilt " << v.tilt << " at " << sx << "," << sy;
                EXPECT_NEAR(py, sy, 1e-3) << "tilt " << v.tilt << " at " << sx << "," << sy;
                double bx, by;
                ASSERT_TRUE(
                    cam.screen2World(static_cast<int>(std::lround(px)), static_cast<int>(std::lround(py)), bx, by));
                EXPECT_NEAR(bx, wx, 1e-3);
                EXPECT_NEAR(by, wy, 1e-3);
                ++checked;
            }
        }
        EXPECT_EQ(checked, 90);
    }
}

TEST(RenderCamera, ScreenYGrowsDownwardsExceptForFlippedType) {
    RenderCamera gl(eProjectionOpenGL);
    RenderCamera flipped(eProjectionZeroToOneFlipY);
    for (RenderCamera* cam : {&gl, &flipped}) {
        cam->setCameraParams(_VPointF2{0, 0}, 1080, 1920, 0, 0, 1, false);
    }
    float sx, sy;
    ASSERT_TRUE(gl.world2Screen(0.0f, 300.0f, 0.0f, sx, sy));
    EXPECT_NEAR(sx, 540.0f, 1e-2);
    EXPECT_LT(sy, 960.0f);  // north is up on the screen
    float fx, fy;
    ASSERT_TRUE(flipped.world2Screen(0.0f, 300.0f, 0.0f, fx, fy));
    EXPECT_NEAR(fx, sx, 1e-2);
    EXPECT_NEAR(fy, sy, 1e-2);  // the flipped projection and the kept y cancel out
}

TEST(RenderCamera, PointsBehindTheEyeDoNotProject) {
    RenderCamera cam(eProjectionOpenGL);
    cam.setCameraParams(_VPointF2{0, 0}, 1080, 1920, 0, 0, 1, false);
    float sx = -7, sy = -7;
    EXPECT_FALSE(cam.world2Screen(0, 0, 1e6f, sx, sy));
    EXPECT_FALSE(cam.world2ScreenForWalkAR(0, 0, 1e6f, sx, sy));
    EXPECT_EQ(sx, -7.0f);
    EXPECT_EQ(sy, -7.0f);
    // Beyond the far plane, in front of the eye: only the AR projection places it.
    const float beyond = -(cam.getFar() - cam.getCameraDistance()) * 2.0f / cam.getProjectionScale();
    EXPECT_FALSE(cam.world2Screen(0, 0, beyond, sx, sy));
    EXPECT_TRUE(cam.world2ScreenForWalkAR(0, 0, beyond, sx, sy));
    EXPECT_NEAR(sx, 540.0f, 1e-2);
    EXPECT_NEAR(sy, 960.0f, 1e-2);
}

TEST(RenderCamera, TwoDScaleAndHorizonOffset) {
    RenderCamera cam(eProjectionOpenGL);
    cam.setCameraParams(_VPointF2{0, 0}, 1080, 1921, -40.0f, 0, 1, false);
    const _VPoint p{10, 1500};
    EXPECT_EQ(cam.get2DScale(p, 0.000001f), 1.0f);
    EXPECT_EQ(cam.get2DScale(_VPoint{0, 0}, -0.000009f), 1.0f);
    const double r = cam.getCameraDistance();
    // 1921 / 2 = 960 with integer division.
    const double expected = ((1500 - 960) * std::tan(40.0 * kPi / 180.0) * 2.0 + r) / r;
    EXPECT_NEAR(cam.get2DScale(p, -40.0f), expected, 1e-5);
    EXPECT_GT(cam.get2DScale(p, -40.0f), 1.0f);  // nearer rows draw larger

    const double n = cam.getNear(), f = cam.getFar();
    const double offset = 960 - (f - r) * std::tan((90.0 - 60.0) * kPi / 180.0) * n / f * 650.0;
    EXPECT_NEAR(cam.getOffsetByOverlooking(-60.0f), offset, 1e-2);
}

// ---------------------------------------------------------------- batches

class BatchCamera : public ::testing::Test {
protected:
    BatchCamera() : cam(eProjectionOpenGL) { cam.setCameraParams(_VPointF2{0, 0}, 1080, 1920, 0, 0, 1, false); }
    RenderCamera cam;
    const _VDPoint3 origin{1000.0, 2000.0, 0.0};
};

TEST_F(BatchCamera, World2ScreenExSubtractsOriginAndTruncates) {
    const _VPointF3 floats[] = {{1000.0f, 2000.0f, 0}, {1100.7f, 1950.2f, 0}};
    const _VPoint3 ints[] = {{1000, 2000, 0}, {1100, 1950, 0}};
    _VPoint outF[2], outI[2];
    ASSERT_TRUE(cam.world2ScreenEx(outF, floats, 2, origin));
    ASSERT_TRUE(cam.world2ScreenEx(outI, ints, 2, origin));
    float sx, sy;
    ASSERT_TRUE(cam.world2Screen(100.7f, -49.8f, 0, sx, sy));
    EXPECT_EQ(outF[1].x, static_cast<int>(sx));
    EXPECT_EQ(outF[1].y, static_cast<int>(sy));
    EXPECT_EQ(outF[0].x, 540);
    EXPECT_EQ(outI[0].y, 960);
    ASSERT_TRUE(cam.world2Screen(100, -50, 0, sx, sy));
    EXPECT_EQ(outI[1].x, static_cast<int>(sx));
}

TEST_F(BatchCamera, World2ScreenExArgumentAndFailureRules) {
    const _VPoint3 pts[] = {{1000, 2000, 0}, {1010, 2000, 0}, {1000, 2000, 1000000}, {1020, 2000, 0}};
    _VPoint out[4] = {{-1, -1}, {-1, -1}, {-1, -1}, {-1, -1}};
    EXPECT_FALSE(cam.world2ScreenEx(out, pts, 0, origin));
    EXPECT_FALSE(cam.world2ScreenEx(out, static_cast<const _VPoint3*>(nullptr), 2, origin));
    EXPECT_FALSE(cam.world2ScreenEx(nullptr, pts, 2, origin));
    EXPECT_TRUE(cam.world2ScreenEx(out, pts, -3, origin));
    EXPECT_EQ(out[0].x, -1);  // negative count: nothing written
    // The third point is behind the eye: false, the first two written, the fourth not.
    EXPECT_FALSE(cam.world2ScreenEx(out, pts, 4, origin));
    EXPECT_EQ(out[0].x, 540);
    EXPECT_GT(out[1].x, 540);
    EXPECT_EQ(out[3].x, -1);
}

TEST_F(BatchCamera, World2ScreenArcExKeepsTheFirstRunOfProjectablePoints) {
    const _VPoint3 bad{1000, 2000, 1000000};
    const _VPoint3 a{1010, 2000, 0}, b{1000, 2010, 0}, c{990, 2000, 0};
    const struct {
        const char* name;
        std::vector<_VPoint3> in;
        bool result;
        int count;  // after the call
    } cases[] = {
        {"fail ok ok fail", {bad, a, b, bad}, true, 2},
        {"ok fail ok", {a, bad, b}, true, 1},
        {"ok ok ok", {a, b, c}, true, 3},
        {"fail fail", {bad, bad}, false, 2},
        {"empty", {}, false, 0},
    };
    for (const auto& tc : cases) {
        _VPoint out[4] = {};
        int count = static_cast<int>(tc.in.size());
        const bool ok = cam.world2ScreenArcEx(out, tc.in.data() ? tc.in.data() : &a, count, origin);
        EXPECT_EQ(ok, tc.result) << tc.name;
        EXPECT_EQ(count, tc.count) << tc.name;
    }
    // The written points are the projectable ones, in order, from the start of out.
    const _VPoint3 run[] = {bad, a, b, bad};
    _VPoint out[4] = {};
    int count = 4;
    ASSERT_TRUE(cam.world2ScreenArcEx(out, run, count, origin));
    float sx, sy;
    ASSERT_TRUE(cam.world2Screen(10, 0, 0, sx, sy));
    EXPECT_EQ(out[0].x, static_cast<int>(sx));
    ASSERT_TRUE(cam.world2Screen(0, 10, 0, sx, sy));
    EXPECT_EQ(out[1].y, static_cast<int>(sy));
}

TEST_F(BatchCamera, Screen2WorldExAddsOrigin) {
    const _VPoint in[] = {{540, 960}, {640, 860}};
    _VDPoint3 out[2];
    ASSERT_TRUE(cam.screen2WorldEx(out, in, 2, _VDPoint3{1000.0, 2000.0, 5.0}));
    EXPECT_NEAR(out[0].x, 1000.0, 1e-3);
    EXPECT_NEAR(out[0].y, 2000.0, 1e-3);
    EXPECT_NEAR(out[0].z, 5.0, 1e-3);
    double wx, wy;
    ASSERT_TRUE(cam.screen2World(640, 860, wx, wy));
    EXPECT_NEAR(out[1].x, wx + 1000.0, 1e-6);
    EXPECT_NEAR(out[1].y, wy + 2000.0, 1e-6);

    EXPECT_TRUE(cam.screen2WorldEx(out, in, 0, origin));
    EXPECT_TRUE(cam.screen2WorldEx(nullptr, nullptr, -1, origin));
    RenderCamera unsized(eProjectionOpenGL);
    EXPECT_FALSE(unsized.screen2WorldEx(out, in, 2, origin));
}

TEST_F(BatchCamera, FarOffScreenPointsSaturateInsteadOfOverflowing) {
    // In the depth range but about 1e12 pixels to the side.
    const _VPointF3 p[] = {{1.0e12f, 0.0f, 0.0f}, {-1.0e12f, 0.0f, 0.0f}};
    _VPoint out[2];
    ASSERT_TRUE(cam.world2ScreenEx(out, p, 2, _VDPoint3{0, 0, 0}));
    EXPECT_EQ(out[0].x, std::numeric_limits<int>::max());
    EXPECT_EQ(out[1].x, std::numeric_limits<int>::min());
    EXPECT_EQ(out[0].y, 960);
}

// ---------------------------------------------------------------- clone

TEST(RenderCamera, CloneCopiesEveryFieldAndIsIndependent) {
    RenderCamera cam(eProjectionZeroToOneFlipY);
    cam.setDpiScale(1.75f);
    cam.setFov(12.0f);
    cam.setCameraRoll(7.0f);
    cam.setCameraParams(_VPointF2{11.0f, -9.0f}, 720, 1280, -33.0f, 123.0f, 0.125f, false, _VPointF2{15.0f, -6.0f});

    std::shared_ptr<RenderCamera> copy = cam.clone();
    ASSERT_TRUE(copy);
    EXPECT_EQ(copy->getProjectionType(), cam.getProjectionType());
    EXPECT_EQ(copy->getDpiScale(), 1.75f);
    EXPECT_EQ(copy->getFov(), 12.0f);
    EXPECT_EQ(copy->getRoll(), 7.0f);
    EXPECT_EQ(copy->getTilt(), -33.0f);
    EXPECT_EQ(copy->getRotation(), 123.0f);
    EXPECT_EQ(copy->getLevelScale(), 0.125f);
    EXPECT_EQ(copy->getViewWidth(), 720);
    EXPECT_EQ(copy->getViewHeight(), 1280);
    EXPECT_EQ(copy->getOffset().x, 11.0f);
    EXPECT_EQ(copy->getCentreOffset().y, -6.0f);
    EXPECT_EQ(copy->getProjectionScale(), cam.getProjectionScale());
    EXPECT_EQ(copy->getDepthTranslation(), cam.getDepthTranslation());
    EXPECT_EQ(copy->getNear(), cam.getNear());
    EXPECT_EQ(copy->getFar(), cam.getFar());
    EXPECT_EQ(copy->getCameraDistance(), cam.getCameraDistance());
    EXPECT_EQ(copy->isAltProjection(), cam.isAltProjection());
    EXPECT_EQ(std::memcmp(copy->getViewport(), cam.getViewport(), 4 * sizeof(int)), 0);
    EXPECT_TRUE(sameMatrix(copy->getModelViewMatrix(), cam.getModelViewMatrix()));
    EXPECT_TRUE(sameMatrix(copy->getViewMatrix(), cam.getViewMatrix()));
    EXPECT_TRUE(sameMatrix(copy->getProjectionMatrix(), cam.getProjectionMatrix()));

    // Re-applying the same parameters to the copy keeps roll and field of view.
    copy->setCameraParams(_VPointF2{11.0f, -9.0f}, -33.0f, 123.0f, 0.125f, false, _VPointF2{15.0f, -6.0f});
    EXPECT_TRUE(sameMatrix(copy->getModelViewMatrix(), cam.getModelViewMatrix()));

    copy->setCameraRoll(0.0f);
    copy->setFov(9.0f);
    EXPECT_EQ(cam.getRoll(), 7.0f);
    EXPECT_EQ(cam.getFov(), 12.0f);
}
