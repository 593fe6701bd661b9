#include "app/walk/guidance/util/walk_naviengine_geomath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "app/walk/guidance/util/walk_naviengine_memory.h"

namespace walk_navi {

unsigned int g_unDayMillSecondCnt = 86400000u;
unsigned int g_unHourMillSecondCnt = 3600000u;
unsigned int g_unMinuteMillSecondCnt = 60000u;

namespace {

const double kScale = 100000.0;
const double kPiTruncated = 3.1415926535897;

float BitsToFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Cross product of (b - a) and (c - a) on scaled coordinates.
double Cross(double ax, double ay, double bx, double by, double cx, double cy) {
    return (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
}

// Larger minus smaller; past a half turn both move on by that difference
// and are restricted again, which leaves the smaller angle between them.
template <class T>
T AngleDiffOf(T a, T b, T half, void (*restrict)(T&)) {
    T d = std::max(a, b) - std::min(a, b);
    if (d > half) {
        T a2 = a + d;
        T b2 = b + d;
        restrict(a2);
        restrict(b2);
        d = std::max(a2, b2) - std::min(a2, b2);
    }
    return d;
}

}  // namespace

bool CNEPos::operator==(const CNEPos& o) const { return Sgn(m_pos.x - o.m_pos.x) == 0 && Sgn(m_pos.y - o.m_pos.y) == 0; }

bool CNEPos::operator<(const CNEPos& o) const {
    int sx = Sgn(m_pos.x - o.m_pos.x);
    return sx < 0 || (sx == 0 && Sgn(m_pos.y - o.m_pos.y) < 0);
}

double CNEPos::cross(const CNEPos& a, const CNEPos& b) const {
    return (a.m_pos.x - m_pos.x) * (b.m_pos.y - m_pos.y) - (b.m_pos.x - m_pos.x) * (a.m_pos.y - m_pos.y);
}

double CNEPos::dot(const CNEPos& a, const CNEPos& b) const {
    return (a.m_pos.x - m_pos.x) * (b.m_pos.x - m_pos.x) + (a.m_pos.y - m_pos.y) * (b.m_pos.y - m_pos.y);
}

double CNEPos::dist(const CNEPos& o) const {
    double dx = m_pos.x - o.m_pos.x;
    double dy = m_pos.y - o.m_pos.y;
    return std::sqrt(dx * dx + dy * dy);
}

float CGeoMath::Geo_FastSqrt(float v) {
    int32_t i;
    std::memcpy(&i, &v, sizeof i);
    uint32_t h = static_cast<uint32_t>(i >> 1);
    float s = BitsToFloat(h + 0x1FBCF800u);
    float r = BitsToFloat(0x5F3759DFu - h);
    float sum = s + v * r;
    return 0.5f * sum;
}

namespace {
constexpr double kEarthRad = 0.01745329251994329;

double EarthChordMetres(double dx, double dy, double dz) {
    float chord = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
    float half = chord * 0.5f;
    return std::asin(static_cast<double>(half)) * 12742001.5798544;
}
}  // namespace

double CGeoMath::Geo_EarthDistance(const _NE_Pos_t& a, const _NE_Pos_t& b) {
    double la = static_cast<float>(a.x * kEarthRad);
    double pa = static_cast<float>(a.y * kEarthRad);
    double lb = static_cast<float>(b.x * kEarthRad);
    double pb = static_cast<float>(b.y * kEarthRad);
    double cpa = std::cos(pa), cpb = std::cos(pb);
    double dx = cpa * std::sin(la) - cpb * std::sin(lb);
    double dy = cpa * std::cos(la) - cpb * std::cos(lb);
    double dz = std::sin(pa) - std::sin(pb);
    return EarthChordMetres(dx, dy, dz);
}

CGeoMath::EarthEnd CGeoMath::Geo_EarthEnd(const _NE_Pos_t& b) {
    double lb = static_cast<float>(b.x * kEarthRad);
    double pb = static_cast<float>(b.y * kEarthRad);
    return EarthEnd{b, std::cos(pb), std::sin(pb), std::cos(lb), std::sin(lb)};
}

double CGeoMath::Geo_EarthDistance(const _NE_Pos_t& a, const EarthEnd& b) {
    double la = static_cast<float>(a.x * kEarthRad);
    double pa = static_cast<float>(a.y * kEarthRad);
    double cpa = std::cos(pa);
    double dx = cpa * std::sin(la) - b.cosLat * b.sinLon;
    double dy = cpa * std::cos(la) - b.cosLat * b.cosLon;
    double dz = std::sin(pa) - b.sinLat;
    return EarthChordMetres(dx, dy, dz);
}

double CGeoMath::Geo_EarthDistance(const CNEPos& a, const CNEPos& b) { return Geo_EarthDistance(a.GetPos(), b.GetPos()); }

double CGeoMath::Geo_SphereDistance(const _NE_Pos_t& a, const _NE_Pos_t& b) {
    double dx = a.x * kScale - b.x * kScale;
    double dy = a.y * kScale - b.y * kScale;
    double m = static_cast<float>((a.y * kScale + b.y * kScale) * 0.5 * 1.7453292519943294e-7);
    double cx = std::cos(m) * dx;
    return std::sqrt((dy * dy + cx * cx) * 1.1119104);
}

double CGeoMath::Geo_SphereDistance(const CNEPos& a, const CNEPos& b) { return Geo_SphereDistance(a.GetPos(), b.GetPos()); }

double CGeoMath::Geo_DescartesDistance(const _NE_Pos_t& a, const _NE_Pos_t& b) {
    double dy = kScale * (a.y - b.y);
    double dx = (a.x - b.x) * kScale;
    return std::sqrt(dy * dy + dx * dx);
}

float CGeoMath::Geo_FastCalcDistance(const _NE_Pos_Ex_t& a, const _NE_Pos_Ex_t& b) {
    float dx = static_cast<float>(static_cast<int64_t>(a.x) - b.x);
    float dy = static_cast<float>(static_cast<int64_t>(a.y) - b.y);
    float sum = dx * dx + dy * dy;
    return Geo_FastSqrt(sum);
}

void CGeoMath::Geo_RestrictAngle360(double& angle) {
    if (!std::isfinite(angle)) return;
    // Far-out values are brought near first so the loops below stay short.
    if (std::fabs(angle) > 3600.0) angle = std::fmod(angle, 360.0);
    while (angle < 0.0) angle += 360.0;
    while (angle > 360.0) angle -= 360.0;
}

void CGeoMath::Geo_RestrictAngle180(double& angle) {
    Geo_RestrictAngle360(angle);
    if (angle > 180.0) angle = 360.0 - angle;
}

void CGeoMath::Geo_RestrictAngle360Ex(int& angle) {
    angle %= 360;
    if (angle < 0) angle += 360;
}

void CGeoMath::Geo_RestrictAngle180Ex(int& angle) {
    Geo_RestrictAngle360Ex(angle);
    if (angle > 180) angle = 360 - angle;
}

double CGeoMath::Geo_VectorAngle(const _NE_Pos_t& a, const _NE_Pos_t& b) {
    if (a.x == b.x && a.y == b.y) return 0.0;
    double angle = std::atan2(b.x - a.x, b.y - a.y) * 180.0 / kPiTruncated;
    Geo_RestrictAngle360(angle);
    return angle;
}

double CGeoMath::Geo_AngleDiff(double a, double b) { return AngleDiffOf(a, b, 180.0, Geo_RestrictAngle360); }

int CGeoMath::Geo_AngleDiffEx(int a, int b) {
    Geo_RestrictAngle360Ex(a);
    Geo_RestrictAngle360Ex(b);
    return AngleDiffOf(a, b, 180, Geo_RestrictAngle360Ex);
}

double CGeoMath::Geo_TwoVectorAngle(const _NE_Pos_t& a, const _NE_Pos_t& b, const _NE_Pos_t& u, const _NE_Pos_t& v) {
    double first = Geo_VectorAngle(a, b);
    double second = Geo_VectorAngle(u, v);
    Geo_RestrictAngle360(first);
    Geo_RestrictAngle360(second);
    return Geo_AngleDiff(first, second);
}

_NE_Pos_t CGeoMath::Geo_InterpolatePoint(const _NE_Pos_t& a, const _NE_Pos_t& b, double t) {
    return _NE_Pos_t{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
}

double CGeoMath::Geo_PointToLineDist(const _NE_Pos_t& p, const _NE_Pos_t& a, const _NE_Pos_t& b, _NE_Pos_t& /*foot*/) {
    double da = Geo_DescartesDistance(p, a);
    double db = Geo_DescartesDistance(p, b);
    double dc = Geo_DescartesDistance(a, b);
    if (db * db >= da * da + dc * dc) return da;
    if (da * da >= db * db + dc * dc) return db;
    double s = (da + db + dc) / 2.0;
    double area2 = s * (s - da) * (s - db) * (s - dc);
    // Rounding can take a flat triangle just below zero.
    if (area2 <= 0.0) return 0.0;
    return 2.0 * std::sqrt(area2) / dc;
}

namespace {

// Where the nearest point of a segment lies.
enum class SegmentFoot { kTouchesA, kAtA, kInside, kAtB };

// The distance from p to the segment a-b, all on scaled coordinates; (fx, fy)
// is the foot when it lies inside. One body for the single segment and the
// polyline search, so both give the same bits.
inline SegmentFoot FitSegment(double px, double py, double ax, double ay, double bx, double by, double& dist,
                              double& fx, double& fy) {
    dist = 0.0;
    double ux = bx - ax, uy = by - ay;
    double L = std::sqrt(ux * ux + uy * uy);
    double o = std::sqrt((px - ax) * (px - ax) + (py - ay) * (py - ay));
    if (std::fabs(L) < 1e-9) {
        if (std::fabs(o) < 1e-9) return SegmentFoot::kTouchesA;
        dist = o;
        return SegmentFoot::kAtA;
    }
    double r = ((px - ax) * ux + (py - ay) * uy) / L;
    if (r <= 1e-9) {
        dist = o;
        return SegmentFoot::kAtA;
    }
    if (r - L < -1e-9) {
        fx = ax + ux * r / L;
        fy = ay + uy * r / L;
        dist = std::sqrt((px - fx) * (px - fx) + (py - fy) * (py - fy));
        return SegmentFoot::kInside;
    }
    dist = std::sqrt((px - bx) * (px - bx) + (py - by) * (py - by));
    return SegmentFoot::kAtB;
}

int FootCode(SegmentFoot f) {
    switch (f) {
        case SegmentFoot::kAtA:
            return -1;
        case SegmentFoot::kAtB:
            return 1;
        default:
            return 0;
    }
}

}  // namespace

int CGeoMath::Geo_PointToSegmentDist(const _NE_Pos_t& p, const _NE_Pos_t& a, const _NE_Pos_t& b, _NE_Pos_t& foot,
                                     double& dist) {
    double fx = 0.0, fy = 0.0;
    SegmentFoot f =
        FitSegment(p.x * kScale, p.y * kScale, a.x * kScale, a.y * kScale, b.x * kScale, b.y * kScale, dist, fx, fy);
    switch (f) {
        case SegmentFoot::kInside:
            foot.x = fx / kScale;
            foot.y = fy / kScale;
            break;
        case SegmentFoot::kAtB:
            foot = b;
            break;
        default:
            foot = a;
            break;
    }
    return FootCode(f);
}

int CGeoMath::Geo_PointToSegmentDist(const CNEPos& p, const CNEPos& a, const CNEPos& b, CNEPos& foot, double& dist) {
    int result;
    double t1 = a.dot(b, p);
    if (Sgn(t1) <= 0) {
        foot = a;
        result = -1;
    } else {
        double t2 = b.dot(a, p);
        if (Sgn(t2) <= 0) {
            foot = b;
            result = 1;
        } else {
            foot = (b * t1 + a * t2) / (t1 + t2);
            result = 0;
        }
    }
    dist = Geo_SphereDistance(p, foot);
    return result;
}

namespace {

// The nearest segment by planar distance (the first of equal ones): its
// index, or -1 when no distance was below the start value. Only distances
// are taken in the loop; the winner's foot is worked out once at the end.
int NearestSegment(const _NE_Pos_t& p, const _NE_Pos_t* pts, int n, _NE_Pos_t& foot, double& minDist, int& result) {
    int best = -1;
    const double px = p.x * kScale, py = p.y * kScale;
    double bx = pts[0].x * kScale, by = pts[0].y * kScale;
    for (int i = 0; i + 1 < n; ++i) {
        const double ax = bx, ay = by;
        bx = pts[i + 1].x * kScale;
        by = pts[i + 1].y * kScale;
        double d, fx, fy;
        FitSegment(px, py, ax, ay, bx, by, d, fx, fy);
        if (d < minDist) {
            minDist = d;
            best = i;
        }
    }
    if (best >= 0) {
        double d;
        result = CGeoMath::Geo_PointToSegmentDist(p, pts[best], pts[best + 1], foot, d);
    }
    return best;
}

}  // namespace

int CGeoMath::Geo_PointToPolylineDist(const _NE_Pos_t& p, const _NE_Pos_t* pts, int n, _NE_Pos_t& foot,
                                      double& minDist, int& segIdx, double& along, double& fromVertex) {
    minDist = 4294967295.0;
    along = 0.0;
    fromVertex = 0.0;
    if (!pts || n < 2) return 0;
    int result = 0;
    int best = NearestSegment(p, pts, n, foot, minDist, result);
    if (best < 0) return 0;  // every distance was NaN
    segIdx = best;
    double sum = 0.0;
    for (int k = 0; k < best; ++k) sum += Geo_SphereDistance(pts[k], pts[k + 1]);
    fromVertex = Geo_SphereDistance(pts[best], foot);
    along = sum + fromVertex;
    return result;
}

int CGeoMath::Geo_PointToPolylineDistEx(const _NE_Pos_t& p, const _NE_Pos_t* pts, int n, _NE_Pos_t& foot,
                                        double& minDist, int& segIdx) {
    minDist = 4294967295.0;
    if (!pts || n < 2) return 0;
    int result = 0;
    int best = NearestSegment(p, pts, n, foot, minDist, result);
    if (best >= 0) segIdx = best;
    return result;
}

namespace {

// Geo_GetPointInPolylineByLength with the segment lengths kept in segs when
// given (null: measured each time).
int PointInPolylineByLength(double nominal, const _NE_Pos_t* pts, int n, double length, _NE_Pos_t& pos,
                            int& segIdx, double& before, double& within, std::vector<double>* segs) {
    if (!pts || n < 1) return 0;
    double acc = 0.0;
    double last = 0.0;
    for (int i = 0; i + 1 < n; ++i) {
        double seg;
        if (segs == nullptr) {
            seg = CGeoMath::Geo_EarthDistance(pts[i + 1], pts[i]);
        } else {
            if (static_cast<size_t>(i) == segs->size()) segs->push_back(CGeoMath::Geo_EarthDistance(pts[i + 1], pts[i]));
            seg = (*segs)[static_cast<size_t>(i)];
        }
        if (acc + seg > length) {
            // A zero-length piece can hold the length only when it lies before the start.
            double t = seg > 0.0 ? (length - acc) / seg : 0.0;
            pos = CGeoMath::Geo_InterpolatePoint(pts[i], pts[i + 1], t);
            before = acc;
            segIdx = i;
            within = CGeoMath::Geo_EarthDistance(pos, pts[i]);
            return 1;
        }
        acc += seg;
        last = seg;
    }
    pos = pts[n - 1];
    segIdx = n - 1;
    before = acc;
    within = last;
    return nominal > length ? 1 : 0;
}

}  // namespace

int CGeoMath::Geo_GetPointInPolylineByLength(double nominal, const _NE_Pos_t* pts, int n, double length,
                                             _NE_Pos_t& pos, int& segIdx, double& before, double& within) {
    return PointInPolylineByLength(nominal, pts, n, length, pos, segIdx, before, within, nullptr);
}

int CGeoMath::Geo_GetPointInPolylineByLength(double nominal, const _NE_Pos_t* pts, int n, double length,
                                             _NE_Pos_t& pos, int& segIdx, double& before, double& within,
                                             std::vector<double>& segs) {
    return PointInPolylineByLength(nominal, pts, n, length, pos, segIdx, before, within, &segs);
}

int CGeoMath::Geo_TwoLineCross(const _NE_Pos_t& a, const _NE_Pos_t& b, const _NE_Pos_t& u, const _NE_Pos_t& v) {
    double ax = a.x * kScale, ay = a.y * kScale, bx = b.x * kScale, by = b.y * kScale;
    double ux = u.x * kScale, uy = u.y * kScale, vx = v.x * kScale, vy = v.y * kScale;
    if (Cross(ax, ay, bx, by, ux, uy) * Cross(ax, ay, bx, by, vx, vy) < 0.0 &&
        Cross(ux, uy, vx, vy, ax, ay) * Cross(ux, uy, vx, vy, bx, by) < 0.0) {
        return 1;
    }
    _NE_Pos_t unused;
    double d = Geo_PointToLineDist(a, u, v, unused);
    d = std::min(d, Geo_PointToLineDist(b, u, v, unused));
    d = std::min(d, Geo_PointToLineDist(u, a, b, unused));
    d = std::min(d, Geo_PointToLineDist(v, a, b, unused));
    return d <= 1e-9 ? 1 : 0;
}

int CGeoMath::Geo_IsPointInFace(const _NE_Pos_t& p, const _NE_Pos_t* poly, int n) {
    if (!poly || n <= 0) return 0;
    _NE_Pos_t far{1000.0, p.y};
    int counter = 0;
    for (int i = 0; i < n; ++i) {
        const _NE_Pos_t& e1 = poly[i];
        const _NE_Pos_t& e2 = poly[(i + 1) % n];
        if (!Geo_TwoLineCross(p, far, e1, e2)) continue;
        double y1 = e1.y, y2 = e2.y;
        if (y1 < y2) {
            if (p.y > y1) ++counter;
            if (y2 > p.y) ++counter;
        } else if (y1 > y2) {
            if (y1 > p.y) --counter;
            if (p.y > y2) --counter;
        }
    }
    // A crossing through an edge counts 2; a vertex counts 1 per edge.
    return (counter >> 1) & 1;
}

int CGeoMath::Geo_IsPointInRectEx(const _NE_Pos_Ex_t& p, const _NE_Rect_Ex_t& r) {
    return (r.left <= p.x && p.x <= r.right && r.bottom <= p.y && p.y <= r.top) ? 1 : 0;
}

int CGeoMath::Geo_IsPointInRect(const _NE_Pos_t& p, const _NE_Rect_t& r) {
    return (r.left <= p.x && p.x <= r.right && r.bottom <= p.y && p.y <= r.top) ? 1 : 0;
}

int CGeoMath::Geo_IsRectIntersect(const _NE_Rect_t& r1, const _NE_Rect_t& r2) {
    if (r1.left > r2.right || r2.left > r1.right || r1.bottom > r2.top || r2.bottom > r1.top) return 0;
    return 1;
}

int CGeoMath::Geo_IsPolylineRectIntersect(const _NE_Pos_t* pts, int n, const _NE_Rect_Ex_t& rect) {
    if (!pts || n <= 0) return 0;
    double l = rect.left / kScale, t = rect.top / kScale, r = rect.right / kScale, b = rect.bottom / kScale;
    const _NE_Pos_t tl{l, t}, tr{r, t}, br{r, b}, bl{l, b};
    auto isCorner = [&](const _NE_Pos_t& p) { return (p.x == l || p.x == r) && (p.y == t || p.y == b); };
    int inside = 0;
    for (int i = 0; i + 1 < n; ++i) {
        const _NE_Pos_t& p = pts[i];
        if (!inside && l < p.x && p.x < r && b < p.y && p.y < t) inside = 1;
        if (isCorner(p)) return 1;
        const _NE_Pos_t& q = pts[i + 1];
        if (Geo_TwoLineCross(p, q, tl, tr) || Geo_TwoLineCross(p, q, tr, br) || Geo_TwoLineCross(p, q, br, bl) ||
            Geo_TwoLineCross(p, q, bl, tl)) {
            return 1;
        }
    }
    if (isCorner(pts[n - 1])) return 1;
    return inside;
}

int CGeoMath::Geo_IsFaceIntersect(const _NE_Pos_t* a, int na, const _NE_Pos_t* b, int nb) {
    if (!a || !b || na <= 0 || nb <= 0) return 0;
    for (int i = 0; i < na; ++i) {
        for (int j = 0; j < nb; ++j) {
            if (Geo_TwoLineCross(a[i], a[(i + 1) % na], b[j], b[(j + 1) % nb])) return 1;
        }
    }
    return (Geo_IsPointInFace(a[0], b, nb) || Geo_IsPointInFace(b[0], a, na)) ? 1 : 0;
}

void CGeoMath::Geo_GetBoundaryRect(const _NE_Pos_t* pts, int n, _NE_Rect_t& rect) {
    rect = _NE_Rect_t{};
    if (!pts || n < 1) return;
    rect.left = rect.right = pts[0].x;
    rect.top = rect.bottom = pts[0].y;
    for (int i = 1; i < n; ++i) {
        rect.left = std::min(rect.left, pts[i].x);
        rect.right = std::max(rect.right, pts[i].x);
        rect.top = std::max(rect.top, pts[i].y);
        rect.bottom = std::min(rect.bottom, pts[i].y);
    }
}

void CGeoMath::Geo_GetTimeDiff(const _NE_Time_t& t1, const _NE_Time_t& t2, unsigned& ms) {
    ms = 0;
    if (std::memcmp(t1.date, t2.date, sizeof t1.date) != 0) return;
    auto total = [](const _NE_Time_t& t) {
        return static_cast<int64_t>(t.day) * g_unDayMillSecondCnt + static_cast<int64_t>(t.hour) * g_unHourMillSecondCnt +
               static_cast<int64_t>(t.minute) * g_unMinuteMillSecondCnt + static_cast<int64_t>(t.second) * 1000;
    };
    int64_t d = total(t1) - total(t2);
    ms = static_cast<unsigned>(d < 0 ? -d : d);
}

void CGeoMath::Geo_AddTime(_NE_Time_t& t, unsigned ms) {
    unsigned total = t.day * g_unDayMillSecondCnt + t.hour * g_unHourMillSecondCnt + t.millisecond +
                     t.minute * g_unMinuteMillSecondCnt + t.second * 1000u + ms;
    t.day = static_cast<unsigned char>(total / g_unDayMillSecondCnt);
    total %= g_unDayMillSecondCnt;
    t.hour = static_cast<unsigned char>(total / g_unHourMillSecondCnt);
    total %= g_unHourMillSecondCnt;
    t.minute = static_cast<unsigned char>(total / g_unMinuteMillSecondCnt);
    total %= g_unMinuteMillSecondCnt;
    t.second = static_cast<unsigned char>(total / 1000u);
    t.millisecond = total % 1000u;
}

int CGeoMath::Geo_GetLinkAngle(_LinkAngleType_Enum type, int a, int b, int count, const _NE_Pos_t* pts) {
    if (!pts || count <= 0) return 0;
    _NE_Pos_t s{0.0, 0.0}, e{0.0, 0.0};
    double limit = static_cast<double>(a) * b;
    double total = 0.0;
    if (type == LinkAngle_Straight) {
        s = pts[0];
        e = pts[count - 1];
    } else if (type == LinkAngle_Forward) {
        if (count <= 1) return 0;
        s = pts[0];
        int j = 0;
        while (j < count - 1) {
            int k = j + 1;
            e = pts[k];
            double len = Geo_EarthDistance(pts[j], pts[k]);
            while (len <= 0.0 && k < count - 1) {
                ++k;
                e = pts[k];
                len = Geo_EarthDistance(pts[j], pts[k]);
            }
            total += len;
            j = k;
            if (total >= limit) break;
        }
    } else if (type == LinkAngle_Backward) {
        if (count <= 1) return 0;
        e = pts[count - 1];
        int j = count - 1;
        while (j > 0) {
            int k = j - 1;
            s = pts[k];
            double len = Geo_EarthDistance(pts[k], pts[j]);
            while (len <= 0.0 && k > 0) {
                --k;
                s = pts[k];
                len = Geo_EarthDistance(pts[k], pts[j]);
            }
            total += len;
            j = k;
            if (total >= limit) break;
        }
    }
    double angle = static_cast<int>(Geo_VectorAngle(s, e));
    Geo_RestrictAngle360(angle);
    return static_cast<int>(angle);
}

int CGeoMath::Geo_Angle2Direction(int angle) {
    if (angle < 0 || angle >= 360) return 6;
    if (angle <= 22 || angle >= 338) return 0;
    return (angle - 23) / 45 + 1;
}

}  // namespace walk_navi
