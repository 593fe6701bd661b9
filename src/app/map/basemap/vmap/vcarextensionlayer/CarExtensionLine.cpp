#include "app/map/basemap/vmap/vcarextensionlayer/CarExtensionLine.h"

#include <algorithm>
#include <cmath>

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

// Parameters of one corner's curve points: two per control point at most.
constexpr size_t kMaxCornerPoints = 2 * kMaxControlPoints;

// The Bezier curve of k at ts[0..nt) (nt <= kMaxCornerPoints), in order. The
// parameters run side by side: each one's weight chain is independent.
void BezierPoints(const std::vector<_VPointF3>& k, const double* ts, size_t nt, _VPointF3* out) {
    const size_t m = k.size();
    double w[kMaxCornerPoints], x[kMaxCornerPoints], y[kMaxCornerPoints], z[kMaxCornerPoints];
    double odds[kMaxCornerPoints];  // t / (1 - t)
    for (size_t u = 0; u < nt; ++u) {
        const double t = ts[u] >= 1.0 ? 0.0 : ts[u];  // t >= 1 is the last point, set below
        const double s = 1.0 - t;
        odds[u] = t / s;
        // s^(m - 1) by squaring (m <= kMaxControlPoints).
        double p = 1.0, b = s;
        for (size_t e = m - 1; e; e >>= 1) {
            if (e & 1) p *= b;
            b *= b;
        }
        w[u] = p;
        x[u] = p * k[0].x;
        y[u] = p * k[0].y;
        z[u] = p * k[0].z;
    }
    for (size_t r = 1; r < m; ++r) {
        const double ratio = static_cast<double>(m - r) / static_cast<double>(r);
        const double kx = k[r].x, ky = k[r].y, kz = k[r].z;
        for (size_t u = 0; u < nt; ++u) {
            w[u] = w[u] * ratio * odds[u];
            x[u] += w[u] * kx;
            y[u] += w[u] * ky;
            z[u] += w[u] * kz;
        }
    }
    for (size_t u = 0; u < nt; ++u)
        out[u] = ts[u] >= 1.0 ? k.back()
                              : _VPointF3{static_cast<float>(x[u]), static_cast<float>(y[u]), static_cast<float>(z[u])};
}

// 1 / the fast length of (x, y) of v.
float InvLen(const _VPointF3& v) { return carext_fast::InvLength(v.x, v.y); }

}  // namespace

std::vector<_VPointF3> Smooth(const CComplexPt3D& line, float tol) {
    std::vector<_VPointF3> pts;
    pts.reserve(static_cast<size_t>(std::max(line.GetPointCount(), 0)));
    for (int p = 0; p < line.GetPartSize(); ++p) {
        const CVArray<_VPoint3>& part = *line.GetPart(p);
        const _VPoint3* src = part.GetData();
        for (int i = 0; i < part.GetSize(); ++i) {
            const _VPointF3 q{static_cast<float>(src[i].x), static_cast<float>(src[i].y), static_cast<float>(src[i].z)};
            if (!pts.empty()) {
                if (i == 0 && Len(Sub(q, pts.back())) < 0.01f * tol) continue;
                // A repeated point would turn a straight run into a corner.
                if (Utils::PF3Equal(q, pts.back())) continue;
            }
            pts.push_back(q);
        }
    }
    const size_t n = pts.size();
    if (n < 2 || !(tol > 0.0f)) return pts;
    // The sum only grows: it can stop once it is long enough.
    float sum = 0.0f;
    for (size_t i = 1; i < n && sum < 0.3f * tol; ++i) sum += Len(Sub(pts[i], pts[i - 1]));
    if (sum < 0.3f * tol) return pts;

    const _VPointF3 first = pts[0];
    for (_VPointF3& q : pts) q = Sub(q, first);
    // Points go out shifted back, consecutive near-duplicates dropped. A
    // straight walk emits at most one point a point; corners add a few.
    std::vector<_VPointF3> out;
    out.reserve(n + n / 8 + 16);
    auto emit = [&](const _VPointF3& q) {
        const _VPointF3 back{q.x + first.x, q.y + first.y, q.z + first.z};
        if (out.empty() || !Utils::PF3Equal(back, out.back())) out.push_back(back);
    };
    _VPointF3 a = pts[0];
    size_t i = 1, j = 2;
    std::vector<_VPointF3> k;
    std::vector<float> d;
    k.reserve(kMaxControlPoints + 1);
    d.reserve(kMaxControlPoints + 1);
    double ts[kMaxCornerPoints];
    _VPointF3 curve[kMaxCornerPoints];
    // After a straight step the incoming vector is the last outgoing one.
    // Lengths are kept as their inverses: the bend test multiplies by them.
    bool carried = false;
    _VPointF3 in{};
    float inInv = 0.0f;
    while (j < n) {
        const _VPointF3 cur = pts[i], next = pts[j];
        if (!carried) {
            in = Sub(cur, a);
            inInv = InvLen(in);
        }
        const _VPointF3 outv = Sub(next, cur);
        const float outInv = InvLen(outv);
        const float c = (in.x * outv.x + in.y * outv.y) * carext_fast::DivisorInv(inInv) * carext_fast::DivisorInv(outInv);
        if (c > 0.94f) {
            emit(a);
            a = cur;
            i = j;
            j = i + 1;
            in = outv;
            inInv = outInv;
            carried = true;
            continue;
        }
        carried = false;
        const float li = 1.0f / inInv;
        k.clear();
        d.clear();
        if (li >= 1.2f * tol) {
            emit(a);
            k.push_back(TowardsAt(cur, a, tol, li));
            k.push_back(cur);
            d.push_back(0.0f);
            d.push_back(tol);
        } else {
            k.push_back(a);
            k.push_back(cur);
            d.push_back(0.0f);
            d.push_back(li);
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
        size_t nt = 0;
        for (size_t u = 1; u < d.size(); ++u) {
            const double t = d[u - 1] / last;
            ts[nt++] = t;
            if (d[u] - d[u - 1] >= 0.5f * tol) ts[nt++] = t + (d[u] / last - t) * 0.5;
        }
        BezierPoints(k, ts, nt, curve);
        for (size_t u = 0; u < nt; ++u) emit(curve[u]);
        a = k.back();
        i = nextI;
        j = i + 1;
    }
    if (i < n) {
        emit(a);
        a = pts[n - 1];
    }
    emit(a);
    return out;
}

}  // namespace _tavmo_framework
