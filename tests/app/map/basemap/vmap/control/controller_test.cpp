// The map controller's creation step, initialisation, layer lists, life
// cycle, destruction and redraw gate, with fakes of the layers and engines.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "support/mapfakes/mapfakes.h"
#include "support/vitest/wait.h"
#include "vi/com/render/opengl_es/gl_shader_cache_helper.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"

using namespace mapfakes;
using _tavmo_vi::vi_map::CVMsg;
using _tavmo_vi::vi_map::CVMsgObserver;

namespace {

// Counts bus messages 39 of one controller by first argument.
class RedrawObserver : public CVMsgObserver {
public:
    int Update(void* data, unsigned int id, unsigned int a1, int a2) override {
        std::lock_guard<std::mutex> l(lock);
        if (id == 39 && data == target) posts.push_back({a1, a2});
        return 0;
    }
    int Count(unsigned int a1) {
        std::lock_guard<std::mutex> l(lock);
        int n = 0;
        for (auto& p : posts) n += p.first == a1;
        return n;
    }
    std::mutex lock;
    void* target = nullptr;
    std::vector<std::pair<unsigned int, int>> posts;
};

// Lets queued bus messages arrive.
void Settle() {
    std::this_thread::sleep_for(std::chrono::milliseconds(80));
}

std::string NameOf(CBaseLayer* l) {
    if (auto* f = dynamic_cast<FakeLayer*>(l)) return f->name;
    if (auto* f = dynamic_cast<FakeGridLayer*>(l)) return f->name;
    if (auto* f = dynamic_cast<FakePoiMarkLayer*>(l)) return f->name;
    return "?";
}

class Controller : public ::testing::Test {
protected:
    void SetUp() override {
        Register();
        CVComServer::ComRegist(CVString(CVMapControl::kClassId), &IVMapbaseFactory::CreateInstance);
        ASSERT_TRUE(CVMsg::GlobalInit());
        CVMapSchedule* s = CVMapSchedule::GetInstance();
        for (int i = 0; i < 500 && !s->RunLoopQueue(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        {
            std::lock_guard<std::mutex> g(S().lock);
            S().failing.clear();
            S().notBuilt.clear();
        }
        S().engineInitResult = 1;
    }

    static CVMapControl* Create() {
        void* out = nullptr;
        if (CVComServer::ComCreateInstance(CVString(CVMapControl::kClassId), CVString(CVMapControl::kInterfaceId),
                                           &out) != V_S_OK)
            return nullptr;
        return static_cast<CVMapControl*>(static_cast<IVMapbaseInterface*>(out));
    }

    static CVBundle FullBundle() {
        CVBundle b;
        for (const char* k : {"vmpdataroot", "tmpdataroot", "tmpdatapast", "importroot", "stylerespath", "idrdataroot"})
            b.SetString(CVString(k), CVString("/data/") + CVString(k));
        b.SetString(CVString("cfgdataroot"), CVString("/data/map/cfg/a/"));
        b.SetFloat(CVString("fdpi"), 465.0f);
        b.SetInt(CVString("ndpi"), 181);
        CVBundle view;
        view.SetInt(CVString("cx"), 1080);
        view.SetInt(CVString("cy"), 1920);
        b.SetBundle(CVString("viewsize"), view);
        return b;
    }

    static void Drop(IVMapbaseInterface* c) {
        while (c->Release() > 0) {
        }
        CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
    }

    // Runs fn on the map run loop and waits for it.
    template <class F>
    static void OnLoop(F fn) {
        std::promise<void> done;
        CVMapSchedule::GetInstance()->RunLoopQueue()->Async(
            [&] {
                fn();
                done.set_value();
            },
            "test");
        done.get_future().wait();
    }
};

TEST_F(Controller, CreationBuildsBothListsAndAFailedStepReleasesWhatItMade) {
    CVMapControl* c = Create();
    ASSERT_NE(nullptr, c);
    auto draw = c->DrawListSnapshot();
    const std::vector<std::pair<std::string, int>> wantDraw = {{"basemap", 0}, {"baseindoor", 0}, {"traffic", 0},
                                                               {"heatmap", 0}, {"infobar", 1},    {"basepoi", 1},
                                                               {"indoorpoi", 1}, {"basepoi", 2}};
    ASSERT_EQ(static_cast<int>(wantDraw.size()), draw.GetSize());
    for (int i = 0; i < draw.GetSize(); ++i) {
        EXPECT_EQ(wantDraw[i].first, NameOf(draw[i].layer)) << i;
        EXPECT_EQ(wantDraw[i].second, draw[i].type) << i;
    }
    auto layers = c->LayerListSnapshot();
    const std::vector<std::string> wantLayers = {"basemap", "traffic", "heatmap", "baseindoor",
                                                 "basepoi", "indoorpoi", "infobar"};
    ASSERT_EQ(static_cast<int>(wantLayers.size()), layers.GetSize());
    for (int i = 0; i < layers.GetSize(); ++i) EXPECT_EQ(wantLayers[i], NameOf(layers[i])) << i;
    EXPECT_EQ(0, layers[1]->IsShown()) << "traffic starts hidden";
    EXPECT_EQ(1, layers[3]->IsClickable());
    Drop(c);

    const int made = S().made.load(), destroyed = S().destroyed.load();
    ASSERT_EQ(made, destroyed) << "the first controller released everything";
    {
        std::lock_guard<std::mutex> g(S().lock);
        S().failing.insert("tavmo_map_vtrafficlayer_0");
    }
    void* out = &out;
    EXPECT_EQ(V_E_NOTIMPL, CVComServer::ComCreateInstance(CVString(CVMapControl::kClassId),
                                                          CVString(CVMapControl::kInterfaceId), &out))
        << "a failed step fails the creation";
    CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
    EXPECT_GT(S().made.load(), made) << "the steps before traffic ran";
    EXPECT_EQ(S().made.load(), S().destroyed.load()) << "every fake made was released";
}

TEST_F(Controller, FamiliesNotBuiltAreLeftOutAndTheViewStillDraws) {
    {
        std::lock_guard<std::mutex> g(S().lock);
        for (const char* id : {"tavmo_map_vtrafficlayer_0", "tavmo_map_vheatmaplayer_0", "tavmo_map_vbaseindoorlayer_0",
                               "tavmo_map_vbasepoilayer_0", "tavmo_map_vbaseindoorpoilayer_0", "tavmo_map_vbarlayer_0"})
            S().notBuilt.insert(id);
    }
    CVMapControl* c = Create();
    ASSERT_NE(nullptr, c);
    auto draw = c->DrawListSnapshot();
    ASSERT_EQ(1, draw.GetSize());
    EXPECT_EQ("basemap", NameOf(draw[0].layer));
    auto layers = c->LayerListSnapshot();
    ASSERT_EQ(1, layers.GetSize());
    EXPECT_EQ(nullptr, c->BasePoiLayer());
    // The messages and switches that reach the missing slots find nothing to do.
    for (unsigned int arg : {21u, 31u, 32u}) c->Update(nullptr, 65289, arg, 0);
    c->ClearLayer(static_cast<unsigned long>(-1));
    Drop(c);
    CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
    EXPECT_EQ(S().made.load(), S().destroyed.load()) << "every fake made was released";
}

TEST_F(Controller, InitConfiguresEnginesAndLayersAndAFailedEngineLeavesItUnlisted) {
    CVMapControl* c = Create();
    ASSERT_NE(nullptr, c);
    const int listed = CVMapControl::MapListCount();
    CVBundle b = FullBundle();
    S().engineInitResult = 0;
    EXPECT_EQ(0, c->Init(b));
    EXPECT_EQ(listed, CVMapControl::MapListCount());
    EXPECT_EQ(0, c->IsInitialised());
    EXPECT_EQ(static_cast<unsigned long>(-1), c->GetLayerIDByTag(CVString("basemap"))) << "layers left unconfigured";

    S().engineInitResult = 1;
    const int inits = S().engineInits.load();
    EXPECT_EQ(1, c->Init(b)) << "a later Init tries again";
    EXPECT_EQ(inits + 1, S().engineInits.load());
    EXPECT_FLOAT_EQ(1.5f, c->GetDpiScale());
    EXPECT_FLOAT_EQ(1.5f, c->GetMapStatus(0).dpiScale);
    {
        std::lock_guard<std::mutex> g(S().lock);
        EXPECT_EQ(2, S().screenType);
        EXPECT_EQ(1080, S().viewSize.cx);
        EXPECT_EQ(1920, S().viewSize.cy);
        EXPECT_FLOAT_EQ(1.5f, S().styleScale);
    }
    EXPECT_EQ(CVString("/data/map/"), _tavmo_vi::ShaderCacheHelper::GetStrDbPath()) << "cfg/a/ cut";
    const struct {
        const char* tag;
        int pos;
    } tags[] = {{"basemap", 0}, {"traffic", 1}, {"basepoi", 4}, {"poiindoormarklayer", 5}};
    for (const auto& t : tags) EXPECT_EQ(t.pos, c->GetLayerPosByTag(CVString(t.tag))) << t.tag;
    EXPECT_EQ(listed + 1, CVMapControl::MapListCount());
    EXPECT_EQ(1, c->IsInitialised());
    EXPECT_EQ(1, c->GetMapControlMode());
    Drop(c);
}

TEST_F(Controller, InitReadsDensityAndScreenTypeFromTheBundle) {
    const struct {
        float fdpi;
        int ndpi;
        float scale;
        int screenType;
    } cases[] = {{465.0f, 181, 1.5f, 2}, {0.0f, 180, 1.0f, 1}, {-10.0f, 320, 1.0f, 2}, {310.0f, 0, 1.0f, 1}};
    for (const auto& k : cases) {
        CVMapControl* c = Create();
        ASSERT_NE(nullptr, c);
        CVBundle b = FullBundle();
        b.SetFloat(CVString("fdpi"), k.fdpi);
        b.SetInt(CVString("ndpi"), k.ndpi);
        b.SetBool(CVString("pathchange"), true);
        EXPECT_EQ(1, c->Init(b)) << "pathchange only re-initialises the engine";
        {
            std::lock_guard<std::mutex> g(S().lock);
            EXPECT_EQ(k.screenType, S().screenType) << k.ndpi;
        }
        b.Remove(CVString("pathchange"));
        c->Init(b);
        EXPECT_FLOAT_EQ(k.scale, c->GetDpiScale()) << k.fdpi;
        Drop(c);
    }
}

TEST_F(Controller, AddedLayersArePlacedByTagAndRemovedOnTheRunLoop) {
    CVMapControl* c = Create();
    ASSERT_NE(nullptr, c);
    CVBundle b = FullBundle();
    ASSERT_EQ(1, c->Init(b));

    const unsigned long street = c->AddLayer(nullptr, static_cast<EEXTENSIONUPDATATYPE>(2), 0, CVString("streetroute"));
    ASSERT_NE(0ul, street);
    EXPECT_EQ(-1, c->GetDrawListPos(street)) << "no entry behind traffic yet: listed, not drawn";
    EXPECT_EQ(7, c->GetLayerPos(street));

    const unsigned long its = c->AddLayer(nullptr, static_cast<EEXTENSIONUPDATATYPE>(2), 0, CVString("itsroute"));
    ASSERT_NE(0ul, its);
    auto draw = c->DrawListSnapshot();
    EXPECT_EQ(reinterpret_cast<CBaseLayer*>(its), draw[3].layer) << "type 1 right behind traffic";
    EXPECT_EQ(1, draw[3].type);
    EXPECT_EQ(reinterpret_cast<CBaseLayer*>(its), draw[draw.GetSize() - 1].layer) << "type 2 last";
    EXPECT_EQ(2, draw[draw.GetSize() - 1].type);
    EXPECT_EQ(0, c->GetInsertAfterTrafficCounter());
    {
        std::lock_guard<std::mutex> g(S().lock);
        EXPECT_EQ(reinterpret_cast<CBaseLayer*>(its), S().maskLayers.back()) << "itsroute takes part in masking";
    }
    const unsigned long street2 = c->AddLayer(nullptr, static_cast<EEXTENSIONUPDATATYPE>(2), 0, CVString("streetroute"));
    EXPECT_EQ(0, c->GetDrawListPos(street2)) << "behind an itsroute entry, streetroute goes first";
    const unsigned long limit = c->AddLayer(nullptr, static_cast<EEXTENSIONUPDATATYPE>(2), 0, CVString("dynamiclimit"));
    EXPECT_NE(0ul, limit);
    EXPECT_EQ(-1, c->GetDrawListPos(limit)) << "no reference: no entry";

    const int entries = c->DrawListSnapshot().GetSize();
    const int count = c->LayerListSnapshot().GetSize();
    EXPECT_EQ(0ul, c->InsertLayerAt(-1, nullptr, static_cast<EEXTENSIONUPDATATYPE>(2), 0, CVString("x")));
    EXPECT_EQ(entries, c->DrawListSnapshot().GetSize());
    EXPECT_EQ(count, c->LayerListSnapshot().GetSize());
    const unsigned long at2 = c->InsertLayerAt(2, nullptr, static_cast<EEXTENSIONUPDATATYPE>(2), 0, CVString("x"));
    EXPECT_EQ(2, c->GetLayerPos(at2));
    EXPECT_EQ(2, c->GetDrawListPos(at2));

    // Removal: hidden at once, gone from both lists (both entries) and
    // released once after the run loop ran it.
    const int destroyed = S().destroyed.load();
    std::promise<void> gate;
    std::shared_future<void> open = gate.get_future().share();
    CVMapSchedule::GetInstance()->RunLoopQueue()->Async([open] { open.wait(); }, "hold");
    EXPECT_EQ(-1, c->RemoveLayer(its));
    EXPECT_EQ(0, c->LayersIsShow(its));
    EXPECT_NE(-1, c->GetLayerPos(its)) << "still listed until \"removelayer\" ran";
    gate.set_value();
    OnLoop([] {});
    EXPECT_EQ(-1, c->GetLayerPos(its));
    EXPECT_EQ(-1, c->GetDrawListPos(its));
    EXPECT_EQ(destroyed + 1, S().destroyed.load());
    Drop(c);
}

TEST_F(Controller, DuplicateSharesTheEngineAndTheLastReleaseDestroysOnAWorker) {
    {
        // Warm-up: registry entries and process-wide state made once.
        CVMapControl* w = Create();
        CVBundle b = FullBundle();
        w->Init(b);
        Drop(w);
    }
    const long live = CVMem::LiveBlocks();
    const int engines = S().engineReleased.load();
    CVMapControl* c = Create();
    ASSERT_NE(nullptr, c);
    {
        CVBundle b = FullBundle();
        ASSERT_EQ(1, c->Init(b));
    }
    IVMapbaseInterface* d = c->CreateDuplicate();
    ASSERT_NE(nullptr, d);
    auto* dup = static_cast<CVMapControl*>(d);
    EXPECT_EQ(1, dup->IsDuplicate());
    EXPECT_EQ(2, d->AddRef());
    EXPECT_EQ(1, d->Release()) << "count 1";
    EXPECT_FLOAT_EQ(c->GetDpiScale(), d->GetDpiScale());
    EXPECT_EQ(2, CVMapControl::MapListCount()) << "the duplicate at the list's tail";
    EXPECT_NE(c->BaseMapLayer(), dup->BaseMapLayer()) << "its own layers";
    EXPECT_EQ(1, dup->IsInitialised());

    EXPECT_EQ(0, c->Release());
    CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
    EXPECT_EQ(engines, S().engineReleased.load()) << "the duplicate still holds the engine";
    EXPECT_EQ(0, d->Release());
    CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
    EXPECT_EQ(engines + 1, S().engineReleased.load());
    {
        std::lock_guard<std::mutex> g(S().lock);
        // Thread names are cut to 15 characters.
        EXPECT_EQ(std::string("com.tavmo.taskqueue").substr(0, 15), S().engineReleaseThread);
    }
    EXPECT_EQ(nullptr, CVMapControl::DataEngine());
    EXPECT_EQ(live, CVMem::LiveBlocks());
}

TEST_F(Controller, LifeCycleCallsRequestRedrawsAndReachTheLayers) {
    CVMapControl* c = Create();
    ASSERT_NE(nullptr, c);
    CVBundle b = FullBundle();
    ASSERT_EQ(1, c->Init(b));
    RedrawObserver obs;
    obs.target = c;
    CVMsg::AttachMsgObserver(39, &obs);
    c->OnPause();  // paused since construction: nothing
    c->OnResume();
    c->OnPause();
    c->OnPause();
    Settle();
    EXPECT_EQ(1, obs.Count(0)) << "OnPause twice sends one (39, 0)";
    EXPECT_EQ(0, c->Draw()) << "no render engine";

    c->OnBackground();
    auto* poi = dynamic_cast<FakePoiMarkLayer*>(c->BasePoiLayer());
    ASSERT_NE(nullptr, poi);
    EXPECT_EQ(1, poi->backgrounds.load());
    c->OnForeground();
    {
        std::lock_guard<std::mutex> g(S().lock);
        ASSERT_FALSE(S().commands.empty());
        EXPECT_EQ(217, S().commands.back());
    }
    c->OnResize(1920, 1080);
    EXPECT_EQ(1, c->IsLandscape());
    c->OnResize(1080, 1920);
    EXPECT_EQ(0, c->IsLandscape());
    CVMsg::DetachMsgObserver(39, &obs);
    Drop(c);
}

TEST_F(Controller, RedrawRequestsPostOncePerFrameAndAboutOncePerSecondWithout) {
    CVMapControl* c = VNew<CVMapControl>(1, __FILE__, __LINE__);
    RedrawObserver obs;
    obs.target = c;
    CVMsg::AttachMsgObserver(39, &obs);

    c->Update(39, 3, 1);  // a quiet frame first
    EXPECT_EQ(0, c->Update(39, 3, 0));
    c->Update(39, 3, 1);  // frame start
    c->Update(39, 1, 5);
    c->Update(39, 1, 6);
    c->Update(39, 1000, 0);
    EXPECT_EQ(1, c->Update(39, 3, 0)) << "a request came during the frame";
    Settle();
    {
        std::lock_guard<std::mutex> l(obs.lock);
        ASSERT_EQ(1u, obs.posts.size());
        EXPECT_EQ(5, obs.posts[0].second);
    }
    c->Update(39, 3, 1);
    EXPECT_EQ(0, c->Update(39, 3, 0)) << "a quiet frame";
    EXPECT_EQ(-1, c->Update(39, 77, 0));
    EXPECT_EQ(-1, c->Update(39, 3, 2));

    CVMapControl* idle = VNew<CVMapControl>(1, __FILE__, __LINE__);
    RedrawObserver slow;
    slow.target = idle;
    CVMsg::AttachMsgObserver(39, &slow);
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(3000)) {
        idle->Update(39, 1, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    Settle();
    EXPECT_GE(slow.Count(1), 3);
    EXPECT_LE(slow.Count(1), 5);
    CVMsg::DetachMsgObserver(39, &obs);
    CVMsg::DetachMsgObserver(39, &slow);
    CVMapControl::RemoveMapControl(c);
    CVMapControl::RemoveMapControl(idle);
    CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
}

// A worker's task may hold a layer after its view is gone: the layer then
// finds no controller instead of calling into a freed one.
TEST_F(Controller, LayerKeptPastItsViewFindsNoController) {
    CVMapControl* c = Create();
    ASSERT_NE(nullptr, c);
    CVBundle b = FullBundle();
    ASSERT_EQ(1, c->Init(b));
    CBaseLayer* layers[2] = {c->BaseMapLayer(),
                             reinterpret_cast<CBaseLayer*>(c->AddLayer(
                                 nullptr, static_cast<EEXTENSIONUPDATATYPE>(2 | 4 | 8), 10, CVString("kept")))};
    for (CBaseLayer* l : layers) {
        ASSERT_NE(nullptr, l);
        l->AddRef();
    }
    // Meanwhile a worker keeps loading into the base map layer.
    std::atomic<bool> stop{false};
    std::thread loader([&stop, layer = layers[0]] {
        while (!stop.load()) {
            layer->DataControl().SwapBuffers();
            layer->Updata();
            std::this_thread::yield();
        }
    });
    Drop(c);
    stop.store(true);
    loader.join();

    for (CBaseLayer* l : layers) {
        EXPECT_EQ(nullptr, l->GetMapControl());
        l->DataControl().SwapBuffers();
        CMapStatus s;
        s.level = 12;
        l->DataControl().SwitchData(s, 0);
        l->DataControl().CancelSwap();
        l->Updata();
        l->Continue(0);
        l->OnTimerUpdate();
        l->OnChangeLater(0);
        // The loader's last update may have left a request from while the view
        // lived; from none, a changed status still reads as changed.
        l->SetNeedLoadState(CBaseLayer::LOAD_NONE);
        EXPECT_EQ(CBaseLayer::LOAD_CHANGED, l->IsNeedLoad(s));
        EXPECT_EQ(0, l->Invoke([] {}, "late"));
        EXPECT_EQ(0, l->Release());
    }
}

// The data message's handler takes the list lock inside the bus's delivery;
// views made and released meanwhile must never wait for the bus while they
// hold that lock.
TEST_F(Controller, DataMessagesWhileViewsComeAndGoNeverDeadlock) {
    std::atomic<bool> stop{false};
    std::thread sender([&stop] {
        const unsigned int codes[] = {11, 21, 2081};
        for (unsigned int i = 0; !stop.load(); ++i) {
            CVMsg::SendMessage(65289, codes[i % 3], 1, nullptr);
            if (i % 64 == 0) std::this_thread::yield();
        }
    });
    vitest::FinishOrExit("creating and releasing views during data messages", 60000, [] {
        for (int i = 0; i < 150; ++i) {
            CVMapControl* c = Create();
            if (!c) continue;
            CVBundle b = FullBundle();
            c->Init(b);
            IVMapbaseInterface* d = c->CreateDuplicate();
            if (d) d->Release();
            c->Release();
        }
        CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
    });
    stop.store(true);
    sender.join();
    EXPECT_EQ(0, CVMapControl::MapListCount());
}

// The redraw a mode switch asks for carries the controller as the message's
// pointer, never cut into the 32-bit argument.
TEST_F(Controller, ModeSwitchRedrawCarriesTheControllerOnlyAsThePointer) {
    CVMapControl* c = VNew<CVMapControl>(1, __FILE__, __LINE__);
    RedrawObserver obs;
    obs.target = c;
    CVMsg::AttachMsgObserver(39, &obs);
    c->Update(39, 3, 1);  // a frame waits for the next request
    c->SetMapControlMode(static_cast<EMAPCONTROLMODE>(2), 0);
    Settle();
    {
        std::lock_guard<std::mutex> l(obs.lock);
        ASSERT_EQ(1u, obs.posts.size());
        EXPECT_EQ(1u, obs.posts[0].first);
        EXPECT_EQ(0, obs.posts[0].second);
    }
    CVMsg::DetachMsgObserver(39, &obs);
    CVMapControl::RemoveMapControl(c);
    CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
}

TEST(WaterWave, PhaseRestartsAfterTheCycleAndAmplitudeFollowsTheLevel) {
    WaterWaveParams w;
    w.UpdateAt(4000, 10.0f);
    EXPECT_FLOAT_EQ(0.0f, w.phase);
    w.UpdateAt(8001, 10.0f);
    EXPECT_FLOAT_EQ(-0.5f, w.phase);
    EXPECT_EQ(8001u, w.cycleStart);
    const struct {
        float level;
        float amplitude;
    } cases[] = {{20.0f, 1.0f / 256}, {20.5f, 1.0f / 128}, {18.0f, 1.0f / 512}, {17.5f, 1.0f / 256}, {19.0f, 1.0f / 256}};
    for (const auto& k : cases) {
        w.UpdateAt(9000, k.level);
        EXPECT_FLOAT_EQ(k.amplitude, w.amplitude) << k.level;
    }
    EXPECT_FLOAT_EQ(1.0f, GetFontScale(7));
}

}  // namespace
