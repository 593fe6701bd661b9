// The car label layer: the factory, request parameters per navigation mode,
// the host's backlist, the priority list and its limit, placement against
// reservations and UI views, clearing.
#include <algorithm>
#include <cmath>

#include "carlabel_fixture.h"

namespace carlabeltest {
namespace {

TEST_F(CarLabels, FactoryServesOnlyTheControlId) {
    void* out = reinterpret_cast<void*>(1);
    EXPECT_EQ(V_S_OK, IVCarLabelLayerFactory::CreateInstance(CVString(CarLabelLayer::kInterfaceId), &out));
    ASSERT_NE(nullptr, out);
    static_cast<CBaseLayer*>(out)->Release();

    const long before = _tavmo_vi::CVMem::LiveBlocks();
    out = reinterpret_cast<void*>(1);
    EXPECT_EQ(static_cast<VHRESULT>(0x80004001), IVCarLabelLayerFactory::CreateInstance(CVString("other"), &out));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(before, _tavmo_vi::CVMem::LiveBlocks());
}

TEST_F(CarLabels, ParamsFollowTheNavigationMode) {
    struct Case {
        int mode;
        std::vector<int> types;
    } cases[] = {
        {1, {7, 11, 15, 1, 2, 10, 3, 14, 4, 12, 5, 6, 8, 13}},
        {3, {11, 15, 1, 2, 10, 3, 14, 5, 6, 8, 13}},  // no guide or route labels in mode 3
        {2, {1, 7, 3, 4, 12, 5, 6, 8, 13}},
        {5, {9, 3, 8, 13, 4}},
        {0, {}},
        {4, {}},
    };
    Host().SetJson("{}");
    for (const Case& c : cases) {
        CMapStatus s = At(16.0f, c.mode);
        EXPECT_EQ(1, Request(layer, s)) << c.mode;
        EXPECT_EQ(c.types, LastTypes()) << "mode " << c.mode;
    }
    // The enter-road element carries its version, the sign its level.
    CMapStatus s = At(16.0f, 1);
    Request(layer, s);
    std::vector<carnavi::FakeLayerDataHost::Request> reqs = Host().TakeRequests();
    ASSERT_EQ(1u, reqs.size());
    const CVArray<CVBundle>& p = *reqs[0].bundle.GetBundleArray(CVString("params"));
    EXPECT_TRUE(p[4].ContainsKey(CVString("version")));
    EXPECT_FLOAT_EQ(16.0f, p[10].GetFloat(CVString("level")));
    EXPECT_EQ(reinterpret_cast<unsigned long>(layer), reqs[0].layer);
}

TEST_F(CarLabels, NothingIsAskedOutsideAViewOrWithoutCallback) {
    Host().SetJson("{}");
    CMapStatus s = At(16.0f);
    const int calls = Host().Calls();
    CarLabelLayer* loose = MakeLayer<CarLabelLayer>(CarLabelLayer::kClassId, CarLabelLayer::kInterfaceId);
    ASSERT_NE(nullptr, loose);
    Attach(loose, false);
    EXPECT_EQ(0, Request(loose, s));
    loose->Release();

    layer->SetDataCallBackFunc(nullptr);
    EXPECT_EQ(0, Request(layer, s));
    EXPECT_EQ(calls, Host().Calls());
    EXPECT_TRUE(Host().TakeRequests().empty());
}

TEST_F(CarLabels, UnchangedViewRequestsOnlyWhenALowerGroupPlacedAgain) {
    Host().SetJson("{}");
    CMapStatus s = At(16.0f);
    ASSERT_EQ(1, Request(layer, s));
    layer->SetNeedLoadState(CBaseLayer::LOAD_NONE);
    s = C()->GetMapStatus(0);
    s.naviStatus = Mode(1);
    layer->Req(s);  // takes the view as loaded
    Host().TakeRequests();
    EXPECT_EQ(0, layer->Req(s));
    Collision()->Release(layer->GetCollisionOwner() - 1 > 0 ? layer->GetCollisionOwner() - 1 : 0);
    EXPECT_EQ(1, layer->Req(s));
    EXPECT_EQ(1u, Host().TakeRequests().size());
}

TEST_F(CarLabels, BacklistLeavesTypesOutUntilTheNextReply) {
    CMapStatus s = At(16.0f);
    ASSERT_EQ(1, Load("{\"backlist\":[3.0,7.9]}", s));
    Host().TakeRequests();
    auto without = [](std::vector<int> all, std::vector<int> out) {
        std::vector<int> r;
        for (int t : all)
            if (std::find(out.begin(), out.end(), t) == out.end()) r.push_back(t);
        return r;
    };
    const std::vector<int> all = {7, 11, 15, 1, 2, 10, 3, 14, 4, 12, 5, 6, 8, 13};
    // A failed callback and ClearLayer keep the list.
    Load("{}", s, 0);
    EXPECT_EQ(without(all, {3, 7}), LastTypes()) << "after the backlist reply";
    layer->ClearLayer();
    Load("{}", s);
    EXPECT_EQ(without(all, {3, 7}), LastTypes()) << "after a failed call and ClearLayer";
    // The reply without "backlist" restored them.
    Load("{}", s);
    EXPECT_EQ(all, LastTypes());
}

TEST_F(CarLabels, LimitKeepsTheFourSmallestPrioritiesAndTheirMasks) {
    const float level = 16.0f;
    const std::string signs = Sign(5, level, -180, -150) + "," + Sign(1, level, -60, -150) + "," +
                              Sign(4, level, 60, -150) + "," + Sign(2, level, -180, 50) + "," +
                              Sign(3, level, -60, 50) + "," + Sign(6, level, 60, 50);
    CMapStatus s = At(level);
    ASSERT_EQ(1, Load("{\"limit\":true,\"labels\":[" + signs + "]}", s));
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4}), Priorities(s));
    std::vector<CVRect> want;
    for (CarLabel* l : Shown(s)) {
        auto* sign = static_cast<TrafficSignLabel*>(l);
        ASSERT_NE(nullptr, sign->label);
        want.push_back(carlabel::AdjustBound(sign->direction, sign->label->GetRect(s)));
    }
    const auto masks = Collision()->GetMaskRects(layer->GetCollisionOwner());
    ASSERT_EQ(want.size(), masks.size());
    for (const CVRect& r : want) {
        bool found = false;
        for (const CVRect& m : masks)
            found = found || (m.left == r.left && m.top == r.top && m.right == r.right && m.bottom == r.bottom);
        EXPECT_TRUE(found) << r.left << "," << r.top;
    }

    // Without the limit: all six; equal priorities keep the reply order.
    ASSERT_EQ(1, Load("{\"labels\":[" + signs + "," + Sign(3, level, 180, 50, ",\"cityID\":9") + "]}", s));
    const std::vector<CarLabel*> all = Shown(s);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 3, 4, 5, 6}), Priorities(s));
    ASSERT_EQ(7u, all.size());
    EXPECT_EQ(0, all[2]->cityId);
    EXPECT_EQ(9, all[3]->cityId);
}

TEST_F(CarLabels, LabelsOffStillUpdatesContexts) {
    for (int word : {7, 8}) {
        CNaviStatus n;
        n.words[word] = 1;
        CMapStatus s = At(18.0f, 1, n);
        const std::string road = "{\"type\":2,\"priority\":1,\"version\":" + std::to_string(word) +
                                 ",\"name\":\"Quai\",\"shape\":[1,2,0,3,4,0]}";
        ASSERT_EQ(1, Load("{\"labels\":[" + Sign(1, 18.0f, 0, 0) + "," + road + "]}", s));
        EXPECT_TRUE(Shown(s).empty()) << word;
        EXPECT_EQ(word, Context<EnterRoadLabelContext>(1, 2)->Version());
    }
}

TEST_F(CarLabels, SignPlacementPassesAndDirections) {
    const float level = 16.0f;
    CMapStatus s = At(level);
    // Where the sign stands free, in each direction.
    ASSERT_EQ(1, Load("{\"labels\":[" + Sign(1, level, 0, 0) + "]}", s));
    std::vector<CarLabel*> shown = Shown(s);
    ASSERT_EQ(1u, shown.size());
    auto* free = static_cast<TrafficSignLabel*>(shown[0]);
    EXPECT_EQ(1, free->direction);
    CVRect rect1 = free->label->GetRect(s);
    ASSERT_EQ(1, free->label->SetLabelStyle(kSignStyle, static_cast<LabelDirection>(0)));
    CVRect rect0 = free->label->GetRect(s);
    ASSERT_EQ(1, free->label->SetLabelStyle(kSignStyle, static_cast<LabelDirection>(1)));
    // The strip of direction 1 that direction 0 leaves free.
    const CVRect strip(std::max(rect0.right, rect1.left) + 1, rect1.top, rect1.right, rect1.bottom);
    ASSERT_LT(strip.left, strip.right);
    CVRect both(std::min(rect0.left, rect1.left), std::min(rect0.top, rect1.top), std::max(rect0.right, rect1.right),
                std::max(rect0.bottom, rect1.bottom));

    // A priority-0 reservation over both: the strict pass fails, the relaxed
    // one places it in direction 1.
    Load("{}", s);
    Shown(s);
    const int other = Collision()->ForceMask(both, 0, 0);
    ASSERT_EQ(1, Load("{\"labels\":[" + Sign(1, level, 0, 0) + "]}", s));
    shown = Shown(s);
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(1, static_cast<TrafficSignLabel*>(shown[0])->direction);
    Collision()->Remove(other);

    // A same-priority mask over direction 1 only: direction 0; the next
    // reply keeps it once the mask is gone.
    Load("{}", s);
    Shown(s);
    const int block = Collision()->ForceMask(strip, 0, 1);
    ASSERT_EQ(1, Load("{\"labels\":[" + Sign(1, level, 0, 0) + "]}", s));
    shown = Shown(s);
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(0, static_cast<TrafficSignLabel*>(shown[0])->direction);
    Collision()->Remove(block);
    ASSERT_EQ(1, Load("{\"labels\":[" + Sign(1, level, 0, 0) + "]}", s));
    shown = Shown(s);
    ASSERT_EQ(1u, shown.size());
    EXPECT_EQ(0, static_cast<TrafficSignLabel*>(shown[0])->direction) << "inherited";

    // Direction 1 on a UI view: direction 0 is not tried.
    Load("{}", s);
    Shown(s);
    Collision()->SetUIViewBounds({_tavmo_framework::UI_VIEW_NONE}, {strip});
    ASSERT_EQ(1, Load("{\"labels\":[" + Sign(1, level, 0, 0) + "]}", s));
    EXPECT_TRUE(Shown(s).empty());
}

