// Extension route lines. Rows:
//   BM_ConnectRoute_Ours / _Peer  CalculateConnectLine + CalculateAll of a
//                                 5,000-point textured route at level 14-19
//                                 (the argument) beside a naive loop that
//                                 emits the same vertex, texture, length and
//                                 index counts into std::vector
//   BM_DrawKeys_Ours / _Peer      DrawLineElement of 50 keys on the GL
//                                 engine (256 x 256, to glFinish) beside raw
//                                 GL: one glDrawElements per key over the
//                                 same buffers
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/extension/ExtLineDrawObj.h"
#include "host/GlSurface.h"
#include "host/Image.h"
#include "support/gl_program.h"
#include "support/mapfakes/mapfakes.h"
#include "support/vitest/fake_style.h"
#include "vi/com/render/opengl_es/gl_vertex_buffer.h"
#include "vi/com/render/render_matrix.h"

using namespace _tavmo_framework;

namespace {

constexpr int kRoutePoints = 5000;
constexpr int kKeys = 50;
constexpr int kSize = 256;

// Line style 172: width 4, textured by point style 320 ("linetex.png").
class BenchStyle : public vitest::FakeStyleEngine {
public:
    explicit BenchStyle(std::string dir) : vitest::FakeStyleEngine(std::move(dir)) {
        m_line.nId = 172;
        m_line.clrLine = 0xFF0000FFu;
        m_line.nWeight = 4;
        m_line.nDashStyle = 320;
        m_icon.nKind = MAPDIS_ICON;
        m_icon.nOne = 1;
        m_icon.strImage = CVString("linetex.png");
    }
    void* GetLineDrawParam(int id) override { return id == 172 || id == 175 ? &m_line : nullptr; }
    void* GetPointDrawParam(int id) override { return id == 320 ? &m_icon : nullptr; }

private:
    _tavmo_vi::tagLineStyle m_line{};
    tagMapDisIconStyle m_icon;
};

struct World {
    host::GlSurface surface;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    mapfakes::FakeLayerT<CBaseLayer>* layer = nullptr;
    BenchStyle* style = nullptr;

    World() {
        char dir[] = "/tmp/vi_extbench_XXXXXX";
        if (!mkdtemp(dir)) return;
        host::Image tex;
        tex.width = tex.height = 8;
        tex.rgba.assign(8 * 8 * 4, 255);
        if (!host::WritePng(std::string(dir) + "/linetex.png", tex)) return;
        if (!surface.Create(kSize, kSize)) return;
        engine = _tavmo_vi::RenderEngine::create(static_cast<_tavmo_vi::eRender_Engine_Type>(0), nullptr, kSize, kSize);
        if (!engine) return;
        style = new BenchStyle(dir);
        layer = _tavmo_vi::VNew<mapfakes::FakeLayerT<CBaseLayer>>(1, __FILE__, __LINE__);
        layer->AddRef();
        layer->SetRenderEngine(engine);
        layer->AttachSytleMan(style);
    }
};

World& TheWorld() {
    static World* w = new World();
    return *w;
}

std::vector<_VPoint3> Route(int n) {
    std::vector<_VPoint3> pts;
    for (int i = 0; i < n; ++i)
        pts.push_back({i * 40, static_cast<int>(std::lround(300.0 * std::sin(i * 0.05))), 0});
    return pts;
}

CGeoElement3D Element(const std::vector<_VPoint3>& pts, int in) {
    CGeoElement3D e;
    e.m_geoPt3D.SetType(2);
    CVArray<_VPoint3> part;
    for (const _VPoint3& p : pts) part.Add(p);
    e.m_geoPt3D.AddPart(part);
    e.m_attr.m_nNormalStyle = 172;
    e.m_attr.m_nFocusStyle = 175;
    e.m_attr.m_nIn = in;
    return e;
}

void BM_ConnectRoute_Ours(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.layer) {
        state.SkipWithError("no GL engine");
        return;
    }
    const float scale = static_cast<float>(std::pow(2.0, 18 - state.range(0)));
    const std::vector<_VPoint3> pts = Route(kRoutePoints);
    int vertices = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CGeoElement3D e = Element(pts, 1);
        state.ResumeTiming();
        ExtLineDrawObj obj;
        obj.SetBaseLayer(w.layer);
        int newLine = 1, dashMode = 0;
        obj.CalculateConnectLine(e, scale, newLine, dashMode, 1, 0.0f);
        obj.CalculateAll(dashMode, 0.0f);
        vertices = obj.Strips().TotalVertices();
    }
    state.counters["vertices"] = vertices;
}

