// Themes, scenes and styles, layer switches, and the host's data handed to
// the layers owning it, on a registry-made controller with a layer of each
// family and a 256 x 256 GL surface. The tests share one controller and run
// in order; the first runs before any controller or data engine exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "support/gljournal/gl_journal.h"
#include "host/GlSurface.h"
#include "host/Image.h"
#include "host/Jvm.h"
#include "support/mapfakes/familyfakes.h"
#include "support/vitest/wait.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/android/VAndroidLoad.h"
#include "vi/vos/vsi/android/VMsgNavi.h"

using namespace familyfakes;
using _tavmo_vi::CVTestClock;
namespace vi_navi = _tavmo_vi::vi_navi;

namespace {

constexpr int kSize = 256;
const char* const kLoop = "Map-runloop";

// Bus messages of one id: (arg1, arg2).
class BusRecorder : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    int Update(void*, unsigned int id, unsigned int a1, int a2) override {
        std::lock_guard<std::mutex> l(lock);
        if (id == 65304) posts.push_back({a1, a2});
        return 0;
    }
    std::vector<std::pair<unsigned int, int>> Take() {
        std::lock_guard<std::mutex> l(lock);
        std::vector<std::pair<unsigned int, int>> out;
        out.swap(posts);
        return out;
    }
    std::mutex lock;
    std::vector<std::pair<unsigned int, int>> posts;
};

class NaviRecorder : public vi_navi::CVMsgObserver {
public:
    int Update(unsigned int id, unsigned int arg, void* data) override {
        std::lock_guard<std::mutex> l(lock);
        if (id == 791) posts.push_back({arg, reinterpret_cast<intptr_t>(data)});
        return 0;
    }
    std::vector<std::pair<unsigned int, intptr_t>> Take() {
        std::lock_guard<std::mutex> l(lock);
        std::vector<std::pair<unsigned int, intptr_t>> out;
        out.swap(posts);
        return out;
    }
    std::mutex lock;
    std::vector<std::pair<unsigned int, intptr_t>> posts;
};

struct Shared {
    host::GlSurface surface;
    BusRecorder bus;
    NaviRecorder navi;
    CVMapControl* control = nullptr;
};

Shared& W() {
    static Shared* w = new Shared();
    return *w;
}

bool StartBusAndLoop() {
    if (!_tavmo_vi::vi_map::CVMsg::GlobalInit()) return false;
    CVMapSchedule* s = CVMapSchedule::GetInstance();
    for (int i = 0; i < 500 && !s->RunLoopQueue(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return s->RunLoopQueue() != nullptr;
}

// Waits until every task posted to the run loop before has run.
void Flush() {
    std::promise<void> done;
    CVMapSchedule::GetInstance()->RunLoopQueue()->Async([&] { done.set_value(); }, "test_flush");
    done.get_future().wait();
}

// Holds the run loop until the returned promise is set.
std::shared_ptr<std::promise<void>> HoldLoop() {
    auto gate = std::make_shared<std::promise<void>>();
    std::shared_future<void> open = gate->get_future().share();
    CVMapSchedule::GetInstance()->RunLoopQueue()->Async([open] { open.wait(); }, "test_hold");
    return gate;
}

void TakeAll() {
    L().style.Take();
    L().data.Take();
    L().layers.Take();
}

CVBundle With(const char* key, const void* handle, const char* id = nullptr) {
    CVBundle b;
    if (handle) b.SetHandle(CVString(key), handle);
    if (id) b.SetString(CVString("id"), CVString(id));
    return b;
}

template <class T>
T* FindLayer(const char* name = nullptr) {
    auto layers = W().control->LayerListSnapshot();
    for (int i = 0; i < layers.GetSize(); ++i)
        if (auto* t = dynamic_cast<T*>(layers[i]))
            if (!name || t->name == name) return t;
    return nullptr;
}

std::vector<std::string> Sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
}

}  // namespace

TEST(LookBare, WithoutEngineOrInitNothingIsForwarded) {
    Register();
    ASSERT_TRUE(StartBusAndLoop());
    CVMapControl* bare = _tavmo_vi::VNew<CVMapControl>(1, __FILE__, __LINE__);
    ASSERT_NE(nullptr, bare);
    EXPECT_EQ(0, bare->ImportMapTheme(3)) << "no data engine";
    LookItem* item = _tavmo_vi::VNew<LookItem>(1, __FILE__, __LINE__);
    item->AddRef();
    CVBundle b = With("itemaddr", static_cast<CBaseLayer*>(item), "a");
    EXPECT_EQ(0, bare->AddItemData(b)) << "not initialised";
    CVBundle p = With("layeraddr", static_cast<CBaseLayer*>(item));
    EXPECT_EQ(0, bare->AddPopupData(p));
    Flush();
    EXPECT_TRUE(L().layers.Take().empty());
    item->Release();
    _tavmo_vi::VDelete(bare);
    EXPECT_TRUE(L().data.Take().empty());
}

