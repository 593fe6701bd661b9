// The compass suites' world: the harness view (1024 x 1024, magenta grid)
// with the node styles packed, a frame layer of the view whose frames call
// the test's drawing, and a compass layer of the test (not listed in the
// view: the test calls its Req and Draw) fed by a data callback.
//
// Threads: the GL thread (the test's); the callback from any thread.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <utility>
#include <vector>

#include "app/map/basemap/vmap/compass/CompassLayer.h"
#include "support/drawharness/drawharness.h"
#include "support/drawharness/layer_feed.h"
#include "support/drawharness/node_styles.h"
#include "support/mapfakes/styled_view.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VTime.h"

namespace compasstest {

using namespace drawharness;

inline LayerFeed& TheFeed() { return LayerFeed::Get(); }
constexpr VLayerDataCallback FeedCallback = &LayerFeed::Callback;

// "dataset" of compasses at the screen points.
inline CVBundle Compasses(const std::vector<std::pair<int, int>>& at) {
    CVArray<CVBundle> set;
    for (const auto& p : at) {
        CVBundle e;
        e.SetInt(CVString("x"), p.first);
        e.SetInt(CVString("y"), p.second);
        set.Add(e);
    }
    CVBundle b;
    b.SetBundleArray(CVString("dataset"), set);
    return b;
}

// The hit result as the Part writes it.
inline CVBundle CompassHit() {
    CVBundle entry;
    entry.SetInt(CVString("dis"), 0);
    entry.SetInt(CVString("ty"), 19);
    entry.SetString(CVString("tx"), CVString("Compass"));
    CVArray<CVBundle> set;
    set.Add(entry);
    CVBundle b;
    b.SetBundleArray(CVString("dataset"), set);
    return b;
}

class CompassWorld : public ::testing::Test {
protected:
    static void SetUpTestSuite() { AddNodeStyles(); }
    void SetUp() override {
        view = View::Get();
        ASSERT_NE(view, nullptr) << View::Error();
        if (!frameLayer) {
            frameLayer = _tavmo_vi::VNew<mapfakes::FrameLayer>(1, __FILE__, __LINE__);
            ASSERT_TRUE(mapfakes::AddViewLayer(view->control, frameLayer));
        }
        TheFeed().Set(CVBundle());
        layer = NewLayer(true);
        ASSERT_NE(nullptr, layer);
        Look(0.0f);
    }
    void TearDown() override {
        _tavmo_vi::CVTestClock::Reset();
        if (view) Look(0.0f);
        if (layer) {
            layer->SetMapControl(nullptr);
            layer->Release();
        }
    }
    // A compass layer of the view (with or without its style), fed by FeedCallback.
    CCompassLayer* NewLayer(bool styled) {
        auto* l = _tavmo_vi::VNew<CCompassLayer>(1, __FILE__, __LINE__);
        if (!l) return nullptr;
        l->AddRef();
        l->SetMapControl(view->control);
        if (styled) l->AttachSytleMan(view->control->GetStyle());
        l->SetRenderEngine(view->control->GetRenderEngine());
        l->SetRenderers(view->control->GetTextRenderer(), view->control->GetTextureRenderer());
        l->SetDataCallBackFunc(FeedCallback);
        l->SetClickable(1);
        return l;
    }
    // Turns and tilts the view (no animation).
    void Look(float rotation, float tilt = 0.0f) {
        CMapStatus s = view->control->GetMapStatus(0);
        s.rotation = rotation;
        s.overlooking = tilt;
        view->control->SetMapStatus(s, 0, 0, 0);
    }
    // One request of l with b from the callback; its answer.
    int Load(CCompassLayer* l, const CVBundle& b) {
        TheFeed().Set(b);
        l->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        CMapStatus s = view->control->GetMapStatus(0);
        return l->Req(s);
    }
    // One frame of the view with the layers' Draw (status changed by edit first).
    host::Image Frame(std::vector<CCompassLayer*> layers = {}, std::function<void(CMapStatus&)> edit = nullptr) {
        if (layers.empty()) layers.push_back(layer);
        return mapfakes::DrawFrame(view->control, view->surface, frameLayer, [&](CMapStatus& s) {
            CMapStatus status = s;
            if (edit) edit(status);
            for (CCompassLayer* l : layers) l->Draw(status, static_cast<DRAW_TYPE>(0));
        });
    }
    // The shown records' opacities.
    std::vector<float> Alphas(CCompassLayer* l) {
        std::vector<float> out;
        l->WithShownRecords([&](CVArray<tagCompassDrawParam>& r) {
            for (int i = 0; i < r.GetSize(); ++i) out.push_back(r[i].alpha);
        });
        return out;
    }

    View* view = nullptr;
    CCompassLayer* layer = nullptr;
    static inline mapfakes::FrameLayer* frameLayer = nullptr;
};

}  // namespace compasstest
