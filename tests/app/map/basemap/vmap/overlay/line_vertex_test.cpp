#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/overlay/OverlayLineVertexBuilder.h"
#include "support/vitest/command.h"

using namespace _tavmo_framework;

namespace {

_VDPoint3 Pv(double x, double y) { return _VDPoint3{x, y, 0.0}; }

// A polyline cut into quads, built segment by segment as the polyline drawing does.
struct Line {
    PointArray quads;
    SegmentArray records;
    _RectJoinData cur{}, prev{};
    double texV = 0;
    float width;

    Line(const std::vector<_VDPoint3>& pts, float w) : width(w) {
        for (size_t i = 0; i + 1 < pts.size(); ++i)
            CreatePolyLineVertexList(quads, records, Pv(0, 0), &pts[i], 2, w);
    }
    unsigned Count() const { return static_cast<unsigned>(records.GetSize()); }

    struct Call {
        PointArray v;
        ShortIndexArray idx;
        TexCoordArray tex;
    };
    Call Build(int seg, unsigned joinType, unsigned capType) {
        Call c;
        if (seg >= 0 && seg < records.GetSize())
            for (int k = 0; k < 4; ++k) c.v.Add(quads[4 * seg + k]);
        CalculateLineVertexPts(seg, Count(), quads.GetData(), records, c.v, c.idx, c.tex, cur, prev,
                               width, texV, joinType, capType);
        prev = cur;
        return c;
    }
};

std::vector<_VDPoint3> Turned(double turnDeg) {
    double t = turnDeg * 3.14159265358979323846 / 180.0;
    return {Pv(0, 0), Pv(10, 0), Pv(10 + 10 * std::cos(t), 10 * std::sin(t))};
}

void ExpectFinite(const Line::Call& c) {
    for (int i = 0; i < c.tex.GetSize(); ++i) ASSERT_TRUE(std::isfinite(c.tex[i])) << i;
    for (int i = 0; i < c.v.GetSize(); ++i)
        ASSERT_TRUE(std::isfinite(c.v[i].x) && std::isfinite(c.v[i].y)) << i;
}

TEST(OverlayLineVertices, OneSegmentIsTwoTrianglesWithVInLineWidths) {
    Line line({Pv(0, 0), Pv(10, 0)}, 4.f);
    Line::Call c = line.Build(0, 0, 0);
    ASSERT_EQ(c.v.GetSize(), 6);
    const int order[6] = {1, 0, 2, 1, 2, 3};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(c.v[i].x, line.quads[order[i]].x) << i;
        EXPECT_EQ(c.v[i].y, line.quads[order[i]].y) << i;
    }
    const float v = 10.f / 4.f;
    const float uv[12] = {1, 0, 0, 0, 0, v, 1, 0, 0, v, 1, v};
    ASSERT_EQ(c.tex.GetSize(), 12);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(c.tex[i], uv[i]) << i;
    ASSERT_EQ(c.idx.GetSize(), 6);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(c.idx[i], i);
    EXPECT_EQ(line.texV, v);

    // Round caps come after the body: the start cap around S, then the end cap around E.
    Line capped({Pv(0, 0), Pv(10, 0)}, 4.f);
    Line::Call k = capped.Build(0, 0, 1);
    ASSERT_EQ(k.v.GetSize(), 3 * (2 + 180 + 180));
    EXPECT_EQ(k.idx.GetSize(), k.v.GetSize());
    EXPECT_EQ(k.idx[k.idx.GetSize() - 1], k.v.GetSize() - 1);
    EXPECT_EQ(k.v[6 + 2].x, 0.0);     // first start-cap triangle's centre
    EXPECT_EQ(k.v[6 + 540 + 2].x, 10.0);  // first end-cap triangle's centre
    EXPECT_EQ(k.tex[2 * (6 + 540 + 2) + 1], v);  // the end cap's centre row is at L / w
    ExpectFinite(k);
}

