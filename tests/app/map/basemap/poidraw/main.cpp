// The POI mark layer's frame drawing on a 512 x 512 GL surface: placed marks
// of the shown layout (icons, names from the host's text class on the glyph
// worker, GIF frames), road names glyph by glyph and area names, checked on
// the pixels read back; the frame is kept as poi_frame.png when a probe
// fails. Its own program: the Java VM and the GL surface live for the run.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../../../../../bench/support/counting_render.h"
#include "app/map/basemap/vpoimarklayer/PoiMarkLayer.h"
#include "host/GlSurface.h"
#include "host/Image.h"
#include "host/Jvm.h"
#include "support/mapfakes/bare_mapbase.h"
#include "support/vitest/jvm.h"
#include "support/vitest/process_tmp.h"
#include "support/vitest/text.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/image/gif_loader.h"
#include "vi/com/image/vimage.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

using _tavmo_framework::CPOIData;
using _tavmo_framework::CPoiMarkLayer;
using _tavmo_framework::sAOIMark;
using _tavmo_framework::sArcMark;
using _tavmo_framework::sPOIMark;
using _tavmo_vi::CVTestClock;

namespace {

constexpr int kSize = 512;
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kRed = 0xFF0000FFu;  // 0xRRGGBBAA
constexpr uint32_t kBlue = 0x0000FFFFu;
constexpr unsigned kIconStyle = 10;   // 20 x 20 red icon, black font 14
constexpr unsigned kRoadStyle = 20;   // black font 7
constexpr unsigned kPlateStyle = 30;  // nine-patch plate

std::shared_ptr<_tavmo_vi::VImage> Solid(int w, int h, uint8_t r, uint8_t g, uint8_t b) {
    auto image = std::make_shared<_tavmo_vi::VImage>();
    image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, w, h);
    image->AllocPixels();
    auto* p = static_cast<uint8_t*>(image->GetPixels());
    for (int i = 0; i < w * h; ++i) {
        p[i * 4] = r;
        p[i * 4 + 1] = g;
        p[i * 4 + 2] = b;
        p[i * 4 + 3] = 255;
    }
    return image;
}

// A 2-frame 8 x 8 GIF (red, blue), 100 ms a frame; null when gifbuild fails.
std::shared_ptr<_tavmo_vi::GIF_Loader> RedBlueGif() {
    const std::string dir = vitest::ProcessTempDir();
    const std::string text = dir + "/poidraw_rb.gif.txt", gif = dir + "/poidraw_rb.gif";
    {
        std::ofstream out(text);
        out << "screen width 8\nscreen height 8\nscreen background 0\nscreen map\n"
               "rgb 0 0 0 is .\nrgb 255 0 0 is R\nrgb 0 0 255 is B\nend\n\n";
        for (char c : {'R', 'B'}) {
            out << "graphics control\ndisposal mode 1\ndelay 10\nend\n\n"
                   "image\nimage left 0\nimage top 0\nimage bits 8 by 8\n";
            for (int row = 0; row < 8; ++row) out << std::string(8, c) << "\n";
            out << "\n";
        }
    }
    if (std::system(("gifbuild '" + text + "' > '" + gif + "'").c_str()) != 0) return nullptr;
    std::ifstream in(gif, std::ios::binary);
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    _tavmo_vi::GIF_Loader* loader = _tavmo_vi::CreateGifLoader(bytes.data(), static_cast<unsigned>(bytes.size()));
    if (!loader) return nullptr;
    return std::shared_ptr<_tavmo_vi::GIF_Loader>(loader,
                                                  [](_tavmo_vi::GIF_Loader* l) { _tavmo_vi::DestroyGifLoader(l); });
}

class Style : public IVStyleInterface {
public:
    Style() {
        icon.nId = kIconStyle;
        icon.nKind = MAPDIS_ICON;
        icon.strImage = CVString("red");
        plate.nId = kPlateStyle;
        plate.nKind = MAPDIS_ICON;
        plate.strImage = CVString("plate");
        plate.bNinePatch = 1;
        plate.nNine1 = 4;
        plate.nNine2 = 12;
        plate.nNine3 = 4;
        plate.nNine4 = 12;
        font.nKind = MAPDIS_FONT;
        font.nSize = 14;
        font.clrText = 0xFF000000u;
        font.clrHalo = 0;
        road = font;
        road.nSize = 7;
    }
    _tavmo_vi::tagCOLOR4F GetBackGroundColorByLevel(EMAPSCENE, unsigned int) override { return {}; }
    int LoadXml(const CVString&, unsigned char**, EMAPSCENE) override { return 0; }
    bool DecodeImageSize(const CVString&, int&, int&, EMAPSCENE) override { return false; }
    int LoadImage(const CVString&, std::shared_ptr<_tavmo_vi::VImage>& image, EMAPSCENE) override {
        image = Solid(20, 20, 255, 0, 0);
        return 1;
    }
    int LoadGIFImage(tagMapDisGifStyle*, EMAPSCENE) override { return 0; }
    std::shared_ptr<_tavmo_vi::GIF_Loader> GetGifLoader(const CVString&, EMAPSCENE) override { return nullptr; }
    void ReleaseUnusedGIF(EMAPSCENE) override {}
    bool LoadData(const CVString&, std::vector<unsigned char>&) override { return false; }
    void* GetResParam(unsigned int id, unsigned int level, EMAPDISSTYLE kind, EMAPSCENE) override {
        if (answer)
            if (void* record = answer(id, level, kind)) return record;
        if (kind == MAPDIS_ICON && id == kIconStyle) return &icon;
        if (kind == MAPDIS_ICON && id == kPlateStyle) return &plate;
        if (kind == MAPDIS_FONT && id == kRoadStyle) return &road;
        if (kind == MAPDIS_FONT && (id == kIconStyle || id == kPlateStyle)) return &font;
        return nullptr;
    }
    tagMapDisIconStyle icon, plate;
    tagMapDisFontStyle font, road;
    // Asked first when set; null falls back to the records above.
    std::function<void*(unsigned int id, unsigned int level, EMAPDISSTYLE kind)> answer;
};

class FrameMap : public BareMapbase {
public:
    int Update(unsigned int id, unsigned int a1, int) override {
        if (id == 39 && a1 == 102) ++frames;
        return 0;
    }
    int frames = 0;
};

// Records the glyph calls of road names and forwards them.
class RecordingLayer : public CPoiMarkLayer {
public:
    struct Glyph {
        float x, y, angle;
        const _tavmo_vi::vi_map::glyph_info_t* glyph;
    };
    std::vector<Glyph> glyphs;
    // Each name's matrix translation (x, y).
    std::vector<std::array<float, 2>> origins;

protected:
    void RenderArcGlyphs(_tavmo_vi::vi_map::CTextRenderer& text,
                         const _tavmo_vi::vi_map::CTextRenderer::GlyphSpot* spots, size_t count,
                         const _tavmo_vi::vi_map::font_style_t& style, float alpha, const float* matrix,
                         _tavmo_vi::vi_map::CTextRenderer::PlacedSpots* placed) override {
        for (size_t i = 0; i < count; ++i) glyphs.push_back({spots[i].x, spots[i].y, spots[i].angle, spots[i].glyph});
        origins.push_back({matrix[12], matrix[13]});
        CPoiMarkLayer::RenderArcGlyphs(text, spots, count, style, alpha, matrix, placed);
    }
};

struct Gl {
    host::GlSurface surface;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    std::shared_ptr<_tavmo_vi::vi_map::CTextRenderer> text;

