// The indoor POI layer's mask step (CaluateMask) with 200 and 1,000 labels
// (icon 40 x 40, text 60 x 20, random places and ranks, a fixed seed) into a
// label masker holding 2,000 base POIs, fresh (the view turned a little, so
// no label keeps its place) and carried over (the same view), beside the
// same projections and masker Emplace calls on the same rectangles. Budgets:
// carried over within 0.5x fresh; fresh within 1.3x the peer. Rows:
//   BM_IndoorPoiMask_Fresh/N, _Carried/N    the layer's mask step
//   BM_IndoorPoiMask_Peer/N                 the projections and Emplace calls
// Counter: labels placed.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "app/map/basemap/vmap/indoorpoi/indoor_poi_world.h"
#include "app/map/basemap/common/LableMasker.h"
#include "support/counting_render.h"
#include "vi/com/render/render_camera.h"

using namespace indoorpoiworld;

namespace {

constexpr int kBasePois = 2000;

struct MaskBench {
    std::shared_ptr<benchsupport::CountingEngine> render = std::make_shared<benchsupport::CountingEngine>();
    LabelStyle style;
    LabelEngine data;
    Controller ctl;
    FakeIndoor indoor;
    CPoiIndoorMarkLayer* layer = nullptr;
    std::vector<LabelSpec> labels;
    std::vector<CVRect> base;
    CLableMasker masker;

    explicit MaskBench(int n) {
        render->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, 1024, 768, 0.0f, 0.0f, 1.0f, false);
        layer = MakeLayer(render, style, data, ctl, indoor);
        ctl.status = View();
        std::mt19937 rng(175);
        std::uniform_int_distribution<int> x(-500, 500), y(-370, 370), rank(1, 60000), side(0, 5);
        std::vector<std::string> texts;
        for (int i = 0; i < n; ++i) {
            labels.push_back({x(rng), y(rng), 1u, static_cast<unsigned>(i + 1), static_cast<unsigned>(rank(rng)),
                              "P" + std::to_string(i), 1, side(rng)});
            texts.push_back(labels.back().text);
        }
        AddImages(*layer, style, 1, texts);
        data.Entity("B-1", "F1", labels);
        for (int i = 0; i < kBasePois; ++i) {
            const int l = x(rng) + 512, t = y(rng) + 384;
            base.push_back(CVRect(l, t, l + 30, t + 12));
        }
    }
    ~MaskBench() {
        layer->SetMapControl(nullptr);
        layer->Release();
    }
    void FillBase() {
        masker.Clear();
        for (int i = 0; i < kBasePois; ++i)
            masker.Emplace(CVString("b") + CVString(std::to_string(i).c_str()), base[static_cast<size_t>(i)], 0, 1,
                           nullptr, 0, 0);
    }
};

void RunMask(benchmark::State& state, bool carried) {
    MaskBench b(static_cast<int>(state.range(0)));
    CMapStatus s = View();
    int turn = 0, placed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b.FillBase();
        if (!carried) s.rotation = (++turn % 2) ? 0.001f : 0.0f;
        state.ResumeTiming();
        b.layer->CaluateMask(s, &b.masker, 1);
        state.PauseTiming();
        placed = b.layer->Generation(2)->Count();
        b.layer->SubmitMask();
        b.layer->Draw(s, DRAW_TYPE(2));
        state.ResumeTiming();
    }
    state.counters["placed"] = placed;
}

void BM_IndoorPoiMask_Fresh(benchmark::State& state) { RunMask(state, false); }
void BM_IndoorPoiMask_Carried(benchmark::State& state) { RunMask(state, true); }

// Each label projected and scaled as the layer does, then its icon and
// below-text rectangles emplaced.
void BM_IndoorPoiMask_Peer(benchmark::State& state) {
    MaskBench b(static_cast<int>(state.range(0)));
    const CMapStatus s = View();
    _tavmo_vi::RenderCamera& camera = *b.render->m_camera;
    std::vector<CVString> keys;
    for (const LabelSpec& l : b.labels) keys.push_back(CPOIIndoorData::KeyOf(l.x, l.y, l.first, l.second, 16,
                                                                             CVString(l.text.c_str())));
    int placed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        b.FillBase();
        state.ResumeTiming();
        placed = 0;
        for (size_t i = 0; i < b.labels.size(); ++i) {
            const LabelSpec& l = b.labels[i];
            float sx = 0.0f, sy = 0.0f;
            if (!camera.world2Screen(static_cast<float>(l.x - s.centerX), static_cast<float>(l.y - s.centerY), 0.0f,
                                     sx, sy))
                continue;
            const _VPoint p{static_cast<int>(sx + 0.5f), static_cast<int>(sy + 0.5f)};
            const float k = camera.get2DScale(p, s.overlooking) * camera.getDpiScale();
            const int w = static_cast<int>(40 * k), tw = static_cast<int>(60 * k), th = static_cast<int>(20 * k);
            const CVRect r(static_cast<int>(sx) - tw / 2, static_cast<int>(sy) - w / 2, static_cast<int>(sx) + tw / 2,
                           static_cast<int>(sy) + 26 + th);
            placed += b.masker.Emplace(keys[i], r, l.rank, 1, nullptr, 0, 0);
        }
        benchmark::DoNotOptimize(placed);
    }
    state.counters["placed"] = placed;
}

}  // namespace

BENCHMARK(BM_IndoorPoiMask_Fresh)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndoorPoiMask_Carried)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndoorPoiMask_Peer)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);
