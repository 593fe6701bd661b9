// The extension layer's route-mark steps: the request reads the names into
// the building buffer and marks them pending, the mask step lays them out
// and swaps them in, a bundle without names clears them, and the layer takes
// part in the POI layer's masking through the base layer's mask operations.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "app/map/basemap/extension/ExtensionLayer.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "name_style.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"

using _tavmo_framework::CExtensionLayer;
using _tavmo_framework::CRouteMarkData;

namespace routemarktest {
void ResetMasker();
}

namespace {

constexpr int kView = 512;

CVBundle g_bundle;
int Feed(CVBundle& out, unsigned long, void*&) {
    out = g_bundle;
    return 1;
}

CVBundle Json(const std::string& text) {
    CVBundle b;
    b.SetString(CVString("render_json"), CVString(text.c_str()));
    return b;
}

const char kTwoNames[] =
    "{\"dataset\":[],\"labelset\":[{\"tx\":\"North\",\"path\":[0,0,0,0,0,-200,60,200,0,200,0]},"
    "{\"tx\":\"South\",\"path\":[0,0,0,0,0,-200,-60,200,0,200,0]}]}";

class ExtLayerMarks : public ::testing::Test {
protected:
    void SetUp() override {
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kView, kView);
        ASSERT_TRUE(engine);
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kView, kView, 0.0f, 0.0f, 1.0f, false);
        layer = _tavmo_vi::VNew<CExtensionLayer>(1, __FILE__, __LINE__);
        layer->AddRef();
        layer->SetRenderEngine(engine);
        layer->AttachSytleMan(&style);
        layer->SetDataCallBackFunc(&Feed);
        status.level = 18.0f;
        status.dpiScale = 1.0f;
        status.screenRect = CVRect(0, 0, kView, kView);
        routemarktest::ResetMasker();
    }
    void TearDown() override {
        layer->Release();
        routemarktest::ResetMasker();
        g_bundle = CVBundle();
    }
    int Request(const std::string& text) {
        g_bundle = Json(text);
        layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        return layer->Req(status);
    }
    // The marks the next frame shows (the GL thread's switch).
    int ShownMarks() {
        int wait = 0;
        auto* shown = static_cast<CRouteMarkData*>(layer->RouteMarkControl().GetShowData(status, wait));
        return shown ? shown->ArcMarkCount() : -1;
    }

    routemarktest::NameStyle style;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    CExtensionLayer* layer = nullptr;
    CMapStatus status;
};

TEST_F(ExtLayerMarks, NamesArePendingUntilTheMaskStepLaysThemOut) {
    ASSERT_EQ(Request(kTwoNames), 1);
    EXPECT_EQ(layer->MarksPresent(), 1);
    EXPECT_EQ(layer->MarksPending(), 1);
    EXPECT_EQ(layer->IsNeedLoadPrejudge(status), 1);
    EXPECT_EQ(ShownMarks(), 0);

    // Through the base layer's operation, as the POI layer's step calls it.
    CBaseLayer* base = layer;
    EXPECT_EQ(base->CaluateMask(status, nullptr, 0), 1);
    EXPECT_EQ(layer->MarksPending(), 0);
    EXPECT_EQ(layer->IsNeedLoadPrejudge(status), 0);
    EXPECT_EQ(ShownMarks(), 2);

    // Nothing pending: only a forced step lays them out again (the POI
    // layer's step empties the masker first).
    routemarktest::ResetMasker();
    EXPECT_EQ(base->CaluateMask(status, nullptr, 0), 0);
    EXPECT_EQ(base->CaluateMask(status, nullptr, 1), 1);
    EXPECT_EQ(ShownMarks(), 2);
    auto* shown = layer->RouteMarks(DATA_SHOWN);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->ReusedLayouts(), 2);
}

TEST_F(ExtLayerMarks, ABundleWithoutNamesTakesThemAway) {
    ASSERT_EQ(Request(kTwoNames), 1);
    ASSERT_EQ(layer->CaluateMask(status, nullptr, 0), 1);
    ASSERT_EQ(ShownMarks(), 2);
    ASSERT_EQ(Request("{\"dataset\":[]}"), 1);
    EXPECT_EQ(layer->MarksPresent(), 0);
    EXPECT_EQ(ShownMarks(), 0);
    EXPECT_EQ(layer->CaluateMask(status, nullptr, 1), 0);
}

TEST_F(ExtLayerMarks, AHiddenOrClearedLayerMasksNothing) {
    ASSERT_EQ(Request(kTwoNames), 1);
    layer->Show(0);
    EXPECT_EQ(layer->CaluateMask(status, nullptr, 1), 0);
    layer->Show(1);
    layer->ClearLayer();
    EXPECT_EQ(layer->IsNeedLoadPrejudge(status), 0);
    EXPECT_EQ(layer->CaluateMask(status, nullptr, 1), 0);
}

// The controller's registration hands the POI layer the base operations;
// called through them they reach the extension layer's.
TEST_F(ExtLayerMarks, TheMaskRegistrationReachesTheRouteMarks) {
    PoiMarkExtElement e;
    e.calculateMask = &CBaseLayer::CaluateMask;
    e.submitMask = &CBaseLayer::SubmitMask;
    e.layer = layer;
    ASSERT_EQ(Request(kTwoNames), 1);
    EXPECT_EQ((e.layer->*e.calculateMask)(status, nullptr, 0), 1);
    (e.layer->*e.submitMask)();
    EXPECT_EQ(ShownMarks(), 2);
}

}  // namespace