TEST(OverlayLineVertices, CallsOutsideTheLineChangeNothing) {
    Line line(Turned(90), 2.f);
    line.texV = 3.5;
    line.cur.texOffset = 1.25;
    for (int seg : {-1, 2, 7}) {
        Line::Call c;
        for (int k = 0; k < 4; ++k) c.v.Add(line.quads[k]);
        CalculateLineVertexPts(seg, line.Count(), line.quads.GetData(), line.records, c.v, c.idx,
                               c.tex, line.cur, line.prev, 2.f, line.texV, 0, 1);
        EXPECT_EQ(c.v.GetSize(), 4) << seg;
        EXPECT_EQ(c.idx.GetSize(), 0) << seg;
        EXPECT_EQ(c.tex.GetSize(), 0) << seg;
        EXPECT_EQ(line.texV, 3.5) << seg;
        EXPECT_EQ(line.cur.texOffset, 1.25) << seg;
    }
    // More segments claimed than records, or a width that is not positive.
    for (float w : {0.f, -1.f, NAN}) {
        Line::Call c;
        for (int k = 0; k < 4; ++k) c.v.Add(line.quads[k]);
        CalculateLineVertexPts(0, line.Count(), line.quads.GetData(), line.records, c.v, c.idx,
                               c.tex, line.cur, line.prev, w, line.texV, 0, 1);
        EXPECT_EQ(c.idx.GetSize(), 0) << w;
    }
    Line::Call c;
    for (int k = 0; k < 4; ++k) c.v.Add(line.quads[k]);
    CalculateLineVertexPts(0, 5, line.quads.GetData(), line.records, c.v, c.idx, c.tex, line.cur,
                           line.prev, 2.f, line.texV, 0, 1);
    EXPECT_EQ(c.idx.GetSize(), 0);
}

TEST(OverlayLineVertices, TexVRestartsBeforeMiddleSegmentsOnly) {
    Line line({Pv(0, 0), Pv(10, 0), Pv(20, 0), Pv(30, 0)}, 2.f);
    line.Build(0, 0, 0);
    line.texV = 250;
    Line::Call middle = line.Build(1, 0, 0);
    float minV = 1e9f, maxV = -1e9f;
    for (int i = 1; i < middle.tex.GetSize(); i += 2) {
        minV = std::fmin(minV, middle.tex[i]);
        maxV = std::fmax(maxV, middle.tex[i]);
    }
    EXPECT_EQ(minV, 0.f);
    EXPECT_EQ(maxV, 5.f);
    line.texV = 250;
    Line::Call last = line.Build(2, 0, 0);
    minV = 1e9f;
    for (int i = 1; i < last.tex.GetSize(); i += 2) minV = std::fmin(minV, last.tex[i]);
    EXPECT_EQ(minV, 250.f);
    EXPECT_EQ(line.texV, 255.0);
}

// Two segments that do not overlap on the inner side, or whose inner edges
// cross farther than two widths from the joint, keep their quad corners; the
// joint triangle is still added on each side.
TEST(OverlayLineVertices, StraightAndVerySharpJointsStayUncut) {
    struct Case {
        const char* name;
        std::vector<_VDPoint3> pts;
    } cases[] = {{"straight", {Pv(0, 0), Pv(10, 0), Pv(20, 0)}}, {"sharp", Turned(170)}};
    for (const Case& c : cases) {
        Line line(c.pts, 2.f);
        Line::Call first = line.Build(0, 0, 0);
        ASSERT_EQ(first.v.GetSize(), 6 + 3) << c.name;  // body + one bevel triangle
        EXPECT_EQ(first.v[2].x, line.quads[2].x) << c.name;
        EXPECT_EQ(first.v[5].y, line.quads[3].y) << c.name;
        Line::Call second = line.Build(1, 0, 0);
        ASSERT_EQ(second.v.GetSize(), 6 + 3) << c.name;
        EXPECT_EQ(second.v[1].x, line.quads[4].x) << c.name;
        ExpectFinite(first);
        ExpectFinite(second);
    }
}