    static Gl* Get() {
        static Gl* gl = Open();
        return gl;
    }

private:
    static Gl* Open() {
        if (!vitest::StartEngineJvm()) {
            ADD_FAILURE() << host::JvmError();
            return nullptr;
        }
        _tavmo_vi::vi_map::Init_FontRenderer();
        auto* gl = new Gl;
        std::string error;
        if (!gl->surface.Create(kSize, kSize, &error)) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        gl->engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kSize, kSize);
        if (!gl->engine) return nullptr;
        gl->text = std::make_shared<_tavmo_vi::vi_map::CTextRenderer>();
        gl->text->init(gl->engine);
        return gl;
    }
};

class PoiDraw : public ::testing::Test {
protected:
    void SetUp() override {
        gl = Gl::Get();
        ASSERT_NE(gl, nullptr);
        CVTestClock::Reset();
        CVTestClock::Freeze();
        Flat();
        layer = _tavmo_vi::VNew<RecordingLayer>(1, __FILE__, __LINE__);
        layer->AddRef();
        layer->SetRenderEngine(gl->engine);
        layer->SetRenderers(gl->text, nullptr);
        layer->AttachSytleMan(&style);
        layer->SetMapControl(&map);
        ASSERT_NE(layer->AddImageToGroup(CVString("red"), Solid(20, 20, 255, 0, 0)), nullptr);
        ASSERT_NE(layer->AttachImageToGroup(CVString("red"), Solid(20, 20, 255, 0, 0), false), nullptr);
        status.level = 18.0f;
        status.centerX = 0.0;
        status.centerY = 0.0;
        status.screenRect = CVRect(0, 0, kSize, kSize);
        shown = static_cast<CPOIData*>(layer->DataControl().GetBufferData(DATA_SHOWN));
        ASSERT_NE(shown, nullptr);
        shown->m_fLevel = 18.0f;
    }
    void TearDown() override {
        if (HasFailure() && !frame.rgba.empty()) {
            const char* dir = std::getenv("VI_BINARY_DIR");
            const std::string path = std::string(dir ? dir : ".") + "/poi_frame.png";
            if (host::WritePng(path, frame)) std::printf("frame kept: %s\n", path.c_str());
        }
        if (layer) {
            layer->SetMapControl(nullptr);
            layer->Release();
        }
        CVTestClock::Reset();
    }
    void Flat() {
        gl->engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kSize, kSize, 0.0f, 0.0f, 1.0f, false);
        status.overlooking = 0.0f;
    }
    void Tilted(float tilt) {
        gl->engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kSize, kSize, tilt, 0.0f, 1.0f, false);
        status.overlooking = tilt;
    }

    sPOIMark* Poi(const std::string& key, int x, int y, const char* name, const char* iconKey = "red") {
        auto* m = _tavmo_vi::VNew<sPOIMark>(1, __FILE__, __LINE__);
        m->iconKey = CVString(iconKey);
        m->text = CVString(name);
        m->isSimpleText = 1;
        m->styleId = kIconStyle;
        m->level = 18;
        m->position = _VPoint3{x, y, 0};
        m->flags = sPOIMark::FLAG_PLACED;
        shown->AddMarkRefs(*m);
        shown->m_mapPoiShown.SetAt(CVString(key.c_str()), m);
        return m;
    }
    // A road name: glyphs every step map units from the anchor at angle degrees.
    sArcMark* Road(const std::string& key, float ax, float ay, const char* name, float angle, float step, int flags) {
        auto* m = _tavmo_vi::VNew<sArcMark>(1, __FILE__, __LINE__);
        m->text = CVString(name);
        m->isSimpleText = 1;
        m->styleId = kRoadStyle;
        m->level = 18.0f;
        m->anchorX = ax;
        m->anchorY = ay;
        m->flags = flags;
        const int n = m->text.GetLength();
        const float rad = angle * 3.14159265f / 180.0f;
        for (int i = 0; i < n; ++i) {
            const float d = (i - (n - 1) / 2.0f) * step;
            m->glyphPos.Add(_VPointF3{d * std::cos(rad), d * std::sin(rad), 0.0f});
            m->glyphAngle.Add(angle);
        }
        shown->m_mapArcShown.SetAt(CVString(key.c_str()), m);
        return m;
    }

    // One frame of the given passes, read back top row first.
    void Draw(std::initializer_list<int> types = {1, 2}) {
        std::shared_ptr<_tavmo_vi::Render> render = gl->engine->getRender();
        ASSERT_TRUE(render->beginFrame(_tavmo_vi::eClearAll, 0xFFFFFFFFu, 1.0f, 0));
        gl->text->beginRender();
        for (int t : types) results.push_back(layer->DrawFrame(status, static_cast<DRAW_TYPE>(t)));
        gl->text->endRender();
        render->endFrame();
        std::vector<uint8_t> rows(static_cast<size_t>(kSize) * kSize * 4);
        ASSERT_TRUE(render->getFrameBuffer(0, 0, kSize, kSize, rows.data()));
        frame.width = frame.height = kSize;
        frame.rgba.resize(rows.size());
        for (int y = 0; y < kSize; ++y)
            std::copy_n(&rows[static_cast<size_t>(kSize - 1 - y) * kSize * 4], kSize * 4,
                        &frame.rgba[static_cast<size_t>(y) * kSize * 4]);
    }
    // Frames until the glyph worker has rasterised what they asked for.
    void DrawSettled(std::initializer_list<int> types = {1, 2}) {
        Draw(types);
        _tavmo_vi::vi_map::CTextRenderer::getGlobalQueue().WaitAllTaskFinish();
        Draw(types);
    }
    bool Screen(double x, double y, int& sx, int& sy) {
        float fx = 0, fy = 0;
        if (!gl->engine->m_camera->world2Screen(static_cast<float>(x - status.centerX),
                                                static_cast<float>(y - status.centerY), 0.0f, fx, fy))
            return false;
        sx = static_cast<int>(std::lround(fx));
        sy = static_cast<int>(std::lround(fy));
        return true;
    }
    static bool Ink(uint32_t px) { return host::Red(px) < 160 && host::Green(px) < 160 && host::Blue(px) < 160; }
    bool IsRed(int x, int y, int tolerance = 8) { return host::PixelNear(frame.At(x, y), kRed, tolerance); }
    // Ink pixels inside and outside box [x0, x1) x [y0, y1).
    std::pair<int, int> InkIn(int x0, int y0, int x1, int y1) {
        int in = 0, out = 0;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                if (!Ink(frame.At(x, y))) continue;
                (x >= x0 && x < x1 && y >= y0 && y < y1 ? in : out) += 1;
            }
        return {in, out};
    }

    Gl* gl = nullptr;
    Style style;
    FrameMap map;
    RecordingLayer* layer = nullptr;
    CPOIData* shown = nullptr;
    CMapStatus status;
    host::Image frame;
    std::vector<int> results;
};

// ---------------------------------------------------------------- POI marks

TEST_F(PoiDraw, IconFillsItsBoxAndTheNameLiesBelowItAtHalfTheIconHeight) {
    Poi("p", 40, 30, "Cafe");
    DrawSettled();
    CVTestClock::Advance(300);  // past the fade-in
    Draw();
    int sx = 0, sy = 0;
    ASSERT_TRUE(Screen(40, 30, sx, sy));
    // 20 x 20 icon centred on the point: centre and 2 px inside each edge.
    EXPECT_TRUE(IsRed(sx, sy)) << std::hex << frame.At(sx, sy);
    EXPECT_TRUE(IsRed(sx - 8, sy) && IsRed(sx + 7, sy) && IsRed(sx, sy - 8) && IsRed(sx, sy + 7));
    EXPECT_FALSE(IsRed(sx - 12, sy) || IsRed(sx + 12, sy) || IsRed(sx, sy - 12) || IsRed(sx, sy + 12));
    // The name: below the icon's centre by the gap (10 px) plus its own height.
    const auto ink = InkIn(sx - 40, sy + 10, sx + 40, sy + 10 + 24);
    EXPECT_GT(ink.first, 20) << "the name's ink";
    EXPECT_EQ(ink.second, 0) << "ink outside the name's box";
}

