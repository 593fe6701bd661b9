// The heat-map layer's frame at 1080 x 1920, level 21: 40 tiles of data
// level 17 without heat map, each drawn as 16 x 16 copies of its default
// image (10,240 quads). Rows:
//   BM_HeatmapDraw_Ours  the layer's Draw on the GL engine to glFinish
//   BM_HeatmapDraw_Peer  a plain CTextureRenderer::Draw loop over the same
//                        texture, quads and matrices (the floor)
// Budget: at most 1.2x the peer per frame.
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/hotmap/HeatmapLayer.h"
#include "host/GlSurface.h"
#include "support/gl_program.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

constexpr int kW = 1080;
constexpr int kH = 1920;
constexpr int kTiles = 40;
constexpr int kSide = 512;  // map units of a data-level-17 heat tile
constexpr float kLevel = 21.0f;

// Answers 40 tiles in a row of 8, each without heat map and with one
// 256 x 256 default image.
class BenchHeatFacade : public IVMapDataengineInterface {
public:
    BenchHeatFacade() {
        image = std::make_shared<_tavmo_vi::VImage>();
        image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, 256, 256);
        image->AllocPixels();
        unsigned char* p = image->GetPixels();
        for (int i = 0; i < 256 * 256; ++i) p[4 * i] = 200, p[4 * i + 1] = 60, p[4 * i + 2] = 40, p[4 * i + 3] = 160;
        for (int i = 0; i < kTiles; ++i) {
            CZVDBID id;
            id.m_nIdKind = CHeatmapLayer::kNoHeatKind;
            id.m_cDataLevel = 17;
            id.m_nCol = i % 8;
            id.m_nRow = i / 8;
            const int l = (i % 8 - 4) * kSide, b = (i / 8 - 3) * kSide;
            id.m_rcBound = CVRect(l, b + kSide, l + kSide, b);
            ids.push_back(id);
        }
    }
    VHRESULT QueryInterface(const CVString&, void**) override { return _tavmo_vi::V_E_NOTIMPL; }
    int Release() override { return 1; }
    int AddRef() override { return 1; }
    int GetIDSet(EZVDEQueryType, unsigned short, tagQuadrangle*, CVArray<CZVDBID>& out, int, CVBundle*, unsigned int,
                 CVRect*) override {
        for (const CZVDBID& id : ids) out.Add(id);
        return 1;
    }
    CZVDBEntiySet* GetBacks(EZVDEQueryType, CZVDBID* asked, int, CVBundle*) override {
        set.Release();
        CZVDBEntiy* entity = _tavmo_vi::VNew<CZVDBEntiy>(1, __FILE__, __LINE__);
        entity->SetID(*asked);
        std::shared_ptr<CZVDBGeoObj> object(new CZVDBGeoImage());
        static_cast<CZVDBGeoImage*>(object.get())->SetImage(image);
        CZVDBGeoLayer* layer = _tavmo_vi::VNew<CZVDBGeoLayer>(1, __FILE__, __LINE__);
        layer->m_nType = ZVDB_LAYER_IMAGE;
        layer->Add(ZVDB_OBJ_IMAGE, 0, object);
        entity->Add(layer);
        set.Add(entity);
        return &set;
    }
    std::vector<CZVDBID> ids;
    std::shared_ptr<_tavmo_vi::VImage> image;
    CZVDBEntiySet set;
};

CMapStatus View() {
    CMapStatus s;
    s.centerX = 0.0;
    s.centerY = 0.0;
    s.level = kLevel;
    s.screenRect = CVRect(0, 0, kW, kH);
    for (int i = 0; i < 4; ++i) s.geoBound[i] = CVPoint(i < 2 ? -2048 : 2048, i == 1 || i == 2 ? 2048 : -2048);
    return s;
}

struct Gl {
    host::GlSurface surface;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    Gl() {
        std::string why;
        if (!surface.Create(kW, kH, &why)) {
            std::fprintf(stderr, "GL surface: %s\n", why.c_str());
            return;
        }
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kW, kH);
        if (engine) engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kW, kH, 0.0f, 0.0f, 1.0f, false);
    }
};

