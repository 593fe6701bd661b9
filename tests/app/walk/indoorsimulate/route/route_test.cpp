// The indoor simulator's route model: parsing bare and framed plans, POI
// placement, start distances and the lookups the walker makes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/indoorsimulate/src/indoor_route_data/indoor_route_parser.h"
#include "support/walk/indoor_plan.h"
#include "vi/vos/VMem.h"

using namespace walk_navi;
using indoorplan::kAbsent;

namespace {

class IndoorRouteParse : public ::testing::Test {
protected:
    void SetUp() override { m_live = CVMem::LiveBlocks(); }
    void TearDown() override {
        m_route.release();
        EXPECT_EQ(CVMem::LiveBlocks(), m_live) << "CVMem blocks leaked";
    }
    int Parse(const indoorplan::Plan& plan) { return ParseBytes(indoorplan::Encode(plan)); }
    int ParseBytes(const std::string& bytes) {
        return m_parser.parser_route_pb(bytes.data(), static_cast<unsigned>(bytes.size()), m_route);
    }
    int ParseFramed(const std::string& bytes) {
        return m_parser.parser_route_framed(bytes.data(), static_cast<unsigned>(bytes.size()), m_route);
    }
    CSimulateIndoorRouteStep* Step(int leg, int step) { return m_route.get_step(IndoorSimulateStepId{leg, step}); }

    CIndoorRouteParser m_parser;
    CSimulateIndoorRoute m_route;
    long m_live = 0;
};

struct ShapeCase {
    int numbers;
    int answer;
    int points;
};

TEST_F(IndoorRouteParse, ShapeNeedsNineNumbersAndIgnoresAnOddLastOne) {
    const ShapeCase cases[] = {{8, 1, 0}, {9, 0, 2}, {10, 0, 2}, {11, 0, 3}};
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.numbers);
        indoorplan::Plan plan = indoorplan::Steps({10});
        std::vector<double>& shape = plan.indoor[0].legs[0].steps[0].shape;
        shape = {1, 2, 3, 4, 5, 828000.0, 5400000.0, 0.0, 20.0, 0.0, 20.0};
        shape.resize(c.numbers);
        EXPECT_EQ(Parse(plan), c.answer);
        if (c.answer == 0) {
            ASSERT_NE(Step(0, 0), nullptr);
            EXPECT_EQ(Step(0, 0)->GetShapeCount(), c.points);
            EXPECT_EQ(Step(0, 0)->getShapeBoundArray()[4], 5.0);
        } else {
            EXPECT_EQ(m_route.get_leg_count(), 0);
        }
    }
}

TEST_F(IndoorRouteParse, ShapeIsRunningSumsConvertedToGcj02) {
    indoorplan::Plan plan = indoorplan::Steps({10});
    plan.indoor[0].legs[0].steps[0].shape = {0, 0, 0, 0, 0, 828000.0, 5400000.0, 10.0, 20.0, 5.0, -4.0};
    ASSERT_EQ(Parse(plan), 0);
    const CSimulateIndoorRouteStep* s = Step(0, 0);
    ASSERT_EQ(s->GetShapeCount(), 3);
    const double mc[3][2] = {{828000.0, 5400000.0}, {828010.0, 5400020.0}, {828015.0, 5400016.0}};
    for (int i = 0; i < 3; ++i) {
        double x = 0, y = 0;
        ASSERT_EQ(coordtrans("zq09mc", "gcj02ll", mc[i][0], mc[i][1], x, y), 1);
        EXPECT_DOUBLE_EQ(s->GetShape()[i].x, x);
        EXPECT_DOUBLE_EQ(s->GetShape()[i].y, y);
    }
}

TEST_F(IndoorRouteParse, StepPointsMustHoldExactlyTwoNumbers) {
    struct Case {
        std::vector<double> start, end;
        int answer;
    } const cases[] = {
        {{1, 2}, {3, 4}, 0}, {{1, 2, 3}, {3, 4}, 1}, {{1, 2}, {3}, 1}, {{}, {3, 4}, 1}, {{1, 2}, {}, 1}};
    for (const Case& c : cases) {
        indoorplan::Plan plan = indoorplan::Steps({10, 20});
        plan.indoor[0].legs[0].steps[1].start = c.start;
        plan.indoor[0].legs[0].steps[1].end = c.end;
        EXPECT_EQ(Parse(plan), c.answer);
        EXPECT_EQ(m_route.get_leg_count(), c.answer == 0 ? 1 : 0);
    }
    ASSERT_EQ(Parse(indoorplan::Steps({10})), 0);
    EXPECT_EQ(Step(0, 0)->m_start.x, 1.0);
    EXPECT_EQ(Step(0, 0)->m_end.y, 4.0);
}

TEST_F(IndoorRouteParse, PoisOfBadTypeOrPositionAreDroppedAndTheStepStays) {
    indoorplan::Plan plan = indoorplan::Steps({10});
    std::vector<indoorplan::Poi>& pois = plan.indoor[0].legs[0].steps[0].pois;
    pois.resize(5);
    pois[0].type = 0;
    pois[1].type = kAbsent;
    pois[2].type = 8;
    pois[3].location = {1.0, 2.0, 3.0};
    pois[4].type = 3;
    pois[4].name = "Lift";
    ASSERT_EQ(Parse(plan), 0);
    ASSERT_EQ(Step(0, 0)->GetPoiCount(), 1);
    EXPECT_EQ(Step(0, 0)->GetPoi(0)->m_type, 3);
    EXPECT_STREQ(Step(0, 0)->GetPoi(0)->m_text1, "Lift");
}

TEST_F(IndoorRouteParse, PoisArePlacedByTheStepsPlaceInTheRoute) {
    indoorplan::Plan plan = indoorplan::Steps({10, 20, 30});
    for (indoorplan::Step& s : plan.indoor[0].legs[0].steps) s.pois.resize(3);
    indoorplan::Poi hidden;
    hidden.type = 7;
    hidden.offset = 4;
    hidden.shapeIndex = 1;
    plan.indoor[0].legs[0].steps[1].pois.push_back(hidden);
    ASSERT_EQ(Parse(plan), 0);
    // First step: the first at its end; last step: the first at its start;
    // a middle step: at its start and end, the third dropped, type 7 kept.
    ASSERT_EQ(Step(0, 0)->GetPoiCount(), 1);
    EXPECT_EQ(Step(0, 0)->GetPoi(0)->m_offset, 10);
    EXPECT_EQ(Step(0, 0)->GetPoi(0)->m_startDistance, 10);
    ASSERT_EQ(Step(0, 1)->GetPoiCount(), 3);
    EXPECT_EQ(Step(0, 1)->GetPoi(0)->m_offset, 0);
    EXPECT_EQ(Step(0, 1)->GetPoi(1)->m_offset, 20);
    EXPECT_EQ(Step(0, 1)->GetPoi(1)->m_startDistance, 30);
    EXPECT_EQ(Step(0, 1)->GetPoi(2)->m_type, 7);
    EXPECT_EQ(Step(0, 1)->GetPoi(2)->m_offset, 4);
    EXPECT_EQ(Step(0, 1)->GetPoi(2)->m_startDistance, 14);
    EXPECT_EQ(Step(0, 1)->GetPoi(2)->m_shapeIndex, 1);
    ASSERT_EQ(Step(0, 2)->GetPoiCount(), 1);
    EXPECT_EQ(Step(0, 2)->GetPoi(0)->m_offset, 0);
    EXPECT_EQ(Step(0, 2)->GetPoi(0)->m_startDistance, 30);
    EXPECT_EQ(Step(0, 0)->GetPoi(0)->m_shapeIndex, -1);
}

TEST_F(IndoorRouteParse, TheOnlyStepPlacesItsPoiAtTheEnd) {
    indoorplan::Plan plan = indoorplan::Steps({25});
    plan.indoor[0].legs[0].steps[0].pois.resize(2);
    ASSERT_EQ(Parse(plan), 0);
    ASSERT_EQ(Step(0, 0)->GetPoiCount(), 1);
    EXPECT_EQ(Step(0, 0)->GetPoi(0)->m_offset, 25);
}

TEST_F(IndoorRouteParse, TheOutdoorLegsLinkPicksTheIndoorEntry) {
    struct Case {
        int outdoorNext;
        int answer;
        int firstDistance;
    } const cases[] = {{kAbsent, 0, 10}, {0, 0, 10}, {1, 0, 40}, {2, 1, 0}, {-1, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.outdoorNext);
        indoorplan::Plan plan = indoorplan::Steps({10});
        plan.indoor.push_back(indoorplan::Steps({40, 50}).indoor[0]);
        plan.outdoorNext = c.outdoorNext;
        EXPECT_EQ(Parse(plan), c.answer);
        if (c.answer == 0) EXPECT_EQ(Step(0, 0)->m_distance, static_cast<uint32_t>(c.firstDistance));
    }
}

TEST_F(IndoorRouteParse, TextsAreCut) {
    indoorplan::Plan plan = indoorplan::Steps({10});
    indoorplan::Step& s = plan.indoor[0].legs[0].steps[0];
    s.floor = "123456789";
    s.building = std::string(40, 'b');
    s.pois.resize(1);
    s.pois[0].name = std::string(200, 'n');
    ASSERT_EQ(Parse(plan), 0);
    EXPECT_STREQ(Step(0, 0)->get_step_floor_id(), "1234567");
    EXPECT_EQ(std::string(Step(0, 0)->m_buildingId), std::string(31, 'b'));
    EXPECT_EQ(std::strlen(Step(0, 0)->GetPoi(0)->m_text1), 127u);
}

TEST_F(IndoorRouteParse, LegsAndStepsGetIndexesFlagsAndStartDistances) {
    indoorplan::Plan plan = indoorplan::Steps({10, 20});
    plan.indoor[0].legs.push_back(indoorplan::Steps({30, 5}).indoor[0].legs[0]);
    plan.indoor[0].legs[1].distance = 35;
    plan.indoor[0].legs[1].duration = 9;
    ASSERT_EQ(Parse(plan), 0);
    ASSERT_EQ(m_route.get_leg_count(), 2);
    EXPECT_EQ(m_route.m_distance, 60);
    EXPECT_EQ(m_route.m_duration, 70);
    EXPECT_EQ(m_route.m_legs[1]->m_startDistance, 30);
    EXPECT_EQ(m_route.m_legs[1]->m_total, 35);
    EXPECT_EQ(m_route.m_legs[1]->m_distance, 35);
    EXPECT_EQ(m_route.m_legs[1]->m_duration, 9);
    EXPECT_EQ(m_route.m_legs[1]->m_isLast, 1);
    EXPECT_EQ(m_route.m_legs[0]->m_isFirst, 1);
    const int starts[2][2] = {{0, 10}, {30, 60}};
    for (int l = 0; l < 2; ++l)
        for (int s = 0; s < 2; ++s) {
            EXPECT_EQ(Step(l, s)->m_startDistance, starts[l][s]);
            EXPECT_EQ(Step(l, s)->m_legIndex, l);
            EXPECT_EQ(Step(l, s)->m_stepIndex, s);
        }
    EXPECT_EQ(Step(0, 0)->m_isFirst, 1);
    EXPECT_EQ(Step(1, 0)->m_isFirst, 0);
    EXPECT_EQ(Step(1, 1)->m_isLast, 1);
    EXPECT_EQ(Step(0, 1)->m_isLast, 0);
    EXPECT_EQ(m_route.calc_add_dist(), 65);
    EXPECT_EQ(m_route.get_step_count(), 2);
}

TEST_F(IndoorRouteParse, ASecondParseReplacesTheFirstAndAFailedOneLeavesNothing) {
    ASSERT_EQ(Parse(indoorplan::Steps({10, 20})), 0);
    ASSERT_EQ(Parse(indoorplan::Steps({5})), 0);
    ASSERT_EQ(m_route.get_leg_count(), 1);
    EXPECT_EQ(m_route.get_step_count(), 1);
    EXPECT_EQ(Step(0, 0)->m_distance, 5u);
    // The second leg fails: the first does not stay behind.
    indoorplan::Plan bad = indoorplan::Steps({10});
    bad.indoor[0].legs.push_back(indoorplan::Steps({10}).indoor[0].legs[0]);
    bad.indoor[0].legs[1].steps[0].shape.resize(8);
    EXPECT_EQ(Parse(bad), 1);
    EXPECT_EQ(m_route.get_leg_count(), 0);
    EXPECT_EQ(ParseBytes(std::string("\x0a\x02", 2)), 1);
    EXPECT_EQ(ParseBytes(""), 1);
    EXPECT_EQ(m_parser.parser_route_pb(nullptr, 100, m_route), 1);
}

TEST_F(IndoorRouteParse, ANegativeStepDistanceIsRefused) {
    indoorplan::Plan plan = indoorplan::Steps({10, 20});
    plan.indoor[0].legs[0].steps[1].distance = -5;
    EXPECT_EQ(Parse(plan), 1);
    EXPECT_EQ(m_route.get_leg_count(), 0);
}

