// The dynamic map layer's mask step (CaluateMask) with 500, 2,000 and 5,000
// marks (30 % collect marks, icon 40 x 40, text 60 x 20, random places and
// ranks, a fixed seed) into a label masker holding 2,000 base POIs, and the
// clustering of 5,000 collect marks by its grid beside the pairwise walk
// over every pair (the same clusters). Budget: at 5,000 the grid at least
// 10x faster than the walk. Rows:
//   BM_DynamicMapMask/N            the layer's mask pass, submit and frame
//   BM_DynamicMapCluster_Ours/N    GroupMarks through the grid
//   BM_DynamicMapCluster_Peer/N    GroupMarks, every pair
// Counter: marks (or clusters) laid out.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "app/map/basemap/vmap/dynamicmap/dynamicmap_layer_world.h"

using namespace dmlayer;

namespace {

constexpr int kBasePois = 2000;

struct MaskBench {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    MarkStyle style;
    Controller ctl;
    CDynamicMapLayer* layer = nullptr;
    CLableMasker masker;
    CMapStatus status;
    std::vector<CVRect> base;
    Blocker owner;

    explicit MaskBench(int n) {
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, 1024, 768);
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, 0.0f, 0.0f, 1.0f, false);
        void* out = nullptr;
        IVDynamicMapLayerFactory::CreateInstance(CVString(CDynamicMapLayer::kInterfaceId), &out);
        layer = dynamic_cast<CDynamicMapLayer*>(static_cast<IVDynamicMapLayerInterface*>(out));
        layer->SetRenderEngine(engine);
        layer->AttachSytleMan(&style);
        layer->SetMapControl(&ctl);
        layer->SetDataCallBackFunc(&HostData::Callback);
        static HostData host;
        layer->m_pCallBackUserData = &host;
        status.level = 18.0f;
        status.screenRect = CVRect(0, 0, 1024, 768);
        const int corners[4][2] = {{-512, 384}, {512, 384}, {512, -384}, {-512, -384}};
        for (int i = 0; i < 4; ++i) status.geoBound[i] = CVPoint(corners[i][0], corners[i][1]);
        sDMapRankStyle collect;
        collect.m_nStyleId = 62033;
        collect.m_nFromTo = (3 << 16) | 23;
        CDynamicDataManager::SetRankStyle(1, collect);
        for (unsigned id : {7u, 62033u, 71441u}) layer->AddImageToGroup(style.IconKey(id), Plain(id == 7 ? 40 : 24, 24));
        std::mt19937 rng(177);
        std::uniform_real_distribution<double> x(-500, 500), y(-370, 370);
        std::uniform_int_distribution<int> rank(1, 60000);
        for (int i = 0; i < n; ++i) {
            sDMapPoiMarkData* m = NewMark();
            m->m_dX = x(rng);
            m->m_dY = y(rng);
            m->m_byFromLevel = 3;
            m->m_byToLevel = 23;
            if (i % 10 < 3) {
                m->m_nType = 13;
                layer->Manager().AddCollectMark(m);
                continue;
            }
            const std::string name = "P" + std::to_string(i);
            m->m_nStyleId = 7;
            m->m_nRank = rank(rng);
            m->m_strName = CVString(name.c_str());
            m->m_strUid = CVString(("u" + std::to_string(i)).c_str());
            layer->AddImageToGroup(style.TextKey(name), Plain(60, 20));
            layer->Manager().m_arrDefault.Add(m);
        }
        for (int i = 0; i < kBasePois; ++i) {
            const int l = static_cast<int>(x(rng)) + 512, t = static_cast<int>(y(rng)) + 384;
            base.push_back(CVRect(l, t, l + 30, t + 12));
        }
    }
    ~MaskBench() {
        layer->SetMapControl(nullptr);
        layer->Release();
        CDynamicDataManager::ClearRankStyles();
    }
    int Pass() {
        masker.Clear();
        for (size_t i = 0; i < base.size(); ++i)
            masker.Emplace(CVString("b"), base[i], 1000 + static_cast<unsigned>(i), 1, &owner, 0, 0);
        layer->CaluateMask(status, &masker, 1);
        layer->SubmitMask();
        layer->Draw(status, DRAW_TYPE(0));
        return static_cast<int>(layer->Buffer(0)->m_mapMarkObj.size()) + layer->Buffer(0)->m_arrCollectObj.GetSize();
    }
};

void BM_DynamicMapMask(benchmark::State& state) {
    MaskBench b(static_cast<int>(state.range(0)));
    int placed = 0;
    for (auto _ : state) placed = b.Pass();
    state.counters["placed"] = placed;
}
BENCHMARK(BM_DynamicMapMask)->Arg(500)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond);

void Cluster(benchmark::State& state, bool pairwise) {
    const int n = static_cast<int>(state.range(0));
    std::mt19937 rng(209);
    std::uniform_real_distribution<double> x(-512, 512), y(-384, 384);
    std::vector<std::pair<double, double>> pts;
    for (int i = 0; i < n; ++i) pts.emplace_back(x(rng), y(rng));
    sDMapCollectParams p;
    p.rMark = 24;
    p.rCluster = 24;
    p.level = 18.0f;
    int clusters = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CDMapMarkArray marks;
        for (const auto& pt : pts) {
            sDMapPoiMarkData* m = NewMark();
            m->m_dX = pt.first;
            m->m_dY = pt.second;
            marks.Add(m);
        }
        CDMapClusterArray out;
        state.ResumeTiming();
        CDynamicMapData::GroupMarks(marks, out, p, pairwise);
        state.PauseTiming();
        clusters = out.GetSize();
        for (int i = 0; i < out.GetSize(); ++i) CDynamicDataManager::RemoveCollectData(out[i]);
        CDynamicDataManager::ReleasePOIMarkData(marks);
        state.ResumeTiming();
    }
    state.counters["clusters"] = clusters;
}
void BM_DynamicMapCluster_Ours(benchmark::State& state) { Cluster(state, false); }
void BM_DynamicMapCluster_Peer(benchmark::State& state) { Cluster(state, true); }
BENCHMARK(BM_DynamicMapCluster_Ours)->Arg(5000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DynamicMapCluster_Peer)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace

