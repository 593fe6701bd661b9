// Text and quads, ours beside a naive peer on the same input:
// - DistanceTransform: the two-pass transform of a 100x100 glyph mask vs a
//   brute-force exact transform (counter max_error_px: the largest distance
//   difference away from the border);
// - TextMeasure: a width-cache hit vs a Java measurement of the same text;
// - LabelFrame: 1000 labels of 10 glyphs laid out, queued and drawn per frame
//   vs one draw per glyph with the same program (counter allocs_per_glyph);
// the GL benchmarks count GL calls per quad or glyph (gl_calls_per_item);
// - QuadBatch: 1000 quads through the batch queue vs one texture-renderer
//   draw each.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "gljournal/gl_journal.h"
#include "host/GlSurface.h"
#include "host/Jvm.h"
#include "vi/com/gdi/zgl/text/text_renderer.h"
#include "vi/com/gdi/zgl/text/text_sdf.h"
#include "vi/com/render/batch_renderer_queue.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/android/VAndroidLoad.h"

namespace {

std::atomic<long> g_allocations{0};

__attribute__((noinline)) void* TakeBlock(std::size_t size) { return std::malloc(size == 0 ? 1 : size); }
__attribute__((noinline)) void GiveBlock(void* p) { std::free(p); }

}  // namespace

