// Wide-line strips and CPU outlines of polylines.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/map/basemap/drawobj/ShapeAlgorithm.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

struct Vertex {
    float x, y, w, nx, ny, side;
};

std::vector<Vertex> Zip(const std::vector<_VPointF4>& v, const std::vector<_VPointF3>& n) {
    EXPECT_EQ(v.size(), n.size());
    std::vector<Vertex> out;
    for (size_t i = 0; i < v.size() && i < n.size(); ++i) out.push_back({v[i].x, v[i].y, v[i].w, n[i].x, n[i].y, n[i].z});
    return out;
}

void ExpectVertices(const std::vector<Vertex>& want, const std::vector<Vertex>& got, const std::string& what) {
    ASSERT_EQ(want.size(), got.size()) << what;
    for (size_t i = 0; i < want.size(); ++i) {
        const Vertex& a = want[i];
        const Vertex& b = got[i];
        const std::string at = what + " vertex " + std::to_string(i + 1);
        EXPECT_NEAR(a.x, b.x, 1e-4) << at;
        EXPECT_NEAR(a.y, b.y, 1e-4) << at;
        EXPECT_NEAR(a.w, b.w, 1e-4) << at;
        EXPECT_NEAR(a.nx, b.nx, 1e-6) << at;
        EXPECT_NEAR(a.ny, b.ny, 1e-6) << at;
        EXPECT_EQ(a.side, b.side) << at;
    }
}

std::vector<_VPointF3> F(const std::vector<std::pair<float, float>>& xy) {
    std::vector<_VPointF3> p;
    for (const auto& q : xy) p.push_back(_VPointF3{q.first, q.second, 0.0f});
    return p;
}

std::vector<_VPointS3> S(const std::vector<std::pair<int, int>>& xy) {
    std::vector<_VPointS3> p;
    for (const auto& q : xy) p.push_back(_VPointS3{static_cast<int16_t>(q.first), static_cast<int16_t>(q.second), 7});
    return p;
}

// The three-point example: the ten vertices, float and 16-bit alike.
const std::vector<Vertex> kCorner = {
    {0, 0, 0, 0, 1, 1},     {0, 0, 0, 0, 1, 1},     {0, 0, 0, 0, -1, -1},  {10, 0, 10, 0, 1, 1},
    {10, 0, 10, 0, -1, -1}, {10, 0, 10, -1, 0, 1},  {10, 0, 10, 1, 0, -1}, {10, 10, 20, -1, 0, 1},
    {10, 10, 20, 1, 0, -1}, {10, 10, 20, 1, 0, -1},
};

