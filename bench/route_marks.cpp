// Road names along an extension layer's route: the mask step of 30 names.
// Rows:
//   BM_RouteMarks_Ours  the step at an unchanged level and screen: each name
//                       finds the previous buffer's layout and keeps it
//   BM_RouteMarks_Peer  the same names laid out afresh every step
// Both clear the shared label masker first, as the POI layer's step does, and
// report the names placed, the 99th percentile of a step (ms) and the heap
// allocations of a step.
//   BM_RouteArcDraw_Ours  a frame of the 30 laid-out names drawn glyph by
//                         glyph (DrawRouteArc) on the GL surface, to glFinish
//   BM_RouteArcDraw_Peer  raw GL drawing the same glyph quads with matrices
//                         worked out before the frame
// Both report the heap allocations of a frame (the driver's included).
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "app/map/basemap/extension/RouteMarkData.h"
#include "app/map/basemap/vpoimarklayer/ArcMark.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "app/map/basemap/routemarks/name_style.h"
#include "host/GlSurface.h"
#include "vi/com/image/vimage.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/texture_renderer.h"

#include "support/counting_malloc.h"
#include "support/gl_program.h"

using namespace _tavmo_framework;

namespace {

constexpr int kView = 1024;
constexpr int kNames = 30;

// 30 east-west roads across the view, a point every 40 map units.
CVBundle Names() {
    std::string s = "{\"labelset\":[";
    for (int i = 0; i < kNames; ++i) {
        const int y = -464 + 32 * i;
        s += std::string(i ? "," : "") + "{\"tx\":\"Road " + std::to_string(i) + "\",\"path\":[0,0,0,0,0,-400," +
             std::to_string(y);
        for (int k = 0; k < 20; ++k) s += ",40," + std::to_string(k % 2 ? 2 : -2);
        s += "]}";
    }
    CVBundle b;
    b.SetString(CVString("render_json"), CVString((s + "]}").c_str()));
    return b;
}

struct World {
    // gl: a GL surface is made current first, for the draw rows.
    explicit World(bool gl = false) {
        if (gl && !surface.Create(kView, kView)) return;
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kView, kView);
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kView, kView, 0.0f, 0.0f, 1.0f, false);
        layer = _tavmo_vi::VNew<poitest::GroupLayer>(1, __FILE__, __LINE__);
        layer->SetRenderEngine(engine);
        layer->AttachSytleMan(&style);
        status.level = 18.0f;
        status.screenRect = CVRect(0, 0, kView, kView);
        for (CRouteMarkData& d : data) d.Init(layer, &source);
        CVBundle names = Names();
        data[0].SetData(names, status);
        data[0].CalculateGeoElement(status);
        Clear();
        data[0].CalculateArcMask(nullptr, status);
    }
    ~World() {
        for (CRouteMarkData& d : data) d.Release();
        _tavmo_vi::VDelete(layer);
        engine.reset();
        surface.Destroy();
    }
    static void Clear() {
        CPOIData::m_LoaderMask.Clear();
        CPOIData::m_arrExtraLabel.RemoveAll();
    }
    host::GlSurface surface;
    routemarktest::NameStyle style;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    poitest::GroupLayer* layer = nullptr;
    CRouteMarkSource source;
    CRouteMarkData data[2];
    CMapStatus status;
};

double Quantile(std::vector<double> v, double q) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(q / 100.0 * static_cast<double>(v.size())))];
}

void Run(benchmark::State& state, bool reuse) {
    World w;
    std::vector<double> ms;
    int placed = 0, reused = 0;
    long allocs = 0, steps = 0;
    for (auto _ : state) {
        const long before = g_mallocs.load();
        const auto t0 = std::chrono::steady_clock::now();
        World::Clear();
        w.data[1].Release();
        w.data[1].CalculateGeoElement(w.status);
        w.data[1].CalculateArcMask(reuse ? &w.data[0] : nullptr, w.status);
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        allocs += g_mallocs.load() - before;
        ++steps;
        placed = w.data[1].ArcMarkCount();
        reused = w.data[1].ReusedLayouts();
    }
    state.counters["placed"] = placed;
    state.counters["reused"] = reused;
    state.counters["p99_ms"] = Quantile(ms, 99);
    state.counters["allocs"] = CountsMallocs() && steps ? static_cast<double>(allocs) / static_cast<double>(steps) : -1;
}

void BM_RouteMarks_Ours(benchmark::State& state) { Run(state, true); }
void BM_RouteMarks_Peer(benchmark::State& state) { Run(state, false); }

BENCHMARK(BM_RouteMarks_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RouteMarks_Peer)->Unit(benchmark::kMicrosecond);

// ---- drawing

// The laid-out names on a layer of their own whose textures are images: a
// name of n characters 8n x 16 pixels, a glyph 8 pixels wide.
struct Drawing {
    World w{true};
    poitest::GroupLayer* layer = nullptr;
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> renderer;
    std::vector<sArcMark*> marks;
    bool ok = false;

