#include "app/map/basemap/vmap/vcarextensionlayer/CarExtensionLine.h"

#include <cmath>

namespace Utils {

bool PF3Equal(const _VPointF3& a, const _VPointF3& b) {
    return std::fabs(a.x - b.x) < 0.01f && std::fabs(a.y - b.y) < 0.01f && std::fabs(a.z - b.z) < 0.01f;
}

}  // namespace Utils

namespace _tavmo_framework {


namespace {

// Control points of one rounded corner at most; more make the Bernstein
// weights underflow.
constexpr size_t kMaxControlPoints = 32;

_VPointF3 Sub(const _VPointF3& a, const _VPointF3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
_VPointF3 TowardsAt(const _VPointF3& from, const _VPointF3& to, float dist, float len) {
    const float f = dist / (len < 0.00001f ? 0.00001f : len);
    return {from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f, from.z + (to.z - from.z) * f};
}
float Len(const _VPointF3& v) { return carext_fast::Length(v.x, v.y); }

void BezierPoint(const std::vector<_VPointF3>& k, double t, std::vector<_VPointF3>& out) {
    const size_t m = k.size();
    if (t >= 1.0) {
        out.push_back(k.back());
        return;
    }
    double w = std::pow(1.0 - t, static_cast<double>(m - 1));
    double x = w * k[0].x, y = w * k[0].y, z = w * k[0].z;
    for (size_t r = 1; r < m; ++r) {
        w = w * static_cast<double>(m - r) / static_cast<double>(r) * t / (1.0 - t);
        x += w * k[r].x;
        y += w * k[r].y;
        z += w * k[r].z;
    }
    out.push_back({static_cast<float>(x), static_cast<float>(y), static_cast<float>(z)});
}

}  // namespace

std::vector<_VPointF3> Smooth(const CComplexPt3D& line, float tol) {
    std::vector<_VPointF3> pts;
    pts.reserve(static_cast<size_t>(line.GetPointCount()));
    for (int p = 0; p < line.GetPartSize(); ++p) {
        const CVArray<_VPoint3>& part = *line.GetPart(p);
        for (int i = 0; i < part.GetSize(); ++i) {
            const _VPointF3 q{static_cast<float>(part[i].x), static_cast<float>(part[i].y),
                              static_cast<float>(part[i].z)};
            if (i == 0 && !pts.empty() && Len(Sub(q, pts.back())) < 0.01f * tol) continue;
            // A repeated point would turn a straight run into a corner.
            if (!pts.empty() && Utils::PF3Equal(q, pts.back())) continue;
            pts.push_back(q);
        }
    }
    const size_t n = pts.size();
    if (n < 2 || !(tol > 0.0f)) return pts;
    float total = 0.0f;
    for (size_t i = 1; i < n; ++i) total += Len(Sub(pts[i], pts[i - 1]));
    if (total < 0.3f * tol) return pts;

    const _VPointF3 first = pts[0];
    for (_VPointF3& q : pts) q = Sub(q, first);
    std::vector<_VPointF3> out;
    out.reserve(n);
    _VPointF3 a = pts[0];
    size_t i = 1, j = 2;
    std::vector<_VPointF3> k;
    std::vector<float> d;
    while (j < n) {
        const _VPointF3 cur = pts[i], next = pts[j];
        const _VPointF3 in = Sub(cur, a), outv = Sub(next, cur);
        const float li = Len(in), lo = Len(outv);
        const float c = (in.x * outv.x + in.y * outv.y) / ((li < 0.00001f ? 0.00001f : li) * (lo < 0.00001f ? 0.00001f : lo));
        if (c > 0.94f) {
            out.push_back(a);
            a = cur;
            i = j;
            j = i + 1;
            continue;
        }
        k.clear();
        d.clear();
        if (li >= 1.2f * tol) {
            out.push_back(a);
            k.push_back(TowardsAt(cur, a, tol, li));
            k.push_back(cur);
            d = {0.0f, tol};
        } else {
            k.push_back(a);
            k.push_back(cur);
            d = {0.0f, li};
        }
        size_t nextI = n;
        for (size_t q = j; q < n;) {
            const float dist = Len(Sub(pts[q], k.back()));
            if (dist > 1.2f * tol) {
                k.push_back(TowardsAt(k.back(), pts[q], tol, dist));
                d.push_back(d.back() + tol);
                nextI = q;
                break;
            }
            k.push_back(pts[q]);
            d.push_back(d.back() + dist);
            if (dist >= tol || k.size() >= kMaxControlPoints) {
                nextI = q + 1;
                break;
            }
            ++q;
        }
        const float last = d.back() > 0.0f ? d.back() : 1.0f;
        for (size_t u = 1; u < d.size(); ++u) {
            const double t = d[u - 1] / last;
            BezierPoint(k, t, out);
            if (d[u] - d[u - 1] >= 0.5f * tol) BezierPoint(k, t + (d[u] / last - t) * 0.5, out);
        }
        a = k.back();
        i = nextI;
        j = i + 1;
    }
    if (i < n) {
        out.push_back(a);
        a = pts[n - 1];
    }
    out.push_back(a);

    std::vector<_VPointF3> result;
    result.reserve(out.size());
    for (const _VPointF3& q : out) {
        const _VPointF3 back{q.x + first.x, q.y + first.y, q.z + first.z};
        if (result.empty() || !Utils::PF3Equal(back, result.back())) result.push_back(back);
    }
    return result;
}

}  // namespace _tavmo_framework
