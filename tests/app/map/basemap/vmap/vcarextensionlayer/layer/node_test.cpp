// The route node layer: user images by key switch and way-point index, the
// style icons (small-map ones too), the delete marker and the focused node.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "app/map/basemap/vmap/vcarextensionlayer/CarNaviNodeLayer.h"
#include "carextlayer_fixture.h"

namespace carextlayertest {
namespace {

constexpr int kWayStyle = 380, kFocusStyle = 381;
constexpr uint32_t kCyan = 0x00FFFFFFu, kMagenta = 0xFF00FFFFu, kOrange = 0xFF8000FFu;
// The user images' colours, in store order.
constexpr uint32_t kUser[4] = {0x800000FFu, 0x008000FFu, 0x000080FFu, 0x808000FFu};

NaviDIYImageManager* Store() { return NaviDIYImageManager::getInstance(); }

std::vector<unsigned char> Png(int w, int h, uint32_t colour) {
    const std::string path = W().dir + "/node_user.png";
    WriteSolid(path, w, h, colour);
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// (Read at run time: the keys are statics of another file.)
std::vector<CVString> NodeKeys() {
    return {NaviDIYImageManager::STARTPOINTKEY, NaviDIYImageManager::DESTPOINTKEY, NaviDIYImageManager::WAYPOINTKEY,
            NaviDIYImageManager::WAYPOINTPASSEDKEY};
}

}  // namespace

class NodeLayerTest : public CarExtLayerTest {
protected:
    static void SetUpTestSuite() {
        CarExtLayerTest::SetUpTestSuite();
        static bool done = false;
        if (done) return;
        done = true;
        navilabel::LabelStyle& s = *W().style;
        const std::string& d = W().dir;
        WriteSolid(d + "/nstart.png", 16, 16, kGreen);
        WriteSolid(d + "/ndest.png", 20, 20, kBlue);
        WriteSolid(d + "/nmini.png", 12, 12, kYellow);
        WriteSolid(d + "/nway.png", 14, 14, kCyan);
        WriteSolid(d + "/nfocus.png", 18, 18, kOrange);
        WriteSolid(d + "/ndel.png", 10, 10, kMagenta);
        s.AddPoint(375, "nstart.png");
        s.AddPoint(266, "nstart.png");
        s.AddPoint(370, "ndest.png");
        s.AddPoint(609, "nmini.png");
        s.AddPoint(658, "nmini.png");
        s.AddPoint(kWayStyle, "nway.png");
        s.AddPoint(kFocusStyle, "nfocus.png");
        s.AddPoint(CCarNaviNodeLayer::kDeleteMarkerStyle, "ndel.png");
    }
    void TearDown() override {
        for (const CVString& k : NodeKeys()) {
            Store()->ClearImageSource(k);
            Store()->SetImageFlag(k, 0);
        }
        Store()->SetWayPointIndices({});
        CarExtLayerTest::TearDown();
    }
    CCarNaviNodeLayer* MakeNodes(bool mini = false) {
        return Make<CCarNaviNodeLayer>("", mini ? CCarNaviNodeLayer::kMiniClassId : CCarNaviNodeLayer::kClassId,
                                       mini ? CCarNaviNodeLayer::kMiniInterfaceId : CCarNaviNodeLayer::kInterfaceId);
    }
    static void AddUserImages(const CVString& key, int n) {
        for (int i = 0; i < n; ++i) {
            std::vector<unsigned char> png = Png(16, 16, kUser[i]);
            ASSERT_EQ(1, Store()->SetImageSource(1, 1, png.data(), static_cast<unsigned>(png.size()), 1, key));
        }
    }
    static Entry Way(int in, double dx = 0, double dy = 0) { return Point(in, dx, dy, kWayStyle, 1240); }
    // The colour drawn at the centre of the box of colour c, if any.
    static bool Shows(const host::Image& f, uint32_t c) { return !FindRgb(f, c).Empty(); }
};

TEST_F(NodeLayerTest, WayPointsTakeTheUserImageOfTheirIndex) {
    CCarNaviNodeLayer* l = MakeNodes();
    ASSERT_NE(nullptr, l);
    CMapStatus s = At(18.0f);
    Load(l, Reply({Way(2), Way(3, 60, 0)}), s);
    // Without the switch no icon, not even the style's.
    host::Image f = Frame(l, s);
    EXPECT_FALSE(Shows(f, kCyan));
    Store()->SetImageFlag(NaviDIYImageManager::WAYPOINTKEY, 1);
    EXPECT_TRUE(Shows(Frame(l, s), kCyan)) << "switched on, no user images: the style icon";
    AddUserImages(NaviDIYImageManager::WAYPOINTKEY, 4);
    Store()->SetWayPointIndices({0, 3});
    f = Frame(l, s);
    const Box third = FindRgb(f, kUser[3]);
    ASSERT_FALSE(third.Empty());
    const _VPointF2 c = Screen(s, kCx, kCy);
    EXPECT_NEAR(c.x, third.Cx(), 1.0);
    EXPECT_NEAR(c.y, third.Cy(), 1.0);
    EXPECT_NE(nullptr, l->GetImageFromGroup(CVString("diy_icon_way_3")));
    // "in" 3 has no index: the first image under the plain key.
    const Box first = FindRgb(f, kUser[0]);
    ASSERT_FALSE(first.Empty());
    EXPECT_NEAR(Screen(s, kCx + 60, kCy).x, first.Cx(), 1.0);
    EXPECT_NE(nullptr, l->GetImageFromGroup(CVString("diy_icon_way")));
    EXPECT_FALSE(Shows(f, kCyan));
}

TEST_F(NodeLayerTest, IndicesOutsideTheImagesFallBackToTheFirst) {
    CCarNaviNodeLayer* l = MakeNodes();
    ASSERT_NE(nullptr, l);
    CMapStatus s = At(18.0f);
    Store()->SetImageFlag(NaviDIYImageManager::WAYPOINTKEY, 1);
    AddUserImages(NaviDIYImageManager::WAYPOINTKEY, 2);
    Store()->SetWayPointIndices({-1, 99});
    Load(l, Reply({Way(1, -40, 0), Way(2, 40, 0)}), s);
    const host::Image f = Frame(l, s);
    EXPECT_EQ(2 * 16 * 16, FindRgb(f, kUser[0]).count);
    EXPECT_TRUE(FindRgb(f, kUser[1]).Empty());
    EXPECT_NE(nullptr, l->GetImageFromGroup(CVString("diy_icon_way_0")));
}

TEST_F(NodeLayerTest, AStartOfStyle375ShowsInModesTwoAndFiveOrInFullView) {
    CCarNaviNodeLayer* l = MakeNodes();
    ASSERT_NE(nullptr, l);
    Store()->SetImageFlag(NaviDIYImageManager::STARTPOINTKEY, 1);
    struct Case {
        int mode, fullView, word12;
        bool shown;
    } cases[] = {{1, 0, 0, false}, {2, 0, 0, true}, {5, 0, 0, true}, {1, 1, 0, true}, {1, 0, 1, true}, {0, 0, 0, false}};
    for (const Case& c : cases) {
        CNaviStatus words;
        words.words[3] = c.fullView;
        words.words[11] = c.word12;
        CMapStatus s = At(18.0f, c.mode, words);
        Load(l, Reply({Point(1, 0, 0, 375, 3)}), s);
        EXPECT_EQ(c.shown, Shows(Frame(l, s), kGreen)) << c.mode << " " << c.fullView << " " << c.word12;
        EXPECT_EQ(c.shown ? 1 : 0, l->IsFullDrawInScreenRect(s));
    }
}

TEST_F(NodeLayerTest, TheSmallMapLayerDrawsTheMinimapIcon) {
    CCarNaviNodeLayer* l = MakeNodes(true);
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(1, l->IsMinimap());
    Store()->SetImageFlag(NaviDIYImageManager::DESTPOINTKEY, 1);
    CNaviStatus words;
    words.words[0] = 1;
    CMapStatus s = At(18.0f, 2, words);
    Load(l, Reply({Point(1, 0, 0, 370, 3)}), s);
    const host::Image f = Frame(l, s);
    const Box mini = FindRgb(f, kYellow);
    ASSERT_FALSE(mini.Empty());
    EXPECT_EQ(12, mini.right - mini.left + 1);
    EXPECT_FALSE(Shows(f, kBlue));
    EXPECT_NE(nullptr, l->GetImageFromGroup(CVString("minimap_ndest.png")));
    // The main map's layer draws the own icon.
    CCarNaviNodeLayer* main = MakeNodes(false);
    ASSERT_NE(nullptr, main);
    EXPECT_EQ(0, main->IsMinimap());
    CMapStatus ms = At(18.0f, 2);
    Load(main, Reply({Point(1, 0, 0, 370, 3)}), ms);
    EXPECT_TRUE(Shows(Frame(main, ms), kBlue));
}

TEST_F(NodeLayerTest, AWayPointInModeOneHasTheDeleteMarkerBesideIt) {
    CCarNaviNodeLayer* l = MakeNodes();
    ASSERT_NE(nullptr, l);
    Store()->SetImageFlag(NaviDIYImageManager::WAYPOINTKEY, 1);
    CMapStatus s = At(18.0f, 1);
    Load(l, Reply({Way(1)}), s);
    host::Image f = Frame(l, s);
    const _VPointF2 c = Screen(s, kCx, kCy);
    // (The read-back alpha under a node's quad can be 0: colours are
    // matched on red, green and blue.)
    const Box way = FindRgb(f, kCyan), marker = FindRgb(f, kMagenta);
    ASSERT_FALSE(way.Empty());
    ASSERT_FALSE(marker.Empty());
    EXPECT_NEAR(c.x, way.Cx(), 1.0);
    EXPECT_NEAR(c.x + 25, marker.Cx(), 1.0);
    EXPECT_NEAR(c.y - 50, marker.Cy(), 1.0);
    // Not in mode 2; not over user way-point images.
    CMapStatus s2 = At(18.0f, 2);
    Load(l, Reply({Way(1)}), s2);
    EXPECT_FALSE(Shows(Frame(l, s2), kMagenta));
    AddUserImages(NaviDIYImageManager::WAYPOINTKEY, 1);
    Load(l, Reply({Way(1)}), s);
    f = Frame(l, s);
    EXPECT_FALSE(Shows(f, kMagenta));
    EXPECT_TRUE(Shows(f, kUser[0]));
}

TEST_F(NodeLayerTest, TheFocusedNodeIsDrawnLastWithItsFocusIcon) {
    CCarNaviNodeLayer* l = MakeNodes();
    ASSERT_NE(nullptr, l);
    Store()->SetImageFlag(NaviDIYImageManager::STARTPOINTKEY, 1);
    Store()->SetImageFlag(NaviDIYImageManager::DESTPOINTKEY, 1);
    CMapStatus s = At(18.0f, 2);
    Entry start = Point(1, 0, 0, 375, 3);
    start.fst = kFocusStyle;
    Load(l, Reply({start, Point(2, 0, 0, 370, 3)}), s);
    host::Image f = Frame(l, s);
    EXPECT_FALSE(Shows(f, kGreen));  // the destination covers it
    EXPECT_TRUE(Shows(f, kBlue));
    CVBundle out;
    l->SetFocus(1, 1, out);
    f = Frame(l, s);
    const Box focus = FindRgb(f, kOrange);
    ASSERT_FALSE(focus.Empty());
    EXPECT_EQ(18, focus.right - focus.left + 1);
    EXPECT_FALSE(Shows(f, kGreen)) << "drawn once, with its focus icon";
    // A dataset without points draws nothing.
    Entry line = Point(3, 0, 0, 0, 2);
    line.geo = LineGeo({{kCx, kCy}, {kCx + 10, kCy}});
    Load(l, Reply({line}), s);
    Frame(l, s);
    EXPECT_EQ(0, l->IsFullDrawInScreenRect(s));
}

}  // namespace carextlayertest