class Look : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Register();
        CVComServer::ComRegist(CVString(CVMapControl::kClassId), &IVMapbaseFactory::CreateInstance);
        ASSERT_TRUE(StartBusAndLoop());
        _tavmo_vi::vi_map::CVMsg::AttachMsgObserver(65304, &W().bus);
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, CVComServer::ComCreateInstance(CVString(CVMapControl::kClassId),
                                                         CVString(CVMapControl::kInterfaceId), &out));
        W().control = static_cast<CVMapControl*>(static_cast<IVMapbaseInterface*>(out));
        CVBundle b, view;
        view.SetInt(CVString("cx"), kSize);
        view.SetInt(CVString("cy"), kSize);
        b.SetBundle(CVString("viewsize"), view);
        b.SetString(CVString("tmpdataroot"), CVString("/tmp/look-tmp"));
        ASSERT_EQ(1, W().control->Init(b));
        Flush();
    }

    void SetUp() override {
        ASSERT_NE(nullptr, W().control);
        Flush();
        TakeAll();
    }

    static void AtLevel(float level) {
        CMapStatus s = c()->GetMapStatus(0);
        s.level = level;
        c()->SetCurrentStatus(s);
    }

    static CVMapControl* c() { return W().control; }
};

TEST_F(Look, ThemeRequestsApplyOnlyTheLatestOnceOnTheRunLoop) {
    CVBundle none;
    {
        auto gate = HoldLoop();
        EXPECT_EQ(1, c()->SetMapTheme(3, none));
        EXPECT_EQ(1, c()->SetMapTheme(4, none));
        EXPECT_EQ(4, c()->GetMapTheme()) << "the request is stored at once";
        gate->set_value();
    }
    Flush();
    auto style = L().style.Take();
    ASSERT_EQ((std::vector<std::string>{"SetTheme(4)"}), Whats(Matching(style, "SetTheme")));
    EXPECT_EQ(kLoop, Matching(style, "SetTheme")[0].thread);
    EXPECT_EQ(4, c()->GetAppliedTheme());
    auto layers = Whats(L().layers.Take());
    for (const char* want : {"basemap:CancelTask", "basemap:ClearLayer", "basepoi:ClearLayer", "traffic:ClearLayer"})
        EXPECT_EQ(1, std::count(layers.begin(), layers.end(), want)) << want;
    EXPECT_TRUE(L().data.Take().empty()) << "the URL did not change";

    EXPECT_EQ(1, c()->SetMapTheme(4, none));
    Flush();
    EXPECT_TRUE(L().style.Take().empty()) << "the same theme again";
    EXPECT_TRUE(L().layers.Take().empty());

    CVBundle url;
    url.SetString(CVString("map_url"), CVString("https://tiles.example/a"));
    EXPECT_EQ(1, c()->SetMapTheme(4, url));
    Flush();
    auto data = L().data.Take();
    ASSERT_EQ(1u, data.size());
    EXPECT_EQ("1101:https://tiles.example/a", data[0].what);
    EXPECT_EQ(kLoop, data[0].thread);
    EXPECT_EQ(1, c()->SetMapTheme(4, url));
    Flush();
    EXPECT_TRUE(L().data.Take().empty()) << "the same URL again";
}

TEST_F(Look, Theme14IsAnnouncedAndARefusedThemeKeepsTheAppliedOne) {
    CVBundle none;
    W().bus.Take();
    c()->SetMapTheme(14, none);
    Flush();
    ASSERT_TRUE(vitest::WaitFor([] { std::lock_guard<std::mutex> l(W().bus.lock); return !W().bus.posts.empty(); }));
    EXPECT_EQ((std::vector<std::pair<unsigned int, int>>{{1, 1}}), W().bus.Take());
    c()->SetMapTheme(5, none);
    Flush();
    ASSERT_TRUE(vitest::WaitFor([] { std::lock_guard<std::mutex> l(W().bus.lock); return !W().bus.posts.empty(); }));
    EXPECT_EQ((std::vector<std::pair<unsigned int, int>>{{1, 0}}), W().bus.Take());
    c()->SetMapTheme(6, none);
    Flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(W().bus.Take().empty()) << "between two other themes";

    L().style.Take();
    c()->SetMapTheme(99, none);  // the style engine has no theme 99
    Flush();
    EXPECT_EQ((std::vector<std::string>{"SetTheme(99)"}), Whats(Matching(L().style.Take(), "SetTheme")));
    EXPECT_EQ(6, c()->GetAppliedTheme());
    EXPECT_EQ(99, c()->GetMapTheme());
    c()->SetMapTheme(6, none);
    Flush();
}

