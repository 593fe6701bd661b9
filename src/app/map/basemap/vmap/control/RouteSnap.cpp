#include "app/map/basemap/vmap/control/RouteSnap.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "vi/com/util/kdtree/VKDTree.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VMem.h"

using _tavmo_vi::CVArray;
using _tavmo_vi::CVBundle;
using _tavmo_vi::CVMem;
using _tavmo_vi::CVRect;
using _tavmo_vi::CVString;

_VDPoint GetProjectionPoint(const _VDPoint& p, const _VDPoint& a, const _VDPoint& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    if (len2 == 0) return a;
    const double t = ((p.x - a.x) * dx + (p.y - a.y) * dy) / len2;
    return _VDPoint{a.x + t * dx, a.y + t * dy};
}

bool PointOnSegment(const _VDPoint& p, const _VDPoint& a, const _VDPoint& b) {
    const bool inX = a.x <= b.x ? (a.x <= p.x && p.x <= b.x) : (b.x <= p.x && p.x <= a.x);
    const bool inY = a.y <= b.y ? (a.y <= p.y && p.y <= b.y) : (b.y <= p.y && p.y <= a.y);
    return inX && inY;
}

double PointDistance(const _VDPoint& a, const _VDPoint& b) {
    const double dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

namespace {

// Hundredths stay this far inside the int range, so that a square of half
// side kMaxSquare around any point still fits.
constexpr double kMaxHundredths = 2000000000.0;
constexpr unsigned int kMaxSquare = 1000000;

// trunc(100 v) when finite and within range.
bool ToHundredths(double v, int& out) {
    const double h = std::trunc(v * 100.0);
    if (!std::isfinite(h) || std::fabs(h) > kMaxHundredths) return false;
    out = static_cast<int>(h);
    return true;
}

struct Segment {
    _VPoint a, b;
};

// The points a path adds: plain, n even, n > 3 gives n / 2; delta, n odd and
// at least 5, n - 5 > 3 gives (n - 5) / 2. -1 for a length its type refuses.
long PathPoints(int n, bool plain) {
    if (plain) {
        if (n % 2 != 0) return -1;
        return n > 3 ? n / 2 : 0;
    }
    if (n % 2 == 0 || n < 5) return -1;
    return n - 5 > 3 ? (n - 5) / 2 : 0;
}

// Owns the point and segment lists of one request (CVMem blocks).
struct RouteLists {
    _VPoint* points = nullptr;
    Segment* segments = nullptr;
    int pointCount = 0;
    int segmentCount = 0;
    ~RouteLists() {
        CVMem::Deallocate(points);
        CVMem::Deallocate(segments);
    }
    void Add(const _VPoint& p, bool joined) {
        if (joined) segments[segmentCount++] = Segment{points[pointCount - 1], p};
        points[pointCount++] = p;
    }
};

// Reads every step into lists; false for a malformed step.
bool ReadSteps(const CVArray<CVBundle>& steps, bool plain, RouteLists& lists) {
    const CVString kPath("path");
    long total = 0;
    for (int i = 0; i < steps.GetSize(); ++i) {
        const CVArray<double>* path = steps[i].GetDoubleArray(kPath);
        if (!path) return false;
        const long n = PathPoints(path->GetSize(), plain);
        if (n < 0) return false;
        total += n;
        if (total > kSnapMaxPoints) return false;
    }
    if (total == 0) return true;
    lists.points = static_cast<_VPoint*>(CVMem::Allocate(sizeof(_VPoint) * total, __FILE__, __LINE__));
    lists.segments = static_cast<Segment*>(CVMem::Allocate(sizeof(Segment) * total, __FILE__, __LINE__));
    if (!lists.points || !lists.segments) return false;
    for (int i = 0; i < steps.GetSize(); ++i) {
        const CVArray<double>& path = *steps[i].GetDoubleArray(kPath);
        const int n = path.GetSize();
        if (PathPoints(n, plain) == 0) continue;
        if (plain) {
            for (int k = 0; k + 1 < n; k += 2) {
                _VPoint p;
                if (!ToHundredths(path[k], p.x) || !ToHundredths(path[k + 1], p.y)) return false;
                lists.Add(p, k > 0);
            }
            continue;
        }
        double x = 0, y = 0;
        for (int k = 5; k + 1 < n; k += 2) {
            x += path[k];
            y += path[k + 1];
            _VPoint p;
            if (!ToHundredths(x, p.x) || !ToHundredths(y, p.y)) return false;
            lists.Add(p, k > 5);
        }
    }
    return true;
}

// Nearest route point to q within bound: {point, distance}; q and the bound
// when no point lies closer. False when the tree cannot be had.
bool Nearest(const RouteLists& lists, const _VPoint& q, unsigned int bound, _VPoint& nearest, unsigned int& dist) {
    auto* copy = static_cast<_VPoint*>(std::malloc(sizeof(_VPoint) * lists.pointCount));
    auto* root = static_cast<_tavmo_vi::KDTreeNode_t*>(std::calloc(1, sizeof(_tavmo_vi::KDTreeNode_t)));
    if (!copy || !root) {
        std::free(copy);
        std::free(root);
        return false;
    }
    std::memcpy(copy, lists.points, sizeof(_VPoint) * lists.pointCount);
    _tavmo_vi::BuildKDTree(copy, static_cast<unsigned int>(lists.pointCount), &root);
    std::free(copy);
    _VPoint target = q;
    nearest = q;
    dist = bound;
    _tavmo_vi::SearchKDTree(root, target, nearest, dist);
    _tavmo_vi::FreeKDTree(root);
    // A leaf answers its own distance even past the bound.
    if (dist >= bound && bound != 0xFFFFFFFFu) {
        nearest = q;
        dist = bound;
    }
    return true;
}

bool Same(const _VPoint& a, const _VPoint& b) { return a.x == b.x && a.y == b.y; }

_VDPoint ToDouble(const _VPoint& p) { return _VDPoint{static_cast<double>(p.x), static_cast<double>(p.y)}; }

}  // namespace

int SnapPointToRoute(CVBundle& request, _VDPoint& out) {
    const CVArray<double>* pt = request.GetDoubleArray(CVString("pt"));
    if (!pt || pt->GetSize() != 2) return 0;
    out = _VDPoint{(*pt)[0], (*pt)[1]};
    _VPoint q;
    if (!ToHundredths(out.x, q.x) || !ToHundredths(out.y, q.y)) return 0;
    const CVArray<CVBundle>* steps = request.GetBundleArray(CVString("steps"));
    if (!steps) return 0;
    unsigned int bound = 0xFFFFFFFFu;
    if (request.ContainsKey(CVString("max_dist"))) {
        const long long d = static_cast<long long>(request.GetInt(CVString("max_dist"))) * 100;
        if (d < 0) return 0;
        bound = d > 0xFFFFFFFFll ? 0xFFFFFFFFu : static_cast<unsigned int>(d);
    }
    const bool plain = request.GetInt(CVString("path_type")) != 0;

    RouteLists lists;
    if (!ReadSteps(*steps, plain, lists)) return 0;
    int idx = -1;
    if (lists.pointCount > 0) {
        _VPoint n;
        unsigned int d;
        if (!Nearest(lists, q, bound, n, d)) return 0;
        out = _VDPoint{n.x / 100.0, n.y / 100.0};
        if (d >= 1 && d <= kMaxSquare) {
            const int half = static_cast<int>(d);
            const CVRect square(q.x - half, q.y + half, q.x + half, q.y - half);
            const _VDPoint qd = ToDouble(q);
            double best = d;
            for (int i = 0; i < lists.segmentCount; ++i) {
                const Segment& s = lists.segments[i];
                if (Same(s.a, s.b)) continue;
                if (!square.PtInRect(s.a) && !square.PtInRect(s.b) && !square.LineInRect(s.a, s.b)) continue;
                const _VDPoint a = ToDouble(s.a), b = ToDouble(s.b);
                const _VDPoint foot = GetProjectionPoint(qd, a, b);
                if (!PointOnSegment(foot, a, b)) continue;
                const double dist = PointDistance(foot, qd);
                if (dist > best) continue;
                best = dist;
                out = _VDPoint{foot.x / 100.0, foot.y / 100.0};
                idx = i;
            }
        }
        if (idx < 0) {
            for (int i = 0; i < lists.segmentCount && idx < 0; ++i) {
                const Segment& s = lists.segments[i];
                if (Same(s.a, n) || (i == lists.segmentCount - 1 && Same(s.b, n))) idx = i;
            }
        }
    }
    request.SetInt(CVString("idx"), idx);
    return 1;
}
