// The "tile" heat-map layer: the grid of the view, the application's images
// as textures, the texture limit with message 999 and bad answers.
#include "applayer_fixture.h"

#include "vi/vos/VTime.h"

namespace applayer {
namespace {

using _tavmo_vi::vi_map::CVMsg;

// The next heat-map answer: result, size, length rule and colour.
struct HeatAnswer {
    int result = 1;
    int width = 2, height = 2;
    long long length = -2;  // -2: w * h * 4; -1: no length
    uint32_t colour = kEven;
};
HeatAnswer g_heat;

int HeatTiles(CVBundle& request, unsigned long, void*& type) {
    AppAsked().Add(request.GetInt(CVString("x")), request.GetInt(CVString("y")), request.GetInt(CVString("zoom")));
    EXPECT_EQ(type ? *static_cast<int*>(type) : 0, CSDKHeatMapLayer::kRequestType);
    EXPECT_EQ(request.GetInt(CVString("layer_type")), CSDKHeatMapLayer::kRequestType);
    if (!g_heat.result) return 0;
    const HeatAnswer& a = g_heat;
    const long long pixels = static_cast<long long>(a.width > 0 ? a.width : 1) * (a.height > 0 ? a.height : 1);
    const long long bytes = a.length == -2 ? pixels * 4 : a.length < 0 ? pixels * 4 : a.length;
    void* block = _tavmo_vi::CVMem::Allocate(static_cast<size_t>(bytes > 0 ? bytes : 1), __FILE__, __LINE__);
    const unsigned char rgba[4] = {static_cast<unsigned char>(a.colour >> 24), static_cast<unsigned char>(a.colour >> 16),
                                   static_cast<unsigned char>(a.colour >> 8), static_cast<unsigned char>(a.colour)};
    FillRgba(static_cast<unsigned char*>(block), static_cast<size_t>(bytes / 4), rgba);
    request.SetHandle(CVString("image_data"), block);
    request.SetInt(CVString("image_width"), a.width);
    request.SetInt(CVString("image_height"), a.height);
    if (a.length != -1) request.SetLong(CVString("image_data_len"), bytes);
    return 1;
}

class Recorder : public _tavmo_vi::vi_map::CVMsgObserver {
public:
    int Update(void*, unsigned int id, unsigned int a1, int) override {
        if (id == CSDKHeatMapLayer::kTextureMessage) ++textures;
        if (id == 65289 && a1 == 7771) ++marks;
        return 0;
    }
    std::atomic<int> textures{0};
    std::atomic<int> marks{0};
    // Every message posted before is delivered.
    void Flush() {
        const int want = marks.load() + 1;
        CVMsg::PostMessage(65289, 7771, 0, nullptr);
        for (int i = 0; i < 4000 && marks.load() < want; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(marks.load(), want);
    }
};

// The answers' blocks still alive.
long HeatBlocks() { return _tavmo_vi::CVMem::LiveBlocksFrom("layer/heatmap_layer_test.cpp"); }

class HeatMapLayerView : public AppLayerView {
protected:
    void SetUp() override {
        AppLayerView::SetUp();
        g_heat = HeatAnswer();
        ASSERT_TRUE(CVMsg::AttachAllMsgsObserver(&bus));
    }
    void TearDown() override {
        AppLayerView::TearDown();
        for (CSDKHeatMapLayer* l : made) l->Release();
        CVMsg::DetachAllMsgsObserver(&bus);
    }
    CSDKHeatMapLayer* Heat(bool shown = true) {
        auto* layer =
            Make<CSDKHeatMapLayer>(&IVSDKHeatMapLayerFactory::CreateInstance, CSDKHeatMapLayer::kInterfaceId);
        if (!layer) return nullptr;
        made.push_back(layer);
        layer->SetDataCallBackFunc(&HeatTiles);
        if (shown) layer->Show(1);
        return layer;
    }
    std::vector<CSDKHeatMapLayer*> made;
    Recorder bus;
};

TEST_F(HeatMapLayerView, HiddenUntilShownThenAsksTheNineTilesOfTheView) {
    CSDKHeatMapLayer* layer = Heat(false);
    ASSERT_NE(layer, nullptr);
    g_heat.result = 0;
    CMapStatus s = Box(100, -300, 700, 200, 18.0f);
    layer->Req(s);
    DrawFrame(layer);
    EXPECT_EQ(AppAsked().Size(), 0u) << "hidden at creation";
    layer->Show(1);
    ASSERT_EQ(layer->Req(s), 1);
    DrawFrame(layer);
    auto asked = AppAsked().Take();
    std::sort(asked.begin(), asked.end());
    std::vector<std::tuple<int, int, int>> want;
    for (int x = 0; x <= 2; ++x)
        for (int y = -2; y <= 0; ++y) want.emplace_back(x, y, 18);
    EXPECT_EQ(asked, want);
    DrawFrame(layer);
    EXPECT_EQ(AppAsked().Size(), 9u) << "a callback answering 0 is asked again next frame";
}

TEST_F(HeatMapLayerView, ATwoByTwoAnswerFillsItsTileAndIsKept) {
    CSDKHeatMapLayer* layer = Heat();
    ASSERT_NE(layer, nullptr);
    Look(128.0, 128.0, 18.0f);
    CMapStatus s = control->GetMapStatus(1);
    ASSERT_EQ(layer->Req(s), 1);
    DrawFrame(layer);
    const size_t first = AppAsked().Take().size();
    EXPECT_GT(first, 0u);
    drawharness::Frame f(view->surface);
    for (int x : {512 - 120, 512, 512 + 120})
        for (int y : {512 - 120, 512, 512 + 120}) EXPECT_EQ(f.Local(x, y), kEven) << x << "," << y;
    DrawFrame(layer);
    EXPECT_EQ(AppAsked().Size(), 0u) << "kept textures are drawn without asking";
}

TEST_F(HeatMapLayerView, RoundedLevelPicksTheTileSide) {
    struct Case {
        float level;
        int zoom;
        int x;  // the column of map x 300
    };
    g_heat.result = 0;
    for (const Case& c : {Case{18.4f, 18, 1}, Case{18.5f, 19, 2}}) {
        CSDKHeatMapLayer* layer = Heat();
        CMapStatus s = Box(300, 10, 301, 11, c.level);
        ASSERT_EQ(layer->Req(s), 1);
        DrawFrame(layer);
        const auto asked = AppAsked().Take();
        ASSERT_EQ(asked.size(), 1u) << c.level;
        EXPECT_EQ(std::get<2>(asked[0]), c.zoom);
        EXPECT_EQ(std::get<0>(asked[0]), c.x);
    }
    for (float level : {2.0f, 23.0f}) {
        CSDKHeatMapLayer* layer = Heat();
        CMapStatus s = Box(300, 10, 5000, 5000, level);
        layer->Req(s);
        DrawFrame(layer);
        EXPECT_EQ(AppAsked().Size(), 0u) << level;
    }
}

TEST_F(HeatMapLayerView, TexturesStayWithinFourScreensAnd999OnceAFrame) {
    CSDKHeatMapLayer* layer = Heat();
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(CSDKHeatMapLayer::TextureLimit(1080, 1920), 216);
    bus.Flush();
    const int before = bus.textures.load();
    // 11 views of 20 tiles: 220 distinct tiles, one frame over the limit.
    for (int pan = 0; pan < 11; ++pan) {
        CMapStatus s = Box(256 * 5 * pan, 0, 256 * 5 * (pan + 1), 256 * 4, 18.0f, 1080, 1920);
        ASSERT_EQ(layer->Req(s), 1);
        layer->Draw(s, static_cast<DRAW_TYPE>(0));
        EXPECT_LE(layer->KeptTextures(), 216) << pan;
    }
    EXPECT_EQ(AppAsked().Take().size(), 220u);
    bus.Flush();
    EXPECT_EQ(bus.textures.load() - before, 1);
}

TEST_F(HeatMapLayerView, AViewOfMoreThan5000TilesDraws5000) {
    CSDKHeatMapLayer* layer = Heat();
    ASSERT_NE(layer, nullptr);
    g_heat.result = 0;
    CMapStatus s = Box(0, 0, 256 * 100, 256 * 60, 18.0f);
    ASSERT_EQ(layer->Req(s), 1);
    EXPECT_EQ(layer->TileCount(), CSDKHeatMapLayer::kMaxTiles);
    layer->Draw(s, static_cast<DRAW_TYPE>(0));
    EXPECT_EQ(AppAsked().Size(), 5000u);
}

TEST_F(HeatMapLayerView, BadAnswersAreSkippedAndFreed) {
    struct Case {
        const char* what;
        int width, height;
        long long length;
    };
    const Case cases[] = {{"short length", 4, 4, 4 * 4 * 4 - 1}, {"width 0", 0, 4, 64}, {"no length", 4, 4, -1},
                          {"negative height", 4, -4, 64}, {"huge", 1 << 20, 1 << 20, 64}};
    const long blocks = HeatBlocks();
    for (const Case& c : cases) {
        CSDKHeatMapLayer* layer = Heat();
        g_heat.width = c.width;
        g_heat.height = c.height;
        g_heat.length = c.length;
        CMapStatus s = Box(10, 10, 20, 20, 18.0f);
        ASSERT_EQ(layer->Req(s), 1);
        DrawFrame(layer);
        DrawFrame(layer);
        EXPECT_EQ(AppAsked().Take().size(), 2u) << c.what << ": skipped, asked again";
        EXPECT_EQ(layer->KeptTextures(), 0) << c.what;
        EXPECT_EQ(HeatBlocks(), blocks) << c.what << ": the block is freed";
    }
}

}  // namespace
}  // namespace applayer