TEST(TrangleLine, StripTableFloatAndShort) {
    std::vector<_VPointF4> v;
    std::vector<_VPointF3> n;
    const auto corner = F({{0, 0}, {10, 0}, {10, 10}});
    EXPECT_EQ(0, CShapeAlgorithm::TrangleLine(corner.data(), 3, v, n, 0, 0));
    ExpectVertices(kCorner, Zip(v, n), "float corner");

    v.clear();
    n.clear();
    const auto corner16 = S({{0, 0}, {10, 0}, {10, 10}});
    EXPECT_EQ(0, CShapeAlgorithm::TrangleLine(corner16.data(), 3, v, n, 0, 0));
    ExpectVertices(kCorner, Zip(v, n), "16-bit corner");
    for (const _VPointF4& p : v) EXPECT_EQ(7.0f, p.z) << "z is copied";

    // Repeated interior points are skipped; w is still the true length.
    v.clear();
    n.clear();
    const auto repeats = F({{0, 0}, {0, 0.0000005f}, {10, 0}, {10, 0}, {10, 0}, {10, 10}, {10, 10}});
    EXPECT_EQ(0, CShapeAlgorithm::TrangleLine(repeats.data(), 7, v, n, 0, 0));
    ExpectVertices(kCorner, Zip(v, n), "with repeats");

    // Two points: 6 vertices, 10 with caps, the last three w = -2.
    const struct {
        int caps;
        size_t count;
        std::vector<float> w;
    } two[] = {{0, 6, {0, 0, 0, 5, 5, 5}}, {1, 10, {-1, -1, -1, 0, 0, 5, 5, -2, -2, -2}}};
    for (const auto& c : two) {
        v.clear();
        n.clear();
        const auto seg = F({{1, 1}, {4, 5}});
        EXPECT_EQ(0, CShapeAlgorithm::TrangleLine(seg.data(), 2, v, n, c.caps, 0));
        ASSERT_EQ(c.count, v.size()) << "caps " << c.caps;
        for (size_t i = 0; i < c.count; ++i) EXPECT_FLOAT_EQ(c.w[i], v[i].w) << "caps " << c.caps << " vertex " << i;
    }
    // Caps: the start-cap and end-cap triples carry their normals and sides.
    EXPECT_FLOAT_EQ(-0.8f, n[0].x);
    EXPECT_FLOAT_EQ(0.6f, n[0].y);
    EXPECT_EQ(-1.0f, n[2].z);
    EXPECT_EQ(-1.0f, n[9].z);

    // 16-bit points 1 apart are distinct; equal ones are repeats.
    v.clear();
    n.clear();
    const auto close = S({{5, 5}, {5, 5}, {6, 5}});
    EXPECT_EQ(0, CShapeAlgorithm::TrangleLine(close.data(), 3, v, n, 0, 0));
    ASSERT_EQ(6u, v.size());
    EXPECT_FLOAT_EQ(1.0f, v.back().w);

    // Nothing at all: all within 1e-6 of the first, one point, null.
    v.clear();
    n.clear();
    const auto same = F({{3, 3}, {3.0000005f, 3}, {3, 2.9999995f}});
    EXPECT_EQ(0, CShapeAlgorithm::TrangleLine(same.data(), 3, v, n, 1, 1));
    EXPECT_EQ(0, CShapeAlgorithm::TrangleLine(same.data(), 1, v, n, 1, 0));
    EXPECT_EQ(0, CShapeAlgorithm::TrangleLine(static_cast<const _VPointF3*>(nullptr), 5, v, n, 1, 0));
    const auto same16 = S({{3, 3}, {3, 3}});
    EXPECT_EQ(0, CShapeAlgorithm::TrangleLine(same16.data(), 2, v, n, 0, 0));
    EXPECT_TRUE(v.empty());
    EXPECT_TRUE(n.empty());

    // Runs of several polylines are appended, never cleared: 6 + 10.
    CShapeAlgorithm::TrangleLine(corner.data(), 2, v, n, 0, 0);
    CShapeAlgorithm::TrangleLine(corner.data(), 3, v, n, 0, 0);
    EXPECT_EQ(16u, v.size());
}

TEST(TrangleLine, SplitTable) {
    // The running length passes 100000 at index 3: the call answers 2, the
    // piece ends with point 2's join vertices; the next call starts there
    // with w from 0, and its last segment is never cut.
    const auto pts = F({{0, 0}, {40000, 0}, {80000, 0}, {120000, 0}, {300000, 0}});
    std::vector<_VPointF4> v;
    std::vector<_VPointF3> n;
    const int at = CShapeAlgorithm::TrangleLine(pts.data(), 5, v, n, 0, 1);
    EXPECT_EQ(2, at);
    ASSERT_EQ(3u + 4u + 4u, v.size()) << "start, the joins of 1 and 2, no closing vertex";
    EXPECT_FLOAT_EQ(80000.0f, v.back().w);
    EXPECT_FLOAT_EQ(80000.0f, v.back().x);
    const size_t second = v.size();
    EXPECT_EQ(0, CShapeAlgorithm::TrangleLine(pts.data() + at, 5 - at, v, n, 0, 1));
    EXPECT_FLOAT_EQ(0.0f, v[second].w) << "w restarts";
    EXPECT_FLOAT_EQ(220000.0f, v.back().w) << "the last segment is whole";

    // Without the split flag w grows on.
    v.clear();
    n.clear();
    EXPECT_EQ(0, CShapeAlgorithm::TrangleLine(pts.data(), 5, v, n, 0, 0));
    EXPECT_FLOAT_EQ(300000.0f, v.back().w);

    // A first segment of 150000 after leading repeats is emitted whole.
    const auto lead = F({{0, 0}, {0, 0}, {0, 0}, {150000, 0}, {150010, 0}, {150020, 0}});
    v.clear();
    n.clear();
    const int r = CShapeAlgorithm::TrangleLine(lead.data(), 6, v, n, 0, 1);
    EXPECT_EQ(3, r) << "the cut comes after the first real segment";
    ASSERT_EQ(3u + 4u, v.size());
    EXPECT_FLOAT_EQ(150000.0f, v.back().w);
    const auto longFirst = F({{0, 0}, {0, 0}, {150000, 0}});
    v.clear();
    n.clear();
    EXPECT_EQ(0, CShapeAlgorithm::TrangleLine(longFirst.data(), 3, v, n, 1, 1));
    EXPECT_EQ(10u, v.size()) << "two real points, capped, nothing cut";
}