Gl& TheGl() {
    static Gl* g = new Gl();
    return *g;
}

// The layer over the facade, every container built and every texture made.
CHeatmapLayer* Layer(Gl& g, BenchHeatFacade& facade, CMapStatus& s) {
    void* out = nullptr;
    if (IVHeatmapFactory::CreateInstance(CVString(CHeatmapLayer::kInterfaceId), &out) != 0) return nullptr;
    auto* layer = static_cast<CHeatmapLayer*>(static_cast<CBaseLayer*>(out));
    layer->SetRenderEngine(g.engine);
    auto textures = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
    textures->Init(g.engine);
    layer->SetRenderers(nullptr, textures);
    layer->SetDataEngine(static_cast<IVMapDataengineInterface*>(&facade));
    layer->Show(1);
    for (int pass = 0; pass < 20 && layer->BuiltContainers() < kTiles; ++pass) {
        layer->SetNeedLoadState(pass == 0 ? CBaseLayer::LOAD_UPDATE : CBaseLayer::LOAD_NONE);
        layer->Req(s);
        layer->Draw(s, static_cast<DRAW_TYPE>(0));
    }
    layer->Draw(s, static_cast<DRAW_TYPE>(0));
    return layer;
}

void BM_HeatmapDraw_Ours(benchmark::State& state) {
    Gl& g = TheGl();
    if (!g.engine) return state.SkipWithError("no GL");
    BenchHeatFacade facade;
    CMapStatus s = View();
    CHeatmapLayer* layer = Layer(g, facade, s);
    if (!layer || layer->BuiltContainers() < kTiles) return state.SkipWithError("containers not built");
    benchgl::TimedFrames(state, *g.engine->getRender(), [&] { layer->Draw(s, static_cast<DRAW_TYPE>(0)); });
    state.counters["containers"] = static_cast<double>(layer->BuiltContainers());
    layer->Release();
}

void BM_HeatmapDraw_Peer(benchmark::State& state) {
    Gl& g = TheGl();
    if (!g.engine) return state.SkipWithError("no GL");
    BenchHeatFacade facade;
    CMapStatus s = View();
    CHeatmapLayer* layer = Layer(g, facade, s);
    if (!layer) return state.SkipWithError("no layer");
    // The same quads: each tile's 16 x 16 copies, their matrices made once.
    GridDrawLayerMan* first = layer->Pool().GetSize() ? layer->Pool()[0] : nullptr;
    ImageTextrueRes* entry =
        first ? layer->GetImageFromGroup(first->m_arrGridDrawObjs[0]->m_arrImages[0]->strKey) : nullptr;
    if (!entry || !entry->texture) return state.SkipWithError("no texture");
    const int n = 16;
    const float unit = static_cast<float>(1.0 / std::pow(2.0, 18.0 - kLevel));
    const float w = 16.0f * static_cast<float>(entry->textureWidth) / n;
    const float h = 16.0f * static_cast<float>(entry->textureHeight) / n;
    std::vector<std::array<float, 16>> mvps;
    for (const CZVDBID& id : facade.ids)
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j) {
                _tavmo_vi::RenderMatrix m;
                m.setTranslatef((i * (kSide / n) + id.m_rcBound.left) * unit, (j * (kSide / n) + id.m_rcBound.bottom) * unit,
                                0.0f);
                std::array<float, 16> mvp;
                g.engine->m_camera->getMVPMatrix(m, mvp.data());
                mvps.push_back(mvp);
            }
    auto renderer = layer->GetTextureRenderer();
    const _VPointF3 v[4] = {{0, 0, 0}, {0, h, 0}, {w, h, 0}, {w, 0, 0}};
    const _VPointF2 uv[4] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    std::shared_ptr<_tavmo_vi::RenderTexture> texture = entry->texture;
    benchgl::TimedFrames(state, *g.engine->getRender(), [&] {
        for (const auto& mvp : mvps) renderer->Draw(texture, v, uv, 4, 1.0f, 0, mvp.data());
    });
    state.counters["quads"] = static_cast<double>(mvps.size());
    layer->Release();
}

BENCHMARK(BM_HeatmapDraw_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HeatmapDraw_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
