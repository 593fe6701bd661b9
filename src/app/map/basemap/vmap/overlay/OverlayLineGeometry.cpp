#include "app/map/basemap/vmap/overlay/OverlayLineGeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "vi/vos/VGeoAlgo.h"

namespace _tavmo_framework {

namespace {

// The single-precision value of 1e-6, used as a double.
constexpr double kTol = 9.999999974752427e-7;
constexpr double kHalfPi = kLineHalfPi;
constexpr double kPi = kLinePi;
constexpr double kTwoPi = kLineTwoPi;
constexpr double kArcStep = 0.017453293005625408;   // float pi / 180
constexpr double kHalfStep = 0.01745329238474369;   // one degree in single precision
constexpr double kQuadFloor = 9.999999974752427e-7;
constexpr double kDashFloor = 1e-6;

bool Finite(const _VDPoint3& p) { return std::isfinite(p.x) && std::isfinite(p.y); }

_VDPoint3 Pt(double x, double y, double z = 0.0) { return _VDPoint3{x, y, z}; }

// Sets out's first six floats to three (u, v) pairs.
TexCoordArray& Triple(TexCoordArray& out, float u0, float v0, float u1, float v1, float u2,
                      float v2) {
    if (out.GetSize() < 6 && !out.SetSize(6)) return out;
    out[0] = u0;
    out[1] = v0;
    out[2] = u1;
    out[3] = v1;
    out[4] = u2;
    out[5] = v2;
    return out;
}

void AddPair(TexCoordArray& tex, float u, float v) {
    tex.Add(u);
    tex.Add(v);
}

// Segment offset n: the direction turned counter-clockwise, scaled to h.
struct Offset {
    double nx, ny, len;
};
Offset SegmentOffset(const _VDPoint3& s, const _VDPoint3& e, double h, double floor) {
    double dx = e.x - s.x, dy = e.y - s.y;
    double len = std::sqrt(dx * dx + dy * dy);
    if (!(len >= floor)) len = floor;
    return Offset{-dy * h / len, dx * h / len, len};
}

// The four corners of the quad of s -> e relative to o.
void QuadCorners(_VDPoint3* corners, const _VDPoint3& s, const _VDPoint3& e, const _VDPoint3& o, const Offset& n) {
    corners[0] = Pt(s.x - n.nx - o.x, s.y - n.ny - o.y, s.z - o.z);
    corners[1] = Pt(s.x + n.nx - o.x, s.y + n.ny - o.y, s.z - o.z);
    corners[2] = Pt(e.x - n.nx - o.x, e.y - n.ny - o.y, e.z - o.z);
    corners[3] = Pt(e.x + n.nx - o.x, e.y + n.ny - o.y, e.z - o.z);
}

void AppendQuad(PointArray& corners, const _VDPoint3& s, const _VDPoint3& e, const _VDPoint3& o,
                const Offset& n) {
    _VDPoint3 q[4];
    QuadCorners(q, s, e, o, n);
    for (const _VDPoint3& c : q) corners.Add(c);
}

// The angles of an arc: first, first + step, ... while below end (up to end
// when closed); none when ok is false.
struct ArcSteps {
    double first = 0.0, end = 0.0, step = 1.0;
    bool closed = false, ok = false;
};

// GetRadiusPoints' angles from a1 and a2.
ArcSteps RadiusSteps(double a1, double a2) {
    int q1 = GetVertorInQuadrant(a1), q2 = GetVertorInQuadrant(a2);
    if ((q1 == 1 && q2 == 4) || (q1 == 4 && q2 == 1)) {
        a1 += kTwoPi;
        a2 += kTwoPi;
    }
    if (a1 <= 0.0) a1 += kTwoPi;
    if (a2 <= 0.0) a2 += kTwoPi;
    ArcSteps s;
    if (!std::isfinite(a1) || !std::isfinite(a2)) return s;
    s.first = std::min(a1, a2) - kArcStep;
    s.end = std::max(a1, a2) + kArcStep;
    s.step = kArcStep;
    s.ok = true;
    return s;
}

// GreateTextureSemicirclePoints' angles: half a turn away from the segment.
ArcSteps SemicircleSteps(const _RectTpye& record, int atStart) {
    double dx = record.end.x - record.start.x, dy = record.end.y - record.start.y;
    if (!atStart) {
        dx = -dx;
        dy = -dy;
    }
    double theta;
    if (std::fabs(dx) < kTol)
        theta = std::atan(dy / kTol) + kHalfPi;
    else if (dx > 0.0)
        theta = std::atan(dy / dx) + kHalfPi;
    else
        theta = std::atan(dy / dx) - kHalfPi;
    ArcSteps s;
    if (!std::isfinite(theta)) return s;
    s.first = theta;
    s.end = theta + kPi;
    s.step = kHalfStep;
    s.closed = true;
    s.ok = true;
    return s;
}

// Calls f with each point of the arc of radius r around c.
template <class F>
void ForEachArcPoint(const ArcSteps& s, double r, const _VDPoint3& c, F f) {
    if (!s.ok) return;
    for (double t = s.first; s.closed ? t <= s.end : t < s.end; t += s.step)
        f(Pt(c.x + r * std::cos(t), c.y + r * std::sin(t)));
}

PointArray ArcPoints(const ArcSteps& s, double r, const _VDPoint3& c) {
    PointArray out;
    ForEachArcPoint(s, r, c, [&](const _VDPoint3& q) { out.Add(q); });
    return out;
}

// Fan triangles (previous arc point, arc point, centre) with one texture pair
// per arc point (u, v0 -/+ distance to the line centre -> p over texUnit) and
// the row's third pair at the centre.
void ArcFan(LineTriangleSink& out, const ArcSteps& s, double r, const _VDPoint3& centre, const _VDPoint3& p, float u,
            double v0, bool minus, const float row[6], double texUnit) {
    bool first = true;
    _VDPoint3 prev{};
    float prevV = 0.f;
    ForEachArcPoint(s, r, centre, [&](const _VDPoint3& q) {
        double t = GetPointToVectorDistance(q, centre, p) / texUnit;
        float v = static_cast<float>(minus ? v0 - t : v0 + t);
        if (!first) out.Tri(prev, u, prevV, q, u, v, centre, row[4], row[5]);
        first = false;
        prev = q;
        prevV = v;
    });
}

}  // namespace

void LineTriangleSink::TriArrays(const _VDPoint3& a, double ua, double va, const _VDPoint3& b, double ub, double vb,
                                 const _VDPoint3& c, double uc, double vc) {
    const int nv = m_points->GetSize(), nt = m_tex->GetSize();
    if (!m_points->SetSize(nv + 3)) return;
    if (!m_tex->SetSize(nt + 6)) {
        m_points->SetSize(nv);
        return;
    }
    (*m_points)[nv] = a;
    (*m_points)[nv + 1] = b;
    (*m_points)[nv + 2] = c;
    const double uv[6] = {ua, va, ub, vb, uc, vc};
    for (int i = 0; i < 6; ++i) (*m_tex)[nt + i] = static_cast<float>(uv[i]);
    ++m_count;
}

_VDPoint3 GetABandCDtheIntersectionPointP(const _VDPoint3& a, const _VDPoint3& b, const _VDPoint3& c,
                                          const _VDPoint3& d) {
    double k1 = a.y * b.x - a.x * b.y;
    double k2 = d.x * c.y - c.x * d.y;
    double den = (b.x - a.x) * (c.y - d.y) - (d.x - c.x) * (a.y - b.y);
    return Pt(((b.x - a.x) * k2 - (d.x - c.x) * k1) / den,
              (k1 * (c.y - d.y) - k2 * (a.y - b.y)) / den);
}

int isVaildIntersectionP(const _VDPoint3& a, const _VDPoint3& b, const _VDPoint3& c, const _VDPoint3& d,
                         const _VDPoint3& p) {
    if (!Finite(p)) return 0;
    return (p.x - a.x) * (p.x - b.x) <= kTol && (p.x - c.x) * (p.x - d.x) <= kTol &&
                   (p.y - a.y) * (p.y - b.y) <= kTol && (p.y - c.y) * (p.y - d.y) <= kTol
               ? 1
               : 0;
}

double GetAngleOfVectorN(const _VDPoint3& a, const _VDPoint3& b) { return std::atan2(b.y - a.y, b.x - a.x); }

int GetVertorInQuadrant(double angle) {
    if (angle > kHalfPi && angle <= kPi) return 2;
    if (angle >= -kPi && angle <= -kHalfPi) return 3;
    if (angle > -kHalfPi && angle <= 0.0) return 4;
    return 1;
}

int IsIntersect(const _VRect* first, const _VRect* second) {
    if (!first || !second) return 0;
    return first->right > second->left && first->left < second->right &&
                   first->bottom < second->top && first->top > second->bottom
               ? 1
               : 0;
}

ShortIndexArray CreateVertexIndexs(unsigned n) {
    ShortIndexArray out;
    if (n == 0 || n > 65536u / 3u || !out.SetSize(static_cast<int>(3 * n))) return out;
    for (unsigned i = 0; i < 3 * n; ++i) out[static_cast<int>(i)] = static_cast<unsigned short>(i);
    return out;
}

TexCoordArray& GetMainBodyRectTextrueCoor(TexCoordArray& out, float v, float w) {
    return Triple(out, 1.f, v, 0.f, v, 0.f, w);
}

TexCoordArray& GetRectMainBodyRectRightTextrueCoor(TexCoordArray& out, float v, int flag, float w) {
    float p = flag ? 0.f : 1.f, q = flag ? 1.f : 0.f;
    return Triple(out, p, w, q, w, 0.5f, v);
}

TexCoordArray& GetRectMainBodyRectLeftTextrueCoor(TexCoordArray& out, float v, int flag, float w) {
    float p = flag ? 0.f : 1.f, q = flag ? 1.f : 0.f;
    return Triple(out, 0.5f, v, q, w, p, w);
}

TexCoordArray& GetRectJoinRightTextrueCoor(TexCoordArray& out, float v, int flag, float w) {
    float r = flag ? 1.f : 0.f;
    return Triple(out, r, v, r, w, 0.5f, v);
}

TexCoordArray& GetRecJointLeftTextrueCoor(TexCoordArray& out, float v, int flag, float w) {
    return GetRectJoinRightTextrueCoor(out, v, flag, w);
}

TexCoordArray& GetRectCapTextrueCoor(TexCoordArray& out, float v) {
    return Triple(out, 0.f, v, 1.f, v, 0.5f, v);
}

bool isRectangularIncludePt(const PointArray& quad, const _RectTpye& record, _VDPoint3 p,
                            _VDPoint3 b, _VDPoint3 c) {
    if (quad.GetSize() != 4) return false;
    return isRectangularIncludePt(quad.GetData(), record, p, b, c);
}

bool isRectangularIncludePt(const _VDPoint3* quad, const _RectTpye& record, const _VDPoint3& p, const _VDPoint3& b,
                            const _VDPoint3& c) {
    if (record.lengthClass == 0) return GetLineLen(p, c) - GetLineLen(b, c) <= kTol;
    bool across = GetCross(quad[0], quad[2], p) * GetCross(quad[3], quad[1], p) >= -kTol;
    bool along = GetCross(quad[2], quad[3], p) * GetCross(quad[1], quad[0], p) >= -kTol;
    return across && along;
}

PointArray GetRadiusPoints(double radius, double a1, double a2, _VDPoint3 c) {
    return ArcPoints(RadiusSteps(a1, a2), radius, c);
}

PointArray GreateTextureSemicirclePoints(const _RectTpye& record, _VDPoint3 c, int atStart) {
    return ArcPoints(SemicircleSteps(record, atStart), record.halfWidth, c);
}

PointArray CreateTriangleRadiusPts(const PointArray& points, _VDPoint3 c) {
    PointArray out;
    for (int i = 0; i + 1 < points.GetSize(); ++i) {
        out.Add(points[i]);
        out.Add(points[i + 1]);
        out.Add(c);
    }
    return out;
}

void SegmentQuad(const _VDPoint3& s, const _VDPoint3& e, const _VDPoint3& origin, double width, _VDPoint3* quad,
                 _RectTpye& record) {
    double h = width * 0.5;
    Offset n = SegmentOffset(s, e, h, kQuadFloor);
    QuadCorners(quad, s, e, origin, n);
    record = _RectTpye{};
    record.horizontal = std::fabs(std::trunc(n.ny)) > std::fabs(std::trunc(n.nx)) ? 1 : 0;
    record.lengthClass = n.len < h ? 0 : (n.len == h ? 1 : 2);
    record.width = h + h;
    record.start = Pt(s.x - origin.x, s.y - origin.y, s.z - origin.z);
    record.end = Pt(e.x - origin.x, e.y - origin.y, e.z - origin.z);
    record.length = n.len;
    record.halfWidth = h;
}

void CreatePolyLineVertexList(PointArray& corners, SegmentArray& records, _VDPoint3 origin,
                              const _VDPoint3* pts, unsigned count, double width) {
    if (pts == nullptr || count < 2) return;
    _VDPoint3 quad[4];
    _RectTpye r;
    SegmentQuad(pts[0], pts[1], origin, width, quad, r);
    for (const _VDPoint3& c : quad) corners.Add(c);
    records.Add(r);
}

void CreateDashPolyLineVertexList(PointArray& corners, TexCoordArray& texture,
                                  ShortIndexArray& indices, _VDPoint3 origin, const _VDPoint3* pts,
                                  unsigned count, double dashLength, double width, int useWidth,
                                  double& texV) {
    if (pts == nullptr || count < 2) return;
    double divisor = useWidth ? width : dashLength;
    if (!(divisor > 0.0) || !std::isfinite(divisor)) return;
    Offset n = SegmentOffset(pts[0], pts[1], 0.5 * width, kDashFloor);
    double step = n.len / divisor;
    AppendQuad(corners, pts[0], pts[1], origin, n);
    float vStart = static_cast<float>(texV), vEnd = static_cast<float>(texV + step);
    AddPair(texture, 0.f, vStart);
    AddPair(texture, 1.f, vStart);
    AddPair(texture, 0.f, vEnd);
    AddPair(texture, 1.f, vEnd);
    for (unsigned short i : {1, 0, 2, 1, 2, 3}) indices.Add(i);
    texV += step;
}

void SmoothPoints(PointArray& points, unsigned tolerance) {
    CVArray<_VPoint> in, out;
    for (int i = 0; i < points.GetSize(); ++i) {
        double x = std::trunc(points[i].x * 100.0), y = std::trunc(points[i].y * 100.0);
        // A value that does not fit 32 bits would wrap into another point.
        if (!(x >= INT_MIN && x <= INT_MAX && y >= INT_MIN && y <= INT_MAX)) return;
        if (in.Add(_VPoint{static_cast<int>(x), static_cast<int>(y)}) < 0) return;
    }
    int tol = tolerance > static_cast<unsigned>(INT_MAX) ? INT_MAX : static_cast<int>(tolerance);
    if (smooth_dp(in, out, tol) <= 1) return;
    PointArray result;
    for (int i = 0; i < out.GetSize(); ++i) {
        if (result.Add(Pt(out[i].x * 0.01, out[i].y * 0.01)) < 0) return;
    }
    points.Swap(result);
}

void FindPofRectAandRectB(unsigned a, unsigned b, const PointArray& quadA,
                          const PointArray& quadB, _RectJoinData& join) {
    if (quadA.GetSize() < 4 || quadB.GetSize() < 4) return;
    FindPofRectAandRectB(a, b, quadA.GetData(), quadB.GetData(), join);
}

void FindPofRectAandRectB(unsigned a, unsigned b, const _VDPoint3* quadA, const _VDPoint3* quadB, _RectJoinData& join) {
    if ((a != 2 && a != 3) || (b != 0 && b != 1)) return;
    // The edge without the named corner: 1-3 for corner 2 or 0, 0-2 for 3 or 1.
    const _VDPoint3& a0 = a == 2 ? quadA[1] : quadA[0];
    const _VDPoint3& a1 = a == 2 ? quadA[3] : quadA[2];
    const _VDPoint3& b0 = b == 0 ? quadB[1] : quadB[0];
    const _VDPoint3& b1 = b == 0 ? quadB[3] : quadB[2];
    join.crossPoint = GetABandCDtheIntersectionPointP(a0, a1, b0, b1);
    join.cornerA = static_cast<int>(5 - a);
    join.cornerB = static_cast<int>(1 - b);
    join.crossValid = isVaildIntersectionP(a0, a1, b0, b1, join.crossPoint);
}

void TextureLineCapDealWithCap(_VDPoint3 p, const _RectTpye& record, unsigned& triangleCount,
                               PointArray& points, TexCoordArray& texture, unsigned capType,
                               const TexCoordArray& row, double texUnit, int atStart) {
    if (capType != 1 || row.GetSize() < 6) return;
    LineTriangleSink out(points, texture, triangleCount);
    LineCapTriangles(out, p, record, row.GetData(), texUnit, atStart);
}

void LineCapTriangles(LineTriangleSink& out, const _VDPoint3& p, const _RectTpye& record, const float row[6],
                      double texUnit, int atStart) {
    if (!(texUnit > 0.0)) return;
    _VDPoint3 c = atStart ? record.start : record.end;
    ArcFan(out, SemicircleSteps(record, atStart), record.halfWidth, c, p, row[0], row[1], atStart != 0, row, texUnit);
}

void DealWithLineJoin(_VDPoint3 p, _RectJoinData& join, _VDPoint3 q, unsigned& triangleCount,
                      PointArray& points, TexCoordArray& texture, unsigned joinType, double radius,
                      _VDPoint3 r, const TexCoordArray& row, double texUnit, int atStart,
                      _RectTpye /*segment*/) {
    if (row.GetSize() < 6) return;
    LineTriangleSink out(points, texture, triangleCount);
    LineJoinTriangles(out, p, join, q, joinType, radius, r, row.GetData(), texUnit, atStart);
}

void LineJoinTriangles(LineTriangleSink& out, const _VDPoint3& p, _RectJoinData& join, const _VDPoint3& q,
                       unsigned joinType, double radius, const _VDPoint3& r, const float row[6], double texUnit,
                       int atStart) {
    if (!(texUnit > 0.0)) return;
    if (joinType == 2) {
        ArcSteps s = RadiusSteps(GetAngleOfVectorN(q, p), GetAngleOfVectorN(q, join.midPoint));
        ArcFan(out, s, radius, q, p, row[0], row[1], atStart != 0, row, texUnit);
        return;
    }
    if (joinType > 1) return;
    bool miter = joinType == 1 && 4.0 * radius * radius >= GetLineLenSquare(q, r);
    _VDPoint3 x = miter ? r : join.midPoint;
    double vX;
    if (!atStart) {
        join.texOffset =
            (miter ? GetLineLen(r, p) : GetPointToVectorDistance(join.midPoint, q, p)) / texUnit;
        vX = row[1] + join.texOffset;
    } else {
        vX = row[1] - join.texOffset;
    }
    out.Tri(p, row[0], row[1], x, row[2], static_cast<float>(vX), q, row[4], row[5]);
}

}  // namespace _tavmo_framework
