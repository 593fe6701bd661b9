// Box layouts and widgets: size hints, placement of rows and columns,
// widget sizing rules, invalidation up to the top widget, and ownership.
#include <gtest/gtest.h>

#include "app/map/basemap/navi/Layout.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

template <class T, class... A>
T* Make(A&&... args) {
    return _tavmo_vi::VNew<T>(1, __FILE__, __LINE__, std::forward<A>(args)...);
}

CWidget* Sized(int w, int h) {
    CWidget* widget = Make<CWidget>(static_cast<CWidget*>(nullptr));
    widget->setWidth(w);
    widget->setHeight(h);
    return widget;
}

void ExpectRect(const CVRect& r, int l, int t, int rr, int b) {
    EXPECT_EQ(l, r.left);
    EXPECT_EQ(t, r.top);
    EXPECT_EQ(rr, r.right);
    EXPECT_EQ(b, r.bottom);
}

TEST(BoxLayout, RowPacksItemsAtTheirHintsInsideItsMargins) {
    CHBoxLayout row;
    CWidget* a = Sized(40, 20);
    CWidget* b = Sized(30, 10);
    row.addWidget(a, kAlignLeftVCenter);
    row.addWidget(b, kAlignLeftVCenter);
    row.setMargin(2);
    EXPECT_EQ(2, row.margin());
    EXPECT_EQ(CVSize(74, 24), row.sizeHint());

    row.setGeometry(CVRect(0, 0, 74, 24));
    ExpectRect(row.itemAt(0)->geometry(), 2, 2, 42, 22);
    ExpectRect(row.itemAt(1)->geometry(), 42, 2, 72, 22);
    EXPECT_EQ(2, a->getPos().x);
    EXPECT_EQ(2, a->getPos().y);
    EXPECT_EQ(42, b->getPos().x);
    EXPECT_EQ(7, b->getPos().y);
    ExpectRect(b->geometry(), 42, 7, 72, 17);

    // The available width does not matter: items keep their full hints.
    row.setGeometry(CVRect(0, 0, 30, 24));
    ExpectRect(row.itemAt(1)->geometry(), 42, 2, 72, 22);
}

TEST(BoxLayout, CentredAlignmentCentresBothWays) {
    CHBoxLayout row;
    CWidget* w = Sized(10, 4);
    row.addWidget(w, kAlignCenter);
    CWidget* tall = Sized(6, 20);
    row.addWidget(tall, kAlignDefault);
    row.setGeometry(CVRect(0, 0, 100, 20));
    // The item is 10 wide (its hint), so centring moves it by 0 across and 8 down.
    EXPECT_EQ(0, w->getPos().x);
    EXPECT_EQ(8, w->getPos().y);
}

TEST(BoxLayout, EmptyBoxKeepsItsHintAndStaysDirty) {
    CVBoxLayout box;
    EXPECT_EQ(CVSize(0, 0), box.sizeHint());
    EXPECT_EQ(1, box.isDirty());
    box.setMargin(3);
    EXPECT_EQ(CVSize(0, 0), box.sizeHint()) << "no items: the cached hint stays";
    EXPECT_EQ(1, box.isDirty());
}

TEST(BoxLayout, SpacersAddAlongTheBoxOnly) {
    struct Case {
        bool vertical;
        CVSize expected;
    } cases[] = {{true, CVSize(40, 30)}, {false, CVSize(50, 20)}};
    for (const Case& c : cases) {
        CBoxLayout box(c.vertical ? CBoxLayout::TopToBottom : CBoxLayout::LeftToRight, nullptr);
        box.addWidget(Sized(40, 20), kAlignDefault);
        box.addSpacing(10);
        EXPECT_EQ(c.expected, box.sizeHint()) << c.vertical;
        ASSERT_NE(nullptr, box.itemAt(1)->spacerItem());
        EXPECT_EQ(nullptr, box.itemAt(1)->widget());
    }
}

TEST(BoxLayout, ColumnOfRowsGivesEachRowItsRectangle) {
    CVBoxLayout column;
    CHBoxLayout* first = Make<CHBoxLayout>();
    CHBoxLayout* second = Make<CHBoxLayout>();
    column.addLayout(first);
    column.insertLayout(-1, second);
    first->addWidget(Sized(40, 20), kAlignDefault);
    second->addWidget(Sized(10, 10), kAlignDefault);
    EXPECT_EQ(CVSize(40, 30), column.sizeHint());
    column.setGeometry(CVRect(5, 5, 45, 35));
    ExpectRect(first->geometry(), 5, 5, 45, 25);
    ExpectRect(second->geometry(), 5, 25, 45, 35);
    // A layout that has a parent already is not adopted twice.
    const int before = column.count();
    column.addLayout(first);
    EXPECT_EQ(before, column.count());
    EXPECT_EQ(nullptr, column.itemAt(-1));
    EXPECT_EQ(nullptr, column.itemAt(before));
}

TEST(BoxLayout, QGeomCalcIgnoresBadRangesAndPacksWithoutGaps) {
    std::vector<CLayoutStruct> chain(3);
    chain[0].sizeHint = 5;
    chain[1].sizeHint = 7;
    chain[2].sizeHint = 1;
    qGeomCalc(chain, 2, 2, 0, 100, -1);
    EXPECT_EQ(0, chain[2].done);
    qGeomCalc(chain, -1, 1, 0, 100, -1);
    EXPECT_EQ(0, chain[0].done);
    qGeomCalc(chain, 0, 3, 10, 0, -1);
    EXPECT_EQ(10, chain[0].pos);
    EXPECT_EQ(15, chain[1].pos);
    EXPECT_EQ(22, chain[2].pos);
    EXPECT_EQ(7, chain[1].size);
}

