// The mock layer: host items parsed, requested through the data callback and
// drawn as plain coloured squares and one-pixel segments.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "app/map/basemap/vmap/vcarextensionlayer/MockLayer.h"
#include "carextlayer_fixture.h"

namespace carextlayertest {
namespace {

constexpr double kRedOpaque = 4278190335.0;  // 0xFF0000FF
constexpr double kGreenOpaque = 4278255360.0;  // 0xFF00FF00

CVArray<double> Doubles(const std::vector<double>& v) {
    CVArray<double> a;
    for (double d : v) a.Add(d);
    return a;
}

CVBundle MockReply(std::initializer_list<std::pair<const char*, std::vector<double>>> lists) {
    CVBundle b;
    for (const auto& l : lists) b.SetDoubleArray(CVString(l.first), Doubles(l.second));
    return b;
}

}  // namespace

TEST(MockData, ListsAreReadWholeOrSkipped) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        CVBundle reply;
        int ps, ls, sps, sls;
    } cases[] = {
        {"one of each", MockReply({{"ps", {1, 2, 3, kRedOpaque, 5}}, {"ls", {1, 2, 3, 4, 0, 1}},
                                   {"sps", {50, 50, kRedOpaque, 10}}, {"sls", {0, 0, 9, 9, 0, 1}}}),
         1, 1, 1, 1},
        {"a 7-value ps is skipped, the rest read", MockReply({{"ps", {1, 2, 3, 4, 5, 6, 7}}, {"sls", {0, 0, 9, 9, 0, 1}}}),
         0, 0, 0, 1},
        {"NaN and 1e300 skip their item only",
         MockReply({{"sps", {nan, 50, kRedOpaque, 10, 1e300, 5, 0, 1, 7, 8, 0, 2}},
                    {"ps", {1, 2, 3, 1e20, 5, 1.9, 2, 3, 4, 5}}}),
         1, 0, 1, 0},
        {"empty and missing arrays", MockReply({{"ls", {}}}), 0, 0, 0, 0},
    };
    for (Case& c : cases) {
        MockLayerData d;
        d.SetData(c.reply);
        EXPECT_EQ(c.ps, d.worldPoints.GetSize()) << c.name;
        EXPECT_EQ(c.ls, d.worldLines.GetSize()) << c.name;
        EXPECT_EQ(c.sps, d.screenPoints.GetSize()) << c.name;
        EXPECT_EQ(c.sls, d.screenLines.GetSize()) << c.name;
    }
    // Values truncate toward zero; the colour keeps its top bit.
    MockLayerData d;
    CVBundle r = MockReply({{"ps", {-1.9, 2.9, 3, kRedOpaque, 5.5}}, {"sps", {7, 8, 0, 2}}});
    d.SetData(r);
    d.SetData(r);  // appended after what the lists hold
    ASSERT_EQ(2, d.worldPoints.GetSize());
    EXPECT_EQ(-1, d.worldPoints[0].shape.x);
    EXPECT_EQ(2, d.worldPoints[0].shape.y);
    EXPECT_EQ(0xFF0000FFu, d.worldPoints[0].colour);
    EXPECT_EQ(5, d.worldPoints[0].size);
    EXPECT_EQ(2, d.screenPoints.GetSize());
}

TEST(MockData, AListPastTheLimitIsRefusedAndReleaseFreesTheLists) {
    const long long start = CVMem::LiveBlocks();
    {
        MockLayerData d;
        std::vector<double> many;
        many.reserve(5000000);
        for (int i = 0; i < 1000000; ++i)
            for (double v : {1.0 * i, 2.0, 0.0, kRedOpaque, 4.0}) many.push_back(v);
        CVBundle r = MockReply({{"ps", many}, {"sps", {1, 2, kRedOpaque, 4}}});
        d.SetData(r);
        EXPECT_EQ(0, d.worldPoints.GetSize());
        EXPECT_EQ(1, d.screenPoints.GetSize());
        std::vector<double> limit(5 * MockLayerData::kMaxItems, 1.0);
        CVBundle atLimit = MockReply({{"ps", limit}});
        d.SetData(atLimit);
        EXPECT_EQ(MockLayerData::kMaxItems, d.worldPoints.GetSize());
        d.Release();
        EXPECT_EQ(0, d.worldPoints.GetSize());
    }
    EXPECT_EQ(start, CVMem::LiveBlocks());
}

class MockLayerTest : public CarExtLayerTest {
protected:
    MockLayer* MakeMock() { return Make<MockLayer>("", MockLayer::kClassId, MockLayer::kInterfaceId); }
    host::Image Load(MockLayer* l, const CVBundle& reply, CMapStatus& s) {
        Host().SetBundle(reply, reinterpret_cast<unsigned long>(l), 1);
        EXPECT_EQ(1, Request(l, s));
        return Frame(l, s);
    }
};