TEST_F(Look, ScenesReachStyleAndLayersAndSetTheIntervals) {
    c()->SetControlModeValue(7);
    EXPECT_EQ(1, c()->SetMapSence(static_cast<EMAPSCENE>(5)));
    Flush();
    c()->SetControlModeValue(1);
    EXPECT_TRUE(Matching(L().style.Take(), "SetMapSence").empty()) << "control mode 7 keeps the style's scene";
    auto layers = Whats(L().layers.Take());
    for (const char* want : {"basemap:SetSceneMode(5)", "basepoi:SetSceneMode(5)", "indoor:SetSceneMode(5)"})
        EXPECT_EQ(1, std::count(layers.begin(), layers.end(), want)) << want;
    EXPECT_EQ(5, c()->GetAppliedScene());

    c()->SetMapSence(static_cast<EMAPSCENE>(5));
    Flush();
    EXPECT_TRUE(L().layers.Take().empty()) << "the requested scene again";

    CNaviStatus navi;
    navi.words[1] = 1;
    c()->SetNaviStatus(navi);
    struct Row {
        int scene;
        unsigned int poi, traffic;
    };
    for (Row r : {Row{2, 50, 30000}, Row{3, 500, 60000}}) {
        c()->SetMapSence(static_cast<EMAPSCENE>(r.scene));
        Flush();
        EXPECT_EQ((std::vector<std::string>{"SetMapSence(" + std::to_string(r.scene) + ")"}),
                  Whats(Matching(L().style.Take(), "SetMapSence")));
        EXPECT_EQ(r.poi, c()->BasePoiLayer()->GetUpdateInterval()) << r.scene;
        EXPECT_EQ(4u, c()->BasePoiLayer()->GetUpdateType());
        EXPECT_EQ(r.traffic, FindLayer<LookTraffic>()->GetUpdateInterval()) << r.scene;
    }
    c()->SetNaviStatus(CNaviStatus());
    c()->SetMapSence(static_cast<EMAPSCENE>(0));
    Flush();
    EXPECT_EQ(50u, c()->BasePoiLayer()->GetUpdateInterval()) << "browsing";
}

TEST_F(Look, StyleModesAskTheirScenesAndImportGoesToTheDataEngine) {
    struct Row {
        int mode, scene;
    };
    for (Row r : {Row{9, 6}, Row{12, 0}, Row{10, 3}, Row{2, 1}}) {
        EXPECT_EQ(1, c()->SetStyleMode(static_cast<EMAPSTYLEMODE>(r.mode)));
        EXPECT_EQ(r.mode, c()->GetStyleMode());
        EXPECT_EQ(r.scene, c()->GetMapSence()) << r.mode;
    }
    c()->SetMapSence(static_cast<EMAPSCENE>(4));
    EXPECT_EQ(1, c()->SetStyleMode(static_cast<EMAPSTYLEMODE>(2)));
    EXPECT_EQ(4, c()->GetMapSence()) << "the current mode asks nothing";
    c()->SetStyleMode(static_cast<EMAPSTYLEMODE>(1));
    Flush();

    L().data.Take();
    EXPECT_EQ(7, c()->ImportMapTheme(9));
    auto data = L().data.Take();
    ASSERT_EQ(1u, data.size());
    EXPECT_EQ("119:9", data[0].what);
}

TEST_F(Look, CustomStyleRefreshesTheStyledLayersOnlyWhenItChanges) {
    auto count = [](const std::vector<std::string>& v, const char* s) { return std::count(v.begin(), v.end(), s); };
    L().customEnabled = 1;
    L().customChanged = 1;
    EXPECT_EQ(0, c()->InitCustomStyle(CVString("a"), CVString("b")));
    Flush();
    auto layers = Whats(L().layers.Take());
    for (const char* want : {"basemap:ClearLayer", "basepoi:ClearLayer", "traffic:ClearLayer", "basemap:CancelTask"})
        EXPECT_EQ(1, count(layers, want)) << want;
    EXPECT_EQ(1, count(layers, "heatmap:ClearLayer")) << "the image resources were reset";

    L().customChanged = 0;
    EXPECT_EQ(0, c()->InitCustomStyle(CVString("a"), CVString("b")));
    Flush();
    EXPECT_TRUE(L().layers.Take().empty()) << "unchanged custom style";

    c()->SetCustomStyleEnable(1);
    Flush();
    EXPECT_TRUE(L().layers.Take().empty()) << "the engine's own value";
    EXPECT_TRUE(L().style.Take().empty());

    c()->SetCustomStyleEnable(0);
    Flush();
    EXPECT_EQ((std::vector<std::string>{"SetCustomStyleEnable(0)"}), Whats(L().style.Take()));
    layers = Whats(L().layers.Take());
    for (const char* want : {"basemap:ClearLayer", "basepoi:ClearLayer", "traffic:ClearLayer", "heatmap:ClearLayer"})
        EXPECT_EQ(1, count(layers, want)) << want;
    EXPECT_EQ(0, c()->GetCustomStyleEnable());
}

