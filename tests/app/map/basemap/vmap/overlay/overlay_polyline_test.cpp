#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/map/basemap/vmap/MapStatus.h"
#include "app/map/basemap/vmap/overlay/OverlayPolyline.h"
#include "app/map/basemap/vmap/overlay/SDKLayer.h"

using namespace _tavmo_framework;

namespace {

const CVString Str(const char* s) { return CVString(s); }

CVArray<double> List(const std::vector<double>& v) {
    CVArray<double> a;
    for (double d : v) a.Add(d);
    return a;
}

template <class T>
struct Owned {
    T* m = nullptr;
    explicit Owned(int type) : m(static_cast<T*>(CSDKLayer::GenerateItemInstance(static_cast<EOverlayType>(type)))) {}
    ~Owned() { _tavmo_vi::VDelete(m); }
    T* operator->() { return m; }
};

TEST(OverlayPolylineRuns, EqualTextureValuesMakeOneRun) {
    Owned<CSDKLayerDataModelPolyline> line(kOverlayPolyline);
    CVArray<_VDPoint3> pts;
    for (int i = 0; i < 6; ++i) pts.Add(_VDPoint3{i * 10.0, 0, 0});
    CVArray<float, float> values, runValues;
    for (float v : {0.f, 0.f, 1.f, 1.f, 0.f}) values.Add(v);
    line->DevideWithTextureIndex(pts, values, runValues);
    ASSERT_EQ(line->runs.GetSize(), 3);
    const int first[3] = {0, 2, 4}, last[3] = {2, 4, 5};
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(line->runs[r][0].x, first[r] * 10.0) << r;
        EXPECT_EQ(line->runs[r][line->runs[r].GetSize() - 1].x, last[r] * 10.0) << r;
    }
    ASSERT_EQ(runValues.GetSize(), 3);
    EXPECT_EQ(runValues[1], 1.f);
    EXPECT_EQ(runValues[2], 0.f);
    const int flags[6] = {0, 0, 1, 0, 1, 1};
    ASSERT_EQ(line->mark_points.GetSize(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(line->mark_points[i].flag, flags[i]) << i;

    // A negative texture starting a run falls back to the first value.
    Owned<CSDKLayerDataModelPolyline> neg(kOverlayPolyline);
    CVArray<float, float> nv, nr;
    for (float v : {2.f, -1.f}) nv.Add(v);
    CVArray<_VDPoint3> three;
    for (int i = 0; i < 3; ++i) three.Add(_VDPoint3{double(i), 0, 0});
    neg->DevideWithTextureIndex(three, nv, nr);
    ASSERT_EQ(nr.GetSize(), 2);
    EXPECT_EQ(nr[1], 2.f);
}

TEST(OverlayArc, ThreePointsGiveCentreSweepAndPoints) {
    CVBundle b;
    b.SetInt(Str("type"), kOverlayArc);
    b.SetDoubleArray(Str("x_array"), List({0, 1, 2}));
    b.SetDoubleArray(Str("y_array"), List({0, 1, 0}));
    CMapStatus status;
    Owned<CSDKLayerDataModelArc> arc(kOverlayArc);
    arc->InitFromBundle(b, status);
    EXPECT_NEAR(arc->center.x, 1.f, 1e-6);
    EXPECT_NEAR(arc->center.y, 0.f, 1e-6);
    EXPECT_EQ(arc->clockwise, 1);
    EXPECT_EQ(arc->segment_count, 179);
    EXPECT_EQ(arc->draw_points.GetSize(), 180);
    EXPECT_TRUE(arc->IsUsable());

    // Collinear or coincident points: a straight stroke from the first.
    for (const auto& ys : std::vector<std::vector<double>>{{0, 1, 2}, {0, 0, 0}}) {
        CVBundle c;
        c.SetInt(Str("type"), kOverlayArc);
        c.SetDoubleArray(Str("x_array"), List({0, 1, 2}));
        c.SetDoubleArray(Str("y_array"), List(ys));
        Owned<CSDKLayerDataModelArc> line(kOverlayArc);
        line->InitFromBundle(c, status);
        EXPECT_EQ(line->segment_count, 0);
        ASSERT_EQ(line->draw_points.GetSize(), 3);
        EXPECT_EQ(line->draw_points[2].x, 2.f);
        EXPECT_EQ(line->center.x, 0.f);
    }

    CVBundle two;
    two.SetInt(Str("type"), kOverlayArc);
    two.SetDoubleArray(Str("x_array"), List({0, 1}));
    two.SetDoubleArray(Str("y_array"), List({0, 1}));
    Owned<CSDKLayerDataModelArc> shortArc(kOverlayArc);
    shortArc->InitFromBundle(two, status);
    EXPECT_FALSE(shortArc->IsUsable());
}

TEST(OverlayPolylineLevels, GeometryIsKeptWhileTheRoundedLevelStays) {
    struct Case {
        float level;
        int rounded;
    } cases[] = {{15.5f, 16}, {-0.5f, -1}, {15.49f, 15}, {14.5f, 15}};
    for (const Case& c : cases) EXPECT_EQ(RoundOverlayLevel(c.level), c.rounded) << c.level;

    CVBundle b;
    b.SetInt(Str("type"), kOverlayPolyline);
    b.SetDoubleArray(Str("x_array"), List({0, 10, 20}));
    b.SetDoubleArray(Str("y_array"), List({0, 5, 0}));
    CMapStatus status;
    Owned<CSDKLayerDataModelPolyline> master(kOverlayPolyline);
    master->InitFromBundle(b, status);
    status.level = 15.f;
    Owned<CSDKLayerDataModelPolyline> first(kOverlayPolyline);
    first->Copy(master.m, status);
    ASSERT_EQ(first->draw_points.GetSize(), 3);
    EXPECT_EQ(master->draw_level, 15);
    // A mark in the kept geometry shows whether a copy rebuilt it.
    master->draw_points.Add(_VDPoint3{99, 99, 0});
    status.level = 15.49f;
    Owned<CSDKLayerDataModelPolyline> same(kOverlayPolyline);
    same->Copy(master.m, status);
    EXPECT_EQ(same->draw_points.GetSize(), 4);
    status.level = 16.f;
    Owned<CSDKLayerDataModelPolyline> next(kOverlayPolyline);
    next->Copy(master.m, status);
    EXPECT_EQ(next->draw_points.GetSize(), 3);
    EXPECT_EQ(master->draw_level, 16);
}

TEST(OverlayPolylineLevels, ViewRectangleAndLongLines) {
    CVArray<_VDPoint3> quad = CreatRectangularWith(CVRect(0, 100, 100, 0), 3);
    ASSERT_EQ(quad.GetSize(), 4);
    const double corners[8] = {-130, 230, -130, -130, 230, -130, 230, 230};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(quad[i].x, corners[2 * i], 1e-3) << i;
        EXPECT_NEAR(quad[i].y, corners[2 * i + 1], 1e-3) << i;
    }
    EXPECT_NEAR(CreatRectangularWith(CVRect(0, 100, 100, 0), 25)[0].x, -650, 1e-3);
    EXPECT_TRUE(isRectangularIncludePt(quad, _VDPoint3{0, 0, 0}));
    EXPECT_FALSE(isRectangularIncludePt(quad, _VDPoint3{300, 0, 0}));

    for (int n : {4999, 5000}) {
        CVBundle b;
        b.SetInt(Str("type"), kOverlayPolyline);
        CVArray<double> xs, ys;
        for (int i = 0; i < n; ++i) {
            xs.Add(i * 10.0);
            ys.Add(0);
        }
        b.SetDoubleArray(Str("x_array"), xs);
        b.SetDoubleArray(Str("y_array"), ys);
        CMapStatus status;
        status.level = 18;
        // A view around x 20,000 to 20,100.
        status.geoBound[0] = CVPoint(20000, 100);
        status.geoBound[1] = CVPoint(20100, 100);
        status.geoBound[2] = CVPoint(20100, -100);
        status.geoBound[3] = CVPoint(20000, -100);
        Owned<CSDKLayerDataModelPolyline> master(kOverlayPolyline);
        master->InitFromBundle(b, status);
        EXPECT_EQ(master->IsLong(), n == 5000);
        Owned<CSDKLayerDataModelPolyline> copy(kOverlayPolyline);
        copy->Copy(master.m, status);
        if (n == 4999) {
            EXPECT_EQ(copy->draw_points.GetSize(), n);
        } else {
            // The stretch near the enlarged view, five points more each side.
            EXPECT_GT(copy->draw_points.GetSize(), 10);
            EXPECT_LT(copy->draw_points.GetSize(), 200);
            EXPECT_LT(copy->draw_points[0].x, 20000 - 480 * 1.0);
        }
    }

    // Ten points or fewer are never narrowed.
    CVArray<_VDPoint3> few;
    for (int i = 0; i < 10; ++i) few.Add(_VDPoint3{i * 1000.0, 0, 0});
    int begin = 0, end = 9;
    DetectionBidirectionalIndexs(few, 10, begin, end, quad, CVRect(0, 100, 100, 0));
    EXPECT_EQ(begin, 0);
    EXPECT_EQ(end, 9);
}

}  // namespace
