// The extension layer: its interface, request and clearing, frames drawn
// on the view's GL surface and the hit test against the shown lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/map/basemap/extension/ExtensionLayer.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "ext_fixture.h"
#include "vi/com/render/texture_renderer.h"

namespace exttest {
namespace {

constexpr uint32_t kMagenta = 0xFF00FFFFu;  // line style 208
constexpr uint32_t kGreen = 0x00FF00FFu;
constexpr uint32_t kBlue = 0x0000FFFFu;

// What the data callback hands over, and how often it was asked.
struct Feed {
    CVBundle bundle;
    int calls = 0;
    int answer = 1;
};
Feed g_feed;

int FeedCallback(CVBundle& out, unsigned long, void*&) {
    ++g_feed.calls;
    out = g_feed.bundle;
    return g_feed.answer;
}
int OtherCallback(CVBundle&, unsigned long, void*&) { return 0; }

// "{"type":2,"parts":[[...]]}" of map points (whole units, stored x100).
CVString GeoOf(int type, const std::vector<std::pair<double, double>>& pts) {
    CComplexPt geo;
    geo.SetType(type);
    for (const auto& p : pts)
        geo.AddPoint(0, _VPoint{static_cast<int>(p.first * 100.0), static_cast<int>(p.second * 100.0)});
    CVString text;
    CComplexPt::ComplexPtToJson(geo, text);
    return text;
}

class ExtLayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        layer = _tavmo_vi::VNew<CExtensionLayer>(1, __FILE__, __LINE__);
        layer->AddRef();
        g_feed = Feed();
        layer->SetDataCallBackFunc(&FeedCallback);
    }
    void TearDown() override {
        layer->SetMapControl(nullptr);
        layer->Release();
    }
    // Joins the layer to the world's view (engine, style, controller).
    World* Join() {
        World* w = World::Get();
        if (!w || !w->view) return nullptr;
        layer->SetMapControl(w->view);
        layer->AttachSytleMan(w->view->GetStyle());
        layer->SetRenderEngine(w->engine);
        return w;
    }
    int Request(CVBundle bundle, float level, double cx = 0, double cy = 0) {
        g_feed.bundle = std::move(bundle);
        layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        CMapStatus s = World::Status(cx, cy, level);
        return layer->Req(s);
    }
    CExtensionData* Shown() {
        return static_cast<CExtensionData*>(layer->DataControl().GetBufferData(DATA_SHOWN));
    }
    host::Image Frame(World* w, double cx, double cy, float level) {
        return w->Frame([&](CMapStatus&) {
            CMapStatus s = World::Status(cx, cy, level);
            layer->Draw(s, static_cast<DRAW_TYPE>(0));
        });
    }

    CExtensionLayer* layer = nullptr;
};

// A native bundle of the one element e.
CVBundle Dataset(const CVBundle& e) {
    CVArray<CVBundle> set;
    set.Add(e);
    CVBundle b;
    b.SetBundleArray(CVString("dataset"), set);
    return b;
}

// A guide line of style 208 across the view (native, as the walking layers write it).
CVBundle GuideLine(double cx, double cy) {
    CVBundle e;
    e.SetString(CVString("geo"), GeoOf(2, {{cx - 60, cy}, {cx + 60, cy}}));
    e.SetInt(CVString("nst"), 208);
    e.SetInt(CVString("fst"), 208);
    e.SetInt(CVString("ty"), 2);
    return Dataset(e);
}

// A square surface around (cx, cy), blue, green at levels 17-19.
CVBundle Surface(double cx, double cy, int carStatus = 0) {
    std::string escaped = "{\\\"type\\\":3,\\\"parts\\\":[[";
    const double ring[5][2] = {{-40, -40}, {40, -40}, {40, 40}, {-40, 40}, {-40, -40}};
    for (int i = 0; i < 5; ++i)
        escaped += (i ? "," : "") + std::to_string(static_cast<long long>((cx + ring[i][0]) * 100)) + "," +
                   std::to_string(static_cast<long long>((cy + ring[i][1]) * 100));
    escaped += "]]}";
    const std::string text = "{\"dataset\":[{\"geo\":\"" + escaped + "\",\"style\":{\"scolor\":" +
                             std::to_string(0xFFFF0000u) + ",\"width\":0},\"difflevel\":[{\"minl\":17,\"maxl\":19," +
                             "\"scolor\":" + std::to_string(0xFF00FF00u) + "}]}],\"mcar\":{\"id\":7,\"status\":" +
                             std::to_string(carStatus) + "}}";
    CVBundle b;
    b.SetString(CVString("render_json"), CVString(text.c_str()));
    return b;
}

