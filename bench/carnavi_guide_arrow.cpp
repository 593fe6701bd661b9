// The car navigation layer's guide arrow, on the counting render engine (no
// GPU). Rows:
//   BM_GuideArrowOutline_Ours  CalculateGuideArrow of a 10,000-point centre
//                              line (the level alternates 17 / 18, so every
//                              call computes): strided first scan, smoothing,
//                              the outline
//   BM_GuideArrowOutline_Peer  the same outline with the thinning measuring
//                              every point at every level of the recursion
//   BM_GuideArrowZoom_Ours     continuous-zoom frames (passes 3 and 1, the
//                              level moving by 0.02 a frame): the nine strips
//                              rebuilt every frame into their own buffers
//                              (buffers_per_frame 0)
//   BM_GuideArrowZoom_Peer     steady frames: strips reused, only binds and
//                              draws (mallocs_per_frame, draws_per_frame)
// Budgets: the outline at least 5x faster than the peer; a zoom frame at most
// 3x a steady frame; steady frames allocate nothing and draw the nine strips.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "app/map/basemap/navi/SpatialUtils.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationLayer.h"
#include "support/counting_malloc.h"
#include "support/counting_render.h"
#include "support/icon_style.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

constexpr int kArrowPoints = 10000;
constexpr int kArrowSide = 1024;
constexpr double kArrowCx = 1000000.0, kArrowCy = 500000.0;

class ArrowStyle : public benchsupport::IconStyle {
public:
    ArrowStyle() {
        icon.nKind = MAPDIS_ICON;
        icon.nOne = 1;
    }
    void* GetPointDrawParam(int) override { return &icon; }
};

// A winding line from the view's centre, 0.5 units a point (world x 100).
std::vector<_VPoint3> ArrowCentreLine() {
    std::vector<_VPoint3> p;
    p.reserve(kArrowPoints);
    for (int i = 0; i < kArrowPoints; ++i) {
        const double x = kArrowCx + 0.5 * i, y = kArrowCy + 30.0 * std::sin(i * 0.003) + 0.4 * std::sin(i * 0.9);
        p.push_back(_VPoint3{static_cast<int>(x * 100.0), static_cast<int>(y * 100.0), 0});
    }
    return p;
}

CMapStatus ArrowAt(float level) {
    CMapStatus s;
    s.level = level;
    s.centerX = kArrowCx;
    s.centerY = kArrowCy;
    s.screenRect = CVRect(0, 0, kArrowSide, kArrowSide);
    s.naviStatus.words[1] = 1;
    return s;
}

int EmptyReply(CVBundle&, unsigned long, void*&) { return 1; }

struct ArrowWorld {
    std::shared_ptr<benchsupport::CountingEngine> engine = std::make_shared<benchsupport::CountingEngine>();
    ArrowStyle style;
    CZCarNavigationLayer* layer = VNew<CZCarNavigationLayer>(1, __FILE__, __LINE__);
    ArrowWorld() {
        layer->AddRef();
        engine->m_camera->setCameraViewSize(kArrowSide, kArrowSide);
        engine->m_camera->setCameraParams(_tavmo_vi::_VPointF2{0.0f, 0.0f}, kArrowSide, kArrowSide, 0.0f, 0.0f, 1.0f,
                                          false);
        layer->SetRenderEngine(engine);
        layer->AttachSytleMan(&style);
        layer->SetDataCallBackFunc(&EmptyReply);
        layer->SetGuideArrowShape(ArrowCentreLine());
        CMapStatus s = ArrowAt(18.0f);
        layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        layer->Req(s);
    }
    ~ArrowWorld() {
        layer->ClearResCache();
        layer->Release();
    }
};

void BM_GuideArrowOutline_Ours(benchmark::State& state) {
    ArrowWorld w;
    int i = 0;
    for (auto _ : state) {
        CMapStatus s = ArrowAt((++i & 1) ? 17.0f : 18.0f);
        w.layer->CalculateGuideArrow(s);
    }
    state.counters["positions"] = static_cast<double>(w.layer->GuideArrow()->positions.size());
}

// Douglas-Peucker measuring every point.
void FullScanDp(const VVector<_VPointF3>& p, int first, int last, VVector<int>& out) {
    float best = 0.0f;
    int d = first;
    for (int i = first; i <= last; ++i) {
        const float dist = SpatialUtils::detail::ChordDistance(p[first], p[last], p[i]);
        if (dist > best) best = dist, d = i;
    }
    if (best > 1.0f && d > first && d < last) {
        FullScanDp(p, first, d, out);
        FullScanDp(p, d, last, out);
    } else {
        out.push_back(first);
    }
}

void BM_GuideArrowOutline_Peer(benchmark::State& state) {
    ArrowWorld w;
    const GuideArrowPtr arrow = w.layer->GuideArrow();
    CMapStatus s = ArrowAt(18.0f);
    size_t positions = 0;
    for (auto _ : state) {
        VVector<int> kept;
        FullScanDp(arrow->shape, 0, static_cast<int>(arrow->shape.size()) - 1, kept);
        kept.push_back(static_cast<int>(arrow->shape.size()) - 1);
        VVector<_VPointF3> points;
        for (int k : kept) points.push_back(arrow->shape[static_cast<size_t>(k)]);
        VVector<int> payload(points.size(), 0);
        SpatialUtils::SmoothBezier(points, payload, 4.0);
        SpatialUtils::SmoothCardinal(points, payload, 4.0);
        VVector<_VPointF3> p, n;
        w.layer->SmoothGuideArrow(s, points, p, n);
        positions = p.size();
        benchmark::DoNotOptimize(p.data());
    }
    state.counters["positions"] = static_cast<double>(positions);
}

void ArrowPasses(CZCarNavigationLayer& layer, CMapStatus& s) {
    layer.Draw(s, static_cast<DRAW_TYPE>(3));
    layer.Draw(s, static_cast<DRAW_TYPE>(1));
}

// zoom: the level moves by 0.02 a frame between 17.6 and 18.4.
void ArrowFrames(benchmark::State& state, bool zoom) {
    ArrowWorld w;
    CMapStatus s = ArrowAt(18.0f);
    for (int warm = 0; warm < 3; ++warm) ArrowPasses(*w.layer, s);
    w.engine->counts.Clear();
    const long before = g_mallocs.load();
    long frames = 0;
    for (auto _ : state) {
        if (zoom) s.level = 17.6f + 0.02f * static_cast<float>(frames % 40);
        ArrowPasses(*w.layer, s);
        ++frames;
    }
    if (!frames) return;
    if (CountsMallocs())
        state.counters["mallocs_per_frame"] =
            static_cast<double>(g_mallocs.load() - before) / static_cast<double>(frames);
    state.counters["draws_per_frame"] = static_cast<double>(w.engine->counts.draws) / static_cast<double>(frames);
    state.counters["buffers_per_frame"] = static_cast<double>(w.engine->counts.buffers) / static_cast<double>(frames);
}

void BM_GuideArrowZoom_Ours(benchmark::State& state) { ArrowFrames(state, true); }
void BM_GuideArrowZoom_Peer(benchmark::State& state) { ArrowFrames(state, false); }

}  // namespace

BENCHMARK(BM_GuideArrowOutline_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GuideArrowOutline_Peer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GuideArrowZoom_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GuideArrowZoom_Peer)->Unit(benchmark::kMicrosecond);
