// Layout, atlas handling and drawing of the text renderer; glyphs come from
// synthetic bitmaps or from the host's text class on the glyph worker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "host/Jvm.h"
#include "support/vitest/jvm.h"
#include "vi/com/gdi/zgl/text/text_renderer.h"
#include "vi/com/render/quads/quad_fixture.h"
#include "vi/com/render/render_math.h"
#include "vi/vos/VMem.h"

namespace {

using namespace _tavmo_vi;
using namespace _tavmo_vi::vi_map;

const char kDrawAlpha[] = "vi/com/gdi/zgl/android/java/EnvDrawText.drawTextAlpha";
const char kRaster[] = "vi/com/gdi/zgl/android/java/EnvDrawText.raster";
const float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

class RecordingQueue : public CRenderQueue {
public:
    void issuesCommand(bool force) override { flushes.push_back(force); }
    void reset() override { ++resets; }
    std::vector<bool> flushes;
    int resets = 0;
};

font_style_t Style(unsigned char size, unsigned char weight = 0) {
    font_style_t style;
    style.fontSize = size;
    style.fontWeight = weight;
    style.sdfBaseSize = 50;
    style.textColor = 0xFFFFFFFFu;
    return style;
}

class TextRender : public quadtest::QuadTest {
protected:
    static void SetUpTestSuite() { ASSERT_NE(vitest::StartEngineJvm(), nullptr) << host::JvmError(); }

    void SetUp() override {
        QuadTest::SetUp();
        Init_FontRenderer();
        host::fake::Reset();
        text.init(engine);
        Clear();
    }
    void TearDown() override {
        CTextRenderer::getGlobalQueue().WaitAllTaskFinish();
        JNIEnv* env = host::CurrentEnv();
        ASSERT_NE(env, nullptr);
        EXPECT_EQ(host::TakeJavaException(env), "");
        host::fake::Reset();
        QuadTest::TearDown();
    }

    // A glyph record cached under the style from a synthetic w x h bitmap.
    glyph_info_t* Synthetic(const font_style_t& style, unsigned short character, int w, int h) {
        unsigned char* bitmap = static_cast<unsigned char*>(CVMem::Allocate(static_cast<size_t>(w) * h, __FILE__, __LINE__));
        std::memset(bitmap, 255, static_cast<size_t>(w) * h);
        glyph_info_t* glyph = static_cast<glyph_info_t*>(std::calloc(1, sizeof(glyph_info_t)));
        glyph->width = static_cast<unsigned short>(w);
        glyph->height = static_cast<unsigned short>(h);
        EXPECT_TRUE(text.cacheGlyph(style, character, bitmap, glyph, true));
        return glyph;
    }

    // Harvests until the glyphs of the text are ready (a few frames at most).
    std::vector<glyph_info_t*> Ready(const font_style_t& style, const CVString& s) {
        std::vector<glyph_info_t*> glyphs;
        for (int frame = 0; frame < 3; ++frame) {
            text.beginRender();
            glyphs.clear();
            if (text.findGlyph(style, s, glyphs, true)) return glyphs;
            CTextRenderer::getGlobalQueue().WaitAllTaskFinish();
        }
        ADD_FAILURE() << "glyphs never became ready";
        return {};
    }

    // The top-left corner of queued quad k of the atlas.
    static std::pair<float, float> Corner(const CTextureAtlas* atlas, int k) {
        return {atlas->positions()[static_cast<size_t>(k) * 12], atlas->positions()[static_cast<size_t>(k) * 12 + 1]};
    }

    // Ink pixels inside and outside a rectangle (pixels, y up), with a margin of tolerance.
    std::pair<int, int> Ink(float x0, float y0, float x1, float y1) {
        const std::vector<uint8_t> frame = Frame();
        int inside = 0, outside = 0;
        for (int y = 0; y < gltest::kSize; ++y)
            for (int x = 0; x < gltest::kSize; ++x) {
                if (frame[(static_cast<size_t>(y) * gltest::kSize + x) * 4] < 128) continue;
                const bool in = x + 0.5f >= x0 - 1 && x + 0.5f <= x1 + 1 && y + 0.5f >= y0 - 1 && y + 0.5f <= y1 + 1;
                (in ? inside : outside) += 1;
            }
        return {inside, outside};
    }

    CTextRenderer text;
};

TEST_F(TextRender, LinesAlignInTheirBoxAndCentreGlyphsVertically) {
    const font_style_t style = Style(50);
    glyph_info_t* a = Synthetic(style, 'a', 20, 20);
    glyph_info_t* b = Synthetic(style, 'b', 20, 10);
    CTextureAtlas* atlas = text.alphaAtlases()[0];
    struct Case {
        TextAlignedType align;
        float right;
        float firstX;
    };
    const Case cases[] = {
        {eTextAlignCenter, 110, 40}, {eTextAlignRight, 110, 70}, {eTextAlignLeft, 110, 10}, {eTextAlignCenter, 40, 10}};
    for (const Case& c : cases) {
        text.reset();
        const std::vector<glyph_info_t*> glyphs = {a, b};
        EXPECT_FLOAT_EQ(text.renderLine(glyphs, c.align, style, 0, 2, 10, 100, c.right, 0, 1.0f, kIdentity), 20.0f);
        ASSERT_EQ(atlas->quadCount(), 2);
        EXPECT_FLOAT_EQ(Corner(atlas, 0).first, c.firstX) << "align " << c.align << " right " << c.right;
        EXPECT_FLOAT_EQ(Corner(atlas, 1).first, c.firstX + 20);
        EXPECT_FLOAT_EQ(Corner(atlas, 0).second, 100);
        EXPECT_FLOAT_EQ(Corner(atlas, 1).second, 95) << "half as tall: a quarter of the line lower";
    }

    // Size 25 at base 50 halves sizes and advances.
    text.reset();
    const font_style_t half = Style(25);
    text.renderLine({a, a}, eTextAlignLeft, half, 0, 2, 0, 100, 200, 0, 1.0f, kIdentity);
    EXPECT_FLOAT_EQ(Corner(atlas, 1).first, 10);
    EXPECT_FLOAT_EQ(atlas->positions()[4], 90) << "bottom of the first glyph";

    // Lines under top 100 of heights 20 and 18 (one pixel apart); an empty line is a gap.
    glyph_info_t* c18 = Synthetic(style, 'c', 20, 18);
    struct Lines {
        std::vector<glyph_info_t*> glyphs;
        std::vector<float> tops;
    };
    const Lines lines[] = {
        {{a, kGlyphLineBreak, c18}, {100, 79}},
        {{kGlyphLineBreak, a}, {99}},
        {{a, kGlyphLineBreak, kGlyphLineBreak, c18}, {100, 78}},
        {{a, nullptr, kGlyphLineBreak}, {100}},
    };
    for (const Lines& l : lines) {
        text.reset();
        text.render(l.glyphs, eTextAlignLeft, style, 0, 0, 200, 100, 1.0f, kIdentity);
        ASSERT_EQ(atlas->quadCount(), static_cast<int>(l.tops.size()));
        for (size_t k = 0; k < l.tops.size(); ++k) EXPECT_FLOAT_EQ(Corner(atlas, static_cast<int>(k)).second, l.tops[k]);
    }
    text.reset();
}

TEST_F(TextRender, QuadColoursAndBorderWidthsFollowTheStyle) {
    font_style_t style = Style(50, 2);
    style.textColor = 0x800000FFu;
    style.haloColor = 0xFF00FF00u;
    style.haloWidth = 3;
    glyph_info_t* a = Synthetic(style, 'a', 20, 20);
    text.renderLine({a}, eTextAlignLeft, style, 0, 1, 0, 50, 100, 0, 0.5f, kIdentity);
    CTextureAtlas* atlas = text.alphaAtlases()[0];
    EXPECT_EQ(atlas->colours()[0], 0x400000FFu);
    EXPECT_EQ(atlas->borderColours()[0], 0x7F00FF00u);
    EXPECT_FLOAT_EQ(atlas->borderWidths()[0], 3.0f / 30.0f) << "halo over the width of '!' at 50";
    AlphaDrawStyle draw;
    style.haloColor = 0x0000FF00u;
    ASSERT_TRUE(GetDrawFontStyle(style, draw));
    EXPECT_EQ(draw.borderWidth, 0.0f) << "a transparent halo has no width";
    text.reset();
}

TEST_F(TextRender, EachRunTakesTheColoursAndHaloOfItsOwnStyle) {
    font_style_t base = Style(50, 2);
    base.textColor = 0xFF0000FFu;
    base.haloColor = 0xFF00FF00u;
    base.haloWidth = 3;
    glyph_info_t* a = Synthetic(base, 'a', 20, 20);
    auto with = [&base](void (*change)(font_style_t&)) {
        font_style_t s = base;
        change(s);
        return s;
    };
    // Runs in this order: a style equal to the previous one but for one field
    // must not reuse the previous colours.
    const struct {
        const char* name;
        font_style_t style;
    } runs[] = {
        {"first", base},
        {"text colour", with([](font_style_t& s) { s.textColor = 0xFFFF0000u; })},
        {"halo colour", with([](font_style_t& s) { s.haloColor = 0xFF0000FFu; })},
        {"halo width", with([](font_style_t& s) { s.haloWidth = 6; })},
        {"weight", with([](font_style_t& s) { s.fontWeight = 5; })},
        {"transparent halo", with([](font_style_t& s) { s.haloColor = 0x0000FF00u; })},
        {"first again", base},
    };
    CTextureAtlas* atlas = text.alphaAtlases()[0];
    size_t k = 0;
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        text.renderLine({a}, eTextAlignLeft, run.style, 0, 1, 0, 50, 100, 0, 1.0f, kIdentity);
        ASSERT_EQ(atlas->quadCount(), static_cast<int>(k + 1));
        AlphaDrawStyle want;
        ASSERT_TRUE(GetDrawFontStyle(run.style, want));
        for (size_t v = 0; v < 4; ++v) {
            EXPECT_EQ(atlas->colours()[k * 4 + v], want.textColor);
            EXPECT_EQ(atlas->borderColours()[k * 4 + v], want.borderColor);
            EXPECT_FLOAT_EQ(atlas->borderWidths()[k * 4 + v], want.borderWidth);
        }
        ++k;
    }
    text.reset();
}

TEST_F(TextRender, AGlyphIsMovedThenTurnedAboutItsCentre) {
    const font_style_t style = Style(50);
    glyph_info_t* a = Synthetic(style, 'a', 20, 10);
    float matrix[16];
    std::memcpy(matrix, kIdentity, sizeof matrix);
    matrix[12] = 100.0f;  // the caller's own move
    text.render(a, style, 30, 40, 90, 1.0f, matrix);
    CTextureAtlas* atlas = text.alphaAtlases()[0];
    ASSERT_EQ(atlas->quadCount(), 1);
    // Corners (-10, 5), (-10, -5), (10, -5), (10, 5) turned a quarter
    // counter-clockwise about (130, 40).
    const float want[4][2] = {{125, 30}, {135, 30}, {135, 50}, {125, 50}};
    for (int v = 0; v < 4; ++v) {
        EXPECT_NEAR(atlas->positions()[static_cast<size_t>(v) * 3], want[v][0], 1e-4) << v;
        EXPECT_NEAR(atlas->positions()[static_cast<size_t>(v) * 3 + 1], want[v][1], 1e-4) << v;
        EXPECT_EQ(atlas->positions()[static_cast<size_t>(v) * 3 + 2], 0.0f) << v;
    }
    // Texture corners in the same order: left top, left bottom, right bottom, right top.
    const float uv[8] = {a->left, a->top, a->left, a->bottom, a->right, a->bottom, a->right, a->top};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(atlas->texCoords()[static_cast<size_t>(i)], uv[i]) << i;

    // Runs of turns, repeated and changed, each exactly as the matrix
    // helpers turn (the renderer keeps the last turn's cosine and sine).
    const float turns[] = {90, 90, 33.5f, 33.5f, -120, 90, 0, 0, 33.5f};
    for (float turn : turns) {
        text.reset();
        text.render(a, style, 30, 40, turn, 1.0f, matrix);
        float M[16];
        std::memcpy(M, matrix, sizeof M);
        mtxTranslateApply(M, 30, 40, 0);
        mtxRotateApply(M, turn, 0, 0, 1);
        const float corner[2] = {-10, 5};  // the first corner
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(atlas->positions()[static_cast<size_t>(r)], M[r] * corner[0] + M[4 + r] * corner[1] + M[12 + r])
                << "turn " << turn;
    }
    text.reset();
}

