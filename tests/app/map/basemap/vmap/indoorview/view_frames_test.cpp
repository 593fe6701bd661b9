// The indoor layer's frames through the real view, read from its pixels: the
// floor switch's fade at 20, the underground mask at 19 and its fade below
// 18.5, the raise at 18 tilted, and a switch or a throw cut short (focus
// lost, zoomed out to 16). Floors are filled with the democity pack's area
// colours (B1 water, F1 park, F2 industrial, F3 beach; rooms building 1),
// see tests/data/basemap/indoor_scene.json. The test clock is frozen while
// frames are timed: each frame is drawn at the tick the test gives.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vmap/indoor/IndoorExteriorDrawObj.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "host/Image.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"
#include "view_env.h"

namespace {

using namespace indoorview;
using _tavmo_framework::CPOIData;
using _tavmo_framework::kIndoorOptionUnset;
using _tavmo_vi::CVTestClock;

// B-1 (map units from its tile's corner): floors fill 100..900, the room
// 200..400, the border 50..462 (the layer focuses a building whose border
// meets the centre). Over the floor, outside the room and B-2's border:
// the probe at the screen centre reads the floor's fill.
constexpr double kFloorX = kTileLeft + 450, kFloorY = kTileBottom + 450;
// 50 map units right of the floors' left edge: at 19 (half a map unit a
// pixel) the edge is 100 px left of the centre; the probes left of it see
// the map around the building (clear of the street at x 20).
constexpr double kEdgeX = kTileLeft + 150, kEdgeY = kTileBottom + 300;
constexpr int kCx = 512, kCy = 384;
const int kOutside[][2] = {{40, 120}, {100, 384}, {150, 650}, {120, 250}};
constexpr int kProbes = 4;
// The underground mask: grey 0.3 (76.5 of 255) at alpha 0.2.
constexpr double kMaskGrey = 76.5, kMaskAlpha = 0.2;

int Channel(uint32_t px, int c) { return static_cast<int>((px >> (24 - 8 * c)) & 0xFF); }
int Channel(unsigned rgb, int c, bool) { return static_cast<int>((rgb >> (16 - 8 * c)) & 0xFF); }

// px within tol of a·p + b·q per channel (p, q: 0xRRGGBB).
bool NearMix(uint32_t px, unsigned p, double a, unsigned q, double b, double tol) {
    for (int c = 0; c < 3; ++c) {
        const double want = a * Channel(p, c, true) + b * Channel(q, c, true);
        if (std::abs(Channel(px, c) - want) > tol) return false;
    }
    return true;
}

// px within tol of (1 - alpha)·v + alpha·grey per channel (v a frame pixel).
bool NearMasked(uint32_t px, uint32_t v, double tol) {
    for (int c = 0; c < 3; ++c) {
        const double want = (1.0 - kMaskAlpha) * Channel(v, c) + kMaskAlpha * kMaskGrey;
        if (std::abs(Channel(px, c) - want) > tol) return false;
    }
    return true;
}

class IndoorFrames : public IndoorView {
protected:
    void SetUp() override {
        IndoorView::SetUp();
        if (HasFatalFailure()) return;
        pack = Pack::Read(View::SourceDir() + "/tools/stylegen/packs/democity.json");
        ASSERT_NE(0u, pack.areas[2]);
    }
    // Off the buildings again, as the suites of the program start.
    void TearDown() override {
        CVTestClock::Unfreeze();
        env->view.Look(kTileLeft - 3000, kTileBottom, 21.0f, 0.0f);
        SettleUntilFocus("");
    }

    unsigned F1() { return pack.areas[2]; }
    unsigned F3() { return pack.areas[4]; }
    unsigned B1() { return pack.areas[1]; }

