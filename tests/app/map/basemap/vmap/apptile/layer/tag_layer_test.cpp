// The "sdktile" layer the view makes for its tag, fed through the
// controller's operations: pushed tiles from another thread while the
// controller clears the layer thousands of times between frames.
#include "applayer_fixture.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/base/common/VBaseServices.h"
#include "host/Image.h"
#include "support/vitest/http_server.h"
#include "vi/com/http/VHttpClient.h"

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
    // Pushes the view's tiles, as a host answering what it is asked would,
    // until the centre tile is drawn (at most about a minute).
    bool PushUntilShown(unsigned long id) {
        for (int i = 0; i < 1200; ++i) {
            for (int x = -2; x < 2; ++x)
                for (int y = -2; y < 2; ++y) {
                    CVBundle b = PushedTile(x, y);
                    control->SetSDKTileData(id, b);
                }
            Flush();
            DrawFrame(nullptr);
            drawharness::Frame f(view->surface);
            if (f.Local(512 + 64, 512 + 64) == ParityColour(0, 0)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    unsigned long PushedLayer() {
        const unsigned long id = control->AddLayer(&ParityTiles, EXTENSION_UPDATE_ON_CHANGE, 0, CVString("sdktile"));
        CVBundle init;
        init.SetHandle(CVString("sdktileaddr"), reinterpret_cast<void*>(id));
        init.SetInt(CVString("datasource"), 2);
        EXPECT_EQ(control->InitSDKTileDataEngine(init), 1);
        Para(id, -30000000, 30000000, 30000000, -30000000);
        control->ShowLayers(id, 1);
        return id;
    }
    Marks bus;
};

// The host never answers the first tile it is asked (one far from the view
// looked at next): once that request closes, the view's tiles are asked.
TEST_F(SDKTileTagView, AnUnansweredPushRequestDoesNotStopTheAsking) {
    Look(5000128.0, 5000128.0, 18.0f);
    const unsigned long id = PushedLayer();
    ASSERT_NE(id, 0ul);
    Flush();
    ASSERT_FALSE(AppAsked().Take().empty()) << "a tile of the far view was asked";
    Look(128.0, 128.0, 18.0f);
    Flush();
    EXPECT_TRUE(PushUntilShown(id));
    control->RemoveLayer(id);
}

TEST_F(SDKTileTagView, ClearsBetweenFramesAndPushesFromAnotherThreadEndWithNoTile) {
    const unsigned long id = PushedLayer();
    ASSERT_NE(id, 0ul);
    CBaseLayer* listed = control->RetainListedLayer(reinterpret_cast<void*>(id));
    ASSERT_NE(dynamic_cast<CSDKTileLayer*>(listed), nullptr);
    listed->Release();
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
    EXPECT_TRUE(PushUntilShown(id)) << "the pushed tiles are drawn";
    // The last clear, with the bound emptied first: the frame after it shows no tile.
    Para(id, 0, 0, 0, 0);
    CVMsg::PostMessage(65289, 2081, 1, nullptr);
    Flush();
    DrawFrame(nullptr);
    drawharness::Frame f(view->surface);
    EXPECT_EQ(f.Count(kEven) + f.Count(kOdd), 0);
    control->RemoveLayer(id);
}

// A 256-pixel PNG of one colour.
std::string SolidPng(uint32_t colour, const std::string& path) {
    host::Image im;
    im.width = im.height = 256;
    for (int i = 0; i < 256 * 256; ++i)
        im.rgba.insert(im.rgba.end(), {static_cast<uint8_t>(colour >> 24), static_cast<uint8_t>(colour >> 16),
                                       static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour)});
    EXPECT_TRUE(host::WritePng(path, im));
    std::ifstream in(path, std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

TEST_F(SDKTileTagView, DownloadedTilesAppearOnceTheyArriveWithNoViewChange) {
    RegisterBaseServices();
    _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
    _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable();
    vitest::HttpServer server;
    char dir[] = "/tmp/applayer_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string even = SolidPng(kEven, std::string(dir) + "/even.png");
    const std::string odd = SolidPng(kOdd, std::string(dir) + "/odd.png");
    for (int x = -4; x <= 4; ++x)
        for (int y = -4; y <= 4; ++y) {
            const std::string body = ParityColour(x, y) == kEven ? even : odd;
            server.Route("/t/18/" + std::to_string(x) + "/" + std::to_string(y) + ".png",
                         [body](const vitest::HttpRequest&) { return vitest::MakeReply(200, body); });
        }
    const unsigned long id = control->AddLayer(nullptr, EXTENSION_UPDATE_ON_CHANGE, 0, CVString("sdktile"));
    ASSERT_NE(id, 0ul);
    CVBundle init;
    init.SetHandle(CVString("sdktileaddr"), reinterpret_cast<void*>(id));
    init.SetInt(CVString("datasource"), 1);
    init.SetString(CVString("url"), CVString(server.Url("/t/{z}/{x}/{y}.png").c_str()));
    init.SetInt(CVString("sdktiletmpmax"), 20 << 20);
    ASSERT_EQ(control->InitSDKTileDataEngine(init), 1);
    Para(id, -30000000, 30000000, 30000000, -30000000);
    control->ShowLayers(id, 1);
    Look(128.0, 128.0, 18.0f);
    bool shown = false;
    for (int i = 0; i < 600 && !shown; ++i) {
        Flush();
        DrawFrame(nullptr);
        drawharness::Frame f(view->surface);
        // The view's centre (128, 128) is the middle of tile (0, 0): 128 px to its west edge.
        shown = f.Local(512 + 64, 512 + 64) == ParityColour(0, 0) && f.Local(512 - 192, 512 + 64) == ParityColour(-1, 0) &&
                f.Local(512 + 64, 512 - 200) == ParityColour(0, 1);
    }
    ASSERT_TRUE(shown) << "the served tiles are drawn once downloaded";
    // A pan by one tile: only the new column's records are built, once its tiles arrive.
    auto* layer = static_cast<CSDKTileLayer*>(reinterpret_cast<CBaseLayer*>(id));
    const long before = layer->BuiltRecords();
    Look(128.0 + 256.0, 128.0, 18.0f);
    for (int i = 0; i < 600 && layer->BuiltRecords() < before + 5; ++i) {
        Flush();
        DrawFrame(nullptr);
    }
    Flush();
    DrawFrame(nullptr);
    EXPECT_EQ(layer->BuiltRecords(), before + 5);
    drawharness::Frame f(view->surface);
    EXPECT_EQ(f.Local(512 + 64, 512 + 64), ParityColour(1, 0));
    EXPECT_EQ(f.Local(512 - 192, 512 + 64), ParityColour(0, 0));
    control->RemoveLayer(id);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace applayer