TEST_F(IndoorRouteParse, FramedRepliesParseTheirLastPart) {
    const std::string first = indoorplan::Encode(indoorplan::Steps({10}));
    const std::string second = indoorplan::Encode(indoorplan::Steps({30, 40}));
    ASSERT_EQ(ParseFramed(indoorplan::Frame({first})), 0);
    EXPECT_EQ(m_route.get_step_count(), 1);
    ASSERT_EQ(ParseFramed(indoorplan::Frame({first, second})), 0);
    EXPECT_EQ(m_route.get_step_count(), 2);
    // The bare form of a framed reply is no plan.
    EXPECT_EQ(ParseBytes(indoorplan::Frame({second})), 1);
}

TEST_F(IndoorRouteParse, BrokenFramesFailWithoutReadingOutside) {
    const std::string plan = indoorplan::Encode(indoorplan::Steps({10}));
    const std::string good = indoorplan::Frame({plan});
    std::vector<std::string> broken;
    // A head longer than the data.
    std::string headTooLong = good;
    headTooLong[3] = static_cast<char>(headTooLong[3] + 100);
    broken.push_back(headTooLong);
    // The top bit of the head length.
    std::string topBit = good;
    topBit[0] = static_cast<char>(0x80);
    broken.push_back(topBit);
    // A part that runs past the end: the payload cut short.
    broken.push_back(good.substr(0, good.size() - 3));
    // A head length of 0, and fewer than four bytes.
    broken.push_back(std::string("\0\0\0\0", 4) + plan);
    broken.push_back(good.substr(0, 3));
    for (size_t i = 0; i < broken.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(ParseFramed(indoorplan::Frame({plan})), 0);
        // Copied to a block of its own size, so ASan sees any read past it.
        std::vector<char> exact(broken[i].begin(), broken[i].end());
        EXPECT_EQ(m_parser.parser_route_framed(exact.data(), static_cast<unsigned>(exact.size()), m_route), 1);
        EXPECT_EQ(m_route.get_leg_count(), 0);
    }
}

class IndoorRouteLookup : public IndoorRouteParse {
protected:
    void SetUp() override {
        IndoorRouteParse::SetUp();
        ASSERT_EQ(Parse(indoorplan::Steps({10, 20, 30})), 0);
    }
};

TEST_F(IndoorRouteLookup, TheStepHoldingAWalkedDistance) {
    struct Case {
        float walked;
        int step;  // -1: none
        float start;
    } const cases[] = {{0.0f, 0, -7.0f}, {9.9f, 0, -7.0f}, {10.0f, 1, 10.0f}, {59.0f, 2, 30.0f}, {60.0f, -1, 60.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.walked);
        int leg = -3, step = -3;
        float start = -7.0f;
        const CSimulateIndoorRouteStep* s = m_route.get_running_leg_step_index(leg, step, start, c.walked);
        if (c.step < 0) {
            EXPECT_EQ(s, nullptr);
            EXPECT_EQ(leg, -3);
            EXPECT_EQ(step, -3);
        } else {
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s, Step(0, c.step));
            EXPECT_EQ(leg, 0);
            EXPECT_EQ(step, c.step);
        }
        EXPECT_EQ(start, c.start);
    }
}

TEST_F(IndoorRouteLookup, TheStepWithAnIndex) {
    int leg = -1, step = -1;
    float start = 0.0f;
    EXPECT_EQ(m_route.change_running_step_by_floorId(leg, step, start, 2), Step(0, 2));
    EXPECT_EQ(step, 2);
    EXPECT_EQ(start, 30.0f);
    EXPECT_EQ(m_route.change_running_step_by_floorId(leg, step, start, 3), nullptr);
    EXPECT_EQ(m_route.get_step(IndoorSimulateStepId{0, 3}), nullptr);
    EXPECT_EQ(m_route.get_step(IndoorSimulateStepId{1, 0}), nullptr);
    EXPECT_EQ(m_route.get_step(IndoorSimulateStepId{-1, 0}), nullptr);
}

TEST_F(IndoorRouteLookup, ShapePointsByIdAndArrival) {
    _NE_Pos_t p{0, 0};
    EXPECT_EQ(m_route.get_pos_byid(ShapePointId{0, 1, 0, 0, 1}, p), 1);
    EXPECT_EQ(p.x, Step(0, 1)->GetShape()[1].x);
    EXPECT_EQ(m_route.get_pos_byid(ShapePointId{0, 1, 0, 0, 2}, p), 0);
    EXPECT_EQ(m_route.get_pos_byid(ShapePointId{0, 3, 0, 0, 0}, p), 0);
    EXPECT_EQ(m_route.get_pos_byid(ShapePointId{2, 0, 0, 0, 0}, p), 0);
    EXPECT_EQ(m_route.is_arrive_dest(2, 1), 1);
    EXPECT_EQ(m_route.is_arrive_dest(2, 0), 0);
    EXPECT_EQ(m_route.is_arrive_dest(1, 1), 0);
}