TEST_F(TextRender, EachSingleGlyphTakesTheColoursAndSizeOfItsOwnStyleAndAlpha) {
    font_style_t base = Style(50, 2);
    base.textColor = 0xC0FF0000u;
    base.haloColor = 0xFF00FF00u;
    base.haloWidth = 3;
    glyph_info_t* a = Synthetic(base, 'a', 20, 10);
    auto scaled = [](unsigned colour, float alpha) {
        const unsigned a = static_cast<unsigned>(static_cast<int>(static_cast<float>(colour >> 24) * alpha)) & 0xFFu;
        return (colour & 0xFFFFFFu) | a << 24;
    };
    // Glyphs in this order, each changing one thing of the one before (the
    // style of a row without a change is the one before's): none may take
    // the colours or size of the one before.
    const struct {
        const char* name;
        void (*change)(font_style_t&);
        float alpha;
    } steps[] = {
        {"first", nullptr, 1.0f},
        {"same again", nullptr, 1.0f},
        {"alpha", nullptr, 0.5f},
        {"alpha back", nullptr, 1.0f},
        {"font size", [](font_style_t& s) { s.fontSize = 25; }, 1.0f},
        {"base size", [](font_style_t& s) { s.sdfBaseSize = 100; }, 1.0f},
        {"text colour", [](font_style_t& s) { s.textColor = 0x80000000u; }, 1.0f},
        {"halo colour", [](font_style_t& s) { s.haloColor = 0x400000FFu; }, 1.0f},
        {"halo width", [](font_style_t& s) { s.haloWidth = 6; }, 1.0f},
        {"weight", [](font_style_t& s) { s.fontWeight = 5; }, 1.0f},
        {"transparent halo", [](font_style_t& s) { s.haloColor = 0x0000FF00u; }, 1.0f},
        {"alpha again", nullptr, 0.25f},
    };
    struct Run {
        const char* name;
        font_style_t style;
        float alpha;
    };
    std::vector<Run> runs;
    font_style_t style = base;
    for (const auto& step : steps) {
        if (step.change) step.change(style);
        runs.push_back({step.name, style, step.alpha});
    }
    runs.push_back({"first again", base, 1.0f});
    CTextureAtlas* atlas = text.alphaAtlases()[0];
    for (const auto& run : runs) {
        SCOPED_TRACE(run.name);
        text.reset();
        text.render(a, run.style, 0, 0, 0, run.alpha, kIdentity);
        ASSERT_EQ(atlas->quadCount(), 1);
        AlphaDrawStyle want;
        ASSERT_TRUE(GetDrawFontStyle(run.style, want));
        for (size_t v = 0; v < 4; ++v) {
            EXPECT_EQ(atlas->colours()[v], scaled(want.textColor, run.alpha));
            EXPECT_EQ(atlas->borderColours()[v], scaled(want.borderColor, run.alpha));
            EXPECT_FLOAT_EQ(atlas->borderWidths()[v], want.borderWidth);
        }
        // Corners (-w/2, h/2) and (w/2, -h/2) of the glyph at the style's scale.
        const float s = static_cast<float>(run.style.fontSize) / run.style.sdfBaseSize;
        EXPECT_FLOAT_EQ(atlas->positions()[0], -10 * s);
        EXPECT_FLOAT_EQ(atlas->positions()[1], 5 * s);
        EXPECT_FLOAT_EQ(atlas->positions()[6], 10 * s);
        EXPECT_FLOAT_EQ(atlas->positions()[7], -5 * s);
    }
    text.reset();
}

TEST_F(TextRender, AFullAtlasDrawsAtOnceAfterFlushingTheDependencies) {
    const font_style_t style = Style(50);
    glyph_info_t* a = Synthetic(style, 'a', 4, 4);
    RecordingQueue icons;
    ASSERT_TRUE(text.registerDependency(&icons));
    EXPECT_FALSE(text.registerDependency(&icons));
    CTextureAtlas* atlas = text.alphaAtlases()[0];
    for (int i = 0; i < CTextRenderer::kQuadCapacity - 1; ++i) text.render(a, style, 10, 10, 0, 1.0f, kIdentity);
    EXPECT_EQ(atlas->quadCount(), CTextRenderer::kQuadCapacity - 1);
    EXPECT_TRUE(icons.flushes.empty());
    text.render(a, style, 10, 10, 0, 1.0f, kIdentity);
    EXPECT_EQ(atlas->quadCount(), 0);
    EXPECT_EQ(icons.flushes, std::vector<bool>{true});
    text.reset();
    EXPECT_EQ(icons.resets, 1);
    EXPECT_TRUE(text.unregisterDependency(&icons));
}

TEST_F(TextRender, BeginRenderKeepsTheSixNewestAlphaAtlasesAndDropsTheirGlyphs) {
    const font_style_t style = Style(50);
    // Each glyph fills a 2048 x 512 atlas of its own; the first atlas stays empty.
    for (unsigned short c = 'a'; c < 'a' + 7; ++c) Synthetic(style, c, 2000, 500);
    ASSERT_EQ(text.alphaAtlases().size(), 8u);
    text.beginRender();
    EXPECT_EQ(text.alphaAtlases().size(), 6u);
    std::vector<glyph_info_t*> glyphs;
    EXPECT_TRUE(text.findGlyph(style, CVString("bcdefg"), glyphs, false));
    glyphs.clear();
    EXPECT_FALSE(text.findGlyph(style, CVString("a"), glyphs, true)) << "its atlas was dropped";
    EXPECT_EQ(text.pendingGenerators(), 1u);
    CTextRenderer::getGlobalQueue().WaitAllTaskFinish();
    text.beginRender();
    glyphs.clear();
    EXPECT_TRUE(text.findGlyph(style, CVString("a"), glyphs, false)) << "generated again";
    text.clear();
    EXPECT_TRUE(text.alphaAtlases().empty());
}