    // Back on floor F1 of B-1 (chosen at 20, where a switch asks no throw),
    // then at level looking at (x, y), settled.
    void OnF1(float level, double x, double y, float overlooking = 0.0f) {
        env->view.Look(x, y, 20.0f, 0.0f);
        SettleUntilFocus("B-1");
        ASSERT_EQ("B-1", Text(layer->GetFocusIndoorBid()));
        CVString f1("F1");
        ASSERT_EQ(1, env->view.control->SwitchBaseIndoorMapFloor(f1, CVString()));
        ASSERT_TRUE(Shows(LookAtBuilding(20.0f, "B-1/F1", x, y), "B-1/F1"));
        ASSERT_TRUE(Shows(LookAtBuilding(level, "B-1/F1", x, y, overlooking), "B-1/F1"));
        ASSERT_EQ("B-1", Text(layer->GetFocusIndoorBid()));
    }
    // One frame ms later on the test clock, read back.
    host::Image Frame(int ms) {
        CVTestClock::Advance(ms);
        env->view.control->Draw();
        env->view.surface.FinishFrame();
        host::Image im;
        EXPECT_TRUE(env->view.Read(im));
        return im;
    }
    // Frames 16 ms apart until done() holds after one (the run loop's work
    // on the way is waited for between them); false when it did not within
    // a minute of real time.
    template <class Done>
    bool FramesUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            Frame(16);
            if (done()) return true;
            env->view.bus.WaitForNews(20);
        }
        return false;
    }
    // The frames show the tile of expect ("building/floor").
    bool FrameShows(const std::string& expect) {
        auto* shown = static_cast<_tavmo_framework::CGridIndoorData*>(layer->DataControl().GetBufferData(DATA_SHOWN));
        for (int i = 0; shown && i < shown->tiles.GetSize(); ++i)
            if (Text(shown->tiles[i]->m_id.m_strBuildingID) + "/" + Text(shown->tiles[i]->m_id.m_strFloor) == expect)
                return true;
        return false;
    }
    // The info-bar layer of the view (null when it has none).
    CBaseLayer* BarLayer() {
        const unsigned long id = env->view.control->GetLayerIDByTag(CVString("barlayer"));
        return id == 0 || id == static_cast<unsigned long>(-1) ? nullptr : reinterpret_cast<CBaseLayer*>(id);
    }
    // 100 frames of the view at rest make no block that stays on this (the
    // GL) thread.
    void SteadyFor100Frames() {
        for (int i = 0; i < 10; ++i) Frame(16);
        const long before = _tavmo_vi::CVMem::LiveBlocksOfThread();
        for (int i = 0; i < 100; ++i) Frame(16);
        EXPECT_EQ(before, _tavmo_vi::CVMem::LiveBlocksOfThread()) << "blocks left by 100 frames";
    }

    Pack pack;
};

TEST_F(IndoorFrames, AFloorSwitchAtTwentyFadesTheNewFloorInOverItsQuarterSecond) {
    OnF1(20.0f, kFloorX, kFloorY);
    host::Image im = Frame(16);
    EXPECT_TRUE(Near(im.At(kCx, kCy), F1(), 2)) << Hex(im.At(kCx, kCy)) << " F1 " << std::hex << F1();

    CVTestClock::Freeze();
    CVString f3("F3");
    ASSERT_EQ(1, env->view.control->SwitchBaseIndoorMapFloor(f3, CVString()));
    CSwitchFloorIndoorAnimation* sw = layer->SwitchAnimation();
    ASSERT_TRUE(FramesUntil([&] { return sw->IsRunning() == 1; })) << "the switch never started";
    const unsigned since = V_GetTickCount() - sw->startTick;
    ASSERT_LT(since, 125u);
    im = Frame(static_cast<int>(125 - since));
    EXPECT_TRUE(NearMix(im.At(kCx, kCy), F1(), 0.5, F3(), 0.5, 8))
        << "half way: " << Hex(im.At(kCx, kCy)) << " between " << std::hex << F1() << " and " << F3();
    for (int ms : {125, 16, 100}) {
        im = Frame(ms);
        EXPECT_TRUE(Near(im.At(kCx, kCy), F3(), 1)) << "from 250 ms: " << Hex(im.At(kCx, kCy));
    }
    EXPECT_EQ(0, sw->IsRunning());
}