// The reference script works out each vertex and texture pair of a two-segment
// line from the builder's formulas on its own.
struct RefCall {
    double texV = 0;
    std::vector<double> rows;  // x, y, u, v per vertex
};
std::vector<RefCall> Reference(double turn, float width, unsigned join, unsigned cap) {
    const char* src = std::getenv("VI_SOURCE_DIR");
    std::string root = src ? src : "../../../../../../..";
    std::ostringstream cmd;
    cmd << "python3 " << root << "/tests/app/map/basemap/vmap/overlay/linegeom_ref.py " << turn
        << " " << width << " " << join << " " << cap;
    std::vector<RefCall> calls;
    for (const std::string& line : vitest::CommandLines(cmd.str())) {
        std::istringstream in(line);
        if (line.rfind("call", 0) == 0) {
            std::string word;
            int index = 0, n = 0;
            RefCall c;
            in >> word >> index >> n >> c.texV;
            calls.push_back(c);
            continue;
        }
        if (calls.empty()) continue;
        double x, y, u, v;
        in >> x >> y >> u >> v;
        calls.back().rows.insert(calls.back().rows.end(), {x, y, u, v});
    }
    return calls;
}

bool Near(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::fmax(1.0, std::fabs(b)); }

TEST(OverlayLineVertices, TwoSegmentJointsMatchTheReference) {
    for (double turn : {90.0, 30.0}) {
        for (float width : {2.f, 7.f}) {
            for (unsigned join : {0u, 1u, 2u}) {
                for (unsigned cap : {0u, 1u}) {
                    SCOPED_TRACE(testing::Message() << "turn " << turn << " width " << width
                                                    << " join " << join << " cap " << cap);
                    std::vector<RefCall> ref = Reference(turn, width, join, cap);
                    ASSERT_EQ(ref.size(), 2u);
                    Line line(Turned(turn), width);
                    for (int seg = 0; seg < 2; ++seg) {
                        Line::Call c = line.Build(seg, join, cap);
                        const std::vector<double>& rows = ref[seg].rows;
                        ASSERT_EQ(static_cast<size_t>(c.v.GetSize()) * 4, rows.size()) << seg;
                        ASSERT_EQ(c.tex.GetSize(), 2 * c.v.GetSize());
                        ASSERT_EQ(c.idx.GetSize(), c.v.GetSize());
                        for (int i = 0; i < c.v.GetSize(); ++i) {
                            const double* r = &rows[4 * i];
                            ASSERT_TRUE(Near(c.v[i].x, r[0]) && Near(c.v[i].y, r[1]) &&
                                        Near(c.tex[2 * i], r[2]) && Near(c.tex[2 * i + 1], r[3]))
                                << "segment " << seg << " vertex " << i << ": (" << c.v[i].x
                                << ", " << c.v[i].y << ", " << c.tex[2 * i] << ", "
                                << c.tex[2 * i + 1] << ") vs (" << r[0] << ", " << r[1] << ", "
                                << r[2] << ", " << r[3] << ")";
                        }
                        EXPECT_TRUE(Near(line.texV, ref[seg].texV)) << seg;
                        ExpectFinite(c);
                    }
                }
            }
        }
    }
}

// At a right angle the first segment stops at the inner crossing and the
// second starts there: both cut ends meet at the crossing.
TEST(OverlayLineVertices, RightAngleCutsBothSegmentsAtTheInnerCrossing) {
    Line line(Turned(90), 2.f);
    Line::Call first = line.Build(0, 0, 0);
    EXPECT_EQ(line.prev.cornerA, 3);
    EXPECT_EQ(line.prev.crossValid, 1);
    // Body, end fan, bevel.
    ASSERT_EQ(first.v.GetSize(), 3 * (2 + 2 + 1));
    Line::Call second = line.Build(1, 0, 0);
    ASSERT_EQ(second.v.GetSize(), 3 * (2 + 2 + 1));
    // The first triangle of the end fan starts at the crossing (9, 1); the
    // second segment's start fan ends there.
    EXPECT_NEAR(first.v[6].x, 9, 1e-9);
    EXPECT_NEAR(first.v[6].y, 1, 1e-9);
    EXPECT_NEAR(second.v[2].x, 9, 1e-9);
    EXPECT_NEAR(second.v[2].y, 1, 1e-9);
    // Both bevels close the same gap at the joint point.
    EXPECT_EQ(first.v[first.v.GetSize() - 1].x, 10.0);
    EXPECT_EQ(second.v[second.v.GetSize() - 1].x, 10.0);
    EXPECT_EQ(first.v[first.v.GetSize() - 2].x, second.v[second.v.GetSize() - 2].x);
}

}  // namespace