TEST_F(Look, SatelliteSwitchSetsLimitsAndHidesIndoorMaps) {
    auto limitsAre = [](int maxL, int minL, int maxO, int minO) {
        const MapStatusLimits l = c()->GetMapStatusLimits();
        const MapStatusLimits w = MapStatusLimits::Defaults();
        return l.maxLevel == maxL && l.minLevel == minL && l.maxOverlook == maxO && l.minOverlook == minO &&
               l.maxCoorx == w.maxCoorx && l.minCoorx == w.minCoorx && l.maxCoory == w.maxCoory &&
               l.minCoory == w.minCoory;
    };
    CBaseLayer* indoor = FindLayer<LookIndoor>();
    CBaseLayer* indoorPoi = FindLayer<LookPlain>("indoorpoi");
    ASSERT_NE(nullptr, indoor);
    ASSERT_NE(nullptr, indoorPoi);
    AtLevel(15.0f);
    c()->ShowSatelliteMap(1, 0);
    Flush();
    EXPECT_TRUE(limitsAre(20, 4, 0, -45));
    auto layers = Whats(L().layers.Take());
    EXPECT_EQ((std::vector<std::string>{"basemap:ShowSatelliteMap(1,0)", "basepoi:ShowSatelliteMap(1,0)"}), layers);
    EXPECT_EQ(0, indoor->IsShown());
    EXPECT_EQ(0, indoorPoi->IsShown());

    c()->ShowSatelliteMap(1, 0);
    Flush();
    EXPECT_TRUE(L().layers.Take().empty()) << "already shown";

    c()->SetPreSatelliteMode(static_cast<EMAPCONTROLMODE>(2));
    EXPECT_EQ(2, c()->GetPreSatelliteMode());
    c()->ShowSatelliteMap(0, 0);
    Flush();
    EXPECT_TRUE(limitsAre(20, 18, -75, -180));
    EXPECT_EQ(1, indoor->IsShown());
    EXPECT_EQ(1, indoorPoi->IsShown());
    EXPECT_EQ((std::vector<std::string>{"basemap:ShowSatelliteMap(0,0)", "basepoi:ShowSatelliteMap(0,0)"}),
              Whats(L().layers.Take()));

    c()->SetPreSatelliteMode(static_cast<EMAPCONTROLMODE>(0));
    AtLevel(21.0f);
    c()->ShowSatelliteMap(1, 0);
    Flush();
    EXPECT_TRUE(limitsAre(20, 18, -75, -180)) << "nothing above level 20";
    EXPECT_TRUE(L().layers.Take().empty());
    AtLevel(15.0f);
    c()->ShowSatelliteMap(1, 0);
    Flush();
    EXPECT_TRUE(limitsAre(20, 18, -75, -180)) << "the flag already holds 1";
    EXPECT_TRUE(L().layers.Take().empty());

    c()->ShowSatelliteMap(0, 0);
    Flush();
    EXPECT_TRUE(limitsAre(21, 4, 0, -45)) << "pre-satellite mode 0 takes the last row";
}

TEST_F(Look, TrafficHeatMapAndPreTimeSwitchOnlyOnChange) {
    ASSERT_NE(host::StartJvm(&_tavmo_vi::VAndroidOnLoad), nullptr) << host::JvmError();
    ASSERT_TRUE(vi_navi::CVMsg::GlobalInit());
    vi_navi::CVMsg::AttachMsgObserver(791, &W().navi);
    LookTraffic* traffic = FindLayer<LookTraffic>();
    ASSERT_NE(nullptr, traffic);
    ASSERT_EQ(0, traffic->IsShown());
    g_bItsSwitchToShow.store(0);

    c()->ShowTrafficMap(1);
    Flush();
    EXPECT_EQ(1, traffic->IsShown());
    EXPECT_EQ((std::vector<std::string>{"traffic:ForceWebReq"}), Whats(L().layers.Take()));
    EXPECT_EQ(1, g_bItsSwitchToShow.load());
    ASSERT_TRUE(vitest::WaitFor([] { std::lock_guard<std::mutex> l(W().navi.lock); return !W().navi.posts.empty(); }));
    EXPECT_EQ((std::vector<std::pair<unsigned int, intptr_t>>{{1, 0}}), W().navi.Take());
    c()->ShowTrafficMap(1);
    Flush();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(L().layers.Take().empty()) << "already shown";
    EXPECT_TRUE(W().navi.Take().empty());

    c()->ShowHotMap(1, 3, CVString("u"));
    c()->ShowHotMap(1, 3, CVString("u"));
    Flush();
    EXPECT_EQ((std::vector<std::string>{"803:3:u"}), Whats(L().data.Take()));
    EXPECT_EQ((std::vector<std::string>{"heatmap:ClearLayer"}), Whats(L().layers.Take()));
    c()->ShowHotMap(0, 3, CVString("u"));
    c()->ShowHotMap(1, 3, CVString("u"));
    Flush();
    EXPECT_TRUE(L().data.Take().empty()) << "the type did not change";
    c()->ShowHotMap(0, 3, CVString("u"));
    Flush();

    EXPECT_EQ(1, c()->SetItsPreTime(1, 8, 30));
    Flush();
    EXPECT_TRUE(L().data.Take().empty()) << "the layer's own values";
    EXPECT_TRUE(L().layers.Take().empty());
    EXPECT_EQ(1, c()->SetItsPreTime(2, 9, 0));
    Flush();
    EXPECT_EQ((std::vector<std::string>{"406"}), Whats(L().data.Take()));
    EXPECT_EQ((std::vector<std::string>{"traffic:ClearLayer", "traffic:SetItsPreTime(2,9,0)"}),
              Whats(L().layers.Take()));

    c()->ShowTrafficMap(0);
    Flush();
    EXPECT_EQ(0, traffic->IsShown());
    EXPECT_EQ((std::vector<std::string>{"traffic:ClearLayer"}), Whats(L().layers.Take()));
    ASSERT_TRUE(vitest::WaitFor([] { std::lock_guard<std::mutex> l(W().navi.lock); return !W().navi.posts.empty(); }));
    EXPECT_EQ((std::vector<std::pair<unsigned int, intptr_t>>{{0, 0}}), W().navi.Take());
    vi_navi::CVMsg::DetachMsgObserver(791, &W().navi);
}

