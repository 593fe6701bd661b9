// Frames of draw objects through a real map view on a 1024 x 1024 GL
// surface: the view (a controller made as GetInstance makes one, counting
// the fade-in's redraw requests), a layer that hands its draw objects to a
// scene manager per pass, frames read back (kept as PNG when the test
// fails), map statuses of the view and a stencil probe.
//
// Threads: the GL thread only (the one that opened the view).
#pragma once

#include <GLES3/gl3.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/drawobj/SceneManger.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "app/map/style/VStyle.h"
#include "app/map/style/style_root.h"
#include "host/GlSurface.h"
#include "host/Image.h"
#include "support/drawharness/road_styles.h"
#include "support/mapfakes/mapfakes.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMsg.h"

namespace drawharness {

constexpr int kSize = 1024;
// The grid's clear colour as a frame pixel (0xRRGGBBAA) and as the grid
// layer answers it (red in the low byte).
constexpr unsigned int kMagenta = 0xFF00FFFFu;
constexpr unsigned int kMagentaGrid = 0xFFFF00FFu;

// A map controller that counts the fade-in's redraw requests (39, 102, 0)
// and otherwise answers as the controller does.
class CountingView : public CVMapControl {
public:
    int Update(unsigned int msgId, unsigned int arg1, int arg2) override {
        if (msgId == 39 && arg1 == 102 && arg2 == 0) fadeRequests.fetch_add(1);
        return CVMapControl::Update(msgId, arg1, arg2);
    }
    using CVMapControl::Update;
    std::atomic<int> fadeRequests{0};
};

// Draws its objects through one scene manager per pass, as the base-map
// layer does: noDeferredDraw is 1 around the first pass's Draw. The manager
// is kept between frames, so a steady frame reuses its storage.
// Base is the layer interface the objects see (CBaseLayer or a family's).
template <class Base = CBaseLayer>
class TestDrawLayerT : public mapfakes::FakeLayerT<Base> {
public:
    explicit TestDrawLayerT(int passes = 1) : m_passes(static_cast<size_t>(passes > 0 ? passes : 1)) {
        this->name = "drawobjs";
    }
    // Null objects are handed on too (the manager refuses them).
    void Add(CDrawObj* obj, int pass = 0) {
        if (pass >= 0 && static_cast<size_t>(pass) < m_passes.size()) m_passes[static_cast<size_t>(pass)].push_back(obj);
    }
    void Clear() {
        for (auto& p : m_passes) p.clear();
    }
    void Draw(CMapStatus& status, DRAW_TYPE type) override {
        const long blocks = _tavmo_vi::CVMem::LiveBlocks();
        const long allocations = allocationCounter ? allocationCounter() : 0;
        for (size_t i = 0; i < m_passes.size(); ++i) {
            m_scene.Clear();
            for (CDrawObj* obj : m_passes[i]) m_scene.AttachDrawObj(obj);
            const int noDeferred = status.noDeferredDraw;
            if (i == 0) status.noDeferredDraw = 1;
            m_scene.Draw(status, type);
            status.noDeferredDraw = noDeferred;
        }
        liveBlockDelta = _tavmo_vi::CVMem::LiveBlocks() - blocks;
        if (allocationCounter) passAllocations = allocationCounter() - allocations;
        frames.fetch_add(1);
    }
    std::atomic<int> frames{0};
    // Of the last frame's passes: the change of CVMem's live blocks, and the
    // allocations that allocationCounter (the test's, optional) counted.
    long liveBlockDelta = 0;
    long passAllocations = 0;
    long (*allocationCounter)() = nullptr;

private:
    std::vector<std::vector<CDrawObj*>> m_passes;
    CSceneManger m_scene;
};
using TestDrawLayer = TestDrawLayerT<>;

// A map status of the view: centre (cx, cy), level; the screen is the
// surface. Local point (x, y) (origin bottom left, y up) is pixel
// (x, kSize - 1 - y) of a frame.
inline CMapStatus Status(double cx = 0.0, double cy = 0.0, float level = 18.0f) {
    CMapStatus s;
    s.centerX = cx;
    s.centerY = cy;
    s.level = level;
    s.screenRect = CVRect(0, 0, kSize, kSize);
    s.dpiScale = 1.0f;
    return s;
}

// A frame read back (0xRRGGBBAA pixels, top row first). When the test has
// failed by the time the frame goes, it is written as
// "<binary dir>/<suite>.<test>.<n>.png" and the path printed.
class Frame {
public:
    explicit Frame(const host::GlSurface& surface) { ok = surface.ReadFrame(image); }
    ~Frame() {
        if (!::testing::Test::HasFailure()) return;
        static int n = 0;
        const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
        const char* dir = std::getenv("VI_BINARY_DIR");
        const std::string path = std::string(dir ? dir : ".") + "/" + (t ? t->test_suite_name() : "frame") + "." +
                                 (t ? t->name() : "") + "." + std::to_string(n++) + ".png";
        if (host::WritePng(path, image)) std::printf("frame kept: %s\n", path.c_str());
    }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;

