// The dynamic map layer's mark pass over 300 visible marks (icons 24 x 24
// on a 50-pixel grid, laid out once at level 18), 20 of them GIF marks, on
// the counting engine (no GPU). Rows:
//   BM_DynamicMapDraw_Steady    the pass; the GIFs hold their last frame
//   BM_DynamicMapDraw_GifChange the pass; the 20 GIFs change frame every frame
//   BM_DynamicMapDraw_Plain     the same mark objects drawn in a plain loop
//                               (in the same non-gathering scope as the pass)
//   BM_GifStep_Replace          one GIF frame written into its texture in place
//   BM_GifStep_NewTexture       one GIF frame as a new texture
// Counters: heap allocations (operator new) per frame; marks in the pass;
// draw calls per frame (each mark icon is one, so a mark not drawn shows);
// GIF frames written into their textures per frame.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/dynamicmap/dynamicmap_layer_world.h"
#include "support/counting_render.h"
#include "vi/com/image/gif_loader.h"
#include "vi/com/render/texture_renderer.h"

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

using namespace dmlayer;

namespace {

constexpr int kMarks = 300;
constexpr int kGifs = 20;

// A 3-frame 8 x 8 GIF written by giflib's gifbuild; null when it cannot be made.
std::shared_ptr<_tavmo_vi::GIF_Loader> ThreeFrames() {
    const std::string text = "/tmp/bench_dynamicmap_draw.gif.txt", gif = "/tmp/bench_dynamicmap_draw.gif";
    {
        std::ofstream out(text);
        out << "screen width 8\nscreen height 8\nscreen background 0\nscreen map\n"
               "rgb 0 0 0 is .\nrgb 255 0 0 is R\nrgb 0 255 0 is G\nrgb 0 0 255 is B\nend\n\n";
        for (char c : {'R', 'G', 'B'}) {
            out << "graphics control\ndisposal mode 1\ndelay 10\nend\n\n"
                   "image\nimage left 0\nimage top 0\nimage bits 8 by 8\n";
            for (int row = 0; row < 8; ++row) out << std::string(8, c) << "\n";
            out << "\n";
        }
    }
    if (std::system(("gifbuild '" + text + "' > '" + gif + "'").c_str()) != 0) return nullptr;
    std::ifstream in(gif, std::ios::binary);
    std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return nullptr;
    _tavmo_vi::GIF_Loader* l = _tavmo_vi::CreateGifLoader(bytes.data(), static_cast<unsigned>(bytes.size()));
    if (!l) return nullptr;
    return std::shared_ptr<_tavmo_vi::GIF_Loader>(l, [](_tavmo_vi::GIF_Loader* p) { _tavmo_vi::DestroyGifLoader(p); });
}

// The counting engine whose textures count the regions written into them.
class RegionCountingEngine : public benchsupport::CountingEngine {
public:
    class Texture : public benchsupport::MemoryTexture {
    public:
        Texture(const _tavmo_vi::TextureDescriptor& d, long& regions) : MemoryTexture(d), m_regions(regions) {}
        void replaceRegion(const _tavmo_vi::Render_Region& r, const unsigned char* pixels, unsigned level) override {
            ++m_regions;
            MemoryTexture::replaceRegion(r, pixels, level);
        }

    private:
        long& m_regions;
    };
    std::shared_ptr<_tavmo_vi::RenderTexture> createTextureWithDescriptor(
        const _tavmo_vi::TextureDescriptor& d) override {
        return std::make_shared<Texture>(d, regions);
    }
    long regions = 0;
};

struct DrawBench {
    std::shared_ptr<RegionCountingEngine> engine = std::make_shared<RegionCountingEngine>();
    MarkStyle style;
    Controller ctl;
    HostData host;
    CDynamicMapLayer* layer = nullptr;
    CLableMasker masker;
    CMapStatus status;
    std::shared_ptr<_tavmo_vi::GIF_Loader> gif = ThreeFrames();
    std::vector<CPoiMarkObj*> marks;

