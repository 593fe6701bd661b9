// A map view made with the real tile-layer factory: the controller lists the
// grid layer as its base map and keeps drawing frames with it.
#include <gtest/gtest.h>

#include "app/map/basemap/vgridlayer/GridLayer.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "support/mapfakes/mapfakes.h"

namespace {

TEST(GridView, OnCreateListsTheRealTileLayerAsTheBaseMap) {
    CVComServer::InitComServer();
    // Registered before the fakes, so the fakes keep their hands off this id.
    CVComServer::ComRegist(CVString("tavmo_map_vbaselayer_0"), &IVBasemapFactory::CreateInstance);
    CVMapControl* view = mapfakes::MakeView(64);
    ASSERT_NE(nullptr, view);
    auto* grid = dynamic_cast<CGridLayer*>(view->BaseMapLayer());
    ASSERT_NE(nullptr, grid);
    EXPECT_EQ(1, grid->IsShown());
    bool listed = false;
    CVArray<CBaseLayer*, CBaseLayer*> layers = view->LayerListSnapshot();
    for (int i = 0; i < layers.GetSize(); ++i) listed = listed || layers[i] == grid;
    CVArray<DrawElement, DrawElement&> draws = view->DrawListSnapshot();
    for (int i = 0; i < draws.GetSize(); ++i) listed = listed || draws[i].layer == grid;
    EXPECT_TRUE(listed);
    while (view->Release() > 0) {
    }
    CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
}

}  // namespace