TEST(TrangleLine, RawStreamsMatchVectorsAndStayWithinTheBound) {
    // Written into exactly StripBound(count) slots framed by sentinels: the
    // same vertices as the vector form, nothing past the bound.
    struct Case {
        const char* name;
        std::vector<_VPointF3> pts;
        int caps, split;
    };
    const Case cases[] = {
        {"segment capped", F({{0, 0}, {10, 0}}), 1, 0},
        {"corner uncapped", F({{0, 0}, {10, 0}, {10, 10}}), 0, 0},
        {"zigzag capped", F({{0, 0}, {5, 5}, {10, 0}, {15, 5}, {20, 0}, {25, 5}}), 1, 0},
        {"repeats inside", F({{0, 0}, {0, 0}, {5, 0}, {5, 0}, {5, 0}, {5, 7}}), 1, 0},
        {"all the same", F({{3, 3}, {3, 3}, {3, 3}}), 1, 0},
        {"split", F({{0, 0}, {40000, 0}, {80000, 0}, {120000, 0}, {300000, 0}}), 1, 1},
    };
    const _VPointF4 mark4{-7.0f, -7.0f, -7.0f, -7.0f};
    const _VPointF3 mark3{-7.0f, -7.0f, -7.0f};
    for (const Case& c : cases) {
        const unsigned count = static_cast<unsigned>(c.pts.size());
        const size_t bound = CShapeAlgorithm::StripBound(count);
        std::vector<_VPointF4> v(bound + 2, mark4), wantV;
        std::vector<_VPointF3> n(bound + 2, mark3), wantN;
        size_t written = 99;
        const int at = CShapeAlgorithm::TrangleLine(c.pts.data(), count, v.data() + 1, n.data() + 1, written, c.caps,
                                                    c.split);
        EXPECT_EQ(CShapeAlgorithm::TrangleLine(c.pts.data(), count, wantV, wantN, c.caps, c.split), at) << c.name;
        ASSERT_LE(written, bound) << c.name;
        EXPECT_EQ(-7.0f, v[0].w) << c.name;
        EXPECT_EQ(-7.0f, v[bound + 1].w) << c.name;
        EXPECT_EQ(-7.0f, n[bound + 1].z) << c.name;
        v.erase(v.begin() + 1 + static_cast<long>(written), v.end());
        n.erase(n.begin() + 1 + static_cast<long>(written), n.end());
        v.erase(v.begin());
        n.erase(n.begin());
        ExpectVertices(Zip(wantV, wantN), Zip(v, n), c.name);
    }
    EXPECT_EQ(0u, CShapeAlgorithm::StripBound(1));
}

