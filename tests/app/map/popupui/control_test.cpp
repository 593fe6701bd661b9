// The control base: its attribute table, setter rules, custom attributes,
// coordinate shifts and tap test; and the image tag reader.
#include <gtest/gtest.h>

#include <string>

#include "app/map/popupui/ControlUI.h"
#include "popup_support.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;
using popup_test::kScene;
using popup_test::PopupLayer;
using popup_test::Str;

namespace {

TEST(ControlAttributes, PosSetsFixedCornerAndSize) {
    CControlUI c;
    c.SetAttribute("pos", "-1,-1,40,20");
    EXPECT_EQ(c.GetFixedXY().cx, 40);
    EXPECT_EQ(c.GetFixedXY().cy, 20);
    EXPECT_EQ(c.GetFixedWidth(), 41);
    EXPECT_EQ(c.GetFixedHeight(), 21);
    c.SetAttribute("pos", "5,6,15,26");
    EXPECT_EQ(c.GetFixedXY().cx, 5);
    EXPECT_EQ(c.GetFixedWidth(), 10);
    c.SetAttribute("pos", "7");  // missing numbers read as 0: nothing read past the text
    EXPECT_EQ(c.GetFixedXY().cx, 7);
}

TEST(ControlAttributes, WidthAutoAndNegativeIgnored) {
    CControlUI c;
    c.SetAttribute("width", "30");
    c.SetAttribute("width", "auto");
    EXPECT_TRUE(c.GetAutoCalcWidth());
    EXPECT_EQ(c.GetFixedWidth(), 30);
    c.SetAttribute("width", "-5");
    EXPECT_EQ(c.GetFixedWidth(), 30);
    c.SetAttribute("height", "auto");
    EXPECT_TRUE(c.GetAutoCalcHeight());
    c.SetAttribute("minwidth", "-1");
    EXPECT_EQ(c.GetMinWidth(), 0);
    c.SetAttribute("maxheight", "50");
    EXPECT_EQ(c.GetMaxHeight(), 50);
}

struct ColorCase {
    const char* attribute;
    const char* value;
    unsigned int expected;
};

TEST(ControlAttributes, ColoursSkipWhitespaceOnlyWhereTheTableSays) {
    const ColorCase cases[] = {
        {"bkcolor", "  #FF102030", 0xFF102030u},   {"bkcolor1", "#0000FF", 0x0000FFu},
        {"bkcolor2", "\t#12345678", 0x12345678u},  {"bkcolor3", "ABCDEF01", 0xABCDEF01u},
        {"forecolor", " #80FFFFFF", 0x80FFFFFFu},  {"bordercolor", " #FF102030", 0u},
        {"bordercolor", "#FF102030", 0xFF102030u}, {"focusbordercolor", "#00000011", 0x11u},
    };
    for (const ColorCase& c : cases) {
        CControlUI control;
        control.SetAttribute(c.attribute, c.value);
        const std::string a = c.attribute;
        unsigned int got = 0;
        if (a == "bkcolor" || a == "bkcolor1") got = control.GetBkColor();
        if (a == "bkcolor2") got = control.GetBkColor2();
        if (a == "bkcolor3") got = control.GetBkColor3();
        if (a == "forecolor") got = control.GetForeColor();
        if (a == "bordercolor") got = control.GetBorderColor();
        if (a == "focusbordercolor") got = control.GetFocusBorderColor();
        EXPECT_EQ(got, c.expected) << c.attribute << "=\"" << c.value << "\"";
    }
}

TEST(ControlAttributes, BordersVisibilityAndStoredState) {
    CControlUI c;
    c.SetAttribute("bordersize", "3");
    EXPECT_EQ(c.GetBorderSize(), 3);
    EXPECT_EQ(c.GetLeftBorderSize(), 0);
    c.SetAttribute("bordersize", "1,2,3,4");
    EXPECT_EQ(c.GetBorderSize(), 3);
    EXPECT_EQ(c.GetLeftBorderSize(), 1);
    EXPECT_EQ(c.GetBottomBorderSize(), 4);
    c.SetAttribute("borderround", "5,6");
    EXPECT_EQ(c.GetBorderRound().cy, 6);
    c.SetAttribute("visibility", "hidden");
    EXPECT_EQ(c.getVisibility(), kPopVisible);
    c.SetAttribute("visibility", "invisible");
    EXPECT_EQ(c.getVisibility(), kPopInvisible);
    c.SetAttribute("enabled", "TRUE");  // only "true" is true
    EXPECT_FALSE(c.IsEnabled());
    c.SetAttribute("padding", "1,2,3,4");
    EXPECT_EQ(c.GetPadding().right, 3);
    c.SetAttribute("margin", "4;3;2;1");  // any one separator byte
    EXPECT_EQ(c.GetMargin().left, 4);
    EXPECT_EQ(c.GetMargin().bottom, 1);
    c.SetAttribute("name", "title");
    EXPECT_EQ(Str(c.GetName()), "title");
    c.SetAttribute("clickAction", "open:1");
    EXPECT_EQ(Str(c.GetClickAction()), "open:1");
    c.SetAttribute("clickAction", "");
    EXPECT_TRUE(c.GetClickAction().IsEmpty());
}

TEST(ControlAttributes, UnknownNamesBecomeCustomAttributesFirstValueKept) {
    const long before = CVMem::LiveBlocks();
    {
        CControlUI c;
        c.SetAttribute("poiId", "123");
        c.SetAttribute("poiId", "456");
        EXPECT_STREQ(c.GetCustomAttribute("poiId"), "123");
        c.SetAttribute("empty", "");
        EXPECT_EQ(c.GetCustomAttribute("empty"), nullptr);
        c.SetAttribute("long", std::string(100, 'v').c_str());
        EXPECT_TRUE(c.RemoveCustomAttribute("poiId"));
        EXPECT_FALSE(c.RemoveCustomAttribute("poiId"));
        c.SetAttribute("again", "1");
    }
    EXPECT_EQ(CVMem::LiveBlocks(), before);
}

struct InnerStyleCase {
    const char* value;
    bool nameApplied;
    bool widthApplied;
};

TEST(ControlAttributes, InnerStylePairsSplitBySpaceOrComma) {
    const InnerStyleCase cases[] = {
        {"name=&quot;n&quot; width=&quot;30&quot;", true, true},
        {"name=&quot;n&quot;,width=&quot;30&quot;", true, true},
        {"name=&quot;n&quot;;width=&quot;30&quot;", true, false},
        {"name=\"n\" width=\"30\"", true, true},
        {"name=n width=\"30\"", false, false},
        {"name &quot;n&quot;", false, false},
        {"name=&quot;n", false, false},
    };
    for (const InnerStyleCase& c : cases) {
        CControlUI control;
        control.SetAttribute("innerstyle", c.value);
        EXPECT_EQ(Str(control.GetName()) == "n", c.nameApplied) << c.value;
        EXPECT_EQ(control.GetFixedWidth() == 30, c.widthApplied) << c.value;
    }
}

TEST(ControlText, EscapedLineBreakAndSameTextUnchanged) {
    CControlUI c;
    c.SetAttribute("text", "one{\\n}two");
    EXPECT_EQ(Str(c.GetText()), "one\ntwo");
    c.SetText("one{\\n}two");  // differs from the stored text: stored again
    EXPECT_EQ(Str(c.GetText()), "one\ntwo");
    c.SetText(static_cast<const char*>(nullptr));
    c.SetText("");
    EXPECT_EQ(Str(c.GetText()), "one\ntwo");
    c.SetAttribute("resourcetext", "true");
    EXPECT_TRUE(c.GetText().IsEmpty());
}

TEST(ControlLayout, EstimateNeedsALayerAndStoresTheFixedSize) {
    PopupLayer layer;
    CControlUI c;
    c.SetFixedWidth(12);
    c.SetFixedHeight(7);
    tagSIZE s = c.EstimateSize(nullptr, nullptr, kScene, tagSIZE{0, 0});
    EXPECT_EQ(s.cx, 0);
    s = c.EstimateSize(&layer, nullptr, kScene, tagSIZE{0, 0});
    EXPECT_EQ(s.cx, 12);
    EXPECT_EQ(c.GetFixedXY().cy, 7);
    c.setVisibility(kPopGone);
    s = c.EstimateSize(&layer, nullptr, kScene, tagSIZE{0, 0});
    EXPECT_EQ(s.cx, 0);

    CControlUI p;
    EXPECT_TRUE(p.IsUpdateNeeded());
    p.SetPos(nullptr, kScene, tagRECT{10, 10, 5, 2});
    EXPECT_EQ(p.GetPos().right, 10);
    EXPECT_EQ(p.GetPos().bottom, 10);
    EXPECT_FALSE(p.IsUpdateNeeded());
}

TEST(ControlLayout, ShiftsMirrorAndCentre) {
    CControlUI c;
    c.SetPos(nullptr, kScene, tagRECT{0, 10, 41, 30});
    c.reverseY(100);
    EXPECT_EQ(c.GetPos().top, 90);
    EXPECT_EQ(c.GetPos().bottom, 70);
    EXPECT_EQ(c.GetHeight(), 20);
    c.offsetY(5);
    EXPECT_EQ(c.GetPos().top, 95);
    c.offsetX(41);  // 20.5 off each side, truncated towards zero
    EXPECT_EQ(c.GetPos().left, -20);
    EXPECT_EQ(c.GetPos().right, 20);

    CControlUI gone;
    gone.SetPos(nullptr, kScene, tagRECT{0, 10, 40, 30});
    gone.setVisibility(kPopGone);
    gone.reverseY(100);
    gone.offsetY(5);
    gone.offsetX(40);
    EXPECT_EQ(gone.GetPos().top, 10);
    EXPECT_EQ(gone.GetPos().left, 0);
}

struct TapCase {
    const char* name;
    const char* action;
    bool intercept;
    int visibility;
    tagPOINT tap;
    bool hit;
    const char* output;
};

// A control at (10..50, bottom 20..top 40) in layer coordinates, origin
// (100, 200), scale 2: on screen x 120..200, y 120..160.
TEST(ControlTap, HitsInsideByActionOrIntercept) {
    const TapCase cases[] = {
        {"inside with action", "go", false, kPopVisible, {150, 140}, true, "go"},
        {"left edge in", "go", false, kPopVisible, {120, 140}, true, "go"},
        {"right edge out", "go", false, kPopVisible, {200, 140}, false, "keep"},
        {"top edge in", "go", false, kPopVisible, {150, 120}, true, "go"},
        {"bottom edge out", "go", false, kPopVisible, {150, 160}, false, "keep"},
        {"no action no intercept", "", false, kPopVisible, {150, 140}, false, "keep"},
        {"intercept without action", "", true, kPopVisible, {150, 140}, true, ""},
        {"invisible", "go", false, kPopInvisible, {150, 140}, false, "keep"},
        {"gone", "go", true, kPopGone, {150, 140}, false, "keep"},
    };
    for (const TapCase& c : cases) {
        CControlUI control;
        control.SetPos(nullptr, kScene, tagRECT{10, 20, 50, 40});
        control.reverseY(60);  // top 40, bottom 20
        control.SetClickAction(c.action);
        control.SetInterceptClick(c.intercept ? 1 : 0);
        control.setVisibility(c.visibility);
        CVString out("keep");
        EXPECT_EQ(control.onInterceptClickEvent(_tavmo_vi::_VPointF2{100.0f, 200.0f}, c.tap, 2.0f, out), c.hit)
            << c.name;
        EXPECT_EQ(Str(out), c.output) << c.name;
    }
}

TEST(ControlState, VisibleEnabledAndLimits) {
    CControlUI c;
    EXPECT_TRUE(c.Activate());
    c.SetInternVisible(false);
    EXPECT_FALSE(c.IsVisible());
    EXPECT_FALSE(c.Activate());
    c.SetInternVisible(true);
    c.SetVisible(false);
    EXPECT_FALSE(c.IsVisible());
    c.SetEnabled(false);
    EXPECT_FALSE(c.IsEnabled());
    EXPECT_EQ(c.GetMaxWidth(), 9999);
    EXPECT_STREQ(c.GetClass(), "ControlUI");
    EXPECT_EQ(c.GetInterface("Control"), &c);
    EXPECT_EQ(c.GetInterface("IContainer"), nullptr);
    c.SetAttribute("name", "n");
    EXPECT_EQ(c.findViewByName(CVString("n")), &c);
    EXPECT_EQ(c.findViewByName(CVString("")), nullptr);
}

struct TagCase {
    const char* name;
    const char* tag;
    const char* image;
    int source;
    int mode;
    std::vector<short> area;
    std::vector<short> scaleX;
    std::vector<short> scaleY;
};

std::vector<short> List(const _tavmo_vi::CVArray<short, short>& a) {
    std::vector<short> out;
    for (int i = 0; i < a.GetSize(); ++i) out.push_back(a[i]);
    return out;
}

TEST(ImageTag, ReadsTheRecord) {
    const TagCase cases[] = {
        {"remote", "https://example.org/a.png?x='1'", "https://example.org/a.png?x='1'", 1, 0, {0, 0, 0, 0}, {}, {}},
        {"remote http", "http://h/b.png", "http://h/b.png", 1, 0, {0, 0, 0, 0}, {}, {}},
        {"plain name", "poi_bubble.png", "poi_bubble.png", 0, 0, {0, 0, 0, 0}, {}, {}},
        {"plain name trailing space", "poi_bubble.png ", "", 0, 0, {0, 0, 0, 0}, {}, {}},
        {"plain name high byte", "bubble\xC3\xA9", "", 0, 0, {0, 0, 0, 0}, {}, {}},
        {"file", "file='/sdcard/a.png'", "/sdcard/a.png", 2, 0, {0, 0, 0, 0}, {}, {}},
        {"dial", "res='bg' dial='4,8,5,9'", "bg", 0, 2, {4, 8, 5, 9}, {}, {}},
        {"fill area with scales",
         "res='bg' fillArea='10,70,8,40' scaleX='20,30' scaleY='5,6'",
         "bg",
         0,
         1,
         {10, 70, 8, 40},
         {20, 30},
         {5, 6}},
        {"four scale values", "res = 'bg'  scaleX='1,2,3,4'", "bg", 0, 0, {0, 0, 0, 0}, {1, 2, 3, 4}, {}},
        {"two scale values then key", "scaleX='1,2' res='bg'", "bg", 0, 0, {0, 0, 0, 0}, {1, 2}, {}},
        {"double quotes end the tag", "res='bg' dial=\"1,2,3,4\" scaleX='1,2'", "bg", 0, 0, {0, 0, 0, 0}, {}, {}},
        {"no space after value ends", "res='bg',dial='1,2,3,4'", "bg", 0, 0, {0, 0, 0, 0}, {}, {}},
        {"missing closing apostrophe", "res='bg", "", 0, 0, {0, 0, 0, 0}, {}, {}},
        {"empty value skipped", "res='' dial='1,2,3,4'", "", 0, 2, {1, 2, 3, 4}, {}, {}},
        {"short number list", "res='bg' dial='7'", "bg", 0, 2, {7, 0, 0, 0}, {}, {}},
        {"unknown key ignored", "foo='x' res='bg'", "bg", 0, 0, {0, 0, 0, 0}, {}, {}},
    };
    for (const TagCase& c : cases) {
        PopImage image;
        image.name = "stale";
        image.width = 9;
        CControlUI::ParseImageTag(c.tag, image);
        EXPECT_EQ(Str(image.name), c.image) << c.name;
        EXPECT_EQ(image.source, c.source) << c.name;
        EXPECT_EQ(image.mode, c.mode) << c.name;
        EXPECT_EQ(image.width, 0) << c.name;
        EXPECT_EQ(std::vector<short>(image.area, image.area + 4), c.area) << c.name;
        EXPECT_EQ(List(image.scaleX), c.scaleX) << c.name;
        EXPECT_EQ(List(image.scaleY), c.scaleY) << c.name;
    }
    PopImage untouched;
    untouched.name = "keep";
    CControlUI::ParseImageTag(nullptr, untouched);
    EXPECT_EQ(Str(untouched.name), "keep");
}

TEST(ImageTag, AttributesAndForeImageSetter) {
    CControlUI c;
    c.SetAttribute("bkimage", "res='bubble' fillArea='1,2,3,4'");
    EXPECT_EQ(Str(c.GetBkImage().name), "bubble");
    EXPECT_EQ(c.GetBkImage().mode, 1);
    c.SetAttribute("foreimage", "https://h/x.png");
    EXPECT_EQ(c.GetForeImage().source, 1);
    c.SetForeImage(CVString("file='a.png'"));
    EXPECT_EQ(c.GetForeImage().source, 2);
    EXPECT_EQ(Str(c.GetForeImage().name), "a.png");
}

}  // namespace