void BM_ConnectRoute_Peer(benchmark::State& state) {
    const float scale = static_cast<float>(std::pow(2.0, 18 - state.range(0)));
    const float half = 4.0f * scale;
    const std::vector<_VPoint3> pts = Route(kRoutePoints);
    size_t vertices = 0;
    for (auto _ : state) {
        std::vector<float> pos, tex, len;
        std::vector<unsigned short> idx;
        pos.insert(pos.end(), {static_cast<float>(pts[0].x), static_cast<float>(pts[0].y), 0.0f});
        tex.insert(tex.end(), {0.0f, 0.0f});
        len.push_back(0.0f);
        double s = 0.0;
        for (size_t i = 0; i + 1 < pts.size(); ++i) {
            const float dx = static_cast<float>(pts[i + 1].x - pts[i].x), dy = static_cast<float>(pts[i + 1].y - pts[i].y);
            const float l = std::sqrt(dx * dx + dy * dy);
            const float nx = -dy / l * half, ny = dx / l * half;
            const unsigned short b = static_cast<unsigned short>(pos.size() / 3);
            for (int k = 0; k < 2; ++k) {
                const _VPoint3& p = pts[i + static_cast<size_t>(k)];
                const float x = static_cast<float>(p.x - pts[0].x), y = static_cast<float>(p.y - pts[0].y);
                pos.insert(pos.end(), {x + nx, y + ny, 0.0f, x - nx, y - ny, 0.0f});
                tex.insert(tex.end(), {0.0f, static_cast<float>(s), 1.0f, static_cast<float>(s)});
                len.insert(len.end(), {static_cast<float>(s), static_cast<float>(s)});
                if (k == 0) s += l;
            }
            if (i > 0) idx.insert(idx.end(), {static_cast<unsigned short>(b - 2), static_cast<unsigned short>(b - 1), b,
                                              static_cast<unsigned short>(b - 1), b, static_cast<unsigned short>(b + 1)});
            idx.insert(idx.end(), {b, static_cast<unsigned short>(b + 1), static_cast<unsigned short>(b + 2),
                                   static_cast<unsigned short>(b + 1), static_cast<unsigned short>(b + 2),
                                   static_cast<unsigned short>(b + 3)});
        }
        for (float& v : len) v /= static_cast<float>(s);
        vertices = pos.size() / 3;
        benchmark::DoNotOptimize(idx.data());
    }
    state.counters["vertices"] = static_cast<double>(vertices);
}

// 50 elements of 100 points each: one key abatch.
struct Keyed {
    ExtLineDrawObj obj;
    explicit Keyed(World& w) {
        obj.SetBaseLayer(w.layer);
        int newLine = 1, dashMode = 0;
        for (int k = 0; k < kKeys; ++k) {
            std::vector<_VPoint3> pts;
            for (int i = 0; i < 100; ++i) pts.push_back({-120 + i * 2, -100 + k * 4 + (i % 2), 0});
            CGeoElement3D e = Element(pts, k);
            obj.CalculateConnectLine(e, 1.0f, newLine, dashMode, 0, 0.0f);
        }
        obj.CalculateAll(dashMode, 0.0f);
    }
};

CMapStatus Status() {
    CMapStatus s;
    s.level = 18.0f;
    s.screenRect = CVRect(0, 0, kSize, kSize);
    s.dpiScale = 1.0f;
    return s;
}

template <class F>
void Frames(benchmark::State& state, World& w, F&& draw) {
    std::shared_ptr<_tavmo_vi::Render> render = w.engine->getRender();
    auto frame = [&] { benchgl::EngineFrame(*render, draw); };
    for (int warm = 0; warm < 3; ++warm) frame();
    for (auto _ : state) frame();
}

void BM_DrawKeys_Ours(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.layer) {
        state.SkipWithError("no GL engine");
        return;
    }
    Keyed keyed(w);
    CMapStatus status = Status();
    Frames(state, w, [&] { keyed.obj.DrawLineElement(status, nullptr, 1.0f); });
    state.counters["keys"] = keyed.obj.Keys().GetSize();
}

GLuint Program() {
    static const char* vs =
        "attribute vec3 a_position;\nattribute vec2 a_texCoord;\nattribute float a_accuLength;\n"
        "uniform mat4 u_MVPMatrix;\nvarying vec2 v_t;\nvarying float v_l;\n"
        "void main() { v_t = a_texCoord; v_l = a_accuLength; gl_Position = u_MVPMatrix * vec4(a_position, 1.0); }\n";
    static const char* fs =
        "precision mediump float;\nuniform sampler2D s_Texture0;\nuniform vec4 u_color;\nuniform float "
        "u_accuLengthScale;\nvarying vec2 v_t;\nvarying float v_l;\n"
        "void main() { gl_FragColor = v_l <= u_accuLengthScale ? u_color * texture2D(s_Texture0, v_t) : vec4(1.0, "
        "1.0, 1.0, 0.0); }\n";
    return benchgl::LinkProgram(vs, fs, {"a_position", "a_texCoord", "a_accuLength"});
}