TEST_F(PoiDraw, TheFirstFrameAsksForGlyphsAndDrawsNoTextThenTheNextHasTheInk) {
    sPOIMark* m = Poi("p", 0, 0, "Zyx");
    Draw();
    EXPECT_EQ(InkIn(0, 0, kSize, kSize).first + InkIn(0, 0, kSize, kSize).second, 0);
    EXPECT_EQ(map.frames, 1) << "one frame request";
    int sx = 0, sy = 0;
    ASSERT_TRUE(Screen(0, 0, sx, sy));
    EXPECT_FALSE(IsRed(sx, sy)) << "the mark waits for its glyphs";
    (void)m;
    _tavmo_vi::vi_map::CTextRenderer::getGlobalQueue().WaitAllTaskFinish();
    Draw();  // the mark shows: its fade starts
    CVTestClock::Advance(300);
    Draw();
    EXPECT_GT(InkIn(0, 0, kSize, kSize).first, 10);
    EXPECT_TRUE(IsRed(sx, sy));
}

// The name kept with its label follows what it depends on: the text (also
// changed in place), the font size, the box (text position) and the glyphs'
// atlases (dropped, the glyphs are asked for again; a kept pointer into a
// dropped atlas would be a use after free).
TEST_F(PoiDraw, AKeptNameFollowsItsTextFontBoxAndGlyphs) {
    sPOIMark* m = Poi("p", 0, 0, "Ab");
    DrawSettled();
    CVTestClock::Advance(300);
    Draw();
    int sx = 0, sy = 0;
    ASSERT_TRUE(Screen(0, 0, sx, sy));
    // The extent of the ink: left, top, right, bottom.
    auto extent = [&] {
        int x0 = kSize, y0 = kSize, x1 = -1, y1 = -1;
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x) {
                if (!Ink(frame.At(x, y))) continue;
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
        return std::array<int, 4>{x0, y0, x1, y1};
    };
    const std::array<int, 4> two = extent();
    ASSERT_GE(two[2], two[0]) << "the name's ink";
    EXPECT_GT(two[1], sy) << "below the icon";

    m->text = CVString("Abcdef");
    DrawSettled();
    const std::array<int, 4> six = extent();
    EXPECT_GT(six[2] - six[0], 2 * (two[2] - two[0])) << "the longer text";

    m->text.Edit().SetAt(5, ' ');  // in place, same length: the last glyph has no ink
    DrawSettled();
    const std::array<int, 4> wide = extent();
    EXPECT_LT(wide[2], six[2]) << "the new last glyph";

    style.font.nSize = 28;
    Draw();
    const std::array<int, 4> big = extent();
    EXPECT_GT(big[3] - big[1], (wide[3] - wide[1]) * 3 / 2) << "twice the font size";

    m->textPos = _tavmo_framework::POI_POS_ABOVE;
    Draw();
    EXPECT_LT(extent()[3], sy) << "the name moved above the icon";

    gl->text->clear();  // every atlas, and its glyphs, dropped
    Draw();
    EXPECT_EQ(InkIn(0, 0, kSize, kSize).first, 0) << "the glyphs are asked for again";
    DrawSettled();
    EXPECT_LT(extent()[3], sy);
    EXPECT_GT(InkIn(0, 0, kSize, kSize).first, 10);
}

// The icon entry kept with the label follows the mark's icon key and the
// image group: an entry whose last reference went and was purged must not be
// drawn again (a kept pointer to it would be a use after free), its key's
// new entry is. The same holds for the entry a placed mark's key noted when
// its reference was taken; an entry whose texture is made while the frame
// draws shows in that frame.
TEST_F(PoiDraw, AKeptIconFollowsItsKeyAndTheImageGroup) {
    layer->EnablePOIAnimation(0);
    auto add = [&](const char* key, uint8_t r, uint8_t g, uint8_t b) {
        ASSERT_NE(layer->AddImageToGroup(CVString(key), Solid(20, 20, r, g, b)), nullptr);
        ASSERT_NE(layer->AttachImageToGroup(CVString(key), Solid(20, 20, r, g, b), false), nullptr);
    };
    add("blue", 0, 0, 255);
    sPOIMark* m = Poi("p", 0, 0, "");
    // The mark takes a reference under its key, noting the entry or not.
    auto hold = [&](const char* key, bool note) {
        ImageEntryRef ref;
        ASSERT_NE(layer->AddTextrueToGroup(CVString(key), nullptr, nullptr, EMAPSCENE(0), &ref), nullptr);
        if (note) m->iconKey.NoteEntry(ref);
    };
    int sx = 0, sy = 0;
    ASSERT_TRUE(Screen(0, 0, sx, sy));
    struct Step {
        const char* what;
        std::function<void()> change;
        uint32_t colour;  // 0xRRGGBBAA at the mark
    };
    const Step steps[] = {
        {"the first icon", [] {}, kRed},
        {"drawn again", [] {}, kRed},
        {"the key changed", [&] { m->iconKey = CVString("blue"); }, 0x0000FFFFu},
        {"the entry purged and made again",
         [&] {
             layer->ReleaseTextrueFromGroup(CVString("blue"));
             layer->ReleaseImageRes();
             add("blue", 0, 255, 0);
         },
         0x00FF00FFu},
        {"the key back", [&] { m->iconKey = CVString("red"); }, kRed},
        {"the key noting its entry",
         [&] {
             m->iconKey = CVString("blue");
             hold("blue", true);
         },
         0x00FF00FFu},
        {"drawn again through the noted entry", [] {}, 0x00FF00FFu},
        {"the noted entry purged and made again",
         [&] {
             layer->ReleaseTextrueFromGroup(CVString("blue"));
             layer->ReleaseTextrueFromGroup(CVString("blue"));
             layer->ReleaseImageRes();
             add("blue", 0, 0, 255);
             hold("blue", false);
         },
         0x0000FFFFu},
        {"an entry without texture yet",
         [&] {
             ASSERT_NE(layer->AddImageToGroup(CVString("late"), Solid(20, 20, 0, 255, 0)), nullptr);
             m->iconKey = CVString("late");
             hold("late", true);
         },
         0x00FF00FFu},
    };
    for (const Step& step : steps) {
        step.change();
        Draw();
        EXPECT_TRUE(host::PixelNear(frame.At(sx, sy), step.colour, 8))
            << step.what << ": " << std::hex << frame.At(sx, sy);
    }
}

