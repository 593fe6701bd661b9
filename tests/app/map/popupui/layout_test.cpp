// Containers and box layouts: child list, propagation, the two layout
// passes with margins, padding, cross alignment and background images, and
// the container's tap test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "app/map/popupui/ContainerUI.h"
#include "host/Image.h"
#include "popup_support.h"
#include "support/mapfakes/mapfakes.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;
using popup_test::kScene;
using popup_test::PopupLayer;
using popup_test::Str;

namespace {

CControlUI* Fixed(int w, int h) {
    CControlUI* c = CControlUI::CreateControl();
    c->SetFixedWidth(w);
    c->SetFixedHeight(h);
    return c;
}

// Background images as PNG files that the fake style engine sizes.
class LayoutWithImages : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/popupui_layoutXXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        mapfakes::S().imageDir = dir;
        style = _tavmo_vi::VNew<mapfakes::FakeStyleEngine>(1, __FILE__, __LINE__);
        style->AddRef();
    }
    void TearDown() override {
        style->Release();
        mapfakes::S().imageDir.clear();
        std::string cmd = "rm -rf " + dir;
        EXPECT_EQ(system(cmd.c_str()), 0);
    }
    void Png(const char* name, int w, int h) {
        host::Image image;
        image.width = w;
        image.height = h;
        image.rgba.assign(static_cast<size_t>(w) * h * 4, 0xFF);
        ASSERT_TRUE(host::WritePng(dir + "/" + name, image));
    }

    std::string dir;
    mapfakes::FakeStyleEngine* style = nullptr;
    PopupLayer layer;
};

TEST(Container, ChildListAndOwnership) {
    const long before = CVMem::LiveBlocks();
    {
        CContainerUI box;
        CControlUI* a = Fixed(1, 1);
        CControlUI* b = Fixed(2, 2);
        CControlUI* c = Fixed(3, 3);
        EXPECT_FALSE(box.Add(nullptr));
        EXPECT_TRUE(box.Add(a));
        EXPECT_TRUE(box.Add(c));
        EXPECT_FALSE(box.AddAt(b, 3));
        EXPECT_TRUE(box.AddAt(b, 1));
        EXPECT_EQ(box.GetItemAt(1), b);
        EXPECT_EQ(box.GetItemIndex(c), 2);
        EXPECT_EQ(box.GetItemAt(3), nullptr);
        EXPECT_TRUE(box.SetItemIndex(c, 0));
        EXPECT_EQ(box.GetItemAt(0), c);
        EXPECT_EQ(box.FindSelectable(0), -1);
        EXPECT_NE(box.GetInterface("IContainer"), nullptr);
        EXPECT_EQ(box.GetInterface("Container"), &box);
        EXPECT_EQ(box.GetInterface("Control"), static_cast<CControlUI*>(&box));

        CControlUI kept;
        CContainerUI noDestroy;
        noDestroy.SetAutoDestroy(false);
        noDestroy.Add(&kept);
        noDestroy.RemoveAll();
        EXPECT_EQ(noDestroy.GetCount(), 0);
        kept.SetAttribute("name", "alive");
        EXPECT_EQ(Str(kept.GetName()), "alive");
    }
    EXPECT_EQ(CVMem::LiveBlocks(), before);
}

TEST(Container, PropagatesVisibilityEnabledNamesAndShifts) {
    CVerticalLayoutUI box;
    CControlUI* a = Fixed(10, 10);
    CControlUI* gone = Fixed(10, 10);
    gone->setVisibility(kPopGone);
    a->SetAttribute("name", "a");
    box.Add(a);
    box.Add(gone);
    box.SetVisible(false);
    EXPECT_FALSE(a->IsVisible());
    box.SetVisible(true);
    EXPECT_TRUE(a->IsVisible());
    box.SetEnabled(false);
    EXPECT_FALSE(a->IsEnabled());
    EXPECT_EQ(box.findViewByName(CVString("a")), a);
    EXPECT_EQ(box.findViewByName(CVString("zz")), nullptr);

    CControlUI* hidden = Fixed(1, 1);
    box.SetVisible(false);
    box.Add(hidden);  // added while not visible: internally hidden
    EXPECT_FALSE(hidden->IsVisible());
    box.SetVisible(true);

    box.SetPos(nullptr, kScene, tagRECT{0, 0, 10, 20});
    a->SetPos(nullptr, kScene, tagRECT{0, 0, 10, 10});
    gone->SetPos(nullptr, kScene, tagRECT{0, 0, 10, 10});
    box.reverseY(20);
    EXPECT_EQ(box.GetPos().top, 20);
    EXPECT_EQ(a->GetPos().top, 20);
    EXPECT_EQ(a->GetPos().bottom, 10);
    EXPECT_EQ(gone->GetPos().top, 0);
    box.offsetX(10);
    EXPECT_EQ(a->GetPos().left, -5);
    EXPECT_EQ(gone->GetPos().left, 0);
}

