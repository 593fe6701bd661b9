#include "vi/com/render/render_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "reference_fixtures.h"

using namespace _tavmo_vi;

namespace {

constexpr double kTol = 1e-6;
constexpr float kPiF = 3.14159265358979f;

void toFloat(float* out, const double* in, int n = 16) {
    for (int i = 0; i < n; ++i) out[i] = static_cast<float>(in[i]);
}

void expectMatrixNear(const float* got, const double* ref, double tol, const std::string& what, int n = 16) {
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(got[i], ref[i], tol) << what << " element " << i;
    }
}

void expectMatrixNear(const float* got, const float* ref, double tol, const std::string& what, int n = 16) {
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(got[i], ref[i], tol) << what << " element " << i;
    }
}

// Image of the point (x, y, z, 1) under m.
void transformPoint(float* out, const float* m, float x, float y, float z) {
    const float v[4] = {x, y, z, 1.0f};
    mtxTransformVec4(out, m, v);
}

// A general affine matrix: rotation, scale and translation.
void affineFixture(float* m) {
    mtxLoadRotate(m, 33.0f, 0.3f, -0.5f, 0.8f);
    mtxScaleApply(m, 1.5f, 0.75f, 2.0f);
    m[12] = 4.0f;
    m[13] = -2.5f;
    m[14] = 7.0f;
}

}  // namespace

// ---------------------------------------------------------------- products and inverses

TEST(MatrixMath, ProductAgreesWithExactReference) {
    float a[16], b[16], out[16];
    toFloat(a, kRefA);
    toFloat(b, kRefB);
    mtxMultiply(out, a, b);
    expectMatrixNear(out, kRefAB, kTol, "A*B");
}

TEST(MatrixMath, InverseAgreesWithExactReference) {
    const struct {
        const char* name;
        const double* m;
        const double* inv;
    } cases[] = {{"A", kRefA, kRefInvA}, {"B", kRefB, kRefInvB}};
    for (const auto& c : cases) {
        float m[16], inv[16], product[16];
        toFloat(m, c.m);
        mtxInvert(inv, m);
        expectMatrixNear(inv, c.inv, kTol, std::string("inverse of ") + c.name);
        mtxMultiply(product, m, inv);
        float identity[16];
        mtxLoadIdentity(identity);
        expectMatrixNear(product, identity, 1e-5, std::string("M * inverse of ") + c.name);
    }
}

TEST(MatrixMath, InverseNeedsRowExchangesForZeroLeadingPivot) {
    // A permutation-like matrix whose first column has its only non-zero entry in row 3.
    const float m[16] = {0, 0, 0, 2, 0, 1, 0, 0, 0, 0, 4, 0, 0.5f, 0, 0, 0};
    float inv[16], product[16], identity[16];
    mtxInvert(inv, m);
    mtxMultiply(product, m, inv);
    mtxLoadIdentity(identity);
    expectMatrixNear(product, identity, kTol, "M * inverse");
}

TEST(MatrixMath, SingularInverseLeavesOutputUnchanged) {
    float zero[16] = {};
    // Rank 3: the last column repeats the first.
    float rank3[16] = {1, 2, 3, 4, 0, 1, 0, 2, 5, 0, 1, 1, 1, 2, 3, 4};
    for (const float* m : {zero, rank3}) {
        float out[16];
        for (int i = 0; i < 16; ++i) out[i] = 42.0f + i;
        mtxInvert(out, m);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], 42.0f + i);
    }
    float out[16] = {};
    mtxInvert(nullptr, zero);  // null pointers are ignored
    mtxInvert(out, nullptr);
}

TEST(MatrixMath, TransposeAndMultiplyTolerateAliasedOutput) {
    float a[16], b[16], expected[16];
    toFloat(a, kRefA);
    toFloat(b, kRefB);
    mtxMultiply(expected, a, b);
    mtxMultiply(a, a, b);
    expectMatrixNear(a, expected, 0.0, "aliased product");

    float t[16];
    toFloat(t, kRefB);
    mtxTranspose(t, t);
    for (int c = 0; c < 4; ++c) {
        for (int r = 0; r < 4; ++r) EXPECT_EQ(t[c * 4 + r], static_cast<float>(kRefB[r * 4 + c]));
    }
}