// An answer the style changes between frames shows in the next frame.
TEST_F(PoiDraw, StyleChangesBetweenFramesShowInTheNext) {
    layer->EnablePOIAnimation(0);
    constexpr unsigned kOtherStyle = 11;
    tagMapDisFontStyle white = style.font;
    white.clrText = 0xFFFFFFFFu;  // no ink on the white frame
    sPOIMark* a = Poi("a", -150, 0, "Ab");
    sPOIMark* b = Poi("b", 0, 0, "Ab");
    sPOIMark* c = Poi("c", 150, 0, "Ab");
    b->styleId = kOtherStyle;
    c->level = 17;
    bool whiteOther = false, whiteAt17 = false, whiteAll = false;
    style.answer = [&](unsigned id, unsigned level, EMAPDISSTYLE kind) -> void* {
        if (kind == MAPDIS_ICON) return id == kOtherStyle ? &style.icon : nullptr;
        if (whiteAll || (whiteOther && id == kOtherStyle) || (whiteAt17 && level == 17)) return &white;
        return id == kOtherStyle ? &style.font : nullptr;
    };
    DrawSettled();
    const struct {
        const char* what;
        std::function<void()> change;
        bool inkA, inkB, inkC;
    } steps[] = {
        {"all black", [] {}, true, true, true},
        {"the other id white", [&] { whiteOther = true; }, true, false, true},
        {"level 17 white", [&] { whiteOther = false, whiteAt17 = true; }, true, true, false},
        {"all white", [&] { whiteAll = true; }, false, false, false},
        {"all black again", [&] { whiteAll = whiteAt17 = false; }, true, true, true},
    };
    for (const auto& step : steps) {
        step.change();
        Draw();
        for (const auto& [mark, ink] : {std::pair{a, step.inkA}, std::pair{b, step.inkB}, std::pair{c, step.inkC}}) {
            int sx = 0, sy = 0;
            ASSERT_TRUE(Screen(mark->position.x, mark->position.y, sx, sy));
            EXPECT_EQ(InkIn(sx - 40, sy, sx + 40, sy + 40).first > 0, ink)
                << step.what << ": the mark at " << mark->position.x;
        }
    }
}

// Each label gets the style records of its own style id and level, with more
// labels in a frame than the frame keeps answers for.
TEST_F(PoiDraw, EachLabelGetsTheStyleRecordsOfItsOwnKey) {
    layer->EnablePOIAnimation(0);
    tagMapDisFontStyle white = style.font;
    white.clrText = 0xFFFFFFFFu;  // no ink on the white frame
    // One label per key, on a 12 x 12 grid: one style id at 72 levels, and
    // 72 style ids at one level.
    constexpr int kSide = 12;
    std::vector<sPOIMark*> marks;
    for (int row = 0; row < kSide; ++row)
        for (int col = 0; col < kSide; ++col) {
            const int n = static_cast<int>(marks.size());
            sPOIMark* m = Poi("m" + std::to_string(n), -220 + col * 40, 230 - row * 40, "A");
            const bool byLevel = n < kSide * kSide / 2;
            m->styleId = byLevel ? 100 : 200 + n;
            m->level = static_cast<uint8_t>(byLevel ? 1 + n : 18);
            marks.push_back(m);
        }
    // Which keys answer the white font: a scatter over ids and levels, or none.
    int pattern = 0;  // 0 none, 1 the scatter, 2 its inverse
    auto isWhite = [&](unsigned id, unsigned level) {
        const bool scatter = ((id * 2654435761u ^ level * 40503u) >> 7 & 1u) != 0;
        return pattern == 0 ? false : pattern == 1 ? scatter : !scatter;
    };
    style.answer = [&](unsigned id, unsigned level, EMAPDISSTYLE kind) -> void* {
        if (kind == MAPDIS_ICON) return &style.icon;
        return isWhite(id, level) ? &white : &style.font;
    };
    DrawSettled();
    for (int step : {1, 2, 0, 2}) {
        pattern = step;
        Draw();
        int wrong = 0;
        for (sPOIMark* m : marks) {
            int sx = 0, sy = 0;
            ASSERT_TRUE(Screen(m->position.x, m->position.y, sx, sy));
            const bool ink = InkIn(sx - 15, sy + 10, sx + 15, sy + 30).first > 0;
            wrong += ink == isWhite(m->styleId, m->level) ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0) << "pattern " << step;
    }
}

TEST_F(PoiDraw, AMarkWhoseIconKeyHasNoEntryDrawsItsNameAloneCentred) {
    Poi("p", 0, 0, "Inn", "missing");
    DrawSettled();
    CVTestClock::Advance(300);
    Draw();
    int sx = 0, sy = 0;
    ASSERT_TRUE(Screen(0, 0, sx, sy));
    const auto ink = InkIn(sx - 30, sy - 12, sx + 30, sy + 12);
    EXPECT_GT(ink.first, 10);
    EXPECT_EQ(ink.second, 0);
    EXPECT_FALSE(IsRed(sx, sy));
}

TEST_F(PoiDraw, AFadeInIsAQuarterAfter100MsAndFullAfter300) {
    Poi("p", 0, 0, "");
    int sx = 0, sy = 0;
    ASSERT_TRUE(Screen(0, 0, sx, sy));
    Draw();
    EXPECT_TRUE(host::PixelNear(frame.At(sx, sy), kWhite, 3)) << "alpha 0 at first";
    CVTestClock::Advance(100);
    Draw();
    // A quarter of red over white.
    EXPECT_TRUE(host::PixelNear(frame.At(sx, sy), 0xFFBFBFFFu, 3)) << std::hex << frame.At(sx, sy);
    CVTestClock::Advance(200);
    Draw();
    EXPECT_TRUE(IsRed(sx, sy, 3)) << std::hex << frame.At(sx, sy);
}

TEST_F(PoiDraw, FadeRecordsOfLabelsNoLongerShownAreDropped) {
    Poi("a", -100, 0, "");
    Poi("b", 100, 0, "");
    Draw({1});
    EXPECT_EQ(layer->m_mapPoiAlpha.GetCount(), 2);
    void* v = nullptr;
    // A record of a key outside the layout goes at the next frame.
    float alpha = 0.0f;
    layer->RunAlphaAnimation(layer->m_mapPoiAlpha, CVString("elsewhere"), alpha, 1);
    Draw({1});
    EXPECT_FALSE(layer->m_mapPoiAlpha.Lookup(CVString("elsewhere"), v));
    EXPECT_EQ(layer->m_mapPoiAlpha.GetCount(), 2);
    Draw({1});
    EXPECT_EQ(layer->m_mapPoiAlpha.GetCount(), 2) << "shown labels keep their records";
    // The next layout holds "b" alone: the record of "a" goes once it shows.
    auto* building = static_cast<CPOIData*>(layer->DataControl().GetBufferData(DATA_BUILDING));
    ASSERT_NE(building, nullptr);
    building->m_fLevel = 18.0f;
    auto* b = _tavmo_vi::VNew<sPOIMark>(1, __FILE__, __LINE__);
    b->iconKey = CVString("red");
    b->styleId = kIconStyle;
    b->level = 18;
    b->position = _VPoint3{100, 0, 0};
    b->flags = sPOIMark::FLAG_PLACED;
    building->AddMarkRefs(*b);
    building->m_mapPoiShown.SetAt(CVString("b"), b);
    layer->DataControl().SwapBuffers();
    Draw({1});
    ASSERT_EQ(layer->DataControl().GetBufferData(DATA_SHOWN), building);
    EXPECT_EQ(layer->m_mapPoiAlpha.GetCount(), 1);
    EXPECT_TRUE(layer->m_mapPoiAlpha.Lookup(CVString("b"), v));
}

