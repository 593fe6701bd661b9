#include "app/map/basemap/vmap/overlay/OverlayLineStrips.h"

#include <cmath>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "app/map/basemap/vmap/overlay/OverlayLineGeometry.h"
#include "vi/com/gdi/zgl/ZGLStage.h"

namespace _tavmo_framework {

namespace {

using _tavmo_vi::vi_map::zgl_detail::Commit;
using _tavmo_vi::vi_map::zgl_detail::Stage;
using _tavmo_vi::vi_map::zgl_detail::ThreadStage;

constexpr float kDegree = 0.01745329238474369f;
constexpr float kFloorF = 1e-5f;
constexpr double kFloorD = 1e-5;

// --- Indexed lists -----------------------------------------------------------

// A line as float positions and float segment directions (dir[i] = from
// point i to point i + 1).
struct FloatLine {
    std::vector<_VPointF3> pos;
    std::vector<_VPointF2> dir;
};

struct Rows {
    bool repeat;  // v from the running length, else the fixed rows
    float divisor;
};

void IndexedLine(VertexArray& positions, FloatArray& tex, IndexArray& indices,
                 const FloatLine& line, float width, Rows rows) {
    const unsigned count = static_cast<unsigned>(line.pos.size());
    Stage& s = ThreadStage(positions.GetSize());
    _VPointF3 o = line.pos[0];
    if (positions.GetSize() == 0) {
        s.Vertex(o.x, o.y, o.z);
        s.Tex(0.f, 0.f);
    } else {
        o = positions[0];
    }
    const float h = width * 0.5f;
    std::vector<float> len(count - 1);
    std::vector<_VPointF2> off(count - 1);
    for (unsigned i = 0; i + 1 < count; ++i) {
        float dx = line.dir[i].x, dy = line.dir[i].y;
        float l = std::sqrt(dx * dx + dy * dy);
        if (!(l >= kFloorF)) l = kFloorF;
        len[i] = l;
        off[i] = _VPointF2{-dy * h / l, dx * h / l};
    }
    auto pair = [&](unsigned i, const _VPointF2& n, float v) {
        float x = line.pos[i].x - o.x, y = line.pos[i].y - o.y, z = line.pos[i].z - o.z;
        s.Pair(x - n.x, y - n.y, x + n.x, y + n.y, z, v);
    };
    auto joined = [&](unsigned i, const _VPointF2& n, float v) {
        int w = s.Pos();
        pair(i, n, v);
        s.Strip(w);
    };
    pair(0, off[0], rows.repeat ? 0.f : 0.5f);
    float d = 0.f;
    for (unsigned i = 1; i + 1 < count && !s.Full(); ++i) {
        d += len[i - 1];
        float v = d / rows.divisor;
        joined(i, off[i - 1], rows.repeat ? v : 0.f);
        joined(i, off[i], rows.repeat ? v : 0.1f);
    }
    float vEnd = (d + len[count - 2]) / rows.divisor;
    joined(count - 1, off[count - 2], rows.repeat ? vEnd : 0.f);
    Commit(s, positions, &tex, &indices, nullptr, nullptr);
}

// Integer points take the integer difference (in 64 bits), float points the float one.
template <class T>
float Diff(T to, T from) {
    if constexpr (std::is_integral<T>::value)
        return static_cast<float>(static_cast<int64_t>(to) - static_cast<int64_t>(from));
    else
        return to - from;
}

template <class P>
FloatLine ToFloatLine(const P* points, unsigned count) {
    FloatLine line;
    line.pos.resize(count);
    line.dir.resize(count - 1);
    for (unsigned i = 0; i < count; ++i)
        line.pos[i] = _VPointF3{static_cast<float>(points[i].x), static_cast<float>(points[i].y),
                                static_cast<float>(points[i].z)};
    for (unsigned i = 0; i + 1 < count; ++i)
        line.dir[i] = _VPointF2{Diff(points[i + 1].x, points[i].x), Diff(points[i + 1].y, points[i].y)};
    return line;
}

bool GoodDivisor(float d) { return d > 0.f && std::isfinite(d); }

template <class P>
void RepeatList(VertexArray& positions, FloatArray& tex, IndexArray& indices, const P* points,
                unsigned count, float repeatLength, float width, int useWidth) {
    float divisor = useWidth ? width : repeatLength;
    if (points == nullptr || count < 2 || !GoodDivisor(divisor)) return;
    IndexedLine(positions, tex, indices, ToFloatLine(points, count), width, Rows{true, divisor});
}

// --- Mitred strip ------------------------------------------------------------

struct DPoint {
    double x, y, z;
};

DPoint D(const _VPointF3& p) { return DPoint{p.x, p.y, p.z}; }

// Direction angle in [0, 2 pi); a zero vector gives NaN.
double DirAngle(double x, double y) {
    double a = std::acos(x / std::sqrt(x * x + y * y));
    return y >= 0.0 ? a : kLineTwoPi - a;
}
double AngleTo(const DPoint& from, const DPoint& to) { return DirAngle(to.x - from.x, to.y - from.y); }

struct Strip {
    Stage& s;
    double h;