TEST(PolyLineShape, MitreUTurnAndTextureRepeats) {
    CVArray<_VPointF3> pos;
    CVArray<float> uv;
    const auto corner = F({{0, 0}, {10, 0}, {10, 10}});
    CShapeAlgorithm::GetPolyLineShape(corner.data(), 3, 2.0f, pos, &uv, 0);
    // Start 3, one miter pair, end 3.
    ASSERT_EQ(8, pos.GetSize());
    ASSERT_EQ(16, uv.GetSize());
    const _VPointF3 outer = pos[3], inner = pos[4];
    EXPECT_NEAR(10.0f + 2.0f, outer.x, 1e-4);
    EXPECT_NEAR(-2.0f, outer.y, 1e-4);
    EXPECT_NEAR(std::sqrt(2.0f) * 2.0f, std::hypot(outer.x - 10.0f, outer.y), 1e-4) << "R = sqrt 2 x half width";
    EXPECT_NEAR(8.0f, inner.x, 1e-4);
    EXPECT_NEAR(2.0f, inner.y, 1e-4);
    EXPECT_FLOAT_EQ(0.0f, uv[6]);
    EXPECT_FLOAT_EQ(1.0f, uv[8]);

    // A U-turn: two edge pairs at the turning point.
    pos.RemoveAll();
    uv.RemoveAll();
    const auto uturn = F({{0, 0}, {10, 0}, {0, 0}});
    CShapeAlgorithm::GetPolyLineShape(uturn.data(), 3, 1.0f, pos, &uv, 0);
    ASSERT_EQ(10, pos.GetSize());
    EXPECT_NEAR(-1.0f, pos[3].y, 1e-5);
    EXPECT_NEAR(1.0f, pos[4].y, 1e-5);
    EXPECT_NEAR(1.0f, pos[5].y, 1e-5) << "the outgoing segment's right edge";
    EXPECT_NEAR(-1.0f, pos[6].y, 1e-5);

    // Caps: five at the start, five at the end, pushed out by half width.
    pos.RemoveAll();
    CShapeAlgorithm::GetPolyLineShape(corner.data(), 2, 1.0f, pos, nullptr, 1);
    ASSERT_EQ(10, pos.GetSize()) << "positions only without a texture array";
    EXPECT_NEAR(-1.0f, pos[0].x, 1e-5);
    EXPECT_NEAR(11.0f, pos[9].x, 1e-5);
    // The 16-bit overload with the unused arguments has caps always on.
    pos.RemoveAll();
    const auto seg16 = S({{0, 0}, {10, 0}});
    CShapeAlgorithm::GetPolyLineShape(seg16.data(), 2, 1.0f, 0.0f, pos, nullptr, 0, 0);
    EXPECT_EQ(10, pos.GetSize());
    pos.RemoveAll();
    CShapeAlgorithm::GetPolyLineShape(seg16.data(), 2, 1.0f, pos, nullptr, 0);
    EXPECT_EQ(6, pos.GetSize());

    // Textured, repeat flag: 2.5 lengths end after 2, v = 2 (1 with the end flag).
    const auto line = F({{0, 0}, {25, 0}});
    for (int end : {0, 1}) {
        pos.RemoveAll();
        uv.RemoveAll();
        CShapeAlgorithm::GetPolyLineShape(line.data(), 2, 1.0f, 10.0f, pos, &uv, 1, end);
        ASSERT_EQ(6, pos.GetSize());
        EXPECT_NEAR(20.0f, pos[5].x, 1e-4) << "ends on a whole repeat";
        EXPECT_FLOAT_EQ(end ? 1.0f : 2.0f, uv[11]);
    }
    // Without the repeat flag the line keeps its length.
    pos.RemoveAll();
    uv.RemoveAll();
    CShapeAlgorithm::GetPolyLineShape(line.data(), 2, 1.0f, 10.0f, pos, &uv, 0, 0);
    EXPECT_NEAR(25.0f, pos[5].x, 1e-4);
    EXPECT_FLOAT_EQ(2.5f, uv[11]);
    // Interior points carry the running v.
    pos.RemoveAll();
    uv.RemoveAll();
    const auto bent = F({{0, 0}, {10, 0}, {10, 20}});
    CShapeAlgorithm::GetPolyLineShape(bent.data(), 3, 1.0f, 10.0f, pos, &uv, 1, 0);
    ASSERT_EQ(10, pos.GetSize());
    EXPECT_FLOAT_EQ(1.0f, uv[7]);
    EXPECT_FLOAT_EQ(3.0f, uv[19]);

    // Nothing: shorter than one length with repeat, one point, null, no length.
    pos.RemoveAll();
    uv.RemoveAll();
    const long live = CVMem::LiveBlocks();
    const auto shortLine = F({{0, 0}, {9, 0}});
    CShapeAlgorithm::GetPolyLineShape(shortLine.data(), 2, 1.0f, 10.0f, pos, &uv, 1, 0);
    CShapeAlgorithm::GetPolyLineShape(shortLine.data(), 1, 1.0f, 10.0f, pos, &uv, 0, 0);
    CShapeAlgorithm::GetPolyLineShape(static_cast<const _VPointF3*>(nullptr), 2, 1.0f, pos, &uv, 0);
    CShapeAlgorithm::GetPolyLineShape(shortLine.data(), 2, 1.0f, 0.0f, pos, &uv, 0, 0);
    EXPECT_EQ(0, pos.GetSize());
    EXPECT_EQ(0, uv.GetSize());
    EXPECT_EQ(live, CVMem::LiveBlocks()) << "the temporary lengths are freed";
}

}  // namespace
