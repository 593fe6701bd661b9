// The GL back end against raw GL on the same surface and the same input:
// 10,000 one-pixel triangles per frame through Render (one pipeline, and two
// alternating) and as raw GL setting every state per draw; frame read-back at
// 1080x1920 through Render and as a bare glReadPixels; engine construction from
// program binaries and from sources. Counters: GL calls and allocations per draw.
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "gljournal/gl_journal.h"
#include "host/GlSurface.h"
#include "vi/com/render/opengl_es/gl_render_engine.h"
#include "vi/com/render/opengl_es/gl_shader_cache_helper.h"
#include "vi/com/render/opengl_es/gl_shader_source.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_uniforms.h"

namespace {

std::atomic<long> g_allocations{0};

// Out of line, so that the compiler does not pair the replaced operators with malloc/free.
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

constexpr int kSurface = 128;

// One surface per process, current on the benchmark thread.
host::GlSurface& Surface(int width = kSurface, int height = kSurface) {
    static host::GlSurface* surface = nullptr;
    if (surface == nullptr || surface->Width() != width || surface->Height() != height) {
        delete surface;
        surface = new host::GlSurface();
        std::string error;
        if (!surface->Create(width, height, &error)) {
            fprintf(stderr, "GL surface: %s\n", error.c_str());
            std::abort();
        }
    }
    return *surface;
}

MVPMatrix_Uniforms Ortho() {
    MVPMatrix_Uniforms m{};
    m.u_MVPMatrix[0] = 2.0f / kSurface;
    m.u_MVPMatrix[5] = 2.0f / kSurface;
    m.u_MVPMatrix[10] = 1.0f;
    m.u_MVPMatrix[12] = -1.0f;
    m.u_MVPMatrix[13] = -1.0f;
    m.u_MVPMatrix[15] = 1.0f;
    return m;
}

// Three vertices per draw: a triangle covering one pixel centre, clockwise as
// the engine's front face is.
std::vector<float> PixelTriangles(int draws) {
    std::vector<float> v;
    v.reserve(static_cast<size_t>(draws) * 9);
    for (int i = 0; i < draws; ++i) {
        const float x = static_cast<float>(i % kSurface), y = static_cast<float>((i / kSurface) % kSurface);
        const float corners[9] = {x, y, 0, x, y + 2, 0, x + 2, y, 0};
        v.insert(v.end(), corners, corners + 9);
    }
    return v;
}

void ReportPerDraw(benchmark::State& state, long draws, uint64_t calls, long allocations) {
    state.SetItemsProcessed(draws);
    state.counters["gl_calls_per_draw"] = static_cast<double>(calls) / static_cast<double>(draws);
    state.counters["allocs_per_draw"] = static_cast<double>(allocations) / static_cast<double>(draws);
}

void WarmDriverOnce(int draws);

void DrawsThroughRender(benchmark::State& state, bool alternate) {
    Surface();
    const int draws = static_cast<int>(state.range(0));
    WarmDriverOnce(draws);
    auto engine = RenderEngine::create(eRenderEngineOpenGLES, nullptr, kSurface, kSurface);
    auto render = engine->getRender();
    const std::vector<float> triangles = PixelTriangles(draws);
    auto vertices =
        engine->createBufferWithBytes(triangles.data(), static_cast<unsigned>(triangles.size() * 4), eStorageModeGPU);
    auto mvp = engine->createUniformBufferWithSize(sizeof(MVPMatrix_Uniforms));
    const MVPMatrix_Uniforms ortho = Ortho();
    mvp->updateUniforms(&ortho);
    auto colour = engine->createUniformBufferWithSize(sizeof(SingleColor_Frag_Uniforms));
    const SingleColor_Frag_Uniforms red{{1, 0, 0, 1}};
    colour->updateUniforms(&red);
    RenderPiplineDescriptor plain, blended;
    blended.colorAttachment.blendingEnabled = true;
    RenderStates states[2];
    states[0].pipeline = engine->createRenderPipelineWithDescriptor(plain);
    states[1].pipeline = engine->createRenderPipelineWithDescriptor(blended);

    auto frame = [&] {
        render->beginFrame(eClearAll, 0xff000000u, 1.0f, 0);
        for (int i = 0; i < draws; ++i) {
            render->setRenderStatus(states[alternate ? (i & 1) : 0]);
            render->setVertexBuffer(vertices, 0);
            render->setVertexUniformBuffer(mvp, 0);
            render->setFragmentUniformBuffer(colour, 0);
            render->drawPrimitves(ePrimitiveTriangles, i * 3, 3);
        }
        render->endFrame();
    };
    // The driver builds its shader variants and grows its scene storage in the first frames.
    for (int warm = 0; warm < 3; ++warm) frame();
    glFinish();
    long drawn = 0, allocations = 0;
    uint64_t calls = 0;
    for (auto _ : state) {
        const uint64_t callsBefore = vitest::gl::TotalCalls();
        const long allocationsBefore = g_allocations.load();
        frame();
        allocations += g_allocations.load() - allocationsBefore;
        calls += vitest::gl::TotalCalls() - callsBefore;
        glFinish();
        drawn += draws;
    }
    ReportPerDraw(state, drawn, calls, allocations);
}

// The raw GL form: the same program and data, every state set before every draw.
struct RawScene {
    GLuint program = 0;
    GLuint buffer = 0;
    GLint mvpLocation = -1;
    GLint colourLocation = -1;
    MVPMatrix_Uniforms ortho = Ortho();