TEST(HorizontalLayout, SumsWidthsWithMarginsAndPlacesWithPadding) {
    PopupLayer layer;
    CHorizontalLayoutUI box;
    CControlUI* a = Fixed(30, 10);
    CControlUI* b = Fixed(40, 16);
    a->SetMargin(tagRECT{2, 2, 2, 2});
    b->SetMargin(tagRECT{2, 2, 2, 2});
    box.Add(a);
    box.Add(b);
    box.SetAttribute("childpadding", "5");
    const tagSIZE s = box.EstimateSize(&layer, nullptr, kScene, tagSIZE{0, 0});
    EXPECT_EQ(s.cx, 78);  // padding not counted
    EXPECT_EQ(s.cy, 20);
    EXPECT_EQ(box.GetFixedXY().cx, 78);
    box.SetPos(nullptr, kScene, tagRECT{100, 50, 100 + s.cx, 50 + s.cy});
    EXPECT_EQ(a->GetPos().left, 102);
    EXPECT_EQ(b->GetPos().left - a->GetPos().left, 39);
    EXPECT_EQ(a->GetPos().top, 52);  // top aligned with its margin
    EXPECT_EQ(b->GetPos().bottom, 52 + 16);
}

TEST(HorizontalLayout, GoneChildNeitherCountedNorPlaced) {
    PopupLayer layer;
    CHorizontalLayoutUI box;
    CControlUI* a = Fixed(30, 10);
    CControlUI* gone = Fixed(50, 50);
    CControlUI* b = Fixed(40, 10);
    gone->setVisibility(kPopGone);
    box.Add(a);
    box.Add(gone);
    box.Add(b);
    const tagSIZE s = box.EstimateSize(&layer, nullptr, kScene, tagSIZE{0, 0});
    EXPECT_EQ(s.cx, 70);
    EXPECT_EQ(s.cy, 10);
    box.SetPos(nullptr, kScene, tagRECT{0, 0, 70, 10});
    EXPECT_EQ(b->GetPos().left, 30);
    EXPECT_EQ(gone->GetPos().right, 0);
}

TEST(HorizontalLayout, FixedSizeAsksNoChild) {
    PopupLayer layer;
    CHorizontalLayoutUI box;
    box.SetAttribute("pos", "0,0,100,40");
    CControlUI* child = Fixed(7, 7);
    box.Add(child);
    const tagSIZE s = box.EstimateSize(&layer, nullptr, kScene, tagSIZE{0, 0});
    EXPECT_EQ(s.cx, 100);
    EXPECT_EQ(s.cy, 40);
    EXPECT_EQ(child->GetFixedXY().cx, 0);  // never estimated
}

struct CrossCase {
    const char* name;
    bool horizontal;
    const char* attribute;
    const char* value;
    int childHeight;
    tagRECT expected;
};

