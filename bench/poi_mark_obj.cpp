// Point marks without the GPU (the counting engine): 1,000 marks of an icon
// and a text drawn per frame by CPoiMarkObj::Draw in a batch scope (ours;
// also outside one, every quad drawn alone) beside the same quads queued
// through CBatchRendererQueue (peer), and 200 route-animation items per
// frame. "allocs" counts heap allocations per frame, "draws" draw calls.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <random>
#include <vector>

#include "app/map/basemap/drawobj/PoiMarkObj.h"
#include "app/map/basemap/drawobj/RouteAnimationDrawObj.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoOtherLines.h"
#include "support/counted_frames.h"
#include "support/counting_render.h"
#include "vi/com/image/vimage.h"
#include "vi/com/render/batch_renderer_queue.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VMem.h"

namespace {

std::atomic<long> g_allocations{0};

}  // namespace

// Out of line, so the compiler pairs no inlined free with a new expression.
__attribute__((noinline)) void* operator new(std::size_t n) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
__attribute__((noinline)) void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using _tavmo_framework::CZVDBGeoLayer;
using _tavmo_framework::CZVDBGeoObjSet;
using _tavmo_framework::CZVDBGeoRouteAnimation;

constexpr int kMarks = 1000;
constexpr int kRoutes = 200;

std::shared_ptr<_tavmo_vi::VImage> Image(int w, int h) {
    auto image = std::make_shared<_tavmo_vi::VImage>();
    image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, w, h);
    image->AllocPixels();
    return image;
}

class IconStyle : public IVStyleInterface {
public:
    IconStyle() {
        icon.nKind = MAPDIS_ICON;
        icon.strImage = CVString("walker.png");
    }
    _tavmo_vi::tagCOLOR4F GetBackGroundColorByLevel(EMAPSCENE, unsigned int) override { return {}; }
    int LoadXml(const CVString&, unsigned char**, EMAPSCENE) override { return 0; }
    bool DecodeImageSize(const CVString&, int&, int&, EMAPSCENE) override { return false; }
    int LoadImage(const CVString&, std::shared_ptr<_tavmo_vi::VImage>& image, EMAPSCENE) override {
        image = Image(16, 16);
        return 1;
    }
    int LoadGIFImage(tagMapDisGifStyle*, EMAPSCENE) override { return 0; }
    std::shared_ptr<_tavmo_vi::GIF_Loader> GetGifLoader(const CVString&, EMAPSCENE) override { return nullptr; }
    void ReleaseUnusedGIF(EMAPSCENE) override {}
    bool LoadData(const CVString&, std::vector<unsigned char>&) override { return false; }
    void* GetResParam(unsigned int, unsigned int, EMAPDISSTYLE kind, EMAPSCENE) override {
        return kind == MAPDIS_ICON ? &icon : nullptr;
    }
    tagMapDisIconStyle icon;
};

// A counting engine, its texture renderer and a layer with an icon and a text.
struct Scene {
    std::shared_ptr<benchsupport::CountingEngine> engine = std::make_shared<benchsupport::CountingEngine>();
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> textures =
        std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
    IconStyle style;
    IVBasemaplayerInterface layer;
    CMapStatus status;

    Scene() {
        engine->m_camera->setCameraViewSize(1024, 1024);
        engine->m_camera->setCameraParams(_tavmo_vi::_VPointF2{0.0f, 0.0f}, 0.0f, 0.0f, 1.0f, false);
        textures->Init(engine);
        layer.SetRenderEngine(engine);
        layer.SetRenderers(nullptr, textures);
        layer.AttachSytleMan(&style);
        for (const char* key : {"icon", "text"}) {
            auto image = std::string(key) == "icon" ? Image(24, 24) : Image(60, 14);
            layer.AddImageToGroup(CVString(key), image);
            layer.AttachImageToGroup(CVString(key), image, false);
        }
        status.level = 18.0f;
    }
};

Scene& TheScene() {
    static Scene* scene = new Scene;
    return *scene;
}

std::vector<std::unique_ptr<CPoiMarkObj>>& Marks() {
    static auto* marks = [] {
        auto* v = new std::vector<std::unique_ptr<CPoiMarkObj>>;
        std::mt19937 rng(7);
        std::uniform_real_distribution<double> at(-400.0, 400.0);
        Scene& s = TheScene();
        for (int i = 0; i < kMarks; ++i) {
            auto m = std::make_unique<CPoiMarkObj>(nullptr);
            m->Init(_VDPoint{0, 0}, &s.layer, 18, 0.0f);
            m->iconKey = CVString("icon");
            m->textKey = CVString("text");
            s.layer.AddImageToGroup(CVString("icon"), Image(24, 24));
            s.layer.AddImageToGroup(CVString("text"), Image(60, 14));
            m->x = at(rng);
            m->y = at(rng);
            m->textPos = i % 4;
            v->push_back(std::move(m));
        }
        return v;
    }();
    return *marks;
}