TEST_F(Look, UniversalLayerSceneModeLocationAndForwardedFlags) {
    for (int collision : {0, 4}) {
        CVBundle b;
        b.SetInt(CVString("collisionType"), collision);
        c()->ShowUniversalLayer(b);
    }
    Flush();
    EXPECT_TRUE(L().data.Take().empty());
    CVBundle agg;
    agg.SetInt(CVString("collisionType"), 3);
    agg.SetString(CVString("layerType"), CVString("poi"));
    agg.SetInt(CVString("aggreStyleId"), 11);
    agg.SetInt(CVString("aggreLevelFrom"), 12);
    agg.SetInt(CVString("aggreLevelTo"), 13);
    agg.SetInt(CVString("aggreRadius"), 14);
    c()->ShowUniversalLayer(agg);
    agg.SetInt(CVString("collisionType"), 1);
    c()->ShowUniversalLayer(agg);
    CVString filter("f1");
    c()->SetUniversalFilter(filter);
    Flush();
    auto data = L().data.Take();
    EXPECT_EQ((std::vector<std::string>{"1504:poi:3:1:11:12:13:14", "1504:poi:1:0:0:0:0:0", "1505:f1"}), Whats(data));
    for (const Call& call : data) EXPECT_EQ(kLoop, call.thread);

    EXPECT_EQ(0, c()->SetLayerSceneMode(0x5000, static_cast<EMAPSCENE>(4))) << "not a listed layer";
    EXPECT_EQ(1, c()->SetLayerSceneMode(reinterpret_cast<unsigned long>(c()->BasePoiLayer()),
                                        static_cast<EMAPSCENE>(4)));
    Flush();
    EXPECT_EQ((std::vector<std::string>{"basepoi:SetSceneMode(4)", "basepoi:ClearLayer"}), Whats(L().layers.Take()));

    EXPECT_EQ(1, c()->BeginLocationLayerAnimation());
    Flush();
    EXPECT_TRUE(L().layers.Take().empty()) << "no location layer yet";
    ASSERT_NE(0u, c()->AddLayer(nullptr, static_cast<EEXTENSIONUPDATATYPE>(0), 0, CVString("location")));
    L().layers.Take();
    EXPECT_EQ(1, c()->BeginLocationLayerAnimation());
    Flush();
    EXPECT_EQ((std::vector<std::string>{"location:BeginLocationAnimation"}), Whats(L().layers.Take()));

    c()->SetRecommendPOIScene(static_cast<RECOMMEND_POI_SCENE>(3));
    c()->ShowStreetRoadMap(1);
    c()->EnablePOIAnimation(1);
    Flush();
    EXPECT_EQ((std::vector<std::string>{"basepoi:EnablePOIAnimation(1)", "basepoi:SetRecommendPOIScene(3)",
                                        "basepoi:ShowStreetMap(1)"}),
              Sorted(Whats(L().layers.Take())));
    c()->SetDEMEnable(1);
    EXPECT_EQ(1, c()->GetDEMEnable());
    c()->SetDrawHouseHeightEnable(0);
    EXPECT_EQ(0, c()->GetDrawHouseHeightEnable());
    c()->SetDEMEnable(0);
    c()->SetDrawHouseHeightEnable(1);

    c()->SetWalkSmallMode(1);
    CVTestClock::Freeze();
    EXPECT_EQ(1, c()->IsNeedDraw());
    CVTestClock::Advance(99);
    EXPECT_EQ(0, c()->IsNeedDraw()) << "within 99 ms";
    CVTestClock::Advance(1);
    EXPECT_EQ(1, c()->IsNeedDraw());
    CVTestClock::Reset();
    c()->SetWalkSmallMode(0);
    EXPECT_EQ(1, c()->IsNeedDraw());
    EXPECT_EQ(0, c()->IsWalkSmallMode());
}

