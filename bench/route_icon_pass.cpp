// Route icons without the GPU (the counting engine): draw pass 2 of 200
// icons of one texture through CRouteIconLayer::Draw, each quad drawn alone
// with DrawTexture (ours), beside the same quads queued through
// CBatchRendererQueue (peer). "allocs" counts heap allocations per frame,
// "draws" draw calls.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>

#include "app/map/basemap/vmap/vrouteiconlayer/RouteIconLayer.h"
#include "support/counted_frames.h"
#include "support/counting_new.h"
#include "support/counting_render.h"
#include "support/icon_style.h"
#include "vi/com/image/vimage.h"
#include "vi/com/render/batch_renderer_queue.h"
#include "vi/com/render/render_camera.h"
#include "vi/vos/VMem.h"

namespace {

constexpr int kIcons = 200;
constexpr double kCx = 1000000.0, kCy = 500000.0;

std::shared_ptr<_tavmo_vi::VImage> Image(int w, int h) {
    auto image = std::make_shared<_tavmo_vi::VImage>();
    image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, w, h);
    image->AllocPixels();
    return image;
}

// A counting engine and a layer whose shown buffer holds 200 icons.
struct Scene {
    std::shared_ptr<benchsupport::CountingEngine> engine = std::make_shared<benchsupport::CountingEngine>();
    benchsupport::IconStyle style;
    CRouteIconLayer* layer = VNew<CRouteIconLayer>(1, __FILE__, __LINE__);
    CMapStatus status;

    Scene() {
        engine->m_camera->setCameraViewSize(1024, 1024);
        engine->m_camera->setCameraParams(_tavmo_vi::_VPointF2{0.0f, 0.0f}, 0.0f, 0.0f, 1.0f, false);
        layer->AddRef();
        layer->SetRenderEngine(engine);
        layer->AttachSytleMan(&style);
        std::shared_ptr<_tavmo_vi::VImage> image = Image(24, 24);
        layer->AddImageToGroup(CVString("icon"), image);
        layer->AttachImageToGroup(CVString("icon"), image, false);
        status.level = 18.0f;
        status.centerX = kCx;
        status.centerY = kCy;
        status.screenRect = CVRect(0, 0, 1024, 1024);
        status.naviStatus.words[1] = 1;
        std::mt19937 rng(5);
        std::uniform_real_distribution<double> at(-400.0, 400.0);
        CRouteIconData* shown = layer->ShownData();
        for (int i = 0; i < kIcons; ++i) {
            layer->AddImageToGroup(CVString("icon"), image);  // the icon's reference
            RouteIcon icon;
            icon.imageKey = CVString("icon");
            icon.position = _VPoint3{static_cast<int>((kCx + at(rng)) * 100), static_cast<int>((kCy + at(rng)) * 100), 0};
            shown->icons.push_back(icon);
        }
    }
};

Scene& TheScene() {
    static Scene* scene = new Scene;
    return *scene;
}

template <class Frame>
void CountedFrames(benchmark::State& state, Scene& s, Frame frame) {
    benchsupport::CountedFrames(state, s.engine->counts, [] { return g_news.load(std::memory_order_relaxed); }, frame);
}

void BM_RouteIconPass200_Ours(benchmark::State& state) {
    Scene& s = TheScene();
    CountedFrames(state, s, [&] { s.layer->Draw(s.status, static_cast<DRAW_TYPE>(2)); });
}
BENCHMARK(BM_RouteIconPass200_Ours)->Unit(benchmark::kMicrosecond);

// The same quads at the icons' billboards, queued in batches.
void BM_RouteIconPass200_Peer(benchmark::State& state) {
    Scene& s = TheScene();
    _tavmo_vi::vi_map::CBatchRendererQueue queue;
    queue.init(s.engine, 3, _tavmo_vi::vi_map::CBatchRendererQueue::kMaxQuadsPerBatch);
    ImageTextrueRes* icon = s.layer->GetImageFromGroup(CVString("icon"));
    CRouteIconData* shown = s.layer->ShownData();
    CountedFrames(state, s, [&] {
        for (const RouteIcon& i : shown->icons) {
            float billboard[16];
            s.engine->m_camera->getBillBoardMatrix(billboard, static_cast<float>(i.position.x / 100.0 - kCx),
                                                   static_cast<float>(i.position.y / 100.0 - kCy), 0.0f);
            queue.render(icon->texture, 1.0f, 1.0f, -12.0f, -12.0f, 12.0f, 12.0f, 1.0f, billboard);
        }
        queue.issuesCommand(true);
    });
}
BENCHMARK(BM_RouteIconPass200_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace
