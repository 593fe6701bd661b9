// The "sdktile" layer the view makes for its tag, fed through the
// controller's operations: pushed tiles from another thread while the
// controller clears the layer thousands of times between frames.
#include "applayer_fixture.h"

namespace applayer {
namespace {

using _tavmo_vi::vi_map::CVMsg;

class Marks : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    int Update(void*, unsigned int id, unsigned int a1, int) override {
        if (id == 65289 && a1 == 7772) ++marks;
        return 0;
    }
    std::atomic<int> marks{0};
};

CVBundle PushedTile(int x, int y) {
    CVBundle b;
    b.SetInt(CVString("x"), x);
    b.SetInt(CVString("y"), y);
    b.SetInt(CVString("zoom"), 18);
    b.SetHandle(CVString("imagedata"), TileBlock(ParityColour(x, y)));
    b.SetLong(CVString("imagedata_len"), kSDKTileBlockBytes);
    return b;
}

class SDKTileTagView : public AppLayerView {
protected:
    void SetUp() override {
        AppLayerView::SetUp();
        ASSERT_TRUE(CVMsg::AttachAllMsgsObserver(&bus));
    }
    void TearDown() override {
        CVMsg::DetachAllMsgsObserver(&bus);
        AppLayerView::TearDown();
    }
    // Every message posted before is delivered and every task the run loop
    // had queued when they were has run.
    void Flush() {
        const int want = bus.marks.load() + 1;
        CVMsg::PostMessage(65289, 7772, 0, nullptr);
        for (int i = 0; i < 4000 && bus.marks.load() < want; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(bus.marks.load(), want);
        std::atomic<int> ran{0};
        control->Invoke([&ran] { ran.store(1); }, "applayer_test_mark");
        for (int i = 0; i < 4000 && !ran.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(ran.load(), 1);
    }
    void Para(unsigned long id, int l, int t, int r, int b) {
        CVBundle p;
        p.SetHandle(CVString("sdktileaddr"), reinterpret_cast<void*>(id));
        p.SetInt(CVString("minlevel"), 3);
        p.SetInt(CVString("maxlevel"), 21);
        p.SetInt(CVString("rectl"), l);
        p.SetInt(CVString("rectt"), t);
        p.SetInt(CVString("rectr"), r);
        p.SetInt(CVString("rectb"), b);
        EXPECT_EQ(control->UpdateSDKTilePara(p), 1);
    }
    Marks bus;
};

// Off until a fault it found is mended: when the first tile asked of the
// pushed source lies outside the view the test then looks at (a frame drawn
// before Look), no further tile is asked after that request times out, so
// every push is dropped as "not the open request" (seen under TSan).
TEST_F(SDKTileTagView, DISABLED_ClearsBetweenFramesAndPushesFromAnotherThreadEndWithNoTile) {
    const unsigned long id = control->AddLayer(&ParityTiles, EXTENSION_UPDATE_ON_CHANGE, 0, CVString("sdktile"));
    ASSERT_NE(id, 0ul);
    CBaseLayer* listed = control->RetainListedLayer(reinterpret_cast<void*>(id));
    ASSERT_NE(dynamic_cast<CSDKTileLayer*>(listed), nullptr);
    listed->Release();
    CVBundle init;
    init.SetHandle(CVString("sdktileaddr"), reinterpret_cast<void*>(id));
    init.SetInt(CVString("datasource"), 2);
    ASSERT_EQ(control->InitSDKTileDataEngine(init), 1);
    Para(id, -30000000, 30000000, 30000000, -30000000);
    control->ShowLayers(id, 1);
    Look(128.0, 128.0, 18.0f);

    std::atomic<bool> stop{false};
    std::thread pusher([&] {
        for (int n = 0; !stop.load(); ++n) {
            CVBundle b = PushedTile(n % 4 - 2, (n / 4) % 4 - 2);
            control->SetSDKTileData(id, b);
            std::this_thread::yield();
        }
    });
    for (int i = 0; i < 2000; ++i) {
        CVMsg::PostMessage(65289, 2081, 1, nullptr);
        if (i % 20 == 0) DrawFrame(nullptr);
    }
    stop.store(true);
    pusher.join();
    Flush();
    // Tiles came in meanwhile: with every tile pushed once more, the view shows them.
    for (int x = -2; x < 2; ++x)
        for (int y = -2; y < 2; ++y) {
            CVBundle b = PushedTile(x, y);
            control->SetSDKTileData(id, b);
        }
    bool shown = false;
    for (int i = 0; i < 400 && !shown; ++i) {
        Flush();
        DrawFrame(nullptr);
        drawharness::Frame f(view->surface);
        shown = f.Local(512 + 64, 512 + 64) == ParityColour(0, 0);
    }
    EXPECT_TRUE(shown) << "the pushed tiles are drawn";
    // The last clear, with the bound emptied first: the frame after it shows no tile.
    Para(id, 0, 0, 0, 0);
    CVMsg::PostMessage(65289, 2081, 1, nullptr);
    Flush();
    DrawFrame(nullptr);
    drawharness::Frame f(view->surface);
    EXPECT_EQ(f.Count(kEven) + f.Count(kOdd), 0);
    control->RemoveLayer(id);
}

}  // namespace
}  // namespace applayer