// A request places its labels through one translator of its status; the
// placed labels keep none (their draws and clicks project for their own
// status) and reserve the rectangles they make themselves, in a flat and in
// a turned and tilted view.
TEST_F(CarLabels, PlacedLabelsKeepNoTranslatorAndReserveTheirOwnRects) {
    const float level = 16.0f;
    struct View {
        const char* name;
        float rotation, overlooking;
    };
    for (const View& v : {View{"flat", 0.0f, 0.0f}, View{"turned and tilted", 35.0f, 30.0f}}) {
        SCOPED_TRACE(v.name);
        CMapStatus s = At(level);
        s.rotation = v.rotation;
        s.overlooking = v.overlooking;
        ASSERT_EQ(1, Load("{\"labels\":[" + Sign(1, level, -120, -60) + "," + Sign(2, level, 90, 40) + "]}", s));
        const std::vector<CarLabel*> shown = Shown(s);
        ASSERT_EQ(2u, shown.size());
        std::vector<CVRect> own;
        for (CarLabel* l : shown) {
            EXPECT_EQ(nullptr, l->placing);
            auto* sign = static_cast<TrafficSignLabel*>(l);
            ASSERT_NE(nullptr, sign->label);
            own.push_back(carlabel::AdjustBound(sign->direction, sign->label->GetRect(s)));
        }
        const auto masks = Collision()->GetMaskRects(layer->GetCollisionOwner());
        ASSERT_EQ(own.size(), masks.size());
        for (const CVRect& r : own)
            EXPECT_NE(masks.end(), std::find(masks.begin(), masks.end(), r)) << r.left << "," << r.top;
    }
}