    DrawBench() {
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, 1024, 768, 0.0f, 0.0f, 1.0f, false);
        void* out = nullptr;
        IVDynamicMapLayerFactory::CreateInstance(CVString(CDynamicMapLayer::kInterfaceId), &out);
        layer = dynamic_cast<CDynamicMapLayer*>(static_cast<IVDynamicMapLayerInterface*>(out));
        layer->SetRenderEngine(engine);
        auto textures = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
        textures->Init(engine);
        layer->SetRenderers(nullptr, textures);
        layer->AttachSytleMan(&style);
        layer->SetMapControl(&ctl);
        layer->SetDataCallBackFunc(&HostData::Callback);
        layer->m_pCallBackUserData = &host;
        layer->SetLogStatistics(nullptr);
        status.level = 18.0f;
        status.screenRect = CVRect(0, 0, 1024, 768);
        const int corners[4][2] = {{-512, 384}, {512, 384}, {512, -384}, {-512, -384}};
        for (int i = 0; i < 4; ++i) status.geoBound[i] = CVPoint(corners[i][0], corners[i][1]);
        layer->AddImageToGroup(style.IconKey(7), Plain(24, 24));
        for (int i = 0; i < kMarks; ++i) {
            sDMapPoiMarkData* m = NewMark();
            m->m_dX = (i % 20) * 50.0 - 475;
            m->m_dY = (i / 20) * 50.0 - 350;
            m->m_byFromLevel = 3;
            m->m_byToLevel = 23;
            m->m_nStyleId = 7;
            m->m_strUid = CVString(("u" + std::to_string(i)).c_str());
            layer->Manager().m_arrDefault.Add(m);
        }
        layer->CaluateMask(status, &masker, 1);
        layer->SubmitMask();
        layer->Draw(status, DRAW_TYPE(0));
        for (auto& e : layer->Buffer(0)->m_mapMarkObj) marks.push_back(e.second);
        // Each GIF mark has its own 8 x 8 icon entry, which its frames fill in place.
        for (int i = 0; i < kGifs && i < static_cast<int>(marks.size()) && gif; ++i) {
            CPoiMarkObj* m = marks[static_cast<size_t>(i) * marks.size() / kGifs];
            m->iconKey = CVString(("gif_" + std::to_string(i)).c_str());
            layer->AddImageToGroup(m->iconKey, Plain(8, 8));
            m->isGif = true;
            m->gifLoader = gif;
        }
        layer->Draw(status, DRAW_TYPE(0));
    }
    ~DrawBench() {
        layer->SetMapControl(nullptr);
        layer->Release();
    }
};

void RunPass(benchmark::State& state, bool change) {
    DrawBench b;
    _tavmo_vi::CVTestClock::Freeze();
    for (int i = 0; i < 4; ++i) {  // contexts made, GIFs at their last frame
        _tavmo_vi::CVTestClock::Advance(100);
        b.layer->Draw(b.status, DRAW_TYPE(0));
    }
    long frames = 0;
    const long before = g_heapAllocs.load();
    b.engine->counts.Clear();
    b.engine->regions = 0;
    for (auto _ : state) {
        _tavmo_vi::CVTestClock::Advance(100);
        if (change && frames % 3 == 0) b.layer->OnBackGround();
        b.layer->Draw(b.status, DRAW_TYPE(0));
        ++frames;
    }
    state.counters["allocs_per_frame"] = frames ? static_cast<double>(g_heapAllocs.load() - before) / frames : 0;
    state.counters["marks"] = static_cast<double>(b.marks.size());
    state.counters["draws_per_frame"] = frames ? static_cast<double>(b.engine->counts.draws) / frames : 0;
    state.counters["gif_frames_per_frame"] = frames ? static_cast<double>(b.engine->regions) / frames : 0;
    _tavmo_vi::CVTestClock::Reset();
}

void BM_DynamicMapDraw_Steady(benchmark::State& state) { RunPass(state, false); }
void BM_DynamicMapDraw_GifChange(benchmark::State& state) { RunPass(state, true); }

void BM_DynamicMapDraw_Plain(benchmark::State& state) {
    DrawBench b;
    long frames = 0;
    const long before = g_heapAllocs.load();
    b.engine->counts.Clear();
    CPoiMarkBatch refs;
    for (auto _ : state) {
        // The pass's scope: engine, renderer and indoor layer taken once.
        CPoiMarkBatch::Scope scope(refs, b.layer, false);
        for (CPoiMarkObj* m : b.marks) m->Draw(b.status, DRAW_TYPE(0));
        ++frames;
    }
    state.counters["allocs_per_frame"] = frames ? static_cast<double>(g_heapAllocs.load() - before) / frames : 0;
    state.counters["marks"] = static_cast<double>(b.marks.size());
    state.counters["draws_per_frame"] = frames ? static_cast<double>(b.engine->counts.draws) / frames : 0;
}

void BM_GifStep_Replace(benchmark::State& state) {
    auto gif = ThreeFrames();
    if (!gif) return state.SkipWithError("gifbuild");
    _tavmo_vi::TextureDescriptor d;
    d.width = d.height = 8;
    auto texture = std::make_shared<benchsupport::MemoryTexture>(d);
    unsigned frame = 0;
    for (auto _ : state) {
        _tavmo_vi::Render_Region region;
        region.width = 8;
        region.height = 8;
        texture->replaceRegion(region, _tavmo_vi::GifLoaderGetFrame(gif.get(), frame++ % 3), 0);
        benchmark::DoNotOptimize(texture.get());
    }
}

void BM_GifStep_NewTexture(benchmark::State& state) {
    auto gif = ThreeFrames();
    if (!gif) return state.SkipWithError("gifbuild");
    benchsupport::CountingEngine engine;
    unsigned frame = 0;
    for (auto _ : state) {
        _tavmo_vi::TextureDescriptor d;
        d.width = d.height = 8;
        std::shared_ptr<_tavmo_vi::RenderTexture> t = engine.createTextureWithDescriptor(d);
        t->setTextureData(_tavmo_vi::GifLoaderGetFrame(gif.get(), frame++ % 3));
        benchmark::DoNotOptimize(t.get());
    }
}

BENCHMARK(BM_DynamicMapDraw_Steady)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DynamicMapDraw_GifChange)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DynamicMapDraw_Plain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GifStep_Replace);
BENCHMARK(BM_GifStep_NewTexture);

}  // namespace

BENCHMARK_MAIN();
