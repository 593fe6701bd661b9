// 100 popups of 12 controls (a nine-grid background holding 11 image
// views) painted per frame on a 512 x 512 offscreen surface, beside the
// same quads issued straight to the texture renderer in the same run.
// Target: at most 1.3x the direct frame time, no CVMem growth per frame
// (the "live_growth" counter). Text is not part of this measurement: glyph
// runs need the host VM's glyph worker, which the frame would wait on.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/popupui/ContainerUI.h"
#include "app/map/popupui/DialogBuilder.h"
#include "host/GlSurface.h"
#include "vi/com/image/vimage.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

constexpr int kSize = 512;
constexpr int kPopups = 100;
const EMAPSCENE kScene = static_cast<EMAPSCENE>(0);

std::shared_ptr<_tavmo_vi::VImage> Solid(int w, int h, uint8_t value) {
    auto image = std::make_shared<_tavmo_vi::VImage>();
    image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, w, h);
    image->AllocPixels();
    std::memset(image->GetPixels(), value, static_cast<size_t>(w) * h * 4);
    return image;
}

struct Scene {
    host::GlSurface surface;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> textures;
    IVBasemaplayerInterface* layer = nullptr;
    std::vector<CControlUI*> popups;
    float mvp[16] = {};
    bool ok = false;
};

// The template: a horizontal layout with a nine-grid bubble and 11 icons.
std::string Template() {
    std::string xml = "<HorizontalLayout bkimage=\"res='bubble' dial='8,24,8,24'\" childpadding=\"1\">";
    for (int i = 0; i < 11; ++i) xml += "<ImageView bkimage=\"icon\" width=\"4\" height=\"6\"/>";
    return xml + "</HorizontalLayout>";
}

Scene& S() {
    static Scene* s = [] {
        auto* scene = new Scene();
        if (!scene->surface.Create(kSize, kSize)) return scene;
        scene->engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kSize, kSize);
        if (!scene->engine) return scene;
        scene->textures = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
        scene->textures->Init(scene->engine);
        scene->layer = _tavmo_vi::VNew<IVBasemaplayerInterface>(1, __FILE__, __LINE__);
        scene->layer->SetRenderEngine(scene->engine);
        scene->layer->SetRenderers(nullptr, scene->textures);
        for (const char* key : {"bubble", "icon"}) {
            auto image = key[0] == 'b' ? Solid(32, 32, 0xC0) : Solid(4, 6, 0xFF);
            scene->layer->AddImageToGroup(CVString(key), image);
            if (!scene->layer->AttachImageToGroup(CVString(key), image, false)) return scene;
        }
        const std::string xml = Template();
        for (int i = 0; i < kPopups; ++i) {
            CDialogBuilder builder;
            CControlUI* root = builder.Create(xml.c_str());
            if (root == nullptr) return scene;
            root->EstimateSize(scene->layer, nullptr, kScene, tagSIZE{0, 0});
            const tagSIZE size = root->GetFixedXY();
            const int x = (i % 10) * 50, y = (i / 10) * 50;
            root->SetPos(nullptr, kScene, tagRECT{x, y, x + size.cx + 40, y + size.cy + 30}, false);
            root->reverseY(kSize);
            scene->popups.push_back(root);
        }
        // Pixels, y up, to clip space.
        scene->mvp[0] = 2.0f / kSize;
        scene->mvp[5] = 2.0f / kSize;
        scene->mvp[10] = 1.0f;
        scene->mvp[12] = -1.0f;
        scene->mvp[13] = -1.0f;
        scene->mvp[15] = 1.0f;
        scene->ok = true;
        return scene;
    }();
    return *s;
}

void BeginFrame(Scene& s) { s.engine->getRender()->beginFrame(_tavmo_vi::eClearAll, 0xFF000000u, 1.0f, 0); }

void EndFrame(Scene& s) {
    s.engine->getRender()->endFrame();
    unsigned char pixel[4];
    s.engine->getRender()->getFrameBuffer(0, 0, 1, 1, pixel);  // waits for the frame
}

void BM_PopupFrame_Ours(benchmark::State& state) {
    Scene& s = S();
    if (!s.ok) {
        state.SkipWithError("no GL surface");
        return;
    }
    for (int warm = 0; warm < 5; ++warm) {
        BeginFrame(s);
        for (CControlUI* p : s.popups) p->DoPaint(s.layer, s.mvp, s.mvp);
        EndFrame(s);
    }
    const long before = CVMem::LiveBlocks();
    for (auto _ : state) {
        BeginFrame(s);
        for (CControlUI* p : s.popups) p->DoPaint(s.layer, s.mvp, s.mvp);
        EndFrame(s);
    }
    state.counters["live_growth"] = static_cast<double>(CVMem::LiveBlocks() - before);
}

// The same quads, computed once, issued straight to the texture renderer.
void BM_PopupFrame_Peer(benchmark::State& state) {
    Scene& s = S();
    if (!s.ok) {
        state.SkipWithError("no GL surface");
        return;
    }
    struct Batch {
        ImageTextrueRes* res;
        std::vector<PopQuad> quads;
    };
    std::vector<Batch> batches;
    ImageTextrueRes* bubble = s.layer->GetImageFromGroup(CVString("bubble"));
    ImageTextrueRes* icon = s.layer->GetImageFromGroup(CVString("icon"));
    auto sizeOf = [](const ImageTextrueRes* r) {
        return PopTextureSize{static_cast<float>(r->width), static_cast<float>(r->height),
                              static_cast<float>(r->textureWidth), static_cast<float>(r->textureHeight)};
    };
    for (CControlUI* p : s.popups) {
        Batch b{bubble, {}};
        CControlUI::BuildImageQuads(2, p->GetPos(), p->GetBkImage(), sizeOf(bubble), b.quads);
        batches.push_back(std::move(b));
        auto* box = static_cast<CContainerUI*>(p->GetInterface("Container"));
        for (int i = 0; i < box->GetCount(); ++i) {
            Batch c{icon, {}};
            CControlUI::BuildImageQuads(0, box->GetItemAt(i)->GetPos(), box->GetItemAt(i)->GetBkImage(), sizeOf(icon),
                                        c.quads);
            batches.push_back(std::move(c));
        }
    }
    auto frame = [&] {
        BeginFrame(s);
        for (const Batch& b : batches) {
            for (const PopQuad& q : b.quads) s.textures->Draw(b.res->texture, q.v, q.t, 4, s.mvp);
        }
        EndFrame(s);
    };
    for (int warm = 0; warm < 5; ++warm) frame();
    for (auto _ : state) frame();
}

BENCHMARK(BM_PopupFrame_Peer)->Unit(benchmark::kMicrosecond)->MinWarmUpTime(2.0);
BENCHMARK(BM_PopupFrame_Ours)->Unit(benchmark::kMicrosecond)->MinWarmUpTime(2.0);

}  // namespace