// A 100 x 40 layout at the origin with one 20-wide child.
TEST(BoxLayout, CrossAlignment) {
    const CrossCase cases[] = {
        {"horizontal top", true, "childvalign", "top", 10, {0, 0, 20, 10}},
        {"horizontal centred odd height", true, "childvalign", "vcenter", 21, {0, 10, 20, 30}},
        {"horizontal bottom", true, "childvalign", "bottom", 10, {0, 30, 20, 40}},
        {"horizontal hcenter means top", true, "childhalign", "hcenter", 10, {0, 0, 20, 10}},
        {"vertical left", false, "childhalign", "left", 10, {0, 0, 20, 10}},
        {"vertical centred", false, "childhalign", "hcenter", 10, {40, 0, 60, 10}},
        {"vertical right", false, "childhalign", "right", 10, {80, 0, 100, 10}},
        {"vertical unknown value", false, "childhalign", "middle", 10, {0, 0, 20, 10}},
    };
    PopupLayer layer;
    for (const CrossCase& c : cases) {
        CContainerUI* box = c.horizontal ? static_cast<CContainerUI*>(CHorizontalLayoutUI::CreateControl())
                                         : static_cast<CContainerUI*>(CVerticalLayoutUI::CreateControl());
        CControlUI* child = Fixed(20, c.childHeight);
        box->Add(child);
        box->SetAttribute(c.attribute, c.value);
        box->EstimateSize(&layer, nullptr, kScene, tagSIZE{0, 0});
        box->SetPos(nullptr, kScene, tagRECT{0, 0, 100, 40});
        const tagRECT& r = child->GetPos();
        EXPECT_EQ(r.left, c.expected.left) << c.name;
        EXPECT_EQ(r.top, c.expected.top) << c.name;
        EXPECT_EQ(r.right, c.expected.right) << c.name;
        EXPECT_EQ(r.bottom, c.expected.bottom) << c.name;
        _tavmo_vi::VDelete(box);
    }
}

TEST(VerticalLayout, StacksWithMarginsAndPadding) {
    PopupLayer layer;
    CVerticalLayoutUI box;
    CControlUI* a = Fixed(30, 10);
    CControlUI* b = Fixed(50, 20);
    a->SetMargin(tagRECT{1, 2, 3, 4});
    box.Add(a);
    box.Add(b);
    box.SetChildPadding(6);
    const tagSIZE s = box.EstimateSize(&layer, nullptr, kScene, tagSIZE{0, 0});
    EXPECT_EQ(s.cx, 50);
    EXPECT_EQ(s.cy, 36);
    box.SetPos(nullptr, kScene, tagRECT{0, 0, s.cx, s.cy});
    EXPECT_EQ(a->GetPos().left, 1);
    EXPECT_EQ(a->GetPos().top, 2);
    EXPECT_EQ(b->GetPos().top, 10 + 6 + 2 + 4);
}

TEST(Container, PlainContainerFillsItsInsetArea) {
    CContainerUI box;
    CControlUI* a = Fixed(0, 0);
    a->SetMaxWidth(50);
    CControlUI* floating = Fixed(0, 0);
    floating->SetFloat(true);
    box.Add(a);
    box.Add(floating);
    box.SetAttribute("inset", "5,6,7,8");
    box.SetPos(nullptr, kScene, tagRECT{0, 0, 100, 60});
    EXPECT_EQ(a->GetPos().left, 5);
    EXPECT_EQ(a->GetPos().top, 6);
    EXPECT_EQ(a->GetPos().right, 55);  // lowered to its maximum width
    EXPECT_EQ(a->GetPos().bottom, 52);
    EXPECT_EQ(floating->GetPos().right, 0);
    EXPECT_EQ(box.GetClientPos().right, 93);
}

TEST_F(LayoutWithImages, FillAreaBackgroundFramesTheContent) {
    Png("bubble.png", 80, 60);
    CHorizontalLayoutUI box;
    box.Add(Fixed(30, 20));
    box.SetAttribute("bkimage", "res='bubble.png' fillArea='10,70,8,40'");
    tagSIZE s = box.EstimateSize(&layer, style, kScene, tagSIZE{0, 0});
    EXPECT_EQ(s.cx, 80);
    EXPECT_EQ(s.cy, 60);
    EXPECT_EQ(box.GetBkImage().width, 80);
    EXPECT_EQ(box.GetBkImage().height, 60);

    // Content larger than the image: the image margins are added.
    CHorizontalLayoutUI wide;
    wide.Add(Fixed(100, 50));
    wide.SetAttribute("bkimage", "res='bubble.png' fillArea='10,70,8,40'");
    s = wide.EstimateSize(&layer, style, kScene, tagSIZE{0, 0});
    EXPECT_EQ(s.cx, 120);
    EXPECT_EQ(s.cy, 78);
    // Children start inside the fill area: left 10, top 8.
    wide.SetPos(style, kScene, tagRECT{0, 0, s.cx, s.cy});
    EXPECT_EQ(wide.GetItemAt(0)->GetPos().left, 10);
    EXPECT_EQ(wide.GetItemAt(0)->GetPos().top, 8);
}

TEST_F(LayoutWithImages, DialBackgroundRaisesToTheImage) {
    Png("dial.png", 120, 40);
    CVerticalLayoutUI box;
    box.Add(Fixed(60, 20));
    box.SetAttribute("bkimage", "res='dial.png' dial='10,110,10,30'");
    const tagSIZE s = box.EstimateSize(&layer, style, kScene, tagSIZE{0, 0});
    EXPECT_EQ(s.cx, 120);
    EXPECT_EQ(s.cy, 40);
}

TEST_F(LayoutWithImages, RemoteOrUnknownBackgroundSizesByChildren) {
    Png("plain.png", 200, 200);
    const char* tags[] = {"https://localhost/x.png", "res='missing.png' dial='1,2,3,4'", "plain.png"};
    for (const char* tag : tags) {
        CHorizontalLayoutUI box;
        box.Add(Fixed(30, 20));
        box.SetAttribute("bkimage", tag);
        const tagSIZE s = box.EstimateSize(&layer, style, kScene, tagSIZE{0, 0});
        EXPECT_EQ(s.cx, 30) << tag;
        EXPECT_EQ(s.cy, 20) << tag;
    }
}

TEST(ContainerTap, ChildrenInOrderThenOwnAction) {
    CHorizontalLayoutUI box;
    CControlUI* a = Fixed(20, 10);
    CControlUI* b = Fixed(20, 10);
    a->SetClickAction("a");
    b->SetClickAction("b");
    box.Add(a);
    box.Add(b);
    box.SetClickAction("box");
    PopupLayer layer;
    box.EstimateSize(&layer, nullptr, kScene, tagSIZE{0, 0});
    box.SetPos(nullptr, kScene, tagRECT{0, 0, 40, 10});
    box.reverseY(10);  // layer coordinates: bottom 0, top 10
    const _tavmo_vi::_VPointF2 origin{0.0f, 100.0f};
    CVString out;
    EXPECT_TRUE(box.onInterceptClickEvent(origin, tagPOINT{5, 95}, 1.0f, out));
    EXPECT_EQ(Str(out), "a");
    EXPECT_TRUE(box.onInterceptClickEvent(origin, tagPOINT{25, 95}, 1.0f, out));
    EXPECT_EQ(Str(out), "b");
    b->setVisibility(kPopInvisible);
    EXPECT_TRUE(box.onInterceptClickEvent(origin, tagPOINT{25, 95}, 1.0f, out));
    EXPECT_EQ(Str(out), "box");
    out = "keep";
    EXPECT_FALSE(box.onInterceptClickEvent(origin, tagPOINT{45, 95}, 1.0f, out));
    EXPECT_EQ(Str(out), "keep");
}

// A child that lies outside its container is never asked.
TEST(ContainerTap, TapOutsideTheContainerAsksNoChild) {
    CContainerUI box;
    CControlUI* outside = Fixed(10, 10);
    outside->SetClickAction("child");
    box.Add(outside);
    box.SetPos(nullptr, kScene, tagRECT{0, 0, 10, 10});
    outside->SetPos(nullptr, kScene, tagRECT{50, 0, 60, 10});
    box.reverseY(10);
    CVString out("keep");
    EXPECT_FALSE(box.onInterceptClickEvent(_tavmo_vi::_VPointF2{0.0f, 100.0f}, tagPOINT{55, 95}, 1.0f, out));
    EXPECT_EQ(Str(out), "keep");
    box.setVisibility(kPopGone);
    EXPECT_FALSE(box.onInterceptClickEvent(_tavmo_vi::_VPointF2{0.0f, 100.0f}, tagPOINT{5, 95}, 1.0f, out));
}

}  // namespace