TEST_F(Look, WalkingLayerSwitchesOnlyAListedLayer) {
    c()->ShowWalkNaviLayer(0);
    Flush();
    const unsigned long id =
        c()->InsertWalkNaviLayerAt(-1, nullptr, static_cast<EEXTENSIONUPDATATYPE>(0), 0, CVString("walknavi"));
    ASSERT_NE(0u, id);
    CBaseLayer* walk = reinterpret_cast<CBaseLayer*>(id);
    c()->ShowWalkNaviLayer(0);
    Flush();
    EXPECT_EQ(0, walk->IsShown());
    EXPECT_EQ((std::vector<std::string>{"walknavi:ClearLayer"}), Whats(L().layers.Take()));
    c()->SetMapTheme(31, CVBundle());
    Flush();
    auto layers = Whats(L().layers.Take());
    EXPECT_EQ(1, std::count(layers.begin(), layers.end(), "walknavi:ClearLayer")) << "a styled layer";
    c()->ShowWalkNaviLayer(1);
    Flush();
    EXPECT_EQ(1, walk->IsShown());
}

TEST_F(Look, ItemHandlesAreUsedOnlyForListedItemLayers) {
    const unsigned long id = c()->AddLayer(nullptr, static_cast<EEXTENSIONUPDATATYPE>(0), 0, CVString("item"));
    ASSERT_NE(0u, id);
    L().layers.Take();
    CVBundle b = With("itemaddr", reinterpret_cast<void*>(id), "a");
    LookItem* item = dynamic_cast<LookItem*>(reinterpret_cast<CBaseLayer*>(id));
    ASSERT_NE(nullptr, item);
    {
        auto gate = HoldLoop();
        EXPECT_EQ(1, c()->AddItemData(b));
        EXPECT_TRUE(L().layers.Take().empty()) << "added by the run loop";
        gate->set_value();
    }
    Flush();
    auto calls = L().layers.Take();
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ("item:AddItemData(a)", calls[0].what);
    EXPECT_EQ(kLoop, calls[0].thread);
    EXPECT_NE(&b, item->lastBundle.load()) << "a copy";

    c()->RemoveItemData(b, 2);
    Flush();
    EXPECT_EQ((std::vector<std::string>{"item:RemoveItemData(a,2)"}), Whats(L().layers.Take()));

    CVBundle visible;
    EXPECT_EQ(1, c()->GetVisibleItemData(id, visible));
    EXPECT_EQ(3, visible.GetInt(CVString("visible")));
    EXPECT_EQ(0, c()->GetVisibleItemData(0, visible));
    EXPECT_EQ(0, c()->GetVisibleItemData(reinterpret_cast<unsigned long>(c()->BaseMapLayer()), visible));

    const unsigned long gone = c()->AddLayer(nullptr, static_cast<EEXTENSIONUPDATATYPE>(0), 0, CVString("item"));
    ASSERT_NE(0u, gone);
    c()->RemoveLayer(gone);
    Flush();
    L().layers.Take();
    CVBundle stale = With("itemaddr", reinterpret_cast<void*>(gone), "b");
    CVBundle base = With("itemaddr", c()->BaseMapLayer(), "c");
    CVBundle missing = With("itemaddr", nullptr, "d");
    for (CVBundle* x : {&stale, &base, &missing}) {
        EXPECT_EQ(0, c()->AddItemData(*x));
        EXPECT_EQ(1, c()->RemoveItemData(*x, 0));
        EXPECT_EQ(0, c()->GetVisibleItemData(reinterpret_cast<unsigned long>(x->GetHandle(CVString("itemaddr"))), visible));
    }
    Flush();
    EXPECT_TRUE(L().layers.Take().empty());
}