    explicit RawScene(int draws) {
        const char* sources[2] = {GetShaderValue(0, 1), GetShaderValue(0, 0)};
        program = glCreateProgram();
        for (int stage = 0; stage < 2; ++stage) {
            GLuint shader = glCreateShader(stage == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
            glShaderSource(shader, 1, &sources[stage], nullptr);
            glCompileShader(shader);
            glAttachShader(program, shader);
            glDeleteShader(shader);
        }
        glBindAttribLocation(program, 0, "a_position");
        glLinkProgram(program);
        mvpLocation = glGetUniformLocation(program, "u_MVPMatrix");
        colourLocation = glGetUniformLocation(program, "u_color");
        const std::vector<float> triangles = PixelTriangles(draws);
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(triangles.size() * 4), triangles.data(), GL_STATIC_DRAW);
    }
    ~RawScene() {
        glDeleteBuffers(1, &buffer);
        glDeleteProgram(program);
    }

    void Frame(int draws, bool alternate) const {
        glViewport(0, 0, kSurface, kSurface);
        glClearColor(0, 0, 0, 1);
        glClearDepthf(1.0f);
        glClearStencil(0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        glFrontFace(GL_CW);
        for (int i = 0; i < draws; ++i) {
            glUseProgram(program);
            if (alternate && (i & 1)) {
                glEnable(GL_BLEND);
                glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
                glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
            } else {
                glDisable(GL_BLEND);
            }
            glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
            glDisable(GL_DEPTH_TEST);
            glDepthMask(GL_TRUE);
            glDisable(GL_STENCIL_TEST);
            glDisable(GL_POLYGON_OFFSET_FILL);
            glDisable(GL_CULL_FACE);
            glEnableVertexAttribArray(0);
            glBindBuffer(GL_ARRAY_BUFFER, buffer);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
            glUniformMatrix4fv(mvpLocation, 1, GL_FALSE, ortho.u_MVPMatrix);
            glUniform4f(colourLocation, 1, 0, 0, 1);
            glDrawArrays(GL_TRIANGLES, i * 3, 3);
        }
        glDisableVertexAttribArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
    }
};

// llvmpipe grows its per-frame storage over the first heavy frames of a
// process; both sides are measured after that.
void WarmDriverOnce(int draws) {
    static bool warm = false;
    if (warm) return;
    warm = true;
    RawScene scene(draws);
    for (int i = 0; i < 8; ++i) scene.Frame(draws, true);
    glFinish();
}

void DrawsRawGL(benchmark::State& state, bool alternate) {
    Surface();
    const int draws = static_cast<int>(state.range(0));
    WarmDriverOnce(draws);
    RawScene scene(draws);
    for (int warm = 0; warm < 3; ++warm) scene.Frame(draws, alternate);
    glFinish();
    long drawn = 0, allocations = 0;
    uint64_t calls = 0;
    for (auto _ : state) {
        const uint64_t callsBefore = vitest::gl::TotalCalls();
        const long allocationsBefore = g_allocations.load();
        scene.Frame(draws, alternate);
        allocations += g_allocations.load() - allocationsBefore;
        calls += vitest::gl::TotalCalls() - callsBefore;
        glFinish();
        drawn += draws;
    }
    ReportPerDraw(state, drawn, calls, allocations);
}

void BM_DrawOnePipeline_Ours(benchmark::State& state) { DrawsThroughRender(state, false); }
void BM_DrawOnePipeline_Peer(benchmark::State& state) { DrawsRawGL(state, false); }
void BM_DrawTwoPipelines_Ours(benchmark::State& state) { DrawsThroughRender(state, true); }
void BM_DrawTwoPipelines_Peer(benchmark::State& state) { DrawsRawGL(state, true); }
BENCHMARK(BM_DrawOnePipeline_Ours)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawOnePipeline_Peer)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawTwoPipelines_Ours)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DrawTwoPipelines_Peer)->Arg(10000)->Unit(benchmark::kMillisecond);