// The records kept after a pass are those of the labels of its layout,
// whichever of them it drew: a label off the window keeps its record, a
// record of a key outside the layout goes, also when the pass drew one key
// twice (shown and defeated).
TEST_F(PoiDraw, FadeRecordsFollowTheLayoutWhateverThePassDrew) {
    enum Kind { kShown, kOffWindow, kDefeated, kShownAndDefeated, kRoad };
    struct Label {
        const char* key;
        Kind kind;
    };
    const struct {
        const char* what;
        int pass;
        std::vector<Label> labels;
        std::vector<const char*> byHand;  // records made outside a frame
        std::vector<std::string> kept;
    } cases[] = {
        {"every label drawn, one record stale", 1, {{"a", kShown}, {"b", kShown}}, {"stale"}, {"a", "b"}},
        {"a label off the window", 1, {{"a", kShown}, {"c", kOffWindow}}, {"c", "stale"}, {"a", "c"}},
        {"nothing stale", 1, {{"a", kShown}, {"c", kOffWindow}}, {"c"}, {"a", "c"}},
        {"a defeated label", 1, {{"a", kShown}, {"d", kDefeated}}, {"stale"}, {"a", "d"}},
        {"one key shown and defeated", 1, {{"a", kShownAndDefeated}}, {"stale"}, {"a"}},
        {"road names", 2, {{"r", kRoad}, {"s", kRoad}}, {"stale"}, {"r", "s"}},
    };
    for (const auto& c : cases) {
        shown->Release();
        shown->m_fLevel = 18.0f;
        layer->ReleaseAlphaAnimationValue();
        int at = -150;
        for (const Label& label : c.labels) {
            at += 60;
            if (label.kind == kRoad) {
                Road(label.key, at, 0, "ab", 90.0f, 8.0f, sArcMark::FLAG_FORWARD | sArcMark::FLAG_ALONG);
                continue;
            }
            sPOIMark* m = Poi(label.key, label.kind == kOffWindow ? 5000 : at, 0, "");
            if (label.kind == kDefeated) shown->m_mapPoiShown.RemoveKey(CVString(label.key));
            if (label.kind == kDefeated || label.kind == kShownAndDefeated) {
                sPOIMark* d = m;
                if (label.kind == kShownAndDefeated) {
                    d = _tavmo_vi::VNew<sPOIMark>(1, __FILE__, __LINE__);
                    *d = *m;
                    shown->AddMarkRefs(*d);
                }
                d->flags = sPOIMark::FLAG_DEFEATED;
                shown->m_mapPoiDefeated.SetAt(CVString(label.key), d);
            }
        }
        CVMapStringToPtr& fades = c.pass == 1 ? layer->m_mapPoiAlpha : layer->m_mapArcAlpha;
        DrawSettled({c.pass});
        for (const char* key : c.byHand) {
            float alpha = 0.0f;
            layer->RunAlphaAnimation(fades, CVString(key), alpha, 1);
        }
        Draw({c.pass});
        std::vector<std::string> kept;
        POSITION pos = fades.GetStartPosition();
        while (pos) {
            void* value = nullptr;
            kept.push_back(vitest::Utf8(fades.GetNextAssoc(pos, value)));
        }
        std::sort(kept.begin(), kept.end());
        EXPECT_EQ(kept, c.kept) << c.what;
    }
}

// Labels whose fades started at different times, listed by the next layout
// in another order than their records were made (with a new label among
// them): each one goes on with its own fade.
TEST_F(PoiDraw, EachLabelKeepsItsOwnFadeWhateverOrderTheLayoutListsThemIn) {
    const char* made[] = {"a", "b", "c", "d", "e"};
    std::map<std::string, sPOIMark*> marks;
    int x = -200;
    for (const char* key : made) {
        marks[key] = Poi(key, x += 60, 0, "");
        Draw({1});
        CVTestClock::Advance(35);
    }
    ASSERT_EQ(layer->m_mapPoiAlpha.GetCount(), 5);
    marks["n"] = Poi("n", 0, 100, "");
    const std::vector<std::vector<std::string>> orders = {
        {"d", "n", "b", "a", "e", "c"}, {"a", "b", "c", "d", "e", "n"}, {"e", "d", "c", "b", "a", "n"}};
    for (const auto& order : orders) {
        for (const auto& item : marks) shown->m_mapPoiShown.RemoveKey(CVString(item.first.c_str()));
        for (const std::string& key : order) shown->m_mapPoiShown.SetAt(CVString(key.c_str()), marks[key]);
        CVTestClock::Advance(5);
        Draw({1});
        // The clock stands: stepping a label's own record again gives what
        // the frame drew it with.
        for (const std::string& key : order) {
            float alpha = -1.0f;
            layer->RunAlphaAnimation(layer->m_mapPoiAlpha, CVString(key.c_str()), alpha, 1);
            EXPECT_EQ(marks[key]->alpha.load(), alpha) << key;
        }
        // Earlier fades are further on.
        for (size_t i = 1; i < sizeof made / sizeof made[0]; ++i)
            EXPECT_GT(marks[made[i - 1]]->alpha.load(), marks[made[i]]->alpha.load()) << made[i];
    }
}

TEST_F(PoiDraw, ADefeatedMarkFadesOutAndIsGoneBelowATenth) {
    sPOIMark* m = Poi("p", 0, 0, "");
    Draw();
    CVTestClock::Advance(300);
    Draw();
    int sx = 0, sy = 0;
    ASSERT_TRUE(Screen(0, 0, sx, sy));
    ASSERT_TRUE(IsRed(sx, sy));
    // The next layout defeats it: same key, now in the defeated map.
    shown->m_mapPoiShown.RemoveKey(CVString("p"));
    m->flags = sPOIMark::FLAG_DEFEATED;
    shown->m_mapPoiDefeated.SetAt(CVString("p"), m);
    CVTestClock::Advance(100);
    Draw();
    const uint32_t mid = frame.At(sx, sy);
    EXPECT_FALSE(host::PixelNear(mid, kWhite, 10)) << "still fading";
    EXPECT_FALSE(host::PixelNear(mid, kRed, 10)) << "fading";
    CVTestClock::Advance(300);
    Draw();
    EXPECT_TRUE(host::PixelNear(frame.At(sx, sy), kWhite, 1)) << std::hex << frame.At(sx, sy);
    EXPECT_LT(m->alpha.load(), 0.1f);
}

TEST_F(PoiDraw, AGifShowsItsFramesInTurnThenStopsAskingForFrames) {
    std::shared_ptr<_tavmo_vi::GIF_Loader> gif = RedBlueGif();
    ASSERT_NE(gif, nullptr);
    ASSERT_NE(layer->AddImageToGroup(CVString("gif"), Solid(8, 8, 0, 255, 0)), nullptr);
    sPOIMark* m = Poi("g", 0, 0, "", "gif");
    m->styleId = 40;  // a GIF style: no icon style
    m->isGif = 1;
    m->gifLoader = gif;
    m->iconScale = 2.0f;
    layer->EnablePOIAnimation(0);  // no fade: the frames alone
    int sx = 0, sy = 0;
    ASSERT_TRUE(Screen(0, 0, sx, sy));
    Draw();
    EXPECT_TRUE(IsRed(sx, sy)) << std::hex << frame.At(sx, sy);
    CVTestClock::Advance(100);
    Draw();
    EXPECT_TRUE(host::PixelNear(frame.At(sx, sy), kBlue, 8)) << std::hex << frame.At(sx, sy);
    CVTestClock::Advance(100);
    Draw();
    EXPECT_TRUE(IsRed(sx, sy)) << std::hex << frame.At(sx, sy);
    const int asked = map.frames;
    CVTestClock::Advance(100);
    Draw();
    CVTestClock::Advance(100);
    Draw();
    EXPECT_TRUE(IsRed(sx, sy)) << "it stays";
    EXPECT_EQ(map.frames, asked) << "no more frames asked for";
}

