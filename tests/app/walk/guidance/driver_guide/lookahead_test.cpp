// Panorama look-ahead of guide points against the loopback walking service.
#include <gtest/gtest.h>

#include "app/walk/guidance/driver_guide/src/walk_routeguide.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_guidepoint.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "app/walk/panodata/pano_fixture.h"
#include "support/vitest/wait.h"

using namespace panotest;

namespace {

class LookAhead : public PanoService {
protected:
    void SetUp() override {
        PanoService::SetUp();
        route = ServiceRoute();
        ASSERT_TRUE(route);
        outcomes.Attach(panoConfig);
        pano.Init(&panoConfig);
        pano.SetRouteResult(route.get());
        config.m_destPanoWidth = 240;
        config.m_destPanoHeight = 180;
        config.m_destPanoQuality = 80;
        gps.SetConfig(&config);
        gps.SetPanoramaData(&pano);
        ASSERT_EQ(1, gps.Build(&gpConfig, route.get(), RG_GP_RemoveMode_Limit));
        ASSERT_EQ(1, gps.GetDestGuidePoint(dest));
    }
    void TearDown() override { pano.Uninit(); }

    size_t Asked() {
        std::vector<cJSON*> sent = s_service->Requests("walkpano");
        for (cJSON* j : sent) cJSON_Delete(j);
        return sent.size();
    }
    int Status() {
        CRGGuidePoint now;
        gps.GetDestGuidePoint(now);
        return now.GetPanoImageStatus();
    }

    std::unique_ptr<CRoute> route;
    CPDConfig panoConfig;
    Outcomes outcomes;
    CRoutePanoramaData pano;
    CRGConfig config;
    _RG_GP_Config_t gpConfig{100, RG_GP_Cross | RG_GP_Start | RG_GP_Dest | RG_GP_Construction};
    CRGGuidePoints gps;
    CRGGuidePoint dest;
};

}  // namespace

TEST_F(LookAhead, DestinationIsAskedOnceWithinReach) {
    gps.SetVehicleAddDist(dest.GetAddDist() - 120);
    EXPECT_EQ(0, Status());
    EXPECT_EQ(0u, Asked());

    gps.SetVehicleAddDist(dest.GetAddDist() - 119);
    EXPECT_EQ(1, Status());
    ASSERT_TRUE(vitest::WaitFor([&] { return Asked() == 1; }, 15000));
    std::vector<cJSON*> sent = s_service->Requests("walkpano");
    ASSERT_EQ(1u, sent.size());
    EXPECT_EQ("0", walkroute::Field(sent[0], "params.pitch"));
    EXPECT_EQ("60", walkroute::Field(sent[0], "params.fovy"));
    EXPECT_EQ("240", walkroute::Field(sent[0], "params.width"));
    EXPECT_EQ("180", walkroute::Field(sent[0], "params.height"));
    EXPECT_EQ(std::to_string(dest.GetPanoMapDirAngle()), walkroute::Field(sent[0], "params.heading"));
    for (cJSON* j : sent) cJSON_Delete(j);

    gps.SetVehicleAddDist(dest.GetAddDist() - 100);  // asked already: not again
    EXPECT_EQ(1u, Asked());

    // The image arrived: fetched again and held.
    _NE_RoutePanoData_Result_t arrived{};
    ASSERT_TRUE(outcomes.Next(arrived));
    EXPECT_EQ(static_cast<unsigned>(dest.GetAddDist()), arrived.key);
    ASSERT_EQ(1, gps.UpdatePanoMapData(static_cast<unsigned>(dest.GetAddDist()), 1));
    EXPECT_EQ(2, Status());
    CRGGuidePoint held;
    gps.GetDestGuidePoint(held);
    EXPECT_TRUE(held.ExistPanoImage());

    EXPECT_EQ(2, gps.UpdatePanoMapData(static_cast<unsigned>(dest.GetAddDist()) + 1, 1));
}

TEST_F(LookAhead, FailedImageIsAskedAgain) {
    gps.SetVehicleAddDist(dest.GetAddDist() - 50);
    ASSERT_TRUE(vitest::WaitFor([&] { return Asked() == 1; }, 15000));
    ASSERT_EQ(1, gps.UpdatePanoMapData(static_cast<unsigned>(dest.GetAddDist()), 0));
    EXPECT_EQ(0, Status());
    gps.SetVehicleAddDist(dest.GetAddDist() - 50);
    EXPECT_NE(0, Status());  // asked again (answered from the panorama data's cache or pending)
}

TEST_F(LookAhead, ImageHandedBackAtOnceIsKept) {
    gps.SetVehicleAddDist(dest.GetAddDist() - 50);
    ASSERT_TRUE(vitest::WaitFor([&] { return Asked() == 1; }, 15000));
    // Let the reply land in the panorama data's cache, then ask afresh.
    _NE_PanoramaImage_t image{};
    ASSERT_TRUE(vitest::WaitFor(
        [&] {
            int r = pano.GetPanoImageData(static_cast<unsigned>(dest.GetAddDist()), 0, 0, 60, 240, 180, 80, image);
            CNaviUtility::ReleasePanoImage(image);
            return r == 1;
        },
        15000));
    ASSERT_EQ(1, gps.UpdatePanoMapData(static_cast<unsigned>(dest.GetAddDist()), 0));
    gps.SetVehicleAddDist(dest.GetAddDist() - 50);
    EXPECT_EQ(2, Status());
}

// The guidance facade asks on the walker's match, not only on a direct call.
TEST_F(LookAhead, MatchResultsDriveTheLookAheadThroughTheFacade) {
    CRouteGuide guide;
    guide.Init(&config, NE_SoundMode_Text);
    guide.SetPanoramaData(&pano);
    ASSERT_EQ(1, guide.SetRouteResult(route.get()));
    guide.SetNaviStatus(NE_GuideStatus_Real, NE_GuideSubStatus_Start);
    _Match_Result_t m{};
    m.status = 4;
    m.pos.routeDistance = static_cast<unsigned>(dest.GetAddDist() - 120);
    ASSERT_EQ(1, guide.SetMapMatchResult(&m));
    EXPECT_EQ(0u, Asked());
    m.pos.routeDistance += 1;
    ASSERT_EQ(1, guide.SetMapMatchResult(&m));
    EXPECT_TRUE(vitest::WaitFor([&] { return Asked() == 1; }, 15000));
    EXPECT_EQ(2, guide.UpdatePanoMapData(static_cast<unsigned>(dest.GetAddDist()) + 1, 1));
}