// ---------------------------------------------------------------- rotations

TEST(MatrixMath, LoadRotateAgreesWithRodriguesReference) {
    float m[16];
    mtxLoadRotate(m, 40.0f, 1.0f, 2.0f, 3.0f);
    expectMatrixNear(m, kRefRotate40About123, kTol, "rotate 40 about (1,2,3)");
    // The axis is normalised first.
    mtxLoadRotate(m, 40.0f, 2.0f, 4.0f, 6.0f);
    expectMatrixNear(m, kRefRotate40About123, kTol, "rotate 40 about (2,4,6)");
}

TEST(MatrixMath, RotationSensesPerFunction) {
    // Where each function sends a basis vector; the dedicated Y functions turn
    // the opposite way to the axis-angle rotation about +Y.
    const struct {
        const char* name;
        void (*load)(float*);
        float in[3];
        float out[3];
    } cases[] = {
        {"RotateYApply 90",
         [](float* m) {
             mtxLoadIdentity(m);
             mtxRotateYApply(m, 90.0f);
         },
         {1, 0, 0},
         {0, 0, 1}},
        {"LoadRotate 90 about Y", [](float* m) { mtxLoadRotate(m, 90.0f, 0, 1, 0); }, {1, 0, 0}, {0, 0, -1}},
        {"LoadRotateY pi/2", [](float* m) { mtxLoadRotateY(m, kPiF / 2); }, {1, 0, 0}, {0, 0, 1}},
        {"RotateXApply 90",
         [](float* m) {
             mtxLoadIdentity(m);
             mtxRotateXApply(m, 90.0f);
         },
         {0, 1, 0},
         {0, 0, 1}},
        {"LoadRotateX pi/2", [](float* m) { mtxLoadRotateX(m, kPiF / 2); }, {0, 1, 0}, {0, 0, 1}},
        {"LoadRotate 90 about X", [](float* m) { mtxLoadRotate(m, 90.0f, 1, 0, 0); }, {0, 1, 0}, {0, 0, 1}},
        {"RotateZApply 90",
         [](float* m) {
             mtxLoadIdentity(m);
             mtxRotateZApply(m, 90.0f);
         },
         {1, 0, 0},
         {0, 1, 0}},
        {"LoadRotateZ pi/2", [](float* m) { mtxLoadRotateZ(m, kPiF / 2); }, {1, 0, 0}, {0, 1, 0}},
        {"LoadRotate 90 about Z", [](float* m) { mtxLoadRotate(m, 90.0f, 0, 0, 1); }, {1, 0, 0}, {0, 1, 0}},
        {"RotateApply 90 about Y shortcut",
         [](float* m) {
             mtxLoadIdentity(m);
             mtxRotateApply(m, 90.0f, 0, 3, 0);
         },
         {1, 0, 0},
         {0, 0, 1}},
    };
    for (const auto& c : cases) {
        float m[16], p[4];
        c.load(m);
        transformPoint(p, m, c.in[0], c.in[1], c.in[2]);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(p[i], c.out[i], kTol) << c.name << " component " << i;
        EXPECT_NEAR(p[3], 1.0f, kTol) << c.name;
    }
}

TEST(MatrixMath, RotateApplyShortcutIgnoresAxisLengthAndSign) {
    float base[16], plus[16], minus[16], direct[16];
    affineFixture(base);
    std::memcpy(plus, base, sizeof(base));
    std::memcpy(minus, base, sizeof(base));
    std::memcpy(direct, base, sizeof(base));
    mtxRotateApply(plus, 30.0f, 5.0f, 0.0f, 0.0f);
    mtxRotateApply(minus, 30.0f, -5.0f, 0.0f, 0.0f);
    mtxRotateXApply(direct, 30.0f);
    expectMatrixNear(plus, direct, 0.0, "axis (5,0,0)");
    expectMatrixNear(minus, direct, 0.0, "axis (-5,0,0)");
}

