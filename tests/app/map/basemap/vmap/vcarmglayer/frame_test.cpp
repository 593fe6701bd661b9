// Frames of the overlay: plain and textured lines, an icon with its text,
// and which kinds each draw type draws.
#include "carmg_fixture.h"

namespace carmgtest {
namespace {

constexpr int kLineP = 50, kTexLineP = 51, kResLineP = 52, kIconTextP = 53, kGreenPoiP = 54, kLabelP = 55,
              kResTexP = 56, kNoStyleP = 57;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

class CarMGFrame : public CarMGTest {
protected:
    void SetUp() override {
        CarMGTest::SetUp();
        MGStyle& st = Style();
        if (st.fonts.count(7) == 0) {
            tagMapDisFontStyle white = st.fonts[kFont];
            white.clrText = 0xFFFFFFFFu;
            white.nSize = 20;
            st.fonts[7] = white;
        }
        st.SetPattern(kLineP, R"({"type":3,"line":50})");
        st.SetPattern(kTexLineP, R"({"type":3,"line":51})");
        st.SetPattern(kResLineP, R"({"type":3,"styline":70})");
        st.SetPattern(kResTexP, R"({"type":3,"styline":71})");
        st.SetPattern(kNoStyleP, R"({"type":3})");
        st.SetPattern(kIconTextP, R"({"type":1,"image":12,"font":7,"text":q`1`,"text-aligns":[4]})");
        st.SetPattern(kGreenPoiP, R"({"type":1,"image":5})");
        st.SetPattern(kLabelP, R"({"type":2,"backgrounds":[{"label":10,"aligns":[5]}],)"
                               R"("contents":[[{"type":2,"spacer":30}]]})");
    }
    static Element Of(int pattern, std::vector<double> points, std::vector<std::string> contents = {}) {
        Element e;
        e.pattern = pattern;
        e.points = std::move(points);
        e.contents = std::move(contents);
        return e;
    }
};

TEST_F(CarMGFrame, APlainLineAtDpiTwoIsARedBandSixteenPixelsWide) {
    C()->SetDpiScale(2.0f);
    CarMGLayer* l = Make();
    CMapStatus s = Status(18.0f);
    ASSERT_EQ(1, Load(l, Reply({Of(kLineP, Line(-100, 0, 100, 0))}), s));
    const host::Image f = Frame(l, s);
    const _VPointF2 a = Screen(s, kCx - 100, kCy), b = Screen(s, kCx + 100, kCy);
    const Box red = Find(f, kRed);
    ASSERT_FALSE(red.Empty());
    EXPECT_NEAR(16, red.Height(), 1);
    EXPECT_NEAR(a.y, (red.top + red.bottom + 1) / 2.0, 1.0);
    EXPECT_NEAR(a.x, red.left, 2.0);
    EXPECT_NEAR(b.x, red.right + 1, 2.0);
    // Along its points: the column at the middle is red across the band.
    const int mx = static_cast<int>((a.x + b.x) / 2);
    EXPECT_EQ(16, Find(f, kRed, mx, 0, mx + 1, kSize).count) << "one column";
}

TEST_F(CarMGFrame, TexturedLinesShowTheirTextureAndResourceLinesTheirColour) {
    CarMGLayer* l = Make();
    CMapStatus s = Status(18.0f);
    ASSERT_EQ(1, Load(l, Reply({Of(kTexLineP, Line(-150, 40, 150, 40)), Of(kResLineP, Line(-150, -40, 150, -40))}), s));
    ASSERT_EQ(2u, Built(l)->m_items.size());
    const host::Image f = Frame(l, s);
    const _VPointF2 top = Screen(s, kCx, kCy + 40), low = Screen(s, kCx, kCy - 40);
    const int ty = static_cast<int>(top.y), ly = static_cast<int>(low.y);
    const Box yellow = Find(f, kYellow, 0, ty - 12, kSize, ty + 12);
    const Box blue = Find(f, kBlue, 0, ty - 12, kSize, ty + 12);
    EXPECT_GT(yellow.count, 100) << "the texture's yellow half";
    EXPECT_GT(blue.count, 100) << "and its blue half";
    EXPECT_TRUE(Find(f, kRed).Empty());
    const Box green = Find(f, kGreen, 0, ly - 12, kSize, ly + 12);
    EXPECT_NEAR(6, green.Height(), 1) << "resource style: colour and width";
}

TEST_F(CarMGFrame, AResourceTextureShowsItsTextureAndALineWithoutStyleStaysUndrawn) {
    CarMGLayer* l = Make();
    CMapStatus s = Status(18.0f);
    ASSERT_EQ(1, Load(l, Reply({Of(kResTexP, Line(-150, 0, 150, 0)), Of(kNoStyleP, Line(-150, 80, 150, 80))}), s));
    ASSERT_EQ(2u, Built(l)->m_items.size());
    auto* bare = dynamic_cast<CarMGData::MGLineData*>(Built(l)->m_items[1]);
    ASSERT_NE(nullptr, bare);
    EXPECT_EQ(0u, bare->m_colour);
    EXPECT_EQ(0, bare->m_width);
    const host::Image f = Frame(l, s);
    const int y = static_cast<int>(Screen(s, kCx, kCy).y);
    EXPECT_GT(Find(f, kYellow, 0, y - 12, kSize, y + 12).count, 100);
    EXPECT_GT(Find(f, kBlue, 0, y - 12, kSize, y + 12).count, 100);
}

TEST_F(CarMGFrame, AnIconWithItsTextRightOfIt) {
    CarMGLayer* l = Make();
    CMapStatus s = Status(18.0f);
    ASSERT_EQ(1, Load(l, Reply({Of(kIconTextP, At(0, 0), {"MMM"})}), s));
    ASSERT_EQ(1u, Built(l)->m_items.size());
    const host::Image f = Frame(l, s);
    const _VPointF2 p = Screen(s, kCx, kCy);
    const Box red = Find(f, kRed);
    ASSERT_FALSE(red.Empty());
    EXPECT_NEAR(p.x, (red.left + red.right + 1) / 2.0, 1.0);
    EXPECT_NEAR(p.y, (red.top + red.bottom + 1) / 2.0, 1.0);
    EXPECT_NEAR(16, red.Width(), 1);
    const Box text = Find(f, kWhite);
    ASSERT_GT(text.count, 10) << "the text's glyphs";
    EXPECT_GE(text.left, red.right) << "right of the icon";
    EXPECT_NEAR(p.y, (text.top + text.bottom + 1) / 2.0, 6.0);
}

TEST_F(CarMGFrame, DrawTypeOneDrawsLinesOnlyAndTwoPoisAndLabels) {
    CarMGLayer* l = Make();
    CMapStatus s = Status(18.0f);
    ASSERT_EQ(1, Load(l, Reply({Of(kLineP, Line(-150, -100, 150, -100)), Of(kGreenPoiP, At(-80, 60)),
                                Of(kLabelP, At(80, 60))}),
                      s));
    ASSERT_EQ(3u, Built(l)->m_items.size());
    const struct {
        int type;
        bool line, poi, label;
    } cases[] = {{1, true, false, false}, {2, false, true, true}, {0, true, true, true}, {3, true, true, true}};
    for (const auto& c : cases) {
        const host::Image f = Frame(l, s, c.type);
        EXPECT_EQ(c.line, !Find(f, kRed).Empty()) << c.type;
        EXPECT_EQ(c.poi, !Find(f, kGreen).Empty()) << c.type;
        EXPECT_EQ(c.label, !Find(f, kWhite).Empty()) << c.type;
    }
}

TEST_F(CarMGFrame, AHiddenLayerDrawsNothing) {
    CarMGLayer* l = Make();
    CMapStatus s = Status(18.0f);
    ASSERT_EQ(1, Load(l, Reply({Of(kGreenPoiP, At(0, 0))}), s));
    ASSERT_FALSE(Find(Frame(l, s), kGreen).Empty());
    l->Show(0);
    EXPECT_TRUE(Find(Frame(l, s), kGreen).Empty());
    l->Show(1);
}

}  // namespace
}  // namespace carmgtest
