// One frame of the POI mark layer (area names, POI marks, road names) for
// 300 POIs, 50 road names and 20 area names on a counting render engine (no
// GPU), beside a naive pass over the same marks that draws every quad (icon
// or glyph) with its own texture-renderer call. Glyphs are synthetic and
// cached before the run. Budget: Ours in under 1 ms (budget_us), half the
// dense city frame's. Counters: draw calls and allocations per frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/vpoimarklayer/PoiMarkLayer.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VMem.h"

#include "support/counting_new.h"
#include "support/counting_render.h"

using _tavmo_framework::CPoiMarkLayer;
using _tavmo_framework::CPOIData;
using _tavmo_framework::sAOIMark;
using _tavmo_framework::sArcMark;
using _tavmo_framework::sPOIMark;
using _tavmo_vi::vi_map::CTextRenderer;
using _tavmo_vi::vi_map::font_style_t;
using _tavmo_vi::vi_map::glyph_info_t;

namespace {

constexpr int kView = 1024;
constexpr int kPois = 300;
constexpr int kRoads = 50;
constexpr int kAreas = 20;
constexpr int kIcons = 10;
constexpr unsigned kStyle = 10;

std::shared_ptr<_tavmo_vi::VImage> Solid(int w, int h) {
    auto image = std::make_shared<_tavmo_vi::VImage>();
    image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, w, h);
    image->AllocPixels();
    std::memset(image->GetPixels(), 200, static_cast<size_t>(w) * h * 4);
    return image;
}

class Style : public IVStyleInterface {
public:
    Style() {
        icon.nId = kStyle;
        icon.nKind = MAPDIS_ICON;
        icon.strImage = CVString("icon");
        font.nKind = MAPDIS_FONT;
        font.nSize = 14;
        font.clrText = 0xFF000000u;
    }
    _tavmo_vi::tagCOLOR4F GetBackGroundColorByLevel(EMAPSCENE, unsigned int) override { return {}; }
    int LoadXml(const CVString&, unsigned char**, EMAPSCENE) override { return 0; }
    bool DecodeImageSize(const CVString&, int&, int&, EMAPSCENE) override { return false; }
    int LoadImage(const CVString&, std::shared_ptr<_tavmo_vi::VImage>&, EMAPSCENE) override { return 0; }
    int LoadGIFImage(tagMapDisGifStyle*, EMAPSCENE) override { return 0; }
    std::shared_ptr<_tavmo_vi::GIF_Loader> GetGifLoader(const CVString&, EMAPSCENE) override { return nullptr; }
    void ReleaseUnusedGIF(EMAPSCENE) override {}
    bool LoadData(const CVString&, std::vector<unsigned char>&) override { return false; }
    void* GetResParam(unsigned int id, unsigned int, EMAPDISSTYLE kind, EMAPSCENE) override {
        if (id != kStyle) return nullptr;
        if (kind == MAPDIS_ICON) return &icon;
        if (kind == MAPDIS_FONT) return &font;
        return nullptr;
    }
    tagMapDisIconStyle icon;
    tagMapDisFontStyle font;
};

font_style_t StyleOf(const tagMapDisFontStyle& f, unsigned char size, int sdf) {
    font_style_t s;
    s.fontSize = size;
    s.fontWeight = f.nWeight;
    s.haloWidth = f.nHaloWidth;
    s.sdfBaseSize = static_cast<unsigned char>(sdf);
    s.textColor = static_cast<unsigned int>(f.clrText);
    s.backgroundColor = static_cast<unsigned int>(f.clrBackground);
    s.haloColor = static_cast<unsigned int>(f.clrHalo);
    return s;
}

const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 ";

