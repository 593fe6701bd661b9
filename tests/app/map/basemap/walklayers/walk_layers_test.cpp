// The walking layers: their factories, how each keeps, replaces, appends and
// clears what the walking logic hands it, the AR route's direction, guide
// boards, and frames of their data on the view's GL surface.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "../extension/ext_fixture.h"
#include "app/map/basemap/walklayers/WalkLayers.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VMem.h"

namespace exttest {
namespace {

constexpr uint32_t kRed = 0xFF0000FFu;  // line style 171
constexpr uint32_t kGreen = 0x00FF00FFu;  // point style 320

struct Feed {
    CVBundle bundle;
    int answer = 1;
};
Feed g_walkFeed;

int WalkFeed(CVBundle& out, unsigned long, void*&) {
    out = g_walkFeed.bundle;
    return g_walkFeed.answer;
}

CVString LineGeo(const std::vector<std::pair<double, double>>& pts) {
    CComplexPt geo;
    geo.SetType(2);
    for (const auto& p : pts)
        geo.AddPoint(0, _VPoint{static_cast<int>(std::lround(p.first * 100.0)), static_cast<int>(std::lround(p.second * 100.0))});
    CVString text;
    CComplexPt::ComplexPtToJson(geo, text);
    return text;
}

// A route element of style 171 through the points (map units).
CVBundle RouteLine(const std::vector<std::pair<double, double>>& pts, int in = 0) {
    CVBundle e;
    e.SetInt(CVString("ty"), 2);
    e.SetInt(CVString("nst"), 171);
    e.SetInt(CVString("fst"), 171);
    e.SetInt(CVString("in"), in);
    e.SetInt(CVString("of"), 0);
    e.SetString(CVString("geo"), LineGeo(pts));
    return e;
}

CVBundle Delivery(const std::vector<CVBundle>& elements, bool clear = false) {
    CVArray<CVBundle> set;
    for (const CVBundle& e : elements) set.Add(e);
    CVBundle b;
    b.SetBundleArray(CVString("dataset"), set);
    b.SetBool(CVString("dataupdate"), true);
    b.SetBool(CVString("cleardata"), clear);
    return b;
}

// The car keys alone, as a request without a rebuild sends them.
CVBundle CarOnly(int index, double x, double y) {
    CVBundle b;
    b.SetBool(CVString("dataupdate"), false);
    b.SetBool(CVString("cleardata"), false);
    b.SetInt(CVString("carindex"), index);
    b.SetDouble(CVString("carpos_x"), x);
    b.SetDouble(CVString("carpos_y"), y);
    return b;
}

using Factory = VHRESULT (*)(const CVString&, void**);
struct FactoryRow {
    const char* name;
    Factory factory;
    const char* iid;
};
const FactoryRow kFactories[] = {
    {"navigation", &IVNavigationFactory::CreateInstance, CZNavigationLayer::kInterfaceId},
    {"ar route", &IVWalkArRouteFactory::CreateInstance, CZWalkArRouteLayer::kInterfaceId},
    {"indoor", &IVWalkIndoorLayerFactory::CreateInstance, CZWalkIndoorLayer::kInterfaceId},
    {"track", &IVWalkTrackFactory::CreateInstance, CZWalkTrackLayer::kInterfaceId},
    {"walk navi", &IVWalkNaviLayerFactory::CreateInstance, CWalkNaviLayer::kInterfaceId},
    {"ar node", &IVWalkArNodeLayerFactory::CreateInstance, CWalkArNodeLayer::kInterfaceId},
};

CWalkExtensionLayer* Make(Factory factory, const char* iid) {
    void* out = nullptr;
    if (factory(CVString(iid), &out) != _tavmo_vi::V_S_OK || !out) return nullptr;
    return dynamic_cast<CWalkExtensionLayer*>(static_cast<CBaseLayer*>(out));
}

TEST(WalkLayerFactories, EachAnswersItsOwnIdAndNotImplementedForOthers) {
    for (const FactoryRow& row : kFactories) {
        SCOPED_TRACE(row.name);
        CWalkExtensionLayer* layer = Make(row.factory, row.iid);
        ASSERT_NE(nullptr, layer);
        void* again = nullptr;
        EXPECT_EQ(_tavmo_vi::V_S_OK, layer->QueryInterface(CVString(row.iid), &again));
        EXPECT_EQ(static_cast<CBaseLayer*>(layer), again);
        EXPECT_EQ(_tavmo_vi::V_E_NOTIMPL, layer->QueryInterface(CVString(CExtensionLayer::kInterfaceId), &again));
        layer->Release();
        layer->Release();
        for (const FactoryRow& other : kFactories) {
            if (&other == &row) continue;
            void* out = reinterpret_cast<void*>(0x1);
            EXPECT_EQ(_tavmo_vi::V_E_NOTIMPL, row.factory(CVString(other.iid), &out)) << other.iid;
            EXPECT_EQ(reinterpret_cast<void*>(0x1), out);
        }
        EXPECT_EQ(_tavmo_vi::V_E_NOTIMPL, row.factory(CVString("tavmo_map_vextensionlayer_control"), nullptr));
        EXPECT_EQ(_tavmo_vi::V_E_NOTIMPL, row.factory(CVString(row.iid), nullptr));
    }
}

TEST(WalkLayerFactories, OnlyTheArRouteLayerIsAnArRoute) {
    for (const FactoryRow& row : kFactories) {
        CWalkExtensionLayer* layer = Make(row.factory, row.iid);
        ASSERT_NE(nullptr, layer);
        CBaseLayer* base = layer;
        EXPECT_EQ(row.factory == &IVWalkArRouteFactory::CreateInstance,
                  dynamic_cast<IVWalkArRouteLayerInterface*>(base) != nullptr)
            << row.name;
        layer->Release();
    }
}

class WalkLayerData : public ::testing::Test {
protected:
    void SetUp() override { g_walkFeed = Feed(); }
    void TearDown() override {
        if (layer) {
            layer->SetMapControl(nullptr);
            layer->Release();
        }
    }
    void Use(Factory factory, const char* iid) {
        layer = Make(factory, iid);
        ASSERT_NE(nullptr, layer);
        layer->SetDataCallBackFunc(&WalkFeed);
    }
    int Request(CVBundle bundle, double cx = 0, double cy = 0, float level = 18.0f) {
        g_walkFeed.bundle = std::move(bundle);
        layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        CMapStatus s = World::Status(cx, cy, level);
        return layer->Req(s);
    }
    // The shown buffer once a pending swap is taken, as a draw takes it.
    CExtensionData* Shown() {
        CMapStatus s = World::Status(0, 0, 18.0f);
        int wait = 0;
        layer->DataControl().GetShowData(s, wait);
        return static_cast<CExtensionData*>(layer->DataControl().GetBufferData(DATA_SHOWN));
    }
    int ShownElements() {
        CExtensionData* d = Shown();
        return d ? d->Source().m_elements.GetSize() : -1;
    }
    World* Join() {
        World* w = World::Get();
        if (!w || !w->view) return nullptr;
        layer->SetMapControl(w->view);
        layer->AttachSytleMan(w->view->GetStyle());
        layer->SetRenderEngine(w->engine);
        return w;
    }
    host::Image Frame(World* w, double cx, double cy, float level) {
        return w->Frame([&](CMapStatus&) {
            CMapStatus s = World::Status(cx, cy, level);
            layer->Draw(s, static_cast<DRAW_TYPE>(0));
        });
    }

