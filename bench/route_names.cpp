// Road names along the routes without the GPU (the counting engine):
// CRouteIconData::SetRouteNameData with 30 names on 3 serpentine routes of
// 20,000 points at level 16, fresh (no previous arcs) and inherited (the
// arcs of a fresh pass kept), "allocs" the heap allocations and "arcs" the
// arcs placed per pass. The glyph walk of the fresh pass's fits (CharAngle
// and fast lengths, ours) runs beside the same walk with std::atan2 and
// std::sqrt (peer) over the same screen pieces. BM_RouteNames_Smoothing
// counts the rebuilds of the smoothed shapes over levels 16, 16.2, 16.4 and
// 17 ("rebuilds": 2, one per integer level).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "app/map/basemap/common/LableMasker.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/SpatialUtils.h"
#include "app/map/basemap/vmap/vrouteiconlayer/RouteIconLayer.h"
#include "app/map/style/StyleInterface.h"
#include "support/counting_new.h"
#include "support/counting_render.h"
#include "support/icon_style.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/render/render_camera.h"
#include "vi/vos/VMem.h"

namespace {

constexpr double kCx = 1000000.0, kCy = 500000.0;
constexpr int kOwner = 4;
constexpr int kRoutes = 3, kRows = 20, kRowPoints = 1000, kNamesPerRoute = 10;
constexpr int kFontSize = 16;

class NameFonts : public benchsupport::IconStyle {
public:
    NameFonts() {
        font.nKind = MAPDIS_FONT;
        font.nSize = kFontSize;
    }
    void* GetResParam(unsigned int id, unsigned int, EMAPDISSTYLE kind, EMAPSCENE) override {
        return kind == MAPDIS_FONT && (id == 60347 || id == 60348) ? &font : nullptr;
    }
    tagMapDisFontStyle font;
};

// Route r: 20 rows of 1,000 points 4 units (1 px at 16) apart, each row
// running back over the previous; names on every other row's middle.
RouteNameCache Cache() {
    RouteNameCache c;
    c.version = 1;
    c.shapes.resize(kRoutes);
    c.names.resize(kRoutes);
    const char* texts[] = {"Rue Grimaldi",        "Avenue de la Costa", "Quai Antoine",   "Boulevard Albert",
                           "Rue Princesse",       "Place d'Armes",      "Avenue Pasteur", "Rue Basse",
                           "Chemin des Pecheurs", "Rue Comte Felix"};
    for (int r = 0; r < kRoutes; ++r) {
        for (int row = 0; row < kRows; ++row)
            for (int i = 0; i < kRowPoints; ++i) {
                const int k = row % 2 ? kRowPoints - 1 - i : i;
                const double x = kCx - 2000.0 + 4.0 * k;
                const double y = kCy - 1450.0 + 150.0 * row + 50.0 * r + 6.0 * std::sin(k * 0.01);
                c.shapes[r].push_back(_VPoint3{static_cast<int>(x * 100), static_cast<int>(y * 100), 0});
            }
        for (int n = 0; n < kNamesPerRoute; ++n) {
            RouteNameCache::Name name;
            name.routeIndex = r;
            name.text = CVString(texts[n]);
            // Each route's names on their own part of the row.
            name.startIndex = (2 * n) * kRowPoints + 20 + 330 * r;
            name.endIndex = name.startIndex + 300;
            c.names[r].push_back(name);
        }
    }
    return c;
}

struct Scene {
    std::shared_ptr<benchsupport::CountingEngine> engine = std::make_shared<benchsupport::CountingEngine>();
    NameFonts style;
    _tavmo_framework::CollisionControl cc;
    CLableMasker masker;
    CRouteIconLayer* layer = VNew<CRouteIconLayer>(1, __FILE__, __LINE__);
    CRouteIconData data;
    CMapStatus status;
    RouteNameCache cache = Cache();
    RouteNameArcs fresh;

