// Collision control: 500 navigation labels tested and reserved (CheckMask,
// Mask) against the ordered scan of the masks; 1,000 route tests over 3 routes
// of 10^4 points against the scan of every screen segment; a screen-level
// cache hit. Each pair runs the same stream and checks equal answers first.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/CollisionControlImpl.h"
#include "support/collision/collision_oracle.h"
#include "support/collision/gl_view.h"

using _tavmo_framework::CollisionControl;
using _tavmo_framework::RouteShape;
using _tavmo_framework::RouteShapes;

namespace {

constexpr double kCx = 100000.0, kCy = 200000.0;

struct Label {
    CVRect rect;
    int owner;
    int priority;
};

std::vector<Label> Labels() {
    std::mt19937 rng(500);
    std::vector<Label> out;
    for (int i = 0; i < 500; ++i) {
        const int x = static_cast<int>(rng() % 1080) - 40, y = static_cast<int>(rng() % 1920) - 20;
        const int w = 40 + static_cast<int>(rng() % 80), h = 20 + static_cast<int>(rng() % 28);
        out.push_back(Label{CVRect(x, y, x + w, y + h), 1 + static_cast<int>(rng() % 4), static_cast<int>(rng() % 2)});
    }
    return out;
}

CMapStatus Screen() {
    CMapStatus s;
    s.screenRect = CVRect(0, 0, 1080, 1920);
    return s;
}

// Placements of the stream: the id (0 refused) of every label.
std::vector<int> PlaceOurs(CollisionControl& cc, CMapStatus& s, const std::vector<Label>& labels) {
    std::vector<int> placed;
    placed.reserve(labels.size());
    cc.Release(0);
    for (const Label& l : labels) {
        int id = 0;
        if (cc.CheckMask(s, l.rect, l.owner, l.priority, 0)) id = cc.Mask(s, l.rect, l.owner, l.priority, 0);
        placed.push_back(id != 0);
    }
    return placed;
}

std::vector<int> PlacePeer(collision_oracle::MaskList& list, const CMapStatus& s, const std::vector<Label>& labels) {
    std::vector<int> placed;
    placed.reserve(labels.size());
    list.masks.clear();
    int next = 1;
    for (const Label& l : labels) {
        int id = 0;
        if (list.Check(l.rect, l.priority, 0)) id = list.Mask(s.screenRect, l.rect, l.owner, l.priority, 0, next++);
        placed.push_back(id != 0);
    }
    return placed;
}

void BM_Labels500_Ours(benchmark::State& state) {
    const std::vector<Label> labels = Labels();
    CMapStatus s = Screen();
    CollisionControl cc;
    collision_oracle::MaskList list;
    if (PlaceOurs(cc, s, labels) != PlacePeer(list, s, labels)) state.SkipWithError("placements differ");
    for (auto _ : state) benchmark::DoNotOptimize(PlaceOurs(cc, s, labels));
    state.SetItemsProcessed(state.iterations() * static_cast<long>(labels.size()));
}
BENCHMARK(BM_Labels500_Ours)->Unit(benchmark::kMicrosecond);

void BM_Labels500_Peer(benchmark::State& state) {
    const std::vector<Label> labels = Labels();
    const CMapStatus s = Screen();
    collision_oracle::MaskList list;
    for (auto _ : state) benchmark::DoNotOptimize(PlacePeer(list, s, labels));
    state.SetItemsProcessed(state.iterations() * static_cast<long>(labels.size()));
}
BENCHMARK(BM_Labels500_Peer)->Unit(benchmark::kMicrosecond);

// One GL view with three winding routes of 10^4 points each.
struct RouteScene {
    RouteScene() {
        std::string error;
        if (!view.Open(&error)) return;
        auto routes = std::make_shared<RouteShapes>();
        std::mt19937 rng(53);
        for (int m = 0; m < 3; ++m) {
            RouteShape r;
            double x = kCx - 500 + m * 300, y = kCy - 900, heading = 1.2;
            for (int i = 0; i < 10000; ++i) {
                heading += (static_cast<int>(rng() % 2001) - 1000) / 2500.0;
                x += 6 * std::cos(heading);
                y += 6 * std::sin(heading);
                // Kept inside the view.
                if (x < kCx - 520 || x > kCx + 520) heading = 3.14159265 - heading;
                if (y < kCy - 940 || y > kCy + 940) heading = -heading;
                r.push_back(_VPoint3{static_cast<int>(x * 100), static_cast<int>(y * 100), 0});
            }
            routes->push_back(r);
        }
        status = view.Status(kCx, kCy, 18.0f);
        control.SetMRouteShape(routes);
        level = control.GetImpl()->GetRouteShapeCache()->GetScreenLevel(status, view.engine);
        std::mt19937 rr(1000);
        for (int k = 0; k < 1000; ++k) {
            const int x = static_cast<int>(rr() % 1080) - 30, y = static_cast<int>(rr() % 1920) - 20;
            rects.push_back(CVRect(x, y, x + 30 + static_cast<int>(rr() % 90), y + 20 + static_cast<int>(rr() % 40)));
        }
        ok = level != nullptr;
    }
    collision_oracle::GlView view;
    CMapStatus status;
    CollisionControl control;
    std::shared_ptr<const _tavmo_framework::ScreenLevel> level;
    std::vector<CVRect> rects;
    bool ok = false;
};

RouteScene& Scene() {
    static RouteScene* scene = new RouteScene();
    return *scene;
}

void BM_RouteTest1000_Ours(benchmark::State& state) {
    RouteScene& sc = Scene();
    if (!sc.ok) {
        state.SkipWithError("no GL view");
        return;
    }
    int hits = 0;
    for (const CVRect& r : sc.rects) {
        const int a = sc.control.IntersectingWithRoute(sc.status, r, sc.view.engine);
        if (a != collision_oracle::RouteScan(*sc.level, r, -1)) state.SkipWithError("answers differ");
        hits += a;
    }
    for (auto _ : state) {
        int n = 0;
        for (const CVRect& r : sc.rects) n += sc.control.IntersectingWithRoute(sc.status, r, sc.view.engine);
        benchmark::DoNotOptimize(n);
    }
    size_t segments = 0;
    for (const auto& s : sc.level->shapes) segments += s.size();
    state.counters["hits"] = hits;
    state.counters["screen_points"] = static_cast<double>(segments);
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_RouteTest1000_Ours)->Unit(benchmark::kMicrosecond);

void BM_RouteTest1000_Peer(benchmark::State& state) {
    RouteScene& sc = Scene();
    if (!sc.ok) {
        state.SkipWithError("no GL view");
        return;
    }
    for (auto _ : state) {
        int n = 0;
        for (const CVRect& r : sc.rects) n += collision_oracle::RouteScan(*sc.level, r, -1);
        benchmark::DoNotOptimize(n);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_RouteTest1000_Peer)->Unit(benchmark::kMicrosecond);

// A status equal to the cached one: the screen level comes back as is.
void BM_ScreenCacheHit(benchmark::State& state) {
    RouteScene& sc = Scene();
    if (!sc.ok) {
        state.SkipWithError("no GL view");
        return;
    }
    auto* cache = sc.control.GetImpl()->GetRouteShapeCache();
    CMapStatus same = sc.status;
    cache->GetMScreenShapes(same, sc.view.engine);
    const int builds = cache->ScreenBuilds();
    for (auto _ : state) benchmark::DoNotOptimize(cache->GetMScreenShapes(same, sc.view.engine));
    if (cache->ScreenBuilds() != builds) state.SkipWithError("rebuilt");
}
BENCHMARK(BM_ScreenCacheHit)->Unit(benchmark::kNanosecond);

}  // namespace