struct Frame {
    Frame() {
        engine = std::make_shared<benchsupport::CountingEngine>();
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kView, kView, 0.0f, 0.0f, 1.0f, false);
        text = std::make_shared<CTextRenderer>();
        text->init(engine);
        textures = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
        textures->Init(engine);
        // Synthetic glyphs of every letter in the label and the area styles.
        for (const font_style_t& s : {StyleOf(style.font, 14, _tavmo_vi::vi_map::GetTextSDFFontSize()),
                                      StyleOf(style.font, 16, _tavmo_vi::vi_map::GetWaterMarkSDFFontSize())}) {
            for (const char* c = kLetters; *c; ++c) {
                const int w = 10, h = 14;
                auto* bitmap = static_cast<unsigned char*>(CVMem::Allocate(w * h, __FILE__, __LINE__));
                std::memset(bitmap, 255, w * h);
                auto* glyph = static_cast<glyph_info_t*>(std::calloc(1, sizeof(glyph_info_t)));
                glyph->width = w;
                glyph->height = h;
                text->cacheGlyph(s, static_cast<unsigned short>(*c), bitmap, glyph, true);
            }
        }
        layer = _tavmo_vi::VNew<CPoiMarkLayer>(1, __FILE__, __LINE__);
        layer->AddRef();
        layer->SetRenderEngine(engine);
        layer->SetRenderers(text, textures);
        layer->AttachSytleMan(&style);
        layer->EnablePOIAnimation(0);
        for (int i = 0; i < kIcons; ++i) {
            const CVString key(("icon" + std::to_string(i)).c_str());
            layer->AddImageToGroup(key, Solid(24, 24));
            layer->AttachImageToGroup(key, Solid(24, 24), false);
        }
        status.level = 18.0f;
        status.screenRect = CVRect(0, 0, kView, kView);
        shown = static_cast<CPOIData*>(layer->DataControl().GetBufferData(DATA_SHOWN));
        shown->m_fLevel = 18.0f;
        unsigned seed = 7;
        auto next = [&seed](int range) {
            seed = seed * 1103515245u + 12345u;
            return static_cast<int>((seed >> 8) % static_cast<unsigned>(range)) - range / 2;
        };
        for (int i = 0; i < kPois; ++i) {
            auto* m = _tavmo_vi::VNew<sPOIMark>(1, __FILE__, __LINE__);
            m->iconKey = CVString(("icon" + std::to_string(i % kIcons)).c_str());
            m->text = CVString(("Place " + std::to_string(i)).c_str());
            m->isSimpleText = 1;
            m->styleId = kStyle;
            m->level = 18;
            m->position = _VPoint3{next(kView - 80), next(kView - 80), 0};
            shown->AddMarkRefs(*m);
            shown->m_mapPoiShown.SetAt(CVString(("p" + std::to_string(i)).c_str()), m);
        }
        for (int i = 0; i < kRoads; ++i) {
            auto* m = _tavmo_vi::VNew<sArcMark>(1, __FILE__, __LINE__);
            m->text = CVString(("Road " + std::to_string(i)).c_str());
            m->isSimpleText = 1;
            m->styleId = kStyle;
            m->level = 18.0f;
            m->anchorX = static_cast<float>(next(kView - 200));
            m->anchorY = static_cast<float>(next(kView - 200));
            m->flags = sArcMark::FLAG_FORWARD | sArcMark::FLAG_ALONG;
            const float angle = static_cast<float>(i * 7 % 180) - 90.0f;
            const float rad = angle * 3.14159265f / 180.0f;
            const int n = m->text.GetLength();
            for (int k = 0; k < n; ++k) {
                const float d = (k - (n - 1) / 2.0f) * 11.0f;
                m->glyphPos.Add(_VPointF3{d * std::cos(rad), d * std::sin(rad), 0.0f});
                m->glyphAngle.Add(angle);
            }
            shown->m_mapArcShown.SetAt(CVString(("r" + std::to_string(i)).c_str()), m);
        }
        for (int i = 0; i < kAreas; ++i) {
            auto* a = _tavmo_vi::VNew<sAOIMark>(1, __FILE__, __LINE__);
            a->styleId = kStyle;
            a->x = static_cast<float>(next(kView - 200));
            a->y = static_cast<float>(next(kView - 200));
            a->baseOpacity = 1.0f;
            a->opacityFactor = 1.0f;
            a->name = CVString(("Area " + std::to_string(i)).c_str());
            a->styleLevel = 18;
            a->madeForLevel = 18;
            a->fontSize = 16.0f;
            a->sizeFactor = 1.0f;
            shown->m_vecAoiMark.push_back(a);
        }
    }
    ~Frame() {
        if (layer) layer->Release();
    }

    void Ours() {
        text->beginRender();
        layer->DrawFrame(status, static_cast<DRAW_TYPE>(0));
        layer->DrawFrame(status, static_cast<DRAW_TYPE>(1));
        layer->DrawFrame(status, static_cast<DRAW_TYPE>(2));
        text->issuesCommand(true);
    }

    // Every quad drawn at once: the icon, each glyph of each name.
    void Peer() {
        // The glyph atlases uploaded as the text renderer does.
        text->beginRender();
        text->issuesCommand(true);
        _tavmo_vi::RenderCamera& camera = *engine->m_camera;
        const font_style_t label = StyleOf(style.font, 14, _tavmo_vi::vi_map::GetTextSDFFontSize());
        const font_style_t area = StyleOf(style.font, 16, _tavmo_vi::vi_map::GetWaterMarkSDFFontSize());
        float bb[16], mvp[16];
        auto quad = [&](const std::shared_ptr<_tavmo_vi::RenderTexture>& texture, float x0, float y0, float w,
                        float h, float u0, float v0, float u1, float v1) {
            const _VPointF3 corners[4] = {{x0, y0, 0}, {x0, y0 + h, 0}, {x0 + w, y0 + h, 0}, {x0 + w, y0, 0}};
            const _VPointF2 uv[4] = {{u0, v1}, {u0, v0}, {u1, v0}, {u1, v1}};
            textures->Draw(texture, corners, uv, 4, 1.0f, 0, mvp);
        };
        auto glyphQuads = [&](const std::vector<glyph_info_t*>& glyphs, float x, float y) {
            for (const glyph_info_t* g : glyphs) {
                if (!_tavmo_vi::vi_map::HasGlyph(g) || !g->atlas) continue;
                auto* atlas = static_cast<_tavmo_vi::vi_map::CTextureAtlas*>(g->atlas);
                quad(atlas->texture(), x, y, g->width, g->height, g->left, g->top, g->right, g->bottom);
                x += g->width;
            }
        };
        POSITION pos = shown->m_mapPoiShown.GetStartPosition();
        while (pos) {
            CVString key;
            void* value = nullptr;
            shown->m_mapPoiShown.GetNextAssoc(pos, key, value);
            auto* m = static_cast<sPOIMark*>(value);
            ImageTextrueRes* icon = layer->GetImageFromGroup(m->iconKey);
            camera.getBillBoardMatrix(bb, static_cast<float>(m->position.x), static_cast<float>(m->position.y), 0);
            model.loadMatrixf(bb);
            camera.getBillBoardMVPMatrix(model, mvp);
            if (icon && icon->texture)
                quad(icon->texture, -12, -12, 24, 24, 0, 0, static_cast<float>(icon->width) / icon->textureWidth,
                     static_cast<float>(icon->height) / icon->textureHeight);
            glyphs.clear();
            if (text->findGlyph(label, m->text, glyphs, true)) glyphQuads(glyphs, -30, -40);
        }
        pos = shown->m_mapArcShown.GetStartPosition();
        while (pos) {
            CVString key;
            void* value = nullptr;
            shown->m_mapArcShown.GetNextAssoc(pos, key, value);
            auto* m = static_cast<sArcMark*>(value);
            glyphs.clear();
            if (!text->findGlyph(label, m->text, glyphs, true)) continue;
            for (size_t i = 0; i < glyphs.size() && static_cast<int>(i) < m->glyphPos.GetSize(); ++i) {
                camera.getBillBoardMatrix(bb, m->anchorX + m->glyphPos[static_cast<int>(i)].x,
                                          m->anchorY + m->glyphPos[static_cast<int>(i)].y, 0);
                model.loadMatrixf(bb);
                model.setRotatef(m->glyphAngle[static_cast<int>(i)], 0, 0, 1);
                camera.getBillBoardMVPMatrix(model, mvp);
                glyphQuads({glyphs[i]}, -5, -7);
            }
        }
        for (sAOIMark* a : shown->GetAllAoiMark()) {
            glyphs.clear();
            if (!text->findGlyph(area, a->name, glyphs, true)) continue;
            camera.getBillBoardMatrix(bb, a->x, a->y, 0);
            model.loadMatrixf(bb);
            camera.getBillBoardMVPMatrix(model, mvp);
            glyphQuads(glyphs, -20, -8);
        }
    }

    Style style;
    std::shared_ptr<benchsupport::CountingEngine> engine;
    std::shared_ptr<CTextRenderer> text;
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> textures;
    CPoiMarkLayer* layer = nullptr;
    CPOIData* shown = nullptr;
    CMapStatus status;
    std::vector<glyph_info_t*> glyphs;
    _tavmo_vi::RenderMatrix model;
};

template <bool kOurs>
void Run(benchmark::State& state) {
    Frame frame;
    // Warm-up: textures and queues made, glyph lists at size.
    for (int i = 0; i < 3; ++i) kOurs ? frame.Ours() : frame.Peer();
    frame.engine->counts.Clear();
    const long news = g_news.load();
    long frames = 0;
    for (auto _ : state) {
        kOurs ? frame.Ours() : frame.Peer();
        ++frames;
    }
    if (frames == 0) return;
    state.counters["draws_per_frame"] = static_cast<double>(frame.engine->counts.draws) / frames;
    state.counters["news_per_frame"] = static_cast<double>(g_news.load() - news) / frames;
    if (kOurs) state.counters["budget_us"] = 1000.0;
}

void BM_PoiFrame_Ours(benchmark::State& state) { Run<true>(state); }
void BM_PoiFrame_Peer(benchmark::State& state) { Run<false>(state); }

BENCHMARK(BM_PoiFrame_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PoiFrame_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
