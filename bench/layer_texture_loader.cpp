// The layer texture loader, ours beside a peer in the same process:
// - LabelFrame: 1000 distinct labels that a layer attaches through its loader
//   in frames paced at 60 per second, until all are ready; the time is the
//   GL thread's time per frame (manual time). The peer rasterises the same
//   labels inside one frame with CreateFontTextrue. Counters: frames, and
//   ready_vs_sync, the wall time until every label was ready over the wall
//   time of rasterising them synchronously (measured just before each run).
// - RingHandOff: 10^6 items from one thread to another through the loader's
//   ring beside a mutex-guarded deque with the ring's bound of 100 (both count
//   a reference per item; both consumers poll, yielding when nothing is
//   there). RingHandOffUnbounded: the same beside a deque without a bound.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/TextureDataLoader.h"
#include "host/GlSurface.h"
#include "host/Jvm.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/gdi/zgl/text/text_renderer.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/android/VAndroidLoad.h"

namespace {

using namespace _tavmo_vi;
using Clock = std::chrono::steady_clock;

constexpr int kSize = 256;
constexpr auto kFrameInterval = std::chrono::microseconds(16667);
const EMAPSCENE kScene = static_cast<EMAPSCENE>(0);

struct Gl {
    host::GlSurface surface;
    std::shared_ptr<RenderEngine> engine;
};

// The VM, the font bridge and one GL surface for the process.
Gl* TheGl() {
    static Gl* gl = []() -> Gl* {
        // Keep freed pages in the heap for both sides alike (llvmpipe churns it).
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
        if (host::StartJvm(&_tavmo_vi::VAndroidOnLoad) == nullptr) return nullptr;
        vi_map::Init_FontRenderer();
        if (!vi_map::IsFontRendererBound()) return nullptr;
        Gl* g = new Gl;
        std::string error;
        if (!g->surface.Create(kSize, kSize, &error)) {
            fprintf(stderr, "GL surface: %s\n", error.c_str());
            return nullptr;
        }
        g->engine = RenderEngine::create(eRenderEngineOpenGLES, nullptr, kSize, kSize);
        g->engine->getRender()->setDisplayDensity(1.0f);
        return g;
    }();
    return gl;
}

void Sync(Gl& gl) {
    unsigned char px[4];
    gl.engine->getRender()->getFrameBuffer(0, 0, 1, 1, px);
}

std::vector<CVString> Labels(int n) {
    std::vector<CVString> out;
    for (int i = 0; i < n; ++i) {
        char text[32];
        snprintf(text, sizeof text, "Label street %04d", i);
        out.emplace_back(text);
    }
    return out;
}

tagMapDisFontStyle LabelFont() {
    tagMapDisFontStyle f;
    f.nKind = MAPDIS_FONT;
    f.nSize = 20;
    f.nHaloWidth = 1;
    f.clrText = 0xFF202020u;
    f.clrHalo = 0xFFFFFFFFu;
    return f;
}

// One frame that rasterises every label on the GL thread; its wall time.
double SyncFrame(Gl& gl, const std::vector<CVString>& labels, const tagMapDisFontStyle& font) {
    std::vector<std::shared_ptr<RenderTexture>> textures;
    textures.reserve(labels.size());
    const auto start = Clock::now();
    gl.engine->getRender()->beginFrame(eClearAll, 0, 1.0f, 0);
    for (const CVString& text : labels) {
        int w = 0, h = 0, tw = 0, th = 0;
        textures.push_back(vi_map::CreateFontTextrue(gl.engine, static_cast<const unsigned short*>(text), font.nSize,
                                                     font.nWeight, &w, &h, &tw, &th, font.clrText, font.clrHalo,
                                                     font.clrBackground, font.nHaloWidth, 0));
    }
    gl.engine->getRender()->endFrame();
    Sync(gl);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    textures.clear();
    return seconds;
}

// A layer that loads its labels through a texture loader.
class LabelLayer : public CBaseLayer {
public:
    LabelLayer() { m_pTextureLoader = VNew<CTextureDataLoader>(1, __FILE__, __LINE__); }
    void Draw(CMapStatus&, DRAW_TYPE) override {}
    int Req(CMapStatus&) override { return 0; }
    void SetFocus(unsigned int, int, CVBundle&) override {}
    int GetNearlyObjID(CVBundle&, CVPoint&, unsigned int) override { return 0; }
    using CBaseLayer::GetNearlyObjID;
    void ClearLayer() override {}
};

void BM_LabelFrame_Ours(benchmark::State& state) {
    Gl* gl = TheGl();
    if (!gl) {
        state.SkipWithError("no Java VM or GL surface");
        return;
    }
    const std::vector<CVString> labels = Labels(static_cast<int>(state.range(0)));
    tagMapDisFontStyle font = LabelFont();
    double frames = 0, readyRatio = 0;
    for (auto _ : state) {
        // The synchronous wall time next to each run: the machine's load moves both alike.
        const double syncWall = SyncFrame(*gl, labels, font);
        LabelLayer* layer = VNew<LabelLayer>(1, __FILE__, __LINE__);
        layer->AddRef();
        layer->SetRenderEngine(gl->engine);
        std::vector<CVString> keys;
        for (size_t i = 0; i < labels.size(); ++i) {
            keys.push_back(labels[i]);
            layer->AddTextrueToGroup(keys[i], &font, &labels[i], kScene);
        }
        std::vector<char> ready(labels.size(), 0);
        size_t left = labels.size();
        double glSeconds = 0;
        int count = 0;
        const auto start = Clock::now();
        while (left > 0) {
            const auto frameStart = Clock::now();
            gl->engine->getRender()->beginFrame(eClearAll, 0, 1.0f, 0);
            layer->DrawBefore();
            for (size_t i = 0; i < labels.size(); ++i) {
                if (ready[i]) continue;
                ImageTextrueRes* e = layer->AttachTextrueToGroup(keys[i], &font, &labels[i], kScene);
                if (e && e->texture) {
                    ready[i] = 1;
                    --left;
                }
            }
            layer->DrawAfter();
            gl->engine->getRender()->endFrame();
            Sync(*gl);
            const auto frameEnd = Clock::now();
            glSeconds += std::chrono::duration<double>(frameEnd - frameStart).count();
            ++count;
            if (left > 0) std::this_thread::sleep_until(frameStart + kFrameInterval);
        }
        readyRatio += std::chrono::duration<double>(Clock::now() - start).count() / syncWall;
        frames += count;
        state.SetIterationTime(glSeconds / count);
        layer->Release();
    }
    state.counters["frames"] = frames / static_cast<double>(state.iterations());
    state.counters["ready_vs_sync"] = readyRatio / static_cast<double>(state.iterations());
}

void BM_LabelFrame_Peer(benchmark::State& state) {
    Gl* gl = TheGl();
    if (!gl) {
        state.SkipWithError("no Java VM or GL surface");
        return;
    }
    const std::vector<CVString> labels = Labels(static_cast<int>(state.range(0)));
    const tagMapDisFontStyle font = LabelFont();
    for (auto _ : state) state.SetIterationTime(SyncFrame(*gl, labels, font));
    state.counters["frames"] = 1;
}

BENCHMARK(BM_LabelFrame_Ours)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LabelFrame_Peer)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