TEST(Widget, SizeRules) {
    struct Case {
        int minimum, marginSum, request, expected;
    } cases[] = {
        {8, 0, 5, 8},     // raised to the minimum
        {0, 0, 5, 5},     //
        {0, 6, 6, 0},     // not larger than the margins: ignored
        {0, 6, 7, 7},     //
        {20, 6, 4, 0},    // the margins come first
    };
    for (const Case& c : cases) {
        CWidget w(nullptr);
        w.setMinimumSize(c.minimum, c.minimum);
        w.setContentsMargins(c.marginSum / 2, c.marginSum / 2, c.marginSum - c.marginSum / 2, c.marginSum - c.marginSum / 2);
        w.setWidth(c.request);
        w.setHeight(c.request);
        EXPECT_EQ(c.expected, w.width()) << c.minimum << " " << c.marginSum << " " << c.request;
        EXPECT_EQ(c.expected, w.height()) << c.minimum << " " << c.marginSum << " " << c.request;
    }
}

TEST(Widget, SetLayoutRefusesASecondLayoutAndMovesOneFromAnotherWidget) {
    CWidget a(nullptr), b(nullptr);
    CVBoxLayout* la = Make<CVBoxLayout>(&a);
    CHBoxLayout* lb = Make<CHBoxLayout>(&b);
    a.setLayout(lb);
    EXPECT_EQ(la, a.layout());
    EXPECT_EQ(lb, b.layout());
    CWidget c(nullptr);
    c.setLayout(lb);
    EXPECT_EQ(lb, c.layout());
    EXPECT_EQ(nullptr, b.layout());
    EXPECT_EQ(1, lb->topLevel());
    EXPECT_EQ(&c, lb->parentWidget());
}

TEST(Widget, SetAlignmentFindsOnlyItsOwnItems) {
    CWidget top(nullptr);
    CVBoxLayout* box = Make<CVBoxLayout>(&top);
    CWidget* inside = Sized(4, 4);
    box->addWidget(inside, kAlignDefault);
    CWidget outside(nullptr);
    EXPECT_EQ(0, box->setAlignment(&outside, kAlignCenter));
    EXPECT_EQ(1, box->setAlignment(inside, kAlignCenter));
    EXPECT_EQ(kAlignCenter, box->itemAt(0)->alignment());
    EXPECT_EQ(&top, inside->parentWidget()) << "the layout's widget adopts its widgets";
}

// A label-like tree: the top widget with margins sizes itself from its
// column of rows; a content size change marks it for another update.
TEST(Widget, ContentChangesReachTheTopWidget) {
    CWidget top(nullptr);
    CVBoxLayout* column = Make<CVBoxLayout>(&top);
    CHBoxLayout* row = Make<CHBoxLayout>();
    column->insertLayout(0, row);
    CWidget* text = Make<CWidget>(&top);
    text->setWidth(50);
    text->setHeight(10);
    row->addWidget(text, kAlignLeftVCenter);
    top.setContentsMargins(3, 4, 5, 6);
    ASSERT_EQ(1, top.needsUpdate());
    top.updateGeometry();
    EXPECT_EQ(0, top.needsUpdate());
    EXPECT_EQ(58, top.width());
    EXPECT_EQ(20, top.height());
    ExpectRect(top.contentsRect(), 3, 4, 53, 14);
    EXPECT_EQ(3, text->getPos().x);
    EXPECT_EQ(4, text->getPos().y);

    text->setWidth(70);
    EXPECT_EQ(1, top.needsUpdate());
    top.updateGeometry();
    EXPECT_EQ(78, top.width());
    ExpectRect(row->geometry(), 3, 4, 73, 14);
}

TEST(Widget, DeletingTheTopWidgetFreesTheWholeTree) {
    const long before = CVMem::LiveBlocks();
    CWidget* top = Make<CWidget>(static_cast<CWidget*>(nullptr));
    CVBoxLayout* column = Make<CVBoxLayout>(top);
    for (int r = 0; r < 3; ++r) {
        CHBoxLayout* row = Make<CHBoxLayout>();
        column->addLayout(row);
        row->addWidget(Make<CTextWidget>(CVString("text"), top), kAlignLeftVCenter);
        row->addSpacing(4);
        row->addWidget(Make<CIconWidget>(), kAlignLeftVCenter);
        CLabelWidget* nested = Make<CLabelWidget>();
        Make<CVBoxLayout>(static_cast<CWidget*>(nested));
        row->addWidget(nested, kAlignLeftVCenter);
    }
    EXPECT_GT(CVMem::LiveBlocks(), before);
    _tavmo_vi::VDelete(top);
    EXPECT_EQ(before, CVMem::LiveBlocks());
}

TEST(Widget, LabelWidgetSegmentsAreItsMargins) {
    CLabelWidget w;
    w.setContentsMargins(1, 2, 3, 4);
    EXPECT_EQ(1, w.leftSeg());
    EXPECT_EQ(2, w.topSeg());
    EXPECT_EQ(3, w.rightSeg());
    EXPECT_EQ(4, w.bottomSeg());
    CTextWidget t(CVString("abc"), nullptr);
    EXPECT_EQ(0, t.text().Compare(CVString("abc")));
}

}  // namespace
