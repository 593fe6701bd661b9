// The route-condition forecast label: its styles by colour class and
// "bmoss", the strict and relaxed passes, keeping a place by anchor, text
// and class, the host's placement callback, taps and refused entries.
#include <cmath>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/HostCallbacks.h"
#include "app/map/basemap/vmap/vcarlabellayer/RouteConditionForecastLabel.h"
#include "late_callout_styles.h"

namespace carlabeltest {
namespace {

std::vector<unsigned long long>& PlacedIds() {
    static std::vector<unsigned long long> ids;
    return ids;
}
void OnForecastPlaced(unsigned long long id) { PlacedIds().push_back(id); }
int g_foreignCalls = 0;
void OnForeign(unsigned long long) { ++g_foreignCalls; }

constexpr float kForecastLevel = 16.0f;
// An owner below the layer's group: its masks outlive the layer's releases.
constexpr int kOtherOwner = 0;

class Forecast : public CarLabels {
protected:
    static void SetUpTestSuite() {
        CarLabels::SetUpTestSuite();
        AddForecastCalloutStyles();
    }
    void SetUp() override {
        CarLabels::SetUp();
        PlacedIds().clear();
    }
    RouteConditionForecastLabelContext& Ctx() {
        return *Context<RouteConditionForecastLabelContext>(1, kCarLabelConditionForecast);
    }
    // An entry at the view's centre with those keys added.
    static std::string Entry(const std::string& extra = "", int dx = 0, int dy = 0) {
        return "{\"type\":13,\"priority\":1,\"cityID\":1,\"text\":\"a\",\"color\":2,\"idh\":1,\"idl\":2," +
               Point(kForecastLevel, dx, dy) + extra + "}";
    }
    // One request answered with the entries, the first one's "statcb" set
    // to handle when it is not null.
    int LoadWith(const std::string& entries, CMapStatus& s, const void* handle) {
        CVBundle reply;
        const std::string json = "{\"labels\":[" + entries + "]}";
        EXPECT_TRUE(reply.InitWithString(CVString(json.c_str()))) << json;
        CVArray<CVBundle>* items = reply.GetBundleArray(CVString("labels"));
        if (handle && items && items->GetSize() > 0) (*items)[0].SetHandle(CVString("statcb"), handle);
        Host().SetBundle(reply);
        return Request(layer, s);
    }
    std::vector<RouteConditionForecastLabel*> Placed(CMapStatus& s) {
        std::vector<RouteConditionForecastLabel*> out;
        for (CarLabel* l : Shown(s))
            if (l->labelType == kCarLabelConditionForecast) out.push_back(static_cast<RouteConditionForecastLabel*>(l));
        return out;
    }
};

TEST_F(Forecast, StylesFollowTheColourClass) {
    // The anchor (1, 2, 3) at the centre of a view over the world's origin.
    CMapStatus s = StatusAt(kForecastLevel, 0.0, 0.0, Mode(1));
    struct Case {
        const char* what;
        int colour;
        bool bmoss;
        int icon, font, style;  // 0: no label
    } cases[] = {
        {"class 1", 1, false, 1047, 65, 84},
        {"class 2", 2, false, kForecastIcon2, 66, 82},
        {"class 3", 3, false, 1081, 69, 92},
        {"class 2 with bmoss", 2, true, kForecastIcon2, 66, 95},
        {"class 4 has no styles", 4, false, 0, 0, 0},
        {"class 4 with bmoss neither", 4, true, 0, 0, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CVBundle b;
        const std::string json = "{\"text\":\"a\",\"x\":1,\"y\":2,\"z\":3,\"color\":" + std::to_string(k.colour) +
                                 (k.bmoss ? ",\"bmoss\":true" : "") + "}";
        ASSERT_TRUE(b.InitWithString(CVString(json.c_str())));
        RouteConditionForecastLabel l(1, Ctx());
        const int placed = l.SetData(s, b, {});
        EXPECT_EQ(k.style != 0, placed != 0);
        if (!placed) {
            EXPECT_EQ(nullptr, l.label);
            EXPECT_EQ(0, l.maskId);
            continue;
        }
        EXPECT_EQ((std::vector<int>{k.icon, k.font}), RowStyles(l.label));
        EXPECT_EQ(1, l.direction);
        EXPECT_EQ(k.style, l.label->GetAppliedStyleId());
        EXPECT_NE(0, l.maskId);
        // A spacing of 7 between icon and text.
        const int plain = PlainWidth(layer, s, {{k.icon, ""}, {k.font, "a"}}, k.style, 1, l.anchor);
        ASSERT_GT(plain, 0);
        EXPECT_EQ(ScaledSpacing(7), l.label->GetRect(s).Width() - plain);
    }
    // Each direction's bubble: the class's pair, or 95 above and 96 below.
    struct Relocation {
        bool bmoss;
        int colour, direction, style;
    } relocations[] = {{false, 2, 0, 82}, {false, 2, 2, 81}, {false, 1, 3, 83}, {false, 3, 1, 92},
                       {false, 3, 2, 91}, {true, 1, 0, 95},  {true, 2, 1, 95},  {true, 3, 2, 96},
                       {true, 2, 3, 96}};
    for (const Relocation& r : relocations) {
        SCOPED_TRACE(std::to_string(r.colour) + "/" + std::to_string(r.direction) + (r.bmoss ? " bmoss" : ""));
        RouteConditionForecastLabel l(1, Ctx());
        l.altStyle = r.bmoss ? 1 : 0;
        _tavmo_framework::CLabel* c = l.CreateLabel(_VPoint3{1, 2, 3}, CVString("a"), r.colour);
        ASSERT_NE(nullptr, c);
        EXPECT_EQ(1, l.Relocate(c, r.colour, r.direction));
        EXPECT_EQ(r.style, c->GetAppliedStyleId());
        VDelete(c);
    }
}

TEST_F(Forecast, StrictPassThenRelaxed) {
    CMapStatus s = At(kForecastLevel);
    CVBundle b;
    ASSERT_TRUE(b.InitWithString(CVString(Entry().c_str())));
    struct Case {
        int priority;
        bool strict, relaxed;
    } cases[] = {{0, false, true}, {1, false, false}, {2, true, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.priority);
        const int other = Collision()->ForceMask(CVRect(0, 0, kSize, kSize), kOtherOwner, k.priority);
        for (int strict : {1, 0}) {
            RouteConditionForecastLabel l(1, Ctx());
            l.text = CVString("a");
            l.colour = 2;
            l.anchor = _VPoint3{static_cast<int>(WorldX100(kForecastLevel, 0)),
                                static_cast<int>(WorldY100(kForecastLevel, 0)), 0};
            EXPECT_EQ(strict ? k.strict : k.relaxed, l.Put(s, strict) != 0) << "strict " << strict;
        }
        // Through SetData: the relaxed pass follows a refused strict one.
        {
            RouteConditionForecastLabel l(1, Ctx());
            EXPECT_EQ(k.relaxed ? 1 : 0, l.SetData(s, b, {}));
        }
        Collision()->Remove(other);
    }
}

TEST_F(Forecast, HostHearsOfFreshPlacementsOnly) {
    const void* handle = CVHostCallbacks::Register("carlabel", "statcb", &OnForecastPlaced);
    CMapStatus s = At(kForecastLevel);
    ASSERT_EQ(1, LoadWith(Entry(), s, handle));
    ASSERT_EQ(1u, Placed(s).size());
    EXPECT_EQ((std::vector<unsigned long long>{4294967298ull}), PlacedIds());
    const int direction = Placed(s)[0]->direction;
    // The same anchor, text and class under other ids: inherited, silent.
    ASSERT_EQ(1, LoadWith(Entry(",\"idh\":7,\"idl\":8"), s, handle));
    ASSERT_EQ(1u, Placed(s).size());
    EXPECT_EQ(direction, Placed(s)[0]->direction);
    EXPECT_EQ(1u, PlacedIds().size());
    // Another text: placed afresh and heard of.
    ASSERT_EQ(1, LoadWith(Entry(",\"text\":\"b\",\"idl\":9"), s, handle));
    EXPECT_EQ((std::vector<unsigned long long>{4294967298ull, 4294967305ull}), PlacedIds());
    // Inheritance keeps the old direction though direction 1 is free.
    layer->ClearLayer();
    PlacedIds().clear();
    const int blocker = Collision()->ForceMask(CVRect(kSize / 2 + 20, 0, kSize, kSize / 2), kOtherOwner, 1);
    ASSERT_EQ(1, LoadWith(Entry(), s, handle));
    ASSERT_EQ(1u, Placed(s).size());
    const int moved = Placed(s)[0]->direction;
    EXPECT_NE(1, moved);
    Collision()->Remove(blocker);
    ASSERT_EQ(1, LoadWith(Entry(), s, handle));
    ASSERT_EQ(1u, Placed(s).size());
    EXPECT_EQ(moved, Placed(s)[0]->direction);
    EXPECT_EQ(1u, PlacedIds().size());
}

TEST_F(Forecast, ForeignHandlesAreNeverCalled) {
    static int data = 0;
    const void* camera = CVHostCallbacks::Register("carlabel", "camera", &OnForeign);
    CMapStatus s = At(kForecastLevel);
    for (const void* handle : {static_cast<const void*>(&data), camera}) {
        layer->ClearLayer();
        ASSERT_EQ(1, LoadWith(Entry(), s, handle));
        EXPECT_EQ(1u, Placed(s).size());
    }
    EXPECT_EQ(0, g_foreignCalls);
    EXPECT_TRUE(PlacedIds().empty());
}

TEST_F(Forecast, TapAnswers6020) {
    CMapStatus s = At(kForecastLevel);
    ASSERT_EQ(1, Load("{\"labels\":[" + Entry() + "]}", s));
    ASSERT_EQ(1u, Placed(s).size());
    const CVRect r = Placed(s)[0]->label->GetRect(s);
    CVBundle result;
    ASSERT_EQ(1, TapAt(layer, s, r, result));
    EXPECT_EQ(6020, result.GetInt(CVString("ty")));
    EXPECT_EQ(0.0, result.GetDouble(CVString("dis")));
    EXPECT_TRUE(result.GetBool(CVString("navi")));
    CVBundle miss;
    EXPECT_EQ(0, TapAt(layer, s, CVRect(r.right + 40, r.top, r.right + 42, r.top + 2), miss));
}

TEST_F(Forecast, BadEntriesLeaveNothing) {
    const void* handle = CVHostCallbacks::Register("carlabel", "statcb", &OnForecastPlaced);
    CMapStatus s = At(kForecastLevel);
    // Direction 1's rectangle where nothing is in the way.
    CVRect right;
    {
        CVBundle b;
        ASSERT_TRUE(b.InitWithString(CVString(Entry().c_str())));
        RouteConditionForecastLabel l(1, Ctx());
        ASSERT_EQ(1, l.SetData(s, b, {}));
        ASSERT_EQ(1, l.direction);
        right = l.label->GetRect(s);
    }
    const int midX = (right.left + right.right) / 2, midY = (right.top + right.bottom) / 2;
    const long live = _tavmo_vi::CVMem::LiveBlocks();
    struct Case {
        const char* what;
        std::string json;
        double idl;  // set into the bundle when not 0
        bool uiView;
    } cases[] = {
        {"no text", "{\"color\":2," + Point(kForecastLevel, 0, 0) + "}", 0.0, false},
        {"idl NaN", Entry(), NAN, false},
        {"idl -infinity", Entry(), -INFINITY, false},
        {"idl beyond 2^64", Entry(), 4e19, false},
        {"a UI view on direction 1", Entry(), 0.0, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CVBundle b;
        ASSERT_TRUE(b.InitWithString(CVString(k.json.c_str())));
        b.SetHandle(CVString("statcb"), handle);
        if (k.idl != 0.0) b.SetDouble(CVString("idl"), k.idl);
        if (k.uiView) {
            SetOneUIView(CVRect(midX - 2, midY - 2, midX + 2, midY + 2));
        }
        auto* l = VNew<RouteConditionForecastLabel>(1, __FILE__, __LINE__, 1, Ctx());
        ASSERT_NE(nullptr, l);
        EXPECT_EQ(0, l->SetData(s, b, {}));
        EXPECT_EQ(nullptr, l->label);
        VDelete(l);
        Collision()->SetUIViewBounds({}, {});
        EXPECT_TRUE(Collision()->GetMaskRects(layer->GetCollisionOwner()).empty());
    }
    EXPECT_TRUE(PlacedIds().empty());
    EXPECT_EQ(live, _tavmo_vi::CVMem::LiveBlocks());
    // 2^63 and above keep their top bit; negatives their two's complement.
    struct Id {
        double idh, idl;
        unsigned long long want;
    } ids[] = {{1.0, 2.0, 4294967298ull},
               {0.0, 9223372036854775808.0, 9223372036854775808ull},
               {0.0, -1.0, 18446744073709551615ull},
               {0.0, 4294967301.0, 4294967301ull}};
    for (const Id& i : ids) {
        SCOPED_TRACE(i.want);
        CVBundle b;
        ASSERT_TRUE(b.InitWithString(CVString(Entry().c_str())));
        b.SetDouble(CVString("idh"), i.idh);
        b.SetDouble(CVString("idl"), i.idl);
        RouteConditionForecastLabel l(1, Ctx());
        EXPECT_EQ(1, l.SetData(s, b, {}));
        EXPECT_EQ(i.want, l.conditionId);
    }
}

}  // namespace
}  // namespace carlabeltest