TEST_F(Look, OverlaysPopupsLocationAndSdkTilesFollowTheirHandles) {
    const unsigned long ov = c()->AddLayer(nullptr, static_cast<EEXTENSIONUPDATATYPE>(0), 0, CVString("android_sdk"));
    ASSERT_NE(0u, ov);
    void* overlay = reinterpret_cast<void*>(ov);
    L().layers.Take();
    AtLevel(16.5f);
    CVBundle items[3] = {With("layer_addr", overlay, "o1"), With("layer_addr", nullptr, "o2"),
                         With("layer_addr", overlay, "o3")};
    c()->AddOverlayItems(items, 3);
    c()->AddOverlayItems(nullptr, 3);
    c()->AddOverlayItems(items, 0);
    EXPECT_EQ((std::vector<std::string>{"overlay:AddOneItem(o1,165)", "overlay:AddOneItem(o3,165)"}),
              Whats(L().layers.Take()));
    c()->UpdateOneOverlayItem(items[0]);
    c()->RemoveOneOverlayItem(items[2]);
    c()->RemoveOneOverlayItem(items[1]);
    EXPECT_EQ((std::vector<std::string>{"overlay:UpdateOneItem(o1)", "overlay:RemoveOneItem(o3)"}),
              Whats(L().layers.Take()));

    CVBundle pop = With("layeraddr", overlay, "p");
    EXPECT_EQ(1, c()->AddPopupData(pop));
    CVBundle popBase = With("layeraddr", c()->BaseMapLayer(), "q");
    EXPECT_EQ(0, c()->AddPopupData(popBase)) << "the base map takes no pop-ups";
    EXPECT_EQ((std::vector<std::string>{"overlay:AddOneItem(p,165)"}), Whats(L().layers.Take()));

    const unsigned long loc = c()->GetLayerIDByTag(CVString("location"));
    ASSERT_NE(static_cast<unsigned long>(-1), loc);
    CVBundle where = With("locationaddr", reinterpret_cast<void*>(loc));
    CVBundle nowhere = With("locationaddr", overlay);
    EXPECT_EQ(1, c()->SetLocationLayerData(where));
    EXPECT_EQ(1, c()->ClearLocationLayerData(where));
    EXPECT_EQ(0, c()->SetLocationLayerData(nowhere)) << "not a location layer";
    EXPECT_EQ(0, c()->ClearLocationLayerData(nowhere));
    EXPECT_EQ((std::vector<std::string>{"location:SetLocationData", "location:ClearLocationData"}),
              Whats(L().layers.Take()));

    const unsigned long tl = c()->AddLayer(nullptr, static_cast<EEXTENSIONUPDATATYPE>(0), 0, CVString("sdktile"));
    ASSERT_NE(0u, tl);
    L().layers.Take();
    CVBundle tiles = With("sdktileaddr", reinterpret_cast<void*>(tl));
    EXPECT_EQ(5, c()->InitSDKTileDataEngine(tiles));
    EXPECT_EQ("/tmp/look-tmp", Utf8(tiles.GetStringOr(CVString("tmpdataroot"))));
    EXPECT_EQ(6, c()->UpdateSDKTilePara(tiles));
    EXPECT_EQ(8, c()->CleanSDKTileDataCache(tl));
    c()->SetSDKTileData(tl, tiles);
    CVBundle noTiles = With("sdktileaddr", overlay);
    EXPECT_EQ(0, c()->InitSDKTileDataEngine(noTiles));
    EXPECT_FALSE(noTiles.ContainsKey(CVString("tmpdataroot")));
    EXPECT_EQ(0, c()->UpdateSDKTilePara(noTiles));
    EXPECT_EQ(0, c()->CleanSDKTileDataCache(0));
    EXPECT_EQ(0, c()->CleanSDKTileDataCache(ov));
    c()->SetSDKTileData(0, tiles);
    EXPECT_EQ((std::vector<std::string>{"sdktile:InitSDKTileDataEngine(/tmp/look-tmp)", "sdktile:UpdateSDKTilePara",
                                        "sdktile:CleanSDKTileDataCache", "sdktile:SetSDKTileData"}),
              Whats(L().layers.Take()));
}