TEST_F(TextRender, LaidOutQuadsQueueWhatRenderQueues) {
    // A visible halo: every colour and width array holds what counts.
    font_style_t style = Style(25, 2);
    style.haloColor = 0xFF00FF00u;
    style.haloWidth = 3;
    glyph_info_t* a = Synthetic(style, 'a', 20, 20);
    glyph_info_t* b = Synthetic(style, 'b', 14, 10);
    glyph_info_t* c = Synthetic(style, 'c', 30, 18);
    // A glyph too wide for the first atlas: it opens a second one.
    glyph_info_t* d = Synthetic(style, 'd', 1500, 400);
    ASSERT_NE(d->atlas, a->atlas);
    // A turned and moved matrix, so that every corner term counts.
    const float M[16] = {0.8f, 0.6f, 0, 0, -0.6f, 0.8f, 0, 0, 0, 0, 1, 0, 12.5f, -7.25f, 3, 1};
    struct Case {
        std::vector<glyph_info_t*> glyphs;
        TextAlignedType align;
        float left, right, top;
    };
    const Case cases[] = {
        {{a, b, c}, eTextAlignCenter, -40, 40, 12},
        {{a, kGlyphLineBreak, b, c}, eTextAlignRight, 5, 90, 30},
        {{a, nullptr, c, kGlyphLineBreak, kGlyphLineBreak, b}, eTextAlignLeft, -3, 7, 0},
        // Atlases in turn: the first atlas, the second, the first again.
        {{a, b, d, c}, eTextAlignCenter, -900, 900, 40},
    };
    CTextureAtlas* atlas = text.alphaAtlases()[0];
    // What the atlases hold: every vertex array over their queued quads.
    using Held = std::tuple<std::vector<float>, std::vector<float>, std::vector<uint32_t>, std::vector<uint32_t>,
                            std::vector<float>>;
    auto held = [&] {
        std::vector<Held> all;
        for (CTextureAtlas* in : text.alphaAtlases()) {
            const size_t n = static_cast<size_t>(in->quadCount());
            all.emplace_back(std::vector<float>(in->positions().begin(), in->positions().begin() + n * 12),
                             std::vector<float>(in->texCoords().begin(), in->texCoords().begin() + n * 8),
                             std::vector<uint32_t>(in->colours().begin(), in->colours().begin() + n * 4),
                             std::vector<uint32_t>(in->borderColours().begin(), in->borderColours().begin() + n * 4),
                             std::vector<float>(in->borderWidths().begin(), in->borderWidths().begin() + n * 4));
        }
        return all;
    };
    // Quads queued before, up to two short of a full atlas: the text's quads
    // then fill it, it draws, and the rest start it again.
    for (int before : {0, CTextRenderer::kQuadCapacity - 2}) {
    for (const Case& k : cases) {
        auto queue = [&](auto&& draw) {
            text.reset();
            for (int i = 0; i < before; ++i) text.render(b, style, 0, 0, 0, 1.0f, kIdentity);
            draw();
        };
        queue([&] { text.render(k.glyphs, k.align, style, k.left, 0, k.right, k.top, 0.5f, M); });
        const auto want = held();
        std::vector<CTextRenderer::GlyphQuad> quads;
        text.layout(k.glyphs, k.align, style, k.left, k.right, k.top, quads);
        // The first atlas drew once it was full: it holds the quads after that.
        size_t first = static_cast<size_t>(before);
        for (const auto& q : quads) first += q.atlas == atlas ? 1 : 0;
        const size_t capacity = static_cast<size_t>(CTextRenderer::kQuadCapacity);
        ASSERT_EQ(std::get<0>(want[0]).size(), 12 * (first >= capacity ? first - capacity : first));
        // Put under the matrix at once, or placed: for another matrix of
        // the same linear part first, then moved to this one.
        CTextRenderer::PlacedQuads placed;
        float moved[16];
        std::copy(M, M + 16, moved);
        moved[12] += 100.0f;
        moved[14] -= 2.0f;
        for (int pass = 0; pass < 3; ++pass) {
            if (pass == 0) queue([&] { text.renderQuads(quads.data(), quads.size(), style, 0.5f, M); });
            if (pass == 1) queue([&] { text.renderQuads(quads.data(), quads.size(), style, 0.5f, moved, &placed); });
            if (pass == 2) queue([&] { text.renderQuads(quads.data(), quads.size(), style, 0.5f, M, &placed); });
            if (pass == 1) continue;
            EXPECT_TRUE(held() == want) << "pass " << pass << ", " << before << " before";
        }
        // A turned matrix places them anew.
        float turned[16];
        std::copy(M, M + 16, turned);
        turned[0] = 0.6f, turned[1] = 0.8f, turned[4] = -0.8f, turned[5] = 0.6f;
        queue([&] { text.renderQuads(quads.data(), quads.size(), style, 0.5f, turned); });
        const auto direct = held();
        queue([&] { text.renderQuads(quads.data(), quads.size(), style, 0.5f, turned, &placed); });
        EXPECT_TRUE(held() == direct) << before << " before";
    }
    }
    text.reset();
}

