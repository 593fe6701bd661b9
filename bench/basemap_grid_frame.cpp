// One frame of the base-map tile layer, GPU left out (support/counting_render.h):
// 40 shown tiles of 30 draw objects each (orders and group keys mixed), a
// background colour quad per tile, the thumbnail and view scenes. Rows:
//   BM_GridFrame_Ours   CGridLayer::Draw with its kept scene managers
//   BM_GridFrame_Peer   the same tiles and backgrounds, the objects of the
//                       frame collected into a fresh std::vector and sorted
//                       by draw order and group each frame, then drawn
//   BM_GridFrame_Llvmpipe  for information: Ours on a 2048 x 1280 GL surface
//                       (llvmpipe, software GL), each frame until finished;
//                       an object's draw repeats the last triangle set up
// Counters: draws per frame; heap allocations (operator new) and CVMem
// blocks per frame after the first.
#include <benchmark/benchmark.h>

#include <GLES2/gl2.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "app/map/basemap/dataengine/ZVMTGeometry.h"
#include "app/map/basemap/vgridlayer/GridLayer.h"
#include "host/GlSurface.h"
#include "support/counting_render.h"
#include "support/vitest/fake_style.h"
#include "vi/vos/VMem.h"

namespace {
std::atomic<long> g_heapAllocs{0};
void* (*volatile g_malloc)(std::size_t) = std::malloc;
void (*volatile g_free)(void*) = std::free;
}  // namespace