    Drawing() {
        if (!w.engine || !w.surface.IsCreated()) return;
        renderer = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
        renderer->Init(w.engine);
        layer = _tavmo_vi::VNew<poitest::GroupLayer>(1, __FILE__, __LINE__);
        layer->SetRenderEngine(w.engine);
        layer->SetRenderers(nullptr, renderer);
        layer->AttachSytleMan(&w.style);
        ok = true;
        w.data[0].ForEachArcMark([&](sArcMark* m) {
            const int n = m->glyphPos.GetSize();
            auto image = std::make_shared<_tavmo_vi::VImage>();
            image->SetImageInfo(_tavmo_vi::ImagePixelFormat::RGBA32, 8 * n, 16);
            image->AllocPixels();
            std::fill_n(static_cast<uint8_t*>(image->GetPixels()), 8 * n * 16 * 4, 0xFF);
            ImageTextrueRes* res = layer->AddImageToGroup(m->textKey, image)
                                       ? layer->AttachImageToGroup(m->textKey, image, false)
                                       : nullptr;
            if (!res) {
                ok = false;
                return;
            }
            res->indices.RemoveAll();
            for (int k = 1; k <= n; ++k) res->indices.Add(static_cast<unsigned short>(8 * k));
            marks.push_back(m);
        });
    }
    ~Drawing() {
        for (sArcMark* m : marks) layer->ReleaseTextrueFromGroup(m->textKey);
        _tavmo_vi::VDelete(layer);
        renderer.reset();
    }
};

template <class F>
void Frames(benchmark::State& state, Drawing& d, F&& draw) {
    std::shared_ptr<_tavmo_vi::Render> render = d.w.engine->getRender();
    auto frame = [&] { benchgl::EngineFrame(*render, draw); };
    for (int warm = 0; warm < 3; ++warm) frame();
    long allocs = 0, frames = 0;
    for (auto _ : state) {
        const long before = g_mallocs.load();
        frame();
        allocs += g_mallocs.load() - before;
        ++frames;
    }
    int glyphs = 0;
    for (sArcMark* m : d.marks) glyphs += m->glyphPos.GetSize();
    state.counters["glyphs"] = glyphs;
    state.counters["allocs"] =
        CountsMallocs() && frames ? static_cast<double>(allocs) / static_cast<double>(frames) : -1;
}

void BM_RouteArcDraw_Ours(benchmark::State& state) {
    Drawing d;
    if (!d.ok) {
        state.SkipWithError("no GL engine");
        return;
    }
    _tavmo_vi::RenderMatrix matrix;
    Frames(state, d, [&] {
        for (sArcMark* m : d.marks) DrawRouteArc(*d.layer, m, d.w.status, matrix);
    });
}

GLuint Program() {
    static const char* vs =
        "attribute vec3 a_position;\nattribute vec2 a_texCoord;\nuniform mat4 u_MVPMatrix;\nvarying vec2 v_t;\n"
        "void main() { v_t = a_texCoord; gl_Position = u_MVPMatrix * vec4(a_position, 1.0); }\n";
    static const char* fs =
        "precision mediump float;\nuniform sampler2D s_Texture0;\nvarying vec2 v_t;\n"
        "void main() { gl_FragColor = texture2D(s_Texture0, v_t); }\n";
    return benchgl::LinkProgram(vs, fs, {"a_position", "a_texCoord"});
}

void BM_RouteArcDraw_Peer(benchmark::State& state) {
    Drawing d;
    if (!d.ok) {
        state.SkipWithError("no GL engine");
        return;
    }
    // Each glyph: its texture, quad, texture stretch and matrix, worked out once.
    struct Glyph {
        GLuint texture;
        float quad[12];
        float uv[8];
        float mvp[16];
    };
    std::vector<Glyph> glyphs;
    std::vector<GLuint> textures;
    const _tavmo_vi::RenderCamera& camera = *d.w.engine->m_camera;
    const std::vector<unsigned char> white(8 * 64 * 16 * 4, 255);
    for (sArcMark* m : d.marks) {
        const int n = std::min(64, m->glyphPos.GetSize());
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8 * n, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        textures.push_back(t);
        for (int k = 0; k < n; ++k) {
            Glyph g{t, {-4, -8, 0, -4, 8, 0, 4, -8, 0, 4, 8, 0}, {}, {}};
            const float a = static_cast<float>(k) / static_cast<float>(n);
            const float b = static_cast<float>(k + 1) / static_cast<float>(n);
            const float uv[8] = {a, 1, a, 0, b, 1, b, 0};
            std::copy(uv, uv + 8, g.uv);
            _tavmo_vi::RenderMatrix model;
            model.setTranslatef(static_cast<float>(m->anchorX - d.w.status.centerX + m->glyphPos[k].x),
                                static_cast<float>(m->anchorY - d.w.status.centerY + m->glyphPos[k].y), 0.0f);
            model.setRotatef(m->glyphAngle[k], 0.0f, 0.0f, 1.0f);
            camera.getMVPMatrix(model, g.mvp);
            glyphs.push_back(g);
        }
    }
    const GLuint program = Program();
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    const GLint mvpAt = glGetUniformLocation(program, "u_MVPMatrix");
    const GLint samplerAt = glGetUniformLocation(program, "s_Texture0");
    Frames(state, d, [&] {
        glUseProgram(program);
        glBindVertexArray(vao);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glActiveTexture(GL_TEXTURE0);
        glUniform1i(samplerAt, 0);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        for (const Glyph& g : glyphs) {
            glBindTexture(GL_TEXTURE_2D, g.texture);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, g.quad);
            glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, g.uv);
            glUniformMatrix4fv(mvpAt, 1, GL_FALSE, g.mvp);
            glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        }
        glBindVertexArray(0);
    });
    glDeleteVertexArrays(1, &vao);
    glDeleteProgram(program);
    glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
}

BENCHMARK(BM_RouteArcDraw_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RouteArcDraw_Peer)->Unit(benchmark::kMicrosecond);

}  // namespace