// Spots placed once and then only moved queue what render() of each glyph
// queues: after each change below (kept from one step to the next), the
// placed spots and the glyph-by-glyph calls leave the same vertices in the
// atlas and flush the same way, with an empty atlas or one two quads short
// of full.
TEST_F(TextRender, PlacedSpotsQueueWhatSingleGlyphsQueue) {
    RecordingQueue icons;
    ASSERT_TRUE(text.registerDependency(&icons));
    // Spots with gaps (no glyph, no atlas), all from one atlas, or from
    // atlases in turn.
    for (const char* set : {"with gaps", "one atlas", "atlases in turn"}) {
        SCOPED_TRACE(set);
        text.clear();
        text.init(engine);
        font_style_t style = Style(25, 2);
        style.haloColor = 0xFF00FF00u;
        style.haloWidth = 3;
        glyph_info_t* a = Synthetic(style, 'a', 20, 20);
        glyph_info_t* b = Synthetic(style, 'b', 14, 10);
        glyph_info_t* c = Synthetic(style, 'c', 30, 18);
        // Records of the test's own: one in the atlas by hand (it outlives the
        // atlas), one in none (nothing drawn).
        glyph_info_t own{};
        own.width = 12;
        own.height = 8;
        own.left = 0.125f, own.top = 0.25f, own.right = 0.1875f, own.bottom = 0.3125f;
        own.atlas = text.alphaAtlases()[0];
        glyph_info_t stray{};
        stray.width = 6;
        stray.height = 6;
        // A turned and moved matrix, so that every term counts.
        float M[16] = {0.8f, 0.6f, 0, 0, -0.6f, 0.8f, 0, 0, 0, 0, 1, 0, 12.5f, -7.25f, 3, 1};
        float alpha = 0.5f;
        std::vector<CTextRenderer::GlyphSpot> spots = {{a, 3.5f, -2.25f, 17.0f}, {b, 10.25f, 4.0f, 17.0f},
                                                       {nullptr, 0.0f, 0.0f, 0.0f}, {c, -8.0f, 1.5f, 200.5f},
                                                       {&stray, 1.0f, 1.0f, 0.0f}, {&own, 5.0f, 5.0f, 90.0f}};
        if (std::strcmp(set, "one atlas") == 0) spots = {spots[0], spots[1], spots[3], spots[5]};
        if (std::strcmp(set, "atlases in turn") == 0) {
            // Two glyphs too wide for the first atlas and for one more
            // together: each opens another.
            glyph_info_t* d = Synthetic(style, 'd', 1500, 400);
            glyph_info_t* e = Synthetic(style, 'e', 1500, 400);
            ASSERT_NE(d->atlas, e->atlas);
            ASSERT_NE(d->atlas, a->atlas);
            spots = {spots[0], {d, 2.0f, 3.0f, 17.0f}, spots[1], {e, -4.0f, 6.0f, 17.5f}, spots[5]};
        }
        const struct {
            const char* name;
            std::function<void()> change;
        } steps[] = {
            {"first", [] {}},
            {"same again", [] {}},
            {"moved", [&] { M[12] += 100.0f, M[13] -= 0.375f, M[14] -= 2.0f; }},
            {"one angle", [&] { spots[1].angle = 18.0f; }},
            {"one x", [&] { spots[3].x += 0.5f; }},
            {"one y", [&] { spots[0].y -= 0.25f; }},
            {"one glyph", [&] { spots[0].glyph = c; }},
            {"turned", [&] { M[0] = 0.6f, M[1] = 0.8f, M[4] = -0.8f, M[5] = 0.6f; }},
            {"tilted", [&] { M[2] = 0.125f, M[6] = -0.25f; }},
            {"font size", [&] { style.fontSize = 30; }},
            {"alpha", [&] { alpha = 0.25f; }},
            {"halo", [&] { style.haloWidth = 5; }},
            {"a spot more", [&] { spots.push_back({b, 0.0f, -6.0f, 45.0f}); }},
            {"a spot less", [&] { spots.erase(spots.begin() + 1); }},
            {"atlases dropped",
             [&] {
                 // The own record, at the same address, now lies in a new atlas.
                 text.clear();
                 text.init(engine);
                 own.atlas = text.alphaAtlases()[0];
                 own.width = 16;
                 own.left = 0.5f;
                 glyph_info_t* again = Synthetic(style, 'a', 20, 20);
                 for (CTextRenderer::GlyphSpot& spot : spots)
                     if (spot.glyph != nullptr && spot.glyph != &own && spot.glyph != &stray) spot.glyph = again;
             }},
        };
        // What the atlases hold: every vertex array over their queued quads,
        // and the flushes so far.
        auto held = [&] {
            std::vector<float> positions, uv, widths;
            std::vector<uint32_t> colours, borders;
            for (CTextureAtlas* atlas : text.alphaAtlases()) {
                const size_t n = static_cast<size_t>(atlas->quadCount());
                positions.insert(positions.end(), atlas->positions().begin(), atlas->positions().begin() + n * 12);
                uv.insert(uv.end(), atlas->texCoords().begin(), atlas->texCoords().begin() + n * 8);
                colours.insert(colours.end(), atlas->colours().begin(), atlas->colours().begin() + n * 4);
                borders.insert(borders.end(), atlas->borderColours().begin(), atlas->borderColours().begin() + n * 4);
                widths.insert(widths.end(), atlas->borderWidths().begin(), atlas->borderWidths().begin() + n * 4);
                positions.push_back(-1.0f);  // where the atlas's quads end
            }
            return std::make_tuple(positions, uv, colours, borders, widths, icons.flushes.size());
        };
        CTextRenderer::PlacedSpots placed;
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            step.change();
            for (int before : {0, CTextRenderer::kQuadCapacity - 2}) {
                auto queue = [&](auto&& draw) {
                    text.reset();
                    icons.flushes.clear();
                    const glyph_info_t* filler = spots[0].glyph;
                    for (int i = 0; i < before; ++i) text.render(filler, style, 0, 0, 0, 1.0f, kIdentity);
                    draw();
                };
                queue([&] {
                    for (const CTextRenderer::GlyphSpot& spot : spots)
                        text.render(spot.glyph, style, spot.x, spot.y, spot.angle, alpha, M);
                });
                const auto want = held();
                if (before > 0) EXPECT_EQ(std::get<5>(want), 1u) << "the atlas filled up and drew";
                queue([&] { text.renderSpots(spots.data(), spots.size(), style, alpha, M, &placed); });
                EXPECT_TRUE(held() == want) << before << " before";
                queue([&] { text.renderSpots(spots.data(), spots.size(), style, alpha, M); });
                EXPECT_TRUE(held() == want) << before << " before, not placed";
            }
        }
    }
    text.reset();
    EXPECT_TRUE(text.unregisterDependency(&icons));
}