    Scene() {
        // Printable text measures without a host: 0.6 x the size a unit.
        for (unsigned short ch = 32; ch < 127; ++ch)
            _tavmo_vi::vi_map::FontSizeCache::GetInstance()->InsertChar(ch, kFontSize, 0,
                                                                        {0.6f * kFontSize, 1.0f * kFontSize});
        engine->m_camera->setCameraViewSize(1024, 1024);
        engine->m_camera->setCameraParams(_tavmo_vi::_VPointF2{0.0f, 0.0f}, 0.0f, 0.0f, 1.0f, false);
        layer->AddRef();
        layer->SetRenderEngine(engine);
        layer->AttachSytleMan(&style);
        layer->SetCollisionControl(&cc, kOwner);
        status.level = 16.0f;
        status.centerX = kCx;
        status.centerY = kCy;
        status.screenRect = CVRect(0, 0, 1024, 1024);
        status.naviStatus.words[1] = 1;
        const int half = 2048;
        status.geoBound[0] = CVPoint(static_cast<int>(kCx) - half, static_cast<int>(kCy) - half);
        status.geoBound[1] = CVPoint(static_cast<int>(kCx) - half, static_cast<int>(kCy) + half);
        status.geoBound[2] = CVPoint(static_cast<int>(kCx) + half, static_cast<int>(kCy) + half);
        status.geoBound[3] = CVPoint(static_cast<int>(kCx) + half, static_cast<int>(kCy) - half);
        data.m_pOwnerLayer = layer;
        Pass(RouteNameArcs());
        fresh = data.routeNameArcs;
    }
    // One pass of the road names into the emptied buffer.
    int Pass(const RouteNameArcs& previous) {
        cc.Release(kOwner);
        masker.Clear();
        data.Release();
        data.labelArea = status.screenRect;
        data.masker = &masker;
        data.emphasizedRouteIndex = 0;
        data.SetRouteNameData(status, cache, previous);
        return static_cast<int>(data.routeNameArcs.size());
    }
};

Scene& TheScene() {
    static Scene* scene = new Scene;
    return *scene;
}

void Passes(benchmark::State& state, const RouteNameArcs& previous) {
    Scene& s = TheScene();
    long allocs = 0, arcs = 0;
    for (auto _ : state) {
        const long before = g_news.load(std::memory_order_relaxed);
        arcs += s.Pass(previous);
        allocs += g_news.load(std::memory_order_relaxed) - before;
    }
    state.counters["allocs"] = benchmark::Counter(static_cast<double>(allocs), benchmark::Counter::kAvgIterations);
    state.counters["arcs"] = benchmark::Counter(static_cast<double>(arcs), benchmark::Counter::kAvgIterations);
}

void BM_RouteNames_Fresh(benchmark::State& state) { Passes(state, RouteNameArcs()); }
BENCHMARK(BM_RouteNames_Fresh)->Unit(benchmark::kMicrosecond);

void BM_RouteNames_Inherited(benchmark::State& state) { Passes(state, TheScene().fresh); }
BENCHMARK(BM_RouteNames_Inherited)->Unit(benchmark::kMicrosecond);

// The screen pieces of every name of the scene, as the fits see them.
std::vector<ScreenPolyline> Pieces() {
    Scene& s = TheScene();
    s.data.labelArea = s.status.screenRect;
    std::vector<ScreenPolyline> out;
    for (const auto& route : s.cache.names)
        for (const RouteNameCache::Name& n : route)
            for (ScreenPolyline& p : s.data.ClipRouteNameShapeSegs(s.data.ProjectRouteNameShape(s.status, n.path)))
                out.push_back(std::move(p));
    return out;
}

// Glyph positions every 2h along the pieces with the direction there.
template <class Length, class Angle>
float Walk(const std::vector<ScreenPolyline>& pieces, Length length, Angle angle) {
    const float h = 0.5f * kFontSize;
    float sum = 0.0f;
    for (const ScreenPolyline& p : pieces)
        for (int i = 1; i < static_cast<int>(p.size()); ++i) {
            const float L = length(p[i].x - p[i - 1].x, p[i].y - p[i - 1].y);
            for (float t = 0.0f; t <= 1.0f && L > 0.0f; t += 2.0f * h / L) sum += angle(i, t, h, p);
        }
    return sum;
}

void BM_RouteNameGlyphWalk_Ours(benchmark::State& state) {
    const std::vector<ScreenPolyline> pieces = Pieces();
    for (auto _ : state)
        benchmark::DoNotOptimize(Walk(
            pieces, [](float dx, float dy) { return _tavmo_framework::SpatialUtils::FastLength(dx, dy); },
            [](int i, float t, float h, const ScreenPolyline& p) { return CRouteIconData::CharAngle(i, t, h, p); }));
}
BENCHMARK(BM_RouteNameGlyphWalk_Ours)->Unit(benchmark::kMicrosecond);

// The same walk with exact forms: CharAngle's steps with std::sqrt lengths
// and std::atan2 for the direction.
float ExactLength(float dx, float dy) { return std::sqrt(dx * dx + dy * dy); }

float ExactCharAngle(int i, float t, float h, const ScreenPolyline& p) {
    const int n = static_cast<int>(p.size());
    if (i >= n || i < 1) return 0.0f;
    auto len = [&](int s) { return ExactLength(p[s].x - p[s - 1].x, p[s].y - p[s - 1].y); };
    auto at = [&](int s, float v) {
        v = std::max(0.0f, std::min(1.0f, v));
        return _VPointF2{p[s - 1].x * (1.0f - v) + p[s].x * v, p[s - 1].y * (1.0f - v) + p[s].y * v};
    };
    const float L = len(i);
    _VPointF2 back, front;
    if (i == 1 || h <= t * L) {
        back = at(i, L > 0.0f ? t - h / L : 0.0f);
    } else {
        float rest = h - t * L;
        int j = i - 1;
        float l = len(j);
        while (j > 1 && rest > l) {
            rest -= l;
            l = len(--j);
        }
        back = at(j, 1.0f - rest / l);
    }
    if (i == n - 1 || h <= (1.0f - t) * L) {
        front = at(i, L > 0.0f ? t + h / L : 1.0f);
    } else {
        float rest = h - (1.0f - t) * L;
        int j = i + 1;
        float l = len(j);
        while (j < n - 1 && rest > l) {
            rest -= l;
            l = len(++j);
        }
        front = at(j, rest / l);
    }
    return std::atan2(back.y - front.y, front.x - back.x) * 57.29578f;
}

void BM_RouteNameGlyphWalk_Peer(benchmark::State& state) {
    const std::vector<ScreenPolyline> pieces = Pieces();
    for (auto _ : state) benchmark::DoNotOptimize(Walk(pieces, ExactLength, ExactCharAngle));
}
BENCHMARK(BM_RouteNameGlyphWalk_Peer)->Unit(benchmark::kMicrosecond);

void BM_RouteNames_Smoothing(benchmark::State& state) {
    Scene& s = TheScene();
    long rebuilds = 0;
    for (auto _ : state) {
        RouteNameCache cache = s.cache;
        cache.smoothLevel = 0;
        const _VPoint3* last = nullptr;
        for (float level : {16.0f, 16.2f, 16.4f, 17.0f}) {
            s.status.level = level;
            CRouteIconData::SmoothMRouteShape(s.status, cache);
            if (cache.smoothedShapes[0].data() != last) ++rebuilds;
            last = cache.smoothedShapes[0].data();
        }
    }
    s.status.level = 16.0f;
    state.counters["rebuilds"] = benchmark::Counter(static_cast<double>(rebuilds), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_RouteNames_Smoothing)->Unit(benchmark::kMillisecond);

}  // namespace