TEST_F(IndoorRouteParse, APoiIsApproachedThenPassedEachOnce) {
    indoorplan::Plan plan = indoorplan::Steps({100, 20, 30});
    plan.indoor[0].legs[0].steps[1].pois.resize(1);
    ASSERT_EQ(Parse(plan), 0);
    CSimulateIndoorRouteStep* s = Step(0, 1);
    ASSERT_EQ(s->GetPoi(0)->m_startDistance, 100);
    struct Case {
        int walked, answer, state;
    } const cases[] = {{89, 0, 0}, {90, 1, 1}, {95, 0, 0}, {109, 0, 0}, {110, 1, 0}, {120, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.walked);
        Walk_IndoorSimulate_PoiInfo info{7, 7, 7, 7};
        EXPECT_EQ(s->get_passed_indoor_poi(c.walked, info), c.answer);
        EXPECT_EQ(info.state, c.state);
        EXPECT_EQ(info.poiIndex, 0);
    }
    s->reset_poi_status();
    Walk_IndoorSimulate_PoiInfo info{};
    EXPECT_EQ(s->get_passed_indoor_poi(120, info), 1);
    EXPECT_EQ(info.state, 1);
}

TEST_F(IndoorRouteParse, TypeSevenPoisGetTheirDistanceAlongTheShape) {
    indoorplan::Plan plan = indoorplan::Steps({10, 20, 30});
    indoorplan::Step& s = plan.indoor[0].legs[0].steps[1];
    s.shape = {0, 0, 0, 0, 0, 828000.0, 5400000.0, 0.0, 10.0, 0.0, 10.0, 0.0, 10.0};
    s.pois.resize(3);
    for (indoorplan::Poi& p : s.pois) p.type = 7;
    s.pois[0].shapeIndex = 2;
    s.pois[1].shapeIndex = 0;
    s.pois[2].shapeIndex = 4;
    ASSERT_EQ(Parse(plan), 0);
    CSimulateIndoorRouteStep* step = Step(0, 1);
    step->calc_poi_dist_fromstart_client();
    const double expected = CGeoMath::Geo_EarthDistance(step->GetShape()[0], step->GetShape()[1]) +
                            CGeoMath::Geo_EarthDistance(step->GetShape()[1], step->GetShape()[2]);
    EXPECT_DOUBLE_EQ(step->GetPoi(0)->m_shapeDistance, expected);
    EXPECT_EQ(step->GetPoi(1)->m_shapeDistance, 0.0);
    EXPECT_EQ(step->GetPoi(2)->m_shapeDistance, 0.0);
}

}  // namespace

namespace {

std::string ReadPlan(const char* name) {
    std::ifstream in(std::string(INDOOR_PLAN_DIR) + "/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(IndoorRouteParse, GeneratedPlansBareAndFramed) {
    const std::string bare = ReadPlan("three_steps.bin");
    const std::string framed = ReadPlan("three_steps_framed.bin");
    ASSERT_FALSE(bare.empty());
    ASSERT_FALSE(framed.empty());
    for (int form = 0; form < 2; ++form) {
        SCOPED_TRACE(form);
        ASSERT_EQ(form == 0 ? ParseBytes(bare) : ParseFramed(framed), 0);
        ASSERT_EQ(m_route.get_step_count(), 3);
        EXPECT_EQ(Step(0, 2)->m_startDistance, 30);
        EXPECT_STREQ(Step(0, 1)->get_step_floor_id(), "F2");
        ASSERT_EQ(Step(0, 1)->GetPoiCount(), 2);
        EXPECT_STREQ(Step(0, 1)->GetPoi(0)->m_text1, "Lift");
        EXPECT_EQ(Step(0, 1)->GetPoi(1)->m_startDistance, 30);
    }
    // The route builders' plan: its outdoor leg carries no leg link.
    EXPECT_EQ(ParseBytes(ReadPlan("outdoor_unlinked.bin")), 1);
    EXPECT_EQ(m_route.get_leg_count(), 0);
}

}  // namespace