// Each post- and pre-multiplying operation against the explicit product with the loaded matrix.
TEST(MatrixMath, ApplyAndMatrixFormsEqualExplicitProducts) {
    const struct {
        const char* name;
        void (*op)(float*);
        void (*load)(float*);
        bool post;  // m * L (true) or L * m (false)
    } cases[] = {
        {"TranslateApply", [](float* m) { mtxTranslateApply(m, 3, -2, 5); },
         [](float* l) { mtxLoadTranslate(l, 3, -2, 5); }, true},
        {"ScaleApply", [](float* m) { mtxScaleApply(m, 2, -0.5f, 3); }, [](float* l) { mtxLoadScale(l, 2, -0.5f, 3); },
         true},
        {"RotateXApply", [](float* m) { mtxRotateXApply(m, 25); }, [](float* l) { mtxLoadRotateX(l, 25 * kPiF / 180); },
         true},
        {"RotateYApply", [](float* m) { mtxRotateYApply(m, 25); }, [](float* l) { mtxLoadRotateY(l, 25 * kPiF / 180); },
         true},
        {"RotateZApply", [](float* m) { mtxRotateZApply(m, 25); }, [](float* l) { mtxLoadRotateZ(l, 25 * kPiF / 180); },
         true},
        {"RotateApply general axis", [](float* m) { mtxRotateApply(m, 40, 1, 2, 3); },
         [](float* l) { mtxLoadRotate(l, 40, 1, 2, 3); }, true},
        {"TranslateMatrix", [](float* m) { mtxTranslateMatrix(m, 3, -2, 5); },
         [](float* l) { mtxLoadTranslate(l, 3, -2, 5); }, false},
        {"ScaleMatrix", [](float* m) { mtxScaleMatrix(m, 2, -0.5f, 3); },
         [](float* l) { mtxLoadScale(l, 2, -0.5f, 3); }, false},
        {"RotateXMatrix", [](float* m) { mtxRotateXMatrix(m, 0.4f); }, [](float* l) { mtxLoadRotateX(l, 0.4f); },
         false},
        {"RotateYMatrix", [](float* m) { mtxRotateYMatrix(m, 0.4f); }, [](float* l) { mtxLoadRotateY(l, 0.4f); },
         false},
        {"RotateZMatrix", [](float* m) { mtxRotateZMatrix(m, 0.4f); }, [](float* l) { mtxLoadRotateZ(l, 0.4f); },
         false},
        {"RotateMatrix", [](float* m) { mtxRotateMatrix(m, 40, 1, 2, 3); },
         [](float* l) { mtxLoadRotate(l, 40, 1, 2, 3); }, false},
    };
    for (const auto& c : cases) {
        float m[16], l[16], expected[16];
        affineFixture(m);
        c.load(l);
        if (c.post) {
            mtxMultiply(expected, m, l);
        } else {
            mtxMultiply(expected, l, m);
        }
        c.op(m);
        expectMatrixNear(m, expected, 1e-5, c.name);
    }
}

TEST(MatrixMath, TranslateApplyLeavesElement15AndBottomRowAlone) {
    float m[16];
    toFloat(m, kRefA);  // not affine: row 3 is (0.5, 0, -1, 2)
    mtxTranslateApply(m, 1, 2, 3);
    EXPECT_EQ(m[15], 2.0f);
    EXPECT_EQ(m[3], 0.5f);
    // Row r of the upper 3x3 dotted with the translation.
    EXPECT_FLOAT_EQ(m[12], 1.0f + (2 * 1 + 0.5f * 2 + 0 * 3));
}

// ---------------------------------------------------------------- projection matrices