TEST_F(IndoorFrames, UndergroundAtNineteenDimsTheMapAroundTheBuildingAndBelowEighteenAndAHalfItClears) {
    OnF1(19.0f, kEdgeX, kEdgeY);
    CVString f3("F3");
    ASSERT_EQ(1, env->view.control->SwitchBaseIndoorMapFloor(f3, CVString()));
    LookAtBuilding(19.0f, "B-1/F3", kEdgeX, kEdgeY);
    host::Image im = Frame(16);
    uint32_t v[kProbes];
    for (int i = 0; i < kProbes; ++i) v[i] = im.At(kOutside[i][0], kOutside[i][1]);
    ASSERT_TRUE(Near(im.At(kCx, kCy), F3(), 2)) << Hex(im.At(kCx, kCy));

    CVTestClock::Freeze();
    CVString b1("B1");
    ASSERT_EQ(1, env->view.control->SwitchBaseIndoorMapFloor(b1, CVString()));
    // B1's tile in the frame (its switch started) and the mask on; then past
    // the switch's 250 ms and the ramp's 200.
    ASSERT_TRUE(FramesUntil([&] {
        return FrameShows("B-1/B1") && layer->StencilAlphaStart() != 0 && layer->MaskEnabled();
    })) << "B1 and its mask never came";
    im = Frame(260);
    im = Frame(16);
    EXPECT_TRUE(Near(im.At(kCx, kCy), B1(), 2)) << "inside: " << Hex(im.At(kCx, kCy));
    for (int i = 0; i < kProbes; ++i)
        EXPECT_TRUE(NearMasked(im.At(kOutside[i][0], kOutside[i][1]), v[i], 2))
            << "probe " << i << ": " << Hex(im.At(kOutside[i][0], kOutside[i][1])) << " unfocused " << Hex(v[i]);

    env->view.Look(kEdgeX, kEdgeY, 18.4f, 0.0f);
    im = Frame(16);
    im = Frame(200);
    im = Frame(16);
    for (int i = 0; i < kProbes; ++i)
        EXPECT_TRUE(Near(im.At(kOutside[i][0], kOutside[i][1]), v[i] >> 8, 1))
            << "probe " << i << " at 18.4: " << Hex(im.At(kOutside[i][0], kOutside[i][1])) << " unfocused "
            << Hex(v[i]);
}

// Pixels of B-1's shell over floor F1 (walls and tops: 0.7 of the pack's
// commercial and residential colours) in the whole frame.
int ShellPixels(const host::Image& im, Pack& pack) {
    int n = 0;
    for (int y = 0; y < im.height; ++y)
        for (int x = 0; x < im.width; ++x) n += NearMix(im.At(x, y), pack.areas[6], 0.7, pack.areas[2], 0.3, 10);
    return n;
}

