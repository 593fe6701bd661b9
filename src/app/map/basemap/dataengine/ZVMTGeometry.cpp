#include "app/map/basemap/dataengine/ZVMTGeometry.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <mutex>

namespace _tavmo_framework {

namespace {

inline double Sq(double v) { return v * v; }

// Float coordinate truncated toward zero into int range (NaN gives INT_MIN).
inline int TruncCoord(float v) {
    v = v > -2147483648.0f ? v : -2147483648.0f;
    v = v < 2147483520.0f ? v : 2147483520.0f;
    return static_cast<int>(v);
}

inline int Coord(const short* p, int i) { return p[i]; }
inline int Coord(const int* p, int i) { return p[i]; }
inline int Coord(const float* p, int i) { return TruncCoord(p[i]); }

struct Range {
    int first, last;
};

// Thinning of first..last with an explicit stack: the larger part is pushed
// and the smaller one handled next, so the stack never exceeds log2(count).
// FloatRule: points whose truncated x or y is a multiple of 256 stay.
template <typename T, bool FloatRule>
int DouglasImpl(const T* pts, int stride, char* keep, int first, int last, int tolerance) {
    if (!pts || !keep) return 0;
    if (FloatRule && tolerance <= 1) return 1;
    Range stack[64];
    int top = 0;
    int result = 0;
    for (;;) {
        if (first + 1 < last) {
            const int ax = Coord(pts, first * stride), ay = Coord(pts, first * stride + 1);
            const int bx = Coord(pts, last * stride), by = Coord(pts, last * stride + 1);
            // Chord terms hoisted out of the loop; same sums as GetOGProjDis2.
            const double abx = static_cast<double>(ax) - bx, aby = static_cast<double>(ay) - by;
            const double L = abx * abx + aby * aby;
            long long dmax = -1;
            // Below this square of the cross product a point between the ends
            // cannot beat dmax (1e-9 covers the rounding of c * c / L), so the
            // division is skipped.
            double crossFloor = 0;
            int m = first + 1;
            for (int j = first + 1; j < last; ++j) {
                const int px = Coord(pts, j * stride), py = Coord(pts, j * stride + 1);
                const double apx = static_cast<double>(ax) - px, apy = static_cast<double>(ay) - py;
                const double dot = aby * apy + abx * apx;
                double d;
                if (L == 0 || dot < 0) {
                    d = apx * apx + apy * apy;  // nearer to A than to B
                } else if (dot > L) {
                    const double bpx = static_cast<double>(px) - bx, bpy = static_cast<double>(py) - by;
                    const double da = apx * apx + apy * apy, db = bpx * bpx + bpy * bpy;
                    d = da < db ? da : db;
                } else {
                    const double c = apx * aby - apy * abx;
                    const double cc = c * c;
                    if (cc < crossFloor) continue;
                    d = cc / L;
                }
                const long long di = d < 9.0e18 ? static_cast<long long>(d) : LLONG_MAX;
                if (di > dmax) {
                    dmax = di;
                    m = j;
                    crossFloor = (static_cast<double>(dmax) + 1.0) * L * (1.0 - 1e-9);
                }
            }
            if (dmax < tolerance) {
                for (int j = first + 1; j < last; ++j) {
                    if (FloatRule) {
                        int x = Coord(pts, j * stride), y = Coord(pts, j * stride + 1);
                        if ((x & 0xFF) == 0 || (y & 0xFF) == 0) continue;
                    }
                    keep[j] = 0;
                    result = 1;
                }
            } else {
                Range left{first, m}, right{m, last};
                bool leftLarger = (m - first) >= (last - m);
                Range big = leftLarger ? left : right, small = leftLarger ? right : left;
                if (big.first + 1 < big.last) stack[top++] = big;
                first = small.first;
                last = small.last;
                continue;
            }
        }
        if (top == 0) break;
        --top;
        first = stack[top].first;
        last = stack[top].last;
    }
    return result;
}

// Moves the kept points to the front; count and byteSize follow.
template <typename T>
void Compact(T* points, unsigned& byteSize, unsigned short& count, const char* keep, unsigned pointBytes) {
    unsigned n = count;
    count = 0;
    byteSize = 0;
    char* base = reinterpret_cast<char*>(points);
    for (unsigned i = 0; i < n; ++i) {
        if (keep[i] <= 0) continue;
        if (i != count) std::memmove(base + count * pointBytes, base + i * pointBytes, pointBytes);
        ++count;
        byteSize += pointBytes;
    }
}

char* KeepFlags(CZVDBBuffer* scratch, unsigned count) {
    if (!scratch) return nullptr;
    char* flags = static_cast<char*>(scratch->Allocate(count, true));
    if (flags) std::memset(flags, 1, count);
    return flags;
}

int DouglasPeuckerFloat(float* points, unsigned& byteSize, unsigned short& count, int tolerance, CZVDBBuffer* scratch,
                        int* keepIndexes, int keepCount, bool withKeep) {
    if (!points || byteSize == 0 || count <= 2 || tolerance <= 0) return 0;
    if (!withKeep && tolerance <= 3) return 0;
    if (withKeep && keepCount < 0) return 0;
    if (!scratch) return 0;
    int two = (byteSize / 8 == count) ? 1 : 0;
    const unsigned stride = two ? 2u : 3u;
    // Flags, then the truncated (x, y) of every point: the thinning reads each
    // coordinate many times, and truncating once keeps its results.
    const unsigned flagBytes = (unsigned(count) + 7u) & ~7u;
    char* flags = static_cast<char*>(scratch->Allocate(flagBytes + 8u * count, false));
    int* coords = nullptr;
    if (flags) {
        coords = reinterpret_cast<int*>(flags + flagBytes);
        for (unsigned i = 0; i < count; ++i) {
            coords[2 * i] = TruncCoord(points[i * stride]);
            coords[2 * i + 1] = TruncCoord(points[i * stride + 1]);
        }
    } else {
        flags = static_cast<char*>(scratch->Allocate(count, false));
        if (!flags) return 0;
    }
    std::memset(flags, 1, count);
    int t = tolerance;
    if (!withKeep && !two) {
        long long w = 2LL * tolerance;
        w *= w;
        t = w > INT_MAX ? INT_MAX : static_cast<int>(w);
    }
    const int changed = coords ? DouglasImpl<int, true>(coords, 2, flags, 0, count - 1, t)
                               : DouglasImpl<float, true>(points, int(stride), flags, 0, count - 1, t);
    if (!changed) return 0;
    if (withKeep && keepIndexes) {
        for (int i = 0; i < keepCount; ++i)
            if (keepIndexes[i] >= 0 && keepIndexes[i] < count) flags[keepIndexes[i]] = 1;
    }
    Compact(points, byteSize, count, flags, two ? 8u : 12u);
    return 1;
}

}  // namespace

double CZVMTDouglas::GetOGProjDis2(int px, int py, int ax, int ay, int bx, int by) {
    const double abx = static_cast<double>(ax) - bx, aby = static_cast<double>(ay) - by;
    const double apx = static_cast<double>(ax) - px, apy = static_cast<double>(ay) - py;
    const double L = Sq(abx) + Sq(aby);
    const double da = Sq(apx) + Sq(apy);
    if (L == 0) return da;
    const double t = (aby * apy + abx * apx) / L;
    if (t > 1 || t < 0) {
        const double db = Sq(static_cast<double>(px) - bx) + Sq(static_cast<double>(py) - by);
        return da < db ? da : db;
    }
    const double c = (static_cast<double>(py) - ay) * abx + (static_cast<double>(px) - ax) * (static_cast<double>(by) - ay);
    return c * c / L;
}

int CZVMTDouglas::Douglas(short*& points, int twoValues, char*& keep, int first, int last, int tolerance) {
    return DouglasImpl<short, false>(points, twoValues ? 2 : 3, keep, first, last, tolerance);
}
int CZVMTDouglas::Douglas(int*& points, int twoValues, char*& keep, int first, int last, int tolerance) {
    return DouglasImpl<int, false>(points, twoValues ? 2 : 3, keep, first, last, tolerance);
}
int CZVMTDouglas::Douglas(float*& points, int twoValues, char*& keep, int first, int last, int tolerance) {
    return DouglasImpl<float, true>(points, twoValues ? 2 : 3, keep, first, last, tolerance);
}

int CZVMTDouglas::DouglasPeucker(short* points, unsigned& byteSize, unsigned short& count, int tolerance,
                                 CZVDBBuffer* scratch) {
    if (!points || byteSize == 0 || count <= 2 || tolerance <= 0) return 0;
    char* flags = KeepFlags(scratch, count);
    if (!flags) return 0;
    int two = (byteSize / 4 == count) ? 1 : 0;
    if (!DouglasImpl<short, false>(points, two ? 2 : 3, flags, 0, count - 1, tolerance)) return 0;
    Compact(points, byteSize, count, flags, two ? 4u : 6u);
    return 1;
}

int CZVMTDouglas::DouglasPeucker(float* points, unsigned& byteSize, unsigned short& count, int tolerance,
                                 CZVDBBuffer* scratch) {
    return DouglasPeuckerFloat(points, byteSize, count, tolerance, scratch, nullptr, 0, false);
}

int CZVMTDouglas::DouglasPeucker(float* points, unsigned& byteSize, unsigned short& count, int tolerance,
                                 CZVDBBuffer* scratch, int* keepIndexes, int keepCount) {
    return DouglasPeuckerFloat(points, byteSize, count, tolerance, scratch, keepIndexes, keepCount, true);
}

// ---- CZVMTClipper ----

int CZVMTClipper::GetOGProjPoint(_VPoint& p, _VPoint& a, _VPoint& b, _VPoint& out, int clampToEnds) {
    const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
    const double L = dx * dx + dy * dy;
    if (L > -1e-5 && L < 1e-5) {
        out = a;
        return 1;
    }
    const double t = (dx * (static_cast<double>(p.x) - a.x) + dy * (static_cast<double>(p.y) - a.y)) / L;
    if (t > 1 || t < 0) {
        if (!clampToEnds) return 0;
        double db = Sq(static_cast<double>(p.x) - b.x) + Sq(static_cast<double>(p.y) - b.y);
        double da = Sq(static_cast<double>(p.x) - a.x) + Sq(static_cast<double>(p.y) - a.y);
        out = db <= da ? b : a;
        return 1;
    }
    const double A = static_cast<double>(b.y) - a.y;
    const double B = static_cast<double>(a.x) - b.x;
    const double D = static_cast<double>(a.y) * b.x - static_cast<double>(a.x) * b.y;
    const double K = p.x * B - p.y * A;
    const double den = A * A + B * B;
    out.x = static_cast<int>((B * K - A * D) / den);
    out.y = static_cast<int>(-(D * B + K * A) / den);
    return 1;
}

int CZVMTClipper::IsPointInPolygon(CVPoint* p, CVPoint* polygon, int n) {
    if (!p || !polygon || n < 1) return 0;
    int crossings = 0;
    for (int i = 0; i < n; ++i) {
        const CVPoint& u = polygon[i];
        const CVPoint& v = polygon[(i + 1) % n];
        if (u.y == v.y) continue;
        int lo = u.y < v.y ? u.y : v.y, hi = u.y < v.y ? v.y : u.y;
        if (p->y < lo || p->y >= hi) continue;
        double x = u.x + (static_cast<double>(p->y) - u.y) * (static_cast<double>(v.x) - u.x) / (static_cast<double>(v.y) - u.y);
        if (x > p->x) ++crossings;
    }
    return crossings & 1;
}

int CZVMTClipper::IsPointInPolygonD(_VDPoint* p, _VDPoint* polygon, int n) {
    if (!p || !polygon || n < 1) return 0;
    int crossings = 0;
    for (int i = 0; i < n; ++i) {
        const _VDPoint& u = polygon[i];
        const _VDPoint& v = polygon[(i + 1) % n];
        if (std::fabs(u.y - v.y) < 1e-7) continue;
        double lo = u.y < v.y ? u.y : v.y, hi = u.y < v.y ? v.y : u.y;
        if (p->y < lo || p->y >= hi) continue;
        double x = u.x + (p->y - u.y) * (v.x - u.x) / (v.y - u.y);
        if (x > p->x) ++crossings;
    }
    return crossings & 1;
}

int CZVMTClipper::IsPointAtRight(CVPoint* p, CVPoint* a, CVPoint* b) {
    if (!p || !a || !b) return 0;
    long long v = (static_cast<long long>(a->x) - p->x) * (static_cast<long long>(b->y) - a->y) +
                  (static_cast<long long>(p->y) - a->y) * (static_cast<long long>(b->x) - a->x);
    return v < 1 ? 1 : 0;
}

int CZVMTClipper::CheckRectLineH(CVPoint* p1, CVPoint* p2, float y, float x0, float x1) {
    const float y1 = static_cast<float>(p1->y), y2 = static_cast<float>(p2->y);
    if ((y < y1 && y < y2) || (y > y1 && y > y2)) return 0;
    const float xa = static_cast<float>(p1->x), xb = static_cast<float>(p2->x);
    if (p1->y != p2->y) {
        float x = (y - y1) * ((xb - xa) / (y2 - y1)) + xa;
        return (x0 <= x && x <= x1) ? 1 : 0;
    }
    if (y != y1) return 0;
    if ((xa < x0 && xb < x0) || (xa > x1 && xb > x1)) return 0;
    return 1;
}

int CZVMTClipper::CheckRectLineV(CVPoint* p1, CVPoint* p2, float x, float y0, float y1) {
    CVPoint a(p1->y, p1->x), b(p2->y, p2->x);
    return CheckRectLineH(&a, &b, x, y0, y1);
}

int CZVMTClipper::CheckRectLine(CVPoint* p1, CVPoint* p2, CVRect r) {
    if (!p1 || !p2) return 0;
    if (r.PtInRect(*p1) || r.PtInRect(*p2)) return 1;
    const float l = static_cast<float>(r.left), t = static_cast<float>(r.top);
    const float rt = static_cast<float>(r.right), b = static_cast<float>(r.bottom);
    int h1 = CheckRectLineH(p1, p2, t, l, rt);
    int h2 = CheckRectLineH(p1, p2, b, l, rt);
    int v1 = CheckRectLineV(p1, p2, l, b, t);
    int v2 = CheckRectLineV(p1, p2, rt, b, t);
    return (h1 | h2 | v1 | v2) ? 1 : 0;
}

int CZVMTClipper::IsBoundIntersect(CVRect* r, CVPoint* polygon, int n) {
    if (!r || !polygon) return 0;
    CVPoint corners[4] = {{r->left, r->bottom}, {r->left, r->top}, {r->right, r->top}, {r->right, r->bottom}};
    for (CVPoint& c : corners)
        if (IsPointInPolygon(&c, polygon, n)) return 1;
    if (n <= 0) return 0;
    for (int i = 0; i < n; ++i) {
        const CVPoint& v = polygon[i];
        if (r->left <= v.x && v.x <= r->right && r->bottom <= v.y && v.y <= r->top) return 1;
    }
    if (n <= 1) return 0;
    for (int i = 0; i < n; ++i)
        if (CheckRectLine(&polygon[i], &polygon[(i + 1) % n], *r)) return 1;
    return 0;
}

int CZVMTClipper::IsBoundIntersectD(CVRect* r, _VDPoint* polygon, int n) {
    if (!r || !polygon) return 0;
    const double l = r->left, t = r->top, rt = r->right, b = r->bottom;
    _VDPoint corners[4] = {{l, b}, {l, t}, {rt, t}, {rt, b}};
    for (_VDPoint& c : corners)
        if (IsPointInPolygonD(&c, polygon, n)) return 1;
    for (int i = 0; i < n; ++i)
        if (l <= polygon[i].x && polygon[i].x <= rt && b <= polygon[i].y && polygon[i].y <= t) return 1;
    const double w = rt - l, h = t - b;
    auto probe = [&](double cx, double cy) {
        _VDPoint pts[5] = {{cx, cy},
                           {cx - w / 8, cy - h / 8},
                           {cx - w / 8, cy + h / 8},
                           {cx + w / 8, cy + h / 8},
                           {cx + w / 8, cy - h / 8}};
        for (_VDPoint& s : pts)
            if (IsPointInPolygonD(&s, polygon, n)) return true;
        return false;
    };
    if (probe(l + w / 2, b + h / 2)) return 1;
    if (probe(l + w / 4, b + h / 4) || probe(l + w / 4, t - h / 4) || probe(rt - w / 4, t - h / 4) ||
        probe(rt - w / 4, b + h / 4))
        return 1;
    return 0;
}

int CZVMTClipper::IsIntersectBArc(CVRect origin, _VPointS3*& points, unsigned short n, CVRect r) {
    if (origin.IsRectEmpty() || !points || n == 0) return 0;
    int prevCode = 0;
    _VPoint prev{0, 0};
    for (unsigned i = 0; i < n; ++i) {
        _VPoint cur{origin.left + points[i].x, origin.bottom + points[i].y};
        int code = 0;
        if (cur.x < r.left)
            code = 2;
        else if (cur.x > r.right)
            code = 4;
        if (cur.y < r.bottom) code |= 8;
        if (cur.y > r.top) code |= 16;
        if (code == 0) return 1;
        if (i > 0 && (code & prevCode) == 0) {
            _VPoint corners[4] = {{r.left, r.top}, {r.right, r.top}, {r.left, r.bottom}, {r.right, r.bottom}};
            for (_VPoint& c : corners) {
                _VPoint out{0, 0};
                if (GetOGProjPoint(c, prev, cur, out, 0) && r.left <= out.x && out.x <= r.right &&
                    r.bottom <= out.y && out.y <= r.top)
                    return 1;
            }
        }
        prev = cur;
        prevCode = code;
    }
    return 0;
}

int CZVMTClipper::IsIntersectBRegion(CVRect origin, _VPointS3*& points, unsigned short n, CVRect r) {
    if (origin.IsRectEmpty() || !points || n == 0) return 0;
    int minX = INT_MAX, minY = INT_MAX, maxX = INT_MIN, maxY = INT_MIN;
    for (unsigned i = 0; i < n; ++i) {
        int x = origin.left + points[i].x, y = origin.bottom + points[i].y;
        if (x < minX) minX = x;
        if (x > maxX) maxX = x;
        if (y < minY) minY = y;
        if (y > maxY) maxY = y;
    }
    if (r.right < minX || maxX < r.left || r.bottom > maxY || r.top < minY) return 0;
    if (r.left <= minX && maxX <= r.right && r.bottom <= minY && maxY <= r.top) return 1;
    if (minX < r.left && r.right < maxX && minY < r.bottom && r.top < maxY) return 1;
    return IsIntersectBArc(origin, points, n, r);
}

int CZVMTClipper::IsInScreen(CVRect a, CVRect b) {
    CVRect sa(a.left, a.bottom, a.right, a.top), sb(b.left, b.bottom, b.right, b.top);
    return CVRect::IsIntersect(&sa, &sb) ? 1 : 0;
}

// ---- quicksort ----

void CZVMTQSorter::Swap(char* a, char* b, unsigned width) {
    if (a == b) return;
    while (width >= 8) {
        uint64_t x, y;
        std::memcpy(&x, a, 8);
        std::memcpy(&y, b, 8);
        std::memcpy(a, &y, 8);
        std::memcpy(b, &x, 8);
        a += 8;
        b += 8;
        width -= 8;
    }
    while (width--) {
        char t = *a;
        *a++ = *b;
        *b++ = t;
    }
}

namespace {

// Shared body of both sorters; cmp(a, b) compares two records, swap(a, b)
// exchanges them.
template <typename Cmp, typename Swp>
void ShortSortImpl(char* lo, char* hi, unsigned width, Cmp cmp, Swp swap) {
    while (hi > lo) {
        char* max = lo;
        for (char* p = lo + width; p <= hi; p += width)
            if (cmp(p, max) > 0) max = p;
        swap(max, hi);
        hi -= width;
    }
}

// After a partition of lo..hi (the pivot now at down, up the first place
// after the left side): the larger side waits on the stack and the smaller
// one is next. one is the step between places. False when no side is left
// to take next.
template <typename Pos, typename Step>
bool SplitRange(Pos& lo, Pos& hi, Pos down, Pos up, Step one, bool leftLarger, Pos* loStack, Pos* hiStack,
                int& top) {
    if (leftLarger) {
        if (lo + one < down) {
            loStack[top] = lo;
            hiStack[top] = down - one;
            ++top;
        }
        if (up < hi) {
            lo = up;
            return true;
        }
    } else {
        if (up < hi) {
            loStack[top] = up;
            hiStack[top] = hi;
            ++top;
        }
        if (lo + one < down) {
            hi = down - one;
            return true;
        }
    }
    return false;
}

template <typename Cmp, typename Swp>
void QSortImpl(void* base, unsigned count, unsigned width, Cmp cmp, Swp swap) {
    if (count < 2 || width == 0 || !base) return;
    char* loStack[30];
    char* hiStack[30];
    int top = 0;
    char* lo = static_cast<char*>(base);
    char* hi = lo + static_cast<size_t>(width) * (count - 1);
    for (;;) {
        size_t size = static_cast<size_t>(hi - lo) / width + 1;
        bool popNext = true;
        if (size <= 8) {
            ShortSortImpl(lo, hi, width, cmp, swap);
        } else {
            swap(lo + (size / 2) * width, lo);
            char* up = lo;
            char* down = hi + width;
            for (;;) {
                do {
                    up += width;
                } while (up <= hi && cmp(up, lo) <= 0);
                do {
                    down -= width;
                } while (down > lo && cmp(down, lo) >= 0);
                if (down < up) break;
                swap(up, down);
            }
            swap(lo, down);
            popNext = !SplitRange(lo, hi, down, up, width, down - 1 - lo >= hi - up, loStack, hiStack, top);
        }
        if (!popNext) continue;
        if (top == 0) break;
        --top;
        lo = loStack[top];
        hi = hiStack[top];
    }
}

// Wide records are ordered through an array of pointers to them (the same
// steps, so the same order) and then each is moved once to its place.
constexpr unsigned kMaxIndirect = 512;        // records
constexpr unsigned kMaxIndirectWidth = 512;   // bytes
constexpr unsigned kMinIndirectWidth = 4 * sizeof(char*);

// Moves the records so that place i holds the one that was at place
// source(i) (each place named once): each cycle is followed with one record
// held aside. setDone(i) marks place i filled.
template <typename SourceOf, typename SetDone>
void MoveIntoPlaces(char* first, unsigned count, unsigned width, SourceOf source, SetDone setDone) {
    alignas(16) char held[kMaxIndirectWidth];
    for (unsigned i = 0; i < count; ++i) {
        if (source(i) == i) continue;
        std::memcpy(held, first + static_cast<size_t>(i) * width, width);
        unsigned j = i;
        for (;;) {
            char* const to = first + static_cast<size_t>(j) * width;
            unsigned const from = source(j);
            setDone(j);
            if (from == i) {
                std::memcpy(to, held, width);
                break;
            }
            std::memcpy(to, first + static_cast<size_t>(from) * width, width);
            j = from;
        }
    }
}

template <typename T>
void SwapValues(char* a, char* b) {
    T t;
    void* const pa = a;
    void* const pb = b;
    std::memcpy(&t, pa, sizeof(T));
    std::memcpy(pa, pb, sizeof(T));
    std::memcpy(pb, &t, sizeof(T));
}

template <typename RecordCmp>
void SortRecords(void* base, unsigned count, unsigned width, RecordCmp recordCmp) {
    if (count < 2 || width == 0 || !base) return;
    if (width < kMinIndirectWidth || width > kMaxIndirectWidth || count > kMaxIndirect) {
        QSortImpl(base, count, width, recordCmp, [width](char* a, char* b) { CZVMTQSorter::Swap(a, b, width); });
        return;
    }
    char* const first = static_cast<char*>(base);
    char* order[kMaxIndirect];
    for (unsigned i = 0; i < count; ++i) order[i] = first + static_cast<size_t>(i) * width;
    QSortImpl(
        order, count, sizeof(char*),
        [&recordCmp](const char* a, const char* b) {
            return recordCmp(*reinterpret_cast<char* const*>(a), *reinterpret_cast<char* const*>(b));
        },
        SwapValues<char*>);
    unsigned from[kMaxIndirect];
    for (unsigned i = 0; i < count; ++i) from[i] = static_cast<unsigned>(static_cast<size_t>(order[i] - first) / width);
    MoveIntoPlaces(
        first, count, width, [&from](unsigned i) { return from[i]; }, [&from](unsigned i) { from[i] = i; });
}

// Records in sorting order: their keys, and where each record stands, kept
// apart so that each swap and each read is one plain word.
struct Keyed {
    long long* key;
    unsigned* index;
    void Swap(int a, int b) const {
        long long const k = key[a];
        key[a] = key[b];
        key[b] = k;
        unsigned const i = index[a];
        index[a] = index[b];
        index[b] = i;
    }
};

// QSortImpl's steps on keyed records, step for step (so equal keys end in
// the same order), with the pivot's and the running maximum's keys held
// instead of read again at each comparison.

// The selection sort of N records from lo, its loops unrolled: no branch on
// the keys or on the loop counts.
template <int N>
void KeyedShortSortN(Keyed const& k, int lo) {
#pragma GCC unroll 8
    for (int n = N; n > 1; --n) {
        int max = lo;
        long long maxKey = k.key[lo];
#pragma GCC unroll 8
        for (int i = 1; i < n; ++i) {
            long long const v = k.key[lo + i];
            bool const above = v > maxKey;
            max = above ? lo + i : max;
            maxKey = above ? v : maxKey;
        }
        // The swap written out: the same stores whether or not the maximum
        // is last already.
        int const last = lo + n - 1;
        long long const lastKey = k.key[last];
        unsigned const lastIndex = k.index[last], maxIndex = k.index[max];
        k.key[last] = maxKey;
        k.index[last] = maxIndex;
        k.key[max] = lastKey;
        k.index[max] = lastIndex;
    }
}

void KeyedShortSort(Keyed const& k, int lo, int hi) {
    switch (hi - lo + 1) {
        case 2: return KeyedShortSortN<2>(k, lo);
        case 3: return KeyedShortSortN<3>(k, lo);
        case 4: return KeyedShortSortN<4>(k, lo);
        case 5: return KeyedShortSortN<5>(k, lo);
        case 6: return KeyedShortSortN<6>(k, lo);
        case 7: return KeyedShortSortN<7>(k, lo);
        case 8: return KeyedShortSortN<8>(k, lo);
        default: return;
    }
}

void KeyedQSort(Keyed const& k, int count) {
    if (count < 2) return;
    int loStack[30];
    int hiStack[30];
    int top = 0;
    int lo = 0;
    int hi = count - 1;
    for (;;) {
        int const size = hi - lo + 1;
        bool popNext = true;
        if (size <= 8) {
            KeyedShortSort(k, lo, hi);
        } else {
            k.Swap(lo + size / 2, lo);
            long long const pivot = k.key[lo];
            int up = lo;
            int down = hi + 1;
            for (;;) {
                do {
                    ++up;
                } while (up <= hi && k.key[up] <= pivot);
                do {
                    --down;
                } while (down > lo && k.key[down] >= pivot);
                if (down < up) break;
                k.Swap(up, down);
            }
            k.Swap(lo, down);
            // In records, the byte test of QSortImpl: (down - 1 - lo) >= (hi - up).
            popNext = !SplitRange(lo, hi, down, up, 1, down - lo > hi - up, loStack, hiStack, top);
        }
        if (!popNext) continue;
        if (top == 0) break;
        --top;
        lo = loStack[top];
        hi = hiStack[top];
    }
}

void SortByKeys(char* first, unsigned count, unsigned width, void* context, CZVMTQSorter::KeyOf keyOf) {
    long long keys[kMaxIndirect];
    unsigned index[kMaxIndirect];
    char const* record = first;
    for (unsigned i = 0; i < count; ++i, record += width) {
        index[i] = i;
        keys[i] = keyOf(record, context);
    }
    KeyedQSort(Keyed{keys, index}, int(count));
    MoveIntoPlaces(
        first, count, width, [&index](unsigned i) { return index[i]; }, [&index](unsigned i) { index[i] = i; });
}

// Comparisons with a named key; slots are claimed once and never freed.
constexpr int kMaxKeyed = 8;
std::atomic<CZVMTQSorter::Compare> g_keyedCompare[kMaxKeyed];
std::atomic<CZVMTQSorter::KeyOf> g_keyOf[kMaxKeyed];

CZVMTQSorter::KeyOf KeyOfCompare(CZVMTQSorter::Compare compare) {
    for (int i = 0; i < kMaxKeyed; ++i) {
        CZVMTQSorter::Compare c = g_keyedCompare[i].load(std::memory_order_acquire);
        if (!c) return nullptr;
        if (c == compare) {
            // The key is stored before its slot's comparison is published.
            return g_keyOf[i].load(std::memory_order_acquire);
        }
    }
    return nullptr;
}

}  // namespace

void CZVMTQSorter::ShortSort(char* lo, char* hi, unsigned width, void* context, Compare compare) {
    ShortSortImpl(
        lo, hi, width, [&](const char* a, const char* b) { return compare(a, b, context); },
        [width](char* a, char* b) { Swap(a, b, width); });
}

void CZVMTQSorter::QSort(void* base, unsigned count, unsigned width, void* context, Compare compare) {
    if (!compare || count < 2 || width == 0 || !base) return;
    KeyOf const keyOf = count <= kMaxIndirect && width <= kMaxIndirectWidth ? KeyOfCompare(compare) : nullptr;
    if (keyOf) {
        SortByKeys(static_cast<char*>(base), count, width, context, keyOf);
        return;
    }
    SortRecords(base, count, width, [&](const char* a, const char* b) { return compare(a, b, context); });
}

int CZVMTQSorter::SetKeyOf(Compare compare, KeyOf key) {
    if (!compare || !key) return 0;
    static std::mutex lock;
    std::lock_guard<std::mutex> hold(lock);
    for (int i = 0; i < kMaxKeyed; ++i) {
        Compare const c = g_keyedCompare[i].load(std::memory_order_relaxed);
        if (c == compare) return g_keyOf[i].load(std::memory_order_relaxed) == key ? 1 : 0;
        if (c) continue;
        g_keyOf[i].store(key, std::memory_order_release);
        g_keyedCompare[i].store(compare, std::memory_order_release);
        return 1;
    }
    return 0;
}

void CZVBTQSorter::ShortSort(char* lo, char* hi, unsigned width, Compare compare) {
    ShortSortImpl(
        lo, hi, width, [&](const char* a, const char* b) { return compare(a, b); },
        [width](char* a, char* b) { Swap(a, b, width); });
}

void CZVBTQSorter::QSort(void* base, unsigned count, unsigned width, Compare compare) {
    if (!compare) return;
    SortRecords(base, count, width, [&](const char* a, const char* b) { return compare(a, b); });
}

void CZVBTSpliteBound(CVRect const& bound, CVArray<CVRect>& out) {
    if (bound.left < kWorldMinX) {
        out.Add(CVRect(kWorldMinX, bound.top, bound.right, bound.bottom));
        out.Add(CVRect(static_cast<int>(static_cast<long long>(bound.left) + kWorldWidth), bound.top, kWorldMaxX,
                       bound.bottom));
    } else if (bound.right > kWorldMaxX) {
        out.Add(CVRect(bound.left, bound.top, kWorldMaxX, bound.bottom));
        out.Add(CVRect(kWorldMinX, bound.top, static_cast<int>(static_cast<long long>(bound.right) - kWorldWidth),
                       bound.bottom));
    } else {
        out.Add(bound);
    }
}

}  // namespace _tavmo_framework