TEST(MatrixMath, ProjectionMatricesHaveTheDerivedElements) {
    // Hand-computed: fovy 90 (f = 1), aspect 2, near 1, far 3; frustum (-1, 3, -2, 2, 2, 6); ortho (-2, 6, -1, 3, 1,
    // 5).
    struct Case {
        const char* name;
        void (*load)(float*, ProjectionType);
        ProjectionType type;
        double expected[16];
    };
    const Case cases[] = {
        {"perspective GL",
         [](float* m, ProjectionType t) { mtxLoadPerspective(m, 90, 2, 1, 3, t); },
         eProjectionOpenGL,
         {0.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, -2, -1, 0, 0, -3, 0}},
        {"perspective 0..1",
         [](float* m, ProjectionType t) { mtxLoadPerspective(m, 90, 2, 1, 3, t); },
         eProjectionZeroToOne,
         {0.5, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1.5, -1, 0, 0, -1.5, 0}},
        {"perspective 0..1 flipped",
         [](float* m, ProjectionType t) { mtxLoadPerspective(m, 90, 2, 1, 3, t); },
         eProjectionZeroToOneFlipY,
         {0.5, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1.5, -1, 0, 0, -1.5, 0}},
        {"frustum GL",
         [](float* m, ProjectionType t) { mtxLoadFrustum(m, -1, 3, -2, 2, 2, 6, t); },
         eProjectionOpenGL,
         {1, 0, 0, 0, 0, 1, 0, 0, 0.5, 0, -2, -1, 0, 0, -6, 0}},
        {"frustum 0..1 flipped",
         [](float* m, ProjectionType t) { mtxLoadFrustum(m, -1, 3, -1, 3, 2, 6, t); },
         eProjectionZeroToOneFlipY,
         {1, 0, 0, 0, 0, -1, 0, 0, 0.5, 0.5, -1.5, -1, 0, 0, -3, 0}},
        {"ortho GL",
         [](float* m, ProjectionType t) { mtxLoadOrthographic(m, -2, 6, -1, 3, 1, 5, t); },
         eProjectionOpenGL,
         {0.25, 0, 0, 0, 0, 0.5, 0, 0, 0, 0, -0.5, 0, -0.5, -0.5, -1.5, 1}},
        {"ortho 0..1 flipped",
         [](float* m, ProjectionType t) { mtxLoadOrthographic(m, -2, 6, -1, 3, 1, 5, t); },
         eProjectionZeroToOneFlipY,
         {0.25, 0, 0, 0, 0, -0.5, 0, 0, 0, 0, -0.25, 0, -0.5, -0.5, -0.25, 1}},
    };
    for (const auto& c : cases) {
        float m[16];
        c.load(m, c.type);
        expectMatrixNear(m, c.expected, kTol, c.name);
    }
}

TEST(MatrixMath, ObliqueProjectionPutsThePlaneOnTheNearClipPlane) {
    float proj[16], oblique[16];
    mtxLoadPerspective(proj, 60, 1, 1, 100, eProjectionOpenGL);
    // Eye-space clip plane through (0, 0, -5) facing the viewer: z = -5 -> (0, 0.2, -1, -5) scaled.
    const float plane[4] = {0.0f, 0.2f, -1.0f, -5.0f};
    mtxModifyObliqueProjection(oblique, proj, plane);
    // Rows 0, 1 and 3 are untouched.
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(oblique[c * 4 + 0], proj[c * 4 + 0]);
        EXPECT_EQ(oblique[c * 4 + 1], proj[c * 4 + 1]);
        EXPECT_EQ(oblique[c * 4 + 3], proj[c * 4 + 3]);
    }
    // Points of the plane land on normalised depth -1.
    const float onPlane[][3] = {{0, 0, -5}, {1, 5, -4}, {-2, -5, -6}};
    for (const auto& p : onPlane) {
        float clip[4];
        transformPoint(clip, oblique, p[0], p[1], p[2]);
        EXPECT_NEAR(clip[2] / clip[3], -1.0f, 1e-5) << p[0] << "," << p[1] << "," << p[2];
    }
}

// ---------------------------------------------------------------- 3x3

TEST(MatrixMath, Invert3x3) {
    const float m[9] = {2, 1, 0, 0, 3, 1, 1, 0, 4};  // det 25
    float inv[9], product[9], identity[9];
    mtx3x3Invert(inv, m);
    mtx3x3Multiply(product, m, inv);
    mtx3x3LoadIdentity(identity);
    expectMatrixNear(product, identity, kTol, "3x3 M * inverse", 9);

    // Determinant 1e-4 is below the cut-off: identity.
    const float tiny[9] = {0.01f, 0, 0, 0, 0.1f, 0, 0, 0, 0.1f};
    float out[9];
    mtx3x3Invert(out, tiny);
    expectMatrixNear(out, identity, 0.0, "near-singular 3x3", 9);
}

TEST(MatrixMath, TopLeft3x3AndTranspose) {
    float m4[16], m3[9], t[9];
    toFloat(m4, kRefA);
    mtx3x3FromTopLeftOf4x4(m3, m4);
    mtx3x3Transpose(t, m3);
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 3; ++r) {
            EXPECT_EQ(m3[c * 3 + r], m4[c * 4 + r]);
            EXPECT_EQ(t[r * 3 + c], m4[c * 4 + r]);
        }
    }
}