    uint32_t At(int x, int y) const { return image.At(x, y); }
    // The pixel of local point (x, y), y upwards.
    uint32_t Local(int x, int y) const { return image.At(x, image.height - 1 - y); }
    uint32_t Centre() const { return image.At(image.width / 2, image.height / 2); }
    int Count(uint32_t colour) const {
        int n = 0;
        for (int y = 0; y < image.height; ++y)
            for (int x = 0; x < image.width; ++x) n += image.At(x, y) == colour;
        return n;
    }

    bool ok = false;
    host::Image image;
};

// Clears the colour to black, paints opaque green over the whole surface
// where the stencil EQUALs ref and answers how many pixels are green. The
// colour buffer is changed; the GL state it touches is put back.
inline int StencilProbe(const host::GlSurface& surface, int ref) {
    static const char* kVert =
        "#version 300 es\nlayout(location = 0) in vec2 p;\nvoid main() { gl_Position = vec4(p, 0.0, 1.0); }\n";
    static const char* kFrag =
        "#version 300 es\nprecision mediump float;\nout vec4 c;\nvoid main() { c = vec4(0.0, 1.0, 0.0, 1.0); }\n";
    static GLuint program = 0;
    if (!program) {
        auto shader = [](GLenum type, const char* text) {
            GLuint s = glCreateShader(type);
            glShaderSource(s, 1, &text, nullptr);
            glCompileShader(s);
            return s;
        };
        const GLuint vs = shader(GL_VERTEX_SHADER, kVert), fs = shader(GL_FRAGMENT_SHADER, kFrag);
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked) {
            glDeleteProgram(program);
            program = 0;
            return -1;
        }
    }
    GLint oldProgram = 0, oldVao = 0, oldBuffer = 0, oldFunc = 0, oldRef = 0, oldMask = 0, oldFail = 0,
          oldZFail = 0, oldPass = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &oldProgram);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &oldVao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &oldBuffer);
    glGetIntegerv(GL_STENCIL_FUNC, &oldFunc);
    glGetIntegerv(GL_STENCIL_REF, &oldRef);
    glGetIntegerv(GL_STENCIL_VALUE_MASK, &oldMask);
    glGetIntegerv(GL_STENCIL_FAIL, &oldFail);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_FAIL, &oldZFail);
    glGetIntegerv(GL_STENCIL_PASS_DEPTH_PASS, &oldPass);
    const GLboolean stencil = glIsEnabled(GL_STENCIL_TEST), depth = glIsEnabled(GL_DEPTH_TEST),
                    blend = glIsEnabled(GL_BLEND), cull = glIsEnabled(GL_CULL_FACE),
                    scissor = glIsEnabled(GL_SCISSOR_TEST);
    GLboolean colourMask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, colourMask);

    GLuint vao = 0, buffer = 0;
    glGenVertexArrays(1, &vao);
    glBindVertexArray(vao);
    glGenBuffers(1, &buffer);
    glBindBuffer(GL_ARRAY_BUFFER, buffer);
    const float quad[8] = {-1, -1, 1, -1, -1, 1, 1, 1};
    glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    glUseProgram(program);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_EQUAL, ref, 0xFF);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GLfloat oldClear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, oldClear);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(oldClear[0], oldClear[1], oldClear[2], oldClear[3]);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);

    glBindVertexArray(static_cast<GLuint>(oldVao));
    glDeleteVertexArrays(1, &vao);
    glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(oldBuffer));
    glDeleteBuffers(1, &buffer);
    glUseProgram(static_cast<GLuint>(oldProgram));
    glStencilFunc(static_cast<GLenum>(oldFunc), oldRef, static_cast<GLuint>(oldMask));
    glStencilOp(static_cast<GLenum>(oldFail), static_cast<GLenum>(oldZFail), static_cast<GLenum>(oldPass));
    auto set = [](GLenum cap, GLboolean on) { on ? glEnable(cap) : glDisable(cap); };
    set(GL_STENCIL_TEST, stencil);
    set(GL_DEPTH_TEST, depth);
    set(GL_BLEND, blend);
    set(GL_CULL_FACE, cull);
    set(GL_SCISSOR_TEST, scissor);
    glColorMask(colourMask[0], colourMask[1], colourMask[2], colourMask[3]);

    const Frame frame(surface);
    return frame.Count(0x00FF00FFu);
}

// The process's view: the fakes' layers and data engine through the
// registry, a magenta grid, the real style component on a stylegen root
// (the five base images and the road images in map.rs, the road styles of
// road_styles.h in map.sty), the controller's engine on a kSize x
// kSize surface, one frame drawn (the first frame only clears). Made once,
// never destroyed; tests add their TestDrawLayer.
struct View {
    host::GlSurface surface;
    CountingView* control = nullptr;

    // The view, or null (Error() tells why).
    static View* Get() {
        static View* view = Open();
        return view && view->control ? view : nullptr;
    }
    // Why the view could not be opened.
    static const std::string& Error() { return OpenError(); }
    // More "name=path" entries of the map pack; fill before the first Get().
    static std::vector<std::string>& PackEntries() {
        static std::vector<std::string> entries;
        return entries;
    }