TEST_F(PoiDraw, AGifWithoutFramesUploadsNothingAndAsksForNoFrame) {
    // One frame of data, then none: a loader over a truncated file.
    static const unsigned char kHeaderOnly[] = {'G', 'I', 'F', '8', '9', 'a', 8, 0, 8, 0, 0, 0, 0, ';'};
    _tavmo_vi::GIF_Loader* raw = _tavmo_vi::CreateGifLoader(kHeaderOnly, sizeof(kHeaderOnly));
    if (!raw) GTEST_SKIP() << "the loader refuses a GIF without frames";
    std::shared_ptr<_tavmo_vi::GIF_Loader> gif(raw, [](_tavmo_vi::GIF_Loader* l) { _tavmo_vi::DestroyGifLoader(l); });
    ASSERT_EQ(_tavmo_vi::GifLoaderGetFrameCount(raw), 0u);
    ASSERT_NE(layer->AddImageToGroup(CVString("gif0"), Solid(8, 8, 0, 255, 0)), nullptr);
    sPOIMark* m = Poi("g", 0, 0, "", "gif0");
    m->styleId = 40;
    m->isGif = 1;
    m->gifLoader = gif;
    Draw();
    Draw();
    EXPECT_EQ(map.frames, 0);
    EXPECT_EQ(layer->GIFContextCount(), 0);
    ImageTextrueRes* res = layer->GetImageFromGroup(CVString("gif0"));
    ASSERT_NE(res, nullptr);
    EXPECT_FALSE(res->texture && res->texture->isTextureValid());
}

TEST_F(PoiDraw, AnIconScaleOutOfRangeDrawsTheIconAtImageSize) {
    layer->EnablePOIAnimation(0);
    for (float scale : {12.0f, 0.0f, 2.0f}) {
        sPOIMark* m = Poi("p", 0, 0, "");
        m->iconScale = scale;
        Draw();
        int sx = 0, sy = 0;
        ASSERT_TRUE(Screen(0, 0, sx, sy));
        int w = 0;
        for (int x = 0; x < kSize; ++x) w += IsRed(x, sy) ? 1 : 0;
        EXPECT_NEAR(w, scale == 2.0f ? 40 : 20, 1) << "scale " << scale;
        shown->Release();
        shown->m_fLevel = 18.0f;
    }
}

TEST_F(PoiDraw, AnExtraIconAtPosition3IsNotDrawn) {
    ASSERT_NE(layer->AddImageToGroup(CVString("blue"), Solid(8, 8, 0, 0, 255)), nullptr);
    ASSERT_NE(layer->AttachImageToGroup(CVString("blue"), Solid(8, 8, 0, 0, 255), false), nullptr);
    layer->EnablePOIAnimation(0);
    for (unsigned pos : {2u, 3u}) {
        sPOIMark* m = Poi("p", 0, 0, "");
        m->extraIconStyleId = kIconStyle;
        m->extraIconKey = CVString("blue");
        layer->AddTextrueToGroup(CVString("blue"), nullptr, nullptr, EMAPSCENE(0));
        m->extraIconPos = pos;
        Draw();
        int sx = 0, sy = 0;
        ASSERT_TRUE(Screen(0, 0, sx, sy));
        // Position 2: its far corner on the icon's top-right corner.
        const bool blue = host::PixelNear(frame.At(sx + 6, sy - 6), kBlue, 8);
        EXPECT_EQ(blue, pos == 2) << "position " << pos;
        shown->Release();
        shown->m_fLevel = 18.0f;
    }
}

// ---------------------------------------------------------------- zoom

TEST_F(PoiDraw, ALayoutWaitsWhileTheViewIsNotAtItsLevel) {
    layer->EnablePOIAnimation(0);
    Poi("old", 0, 0, "");
    // A finished layout for 15.0 waiting in the ready buffer.
    auto* building = static_cast<CPOIData*>(layer->DataControl().GetBufferData(DATA_BUILDING));
    ASSERT_NE(building, nullptr);
    building->m_fLevel = 15.0f;
    layer->DataControl().SwapBuffers();
    ASSERT_EQ(layer->DataControl().GetSwapStatus(), 1);
    status.level = 14.2f;
    results.clear();
    Draw({1, 3});
    EXPECT_EQ(layer->DataControl().GetBufferData(DATA_SHOWN), shown) << "the old layout stays";
    EXPECT_EQ(results, (std::vector<int>{1, 1})) << "a swap is pending";
    status.level = 15.0f;
    results.clear();
    Draw({1, 3});
    EXPECT_EQ(layer->DataControl().GetBufferData(DATA_SHOWN), building);
    EXPECT_EQ(results, (std::vector<int>{0, 0}));
}

TEST_F(PoiDraw, ZoomingOutPastTheLayoutReMasksOncePerTenthAndMaskedMarksFade) {
    shown->m_fLevel = 16.0f;
    // Two overlapping marks; the stronger wins the re-mask.
    sPOIMark* strong = Poi("a", 0, 0, "");
    sPOIMark* weak = Poi("b", 4, 0, "");
    for (sPOIMark* m : {strong, weak}) {
        m->maskWidth = 20;
        m->maskHeight = 20;
    }
    strong->rank = 30000;
    weak->rank = 20000;
    // Both shown at the layout's level, then the view zooms out.
    status.level = 16.0f;
    Draw();
    CVTestClock::Advance(300);
    Draw();
    ASSERT_FLOAT_EQ(weak->alpha.load(), 1.0f);
    status.level = 15.5f;
    Draw();
    EXPECT_EQ(layer->m_mapMaskedPoi.GetCount(), 1);
    int masked = 0;
    EXPECT_TRUE(layer->m_mapMaskedPoi.Lookup(CVString("b"), masked));
    // Within the same tenth: no new mask pass (a cleared map stays clear).
    layer->m_mapMaskedPoi.RemoveAll();
    status.level = 15.45f;
    Draw();
    EXPECT_EQ(layer->m_mapMaskedPoi.GetCount(), 0);
    status.level = 15.39f;
    Draw();
    EXPECT_EQ(layer->m_mapMaskedPoi.GetCount(), 1) << "masked again after a tenth";
    // The masked mark fades out instead of vanishing.
    CVTestClock::Advance(100);
    Draw();
    EXPECT_GT(weak->alpha.load(), 0.0f);
    EXPECT_LT(weak->alpha.load(), 1.0f);
    EXPECT_FLOAT_EQ(strong->alpha.load(), 1.0f);
}

TEST_F(PoiDraw, ALayoutMoreThanThreeLevelsAboveDrawsNoPoiAndNoRoadName) {
    layer->EnablePOIAnimation(0);
    shown->m_fLevel = 18.0f;
    Poi("p", 0, 0, "");
    Road("r", 0, -60, "abc", 0.0f, 14.0f, sArcMark::FLAG_FORWARD | sArcMark::FLAG_ALONG);
    status.level = 14.9f;
    DrawSettled();
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) ASSERT_TRUE(host::PixelNear(frame.At(x, y), kWhite, 1)) << x << "," << y;
    EXPECT_TRUE(layer->glyphs.empty());
}

// ---------------------------------------------------------------- road names

TEST_F(PoiDraw, ARoadNamesInkLiesAlongItsRoad) {
    // A diagonal road through (-50, -80) at 30 degrees.
    Road("r", -50, -80, "acorn", 30.0f, 8.0f, sArcMark::FLAG_FORWARD | sArcMark::FLAG_ALONG);
    DrawSettled();
    CVTestClock::Advance(300);
    Draw();
    int ax = 0, ay = 0, bx = 0, by = 0;
    ASSERT_TRUE(Screen(-50, -80, ax, ay));
    ASSERT_TRUE(Screen(-50 + 100 * std::cos(30 * M_PI / 180), -80 + 100 * std::sin(30 * M_PI / 180), bx, by));
    const double len = std::hypot(bx - ax, by - ay);
    int near = 0, far = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            if (!Ink(frame.At(x, y))) continue;
            const double d = std::fabs((bx - ax) * (ay - (y + 0.5)) - (ax - (x + 0.5)) * (by - ay)) / len;
            (d <= 4.0 ? near : far) += 1;
        }
    EXPECT_GT(near, 20);
    EXPECT_EQ(far, 0);
}

