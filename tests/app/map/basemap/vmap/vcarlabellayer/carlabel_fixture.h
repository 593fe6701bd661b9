// The car label suites' world: carhost's view, a car label layer made by
// class id and attached by the host, replies as JSON through the fake host.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "app/map/basemap/navi/LabelControl.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/vcarlabellayer/CarLabelLayer.h"
#include "app/map/basemap/vmap/vcarlabellayer/EnterRoadLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/TrafficSignLabel.h"
#include "support/carhost/car_host.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace carlabeltest {

using namespace carhost;
using namespace _tavmo_framework;

// The view's centre, world units.
constexpr double kCx = 1000000.0, kCy = 500000.0;

class CarLabels : public ::testing::Test {
protected:
    static void SetUpTestSuite() { SetUpWorld(); }
    // One layer in the view for the whole run (the view gives it its
    // collision control and group; it leaves the draw list only with the
    // view), cleared and answered empty before each test.
    void SetUp() override {
        ASSERT_NE(nullptr, C());
        static CarLabelLayer* shared = nullptr;
        if (!shared) {
            shared = MakeLayer<CarLabelLayer>(CarLabelLayer::kClassId, CarLabelLayer::kInterfaceId);
            ASSERT_NE(nullptr, shared);
            Attach(shared);
        }
        layer = shared;
        ASSERT_NE(nullptr, layer->GetCollisionControl());
        ASSERT_NE(0, layer->GetCollisionOwner());
        _tavmo_vi::CVTestClock::Reset();
        layer->Show(1);
        layer->SetDataCallBackFunc(FakeLayerDataHost::kCallback);
        layer->ClearLayer();
        Host().Reset();
        CMapStatus s = At(16.0f);
        Load("{}", s);
        Shown(s);
        Host().Reset();
        W().stats.Take();
    }
    void TearDown() override {
        _tavmo_vi::CVTestClock::Reset();
        Collision()->Clear(0);
        Collision()->SetUIViewBounds({}, {});
        Collision()->SetGuideArrowShape({});
    }

    CMapStatus At(float level, int mode = 1, CNaviStatus words = CNaviStatus()) {
        words.words[1] = mode;
        return StatusAt(level, kCx, kCy, words);
    }
    // One request answered with json; Req's answer.
    int Load(const std::string& json, CMapStatus& s, int answer = 1) {
        EXPECT_TRUE(Host().SetJson(json, 0, answer)) << json;
        return Request(layer, s);
    }
    // The shown labels (switching in a completed buffer).
    std::vector<CarLabel*> Shown(CMapStatus& s) {
        int wait = 0;
        auto* d = static_cast<CarLabelData*>(layer->DataControl().GetShowData(s, wait));
        return d ? d->Labels() : std::vector<CarLabel*>();
    }
    std::vector<int> Priorities(CMapStatus& s) {
        std::vector<int> out;
        for (CarLabel* l : Shown(s)) out.push_back(l->priority);
        return out;
    }
    // The "type" of each element of the last request's "params".
    std::vector<int> LastTypes() {
        std::vector<carnavi::FakeLayerDataHost::Request> reqs = Host().TakeRequests();
        std::vector<int> out;
        if (reqs.empty()) return {-1};
        const CVArray<CVBundle>* p = reqs.back().bundle.GetBundleArray(CVString("params"));
        if (!p) return {-2};
        for (int i = 0; i < p->GetSize(); ++i) out.push_back((*p)[i].GetInt(CVString("type")));
        return out;
    }
    template <class T>
    T* Context(int mode, int type) {
        for (CarLabelContext* c : layer->Contexts(mode))
            if (c->Type() == type) return static_cast<T*>(c);
        return nullptr;
    }
    // The world point x100 of screen offset (dx, dy) pixels from the centre
    // at level (y down on screen).
    static std::string Point(float level, int dx, int dy) {
        const double unit = std::pow(2.0, 18.0 - level);
        const long long x = static_cast<long long>((kCx + dx * unit) * 100.0);
        const long long y = static_cast<long long>((kCy - dy * unit) * 100.0);
        return "\"x\":" + std::to_string(x) + ",\"y\":" + std::to_string(y) + ",\"z\":0";
    }
    static std::string Sign(int priority, float level, int dx, int dy, const std::string& extra = "") {
        return "{\"type\":5,\"priority\":" + std::to_string(priority) + ",\"style\":12," + Point(level, dx, dy) +
               extra + "}";
    }

    CarLabelLayer* layer = nullptr;
};

}  // namespace carlabeltest