// Kept widgets are taken by key, the latest kept of a key first, from the
// latest 64 kept (one further back is made anew); the drop destroys the rest.
TEST_F(CarLabels, KeptWidgetsAreTakenByKeyFromTheLatest64) {
    ASSERT_TRUE(_tavmo_vi::CVMem::KeepsLiveTable());
    CarLabelContext& ctx = *layer->Contexts(1).front();
    auto blocks = [] {
        return _tavmo_vi::CVMem::LiveBlocksFrom("vcarlabellayer/CarLabel.cpp") +
               _tavmo_vi::CVMem::LiveBlocksFrom("navi/LabelControl.cpp");
    };
    const long before = blocks();
    auto key = [](int i) { return carlabel::WidgetKey({i}); };
    std::vector<CLabel*> made;
    for (int i = 0; i < 70; ++i) {
        made.push_back(carlabel::NewWidget(*layer));
        ctx.KeepWidget(key(i), made.back());
    }
    CLabel* again = carlabel::NewWidget(*layer);
    ctx.KeepWidget(key(40), again);
    struct Take {
        int key;
        CLabel* want;
    };
    // Each take moves the latest kept into the taken one's place.
    for (const Take& t : {Take{40, again}, Take{69, made[69]}, Take{40, made[40]}, Take{68, made[68]}, Take{9, made[9]},
                          Take{1, nullptr}, Take{68, nullptr}})
        EXPECT_EQ(t.want, ctx.TakeWidget(key(t.key))) << "key " << t.key;
    for (int i : {40, 69, 68, 9}) _tavmo_vi::VDelete(made[static_cast<size_t>(i)]);
    _tavmo_vi::VDelete(again);
    ctx.DropKeptWidgets();
    EXPECT_EQ(nullptr, ctx.TakeWidget(key(3)));
    EXPECT_EQ(before, blocks());
}

TEST_F(CarLabels, SignKeyJoinsIconAndPoint) {
    TrafficSignLabel sign(1, *Context<TrafficSignLabelContext>(1, 5));
    sign.icon = 12;
    sign.position = _VPoint3{1000, 2000, 0};
    EXPECT_EQ(0, sign.Key().Compare(CVString("12_1000_2000_0")));
}

TEST_F(CarLabels, ClearLayerKeepsOtherOwnersReservations) {
    CMapStatus s = At(16.0f);
    ASSERT_EQ(1, Load("{\"labels\":[" + Sign(1, 16.0f, 0, 0) + "]}", s));
    ASSERT_EQ(1u, Shown(s).size());
    const int kept = Collision()->ForceMask(CVRect(0, 0, 10, 10), 0, 5);
    ASSERT_NE(0, kept);
    layer->ClearLayer();
    EXPECT_TRUE(Collision()->GetMaskRects(layer->GetCollisionOwner()).empty());
    EXPECT_EQ(1u, Collision()->GetMaskRects(0).size());
    EXPECT_TRUE(Shown(s).empty());
}

}  // namespace
}  // namespace carlabeltest
