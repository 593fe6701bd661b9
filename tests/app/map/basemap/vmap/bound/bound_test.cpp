// The controller's data road on a 256 x 256 offscreen GL surface: the bound
// through the engine's camera, the layer requests and their throttles, stable
// detection, the map's data message, control modes, action strings and the
// navigation draw rate.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "app/map/basemap/animation/ZMAnimation.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "host/GlSurface.h"
#include "host/Image.h"
#include "host/Jvm.h"
#include "vi/vos/vsi/android/VAndroidLoad.h"
#include "support/mapfakes/mapfakes.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/android/VMsgNavi.h"

using namespace mapfakes;
using namespace _tavmo_vi;

namespace {

constexpr int kSize = 256;

// Bus messages 39 and 65289 as they arrive, after the controllers.
class Recorder : public vi_map::CVMsgObserver {
public:
    struct Msg {
        unsigned int id, a1;
        int a2;
        void* p;
    };
    int Update(void* p, unsigned int id, unsigned int a1, int a2) override {
        std::lock_guard<std::mutex> l(lock);
        msgs.push_back({id, a1, a2, p});
        return 0;
    }
    int Count(unsigned int id, unsigned int a1, void* p = nullptr) {
        std::lock_guard<std::mutex> l(lock);
        int n = 0;
        for (auto& m : msgs) n += m.id == id && m.a1 == a1 && (!p || m.p == p);
        return n;
    }
    std::vector<Msg> Take() {
        std::lock_guard<std::mutex> l(lock);
        std::vector<Msg> out;
        out.swap(msgs);
        return out;
    }
    std::mutex lock;
    std::vector<Msg> msgs;
};

struct World {
    host::GlSurface surface;
    Recorder recorder;
    CVMapControl* control = nullptr;
};

World& W() {
    static World* w = new World();
    return *w;
}

template <class F>
int ReqsOf(CBaseLayer* l, F f) {
    if (auto* x = dynamic_cast<FakeLayer*>(l)) return f(*x);
    if (auto* x = dynamic_cast<FakeGridLayer*>(l)) return f(*x);
    if (auto* x = dynamic_cast<FakePoiMarkLayer*>(l)) return f(*x);
    return -1;
}
int Reqs(CBaseLayer* l) {
    return ReqsOf(l, [](auto& x) { return x.reqs.load(); });
}
CMapStatus LastReq(CBaseLayer* l) {
    CMapStatus s;
    ReqsOf(l, [&](auto& x) {
        s = x.LastReq();
        return 0;
    });
    return s;
}

// Waits until every task queued on the map run loop before now has run.
void Drain() {
    std::promise<void> done;
    CVMapSchedule::GetInstance()->RunLoopQueue()->Async([&] { done.set_value(); }, "test");
    done.get_future().wait();
}

void Settle() { std::this_thread::sleep_for(std::chrono::milliseconds(80)); }

CMapStatus View(double cx, double cy, float level) {
    CMapStatus s;
    s.centerX = cx;
    s.centerY = cy;
    s.level = level;
    s.screenRect = CVRect(0, 0, kSize, kSize);
    return s;
}

class Road : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Register();
        CVComServer::ComRegist(CVString(CVMapControl::kClassId), &IVMapbaseFactory::CreateInstance);
        ASSERT_TRUE(vi_map::CVMsg::GlobalInit());
        CVMapSchedule* s = CVMapSchedule::GetInstance();
        for (int i = 0; i < 500 && !s->RunLoopQueue(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        std::string error;
        ASSERT_TRUE(W().surface.Create(kSize, kSize, &error)) << error;
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString(CVMapControl::kClassId),
                                                         CVString(CVMapControl::kInterfaceId), &out));
        W().control = static_cast<CVMapControl*>(static_cast<IVMapbaseInterface*>(out));
        CVBundle b;
        CVBundle view;
        view.SetInt(CVString("cx"), kSize);
        view.SetInt(CVString("cy"), kSize);
        b.SetBundle(CVString("viewsize"), view);
        ASSERT_EQ(1, W().control->Init(b));
        W().control->InitRenderEngine(static_cast<eRender_Engine_Type>(0), nullptr, kSize, kSize);
        W().control->OnResume();
        W().control->Draw();  // the first frame of the process only clears
        vi_map::CVMsg::AttachMsgObserver(39, &W().recorder);
        vi_map::CVMsg::AttachMsgObserver(65289, &W().recorder);
        S().quiet.store(1);
    }

    void SetUp() override {
        c()->SetNaviStatus(CNaviStatus());
        c()->SetMapControlMode(static_cast<EMAPCONTROLMODE>(1), 0);
        auto layers = c()->LayerListSnapshot();
        for (int i = 0; i < layers.GetSize(); ++i) layers[i]->Show(1);
    }

    static CVMapControl* c() { return W().control; }

    // Draws until the view settled and the layers' requests ran.
    static void Quiet() {
        for (int i = 0; i < 3; ++i) {
            c()->Draw();
            Drain();
        }
    }

    static std::vector<int> AllReqs() {
        std::vector<int> out;
        auto layers = c()->LayerListSnapshot();
        for (int i = 0; i < layers.GetSize(); ++i) out.push_back(Reqs(layers[i]));
        return out;
    }
};

TEST_F(Road, ANewStatusAsksEveryShownLayerOnceWithTheCameraBound) {
    CMapStatus s = View(1.2e7, 4.0e6, 12.0f);
    c()->SetMapStatus(s, 0, 0, 0);
    Quiet();
    const std::vector<int> before = AllReqs();
    c()->Draw();
    Drain();
    EXPECT_EQ(before, AllReqs()) << "an unchanged view asks nothing";

    auto layers = c()->LayerListSnapshot();
    ASSERT_GE(layers.GetSize(), 3);
    CBaseLayer* hidden = layers[1];
    hidden->Show(0);
    CMapStatus t = View(1.2e7 + 5000, 4.0e6 - 3000, 13.0f);
    c()->SetMapStatus(t, 0, 0, 0);
    c()->Draw();
    Drain();
    const std::vector<int> after = AllReqs();

    // The bound the layers get: the four screen corners through the camera.
    std::shared_ptr<RenderCamera> cam = c()->GetCurrentCamera()->clone();
    const double u = std::pow(2.0, 18.0 - 13.0);
    cam->setCameraParams(_VPointF2{0, 0}, 0.0f, 0.0f, static_cast<float>(1.0 / u), false, _VPointF2{0, 0});
    const _VPoint corners[4] = {{0, kSize}, {0, 0}, {kSize, 0}, {kSize, kSize}};
    _VDPoint3 world[4];
    ASSERT_TRUE(cam->screen2WorldEx(world, corners, 4, _VDPoint3{t.centerX, t.centerY, 0}));
    for (int i = 0; i < layers.GetSize(); ++i) {
        if (layers[i] == hidden) {
            EXPECT_EQ(before[i], after[i]) << "a hidden layer is not asked";
            continue;
        }
        EXPECT_EQ(before[i] + 1, after[i]) << i;
        CMapStatus got = LastReq(layers[i]);
        EXPECT_FLOAT_EQ(13.0f, got.level);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(static_cast<int>(world[k].x), got.geoBound[k].x) << i << " corner " << k;
            EXPECT_EQ(static_cast<int>(world[k].y), got.geoBound[k].y) << i << " corner " << k;
        }
    }
    CMapStatus got = LastReq(layers[0]);
    EXPECT_LT(got.geoBound[0].x, t.centerX);
    EXPECT_GT(got.geoBound[2].x, t.centerX);
    EXPECT_LT(got.geoBound[0].y, got.geoBound[1].y) << "bottom below top in the world";
    // The bound is kept in the current status too.
    EXPECT_EQ(got.geoBound[2].x, c()->GetMapStatus(0).geoBound[2].x);
}