constexpr int kItems = 1000000;

// The consumer side of both: takes until kItems arrived, yielding while
// nothing is there.
template <class TakeFn>
void Consume(TakeFn take) {
    for (int taken = 0; taken < kItems;) {
        CTextureData* p = take();
        if (!p) {
            std::this_thread::yield();
            continue;
        }
        p->Release();
        ++taken;
    }
}

void BM_RingHandOff_Ours(benchmark::State& state) {
    CVPtrRef<CTextureData> item(new CTextureData());
    item->m_uGeneration = 1;
    for (auto _ : state) {
        CTextureHandOver ring;
        std::thread producer([&] {
            for (int i = 0; i < kItems; ++i) ring.Put(item);
        });
        Consume([&] { return ring.Take(); });
        producer.join();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

// A deque under a mutex; with a bound, the producer waits on a condition
// while that many items are queued.
void DequeHandOff(benchmark::State& state, size_t bound) {
    CVPtrRef<CTextureData> item(new CTextureData());
    for (auto _ : state) {
        std::mutex lock;
        std::condition_variable notFull;
        std::deque<CTextureData*> queue;
        std::thread producer([&] {
            for (int i = 0; i < kItems; ++i) {
                item->AddRef();
                std::unique_lock<std::mutex> l(lock);
                if (bound) notFull.wait(l, [&] { return queue.size() < bound; });
                queue.push_back(item.Get());
            }
        });
        Consume([&]() -> CTextureData* {
            std::lock_guard<std::mutex> l(lock);
            if (queue.empty()) return nullptr;
            CTextureData* p = queue.front();
            queue.pop_front();
            if (bound && queue.size() == bound - 1) notFull.notify_one();
            return p;
        });
        producer.join();
    }
    state.SetItemsProcessed(state.iterations() * kItems);
}

void BM_RingHandOff_Peer(benchmark::State& state) { DequeHandOff(state, CTextureHandOver::kRingSize); }

// Without a bound its producer never waits, which a hand-off that must not
// hold more than 100 finished textures cannot do.
void BM_RingHandOffUnbounded_Peer(benchmark::State& state) { DequeHandOff(state, 0); }

void BM_RingHandOffUnbounded_Ours(benchmark::State& state) { BM_RingHandOff_Ours(state); }

BENCHMARK(BM_RingHandOff_Ours)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingHandOff_Peer)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingHandOffUnbounded_Ours)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RingHandOffUnbounded_Peer)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
