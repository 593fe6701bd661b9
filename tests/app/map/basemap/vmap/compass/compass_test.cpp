// The compass layer: records from the host's bundle, frames while the map is
// turned, the fade once it is level again (test clock) and the hit tests.
#include <gtest/gtest.h>

#include <cmath>

#include "app/map/basemap/vmap/VMapFactories.h"
#include "compass_fixture.h"
#include "support/vitest/wait.h"

namespace compasstest {
namespace {

// The compass the frame suites draw: centre (300, 400). The background
// (64 x 64) spans x 268-331, y 368-431 with its blue band in rows 368-375;
// the needle (12 x 48) x 294-305, y 376-423, red down to row 391.
constexpr int kX = 300, kY = 400;

bool Near(uint32_t pixel, uint32_t colour) { return host::PixelNear(pixel, colour, 8); }
// The opacity of the background's grey drawn over the magenta grid, from
// the red channel (255 for the grid, 0x30 for the grey).
float GreyOpacity(uint32_t pixel) { return static_cast<float>(255 - static_cast<int>(pixel >> 24)) / (255.0f - 48.0f); }

using CompassLayerTest = CompassWorld;

// The layer whose data control LockSeenCallback looks at, and what it saw.
CCompassLayer* g_lockedLayer = nullptr;
int g_calledLocked = -1;
int LockSeenCallback(CVBundle& out, unsigned long, void*&) {
    g_calledLocked = g_lockedLayer->DataControl().Mutex().IsLockedByCurrentThread() ? 1 : 0;
    out = Compasses({{1, 2}});
    return 1;
}

TEST_F(CompassLayerTest, EntryGivesBackgroundThenNeedleWithStyleSizes) {
    ASSERT_EQ(1, Load(layer, Compasses({{100, 200}})));
    // The request filled the ready buffer; the first frame shows it.
    Frame();
    std::vector<tagCompassDrawParam> records;
    layer->WithShownRecords([&](CVArray<tagCompassDrawParam>& r) {
        for (int i = 0; i < r.GetSize(); ++i) records.push_back(r[i]);
    });
    ASSERT_EQ(2u, records.size());
    struct Want {
        int background, style, width, height;
        const char* icon;
    } const want[2] = {{1, 60, 64, 64, "IconCompass_BackGround"}, {0, 30, 12, 48, "IconCompass"}};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(want[i].background, records[i].is_background);
        EXPECT_EQ(want[i].style, records[i].style_id);
        EXPECT_EQ(100, records[i].x);
        EXPECT_EQ(200, records[i].y);
        EXPECT_EQ(want[i].width, records[i].width);
        EXPECT_EQ(want[i].height, records[i].height);
        EXPECT_TRUE(records[i].icon_name == CVString(want[i].icon));
        EXPECT_FALSE(records[i].texture_key == records[i].icon_name);
        EXPECT_EQ(2000, records[i].duration);
    }
}

TEST_F(CompassLayerTest, MissingDatasetChangesNothingAndEmptyDatasetEmpties) {
    ASSERT_EQ(1, Load(layer, Compasses({{100, 200}, {50, 60}})));
    auto ready = [&] {
        return static_cast<CCompassData*>(layer->DataControl().GetBufferData(DATA_READY))->GetData().GetSize();
    };
    EXPECT_EQ(4, ready());
    auto* data = static_cast<CCompassData*>(layer->DataControl().GetBufferData(DATA_READY));
    CVBundle none;
    CMapStatus s = view->control->GetMapStatus(0);
    data->SetData(none, s);
    EXPECT_EQ(4, ready());
    CVBundle empty = Compasses({});
    data->Release();
    data->SetData(empty, s);
    EXPECT_EQ(0, ready());
}

TEST_F(CompassLayerTest, ShownOnlyWhileTurnedOrTilted) {
    ASSERT_EQ(1, Load(layer, Compasses({{kX, kY}})));
    {
        const host::Image level = Frame();
        EXPECT_TRUE(Near(level.At(kX, 380), kMagenta)) << std::hex << level.At(kX, 380);
        EXPECT_TRUE(Near(level.At(280, 420), kMagenta));
    }
    struct Case {
        float rotation, tilt;
    } const cases[] = {{0.5f, 0.0f}, {0.0f, 0.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        Look(c.rotation, c.tilt);
        const host::Image img = Frame();
        EXPECT_TRUE(Near(img.At(kX, 380), kNodeRed)) << std::hex << img.At(kX, 380);
        EXPECT_TRUE(Near(img.At(kX, 410), kNodeWhite)) << std::hex << img.At(kX, 410);
        EXPECT_TRUE(Near(img.At(280, 371), kNodeBlue)) << std::hex << img.At(280, 371);
        EXPECT_TRUE(Near(img.At(280, 420), kNodeGrey)) << std::hex << img.At(280, 420);
        for (float a : Alphas(layer)) EXPECT_FLOAT_EQ(1.0f, a);
    }
}

TEST_F(CompassLayerTest, NeedleTurnsWithTheMapWhileTheBackgroundStaysUpright) {
    ASSERT_EQ(1, Load(layer, Compasses({{kX, kY}})));
    Look(90.0f);
    const host::Image img = Frame();
    // The band stays on top; the tip leaves the top for one side.
    EXPECT_TRUE(Near(img.At(280, 371), kNodeBlue)) << std::hex << img.At(280, 371);
    EXPECT_TRUE(Near(img.At(kX, 380), kNodeGrey)) << std::hex << img.At(kX, 380);
    const bool left = Near(img.At(kX - 16, kY), kNodeRed), right = Near(img.At(kX + 16, kY), kNodeRed);
    EXPECT_TRUE(left != right) << std::hex << img.At(kX - 16, kY) << " " << img.At(kX + 16, kY);
    EXPECT_TRUE(Near(img.At(left ? kX + 16 : kX - 16, kY), kNodeWhite));
}

TEST_F(CompassLayerTest, FadesOutWithinASecondOnTheTestClock) {
    _tavmo_vi::CVTestClock::Freeze();
    ASSERT_EQ(1, Load(layer, Compasses({{kX, kY}, {600, kY}})));
    Look(30.0f);
    Frame();
    Look(0.0f);
    {
        // Both compasses start their fade 200 ms in: opacity 0.8.
        const host::Image first = Frame();
        EXPECT_NEAR(0.8f, GreyOpacity(first.At(280, 420)), 0.02f) << std::hex << first.At(280, 420);
        EXPECT_NEAR(0.8f, GreyOpacity(first.At(580, 420)), 0.02f) << std::hex << first.At(580, 420);
        for (float a : Alphas(layer)) EXPECT_NEAR(0.8f, a, 1e-6f);
    }
    _tavmo_vi::CVTestClock::Advance(400);
    EXPECT_NEAR(0.4f, GreyOpacity(Frame().At(580, 420)), 0.02f);
    // 1,000 ms after the start: drawn once at opacity 0, then no more.
    _tavmo_vi::CVTestClock::Advance(400);
    EXPECT_TRUE(Near(Frame().At(kX, 410), kMagenta));
    for (float a : Alphas(layer)) EXPECT_EQ(0.0f, a);
    _tavmo_vi::CVTestClock::Advance(16);
    EXPECT_TRUE(Near(Frame().At(kX, 410), kMagenta));
    // Turned again: shown at once.
    Look(10.0f);
    EXPECT_TRUE(Near(Frame().At(kX, 410), kNodeWhite));
}

TEST_F(CompassLayerTest, TinyRotationCountsAsLevel) {
    CMapStatus s = view->control->GetMapStatus(0);
    s.rotation = 1e-7f;
    s.overlooking = 0.0f;
    EXPECT_FALSE(CCompassLayer::IsRotated(s));
    s.rotation = 2e-6f;
    EXPECT_TRUE(CCompassLayer::IsRotated(s));
    _tavmo_vi::CVTestClock::Freeze();
    ASSERT_EQ(1, Load(layer, Compasses({{kX, kY}})));
    Look(30.0f);
    Frame();
    Look(0.0f);
    const host::Image img = Frame({}, [](CMapStatus& st) { st.rotation = 1e-7f; });
    EXPECT_NEAR(0.8f, GreyOpacity(img.At(280, 420)), 0.02f);
}

TEST_F(CompassLayerTest, TapsHitTheSquareOfTheLargerSide) {
    CCompassLayer* plain = NewLayer(false);  // no style: 28 x 92, half size 46
    ASSERT_EQ(1, Load(plain, Compasses({{500, 500}})));
    Frame({plain});
    struct Case {
        int dx, dy, hit;
    } const cases[] = {{0, 0, 1}, {40, 0, 1}, {45, 0, 1}, {50, 0, 0}, {0, -46, 1}, {0, 46, 0}, {-47, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx * 1000 + c.dy);
        CVBundle result;
        result.SetInt(CVString("keep"), 7);
        CVPoint screen(500 + c.dx, 500 + c.dy), unused;
        EXPECT_EQ(c.hit, plain->GetNearlyObjID(result, unused, 0, screen));
        EXPECT_EQ(7, result.GetInt(CVString("keep")));
        if (c.hit) {
            result.Remove(CVString("keep"));
            EXPECT_TRUE(result == CompassHit());
        } else {
            EXPECT_FALSE(result.ContainsKey(CVString("dataset")));
        }
    }
    // The map-point form projects with the view's centre.
    _VDPoint world{0, 0};
    ASSERT_TRUE(view->control->ScrPtToGeoPoint(CVPoint(540, 500), world));
    CVPoint at(static_cast<int>(std::lround(world.x)), static_cast<int>(std::lround(world.y)));
    CVBundle result;
    EXPECT_EQ(1, plain->GetNearlyObjID(result, at, 0));
    EXPECT_TRUE(result == CompassHit());
    ASSERT_TRUE(view->control->ScrPtToGeoPoint(CVPoint(560, 500), world));
    at = CVPoint(static_cast<int>(std::lround(world.x)), static_cast<int>(std::lround(world.y)));
    EXPECT_EQ(0, plain->GetNearlyObjID(result, at, 0));
    // Not clickable or hidden: no hit.
    CVPoint screen(500, 500), unused;
    plain->SetClickable(0);
    EXPECT_EQ(0, plain->GetNearlyObjID(result, unused, 0, screen));
    plain->SetClickable(1);
    plain->Show(0);
    EXPECT_EQ(0, plain->GetNearlyObjID(result, unused, 0, screen));
    plain->SetMapControl(nullptr);
    plain->Release();
}

TEST_F(CompassLayerTest, FadedCompassStillAnswers) {
    _tavmo_vi::CVTestClock::Freeze();
    ASSERT_EQ(1, Load(layer, Compasses({{kX, kY}})));
    Look(30.0f);
    Frame();
    Look(0.0f);
    Frame();
    _tavmo_vi::CVTestClock::Advance(2000);
    Frame();
    for (float a : Alphas(layer)) EXPECT_EQ(0.0f, a);
    CVBundle result;
    CVPoint screen(kX + 20, kY), unused;
    EXPECT_EQ(1, layer->GetNearlyObjID(result, unused, 0, screen));
    EXPECT_TRUE(result == CompassHit());
}

TEST_F(CompassLayerTest, ControllerPickAsksTheCompassByTag) {
    TheFeed().Set(Compasses({{700, 300}}));
    const unsigned long handle =
        view->control->AddLayer(FeedCallback, static_cast<EEXTENSIONUPDATATYPE>(0), 0, CVString("compass"));
    ASSERT_NE(0u, handle);
    auto* made = dynamic_cast<CCompassLayer*>(reinterpret_cast<CBaseLayer*>(handle));
    ASSERT_NE(nullptr, made);
    view->control->SetLayersClickable(handle, 1);
    made->Updata();
    ASSERT_TRUE(vitest::WaitFor([&] { return made->DataControl().GetSwapStatus() != 0; }));
    view->Draw();
    CVPoint tap(730, 300);
    CVBundle result;
    EXPECT_EQ(1, view->control->GetNearlyObjID(0, tap, result, 0));
    const CVArray<CVBundle>* set = result.GetBundleArray(CVString("dataset"));
    ASSERT_NE(nullptr, set);
    ASSERT_EQ(1, set->GetSize());
    EXPECT_EQ(19, (*set)[0].GetInt(CVString("ty")));
    EXPECT_TRUE((*set)[0].GetStringOr(CVString("tx")) == CVString("Compass"));
    EXPECT_TRUE(result == CompassHit());
    view->control->RemoveLayer(handle);
}

TEST_F(CompassLayerTest, InterfaceAnswersOnlyItsIdAndKeepsItsCallback) {
    void* out = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(static_cast<VHRESULT>(0x80004001), layer->QueryInterface(CVString("tavmo_map_other_control"), &out));
    EXPECT_EQ(reinterpret_cast<void*>(0x1), out);
    out = nullptr;
    ASSERT_EQ(_tavmo_vi::V_S_OK, IVCompassFactory::CreateInstance(CVString(CCompassLayer::kInterfaceId), &out));
    ASSERT_NE(nullptr, dynamic_cast<CCompassLayer*>(static_cast<CBaseLayer*>(out)));
    static_cast<CBaseLayer*>(out)->Release();
    EXPECT_EQ(static_cast<VHRESULT>(0x80004001), IVCompassFactory::CreateInstance(CVString("x"), &out));
    EXPECT_EQ(nullptr, out);
    // A null callback keeps the one before.
    layer->SetDataCallBackFunc(nullptr);
    const int calls = TheFeed().calls.load();
    EXPECT_EQ(1, Load(layer, Compasses({{1, 2}})));
    EXPECT_EQ(calls + 1, TheFeed().calls.load());
    // A callback without data changes nothing.
    TheFeed().Set(Compasses({}), 0);
    layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    CMapStatus s = view->control->GetMapStatus(0);
    EXPECT_EQ(0, layer->Req(s));
}

TEST_F(CompassLayerTest, TheHostsCallbackIsCalledWithoutTheDataLock) {
    g_lockedLayer = layer;
    layer->SetDataCallBackFunc(&LockSeenCallback);
    layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    CMapStatus s = view->control->GetMapStatus(0);
    EXPECT_EQ(1, layer->Req(s));
    EXPECT_EQ(0, g_calledLocked);
}

TEST_F(CompassLayerTest, ClearLayerEmptiesBothBuffers) {
    ASSERT_EQ(1, Load(layer, Compasses({{kX, kY}})));
    Frame();
    ASSERT_EQ(1, Load(layer, Compasses({{kX, kY}})));
    layer->ClearLayer();
    Look(30.0f);
    EXPECT_TRUE(Near(Frame().At(kX, 410), kMagenta));
    EXPECT_TRUE(Alphas(layer).empty());
    CVBundle result;
    CVPoint screen(kX, kY), unused;
    EXPECT_EQ(0, layer->GetNearlyObjID(result, unused, 0, screen));
}

}  // namespace
}  // namespace compasstest
