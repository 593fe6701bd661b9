// The line meshes of the car extension data: the strip builder, its fast
// functions, the corner smoothing and the draw keys of a reply's lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/vcarextensionlayer/CarExtensionLine.h"
#include "carext_fixture.h"

namespace carexttest {
namespace {

using _tavmo_vi::vi_map::FloatArray;
using _tavmo_vi::vi_map::IndexArray;
using _tavmo_vi::vi_map::VertexArray;

// Distance in units in the last place between two floats of one sign.
int64_t Ulps(float a, float b) {
    int32_t ia = 0, ib = 0;
    std::memcpy(&ia, &a, 4);
    std::memcpy(&ib, &b, 4);
    return std::llabs(static_cast<int64_t>(ia) - ib);
}

struct Strip {
    VertexArray v;
    FloatArray tex;
    IndexArray idx;
};

Strip Build(CCarExtensionData& d, std::vector<_VPointF3> pts, float width) {
    Strip s;
    d.ZGLCreatePolyLineCropFixedList(s.v, s.tex, s.idx, pts.data(), static_cast<unsigned>(pts.size()), 0, width, 0);
    return s;
}

// Which side of the direction (dx, dy) from p the vertex lies on.
float Side(const _VPointF3& v, const _VPointF3& p, float dx, float dy) {
    return dx * (v.y - p.y) - dy * (v.x - p.x);
}

}  // namespace

TEST(CarExtFastMath, LengthArcsineAndSineMatchTheFloat32Reference) {
    // Values of a float32 re-computation of the same steps (python struct).
    struct L {
        float dx, dy, want;
    } lengths[] = {{3, 4, 5.007768154144287f},
                   {1, 0, 1.0016957521438599f},
                   {0.001f, 0.002f, 0.0022370729129761457f},
                   {1234.5f, -987.25f, 1583.1260986328125f},
                   {-7, 24, 25.04103660583496f}};
    for (const L& c : lengths) EXPECT_LE(Ulps(c.want, carext_fast::Length(c.dx, c.dy)), 1) << c.dx << "," << c.dy;
    struct F {
        float x, want;
    } asins[] = {{0.25f, 0.2530636191368103f}, {0.5f, 0.5241041779518127f}, {-0.5f, -0.5241041779518127f},
                 {0.75f, 0.8488043546676636f}, {0.9f, 1.1210596561431885f}, {1.0f, 1.52202308177948f}},
      sines[] = {{0.5f, 0.4793289303779602f}, {1.0f, 0.8421676158905029f}, {-1.0f, -0.8421676158905029f},
                 {2.5f, 0.5988864302635193f}, {-2.0f, -0.9097957611083984f}};
    for (const F& c : asins) EXPECT_LE(Ulps(c.want, carext_fast::ArcSin(c.x)), 1) << c.x;
    for (const F& c : sines) EXPECT_LE(Ulps(c.want, carext_fast::Sin(c.x)), 1) << c.x;
    EXPECT_EQ(0.0f, carext_fast::ArcSin(0.0f));
    EXPECT_NEAR(carext_fast::kHalfPi - 1.52202308177948f, carext_fast::ArcCos(1.0f), 1e-6f);
}

using CarExtStrip = CarExtFixture;

TEST_F(CarExtStrip, TwoPointLineGivesOriginStartPairAndEndPair) {
    Strip s = Build(*data, {{100, 200, 3}, {110, 200, 3}}, 4.0f);
    ASSERT_EQ(5, s.v.GetSize());
    EXPECT_EQ(100.0f, s.v[0].x);
    EXPECT_EQ(200.0f, s.v[0].y);
    EXPECT_EQ(3.0f, s.v[0].z);
    const float tex[] = {0, 0, 0, 0.5f, 1, 0.5f, 0, 0.1f, 1, 0.1f};
    ASSERT_EQ(10, s.tex.GetSize());
    for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(tex[i], s.tex[i]) << i;
    const unsigned short idx[] = {2, 1, 3, 2, 3, 4};
    ASSERT_EQ(6, s.idx.GetSize());
    for (int i = 0; i < 6; ++i) EXPECT_EQ(idx[i], s.idx[i]) << i;
    // Relative to the origin, half the width to each side (the fast length is 0.2 % long).
    const _VPointF3 want[] = {{0, -2, 0}, {0, 2, 0}, {10, -2, 0}, {10, 2, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(want[i].x, s.v[i + 1].x, 0.01f) << i;
        EXPECT_NEAR(want[i].y, s.v[i + 1].y, 0.01f) << i;
        EXPECT_EQ(0.0f, s.v[i + 1].z);
    }
    // A second line in the same arrays is stored against the same origin.
    std::vector<_VPointF3> more = {{120, 200, 3}, {130, 200, 3}};
    data->ZGLCreatePolyLineCropFixedList(s.v, s.tex, s.idx, more.data(), 2, 0, 4.0f, 0);
    ASSERT_EQ(9, s.v.GetSize());
    EXPECT_NEAR(20.0f, s.v[5].x, 0.01f);
    EXPECT_EQ(8, s.idx[s.idx.GetSize() - 1]);
}

TEST_F(CarExtStrip, GentleBendsMitreOnePairSharpBendsSplitIntoTwo) {
    const float h = 2.0f;
    struct Case {
        float turnDeg;
        int vertices;
    } cases[] = {{0, 7}, {60, 7}, {-60, 7}, {120, 9}, {-120, 9}};
    for (const Case& c : cases) {
        const float t = c.turnDeg * 3.14159265f / 180.0f;
        std::vector<_VPointF3> pts = {{0, 0, 0}, {10, 0, 0}, {10 + 10 * std::cos(t), 10 * std::sin(t), 0}};
        Strip s = Build(*data, pts, 2 * h);
        ASSERT_EQ(c.vertices, s.v.GetSize()) << c.turnDeg;
        for (int i = 0; i < s.idx.GetSize(); ++i) ASSERT_LT(s.idx[i], s.v.GetSize()) << c.turnDeg;
        // Every pair keeps the right side first: the strip never twists.
        // (The first half of the pairs is checked against the incoming
        // direction, the rest against the outgoing one.)
        const int pairs = (s.v.GetSize() - 1) / 2;
        for (int p = 1; p + 1 < s.v.GetSize(); p += 2) {
            const _VPointF3 mid{(s.v[p].x + s.v[p + 1].x) / 2, (s.v[p].y + s.v[p + 1].y) / 2, 0};
            const bool out = (p - 1) / 2 >= pairs / 2 + (pairs % 2);
            const float dx = out ? std::cos(t) : 1.0f, dy = out ? std::sin(t) : 0.0f;
            EXPECT_LT(Side(s.v[p], mid, dx, dy), 0.0f) << c.turnDeg << " pair " << p;
        }
        if (c.vertices == 7) {
            // The mitre pair stands h / cos(turn / 2) from the bend.
            const float off = std::hypot(s.v[3].x - 10, s.v[3].y);
            EXPECT_NEAR(h / std::cos(t / 2), off, 0.05f * h) << c.turnDeg;
        }
    }
}

TEST_F(CarExtStrip, EveryBendOfALongLineGetsItsOwnPairs) {
    // 200 points 10 apart, turning at each interior point by the next angle
    // of the table: gentle bends (one mitred pair h / cos(turn / 2) out) and
    // sharp ones (two pairs h out), on and across every run of 64 points.
    const float turns[] = {0, 30, -45, 120, -150, 60, -110, 10, 75, -20, 105, 0, -60};
    const float h = 3.0f;
    std::vector<_VPointF3> pts = {{0, 0, 0}};
    std::vector<float> turnAt(1, 0.0f);
    double heading = 0.0;
    for (int i = 1; i < 200; ++i) {
        pts.push_back({pts.back().x + 10 * static_cast<float>(std::cos(heading)),
                       pts.back().y + 10 * static_cast<float>(std::sin(heading)), 0});
        const float t = turns[(i * 7) % 13];
        turnAt.push_back(t);
        heading += t * 3.14159265358979 / 180.0;
    }
    Strip s = Build(*data, pts, 2 * h);
    int v = 3;  // the origin and the start pair
    for (size_t i = 1; i + 1 < pts.size(); ++i) {
        const bool gentle = std::fabs(turnAt[i]) < 90.0f;
        const float want = gentle ? h / std::cos(turnAt[i] * 3.14159265f / 360.0f) : h;
        for (int pair = 0; pair < (gentle ? 1 : 2); ++pair, v += 2) {
            ASSERT_LT(v + 1, s.v.GetSize()) << i;
            const _VPointF3 &a = s.v[v], &b = s.v[v + 1];
            EXPECT_NEAR(pts[i].x, (a.x + b.x) / 2, 1e-3f) << i;
            EXPECT_NEAR(pts[i].y, (a.y + b.y) / 2, 1e-3f) << i;
            EXPECT_NEAR(want, std::hypot(a.x - b.x, a.y - b.y) / 2, 0.03f * want) << i << " turn " << turnAt[i];
        }
    }
    EXPECT_EQ(v + 2, s.v.GetSize());
    for (int i = 0; i < s.idx.GetSize(); ++i) ASSERT_LT(s.idx[i], s.v.GetSize());
}

TEST(CarExtSmooth, ShortAndStraightLinesKeepTheirPoints) {
    auto line = [](std::vector<std::vector<_VPoint3>> parts) {
        CComplexPt3D l;
        l.SetType(2);
        for (auto& p : parts) {
            CVArray<_VPoint3> a;
            for (auto& q : p) a.Add(q);
            l.AddPart(a);
        }
        return l;
    };
    auto same = [](const std::vector<_VPointF3>& got, const std::vector<_VPointF3>& want) {
        ASSERT_EQ(want.size(), got.size());
        for (size_t i = 0; i < want.size(); ++i) EXPECT_TRUE(Utils::PF3Equal(want[i], got[i])) << i;
    };
    // Shorter than 0.3 x tol, even with a corner.
    same(Smooth(line({{{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}}), 100.0f), {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
    // Straight, with a repeated point.
    same(Smooth(line({{{0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {200, 0, 0}, {300, 0, 0}}}), 10.0f),
         {{0, 0, 0}, {100, 0, 0}, {200, 0, 0}, {300, 0, 0}});
    // A second part starting 0.005 x tol from the first's end is joined without that point...
    same(Smooth(line({{{0, 0, 0}, {1000, 0, 0}}, {{1005, 0, 0}, {2000, 0, 0}}}), 1000.0f),
         {{0, 0, 0}, {1000, 0, 0}, {2000, 0, 0}});
    // ...one 0.02 x tol away keeps it.
    EXPECT_EQ(4u, Smooth(line({{{0, 0, 0}, {1000, 0, 0}}, {{1020, 0, 0}, {2000, 0, 0}}}), 1000.0f).size());
}

TEST(CarExtSmooth, ARightAngleIsRoundedByABezierCorner) {
    CComplexPt3D l;
    l.SetType(2);
    CVArray<_VPoint3> a;
    for (_VPoint3 q : {_VPoint3{5000, 7000, 0}, _VPoint3{5100, 7000, 0}, _VPoint3{5100, 7000, 0},
                       _VPoint3{5100, 7100, 0}})
        a.Add(q);
    l.AddPart(a);
    const std::vector<_VPointF3> got = Smooth(l, 10.0f);
    // The walk: the start, the point tol before the corner, the curve over
    // (90, 0), (100, 0), (100, 10) at t 0.25, 0.5, 0.75, its end, the last point.
    const std::vector<_VPointF3> want = {{5000, 7000, 0},       {5090, 7000, 0},    {5094.375f, 7000.625f, 0},
                                         {5097.5f, 7002.5f, 0}, {5099.375f, 7005.625f, 0}, {5100, 7010, 0},
                                         {5100, 7100, 0}};
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(want[i].x, got[i].x, 0.1f) << i;
        EXPECT_NEAR(want[i].y, got[i].y, 0.1f) << i;
    }
    for (size_t i = 1; i < got.size(); ++i) EXPECT_FALSE(Utils::PF3Equal(got[i - 1], got[i])) << i;
    // The corner itself is cut.
    for (const _VPointF3& p : got) EXPECT_FALSE(Utils::PF3Equal(p, {5100, 7000, 0}));
}

TEST(CarExtSmooth, ManyPointsWithinTolOfACornerStayFinite) {
    CComplexPt3D l;
    l.SetType(2);
    CVArray<_VPoint3> a;
    a.Add(_VPoint3{0, 0, 0});
    a.Add(_VPoint3{1000, 0, 0});
    for (int i = 1; i <= 400; ++i) a.Add(_VPoint3{1000 + (i % 2), i, 0});  // a dense zigzag up
    a.Add(_VPoint3{1000, 5000, 0});
    l.AddPart(a);
    const std::vector<_VPointF3> got = Smooth(l, 500.0f);
    ASSERT_GE(got.size(), 2u);
    for (const _VPointF3& p : got) {
        ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
        EXPECT_GE(p.x, -1.0f);
        EXPECT_LE(p.x, 1002.0f);
    }
    EXPECT_TRUE(Utils::PF3Equal(got.back(), {1000, 5000, 0}));
}

class CarExtLines : public CarExtFixture {
protected:
    void SetUp() override {
        CarExtFixture::SetUp();
        style->AddLine(800, 0xFF0000FFu, 6);         // red
        style->AddLine(801, 0x80FF0000u, 9);         // blue, half alpha
        style->AddLine(802, 0xFF00FF00u, 8, 810);    // textured
        style->AddLine(803, 0xFFFFFFFFu, 10, 811);
        style->AddLine(804, 0xFF00FF00u, 8, 810);    // focus without texture
        Icon(810, 8, 32, 0x00FF00FFu);
        Icon(811, 8, 32, 0xFFFFFFFFu);
        Icon(772, 8, 8, 0x0000FFFFu);
    }

    static std::string LineGeo(const std::vector<std::pair<double, double>>& pts) {
        std::string s = "{\"type\":2,\"parts\":[[";
        for (size_t i = 0; i < pts.size(); ++i) {
            if (i) s += ",";
            s += std::to_string(static_cast<long long>((kCx + pts[i].first) * 100)) + "," +
                 std::to_string(static_cast<long long>((kCy + pts[i].second) * 100));
        }
        return s + "]]}";
    }
    static Entry Line(int nst, int fst, const std::vector<std::pair<double, double>>& pts) {
        Entry e;
        e.ty = 2;
        e.nst = nst;
        e.fst = fst;
        e.geo = LineGeo(pts);
        return e;
    }

    // Every key's range exists and its indices are whole triangles inside it;
    // the keys of each range together cover its indices exactly once.
    void ExpectKeysCoverTheMesh() {
        const auto& ranges = data->LineRanges();
        std::vector<int> covered(ranges.size(), 0);
        for (int i = 0; i < data->NormalKeys().GetSize(); ++i) {
            const tagDrawKey& k = data->NormalKeys()[i];
            const tagDrawKey& f = data->FocusKeys()[i];
            EXPECT_EQ(k.nFirstVertex, f.nFirstVertex);
            EXPECT_EQ(k.nVertexCount, f.nVertexCount);
            if (k.nVertexCount == 0) continue;
            ASSERT_LT(static_cast<size_t>(k.nParam1), ranges.size());
            const CarExtLineRange& r = ranges[k.nParam1];
            EXPECT_EQ(covered[k.nParam1], k.nFirstVertex) << i;
            EXPECT_EQ(0, k.nVertexCount % 3);
            EXPECT_LE(k.nFirstVertex + k.nVertexCount, r.indices.GetSize());
            covered[k.nParam1] = k.nFirstVertex + k.nVertexCount;
        }
        for (size_t r = 0; r < ranges.size(); ++r) {
            EXPECT_EQ(ranges[r].indices.GetSize(), covered[r]) << r;
            EXPECT_EQ(ranges[r].vertices.GetSize() * 2, ranges[r].texCoords.GetSize());
            for (int i = 0; i < ranges[r].indices.GetSize(); ++i)
                ASSERT_LT(ranges[r].indices[i], ranges[r].vertices.GetSize()) << r;
        }
    }
};

TEST_F(CarExtLines, PlainAndTexturedLinesGetKeysOverExactlyTheirTriangles) {
    Set(Reply({Line(800, 801, {{0, 0}, {100, 0}, {100, 80}}), Line(802, 803, {{-50, 10}, {-10, 40}, {30, 10}})}),
        Status(18.0f, 0));
    ASSERT_EQ(2, data->NormalKeys().GetSize());
    ASSERT_EQ(1u, data->LineRanges().size());
    ExpectKeysCoverTheMesh();
    const tagDrawKey& plain = data->NormalKeys()[0];
    EXPECT_EQ(0, plain.nFirstVertex);
    EXPECT_GT(plain.nVertexCount, 0);
    EXPECT_FLOAT_EQ(1.0f, plain.fRed);
    EXPECT_FLOAT_EQ(0.0f, plain.fBlue);
    EXPECT_FLOAT_EQ(1.0f, plain.fAlpha);
    EXPECT_TRUE(plain.strTexKey.IsEmpty());
    const tagDrawKey& plainFocus = data->FocusKeys()[0];
    EXPECT_FLOAT_EQ(1.0f, plainFocus.fBlue);
    EXPECT_NEAR(128.0f / 255.0f, plainFocus.fAlpha, 1e-6f);
    EXPECT_FLOAT_EQ(9.0f, plainFocus.fWidth);
    const tagDrawKey& tex = data->NormalKeys()[1];
    EXPECT_GT(tex.nVertexCount, 0);
    EXPECT_EQ(CVString("s810.png"), tex.strTexKey);
    EXPECT_EQ(CVString("s811.png"), tex.strTexKey2);
    const CGeoElement3D& e = data->GetData()->m_elements[1];
    EXPECT_EQ(CVString("s810.png"), e.m_attr.m_strText);
    EXPECT_EQ(CVString("s811.png"), e.m_attr.m_strText2);
    ASSERT_EQ(2, data->VertexMarks().GetSize());
    EXPECT_LT(data->VertexMarks()[0], data->VertexMarks()[1]);
    EXPECT_EQ(data->LineRanges()[0].vertices.GetSize(), data->VertexMarks()[1]);
    EXPECT_EQ(1, Count("s810.png"));
    EXPECT_EQ(1, Count("s811.png"));
    EXPECT_EQ(1, Count("s772.png"));
    // A second reply holds no more; Release gives every line texture back.
    Set(Reply({Line(802, 803, {{-50, 10}, {30, 10}})}), Status(18.0f, 0));
    EXPECT_EQ(1, Count("s810.png"));
    EXPECT_EQ(1, Count("s772.png"));
    data->Release();
    EXPECT_EQ(0, Count("s810.png"));
    EXPECT_EQ(0, Count("s811.png"));
    EXPECT_EQ(0, Count("s772.png"));
    EXPECT_TRUE(data->LineRanges().empty());
    EXPECT_EQ(0, data->NormalKeys().GetSize());
}

TEST_F(CarExtLines, AMissingStyleStopsTheLoopAndAMissingFocusTextureBuildsNothing) {
    Set(Reply({Line(800, 801, {{0, 0}, {100, 0}}), Line(800, 999, {{0, 20}, {100, 20}}),
               Line(800, 801, {{0, 40}, {100, 40}})}),
        Status(18.0f, 0));
    ASSERT_EQ(1, data->NormalKeys().GetSize());
    EXPECT_EQ(1, data->VertexMarks().GetSize());
    EXPECT_EQ(0, Count("s772.png"));
    ExpectKeysCoverTheMesh();
    // Focus style 801 has no texture: the textured element keeps no triangles.
    Set(Reply({Line(804, 801, {{0, 0}, {100, 0}})}), Status(18.0f, 0));
    ASSERT_EQ(1, data->NormalKeys().GetSize());
    EXPECT_EQ(0, data->NormalKeys()[0].nVertexCount);
    EXPECT_TRUE(data->GetData()->m_elements[0].m_attr.m_strText2.IsEmpty());
    data->Release();
    EXPECT_EQ(0, Count("s810.png"));
}

TEST_F(CarExtLines, ALongLineContinuesInNewRangesWithoutWrappingIndices) {
    // 70,000 points jumping up to 400 units across every 50 (scattered
    // heights keep the simplification from a quadratic run): most stay.
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < 70000; ++i) pts.push_back({i * 50.0 - 1.0e6, ((i * 7919) % 401) * 1.0});
    for (int nst : {800, 802}) {
        Set(Reply({Line(nst, nst + 1, pts)}), Status(18.0f, 0));
        ASSERT_GE(data->LineRanges().size(), 2u) << nst;
        for (const CarExtLineRange& r : data->LineRanges()) {
            EXPECT_LE(r.vertices.GetSize(), 65535);
            EXPECT_GT(r.indices.GetSize(), 0);
        }
        ExpectKeysCoverTheMesh();
        EXPECT_GE(data->NormalKeys().GetSize(), 2);
    }
}

}  // namespace carexttest
