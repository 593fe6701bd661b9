#include <gtest/gtest.h>

#include "vi/vos/VBundle.h"
#include "vi/vos/VGeometry.h"

namespace {

TEST(VRect, OperationsAgreeInBothOrientations) {
    // The same area as a y-down screen rectangle and a y-up map rectangle.
    const CVRect screen(10, 20, 110, 70);
    const CVRect map(10, 70, 110, 20);
    for (const CVRect& r : {screen, map}) {
        EXPECT_EQ(100, r.Width());
        EXPECT_EQ(50, r.Height());
        EXPECT_FALSE(r.IsRectEmpty());
        struct {
            int x, y;
            bool in;
        } pts[] = {{10, 20, true}, {109, 69, true}, {110, 40, false}, {50, 70, false}, {9, 40, false}, {50, 19, false}};
        for (auto p : pts) EXPECT_EQ(p.in, r.PtInRect(p.x, p.y)) << p.x << "," << p.y << " top=" << r.top;
        EXPECT_EQ(CVPoint(60, 45), r.CenterPoint());
        EXPECT_TRUE(r.IsIntersect(CVRect(100, 60, 200, 100)));
        EXPECT_TRUE(r.IsIntersect(CVRect(100, 100, 200, 60))) << "mixed orientations";
        EXPECT_FALSE(r.IsIntersect(CVRect(110, 20, 200, 70))) << "touching edges";
        EXPECT_FALSE(CVRect::IsIntersect(&r, nullptr));

        CVRect g = r;
        g.InflateRect(5, 3);
        EXPECT_EQ(110, g.Width());
        EXPECT_EQ(56, g.Height());
        EXPECT_TRUE(g.PtInRect(7, 18));
        g.DeflateRect(5, 3);
        EXPECT_EQ(r, g);
        g.InflateRect(-60, 0);
        EXPECT_TRUE(g.IsRectEmpty()) << "negative amounts shrink";
    }
    EXPECT_TRUE(CVRect(0, 5, 10, 5).IsRectEmpty());
    EXPECT_TRUE(CVRect(10, 0, 10, 5).IsRectEmpty());
    EXPECT_TRUE(CVRect().IsRectEmpty());

    CVRect n(110, 70, 10, 20);
    n.NormalizeRect();
    EXPECT_EQ(screen, n);
    CVRect s = map;
    s.SwapTopBottom();
    EXPECT_EQ(screen, s);
}

TEST(VRect, UnionAndLineTests) {
    CVRect u;
    u.UnionRect(CVRect(0, 10, 5, 0), CVRect(3, 20, 8, 2));
    EXPECT_EQ(CVRect(0, 20, 8, 0), u) << "keeps the y-up orientation";
    u.UnionRect(CVRect(), CVRect(1, 2, 3, 4));
    EXPECT_EQ(CVRect(1, 2, 3, 4), u);

    const CVRect r(0, 0, 100, 100);
    struct {
        _VPoint a, b;
        bool hit;
    } lines[] = {
        {{-10, 50}, {110, 50}, true},   // crosses
        {{10, 10}, {20, 20}, true},     // inside
        {{-10, -10}, {-1, 200}, false}, // left of it
        {{-10, 10}, {10, -10}, true},   // cuts the corner
        {{100, 100}, {150, 150}, true}, // touches the corner
        {{101, 0}, {200, 100}, false},
    };
    for (auto l : lines) EXPECT_EQ(l.hit, r.LineInRect(l.a, l.b)) << l.a.x << "," << l.a.y;
}

CComplexPt Line(std::initializer_list<_VPoint> pts, int type = 2) {
    CVArray<_VPoint> a;
    for (auto p : pts) a.Add(p);
    return CComplexPt(a, type);
}

TEST(VComplexPt, JsonTextRoundTripAndServiceForm) {
    CComplexPt pt = Line({{1, 2}, {-300, 400000}});
    CVArray<_VPoint> second;
    second.Add(_VPoint{7, 8});
    pt.AddPart(second);
    CVString json;
    ASSERT_EQ(1, CComplexPt::ComplexPtToJson(pt, json));
    EXPECT_TRUE(json == "{\"type\":2,\"parts\":[[1,2,-300,400000],[7,8]]}");
    CComplexPt back;
    ASSERT_EQ(1, CComplexPt::JsonToComplexPt(json, back));
    EXPECT_TRUE(back == pt);
    CComplexPt viaMember;
    EXPECT_EQ(1, viaMember.JsonToComplexPt(&json));
    EXPECT_TRUE(viaMember == pt);

    CComplexPt svc;
    ASSERT_EQ(1, CComplexPt::JsonToComplexPt(CVString("1|2.5,-2.5;3,4"), svc));
    EXPECT_EQ(1, svc.GetType());
    ASSERT_EQ(2, svc.GetPart(0)->GetSize());
    EXPECT_EQ(3, (*svc.GetPart(0))[0].x);
    EXPECT_EQ(-3, (*svc.GetPart(0))[0].y);

    const char* bad[] = {"", "{}", "{\"type\":2,\"parts\":[[1,2,3]]}", "{\"parts\":[[1,\"a\"]]}", "x|1,2", "1|1;2", "{\"type\":2,\"parts\":[[1,2]]",
                         "{\"type\":1,\"parts\":[[1e20,0]]}"};
    for (const char* t : bad) {
        CComplexPt out = pt;
        EXPECT_EQ(0, CComplexPt::JsonToComplexPt(CVString(t), out)) << t;
        EXPECT_EQ(0, out.GetPartSize()) << t;
    }
    CVString empty("stale");
    EXPECT_EQ(0, CComplexPt::ComplexPtToJson(CComplexPt(), empty));
    EXPECT_TRUE(empty.IsEmpty());
}

TEST(VComplexPt, DoubleArrayAndBundleForms) {
    CVArray<double> v;
    for (double d : {0.0, 0.0, 0.0, 0.0, 0.0, 100.0, 200.0, 1.0, -1.0, 0.5, 0.25}) v.Add(d);
    CComplexPt pt;
    ASSERT_EQ(1, CComplexPt::DoubleArrToComplexPt(v, pt));
    EXPECT_EQ(2, pt.GetType());
    ASSERT_EQ(3, pt.GetPart(0)->GetSize());
    const _VPoint expect[] = {{10000, 20000}, {10100, 19900}, {10150, 19925}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(expect[i].x, (*pt.GetPart(0))[i].x);
        EXPECT_EQ(expect[i].y, (*pt.GetPart(0))[i].y);
    }
    v.SetSize(6);
    EXPECT_EQ(0, CComplexPt::DoubleArrToComplexPt(v, pt)) << "six numbers are not enough";
    EXPECT_TRUE(pt.IsEmpty());
    v.SetSize(8);
    EXPECT_EQ(0, CComplexPt::DoubleArrToComplexPt(v, pt)) << "odd coordinate count";

    CVBundle sgeo;
    sgeo.SetInt("type", 3);
    CVBundle part;
    CVArray<double> pts;
    for (double d : {1.0, 2.0, 3.0, 4.0}) pts.Add(d);
    part.SetDoubleArray("pts", pts);
    CVArray<CVBundle> parts;
    parts.Add(part);
    sgeo.SetBundleArray("parts", parts);
    ASSERT_EQ(1, CComplexPt::SGeoToComplexPt(sgeo, pt));
    EXPECT_EQ(3, pt.GetType());
    EXPECT_EQ(2, pt.GetPointCount());
    EXPECT_EQ(0, CComplexPt::SGeoToComplexPt(CVBundle(), pt));
}

TEST(VComplexPt, AssignmentTo3DConvertsHundredthsToWholeUnits) {
    CComplexPt pt = Line({{12345, -150}, {99, 100}});
    CComplexPt3D p3;
    p3 = pt;
    EXPECT_EQ(2, p3.GetType());
    ASSERT_EQ(1, p3.GetPartSize());
    const CVArray<_VPoint3>& a = *p3.GetPart(0);
    EXPECT_EQ(123, a[0].x);
    EXPECT_EQ(-1, a[0].y) << "truncates toward zero";
    EXPECT_EQ(0, a[1].x);
    EXPECT_EQ(1, a[1].y);
    EXPECT_EQ(0, a[0].z);
    EXPECT_EQ(1, p3.InsertPoint(0, 1, _VPoint3{5, 6, 7}));
    EXPECT_EQ(5, (*p3.GetPart(0))[1].x);
    EXPECT_EQ(3, p3.GetPointCount());
    EXPECT_EQ(0, p3.InsertPoint(5, 0, _VPoint3{}));
    EXPECT_EQ(nullptr, p3.GetPart(3));
}

}  // namespace