    // Adds layer at the end of the request and draw lists (the list keeps a
    // reference) with the view as its map control; 1 when both took it.
    template <class Base>
    int AddLayer(TestDrawLayerT<Base>* layer) {
        layer->AddRef();
        layer->SetMapControl(control);
        return control->AddLayerReq(layer, CVString(""), 0) == 1 && control->AddLayerDraw(layer, 0, CVString(""), 0) == 1
                   ? 1
                   : 0;
    }
    // Draws one frame of the view; its answer (1: another frame asked for).
    int Draw() { return control->Draw(); }
    // Waits until the run loop has run what was queued before (a layer
    // removal), so a test's work is over before the next test, or the
    // program's exit, begins; false when it did not within 30 s.
    bool Drain() {
        std::atomic<int> ran{0};
        control->Invoke([&ran] { ran.store(1); }, "drawharness_drain");
        for (int i = 0; i < 6000 && !ran.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return ran.load() == 1;
    }

private:
    static std::string& OpenError() {
        static std::string e;
        return e;
    }
    // The style root: stylegen's scenes and packs, map.rs with the images.
    static styletest::StyleRoot& Root() {
        static styletest::StyleRoot root;
        return root;
    }
    static bool WriteBaseImages(styletest::StyleRoot& root) {
        std::vector<std::string> entries;
        for (const char* name : {"background_grid.png", "roadhat.png", "road.png", "roadhalo.png", "roadhalohat.png"}) {
            if (!host::WritePng(root.dir / name, BaseImage(name))) return false;
            entries.push_back(std::string(name) + "=" + (root.dir / name));
        }
        std::vector<std::pair<std::string, host::Image>> images = RoadImages();
        for (auto& area : AreaImages()) images.push_back(std::move(area));
        for (const auto& image : images) {
            if (!host::WritePng(root.dir / image.first, image.second)) return false;
            entries.push_back(image.first + "=" + (root.dir / image.first));
        }
        styletest::Sty(root.dir / "mode_1/map.sty", RoadStyleScene());
        entries.push_back("map.dat=" + (root.dir / "mode_1/map.dat"));
        entries.insert(entries.end(), PackEntries().begin(), PackEntries().end());
        styletest::Pack(root.dir / "mode_1/map.rs", entries);
        return !::testing::Test::HasFatalFailure();
    }
    static View* Open() {
        View* v = new View();
        if (!_tavmo_vi::vi_map::CVMsg::GlobalInit()) return Fail(v, "message bus");
        // The real style first: the fakes' row for it is then refused.
        CVComServer::InitComServer();
        CVComServer::ComRegist(CVString(CVStyle::kClassId), &IVStyleFactory::CreateInstance);
        if (!WriteBaseImages(Root())) return Fail(v, "style root");
        mapfakes::Register();
        mapfakes::S().gridColour = kMagentaGrid;
        mapfakes::S().quiet = 1;
        CVMapSchedule* s = CVMapSchedule::GetInstance();
        for (int i = 0; i < 500 && !s->RunLoopQueue(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::string why;
        if (!v->surface.Create(kSize, kSize, &why)) return Fail(v, "surface: " + why);
        const size_t unmadeBefore = UnmadeLockLines();
        CountingView* c = _tavmo_vi::VNew<CountingView>(1, __FILE__, __LINE__);
        if (!c || c->OnCreate() != V_S_OK) return Fail(v, "controller");
        // A view made without GetInstance must still lock the shared list for real.
        if (UnmadeLockLines() != unmadeBefore) return Fail(v, "controller locked a mutex never created");
        c->AddRef();
        CVBundle b, size;
        size.SetInt(CVString("cx"), kSize);
        size.SetInt(CVString("cy"), kSize);
        b.SetBundle(CVString("viewsize"), size);
        b.SetString(CVString("stylerespath"), Root().Root());
        b.SetString(CVString("idrdataroot"), Root().Indoor());
        b.SetString(CVString("tmpdataroot"), CVString((Root().dir / "tmpdata").c_str()));
        if (c->Init(b) != 1) return Fail(v, "Init");
        IVStyleInterface* style = c->GetStyle();
        if (!dynamic_cast<CVStyle*>(style)) return Fail(v, "the view holds no real style component");
        for (int i = 0; i < 1000 && !style->IsStyleInited(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (!style->IsStyleInited()) return Fail(v, "style not started");
        c->InitRenderEngine(static_cast<_tavmo_vi::eRender_Engine_Type>(0), nullptr, kSize, kSize);
        if (!c->GetRenderEngine()) return Fail(v, "render engine");
        c->OnResume();
        c->Draw();
        v->control = c;
        return v;
    }
    static size_t UnmadeLockLines() {
        size_t n = 0;
        for (const CVLogRecord& r : CVLogCapture::Records())
            if (r.text.find("never created") != std::string::npos) ++n;
        return n;
    }
    static View* Fail(View*, const std::string& why) {
        OpenError() = why;
        return nullptr;
    }
};

}  // namespace drawharness
