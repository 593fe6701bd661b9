// Draws label text glyph by glyph from texture atlases: owns the atlases and
// the glyph cache, lays strings out into quads queued in each glyph's atlas,
// and draws each atlas's quads with one indexed draw (shader 15 for distance
// fields, 13 in bitmap mode). Registered render queues are flushed in full
// before its own text, so their quads lie beneath.
//
// Coordinates: layout runs with y growing upwards; a box's top is its
// largest y. Matrices are 16 floats, column-major.
// Ownership: atlases, glyph cache and pending generators belong to the
// renderer; dependencies are not owned and must outlive their registration.
// Threads: the GL thread only; glyph generation runs on the global glyph
// queue.
#pragma once

#include <limits>
#include <list>
#include <memory>
#include <vector>

#include "vi/com/gdi/zgl/text/font_glyph_cache.h"
#include "vi/com/gdi/zgl/text/texture_atlas.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/render_queue.h"

namespace _tavmo_vi {
namespace vi_map {

struct AlphaDrawStyle {
    unsigned textColor;
    unsigned borderColor;
    float borderWidth;  // in distance units of the glyph texture
};

// Text colour, halo colour, and the halo width in distance units (0 when the
// halo colour is transparent).
bool GetDrawFontStyle(const font_style_t& style, AlphaDrawStyle& out);

class CTextRenderer {
public:
    // A glyph as render() lays it out: its quad in the text's own units
    // (y up) and its place in its atlas.
    struct GlyphQuad {
        CTextureAtlas* atlas;
        float x0, top, x1, bottom;
        float uv[8];
    };

    static constexpr int kQuadCapacity = 83;
    static constexpr int kKeepAlphaAtlases = 6;
    static constexpr int kKeepRgbaAtlases = 3;

    CTextRenderer();
    ~CTextRenderer();
    CTextRenderer(const CTextRenderer&) = delete;
    CTextRenderer& operator=(const CTextRenderer&) = delete;

    void init(std::shared_ptr<RenderEngine> engine);
    void initRenderStatus();
    void releaseTexture();
    void reset();
    void shrink();
    void clear();
    void setMode3d(bool mode3d) { m_mode3d = mode3d; }
    bool registerDependency(CRenderQueue* queue);
    bool unregisterDependency(CRenderQueue* queue);

    // Sets upload pending, shrinks when too many atlases piled up, and caches
    // the glyphs of finished generators.
    void beginRender();
    void issuesCommand(bool force);
    // Flushes; true while generators are pending.
    bool endRender();
    bool updateTextuers(std::vector<CTextureAtlas*>& atlases);
    void drawTexture(CTextureAtlas* atlas);

