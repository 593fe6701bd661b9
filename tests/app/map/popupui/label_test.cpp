// Labels, buttons and image views: attributes, the colour byte swap and
// measuring text through the engine's font bridge on the host VM.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <string>

#include "app/map/popupui/LabelUI.h"
#include "host/Image.h"
#include "popup_support.h"
#include "support/mapfakes/mapfakes.h"
#include "support/vitest/jvm.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"

using namespace _tavmo_framework;
using popup_test::kScene;
using popup_test::PopupLayer;
using popup_test::Str;

namespace {

class Label : public vitest::JvmTest {
protected:
    void SetUp() override {
        _tavmo_vi::vi_map::Init_FontRenderer();
        ASSERT_TRUE(_tavmo_vi::vi_map::IsFontRendererBound());
    }

    // The text's size at font size 24 as the font bridge measures it.
    static void Measure24(const char* text, float& w, float& h) {
        CVString s(text);
        ASSERT_TRUE(_tavmo_vi::vi_map::TextSizeMetrics::GetTextMetrics(&s, 24, 1, w, h));
        ASSERT_GT(w, 0.0f);
        ASSERT_GT(h, 0.0f);
    }

    PopupLayer layer;
};

TEST_F(Label, MeasuresTextScaledToItsFontSize) {
    float w24 = 0, h24 = 0;
    Measure24("Coffee house", w24, h24);
    struct Case {
        const char* fontSize;
        float scale;
    };
    for (const Case& c : {Case{"24", 1.0f}, Case{"12", 0.5f}, Case{"36", 1.5f}}) {
        CLabelUI label;
        label.SetAttribute("text", "Coffee house");
        label.SetAttribute("width", "auto");
        label.SetAttribute("fontSize", c.fontSize);
        const tagSIZE s = label.EstimateSize(&layer, nullptr, kScene, tagSIZE{0, 0});
        EXPECT_EQ(s.cx, static_cast<int>(w24 * c.scale)) << c.fontSize;
        EXPECT_EQ(s.cy, static_cast<int>(h24 * c.scale)) << c.fontSize;
        // A second estimate with nothing changed agrees.
        const tagSIZE again = label.EstimateSize(&layer, nullptr, kScene, tagSIZE{0, 0});
        EXPECT_EQ(again.cx, s.cx);
        EXPECT_EQ(again.cy, s.cy);
        EXPECT_EQ(label.GetFixedXY().cx, s.cx);
    }
}

TEST_F(Label, PaddingWithoutAutoWidthAndLimits) {
    float w24 = 0, h24 = 0;
    Measure24("Tea", w24, h24);
    CLabelUI label;
    label.SetAttribute("text", "Tea");
    label.SetAttribute("textpadding", "1,2,3,4");
    tagSIZE s = label.EstimateSize(&layer, nullptr, kScene, tagSIZE{0, 0});
    EXPECT_EQ(s.cx, 0);  // width follows the text only with "auto"
    const float scale20 = 20.0f / 24.0f;
    EXPECT_EQ(s.cy, static_cast<int>(h24 * scale20) + 6);
    label.SetAttribute("minwidth", "15");
    label.SetAttribute("maxheight", "10");
    s = label.EstimateSize(&layer, nullptr, kScene, tagSIZE{0, 0});
    EXPECT_EQ(s.cx, 15);
    EXPECT_EQ(s.cy, 10);
    // Fixed in both directions: no measuring at all.
    label.SetAttribute("pos", "0,0,33,44");
    s = label.EstimateSize(&layer, nullptr, kScene, tagSIZE{0, 0});
    EXPECT_EQ(s.cx, 33);
    EXPECT_EQ(s.cy, 44);
}

TEST_F(Label, NotMeasuredUntilSomethingAsksForIt) {
    CLabelUI label;
    label.SetAttribute("text", "Tea");
    label.SetAttribute("width", "auto");
    label.SetAttribute("minheight", "3");
    // No font size, no padding, default available size: the fixed sizes.
    tagSIZE s = label.EstimateSize(&layer, nullptr, kScene, tagSIZE{0, 0});
    EXPECT_EQ(s.cx, 0);
    EXPECT_EQ(s.cy, 3);
    // A new available size asks for a measurement.
    s = label.EstimateSize(&layer, nullptr, kScene, tagSIZE{200, 100});
    EXPECT_GT(s.cx, 0);
    EXPECT_GT(s.cy, 3);
    EXPECT_EQ(label.EstimateSize(nullptr, nullptr, kScene, tagSIZE{0, 0}).cx, 0);
}

TEST_F(Label, StyleBitClearedMeasuresHeightOnlyWithAutoHeight) {
    CLabelUI label;
    label.SetAttribute("text", "Tea");
    label.SetTextStyle(64);
    label.SetAttribute("width", "auto");
    label.SetAttribute("fontSize", "24");
    tagSIZE s = label.EstimateSize(&layer, nullptr, kScene, tagSIZE{0, 0});
    EXPECT_EQ(s.cx, 0);
    EXPECT_EQ(s.cy, 0);
    label.SetAttribute("height", "auto");
    label.SetAttribute("fontSize", "24");
    s = label.EstimateSize(&layer, nullptr, kScene, tagSIZE{0, 0});
    EXPECT_GT(s.cy, 0);
    EXPECT_EQ(s.cx, 0);
}

TEST_F(Label, CalculateTextWidthNeedsLayerAndText) {
    CLabelUI label;
    EXPECT_EQ(label.CalculateTextWH(&layer).cx, 0);
    label.SetText("abc");
    EXPECT_EQ(label.CalculateTextWH(nullptr).cx, 0);
    EXPECT_GT(label.CalculateTextWH(&layer).cx, 0);
    label.SetResourceText(true);
    EXPECT_EQ(label.CalculateTextWH(&layer).cx, 0);
}

TEST(LabelAttributes, TextColourSwapsRedAndBlue) {
    CLabelUI label;
    label.SetAttribute("textColor", "#FF112233");
    EXPECT_EQ(label.GetTextColor(), 0xFF332211u);
    label.SetAttribute("textColor", "80AABBCC");
    EXPECT_EQ(label.GetTextColor(), 0x80CCBBAAu);
}

struct StyleCase {
    const char* attribute;
    const char* value;
    unsigned int start;
    unsigned int expected;
};

TEST(LabelAttributes, AlignAndGravityRules) {
    const StyleCase cases[] = {
        {"align", "left", 320, (320u & ~80u) | 4u},
        {"align", "center", 320, (320u & ~20u) | 64u},
        {"align", "right", 320, (320u & ~68u) | 16u},
        {"gravity", "left top", 320, (((320u & ~530u) | 260u) & ~545u) | 264u},
        {"gravity", "top left", 320, (((320u & ~530u) | 260u) & ~545u) | 264u},  // the order of the rules
        {"gravity", "bottom", 0, 288u},
        {"gravity", "center", 0, 320u},
        {"gravity", "right", 0xFFFFu, (0xFFFFu & ~518u) | 272u},
        {"gravity", "middle", 7, 7},
    };
    for (const StyleCase& c : cases) {
        CLabelUI label;
        label.SetTextStyle(c.start);
        label.SetAttribute(c.attribute, c.value);
        EXPECT_EQ(label.GetTextStyle(), c.expected) << c.attribute << "=" << c.value;
    }
    CLabelUI centred;
    centred.SetAttribute("align", "center");
    EXPECT_NE(centred.GetTextStyle() & 256u, 0u);
}

TEST(ButtonAttributes, StoredStateAndDisabling) {
    CButtonUI button;
    EXPECT_EQ(button.GetTextStyle(), 321u);
    button.SetAttribute("normalimage", "n.png");
    button.SetAttribute("stateimage", "s.png");
    EXPECT_STREQ(button.GetNormalImage(), "");
    EXPECT_STREQ(button.GetStateImage(), "s.png");
    button.SetAttribute("hotbkcolor", "#FF00FF00");
    EXPECT_EQ(button.GetHotBkColor(), 0xFF00FF00u);
    button.SetAttribute("focuedfont", "3");
    EXPECT_EQ(button.GetFocusedFont(), 3);
    button.SetAttribute("bindtabindex", "-2");
    EXPECT_EQ(button.GetBindTabLayoutIndex(), -1);
    button.SetAttribute("bindtabindex", "2");
    button.SetAttribute("bindtablayoutname", "tabs");
    button.RemoveBindTabIndex();
    EXPECT_EQ(button.GetBindTabLayoutIndex(), -1);
    EXPECT_STREQ(button.GetBindTabLayoutName(), "");
    button.SetAttribute("disabledimage", "d.png");
    button.SetAttribute("enabled", "false");
    EXPECT_FALSE(button.IsEnabled());
    EXPECT_EQ(button.GetButtonState(), 0u);
    button.SetAttribute("textColor", "#FF0000FF");  // passed on to the label
    EXPECT_EQ(button.GetTextColor(), 0xFFFF0000u);
    button.SetAttribute("clickAction", "tap");  // and on to the control
    EXPECT_EQ(Str(button.GetClickAction()), "tap");
    EXPECT_NE(button.GetInterface("Button"), nullptr);
    EXPECT_NE(button.GetInterface("Label"), nullptr);
    EXPECT_EQ(button.GetInterface("IContainer"), nullptr);
    CImageViewUI image;
    EXPECT_STREQ(image.GetClass(), "ImageViewUI");
    EXPECT_EQ(image.GetInterface("ImageView"), &image);
}

// A label's fill-area background adds its margins as a layout's would, and
// repeated estimates keep the same size.
TEST_F(Label, FillAreaBackgroundRepeatsTheSameSize) {
    char tmpl[] = "/tmp/popupui_labelXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    host::Image png;
    png.width = 40;
    png.height = 30;
    png.rgba.assign(40 * 30 * 4, 0xFF);
    ASSERT_TRUE(host::WritePng(dir + "/tag.png", png));
    mapfakes::S().imageDir = dir;
    auto* style = _tavmo_vi::VNew<mapfakes::FakeStyleEngine>(1, __FILE__, __LINE__);
    style->AddRef();

    CLabelUI label;
    label.SetAttribute("text", "A much longer label text");
    label.SetAttribute("width", "auto");
    label.SetAttribute("fontSize", "24");
    label.SetAttribute("bkimage", "res='tag.png' fillArea='5,35,4,26'");
    const tagSIZE text = label.CalculateTextWH(&layer);
    const tagSIZE first = label.EstimateSize(&layer, style, kScene, tagSIZE{0, 0});
    const tagSIZE second = label.EstimateSize(&layer, style, kScene, tagSIZE{0, 0});
    EXPECT_EQ(first.cx, text.cx + 5 + 5);
    EXPECT_EQ(first.cy, std::max(text.cy + 4 + 4, 30));
    EXPECT_EQ(second.cx, first.cx);
    EXPECT_EQ(second.cy, first.cy);
    EXPECT_EQ(label.GetBkImage().width, 40);

    style->Release();
    mapfakes::S().imageDir.clear();
    EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
}

}  // namespace