TEST_F(PoiDraw, GlyphDirectionsFollowTheRoadBits) {
    struct Case {
        int flags;
        int firstAt;  // glyph 0's position index
        float turn;   // added to the road angle
    };
    const Case cases[] = {
        {sArcMark::FLAG_FORWARD | sArcMark::FLAG_ALONG, 0, 0.0f},
        {sArcMark::FLAG_ALONG, 3, 180.0f},
        {sArcMark::FLAG_FORWARD, 0, 90.0f},
        {0, 3, 270.0f},
    };
    for (const Case& c : cases) {
        sArcMark* m = Road("r", 0, 0, "abcd", 20.0f, 12.0f, c.flags);
        DrawSettled({2});
        layer->glyphs.clear();
        Draw({2});
        ASSERT_EQ(layer->glyphs.size(), 4u) << "flags " << c.flags;
        const _VPointF3 p = m->glyphPos[c.firstAt];
        EXPECT_NEAR(layer->glyphs[0].x, p.x, 1e-3) << "flags " << c.flags;
        EXPECT_NEAR(layer->glyphs[0].y, p.y, 1e-3);
        EXPECT_NEAR(layer->glyphs[0].angle, 20.0f + c.turn, 1e-3);
        shown->m_mapArcShown.RemoveKey(CVString("r"));
        _tavmo_vi::VDelete(m);
    }
}

// A road name's glyphs are spaced by its own layout level against the
// view's level, and placed by the view's level: names of two levels in one
// frame (drawn in the order a, b, c), then the same names after the view's
// level moved, each get their own factors; a name is placed as in a frame
// drawn at the same level before.
TEST_F(PoiDraw, ARoadNamesGlyphSpacingFollowsItsLevelAndTheView) {
    layer->EnablePOIAnimation(0);
    const int along = sArcMark::FLAG_FORWARD | sArcMark::FLAG_ALONG;
    sArcMark* names[3] = {Road("a", -60, 90, "abcd", 0.0f, 12.0f, along), Road("b", -60, 0, "abcd", 0.0f, 12.0f, along),
                          Road("c", -60, -90, "abcd", 0.0f, 12.0f, along)};
    names[1]->level = 17.0f;
    DrawSettled({2});
    std::vector<std::array<float, 2>> after;  // the first frame at 17.5
    for (float view : {18.0f, 17.5f, 17.5f, 18.0f}) {
        status.level = view;
        layer->glyphs.clear();
        layer->origins.clear();
        Draw({2});
        ASSERT_EQ(layer->origins.size(), 3u) << "view " << view;
        if (view == 17.5f) {
            if (after.empty())
                after = layer->origins;
            else
                EXPECT_EQ(layer->origins, after) << "placed as at the level's first frame";
        }
        ASSERT_EQ(layer->glyphs.size(), 12u) << "view " << view;
        for (int n = 0; n < 3; ++n) {
            const sArcMark* m = names[n];
            const float k = static_cast<float>(1.0 / std::pow(2.0, 18.0 - view) *
                                               std::pow(2.0, static_cast<double>(m->level) - view));
            for (int i = 0; i < 4; ++i)
                EXPECT_EQ(layer->glyphs[static_cast<size_t>(n * 4 + i)].x, m->glyphPos[i].x * k)
                    << "view " << view << ", name at " << m->level << ", glyph " << i;
        }
    }
}

// A road name's glyphs, kept with its fade record, follow its text (changed
// in place) and the atlases (dropped, they are asked for again; a kept
// pointer into a dropped atlas would be a use after free).
TEST_F(PoiDraw, ARoadNamesKeptGlyphsFollowItsTextAndTheAtlases) {
    sArcMark* m = Road("r", 0, 0, "abcd", 0.0f, 12.0f, sArcMark::FLAG_FORWARD | sArcMark::FLAG_ALONG);
    DrawSettled({2});
    layer->glyphs.clear();
    Draw({2});
    ASSERT_EQ(layer->glyphs.size(), 4u);
    const std::vector<RecordingLayer::Glyph> before = layer->glyphs;

    m->text.SetAt(1, 'q');
    DrawSettled({2});
    layer->glyphs.clear();
    Draw({2});
    ASSERT_EQ(layer->glyphs.size(), 4u);
    EXPECT_EQ(layer->glyphs[0].glyph, before[0].glyph);
    EXPECT_NE(layer->glyphs[1].glyph, before[1].glyph) << "the new second letter";

    gl->text->clear();
    layer->glyphs.clear();
    Draw({2});
    EXPECT_TRUE(layer->glyphs.empty()) << "the glyphs are asked for again";
    DrawSettled({2});
    EXPECT_EQ(layer->glyphs.size() % 4, 0u);
    EXPECT_FALSE(layer->glyphs.empty());
}

// Glyphs are made per weight and halo width: a kept name whose font changes
// either way is looked up again, in the glyphs of its new font.
TEST_F(PoiDraw, ARoadNamesKeptGlyphsFollowItsFontWeightAndHalo) {
    const struct {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"weight", [&] { style.road.nWeight = 7; }},
        {"halo width", [&] { style.road.nHaloWidth = 3, style.road.clrHalo = 0xFFFFFFFFu; }},
    };
    Road("r", 0, 0, "abcd", 0.0f, 12.0f, sArcMark::FLAG_FORWARD | sArcMark::FLAG_ALONG);
    const tagMapDisFontStyle was = style.road;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        style.road = was;
        DrawSettled({2});
        layer->glyphs.clear();
        Draw({2});
        ASSERT_EQ(layer->glyphs.size(), 4u);
        const std::vector<RecordingLayer::Glyph> before = layer->glyphs;

        c.change();
        DrawSettled({2});
        layer->glyphs.clear();
        Draw({2});
        ASSERT_EQ(layer->glyphs.size(), 4u);
        for (size_t i = 0; i < 4; ++i) EXPECT_NE(layer->glyphs[i].glyph, before[i].glyph) << "glyph " << i;
    }
}

TEST_F(PoiDraw, OnATiltedMapAOneGlyphNameIsNotTurned) {
    Tilted(-40.0f);
    Road("r", 0, 0, "a", 35.0f, 12.0f, sArcMark::FLAG_FORWARD | sArcMark::FLAG_ALONG);
    DrawSettled({2});
    layer->glyphs.clear();
    Draw({2});
    ASSERT_FALSE(layer->glyphs.empty());
    EXPECT_FLOAT_EQ(layer->glyphs.back().angle, 35.0f);
    EXPECT_FLOAT_EQ(layer->glyphs.back().x, 0.0f);
    Flat();
}

TEST_F(PoiDraw, ARoadNameWhoseEndGlyphsAreOffScreenDrawsNothing) {
    // Anchor in the window, both ends beyond the screen's left and right edges.
    Road("r", 0, 0, "abcdefgh", 0.0f, 100.0f, sArcMark::FLAG_FORWARD | sArcMark::FLAG_ALONG);
    DrawSettled({2});
    EXPECT_TRUE(layer->glyphs.empty());
}

TEST_F(PoiDraw, ARoadNameWithoutFontStyleDrawsNothing) {
    sArcMark* m = Road("r", 0, 0, "abc", 0.0f, 12.0f, sArcMark::FLAG_FORWARD | sArcMark::FLAG_ALONG);
    m->styleId = 999;
    DrawSettled({2});
    EXPECT_TRUE(layer->glyphs.empty());
    EXPECT_EQ(InkIn(0, 0, kSize, kSize).first, 0);
}