    // Lines of text in the box [left, right] below top.
    void render(const std::vector<glyph_info_t*>& glyphs, TextAlignedType align, const font_style_t& style,
                float left, float unused, float right, float top, float alpha, const float* matrix);
    // One line of entries [start, end); answers its height.
    float renderLine(const std::vector<glyph_info_t*>& glyphs, TextAlignedType align, const font_style_t& style,
                     int start, int end, float x, float y, float right, float unused, float alpha,
                     const float* matrix);
    void render3d(const std::vector<glyph_info_t*>& glyphs, TextAlignedType align, const font_style_t& style,
                  float scale, float left, float top, float right, float unused, float alpha);
    float renderLine3d(const std::vector<glyph_info_t*>& glyphs, TextAlignedType align, const font_style_t& style,
                       float scale, int start, int end, float x, float y, float right, float unused, float alpha);
    // render()'s layout of the same box without drawing: one quad per glyph
    // drawn, appended to quads.
    void layout(const std::vector<glyph_info_t*>& glyphs, TextAlignedType align, const font_style_t& style,
                float left, float right, float top, std::vector<GlyphQuad>& quads) const;
    // Quads as last put under a matrix: their corners without the matrix's
    // translation, for the matrix's linear part (x, y and z of its first two
    // columns), beside their texture corners, so that a frame reads one
    // dense array only (and not the quads, when one atlas holds them all).
    // Under a matrix of the same linear part they only move.
    struct PlacedQuads {
        bool valid = false;
        float linear[6] = {};
        // 20 a quad, read in one pass: its 12 corner values, then its 8
        // texture corner values.
        std::vector<float> quads;
        CTextureAtlas* atlas = nullptr;  // of every quad; null when they differ
    };
    // Queues quads laid out before under matrix, coloured by style at alpha:
    // what render() of their glyphs and box queues. With placed (kept with
    // the quads, which must not change while it is) the corners are
    // computed only when the linear part changed.
    void renderQuads(const GlyphQuad* quads, size_t count, const font_style_t& style, float alpha,
                     const float* matrix, PlacedQuads* placed = nullptr);
    // Moves whenever glyph records may have been freed (an atlas dropped): a
    // glyph list or quads found under one generation hold while it stays.
    // Unique across renderers.
    unsigned long long glyphGeneration() const { return m_glyphGeneration; }
    // One glyph centred on (x, y), rotated by angle degrees.
    void render(const glyph_info_t* glyph, const font_style_t& style, float x, float y, float angle, float alpha,
                const float* matrix);
    // A glyph as the single-glyph render() takes it.
    struct GlyphSpot {
        const glyph_info_t* glyph;
        float x, y, angle;
        // Always 0: the record has no padding, so records compare whole.
        float zero = 0.0f;
    };
    // Spots as last put under a matrix: per spot its centre under the
    // matrix's first three columns, its corners about that centre and its
    // texture corners. They hold for the same spot (glyph, x, y and angle
    // alike, bit for bit), glyph generation, style scale and first three
    // columns; a frame then only adds the matrix's translation.
    struct PlacedSpots {
        struct Entry {
            GlyphSpot spot;
            CTextureAtlas* atlas;  // null: nothing drawn
            float centre[4];
            float corners[12];
            float uv[8];
        };
        bool valid = false;
        unsigned long long generation = 0;
        float scale = 0.0f;
        float linear[12] = {};
        std::vector<Entry> entries;
        // The spots as last given, and what a pass over them found: whether
        // any has a glyph, and the atlas of them all (null: not one atlas).
        // The same spots again, nothing else changed, need no pass.
        std::vector<GlyphSpot> given;
        bool anyGlyph = false;
        CTextureAtlas* only = nullptr;
    };
    // Queues what render() of each spot in turn queues. With placed (kept
    // by the caller for these spots) a spot's corners are computed only
    // when it or what it was placed under changed.
    void renderSpots(const GlyphSpot* spots, size_t count, const font_style_t& style, float alpha, const float* matrix,
                     PlacedSpots* placed = nullptr);

    static void estimateSize(const std::vector<glyph_info_t*>& glyphs, unsigned char fontSize,
                             unsigned char baseSize, int& width, int& height);
    static void estimateSize(unsigned char fontSize, const CVString& text, int& width, int& height);

    static bool isSimpleText(const CVString& text);
    // The glyph worker: one thread attached to the Java VM, for the process.
    static CVSerialQueue& getGlobalQueue();

    // True when every character has a glyph now; otherwise requests the
    // missing ones (with generate) and answers false. glyphs gets one entry
    // per character appended.
    bool findGlyph(const font_style_t& style, const CVString& text, std::vector<glyph_info_t*>& glyphs,
                   bool generate);
    bool cacheGlyph(const font_style_t& style, unsigned short character, unsigned char* bitmap, glyph_info_t* glyph,
                    bool releaseBitmap);