// ---------------------------------------------------------------- project / unproject

class WindowProjection : public ::testing::Test {
protected:
    void SetUp() override {
        mtxLoadTranslate(modelView, 0, 0, -10);
        mtxLoadPerspective(projection, 60, 800.0f / 600.0f, 1, 100, eProjectionOpenGL);
    }
    float modelView[16];
    float projection[16];
    const int viewport[4] = {0, 0, 800, 600};
};

TEST_F(WindowProjection, UnProjectOfViewportCentreIsTheOrigin) {
    for (ProjectionType type : {eProjectionOpenGL, eProjectionZeroToOneFlipY}) {
        float x = 9, y = 9, z = 9;
        ASSERT_TRUE(mtxUnProjectf(400, 300, modelView, projection, viewport, &x, &y, &z, type));
        EXPECT_NEAR(x, 0.0f, kTol);
        EXPECT_NEAR(y, 0.0f, kTol);
        EXPECT_NEAR(z, 0.0f, kTol);
    }
}

TEST_F(WindowProjection, UnProjectFlipsWindowYForFlippedType) {
    float x0, y0, z0, x2, y2, z2;
    ASSERT_TRUE(mtxUnProjectf(500, 450, modelView, projection, viewport, &x0, &y0, &z0, eProjectionOpenGL));
    ASSERT_TRUE(mtxUnProjectf(500, 150, modelView, projection, viewport, &x2, &y2, &z2, eProjectionZeroToOneFlipY));
    EXPECT_GT(y0, 0.0f);
    EXPECT_NEAR(x2, x0, 1e-5);
    EXPECT_NEAR(y2, y0, 1e-5);
}

TEST(MatrixMath, UnProjectAgreesWithRayIntersectionReference) {
    float mv[16], proj[16];
    toFloat(mv, kRefTiltModelView);
    toFloat(proj, kRefTiltProjection);
    const int viewport[4] = {0, 0, 600, 800};
    for (int i = 0; i < 5; ++i) {
        const double* row = kRefTiltGround + i * 4;
        float x, y, z;
        ASSERT_TRUE(mtxUnProjectf(static_cast<float>(row[0]), static_cast<float>(row[1]), mv, proj, viewport, &x, &y,
                                  &z, eProjectionOpenGL));
        EXPECT_NEAR(x, row[2], 1e-4) << "window " << row[0] << "," << row[1];
        EXPECT_NEAR(y, row[3], 1e-4) << "window " << row[0] << "," << row[1];
        EXPECT_NEAR(z, 0.0, 1e-4);
        // And back onto the same window point.
        float wx, wy, wz;
        ASSERT_TRUE(mtxProjectf(x, y, z, mv, proj, viewport, &wx, &wy, &wz, eProjectionOpenGL));
        EXPECT_NEAR(wx, row[0], 1e-3);
        EXPECT_NEAR(wy, row[1], 1e-3);
    }
}

TEST_F(WindowProjection, UnProjectFailuresWriteNothing) {
    float x = 7, y = 8, z = 9;
    // Eye one unit above the ground looking level: the centre ray never meets it.
    const float sideways[16] = {1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0, 0, -1, 0, 1};
    float singular[16] = {};
    const int emptyViewport[4] = {0, 0, 0, 600};
    EXPECT_FALSE(mtxUnProjectf(400, 300, singular, projection, viewport, &x, &y, &z, eProjectionOpenGL));
    EXPECT_FALSE(mtxUnProjectf(400, 300, modelView, projection, emptyViewport, &x, &y, &z, eProjectionOpenGL));
    EXPECT_FALSE(mtxUnProjectf(400, 300, sideways, projection, viewport, &x, &y, &z, eProjectionOpenGL));
    EXPECT_EQ(x, 7.0f);
    EXPECT_EQ(y, 8.0f);
    EXPECT_EQ(z, 9.0f);
}

