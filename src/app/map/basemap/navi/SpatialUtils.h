// SpatialUtils: line smoothing over 3-D points (x, y, z): Douglas-Peucker
// simplification, corner rounding with quadratic Bezier arcs, densification
// of bends with a cardinal spline. The curve forms carry a per-point index
// list alongside the points; every point they insert takes the index of a
// neighbouring input point.
//
// Integer point types store computed coordinates truncated toward zero;
// lengths use the single-precision fast inverse square root.
// Threads: free functions over the caller's lists; no shared state.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <type_traits>
#include <utility>
#include <vector>

#include "vi/vos/VMem.h"

namespace _tavmo_framework {
namespace SpatialUtils {

// 1 / sqrt(s) by the bit trick and one Newton step, in single precision.
inline float FastInvSqrt(float s) {
    uint32_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    bits = 0x5F3759DFu - (bits >> 1);
    float y;
    std::memcpy(&y, &bits, sizeof y);
    return y * (1.5f - 0.5f * s * y * y);
}

// The squared length FastLength takes the root of.
inline float FastSquare(double dx, double dy, double dz = 0.0) {
    return static_cast<float>(dx * dx + dy * dy + dz * dz);
}

// 1 / FastInvSqrt(s): the length of a squared length s.
inline float FastRoot(float s) { return 1.0f / FastInvSqrt(s); }

// Length of (dx, dy, dz); the squares are summed in double, so no overflow.
inline float FastLength(double dx, double dy, double dz = 0.0) { return FastRoot(FastSquare(dx, dy, dz)); }

// FastLength overestimates by at most this factor.
constexpr double kFastLengthSlack = 1.002;

// For every finite s >= 0 (checked over all floats): FastRoot(s) is at
// most sqrt(s) * kFastRootBound, or below kFastRootFloor.
constexpr double kFastRootBound = 1.0025;
constexpr float kFastRootFloor = 1e-10f;

namespace detail {

// Integer coordinates are truncated and held to the type's range (NaN: 0),
// so a curve overshooting a point near the range's edge stays defined.
template <class T>
T StoreCoord(double v) {
    if (std::is_integral<T>::value) {
        if (!(v == v)) return T(0);
        if (v <= static_cast<double>(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
        if (v >= static_cast<double>(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
        return static_cast<T>(std::trunc(v));
    }
    return static_cast<T>(v);
}

template <class P>
float Dist(const P& a, const P& b) {
    return FastLength(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y, static_cast<double>(a.z) - b.z);
}

// Dot product of (b - a) and (d - c) without overflow.
template <class P>
double Dot(const P& a, const P& b, const P& c, const P& d) {
    return (static_cast<double>(b.x) - a.x) * (static_cast<double>(d.x) - c.x) +
           (static_cast<double>(b.y) - a.y) * (static_cast<double>(d.y) - c.y) +
           (static_cast<double>(b.z) - a.z) * (static_cast<double>(d.z) - c.z);
}

// Cosine between (b - a) and (d - c); 0 when either is shorter than 1e-6.
// Cosine with l1 = Dist(a, b) and l2 = Dist(c, d) already measured.
template <class P>
double Cosine(const P& a, const P& b, const P& c, const P& d, double l1, double l2) {
    if (l1 < 1e-6 || l2 < 1e-6) return 0.0;
    return Dot(a, b, c, d) / (l1 * l2);
}

template <class P>
double Cosine(const P& a, const P& b, const P& c, const P& d) {
    return Cosine(a, b, c, d, Dist(a, b), Dist(c, d));
}

// a * w + b * (1 - w) per coordinate in single precision, stored.
template <class P>
P Blend(const P& a, const P& b, float w) {
    using T = decltype(a.x);
    P out = a;
    out.x = StoreCoord<T>(static_cast<float>(a.x) * w + static_cast<float>(b.x) * (1.0f - w));
    out.y = StoreCoord<T>(static_cast<float>(a.y) * w + static_cast<float>(b.y) * (1.0f - w));
    out.z = StoreCoord<T>(static_cast<float>(a.z) * w + static_cast<float>(b.z) * (1.0f - w));
    return out;
}

template <class P>
P Midpoint(const P& a, const P& b) {
    using T = decltype(a.x);
    P out = a;
    out.x = StoreCoord<T>((static_cast<double>(a.x) + b.x) / 2.0);
    out.y = StoreCoord<T>((static_cast<double>(a.y) + b.y) / 2.0);
    out.z = StoreCoord<T>((static_cast<double>(a.z) + b.z) / 2.0);
    return out;
}

// 2a - b
template <class P>
P Mirror(const P& a, const P& b) {
    using T = decltype(a.x);
    P out = a;
    out.x = StoreCoord<T>(2.0 * a.x - b.x);
    out.y = StoreCoord<T>(2.0 * a.y - b.y);
    out.z = StoreCoord<T>(2.0 * a.z - b.z);
    return out;
}

// Distance of p to the chord a-b (clamped to the ends).
template <class P>
float ChordDistance(const P& a, const P& b, const P& p) {
    using T = decltype(a.x);
    const float len = Dist(a, b);
    if (len < 1e-6f) return Dist(a, p);
    const double ex = static_cast<double>(b.x) - a.x, ey = static_cast<double>(b.y) - a.y,
                 ez = static_cast<double>(b.z) - a.z;
    const double t = Dot(a, p, a, b) / (ex * ex + ey * ey + ez * ez);
    if (t >= 0.0 && t <= 1.0) {
        P f = a;
        f.x = StoreCoord<T>(a.x + t * ex);
        f.y = StoreCoord<T>(a.y + t * ey);
        f.z = StoreCoord<T>(a.z + t * ez);
        return Dist(f, p);
    }
    const float db = Dist(b, p), da = Dist(a, p);
    return db < da ? db : da;
}

template <class P>
float SquaredDist(const P& a, const P& b) {
    return FastSquare(static_cast<double>(a.x) - b.x, static_cast<double>(a.y) - b.y, static_cast<double>(a.z) - b.z);
}

// ChordDistance against one chord, its terms taken once; Above skips the
// fast root of a point that cannot beat the farthest one so far.
template <class P>
class Chord {
public:
    Chord(const P& a, const P& b)
        : a_(a),
          b_(b),
          ex_(static_cast<double>(b.x) - a.x),
          ey_(static_cast<double>(b.y) - a.y),
          ez_(static_cast<double>(b.z) - a.z),
          ll_(ex_ * ex_ + ey_ * ey_ + ez_ * ez_),
          len_(std::sqrt(ll_)),
          point_(Dist(a, b) < 1e-6f),
          footSlack_(FootSlack(a, b)),
          screens_(!point_ && ll_ >= 1e-12 && ll_ <= 1e300 && footSlack_ >= 0.0) {}

    // Cross and CrossBelow bound ChordDistance without measuring it.
    bool Screens() const { return screens_; }

    // The squared cross product of the chord and p - a when p projects
    // inside the chord (ChordDistance measures p from its foot), else -1.
    // Flat: p, a and b share one z (the z terms are zeros).
    template <bool Flat>
    double Cross(const P& p) const {
        const double wx = static_cast<double>(p.x) - a_.x, wy = static_cast<double>(p.y) - a_.y;
        const double cz = ex_ * wy - ey_ * wx;
        double dot = wx * ex_ + wy * ey_, q = cz * cz;
        if (!Flat) {
            const double wz = static_cast<double>(p.z) - a_.z;
            dot += wz * ez_;
            const double cx = ey_ * wz - ez_ * wy, cy = ez_ * wx - ex_ * wz;
            q = cx * cx + cy * cy + q;
        }
        return dot >= 0.0 && dot <= ll_ ? q : -1.0;
    }

    // At least Cross<true> of every point within r of the segment p-q when
    // all of them project inside the chord, else -1: the chord's cross
    // product and dot product move by at most r * |b - a| from those of the
    // nearest point of the segment, which lie between p's and q's. The
    // margin covers the rounding of both evaluations. Flat lines only.
    double StripCross(const P& p, const P& q, double r) const {
        const double px = static_cast<double>(p.x) - a_.x, py = static_cast<double>(p.y) - a_.y;
        const double qx = static_cast<double>(q.x) - a_.x, qy = static_cast<double>(q.y) - a_.y;
        const double cp = ex_ * py - ey_ * px, cq = ex_ * qy - ey_ * qx;
        const double dp = px * ex_ + py * ey_, dq = qx * ex_ + qy * ey_;
        const double margin = 1e-12 * len_ * (std::fabs(px) + std::fabs(py) + std::fabs(qx) + std::fabs(qy) + r);
        const double reach = r * len_ + margin;
        if (!((dp < dq ? dp : dq) - reach >= 0.0 && (dp > dq ? dp : dq) + reach <= ll_)) return -1.0;
        const double m = (std::fabs(cp) > std::fabs(cq) ? std::fabs(cp) : std::fabs(cq)) + reach;
        return m * m * (1.0 + 1e-12);
    }

    // ChordDistance(a, b, p) < best for every p whose Cross is below this:
    // Cross / |b - a|^2 is the squared distance to the line, the foot's
    // rounding to P moves it by at most footSlack_, the fast root and the
    // single-precision square add kFastRootBound.
    double CrossBelow(float best) const {
        if (!screens_ || !(best > kFastRootFloor) || !(best < 1e30f)) return -1.0;
        const double slack = footSlack_ + 1e-9 * (len_ + best + footSlack_);
        const double r = best * kScreenScale - slack;
        return r > 0.0 ? ll_ * r * r * (1.0 - 1e-9) : -1.0;
    }

    // FastRoot(s) is at most best for every square s up to Limit(best).
    static double Limit(float best) {
        return best >= kFastRootFloor ? static_cast<double>(best) * best * kInverseSquaredBound : -1.0;
    }

    // ChordDistance(a, b, p), or 0 when its square is at most limit.
    float Above(const P& p, double limit) const {
        using T = decltype(p.x);
        if (point_) {
            const float s = SquaredDist(a_, p);
            return s <= limit ? 0.0f : FastRoot(s);
        }
        const double t = ((static_cast<double>(p.x) - a_.x) * ex_ + (static_cast<double>(p.y) - a_.y) * ey_ +
                          (static_cast<double>(p.z) - a_.z) * ez_) /
                         ll_;
        if (t >= 0.0 && t <= 1.0) {
            P f = a_;
            f.x = StoreCoord<T>(a_.x + t * ex_);
            f.y = StoreCoord<T>(a_.y + t * ey_);
            f.z = StoreCoord<T>(a_.z + t * ez_);
            const float s = SquaredDist(f, p);
            return s <= limit ? 0.0f : FastRoot(s);
        }
        const float sb = SquaredDist(b_, p), sa = SquaredDist(a_, p);
        // The smaller of the two roots is at most the root of the smaller square.
        if ((sb < sa ? sb : sa) <= limit) return 0.0f;
        const float db = FastRoot(sb), da = FastRoot(sa);
        return db < da ? db : da;
    }

private:
    // 1 / kFastRootBound^2, rounded down.
    static constexpr double kInverseSquaredBound = 0.99492;
    // 1 / (kFastRootBound * (1 + 2^-24)), rounded down.
    static constexpr double kScreenScale = 0.99749;

    // How far storing a foot between a and b in P moves it: under one unit
    // per coordinate for integers (truncation), half a float step (at most
    // 2^-24 of the largest coordinate) for floats; -1 for other types.
    static double FootSlack(const P& a, const P& b) {
        using T = decltype(a.x);
        constexpr double kRoot3 = 1.7320509;
        if (std::is_integral<T>::value) return kRoot3;
        if (!std::is_same<T, float>::value) return -1.0;
        double m = 0.0;
        for (double v : {static_cast<double>(a.x), static_cast<double>(a.y), static_cast<double>(a.z),
                         static_cast<double>(b.x), static_cast<double>(b.y), static_cast<double>(b.z)})
            m = std::fabs(v) > m ? std::fabs(v) : m;
        return m <= 1e30 ? kRoot3 * m * (1.0 / 16777216.0) * 1.000001 : -1.0;
    }

    const P a_, b_;
    const double ex_, ey_, ez_, ll_, len_;
    const bool point_;
    const double footSlack_;
    const bool screens_;
};

// The arc from A' by B to D' of a rounded corner, without D' unless the
// arc ends there; ia is the index of its first point.
template <class P, class I, class PA, class IA>
void AppendArc(std::vector<P, PA>& o, std::vector<I, IA>& oi, const P& a2, const P& b, const P& d2, I ia, I ib, I id,
               double r) {
    using T = decltype(b.x);
    const double d1 = static_cast<double>(Dist(a2, b));
    const double dl2 = static_cast<double>(Dist(d2, b));
    if (d1 + dl2 <= 0.0) {
        // Both ends on B: the corner is B itself.
        o.push_back(b);
        oi.push_back(ib);
    } else {
        const double s = d1 / (d1 + dl2);
        double ts[4];
        I is[4];
        int nt = 0;
        ts[nt] = 0.0;
        is[nt++] = ia;
        // The fast length runs up to 0.18% long: an end placed at r from
        // B is not beyond r.
        if (r * kFastLengthSlack < d1) {
            ts[nt] = s / 2.0;
            is[nt++] = ib;
        }
        ts[nt] = s;
        is[nt++] = ib;
        if (r * kFastLengthSlack < dl2) {
            ts[nt] = 1.0 - (1.0 - s) / 2.0;
            is[nt++] = id;
        }
        for (int k = 0; k < nt; ++k) {
            const double t = ts[k];
            if (std::fabs(1.0 - t) < 1e-6) {
                o.push_back(d2);
                oi.push_back(is[k]);
                continue;
            }
            const double w0 = (1.0 - t) * (1.0 - t);
            const double w1 = w0 * (3.0 - 1.0) / 1.0 * t / (1.0 - t);
            const double w2 = w1 * (3.0 - 2.0) / 2.0 * t / (1.0 - t);
            P q = b;
            q.x = static_cast<T>(b.x + StoreCoord<T>((static_cast<double>(a2.x) - b.x) * w0) +
                                 StoreCoord<T>((static_cast<double>(d2.x) - b.x) * w2));
            q.y = static_cast<T>(b.y + StoreCoord<T>((static_cast<double>(a2.y) - b.y) * w0) +
                                 StoreCoord<T>((static_cast<double>(d2.y) - b.y) * w2));
            q.z = static_cast<T>(b.z + StoreCoord<T>((static_cast<double>(a2.z) - b.z) * w0) +
                                 StoreCoord<T>((static_cast<double>(d2.z) - b.z) * w2));
            o.push_back(q);
            oi.push_back(is[k]);
        }
    }
}

// For the runs of kRun points of a flat line points[first .. last-1],
// counted from first: how far a point of the run lies at most from the
// segment joining the run's ends (its reach), so that a chord bounds the
// run by its ends. NaN where a point does not project between the ends
// (or is not finite).
template <class P>
class Runs {
public:
    static constexpr int kRun = 16;

    // Whether the line is flat (one z) is found on the way; runs only for
    // a flat line of at least two runs.
    Runs(const P* points, int first, int last) : first_(first) {
        const int n = last - first;
        const int runs = n >= 2 * kRun ? n / kRun : 0;
        reach_.resize(static_cast<size_t>(runs));
        int i = first;
        for (int k = 0; k < runs && flat_; ++k, i += kRun)
            reach_[static_cast<size_t>(k)] = Reach(points + i, points[first].z, flat_);
        for (; i < last && flat_; ++i) flat_ = points[i].z == points[first].z;
        if (!flat_) reach_.clear();
    }

    bool Flat() const { return flat_; }
    bool Any() const { return !reach_.empty(); }

    // The first and the end of the whole runs within [i, last) (both last
    // when there is none).
    int Start(int i, int last) const {
        const int s = first_ + (i - first_ + kRun - 1) / kRun * kRun, e = first_ + (last - first_) / kRun * kRun;
        return s < e ? s : last;
    }
    int End(int i, int last) const {
        const int s = first_ + (i - first_ + kRun - 1) / kRun * kRun, e = first_ + (last - first_) / kRun * kRun;
        return s < e ? e : last;
    }

    // The reach of the run starting at i.
    double Reach(int i) const { return reach_[static_cast<size_t>((i - first_) / kRun)]; }

private:
    // The largest distance to the line through the run's ends, when every
    // point projects between them (else NaN: the run is taken point by
    // point); one root and division, a margin for the rounding (a point's
    // offsets from a are at most its distance plus the segment's length).
    template <class Z>
    static double Reach(const P* p, Z z, bool& flat) {
        const P& a = p[0];
        const P& b = p[kRun - 1];
        const double ex = static_cast<double>(b.x) - a.x, ey = static_cast<double>(b.y) - a.y;
        const double ll = ex * ex + ey * ey;
        double cross = 0.0;
        bool inside = ll > 0.0 && ll < 1e300;
        for (int i = 0; i < kRun; ++i) {
            flat &= p[i].z == z;
            const double wx = static_cast<double>(p[i].x) - a.x, wy = static_cast<double>(p[i].y) - a.y;
            const double c = ex * wy - ey * wx, dot = wx * ex + wy * ey;
            const double c2 = c * c;
            cross = c2 > cross ? c2 : cross;
            inside &= dot >= 0.0 && dot <= ll;  // false for NaN
        }
        if (!inside) return std::numeric_limits<double>::quiet_NaN();
        const double d = std::sqrt(cross / ll);
        return (d + 1e-12 * (d + std::fabs(ex) + std::fabs(ey))) * (1.0 + 1e-9);
    }

    const int first_;
    bool flat_ = true;
    std::vector<double, _tavmo_vi::VDefaultInitAllocator<VSTLAllocator<double>>> reach_;
};

}  // namespace detail

struct SmoothDP {
    // Appends to out the indices of points[first .. last-1] that the
    // simplification keeps, without the last one (the caller appends it).
    // Runs on an explicit stack; the order of appends is that of the
    // recursive form (first half before second half). Ranges over 999
    // points are searched every s-th point (s = sqrt of the length) in s
    // passes, each followed by a look around the farthest point so far;
    // shorter ones take every point, measured in full only where a cheap
    // bound leaves it a chance to be the farthest (on a flat line, whole
    // runs of points are bounded first by their ends and reach): the points
    // kept are those of measuring every point.
    template <class P, class OutA, class PtA>
    static void RecursSmooth(std::vector<int, OutA>& out, int first, int last, const std::vector<P, PtA>& points,
                             double tolerance) {
        struct Range {
            int first, last;
        };
        std::vector<Range, VSTLAllocator<Range>> stack;
        std::vector<double, _tavmo_vi::VDefaultInitAllocator<VSTLAllocator<double>>> cross;  // filled before read
        // A flat line's runs of points, each bounded by its ends and reach.
        using Runs = detail::Runs<P>;
        const Runs runs(points.data(), first, last);
        const bool flat = runs.Flat(), byRuns = runs.Any();
        std::vector<double, _tavmo_vi::VDefaultInitAllocator<VSTLAllocator<double>>> bounds;  // filled before read
        stack.push_back(Range{first, last});
        while (!stack.empty()) {
            const Range r = stack.back();
            stack.pop_back();
            const int n = r.last - r.first;
            if (n < 2) continue;
            int s = 1;
            if (n > 999) s = static_cast<int>(1.0f / FastInvSqrt(static_cast<float>(n)));
            if (s <= 0) {
                out.push_back(r.first);
                continue;
            }
            const detail::Chord<P> chord(points[r.first], points[r.last - 1]);
            float f = 0.0f;
            double limit = detail::Chord<P>::Limit(f);
            int g = r.first;
            // The first farthest point: a later one only if strictly farther.
            auto look = [&](int h) {
                const float d = chord.Above(points[h], limit);
                if (d > f) {
                    f = d;
                    limit = detail::Chord<P>::Limit(f);
                    g = h;
                }
            };
            // An end point never splits (it would not shrink the range).
            auto splits = [&] { return f > tolerance && g > r.first && g < r.last - 1; };
            bool split = false;
            if (s == 1 && chord.Screens() && byRuns) {
                // Single points before the first whole run and after the
                // last; each run by its ends and reach, by its points where
                // that does not decide (bound kByPoints: their Cross in q).
                constexpr double kByPoints = -1.0;
                const int head = runs.Start(r.first, r.last), tail = runs.End(r.first, r.last);
                cross.resize(static_cast<size_t>(n));
                bounds.resize(static_cast<size_t>((tail - head) / Runs::kRun));
                double* q = cross.data();
                double* rb = bounds.data();
                const int nr = static_cast<int>(bounds.size());
                double top = -1.0, topRun = -1.0;
                int at = -1, atRun = -1;
                bool beyond = false, undecided = false;
                auto point = [&](int i) {
                    const double c = chord.template Cross<true>(points[i]);
                    q[i - r.first] = c;
                    const bool up = c > top;
                    top = up ? c : top;
                    at = up ? i : at;
                    beyond |= !(c >= 0.0);
                };
                auto byPoints = [&](int k) {
                    rb[k] = kByPoints;
                    for (int i = head + k * Runs::kRun; i < head + (k + 1) * Runs::kRun; ++i) point(i);
                };
                for (int i = r.first; i < head; ++i) point(i);
                for (int k = 0; k < nr; ++k) {
                    const int i = head + k * Runs::kRun;
                    const double c = chord.StripCross(points[i], points[i + Runs::kRun - 1], runs.Reach(i));
                    rb[k] = c;
                    const bool up = c > topRun;
                    topRun = up ? c : topRun;
                    atRun = up ? k : atRun;
                    undecided |= !(c >= 0.0);
                }
                for (int i = tail; i < r.last; ++i) point(i);
                for (int k = 0; undecided && k < nr; ++k)
                    if (!(rb[k] >= 0.0)) byPoints(k);
                const double within =
                    std::fabs(tolerance) < 1e30 ? chord.CrossBelow(static_cast<float>(tolerance)) : -1.0;
                if (top < within && topRun < within && !beyond) {
                    out.push_back(r.first);
                    continue;
                }
                // A lower bound on the farthest length: the point of the
                // largest Cross, with the run of the largest bound taken
                // point by point when that bound passes every point's. The
                // runs it leaves in are taken point by point; then the point
                // of the largest Cross of all those, measured, rules out the
                // others as in the per-point form.
                if (topRun > top) byPoints(atRun);
                const int seed = at;
                double from = seed < 0 ? -1.0 : chord.CrossBelow(chord.Above(points[seed], -1.0));
                for (int k = 0; k < nr; ++k)
                    if (rb[k] >= 0.0 && !(rb[k] < from)) byPoints(k);
                if (at != seed) {
                    const double t = chord.CrossBelow(chord.Above(points[at], -1.0));
                    from = t > from ? t : from;
                }
                auto consider = [&](int h) {
                    const double c = q[h - r.first];
                    if (!(c >= 0.0 && c < from)) look(h);
                };
                for (int i = r.first; i < head; ++i) consider(i);
                for (int k = 0; k < nr; ++k) {
                    if (rb[k] != kByPoints) continue;
                    for (int i = head + k * Runs::kRun; i < head + (k + 1) * Runs::kRun; ++i) consider(i);
                }
                for (int i = tail; i < r.last; ++i) consider(i);
                split = splits();
            } else if (s == 1 && chord.Screens()) {
                // Every point's cross bound first; then measured in full only
                // the points that the one of the largest bound leaves in.
                cross.resize(static_cast<size_t>(n));
                double* q = cross.data();
                const P* p = points.data() + r.first;
                // The largest bound (its first point) and whether a point
                // lies beyond the chord's ends.
                double top = -1.0;
                int at = -1;
                bool beyond = false;
                auto bound = [&](int i, double c) {
                    q[i] = c;
                    const bool up = c > top;
                    top = up ? c : top;
                    at = up ? i : at;
                    beyond |= !(c >= 0.0);
                };
                if (flat) {
                    for (int i = 0; i < n; ++i) bound(i, chord.template Cross<true>(p[i]));
                } else {
                    for (int i = 0; i < n; ++i) bound(i, chord.template Cross<false>(p[i]));
                }
                // No point within the chord can pass the tolerance and none
                // lies beyond its ends: the range does not split.
                const double within =
                    std::fabs(tolerance) < 1e30 ? chord.CrossBelow(static_cast<float>(tolerance)) : -1.0;
                if (top < within && !beyond) {
                    out.push_back(r.first);
                    continue;
                }
                const double from = at < 0 ? -1.0 : chord.CrossBelow(chord.Above(p[at], -1.0));
                for (int i = 0; i < n; ++i)
                    if (!(q[i] >= 0.0 && q[i] < from)) look(r.first + i);
                split = splits();
            } else {
                // Each point's cross bound against the farthest so far.
                double below = -1.0;
                float belowFor = 0.0f;
                auto screened = [&](int h) {
                    if (belowFor != f) {
                        belowFor = f;
                        below = chord.CrossBelow(f);
                    }
                    const double c = !chord.Screens() ? -1.0
                                     : flat         ? chord.template Cross<true>(points[h])
                                                    : chord.template Cross<false>(points[h]);
                    if (!(c >= 0.0 && c < below)) look(h);
                };
                int windowAt = -1;
                for (int k = 0; k < s && !split; ++k) {
                    for (int h = r.first + k; h < r.last; h += s) screened(h);
                    // Around the farthest point; a window searched around the
                    // same point before has nothing farther.
                    if (s > 1 && g != windowAt) {
                        windowAt = g;
                        const int lo = g - s > r.first ? g - s : r.first;
                        const int hi = g + s < r.last - 1 ? g + s : r.last - 1;
                        for (int h = lo; h <= hi; ++h) screened(h);
                    }
                    split = splits();
                }
            }
            if (split) {
                stack.push_back(Range{g, r.last});
                stack.push_back(Range{r.first, g + 1});
            } else {
                out.push_back(r.first);
            }
        }
    }
};

// Rounds sharp corners (cosine not above 0.866) with arcs of radius r.
template <class P, class I, class PA, class IA>
void SmoothBezier(std::vector<P, PA>& points, std::vector<I, IA>& indices, double r) {
    if (points.size() < 3 || points.size() != indices.size()) return;
    std::vector<P, PA> o;
    std::vector<I, IA> oi;
    o.reserve(points.size() * 2);
    oi.reserve(points.size() * 2);
    // Corner B = points[c] between A (the input point before B, or the
    // end D' the last rounded corner left there) and D = points[c + 1].
    P a = points[0];
    I ia = indices[0];
    // Dist(a, b) when a is the input point before b (measured as ldb).
    double next = 0.0;
    bool nextKnown = false;
    for (size_t c = 1; c + 1 < points.size();) {
        const P b = points[c], d = points[c + 1];
        const I ib = indices[c], id = indices[c + 1];
        const double lab = nextKnown ? next : detail::Dist(a, b), ldb = detail::Dist(b, d);
        nextKnown = false;
        if (lab >= 1e-6 && ldb >= 1e-6 && detail::Dot(a, b, b, d) / (lab * ldb) > 0.866) {
            o.push_back(a);
            oi.push_back(ia);
            a = b;
            ia = ib;
            next = ldb;
            nextKnown = true;
            ++c;
            continue;
        }
        P a2 = a;
        bool inserted = false;
        if (lab > 1.5 * r) {
            o.push_back(a);
            oi.push_back(ia);
            const double w = r / lab;
            a2 = w >= 0.5 ? detail::Midpoint(a, b) : detail::Blend(a, b, static_cast<float>(w));
            inserted = true;
        }
        const double dd = ldb > 0.0 ? r / ldb : 1.0;
        const P d2 = dd >= 0.5 ? detail::Midpoint(b, d) : detail::Blend(d, b, static_cast<float>(dd));

        detail::AppendArc(o, oi, a2, b, d2, inserted ? ib : ia, ib, id, r);
        // Next corner: D', D and the point after D.
        a = d2;
        ia = id;
        ++c;
    }
    o.push_back(a);
    oi.push_back(ia);
    o.push_back(points.back());
    oi.push_back(indices.back());
    points.swap(o);
    indices.swap(oi);
}

// Densifies bends with a cardinal spline (tension 0.2) in steps of about r;
// drops consecutive duplicates.
template <class P, class I, class PA, class IA>
void SmoothCardinal(std::vector<P, PA>& points, std::vector<I, IA>& indices, double r) {
    using T = decltype(points[0].x);
    const size_t n = points.size();
    if (n <= 2 || n != indices.size()) return;
    std::vector<P, PA> o;
    std::vector<I, IA> oi;
    o.reserve(n * 2);
    oi.reserve(n * 2);
    o.push_back(points[0]);
    oi.push_back(indices[0]);
    auto st = [](double v) { return static_cast<double>(detail::StoreCoord<T>(v)); };
    // The length of the segment before and the one after, once measured.
    double before = 0.0, after = 0.0;
    bool afterKnown = false;
    for (size_t k = 0; k + 1 < n; ++k) {
        const P a = points[k], b = points[k + 1];
        const double lae = before;
        const double len = afterKnown ? after : detail::Dist(a, b);
        before = len;
        afterKnown = false;
        if (len < 1e-6) continue;
        int steps = static_cast<int>(len / r + 1.5);
        if (steps > 9) steps = 10;
        if (steps <= 2) {
            o.push_back(b);
            oi.push_back(indices[k + 1]);
            continue;
        }
        P pp = detail::Mirror(a, b);
        if (k > 0) {
            const P e = points[k - 1];
            if (!(lae < 1e-6 || detail::Cosine(a, b, e, a, len, lae) <= 0.5)) {
                pp = 1.2 * len < lae ? detail::Blend(e, a, static_cast<float>(len / lae)) : e;
            }
        }
        P pn = detail::Mirror(b, a);
        if (k + 2 < n) {
            const P g = points[k + 2];
            const double lgb = detail::Dist(b, g);
            after = lgb;
            afterKnown = true;
            if (lgb >= 1e-6 && detail::Cosine(b, g, a, b, lgb, len) > 0.5)
                pn = 1.2 * len < lgb ? detail::Blend(g, b, static_cast<float>(len / lgb)) : g;
        }
        double lbn = 0.0;
        if (detail::Cosine(pp, a, a, b, detail::Dist(pp, a), len) > 0.99 && (lbn = detail::Dist(b, pn)) >= 1e-6 &&
            detail::Cosine(b, pn, a, b, lbn, len) > 0.99) {
            o.push_back(b);
            oi.push_back(indices[k + 1]);
            continue;
        }
        const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y,
                     dz = static_cast<double>(b.z) - a.z;
        const double m0[3] = {st(0.4 * (static_cast<double>(b.x) - pp.x)), st(0.4 * (static_cast<double>(b.y) - pp.y)),
                              st(0.4 * (static_cast<double>(b.z) - pp.z))};
        const double m1[3] = {st(0.4 * (static_cast<double>(pn.x) - a.x)), st(0.4 * (static_cast<double>(pn.y) - a.y)),
                              st(0.4 * (static_cast<double>(pn.z) - a.z))};
        const double d[3] = {dx, dy, dz};
        double c3[3], c2[3];
        for (int j = 0; j < 3; ++j) {
            c3[j] = st(-2.0 * d[j]) + m0[j] + m1[j];
            c2[j] = st(3.0 * d[j]) - st(2.0 * m0[j]) - m1[j];
        }
        for (int i = 1; i <= steps - 1; ++i) {
            const double u = static_cast<double>(i) / (steps - 1);
            const double base[3] = {static_cast<double>(a.x), static_cast<double>(a.y), static_cast<double>(a.z)};
            double v[3];
            for (int j = 0; j < 3; ++j)
                v[j] = base[j] + st(c3[j] * u * u * u) + st(c2[j] * u * u) + st(m0[j] * u);
            P q = a;
            q.x = static_cast<T>(v[0]);
            q.y = static_cast<T>(v[1]);
            q.z = static_cast<T>(v[2]);
            o.push_back(q);
            oi.push_back(indices[k + 1]);
        }
    }
    points.swap(o);
    indices.swap(oi);
}

}  // namespace SpatialUtils
}  // namespace _tavmo_framework
