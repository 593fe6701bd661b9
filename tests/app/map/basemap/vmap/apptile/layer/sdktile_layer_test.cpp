// The "sdktile" layer over the drawharness view: parity-coloured tiles of the
// application placed on the grid, levels, bound, the record pool and the wrap.
#include "applayer_fixture.h"

namespace applayer {
namespace {

CVBundle Para(int minLevel, int maxLevel, int l, int t, int r, int b) {
    CVBundle p;
    p.SetInt(CVString("minlevel"), minLevel);
    p.SetInt(CVString("maxlevel"), maxLevel);
    p.SetInt(CVString("rectl"), l);
    p.SetInt(CVString("rectt"), t);
    p.SetInt(CVString("rectr"), r);
    p.SetInt(CVString("rectb"), b);
    return p;
}

class SDKTileLayerView : public AppLayerView {
protected:
    void TearDown() override {
        AppLayerView::TearDown();
        for (CSDKTileLayer* l : made) l->Release();
    }
    // A shown layer on source 0 answering parity tiles; with bounded, the
    // bound covers a wide square around the origin, else it stays all zero.
    CSDKTileLayer* Tiles(bool bounded = true) {
        auto* layer = Make<CSDKTileLayer>(&IVSDKTileLayerFactory::CreateInstance, CSDKTileLayer::kInterfaceId);
        if (!layer) return nullptr;
        made.push_back(layer);
        layer->SetDataCallBackFunc(&ParityTiles);
        CVBundle init;
        init.SetInt(CVString("datasource"), 0);
        EXPECT_EQ(layer->InitSDKTileDataEngine(init), 1);
        if (bounded) {
            CVBundle p = Para(3, 21, -30000000, 30000000, 30000000, -30000000);
            layer->UpdateSDKTilePara(p);
        }
        layer->Show(1);
        return layer;
    }
    std::vector<CSDKTileLayer*> made;
};

TEST_F(SDKTileLayerView, ParityTilesMeetOnTheGridLineAndAZeroBoundAsksNothing) {
    CSDKTileLayer* layer = Tiles();
    ASSERT_NE(layer, nullptr);
    CMapStatus s = Look(0.0, 128.0, 18.0f);
    ASSERT_EQ(layer->Req(s), 1);
    DrawFrame(layer);
    drawharness::Frame f(view->surface);
    ASSERT_TRUE(f.ok);
    EXPECT_EQ(f.Local(512 - 128, 512), ParityColour(-1, 0));
    EXPECT_EQ(f.Local(512 + 128, 512), ParityColour(0, 0));
    int border = -1;
    for (int x = 490; x < 534 && border < 0; ++x)
        if (f.Local(x, 512) == ParityColour(0, 0)) border = x;
    EXPECT_NEAR(border, 512, 1);
    EXPECT_GT(AppAsked().Size(), 0u);

    CSDKTileLayer* unbound = Tiles(false);
    AppAsked().Take();
    EXPECT_EQ(unbound->Req(s), 0);
    DrawFrame(unbound);
    drawharness::Frame g(view->surface);
    EXPECT_EQ(AppAsked().Size(), 0u);
    EXPECT_EQ(g.Count(kEven) + g.Count(kOdd), 0);
}

TEST_F(SDKTileLayerView, APanByOneTileBuildsOnlyTheNewColumn) {
    CSDKTileLayer* layer = Tiles();
    ASSERT_NE(layer, nullptr);
    CMapStatus s = Box(0, 0, 1024, 1024, 18.0f);
    ASSERT_EQ(layer->Req(s), 1);
    DrawFrame(layer);
    const long built = layer->BuiltRecords();
    EXPECT_EQ(built, 16);
    AppAsked().Take();
    CMapStatus panned = Box(256, 0, 1280, 1024, 18.0f);
    ASSERT_EQ(layer->Req(panned), 1);
    const auto asked = AppAsked().Take();
    EXPECT_EQ(layer->BuiltRecords() - built, 4);
    ASSERT_EQ(asked.size(), 4u);
    for (const auto& t : asked) EXPECT_EQ(std::get<0>(t), 4) << "only the new column is asked";
}

TEST_F(SDKTileLayerView, LevelsKeepTheirRangeAndTheBoundAlwaysApplies) {
    CSDKTileLayer* layer = Tiles(false);
    ASSERT_NE(layer, nullptr);
    struct Case {
        int minLevel, maxLevel;
        float wantMin, wantMax;
    };
    const Case cases[] = {{2, 10, 3.0f, 21.0f}, {12, 5, 3.0f, 21.0f}, {5, 19, 5.0f, 19.0f}, {3, 21, 3.0f, 21.0f}};
    int side = 1000;
    for (const Case& c : cases) {
        CVBundle p = Para(c.minLevel, c.maxLevel, 0, side, side, 0);
        EXPECT_EQ(layer->UpdateSDKTilePara(p), 1);
        float lo = 0, hi = 0;
        layer->GetLevels(lo, hi);
        EXPECT_EQ(lo, c.wantMin) << c.minLevel;
        EXPECT_EQ(hi, c.wantMax) << c.maxLevel;
        tagQuadrangle view{-5000, -5000, -5000, 5000, 5000, 5000, 5000, -5000}, out{};
        ASSERT_EQ(layer->GetTileRound(view, out), 1);
        EXPECT_EQ(out.x0, 0);
        EXPECT_EQ(out.x2, side) << "the bound is taken whatever the levels";
        side += 1000;
    }
}

TEST_F(SDKTileLayerView, TheLevelRangeEndsAt21AndRoundsHalvesUp) {
    struct Case {
        float level;
        int loads;
        int zoom;  // of the ids asked (0: none asked)
    };
    const Case cases[] = {{21.0f, 1, 21}, {21.5f, 0, 0}, {12.5f, 1, 13}, {12.49f, 1, 12}};
    for (const Case& c : cases) {
        CSDKTileLayer* layer = Tiles();
        ASSERT_NE(layer, nullptr);
        AppAsked().Take();
        CMapStatus s = Box(0, 0, 64, 64, c.level);
        EXPECT_EQ(layer->Req(s), c.loads) << c.level;
        const auto asked = AppAsked().Take();
        if (c.zoom == 0) {
            EXPECT_TRUE(asked.empty()) << c.level;
            continue;
        }
        ASSERT_FALSE(asked.empty()) << c.level;
        for (const auto& t : asked) EXPECT_EQ(std::get<2>(t), c.zoom) << c.level;
    }
    // Drawn up to the maximum level, not past it (the shown tiles are the
    // same); the view's own levels stop at 21, so the maximum here is 20.
    CSDKTileLayer* layer = Tiles();
    CVBundle p = Para(3, 20, -30000000, 30000000, 30000000, -30000000);
    layer->UpdateSDKTilePara(p);
    CMapStatus s = Look(0.0, 0.0, 20.0f);
    ASSERT_EQ(layer->Req(s), 1);
    DrawFrame(layer);
    {
        drawharness::Frame f(view->surface);
        EXPECT_GT(f.Count(kEven) + f.Count(kOdd), 0);
    }
    ASSERT_EQ(Look(0.0, 0.0, 20.5f).level, 20.5f);
    DrawFrame(layer);
    drawharness::Frame f(view->surface);
    EXPECT_EQ(f.Count(kEven) + f.Count(kOdd), 0);
}

TEST_F(SDKTileLayerView, PoolLimitFollowsTheViewAndShownRecordsStay) {
    CSDKTileLayer* layer = Tiles();
    ASSERT_NE(layer, nullptr);
    struct Case {
        int cols, rows, limit;
    };
    for (const Case& c : {Case{15, 10, 200}, Case{6, 10, 120}}) {
        CMapStatus s = Box(0, 0, 256 * c.cols, 256 * c.rows, 18.0f);
        ASSERT_EQ(layer->Req(s), 1);
        EXPECT_EQ(layer->PoolLimit(), c.limit) << c.cols * c.rows << " ids";
        DrawFrame(layer);
        EXPECT_EQ(layer->Req(s), 0) << "an unchanged view loads nothing";
        EXPECT_EQ(layer->PoolLimit(), c.limit);
    }
    // Three views of 60 tiles each: the first shown, so its records stay
    // although the pool goes past its limit of 120.
    CSDKTileLayer* shown = Tiles();
    CMapStatus a = Box(0, 0, 256 * 6, 256 * 10, 18.0f);
    ASSERT_EQ(shown->Req(a), 1);
    DrawFrame(shown);
    for (int k = 1; k <= 2; ++k) {
        // No frame takes the ready buffer in: the first view stays shown.
        shown->DataControl().CancelSwap();
        CMapStatus next = Box(256 * 6 * k + 256 * 10, 0, 256 * 6 * (k + 1) + 256 * 10, 256 * 10, 18.0f);
        ASSERT_EQ(shown->Req(next), 1);
    }
    std::set<std::pair<int, int>> kept;
    {
        CVMutexLock lock(shown->DataControl().Mutex());
        for (int i = 0; i < shown->Pool().GetSize(); ++i)
            kept.emplace(shown->Pool()[i]->m_id.m_nCol, shown->Pool()[i]->m_id.m_nRow);
        EXPECT_GT(shown->Pool().GetSize(), shown->PoolLimit());
    }
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 10; ++y) EXPECT_TRUE(kept.count({x, y})) << x << "," << y;
}

TEST_F(SDKTileLayerView, TilesAcrossTheWorldEdgeAreDrawnShifted) {
    constexpr int kWorld = CSDKTileLayer::kWorldWidth;
    struct Case {
        int col;  // of the tile, level 18
    };
    for (const Case& c : {Case{-78270}, Case{78270}}) {
        CSDKTileLayer* layer = Tiles();
        ASSERT_NE(layer, nullptr);
        const int left = 256 * c.col;
        CMapStatus s = Box(left, 0, left + 256, 256, 18.0f);
        ASSERT_EQ(layer->Req(s), 1);
        const double seen = left + (left < 0 ? kWorld : -kWorld) + 128.0;
        Look(seen, 128.0, 18.0f);
        DrawFrame(layer);
        drawharness::Frame f(view->surface);
        EXPECT_EQ(f.Local(512, 512), ParityColour(c.col, 0)) << c.col;
        EXPECT_EQ(f.Local(512 - 120, 512), ParityColour(c.col, 0)) << c.col;
    }
}

}  // namespace
}  // namespace applayer
