// The indoor POI layer's mask step (CaluateMask) with 200 and 1,000 labels
// (icon 40 x 40, text 60 x 20, random places and ranks, a fixed seed) into a
// label masker holding 2,000 base POIs of rank 0 that give way to stronger
// labels (as owned base POIs do), fresh (the view turned a little, so no
// label keeps its place) and carried over (the same view), beside the same
// projections and masker Emplace calls on the same rectangles. Budgets:
// carried over within 0.5x fresh; fresh within 1.3x the peer. Rows:
//   BM_IndoorPoiMask_Fresh/N, _Carried/N    the layer's mask step
//   BM_IndoorPoiMask_Peer/N                 the projections and Emplace calls (the sides tried)
// Counter: labels placed (the layer's: standing after the pass; the peer's:
// rectangles accepted, weaker ones evicted later included).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "app/map/basemap/vmap/indoorpoi/indoor_poi_world.h"
#include "app/map/basemap/common/LableMasker.h"
#include "support/counting_render.h"
#include "vi/com/render/render_camera.h"

using namespace indoorpoiworld;

namespace {

constexpr int kBasePois = 2000;

// The base POIs' owner: each gives its place to a stronger label.
struct YieldingOwner : CMapPoiOwner {
    int PkDefeat(CLableMasker*, const CVString&, int) override { return 1; }
};

struct MaskBench {
    std::shared_ptr<benchsupport::CountingEngine> render = std::make_shared<benchsupport::CountingEngine>();
    LabelStyle style;
    LabelEngine data;
    Controller ctl;
    FakeIndoor indoor;
    CPoiIndoorMarkLayer* layer = nullptr;
    std::vector<LabelSpec> labels;
    std::vector<CVRect> base;
    std::vector<CVString> baseKeys;
    YieldingOwner owner;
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
            baseKeys.push_back(CVString("b") + CVString(std::to_string(i).c_str()));
        }
    }
    ~MaskBench() {
        layer->SetMapControl(nullptr);
        layer->Release();
    }
    void FillBase() {
        masker.Clear();
        for (int i = 0; i < kBasePois; ++i)
            masker.Emplace(baseKeys[static_cast<size_t>(i)], base[static_cast<size_t>(i)], 0, 1, &owner, 0, 0);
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

// Each label projected and scaled as the layer does, then the rectangles the
// layer tries for it emplaced in the same order (its side; every side in
// turn for the automatic one), with keys made beforehand; a stronger label
// evicts a weaker one as the layer's do.
void BM_IndoorPoiMask_Peer(benchmark::State& state) {
    MaskBench b(static_cast<int>(state.range(0)));
    const CMapStatus s = View();
    _tavmo_vi::RenderCamera& camera = *b.render->m_camera;
    std::vector<CVString> keys;
    for (const LabelSpec& l : b.labels) keys.push_back(CPOIIndoorData::KeyOf(l.x, l.y, l.first, l.second, 16,
                                                                             CVString(l.text.c_str())));
    const int half = static_cast<int>(b.masker.m_nOffset / 2u);
    // The icon and text rectangles' bound for a side (4: the icon alone), shifted into the masker's space.
    auto rect = [half](float ax, float ay, float k, int side) {
        const float W = 40 * k, H = 40 * k, TW = 60 * k, TH = 20 * k, G = 1.3f * 20;
        float l = ax - W / 2, t = ay - H / 2, r = l + W, bt = t + H;
        float tl = 0, tt = 0;
        switch (side) {
            case 0: tl = ax - TW / 2, tt = ay + G; break;
            case 1: tl = ax + G, tt = ay - TH / 2; break;
            case 2: tl = ax - TW / 2, tt = ay - TH - G; break;
            case 3: tl = ax - TW - G, tt = ay - TH / 2; break;
            default: tl = l, tt = t; break;
        }
        l = std::min(l, tl), t = std::min(t, tt), r = std::max(r, side == 4 ? r : tl + TW);
        bt = std::max(bt, side == 4 ? bt : tt + TH);
        return CVRect(static_cast<int>(l) + half, static_cast<int>(t) + half, static_cast<int>(r) + half,
                      static_cast<int>(bt) + half);
    };
    static const int kAuto[4] = {0, 2, 1, 3};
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
            if (l.textPos != 5) {
                placed += b.masker.Emplace(keys[i], rect(sx, sy, k, l.textPos), l.rank, 1, &b.owner, 0, 0);
                continue;
            }
            for (int side : kAuto) {
                if (b.masker.Emplace(keys[i], rect(sx, sy, k, side), l.rank, 1, &b.owner, 0, 0)) {
                    ++placed;
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(placed);
    }
    state.counters["placed"] = placed;
}

}  // namespace

BENCHMARK(BM_IndoorPoiMask_Fresh)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndoorPoiMask_Carried)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IndoorPoiMask_Peer)->Arg(200)->Arg(1000)->Unit(benchmark::kMicrosecond);