namespace {

// The whole-line builder writing floats into stores gives each segment's
// triangles exactly as the per-segment calls give them, cast to float.
TEST(OverlayLineVertices, WholeLineBuilderWritesTheSegmentCallsAsFloats) {
    std::vector<_VDPoint3> zigzag, spiral;
    for (int i = 0; i < 40; ++i) zigzag.push_back(Pv(0.48 * i, i % 2 ? 3 : -3));
    for (int i = 0; i < 60; ++i) spiral.push_back(Pv((10 + i) * std::cos(0.4 * i), (10 + i) * std::sin(0.4 * i)));
    struct Case {
        const char* name;
        std::vector<_VDPoint3> pts;
    } cases[] = {{"one segment", {Pv(0, 0), Pv(10, 0)}},
                 {"right angle", Turned(90)},
                 {"sharp", Turned(170)},
                 {"repeated point", {Pv(0, 0), Pv(10, 0), Pv(10, 0), Pv(10, 10)}},
                 {"zigzag", zigzag},
                 {"spiral", spiral}};
    for (const Case& c : cases) {
        for (unsigned join : {0u, 1u, 2u}) {
            for (unsigned cap : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << c.name << " join " << join << " cap " << cap);
                Line line(c.pts, 3.f);
                LineVertexBuilder builder(line.Count(), 3.f, join, cap);
                for (unsigned seg = 0; seg < line.Count(); ++seg) {
                    Line::Call want = line.Build(static_cast<int>(seg), join, cap);
                    OverlayStore<float> pos, tex;
                    unsigned triangles = 0;
                    LineTriangleSink sink(pos, tex, triangles);
                    const bool last = seg + 1 == line.Count();
                    builder.Build(seg, line.quads.GetData() + 4 * seg, line.records[static_cast<int>(seg)],
                                  last ? nullptr : line.quads.GetData() + 4 * (seg + 1),
                                  last ? nullptr : &line.records[static_cast<int>(seg + 1)], sink);
                    ASSERT_EQ(3 * triangles, static_cast<unsigned>(want.v.GetSize())) << seg;
                    ASSERT_EQ(pos.Size(), 3u * want.v.GetSize()) << seg;
                    ASSERT_EQ(tex.Size(), static_cast<size_t>(want.tex.GetSize())) << seg;
                    for (int i = 0; i < want.v.GetSize(); ++i) {
                        ASSERT_EQ(pos.Data()[3 * i], static_cast<float>(want.v[i].x)) << seg << " " << i;
                        ASSERT_EQ(pos.Data()[3 * i + 1], static_cast<float>(want.v[i].y)) << seg << " " << i;
                        ASSERT_EQ(pos.Data()[3 * i + 2], 0.f);
                    }
                    for (int i = 0; i < want.tex.GetSize(); ++i)
                        ASSERT_EQ(tex.Data()[i], want.tex[i]) << seg << " " << i;
                }
            }
        }
    }
    // A width that is not positive builds nothing.
    Line line(Turned(90), 2.f);
    LineVertexBuilder flat(line.Count(), 0.f, 0, 1);
    OverlayStore<float> pos, tex;
    unsigned triangles = 0;
    LineTriangleSink sink(pos, tex, triangles);
    flat.Build(0, line.quads.GetData(), line.records[0], line.quads.GetData() + 4, &line.records[1], sink);
    EXPECT_EQ(pos.Size(), 0u);
    EXPECT_EQ(triangles, 0u);
}

}  // namespace
