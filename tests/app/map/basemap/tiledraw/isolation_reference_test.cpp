// The ribbon builder against the angle-based form it replaced (atan2, sin
// and cos per join), kept here as the reference: on a table of lines the
// two give the same vertices, texture coordinates, triangles and outline.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <random>
#include <vector>

#include "app/map/basemap/drawobj/IsolationLineDrawObj.h"

namespace {

constexpr double kPiD = 3.14159265358979323846;

inline bool Finite(float v) { return std::isfinite(v) && std::fabs(v) <= CIsolationLineDrawObj::kMaxCoordinate; }

inline _VPointF3 Offset(const _VPointF3& p, double angle, float g) {
    const float a = static_cast<float>(angle);
    return _VPointF3{static_cast<float>(p.x + g * std::cos(a)), static_cast<float>(p.y + g * std::sin(a)), p.z};
}

inline float Extent(float v) { return std::isfinite(v) && v >= 1e-3f && v <= 1e9f ? v : 16.0f; }

inline float Distance2D(const _VPointF3& a, const _VPointF3& b) {
    const float dx = b.x - a.x, dy = b.y - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

inline float LineAngle(float x0, float y0, float x1, float y1) { return std::atan2(y1 - y0, x1 - x0); }

// The angle-based builder, as it stood.
void ReferenceRibbon(const std::vector<_VPointF3>& P, int flags, float g, float cw, float ch,
                     CIsolationLineDrawObj::Ribbon& out) {
    out.Clear();
    const size_t n = P.size();
    if (n < 2 || !(g > 0.0f) || !Finite(g)) return;
    for (const _VPointF3& p : P) {
        if (!Finite(p.x) || !Finite(p.y) || !Finite(p.z)) return;
    }
    cw = Extent(cw);
    ch = Extent(ch);

    auto& ribbon = out.positions;
    auto& tex = out.texCoords;
    auto& idx = out.indices;
    std::vector<_VPointF3> left, right, arc;
    auto tri = [&idx](uint32_t a, uint32_t b, uint32_t c) {
        idx.push_back(a);
        idx.push_back(b);
        idx.push_back(c);
    };
    auto add = [&](std::vector<_VPointF3>& walk, const _VPointF3& p, float u, float v) {
        walk.push_back(p);
        ribbon.push_back(p);
        tex.push_back(_VPointF2{u, v});
        return static_cast<uint32_t>(ribbon.size() - 1);
    };
    // Start: right side, the cap behind P0, left side, as a fan.
    const float t0 = LineAngle(P[0].x, P[0].y, P[1].x, P[1].y);
    left.push_back(Offset(P[0], static_cast<double>(t0) + kPiD / 2 + kPiD, g));
    tex.push_back(_VPointF2{1.0f, 0.0f});
    if (flags == 2 || flags == 6) {
        arc.clear();
        CIsolationLineDrawObj::GenerateArcPoints(arc, P[0].x, P[0].y, P[0].z, g, 1, static_cast<float>(t0 - kPiD / 2),
                          static_cast<float>(t0 - 3 * kPiD / 2));
        const float f = arc.empty() ? 0.0f : 1.0f / static_cast<float>(arc.size());
        for (size_t i = 0; i < arc.size(); ++i) {
            left.push_back(arc[i]);
            tex.push_back(_VPointF2{1.0f - static_cast<float>(i + 1) * f, 0.0f});
        }
    }
    left.push_back(Offset(P[0], static_cast<double>(t0) + kPiD / 2, g));
    tex.push_back(_VPointF2{0.0f, 0.0f});
    ribbon.assign(left.begin(), left.end());
    uint32_t K = 0;
    uint32_t L = static_cast<uint32_t>(ribbon.size() - 1);
    for (uint32_t i = 1; i + 1 < ribbon.size(); ++i) tri(0, i, i + 1);

    float H = 0.0f;
    // The incoming direction of a point is the outgoing one of the point before.
    float tin = t0;
    for (size_t i = 1; i + 1 < n; ++i) {
        const _VPointF3& a = P[i - 1];
        const _VPointF3& p = P[i];
        const _VPointF3& b = P[i + 1];
        const float tf = LineAngle(p.x, p.y, b.x, b.y);
        const float tout = tf;
        // Back along the incoming segment: cos and sin of tin + pi.
        const float ctb = -std::cos(tin), stb = -std::sin(tin);
        const float ctf = std::cos(tf), stf = std::sin(tf);
        // sin(tb - tf) with tb = tin + pi.
        const double s = static_cast<double>(stb) * ctf - static_cast<double>(ctb) * stf;
        // A half turn has no miter: the inner point is the point itself and
        // the outer arc goes round it.
        float N = 0.0f, M = 0.0f;
        if (std::fabs(s) >= 1e-6) {
            N = static_cast<float>((static_cast<double>(ctb) + ctf) * g / s);
            M = static_cast<float>((static_cast<double>(stb) + stf) * g / s);
        }
        H += Distance2D(a, p);
        const double c = static_cast<double>(b.y - p.y) * (p.x - a.x) - static_cast<double>(p.y - a.y) * (b.x - p.x);
        const uint32_t m = static_cast<uint32_t>(ribbon.size());
        const bool leftTurn = c >= 0.0;
        const double side = leftTurn ? -kPiD / 2 : kPiD / 2;
        if (leftTurn) {
            tri(L, K, m);
            tri(K, m + 1, m);
            add(left, _VPointF3{p.x + N, p.y + M, p.z}, 0.0f, H);
        } else {
            tri(L, K, m);
            tri(L, m, m + 1);
            add(right, _VPointF3{p.x - N, p.y - M, p.z}, 1.0f, H);
        }
        std::vector<_VPointF3>& outer = leftTurn ? right : left;
        const float u = leftTurn ? 1.0f : 0.0f;
        add(outer, Offset(p, tin + side, g), u, H);
        arc.clear();
        CIsolationLineDrawObj::GenerateArcPoints(arc, p.x, p.y, p.z, g, leftTurn ? 0 : 1, static_cast<float>(tin + side),
                          static_cast<float>(tout + side));
        for (const _VPointF3& q : arc) add(outer, q, u, H);
        const uint32_t q2 = add(outer, Offset(p, tout + side, g), u, H);
        for (uint32_t j = m; j + 2 <= q2; ++j) tri(m, j + 1, j + 2);
        if (leftTurn) {
            L = m;
            K = q2;
        } else {
            K = m;
            L = q2;
        }
        tin = tout;
    }

    // End: left side, the cap beyond the last point, right side.
    const _VPointF3& a = P[n - 2];
    const _VPointF3& e = P[n - 1];
    const float te = LineAngle(a.x, a.y, e.x, e.y);
    H += Distance2D(a, e);
    const uint32_t e1 = add(left, Offset(e, static_cast<double>(te) + kPiD / 2, g), 0.0f, H);
    if (flags == 4 || flags == 6) {
        arc.clear();
        CIsolationLineDrawObj::GenerateArcPoints(arc, e.x, e.y, e.z, g, 1, static_cast<float>(te + kPiD / 2), static_cast<float>(te - kPiD / 2));
        const float f = arc.empty() ? 0.0f : 1.0f / static_cast<float>(arc.size());
        for (size_t i = 0; i < arc.size(); ++i) add(left, arc[i], static_cast<float>(i + 1) * f, H);
    }
    const uint32_t e2 = add(left, Offset(e, static_cast<double>(te) - kPiD / 2, g), 1.0f, H);
    tri(L, K, e2);
    tri(L, e2, e1);
    for (uint32_t j = e1 + 1; j < e2; ++j) tri(e1, j, j + 1);

    out.outline.assign(left.begin(), left.end());
    out.outline.insert(out.outline.end(), right.rbegin(), right.rend());
    const float across = 2.0f * g / ch;
    for (_VPointF2& t : tex) {
        t.x *= across;
        t.y /= cw;
    }
}

std::vector<_VPointF3> RefLine(std::initializer_list<std::pair<float, float>> xy, float z = 0.0f) {
    std::vector<_VPointF3> out;
    for (const auto& p : xy) out.push_back(_VPointF3{p.first, p.second, z});
    return out;
}

// Winding lines whose turns keep clear of the arc counts' steps (1 and 2
// radians), where the two forms may round to different counts, and of
// hairpins, whose miter points magnify rounding by 1 / sin(turn) squared.
std::vector<std::vector<_VPointF3>> WindingLines() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> turn(-2.8f, 2.8f), step(0.5f, 60.0f), start(-2000.0f, 2000.0f);
    std::vector<std::vector<_VPointF3>> out(60);
    for (auto& line : out) {
        double x = start(rng), y = start(rng), a = turn(rng);
        for (int i = 0; i < 24; ++i) {
            line.push_back(_VPointF3{static_cast<float>(x), static_cast<float>(y), static_cast<float>(i % 3)});
            float t = turn(rng);
            for (float k : {1.0f, 2.0f}) {
                if (std::fabs(std::fabs(t) - k) < 0.01f) t *= 0.97f;
            }
            a += t;
            const double d = step(rng);
            x += d * std::cos(a);
            y += d * std::sin(a);
        }
    }
    return out;
}

void ExpectSameRibbon(const CIsolationLineDrawObj::Ribbon& want, const CIsolationLineDrawObj::Ribbon& got, float g) {
    ASSERT_EQ(want.positions.size(), got.positions.size());
    ASSERT_EQ(want.texCoords.size(), got.texCoords.size());
    ASSERT_EQ(want.outline.size(), got.outline.size());
    EXPECT_EQ(want.indices, got.indices);
    auto near = [g](float a, float b) { return std::fabs(a - b) <= 1e-5f * (g + std::fabs(a)) + 1e-5f; };
    for (size_t i = 0; i < want.positions.size(); ++i) {
        const _VPointF3 &w = want.positions[i], &o = got.positions[i];
        ASSERT_TRUE(near(w.x, o.x) && near(w.y, o.y) && w.z == o.z)
            << "position " << i << ": " << w.x << "," << w.y << " against " << o.x << "," << o.y;
    }
    for (size_t i = 0; i < want.outline.size(); ++i) {
        const _VPointF3 &w = want.outline[i], &o = got.outline[i];
        ASSERT_TRUE(near(w.x, o.x) && near(w.y, o.y) && w.z == o.z) << "outline " << i;
    }
    for (size_t i = 0; i < want.texCoords.size(); ++i) {
        const _VPointF2 &w = want.texCoords[i], &o = got.texCoords[i];
        ASSERT_TRUE(std::fabs(w.x - o.x) <= 1e-5f * (1.0f + std::fabs(w.x)) &&
                    std::fabs(w.y - o.y) <= 1e-5f * (1.0f + std::fabs(w.y)))
            << "texture coordinate " << i << ": " << w.x << "," << w.y << " against " << o.x << "," << o.y;
    }
}

TEST(IsolationRibbonReference, TheBuilderGivesTheAngleFormsGeometry) {
    const float d170 = static_cast<float>(170.0 * kPiD / 180.0);
    std::vector<std::vector<_VPointF3>> lines = {
        RefLine({{0, 0}, {100, 0}}),
        RefLine({{0, 0}, {50, 0}, {50 + 50 * std::cos(1.5f), 50 * std::sin(1.5f)}}),
        RefLine({{0, 0}, {50, 0}, {50 + 50 * std::cos(1.5f), -50 * std::sin(1.5f)}}),
        RefLine({{0, 0}, {50, 0}, {50 + 50 * std::cos(2.5f), 50 * std::sin(2.5f)}}, 4.0f),
        RefLine({{0, 0}, {50, 0}, {50 + 50 * std::cos(2.5f), -50 * std::sin(2.5f)}}),
        RefLine({{0, 0}, {50 * std::cos(d170), 50 * std::sin(d170)},
              {50 * std::cos(d170) + 50 * std::cos(-d170), 50 * std::sin(d170) + 50 * std::sin(-d170)}}),
        RefLine({{0, 0}, {100, 0}, {0, 0}}),
        RefLine({{0, 0}, {100, 0}, {100, 0}, {0, 0}}),
        RefLine({{0, 0}, {10, 0}, {0, 0}, {10, 0}}),
        RefLine({{0, 0}, {0, 30}, {30, 30}, {30, 0}, {60, 0}, {60, 30}}),
        RefLine({{90000, -90000}, {90040, -89990}, {90041, -89950}, {90000, -89930}}),
    };
    for (auto& line : WindingLines()) lines.push_back(std::move(line));
    CIsolationLineDrawObj::Ribbon want, got;
    for (size_t i = 0; i < lines.size(); ++i) {
        for (int flags : {0, 2, 4, 6}) {
            for (float g : {0.5f, 4.0f, 30.0f}) {
                SCOPED_TRACE(testing::Message() << "line " << i << " flags " << flags << " width " << g);
                ReferenceRibbon(lines[i], flags, g, 8.0f, 12.0f, want);
                CIsolationLineDrawObj::GenerateRibbonPoints(lines[i], flags, g, 8.0f, 12.0f, got);
                ASSERT_FALSE(want.positions.empty());
                ExpectSameRibbon(want, got, g);
            }
        }
    }
}

}  // namespace
