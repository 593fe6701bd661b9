// The route explain label: its request, its key, keeping the previous
// direction, the mask grown on the anchor side and the two passes.
#include <string>
#include <vector>

#include "app/map/basemap/vmap/vcarlabellayer/RouteExplainLabel.h"
#include "late_callout_styles.h"

namespace carlabeltest {
namespace {

constexpr float kExplainLevel = 17.0f;

class Explain : public CarLabels {
protected:
    static void SetUpTestSuite() {
        CarLabels::SetUpTestSuite();
        AddForecastCalloutStyles();
    }
    static std::string Reply(int dx = 0, int dy = 0) {
        return "{\"labels\":[{\"type\":15,\"priority\":1,\"style\":" + std::to_string(kExplainIcon) + "," +
               Point(kExplainLevel, dx, dy) + "}]}";
    }
    RouteExplainLabel* Only(CMapStatus& s) {
        std::vector<CarLabel*> shown = Shown(s);
        return shown.size() == 1 && shown[0]->labelType == kCarLabelRouteExplain
                   ? static_cast<RouteExplainLabel*>(shown[0])
                   : nullptr;
    }
};

TEST_F(Explain, RequestAndKey) {
    CMapStatus s = At(kExplainLevel);
    EXPECT_EQ(1, Load("{}", s));
    std::vector<carnavi::FakeLayerDataHost::Request> reqs = Host().TakeRequests();
    ASSERT_FALSE(reqs.empty());
    const CVArray<CVBundle>* p = reqs.back().bundle.GetBundleArray(CVString("params"));
    ASSERT_NE(nullptr, p);
    int found = 0;
    for (int i = 0; i < p->GetSize(); ++i) {
        if ((*p)[i].GetInt(CVString("type")) != kCarLabelRouteExplain) continue;
        ++found;
        EXPECT_FLOAT_EQ(kExplainLevel, static_cast<float>((*p)[i].GetDouble(CVString("level"))));
    }
    EXPECT_EQ(1, found);
    RouteExplainLabel l(1, *Context<RouteExplainLabelContext>(1, kCarLabelRouteExplain));
    l.iconStyle = kExplainIcon;
    l.anchor = _VPoint3{1200, 3400, 0};
    EXPECT_EQ(0, l.Key().Compare(CVString("7_1200_3400_0")));
    l.anchor.z = -1;
    EXPECT_EQ(0, l.Key().Compare(CVString("7_1200_3400_-1")));
}

TEST_F(Explain, KeepsItsDirectionAndGrowsItsMask) {
    CMapStatus s = At(kExplainLevel);
    // A priority-1 mask (of an owner the layer does not release) over the
    // upper right quadrant: direction 1 refused.
    const int blocker = Collision()->ForceMask(CVRect(kSize / 2 + 20, 0, kSize, kSize / 2), 0, 1);
    ASSERT_EQ(1, Load(Reply(), s));
    RouteExplainLabel* l = Only(s);
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(0, l->direction);
    EXPECT_EQ((std::vector<int>{kExplainIcon}), RowStyles(l->label));
    EXPECT_EQ(10, l->label->GetAppliedStyleId());
    CVRect want = l->label->GetRect(s);
    want.right += 5;
    VVector<CVRect> masks = Collision()->GetMaskRects(layer->GetCollisionOwner());
    ASSERT_EQ(1u, masks.size());
    EXPECT_EQ(want.left, masks[0].left);
    EXPECT_EQ(want.right, masks[0].right);
    EXPECT_EQ(want.top, masks[0].top);
    EXPECT_EQ(want.bottom, masks[0].bottom);
    Collision()->Remove(blocker);
    // Direction 1 is free now; the label keeps 0.
    ASSERT_EQ(1, Load(Reply(), s));
    l = Only(s);
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(0, l->direction);
    // Moved: a new key, placed afresh at 1 with the mask grown on its left.
    ASSERT_EQ(1, Load(Reply(4, 0), s));
    l = Only(s);
    ASSERT_NE(nullptr, l);
    EXPECT_EQ(1, l->direction);
    want = l->label->GetRect(s);
    want.left -= 5;
    masks = Collision()->GetMaskRects(layer->GetCollisionOwner());
    ASSERT_EQ(1u, masks.size());
    EXPECT_EQ(want.left, masks[0].left);
    EXPECT_EQ(want.right, masks[0].right);
}

TEST_F(Explain, PassesAndRefusals) {
    CMapStatus s = At(kExplainLevel);
    struct Case {
        const char* what;
        int priority;   // of a mask over the whole view, -1 none
        bool uiView;    // a UI view on direction 1's rectangle
        bool placed;
    } cases[] = {
        {"a priority-0 mask: the second pass", 0, false, true},
        {"a priority-1 mask: refused", 1, false, false},
        {"a priority-2 mask never blocks", 2, false, true},
        {"a UI view on direction 1: direction 0 not examined", -1, true, false},
    };
    auto live = [] {
        return _tavmo_vi::CVMem::LiveBlocksFrom("vcarlabellayer/CarLabelData.cpp") +
               _tavmo_vi::CVMem::LiveBlocksFrom("vcarlabellayer/RouteExplainLabel.cpp");
    };
    // Direction 1's rectangle where nothing is in the way.
    ASSERT_EQ(1, Load(Reply(), s));
    ASSERT_NE(nullptr, Only(s));
    ASSERT_EQ(1, Only(s)->direction);
    const CVRect right = Only(s)->label->GetRect(s);
    const int midX = (right.left + right.right) / 2, midY = (right.top + right.bottom) / 2;
    layer->ClearLayer();
    const long before = live();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        layer->ClearLayer();
        const int other = k.priority >= 0 ? Collision()->ForceMask(CVRect(0, 0, kSize, kSize), 0, k.priority) : 0;
        if (k.uiView) {
            SetOneUIView(CVRect(midX - 2, midY - 2, midX + 2, midY + 2));
        }
        ASSERT_EQ(1, Load(Reply(), s));
        EXPECT_EQ(k.placed, Only(s) != nullptr);
        EXPECT_EQ(k.placed ? 1u : 0u, Collision()->GetMaskRects(layer->GetCollisionOwner()).size());
        if (other) Collision()->Remove(other);
        Collision()->SetUIViewBounds({}, {});
    }
    layer->ClearLayer();
    EXPECT_EQ(before, live());
}

}  // namespace
}  // namespace carlabeltest