    void Pair(const DPoint& q, double nx, double ny) {
        s.Vertex(static_cast<float>(q.x - nx), static_cast<float>(q.y - ny), static_cast<float>(q.z));
        s.Vertex(static_cast<float>(q.x + nx), static_cast<float>(q.y + ny), static_cast<float>(q.z));
    }
    // Pair at q with the offset of the segment a -> b.
    void SegmentPair(const DPoint& q, const DPoint& a, const DPoint& b) {
        double dx = b.x - a.x, dy = b.y - a.y;
        double l = std::sqrt(dx * dx + dy * dy);
        if (!(l >= kFloorD)) l = kFloorD;
        Pair(q, -dy * h / l, dx * h / l);
    }
    // Joint at q between prev -> q and q -> next.
    void Joint(const DPoint& prev, const DPoint& q, const DPoint& next) {
        double a = AngleTo(q, prev), c = AngleTo(q, next);
        double d = c - a;
        if ((d >= kLineHalfPi && d <= kLineThreeHalfPi) || (d >= -kLineThreeHalfPi && d <= -kLineHalfPi)) {
            double beta = (a + c) / 2.0;
            double m = h / std::cos(kLineHalfPi - d / 2.0);
            double ox = std::cos(beta) * m, oy = std::sin(beta) * m;
            s.Vertex(static_cast<float>(q.x + ox), static_cast<float>(q.y + oy), static_cast<float>(q.z));
            s.Vertex(static_cast<float>(q.x - ox), static_cast<float>(q.y - oy), static_cast<float>(q.z));
            return;
        }
        SegmentPair(q, prev, q);
        SegmentPair(q, q, next);
    }
};

}  // namespace

void CreateRoundHatPoints(VertexArray& out, _VPointF3 a, _VPointF3 b, float width) {
    const float r = width * 0.5f;
    const float dx = b.x - a.x, dy = b.y - a.y;
    float t0;
    if (dx == 0.f)
        t0 = std::atan(dy / kFloorF) + static_cast<float>(kLineHalfPi);
    else if (dx > 0.f)
        t0 = std::atan(dy / dx) + static_cast<float>(kLineHalfPi);
    else
        t0 = std::atan(dy / dx) - static_cast<float>(kLineHalfPi);
    Stage& s = ThreadStage(out.GetSize());
    const float end = t0 + 3.1415927f;
    for (float t = t0; t <= end && !s.Full(); t += kDegree) {
        s.Vertex(r * std::cos(t), r * std::sin(t), 0.f);
        s.Vertex(0.f, 0.f, 0.f);
    }
    Commit(s, out, nullptr, nullptr, nullptr, nullptr);
}

void ZGLCreatePolyLineCropFixedList2(VertexArray& out, const _VPointF3* points, unsigned count,
                                     float width, int closed, int joinEnds) {
    if (points == nullptr || count < 2) return;
    Stage& s = ThreadStage(out.GetSize());
    Strip strip{s, width * 0.5};
    const bool joinedEnds = count > 2 && joinEnds && closed;
    const DPoint first = D(points[0]), last = D(points[count - 1]);
    if (joinedEnds)
        strip.Joint(last, first, D(points[1]));
    else
        strip.SegmentPair(first, first, D(points[1]));
    for (unsigned i = 1; i + 1 < count && !s.Full(); ++i)
        strip.Joint(D(points[i - 1]), D(points[i]), D(points[i + 1]));
    if (joinedEnds)
        strip.Joint(D(points[count - 2]), last, first);
    else
        strip.SegmentPair(last, D(points[count - 2]), last);
    if (count > 2 && closed) {
        s.v.push_back(s.v[0]);
        s.v.push_back(s.v[1]);
    }
    Commit(s, out, nullptr, nullptr, nullptr, nullptr);
}

void CreatePolyLineTextrueRepeatListS2F(VertexArray& positions, FloatArray& tex,
                                        IndexArray& indices, const _VPointF3* points,
                                        unsigned count, float repeatLength, float width,
                                        int useWidth) {
    RepeatList(positions, tex, indices, points, count, repeatLength, width, useWidth);
}

void CreatePolyLineTextrueRepeatListS2(VertexArray& positions, FloatArray& tex,
                                       IndexArray& indices, const _VPoint3* points,
                                       unsigned count, float repeatLength, float width,
                                       int useWidth) {
    RepeatList(positions, tex, indices, points, count, repeatLength, width, useWidth);
}

void CreatePolyLineCropFixedListF(VertexArray& positions, FloatArray& tex, IndexArray& indices,
                                  const _VPointF3* points, unsigned count, float width) {
    if (points == nullptr || count < 2) return;
    IndexedLine(positions, tex, indices, ToFloatLine(points, count), width, Rows{false, 1.f});
}

}  // namespace _tavmo_framework
