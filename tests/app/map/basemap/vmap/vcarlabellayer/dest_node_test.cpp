// The destination node label: its name rows and opaque arrival chip, its
// placement over other labels, the group-0 reservation that outlives the
// layer's release, the click answer, and bad names.
#include <algorithm>
#include <functional>

#include "app/map/basemap/vmap/vcarlabellayer/DestNodeLabel.h"
#include "late_styles.h"

namespace carlabeltest {
namespace {

class DestNodes : public LateCallouts {
protected:
    // name and arrival as JSON string bodies.
    static std::string Item(const std::string& name = "A\\\\B", const std::string& arrival = "5 min", int dx = 0,
                            int dy = 0) {
        return "{\"type\":9,\"priority\":1,\"n\":\"" + name + "\",\"e\":\"" + arrival + "\"," +
               Point(16.0f, dx, dy) + "}";
    }
    CMapStatus Dest() { return At(16.0f, 5); }
    DestNodeLabel* Only(CMapStatus& s) {
        std::vector<CarLabel*> shown = Shown(s);
        return shown.size() == 1 && shown[0]->labelType == kCarLabelDestNode ? static_cast<DestNodeLabel*>(shown[0])
                                                                             : nullptr;
    }
};

TEST_F(DestNodes, NameRowsAndTheArrivalChip) {
    struct Case {
        const char* what;
        std::string name, arrival;
        std::vector<std::string> rows;
        std::string chip;  // empty: none
    } cases[] = {
        {"two rows and a chip", "A\\\\B", "5 min", {"A", "B"}, "5 min >"},
        {"one row", "Plain", "5 min", {"Plain"}, "5 min >"},
        {"no arrival: no chip", "A\\\\B", "", {"A", "B"}, ""},
        // The texts of "one row" two requests earlier, split elsewhere: a
        // widget is handed on only for equal texts.
        {"the name's end as the arrival's start", "Plai", "n5 min", {"Plai"}, "n5 min >"},
        {"the second bar stays", "A\\\\B\\\\C", "", {"A", "B\\C"}, ""},
    };
    for (const Case& c : cases) {
        CMapStatus s = Dest();
        ASSERT_EQ(1, Load(Reply(Item(c.name, c.arrival)), s)) << c.what;
        DestNodeLabel* d = Only(s);
        ASSERT_NE(nullptr, d) << c.what;
        d->label->GetRect(s);
        std::vector<std::string> rows;
        std::string chip;
        for (const auto& row : d->label->GetRows()) {
            ASSERT_EQ(1u, row.size()) << c.what;
            if (row[0].kind == _LabelContent::kText) rows.push_back(ToStd(row[0].text));
            if (row[0].kind == _LabelContent::kLabel) chip = ToStd(row[0].label->GetRows().at(0).at(0).text);
        }
        EXPECT_EQ(c.rows, rows) << c.what;
        EXPECT_EQ(c.chip, chip) << c.what;
        EXPECT_EQ(69, d->label->GetAppliedStyleId()) << c.what;
    }
}

TEST_F(DestNodes, ChipIsDrawnOpaqueAndCentredUnderTheName) {
    CMapStatus s = Dest();
    ASSERT_EQ(1, Load(Reply(Item()), s));
    DestNodeLabel* d = Only(s);
    ASSERT_NE(nullptr, d);
    host::Image frame = Frame(layer, s);
    const CVRect content = Upright(d->label->GetContentRect(s));
    EXPECT_FLOAT_EQ(1.0f, d->label->GetAlpha()) << "drawn fully opaque";
    int left = kSize, right = -1, top = kSize, bottom = -1, exact = 0;
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const uint32_t px = frame.At(x, y);
            if (!NearColour(px, kChipPurple)) continue;
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
            exact += (px | 0xFFu) == (kChipPurple | 0xFFu) ? 1 : 0;
        }
    ASSERT_GE(right, 0) << "no chip colour drawn";
    EXPECT_NEAR(60, right - left + 1, 2);
    EXPECT_NEAR(24, bottom - top + 1, 2);
    EXPECT_GT(exact, 60 * 24 / 2) << "the chip is drawn fully opaque";
    EXPECT_NEAR((content.left + content.right) / 2.0, (left + right + 1) / 2.0, 2.0);
    EXPECT_GT(top, content.top + 20) << "below the name rows";
    EXPECT_LE(bottom, content.bottom);
}

TEST_F(DestNodes, PlacedOnScreenOverOtherLabelsInTheFirstRankedDirection) {
    const int block = Collision()->ForceMask(CVRect(0, 0, kSize, kSize), 0, 1);
    CMapStatus s = Dest();
    ASSERT_EQ(1, Load(Reply(Item()), s));
    DestNodeLabel* d = Only(s);
    ASSERT_NE(nullptr, d) << "placed although every direction is blocked";
    const int placed = d->direction;
    const CVRect held = d->label->GetContentRect(s);
    // The ranking of the four candidates.
    std::vector<CVRect> rects;
    const int dirs[] = {1, 0, 3, 2};
    for (int dir : dirs) {
        ASSERT_TRUE(d->label->SetLabelStyle(69, static_cast<LabelDirection>(dir)));
        rects.push_back(d->label->GetContentRect(s));
    }
    const VVector<int> order = Collision()->ArrangeCheckMaskOrder(s, rects.data(), 4, C()->GetRenderEngine());
    ASSERT_FALSE(order.empty());
    EXPECT_EQ(dirs[order[0]], placed);
    EXPECT_TRUE(Holds(Collision()->GetMaskRects(0), held));
    EXPECT_TRUE(Holds(Collision()->GetMaskRects(layer->GetCollisionOwner()), held));
    Collision()->Remove(block);
    // Off screen: none.
    ASSERT_EQ(1, Load(Reply(Item("A", "", 400, 0)), s));
    EXPECT_EQ(nullptr, Only(s));
}

TEST_F(DestNodes, GroupZeroReservationOutlivesTheLayersRelease) {
    CMapStatus s = Dest();
    ASSERT_EQ(1, Load(Reply(Item()), s));
    DestNodeLabel* d = Only(s);
    ASSERT_NE(nullptr, d);
    const CVRect rect = d->label->GetContentRect(s);
    const int group = layer->GetCollisionOwner();
    Collision()->Release(group);
    EXPECT_TRUE(Holds(Collision()->GetMaskRects(0), rect));
    EXPECT_FALSE(Holds(Collision()->GetMaskRects(group), rect));
    // A take-over holds one pair, the previous label's given back.
    ASSERT_EQ(1, Load(Reply(Item()), s));
    ASSERT_NE(nullptr, Only(s));
    EXPECT_EQ(1u, Collision()->GetMaskRects(0).size());
    layer->ClearLayer();
    EXPECT_TRUE(Collision()->GetMaskRects(0).empty()) << "after ClearLayer";
    EXPECT_TRUE(Collision()->GetMaskRects(group).empty());
    // Labels dropped by later requests give theirs back too.
    ASSERT_EQ(1, Load(Reply(Item()), s));
    ASSERT_EQ(1, Load("{}", s));
    ASSERT_EQ(1, Load("{}", s));
    EXPECT_TRUE(Collision()->GetMaskRects(0).empty()) << "after two empty replies";
}

TEST_F(DestNodes, ClickAnswersTheArrivalText) {
    struct Case {
        int mode;
        int ty;
    } cases[] = {{1, 10}, {5, 10}, {2, 13}};
    CMapStatus s = Dest();
    ASSERT_EQ(1, Load(Reply(Item()), s));
    DestNodeLabel* d = Only(s);
    ASSERT_NE(nullptr, d);
    const CVRect r = Upright(d->label->GetRect(s));
    for (const Case& c : cases) {
        LateMap map;
        map.status = s;
        map.status.naviStatus.words[1] = c.mode;
        CVPoint p = map.Geo(CVPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
        layer->SetMapControl(&map);
        layer->SetClickable(1);
        CVBundle result;
        EXPECT_EQ(1, layer->GetNearlyObjID(result, p, 10)) << c.mode;
        CVPoint far = map.Geo(CVPoint(r.right + 30, r.bottom + 30));
        CVBundle miss;
        EXPECT_EQ(0, layer->GetNearlyObjID(miss, far, 10)) << c.mode;
        layer->SetClickable(0);
        layer->SetMapControl(C());
        EXPECT_EQ(c.ty, result.GetInt(CVString("ty"))) << c.mode;
        EXPECT_EQ(3, result.GetInt(CVString("labelClickType")));
        EXPECT_EQ(0, result.GetInt(CVString("eClickType")));
        EXPECT_TRUE(result.GetBool(CVString("navi")));
        EXPECT_EQ("5 min", ToStd(result.GetStringOr(CVString("eta"))));
    }
}

TEST_F(DestNodes, OverlongTextsAreRefused) {
    ASSERT_TRUE(_tavmo_vi::CVMem::KeepsLiveTable());
    const long before = LiveBlocks({"vcarlabellayer/DestNodeLabel.cpp"});
    const std::string longName(100000, 'x');
    struct Case {
        const char* what;
        const char* key;
    } cases[] = {{"name", "n"}, {"arrival", "e"}};
    CMapStatus s = Dest();
    for (const Case& c : cases) {
        CVBundle reply;
        ASSERT_TRUE(reply.InitWithString(CVString(Reply(Item()).c_str())));
        (*reply.GetBundleArray(CVString("labels")))[0].SetString(CVString(c.key), CVString(longName.c_str()));
        CVLogCapture::Clear();
        Host().SetBundle(reply);
        ASSERT_EQ(1, Request(layer, s)) << c.what;
        EXPECT_EQ(1u, CVLogCapture::Records().size()) << c.what;
        EXPECT_EQ(nullptr, Only(s)) << c.what;
    }
    ASSERT_EQ(1, Load(Reply(Item()), s));
    ASSERT_NE(nullptr, Only(s));
    layer->ClearLayer();
    EXPECT_TRUE(Collision()->GetMaskRects(0).empty());
    EXPECT_EQ(before, LiveBlocks({"vcarlabellayer/DestNodeLabel.cpp"}));
}

}  // namespace
}  // namespace carlabeltest
