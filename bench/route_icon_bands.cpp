// Jam bands of the route icon layer. Rows:
//   BM_JamBand_Ours   CreatePolyLineTextrueFixedListSF on 16,000 points into
//                     fresh arrays (mallocs_per_op: one growth per array)
//   BM_JamBand_Peer   the textured band builder CreatePolyLineTextrueFixedListS
//                     on the same points
//   BM_JamFrame_Ours  draw pass 1 of 20 jam lines (3 keys each) on the
//                     counting engine: draws_per_frame (one indexed draw per
//                     key) and mallocs_per_frame
// Budgets: ours at least as fast as the peer (ratio >= 1.0) with 3 mallocs;
// a frame draws 60 times and allocates nothing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "app/map/basemap/vmap/vrouteiconlayer/RouteIconLayer.h"
#include "support/counting_malloc.h"
#include "support/counting_render.h"
#include "support/icon_style.h"
#include "support/mapfakes/bare_mapbase.h"
#include "vi/com/gdi/zgl/ZGLLine.h"

namespace {

constexpr int kPoints = 16000;

// A winding line, 3 map units a step.
std::vector<_VPoint> BandPoints() {
    std::vector<_VPoint> p;
    for (int i = 0; i < kPoints; ++i)
        p.push_back(_VPoint{1000000 + 3 * i, 500000 + static_cast<int>(40.0 * std::sin(i * 0.01))});
    return p;
}

// One band a run into fresh arrays; mallocs of the last run as mallocs_per_op.
template <class Build>
void BandRuns(benchmark::State& state, Build build) {
    long mallocs = 0;
    for (auto _ : state) {
        _tavmo_vi::vi_map::VertexArray v;
        _tavmo_vi::vi_map::FloatArray t;
        _tavmo_vi::vi_map::IndexArray i;
        const long before = g_mallocs.load();
        build(v, t, i);
        mallocs = g_mallocs.load() - before;
        benchmark::DoNotOptimize(i.GetData());
    }
    state.counters["mallocs_per_op"] = static_cast<double>(mallocs);
}

void BM_JamBand_Ours(benchmark::State& state) {
    const std::vector<_VPoint> pts = BandPoints();
    BandRuns(state, [&](auto& v, auto& t, auto& i) {
        CRouteIconData::CreatePolyLineTextrueFixedListSF(v, t, i, pts.data(), kPoints, 12.0f, 3.0f, 0.2f);
    });
}
BENCHMARK(BM_JamBand_Ours)->Unit(benchmark::kMicrosecond);

void BM_JamBand_Peer(benchmark::State& state) {
    std::vector<_VPoint3> pts;
    for (const _VPoint& p : BandPoints()) pts.push_back(_VPoint3{p.x, p.y, 0});
    BandRuns(state, [&](auto& v, auto& t, auto& i) {
        _tavmo_vi::vi_map::CreatePolyLineTextrueFixedListS(v, t, i, pts.data(), kPoints, 12.0f, 3.0f);
    });
}
BENCHMARK(BM_JamBand_Peer)->Unit(benchmark::kMicrosecond);

class JamStyle : public benchsupport::IconStyle {
public:
    JamStyle() {
        line.nKind = MAPDIS_LINE;
        line.strImage = CVString("stripe");
    }
    void* GetResParam(unsigned int, unsigned int, EMAPDISSTYLE kind, EMAPSCENE) override {
        return kind == MAPDIS_LINE ? &line : nullptr;
    }
    tagMapDisLineStyle line;
};

class FrameMap : public BareMapbase {};

void BM_JamFrame_Ours(benchmark::State& state) {
    auto engine = std::make_shared<benchsupport::CountingEngine>();
    engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, 1024, 1024, 0.0f, 0.0f, 1.0f, false);
    JamStyle style;
    FrameMap map;
    auto* layer = _tavmo_vi::VNew<CRouteIconLayer>(1, __FILE__, __LINE__);
    layer->AddRef();
    layer->SetRenderEngine(engine);
    layer->AttachSytleMan(&style);
    layer->SetMapControl(&map);
    CMapStatus status;
    status.level = 16.0f;
    status.centerX = 1000000.0;
    status.centerY = 500000.0;
    status.screenRect = CVRect(0, 0, 1024, 1024);
    status.naviStatus.words[1] = 1;
    // 20 jams of 3 pieces, 40 points a piece, along parallel streets.
    _tavmo_framework::VVector<TrafficJamRoad> jams(20);
    for (int j = 0; j < 20; ++j)
        for (int k = 0; k < 3; ++k) {
            TrafficJamRoad::RoadInfo piece;
            piece.type = 500 + k;
            CVArray<_VPoint> part;
            for (int i = 0; i < 40; ++i)
                part.Add(_VPoint{(1000000 - 200 + (k * 39 + i) * 3) * 100, (500000 - 200 + 20 * j) * 100});
            piece.shape.AddPart(part);
            jams[static_cast<size_t>(j)].roads.push_back(std::move(piece));
        }
    {
        CVMutexLock lock(layer->DataControl().Mutex());
        auto* ready = static_cast<CRouteIconData*>(layer->DataControl().GetBufferData(DATA_READY));
        ready->CalculJamRouteLine(status, jams);
    }
    layer->DataControl().SwapBuffers();
    layer->Draw(status, static_cast<DRAW_TYPE>(1));  // switches the set in, makes the states
    long mallocs = 0, draws = 0;
    for (auto _ : state) {
        engine->counts.Clear();
        const long before = g_mallocs.load();
        layer->Draw(status, static_cast<DRAW_TYPE>(1));
        mallocs = g_mallocs.load() - before;
        draws = engine->counts.draws;
    }
    state.counters["draws_per_frame"] = static_cast<double>(draws);
    state.counters["mallocs_per_frame"] = static_cast<double>(mallocs);
    layer->SetMapControl(nullptr);
    layer->Release();
}
BENCHMARK(BM_JamFrame_Ours)->Unit(benchmark::kMicrosecond);

}  // namespace
