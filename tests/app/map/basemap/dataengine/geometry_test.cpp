#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "app/map/basemap/dataengine/ZVMTGeometry.h"

using namespace _tavmo_framework;

namespace {

TEST(GeometryDistance, SquaredDistanceToSegment) {
    struct Case {
        int px, py, ax, ay, bx, by;
        double want;
    } cases[] = {
        {5, 5, 0, 0, 10, 0, 25},    // foot inside the segment
        {5, 5, 0, 0, 0, 0, 50},     // degenerate segment
        {15, 0, 0, 0, 10, 0, 25},   // beyond B
        {-3, 4, 0, 0, 10, 0, 25},   // before A
        // far beyond 46,340 units: 32-bit squares would wrap
        {50000, 30000, 0, 0, 100000, 0, 9e8},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(CZVMTDouglas::GetOGProjDis2(c.px, c.py, c.ax, c.ay, c.bx, c.by), c.want)
            << c.px << "," << c.py;
}

TEST(GeometryClipper, PointInPolygonProjectionAndSides) {
    CVPoint square[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    _VDPoint squareD[4] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
    struct Case {
        int x, y, inside;
    } cases[] = {{0, 5, 1}, {5, 0, 1}, {10, 5, 0}, {5, 10, 0}, {5, 5, 1}, {-1, 5, 0}, {5, -1, 0}};
    for (const Case& c : cases) {
        CVPoint p(c.x, c.y);
        _VDPoint pd{double(c.x), double(c.y)};
        EXPECT_EQ(CZVMTClipper::IsPointInPolygon(&p, square, 4), c.inside) << c.x << "," << c.y;
        EXPECT_EQ(CZVMTClipper::IsPointInPolygonD(&pd, squareD, 4), c.inside) << c.x << "," << c.y;
    }
    CVPoint p(5, 5);
    EXPECT_EQ(CZVMTClipper::IsPointInPolygon(&p, square, 0), 0);
    EXPECT_EQ(CZVMTClipper::IsPointInPolygon(&p, nullptr, 4), 0);

    _VPoint a{0, 0}, b{10, 0}, out{-7, -7};
    _VPoint in{5, 5}, beyond{15, 5};
    EXPECT_EQ(CZVMTClipper::GetOGProjPoint(in, a, b, out, 0), 1);
    EXPECT_EQ(out.x, 5);
    EXPECT_EQ(out.y, 0);
    out = {-7, -7};
    EXPECT_EQ(CZVMTClipper::GetOGProjPoint(beyond, a, b, out, 0), 0);
    EXPECT_EQ(out.x, -7);
    EXPECT_EQ(CZVMTClipper::GetOGProjPoint(beyond, a, b, out, 1), 1);
    EXPECT_EQ(out.x, 10);
    EXPECT_EQ(out.y, 0);

    CVPoint pa(0, 0), pb(10, 0), below(5, -1), above(5, 1), on(20, 0);
    EXPECT_EQ(CZVMTClipper::IsPointAtRight(&below, &pa, &pb), 1);
    EXPECT_EQ(CZVMTClipper::IsPointAtRight(&on, &pa, &pb), 1);
    EXPECT_EQ(CZVMTClipper::IsPointAtRight(&above, &pa, &pb), 0);
}

TEST(GeometryClipper, SegmentsPolygonsAndTileLinesAgainstRectangle) {
    CVRect r(0, 10, 10, 0);  // y up
    struct Seg {
        int x1, y1, x2, y2, meets;
    } segs[] = {
        {-5, 5, 15, 5, 1},    // crosses through
        {-5, -5, -1, 20, 0},  // passes left of it
        {5, 5, 50, 50, 1},    // starts inside
        {-5, 11, 15, 11, 0},  // above
        {-5, 10, 15, 10, 1},  // runs along the top edge
    };
    for (const Seg& s : segs) {
        CVPoint p1(s.x1, s.y1), p2(s.x2, s.y2);
        EXPECT_EQ(CZVMTClipper::CheckRectLine(&p1, &p2, r), s.meets) << s.x1 << "," << s.y1;
    }
    CVPoint big[4] = {{-100, -100}, {100, -100}, {100, 100}, {-100, 100}};
    CVPoint far[3] = {{50, 50}, {60, 50}, {60, 60}};
    CVPoint crossing[4] = {{-5, 4}, {15, 4}, {15, 6}, {-5, 6}};  // no vertex in r, r's corners outside
    EXPECT_EQ(CZVMTClipper::IsBoundIntersect(&r, big, 4), 1);
    EXPECT_EQ(CZVMTClipper::IsBoundIntersect(&r, far, 3), 0);
    EXPECT_EQ(CZVMTClipper::IsBoundIntersect(&r, crossing, 4), 1);
    _VDPoint crossingD[4] = {{-5, 4}, {15, 4}, {15, 6}, {-5, 6}};
    EXPECT_EQ(CZVMTClipper::IsBoundIntersectD(&r, crossingD, 4), 1);

    // Tile line of offsets from (1000, 2000); r in absolute units.
    CVRect origin(1000, 3000, 2000, 2000);
    _VPointS3 across[2] = {{-10, 50, 0}, {200, 50, 0}};
    _VPointS3* pts = across;
    CVRect view(1050, 2100, 1100, 2000);
    EXPECT_EQ(CZVMTClipper::IsIntersectBArc(origin, pts, 2, view), 1);
    _VPointS3 away[2] = {{-10, 500, 0}, {200, 500, 0}};
    pts = away;
    EXPECT_EQ(CZVMTClipper::IsIntersectBArc(origin, pts, 2, view), 0);
    EXPECT_EQ(CZVMTClipper::IsIntersectBRegion(origin, pts, 2, view), 0);
    _VPointS3 around[4] = {{0, 0, 0}, {500, 0, 0}, {500, 500, 0}, {0, 500, 0}};
    pts = around;
    EXPECT_EQ(CZVMTClipper::IsIntersectBRegion(origin, pts, 4, view), 1);
    EXPECT_EQ(CZVMTClipper::IsIntersectBArc(CVRect(), pts, 4, view), 0);

    EXPECT_EQ(CZVMTClipper::IsInScreen(CVRect(0, 10, 10, 0), CVRect(5, 20, 15, 5)), 1);
    EXPECT_EQ(CZVMTClipper::IsInScreen(CVRect(0, 10, 10, 0), CVRect(20, 20, 30, 15)), 0);
}

TEST(GeometryBound, SplitsAtTheWorldEdges) {
    struct Case {
        CVRect in;
        std::vector<CVRect> want;
    } cases[] = {
        {CVRect(-20037100, 10, -19000000, 0),
         {CVRect(-20037028, 10, -19000000, 0), CVRect(20037248, 10, 20037320, 0)}},
        {CVRect(-20037028, 10, -19000000, 0), {CVRect(-20037028, 10, -19000000, 0)}},
        {CVRect(19000000, 10, 20037400, 0), {CVRect(19000000, 10, 20037320, 0), CVRect(-20037028, 10, -20036948, 0)}},
        {CVRect(0, 10, 20037320, 0), {CVRect(0, 10, 20037320, 0)}},
    };
    for (const Case& c : cases) {
        CVArray<CVRect> out;
        out.Add(CVRect(1, 2, 3, 4));  // kept: the output is appended to
        CZVBTSpliteBound(c.in, out);
        ASSERT_EQ(out.GetSize(), int(c.want.size()) + 1);
        EXPECT_EQ(out[0].left, 1);
        for (size_t i = 0; i < c.want.size(); ++i) {
            const CVRect& g = out[int(i) + 1];
            EXPECT_EQ(g.left, c.want[i].left);
            EXPECT_EQ(g.top, c.want[i].top);
            EXPECT_EQ(g.right, c.want[i].right);
            EXPECT_EQ(g.bottom, c.want[i].bottom);
        }
    }
}

struct Rec {
    int key;
    int tag;
    long long pad;
};

struct SortCounter {
    int calls = 0;
};

int CountingCompare(void const* a, void const* b, void const* ctx) {
    ++static_cast<SortCounter*>(const_cast<void*>(ctx))->calls;
    int ka = static_cast<const Rec*>(a)->key, kb = static_cast<const Rec*>(b)->key;
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

int PlainCompare(void const* a, void const* b) {
    int ka = static_cast<const Rec*>(a)->key, kb = static_cast<const Rec*>(b)->key;
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

TEST(GeometrySort, ShortSortUpToEightThenPartitions) {
    // The selection sort of n records makes n(n-1)/2 comparisons exactly;
    // partitioning 9 records makes a different number.
    struct Case {
        unsigned n;
        bool shortOnly;
    } cases[] = {{8, true}, {9, false}};
    for (const Case& c : cases) {
        std::vector<Rec> recs;
        for (unsigned i = 0; i < c.n; ++i) recs.push_back({int((i * 5 + 3) % c.n), int(i), 0});
        SortCounter counter;
        CZVMTQSorter().QSort(recs.data(), c.n, sizeof(Rec), &counter, CountingCompare);
        for (unsigned i = 0; i < c.n; ++i) EXPECT_EQ(recs[i].key, int(i));
        EXPECT_EQ(counter.calls == int(c.n * (c.n - 1) / 2), c.shortOnly) << c.n << " records";
    }
}

TEST(GeometrySort, SortsLargeInputsLikeStdSort) {
    std::mt19937 rng(7);
    for (unsigned n : {0u, 1u, 2u, 50u, 10000u}) {
        for (int range : {3, 1000000}) {  // many equal keys, then distinct ones
            std::vector<Rec> recs(n);
            for (auto& r : recs) r = {int(rng() % range), 0, 0};
            std::vector<int> want;
            for (auto& r : recs) want.push_back(r.key);
            std::sort(want.begin(), want.end());
            std::vector<Rec> second = recs;
            SortCounter counter;
            CZVMTQSorter().QSort(recs.data(), n, sizeof(Rec), &counter, CountingCompare);
            CZVBTQSorter().QSort(second.data(), n, sizeof(Rec), PlainCompare);
            for (unsigned i = 0; i < n; ++i) {
                ASSERT_EQ(recs[i].key, want[i]);
                ASSERT_EQ(second[i].key, want[i]);
            }
        }
    }
    // An ascending input and one of odd record width.
    std::vector<char> odd(3 * 1000);
    for (int i = 0; i < 1000; ++i) odd[3 * i] = char((i * 37) % 101);
    CZVBTQSorter().QSort(odd.data(), 1000, 3, [](void const* a, void const* b) {
        return int(*static_cast<const signed char*>(a)) - int(*static_cast<const signed char*>(b));
    });
    for (int i = 1; i < 1000; ++i) ASSERT_LE(odd[3 * (i - 1)], odd[3 * i]);
}

// Wide records sort through pointers, or through their keys once a key is
// named; both take the steps of the sort on the records themselves, so even
// equal keys end in the same order as in a sort of narrow records.
struct WideRec {
    int key;
    int tag;
    char payload[56];
};

int WideCompare(void const* a, void const* b, void const*) {
    int ka = static_cast<const WideRec*>(a)->key, kb = static_cast<const WideRec*>(b)->key;
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}
int KeyedWideCompare(void const* a, void const* b, void const* c) { return WideCompare(a, b, c); }
long long WideKey(void const* r, void const*) { return static_cast<const WideRec*>(r)->key; }
int NarrowCompare(void const* a, void const* b, void const*) {
    int ka = static_cast<const Rec*>(a)->key, kb = static_cast<const Rec*>(b)->key;
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

TEST(GeometrySort, WideAndKeyedRecordsEndInTheOrderOfTheRecordSort) {
    ASSERT_EQ(CZVMTQSorter::SetKeyOf(KeyedWideCompare, WideKey), 1);
    EXPECT_EQ(CZVMTQSorter::SetKeyOf(KeyedWideCompare, WideKey), 1);  // the same again
    EXPECT_EQ(CZVMTQSorter::SetKeyOf(KeyedWideCompare, nullptr), 0);
    EXPECT_EQ(CZVMTQSorter::SetKeyOf(nullptr, WideKey), 0);
    std::mt19937 rng(11);
    for (unsigned n : {2u, 8u, 9u, 33u, 200u, 512u, 513u, 900u}) {
        for (int range : {2, 5, 1000000}) {
            std::vector<Rec> narrow(n);
            std::vector<WideRec> wide(n);
            for (unsigned i = 0; i < n; ++i) {
                const int key = int(rng() % range);
                narrow[i] = {key, int(i), 0};
                wide[i].key = key;
                wide[i].tag = int(i);
                std::memset(wide[i].payload, int(i & 0x7F), sizeof wide[i].payload);
            }
            std::vector<WideRec> keyed = wide;
            CZVMTQSorter().QSort(narrow.data(), n, sizeof(Rec), nullptr, NarrowCompare);
            CZVMTQSorter().QSort(wide.data(), n, sizeof(WideRec), nullptr, WideCompare);
            CZVMTQSorter().QSort(keyed.data(), n, sizeof(WideRec), nullptr, KeyedWideCompare);
            for (unsigned i = 0; i < n; ++i) {
                ASSERT_EQ(wide[i].tag, narrow[i].tag) << n << " records, place " << i;
                ASSERT_EQ(keyed[i].tag, narrow[i].tag) << n << " records, place " << i;
                ASSERT_EQ(keyed[i].payload[55], char(keyed[i].tag & 0x7F));
            }
        }
    }
}

TEST(GeometryLock, GuardHoldsTheMutexForItsScope) {
    CVMutex m;
    ASSERT_EQ(m.Create("guard"), 1);
    {
        CZVMTAutoLock guard(&m);
        EXPECT_TRUE(m.IsLockedByCurrentThread());
    }
    EXPECT_FALSE(m.IsLockedByCurrentThread());
    { CZVMTAutoLock none(nullptr); }
    { CZVMTAutoLock empty; }
    EXPECT_FALSE(m.IsLockedByCurrentThread());
}

struct ThinCase {
    std::vector<short> pts;
    int tolerance;
    int result;
    unsigned short count;
    unsigned bytes;
};

TEST(GeometryDouglas, ThinsShortPointsInPlace) {
    ThinCase cases[] = {
        {{0, 0, 5, 1, 10, 0}, 2, 1, 2, 8},
        {{0, 0, 5, 1, 10, 0}, 1, 0, 3, 12},
        {{0, 0, 5, 1, 10, 0}, 0, 0, 3, 12},
        {{0, 0, 0, 5, 1, 0, 10, 0, 0}, 2, 1, 2, 12},  // three values a point; z ignored
        {{0, 0, 10, 0}, 100, 0, 2, 8},                // two points: nothing to do
    };
    CZVDBBuffer scratch;
    for (ThinCase& c : cases) {
        std::vector<short> pts = c.pts;
        unsigned bytes = unsigned(pts.size() * 2);
        unsigned short count = (pts.size() % 3 == 0 && pts.size() != 6) ? pts.size() / 3 : pts.size() / 2;
        EXPECT_EQ(CZVMTDouglas::DouglasPeucker(pts.data(), bytes, count, c.tolerance, &scratch), c.result);
        EXPECT_EQ(count, c.count);
        EXPECT_EQ(bytes, c.bytes);
    }
    // The last point moves next to the first.
    std::vector<short> p = {0, 0, 5, 1, 10, 0};
    unsigned bytes = 12;
    unsigned short count = 3;
    CZVMTDouglas::DouglasPeucker(p.data(), bytes, count, 2, &scratch);
    EXPECT_EQ(p[2], 10);
    EXPECT_EQ(p[3], 0);
    EXPECT_EQ(CZVMTDouglas::DouglasPeucker(p.data(), bytes, count, 2, nullptr), 0);
}

TEST(GeometryDouglas, FloatRulesTileEdgesAndKeepIndexes) {
    CZVDBBuffer scratch;
    // Truncated x of 256: a tile-edge point stays although near the chord.
    std::vector<float> edge = {0, 0, 256, 1, 512, 0};
    unsigned bytes = 24;
    unsigned short count = 3;
    char* flags = static_cast<char*>(scratch.Allocate(3, true));
    std::memset(flags, 1, 3);
    float* fp = edge.data();
    EXPECT_EQ(CZVMTDouglas::Douglas(fp, 1, flags, 0, 2, 4), 0);
    EXPECT_EQ(flags[1], 1);
    EXPECT_EQ(CZVMTDouglas::DouglasPeucker(edge.data(), bytes, count, 4, &scratch), 0);
    EXPECT_EQ(count, 3);

    // Tolerance 3 or less: the float form without keep indexes does nothing.
    std::vector<float> near = {0, 0, 5, 1, 10, 0};
    bytes = 24;
    count = 3;
    EXPECT_EQ(CZVMTDouglas::DouglasPeucker(near.data(), bytes, count, 3, &scratch), 0);
    EXPECT_EQ(CZVMTDouglas::DouglasPeucker(near.data(), bytes, count, 4, &scratch), 1);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(bytes, 16u);

    // Three values a point compare with (2 t)^2: 7 units off (49) goes at t = 4, 9 (81) stays.
    struct Z {
        float off;
        unsigned short want;
    } zs[] = {{7, 2}, {9, 3}};
    for (const Z& z : zs) {
        std::vector<float> p3 = {0, 0, 0, 5, z.off, 3, 10, 0, 0};
        bytes = 36;
        count = 3;
        CZVMTDouglas::DouglasPeucker(p3.data(), bytes, count, 4, &scratch);
        EXPECT_EQ(count, z.want) << z.off;
    }

    // Keep indexes restore a dropped point only when something was dropped.
    int keep[1] = {1};
    std::vector<float> k = {0, 1, 5, 2, 10, 1, 15, 2, 20, 1};
    bytes = 40;
    count = 5;
    EXPECT_EQ(CZVMTDouglas::DouglasPeucker(k.data(), bytes, count, 4, &scratch, keep, 1), 1);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(k[2], 5);
    EXPECT_EQ(k[4], 20);
    std::vector<float> straight = {0, 0, 300, 300, 600, 0};  // the middle point is far off
    bytes = 24;
    count = 3;
    EXPECT_EQ(CZVMTDouglas::DouglasPeucker(straight.data(), bytes, count, 4, &scratch, keep, 1), 0);
    EXPECT_EQ(CZVMTDouglas::DouglasPeucker(straight.data(), bytes, count, 4, &scratch, keep, -1), 0);
}

TEST(GeometryDouglas, WideCoordinatesKeepTheFarPoint) {
    std::vector<int> pts = {0, 0, 50000, 30000, 100000, 0};
    std::vector<char> keep(3, 1);
    int* p = pts.data();
    char* k = keep.data();
    EXPECT_EQ(CZVMTDouglas::Douglas(p, 1, k, 0, 2, 1000000), 0);
    EXPECT_EQ(keep[1], 1);
}

// Thinning by its definition, recursive: the first point with the largest
// truncated squared distance splits the range unless it is below tolerance.
template <typename T>
void ReferenceThin(const std::vector<T>& pts, int stride, int first, int last, long long tolerance, bool floatRule,
                   std::vector<char>& keep) {
    if (first + 1 >= last) return;
    auto at = [&](int i, int k) { return static_cast<int>(pts[size_t(i) * stride + k]); };
    long long dmax = -1;
    int m = first + 1;
    for (int j = first + 1; j < last; ++j) {
        long long d = static_cast<long long>(
            CZVMTDouglas::GetOGProjDis2(at(j, 0), at(j, 1), at(first, 0), at(first, 1), at(last, 0), at(last, 1)));
        if (d > dmax) {
            dmax = d;
            m = j;
        }
    }
    if (dmax < tolerance) {
        for (int j = first + 1; j < last; ++j)
            if (!floatRule || ((at(j, 0) & 0xFF) != 0 && (at(j, 1) & 0xFF) != 0)) keep[j] = 0;
        return;
    }
    ReferenceThin(pts, stride, first, m, tolerance, floatRule, keep);
    ReferenceThin(pts, stride, m, last, tolerance, floatRule, keep);
}

template <typename T>
std::vector<T> ReferenceResult(const std::vector<T>& pts, int stride, long long tolerance, bool floatRule) {
    int n = int(pts.size()) / stride;
    std::vector<char> keep(n, 1);
    ReferenceThin(pts, stride, 0, n - 1, tolerance, floatRule, keep);
    std::vector<T> out;
    for (int i = 0; i < n; ++i)
        if (keep[i]) out.insert(out.end(), pts.begin() + i * stride, pts.begin() + (i + 1) * stride);
    return out;
}

TEST(GeometryDouglas, RandomLinesMatchTheDefinition) {
    // Random walks with steps up to step units: ties, straight runs, points
    // beyond the chord ends and (for floats) tile-edge coordinates all occur.
    struct Case {
        int stride, step, tolerance;
    } cases[] = {{2, 3, 4}, {2, 40, 100}, {3, 3, 4}, {2, 9, 1}, {3, 60, 20}};
    CZVDBBuffer scratch;
    std::mt19937 rng(5);
    for (const Case& c : cases) {
        const int n = 4000;
        std::vector<short> s;
        std::vector<float> f;
        int x = 0, y = 0;
        for (int i = 0; i < n; ++i) {
            x += int(rng() % (2 * c.step + 1)) - c.step + 1;
            y += int(rng() % (2 * c.step + 1)) - c.step;
            x = std::max(-32000, std::min(32000, x));
            y = std::max(-32000, std::min(32000, y));
            float fx = float(x) + float(rng() % 100) / 100.0f, fy = float(y) + float(rng() % 100) / 100.0f;
            s.push_back(short(x));
            s.push_back(short(y));
            f.push_back(fx);
            f.push_back(fy);
            if (c.stride == 3) {
                s.push_back(short(i));
                f.push_back(float(i));
            }
        }
        std::vector<short> wantS = ReferenceResult(s, c.stride, c.tolerance, false);
        unsigned bytes = unsigned(s.size() * sizeof(short));
        unsigned short count = n;
        CZVMTDouglas::DouglasPeucker(s.data(), bytes, count, c.tolerance, &scratch);
        s.resize(size_t(count) * c.stride);
        EXPECT_EQ(s, wantS) << c.stride << " " << c.step;
        EXPECT_EQ(bytes, wantS.size() * sizeof(short));

        if (c.tolerance <= 3) continue;  // the float form leaves those alone
        long long t = c.stride == 2 ? c.tolerance : 4LL * c.tolerance * c.tolerance;
        std::vector<float> wantF = ReferenceResult(f, c.stride, t, true);
        bytes = unsigned(f.size() * sizeof(float));
        count = n;
        CZVMTDouglas::DouglasPeucker(f.data(), bytes, count, c.tolerance, &scratch);
        f.resize(size_t(count) * c.stride);
        EXPECT_EQ(f, wantF) << c.stride << " " << c.step;
    }
}

void* ThinOnSmallStack(void* arg) {
    std::vector<short>& pts = *static_cast<std::vector<short>*>(arg);
    CZVDBBuffer scratch;
    unsigned bytes = unsigned(pts.size() * 2);
    unsigned short count = static_cast<unsigned short>(pts.size() / 2);
    CZVMTDouglas::DouglasPeucker(pts.data(), bytes, count, 1, &scratch);
    pts.resize(count * 2);
    return nullptr;
}

TEST(GeometryDouglas, LongZigZagThinsOnASmallStack) {
    // Each split leaves one point on one side: depth count - 2 when recursive.
    const int n = 60000;
    std::vector<short> pts;
    for (int i = 0; i < n; ++i) {
        pts.push_back(short(i % 30000));
        pts.push_back(short((i % 2) * 3 + i / 30000));
    }
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024);
    pthread_t t;
    ASSERT_EQ(pthread_create(&t, &attr, ThinOnSmallStack, &pts), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
    EXPECT_EQ(pts.size(), size_t(n) * 2);  // every zig-zag point is 3 units off: all kept at tolerance 1
}

}  // namespace
