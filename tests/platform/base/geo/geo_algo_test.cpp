#include <gtest/gtest.h>

#include <cmath>

#include "vi/vos/VGeoAlgo.h"
#include "vi/vos/VMem.h"

namespace {

CVArray<_VPoint> Pts(std::initializer_list<_VPoint> pts) {
    CVArray<_VPoint> a;
    for (auto p : pts) a.Add(p);
    return a;
}

TEST(VSmoothDp, DropsPointsWithinToleranceAndKeepsEnds) {
    struct Case {
        CVArray<_VPoint> in;
        int tolerance;
        int expected;
    } cases[] = {
        {Pts({{0, 0}, {10, 1}, {20, -1}, {30, 0}}), 5, 2},
        {Pts({{0, 0}, {10, 1}, {20, -1}, {30, 0}}), 0, 4},
        {Pts({{0, 0}, {10, 50}, {20, 0}}), 5, 3},
        {Pts({{0, 0}, {0, 0}, {5, 5}, {5, 5}}), 1, 2},
        {Pts({{3, 3}}), 10, 1},
        {Pts({}), 10, 0},
    };
    for (Case& c : cases) {
        CVArray<_VPoint> out;
        out.Add(_VPoint{99, 99});  // replaced, not appended to
        EXPECT_EQ(c.expected, smooth_dp(c.in, out, c.tolerance));
        ASSERT_EQ(c.expected, out.GetSize());
        if (c.expected) {
            EXPECT_EQ(c.in[0].x, out[0].x);
            EXPECT_EQ(c.in[c.in.GetSize() - 1].x, out[out.GetSize() - 1].x);
        }
    }
}

TEST(VSmoothDp, ComplexFormUsesLevelToleranceAndDropsCollapsedParts) {
    CComplexPt in;
    in.SetType(2);
    in.AddPart(Pts({{0, 0}, {100000, 10}, {200000, 0}}));  // long, nearly straight
    in.AddPart(Pts({{0, 0}, {3, 4}, {6, 0}}));               // tiny
    CComplexPt out;
    // Level 18: tolerance 50 hundredths.
    ASSERT_EQ(1, smooth_dp(in, 18, out, 0));
    EXPECT_EQ(2, out.GetType());
    ASSERT_EQ(1, out.GetPartSize()) << "the tiny part collapses";
    EXPECT_EQ(2, out.GetPart(0)->GetSize());
    ASSERT_EQ(1, smooth_dp(in, 18, out, 1));
    ASSERT_EQ(2, out.GetPartSize());
    EXPECT_EQ(2, out.GetPart(1)->GetSize()) << "first and last point kept";
    // Level 30 clamps to 22: tolerance ~3, the tiny part's bend survives.
    ASSERT_EQ(1, smooth_dp(in, 30, out, 0));
    EXPECT_EQ(3, out.GetPart(1)->GetSize());

    CComplexPt tiny;
    tiny.AddPart(Pts({{0, 0}, {1, 1}}));
    EXPECT_EQ(0, smooth_dp(tiny, 10, out, 0));
    EXPECT_TRUE(out.IsEmpty());
    CComplexPt3D out3;
    EXPECT_EQ(1, smooth_dp(in, 18, out3, 0));
    EXPECT_EQ(2000, (*out3.GetPart(0))[1].x);
}

TEST(VBezier, OneResultPerLineKeepingEndsAndFreedByCaller) {
    long before = CVMem::LiveBlocks();
    {
        CVArray<_VPointF3> a, b, c;
        for (auto p : {_VPointF3{0, 0, 0}, _VPointF3{10, 0, 0}, _VPointF3{10, 10, 0}, _VPointF3{20, 10, 0}}) a.Add(p);
        b.Add(_VPointF3{1, 1, 0});
        b.Add(_VPointF3{2, 2, 0});
        CVArray<CVArray<_VPointF3>*> in;
        in.Add(&a);
        in.Add(&b);
        for (int kind = 0; kind < 2; ++kind) {
            CVArray<CVArray<_VPointF3>*> out;
            ASSERT_EQ(1, kind ? BezierSmooth(in, out, 1.0f) : BezierSmoothEx(in, out, 1.0f));
            ASSERT_EQ(2, out.GetSize());
            const CVArray<_VPointF3>& s = *out[0];
            EXPECT_GT(s.GetSize(), a.GetSize());
            EXPECT_FLOAT_EQ(0, s[0].x);
            EXPECT_FLOAT_EQ(20, s[s.GetSize() - 1].x);
            EXPECT_FLOAT_EQ(10, s[s.GetSize() - 1].y);
            for (int i = 0; i < s.GetSize(); ++i) {
                EXPECT_GE(s[i].x, -1.0f);
                EXPECT_LE(s[i].x, 21.0f);
            }
            EXPECT_EQ(2, out[1]->GetSize()) << "short lines are copied";
            for (int i = 0; i < out.GetSize(); ++i) VDelete(out[i]);
        }
        CVArray<CVArray<_VPointF3>*> out;
        EXPECT_EQ(0, BezierSmooth(in, out, 0.0f));
        EXPECT_EQ(0, BezierSmooth(CVArray<CVArray<_VPointF3>*>(), out, 1.0f));
        EXPECT_EQ(0, out.GetSize());
    }
    EXPECT_EQ(before, CVMem::LiveBlocks());
}

TEST(VBezier, MarkListKeepsRunEndFlags) {
    CVArray<tagMarkPoint> in;
    const tagMarkPoint marks[] = {{0, 0, 0, 0}, {10, 0, 0, 0}, {10, 10, 0, 1}, {10, 10, 0, 0}, {20, 10, 0, 0}, {20, 20, 0, 1}};
    for (auto m : marks) in.Add(m);
    CVArray<tagMarkPoint> out;
    ASSERT_NE(0, BerzierSoomthSimpleLine(in, out, 2.0f));
    int ends = 0;
    for (int i = 0; i < out.GetSize(); ++i) {
        if (out[i].flag == 1) {
            ++ends;
            EXPECT_TRUE((out[i].x == 10 && out[i].y == 10) || (out[i].x == 20 && out[i].y == 20)) << i;
        }
    }
    EXPECT_EQ(2, ends);
    EXPECT_GT(out.GetSize(), in.GetSize());
    EXPECT_EQ(1, out[out.GetSize() - 1].flag);
    EXPECT_FLOAT_EQ(0, out[0].x);
    // The rounded corner stays within step of the corner point.
    for (int i = 0; i < out.GetSize(); ++i) {
        if (out[i].y > 0 && out[i].y < 10) {
            EXPECT_GE(out[i].x, 8.0f);
        }
    }
    CVArray<tagMarkPoint> one;
    one.Add(marks[0]);
    EXPECT_EQ(0, BerzierSoomthSimpleLine(one, out, 2.0f));
    EXPECT_EQ(0, BerzierSoomthSimpleLine(in, out, 0.0f));
}

TEST(VDistance, HaversineOnTheMeanSphere) {
    const double degree = 6371000.7899272 * 3.14159265358979323846 / 180.0;
    EXPECT_NEAR(degree, getDistanceByLL(116, 39, 116, 40), 1e-3);
    EXPECT_NEAR(degree, getDistanceByLL(0, 0, 1, 0), 1e-3);
    EXPECT_NEAR(degree * std::cos(60 * 3.14159265358979323846 / 180), getDistanceByLL(10, 60, 11, 60), 20.0);
    EXPECT_EQ(0.0, getDistanceByLL(116.3, 39.9, 116.3, 39.9));
    EXPECT_NEAR(degree * 180, getDistanceByLL(0, 0, 180, 0), 1e-3);
}

}  // namespace