template <class Frame>
void CountedFrames(benchmark::State& state, Scene& s, Frame frame) {
    benchsupport::CountedFrames(state, s.engine->counts, [] { return g_allocations.load(std::memory_order_relaxed); },
                                frame);
}

// The marks drawn as their owners draw them: inside a batch scope, so the
// quads of one texture go out together.
void BM_PoiMarkDraw1000_Ours(benchmark::State& state) {
    Scene& s = TheScene();
    auto& marks = Marks();
    CPoiMarkBatch batch;
    CountedFrames(state, s, [&] {
        CPoiMarkBatch::Scope scope(batch, &s.layer);
        for (auto& m : marks) m->Draw(s.status, static_cast<DRAW_TYPE>(0));
    });
}
BENCHMARK(BM_PoiMarkDraw1000_Ours)->Unit(benchmark::kMicrosecond);

// The same marks outside a scope: every quad through the texture renderer.
void BM_PoiMarkDrawEach1000(benchmark::State& state) {
    Scene& s = TheScene();
    auto& marks = Marks();
    CountedFrames(state, s, [&] {
        for (auto& m : marks) m->Draw(s.status, static_cast<DRAW_TYPE>(0));
    });
}
BENCHMARK(BM_PoiMarkDrawEach1000)->Unit(benchmark::kMicrosecond);

// The same two quads per mark, each at the mark's billboard, queued in batches.
void BM_PoiMarkDraw1000_Peer(benchmark::State& state) {
    Scene& s = TheScene();
    auto& marks = Marks();
    _tavmo_vi::vi_map::CBatchRendererQueue queue;
    queue.init(s.engine, 4, _tavmo_vi::vi_map::CBatchRendererQueue::kMaxQuadsPerBatch);
    ImageTextrueRes* icon = s.layer.GetImageFromGroup(CVString("icon"));
    ImageTextrueRes* text = s.layer.GetImageFromGroup(CVString("text"));
    CountedFrames(state, s, [&] {
        for (auto& m : marks) {
            float billboard[16];
            s.engine->m_camera->getBillBoardMatrix(billboard, static_cast<float>(m->x - s.status.centerX),
                                                   static_cast<float>(m->y - s.status.centerY), 0.0f);
            queue.render(icon->texture, 1.0f, 1.0f, -12.0f, -12.0f, 12.0f, 12.0f, 1.0f, billboard);
            queue.render(text->texture, 1.0f, 1.0f, 12.0f, -7.0f, 72.0f, 7.0f, 1.0f, billboard);
        }
        queue.issuesCommand(true);
    });
}
BENCHMARK(BM_PoiMarkDraw1000_Peer)->Unit(benchmark::kMicrosecond);

CZVDBGeoObjSet* RouteSet() {
    auto* set = VNew<CZVDBGeoObjSet>(1, __FILE__, __LINE__);
    set->SetStyle(1);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> at(-400.0f, 400.0f);
    for (int i = 0; i < kRoutes; ++i) {
        auto r = std::make_shared<CZVDBGeoRouteAnimation>();
        r->m_cAnimKind = 1;
        r->m_nDuration = 1000000;
        r->m_nRotateMode = 2;
        r->m_nFlipMode = 1;
        for (int k = 0; k < 8; ++k) r->m_vecPath.push_back(_VPointF3{at(rng), at(rng), 0.0f});
        r->m_fX = r->m_vecPath[0].x;
        r->m_fY = r->m_vecPath[0].y;
        set->Add(r);
    }
    return set;
}

void BM_RouteAnimationDraw200_Ours(benchmark::State& state) {
    Scene& s = TheScene();
    CZVDBGeoLayer geo;
    geo.Add(RouteSet());
    CRouteAnimationDrawObj obj;
    obj.Init(_VDPoint{0, 0}, &s.layer, 18, 0.0f);
    obj.Calculate(&geo, 18, static_cast<EMAPSTYLEMODE>(1), static_cast<EMAPSCENE>(0));
    CountedFrames(state, s, [&] { obj.Draw(s.status, static_cast<DRAW_TYPE>(0)); });
    obj.Release();
}
BENCHMARK(BM_RouteAnimationDraw200_Ours)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