TEST_F(Road, BoundDependsOnTheControlModeAndTheTilt) {
    CMapStatus s = View(1.0e7, 3.0e6, 16.0f);
    for (int mode : {3, 4, 5}) {
        c()->SetControlModeValue(mode);
        CMapStatus t = s;
        EXPECT_EQ(0, c()->SetMapBound(t)) << mode;
        EXPECT_EQ(0, t.geoBound[1].y) << "nothing written in mode " << mode;
    }
    c()->SetControlModeValue(1);
    // Tilt, sky offset expected, top edge lowered.
    CMapStatus flat = s;
    ASSERT_EQ(1, c()->SetMapBound(flat));
    const float tilts[] = {-55.0f, -56.0f, -70.0f, -85.0f, 0.0f};
    int lowered = 0;
    for (float tilt : tilts) {
        CMapStatus t = s;
        t.overlooking = tilt;
        ASSERT_EQ(1, c()->SetMapBound(t)) << tilt;
        std::shared_ptr<RenderCamera> cam = c()->GetCurrentCamera()->clone();
        const float sky = cam->getOffsetByOverlooking(tilt);
        const int want = tilt < -55.0f && sky > 0.0f ? static_cast<int>(std::min(sky, kSize - 1.0f)) : 0;
        EXPECT_EQ(want, c()->GetSkyOffset()) << tilt << " horizon row " << sky;
        if (want == 0) continue;
        ++lowered;
        // The same view without the sky offset reaches further up.
        const _VPoint top[1] = {{0, 0}};
        _VDPoint3 far[1];
        if (cam->screen2WorldEx(far, top, 1, _VDPoint3{s.centerX, s.centerY, 0})) {
            EXPECT_LT(t.geoBound[1].y, far[0].y) << tilt;
        }
    }
    EXPECT_GT(lowered, 0) << "some tilt puts the horizon inside the view";
    // Mode 2 bounds angles around the rotation and tilt.
    c()->SetControlModeValue(2);
    CMapStatus a = View(0, 0, 18.0f);
    a.rotation = 90.0f;
    a.overlooking = -120.0f;
    ASSERT_EQ(1, c()->SetMapBound(a));
    const double w = 1.0471976 * 180.0 / (std::sin(1.0471976 / 2.0) * 2.0 * 3.14159265358979323846);
    EXPECT_EQ(static_cast<int>(std::ceil(90.0 - w)), a.geoBound[0].x);
    EXPECT_EQ(static_cast<int>(std::ceil(90.0 + w)), a.geoBound[2].x);
    EXPECT_EQ(static_cast<int>(std::ceil(-120.0 - w)), a.geoBound[1].y);
    EXPECT_EQ(static_cast<int>(std::ceil(-120.0 + w)), a.geoBound[0].y);
    EXPECT_EQ(-180, c()->GetMapStatusLimits().minOverlook);
    EXPECT_EQ(-75, c()->GetMapStatusLimits().maxOverlook);
    c()->SetControlModeValue(1);
    c()->UpdateMapControlLimited();
}

TEST_F(Road, WhileAnimatingOnlyTheBaseMapIsAskedAtMostEverySixtyMilliseconds) {
    Quiet();
    auto layers = c()->LayerListSnapshot();
    const std::vector<int> before = AllReqs();
    c()->SetLoadState(2);
    CVTestClock::Freeze();  // only the steps below move time
    // Clock step since the previous base request, whether it is posted.
    const struct {
        int advance;
        int more;
    } steps[] = {{1000, 1}, {59, 0}, {1, 1}, {60, 1}};
    int want = Reqs(c()->BaseMapLayer());
    for (auto& k : steps) {
        CVTestClock::Advance(k.advance);
        c()->InvokeLayersReq(1);
        Drain();
        want += k.more;
        EXPECT_EQ(want, Reqs(c()->BaseMapLayer())) << k.advance;
    }
    std::vector<int> after = AllReqs();
    for (int i = 0; i < layers.GetSize(); ++i) {
        if (layers[i] != c()->BaseMapLayer()) {
            EXPECT_EQ(before[i], after[i]) << "only the base map, not " << i;
        }
    }
    // A request whose load state moved on before it ran is dropped.
    CVTestClock::Advance(100);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    CVMapSchedule::GetInstance()->RunLoopQueue()->Async([gate] { gate.wait(); }, "hold");
    c()->InvokeLayersReq(1);
    c()->SetLoadState(3);
    release.set_value();
    Drain();
    EXPECT_EQ(want, Reqs(c()->BaseMapLayer()));
    // Near the end every shown layer is asked, even without force.
    c()->InvokeLayersReq(0);
    Drain();
    after = AllReqs();
    for (int i = 0; i < layers.GetSize(); ++i)
        EXPECT_EQ(before[i] + (layers[i] == c()->BaseMapLayer() ? 4 : 1), after[i]) << i;
    c()->SetLoadState(0);
    c()->InvokeLayersReq(0);
    Drain();
    EXPECT_EQ(after, AllReqs()) << "idle and not forced: nothing";
    CVTestClock::Unfreeze();
}

TEST_F(Road, RecycleMemoryIsLightInTheForegroundAndDeepInTheBackground) {
    auto layers = c()->LayerListSnapshot();
    auto counts = [&](bool deep) {
        int n = 0;
        for (int i = 0; i < layers.GetSize(); ++i)
            n += ReqsOf(layers[i], [deep](auto& x) { return (deep ? x.deepRecycles : x.lightRecycles).load(); });
        return n;
    };
    // Background, level, light and deep passes expected, deep flag.
    const struct {
        int background, level, light, deep, flag;
    } cases[] = {{0, 0, 1, 0, 0}, {0, 1, 1, 0, 0}, {1, 0, 1, 0, 0}, {1, 1, 0, 1, 1}, {0, 2, 0, 0, 0}, {1, 7, 0, 0, 0}};
    const int n = layers.GetSize();
    for (auto& k : cases) {
        c()->SetBackgroundForTest(k.background);
        const int light = counts(false), deep = counts(true);
        c()->RecycleMemory(static_cast<MapRecycleMemoryLevel::Type>(k.level));
        Drain();
        EXPECT_EQ(light + k.light * n, counts(false)) << k.background << " " << k.level;
        EXPECT_EQ(deep + k.deep * n, counts(true)) << k.background << " " << k.level;
        EXPECT_EQ(k.flag, c()->IsDeepRecycle()) << k.background << " " << k.level;
        c()->SetBackgroundForTest(1);
        c()->OnForeground();
        EXPECT_EQ(0, c()->IsDeepRecycle()) << "the foreground takes the flag";
    }
    Quiet();
}

// Loads only when its need-load rule asks, as the real layers do; a deep
// recycle drops what it loaded.
class LoadingLayer : public FakeLayerT<CBaseLayer> {
public:
    int Req(CMapStatus& s) override {
        const int need = IsNeedLoad(s);
        if (need == LOAD_NONE || need == LOAD_SWAP_PENDING) return 0;
        SetNeedLoadState(LOAD_NONE);
        loads++;
        hasData.store(true);
        return 1;
    }
    void RecycleMemory(int level) override {
        FakeLayerT<CBaseLayer>::RecycleMemory(level);
        if (level) hasData.store(false);
    }
    std::atomic<int> loads{0};
    std::atomic<bool> hasData{false};
};

