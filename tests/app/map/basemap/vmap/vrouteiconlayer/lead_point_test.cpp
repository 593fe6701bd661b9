// Lead points in navigation mode 1: the name hanging under the place, the
// popup standing on it, and the edge label on the car-to-place line where it
// leaves the label area.
#include <gtest/gtest.h>

#include <string>

#include "route_icon_parts.h"

namespace routeiconparts {
namespace {

constexpr uint32_t kMagenta = 0xFF00FFFFu, kCyan = 0x00FFFFFFu, kWhite = 0xFFFFFFFFu;

class RouteIconLeadPoint : public RouteIconParts {
protected:
    void SetUp() override {
        RouteIconParts::SetUp();
        styles.Add(377, "lead_popup.png");
        styles.Add(378, "lead_icon.png");
        for (int id : {379, 380}) styles.Add(id, "lead_bubble.png");
        for (int id : {35, 37}) styles.AddFont(id, 18, 0xFF00FF00u);  // green text
    }
    // A pass with the lead point at screen offset (dx, dy) and the car at the centre.
    int PassLead(double dx, double dy, const std::string& name = "Harbour", int showLabel = 1) {
        const _VPoint3 p = At(status.level, dx, dy), car = At(status.level, 0, 0);
        return PassJson("{\"lead_point\":{\"name\":\"" + name + "\",\"pos_x\":" + std::to_string(p.x) +
                        ",\"pos_y\":" + std::to_string(p.y) + ",\"car_x\":" + std::to_string(car.x) +
                        ",\"car_y\":" + std::to_string(car.y) + ",\"show_label\":" + std::to_string(showLabel) + "}}");
    }
    ImageTextrueRes* Entry(const CVString& key) { return layer->GetImageFromGroup(key); }
    static bool Close(uint32_t px, uint32_t want) { return host::PixelNear(px, want, 40); }
};

TEST_F(RouteIconLeadPoint, OnScreenTheNameHangsBelowAndThePopupStandsOnThePlace) {
    ASSERT_EQ(1, PassLead(-60, 40));
    const CRouteIconData& d = Shown();
    EXPECT_TRUE(d.leadPointName.textureKey == CVString("lead_point_name_0_Harbour"));
    EXPECT_TRUE(d.leadPointPopup.imageKey == CVString("lead_popup.png"));
    EXPECT_EQ(377, d.leadPointPopup.styleId);
    EXPECT_TRUE(d.leadPointLabel.bubbleKey.IsEmpty()) << "on screen: no edge label";
    const int x = kView / 2 - 60, y = kView / 2 + 40;
    const host::Image f = Frame(2);
    // Popup 20 x 30 standing on the point.
    for (int dy : {-25, -15, -5}) EXPECT_TRUE(Close(f.At(x, y + dy), kMagenta)) << dy;
    EXPECT_FALSE(Close(f.At(x + 14, y - 15), kMagenta));
    // The name's green glyphs below the point only.
    int below = 0, above = 0;
    for (int yy = y - 60; yy < y + 40; ++yy)
        for (int xx = x - 80; xx < x + 80; ++xx) {
            const uint32_t p = f.At(xx, yy);
            if ((p >> 16 & 0xFF) > 120 && (p >> 24) < 100) (yy > y ? below : above)++;
        }
    EXPECT_GT(below, 20);
    EXPECT_EQ(0, above);
}

TEST_F(RouteIconLeadPoint, OffScreenRightTheLabelSitsOnTheRightEdgeOnTheCarsLine) {
    ASSERT_EQ(1, PassLead(400, -50));
    const LeadPointLabel& l = Shown().leadPointLabel;
    ASSERT_FALSE(l.bubbleKey.IsEmpty());
    EXPECT_TRUE(Shown().leadPointName.textureKey.IsEmpty()) << "off screen: no name";
    EXPECT_TRUE(Shown().leadPointPopup.imageKey.IsEmpty());
    EXPECT_NEAR(kView, l.anchorX, 1) << "the label area's right edge";
    EXPECT_NEAR(kView / 2 - 50.0 * (kView / 2) / 400.0, l.anchorY, 1) << "on the car-to-place line";
    EXPECT_TRUE(l.corner == 1 || l.corner == 2) << l.corner;
    EXPECT_EQ(l.corner < 2 ? 379 : 380, l.bubbleStyleId);
    EXPECT_TRUE(l.textKey == CVString("lead_point_label_0_Harbour"));

    ImageTextrueRes* text = Entry(l.textKey);
    ASSERT_NE(nullptr, text);
    const int tw = static_cast<int>(text->width), iw = 16, ih = 16;
    const host::Image f = Frame(2);
    // Model y up from the anchor: screen y = anchor - y (corner 1), anchor + y (corner 2).
    const int sy = l.corner == 1 ? -1 : 1;
    auto at = [&](int mx, int my) { return f.At(l.anchorX + mx, l.anchorY + sy * my); };
    EXPECT_TRUE(Close(at(-15, 10), kWhite)) << "bubble left piece (flipped, next to the anchor)";
    EXPECT_TRUE(Close(at(-45 - iw - tw, 10), kWhite)) << "bubble right piece";
    EXPECT_TRUE(Close(at(-37 - tw - iw / 2, 29 + ih / 2), kCyan)) << "icon";
    EXPECT_EQ(0x000000FFu, at(-33 - tw, 10)) << "the bubble's middle columns are not drawn";
    int glyphs = 0;
    for (int mx = -29 - tw; mx < -29; ++mx)
        for (int my = 29; my < 29 + static_cast<int>(text->height); ++my)
            glyphs += ((at(mx, my) >> 16 & 0xFF) > 120 && (at(mx, my) >> 24) < 100) ? 1 : 0;
    EXPECT_GT(glyphs, 10) << "text";
}

TEST_F(RouteIconLeadPoint, WhatIsPlacedByModeNameAndWords) {
    struct Row {
        const char* what;
        int mode, fourthWord, showLabel;
        double dx;
        const char* name;
        bool name_, popup, label;
    } const rows[] = {
        {"mode 2 places nothing", 2, 0, 1, 0, "Harbour", false, false, false},
        {"an empty name gives the popup only", 1, 0, 1, 0, "", false, true, false},
        {"show_label 0: no label", 1, 0, 0, 400, "Harbour", false, false, false},
        {"fourth word set: no label", 1, 1, 1, 400, "Harbour", false, false, false},
        {"fourth word set: name and popup on screen", 1, 1, 1, 0, "Harbour", true, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        status.naviStatus.words[1] = r.mode;
        status.naviStatus.words[3] = r.fourthWord;
        PassLead(r.dx, 0, r.name, r.showLabel);
        const CRouteIconData* d = layer->ShownData();
        ASSERT_NE(nullptr, d);
        EXPECT_EQ(r.name_, !d->leadPointName.textureKey.IsEmpty());
        EXPECT_EQ(r.popup, !d->leadPointPopup.imageKey.IsEmpty());
        EXPECT_EQ(r.label, !d->leadPointLabel.bubbleKey.IsEmpty());
    }
}

TEST_F(RouteIconLeadPoint, ReleasedSetsGiveEveryMarkReferenceBack) {
    ASSERT_EQ(1, PassLead(400, -50));
    ASSERT_EQ(1, PassLead(-60, 40));
    PassJson("{}");
    PassJson("{}");
    for (const char* key : {"lead_popup.png", "lead_icon.png", "lead_bubble.png", "lead_point_name_0_Harbour",
                            "lead_point_label_0_Harbour"}) {
        ImageTextrueRes* res = Entry(CVString(key));
        EXPECT_TRUE(!res || res->refCount <= 0) << key;
    }
}

}  // namespace
}  // namespace routeiconparts