TEST_F(TextRender, TheGlyphGenerationMovesWhenAnAtlasAndItsGlyphsAreDropped) {
    const font_style_t style = Style(50);
    CTextRenderer other;
    EXPECT_NE(other.glyphGeneration(), text.glyphGeneration()) << "unique across renderers";
    const unsigned long long first = text.glyphGeneration();
    for (unsigned short c = 'a'; c < 'a' + 6; ++c) Synthetic(style, c, 2000, 500);
    text.beginRender();
    EXPECT_EQ(text.glyphGeneration(), first) << "nothing dropped yet";
    Synthetic(style, 'g', 2000, 500);
    text.beginRender();
    EXPECT_NE(text.glyphGeneration(), first);
    const unsigned long long second = text.glyphGeneration();
    text.clear();
    EXPECT_NE(text.glyphGeneration(), second);
}

TEST_F(TextRender, TextSizesAreEstimatedFromGlyphsOrCharacterCounts) {
    const font_style_t style = Style(50);
    glyph_info_t* a = Synthetic(style, 'a', 20, 20);
    glyph_info_t* c = Synthetic(style, 'c', 30, 18);
    int w = 0, h = 0;
    CTextRenderer::estimateSize({a, a, kGlyphLineBreak, c, kGlyphLineBreak}, 50, 50, w, h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 21 + 19 - 1);
    CTextRenderer::estimateSize({a}, 25, 50, w, h);
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 11 - 1);
    CTextRenderer::estimateSize(10, CVString("ab\\cde"), w, h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 22);
    CTextRenderer::estimateSize(10, CVString("abc"), w, h);
    EXPECT_EQ(w, 30);
    EXPECT_EQ(h, 10);
}

TEST_F(TextRender, LabelGlyphsArriveOnALaterFrameAndDrawInsideTheirBox) {
    const font_style_t style = Style(20);
    const CVString hello("Hello");
    std::vector<glyph_info_t*> glyphs;
    text.beginRender();
    EXPECT_FALSE(text.findGlyph(style, hello, glyphs, true));
    EXPECT_EQ(glyphs.size(), 5u);
    EXPECT_EQ(text.pendingGenerators(), 1u);
    glyphs.clear();
    EXPECT_FALSE(text.findGlyph(style, hello, glyphs, true));
    EXPECT_EQ(text.pendingGenerators(), 1u) << "pending characters are not requested twice";
    CTextRenderer::getGlobalQueue().WaitAllTaskFinish();
    EXPECT_EQ(host::fake::CountCalls(kDrawAlpha), 5) << "the repeated letter is generated twice";
    text.beginRender();
    EXPECT_EQ(text.pendingGenerators(), 0u);
    glyphs.clear();
    ASSERT_TRUE(text.findGlyph(style, hello, glyphs, true));
    EXPECT_EQ(glyphs[2], glyphs[3]);

    const float s = 20.0f / 50.0f;
    float width = 0, height = 0;
    for (glyph_info_t* g : glyphs) {
        width += g->width * s;
        height = std::max(height, g->height * s);
    }
    const std::vector<float> toView = PixelToView();
    text.render(glyphs, eTextAlignCenter, style, 4, 0, 124, 90, 1.0f, toView.data());
    EXPECT_FALSE(text.endRender());
    const float x0 = 4 + (120 - width) * 0.5f;
    const auto ink = Ink(x0, 90 - height, x0 + width, 90);
    EXPECT_GT(ink.first, 50);
    EXPECT_EQ(ink.second, 0);
}