TEST_F(Road, DataDroppedByADeepRecycleComesBackInTheForeground) {
    auto* layer = VNew<LoadingLayer>(1, __FILE__, __LINE__);
    layer->name = "loading";
    layer->AddRef();  // the reference the layer list takes over
    layer->SetMapControl(c());
    layer->SetDataUpdataType(static_cast<EEXTENSIONUPDATATYPE>(2), 0);
    ASSERT_EQ(1, c()->AddLayerReq(layer, CVString(""), 0));
    CMapStatus s = View(7.0e6, 1.0e6, 13.0f);
    c()->SetMapStatus(s, 0, 0, 0);
    Quiet();
    ASSERT_TRUE(layer->hasData.load()) << "the new view loaded";

    c()->OnBackground();
    c()->RecycleMemory(static_cast<MapRecycleMemoryLevel::Type>(1));
    Drain();
    ASSERT_FALSE(layer->hasData.load()) << "the deep recycle dropped it";
    const int loads = layer->loads.load();
    c()->OnForeground();
    Quiet();
    EXPECT_TRUE(layer->hasData.load()) << "the view did not change, yet the data is back";
    EXPECT_EQ(loads + 1, layer->loads.load());

    c()->RemoveLayer(reinterpret_cast<unsigned long>(static_cast<CBaseLayer*>(layer)));
    Drain();
}

TEST_F(Road, AStaleRequestBatchBetweenTwoNewerOnesNeverReachesTheLayers) {
    Quiet();
    CVTestClock::Advance(1000);
    std::promise<void> release;
    std::shared_future<void> gate = release.get_future().share();
    std::promise<void> holding;
    CVMapSchedule::GetInstance()->RunLoopQueue()->Async(
        [&] {
            holding.set_value();
            gate.wait();
        },
        "hold");
    holding.get_future().wait();
    const std::vector<int> before = AllReqs();
    const double xs[3] = {1.0e7, 1.0e7 + 2000, 1.0e7 + 4000};
    for (double x : xs) {
        CMapStatus s = View(x, 3.0e6, 14.0f);
        c()->SetMapStatus(s, 0, 0, 0);
        c()->Draw();
        CVTestClock::Advance(150);
    }
    release.set_value();
    Drain();
    const std::vector<int> after = AllReqs();
    auto layers = c()->LayerListSnapshot();
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(before[i] + 2, after[i]) << "first and last batch only, layer " << i << " " << c()->GetLoadState();
        EXPECT_DOUBLE_EQ(xs[2], LastReq(layers[static_cast<int>(i)]).centerX) << "every task reads the newest view";
    }
}