    CWalkExtensionLayer* layer = nullptr;
};

TEST_F(WalkLayerData, WithoutDatasetTheRouteStaysAndTheCarMoves) {
    Use(&IVNavigationFactory::CreateInstance, CZNavigationLayer::kInterfaceId);
    CVBundle first = Delivery({RouteLine({{0, 0}, {100, 0}, {100, 100}})});
    first.SetInt(CVString("carindex"), 0);
    first.SetDouble(CVString("carpos_x"), 0.0);
    first.SetDouble(CVString("carpos_y"), 0.0);
    first.SetBool(CVString("walk_is_ar"), false);
    ASSERT_EQ(1, Request(first));
    EXPECT_EQ(1, ShownElements());
    // Nothing to rebuild: the shown data are left alone.
    EXPECT_EQ(0, Request(CarOnly(1, 5000.0, 250.0)));
    EXPECT_EQ(1, ShownElements());
    const WalkLayerState s = layer->State();
    EXPECT_EQ(1, s.carIndex);
    EXPECT_TRUE(s.hasCar);
    EXPECT_DOUBLE_EQ(5000.0, s.carX);
    EXPECT_DOUBLE_EQ(250.0, s.carY);
    CVArray<CVBundle> kept;
    EXPECT_EQ(1, layer->KeptElements(kept));
    // A rebuilt route replaces the old one.
    ASSERT_EQ(1, Request(Delivery({RouteLine({{0, 0}, {50, 0}}), RouteLine({{50, 0}, {50, 50}}, 1)})));
    EXPECT_EQ(2, ShownElements());
}

TEST_F(WalkLayerData, ClearDataEmptiesFirstInEveryLayer) {
    for (const FactoryRow& row : kFactories) {
        if (row.factory == &IVWalkNaviLayerFactory::CreateInstance) continue;  // boards: below
        SCOPED_TRACE(row.name);
        g_walkFeed = Feed();
        Use(row.factory, row.iid);
        ASSERT_EQ(1, Request(Delivery({RouteLine({{0, 0}, {100, 0}})})));
        EXPECT_EQ(1, ShownElements());
        CVBundle clear = CarOnly(0, 0, 0);
        clear.SetBool(CVString("cleardata"), true);
        EXPECT_EQ(1, Request(clear));
        EXPECT_EQ(0, ShownElements());
        // Cleared and given anew in one bundle: only the new elements.
        ASSERT_EQ(1, Request(Delivery({RouteLine({{0, 0}, {100, 0}})})));
        ASSERT_EQ(1, Request(Delivery({RouteLine({{0, 50}, {100, 50}})}, true)));
        CVArray<CVBundle> kept;
        ASSERT_EQ(1, layer->KeptElements(kept));
        EXPECT_TRUE(*kept[0].GetString(CVString("geo")) == LineGeo({{0, 50}, {100, 50}}));
        layer->Release();
        layer = nullptr;
    }
}

TEST_F(WalkLayerData, TheTrackAppendsEachDeliveryAndAnEmptyOneChangesNothing) {
    Use(&IVWalkTrackFactory::CreateInstance, CZWalkTrackLayer::kInterfaceId);
    EXPECT_EQ(0, Request(Delivery({}, true)));  // the first request after a start: nothing to clear
    EXPECT_EQ(0, ShownElements());
    ASSERT_EQ(1, Request(Delivery({RouteLine({{0, 0}, {100, 0}})})));
    ASSERT_EQ(1, Request(Delivery({RouteLine({{100, 0}, {100, 100}})})));
    EXPECT_EQ(2, ShownElements());
    EXPECT_EQ(0, Request(Delivery({})));
    EXPECT_EQ(2, ShownElements());
    ASSERT_EQ(1, Request(Delivery({}, true)));
    EXPECT_EQ(0, ShownElements());
}

TEST_F(WalkLayerData, AKeptTrackIsBounded) {
    Use(&IVWalkTrackFactory::CreateInstance, CZWalkTrackLayer::kInterfaceId);
    std::vector<CVBundle> many(CWalkExtensionLayer::kMaxElements - 1, RouteLine({{0, 0}, {1, 0}}));
    ASSERT_EQ(1, Request(Delivery(many)));
    ASSERT_EQ(1, Request(Delivery({RouteLine({{0, 0}, {2, 0}}), RouteLine({{0, 0}, {3, 0}})})));
    CVArray<CVBundle> kept;
    EXPECT_EQ(CWalkExtensionLayer::kMaxElements, layer->KeptElements(kept));
    EXPECT_TRUE(*kept[kept.GetSize() - 1].GetString(CVString("geo")) == LineGeo({{0, 0}, {3, 0}}));
}

TEST_F(WalkLayerData, BadDeliveriesKeepWhatIsShown) {
    Use(&IVWalkArRouteFactory::CreateInstance, CZWalkArRouteLayer::kInterfaceId);
    ASSERT_EQ(1, Request(Delivery({RouteLine({{0, 0}, {100, 0}})})));
    CVBundle notArray = CarOnly(0, std::numeric_limits<double>::quiet_NaN(), 7.0);
    notArray.SetString(CVString("dataset"), CVString("[1,2]"));
    notArray.SetFloat(CVString("warlev"), std::numeric_limits<float>::infinity());
    EXPECT_EQ(0, Request(notArray));
    EXPECT_EQ(1, ShownElements());
    const WalkLayerState s = layer->State();
    EXPECT_FALSE(s.hasCar);  // a NaN position is not taken
    EXPECT_EQ(0.0f, s.arLevel);
    // The host answering "no data" leaves everything as it is.
    g_walkFeed.answer = 0;
    EXPECT_EQ(0, Request(Delivery({}, true)));
    EXPECT_EQ(1, ShownElements());
}

TEST_F(WalkLayerData, ALayerMadeAndFedGivesBackEveryBlock) {
    auto round = [&] {
        for (const FactoryRow& row : kFactories) {
            Use(row.factory, row.iid);
            Request(Delivery({RouteLine({{0, 0}, {100, 0}})}));
            Request(CarOnly(0, 1.0, 2.0));
            layer->Release();
            layer = nullptr;
        }
        g_walkFeed = Feed();
    };
    round();  // first-use allocations of the process
    const long before = _tavmo_vi::CVMem::LiveBlocks();
    round();
    EXPECT_EQ(before, _tavmo_vi::CVMem::LiveBlocks());
}

struct DirectionCase {
    const char* name;
    int carIndex;
    float bearing, length;
};

TEST_F(WalkLayerData, TheArDirectionIsTheSegmentAfterTheCarIndex) {
    Use(&IVWalkArRouteFactory::CreateInstance, CZWalkArRouteLayer::kInterfaceId);
    auto* ar = dynamic_cast<CZWalkArRouteLayer*>(layer);
    ASSERT_NE(nullptr, ar);
    float b = 1, l = 1, t = 1;
    ar->GetWalkARRouteDirection(b, l, t);
    EXPECT_EQ(0.0f, b + l + t) << "no route";
    // North 100, east 100, south-west to the start.
    ASSERT_EQ(1, Request(Delivery({RouteLine({{0, 0}, {0, 100}, {100, 100}, {0, 0}})})));
    const DirectionCase cases[] = {
        {"north", 0, 0.0f, 100.0f},
        {"east", 1, 90.0f, 100.0f},
        {"south-west", 2, 225.0f, 141.42136f},
        {"the last point", 3, 0.0f, 0.0f},
        {"beyond", 9, 0.0f, 0.0f},
        {"negative", -1, 0.0f, 0.0f},
    };
    for (const DirectionCase& c : cases) {
        Request(CarOnly(c.carIndex, 0, 0));
        b = l = t = -1;
        ar->GetWalkARRouteDirection(b, l, t);
        EXPECT_NEAR(c.bearing, b, 1e-3) << c.name;
        EXPECT_NEAR(c.length, l, 1e-3) << c.name;
        EXPECT_EQ(0.0f, t) << c.name;
    }
}

TEST_F(WalkLayerData, TheArLayerAnswersTheControllersDirectionQuery) {
    EXT_WORLD(w);
    Use(&IVWalkArRouteFactory::CreateInstance, CZWalkArRouteLayer::kInterfaceId);
    layer->SetTag(CVString("walkarroute"));
    layer->SetMapControl(w->view);
    ASSERT_EQ(1, Request(Delivery({RouteLine({{0, 0}, {100, 0}})})));
    Request(CarOnly(0, 0, 0));
    layer->AddRef();  // the view's reference
    ASSERT_EQ(1, w->view->AddLayerReq(layer, CVString("walkarroute"), 0));
    float a = 0, b = 0, c = -1;
    w->view->GetWalkARRouteDirection(reinterpret_cast<unsigned long>(static_cast<CBaseLayer*>(layer)), a, b, c);
    EXPECT_NEAR(90.0f, a, 1e-3);
    EXPECT_NEAR(100.0f, b, 1e-3);
    EXPECT_EQ(0.0f, c);
    // The view drops its reference on its run loop; the layer is not touched here again.
    w->view->RemoveLayer(reinterpret_cast<unsigned long>(static_cast<CBaseLayer*>(layer)));
    layer->Release();
    layer = nullptr;
}

TEST_F(WalkLayerData, TwoTrackDeliveriesDrawBothPieces) {
    Use(&IVWalkTrackFactory::CreateInstance, CZWalkTrackLayer::kInterfaceId);
    World* w = Join();
    ASSERT_NE(nullptr, w) << "world";
    // Two pieces 80 px apart at level 18 (a map unit is a pixel).
    ASSERT_EQ(1, Request(Delivery({RouteLine({{-60, 40}, {60, 40}})}, true)));
    ASSERT_EQ(1, Request(Delivery({RouteLine({{-60, -40}, {60, -40}})})));
    const host::Image img = Frame(w, 0, 0, 18.0f);
    const int c = kSize / 2;
    EXPECT_GT(Count(img, c - 50, c + 36, c + 50, c + 44, kRed), 200) << "first piece";
    EXPECT_GT(Count(img, c - 50, c - 44, c + 50, c - 36, kRed), 200) << "second piece";
    EXPECT_EQ(0, Count(img, c - 50, c - 20, c + 50, c + 20, kRed)) << "nothing between";
    layer->ClearLayer();
    EXPECT_EQ(0, Count(Frame(w, 0, 0, 18.0f), 0, 0, kSize, kSize, kRed));
}

// A guide board element as the guidance control writes it (positions in map units).
CVBundle Board(const char* text, const std::vector<double>& xs, const std::vector<double>& ys, int icon) {
    CVBundle e;
    e.SetInt(CVString("ty"), 61);
    e.SetString(CVString("tx"), CVString(text));
    CVArray<double> x, y;
    for (double v : xs) x.Add(v);
    for (double v : ys) y.Add(v);
    e.SetDoubleArray(CVString("x"), x);
    e.SetDoubleArray(CVString("y"), y);
    e.SetInt(CVString("bgresid"), icon);
    e.SetDouble(CVString("myposx"), 12.5);
    e.SetDouble(CVString("myposy"), 13.5);
    return e;
}

TEST_F(WalkLayerData, ABoardShowsItsIconAndTextAtEachPosition) {
    Use(&IVWalkNaviLayerFactory::CreateInstance, CWalkNaviLayer::kInterfaceId);
    World* w = Join();
    ASSERT_NE(nullptr, w) << "world";
    auto textures = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
    textures->Init(w->engine);
    layer->SetRenderers(nullptr, textures);
    // Marks follow the view's camera: the view stands at level 18.
    const CMapStatus before = w->view->GetMapStatus(0);
    CMapStatus view = before;
    view.level = 18.0f;
    w->view->SetMapStatus(view, 0, 0, 0);
    view = w->view->GetMapStatus(0);
    const double cx = view.centerX, cy = view.centerY;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    CVBundle other;
    other.SetInt(CVString("ty"), 2);  // not a board
    ASSERT_EQ(1, Request(Delivery({Board("Rue Grimaldi", {cx - 60, cx + 60, nan, 1e300}, {cy, cy, cy, cy}, 320),
                                   other}),
                         cx, cy));
    CExtensionData* shown = Shown();
    ASSERT_NE(nullptr, shown);
    ASSERT_EQ(2u, shown->Marks().size());
    for (size_t i = 0; i < 2; ++i) {
        const CPoiMarkObj& m = *shown->Marks()[i];
        EXPECT_TRUE(m.text == CVString("Rue Grimaldi")) << i;
        EXPECT_NEAR(i == 0 ? cx - 60 : cx + 60, m.x, 0.02) << i;
        EXPECT_NEAR(cy, m.y, 0.02) << i;
        EXPECT_EQ(320, m.styleId) << i;
    }
    const WalkLayerState s = layer->State();
    EXPECT_TRUE(s.hasMyPos);
    EXPECT_DOUBLE_EQ(12.5, s.myPosX);
    const host::Image img = Frame(w, cx, cy, 18.0f);
    const int c = kSize / 2;
    for (int dx : {-60, 60}) EXPECT_GE(Count(img, c + dx - 6, c - 6, c + dx + 6, c + 6, kGreen), 49) << dx;
    layer->ClearLayer();
    layer->SetRenderers(nullptr, nullptr);
    CMapStatus restore = before;
    w->view->SetMapStatus(restore, 0, 0, 0);
}

}  // namespace
}  // namespace exttest