TEST_F(IndoorFrames, ARaiseAtEighteenTiltedStacksTheShellOverItsSevenTenthsOfASecond) {
    OnF1(18.0f, kMiddleX, kMiddleY, -40.0f);
    CVTestClock::Freeze();
    CRaiseIndoorAnimation* raise = layer->RaiseAnimation();
    layer->RunIndoorAnimate();
    ASSERT_TRUE(FramesUntil([&] { return raise->IsRunning() == 1; })) << "the raise never started";
    const unsigned since = V_GetTickCount() - raise->startTick;
    ASSERT_LT(since, 350u);
    const int at0 = ShellPixels(Frame(0), pack);
    const int at350 = ShellPixels(Frame(static_cast<int>(350 - since)), pack);
    const int at700 = ShellPixels(Frame(350), pack);
    const int done = ShellPixels(Frame(100), pack);
    EXPECT_LT(at0, at350);
    EXPECT_LT(at350, at700);
    EXPECT_LT(at700, done);
    EXPECT_EQ(0, raise->IsRunning());
    for (int ms : {16, 300}) EXPECT_EQ(done, ShellPixels(Frame(ms), pack)) << "stays";

    // The finished raise: one shell pass a storey above ground, tops on the last, unscaled.
    ASSERT_GE(raise->topFloorNo, 1);
    int shells = 0;
    for (CIndoorDrawObj* obj : layer->FrameObjects()) {
        if (obj->m_nGroupKey != CIndoorDrawObj::kExteriorGroupKey || Text(obj->GetBuildingID()) != "B-1") continue;
        auto* ext = static_cast<CIndoorExteriorDrawObj*>(obj);
        ASSERT_EQ(raise->topFloorNo, ext->options.GetSize());
        for (int j = 0; j < ext->options.GetSize(); ++j) {
            EXPECT_FLOAT_EQ(6.0f * j, ext->options[j].zOffset);
            EXPECT_EQ(j == ext->options.GetSize() - 1 ? 1 : 0, ext->options[j].drawTops);
            EXPECT_EQ(kIndoorOptionUnset, ext->options[j].heightScale);
        }
        ++shells;
    }
    EXPECT_EQ(1, shells) << "B-1's shell in the frame";
}

// What a cut-short animation leaves: the bar layer shown, the POI layout
// running, and frames that keep no block.
void ExpectLeftClean(CBaseLayer* bar) {
    EXPECT_EQ(0, CPOIData::m_bPausePOI.load());
    EXPECT_EQ(1, bar->IsShown());
}

TEST_F(IndoorFrames, AnAnimationCutShortLeavesTheBarShownThePoiLayoutRunningAndTheFramesSteady) {
    CBaseLayer* bar = BarLayer();
    ASSERT_NE(nullptr, bar) << "the view's info-bar layer";
    {
        SCOPED_TRACE("focus cleared mid-switch");
        OnF1(20.0f, kFloorX, kFloorY);
        CVTestClock::Freeze();
        CVString f3("F3");
        ASSERT_EQ(1, env->view.control->SwitchBaseIndoorMapFloor(f3, CVString()));
        CSwitchFloorIndoorAnimation* sw = layer->SwitchAnimation();
        ASSERT_TRUE(FramesUntil([&] { return sw->IsRunning() == 1; }));
        Frame(100);
        env->view.Look(kTileLeft - 3000, kFloorY, 20.0f, 0.0f);
        ASSERT_TRUE(FramesUntil([&] { return Text(layer->GetFocusIndoorBid()).empty(); })) << "the focus stayed";
        ASSERT_TRUE(FramesUntil([&] { return sw->IsRunning() == 0; }));
        ExpectLeftClean(bar);
        SteadyFor100Frames();
        CVTestClock::Unfreeze();
    }
    {
        SCOPED_TRACE("zoomed out to 16 mid-throw");
        OnF1(18.0f, kMiddleX, kMiddleY);
        CVTestClock::Freeze();
        CVString f2("F2");
        ASSERT_EQ(1, env->view.control->SwitchBaseIndoorMapFloor(f2, CVString()));
        ASSERT_EQ(1, layer->ThrowRequested()) << "a floor switch at 18 asks the throw to the face";
        CThrow2FaceAnimation* th = layer->ThrowAnimation();
        ASSERT_TRUE(FramesUntil([&] { return th->IsRunning() == 1; })) << "the throw never started";
        Frame(300);
        EXPECT_EQ(1, CPOIData::m_bPausePOI.load()) << "the POI layout waits during the throw";
        EXPECT_EQ(0, bar->IsShown()) << "the bar hides during the throw";
        env->view.Look(kMiddleX, kMiddleY, 16.0f, 0.0f);
        Frame(16);
        Frame(16);
        EXPECT_EQ(0, th->IsRunning());
        ExpectLeftClean(bar);
        SteadyFor100Frames();
        EXPECT_FLOAT_EQ(16.0f, env->view.control->GetMapStatus(1).level) << "the stopped throw moves the map no more";
    }
}

}  // namespace
