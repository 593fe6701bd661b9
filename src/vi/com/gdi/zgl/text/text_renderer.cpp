#include "vi/com/gdi/zgl/text/text_renderer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

#include "vi/com/render/render_float4.h"
#include "vi/com/render/render_math.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/com/render/texture_renderer.h"

namespace _tavmo_vi {
namespace vi_map {

namespace {

constexpr unsigned short kFirstAtlasWidth = 1024;
constexpr unsigned short kAtlasWidth = 2048;
constexpr unsigned short kAtlasHeight = 512;
// Generations a character may fail before it stands blank.
constexpr int kGlyphTries = 3;

// The degrees-to-radians factor of the matrix helpers.
constexpr float kDegToRad = static_cast<float>(3.14159265358979323846 / 180.0);

unsigned ScaleAlpha(unsigned colour, float alpha) {
    const unsigned a = static_cast<unsigned>(static_cast<int>(static_cast<float>(colour >> 24) * alpha)) & 0xFFu;
    return (colour & 0xFFFFFFu) | a << 24;
}

// Every field of two styles alike (the struct has no padding).
inline bool SameStyle(const font_style_t& a, const font_style_t& b) {
    static_assert(sizeof(font_style_t) == 4 + 3 * sizeof(unsigned), "font_style_t has padding");
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// x, y and z of (px, py, 0, 1) under the column-major matrix m; the sums run
// in the order of mtxTransformVec4 (the z and w terms are exact), so the
// results are the same.
inline void Transform(const float* m, float px, float py, float* out) {
    out[0] = m[0] * px + m[4] * py + m[12];
    out[1] = m[1] * px + m[5] * py + m[13];
    out[2] = m[2] * px + m[6] * py + m[14];
}

// Four colours stored at once.
typedef uint32_t Uint4 __attribute__((vector_size(16)));

// The corners of the box x0..x1, top..bottom through m, in quad order.
inline void TransformBox(const float* m, float x0, float top, float x1, float bottom, float* corners) {
    Transform(m, x0, top, corners);
    Transform(m, x0, bottom, corners + 3);
    Transform(m, x1, bottom, corners + 6);
    Transform(m, x1, top, corners + 9);
}

// A glyph's centre under the columns c0, c1, c2 (the translation aside)
// and its w x h box about it turned by (c, sn), corners in quad order: the
// terms of RenderMatrix's translate then rotate (mtxTranslateApply,
// mtxRotateApply about z) in their order. Row 3 is not needed. A product
// with -v is minus the product with v, so each product serves two corners.
inline void SpotCorners(Float4 c0, Float4 c1, Float4 c2, float x, float y, float c, float sn, float w, float h,
                        Float4& centre, Float4 turned[4]) {
    centre = (c0 * x + c1 * y) + c2 * 0.0f;
    const Float4 r0 = c0 * c + c1 * sn, r1 = -c0 * sn + c1 * c;
    const Float4 px = r0 * (w / 2), py = r1 * (h / 2);
    turned[0] = -px + py;
    turned[1] = -px + -py;
    turned[2] = px + -py;
    turned[3] = px + py;
}

// Two spots alike bit for bit.
inline bool SameSpot(const CTextRenderer::GlyphSpot& a, const CTextRenderer::GlyphSpot& b) {
    uint32_t x[3], y[3];
    std::memcpy(&x[0], &a.x, 4);
    std::memcpy(&x[1], &a.y, 4);
    std::memcpy(&x[2], &a.angle, 4);
    std::memcpy(&y[0], &b.x, 4);
    std::memcpy(&y[1], &b.y, 4);
    std::memcpy(&y[2], &b.angle, 4);
    return a.glyph == b.glyph && x[0] == y[0] && x[1] == y[1] && x[2] == y[2];
}

// The width of "!" at size 50 for each weight, measured once successfully.
float BangWidth(int weight) {
    static std::mutex mutex;
    static float widths[10] = {};
    const int i = std::min(std::max(weight, 0), 9);
    std::lock_guard<std::mutex> lock(mutex);
    if (widths[i] <= 0.0f) {
        static const unsigned short kBang[2] = {'!', 0};
        float w = 0.0f, h = 0.0f;
        if (TextSizeMetrics::MetricTextFontSize(kBang, 1, GetTextSDFFontSize(), i, w, h)) widths[i] = w;
    }
    return widths[i];
}

// Glyph generations: unique across renderers.
unsigned long long NextGlyphGeneration() {
    static std::atomic<unsigned long long> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

std::vector<uint16_t> QuadIndices(int quads) {
    std::vector<uint16_t> indices(static_cast<size_t>(quads) * 6);
    for (int k = 0; k < quads; ++k) {
        const uint16_t v = static_cast<uint16_t>(4 * k);
        const uint16_t quad[6] = {v, static_cast<uint16_t>(v + 1), static_cast<uint16_t>(v + 2),
                                  static_cast<uint16_t>(v + 2), static_cast<uint16_t>(v + 3), v};
        std::memcpy(&indices[static_cast<size_t>(k) * 6], quad, sizeof quad);
    }
    return indices;
}

// A draw style's colours as a run of quads takes them: each quad's four
// vertices share them, one 16-byte store each.
struct QuadPaint {
    Uint4 colours;
    Uint4 borders;
    Float4 widths;
    bool border;
    QuadPaint(const AlphaDrawStyle& d, bool withBorder)
        : colours{d.textColor, d.textColor, d.textColor, d.textColor},
          borders{d.borderColor, d.borderColor, d.borderColor, d.borderColor},
          widths{d.borderWidth, d.borderWidth, d.borderWidth, d.borderWidth},
          border(withBorder) {}
    // The colours of quad k of slots.
    [[gnu::always_inline]] void Store(const CTextureAtlas::QuadSlots& slots, size_t k) const {
        if (border)
            Store(slots, k, std::true_type());
        else
            Store(slots, k, std::false_type());
    }
    // The same for a loop made once for each value of border.
    template <bool kBorder>
    [[gnu::always_inline]] void Store(const CTextureAtlas::QuadSlots& slots, size_t k,
                                      std::integral_constant<bool, kBorder>) const {
        std::memcpy(slots.colours + k * 4, &colours, sizeof colours);
        if (kBorder) {
            std::memcpy(slots.borderColours + k * 4, &borders, sizeof borders);
            std::memcpy(slots.borderWidths + k * 4, &widths, sizeof widths);
        }
    }
};

}  // namespace

bool GetDrawFontStyle(const font_style_t& style, AlphaDrawStyle& out) {
    out.textColor = style.textColor;
    out.borderColor = style.haloColor;
    const float halo = (style.haloColor >> 24) != 0 ? static_cast<float>(style.haloWidth) : 0.0f;
    const float w = BangWidth(std::min<int>(style.fontWeight, 9));
    const int base = style.sdfBaseSize != 0 ? style.sdfBaseSize : GetTextSDFFontSize();
    out.borderWidth = w > 0.0f ? halo / w * (static_cast<float>(GetTextSDFFontSize()) / base) : 0.0f;
    return true;
}

CTextRenderer::CTextRenderer()
    : m_uploadPending(false), m_mode3d(false), m_cache(new CFontGlyphCache), m_glyphGeneration(NextGlyphGeneration()) {}

CTextRenderer::~CTextRenderer() {
    delete m_cache;
    m_cache = nullptr;
    for (CTextureAtlas* atlas : m_rgbaAtlases) delete atlas;
    for (CTextureAtlas* atlas : m_alphaAtlases) delete atlas;
    m_dependencies.clear();
    m_generators.clear();
}

void CTextRenderer::init(std::shared_ptr<RenderEngine> engine) {
    std::vector<CTextureAtlas*>& list = IsSupportAlphaFont() ? m_alphaAtlases : m_rgbaAtlases;
    if (!list.empty() || !engine) return;
    m_engine = std::move(engine);
    m_uploadPending = true;
    CTextureAtlas* atlas = new CTextureAtlas;
    atlas->init(m_engine, IsSupportAlphaFont() ? eTextureFormatA8 : eTextureFormatRGBA8888, kFirstAtlasWidth,
                kAtlasHeight, kQuadCapacity, true);
    list.push_back(atlas);
    initRenderStatus();
}

void CTextRenderer::initRenderStatus() {
    if (!m_engine) return;
    RenderPiplineDescriptor alpha;
    alpha.shaderType = eKShaderTextOutLine;
    alpha.colorAttachment.blendingEnabled = true;
    alpha.colorAttachment.sourceRGBBlendFactor = eBlendSourceAlpha;
    alpha.colorAttachment.destinationRGBBlendFactor = eBlendOneMinusSourceAlpha;
    alpha.colorAttachment.rgbBlendOperation = eBlendOpAdd;
    alpha.colorAttachment.sourceAlphaBlendFactor = eBlendSourceAlpha;
    alpha.colorAttachment.destinationAlphaBlendFactor = eBlendOneMinusSourceAlpha;
    alpha.colorAttachment.alphaBlendOperation = eBlendOpAdd;
    alpha.colorAttachment.writeMask = eColorWriteAll;
    m_alphaStates.pipeline = m_engine->createRenderPipelineWithDescriptor(alpha);
    m_alphaStates.depthStencil = nullptr;
    m_alphaMatrix = m_engine->createUniformBufferWithSize(sizeof(MVPMatrix_Uniforms));
    m_alphaFragment = m_engine->createUniformBufferWithSize(4);

    RenderPiplineDescriptor bitmap = alpha;
    bitmap.shaderType = eKShaderPositionTextureColorPreMultiply;
    bitmap.colorAttachment.sourceRGBBlendFactor = eBlendOne;
    m_bitmapStates.pipeline = m_engine->createRenderPipelineWithDescriptor(bitmap);
    m_bitmapStates.depthStencil = nullptr;
    m_bitmapMatrix = m_engine->createUniformBufferWithSize(sizeof(MVPMatrix_Uniforms));
    m_bitmapSwitch = m_engine->createUniformBufferWithSize(sizeof(One_Int_Uniforms));
    m_sampler = m_engine->createSamplerWithDescriptor(SamplerDescriptor());
}

void CTextRenderer::releaseTexture() {
    for (CTextureAtlas* atlas : m_rgbaAtlases) atlas->releaseTexture();
    for (CTextureAtlas* atlas : m_alphaAtlases) atlas->releaseTexture();
    m_uploadPending = true;
}

void CTextRenderer::reset() {
    for (CTextureAtlas* atlas : m_rgbaAtlases) atlas->setQuadCount(0);
    for (CTextureAtlas* atlas : m_alphaAtlases) atlas->setQuadCount(0);
    for (CRenderQueue* dependency : m_dependencies) dependency->reset();
}

void CTextRenderer::dropAtlas(std::vector<CTextureAtlas*>& list, size_t index) {
    CTextureAtlas* atlas = list[index];
    m_cache->invalidCache(atlas);
    m_glyphGeneration = NextGlyphGeneration();
    atlas->releaseTexture();
    delete atlas;
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
}

void CTextRenderer::shrink() {
    while (m_rgbaAtlases.size() > static_cast<size_t>(kKeepRgbaAtlases)) dropAtlas(m_rgbaAtlases, 0);
    while (m_alphaAtlases.size() > static_cast<size_t>(kKeepAlphaAtlases)) dropAtlas(m_alphaAtlases, 0);
}

void CTextRenderer::clearAtlas(std::vector<CTextureAtlas*>& list) {
    while (!list.empty()) dropAtlas(list, 0);
}

void CTextRenderer::clear() {
    clearAtlas(m_rgbaAtlases);
    clearAtlas(m_alphaAtlases);
}

bool CTextRenderer::registerDependency(CRenderQueue* queue) {
    if (queue == nullptr) return false;
    if (std::find(m_dependencies.begin(), m_dependencies.end(), queue) != m_dependencies.end()) return false;
    m_dependencies.push_back(queue);
    return true;
}

bool CTextRenderer::unregisterDependency(CRenderQueue* queue) {
    auto it = std::find(m_dependencies.begin(), m_dependencies.end(), queue);
    if (it == m_dependencies.end()) return false;
    m_dependencies.erase(it);
    return true;
}

void CTextRenderer::beginRender() {
    m_uploadPending = true;
    if (m_rgbaAtlases.size() >= 5) shrink();
    if (m_alphaAtlases.size() >= 8) shrink();
    harvest();
}

void CTextRenderer::harvest() {
    for (auto it = m_generators.begin(); it != m_generators.end();) {
        CGlyphGenerator& generator = **it;
        const int state = generator.GetState();
        if (state != CVTask::STATE_FINISHED && state != CVTask::STATE_CANCELLED) {
            ++it;
            continue;
        }
        for (size_t i = 0; i < generator.m_glyphs.size(); ++i) {
            glyph_info_t* glyph = generator.m_glyphs[i];
            const unsigned short character = generator.m_characters[static_cast<int>(i)];
            if (glyph == nullptr) {
                // Asked and not made: asked again next time, a few times.
                if (static_cast<int>(i) < generator.m_attempted &&
                    m_cache->getCache(generator.m_style)->noteFailure(character) >= kGlyphTries)
                    cacheBlankGlyph(generator.m_style, character);
                continue;
            }
            if (cacheGlyph(generator.m_style, character, static_cast<unsigned char*>(glyph->atlas), glyph, true)) {
                generator.m_glyphs[i] = nullptr;
            } else {
                glyph->atlas = nullptr;  // the bitmap is released
            }
        }
        m_cache->removeKey(generator.m_style, generator.m_characters);
        it = m_generators.erase(it);
    }
}

void CTextRenderer::cacheBlankGlyph(const font_style_t& style, unsigned short character) {
    const size_t bytes = IsSupportAlphaFont() ? 1 : 4;
    auto* bitmap = static_cast<unsigned char*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
    auto* glyph = static_cast<glyph_info_t*>(std::calloc(1, sizeof(glyph_info_t)));
    if (bitmap == nullptr || glyph == nullptr) {
        if (bitmap != nullptr) ReleaseFontImage(bitmap);
        std::free(glyph);
        return;
    }
    std::memset(bitmap, 0, bytes);
    glyph->width = 1;
    glyph->height = 1;
    if (!cacheGlyph(style, character, bitmap, glyph, true)) std::free(glyph);
}

bool CTextRenderer::cacheGlyph(const font_style_t& style, unsigned short character, unsigned char* bitmap,
                               glyph_info_t* glyph, bool releaseBitmap) {
    if (bitmap == nullptr || glyph == nullptr) return false;
    const bool alpha = IsSupportAlphaFont();
    std::vector<CTextureAtlas*>& list = alpha ? m_alphaAtlases : m_rgbaAtlases;
    const int bits = alpha ? 8 : 32;
    CTextureAtlas* home = nullptr;
    unsigned short x = 0, y = 0;
    for (CTextureAtlas* atlas : list) {
        if (atlas->cacheBitmap(bitmap, bits, glyph->width, glyph->height, x, y)) {
            home = atlas;
            break;
        }
    }
    if (home == nullptr) {
        CTextureAtlas* atlas = new CTextureAtlas;
        atlas->init(m_engine, alpha ? eTextureFormatA8 : eTextureFormatRGBA8888, kAtlasWidth, kAtlasHeight,
                    kQuadCapacity, true);
        list.push_back(atlas);
        if (atlas->cacheBitmap(bitmap, bits, glyph->width, glyph->height, x, y)) home = atlas;
    }
    bool cached = false;
    if (home != nullptr) {
        glyph->x = x;
        glyph->y = y;
        glyph->atlas = home;
        const float w = home->width(), h = home->height();
        glyph->left = x / w;
        glyph->top = y / h;
        glyph->right = (x + glyph->width) / w;
        glyph->bottom = (y + glyph->height) / h;
        cached = m_cache->insert(style, character, glyph);
    }
    if (releaseBitmap) ReleaseFontImage(bitmap);
    return cached;
}

CVSerialQueue& CTextRenderer::getGlobalQueue() {
    // Never destroyed: its worker is attached to the VM, and joining it from
    // an exit handler after System.exit waits forever (the VM parks every
    // thread that detaches once it has exited).
    static CVSerialQueue* queue = new CVSerialQueue(true);
    return *queue;
}

bool CTextRenderer::findGlyph(const font_style_t& style, const CVString& text, std::vector<glyph_info_t*>& glyphs,
                              bool generate) {
    CVString missing;
    const size_t first = glyphs.size();
    const bool all = m_cache->findGlyph(style, text, glyphs, missing);
    if (glyphs.size() - first == static_cast<size_t>(text.GetLength())) {
        if (all) return true;
        if (!missing.IsEmpty() && generate) {
            auto generator = std::make_shared<CGlyphGenerator>(missing, style);
            m_generators.push_back(generator);
            m_cache->insertKey(style, missing);
            getGlobalQueue().PushTask(std::shared_ptr<CVTask>(generator), nullptr);
        }
    }
    return false;
}

bool CTextRenderer::isSimpleText(const CVString& text) {
    return IsSimpleText(static_cast<const unsigned short*>(text), text.GetLength());
}

float CTextRenderer::scaleOf(const font_style_t& style) const {
    if (!IsSupportAlphaFont()) return 1.0f;
    const int base = style.sdfBaseSize != 0 ? style.sdfBaseSize : GetTextSDFFontSize();
    return static_cast<float>(style.fontSize) / static_cast<float>(base);
}

AlphaDrawStyle CTextRenderer::drawStyleOf(const font_style_t& style, float alpha) const {
    AlphaDrawStyle draw{0xFFFFFFu | (static_cast<unsigned>(static_cast<int>(255.0f * alpha)) & 0xFFu) << 24, 0, 0.0f};
    if (IsSupportAlphaFont()) {
        // The style of the previous call is kept: labels mostly share one.
        const font_style_t& k = m_drawKey;
        if (!m_drawKeyValid || k.textColor != style.textColor || k.haloColor != style.haloColor ||
            k.haloWidth != style.haloWidth || k.fontWeight != style.fontWeight || k.sdfBaseSize != style.sdfBaseSize) {
            GetDrawFontStyle(style, m_drawBase);
            m_drawKey = style;
            // A halo width not measured yet (0 with a visible halo) is asked again next time.
            m_drawKeyValid = m_drawBase.borderWidth > 0.0f || style.haloWidth == 0 || (style.haloColor >> 24) == 0;
        }
        draw = m_drawBase;
        draw.textColor = ScaleAlpha(draw.textColor, alpha);
        draw.borderColor = ScaleAlpha(draw.borderColor, alpha);
    }
    return draw;
}

void CTextRenderer::queueGlyph(const glyph_info_t* glyph, const float corners[12], const AlphaDrawStyle& draw) {
    CTextureAtlas* atlas = static_cast<CTextureAtlas*>(glyph->atlas);
    if (atlas == nullptr) return;
    const float uv[8] = {glyph->left, glyph->top, glyph->left, glyph->bottom,
                         glyph->right, glyph->bottom, glyph->right, glyph->top};
    queueQuad(atlas, corners, uv, draw);
}

void CTextRenderer::queueQuad(CTextureAtlas* atlas, const float corners[12], const float uv[8],
                              const AlphaDrawStyle& draw) {
    // A full atlas (possible after a caller's own queuing) draws first.
    if (atlas->quadCount() >= atlas->quadCapacity()) issuesCommand(false);
    // What the atlas refuses is skipped.
    atlas->addQuad(corners, uv, draw.textColor, draw.borderColor, draw.borderWidth, IsSupportAlphaFont());
    if (atlas->quadCount() >= atlas->quadCapacity()) issuesCommand(false);
}

template <typename Place>
float CTextRenderer::layoutLine(const std::vector<glyph_info_t*>& glyphs, TextAlignedType align,
                                const font_style_t& style, int start, int end, float x, float y, float right,
                                Place&& place) const {
    if (end - start < 1) return 0.0f;
    start = std::max(start, 0);
    end = std::min(end, static_cast<int>(glyphs.size()));
    const float s = scaleOf(style);
    float lineWidth = 0.0f, lineHeight = 0.0f;
    for (int i = start; i < end; ++i) {
        if (!HasGlyph(glyphs[i])) continue;
        lineWidth += glyphs[i]->width * s;
        lineHeight = std::max(lineHeight, glyphs[i]->height * s);
    }
    if (align != eTextAlignLeft && right - x > lineWidth) {
        x = align == eTextAlignRight ? right - lineWidth : x + (right - x - lineWidth) * 0.5f;
    }
    for (int i = start; i < end; ++i) {
        const glyph_info_t* g = glyphs[i];
        if (!HasGlyph(g)) continue;
        const float h = g->height * s;
        const float gap = lineHeight > h ? (lineHeight - h) * 0.5f : 0.0f;
        const float top = y - gap, bottom = top - h, r = x + g->width * s;
        place(g, x, top, r, bottom);
        x = r;
    }
    return lineHeight;
}

template <typename Line>
void CTextRenderer::layoutLines(const std::vector<glyph_info_t*>& glyphs, float top, Line&& line) {
    const int count = static_cast<int>(glyphs.size());
    float used = 0.0f;
    int n = 0, start = 0;
    for (int i = 0; i <= count; ++i) {
        if (i < count && glyphs[i] != kGlyphLineBreak) continue;
        // An empty line adds only the gap between lines; the lines after it are drawn.
        used += line(start, i, top - used - static_cast<float>(n));
        ++n;
        start = i + 1;
    }
}

float CTextRenderer::renderLine(const std::vector<glyph_info_t*>& glyphs, TextAlignedType align,
                                const font_style_t& style, int start, int end, float x, float y, float right,
                                float /*unused*/, float alpha, const float* matrix) {
    if (end - start < 1 || matrix == nullptr) return 0.0f;
    const AlphaDrawStyle draw = drawStyleOf(style, alpha);
    return layoutLine(glyphs, align, style, start, end, x, y, right,
                      [&](const glyph_info_t* g, float x0, float top, float x1, float bottom) {
                          float corners[12];
                          TransformBox(matrix, x0, top, x1, bottom, corners);
                          queueGlyph(g, corners, draw);
                      });
}

void CTextRenderer::render(const std::vector<glyph_info_t*>& glyphs, TextAlignedType align,
                           const font_style_t& style, float left, float unused, float right, float top, float alpha,
                           const float* matrix) {
    layoutLines(glyphs, top, [&](int start, int end, float y) {
        return renderLine(glyphs, align, style, start, end, left, y, right, unused, alpha, matrix);
    });
}

void CTextRenderer::layout(const std::vector<glyph_info_t*>& glyphs, TextAlignedType align,
                           const font_style_t& style, float left, float right, float top,
                           std::vector<GlyphQuad>& quads) const {
    layoutLines(glyphs, top, [&](int start, int end, float y) {
        return layoutLine(glyphs, align, style, start, end, left, y, right,
                          [&quads](const glyph_info_t* g, float x0, float gt, float x1, float gb) {
                              auto* atlas = static_cast<CTextureAtlas*>(g->atlas);
                              if (atlas == nullptr) return;
                              quads.push_back(GlyphQuad{atlas, x0, gt, x1, gb,
                                                        {g->left, g->top, g->left, g->bottom, g->right, g->bottom,
                                                         g->right, g->top}});
                          });
    });
}

bool CTextRenderer::OpenRun(CTextureAtlas* atlas, bool border, size_t& room) {
    if (atlas->quadCount() >= atlas->quadCapacity()) issuesCommand(false);
    if ((border && atlas->format() != eTextureFormatA8) || atlas->quadCount() >= atlas->quadCapacity() ||
        atlas->quadCount() < 0)
        return false;
    room = static_cast<size_t>(atlas->quadCapacity() - atlas->quadCount());
    return true;
}

void CTextRenderer::renderQuads(const GlyphQuad* quads, size_t count, const font_style_t& style, float alpha,
                                const float* matrix, PlacedQuads* placed) {
    if (count == 0 || matrix == nullptr) return;
    const float* m = matrix;
    if (placed) {
        const float linear[6] = {m[0], m[1], m[2], m[4], m[5], m[6]};
        if (!placed->valid || placed->quads.size() != count * 20 ||
            std::memcmp(placed->linear, linear, sizeof linear) != 0) {
            // Transform's sums without the translation: the same terms in
            // the same order, so adding it later gives the same corners.
            placed->quads.resize(count * 20);
            placed->atlas = quads[0].atlas;
            float* c = placed->quads.data();
            for (size_t i = 0; i < count; ++i, c += 20) {
                const GlyphQuad& q = quads[i];
                const float xs[4] = {q.x0, q.x0, q.x1, q.x1}, ys[4] = {q.top, q.bottom, q.bottom, q.top};
                for (int k = 0; k < 4; ++k) {
                    c[3 * k] = m[0] * xs[k] + m[4] * ys[k];
                    c[3 * k + 1] = m[1] * xs[k] + m[5] * ys[k];
                    c[3 * k + 2] = m[2] * xs[k] + m[6] * ys[k];
                }
                std::memcpy(c + 12, q.uv, sizeof q.uv);
                if (q.atlas != placed->atlas) placed->atlas = nullptr;
            }
            std::memcpy(placed->linear, linear, sizeof linear);
            placed->valid = true;
        }
    }
    // Names mostly share their style and alpha: the colours of the last run
    // serve again.
    const AlphaDrawStyle draw = runOf(style, alpha).draw;
    const bool border = IsSupportAlphaFont();
    // The translation added to each corner's x, y and z.
    const float tx = m[12], ty = m[13], tz = m[14];
    const Float4 shift[3] = {{tx, ty, tz, tx}, {ty, tz, tx, ty}, {tz, tx, ty, tz}};
    const QuadPaint paint(draw, border);
    // The atlas of every quad, when placed says one holds them all.
    CTextureAtlas* const only = placed ? placed->atlas : nullptr;
    for (size_t i = 0; i < count;) {
        CTextureAtlas* atlas = only ? only : quads[i].atlas;
        // The run: the next quads of this atlas that fit in its room.
        size_t room = 0;
        if (!OpenRun(atlas, border, room)) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        if (only) {
            end = i + std::min(room, count - i);
        } else {
            while (end < count && end - i < room && quads[end].atlas == atlas) ++end;
        }
        const size_t n = end - i;
        const CTextureAtlas::QuadSlots slots = atlas->nextSlots();
        float* __restrict pos = slots.positions;
        float* __restrict uv = slots.texCoords;
        if (placed) {
            // One pass over the placed block, the colours with it: no call,
            // nothing spilled.
            const float* __restrict c = placed->quads.data() + i * 20;
            const auto copy = [&](auto withBorder) {
                for (size_t k = 0; k < n; ++k, pos += 12, c += 20, uv += 8) {
                    Store4(pos, Load4(c) + shift[0]);
                    Store4(pos + 4, Load4(c + 4) + shift[1]);
                    Store4(pos + 8, Load4(c + 8) + shift[2]);
                    Store4(uv, Load4(c + 12));
                    Store4(uv + 4, Load4(c + 16));
                    paint.Store(slots, k, withBorder);
                }
            };
            if (border)
                copy(std::true_type());
            else
                copy(std::false_type());
        } else {
            for (size_t k = 0; k < n; ++k, pos += 12, uv += 8) {
                const GlyphQuad& q = quads[i + k];
                TransformBox(matrix, q.x0, q.top, q.x1, q.bottom, pos);
                std::memcpy(uv, q.uv, sizeof q.uv);
                paint.Store(slots, k);
            }
        }
        atlas->fillQuads(static_cast<int>(n));
        if (atlas->quadCount() >= atlas->quadCapacity()) issuesCommand(false);
        i = end;
    }
}

float CTextRenderer::renderLine3d(const std::vector<glyph_info_t*>& glyphs, TextAlignedType align,
                                  const font_style_t& style, float scale, int start, int end, float x, float y,
                                  float right, float /*unused*/, float alpha) {
    if (end - start < 1) return 0.0f;
    start = std::max(start, 0);
    end = std::min(end, static_cast<int>(glyphs.size()));
    const float s = scaleOf(style) * scale;
    float lineWidth = 0.0f, lineHeight = 0.0f;
    for (int i = start; i < end; ++i) {
        if (!HasGlyph(glyphs[i])) continue;
        lineWidth += glyphs[i]->width * s;
        lineHeight = std::max(lineHeight, glyphs[i]->height * s);
    }
    if (align != eTextAlignLeft && right - x > lineWidth) {
        x = align == eTextAlignRight ? right - lineWidth : x + (right - x - lineWidth) * 0.5f;
    }
    const AlphaDrawStyle draw = drawStyleOf(style, alpha);
    for (int i = start; i < end; ++i) {
        const glyph_info_t* g = glyphs[i];
        if (!HasGlyph(g)) continue;
        const float h = g->height * s;
        const float gap = lineHeight > h ? (lineHeight - h) * 0.5f : 0.0f;
        const float top = y - gap, bottom = top - h, r = x + g->width * s;
        const float corners[12] = {x, top, 0, x, bottom, 0, r, bottom, 0, r, top, 0};
        queueGlyph(g, corners, draw);
        x = r;
    }
    return lineHeight;
}

void CTextRenderer::render3d(const std::vector<glyph_info_t*>& glyphs, TextAlignedType align,
                             const font_style_t& style, float scale, float left, float top, float right,
                             float unused, float alpha) {
    const int count = static_cast<int>(glyphs.size());
    float used = 0.0f;
    int line = 0, start = 0;
    for (int i = 0; i <= count; ++i) {
        if (i < count && glyphs[i] != kGlyphLineBreak) continue;
        used += renderLine3d(glyphs, align, style, scale, start, i, left, top - used - line, right, unused, alpha);
        ++line;
        start = i + 1;
    }
}

void CTextRenderer::turnOf(float angle) {
    // The cosine and sine of the last angle are kept: the glyphs of a road
    // name mostly share their angle.
    if (!(angle == m_turnDegrees)) {
        const float a = angle * kDegToRad;
        m_turnCos = std::cos(a);
        m_turnSin = std::sin(a);
        m_turnDegrees = angle;
    }
}

const CTextRenderer::GlyphRun& CTextRenderer::runOf(const font_style_t& style, float alpha) {
    if (!m_run.valid || !(alpha == m_run.alpha) || !SameStyle(style, m_run.style)) {
        m_run.draw = drawStyleOf(style, alpha);
        m_run.scale = scaleOf(style);
        m_run.style = style;
        m_run.alpha = alpha;
        // Colours drawStyleOf will ask for again are not kept either.
        m_run.valid = !IsSupportAlphaFont() || m_drawKeyValid;
    }
    return m_run;
}

void CTextRenderer::render(const glyph_info_t* glyph, const font_style_t& style, float x, float y, float angle,
                           float alpha, const float* matrix) {
    if (!HasGlyph(glyph) || matrix == nullptr) return;
    const Float4 c0 = Load4(matrix), c1 = Load4(matrix + 4), c2 = Load4(matrix + 8);
    turnOf(angle);
    const GlyphRun& run = runOf(style, alpha);
    Float4 centre, turned[4];
    SpotCorners(c0, c1, c2, x, y, m_turnCos, m_turnSin, glyph->width * run.scale, glyph->height * run.scale, centre,
                turned);
    const Float4 t = Load4(matrix + 12) + centre;
    float corners[15];  // each corner stored as four lanes, the next overwriting the fourth
    Store4(corners, turned[0] + t);
    Store4(corners + 3, turned[1] + t);
    Store4(corners + 6, turned[2] + t);
    Store4(corners + 9, turned[3] + t);
    queueGlyph(glyph, corners, run.draw);
}

void CTextRenderer::place(PlacedSpots::Entry& e, const GlyphSpot& spot, const float* matrix, float scale) {
    const Float4 c0 = Load4(matrix), c1 = Load4(matrix + 4), c2 = Load4(matrix + 8);
    const glyph_info_t* g = spot.glyph;
    turnOf(spot.angle);
    Float4 centre, turned[4];
    SpotCorners(c0, c1, c2, spot.x, spot.y, m_turnCos, m_turnSin, g->width * scale, g->height * scale, centre, turned);
    float corners[15];
    Store4(corners, turned[0]);
    Store4(corners + 3, turned[1]);
    Store4(corners + 6, turned[2]);
    Store4(corners + 9, turned[3]);
    std::memcpy(e.corners, corners, sizeof e.corners);
    Store4(e.centre, centre);
    const float uv[8] = {g->left, g->top, g->left, g->bottom, g->right, g->bottom, g->right, g->top};
    std::memcpy(e.uv, uv, sizeof uv);
    e.atlas = static_cast<CTextureAtlas*>(g->atlas);
    e.spot = spot;
}

void CTextRenderer::renderSpots(const GlyphSpot* spots, size_t count, const font_style_t& style, float alpha,
                                const float* matrix, PlacedSpots* placed) {
    if (matrix == nullptr) return;
    if (placed == nullptr) {
        for (size_t i = 0; i < count; ++i)
            render(spots[i].glyph, style, spots[i].x, spots[i].y, spots[i].angle, alpha, matrix);
        return;
    }
    std::vector<PlacedSpots::Entry>& entries = placed->entries;
    // Entries with a glyph were placed under the generation, scale and
    // columns the record holds; a change of those forgets every entry.
    const auto forget = [&entries] {
        for (PlacedSpots::Entry& e : entries) e.spot.glyph = nullptr;
    };
    bool forgot = true;
    if (entries.size() != count) {
        entries.resize(count);
        forget();
    } else if (!placed->valid || placed->generation != m_glyphGeneration ||
               std::memcmp(placed->linear, matrix, sizeof placed->linear) != 0) {
        forget();
    } else {
        forgot = false;
    }
    placed->valid = true;
    placed->generation = m_glyphGeneration;
    std::memcpy(placed->linear, matrix, sizeof placed->linear);

    const Float4 T = Load4(matrix + 12);
    const bool border = IsSupportAlphaFont();
    const GlyphRun* run = nullptr;
    // The atlas of every spot when all are drawn from one, else null.
    CTextureAtlas* only = nullptr;
    // The spots given last time, bit for bit, and every entry kept: the pass
    // below would place none and find what it found then, once the scale
    // is found the same.
    bool passed = false;
    if (!forgot && count > 0 && placed->given.size() == count &&
        std::memcmp(placed->given.data(), spots, count * sizeof(GlyphSpot)) == 0) {
        if (!placed->anyGlyph) return;
        run = &runOf(style, alpha);
        if (run->scale == placed->scale) {
            only = placed->only;
            passed = true;
        }
    }
    if (!passed) {
        run = nullptr;
        bool oneAtlas = true;
        for (size_t i = 0; i < count; ++i) {
            const GlyphSpot& spot = spots[i];
            // What render() skips before anything else.
            if (!HasGlyph(spot.glyph)) {
                oneAtlas = false;
                continue;
            }
            if (run == nullptr) {
                run = &runOf(style, alpha);
                if (!(run->scale == placed->scale)) {
                    forget();
                    placed->scale = run->scale;
                }
            }
            PlacedSpots::Entry& e = entries[i];
            if (!SameSpot(e.spot, spot)) place(e, spot, matrix, run->scale);
            if (i == 0) only = e.atlas;
            if (e.atlas != only) oneAtlas = false;
        }
        if (!oneAtlas) only = nullptr;
        placed->given.assign(spots, spots + count);
        placed->anyGlyph = run != nullptr;
        placed->only = only;
    }
    if (run == nullptr) return;

    // Queued as queueQuad queues them one by one, the checks of addQuad
    // made once a run of one atlas's quads that fit in its room.
    const AlphaDrawStyle draw = run->draw;
    const QuadPaint paint(draw, border);
    const auto drawn = [&](size_t i) { return HasGlyph(spots[i].glyph) ? entries[i].atlas : nullptr; };
    for (size_t i = 0; i < count;) {
        CTextureAtlas* atlas = drawn(i);
        if (atlas == nullptr) {
            ++i;
            continue;
        }
        size_t room = 0;
        if (!OpenRun(atlas, border, room)) {
            ++i;
            continue;
        }
        size_t end = i + 1;
        if (only == atlas) {
            end = i + std::min(room, count - i);
        } else {
            while (end < count && end - i < room && drawn(end) == atlas) ++end;
        }
        const size_t n = end - i;
        const CTextureAtlas::QuadSlots slots = atlas->nextSlots();
        float* __restrict pos = slots.positions;
        float* __restrict uv = slots.texCoords;
        const PlacedSpots::Entry* e = &entries[i];
        const auto copy = [&](auto withBorder) {
            for (size_t k = 0; k < n; ++k, ++e, pos += 12, uv += 8) {
                const Float4 t = T + Load4(e->centre);
                Store4(pos, Load4(e->corners) + __builtin_shufflevector(t, t, 0, 1, 2, 0));
                Store4(pos + 4, Load4(e->corners + 4) + __builtin_shufflevector(t, t, 1, 2, 0, 1));
                Store4(pos + 8, Load4(e->corners + 8) + __builtin_shufflevector(t, t, 2, 0, 1, 2));
                Store4(uv, Load4(e->uv));
                Store4(uv + 4, Load4(e->uv + 4));
                paint.Store(slots, k, withBorder);
            }
        };
        if (border)
            copy(std::true_type());
        else
            copy(std::false_type());
        atlas->fillQuads(static_cast<int>(n));
        if (atlas->quadCount() >= atlas->quadCapacity()) issuesCommand(false);
        i = end;
    }
}

bool CTextRenderer::updateTextuers(std::vector<CTextureAtlas*>& atlases) {
    bool result = false;
    for (CTextureAtlas* atlas : atlases) result = atlas->upload();
    return result;
}

void CTextRenderer::issuesCommand(bool force) {
    if (m_uploadPending) {
        if (!m_rgbaAtlases.empty()) updateTextuers(m_rgbaAtlases);
        if (!m_alphaAtlases.empty()) updateTextuers(m_alphaAtlases);
        m_uploadPending = false;
    }
    for (CRenderQueue* dependency : m_dependencies) dependency->issuesCommand(true);
    for (auto* list : {&m_rgbaAtlases, &m_alphaAtlases}) {
        for (CTextureAtlas* atlas : *list) {
            const int count = atlas->quadCount();
            if (count == 0) continue;
            if (!force && count != atlas->quadCapacity()) continue;
            drawTexture(atlas);
            atlas->setQuadCount(0);
        }
    }
}

bool CTextRenderer::endRender() {
    issuesCommand(true);
    return !m_generators.empty();
}

void CTextRenderer::drawTexture(CTextureAtlas* atlas) { drawAtlas(atlas, IsSupportAlphaFont()); }

void CTextRenderer::drawAtlas(CTextureAtlas* atlas, bool alphaMode) {
    if (atlas == nullptr || atlas->quadCount() == 0 || !atlas->texture() || !m_engine) return;
    std::shared_ptr<Render> render = m_engine->getRender();
    if (!render || !m_engine->m_camera) return;
    // A texture that could not be filled is never bound: that would draw garbage.
    if (alphaMode != (atlas->format() == eTextureFormatA8)) return;
    render->setRenderStatus(alphaMode ? m_alphaStates : m_bitmapStates);

    MVPMatrix_Uniforms mvp;
    if (m_mode3d) {
        m_engine->m_camera->getMVPMatrix(m_identity, mvp.u_MVPMatrix);
    } else {
        std::memcpy(mvp.u_MVPMatrix, m_engine->m_camera->getProjectionMatrix(), sizeof mvp.u_MVPMatrix);
    }
    const std::shared_ptr<UniformBuffer>& matrix = alphaMode ? m_alphaMatrix : m_bitmapMatrix;
    matrix->updateUniforms(&mvp);
    matrix->syncUniformData();

    const unsigned capacity = static_cast<unsigned>(atlas->quadCapacity());
    if (alphaMode) {
        render->setVertexBytes(atlas->positions().data(), capacity * 48, 0);
        render->setVertexBytes(atlas->texCoords().data(), capacity * 32, 1);
        render->setVertexBytes(atlas->colours().data(), capacity * 16, 2);
        render->setVertexBytes(atlas->borderColours().data(), capacity * 16, 3);
        render->setVertexBytes(atlas->borderWidths().data(), capacity * 16, 4);
    } else {
        render->setVertexBytes(atlas->positions().data(), capacity * 48, 0);
        render->setVertexBytes(atlas->colours().data(), capacity * 16, 1);
        render->setVertexBytes(atlas->texCoords().data(), capacity * 32, 2);
    }
    if (!m_indices || !m_indices->isValid()) {
        const std::vector<uint16_t> indices = QuadIndices(static_cast<int>(capacity));
        m_indices = m_engine->createBufferWithBytes(
            indices.data(), static_cast<unsigned>(indices.size() * sizeof(uint16_t)), eStorageModeGPU);
    }
    render->setTextureAndSampler(atlas->texture(), m_sampler, 0);
    if (alphaMode) {
        render->setVertexUniformBuffer(matrix, 5);
        // Its own (empty) fragment buffer: the draw never depends on an earlier draw's state.
        render->setFragmentUniformBuffer(m_alphaFragment, 0);
    } else {
        render->setVertexUniformBuffer(matrix, 3);
        One_Int_Uniforms mode{0};
        m_bitmapSwitch->updateUniforms(&mode);
        m_bitmapSwitch->syncUniformData();
        render->setFragmentUniformBuffer(m_bitmapSwitch, 0);
    }
    render->drawIndexedPrimitives(ePrimitiveTriangles, atlas->quadCount() * 6, eIndexUInt16, m_indices, 0);
}

void CTextRenderer::estimateSize(const std::vector<glyph_info_t*>& glyphs, unsigned char fontSize,
                                 unsigned char baseSize, int& width, int& height) {
    float s = 1.0f;
    if (IsSupportAlphaFont()) s = baseSize != 0 ? static_cast<float>(fontSize) / baseSize : 1.0f;
    float widest = 0.0f;
    int total = 0;
    const int count = static_cast<int>(glyphs.size());
    int start = 0;
    for (int i = 0; i <= count; ++i) {
        if (i < count && glyphs[i] != kGlyphLineBreak) continue;
        if (i == count && start == count && count > 0) break;  // a trailing marker adds no line
        float w = 0.0f, h = 0.0f;
        bool any = false;
        for (int k = start; k < i; ++k) {
            if (!HasGlyph(glyphs[k])) continue;
            any = true;
            w += glyphs[k]->width * s;
            h = std::max(h, glyphs[k]->height * s);
        }
        widest = std::max(widest, w);
        total = static_cast<int>(static_cast<float>(total) + (any ? std::ceil(h + 1.0f) : 1.0f));
        start = i + 1;
    }
    width = static_cast<int>(std::ceil(widest));
    height = total > 0 ? total - 1 : total;
}

void CTextRenderer::estimateSize(unsigned char fontSize, const CVString& text, int& width, int& height) {
    const int length = text.GetLength();
    int lines = 1, longest = 0, previous = -1;
    for (int i = 0; i < length; ++i) {
        if (text[i] != '\\') continue;
        // The first line counts its characters; later ones count their separator too.
        longest = std::max(longest, previous < 0 ? i : i - previous);
        previous = i;
        ++lines;
    }
    if (lines == 1) {
        width = length * fontSize;
        height = fontSize;
        return;
    }
    longest = std::max(longest, length - previous);
    width = fontSize * longest;
    height = lines * (fontSize + 1);
}

}  // namespace vi_map
}  // namespace _tavmo_vi
