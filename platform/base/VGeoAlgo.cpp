#include "vi/vos/VGeoAlgo.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace _tavmo_vi {

namespace {

// Squared distance from p to the segment a-b.
double SegDist2(const _VPoint& p, const _VPoint& a, const _VPoint& b) {
    const double ax = a.x, ay = a.y;
    const double dx = static_cast<double>(b.x) - ax, dy = static_cast<double>(b.y) - ay;
    const double px = static_cast<double>(p.x) - ax, py = static_cast<double>(p.y) - ay;
    const double len2 = dx * dx + dy * dy;
    double t = len2 > 0 ? (px * dx + py * dy) / len2 : 0;
    t = std::max(0.0, std::min(1.0, t));
    const double ex = px - t * dx, ey = py - t * dy;
    return ex * ex + ey * ey;
}

// Douglas-Peucker over pts (no consecutive duplicates); keep[i] marks survivors.
void DouglasPeucker(const std::vector<_VPoint>& pts, double tol, std::vector<char>& keep) {
    const size_t n = pts.size();
    keep.assign(n, 0);
    if (n == 0) return;
    keep[0] = keep[n - 1] = 1;
    if (n < 3) return;
    const double tol2 = tol * tol;
    std::vector<std::pair<size_t, size_t>> stack;
    stack.emplace_back(0, n - 1);
    while (!stack.empty()) {
        auto [a, b] = stack.back();
        stack.pop_back();
        if (b <= a + 1) continue;
        double best = -1;
        size_t at = a;
        for (size_t i = a + 1; i < b; ++i) {
            double d = SegDist2(pts[i], pts[a], pts[b]);
            if (d > best) {
                best = d;
                at = i;
            }
        }
        if (best > tol2) {
            keep[at] = 1;
            stack.emplace_back(a, at);
            stack.emplace_back(at, b);
        }
    }
}

std::vector<_VPoint> Dedup(const CVArray<_VPoint>& in) {
    std::vector<_VPoint> pts;
    pts.reserve(static_cast<size_t>(in.GetSize()));
    for (int i = 0; i < in.GetSize(); ++i) {
        if (pts.empty() || pts.back().x != in[i].x || pts.back().y != in[i].y) pts.push_back(in[i]);
    }
    return pts;
}

double LevelTolerance(int level) {
    level = std::max(3, std::min(22, level));
    return 50.0 * std::ldexp(1.0, 18 - level);
}

// Simplifies one part; false when it collapses and is dropped.
bool SimplifyPart(const CVArray<_VPoint>& in, double tol, bool keepFirst, CVArray<_VPoint>& out) {
    std::vector<_VPoint> pts = Dedup(in);
    out.RemoveAll();
    if (pts.empty()) return false;
    double far2 = 0;
    for (const _VPoint& p : pts) {
        double dx = static_cast<double>(p.x) - pts[0].x, dy = static_cast<double>(p.y) - pts[0].y;
        far2 = std::max(far2, dx * dx + dy * dy);
    }
    if (far2 <= tol * tol) {
        if (!keepFirst) return false;
        out.Add(pts.front());
        if (pts.size() > 1) out.Add(pts.back());
        return true;
    }
    std::vector<char> keep;
    DouglasPeucker(pts, tol, keep);
    for (size_t i = 0; i < pts.size(); ++i) {
        if (keep[i]) out.Add(pts[i]);
    }
    return true;
}

}  // namespace

int smooth_dp(const CVArray<_VPoint>& in, CVArray<_VPoint>& out, int tolerance) {
    std::vector<_VPoint> pts = Dedup(in);
    CVArray<_VPoint> result;
    if (tolerance <= 0) {
        for (const _VPoint& p : pts) result.Add(p);
    } else {
        std::vector<char> keep;
        DouglasPeucker(pts, tolerance, keep);
        for (size_t i = 0; i < pts.size(); ++i) {
            if (keep[i]) result.Add(pts[i]);
        }
    }
    out.Swap(result);
    return out.GetSize();
}