TEST_F(MockLayerTest, ScreenAndWorldItemsDrawWhereTheyStand) {
    MockLayer* l = MakeMock();
    ASSERT_NE(nullptr, l);
    CMapStatus s = At(18.0f);
    host::Image f = Load(l, MockReply({{"sps", {50, 50, kRedOpaque, 10}}}), s);
    Box red = Find(f, kRed);
    ASSERT_FALSE(red.Empty());
    EXPECT_EQ(10, red.right - red.left + 1);
    EXPECT_EQ(10, red.bottom - red.top + 1);
    EXPECT_NEAR(50.0, red.Cx(), 0.5);
    EXPECT_NEAR(50.0, red.Cy(), 0.5);
    // Twice the size at DPI 2, same centre.
    C()->SetDpiScale(2.0f);
    ASSERT_FLOAT_EQ(2.0f, engine->m_camera->getDpiScale());
    red = Find(Frame(l, s), kRed);
    EXPECT_EQ(20, red.right - red.left + 1);
    EXPECT_NEAR(50.0, red.Cy(), 0.5);
    C()->SetDpiScale(1.0f);
    // A world point at the centre stands at the screen centre; a segment is one pixel wide.
    f = Load(l,
             MockReply({{"ps", {kCx, kCy, 0, kRedOpaque, 8}}, {"sls", {20, 100, 120, 100, kGreenOpaque, 20}}}), s);
    red = Find(f, kRed);
    const _VPointF2 c = Screen(s, kCx, kCy);
    EXPECT_NEAR(c.x, red.Cx(), 1.0);
    EXPECT_NEAR(c.y, red.Cy(), 1.0);
    EXPECT_EQ(8, red.right - red.left + 1);
    const Box green = Find(f, kGreen);
    ASSERT_FALSE(green.Empty());
    EXPECT_EQ(green.top, green.bottom);
    EXPECT_NEAR(100, green.top, 1);
    EXPECT_NEAR(100, green.right - green.left + 1, 1);
}

TEST_F(MockLayerTest, BadListsSkipAndTheRestDraws) {
    MockLayer* l = MakeMock();
    ASSERT_NE(nullptr, l);
    CMapStatus s = At(18.0f);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A 7-value "ps" and NaN / 1e300 squares are skipped; the segment and
    // the good square are drawn; colour 0x00FF0000 is blue with alpha 0, drawn.
    host::Image f = Load(l,
                         MockReply({{"ps", {kCx, kCy, 0, kRedOpaque, 40, 1, 2}},
                                    {"sps", {nan, 50, kRedOpaque, 10, 1e300, 50, kRedOpaque, 10, 200, 200, 16711680.0, 10}},
                                    {"sls", {20, 100, 120, 100, kGreenOpaque, 1}}}),
                         s);
    EXPECT_TRUE(Find(f, kRed).Empty());
    EXPECT_FALSE(Find(f, kGreen).Empty());
    const Box blue = FindRgb(f, kBlue);
    ASSERT_FALSE(blue.Empty());
    EXPECT_NEAR(200.0, blue.Cx(), 0.5);
}

TEST_F(MockLayerTest, NoCallbackEmptiesAndShowKeepsTheItems) {
    MockLayer* l = MakeMock();
    ASSERT_NE(nullptr, l);
    CMapStatus s = At(18.0f);
    ASSERT_FALSE(Find(Load(l, MockReply({{"sps", {50, 50, kRedOpaque, 10}}}), s), kRed).Empty());
    l->Show(0);
    EXPECT_TRUE(Find(Frame(l, s), kRed).Empty());
    l->Show(1);
    EXPECT_FALSE(Find(Frame(l, s), kRed).Empty());  // no request between
    // A callback that fails, then none: each request empties the layer.
    Host().SetBundle(MockReply({{"sps", {50, 50, kRedOpaque, 10}}}), reinterpret_cast<unsigned long>(l), 0);
    EXPECT_EQ(1, Request(l, s));
    EXPECT_TRUE(Find(Frame(l, s), kRed).Empty());
    ASSERT_FALSE(Find(Load(l, MockReply({{"sps", {50, 50, kRedOpaque, 10}}}), s), kRed).Empty());
    l->SetDataCallBackFunc(nullptr);
    EXPECT_EQ(1, Request(l, s));
    EXPECT_TRUE(Find(Frame(l, s), kRed).Empty());
}

TEST_F(MockLayerTest, ClearLayerGivesTheMemoryBack) {
    MockLayer* l = MakeMock();
    ASSERT_NE(nullptr, l);
    CMapStatus s = At(18.0f);
    Host().SetBundle(MockReply({{"sps", {50, 50, kRedOpaque, 10}}}), reinterpret_cast<unsigned long>(l), 1);
    Frame(l, s);  // the pipeline and uniform buffers
    const long long start = CVMem::LiveBlocks();
    Request(l, s);
    ASSERT_FALSE(Find(Frame(l, s), kRed).Empty());
    Request(l, s);
    Frame(l, s);
    l->ClearLayer();
    EXPECT_EQ(start, CVMem::LiveBlocks());
    EXPECT_TRUE(Find(Frame(l, s), kRed).Empty());
}

TEST_F(MockLayerTest, FactoryAnswersItsInterfaceOnly) {
    VHRESULT st = V_S_OK;
    EXPECT_EQ(nullptr, MakeLayer<MockLayer>(MockLayer::kClassId, CCarExtensionLayer::kInterfaceId, &st));
    EXPECT_EQ(V_E_NOTIMPL, st);
    MockLayer* l = MakeMock();
    ASSERT_NE(nullptr, l);
    CVBundle out;
    CVPoint p(static_cast<int>(kCx), static_cast<int>(kCy));
    EXPECT_EQ(0, l->GetNearlyObjID(out, p, 50));
    EXPECT_TRUE(out.IsEmpty());
}

}  // namespace carextlayertest
