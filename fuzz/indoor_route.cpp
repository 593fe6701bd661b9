// Walk plans, bare and framed, through the indoor simulator's route parser:
// the decode and the parse answer 0 or 1; a parsed route has two or more
// shape points per step, POI offsets within their step (type 7 aside) and
// start distances that never fall; releasing the route and the decode gives
// back every CVMem block.
#include <cstdint>
#include <cstring>

#include "app/walk/indoorsimulate/src/indoor_route_data/indoor_route_parser.h"
#include "support/fuzz_check.h"
#include "vi/vos/VMem.h"

using namespace walk_navi;

namespace {

void CheckRoute(const CSimulateIndoorRoute& route) {
    long before = -1;
    FUZZ_CHECK(route.get_leg_count() > 0);
    for (int l = 0; l < route.get_leg_count(); ++l) {
        const CSimulateIndoorRouteLeg* leg = route.m_legs[l];
        FUZZ_CHECK(leg->get_leg_step_count() > 0);
        FUZZ_CHECK(leg->m_startDistance >= before);
        for (int s = 0; s < leg->get_leg_step_count(); ++s) {
            const CSimulateIndoorRouteStep* step = leg->get_step_by_index(s);
            FUZZ_CHECK(step->GetShapeCount() >= 2);
            FUZZ_CHECK(step->m_startDistance >= before);
            FUZZ_CHECK(step->m_startDistance >= leg->m_startDistance);
            before = step->m_startDistance;
            for (int p = 0; p < step->GetPoiCount(); ++p) {
                const CSimulateIndoorRoutePoi* poi = step->GetPoi(p);
                FUZZ_CHECK(poi->m_type >= 1 && poi->m_type <= 7);
                if (poi->m_type == 7) continue;
                FUZZ_CHECK(poi->m_offset >= 0 && static_cast<uint32_t>(poi->m_offset) <= step->m_distance);
                FUZZ_CHECK(poi->m_startDistance == step->m_startDistance + poi->m_offset);
            }
        }
    }
}

void ParseBoth(const char* data, unsigned size) {
    const long start = CVMem::LiveBlocks();
    {
        CIndoorRouteParser parser;
        CSimulateIndoorRoute route;
        for (int framed = 0; framed < 2; ++framed) {
            const int answer = framed ? parser.parser_route_framed(data, size, route)
                                      : parser.parser_route_pb(data, size, route);
            FUZZ_CHECK(answer == 0 || answer == 1);
            if (answer == 0)
                CheckRoute(route);
            else
                FUZZ_CHECK(route.get_leg_count() == 0);
        }
        // A second parse of the same bytes replaces the first.
        const int again = parser.parser_route_pb(data, size, route);
        if (again == 0) CheckRoute(route);
        route.release();
        FUZZ_CHECK(route.get_leg_count() == 0);
    }
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const char* bytes = reinterpret_cast<const char*>(data);
    ParseBoth(bytes, static_cast<unsigned>(size));
    // The decode alone, bare and framed, on a parser's record.
    const long start = CVMem::LiveBlocks();
    {
        CIndoorRouteParser parser;
        _WalkPlan plan;
        memset(&plan, 0, sizeof(plan));
        for (int framed = 0; framed < 2; ++framed) {
            const int answer = parser.route_bubffer_to_walk_plan(framed, bytes, static_cast<int>(size), plan);
            FUZZ_CHECK(answer == 0 || answer == 1);
        }
        _tavmo_vi::nanopb_release_walk_plan(&plan);
    }
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    return 0;
}
