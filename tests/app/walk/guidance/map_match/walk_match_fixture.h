// Route matching fixtures: a route from RouteBuilder and fixes at metres east
// and north of its origin.
#pragma once

#include <gtest/gtest.h>

#include "app/walk/guidance/map_match/walk_routematch.h"
#include "support/walkroute/route_builder.h"

namespace walk_navi {

struct MatchFixture : ::testing::Test {
    ~MatchFixture() override { NDelete(route); }
    void Take(CRoute* r) {
        route = r;
        rm.Init(&cfg);
        rm.SetRoute(route);
    }
    _NE_GPS_Result_t Fix(double east, double north, float course, float speed = 1.4f, unsigned tick = 0) {
        _NE_GPS_Result_t f{};
        f.dataReceived = 1;
        f.fixState = 1;
        f.fix.pos = b.At(east, north);
        f.fix.course = course;
        f.fix.speed = speed;
        f.fix.accuracy = 5.0f;
        f.fix.tick = tick ? tick : (m_tick += 1000);
        return f;
    }

    walkroute::RouteBuilder b;
    CRoute* route = nullptr;
    CMMConfig cfg;
    CRouteMatch rm;
    unsigned m_tick = 1000;
};

}  // namespace walk_navi