void BM_DrawKeys_Peer(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.layer) {
        state.SkipWithError("no GL engine");
        return;
    }
    Keyed keyed(w);
    CMapStatus status = Status();
    // Our frame makes the GL buffers; raw GL draws from the same ones.
    std::shared_ptr<_tavmo_vi::Render> render = w.engine->getRender();
    render->beginFrame(_tavmo_vi::eClearAll, 0xFF000000u, 1.0f, 0);
    keyed.obj.DrawLineElement(status, nullptr, 1.0f);
    render->endFrame();
    const ExtStripBatch& batch = keyed.obj.Batches().at(0);
    auto name = [](const std::shared_ptr<_tavmo_vi::VertexBuffer>& b) {
        auto* gl = dynamic_cast<_tavmo_vi::GLVertexBuffer*>(b.get());
        return gl ? gl->getGLName() : 0u;
    };
    const GLuint pos = name(batch.vertexBuffer), tex = name(batch.texCoordBuffer), len = name(batch.lengthBuffer),
                 idx = name(batch.indexBuffer);
    if (!pos || !tex || !len || !idx) {
        state.SkipWithError("no GL buffers");
        return;
    }
    ImageTextrueRes* res = w.layer->GetImageFromGroup(CVString("linetex.png"));
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    const std::vector<unsigned char> white(8 * 8 * 4, 255);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 8, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    (void)res;
    const GLuint program = Program();
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    // The model matrix ours sets: scale 1 at level 18, translated to the origin.
    _tavmo_vi::RenderMatrix model;
    model.setTranslatef(batch.origin.x, batch.origin.y, 0.0f);
    float mvp[16] = {};
    w.engine->m_camera->getMVPMatrix(model, mvp);
    const GLint mvpAt = glGetUniformLocation(program, "u_MVPMatrix");
    const GLint samplerAt = glGetUniformLocation(program, "s_Texture0");
    const GLint colourAt = glGetUniformLocation(program, "u_color");
    const GLint fractionAt = glGetUniformLocation(program, "u_accuLengthScale");
    auto frame = [&] {
        render->beginFrame(_tavmo_vi::eClearAll, 0xFF000000u, 1.0f, 0);
        glUseProgram(program);
        glBindVertexArray(vao);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        const GLuint buffers[3] = {pos, tex, len};
        const GLint sizes[3] = {3, 2, 1};
        for (GLuint a = 0; a < 3; ++a) {
            glBindBuffer(GL_ARRAY_BUFFER, buffers[a]);
            glEnableVertexAttribArray(a);
            glVertexAttribPointer(a, sizes[a], GL_FLOAT, GL_FALSE, 0, nullptr);
        }
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, idx);
        glUniformMatrix4fv(mvpAt, 1, GL_FALSE, mvp);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, texture);
        glUniform1i(samplerAt, 0);
        for (int k = 0; k < keyed.obj.Keys().GetSize(); ++k) {
            const tagExtLayerDrawKey& key = keyed.obj.Keys()[k];
            glUniform4f(colourAt, key.color[0], key.color[1], key.color[2], key.color[3]);
            glUniform1f(fractionAt, 1.0f);
            for (const auto& d : MapIndexRange(batch, key.nFirstIndex, key.nIndexCount))
                glDrawElements(GL_TRIANGLES, d.second, GL_UNSIGNED_SHORT,
                               reinterpret_cast<const void*>(static_cast<uintptr_t>(d.first) * 2));
        }
        glBindVertexArray(0);
        render->endFrame();
        glFinish();
    };
    // Warm, as ours is: the first draws compile the program.
    for (int warm = 0; warm < 3; ++warm) frame();
    for (auto _ : state) frame();
    glDeleteVertexArrays(1, &vao);
    glDeleteTextures(1, &texture);
    glDeleteProgram(program);
    state.counters["keys"] = keyed.obj.Keys().GetSize();
}

}  // namespace

BENCHMARK(BM_ConnectRoute_Ours)->DenseRange(14, 19)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConnectRoute_Peer)->DenseRange(14, 19)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DrawKeys_Ours)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_DrawKeys_Peer)->Unit(benchmark::kMicrosecond)->UseRealTime();
