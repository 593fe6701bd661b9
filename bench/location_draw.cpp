// One frame of the my-location layer on a counting render engine (no GPU):
// one mark on a tilted map with its heading fan, accuracy circle, direction
// and focus icons (three quads, one triangle list), beside the bare draws of
// a frame's most: four CTextureRenderer quads, each with its model matrix,
// and one triangle list.
// Rows:
//   BM_LocationDraw_Ours   CLocationLayer::Draw (shown data switched in,
//                          visibility, fan and pulse steps, four quads and
//                          the circle)
//   BM_LocationDraw_Peer   the five draws alone
// Budget: Ours under 30 us a frame (budget_us) and within 1.5x the peer; no
// allocation after the first frame (news_per_frame, mallocs_per_frame).
// Counters: draw calls per frame.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "app/map/basemap/vmap/location/LocationLayer.h"
#include "app/map/style/StyleExtension.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VMem.h"

#include "support/counting_malloc.h"
#include "support/counting_new.h"
#include "support/counting_render.h"

using _tavmo_framework::CLocationLayer;

namespace {

constexpr int kView = 1024;
constexpr int kFirstIcon = 26, kLastIcon = 30, kFan = 30, kArrow = 28, kFocus = 29;

// Point styles 26-30 (16 x 16 icons, the fan 32 x 32) and line style 69.
class Style : public IVStyleInterface {
public:
    Style() {
        for (int id = kFirstIcon; id <= kLastIcon; ++id) {
            tagMapDisIconStyle& icon = icons[id - kFirstIcon];
            icon.nId = id;
            icon.nKind = MAPDIS_ICON;
            icon.nOne = 1;
            icon.strImage = CVString(id == kFan ? "fan" : "icon");
            icon.nTheme = static_cast<uint8_t>(id);
        }
        area = _tavmo_vi::tagLineStyle{69, 0x80FF0000u, 4, 0, 1.0f, 0, 0, 0};
    }
    _tavmo_vi::tagCOLOR4F GetBackGroundColorByLevel(EMAPSCENE, unsigned int) override { return {}; }
    int LoadXml(const CVString&, unsigned char**, EMAPSCENE) override { return 0; }
    bool DecodeImageSize(const CVString&, int&, int&, EMAPSCENE) override { return false; }
    int LoadImage(const CVString& name, std::shared_ptr<_tavmo_vi::VImage>& image, EMAPSCENE) override {
        const unsigned side = name.Compare(CVString("fan")) == 0 ? 32 : 16;
        image = std::make_shared<_tavmo_vi::VImage>();
        image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, side, side);
        image->AllocPixels();
        std::memset(image->GetPixels(), 200, static_cast<size_t>(side) * side * 4);
        return 1;
    }
    int LoadGIFImage(tagMapDisGifStyle*, EMAPSCENE) override { return 0; }
    std::shared_ptr<_tavmo_vi::GIF_Loader> GetGifLoader(const CVString&, EMAPSCENE) override { return nullptr; }
    void ReleaseUnusedGIF(EMAPSCENE) override {}
    bool LoadData(const CVString&, std::vector<unsigned char>&) override { return false; }
    void* GetPointDrawParam(int id) override {
        return id >= kFirstIcon && id <= kLastIcon ? &icons[id - kFirstIcon] : nullptr;
    }
    void* GetLineDrawParam(int id) override { return id == 69 ? &area : nullptr; }

    tagMapDisIconStyle icons[kLastIcon - kFirstIcon + 1];
    _tavmo_vi::tagLineStyle area;
};

int OneMark(CVBundle& out, unsigned long, void*&) {
    CVBundle m;
    m.SetInt(CVString("ptx"), 1000);
    m.SetInt(CVString("pty"), 2000);
    m.SetInt(CVString("radius"), 60);
    m.SetInt(CVString("direction"), 45);
    m.SetInt(CVString("iconarrownorid"), kArrow);
    m.SetInt(CVString("iconarrowfocid"), kFocus);
    m.SetInt(CVString("iconfanid"), kFan);
    CVArray<CVBundle> list;
    list.Add(m);
    out.SetBundleArray(CVString("data"), list);
    return 1;
}