void* operator new(std::size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = TakeBlock(size)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { GiveBlock(p); }
void operator delete(void* p, std::size_t) noexcept { GiveBlock(p); }

namespace {

using namespace _tavmo_vi;
using namespace _tavmo_vi::vi_map;

constexpr int kSize = 256;

// A ring and a slanted bar: the shapes of glyph strokes.
std::vector<unsigned char> GlyphMask(int n) {
    std::vector<unsigned char> mask(static_cast<size_t>(n) * n, 0);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const float r = std::hypot(x - n * 0.4f, y - n * 0.5f);
            if ((r > n * 0.15f && r < n * 0.3f) || std::abs((x - n * 0.7f) - (y - n * 0.2f) * 0.3f) < n * 0.06f)
                mask[static_cast<size_t>(y) * n + x] = 255;
        }
    return mask;
}

// Exact signed distances to the same outline pixels.
void BruteForce(const unsigned char* mask, int w, int h, float* d) {
    auto inside = [&](int x, int y) { return mask[y * w + x] >= 128; };
    std::vector<std::pair<int, int>> outline;
    for (int y = 1; y <= h - 2; ++y)
        for (int x = 1; x <= w - 2; ++x) {
            const bool in = inside(x, y);
            if (in != inside(x - 1, y) || in != inside(x + 1, y) || in != inside(x, y - 1) || in != inside(x, y + 1))
                outline.push_back({x, y});
        }
    const float diagonal = std::sqrt(static_cast<float>(w * w + h * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float best = diagonal;
            for (const auto& o : outline) {
                const float dx = static_cast<float>(x - o.first), dy = static_cast<float>(y - o.second);
                best = std::min(best, std::sqrt(dx * dx + dy * dy));
            }
            d[y * w + x] = inside(x, y) ? best : -best;
        }
}

void BM_DistanceTransform_Ours(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<unsigned char> mask = GlyphMask(n);
    std::vector<float> d(static_cast<size_t>(n) * n), exact(d.size());
    for (auto _ : state) {
        SignedDistanceTransform(mask.data(), n, n, d.data());
        benchmark::DoNotOptimize(d.data());
    }
    BruteForce(mask.data(), n, n, exact.data());
    float worst = 0;
    for (int y = 1; y < n - 1; ++y)
        for (int x = 1; x < n - 1; ++x) worst = std::max(worst, std::abs(d[y * n + x] - exact[y * n + x]));
    state.counters["max_error_px"] = worst;
    state.SetItemsProcessed(state.iterations() * n * n);
}

void BM_DistanceTransform_Peer(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<unsigned char> mask = GlyphMask(n);
    std::vector<float> d(static_cast<size_t>(n) * n);
    for (auto _ : state) {
        BruteForce(mask.data(), n, n, d.data());
        benchmark::DoNotOptimize(d.data());
    }
    state.SetItemsProcessed(state.iterations() * n * n);
}

BENCHMARK(BM_DistanceTransform_Ours)->Arg(100);
BENCHMARK(BM_DistanceTransform_Peer)->Arg(100);

bool StartJava() {
    static bool started = [] {
        if (host::StartJvm(&_tavmo_vi::VAndroidOnLoad) == nullptr) return false;
        Init_FontRenderer();
        return IsFontRendererBound();
    }();
    return started;
}

const unsigned short kLabel[] = {'C', 'e', 'n', 't', 'r', 'a', 'l', ' ', 'P', 'a', 'r', 'k', 0};

void BM_TextMeasure_Ours(benchmark::State& state) {
    if (!StartJava()) {
        state.SkipWithError("no Java VM");
        return;
    }
    float w = 0, h = 0;
    TextSizeMetrics::MetricTextFontSize(kLabel, 12, 20, 0, w, h);  // fills the cache
    for (auto _ : state) {
        TextSizeMetrics::MetricTextFontSize(kLabel, 12, 20, 0, w, h);
        benchmark::DoNotOptimize(w);
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_TextMeasure_Peer(benchmark::State& state) {
    if (!StartJava()) {
        state.SkipWithError("no Java VM");
        return;
    }
    float w = 0, h = 0;
    for (auto _ : state) {
        MetricTextFontSizeOS(kLabel, 12, 20, 0, w, h);
        benchmark::DoNotOptimize(w);
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_TextMeasure_Ours);
BENCHMARK(BM_TextMeasure_Peer);

// One GL surface and engine for the process, on the benchmark thread.
struct Gl {
    host::GlSurface surface;
    std::shared_ptr<RenderEngine> engine;
    std::vector<float> pixelToView;
    float ortho[16] = {};
};

Gl& TheGl() {
    static Gl* gl = [] {
        // llvmpipe mallocs and frees its per-draw vertex and bin memory on
        // this thread; when that lands at the top of the heap, glibc hands the
        // pages back after every frame, and the page faults and cross-CPU TLB
        // flushes that follow outweigh the draws themselves (by 2-5x on this
        // VM, for whichever side the heap layout happens to hit). Keep the
        // pages, for both sides alike.
        mallopt(M_TRIM_THRESHOLD, 64 << 20);
        Gl* g = new Gl;
        std::string error;
        if (!g->surface.Create(kSize, kSize, &error)) {
            fprintf(stderr, "GL surface: %s\n", error.c_str());
            std::abort();
        }
        g->engine = RenderEngine::create(eRenderEngineOpenGLES, nullptr, kSize, kSize);
        const RenderCamera& c = *g->engine->m_camera;
        g->pixelToView.assign(16, 0.0f);
        g->pixelToView[0] = 2 * (c.getRight() - c.getLeft()) / kSize;
        g->pixelToView[5] = 2 * (c.getTop() - c.getBottom()) / kSize;
        g->pixelToView[12] = 2 * c.getLeft();
        g->pixelToView[13] = 2 * c.getBottom();
        g->pixelToView[14] = -2 * c.getNear();
        g->pixelToView[15] = 1;
        g->ortho[0] = 2.0f / kSize;
        g->ortho[5] = 2.0f / kSize;
        g->ortho[10] = 1;
        g->ortho[12] = -1;
        g->ortho[13] = -1;
        g->ortho[15] = 1;
        return g;
    }();
    return *gl;
}

// GL calls per quad or glyph since the benchmark's first iteration: a figure
// that, unlike the times of the CPU rasteriser, does not move with the load.
uint64_t g_glCallsAtStart = 0;
void SetGlCallsPerItem(benchmark::State& state, int itemsPerIteration) {
    const double items = static_cast<double>(state.iterations()) * itemsPerIteration;
    if (items > 0) {
        state.counters["gl_calls_per_item"] = static_cast<double>(vitest::gl::TotalCalls() - g_glCallsAtStart) / items;
    }
}

void Sync(Gl& gl) {
    unsigned char px[4];
    gl.engine->getRender()->getFrameBuffer(0, 0, 1, 1, px);
}

std::shared_ptr<RenderTexture> WhiteTexture(Gl& gl) {
    TextureDescriptor descriptor;
    descriptor.width = 4;
    descriptor.height = 4;
    auto texture = gl.engine->createTextureWithDescriptor(descriptor);
    std::vector<unsigned char> pixels(64, 255);
    texture->setTextureData(pixels.data());
    return texture;
}

void BM_QuadBatch_Ours(benchmark::State& state) {
    Gl& gl = TheGl();
    const int quads = static_cast<int>(state.range(0));
    CBatchRendererQueue queue;
    queue.init(gl.engine, 4, 50);
    auto texture = WhiteTexture(gl);
    gl.engine->getRender()->beginFrame(eClearAll, 0, 1.0f, 0);
    g_glCallsAtStart = vitest::gl::TotalCalls();
    for (auto _ : state) {
        for (int i = 0; i < quads; ++i) {
            const float x = static_cast<float>(i % 64) * 4, y = static_cast<float>(i / 64) * 4;
            queue.render(texture, 1, 1, x, y, x + 3, y + 3, 1.0f, gl.pixelToView.data());
        }
        queue.issuesCommand(true);
        Sync(gl);
    }
    SetGlCallsPerItem(state, quads);
    state.SetItemsProcessed(state.iterations() * quads);
}

void BM_QuadBatch_Peer(benchmark::State& state) {
    Gl& gl = TheGl();
    const int quads = static_cast<int>(state.range(0));
    CTextureRenderer renderer;
    renderer.Init(gl.engine);
    auto texture = WhiteTexture(gl);
    const _VPointF2 uv[4] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
    gl.engine->getRender()->beginFrame(eClearAll, 0, 1.0f, 0);
    g_glCallsAtStart = vitest::gl::TotalCalls();
    for (auto _ : state) {
        for (int i = 0; i < quads; ++i) {
            const float x = static_cast<float>(i % 64) * 4, y = static_cast<float>(i / 64) * 4;
            const _VPointF3 quad[4] = {{x, y, 0}, {x, y + 3, 0}, {x + 3, y + 3, 0}, {x + 3, y, 0}};
            renderer.Draw(texture, quad, uv, 4, 1.0f, 0, gl.ortho);
        }
        Sync(gl);
    }
    SetGlCallsPerItem(state, quads);
    state.SetItemsProcessed(state.iterations() * quads);
}

BENCHMARK(BM_QuadBatch_Ours)->Arg(1000);
BENCHMARK(BM_QuadBatch_Peer)->Arg(1000);

// Ten synthetic 8 x 12 glyphs cached in the renderer.
std::vector<glyph_info_t*> LabelGlyphs(CTextRenderer& text, const font_style_t& style) {
    std::vector<glyph_info_t*> glyphs;
    for (unsigned short c = 'a'; c < 'a' + 10; ++c) {
        unsigned char* bitmap = static_cast<unsigned char*>(CVMem::Allocate(8 * 12, __FILE__, __LINE__));
        std::memset(bitmap, 255, 8 * 12);
        glyph_info_t* glyph = static_cast<glyph_info_t*>(std::calloc(1, sizeof(glyph_info_t)));
        glyph->width = 8;
        glyph->height = 12;
        text.cacheGlyph(style, c, bitmap, glyph, true);
        glyphs.push_back(glyph);
    }
    return glyphs;
}

// Size 5 at base 50: 0.8 x 1.2 pixel quads, so that rasterisation (the CPU
// rasteriser's share) stays small beside layout, queuing and draw calls.
font_style_t LabelStyle() {
    font_style_t style;
    style.fontSize = 5;
    style.sdfBaseSize = 50;
    style.textColor = 0xFFFFFFFFu;
    return style;
}

void BM_LabelFrame_Ours(benchmark::State& state) {
    Gl& gl = TheGl();
    const int labels = static_cast<int>(state.range(0));
    CTextRenderer text;
    text.init(gl.engine);
    const font_style_t style = LabelStyle();
    const std::vector<glyph_info_t*> glyphs = LabelGlyphs(text, style);
    gl.engine->getRender()->beginFrame(eClearAll, 0, 1.0f, 0);
    text.beginRender();
    text.issuesCommand(true);
    long allocations = 0;
    g_glCallsAtStart = vitest::gl::TotalCalls();
    for (auto _ : state) {
        const long before = g_allocations.load(std::memory_order_relaxed);
        text.beginRender();
        for (int i = 0; i < labels; ++i) {
            const float y = static_cast<float>(12 + (i * 7) % (kSize - 12));
            text.render(glyphs, eTextAlignCenter, style, 0, 0, kSize, y, 1.0f, gl.pixelToView.data());
        }
        text.endRender();
        allocations += g_allocations.load(std::memory_order_relaxed) - before;
        Sync(gl);
    }
    SetGlCallsPerItem(state, labels * 10);
    state.counters["allocs_per_glyph"] =
        static_cast<double>(allocations) / (static_cast<double>(state.iterations()) * labels * 10);
    state.SetItemsProcessed(state.iterations() * labels * 10);
}

// The same glyphs with the same outline program, one draw per glyph.
void BM_LabelFrame_Peer(benchmark::State& state) {
    Gl& gl = TheGl();
    const int labels = static_cast<int>(state.range(0));
    CTextRenderer text;
    text.init(gl.engine);
    const font_style_t style = LabelStyle();
    const std::vector<glyph_info_t*> glyphs = LabelGlyphs(text, style);
    text.beginRender();
    text.issuesCommand(true);  // uploads the atlas
    std::shared_ptr<RenderTexture> atlas = text.alphaAtlases()[0]->texture();
    RenderPiplineDescriptor descriptor;
    descriptor.shaderType = eKShaderTextOutLine;
    descriptor.colorAttachment.blendingEnabled = true;
    RenderStates states;
    states.pipeline = gl.engine->createRenderPipelineWithDescriptor(descriptor);
    auto matrix = gl.engine->createUniformBufferWithSize(sizeof(MVPMatrix_Uniforms));
    MVPMatrix_Uniforms mvp;
    std::memcpy(mvp.u_MVPMatrix, gl.ortho, sizeof gl.ortho);
    matrix->updateUniforms(&mvp);
    auto fragment = gl.engine->createUniformBufferWithSize(4);
    auto sampler = gl.engine->createSamplerWithDescriptor(SamplerDescriptor());
    auto render = gl.engine->getRender();
    const uint32_t colours[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    const uint32_t borders[4] = {0, 0, 0, 0};
    const float widths[4] = {0, 0, 0, 0};
    render->beginFrame(eClearAll, 0, 1.0f, 0);
    g_glCallsAtStart = vitest::gl::TotalCalls();
    for (auto _ : state) {
        for (int i = 0; i < labels; ++i) {
            const float y = static_cast<float>(12 + (i * 7) % (kSize - 12));
            float x = (kSize - 8) * 0.5f;
            for (const glyph_info_t* g : glyphs) {
                const float quad[12] = {x, y, 0, x, y - 1.2f, 0, x + 0.8f, y, 0, x + 0.8f, y - 1.2f, 0};
                const float uv[8] = {g->left, g->top, g->left, g->bottom, g->right, g->top, g->right, g->bottom};
                render->setRenderStatus(states);
                render->setVertexBytes(quad, sizeof quad, 0);
                render->setVertexBytes(uv, sizeof uv, 1);
                render->setVertexBytes(colours, sizeof colours, 2);
                render->setVertexBytes(borders, sizeof borders, 3);
                render->setVertexBytes(widths, sizeof widths, 4);
                render->setTextureAndSampler(atlas, sampler, 0);
                render->setVertexUniformBuffer(matrix, 5);
                render->setFragmentUniformBuffer(fragment, 0);
                render->drawPrimitves(ePrimitiveTriangleStrip, 0, 4);
                x += 0.8f;
            }
        }
        Sync(gl);
    }
    SetGlCallsPerItem(state, labels * 10);
    state.SetItemsProcessed(state.iterations() * labels * 10);
}

BENCHMARK(BM_LabelFrame_Ours)->Arg(1000);
BENCHMARK(BM_LabelFrame_Peer)->Arg(1000);

}  // namespace