TEST_F(Look, IndoorAnimationFloorsAndTheInfoBar) {
    LookIndoor* indoor = FindLayer<LookIndoor>();
    LookPlain* indoorPoi = FindLayer<LookPlain>("indoorpoi");
    ASSERT_NE(nullptr, indoor);
    ASSERT_NE(nullptr, indoorPoi);
    AtLevel(17.6f);
    c()->StartIndoorAnimation();
    EXPECT_EQ((std::vector<std::string>{"indoor:RunIndoorAnimate"}), Whats(L().layers.Take()));
    AtLevel(18.5f);
    c()->StartIndoorAnimation();
    EXPECT_TRUE(L().layers.Take().empty()) << "rounds to 19";
    // The level a running animation is heading for counts.
    CMapStatus from = c()->GetMapStatus(0);
    from.centerX = 1.2e7;
    from.centerY = 4.0e6;
    from.level = 16.0f;
    from.screenRect = CVRect(0, 0, kSize, kSize);
    c()->SetMapStatus(from, 0, 0, 0);
    CMapStatus to = from;
    to.level = 17.6f;
    c()->SetMapStatus(to, 1, 1000, 0);
    ASSERT_EQ(1, c()->GetUnNaviAnimStatus());
    EXPECT_LT(c()->GetMapStatus(0).level, 16.5f);
    L().layers.Take();
    c()->StartIndoorAnimation();
    EXPECT_EQ((std::vector<std::string>{"indoor:RunIndoorAnimate"}), Whats(L().layers.Take()));
    c()->StopAnimation();
    Flush();
    L().layers.Take();

    c()->ShowBaseIndoorMap(0);
    EXPECT_EQ(0, indoor->IsShown());
    EXPECT_EQ(0, indoorPoi->IsShown());
    c()->ShowBaseIndoorMap(1);
    EXPECT_EQ(1, indoor->IsShown());
    EXPECT_EQ(1, indoorPoi->IsShown());

    const int seqIndoor = indoor->GetUpdateSeq(), seqPoi = indoorPoi->GetUpdateSeq();
    CVString floor("F3");
    indoor->switchResult = 0;
    EXPECT_EQ(0, c()->SwitchBaseIndoorMapFloor(floor, CVString("b1")));
    EXPECT_EQ(seqIndoor, indoor->GetUpdateSeq());
    EXPECT_EQ(seqPoi, indoorPoi->GetUpdateSeq());
    indoor->switchResult = 1;
    EXPECT_EQ(1, c()->SwitchBaseIndoorMapFloor(floor, CVString("b1")));
    EXPECT_EQ(seqIndoor + 1, indoor->GetUpdateSeq());
    EXPECT_EQ(seqPoi + 1, indoorPoi->GetUpdateSeq());

    CVBundle bar;
    indoor->focused = 0;
    EXPECT_EQ(1, c()->GetMapBarData(bar));
    EXPECT_EQ("bar-1", Utf8(bar.GetStringOr(CVString("uid"))));
    EXPECT_FALSE(bar.ContainsKey(CVString("curfloor"))) << "outside a building";
    indoor->focused = 1;
    CVBundle inside;
    EXPECT_EQ(1, c()->GetMapBarData(inside));
    EXPECT_EQ("F2", Utf8(inside.GetStringOr(CVString("curfloor"))));
    indoor->focused = 0;
    FindLayer<LookBar>()->barUid = 0;
    CVBundle noBar;
    EXPECT_EQ(0, c()->GetMapBarData(noBar));
    FindLayer<LookBar>()->barUid = 1;
}

TEST_F(Look, ANewThemeRemakesTheGridTextureOnTheGlThread) {
    std::string error;
    ASSERT_TRUE(W().surface.Create(kSize, kSize, &error)) << error;
    c()->InitRenderEngine(static_cast<_tavmo_vi::eRender_Engine_Type>(0), nullptr, kSize, kSize);
    ASSERT_TRUE(c()->GetRenderEngine());
    c()->OnResume();
    AtLevel(15.0f);
    L().gridRGBA = 0xFF0000FFu;  // red
    c()->Draw();                 // the process's first frame only clears
    c()->Draw();
    host::Image img;
    ASSERT_TRUE(W().surface.ReadFrame(img));
    EXPECT_EQ(0xFF0000FFu, img.At(128, 128)) << "the grid area";
    EXPECT_EQ(0x000000FFu, img.At(10, 10));

    L().gridRGBA = 0xFF00FF00u;  // green
    const uint64_t before = vitest::gl::TotalCalls();
    c()->SetMapTheme(5, CVBundle());
    Flush();
    EXPECT_EQ(5, c()->GetAppliedTheme());
    EXPECT_EQ(before, vitest::gl::TotalCalls()) << "no GL call off the GL thread";
    vitest::gl::StartRecording();
    c()->Draw();
    const std::vector<std::string> journal = vitest::gl::StopRecording();
    EXPECT_EQ(1, vitest::gl::Count(journal, "glGenTextures")) << "the new grid texture";
    EXPECT_TRUE(vitest::gl::Contains(journal, "glDeleteTextures")) << "the old one";
    ASSERT_TRUE(W().surface.ReadFrame(img));
    EXPECT_EQ(0x00FF00FFu, img.At(128, 128));

    vitest::gl::StartRecording();
    c()->Draw();
    EXPECT_EQ(0, vitest::gl::Count(vitest::gl::StopRecording(), "glGenTextures")) << "made once";
}

TEST_F(Look, PoiMarkDataGivesUpOnALongFrame) {
    ASSERT_TRUE(c()->GetRenderEngine());
    L().drawSleepMs = 1500;
    auto asked = std::async(std::launch::async, [] {
        vitest::WaitFor([] { return L().inDraw.load() == 1; });
        CVBundle b;
        CVRect r(0, 0, 10, 10);
        const auto t0 = std::chrono::steady_clock::now();
        const int result = c()->GetPoiMarkData(b, r);
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
        return std::make_pair(result, static_cast<long long>(ms));
    });
    c()->Draw();
    L().drawSleepMs = 0;
    const auto r = asked.get();
    EXPECT_EQ(0, r.first);
    EXPECT_GE(r.second, 900);
    EXPECT_LT(r.second, 1450) << "gave up before the frame ended";
    CVBundle b;
    CVRect rect(0, 0, 10, 10);
    EXPECT_EQ(1, c()->GetPoiMarkData(b, rect));
    EXPECT_EQ(2, b.GetInt(CVString("marks")));
}
