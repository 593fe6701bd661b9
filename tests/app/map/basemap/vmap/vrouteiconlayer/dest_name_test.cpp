// Destination names: below the point in navigation mode 1, beside it in
// mode 2 (left near the right edge), kept from the shown set within a level
// of where they were placed, one texture reference for the placed side.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "route_icon_parts.h"

namespace routeiconparts {
namespace {

class RouteIconDestName : public RouteIconParts {
protected:
    void SetUp() override {
        RouteIconParts::SetUp();
        styles.AddFont(61180, 20, 0xFFFFFFFFu);
    }
    // A label pass whose reply holds only "dn" at screen offset (dx, dy) at the status level.
    int PassDest(double dx, double dy, const std::string& name = "Casino") {
        const _VPoint3 p = At(status.level, dx, dy);
        return PassJson("{\"dn\":{\"n\":\"" + name + "\",\"x\":" + std::to_string(p.x) + ",\"y\":" + std::to_string(p.y) +
                        ",\"z\":0}}");
    }
    const std::vector<DestNameDrawInfo>& Placed() { return Shown().destNameDrawInfos; }
    struct Frame2 {
        int left = 0, right = 0;
    };
    // Lit pixels left and right of column x in the band of rows around the centre.
    static Frame2 Sides(const host::Image& f, int x0) {
        Frame2 out;
        for (int y = kView / 2 - 20; y < kView / 2 + 20; ++y)
            for (int x = 0; x < kView; ++x)
                if (Lit(f.At(x, y)) && std::abs(x - x0) > 2) (x < x0 ? out.left : out.right)++;
        return out;
    }
    static bool Lit(uint32_t px) { return (px >> 24) > 100 || ((px >> 16) & 0xFF) > 100 || ((px >> 8) & 0xFF) > 100; }
};

TEST_F(RouteIconDestName, ModeOneHangsTheNameCentredBelowThePoint) {
    ASSERT_EQ(1, PassDest(0, 0));
    ASSERT_EQ(1u, Placed().size());
    EXPECT_EQ(0, Placed()[0].side);
    EXPECT_EQ(18, Placed()[0].level);
    const auto rects = cc.GetMaskRects(kOwner);
    ASSERT_EQ(1u, rects.size());
    const float d = engine->m_camera->getDpiScale();
    EXPECT_EQ(static_cast<int>(kView / 2 - 3 * d - 2), rects[0].top) << "3d + 2 px above the point";
    EXPECT_NEAR(kView / 2, (rects[0].left + rects[0].right) / 2.0, 1.0);
    EXPECT_GT(rects[0].bottom, kView / 2 + 8);
    const host::Image f = Frame(2);
    int above = 0, below = 0, left = 0, right = 0;
    for (int y = kView / 2 - 40; y < kView / 2 + 40; ++y)
        for (int x = kView / 2 - 100; x < kView / 2 + 100; ++x) {
            if (!Lit(f.At(x, y))) continue;
            (y < kView / 2 - 1 ? above : below)++;
            (x < kView / 2 ? left : right)++;
        }
    EXPECT_EQ(0, above);
    EXPECT_GT(below, 30) << "the name's glyphs";
    EXPECT_NEAR(left, right, (left + right) / 4 + 5) << "centred on the point";
}

TEST_F(RouteIconDestName, ModeTwoTakesTheRightSideUnlessItLeavesTheScreen) {
    status.naviStatus.words[1] = 2;
    struct Row {
        int dx, side;
    } const rows[] = {{0, 0}, {-200, 0}, {kView / 2 - 12, 1}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.dx);
        ASSERT_EQ(1, PassDest(r.dx, 0, "Side" + std::to_string(r.dx)));
        ASSERT_EQ(1u, Placed().size());
        EXPECT_EQ(r.side, Placed()[0].side);
        const Frame2 lit = Sides(Frame(2), kView / 2 + r.dx);
        EXPECT_GT(r.side == 0 ? lit.right : lit.left, 20) << "drawn on its side";
        EXPECT_EQ(0, r.side == 0 ? lit.left : lit.right);
    }
}

TEST_F(RouteIconDestName, AKeptNameStaysWithinALevelOfItsPlacement) {
    struct Step {
        float level;
        int recorded;
    } const steps[] = {{14.7f, 14}, {13.0f, 14}, {15.0f, 14}, {15.5f, 15}, {14.2f, 15}, {13.9f, 13}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.level);
        status.level = s.level;
        ASSERT_EQ(1, PassDest(0, 0));
        ASSERT_EQ(1u, Placed().size());
        EXPECT_EQ(s.recorded, Placed()[0].level);
    }
}

TEST_F(RouteIconDestName, OnlyThePlacedSidesTextureHoldsTheReference) {
    status.naviStatus.words[1] = 2;
    ASSERT_EQ(1, PassDest(0, 0));
    ASSERT_EQ(1u, Placed().size());
    DestNameInfo info;
    info.position = Placed()[0].position;
    info.name = CVString("Casino");
    ImageTextrueRes* right = layer->GetImageFromGroup(CRouteIconData::DestNameKey(status, 0, info));
    ImageTextrueRes* left = layer->GetImageFromGroup(CRouteIconData::DestNameKey(status, 1, info));
    ASSERT_NE(nullptr, right);
    EXPECT_EQ(1, right->refCount);
    EXPECT_TRUE(!left || left->refCount <= 0);
    PassJson("{}");
    PassJson("{}");
    right = layer->GetImageFromGroup(CRouteIconData::DestNameKey(status, 0, info));
    EXPECT_TRUE(!right || right->refCount <= 0) << "both sets released their names";
}

TEST_F(RouteIconDestName, NoNameWithoutTextOrOutsideModesOneAndTwo) {
    struct Row {
        int mode;
        const char* name;
    } const rows[] = {{1, ""}, {3, "Casino"}, {0, "Casino"}};
    for (const Row& r : rows) {
        status.naviStatus.words[1] = r.mode;
        PassDest(0, 0, r.name);
        EXPECT_TRUE(layer->DestNames().empty()) << r.mode << " '" << r.name << "'";
        if (layer->ShownData()) EXPECT_TRUE(Placed().empty());
    }
}

}  // namespace
}  // namespace routeiconparts