TEST_F(ExtLayerTest, QueryInterfaceAnswersOnlyItsOwnId) {
    void* out = nullptr;
    const int refs = layer->AddRef() - 1;
    layer->Release();
    EXPECT_EQ(static_cast<VHRESULT>(0x80004001), layer->QueryInterface(CVString("tavmo_map_other_control"), &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(static_cast<VHRESULT>(0x80004001), layer->QueryInterface(CVString(CExtensionLayer::kInterfaceId), nullptr));
    EXPECT_EQ(refs + 1, layer->AddRef());
    layer->Release();
    ASSERT_EQ(_tavmo_vi::V_S_OK, layer->QueryInterface(CVString(CExtensionLayer::kInterfaceId), &out));
    EXPECT_EQ(static_cast<CBaseLayer*>(layer), out);
    layer->Release();
}

TEST_F(ExtLayerTest, FactoryMakesTheLayer) {
    void* out = nullptr;
    ASSERT_EQ(_tavmo_vi::V_S_OK, IVExtensionFactory::CreateInstance(CVString(CExtensionLayer::kInterfaceId), &out));
    auto* made = dynamic_cast<CExtensionLayer*>(static_cast<CBaseLayer*>(out));
    ASSERT_NE(nullptr, made);
    made->Release();
    EXPECT_EQ(static_cast<VHRESULT>(0x80004001), IVExtensionFactory::CreateInstance(CVString("x"), &out));
}

TEST_F(ExtLayerTest, NullCallbackKeepsTheOldOne) {
    layer->SetDataCallBackFunc(nullptr);
    EXPECT_EQ(1, Request(GuideLine(0, 0), 18.0f));
    EXPECT_EQ(1, g_feed.calls);
    layer->SetDataCallBackFunc(&OtherCallback);
    EXPECT_EQ(0, Request(GuideLine(0, 0), 18.0f));
    EXPECT_EQ(1, g_feed.calls);
}

TEST_F(ExtLayerTest, RequestSwapsOnlyWhatWasRead) {
    ASSERT_EQ(1, Request(Surface(0, 0), 15.0f));
    CMapStatus s = World::Status(0, 0, 15.0f);
    int wait = 0;
    layer->DataControl().GetShowData(s, wait);
    ASSERT_EQ(1, Shown()->Source().m_elements.GetSize());
    EXPECT_EQ(15.0f, layer->DataLevel());
    // A callback without data, and a text that does not parse: nothing changes.
    g_feed.answer = 0;
    EXPECT_EQ(0, Request(CVBundle(), 16.0f));
    g_feed.answer = 1;
    CVBundle bad;
    bad.SetString(CVString("render_json"), CVString("{\"dataset\":[{},"));
    EXPECT_EQ(0, Request(bad, 16.0f));
    EXPECT_EQ(0, layer->DataControl().GetSwapStatus());
    layer->DataControl().GetShowData(s, wait);
    EXPECT_EQ(1, Shown()->Source().m_elements.GetSize());
    EXPECT_EQ(15.0f, layer->DataLevel());
}

TEST_F(ExtLayerTest, ClearLayerForgetsHighlightAndLabels) {
    CollisionControl collision;
    layer->SetCollisionControl(&collision, 3);
    CMapStatus s = World::Status(0, 0, 18.0f);
    s.screenRect = CVRect(0, 0, kSize, kSize);
    const CVRect box(10, 10, 40, 40);
    ASSERT_GT(collision.ForceMask(box, 3, 1), 0);
    const int blocked = collision.CheckMask(s, box, 4, 1, 0);
    ASSERT_EQ(1, Request(GuideLine(0, 0), 18.0f));
    layer->ClearLayer();
    EXPECT_EQ(-1, layer->HighlightId());
    EXPECT_NE(blocked, collision.CheckMask(s, box, 4, 1, 0));
    EXPECT_EQ(0, layer->IsNeedLoadPrejudge(s));
    layer->SetCollisionControl(nullptr, 0);
}

TEST_F(ExtLayerTest, GuideLineShowsItsColourAlongTheSegmentOnly) {
    World* w = Join();
    ASSERT_NE(nullptr, w);
    ASSERT_EQ(1, Request(GuideLine(0, 0), 18.0f));
    const host::Image img = Frame(w, 0, 0, 18.0f);
    // The segment runs 60 px either side of the centre, on its row.
    const int c = kSize / 2;
    EXPECT_GT(Count(img, c - 58, c - 2, c + 58, c + 2, kMagenta), 300);
    EXPECT_EQ(0, Count(img, 0, 0, c - 68, kSize, kMagenta));
    EXPECT_EQ(0, Count(img, c + 68, 0, kSize, kSize, kMagenta));
    EXPECT_EQ(0, Count(img, 0, c + 12, kSize, kSize, kMagenta));
    EXPECT_EQ(0, Count(img, 0, 0, kSize, c - 12, kMagenta));
}

// A point element of three points with point style 320 (linetex.png, 8 x 8 green).
CVBundle Points(double cx, double cy) {
    CVBundle e;
    e.SetString(CVString("geo"), GeoOf(1, {{cx - 60, cy}, {cx, cy}, {cx + 60, cy}}));
    e.SetInt(CVString("nst"), 320);
    e.SetInt(CVString("ty"), 1);
    return Dataset(e);
}

TEST_F(ExtLayerTest, PointElementsDrawOneMarkPerPointUntilCleared) {
    World* w = Join();
    ASSERT_NE(nullptr, w);
    auto textures = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
    textures->Init(w->engine);
    layer->SetRenderers(nullptr, textures);
    // Marks are billboards: their size and spacing follow the camera, which
    // follows the view's own status (not the status handed to the layer), so
    // the view stands at level 18 (a map unit is a pixel) for this test.
    const CMapStatus before = w->view->GetMapStatus(0);
    CMapStatus view = before;
    view.level = 18.0f;
    w->view->SetMapStatus(view, 0, 0, 0);
    view = w->view->GetMapStatus(0);
    const double cx = view.centerX, cy = view.centerY;
    ASSERT_EQ(1, Request(Points(cx, cy), 18.0f, cx, cy));
    // Lines and surfaces only (draw type 1): no mark.
    const host::Image lines = w->Frame([&](CMapStatus&) {
        CMapStatus s = World::Status(cx, cy, 18.0f);
        layer->Draw(s, static_cast<DRAW_TYPE>(1));
    });
    EXPECT_EQ(0, Count(lines, 0, 0, kSize, kSize, kGreen));
    ASSERT_NE(nullptr, Shown());
    ASSERT_EQ(3u, Shown()->Marks().size());
    EXPECT_TRUE(Shown()->Marks()[0]->iconKey == CVString("linetex.png"));
    // Three 8 x 8 green squares on the middle row, 60 px apart.
    host::Image img = Frame(w, cx, cy, 18.0f);
    const int c = kSize / 2;
    for (int dx : {-60, 0, 60}) EXPECT_GE(Count(img, c + dx - 6, c - 6, c + dx + 6, c + 6, kGreen), 49) << dx;
    EXPECT_LE(Count(img, 0, 0, kSize, kSize, kGreen), 3 * 100);
    // Another centre moves them with the map.
    img = Frame(w, cx + 30, cy, 18.0f);
    EXPECT_GE(Count(img, c - 96, c - 6, c - 84, c + 6, kGreen), 49);
    EXPECT_EQ(0, Count(img, c + 54, c - 6, c + 66, c + 6, kGreen));
    layer->ClearLayer();
    img = Frame(w, cx, cy, 18.0f);
    EXPECT_EQ(0, Count(img, 0, 0, kSize, kSize, kGreen));
    layer->SetRenderers(nullptr, nullptr);
    CMapStatus restore = before;
    w->view->SetMapStatus(restore, 0, 0, 0);
}

TEST_F(ExtLayerTest, SurfaceTakesItsLevelColourThenClears) {
    World* w = Join();
    ASSERT_NE(nullptr, w);
    ASSERT_EQ(1, Request(Surface(0, 0), 18.0f));
    host::Image img = Frame(w, 0, 0, 18.0f);
    // 80 px square around the centre at 18, a quarter of that at 16.
    const int c = kSize / 2;
    EXPECT_GT(Count(img, c - 28, c - 28, c + 28, c + 28, kGreen), 2500);
    EXPECT_EQ(0, Count(img, 0, 0, c - 48, kSize, kGreen));
    // Level 16 lies outside the entry: the surface's own colour.
    img = Frame(w, 0, 0, 16.0f);
    EXPECT_EQ(0, Count(img, 0, 0, kSize, kSize, kGreen));
    EXPECT_GT(Count(img, c - 8, c - 8, c + 8, c + 8, kBlue), 200);
    ASSERT_EQ(1, Request(GuideLine(0, 0), 18.0f));
    Frame(w, 0, 0, 18.0f);
    layer->ClearLayer();
    img = Frame(w, 0, 0, 18.0f);
    EXPECT_EQ(0, Count(img, 0, 0, kSize, kSize, kGreen));
    EXPECT_EQ(0, Count(img, 0, 0, kSize, kSize, kMagenta));
}

TEST_F(ExtLayerTest, LevelChangeRebuildsFromTheShownData) {
    World* w = Join();
    ASSERT_NE(nullptr, w);
    ASSERT_EQ(1, Request(Surface(0, 0), 15.0f));
    Frame(w, 0, 0, 15.0f);
    EXPECT_EQ(15, Shown()->SmoothLevel());
    const host::Image img = Frame(w, 0, 0, 17.0f);
    EXPECT_EQ(17, Shown()->SmoothLevel());
    EXPECT_GT(Count(img, 0, 0, kSize, kSize, kGreen), 100);
}

// Two plain lines end to end, drawn with the smoothing texture so that they
// go into one run of the line object: equal widths continue the run, other
// widths start a new one of their own width.
TEST_F(ExtLayerTest, EqualWidthsConnectAndOtherWidthsStartAnew) {
    World* w = Join();
    ASSERT_NE(nullptr, w);
    auto line = [](int x0, int x1, int width) {
        return "{\"geo\":\"{\\\"type\\\":2,\\\"parts\\\":[[" + std::to_string(x0) + ",0," + std::to_string(x1) +
               ",0]]}\",\"style\":{\"width\":" + std::to_string(width) + ",\"smooth\":1},\"cancelSmooth\":1}";
    };
    // Per run of the line object: the widest distance of its vertices from
    // the line (y = 0).
    auto runs = [&](int first, int second) {
        const std::string text = "{\"dataset\":[" + line(0, 20000, first) + "," + line(20000, 40000, second) + "]}";
        CVBundle b;
        b.SetString(CVString("render_json"), CVString(text.c_str()));
        EXPECT_EQ(1, Request(b, 18.0f));
        CMapStatus s = World::Status(0, 0, 18.0f);
        int wait = 0;
        layer->DataControl().GetShowData(s, wait);
        std::vector<float> widths;
        if (!Shown() || Shown()->LineObjects().GetSize() != 1) return widths;
        for (const auto& batch : Shown()->LineObjects()[0]->Strips().Batches()) {
            for (const ExtIndexRange& r : batch.ranges) {
                float most = 0.0f;
                for (int i = r.localStart; i < r.localStart + r.count; ++i)
                    most = std::max(most, std::fabs(batch.arrays.vertices[batch.arrays.indices[i]].y));
                widths.push_back(most);
            }
        }
        return widths;
    };
    const std::vector<float> same = runs(6, 6);
    ASSERT_EQ(1u, same.size()) << "6 and 6: one run";
    EXPECT_GT(same[0], 0.0f);
    const std::vector<float> other = runs(6, 8);
    ASSERT_EQ(2u, other.size()) << "6 and 8: the second starts anew";
    EXPECT_NEAR(same[0], other[0], same[0] * 0.02f);
    EXPECT_NEAR(8.0f / 6.0f, other[1] / other[0], 0.03f);
}

TEST_F(ExtLayerTest, HitTestMeasuresTheTapAgainstShownLines) {
    World* w = Join();
    ASSERT_NE(nullptr, w);
    CMapStatus view = w->view->GetMapStatus(0);
    view.level = 18.0f;
    w->view->SetMapStatus(view, 0, 0, 0);
    view = w->view->GetMapStatus(0);
    const double cx = view.centerX, cy = view.centerY;
    // A line through the centre, with the car status of its bundle.
    auto line = [&](int carStatus) {
        std::string text = "{\"dataset\":[{\"path\":[0,0,0,0,0," + std::to_string(static_cast<long long>(cx) - 50) +
                           "," + std::to_string(static_cast<long long>(cy)) +
                           ",100,0],\"nst\":171,\"cancelSmooth\":1}],\"mcar\":{\"status\":" +
                           std::to_string(carStatus) + "}}";
        CVBundle b;
        b.SetString(CVString("render_json"), CVString(text.c_str()));
        return b;
    };
    layer->SetClickable(1);
    ASSERT_EQ(1, Request(line(0), 18.0f, cx, cy));
    w->view->Draw();  // the camera of this status
    Frame(w, cx, cy, 18.0f);
    CVBundle result;
    CVPoint mid(static_cast<int>(cx), static_cast<int>(cy));
    EXPECT_EQ(0, layer->GetNearlyObjID(result, mid, 20));

    ASSERT_EQ(1, Request(line(1), 18.0f, cx, cy));
    Frame(w, cx, cy, 18.0f);
    ASSERT_EQ(1, layer->GetNearlyObjID(result, mid, 20));
    ASSERT_NE(nullptr, result.GetBundle(CVString("mcar")));
    EXPECT_EQ(0, result.GetBundle(CVString("mcar"))->GetInt(CVString("dis")));
    // Away from the midpoint: the distance to the segment.
    CVPoint near(static_cast<int>(cx) + 40, static_cast<int>(cy) + 5);
    ASSERT_EQ(1, layer->GetNearlyObjID(result, near, 20));
    EXPECT_NEAR(5, result.GetBundle(CVString("mcar"))->GetInt(CVString("dis")), 1);
    CVPoint far(static_cast<int>(cx) + 20, static_cast<int>(cy) + 60);
    EXPECT_EQ(0, layer->GetNearlyObjID(result, far, 20));
    layer->SetClickable(0);
    EXPECT_EQ(0, layer->GetNearlyObjID(result, mid, 20));
}

}  // namespace
}  // namespace exttest