    const std::vector<CTextureAtlas*>& alphaAtlases() const { return m_alphaAtlases; }
    const std::vector<CTextureAtlas*>& rgbaAtlases() const { return m_rgbaAtlases; }
    size_t pendingGenerators() const { return m_generators.size(); }
    CFontGlyphCache* glyphCache() const { return m_cache; }

private:
    float scaleOf(const font_style_t& style) const;
    // The layout of one line of render(): place(glyph, x, top, right,
    // bottom) for each glyph drawn; answers the line's height.
    template <typename Place>
    float layoutLine(const std::vector<glyph_info_t*>& glyphs, TextAlignedType align, const font_style_t& style,
                     int start, int end, float x, float y, float right, Place&& place) const;
    // The lines of render(): line(start, end, y) for each, answering its height.
    template <typename Line>
    static void layoutLines(const std::vector<glyph_info_t*>& glyphs, float top, Line&& line);
    void queueQuad(CTextureAtlas* atlas, const float corners[12], const float uv[8], const AlphaDrawStyle& draw);
    // What queueQuad does before a run of quads of atlas, the checks of
    // addQuad made once: flushes a full atlas; false when the run cannot be
    // queued, else room takes the quads it has room for.
    bool OpenRun(CTextureAtlas* atlas, bool border, size_t& room);
    // The quad colours: text and halo colours with alpha applied (distance
    // fields), or white with alpha 255 x alpha (bitmaps).
    AlphaDrawStyle drawStyleOf(const font_style_t& style, float alpha) const;
    void queueGlyph(const glyph_info_t* glyph, const float corners[12], const AlphaDrawStyle& draw);
    void drawAtlas(CTextureAtlas* atlas, bool alphaMode);
    void dropAtlas(std::vector<CTextureAtlas*>& list, size_t index);
    void clearAtlas(std::vector<CTextureAtlas*>& list);
    void harvest();
    // A transparent 1 x 1 glyph for a character the host failed to make a
    // few times: its text draws without it and stops waiting.
    void cacheBlankGlyph(const font_style_t& style, unsigned short character);

    bool m_uploadPending;
    std::shared_ptr<RenderEngine> m_engine;
    RenderStates m_alphaStates;
    std::shared_ptr<UniformBuffer> m_alphaMatrix;
    std::shared_ptr<UniformBuffer> m_alphaFragment;  // empty: the outline program has no fragment uniforms
    RenderStates m_bitmapStates;
    std::shared_ptr<UniformBuffer> m_bitmapMatrix;
    std::shared_ptr<UniformBuffer> m_bitmapSwitch;
    std::shared_ptr<VertexBuffer> m_indices;
    std::shared_ptr<TextureSampler> m_sampler;
    bool m_mode3d;
    CFontGlyphCache* m_cache;
    std::vector<CTextureAtlas*> m_rgbaAtlases;   // oldest first
    std::vector<CTextureAtlas*> m_alphaAtlases;  // oldest first
    // Queues registered and unregistered every frame: a vector keeps its room.
    std::vector<CRenderQueue*> m_dependencies;
    std::list<std::shared_ptr<CGlyphGenerator>> m_generators;
    // drawStyleOf's last style and its colours before alpha.
    mutable font_style_t m_drawKey;
    mutable AlphaDrawStyle m_drawBase{0, 0, 0.0f};
    mutable bool m_drawKeyValid = false;
    // The colours and scale of the last single glyph, for its style and
    // alpha: the glyphs of a road name share both, so a run builds them once.
    struct GlyphRun {
        font_style_t style;
        float alpha = 0.0f;
        AlphaDrawStyle draw{0, 0, 0.0f};
        float scale = 1.0f;
        bool valid = false;
    };
    GlyphRun m_run;
    // m_run made current for style and alpha.
    const GlyphRun& runOf(const font_style_t& style, float alpha);
    // m_turnCos and m_turnSin made those of angle degrees.
    void turnOf(float angle);
    // The entry of spot under the matrix's first three columns at scale.
    void place(PlacedSpots::Entry& e, const GlyphSpot& spot, const float* matrix, float scale);
    RenderMatrix m_identity;  // the model of 3-d text, made once
    unsigned long long m_glyphGeneration;
    // The last turn of a single glyph and its cosine and sine.
    float m_turnDegrees = std::numeric_limits<float>::quiet_NaN();
    float m_turnCos = 1.0f;
    float m_turnSin = 0.0f;
};

}  // namespace vi_map
}  // namespace _tavmo_vi