// Read-back of a full 1080x1920 frame.
void BM_ReadFrame_Ours(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    Surface(width, height);
    auto engine = RenderEngine::create(eRenderEngineOpenGLES, nullptr, width, height);
    auto render = engine->getRender();
    render->beginFrame(eClearAll, 0xff00ff00u, 1.0f, 0);
    render->endFrame();
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    for (auto _ : state) {
        render->getFrameBuffer(0, 0, width, height, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}

void BM_ReadFrame_Peer(benchmark::State& state) {
    const int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    Surface(width, height);
    glViewport(0, 0, width, height);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    std::vector<uint8_t> out(static_cast<size_t>(width) * height * 4);
    for (auto _ : state) {
        glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(out.size()));
}
BENCHMARK(BM_ReadFrame_Ours)->Args({1080, 1920})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadFrame_Peer)->Args({1080, 1920})->Unit(benchmark::kMillisecond);

// Engine construction: ours loads the 23 programs from binaries, the peer
// compiles them from sources. Each built engine's programs are deleted again.
void BuildEngines(benchmark::State& state, int status) {
    Surface();
    GLShaderCacheHelper* helper = GLShaderCacheHelper::GetInstance();
    if (helper->GetBinaryCount() < kShaderTypeCount) {
        for (int type = 0; type < kShaderTypeCount; ++type) GLRenderShaderCache::CompileBinaryProgramCache(type);
    }
    helper->SetShaderStatusForTesting(status);
    for (auto _ : state) {
        auto engine = RenderEngine::create(eRenderEngineOpenGLES, nullptr, kSurface, kSurface);
        auto* gl = static_cast<GLRenderEngine*>(engine.get());
        std::shared_ptr<GLGarbgeFactory> garbage = gl->getGarbageFactory();
        gl->release();
        garbage->gc();
    }
    helper->SetShaderStatusForTesting(ShaderCacheHelper::kStatusNotInitialised);
    state.SetItemsProcessed(state.iterations() * kShaderTypeCount);
}

void BM_EngineBuild_Ours(benchmark::State& state) { BuildEngines(state, ShaderCacheHelper::kStatusReady); }
void BM_EngineBuild_Peer(benchmark::State& state) { BuildEngines(state, ShaderCacheHelper::kStatusNotInitialised); }
BENCHMARK(BM_EngineBuild_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineBuild_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