int smooth_dp(const CComplexPt& in, int level, CComplexPt& out, int keepFirst) {
    const double tol = LevelTolerance(level);
    CComplexPt result;
    result.SetType(in.GetType());
    for (int i = 0; i < in.GetPartSize(); ++i) {
        CVArray<_VPoint> part;
        if (SimplifyPart(*in.GetPart(i), tol, keepFirst != 0, part)) result.AddPart(part);
    }
    if (result.IsEmpty()) {
        out.Clean();
        return 0;
    }
    out = result;
    return 1;
}

int smooth_dp(const CComplexPt& in, int level, CComplexPt3D& out, int keepFirst) {
    CComplexPt reduced;
    int ok = smooth_dp(in, level, reduced, keepFirst);
    out = reduced;
    return ok;
}

// ---------------------------------------------------------------- Bezier

namespace {

typedef CVArray<_VPointF3> Line;

_VPointF3 Lerp(const _VPointF3& a, const _VPointF3& b, float t) {
    return _VPointF3{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
}

_VPointF3 Quad(const _VPointF3& a, const _VPointF3& c, const _VPointF3& b, float t) {
    return Lerp(Lerp(a, c, t), Lerp(c, b, t), t);
}

float Dist(const _VPointF3& a, const _VPointF3& b) {
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Samples of a corner arc: more for sharper turns.
int CornerSamples(const _VPointF3& a, const _VPointF3& c, const _VPointF3& b) {
    const float ux = c.x - a.x, uy = c.y - a.y, vx = b.x - c.x, vy = b.y - c.y;
    const float lu = std::sqrt(ux * ux + uy * uy), lv = std::sqrt(vx * vx + vy * vy);
    if (lu <= 0 || lv <= 0) return 2;
    float cosA = (ux * vx + uy * vy) / (lu * lv);
    cosA = std::max(-1.0f, std::min(1.0f, cosA));
    const float turn = std::acos(cosA);  // 0 straight .. pi reversal
    return 2 + static_cast<int>(turn / 3.14159265f * 10.0f);
}

// Corner rounding of one line with cut fraction t along each segment.
bool RoundCorners(const Line& in, float t, Line& out) {
    const int n = in.GetSize();
    out.RemoveAll();
    if (n < 3) {
        out.Copy(in);
        return out.GetSize() == n;
    }
    if (out.Add(in[0]) < 0) return false;
    for (int i = 1; i + 1 < n; ++i) {
        const _VPointF3 a = Lerp(in[i], in[i - 1], t);
        const _VPointF3 b = Lerp(in[i], in[i + 1], t);
        const int samples = CornerSamples(in[i - 1], in[i], in[i + 1]);
        for (int s = 0; s <= samples; ++s) {
            if (out.Add(Quad(a, in[i], b, static_cast<float>(s) / samples)) < 0) return false;
        }
    }
    return out.Add(in[n - 1]) >= 0;
}

// Catmull-Rom through every point.
bool CatmullRom(const Line& in, int samples, Line& out) {
    const int n = in.GetSize();
    out.RemoveAll();
    if (n < 3) {
        out.Copy(in);
        return out.GetSize() == n;
    }
    for (int i = 0; i + 1 < n; ++i) {
        const _VPointF3& p0 = in[i > 0 ? i - 1 : i];
        const _VPointF3& p1 = in[i];
        const _VPointF3& p2 = in[i + 1];
        const _VPointF3& p3 = in[i + 2 < n ? i + 2 : i + 1];
        for (int s = 0; s < samples; ++s) {
            const float t = static_cast<float>(s) / samples, t2 = t * t, t3 = t2 * t;
            auto axis = [&](float a, float b, float c, float d) {
                return 0.5f * (2 * b + (-a + c) * t + (2 * a - 5 * b + 4 * c - d) * t2 + (-a + 3 * b - 3 * c + d) * t3);
            };
            _VPointF3 p{axis(p0.x, p1.x, p2.x, p3.x), axis(p0.y, p1.y, p2.y, p3.y), axis(p0.z, p1.z, p2.z, p3.z)};
            if (out.Add(p) < 0) return false;
        }
    }
    return out.Add(in[n - 1]) >= 0;
}

template <class Fn>
int SmoothLines(const CVArray<Line*>& in, CVArray<Line*>& out, float f, Fn fn) {
    if (in.GetSize() == 0 || !(f > 0)) return 0;
    CVArray<Line*> made;
    for (int i = 0; i < in.GetSize(); ++i) {
        Line* line = VNew<Line>(1, __FILE__, __LINE__);
        bool ok = line != nullptr && in[i] != nullptr && fn(*in[i], *line);
        if (line && made.Add(line) < 0) {
            VDelete(line);
            ok = false;
        }
        if (!ok) {
            for (int k = 0; k < made.GetSize(); ++k) VDelete(made[k]);
            return 0;
        }
    }
    for (int i = 0; i < made.GetSize(); ++i) {
        if (out.Add(made[i]) < 0) {
            for (int k = i; k < made.GetSize(); ++k) VDelete(made[k]);
            return 0;
        }
    }
    return 1;
}

}  // namespace

int BezierSmooth(const CVArray<CVArray<_VPointF3>*>& in, CVArray<CVArray<_VPointF3>*>& out, float f) {
    const float t = std::min(0.5f, 0.25f * f);
    return SmoothLines(in, out, f, [t](const Line& a, Line& b) { return RoundCorners(a, t, b); });
}

int BezierSmoothEx(const CVArray<CVArray<_VPointF3>*>& in, CVArray<CVArray<_VPointF3>*>& out, float f) {
    const int samples = std::max(2, std::min(8, static_cast<int>(std::lround(4.0f * f))));
    return SmoothLines(in, out, f, [samples](const Line& a, Line& b) { return CatmullRom(a, samples, b); });
}

int BerzierSoomthSimpleLine(CVArray<tagMarkPoint>& in, CVArray<tagMarkPoint>& out, float step) {
    const int n = in.GetSize();
    if (n < 2 || !(step > 0)) return 0;
    CVArray<tagMarkPoint> result;
    auto add = [&result](float x, float y, float z, int flag) { return result.Add(tagMarkPoint{x, y, z, flag}) >= 0; };
    int start = 0;
    while (start < n) {
        int end = start;
        while (end < n - 1 && in[end].flag != 1) ++end;
        // Run [start, end].
        if (!add(in[start].x, in[start].y, in[start].z, start == end ? in[end].flag : 0)) return 0;
        for (int i = start + 1; i < end; ++i) {
            const _VPointF3 p0{in[i - 1].x, in[i - 1].y, in[i - 1].z};
            const _VPointF3 c{in[i].x, in[i].y, in[i].z};
            const _VPointF3 p1{in[i + 1].x, in[i + 1].y, in[i + 1].z};
            const float d0 = Dist(p0, c), d1 = Dist(c, p1);
            if (d0 <= 0 || d1 <= 0) {
                if (!add(c.x, c.y, c.z, 0)) return 0;
                continue;
            }
            const _VPointF3 a = Lerp(c, p0, std::min(step, 0.5f * d0) / d0);
            const _VPointF3 b = Lerp(c, p1, std::min(step, 0.5f * d1) / d1);
            const int samples = CornerSamples(p0, c, p1);
            for (int s = 0; s <= samples; ++s) {
                const _VPointF3 q = Quad(a, c, b, static_cast<float>(s) / samples);
                if (!add(q.x, q.y, q.z, 0)) return 0;
            }
        }
        if (end > start && !add(in[end].x, in[end].y, in[end].z, in[end].flag == 1 ? 1 : 0)) return 0;
        start = end + 1;
    }
    if (result.GetSize() < 2) return 0;
    out.Swap(result);
    return 1;
}

double getDistanceByLL(double lon1, double lat1, double lon2, double lat2) {
    const double kRadius = 12742001.5798544 / 2.0;
    const double rad = 3.14159265358979323846 / 180.0;
    const double dLat = (lat2 - lat1) * rad, dLon = (lon2 - lon1) * rad;
    const double s1 = std::sin(dLat / 2), s2 = std::sin(dLon / 2);
    double h = s1 * s1 + std::cos(lat1 * rad) * std::cos(lat2 * rad) * s2 * s2;
    h = std::min(1.0, std::max(0.0, h));
    return 2.0 * kRadius * std::asin(std::sqrt(h));
}

}  // namespace _tavmo_vi
