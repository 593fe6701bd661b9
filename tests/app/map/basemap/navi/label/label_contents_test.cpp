// Composed labels: contents, spacings and margins in design units, label
// styles per direction, placement and rectangles, destruction, and the label
// manager's templates.
#include <gtest/gtest.h>

#include "label_support.h"
#include "support/vitest/jvm.h"
#include "support/vitest/text.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"

namespace navilabel {
namespace {

constexpr int kIcon = 10;       // a 20 x 10 icon
constexpr int kBubble = 20;     // a 50 x 20 background
constexpr int kStyle = 100;     // ox 10, oy 4, left 6, top 5, right 7, bottom 12
constexpr int kFont = 30;

class LabelContents : public LabelFixture {
protected:
    void SetUp() override {
        LabelFixture::SetUp();
        WriteSolid("icon.png", 20, 10, 0x00FF00FFu);
        WriteSolid("bubble.png", 50, 20, 0xFFFFFFFFu);
        style->AddPoint(kIcon, "icon.png");
        style->AddPoint(kBubble, "bubble.png");
        style->AddPoint(11, "missing.png");
        style->AddLabel(kStyle, kBubble, 0, 10, 4, 6, 5, 7, 12);
        tagMapDisFontStyle font;
        font.nKind = MAPDIS_FONT;
        font.nSize = 15;
        font.clrText = 0xFF0000FFu;
        style->fonts[kFont] = font;
    }