TEST_F(WindowProjection, ProjectReportsDepthRange) {
    float wx, wy, wz;
    // On the near plane (eye z = -1): depth 0, true.
    ASSERT_TRUE(mtxProjectf(0, 0, 9, modelView, projection, viewport, &wx, &wy, &wz, eProjectionOpenGL));
    EXPECT_NEAR(wz, 0.0f, 1e-5);
    EXPECT_NEAR(wx, 400.0f, 1e-3);
    EXPECT_NEAR(wy, 300.0f, 1e-3);
    // Beyond the far plane: depth above 1, false, window x and y written.
    wx = wy = wz = -1;
    EXPECT_FALSE(mtxProjectf(20, 0, -200, modelView, projection, viewport, &wx, &wy, &wz, eProjectionOpenGL));
    EXPECT_GT(wz, 1.0f);
    EXPECT_GT(wx, 400.0f);
    EXPECT_NEAR(wy, 300.0f, 1e-3);
    // In the eye plane: w = 0, nothing written.
    wx = wy = wz = -1;
    EXPECT_FALSE(mtxProjectf(1, 1, 10, modelView, projection, viewport, &wx, &wy, &wz, eProjectionOpenGL));
    EXPECT_EQ(wx, -1.0f);
    EXPECT_EQ(wz, -1.0f);
}

TEST_F(WindowProjection, ProjectForbackPlacesPointsBeyondFarButNotBehindEye) {
    float wx, wy, wz;
    EXPECT_TRUE(mtxProjectfForback(20, 0, -200, modelView, projection, viewport, &wx, &wy, &wz, eProjectionOpenGL));
    EXPECT_GT(wz, 1.0f);
    float px, py, pz;
    mtxProjectf(20, 0, -200, modelView, projection, viewport, &px, &py, &pz, eProjectionOpenGL);
    EXPECT_NEAR(wx, px, 1e-2);  // same place as the ordinary projection
    EXPECT_FALSE(mtxProjectfForback(0, 0, 20, modelView, projection, viewport, &wx, &wy, &wz, eProjectionOpenGL));
    // Inside the depth range it matches mtxProjectf.
    EXPECT_TRUE(mtxProjectfForback(2, 1, 0, modelView, projection, viewport, &wx, &wy, &wz, eProjectionOpenGL));
    ASSERT_TRUE(mtxProjectf(2, 1, 0, modelView, projection, viewport, &px, &py, &pz, eProjectionOpenGL));
    EXPECT_NEAR(wx, px, 1e-3);
    EXPECT_NEAR(wy, py, 1e-3);
    EXPECT_NEAR(wz, pz, 1e-6);
}

// ---------------------------------------------------------------- vectors

TEST(VectorMath, ArithmeticDotCrossLengthNormalize) {
    const float a[4] = {1, 2, 3, 4}, b[4] = {2, -1, 0.5f, 2};
    float out[4];
    vec4Add(out, a, b);
    EXPECT_EQ(out[3], 6.0f);
    vec4Subtract(out, a, b);
    EXPECT_EQ(out[1], 3.0f);
    vec4Multiply(out, a, b);
    EXPECT_EQ(out[2], 1.5f);
    vec4Divide(out, a, b);
    EXPECT_EQ(out[0], 0.5f);
    vec3Add(out, a, b);
    EXPECT_EQ(out[2], 3.5f);
    vec3Subtract(out, a, b);
    EXPECT_EQ(out[2], 2.5f);
    vec3Multiply(out, a, b);
    EXPECT_EQ(out[1], -2.0f);
    vec3Divide(out, a, b);
    EXPECT_EQ(out[2], 6.0f);
    EXPECT_EQ(vec3DotProduct(a, b), 1.5f);
    EXPECT_EQ(vec4DotProduct(a, b), 9.5f);

    const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0};
    float z[3];
    vec3CrossProduct(z, x, y);  // right-handed
    EXPECT_EQ(z[0], 0.0f);
    EXPECT_EQ(z[1], 0.0f);
    EXPECT_EQ(z[2], 1.0f);

    const float v[3] = {3, 4, 12};
    EXPECT_FLOAT_EQ(vec3Length(v), 13.0f);
    EXPECT_FLOAT_EQ(vec3Distance(v, x), std::sqrt(4.0f + 16 + 144));
    float n[3];
    vec3Normalize(n, v);
    EXPECT_FLOAT_EQ(n[2], 12.0f / 13.0f);
    EXPECT_FLOAT_EQ(vec3Length(n), 1.0f);
}