TEST_F(PoiDraw, APlateGrowsWithItsName) {
    ASSERT_NE(layer->AddImageToGroup(CVString("plate"), Solid(16, 16, 0, 0, 255)), nullptr);
    ASSERT_NE(layer->AttachImageToGroup(CVString("plate"), Solid(16, 16, 0, 0, 255), false), nullptr);
    layer->EnablePOIAnimation(0);
    int widths[2] = {0, 0};
    const char* names[2] = {"A1", "A1 Motorway"};
    for (int i = 0; i < 2; ++i) {
        sArcMark* m = Road("r", 0, 0, names[i], 0.0f, 12.0f, sArcMark::FLAG_FORWARD | sArcMark::FLAG_ALONG);
        m->styleId = kPlateStyle;
        m->iconKey = CVString("plate");
        m->textKey = CVString("plate-text");
        DrawSettled({2});
        int sx = 0, sy = 0;
        ASSERT_TRUE(Screen(0, 0, sx, sy));
        int first = kSize, last = -1;
        for (int x = 0; x < kSize; ++x) {
            if (!host::PixelNear(frame.At(x, sy), kBlue, 8)) continue;
            first = std::min(first, x);
            last = std::max(last, x);
        }
        widths[i] = last - first + 1;
        shown->m_mapArcShown.RemoveKey(CVString("r"));
        _tavmo_vi::VDelete(m);
    }
    EXPECT_GT(widths[0], 16);
    EXPECT_GT(widths[1], widths[0] + 20);
}

// ---------------------------------------------------------------- area names and window

TEST_F(PoiDraw, AnAreaNamesInkLiesInsideItsBound) {
    auto* aoi = _tavmo_vi::VNew<sAOIMark>(1, __FILE__, __LINE__);
    aoi->styleId = kIconStyle;
    aoi->x = 30.0f;
    aoi->y = 40.0f;
    aoi->baseOpacity = 1.0f;
    aoi->opacityFactor = 1.0f;
    aoi->name = CVString("Park");
    aoi->styleLevel = 18;
    aoi->madeForLevel = 18;
    aoi->fontSize = 16.0f;
    aoi->sizeFactor = 1.0f;
    shown->m_vecAoiMark.push_back(aoi);
    DrawSettled({0});
    EXPECT_EQ(results.back(), 1);
    layer->IsNeedLoad(status);  // the status the bound is computed at
    std::vector<_VDPoint> outline;
    ASSERT_EQ(layer->GetAOIBound(aoi, outline), 1);
    int x0 = kSize, y0 = kSize, x1 = 0, y1 = 0;
    for (const _VDPoint& p : outline) {
        int sx = 0, sy = 0;
        ASSERT_TRUE(Screen(p.x, p.y, sx, sy));
        x0 = std::min(x0, sx);
        y0 = std::min(y0, sy);
        x1 = std::max(x1, sx);
        y1 = std::max(y1, sy);
    }
    const auto ink = InkIn(x0 - 1, y0 - 1, x1 + 2, y1 + 2);
    EXPECT_GT(ink.first, 10);
    EXPECT_EQ(ink.second, 0);
}

TEST_F(PoiDraw, TheWindowWidensBy32PixelsOncePoisWereDrawn) {
    gl->engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kSize, kSize, 0.0f, 0.0f, 1.0f, false);
    double wx = 0, wy = 0;
    ASSERT_TRUE(gl->engine->m_camera->screen2World(-20, kSize / 2, wx, wy));
    EXPECT_EQ(layer->PtInWindow(static_cast<float>(wx), static_cast<float>(wy), 0.0f, status), 0);
    Poi("p", 0, 0, "");
    Draw();
    EXPECT_EQ(layer->PtInWindow(static_cast<float>(wx), static_cast<float>(wy), 0.0f, status), 1);
    ASSERT_TRUE(gl->engine->m_camera->screen2World(-40, kSize / 2, wx, wy));
    EXPECT_EQ(layer->PtInWindow(static_cast<float>(wx), static_cast<float>(wy), 0.0f, status), 0);
}

// The window test projects a point as the camera does: points about the
// window's edges, on flat, tilted and turned views, fall on the side the
// camera's own projection puts them.
TEST_F(PoiDraw, TheWindowTestProjectsAsTheCamera) {
    struct View {
        float tilt, rotation;
    };
    for (const View v : {View{0, 0}, View{45, 0}, View{30, 35}}) {
        _tavmo_vi::RenderCamera& camera = *gl->engine->m_camera;
        camera.setCameraParams(_VPointF2{0.0f, 0.0f}, kSize, kSize, v.tilt, v.rotation, 1.0f, false);
        int inside = 0, outside = 0;
        for (int edge : {0, kSize}) {
            for (int along = 0; along < kSize; along += 37) {
                for (int off = -2; off <= 1; ++off) {
                    for (int axis = 0; axis < 2; ++axis) {
                        const int px = axis == 0 ? edge + off : along, py = axis == 0 ? along : edge + off;
                        double wx = 0, wy = 0;
                        ASSERT_TRUE(camera.screen2World(px, py, wx, wy));
                        for (double d : {-0.3, 0.0, 0.3}) {
                            const float x = static_cast<float>(wx + d), y = static_cast<float>(wy - d);
                            float sx = 0, sy = 0;
                            const bool seen = camera.world2Screen(x, y, 0.0f, sx, sy) &&
                                              status.screenRect.PtInRect(static_cast<int>(std::lround(sx)),
                                                                         static_cast<int>(std::lround(sy)));
                            EXPECT_EQ(layer->PtInWindow(x, y, 0.0f, status), seen ? 1 : 0)
                                << "tilt " << v.tilt << ", rotation " << v.rotation << ", at " << px << ", " << py;
                            (seen ? inside : outside) += 1;
                        }
                    }
                }
            }
        }
        EXPECT_GT(inside, 0);
        EXPECT_GT(outside, 0);
    }
}

TEST_F(PoiDraw, AHiddenLayerOrAMissingEngineDrawsNothing) {
    Poi("p", 0, 0, "");
    layer->Show(0);
    results.clear();
    Draw({1});
    EXPECT_EQ(results, std::vector<int>{0});
    layer->Show(1);
}

TEST_F(PoiDraw, IconsFollowTheLayerToAnotherRenderEngineAndBack) {
    Poi("p", 0, 0, "");
    DrawSettled({1});
    CVTestClock::Advance(300);  // past the fade-in
    int sx = 0, sy = 0;
    ASSERT_TRUE(Screen(0, 0, sx, sy));
    Draw({1});
    ASSERT_TRUE(IsRed(sx, sy));

    // A new surface brings another engine: the icons are drawn by it alone,
    // in states it made.
    struct Engine : benchsupport::CountingEngine {
        std::shared_ptr<_tavmo_vi::PiplineState> createRenderPipelineWithDescriptor(
            const _tavmo_vi::RenderPiplineDescriptor& d) override {
            ++pipelines;
            return CountingEngine::createRenderPipelineWithDescriptor(d);
        }
        int pipelines = 0;
    };
    auto other = std::make_shared<Engine>();
    other->m_camera = gl->engine->m_camera;
    layer->SetRenderEngine(other);
    Draw({1});
    EXPECT_GT(other->counts.draws, 0);
    EXPECT_GT(other->pipelines, 0);
    EXPECT_FALSE(IsRed(sx, sy));

    // And back: the states are the first engine's again.
    const long draws = other->counts.draws;
    layer->SetRenderEngine(gl->engine);
    Draw({1});
    EXPECT_EQ(other->counts.draws, draws);
    EXPECT_TRUE(IsRed(sx, sy));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
