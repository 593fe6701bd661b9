// The car navigation suites' world: a registry-made controller (mapfakes'
// base layers) on a 512 x 512 GL surface, the navigation-side message bus
// with a recorder of its animation-end messages, and a car navigation layer
// made through the registry, fed by the fake data host. The layer is not in
// the view's lists and has no map control unless a test gives it one: the
// test is its run loop (Req) and GL thread (Draw).
//
// Threads: the test's (GL context current); the recorder from the bus thread.
#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationLayer.h"
#include "host/GlSurface.h"
#include "host/Jvm.h"
#include "support/carnavi/fake_layer_data_host.h"
#include "support/mapfakes/mapfakes.h"
#include "support/vitest/wait.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/android/VAndroidLoad.h"
#include "vi/vos/vsi/android/VMsgNavi.h"

namespace carnavitest {

namespace vi_navi = _tavmo_vi::vi_navi;
using carnavi::FakeLayerDataHost;

constexpr int kSize = 512;
// A sentinel posted after the messages under test: once it arrived, every
// message posted before it has arrived too.
constexpr unsigned int kSentinel = 790;

class AnimationEnds : public vi_navi::CVMsgObserver {
public:
    int Update(unsigned int id, unsigned int arg, void* data) override {
        std::lock_guard<std::mutex> l(lock);
        if (id == CZCarNavigationLayer::kAnimationEndMessage)
            ends.push_back({arg, reinterpret_cast<intptr_t>(data)});
        if (id == kSentinel) ++sentinels;
        return 0;
    }
    // The animation-end messages posted so far (waits for a sentinel).
    std::vector<std::pair<unsigned int, intptr_t>> Take() {
        int want;
        {
            std::lock_guard<std::mutex> l(lock);
            want = sentinels + 1;
        }
        vi_navi::CVMsg::PostMessage(kSentinel, 0, 0);
        EXPECT_TRUE(vitest::WaitFor([&] {
            std::lock_guard<std::mutex> l(lock);
            return sentinels >= want;
        }));
        std::lock_guard<std::mutex> l(lock);
        std::vector<std::pair<unsigned int, intptr_t>> out;
        out.swap(ends);
        return out;
    }
    std::mutex lock;
    std::vector<std::pair<unsigned int, intptr_t>> ends;
    int sentinels = 0;
};

struct World {
    host::GlSurface surface;
    CVMapControl* control = nullptr;
    AnimationEnds ends;
};

inline World& W() {
    static World* w = new World();
    return *w;
}

// The layer the registry makes for the ids; null on a refusal.
inline CZCarNavigationLayer* MakeLayer(const char* clsid, const char* iid, VHRESULT* status = nullptr) {
    void* out = nullptr;
    const VHRESULT st = CVComServer::ComCreateInstance(CVString(clsid), CVString(iid), &out);
    if (status) *status = st;
    if (st != V_S_OK || !out) return nullptr;
    return dynamic_cast<CZCarNavigationLayer*>(static_cast<CBaseLayer*>(out));
}

class CarNavi : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (W().control) return;  // the world outlives a suite (repeats)
        std::string error;
        ASSERT_TRUE(W().surface.Create(kSize, kSize, &error)) << error;
        W().control = mapfakes::MakeView(kSize);
        ASSERT_NE(nullptr, W().control);
        W().control->InitRenderEngine(static_cast<_tavmo_vi::eRender_Engine_Type>(0), nullptr, kSize, kSize);
        ASSERT_TRUE(W().control->GetRenderEngine());
        W().control->OnResume();
        W().control->Draw();  // the process's first frame only clears
        ASSERT_NE(host::StartJvm(&_tavmo_vi::VAndroidOnLoad), nullptr) << host::JvmError();
        ASSERT_TRUE(vi_navi::CVMsg::GlobalInit());
        vi_navi::CVMsg::AttachMsgObserver(CZCarNavigationLayer::kAnimationEndMessage, &W().ends);
        vi_navi::CVMsg::AttachMsgObserver(kSentinel, &W().ends);
    }
    void SetUp() override {
        ASSERT_NE(nullptr, W().control);
        Host().Reset();
        W().ends.Take();
        At(18.0f);
        layer = MakeLayer(CZCarNavigationLayer::kClassId, CZCarNavigationLayer::kInterfaceId);
        ASSERT_NE(nullptr, layer);
        // No map control: ClearLayer's update would run Req on the map's
        // run loop beside the test's own calls.
        layer->SetRenderEngine(W().control->GetRenderEngine());
        layer->SetDataCallBackFunc(FakeLayerDataHost::kCallback);
    }
    void TearDown() override {
        if (layer) {
            layer->SetMapControl(nullptr);
            layer->Release();
        }
    }
    static FakeLayerDataHost& Host() { return FakeLayerDataHost::Get(); }
    static CVMapControl* C() { return W().control; }
    // Puts the view at the level over (cx, cy) world units.
    static void At(float level, double cx = 1000000.0, double cy = 500000.0) {
        CMapStatus s = C()->GetMapStatus(0);
        s.level = level;
        s.centerX = cx;
        s.centerY = cy;
        s.rotation = 0.0f;
        s.overlooking = 0.0f;
        C()->SetMapStatus(s, 0, 0, 0);
    }
    // One request answered with json; Req's answer.
    int Load(const std::string& json) {
        EXPECT_TRUE(Host().SetJson(json)) << json;
        return Request();
    }
    int Load(const CVBundle& reply) {
        Host().SetBundle(reply);
        return Request();
    }
    int Request() {
        layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        CMapStatus s = C()->GetMapStatus(0);
        return layer->Req(s);
    }
    // One pass of Draw at the level (the view's centre).
    void DrawAt(float level, int pass = 1) {
        CMapStatus s = C()->GetMapStatus(0);
        s.level = level;
        layer->Draw(s, static_cast<DRAW_TYPE>(pass));
    }

    CZCarNavigationLayer* layer = nullptr;
};

// A reply of version with one straight route per entry of lengths (world
// units, along x from the view's centre), each one styled run of style 5.
inline std::string Routes(int version, const std::vector<int>& lengths, const std::string& extra = "") {
    std::string j = "{\"version\":" + std::to_string(version) + ",\"count\":" + std::to_string(lengths.size());
    for (size_t i = 0; i < lengths.size(); ++i) {
        const std::string n = std::to_string(i);
        const long long x0 = 100000000LL, x1 = x0 + 100LL * lengths[i], y = 50000000LL;
        j += ",\"shape_" + n + "\":[" + std::to_string(x0) + "," + std::to_string(y) + ",0," + std::to_string(x1) + "," +
             std::to_string(y) + ",0]";
        j += ",\"index_" + n + "\":[0,1],\"style_" + n + "\":[0,1,5],\"node_" + n + "\":[1,2,3,4]";
    }
    return j + extra + "}";
}

}  // namespace carnavitest