TEST_F(Road, TheMapTurnsStableSixHundredMillisecondsAfterTheLastBusyFrame) {
    Quiet();
    // Lets a check started by those frames end first.
    for (int i = 0; i < 500 && c()->StableCheckPendingForTest(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(0, c()->StableCheckPendingForTest());
    Drain();
    Settle();  // and its message arrive
    c()->UpdateStable(1);
    EXPECT_EQ(0, c()->IsStable());
    W().recorder.Take();
    // The host waits for a frame: the redraw event's gate is reset.
    c()->Update(39, 3, 1);
    const auto start = std::chrono::steady_clock::now();
    c()->UpdateStable(0);
    c()->UpdateStable(0);  // one check pending at a time
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    const int early = W().recorder.Count(39, 2, c());
    // A loaded machine may oversleep; the count read before 600 ms must be 0.
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(600)) {
        EXPECT_EQ(0, early) << "not before 600 ms";
    }
    for (int i = 0; i < 300 && !c()->IsStable(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    Settle();
    EXPECT_EQ(1, c()->IsStable());
    EXPECT_EQ(1, W().recorder.Count(39, 2, c()));
    c()->UpdateStable(1);
    EXPECT_EQ(0, c()->IsStable()) << "a busy frame ends it";
}

TEST_F(Road, DataMessageRefreshesLayersAndEndsTheDeliveryWhereItAnswersOne) {
    IVMapbaseInterface* d = c()->CreateDuplicate();
    ASSERT_NE(nullptr, d);
    auto* dup = static_cast<CVMapControl*>(d);
    dup->OnResume();
    ASSERT_EQ(2, CVMapControl::MapListCount());
    CBaseLayer* targets[4] = {c()->BaseMapLayer(), c()->BasePoiLayer(), dup->BaseMapLayer(), dup->BasePoiLayer()};
    int before[4];
    for (int i = 0; i < 4; ++i) before[i] = Reqs(targets[i]);
    W().recorder.Take();

    ASSERT_TRUE(vi_map::CVMsg::PostMessage(65289, 11, 1, nullptr));
    ASSERT_TRUE(vi_map::CVMsg::PostMessage(65289, 4242, 0, nullptr));
    Settle();
    Drain();
    for (int i = 0; i < 4; ++i) EXPECT_EQ(before[i] + 1, Reqs(targets[i])) << i;
    EXPECT_EQ(0, W().recorder.Count(65289, 11)) << "answered 1: later observers never see it";
    EXPECT_EQ(1, W().recorder.Count(65289, 4242)) << "unknown sub-codes travel on";

    // Sub-code, parameter, answer, whether the heat map is cleared.
    struct Case {
        unsigned int code;
        int param;
        bool heatShown;
        int answer;
        int clears;
    };
    const Case cases[] = {{32, 1, false, 1, 0}, {32, 1, true, 1, 1}, {4242, 1, true, 0, 0}, {33, 0, true, 1, 0}};
    CBaseLayer* heat = nullptr;
    auto layers = c()->LayerListSnapshot();
    for (int i = 0; i < layers.GetSize(); ++i)
        if (auto* f = dynamic_cast<FakeLayer*>(layers[i]))
            if (f->name == "heatmap") heat = layers[i];
    ASSERT_NE(nullptr, heat);
    auto* fakeHeat = dynamic_cast<FakeLayer*>(heat);
    for (const Case& k : cases) {
        heat->Show(k.heatShown ? 1 : 0);
        const int clears = fakeHeat->clears.load();
        EXPECT_EQ(k.answer, c()->Update(nullptr, 65289, k.code, k.param)) << k.code;
        Drain();
        EXPECT_EQ(clears + k.clears, fakeHeat->clears.load()) << k.code << " shown " << k.heatShown;
    }
    EXPECT_EQ(0, c()->Update(nullptr, 41, 11, 1)) << "other ids are not ours";

    while (d->Release() > 0) {
    }
    CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
}

TEST_F(Road, ModeSixSavesAndModeOneRestoresShowFlagsAndStatus) {
    auto layers = c()->LayerListSnapshot();
    ASSERT_GE(layers.GetSize(), 4);
    CMapStatus s = View(9.0e6, 2.0e6, 15.5f);
    s.rotation = 40.0f;
    s.overlooking = -20.0f;
    c()->SetMapStatus(s, 0, 0, 0);
    const CMapStatus saved = c()->GetMapStatus(0);
    // Two rounds with different show patterns.
    const std::vector<std::vector<int>> patterns = {{1, 0, 1, 0}, {0, 1, 1, 1}};
    for (const auto& pattern : patterns) {
        std::vector<int> want;
        for (int i = 0; i < layers.GetSize(); ++i) {
            layers[i]->Show(pattern[i % pattern.size()]);
            want.push_back(layers[i]->IsShown());
        }
        const int clears = dynamic_cast<FakeGridLayer*>(c()->BaseMapLayer())->clears.load();
        EXPECT_EQ(6, c()->SetMapControlMode(static_cast<EMAPCONTROLMODE>(6), 0));
        Drain();
        for (int i = 0; i < layers.GetSize(); ++i) EXPECT_EQ(0, layers[i]->IsShown()) << i;
        EXPECT_EQ(clears + 1, dynamic_cast<FakeGridLayer*>(c()->BaseMapLayer())->clears.load());
        CMapStatus six = c()->GetMapStatus(0);
        EXPECT_FLOAT_EQ(18.0f, six.level);
        EXPECT_FLOAT_EQ(-30.0f, six.overlooking);
        EXPECT_EQ(1, six.controlModeFlag);
        // Dragged and resized while in mode 6.
        six.centerX += 777;
        six.screenRect = CVRect(0, 0, 200, 100);
        c()->SetCurrentStatus(six);

        EXPECT_EQ(1, c()->SetMapControlMode(static_cast<EMAPCONTROLMODE>(1), 0));
        std::vector<int> got;
        for (int i = 0; i < layers.GetSize(); ++i) got.push_back(layers[i]->IsShown());
        EXPECT_EQ(want, got);
        CMapStatus back = c()->GetMapStatus(0);
        EXPECT_FLOAT_EQ(saved.level, back.level);
        EXPECT_FLOAT_EQ(saved.rotation, back.rotation);
        EXPECT_FLOAT_EQ(saved.overlooking, back.overlooking);
        EXPECT_EQ(0, back.controlModeFlag);
        EXPECT_DOUBLE_EQ(six.centerX, back.centerX) << "the centre of the moment of return";
        EXPECT_EQ(200, back.screenRect.Width());
        c()->SetCurrentStatus(saved);
    }

    CVTestClock::Advance(1100);  // past the redraw throttle
    Drain();
    Settle();
    W().recorder.Take();
    EXPECT_EQ(1, c()->SetMapControlMode(static_cast<EMAPCONTROLMODE>(2), 0)) << "2 is not kept";
    Settle();
    EXPECT_LE(1, W().recorder.Count(39, 1, c())) << "but a redraw is asked";
    EXPECT_EQ(7, c()->SetMapControlMode(static_cast<EMAPCONTROLMODE>(7), 0));
    EXPECT_EQ(3, c()->GetMapStatusLimits().minLevel);
}

TEST(Action, ParsesEngineUrls) {
    struct Case {
        const char* url;
        int result;
        const char* target;
        const char* path;
        std::vector<std::pair<const char*, const char*>> params;
    };
    const Case cases[] = {
        {"engine://indoor/switchfloor/?floor=1", 1, "indoor", "switchfloor", {{"floor", "1"}}},
        {"engine://indoor/switchfloor?floor=F2&bid=123", 1, "indoor", "switchfloor", {{"floor", "F2"}, {"bid", "123"}}},
        {"engine://indoor/switchfloor", 1, "indoor", "switchfloor", {}},
        {"engine://a/b?k=1&k=2", 1, "a", "b", {{"k", "2"}}},
        {"engine://a/b?k=%20&novalue", 1, "a", "b", {{"k", "%20"}}},
        {"engine://indoor", 0, "", "", {}},
        {"engine://indoor/", 0, "indoor", "", {}},
        {"engin://indoor/x", 0, "", "", {}},
        {"", 0, "", "", {}},
    };
    for (const Case& k : cases) {
        CVString target, path;
        CVBundle params;
        EXPECT_EQ(k.result, _tavmo_framework::ParseAction(CVString(k.url), target, path, params)) << k.url;
        if (!k.result) continue;
        EXPECT_EQ(0, target.Compare(CVString(k.target))) << k.url;
        EXPECT_EQ(0, path.Compare(CVString(k.path))) << k.url;
        for (auto& p : k.params) {
            const CVString* v = params.GetString(CVString(p.first));
            ASSERT_NE(nullptr, v) << k.url << " " << p.first;
            EXPECT_EQ(0, v->Compare(CVString(p.second))) << k.url << " " << p.first;
        }
        if (k.params.empty()) {
            EXPECT_EQ(nullptr, params.GetString(CVString("floor")));
        }
    }
}

TEST_F(Road, NavigationDrawRateFollowsTheSpeedOfTheChange) {
    const struct {
        int maxIn, maxOut;
    } maxima[] = {{0, 16}, {2, 3}, {30, 30}};
    for (auto& m : maxima) {
        c()->SetNaviMaxDrawFPS(m.maxIn);
        EXPECT_EQ(m.maxOut, c()->GetNaviMaxDrawFPS()) << m.maxIn;
    }
    CMapStatus cur = View(0, 0, 8.0f);
    c()->SetCurrentStatus(cur);
    c()->SetNaviMaxDrawFPS(60);
    struct Case {
        int kind;
        float r1, r2, l1, l2;
        double dx, dy;
        unsigned int ms;
        double fps;
    };
    const Case cases[] = {
        {3, 350, 10, 8, 8, 0, 0, 1000, 20.0},     // the short way round
        {3, 10, 350, 8, 8, 0, 0, 1000, 20.0},
        {1, 350, 10, 8, 8, 0, 0, 1000, 60.0},     // turns count five times outside car animations
        {3, 0, 0, 8, 8, 3000, 4000, 1000, 5000.0 / 1024},
        {1, 0, 0, 8, 8, 3000, 4000, 500, 5000.0 / 1024},
        {1, 0, 0, 10, 11, 0, 0, 2000, 10.0},
    };
    for (const Case& k : cases) {
        CMapStatus a = View(100, 100, k.l1), b = View(100 + k.dx, 100 + k.dy, k.l2);
        a.rotation = k.r1;
        b.rotation = k.r2;
        c()->DetermineDrawTargetFPS(k.kind, a, b, k.ms);
        EXPECT_NEAR(k.fps, c()->GetLastRequestedFps(), k.fps * 2e-3) << k.kind << " " << k.r1 << " " << k.dx;
    }
    c()->SetNaviMaxDrawFPS(0);
    CMapStatus a = View(0, 0, 10), b = View(0, 0, 11);
    c()->DetermineDrawTargetFPS(1, a, b, 1000);
    EXPECT_DOUBLE_EQ(16.0, c()->GetLastRequestedFps()) << "20 capped";
    b.level = 14;
    c()->DetermineDrawTargetFPS(1, a, b, 0);
    EXPECT_DOUBLE_EQ(16.0, c()->GetLastRequestedFps()) << "no duration, no request";
    c()->SetMapControlMode(static_cast<EMAPCONTROLMODE>(7), 0);
    c()->DetermineDrawTargetFPS(1, a, b, 1000);
    EXPECT_DOUBLE_EQ(16.0, c()->GetLastRequestedFps()) << "mode 7 asks nothing";
    c()->SetMapControlMode(static_cast<EMAPCONTROLMODE>(1), 0);

    // In navigation the pacer's callback posts (39, 1, 1).
    CNaviStatus navi;
    navi.words[1] = 1;
    c()->SetNaviStatus(navi);
    ASSERT_EQ(1, c()->IsNaviMode());
    W().recorder.Take();
    c()->UpdateDrawFPS(30.0, 200);
    Settle();
    int posts = 0;
    for (auto& m : W().recorder.Take()) posts += m.id == 39 && m.a1 == 1 && m.a2 == 1 && m.p == c();
    EXPECT_GE(posts, 1);
    c()->SetNaviStatus(CNaviStatus());
    c()->UpdateDrawFPS(30.0, 200);
    Settle();
    posts = 0;
    for (auto& m : W().recorder.Take()) posts += m.id == 39 && m.a1 == 1 && m.a2 == 1 && m.p == c();
    EXPECT_EQ(0, posts) << "outside navigation the pacer stays idle";
}

TEST_F(Road, LoadStateFollowsTheAnimation) {
    // state, running, end phase, progress -> next
    const int table[][5] = {
        {0, 1, 0, 0, 1}, {5, 1, 0, 0, 1}, {1, 1, 0, 0, 2}, {2, 1, 0, 50, 2}, {2, 1, 0, 85, 3},
        {0, 1, 1, 0, 3}, {3, 1, 0, 0, 4}, {4, 1, 0, 0, 4}, {1, 0, 0, 0, 5}, {4, 0, 0, 0, 5},
        {5, 0, 0, 0, 0}, {0, 0, 0, 0, 0},
    };
    for (auto& r : table)
        EXPECT_EQ(r[4], CVMapControl::NextLoadState(r[0], r[1] != 0, r[2] != 0, r[3] / 100.0f))
            << r[0] << " " << r[1] << " " << r[2] << " " << r[3];
}

TEST_F(Road, NavigationLoadIntervalFollowsTheLevelChange) {
    CMapStatus cur = View(0, 0, 10.0f);
    c()->SetCurrentStatus(cur);
    struct Case {
        int type;
        float level;
        int speed;
        unsigned int interval;
    };
    const Case cases[] = {
        {0x10000000, 12.0f, 0, 20},       {0x10010000, 10.0f, 0, 20},  {0x10000000, 10.05f, 0, 500},
        {0x10000000, 10.5f, 0, 64},       {0x1000, 11.0f, 0, 100},     {0, 10.0f, 0, 1500},
        {0, 10.0f, 10, 1331},             {0, 10.0f, 100, 20},         {0x1000, 10.2f, 0, 1500},
    };
    for (const Case& k : cases) {
        CMapStatus t = View(0, 0, k.level);
        c()->AdjustLoadDataFrequency(t, k.type, k.speed);
        EXPECT_EQ(k.interval, c()->GetLoadInterval()) << std::hex << k.type << std::dec << " " << k.level;
    }
}


TEST_F(Road, FunctionTimersCountSecondsUntilRemoved) {
    const auto id = static_cast<navi_engine_map::_NE_Map_FunctionId_Enum>(3);
    EXPECT_EQ(-1, c()->GetIntervalTime(id));
    c()->StartRecordTime(id);
    EXPECT_EQ(0, c()->GetIntervalTime(id));
    CVTestClock::Advance(3000);
    EXPECT_EQ(3, c()->GetIntervalTime(id));
    c()->RemoveTimerId(id);
    EXPECT_EQ(-1, c()->GetIntervalTime(id));
    CVTestClock::Reset();
}

// Frames 16 ms apart on a frozen clock.
struct FrozenFrames {
    FrozenFrames() { CVTestClock::Freeze(); }
    ~FrozenFrames() { CVTestClock::Reset(); }
    void Frame() {
        CVTestClock::Advance(16);
        W().control->Draw();
    }
};

// The test marker: an 8 x 8 square drawn by the view's last plain fake layer
// at a world point, found again in the frame's pixels.
struct Marker {
    explicit Marker(double x, double y) {
        auto layers = W().control->LayerListSnapshot();
        for (int i = 0; i < layers.GetSize(); ++i)
            if (auto* l = dynamic_cast<FakeLayer*>(layers[i])) layer = l;
        if (layer) layer->ShowMarker(x, y);
    }
    ~Marker() {
        if (layer) layer->HideMarker();
    }
    // The square's centre in the last frame (screen pixels); NaN when absent.
    float X() const {
        host::Image frame;
        float x = 0, y = 0;
        int count = 0;
        if (!W().surface.ReadFrame(frame) || !FindMarker(frame, x, y, count)) return std::nanf("");
        return x;
    }
    FakeLayer* layer = nullptr;
};

// Base-map centre moves ease out in a cubic: 1 - (1 - t)^3.
double OutCubic(double t) { return 1.0 - std::pow(1.0 - t, 3.0); }

TEST_F(Road, AnAnimatedMoveGlidesToItsEndAndTheLoadStateFollowsIt) {
    CMapStatus start = View(1.2e7, 4.0e6, 18.0f);
    c()->SetMapStatus(start, 0, 0, 0);
    Quiet();
    W().recorder.Take();
    const std::vector<int> before = AllReqs();
    FrozenFrames clock;
    CMapStatus s = View(1.2e7 + 100, 4.0e6, 18.0f);
    c()->SetMapStatus(s, 1, 1000, 0);
    EXPECT_EQ(1, c()->GetUnNaviAnimStatus());
    EXPECT_EQ(0, c()->GetDragMapAnimStatus());
    EXPECT_DOUBLE_EQ(1.2e7, c()->GetMapStatus(0).centerX) << "nothing moves before a frame";
    EXPECT_DOUBLE_EQ(1.2e7 + 100, c()->GetMapStatus(1).centerX) << "the end value while it runs";
    Marker marker(1.2e7, 4.0e6);
    ASSERT_NE(nullptr, marker.layer);
    std::vector<int> states;
    double last = 1.2e7;
    int frames = 0;
    while (c()->GetUnNaviAnimStatus() && frames < 200) {
        clock.Frame();
        ++frames;
        const double x = c()->GetMapStatus(0).centerX;
        EXPECT_GE(x, last) << "frame " << frames;
        last = x;
        const double t = std::min(1.0, frames * 16 / 1000.0);
        EXPECT_NEAR(128.0 - 100.0 * OutCubic(t), marker.X(), 1.0) << "the marker on screen, frame " << frames;
        if (states.empty() || states.back() != c()->GetLoadState()) states.push_back(c()->GetLoadState());
    }
    EXPECT_GE(frames, 60);
    EXPECT_LE(frames, 64);
    clock.Frame();
    states.push_back(c()->GetLoadState());
    EXPECT_TRUE(CMapStatus::IsEqualMapBound(c()->GetMapStatus(0), s));
    EXPECT_NEAR(28.0, marker.X(), 1.0) << "the last frame";
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), std::vector<int>(states.begin(), states.begin() + 5))
        << "load states while moving and at the end";
    Settle();
    EXPECT_EQ(1, W().recorder.Count(39, 100, c())) << "the end notice, once";
    Drain();
    const std::vector<int> after = AllReqs();
    auto layers = c()->LayerListSnapshot();
    for (int i = 0; i < layers.GetSize(); ++i) {
        if (!layers[i]->IsShown() || i >= static_cast<int>(before.size())) continue;
        EXPECT_GE(after[i] - before[i], 2) << "near the end and at the end, layer " << i;
        EXPECT_DOUBLE_EQ(s.centerX, LastReq(layers[i]).centerX) << "asked for the destination, layer " << i;
    }
}

TEST_F(Road, StatusTypesApplyAtOnceOrAnimateAndModesShapeTheTilt) {
    CMapStatus start = View(1.2e7, 4.0e6, 16.0f);
    c()->SetMapStatus(start, 0, 0, 0);
    FrozenFrames clock;
    CMapStatus far = View(1.2e7 + 2000, 4.0e6, 16.0f);
    c()->SetMapStatus(far, 1, 1000, 0);
    clock.Frame();
    ASSERT_EQ(1, c()->GetUnNaviAnimStatus());
    CMapStatus other = View(1.2e7 + 50, 4.0e6 + 50, 16.0f);
    c()->SetMapStatus(other, static_cast<EN_MAPSTATUS_ANIMATION_TYPE>(5), 0);
    EXPECT_DOUBLE_EQ(1.2e7 + 50, c()->GetMapStatus(0).centerX) << "type 5 applies at once";
    EXPECT_EQ(1, c()->GetUnNaviAnimStatus()) << "and leaves the animation running";
    CMapStatus now = View(1.2e7 + 70, 4.0e6, 16.0f);
    c()->SetMapStatus(now, static_cast<EN_MAPSTATUS_ANIMATION_TYPE>(0), 0);
    EXPECT_EQ(0, c()->GetUnNaviAnimStatus()) << "type 0 stops it";
    EXPECT_DOUBLE_EQ(1.2e7 + 70, c()->GetMapStatus(0).centerX);
    c()->SetMapStatus(far, static_cast<EN_MAPSTATUS_ANIMATION_TYPE>(2), 500);
    EXPECT_EQ(1, c()->GetUnNaviAnimStatus()) << "a locate-me animation";
    c()->StopAnimation();
    EXPECT_EQ(0, c()->GetUnNaviAnimStatus());
    EXPECT_EQ(0, c()->GetAnimationType());

    // A zero-time builder ends on the next frame.
    CMapStatus zero = View(1.2e7 + 10, 4.0e6, 16.0f);
    c()->SetMapStatus(zero, 1, 0, 0);
    clock.Frame();
    EXPECT_EQ(0, c()->GetUnNaviAnimStatus());
    EXPECT_DOUBLE_EQ(1.2e7 + 10, c()->GetMapStatus(0).centerX);

    CNaviStatus navi;
    navi.words[5] = 1;  // north up
    c()->SetNaviStatus(navi);
    CMapStatus turned = View(1.2e7, 4.0e6, 16.0f);
    turned.rotation = 40.0f;
    c()->SetCurrentStatus(turned);
    clock.Frame();
    EXPECT_FLOAT_EQ(0.0f, c()->GetMapStatus(0).rotation) << "north up without an animation";
    c()->SetNaviStatus(CNaviStatus());

    c()->SetControlModeValue(2);
    CMapStatus flat = View(1.2e7, 4.0e6, 16.0f);
    flat.overlooking = 0.0f;
    c()->SetMapStatusInner(flat, nullptr, 1, 0);
    EXPECT_FLOAT_EQ(-90.0f, c()->GetMapStatus(0).overlooking) << "mode 2 looks straight ahead";
    c()->SetControlModeValue(1);
}

TEST_F(Road, ADragMovesTheMapAtOnceAndAFlingGlidesUntilADirectDrag) {
    CMapStatus start = View(1.2e7, 4.0e6, 18.0f);
    c()->SetMapStatus(start, 0, 0, 0);
    Marker marker(1.2e7, 4.0e6);
    ASSERT_NE(nullptr, marker.layer);
    Quiet();
    EXPECT_NEAR(128.0, marker.X(), 1.0);
    W().recorder.Take();
    c()->DragMap(CVPoint(128, 128), CVPoint(138, 128), 0, 0, 0);
    const double moved = c()->GetMapStatus(0).centerX - 1.2e7;
    EXPECT_NEAR(-10.0, moved, 1.0) << "ten pixels right at level 18 moves the centre ten units west";
    c()->Draw();
    EXPECT_NEAR(138.0, marker.X(), 1.0) << "the marker follows the finger";

    CNaviStatus walking;
    walking.words[1] = 4;
    c()->SetNaviStatus(walking);
    const double before = c()->GetMapStatus(0).centerX;
    c()->DragMap(CVPoint(128, 128), CVPoint(200, 128), 0, 0, 0);
    EXPECT_DOUBLE_EQ(before, c()->GetMapStatus(0).centerX) << "naviState 4 ignores drags";
    c()->SetNaviStatus(CNaviStatus());

    FrozenFrames clock;
    c()->DragMap(CVPoint(128, 128), CVPoint(138, 128), 500, 1000, 0);
    EXPECT_EQ(1, c()->GetDragMapAnimStatus());
    double last = c()->GetMapStatus(0).centerX;
    double lastStep = 1e9;
    float lastPixel = marker.X();
    for (int i = 0; i < 10; ++i) {
        clock.Frame();
        const double x = c()->GetMapStatus(0).centerX;
        const double step = last - x;
        EXPECT_GE(step, 0.0) << "the map glides the way it was dragged";
        EXPECT_LE(step, lastStep + 1e-6) << "in shrinking steps";
        lastStep = step;
        last = x;
        const float pixel = marker.X();
        EXPECT_GE(pixel, lastPixel - 0.01f) << "the marker glides right, frame " << i;
        lastPixel = pixel;
    }
    c()->DragMap(CVPoint(128, 128), CVPoint(129, 128), 0, 0, 0);
    EXPECT_EQ(0, c()->GetDragMapAnimStatus()) << "a direct drag stops the fling";

    // Left alone, the fling ends where its speed carries it.
    c()->SetMapStatus(start, 0, 0, 0);
    c()->Draw();
    const float atRest = marker.X();
    c()->DragMap(CVPoint(128, 128), CVPoint(138, 128), 500, 1000, 0);
    for (int i = 0; i < 200 && c()->GetDragMapAnimStatus(); ++i) clock.Frame();
    clock.Frame();
    EXPECT_EQ(0, c()->GetDragMapAnimStatus());
    EXPECT_NEAR(atRest + 100.0f, marker.X(), 1.0f) << "a fling of speed 500 over 1000 ms carries the map 100 px";

    // Modes without movement stop a running animation and do not move.
    for (int mode : {2, 7}) {
        c()->SetMapStatus(start, 0, 0, 0);
        CMapStatus far = View(1.2e7 + 4000, 4.0e6, 18.0f);
        c()->SetMapStatus(far, 1, 1000, 0);
        ASSERT_EQ(1, c()->GetUnNaviAnimStatus()) << mode;
        c()->SetControlModeValue(mode);  // the mode alone: the drag must stop the animation itself
        const double here = c()->GetMapStatus(0).centerX;
        c()->DragMap(CVPoint(128, 128), CVPoint(160, 128), 0, 0, 0);
        EXPECT_EQ(0, c()->GetUnNaviAnimStatus()) << "mode " << mode;
        EXPECT_DOUBLE_EQ(here, c()->GetMapStatus(0).centerX) << "mode " << mode;
        c()->SetControlModeValue(1);
    }
}

// The base POI layer hears where the view goes: the status a type-0 change
// leaves and the destination of a direct drag.
TEST_F(Road, TheBasePoiLayerIsToldTheStatusItLeavesAndWhereADragEnds) {
    FakePoiMarkLayer* poi = nullptr;
    auto layers = c()->LayerListSnapshot();
    for (int i = 0; i < layers.GetSize(); ++i)
        if (auto* p = dynamic_cast<FakePoiMarkLayer*>(layers[i])) poi = p;
    ASSERT_NE(nullptr, poi);
    CMapStatus start = View(1.2e7, 4.0e6, 18.0f);
    c()->SetMapStatus(start, 0, 0, 0);
    Quiet();
    poi->TakeDests();

    CMapStatus next = View(1.2e7 + 500, 4.0e6, 18.0f);
    c()->SetMapStatus(next, 0, 0, 0);
    auto dests = poi->TakeDests();
    ASSERT_EQ(1u, dests.size());
    EXPECT_DOUBLE_EQ(1.2e7, dests[0].first.centerX) << "the status being left";
    EXPECT_EQ(0, dests[0].second);

    c()->DragMap(CVPoint(128, 128), CVPoint(138, 128), 0, 0, 0);
    dests = poi->TakeDests();
    ASSERT_EQ(1u, dests.size());
    EXPECT_NEAR(1.2e7 + 490, dests[0].first.centerX, 1.0) << "where the drag ends";
    EXPECT_DOUBLE_EQ(c()->GetMapStatus(1).centerX, dests[0].first.centerX);
}

TEST_F(Road, ADragOfAllControllersMovesEveryListedView) {
    // A second view: a duplicate of the first, listed after it.
    IVMapbaseInterface* dup = c()->CreateDuplicate();
    ASSERT_NE(nullptr, dup);
    auto* second = static_cast<CVMapControl*>(dup);
    ASSERT_NE(c(), second);
    second->InitRenderEngine(static_cast<eRender_Engine_Type>(0), nullptr, kSize, kSize);
    CMapStatus there = View(2.0e7, 5.0e6, 18.0f);
    second->SetMapStatus(there, 0, 0, 0);
    second->Draw();
    CMapStatus here = View(1.2e7, 4.0e6, 18.0f);
    c()->SetMapStatus(here, 0, 0, 0);
    Quiet();

    c()->DragMap(CVPoint(128, 128), CVPoint(138, 128), 0, 0, 1);
    EXPECT_NEAR(-10.0, c()->GetMapStatus(0).centerX - here.centerX, 1.0);
    EXPECT_NEAR(-10.0, second->GetMapStatus(0).centerX - there.centerX, 1.0) << "the other listed view moves too";
    const double secondX = second->GetMapStatus(0).centerX;
    c()->DragMap(CVPoint(128, 128), CVPoint(138, 128), 0, 0, 0);
    EXPECT_NEAR(-20.0, c()->GetMapStatus(0).centerX - here.centerX, 1.0);
    EXPECT_DOUBLE_EQ(secondX, second->GetMapStatus(0).centerX) << "a drag of one view moves only it";

    while (second->Release() > 0) {
    }
    CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
    W().surface.MakeCurrent();
}

// A host thread asks a new view for its camera and sets its DPI scale while
// the GL thread gives the view its engine.
TEST_F(Road, HostCameraReadsWhileTheGlThreadGivesAViewItsEngine) {
    for (int round = 0; round < 5; ++round) {
        auto* second = static_cast<CVMapControl*>(c()->CreateDuplicate());
        ASSERT_NE(nullptr, second);
        std::atomic<bool> done{false};
        std::thread host([&] {
            while (!done) {
                std::shared_ptr<RenderCamera> camera = second->GetCurrentCamera();
                std::shared_ptr<RenderEngine> engine = second->GetRenderEngine();
                second->SetDpiScale(2.0f);
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        second->InitRenderEngine(static_cast<eRender_Engine_Type>(0), nullptr, kSize, kSize);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        done = true;
        host.join();
        ASSERT_TRUE(second->GetCurrentCamera());
        EXPECT_FLOAT_EQ(2.0f, second->GetDpiScale());
        while (second->Release() > 0) {
        }
        CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
        W().surface.MakeCurrent();
    }
}

TEST_F(Road, NavigationStatusesNeedACentreAndALevelAndBigJumpsDropPendingUpdates) {
    CMapStatus start = View(1.2e7, 4.0e6, 12.0f);
    c()->SetMapStatus(start, 0, 0, 0);
    CMapStatus none = View(0, 4.0e6, 15.0f);
    c()->SetNaviMapStatus(none, nullptr);
    EXPECT_FLOAT_EQ(12.0f, c()->GetMapStatus(0).level) << "centerX 0 is ignored";

    CBaseLayer* base = nullptr;
    auto layers = c()->LayerListSnapshot();
    for (int i = 0; i < layers.GetSize(); ++i)
        if (dynamic_cast<IVBasemaplayerInterface*>(layers[i])) base = layers[i];
    ASSERT_NE(nullptr, base);
    const int seq = base->GetUpdateSeq();
    CMapStatus jump = View(1.2e7, 4.0e6, 15.0f);
    c()->SetNaviMapStatus(jump, nullptr);
    EXPECT_FLOAT_EQ(15.0f, c()->GetMapStatus(0).level);
    EXPECT_EQ(seq + 1, base->GetUpdateSeq()) << "a jump of three levels";
    CMapStatus step = View(1.2e7, 4.0e6, 16.0f);
    c()->SetNaviMapStatus(step, nullptr);
    EXPECT_EQ(seq + 1, base->GetUpdateSeq()) << "one level keeps pending updates";
}

TEST_F(Road, SceneFiveWidensTheFieldOfViewFromLevelThirteen) {
    CNaviStatus navi;
    navi.words[1] = 1;
    navi.words[12] = 5;
    c()->SetNaviStatus(navi);
    struct Case {
        float level;
        float fov;
    };
    // The last case puts the default back for the other tests.
    const Case cases[] = {{15.0f, 55.0f}, {21.0f, 55.0f}, {13.0f, 55.0f}, {12.9f, 9.0f}, {15.0f, 55.0f}, {12.0f, 9.0f}};
    for (const Case& k : cases) {
        CMapStatus s = View(1.2e7, 4.0e6, k.level);
        c()->SetNaviMapStatus(s, nullptr);
        EXPECT_FLOAT_EQ(k.fov, c()->GetCurrentCamera()->getFov()) << "level " << k.level;
    }
    c()->SetNaviStatus(CNaviStatus());
    CMapStatus other = View(1.2e7, 4.0e6, 15.0f);
    c()->SetNaviMapStatus(other, nullptr);
    EXPECT_FLOAT_EQ(9.0f, c()->GetCurrentCamera()->getFov()) << "other scenes leave the field of view";
}

// The field of view of scene 5 and the DPI scale change the camera while a
// host thread converts points with a copy of it.
TEST_F(Road, HostConversionsWhileTheFieldOfViewAndTheDpiScaleChange) {
    const float dpi = c()->GetDpiScale();
    CMapStatus start = View(1.2e7, 4.0e6, 15.0f);
    c()->SetMapStatus(start, 0, 0, 0);
    c()->Draw();
    CNaviStatus navi;
    navi.words[1] = 1;
    navi.words[12] = 5;
    c()->SetNaviStatus(navi);
    std::atomic<bool> done{false};
    int failed = 0;
    std::thread host([&] {
        while (!done) {
            CVPoint px(0, 0);
            if (c()->GeoPointToScrpt(CVPoint(12000000, 4000000), px) != 1) ++failed;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        CMapStatus s = View(1.2e7, 4.0e6, i % 2 ? 15.0f : 12.0f);
        c()->SetNaviMapStatus(s, nullptr);
        c()->SetDpiScale(i % 2 ? 2.0f : 1.0f);
    }
    done = true;
    host.join();
    EXPECT_EQ(0, failed);
    c()->SetDpiScale(dpi);
    CMapStatus last = View(1.2e7, 4.0e6, 12.0f);
    c()->SetNaviMapStatus(last, nullptr);
    EXPECT_FLOAT_EQ(9.0f, c()->GetCurrentCamera()->getFov());
    c()->SetNaviStatus(CNaviStatus());
}

// Navigation-side messages 786 (with the level) and 788.
class NaviRecorder : public vi_navi::CVMsgObserver {
public:
    int Update(unsigned int id, unsigned int arg, void* data) override {
        std::lock_guard<std::mutex> l(lock);
        if (id == 786 && data) levels.push_back(*static_cast<float*>(data));
        if (id == 788) arcs.push_back(arg);
        return 0;
    }
    std::mutex lock;
    std::vector<float> levels;
    std::vector<unsigned int> arcs;
};

TEST_F(Road, NavigationLevelChangesAndArcAnimationsAreAnnounced) {
    ASSERT_NE(host::StartJvm(&_tavmo_vi::VAndroidOnLoad), nullptr) << host::JvmError();
    ASSERT_TRUE(vi_navi::CVMsg::GlobalInit());
    NaviRecorder rec;
    vi_navi::CVMsg::AttachMsgObserver(786, &rec);
    vi_navi::CVMsg::AttachMsgObserver(788, &rec);
    CMapStatus start = View(1.2e7, 4.0e6, 14.0f);
    c()->SetMapStatus(start, 0, 0, 0);
    CNaviStatus navi;
    navi.words[1] = 1;
    c()->SetNaviStatus(navi);
    if (c()->IsNaviMode()) {
        CMapStatus up = View(1.2e7, 4.0e6, 15.5f);
        c()->SetMapStatus(up, 0, 0, 0);
        std::lock_guard<std::mutex> l(rec.lock);
        ASSERT_EQ(1u, rec.levels.size());
        EXPECT_FLOAT_EQ(15.5f, rec.levels[0]);
    }

    FrozenFrames clock;
    CMapStatus cur = c()->GetMapStatus(0);
    CMapStatus to = View(1.2e7 + 300, 4.0e6, cur.level);
    auto* builder = VNew<ZMAnimationBuilder>(1, __FILE__, __LINE__, navi_engine_map::ANIMATION_SCENE_NAVI);
    ASSERT_NE(nullptr, builder);
    builder->Init(cur, to, 200);
    builder->SetAnimationType(0x10000100);
    c()->SetNaviMapStatus(to, builder);
    for (int i = 0; i < 100 && c()->GetNaviAnimStatus(); ++i) clock.Frame();
    EXPECT_EQ(0, c()->GetNaviAnimStatus());
    Settle();
    {
        std::lock_guard<std::mutex> l(rec.lock);
        EXPECT_EQ((std::vector<unsigned int>{0x10000100u}), rec.arcs) << "one notice when the arc ends";
    }
    c()->SetNaviStatus(CNaviStatus());
    vi_navi::CVMsg::DetachMsgObserver(786, &rec);
    vi_navi::CVMsg::DetachMsgObserver(788, &rec);
}


TEST_F(Road, DrivingNavigationDelaysRequestsUnlessTheSceneJustChanged) {
    CMapStatus start = View(1.2e7, 4.0e6, 14.0f);
    c()->SetMapStatus(start, 0, 0, 0);
    Quiet();
    CMapStatus cur = c()->GetMapStatus(0);
    c()->AdjustLoadDataFrequency(cur, 0, 0);  // 1500 ms
    const auto scene = static_cast<navi_engine_map::_NE_Map_FunctionId_Enum>(5);
    c()->RemoveTimerId(scene);
    CNaviStatus navi;
    navi.words[1] = 1;
    c()->SetNaviStatus(navi);

    const std::vector<int> before = AllReqs();
    CMapStatus moved = View(1.2e7 + 3000, 4.0e6, 14.0f);
    c()->SetMapStatus(moved, 0, 0, 0);
    c()->Draw();
    Drain();
    EXPECT_EQ(before, AllReqs()) << "the request waits for the load interval";
    std::this_thread::sleep_for(std::chrono::milliseconds(1700));
    Drain();
    const std::vector<int> delayed = AllReqs();
    int asked = 0;
    for (size_t i = 0; i < before.size(); ++i) asked += delayed[i] == before[i] + 1;
    EXPECT_GE(asked, 1) << "\"delayreq\" asked the shown layers once";

    c()->StartRecordTime(scene);
    CMapStatus again = View(1.2e7 + 6000, 4.0e6, 14.0f);
    c()->SetMapStatus(again, 0, 0, 0);
    c()->Draw();
    Drain();
    const std::vector<int> now = AllReqs();
    int direct = 0;
    for (size_t i = 0; i < now.size(); ++i) direct += now[i] > delayed[i];
    EXPECT_GE(direct, 1) << "a scene change under 5 s ago asks at once";
    c()->RemoveTimerId(scene);
    c()->SetNaviStatus(CNaviStatus());
}

TEST_F(Road, NavigationStateTwoWaitsSixHundredMillisecondsLonger) {
    // Milliseconds from a changed status until the delayed request reached a
    // shown layer, in driving navigation with the given state.
    auto delayOf = [](int naviState) {
        CMapStatus start = View(1.2e7, 4.0e6, 14.0f);
        c()->SetMapStatus(start, 0, 0, 0);
        Quiet();
        CMapStatus cur = c()->GetMapStatus(0);
        c()->AdjustLoadDataFrequency(cur, 0, 60);  // 294 ms
        c()->RemoveTimerId(static_cast<navi_engine_map::_NE_Map_FunctionId_Enum>(5));
        CNaviStatus navi;
        navi.words[1] = naviState;
        c()->SetNaviStatus(navi);
        const std::vector<int> before = AllReqs();
        const auto t0 = std::chrono::steady_clock::now();
        CMapStatus moved = View(1.2e7 + 3000, 4.0e6, 14.0f);
        c()->SetMapStatus(moved, 0, 0, 0);
        c()->Draw();
        long ms = -1;
        while (ms < 0 && std::chrono::steady_clock::now() - t0 < std::chrono::seconds(5)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            Drain();
            if (AllReqs() != before)
                ms = static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                           std::chrono::steady_clock::now() - t0)
                                           .count());
        }
        c()->SetNaviStatus(CNaviStatus());
        return ms;
    };
    const long one = delayOf(1);
    const long two = delayOf(2);
    EXPECT_GE(one, 280) << "the load interval";
    EXPECT_GE(two, 280 + 600) << "and 600 ms more in state 2";
    EXPECT_LT(one, two);
}

TEST_F(Road, HostStatusesWhileTheGlThreadDrawsStayWhole) {
    CMapStatus start = View(1.2e7, 4.0e6, 15.0f);
    c()->SetMapStatus(start, 0, 0, 0);
    std::atomic<bool> done{false};
    std::thread host([&] {
        for (int i = 0; i < 10000; ++i) {
            CMapStatus s = View(1.2e7 + i, 4.0e6 + i, 15.0f);
            s.SetPanoId(CVString(i % 2 ? "pano-a" : "pano-b"));
            c()->SetMapStatus(s, i % 3 == 0 ? 1 : 0, i % 3 == 0 ? 50 : 0, 0);
        }
        done = true;
    });
    int bad = 0;
    while (!done) {
        c()->Draw();
        const CMapStatus s = c()->GetMapStatus(0);
        bad += std::fabs((s.centerX - 1.2e7) - (s.centerY - 4.0e6)) > 1e-6 && !c()->IsAnimationRunning();
    }
    host.join();
    c()->StopAnimation();
    EXPECT_EQ(0, bad) << "a status seen half written";
}

TEST_F(Road, HostConversionsWhileTheGlThreadDrawsReadAWholeView) {
    CMapStatus start = View(1.2e7, 4.0e6, 15.0f);
    c()->SetMapStatus(start, 0, 0, 0);
    c()->Draw();
    std::atomic<bool> done{false};
    int failed = 0, converted = 0;
    std::thread host([&] {
        while (!done) {
            _VDPoint w{0, 0}, back{0, 0};
            CVPoint px(0, 0);
            if (c()->ScrPtToGeoPoint(CVPoint(100, 140), w) != 1 || c()->GeoPointToScrpt(w, back) != 1 ||
                c()->GeoPointToScrpt(CVPoint(12000000, 4000000), px) != 1 || !std::isfinite(back.x) ||
                !std::isfinite(back.y)) {
                ++failed;
            }
            ++converted;
        }
    });
    // Each frame moves the camera while the host converts.
    for (int i = 0; i < 300; ++i) {
        CMapStatus s = View(1.2e7 + 10.0 * i, 4.0e6 + 10.0 * i, 15.0f + static_cast<float>(i % 3));
        s.overlooking = -static_cast<float>(i % 40);
        c()->SetMapStatus(s, 0, 0, 0);
        c()->Draw();
    }
    done = true;
    host.join();
    EXPECT_EQ(0, failed) << "of " << converted;
    EXPECT_GT(converted, 0);
}

TEST_F(Road, AFlingUpToSpeed12500AsksForItsDestinationAtOnce) {
    struct Case {
        unsigned int speed;
        int stateAfterFirstFrame;
    };
    const Case cases[] = {{500, 3}, {12500, 3}, {12510, 1}};
    for (const Case& k : cases) {
        CMapStatus start = View(1.2e7, 4.0e6, 18.0f);
        c()->SetMapStatus(start, 0, 0, 0);
        Quiet();
        const int idle = c()->GetLoadState();
        ASSERT_TRUE(idle == 0 || idle == 5) << idle;
        FrozenFrames clock;
        c()->DragMap(CVPoint(128, 128), CVPoint(138, 128), k.speed, 1000, 0);
        ASSERT_EQ(1, c()->GetDragMapAnimStatus()) << k.speed;
        clock.Frame();
        EXPECT_EQ(k.stateAfterFirstFrame, c()->GetLoadState()) << "speed " << k.speed;
        c()->StopAnimation();
        EXPECT_EQ(0, c()->GetDragMapAnimStatus());
    }
}

}  // namespace
