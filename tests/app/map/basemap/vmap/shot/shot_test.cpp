// Screenshots of a registry-made controller on a 256 x 256 offscreen GL
// surface, the parallel layer pass, the debug caption and the navigation
// frame-rate window. The first frame of the process only clears, so the
// tests of this executable run in order.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <future>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "host/GlSurface.h"
#include "host/Image.h"
#include "host/Jvm.h"
#include "support/mapfakes/mapfakes.h"
#include "support/vitest/jvm.h"
#include "support/vitest/wait.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/render/opengl_es/gl_render_engine.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VNaviLog.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/android/VMsgNavi.h"

using namespace mapfakes;
using namespace _tavmo_vi;
using navi_engine_map::_NE_Map_ScreenShot_Image_t;
using navi_engine_map::_NE_Map_ScreenShot_ImageData_t;
using navi_engine_map::_NE_Map_ScreenShot_Param_t;

namespace {

constexpr int kSize = 256;
const char kPost[] = "com/tavmo/navisdk/vi/VMsg.postMessage";

// Completeness the layers report to a type-2 screenshot.
std::atomic<int> g_baseFull{1};
std::atomic<int> g_poiFull{1};
std::atomic<int> g_nodeFull{1};
std::thread::id g_glThread;
// 1: the base map waits in its draw until the content layer has drawn (2).
std::atomic<int> g_latch{0};

class ShotGrid : public FakeGridLayer {
public:
    int IsFullDrawInScreenRect(CMapStatus&) override { return g_baseFull.load(); }
    int GetBaseRoadData(CVArray<navi_engine_map::_NE_Map_BaseRoad_Leg_t, navi_engine_map::_NE_Map_BaseRoad_Leg_t&>&
                            legs) override {
        navi_engine_map::_NE_Map_BaseRoad_Leg_t leg;
        leg.value = 7;
        _VPoint a{1, 2}, b{3, 4};
        leg.points.Add(a);
        leg.points.Add(b);
        legs.Add(leg);
        return 1;
    }
    void Draw(CMapStatus& s, DRAW_TYPE t) override {
        drawThread = std::this_thread::get_id();
        // While latched, waits for the other layers to draw: only a second
        // thread lets them.
        for (int i = 0; i < 2000 && g_latch.load() == 1; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        FakeGridLayer::Draw(s, t);
    }
    std::thread::id drawThread;
};

class ShotPoi : public FakePoiMarkLayer {
public:
    int IsFullDrawInScreenRect(CMapStatus&) override { return g_poiFull.load(); }
    int GetPoiMarkData(CVBundle&, CVRect&) override { return 1; }
    int GetBaseRoadName(const CMapStatus&, _NE_Map_ScreenShot_ImageData_t& data) override {
        navi_engine_map::_NE_Map_BaseRoad_Name_t name;
        name.category = 1;
        name.name = CVString("Main St");
        data.roadNames.Add(name);
        return 1;
    }
};

MAPFAKES_FACTORY(ShotGridFactory, ShotGrid, "tavmo_map_vbaselayer_0", "tavmo_map_vbaselayer_control", "basemap")
MAPFAKES_FACTORY(ShotPoiFactory, ShotPoi, "tavmo_map_vbasepoilayer_0", "tavmo_map_vbasepoilayer_control", "basepoi")

class NodeLayer : public FakeLayer {
public:
    int IsFullDrawInScreenRect(CMapStatus&) override { return g_nodeFull.load(); }
};

// Draws a green 60 x 130 rectangle at (20, 120) (from the bottom left), so
// that a turned or shifted picture shows; optionally the debug caption and
// a step of the test clock inside the frame.
class ContentLayer : public FakeLayerT<CBaseLayer> {
public:
    void Draw(CMapStatus& s, DRAW_TYPE t) override {
        FakeLayerT<CBaseLayer>::Draw(s, t);
        drawThread = std::this_thread::get_id();
        if (g_latch.load() == 1) g_latch.store(2);
        if (clockStep.load()) CVTestClock::Advance(clockStep.load());
        if (std::this_thread::get_id() != g_glThread) return;
        std::shared_ptr<RenderEngine> engine = GetRenderEngine();
        std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> renderer = GetTextureRenderer();
        if (!engine || !renderer) return;
        if (!texture || !texture->isTextureValid()) {
            TextureDescriptor d;
            d.width = 4;
            d.height = 4;
            texture = engine->createTextureWithDescriptor(d);
            std::vector<uint8_t> green(4 * 4 * 4);
            for (size_t i = 0; i < green.size(); i += 4) {
                green[i + 1] = 255;
                green[i + 3] = 255;
            }
            texture->setTextureData(green.data());
        }
        _VPointF3 v[4] = {{20, 120, 0}, {20, 250, 0}, {80, 250, 0}, {80, 120, 0}};
        _VPointF2 tc[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
        const float m[16] = {2.0f / kSize, 0, 0, 0, 0, 2.0f / kSize, 0, 0, 0, 0, 1, 0, -1, -1, 0, 1};
        renderer->Draw(texture, v, tc, 4, m);
        if (control && debugText.load()) control->DrawDebugText();
    }
    std::shared_ptr<RenderTexture> texture;
    CVMapControl* control = nullptr;
    std::atomic<int> debugText{0};
    std::atomic<int> clockStep{0};
    std::thread::id drawThread;
};

// A layer that must never draw (a second "basemap" entry).
class NeverLayer : public FakeLayerT<CBaseLayer> {
public:
    void Draw(CMapStatus&, DRAW_TYPE) override { draws++; }
    std::atomic<int> draws{0};
};

// The GL engine answering that it renders on several threads.
class MultiThreadEngine : public GLRenderEngine {
public:
    MultiThreadEngine() : GLRenderEngine(nullptr, kSize, kSize) {}
    bool isSupportMutliThreadRendering() const override { return true; }
};

// Map bus messages 4000: "a1,a2,data".
class MapPosts : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    int Update(void* data, unsigned int id, unsigned int a1, int a2) override {
        if (id != 4000) return 0;
        std::lock_guard<std::mutex> l(lock);
        seen.push_back({static_cast<int>(a1), a2, data});
        return 0;
    }
    struct Seen {
        int a1, a2;
        void* data;
    };
    std::vector<Seen> Take(size_t n) {
        vitest::WaitFor(
            [&] {
                std::lock_guard<std::mutex> l(lock);
                return seen.size() >= n;
            },
            3000);
        std::lock_guard<std::mutex> l(lock);
        std::vector<Seen> out;
        out.swap(seen);
        return out;
    }
    std::mutex lock;
    std::vector<Seen> seen;
};

// Navigation messages handed to the host: "id,arg,value".
std::vector<std::string> NaviCalls() {
    std::vector<std::string> out;
    const std::string prefix = std::string(kPost) + "(";
    for (const std::string& c : host::fake::TakeCalls()) {
        if (c.compare(0, prefix.size(), prefix) != 0) continue;
        std::string args = c.substr(prefix.size(), c.size() - prefix.size() - 1);
        if (args.compare(0, 5, "4611,") == 0) continue;  // level announcements
        out.push_back(args);
    }
    return out;
}

struct World {
    host::GlSurface surface;
    MapPosts posts;
    CVMapControl* control = nullptr;
    ContentLayer* content = nullptr;
    std::string dir;
};

World& W() {
    static World* w = new World();
    return *w;
}

// The PNG at path decoded by python (zlib and struct): false when python
// fails; otherwise the size and the RGBA bytes, top row first.
bool PythonReadPng(const std::string& path, host::Image& out) {
    const std::string script = W().dir + "/readpng.py";
    const std::string raw = W().dir + "/png.raw";
    {
        std::ofstream f(script);
        f << "import struct, sys, zlib\n"
             "d = open(sys.argv[1], 'rb').read()\n"
             "assert d[:8] == b'\\x89PNG\\r\\n\\x1a\\n'\n"
             "p, idat = 8, b''\n"
             "while p < len(d):\n"
             "    n, t = struct.unpack('>I4s', d[p:p + 8])\n"
             "    c = d[p + 8:p + 8 + n]\n"
             "    if t == b'IHDR': w, h, depth, kind = struct.unpack('>IIBB', c[:10])\n"
             "    if t == b'IDAT': idat += c\n"
             "    p += 12 + n\n"
             "assert depth == 8 and kind == 6\n"
             "z = zlib.decompress(idat)\n"
             "stride, rows, prev = w * 4, [], bytearray(w * 4)\n"
             "for y in range(h):\n"
             "    f = z[y * (stride + 1)]\n"
             "    r = bytearray(z[y * (stride + 1) + 1:(y + 1) * (stride + 1)])\n"
             "    for i in range(stride):\n"
             "        a = r[i - 4] if i >= 4 else 0\n"
             "        b = prev[i]\n"
             "        c = prev[i - 4] if i >= 4 else 0\n"
             "        if f == 1: r[i] = (r[i] + a) & 255\n"
             "        elif f == 2: r[i] = (r[i] + b) & 255\n"
             "        elif f == 3: r[i] = (r[i] + (a + b) // 2) & 255\n"
             "        elif f == 4:\n"
             "            q = a + b - c\n"
             "            pa, pb, pc = abs(q - a), abs(q - b), abs(q - c)\n"
             "            r[i] = (r[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255\n"
             "    rows.append(bytes(r))\n"
             "    prev = r\n"
             "open(sys.argv[2], 'wb').write(struct.pack('<II', w, h) + b''.join(rows))\n";
    }
    std::remove(raw.c_str());
    const std::string cmd = "python3 '" + script + "' '" + path + "' '" + raw + "'";
    if (std::system(cmd.c_str()) != 0) return false;
    std::ifstream f(raw, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (bytes.size() < 8) return false;
    std::memcpy(&out.width, bytes.data(), 4);
    std::memcpy(&out.height, bytes.data() + 4, 4);
    out.rgba.assign(bytes.begin() + 8, bytes.end());
    return true;
}

bool Exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

class Shot : public vitest::JvmTest {
protected:
    static void SetUpTestSuite() {
        vitest::JvmTest::SetUpTestSuite();
        ASSERT_TRUE(_tavmo_vi::vi_navi::CVMsg::GlobalInit());
        CVComServer::InitComServer();
        CVComServer::ComRegist(CVString("tavmo_map_vbaselayer_0"), &ShotGridFactory);
        CVComServer::ComRegist(CVString("tavmo_map_vbasepoilayer_0"), &ShotPoiFactory);
        World& w = W();
        char tmpl[] = "/tmp/shot_testXXXXXX";
        ASSERT_NE(nullptr, mkdtemp(tmpl));
        w.dir = tmpl;
        g_glThread = std::this_thread::get_id();
        std::string error;
        ASSERT_TRUE(w.surface.Create(kSize, kSize, &error)) << error;
        w.control = MakeView(kSize);
        ASSERT_NE(nullptr, w.control);
        ASSERT_TRUE(_tavmo_vi::vi_map::CVMsg::AttachMsgObserver(4000, &w.posts));
        w.control->InitRenderEngine(static_cast<eRender_Engine_Type>(0), nullptr, kSize, kSize);
        ASSERT_TRUE(w.control->GetRenderEngine());
        w.control->Draw();  // the first frame of the process only clears
        ContentLayer* layer = VNew<ContentLayer>(1, __FILE__, __LINE__);
        layer->name = "content";
        layer->control = w.control;
        layer->SetTag(CVString("content"));
        layer->AddRef();  // the reference the layer list takes over
        w.content = layer;
        ASSERT_EQ(1, w.control->AddLayerReq(layer, CVString(""), 0));
        ASSERT_EQ(1, w.control->AddLayerDraw(layer, 0, CVString(""), 0));
    }

    void SetUp() override {
        host::fake::Reset();
        TakeJournal();
    }

    static host::Image Read() {
        host::Image img;
        EXPECT_TRUE(W().surface.ReadFrame(img));
        return img;
    }

    CVMapControl* c() { return W().control; }
};

TEST_F(Shot, FileScreenshotWritesThePngAndEndsTheFrame) {
    const std::string path = W().dir + "/d/shot.png";
    ASSERT_EQ(0, mkdir((W().dir + "/d").c_str(), 0700));
    CVString p(path.c_str());
    c()->SaveScreenToLocal(p, nullptr);
    c()->SaveScreenToBuffer();
    EXPECT_EQ(1, c()->Draw());
    const host::Image frame = Read();
    host::Image png;
    ASSERT_TRUE(PythonReadPng(path, png));
    EXPECT_EQ(kSize, png.width);
    EXPECT_EQ(kSize, png.height);
    EXPECT_TRUE(png.rgba == frame.rgba) << "the saved picture is the frame";
    EXPECT_EQ(0xFF0000FFu, frame.At(10, 250));
    EXPECT_EQ(0x00FF00FFu, frame.At(30, 250 - 130)) << "the green rectangle";
    auto posts = W().posts.Take(1);
    ASSERT_EQ(1u, posts.size());
    EXPECT_EQ(0, posts[0].a1);
    EXPECT_EQ(1, posts[0].a2);
    EXPECT_EQ(static_cast<void*>(c()), posts[0].data);
    EXPECT_TRUE(NaviCalls().empty()) << "the frame ended before the screen buffer";

    // A rectangle with width 0: the rest of the frame from x.
    CVBundle rect;
    rect.SetInt(CVString("x"), 16);
    rect.SetInt(CVString("y"), 32);
    rect.SetInt(CVString("width"), 0);
    c()->SaveScreenToLocal(p, &rect);
    c()->Draw();
    ASSERT_TRUE(PythonReadPng(path, png));
    ASSERT_EQ(240, png.width);
    ASSERT_EQ(224, png.height);
    const host::Image whole = Read();
    int off = 0;
    for (int y = 0; y < 224; ++y)
        for (int x = 0; x < 240; ++x) off += png.At(x, y) != whole.At(16 + x, y);
    EXPECT_EQ(0, off);
    EXPECT_EQ(1, W().posts.Take(1).at(0).a2);

    // A path longer than 256 bytes.
    std::string longDir = W().dir;
    for (int i = 0; i < 4; ++i) {
        longDir += "/" + std::string(70, static_cast<char>('a' + i));
        ASSERT_EQ(0, mkdir(longDir.c_str(), 0700));
    }
    const std::string longPath = longDir + "/shot.png";
    ASSERT_GT(longPath.size(), 300u);
    CVString lp(longPath.c_str());
    c()->SaveScreenToLocal(lp, nullptr);
    c()->Draw();
    EXPECT_TRUE(Exists(longPath));
    EXPECT_EQ(1, W().posts.Take(1).at(0).a2);
    NaviCalls();

    // A missing directory and an empty rectangle fail; the frame goes on.
    CVBundle outside;
    outside.SetInt(CVString("x"), 300);
    const struct {
        std::string path;
        CVBundle* rect;
    } failing[] = {{W().dir + "/missing/shot.png", nullptr}, {W().dir + "/d/empty.png", &outside}};
    for (const auto& f : failing) {
        CVString fp(f.path.c_str());
        c()->SaveScreenToLocal(fp, f.rect);
        c()->SaveScreenToBuffer();
        c()->Draw();
        EXPECT_FALSE(Exists(f.path)) << f.path;
        auto seen = W().posts.Take(1);
        ASSERT_EQ(1u, seen.size()) << f.path;
        EXPECT_EQ(0, seen[0].a2) << f.path;
        EXPECT_EQ(std::vector<std::string>{"4201,256,256"}, NaviCalls()) << "the frame went on: " << f.path;
        unsigned char* b = nullptr;
        c()->GetScreenBuffer(&b);
        c()->ReleaseScreenBuffer(&b);
    }
}

TEST_F(Shot, ScreenBufferHandsTheFrameOverOnce) {
    const long before = CVMem::LiveBlocksFrom("VMapControlShot.cpp");
    c()->SaveScreenToBuffer();
    c()->Draw();
    EXPECT_EQ(std::vector<std::string>{"4201,256,256"}, NaviCalls());
    const host::Image frame = Read();
    unsigned char* b = nullptr;
    ASSERT_EQ(1, c()->GetScreenBuffer(&b));
    ASSERT_NE(nullptr, b);
    int off = 0;
    for (int y = 0; y < kSize; ++y)  // frame-buffer order: bottom row first
        off += std::memcmp(b + y * kSize * 4, frame.rgba.data() + (kSize - 1 - y) * kSize * 4, kSize * 4) != 0;
    EXPECT_EQ(0, off);
    unsigned char* again = reinterpret_cast<unsigned char*>(1);
    EXPECT_EQ(0, c()->GetScreenBuffer(&again));
    EXPECT_EQ(nullptr, again);
    EXPECT_EQ(0, c()->GetScreenBuffer(nullptr));
    if (CVMem::KeepsLiveTable()) {
        EXPECT_EQ(before + 1, CVMem::LiveBlocksFrom("VMapControlShot.cpp"));
    }
    c()->ReleaseScreenBuffer(&b);
    EXPECT_EQ(nullptr, b);
    if (CVMem::KeepsLiveTable()) {
        EXPECT_EQ(before, CVMem::LiveBlocksFrom("VMapControlShot.cpp"));
    }
    c()->Draw();
    EXPECT_TRUE(NaviCalls().empty()) << "one request, one buffer";
}

TEST_F(Shot, NavigationScreenshotsByType) {
    // Type 1: the centred 100 x 100, top row first, the same on every call.
    ASSERT_EQ(1, c()->SetScreenShotParam({1, 100, 100}));
    c()->Draw();
    EXPECT_EQ(std::vector<std::string>{"4613,1,0"}, NaviCalls());
    EXPECT_EQ(0, c()->GetScreenShotType());
    const host::Image frame = Read();
    for (int call = 0; call < 2; ++call) {
        _NE_Map_ScreenShot_Image_t image;
        ASSERT_EQ(1, c()->GetScreenShotImage(image));
        EXPECT_EQ(1, image.type);
        ASSERT_EQ(100, image.width);
        ASSERT_EQ(100, image.height);
        int off = 0;
        for (int y = 0; y < 100; ++y)
            off += std::memcmp(image.data + y * 400, frame.rgba.data() + ((78 + y) * kSize + 78) * 4, 400) != 0;
        EXPECT_EQ(0, off) << "call " << call;
        c()->ReleaseScreenBuffer(&image.data);
    }

    // Type 2 waits until the base map, "carnavinode" and POI layers are complete.
    ASSERT_EQ(1, c()->SetScreenShotParam({2, 64, 32}));
    c()->Draw();
    EXPECT_TRUE(NaviCalls().empty()) << "no \"carnavinode\" layer";
    NodeLayer* node = VNew<NodeLayer>(1, __FILE__, __LINE__);
    node->name = "node";
    node->SetTag(CVString("carnavinode"));
    node->AddRef();
    ASSERT_EQ(1, c()->AddLayerReq(node, CVString(""), 0));
    for (std::atomic<int>* flag : {&g_baseFull, &g_nodeFull, &g_poiFull}) {
        flag->store(0);
        c()->Draw();
        EXPECT_TRUE(NaviCalls().empty());
        EXPECT_EQ(2, c()->GetScreenShotType()) << "still pending";
        flag->store(1);
    }
    c()->Draw();
    EXPECT_EQ(std::vector<std::string>{"4612,1,0"}, NaviCalls());
    _NE_Map_ScreenShot_Image_t image;
    ASSERT_EQ(1, c()->GetScreenShotImage(image));
    EXPECT_EQ(64, image.width);
    EXPECT_EQ(32, image.height);
    c()->ReleaseScreenBuffer(&image.data);

    ASSERT_EQ(1, c()->SetScreenShotParam({4, 256, 256}));
    c()->Draw();
    EXPECT_EQ(std::vector<std::string>{"4616,1,0"}, NaviCalls());

    const _NE_Map_ScreenShot_Param_t refused[] = {{1, 0, 100}, {1, -1, 100}, {1, 257, 100}, {1, 100, 257},
                                                   {3, 100, 100}, {0, 100, 100}, {5, 10, 10}};
    for (const auto& r : refused) {
        EXPECT_EQ(0, c()->SetScreenShotParam(r)) << r.type << " " << r.width << "x" << r.height;
        EXPECT_EQ(0, c()->GetScreenShotType());
    }
    c()->Draw();
    EXPECT_TRUE(NaviCalls().empty());
}

// The thread state of a Java thread ("BLOCKED", "RUNNABLE", ...).
std::string JavaThreadState(JNIEnv* env, jobject thread) {
    jclass cls = env->GetObjectClass(thread);
    jobject state = env->CallObjectMethod(thread, env->GetMethodID(cls, "getState", "()Ljava/lang/Thread$State;"));
    jclass stateClass = env->GetObjectClass(state);
    jstring name = static_cast<jstring>(
        env->CallObjectMethod(state, env->GetMethodID(stateClass, "name", "()Ljava/lang/String;")));
    const char* chars = env->GetStringUTFChars(name, nullptr);
    std::string out = chars;
    env->ReleaseStringUTFChars(name, chars);
    env->DeleteLocalRef(name);
    env->DeleteLocalRef(stateClass);
    env->DeleteLocalRef(state);
    env->DeleteLocalRef(cls);
    return out;
}

// The host hears of a served screenshot or screen buffer with the draw lock
// free. A helper holds the monitor of the host's stand-in classes, so the
// frame's call to the host waits; once it waits, the helper asks for the
// draw lock (GetPoiMarkData waits for it a second at most, else answers 0).
TEST_F(Shot, HostHearsOfAShotWithTheDrawLockFree) {
    JNIEnv* env = host::CurrentEnv();
    ASSERT_NE(nullptr, env);
    jclass threadClass = env->FindClass("java/lang/Thread");
    jobject self = env->NewGlobalRef(env->CallStaticObjectMethod(
        threadClass, env->GetStaticMethodID(threadClass, "currentThread", "()Ljava/lang/Thread;")));
    env->DeleteLocalRef(threadClass);
    const struct {
        const char* what;
        int type;  // 0: the screen buffer, else a navigation screenshot
        std::string message;
    } cases[] = {
        {"navigation screenshot", 1, "4613,1,0"},
        {"screen buffer", 0, "4201,256,256"},
    };
    for (const auto& k : cases) {
        if (k.type) {
            ASSERT_EQ(1, c()->SetScreenShotParam({k.type, 100, 100})) << k.what;
        } else {
            c()->SaveScreenToBuffer();
        }
        std::atomic<int> held{0};
        std::atomic<int> answer{-1};
        std::thread helper([&] {
            JNIEnv* e = host::CurrentEnv();
            jclass fake = e->FindClass("com/tavmo/host/HostFake");
            e->MonitorEnter(fake);
            held.store(1);
            const bool waits = vitest::WaitFor([&] { return JavaThreadState(e, self) == "BLOCKED"; }, 10000);
            CVBundle bundle;
            CVRect rect;
            answer.store(waits ? c()->GetPoiMarkData(bundle, rect) : -2);
            e->MonitorExit(fake);
            e->DeleteLocalRef(fake);
        });
        ASSERT_TRUE(vitest::WaitFor([&] { return held.load() == 1; }, 10000));
        c()->Draw();
        helper.join();
        EXPECT_EQ(1, answer.load()) << k.what << " (-2: the frame never called the host)";
        EXPECT_EQ(std::vector<std::string>{k.message}, NaviCalls()) << k.what;
        unsigned char* b = nullptr;
        c()->GetScreenBuffer(&b);
        c()->ReleaseScreenBuffer(&b);
    }
    env->DeleteGlobalRef(self);
}

TEST_F(Shot, SourceDataWaitsForAFrameAtMost400Ms) {
    ASSERT_NE(static_cast<unsigned long>(-1), c()->GetLayerIDByTag(CVString("carnavinode")));
    for (bool frames : {true, false}) {
        const auto start = std::chrono::steady_clock::now();
        auto result = std::async(std::launch::async, [this] {
            _NE_Map_ScreenShot_ImageData_t data;
            const int r = c()->GetScreenShotImageSourceData(data);
            return std::make_pair(r, data);
        });
        while (result.wait_for(std::chrono::milliseconds(16)) != std::future_status::ready)
            if (frames) c()->Draw();
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        auto got = result.get();
        EXPECT_EQ(1, got.first);
        ASSERT_EQ(1, got.second.legs.GetSize());
        EXPECT_EQ(7u, got.second.legs[0].value);
        EXPECT_EQ(2, got.second.legs[0].points.GetSize());
        ASSERT_EQ(1, got.second.roadNames.GetSize());
        EXPECT_TRUE(got.second.roadNames[0].name == CVString("Main St"));
        if (frames)
            EXPECT_LT(ms, 390) << "a frame took the picture";
        else
            EXPECT_GE(ms, 400) << "no frame: the whole wait";
        EXPECT_EQ(0, c()->GetScreenShotType());
        NaviCalls();
    }
}

TEST_F(Shot, ParallelPassSplitsTheBaseMapFromTheOtherLayers) {
    const std::shared_ptr<RenderEngine> gl = c()->GetRenderEngine();
    NeverLayer* second = VNew<NeverLayer>(1, __FILE__, __LINE__);
    second->name = "secondbase";
    second->SetTag(CVString("basemap"));
    second->AddRef();
    ASSERT_EQ(1, c()->AddLayerReq(second, CVString(""), 0));
    ASSERT_EQ(1, c()->AddLayerDraw(second, 0, CVString(""), 0));

    auto isBase = [](const std::string& e) {
        return e.find(":basemap") != std::string::npos || e.find(":secondbase") != std::string::npos;
    };
    TakeJournal();
    c()->Draw();
    EXPECT_EQ(1, second->draws.load()) << "the serial pass draws every entry";
    second->draws.store(0);
    std::vector<std::string> serial;
    for (const std::string& e : TakeJournal())
        if (!isBase(e)) serial.push_back(e);

    c()->UseRenderEngine(std::make_shared<MultiThreadEngine>());
    g_latch.store(1);
    c()->Draw();
    EXPECT_EQ(2, g_latch.exchange(0)) << "the other layers drew while the base map waited";
    std::vector<std::string> rest;
    int baseEntries = 0;
    for (const std::string& e : TakeJournal()) {
        if (!isBase(e))
            rest.push_back(e);
        else
            baseEntries += e.find(":basemap") != std::string::npos;
    }
    EXPECT_EQ(serial, rest) << "the other layers in list order";
    EXPECT_EQ(3, baseEntries) << "before, draw and after of the first \"basemap\" entry";
    EXPECT_EQ(0, second->draws.load());
    auto* grid = dynamic_cast<ShotGrid*>(c()->BaseMapLayer());
    ASSERT_NE(nullptr, grid);
    EXPECT_NE(grid->drawThread, W().content->drawThread);
    EXPECT_NE(g_glThread, grid->drawThread);
    EXPECT_NE(g_glThread, W().content->drawThread);
    c()->UseRenderEngine(gl);
    c()->RemoveLayer(reinterpret_cast<unsigned long>(second));
}

TEST_F(Shot, DebugCaptionOnlyWithTheSwitch) {
    vi_map::Init_FontRenderer();
    ASSERT_TRUE(vi_map::IsFontRendererBound());
    W().content->debugText.store(1);
    g_ComDebug.store(0);
    c()->Draw();
    const host::Image plain = Read();
    g_ComDebug.store(1);
    c()->Draw();
    const host::Image caption = Read();
    g_ComDebug.store(0);
    W().content->debugText.store(0);

    static const char text[] = "TavmoMap Debug Version";
    unsigned short units[sizeof text];
    for (size_t i = 0; i < sizeof text; ++i) units[i] = static_cast<unsigned char>(text[i]);
    int w = 0, h = 0, tw = 0, th = 0;
    ASSERT_TRUE(vi_map::CreateFontTextrue(c()->GetRenderEngine(), units, 32, 0, &w, &h, &tw, &th, 0xFFFF7F00u, 0, 0,
                                          0, 0));
    // The caption's box: from (-220, -50) to (w - 220, h - 50) around the centre, y up.
    int inside = 0, outside = 0;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            if (plain.At(x, y) == caption.At(x, y)) continue;
            const int cx = x - kSize / 2, cy = kSize / 2 - y;
            const bool in = cx >= -221 && cx <= w - 219 && cy >= -51 && cy <= h - 49;
            (in ? inside : outside)++;
        }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(0, outside);
}

TEST_F(Shot, NavigationFrameRateWindowOfSixtySeconds) {
    std::mutex lock;
    std::vector<std::pair<int, double>> stats;
    vi_navi::CStatistic::pAddStatisticVDoubleCB = [&](vi_navi::_Navi_CoreStatistic_ID_Type id, const double& v) {
        std::lock_guard<std::mutex> l(lock);
        stats.push_back({static_cast<int>(id), v});
    };
    auto take = [&] {
        std::lock_guard<std::mutex> l(lock);
        auto out = stats;
        stats.clear();
        return out;
    };
    CVTestClock::Freeze();
    CNaviStatus navi;
    navi.words[1] = 1;
    c()->SetNaviStatus(navi);
    c()->SetControlModeValue(1);
    // 100 ms per frame, 4 of them inside the frame.
    W().content->clockStep.store(4);
    auto frame = [&] {
        CVTestClock::Advance(96);
        c()->Draw();
    };
    // The window opened at the first frame of the process: run it out.
    for (int i = 0; i < 700 && take().empty(); ++i) frame();
    for (int i = 0; i < 599; ++i) frame();
    EXPECT_TRUE(take().empty());
    frame();
    const std::vector<std::pair<int, double>> want = {{7, 10.0}, {5, 4.0}};
    EXPECT_EQ(want, take()) << "600 frames of 100 ms, 4 ms each";
    for (int i = 0; i < 599; ++i) frame();
    EXPECT_TRUE(take().empty()) << "the window restarted";

    // Outside navigation nothing is counted.
    navi.words[1] = 0;
    c()->SetNaviStatus(navi);
    for (int i = 0; i < 700; ++i) frame();
    EXPECT_TRUE(take().empty());
    c()->SetControlModeValue(0);
    W().content->clockStep.store(0);
    CVTestClock::Unfreeze();
    vi_navi::CStatistic::pAddStatisticVDoubleCB = nullptr;
    NaviCalls();
}

}  // namespace
