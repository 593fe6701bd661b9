// The indoor layer in a map view made as a host makes it (the real
// controller, data engine, style and tile layer), over the local data
// service serving tests/data/basemap/indoor_scene.json: two tiles of level 19
// side by side, the first carrying building B-1 with floors B1, F1, F2, F3
// (default F1), the second B-2 with floors G and M1, each border around its
// tile's middle. The view looks at B-1: the layer focuses it, tells the bus,
// widens the limits, lists its floors; a floor switch through the controller
// brings that floor's tile; looking at B-2 moves the focus. Its own program:
// the view and the service are one GoogleTest environment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../indoorlayer/indoor_world.h"
#include "view_env.h"

namespace {

using namespace indoorview;

TEST_F(IndoorView, TheBuildingAtTheCentreIsFocusedOnItsDefaultFloorAndAFloorSwitchBringsTheOther) {
    indoorworld::FocusBus bus;
    const std::vector<std::string> first = LookAtBuilding(19.0f, "B-1/F1");
    EXPECT_EQ(std::vector<std::string>{"B-1/F1"}, first) << "the default floor's tile";
    EXPECT_EQ("B-1", Text(layer->GetFocusIndoorBid()));
    EXPECT_EQ(1, env->view.control->IsBaseIndoorMapMode());
    EXPECT_EQ(22, env->view.control->GetMapStatusLimits().maxLevel) << "the indoor limits";
    auto told = bus.Take();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(1u, told.back().arg1) << "message 50: the focus changed";
    EXPECT_EQ(static_cast<void*>(static_cast<IVMapbaseInterface*>(env->view.control)), told.back().data);

    CVBundle info;
    EXPECT_EQ(1, env->view.control->GetFocusedBaseIndoorMapInfo(info));
    EXPECT_EQ("B-1", Text(*info.GetString(CVString("focusindoorid"))));
    EXPECT_EQ("", Text(*info.GetString(CVString("curfloor")))) << "no floor chosen yet";
    const CVArray<CVString>* list = info.GetStringArray(CVString("floorlist"));
    ASSERT_NE(nullptr, list);
    std::vector<std::string> names;
    for (int i = 0; i < list->GetSize(); ++i) names.push_back(Text((*list)[i]));
    EXPECT_EQ((std::vector<std::string>{"B1", "F1", "F2", "F3"}), names);

    CVString f2("F2");
    EXPECT_EQ(1, env->view.control->SwitchBaseIndoorMapFloor(f2, CVString()));
    const std::vector<std::string> second = LookAtBuilding(19.0f, "B-1/F2");
    EXPECT_EQ(std::vector<std::string>{"B-1/F2"}, second) << "the chosen floor's tile";
    CVString bid, floor;
    layer->GetCurrentBidAndFloor(bid, floor);
    EXPECT_EQ("F2", Text(floor));
    CVBundle after;
    EXPECT_EQ(1, env->view.control->GetFocusedBaseIndoorMapInfo(after));
    EXPECT_EQ("F2", Text(*after.GetString(CVString("curfloor"))));

    // The building beside it.
    env->view.Look(kMiddleX + 512, kMiddleY, 19.0f, 0.0f);
    SettleUntilFocus("B-2");
    EXPECT_EQ("B-2", Text(layer->GetFocusIndoorBid()));
    CVBundle besideInfo;
    EXPECT_EQ(1, env->view.control->GetFocusedBaseIndoorMapInfo(besideInfo));
    const CVArray<CVString>* list2 = besideInfo.GetStringArray(CVString("floorlist"));
    ASSERT_NE(nullptr, list2);
    ASSERT_EQ(2, list2->GetSize());
    EXPECT_EQ("G", Text((*list2)[0]));
    EXPECT_EQ("M1", Text((*list2)[1]));

    // Off the buildings at 21: the focus and the limits go.
    env->view.Look(kMiddleX + 3000, kMiddleY, 21.0f, 0.0f);
    SettleUntilFocus("");
    EXPECT_EQ("", Text(layer->GetFocusIndoorBid()));
    EXPECT_EQ(21, env->view.control->GetMapStatusLimits().maxLevel) << "the normal limits again";
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    IndoorViewEnv::Get() = new IndoorViewEnv();
    ::testing::AddGlobalTestEnvironment(IndoorViewEnv::Get());
    return RUN_ALL_TESTS();
}