void* operator new(std::size_t size) {
    g_heapAllocs.fetch_add(1, std::memory_order_relaxed);
    if (void* p = g_malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    g_heapAllocs.fetch_add(1, std::memory_order_relaxed);
    return g_malloc(size ? size : 1);
}
void operator delete(void* p) noexcept { g_free(p); }
void operator delete(void* p, std::size_t) noexcept { g_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { g_free(p); }

namespace {

using namespace _tavmo_framework;

constexpr int kTiles = 40;
constexpr int kObjects = 30;

class Style : public vitest::FakeStyleEngine {
public:
    Style() : FakeStyleEngine("") {}
    _tavmo_vi::tagCOLOR4F GetBackGroundColorByLevel(EMAPSCENE, unsigned int) override {
        return {0.9f, 0.9f, 0.85f, 1.0f};
    }
};

// An object whose draw is one counted command.
class Obj : public CDrawObj {
public:
    Obj(int key, float order) {
        m_nGroupKey = key;
        m_fOrder = order;
    }
    void Draw(CMapStatus&, DRAW_TYPE) override {
        if (auto engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr)
            engine->getRender()->drawPrimitves(_tavmo_vi::ePrimitiveTriangles, 0, 3);
    }
};

// 40 tiles in an 8 x 5 block at level 18, all shown; the view covers them.
struct Frame {
    explicit Frame(std::shared_ptr<_tavmo_vi::RenderEngine> gl = nullptr) {
        layer.AddRef();
        engine = std::make_shared<benchsupport::CountingEngine>();
        if (gl)
            layer.SetRenderEngine(gl);
        else
            layer.SetRenderEngine(engine);
        layer.AttachSytleMan(&style);
        CGridData* shown = layer.GetGridData(0);
        for (int t = 0; t < kTiles; ++t) {
            auto* man = _tavmo_vi::VNew<GridDrawLayerMan>(1, __FILE__, __LINE__);
            const int col = t % 8, row = t / 8;
            man->m_id.m_nIdKind = 1;
            man->m_id.m_rcBound = CVRect(col * 256, (row + 1) * 256, col * 256 + 256, row * 256);
            for (int i = 0; i < kObjects; ++i) {
                // Keys and orders repeat across tiles, so groups span tiles.
                Obj* o = _tavmo_vi::VNew<Obj>(1, __FILE__, __LINE__, 9 + i % 3, static_cast<float>((i * 7) % 23));
                o->m_pLayer = &layer;
                man->m_arrDrawObjs.Add(o);
            }
            layer.AddGridDataToPool(man);
            man->IncreaseRef();
            shown->AttachData(man, 0, 0, 0);
            man->DecreaseRef();
        }
        status.level = 18.0f;
        status.overlooking = 30.0f;
        status.centerX = 1024.0;
        status.centerY = 640.0;
        status.geoBound[0] = CVPoint(0, 0);
        status.geoBound[1] = CVPoint(0, 1280);
        status.geoBound[2] = CVPoint(2048, 1280);
        status.geoBound[3] = CVPoint(2048, 0);
        status.screenRect = CVRect(0, 0, 2048, 1280);
    }
    ~Frame() { layer.SetRenderEngine(nullptr); }

    Style style;
    std::shared_ptr<benchsupport::CountingEngine> engine;
    CGridLayer layer;
    CMapStatus status;
};

// The naive frame: backgrounds, then every visible object into a new
// vector, sorted, drawn.
void PeerFrame(Frame& f) {
    CGridData* shown = f.layer.GetGridData(0);
    std::vector<CDrawObj*> objs;
    const tagCOLOR4F colour = f.style.GetBackGroundColorByLevel(static_cast<EMAPSCENE>(0), 18);
    for (int t = 0; t < shown->m_arrTiles.GetSize(); ++t) {
        GridDrawLayerMan* man = shown->m_arrTiles[t];
        CVRect bound = man->m_id.m_rcBound;
        if (!CZVMTClipper::IsBoundIntersect(&bound, f.status.geoBound, 4)) continue;
        f.layer.DrawGridBackColor(man->m_id, f.status, static_cast<EMAPSCENE>(0), colour);
        for (int i = 0; i < man->m_arrDrawObjs.GetSize(); ++i) objs.push_back(man->m_arrDrawObjs[i]);
    }
    std::stable_sort(objs.begin(), objs.end(), [](const CDrawObj* a, const CDrawObj* b) {
        if (a->m_fOrder != b->m_fOrder) return a->m_fOrder < b->m_fOrder;
        return a->m_nGroupKey < b->m_nGroupKey;
    });
    for (CDrawObj* o : objs) o->Draw(f.status, static_cast<DRAW_TYPE>(0));
}

template <class Step>
void Run(benchmark::State& state, Step step) {
    Frame f;
    step(f);  // the first frame makes the render resources and scene storage
    f.engine->counts.Clear();
    const long heap0 = g_heapAllocs.load();
    const long blocks0 = _tavmo_vi::CVMem::LiveBlocks();
    long frames = 0;
    for (auto _ : state) {
        step(f);
        ++frames;
    }
    state.counters["draws"] = static_cast<double>(f.engine->counts.draws) / static_cast<double>(frames);
    state.counters["heap_allocs"] = static_cast<double>(g_heapAllocs.load() - heap0) / static_cast<double>(frames);
    state.counters["cvmem_blocks"] =
        static_cast<double>(_tavmo_vi::CVMem::LiveBlocks() - blocks0) / static_cast<double>(frames);
}

void BM_GridFrame_Ours(benchmark::State& state) {
    Run(state, [](Frame& f) { f.layer.Draw(f.status, static_cast<DRAW_TYPE>(0)); });
}
BENCHMARK(BM_GridFrame_Ours)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_GridFrame_Peer(benchmark::State& state) { Run(state, PeerFrame); }
BENCHMARK(BM_GridFrame_Peer)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// For information: the same frame drawn by llvmpipe.
void BM_GridFrame_Llvmpipe(benchmark::State& state) {
    static host::GlSurface surface;
    static std::shared_ptr<_tavmo_vi::RenderEngine> gl;
    static std::string why;
    if (!gl && why.empty()) {
        if (surface.Create(2048, 1280, &why))
            gl = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, 2048, 1280);
        if (!gl && why.empty()) why = "no GL render engine";
    }
    if (!gl) {
        state.SkipWithError(why.c_str());
        return;
    }
    Frame f(gl);
    std::shared_ptr<_tavmo_vi::Render> render = gl->getRender();
    auto frame = [&] {
        render->beginFrame(_tavmo_vi::eClearAll, 0xFFFFFFFFu, 1.0f, 0);
        f.layer.Draw(f.status, static_cast<DRAW_TYPE>(0));
        render->endFrame();
        glFinish();
    };
    for (int warm = 0; warm < 3; ++warm) frame();
    for (auto _ : state) frame();
}
BENCHMARK(BM_GridFrame_Llvmpipe)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