struct Frame {
    Frame() {
        engine = std::make_shared<benchsupport::CountingEngine>();
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kView, kView, -30.0f, 0.0f, 1.0f, false);
        textures = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
        textures->Init(engine);
        layer = _tavmo_vi::VNew<CLocationLayer>(1, __FILE__, __LINE__);
        layer->AddRef();
        layer->AttachSytleMan(&style);
        layer->SetRenderEngine(engine);
        layer->SetRenderers(nullptr, textures);
        layer->SetDataCallBackFunc(&OneMark);
        status.level = 18.0f;
        status.overlooking = -30.0f;
        status.centerX = 1000.0;
        status.centerY = 2000.0;
        status.screenRect = CVRect(0, 0, kView, kView);
        layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        layer->Req(status);
        // The peer's circle and states, made once as the layer makes its own.
        float ring[147 * 3] = {};
        circle = engine->createBufferWithBytes(ring, sizeof ring, _tavmo_vi::eStorageModeGPU);
        _tavmo_vi::RenderPiplineDescriptor d;
        d.colorAttachment.blendingEnabled = true;
        states.pipeline = engine->createRenderPipelineWithDescriptor(d);
        mvpUniforms = engine->createUniformBufferWithSize(64);
        colourUniforms = engine->createUniformBufferWithSize(16);
        _tavmo_vi::TextureDescriptor t;
        t.width = t.height = 16;
        texture = engine->createTextureWithDescriptor(t);
        texture->setTextureData(nullptr);
    }
    ~Frame() {
        layer->ClearLayer();
        layer->Release();
    }
    void Ours() { layer->Draw(status, static_cast<DRAW_TYPE>(0)); }
    void Peer() {
        const _VPointF3 corners[4] = {{-8, -8, 0}, {-8, 8, 0}, {8, 8, 0}, {8, -8, 0}};
        const _VPointF2 uv[4] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
        float mvp[16];
        for (int i = 0; i < 4; ++i) {
            model.loadIdentity();
            model.setTranslatef(0.0f, 0.0f, 0.0f);
            model.setRotatef(315.0f, 0.0f, 0.0f, 1.0f);
            engine->m_camera->getMVPMatrix(model, mvp);
            textures->Draw(texture, corners, uv, 4, mvp);
        }
        _tavmo_vi::MVPMatrix_Uniforms m;
        model.loadIdentity();
        model.setScalef(1.0f, 1.0f, 1.0f);
        engine->m_camera->getMVPMatrix(model, m.u_MVPMatrix);
        _tavmo_vi::SingleColor_Frag_Uniforms c = {{0.0f, 0.0f, 1.0f, 0.5f}};
        mvpUniforms->updateUniforms(&m);
        colourUniforms->updateUniforms(&c);
        std::shared_ptr<_tavmo_vi::Render> render = engine->getRender();
        render->setRenderStatus(states);
        render->setVertexBuffer(circle, 0);
        render->setVertexUniformBuffer(mvpUniforms, 1);
        render->setFragmentUniformBuffer(colourUniforms, 0);
        render->drawPrimitves(_tavmo_vi::ePrimitiveTriangles, 0, 147);
    }

    Style style;
    std::shared_ptr<benchsupport::CountingEngine> engine;
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> textures;
    CLocationLayer* layer = nullptr;
    CMapStatus status;
    std::shared_ptr<_tavmo_vi::VertexBuffer> circle;
    _tavmo_vi::RenderStates states;
    std::shared_ptr<_tavmo_vi::UniformBuffer> mvpUniforms, colourUniforms;
    std::shared_ptr<_tavmo_vi::RenderTexture> texture;
    _tavmo_vi::RenderMatrix model;
};

template <bool kOurs>
void Run(benchmark::State& state) {
    Frame frame;
    // The first frame switches the data in and makes textures and states.
    for (int i = 0; i < 3; ++i) kOurs ? frame.Ours() : frame.Peer();
    frame.engine->counts.Clear();
    const long news = g_news.load(), mallocs = g_mallocs.load();
    long frames = 0;
    for (auto _ : state) {
        kOurs ? frame.Ours() : frame.Peer();
        ++frames;
    }
    if (frames == 0) return;
    const double draws = static_cast<double>(frame.engine->counts.draws) / frames;
    // Ours: the fan, the two icons and the circle; the peer: four quads and the circle.
    if (draws != (kOurs ? 4.0 : 5.0)) state.SkipWithError(("draws a frame: " + std::to_string(draws)).c_str());
    state.counters["draws_per_frame"] = draws;
    state.counters["news_per_frame"] = static_cast<double>(g_news.load() - news) / frames;
    if (CountsMallocs()) state.counters["mallocs_per_frame"] = static_cast<double>(g_mallocs.load() - mallocs) / frames;
    if (kOurs) state.counters["budget_us"] = 30.0;
}

void BM_LocationDraw_Ours(benchmark::State& state) { Run<true>(state); }
void BM_LocationDraw_Peer(benchmark::State& state) { Run<false>(state); }

BENCHMARK(BM_LocationDraw_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LocationDraw_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace
