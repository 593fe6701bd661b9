// The info-bar layer in frames of the harness view: the focus bar's border
// drawn in its style's red along the outline (and nowhere else), gone while
// the host names the bar in the filter, a style the pack lacks drawing
// nothing and logged once; and the bar's data read through the controller
// from the view's own info-bar layer (the real one, registered before the
// view opens).
//
// Threads: the GL thread (the test's) draws and makes the test layer's
// requests; the view's layer chooses its bar on the map run loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/infobar/BarLayer.h"
#include "app/map/basemap/vmap/infobar/bar_layer_support.h"
#include "support/drawharness/bar_styles.h"
#include "support/drawharness/drawharness.h"
#include "host/Image.h"
#include "support/mapfakes/styled_view.h"
#include "support/vitest/wait.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

namespace barframetest {

using namespace _tavmo_framework;
using barlayertest::BarEngine;
using barlayertest::Text;
using barlayertest::Uid;

// A bar square around the view's centre: 800 map units a side, 400 px at 17.
constexpr double kX = 50000, kY = 50000, kHalf = 400;
constexpr int kCentrePx = drawharness::kSize / 2, kHalfPx = 200;

bool IsRed(uint32_t p) { return (p >> 24) > 200 && ((p >> 16) & 0xFF) < 60 && ((p >> 8) & 0xFF) < 60; }

// The pixel distance of (x, y) from the square's outline on screen.
double FromOutline(int x, int y) {
    const double lo = kCentrePx - kHalfPx, hi = kCentrePx + kHalfPx;
    const double dx = x < lo ? lo - x : (x > hi ? x - hi : 0.0);
    const double dy = y < lo ? lo - y : (y > hi ? y - hi : 0.0);
    if (dx > 0 || dy > 0) return std::sqrt(dx * dx + dy * dy);
    return std::min(std::min(x - lo, hi - x), std::min(y - lo, hi - y));
}

struct Probe {
    int red = 0;        // red pixels
    int redAway = 0;    // red pixels farther than the band from the outline
    int nearOther = 0;  // pixels within 12 px of the outline that are not background
};

Probe Look(const host::Image& image) {
    Probe p;
    const double band = drawharness::kBarBorderWidth / 2.0 + 1.5;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const uint32_t px = image.At(x, y);
            const double d = FromOutline(x, y);
            if (IsRed(px)) {
                ++p.red;
                p.redAway += d > band;
            }
            if (d <= 12 && px != drawharness::kMagenta) ++p.nearOther;
        }
    }
    return p;
}

int Logged(const std::string& text) {
    int n = 0;
    for (const CVLogRecord& r : CVLogCapture::Records()) n += r.text.find(text) != std::string::npos;
    return n;
}

class BarFrames : public ::testing::Test {
protected:
    void SetUp() override {
        // The view's info-bar layer is the real one: its row goes in before
        // the fakes' (theirs is then refused).
        CVComServer::InitComServer();
        CVComServer::ComRegist(CVString("tavmo_map_vbarlayer_0"), &IVBarLayerFactory::CreateInstance);
        view = drawharness::View::Get();
        ASSERT_NE(view, nullptr) << drawharness::View::Error();
        if (!frameLayer) {
            frameLayer = _tavmo_vi::VNew<mapfakes::FrameLayer>(1, __FILE__, __LINE__);
            ASSERT_TRUE(mapfakes::AddViewLayer(view->control, frameLayer));
        }
        At(17.0f);
        layer = VNEW(CBarLayer);
        ASSERT_NE(nullptr, layer);
        layer->AddRef();
        layer->SetMapControl(view->control);
        layer->AttachSytleMan(view->control->GetStyle());
        layer->SetRenderEngine(view->control->GetRenderEngine());
        layer->SetDataEngine(static_cast<IVMapDataengineInterface*>(&engine));
    }
    void TearDown() override {
        if (HasFailure()) KeepFrames();
        if (!layer) return;
        layer->SetMapControl(nullptr);
        layer->Release();
    }
    // The view centred on the bar at level.
    void At(float level) {
        CMapStatus s = view->control->GetMapStatus(0);
        s.centerX = kX;
        s.centerY = kY;
        s.level = level;
        s.rotation = 0.0f;
        s.overlooking = 0.0f;
        view->control->SetMapStatus(s, 0, 0, 0);
    }
    // A full request of the test layer for the view's status.
    void Load() {
        layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        CMapStatus s = view->control->GetMapStatus(0);
        layer->Req(s);
    }
    // One frame with the test layer drawn; kept as a PNG beside the binary
    // when the test has failed by the end.
    host::Image Frame() {
        host::Image image = mapfakes::DrawFrame(view->control, view->surface, frameLayer,
                                                [&](CMapStatus& s) { layer->Draw(s, static_cast<DRAW_TYPE>(1)); });
        frames.push_back(image);
        return image;
    }
    void KeepFrames() {
        const char* dir = std::getenv("VI_BINARY_DIR");
        const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
        for (size_t i = 0; i < frames.size(); ++i) {
            const std::string path = std::string(dir ? dir : ".") + "/BarFrames." + t->name() + "." +
                                     std::to_string(i) + ".png";
            if (host::WritePng(path, frames[i])) std::printf("frame kept: %s\n", path.c_str());
        }
    }
    // Runs task on the map run loop and waits for it.
    void OnRunLoop(std::function<void()> task) {
        std::promise<void> done;
        view->control->Invoke([&] {
            task();
            done.set_value();
        }, std::string());
        done.get_future().wait();
    }

    drawharness::View* view = nullptr;
    static inline mapfakes::FrameLayer* frameLayer = nullptr;
    BarEngine engine;
    CBarLayer* layer = nullptr;
    std::vector<host::Image> frames;
};

TEST_F(BarFrames, TheFocusBorderIsRedAlongTheOutlineUntilTheHostNamesTheBar) {
    engine.Add({"1001", 5, drawharness::kBarBorderStyle, kX, kY, kHalf, "payload"});
    Load();
    ASSERT_EQ("1001", Text(layer->FocusUid()));
    const host::Image drawn = Frame();
    // The middle of each side red; 8 px inside and outside background.
    struct Case {
        const char* side;
        int dx, dy;
    } sides[] = {{"right", 1, 0}, {"left", -1, 0}, {"top", 0, -1}, {"bottom", 0, 1}};
    for (const Case& c : sides) {
        const int x = kCentrePx + c.dx * kHalfPx, y = kCentrePx + c.dy * kHalfPx;
        EXPECT_TRUE(IsRed(drawn.At(x, y))) << c.side << std::hex << " " << drawn.At(x, y);
        EXPECT_EQ(drawharness::kMagenta, drawn.At(x - 8 * c.dx, y - 8 * c.dy)) << c.side << ": inside";
        EXPECT_EQ(drawharness::kMagenta, drawn.At(x + 8 * c.dx, y + 8 * c.dy)) << c.side << ": outside";
        // The band across the side: at most the style's width (the harness's
        // line image is clear in its outer quarters), centred on the outline.
        int band = 0, offsets = 0;
        for (int d = -8; d <= 8; ++d) {
            const bool marked = drawn.At(x + d * c.dx, y + d * c.dy) != drawharness::kMagenta;
            band += marked;
            offsets += marked ? d : 0;
        }
        EXPECT_GE(band, 2) << c.side;
        EXPECT_LE(band, drawharness::kBarBorderWidth) << c.side;
        EXPECT_LE(std::abs(offsets), band) << c.side << ": off centre";
    }
    EXPECT_EQ(drawharness::kMagenta, drawn.At(kCentrePx, kCentrePx));
    const Probe p = Look(drawn);
    // Red along all 1,600 px of the outline, two pixels deep at least, and nowhere else.
    EXPECT_GT(p.red, 2 * 4 * 2 * kHalfPx * 9 / 10);
    EXPECT_EQ(0, p.redAway) << "red off the outline";
    EXPECT_EQ(0, Logged("border style 95 ")) << "the style exists";

    // Named by the host: the next frame has no red, the data still answers.
    const int seq = layer->GetUpdateSeq();
    layer->SetAOIBorderFilter(Uid(0, 1001), 0);
    const Probe filtered = Look(Frame());
    EXPECT_EQ(0, filtered.red);
    EXPECT_EQ(0, filtered.nearOther);
    CVBundle b;
    ASSERT_EQ(1, layer->GetMapBarData(b));
    EXPECT_EQ("1001", Text(b.GetStringOr(CVString("uid"))));
    CVMem::Deallocate(b.GetHandle(CVString("barinfo")));
    // The filter's update comes; the border stays away.
    ASSERT_TRUE(vitest::WaitFor([&] { return layer->GetUpdateSeq() != seq; }));
    Load();
    EXPECT_EQ(0, Look(Frame()).red);
}

TEST_F(BarFrames, AStyleThePackLacksDrawsNothingAndIsLoggedOnce) {
    const std::string line = "border style " + std::to_string(drawharness::kBarLackingStyle) + " ";
    const int before = Logged(line);
    engine.Add({"1002", 5, drawharness::kBarLackingStyle, kX, kY, kHalf, "payload"});
    for (float level : {17.0f, 16.0f, 17.0f}) {
        At(level);
        Load();
        ASSERT_EQ("1002", Text(layer->FocusUid())) << level;
        EXPECT_TRUE(layer->Buffer(0).m_pHolder || layer->Buffer(1).m_pHolder || layer->Buffer(2).m_pHolder)
            << "a holder was built at " << level;
        if (level == 17.0f) {
            EXPECT_EQ(0, Look(Frame()).nearOther) << level;
        }
    }
    EXPECT_EQ(2, layer->PoolSize()) << "holders at 17 and 16";
    EXPECT_EQ(1, Logged(line) - before);
}

TEST_F(BarFrames, TheControllerForwardsTheFocusBarsData) {
    auto* bar = dynamic_cast<CBarLayer*>(
        reinterpret_cast<CBaseLayer*>(view->control->GetLayerIDByTag(CVString(CBarLayer::kTag))));
    ASSERT_NE(nullptr, bar) << "the view's info-bar layer";
    CVBundle none;
    none.SetString(CVString("mine"), CVString("kept"));
    EXPECT_EQ(0, view->control->GetMapBarData(none));
    EXPECT_EQ(1, none.GetSize());

    const std::string payload("bar\0data", 8);
    engine.Add({"2001", 4, 0, kX, kY, kHalf, payload, 3, 20, "bound-text"});
    CBarLayerData offered;
    offered.m_arrEntities.Add(VNew<CZVDBBarBlockEntity>(1, __FILE__, __LINE__, engine.entity));
    OnRunLoop([&] {
        CMapStatus s = view->control->GetMapStatus(0);
        bar->UpdateBar(s, &offered);
    });
    const long live = CVMem::LiveBlocksFrom("infobar/BarLayer.cpp");
    CVBundle b;
    ASSERT_EQ(1, view->control->GetMapBarData(b));
    EXPECT_EQ(live + 1, CVMem::LiveBlocksFrom("infobar/BarLayer.cpp"));
    barlayertest::ExpectBarData(b, "2001", payload, 17, "bound-text");
    EXPECT_EQ(live, CVMem::LiveBlocksFrom("infobar/BarLayer.cpp"));

    // Dropped: no answer, the bundle untouched.
    OnRunLoop([&] {
        CMapStatus s = view->control->GetMapStatus(0);
        bar->UpdateBar(s, nullptr);
    });
    CVBundle after;
    after.SetString(CVString("mine"), CVString("kept"));
    EXPECT_EQ(0, view->control->GetMapBarData(after));
    EXPECT_EQ(1, after.GetSize());
}

}  // namespace barframetest