    CBoxLayout* Row(CLabel& label, int row) {
        CLayoutItem* item = label.GetLabelWidget()->layout()->itemAt(row - 1);
        return item ? dynamic_cast<CBoxLayout*>(item->layout()) : nullptr;
    }
};

TEST_F(LabelContents, IconSizesFollowDpiAndScale) {
    SetDpi(2.0f);
    LabelPtr label = NewLabel();
    ASSERT_EQ(1, label->AddIconContent(kIcon, 1, 1.5f));
    const _LabelContent& c = label->GetRows()[0][0];
    EXPECT_EQ(_LabelContent::kIcon, c.kind);
    EXPECT_EQ(0, c.resKey.Compare(CVString("icon.png")));
    EXPECT_EQ(60, c.widget->width());
    EXPECT_EQ(30, c.widget->height());

    const int before = Row(*label, 1)->sizeHint().cx;
    ASSERT_EQ(1, label->AddColumnSpacing(5, 1, 0));
    EXPECT_EQ(before + 10, Row(*label, 1)->sizeHint().cx);
    ASSERT_EQ(2, Row(*label, 1)->count());
}

TEST_F(LabelContents, RowSpacingReplacesTheRowMargins) {
    SetDpi(1.5f);
    LabelPtr label = NewLabel();
    ASSERT_EQ(1, label->AddIconContent(kIcon, 1));
    ASSERT_EQ(1, label->AddContentMargins(2, 2, 2, 2, 1, 0));
    int l, t, r, b;
    Row(*label, 1)->getContentsMargins(l, t, r, b);
    EXPECT_EQ(3, l);
    ASSERT_EQ(1, label->AddRowSpacing(3, 1));
    Row(*label, 1)->getContentsMargins(l, t, r, b);
    EXPECT_EQ(0, l);
    EXPECT_EQ(0, t);
    EXPECT_EQ(0, r);
    EXPECT_EQ(4, b) << "4.5 truncated";
    // Column 1 is the icon's widget; column 2 does not exist.
    ASSERT_EQ(1, label->AddContentMargins(1, 1, 1, 1, 1, 1));
    EXPECT_EQ(0, label->AddContentMargins(1, 1, 1, 1, 1, 2));
    EXPECT_EQ(0, label->AddContentMargins(1, 1, 1, 1, 2, 0)) << "rows are not made here";
}

TEST_F(LabelContents, RefusedContentsAddNothing) {
    LabelPtr label = NewLabel();
    tagMapDisFontStyle font = style->fonts[kFont];
    const long live = CVMem::LiveBlocks();
    struct Case {
        const char* what;
        int result;
    } cases[] = {
        {"empty text", label->AddTextContent(&font, CVString(), 1)},
        {"null style", label->AddTextContent(static_cast<tagMapDisFontStyle*>(nullptr), CVString("a"), 1)},
        {"row 0", label->AddTextContent(&font, CVString("a"), 0)},
        {"unknown font id", label->AddTextContent(999, CVString("a"), 1)},
        {"image without key", label->AddIconContent(std::make_shared<_tavmo_vi::VImage>(), CVString(), 1)},
        {"unknown point id", label->AddIconContent(999, 1)},
        {"missing image file", label->AddIconContent(11, 1)},
        {"row 3 before row 2", label->AddIconContent(kIcon, 3)},
        {"spacing at row -1", label->AddColumnSpacing(4, -1, 0)},
    };
    for (const Case& c : cases) EXPECT_EQ(0, c.result) << c.what;
    for (const auto& row : label->GetRows()) EXPECT_TRUE(row.empty());
    EXPECT_LE(label->GetLabelWidget()->layout()->count(), 1);
    EXPECT_LE(CVMem::LiveBlocks(), live + 3) << "at most the first row's layout stays";

    // A label without layer refuses everything that needs the engine.
    CLabel bare(nullptr, kLabelTypeDefault, nullptr, nullptr);
    EXPECT_EQ(0, bare.AddIconContent(kIcon, 1));
    EXPECT_EQ(0, bare.AddColumnSpacing(1, 1, 0));
    EXPECT_EQ(0, bare.AddLabelMargins(1, 1, 1, 1));
    EXPECT_EQ(0, bare.SetLabelStyle(kStyle, kLabelDirRightTop));
    EXPECT_EQ(1, bare.SetLabelStyle(0, kLabelDirNone)) << "a new label has that style already";
}

TEST_F(LabelContents, RowsAreMadeInOrder) {
    LabelPtr label = NewLabel();
    EXPECT_EQ(0, label->AddIconContent(kIcon, 2));
    ASSERT_EQ(1, label->AddIconContent(kIcon, 1));
    ASSERT_EQ(1, label->AddIconContent(kIcon, 2));
    EXPECT_EQ(0, label->AddIconContent(kIcon, 4));
    ASSERT_EQ(1, label->AddIconContent(kIcon, 3));
    EXPECT_EQ(3, label->GetLabelWidget()->layout()->count());
    ASSERT_EQ(3u, label->GetRows().size());
    label->SetMinSize(0, 0);
    CMapStatus s = Status();
    label->SetShowPos(AnchorAt(s, 256, 256));
    ASSERT_EQ(1, label->Update(s));
    EXPECT_EQ(20, label->GetLabelWidget()->width());
    EXPECT_EQ(30, label->GetLabelWidget()->height());
    EXPECT_EQ(20, label->GetRows()[2][0].widget->getPos().y);
}

TEST_F(LabelContents, ArrowOffsetIsMirroredByTheDirectionOfTheMoment) {
    SetDpi(2.0f);
    struct Case {
        LabelDirection direction;
        int x, y;
    } cases[] = {{kLabelDirLeftTop, 4, 6},
                 {kLabelDirRightTop, -4, 6},
                 {kLabelDirLeftBottom, 4, -6},
                 {kLabelDirRightBottom, -4, -6}};
    for (const Case& c : cases) {
        LabelPtr label = NewLabel();
        ASSERT_EQ(1, label->SetLabelStyle(kStyle, c.direction));
        label->SetArrowOffset(_VPoint{4, 6});
        EXPECT_EQ(c.x, label->GetArrowOffset().x) << c.direction;
        EXPECT_EQ(c.y, label->GetArrowOffset().y) << c.direction;
        ASSERT_EQ(1, label->SetLabelStyle(kStyle, kLabelDirRightBottom));
        EXPECT_EQ(c.x, label->GetArrowOffset().x) << "not mirrored again";
    }
}

TEST_F(LabelContents, TextsOfOneFontStyleShareOneGroupEntry) {
    ASSERT_NE(nullptr, vitest::StartEngineJvm()) << host::JvmError();
    _tavmo_vi::vi_map::Init_FontRenderer();
    ASSERT_TRUE(_tavmo_vi::vi_map::IsFontRendererBound());
    LabelPtr a = NewLabel();
    LabelPtr b = NewLabel();
    ASSERT_EQ(1, a->AddTextContent(kFont, CVString("Exit 4"), 1));
    ASSERT_EQ(1, b->AddTextContent(kFont, CVString("Exit 4"), 1));
    ASSERT_EQ(1, b->AddTextContent(kFont, CVString("Exit 5"), 1));
    const CVString& key = a->GetRows()[0][0].resKey;
    const tagMapDisFontStyle& font = style->fonts[kFont];
    EXPECT_EQ(0, key.Compare(font.GetKey(static_cast<const unsigned short*>(CVString("Exit 4")))));
    EXPECT_EQ(0, key.Compare(CVString("4_4278190335_0_0_15_0_0Exit 4")));
    EXPECT_EQ(0, key.Compare(b->GetRows()[0][0].resKey));
    ImageTextrueRes* entry = layer->GetImageFromGroup(key);
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(1, entry->refCount) << "the second label found the entry";
    EXPECT_NE(0, b->GetRows()[0][1].resKey.Compare(key));
    // 6 units of 9 pixels at size 15.
    EXPECT_EQ(54, a->GetRows()[0][0].widget->width());
}

// A text replaced in place takes the key and width a label made with the
// new text has; refused replacements change nothing.
TEST_F(LabelContents, TextReplacedInPlaceMatchesAFreshText) {
    ASSERT_NE(nullptr, vitest::StartEngineJvm()) << host::JvmError();
    _tavmo_vi::vi_map::Init_FontRenderer();
    ASSERT_TRUE(_tavmo_vi::vi_map::IsFontRendererBound());
    LabelPtr label = NewLabel();
    ASSERT_EQ(1, label->AddIconContent(kIcon, 1));
    ASSERT_EQ(1, label->AddTextContent(kFont, CVString("10"), 1));
    const _LabelContent& text = label->GetRows()[0][1];
    const CWidget* widget = text.widget;
    ASSERT_EQ(1, label->SetTextContent(1, 1, CVString("Exit 5")));
    LabelPtr fresh = NewLabel();
    ASSERT_EQ(1, fresh->AddTextContent(kFont, CVString("Exit 5"), 1));
    const _LabelContent& made = fresh->GetRows()[0][0];
    EXPECT_EQ(widget, text.widget);
    EXPECT_EQ("Exit 5", vitest::Utf8(text.text));
    EXPECT_EQ("Exit 5", vitest::Utf8(static_cast<const CTextWidget*>(text.widget)->text()));
    EXPECT_EQ(0, text.resKey.Compare(made.resKey));
    EXPECT_EQ(made.widget->width(), text.widget->width());
    EXPECT_EQ(made.widget->height(), text.widget->height());
    const struct {
        const char* what;
        int row, index;
        const char* text;
    } refused[] = {
        {"an icon", 1, 0, "9"}, {"past the row", 1, 2, "9"}, {"row 0", 0, 0, "9"},
        {"past the rows", 2, 0, "9"}, {"empty text", 1, 1, ""},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(0, label->SetTextContent(r.row, r.index, CVString(r.text))) << r.what;
        EXPECT_EQ("Exit 5", vitest::Utf8(text.text)) << r.what;
        EXPECT_EQ(0, text.resKey.Compare(made.resKey)) << r.what;
        EXPECT_EQ(made.widget->width(), text.widget->width()) << r.what;
    }
}

// The geometry entries of the four directions.
TEST_F(LabelContents, LayoutInfoMirrorsTheDescriptionPerDirection) {
    SetDpi(2.0f);
    style->AddLabel(101, kBubble, 1, 10, 4, 6, 5, 7, 12);
    style->AddLabel(102, kBubble, 0, 10, -4, 6, 5, 7, 12);
    struct Case {
        int id;
        LabelDirection d;
        _LayoutItem expected;
    } cases[] = {
        {kStyle, kLabelDirRightTop, {0, 0, -20, 8, 12, 10, 14, 24}},
        {kStyle, kLabelDirLeftTop, {0, 0, 20, 8, 14, 10, 12, 24}},
        {kStyle, kLabelDirLeftBottom, {0, 0, 20, -8, 14, 24, 12, 10}},
        {kStyle, kLabelDirRightBottom, {0, 0, -20, -8, 12, 24, 14, 10}},
        {101, kLabelDirRightTop, {0, 0, -20, 8, 12, 24, 14, 10}},
        {102, kLabelDirLeftBottom, {0, 0, 20, -8, 14, 24, 12, 10}},
        {102, kLabelDirRightBottom, {0, 0, -20, -8, 12, 24, 14, 10}},
    };
    for (const Case& c : cases) {
        LabelPtr label = NewLabel();
        ASSERT_EQ(1, label->SetLabelStyle(c.id, c.d)) << c.id;
        const _LayoutInfo& info = label->GetLayoutInformation();
        EXPECT_EQ(c.id, info.styleId);
        EXPECT_EQ(kBubble, info.pointStyleId);
        EXPECT_TRUE(info.items.at(c.d) == c.expected) << c.id << " direction " << c.d;
        int l, t, r, b;
        label->GetLabelWidget()->contentsMargins(l, t, r, b);
        EXPECT_EQ(c.expected.marginLeft, l);
        EXPECT_EQ(c.expected.marginBottom, b);
    }
}

TEST_F(LabelContents, StylesApplyOnceAndFailuresKeepTheLabel) {
    SetDpi(2.0f);
    LabelPtr label = NewLabel();
    ASSERT_EQ(1, label->SetLabelStyle(kStyle, kLabelDirRightTop));
    EXPECT_EQ(1, style->labelQueries);
    EXPECT_EQ(100, label->GetLabelWidget()->width()) << "the background's 50 x 2";
    EXPECT_EQ(40, label->GetLabelWidget()->height());
    ASSERT_EQ(1, label->SetLabelStyle(kStyle, kLabelDirRightTop));
    ASSERT_EQ(1, label->SetLabelStyle(kStyle, kLabelDirLeftBottom));
    EXPECT_EQ(1, style->labelQueries) << "the held style id is not read again";
    EXPECT_EQ(kLabelDirLeftBottom, label->GetDirection());
    EXPECT_EQ(0, label->GetBackground().resKey.Compare(CVString("bubble.png")));

    EXPECT_EQ(0, label->SetLabelStyle(555, kLabelDirLeftTop));
    EXPECT_EQ(kLabelDirLeftBottom, label->GetDirection());
    EXPECT_EQ(kStyle, label->GetAppliedStyleId());

    // A description whose background cannot be loaded.
    style->AddLabel(103, 11, 0, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(0, label->SetLabelStyle(103, kLabelDirLeftTop));
    EXPECT_EQ(kStyle, label->GetAppliedStyleId());
    EXPECT_EQ(kLabelDirLeftBottom, label->GetDirection());
    EXPECT_EQ(0, label->GetBackground().resKey.Compare(CVString("bubble.png")));

    // A plain point style: no arrow geometry.
    ASSERT_EQ(1, label->SetLabelPointStyle(kIcon, kLabelDirRightTop));
    EXPECT_EQ(0, label->GetLayoutInformation().arrowDir);
    EXPECT_TRUE(label->GetLayoutInformation().items.at(kLabelDirRightTop) == _LayoutItem());
    EXPECT_EQ(40, label->GetLabelWidget()->width());
    ASSERT_EQ(1, label->AddLabelMargins(1, 2, 3, 4));
    EXPECT_EQ(4, label->GetLayoutInformation().items.at(kLabelDirRightTop).marginTop);
    EXPECT_EQ(1, label->AddLabelTexture());
}

// Each edge of got within a pixel of want's.
void ExpectWithinAPixel(const CVRect& want, const CVRect& got) {
    EXPECT_NEAR(want.left, got.left, 1) << "left";
    EXPECT_NEAR(want.top, got.top, 1) << "top";
    EXPECT_NEAR(want.right, got.right, 1) << "right";
    EXPECT_NEAR(want.bottom, got.bottom, 1) << "bottom";
}

TEST_F(LabelContents, RectanglesAroundTheAnchor) {
    SetDpi(2.0f);
    style->AddLabel(104, kBubble, 0, 2, 2, 20, 20, 20, 20);
    CMapStatus s = Status();
    const _VPoint3 anchor = AnchorAt(s, 300, 200);
    const _VPointF2 p = Project(s, anchor);
    ASSERT_NEAR(300.0f, p.x, 0.01f);
    ASSERT_NEAR(200.0f, p.y, 0.01f);
    // The anchor may project a hair off whole pixels (299.999): rectangles
    // are compared within a pixel.

    LabelPtr label = NewLabel();
    label->SetShowPos(anchor);
    ASSERT_EQ(1, label->SetLabelStyle(kStyle, kLabelDirRightBottom));
    CVRect r = label->GetRect(s);
    ExpectWithinAPixel(CVRect(280, 192, 380, 232), r);
    ExpectWithinAPixel(CVRect(292, 216, 366, 222), label->GetContentRect(s));
    EXPECT_TRUE(label->GetArrowRect(s).IsRectNull()) << "offsets beyond the margins leave no arrow region";

    ASSERT_EQ(1, label->SetLabelStyle(kStyle, kLabelDirLeftTop));
    r = label->GetRect(s);
    EXPECT_NEAR(220, r.left, 1);
    EXPECT_NEAR(168, r.top, 1);

    ASSERT_EQ(1, label->SetLabelStyle(104, kLabelDirRightBottom));
    ExpectWithinAPixel(CVRect(296, 196, 396, 236), label->GetRect(s));
    ExpectWithinAPixel(CVRect(300, 200, 332, 232), label->GetArrowRect(s));
    ASSERT_EQ(1, label->SetLabelStyle(104, kLabelDirLeftTop));
    // x = 300 - 100 + 4, y = 200 - 40 + 4; the arrow corner ends at the anchor.
    ExpectWithinAPixel(CVRect(204, 164, 304, 204), label->GetRect(s));
    ExpectWithinAPixel(CVRect(268, 168, 300, 200), label->GetArrowRect(s));

    // Without a style the label sits at its offsets.
    LabelPtr plain = NewLabel();
    plain->SetShowPos(anchor);
    ASSERT_EQ(1, plain->AddIconContent(kIcon, 1));
    EXPECT_EQ(CVRect(0, 0, 40, 20), plain->GetRect(s));
    EXPECT_TRUE(plain->GetArrowRect(s).IsRectNull());
}

// One translator made for a status and handed to many labels gives each
// label the rectangles it makes through its own, in every view and
// direction; a translator without a camera gives none.
TEST_F(LabelContents, ASharedTranslatorGivesTheLabelsOwnRectangles) {
    SetDpi(2.0f);
    style->AddLabel(104, kBubble, 0, 2, 2, 20, 20, 20, 20);
    struct View {
        const char* name;
        float level, rotation, overlooking;
    };
    const View views[] = {{"flat", 18.0f, 0.0f, 0.0f},
                          {"turned", 17.5f, 30.0f, 0.0f},
                          {"tilted", 16.0f, 0.0f, 40.0f},
                          {"turned and tilted", 15.3f, -120.0f, 25.0f}};
    LabelPtr label = NewLabel();
    for (const View& v : views) {
        CMapStatus s = Status();
        s.level = v.level;
        s.rotation = v.rotation;
        s.overlooking = v.overlooking;
        label->SetShowPos(AnchorAt(s, 260, 230));
        CoordinateTranslator shared(s, engine);
        for (int styleId : {kStyle, 104})
            for (int dir = kLabelDirLeftTop; dir <= kLabelDirRightBottom; ++dir) {
                SCOPED_TRACE(testing::Message() << v.name << ", style " << styleId << ", direction " << dir);
                ASSERT_EQ(1, label->SetLabelStyle(styleId, static_cast<LabelDirection>(dir)));
                const CVRect own = label->GetRect(s);
                ASSERT_FALSE(own.IsRectNull());
                EXPECT_EQ(own, label->GetRect(s, shared));
                EXPECT_EQ(label->GetContentRect(s), label->GetContentRect(s, shared));
                EXPECT_EQ(label->GetArrowRect(s), label->GetArrowRect(s, shared));
            }
    }
    CMapStatus s = Status();
    CoordinateTranslator none(s, std::shared_ptr<_tavmo_vi::RenderEngine>());
    EXPECT_TRUE(label->GetRect(s, none).IsRectNull());
    EXPECT_TRUE(label->GetContentRect(s, none).IsRectNull());
    EXPECT_TRUE(label->GetArrowRect(s, none).IsRectNull());
}

TEST_F(LabelContents, NestedLabelsGoWithTheirHolder) {
    // The layer's group keeps its entries: make them first.
    ASSERT_EQ(1, NewLabel()->AddIconContent(kIcon, 1));
    const long live = CVMem::LiveBlocks();
    {
        LabelPtr holder = NewLabel();
        LabelPtr inner = NewLabel();
        ASSERT_EQ(1, inner->AddIconContent(kIcon, 1));
        ASSERT_EQ(1, inner->SetLabelPointStyle(kIcon, kLabelDirRightTop));
        ASSERT_EQ(1, holder->AddIconContent(kIcon, 1));
        ASSERT_EQ(1, holder->AddLabelContent(inner.release(), 1, 2.0f));
        ASSERT_EQ(1, holder->AddLabelContent(NewLabel().release(), 2));
        EXPECT_EQ(0, holder->AddLabelContent(nullptr, 1));
        EXPECT_EQ(0, holder->AddLabelContent(NewLabel().release(), 4)) << "refused, and freed";
        const _LabelContent& nested = holder->GetRows()[0][1];
        EXPECT_EQ(_LabelContent::kLabel, nested.kind);
        EXPECT_EQ(1, nested.label->IsNested());
        EXPECT_EQ(2.0f, nested.scale);
        CMapStatus s = Status();
        holder->SetShowPos(AnchorAt(s, 100, 100));
        ASSERT_EQ(1, holder->Update(s));
        // The nested label's widget has the size of its background (20 x 10)
        // and sits after the icon.
        EXPECT_EQ(20, nested.label->GetLabelWidget()->getPos().x);
        EXPECT_EQ(40, holder->GetLabelWidget()->width());
    }
    EXPECT_EQ(live, CVMem::LiveBlocks());
}

TEST_F(LabelContents, ManagerCachesTemplatesPerType) {
    SetDpi(2.0f);
    style->AddLabel(105, kBubble, 0, 10, -4, 6, 5, 7, 12);
    CLabelManager manager(layer);
    const LabelType other = static_cast<LabelType>(7);
    _LayoutInfo first = manager.GetLayoutItem(kLabelTypeDefault, 105);
    _LayoutInfo again = manager.GetLayoutItem(kLabelTypeDefault, 105);
    EXPECT_EQ(1, style->labelQueries);
    manager.GetLayoutItem(other, 105);
    EXPECT_EQ(2, style->labelQueries);
    EXPECT_EQ(105, again.styleId);
    struct Case {
        LabelDirection d;
        int oy;
    } cases[] = {{kLabelDirLeftTop, -8}, {kLabelDirRightTop, -8}, {kLabelDirLeftBottom, 8}, {kLabelDirRightBottom, 8}};
    for (const Case& c : cases) EXPECT_EQ(c.oy, first.items.at(c.d).offsetY) << c.d;
    // The label keeps a negative offset below the anchor.
    LabelPtr label = NewLabel();
    ASSERT_EQ(1, label->SetLabelStyle(105, kLabelDirRightBottom));
    EXPECT_EQ(-8, label->GetLayoutInformation().items.at(kLabelDirRightBottom).offsetY);

    // Unknown ids are not cached.
    EXPECT_EQ(-1, manager.GetLayoutItem(kLabelTypeDefault, 999).styleId);
    EXPECT_EQ(-1, manager.GetLayoutItem(kLabelTypeDefault, 999).styleId);
    EXPECT_EQ(5, style->labelQueries);

    CLabel* made = manager.CreateLabel(other, 0, kLabelDirNone);
    ASSERT_NE(nullptr, made);
    EXPECT_EQ(other, made->GetType());
    EXPECT_EQ(kLabelDirNone, made->GetDirection());
    EXPECT_EQ(_LabelContent::kNone, made->GetBackground().kind);
    _tavmo_vi::VDelete(made);
    CLabelManager none(nullptr);
    EXPECT_EQ(-1, none.GenerateLayoutItem(kLabelTypeDefault, 105).styleId);
}

}  // namespace
}  // namespace navilabel
