#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "walk_map_fixture.h"

using namespace walk_navi;
using namespace walkmaptest;
using Calls = std::vector<std::string>;

TEST(SmallMap, ThreeLayersInSmallModeAndPrepareToReleaseRestoresTheView) {
    walktest::RecordingMap* map = TheWorld().map;
    ASSERT_NE(map, nullptr);
    map->forwardStatus = false;
    map->quiet = false;
    map->Take();
    void* h = nullptr;
    ASSERT_EQ(NL_SmallMap_Create(&h), 0);
    ASSERT_EQ(NL_SmallMap_Init(h, Config(map)), 0);
    EXPECT_EQ(map->Take(), (Calls{"SetDrawHouseHeightEnable:0",
                                  "InsertNavigationLayerAt:2:walknaviroute:0,0",
                                  "ShowLayers:walknaviroute:0",
                                  "SetLayersClickable:walknaviroute:0",
                                  "AddLayer:walkindoorroute:0,0",
                                  "ShowLayers:walkindoorroute:0",
                                  "SetLayersClickable:walkindoorroute:0",
                                  "AddLayer:navinode:0,0",
                                  "ShowLayers:navinode:0",
                                  "SetLayersClickable:navinode:0",
                                  "ShowLayers:6:0",
                                  "ShowLayers:7:0",
                                  "SetWalkSmallMode:1",
                                  "OnResume"}));
    EXPECT_EQ(map->Real()->IsWalkSmallMode(), 1);

    // Only the three layer types exist on the small map.
    EXPECT_EQ(NL_Map_ShowLayer(h, NE_Map_Layer_GuideLine, 1), 0);
    EXPECT_TRUE(map->Take().empty());

    // The route asks for the small route bundle, the nodes for the nodes.
    using S = CVNaviLogicSmallMapControl;
    CVBundle out;
    void* extra = nullptr;
    Getters().calls.clear();
    Getters().answer = 0;
    EXPECT_EQ(S::GetNaviRouteDataCallbackForSmallMap(out, 0, extra), 1);
    EXPECT_EQ(S::GetNaviNodeDataCallbackForSmallMap(out, 0, extra), 1);
    EXPECT_EQ(S::GetGuideLineDataCallbackForSmallMap(out, 0, extra), 1);
    EXPECT_EQ(Getters().calls, (Calls{"showNavi:4:1", "showNavi:1:1", "GuideLine:1"}));

    // A second holder keeps it.
    void* again = nullptr;
    ASSERT_EQ(NL_SmallMap_Create(&again), 0);
    EXPECT_EQ(NL_SmallMap_Release(again), 3);

    EXPECT_EQ(NL_Map_PrepareToRelease(h), 0);
    EXPECT_EQ(map->Take(), (Calls{"ShowLayers:6:1", "ShowLayers:7:1", "SetWalkSmallMode:0"}));
    EXPECT_EQ(map->Real()->IsWalkSmallMode(), 0);
    Getters().calls.clear();
    EXPECT_EQ(S::GetNaviRouteDataCallbackForSmallMap(out, 0, extra), 0);
    EXPECT_EQ(S::GetNaviNodeDataCallbackForSmallMap(out, 0, extra), 0);
    EXPECT_EQ(S::GetDestIndoorDoorGuideLineDataCallbackForSmallMap(out, 0, extra), 0);
    EXPECT_TRUE(Getters().calls.empty());

    EXPECT_EQ(NL_SmallMap_Release(h), 0);
    EXPECT_EQ(map->Take(),
              (Calls{"RemoveLayer:navinode", "RemoveLayer:walknaviroute", "RemoveLayer:walkindoorroute"}));
}