TEST_F(TextRender, AThrowingRasteriserStopsTheGeneratorAndTheNextFrameAsksAgain) {
    const font_style_t style = Style(20, 4);
    std::vector<glyph_info_t*> glyphs;
    host::fake::SetThrows(kDrawAlpha, true);
    text.beginRender();
    EXPECT_FALSE(text.findGlyph(style, CVString("Hi"), glyphs, true));
    CTextRenderer::getGlobalQueue().WaitAllTaskFinish();
    EXPECT_EQ(host::fake::CountCalls(kDrawAlpha), 1) << "the first failure ends the run";
    text.beginRender();
    EXPECT_EQ(text.pendingGenerators(), 0u);
    host::fake::SetThrows(kDrawAlpha, false);
    glyphs.clear();
    EXPECT_FALSE(text.findGlyph(style, CVString("Hi"), glyphs, true));
    EXPECT_EQ(text.pendingGenerators(), 1u) << "requested again";
    CTextRenderer::getGlobalQueue().WaitAllTaskFinish();
    text.beginRender();
    glyphs.clear();
    EXPECT_TRUE(text.findGlyph(style, CVString("Hi"), glyphs, false));
}

TEST_F(TextRender, ACharacterTheHostNeverMakesIsAskedThreeTimesThenStandsBlank) {
    const font_style_t style = Style(20, 4);
    host::fake::SetThrows(kDrawAlpha, true);
    std::vector<glyph_info_t*> glyphs;
    int frames = 0;
    bool ready = false;
    for (; frames < 6 && !ready; ++frames) {
        text.beginRender();
        glyphs.clear();
        ready = text.findGlyph(style, CVString("Q"), glyphs, true);
        CTextRenderer::getGlobalQueue().WaitAllTaskFinish();
    }
    host::fake::SetThrows(kDrawAlpha, false);
    ASSERT_TRUE(ready) << "a text waiting for it keeps asking for frames";
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(host::fake::CountCalls(kDrawAlpha), 3);
    ASSERT_EQ(glyphs.size(), 1u);
    EXPECT_EQ(glyphs[0]->width, 1);
    EXPECT_EQ(glyphs[0]->height, 1);
    text.beginRender();
    EXPECT_EQ(text.pendingGenerators(), 0u);
    // A character after the failing one is asked for on its own.
    glyphs.clear();
    EXPECT_FALSE(text.findGlyph(style, CVString("QR"), glyphs, true));
    EXPECT_EQ(text.pendingGenerators(), 1u);
}

TEST_F(TextRender, AntiAliasedFontGlyphsDrawDistinctShapesInsideTheirBox) {
    host::fake::SetString(kRaster, "awt");
    const font_style_t style = Style(40, 1);
    std::vector<glyph_info_t*> glyphs = Ready(style, CVString("He"));
    ASSERT_EQ(glyphs.size(), 2u);
    const float s = 40.0f / 50.0f;
    const float wH = glyphs[0]->width * s, we = glyphs[1]->width * s;
    const float height = std::max(glyphs[0]->height, glyphs[1]->height) * s;
    const std::vector<float> toView = PixelToView();
    text.render(glyphs, eTextAlignLeft, style, 8, 0, 120, 100, 1.0f, toView.data());
    text.endRender();
    const auto ink = Ink(8, 100 - height, 8 + wH + we, 100);
    EXPECT_GT(ink.first, 30);
    EXPECT_EQ(ink.second, 0);

    // Column profiles (ink per column, as fractions of the glyph's columns).
    const std::vector<uint8_t> frame = Frame();
    auto profile = [&](float x0, float w) {
        std::vector<int> counts(8, 0);
        for (int x = static_cast<int>(x0); x < static_cast<int>(x0 + w); ++x)
            for (int y = 0; y < gltest::kSize; ++y)
                if (frame[(static_cast<size_t>(y) * gltest::kSize + x) * 4] >= 128)
                    counts[std::min(7, static_cast<int>((x - x0) * 8 / w))] += 1;
        return counts;
    };
    const std::vector<int> h = profile(8, wH), e = profile(8 + wH, we);
    EXPECT_NE(h, e);
    // "H": two stems hold more ink than its middle.
    EXPECT_GT(h[1] + h[6], h[3] + h[4]) << ::testing::PrintToString(h);
}

}  // namespace
