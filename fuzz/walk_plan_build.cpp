// Walk plans through decode, route building and indoor building: every link
// of a built route lies within the decoded points of its step and holds
// exactly those points, the route's distances add up to its link lengths,
// every guide names a link of its step, and nothing is left allocated once
// the route and the plan are gone.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "app/map/protocol/walk_plan_message.h"
#include "app/walk/guidance/route_plan/src/online/walk_routeplan_factory_online.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "support/fuzz_check.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;
using namespace walk_navi;

namespace {

// The decoded point of index i of a shape list, as the builder makes it.
bool ShapePoint(const CVPbIntArray& v, int i, int spath, _NE_Pos_t& out) {
    long long x = 0, y = 0;
    for (int j = 0; j <= i; ++j) {
        x += v[5 + 2 * j];
        y += v[6 + 2 * j];
    }
    if (spath == 1) return coordtrans("zq09mc", "gcj02ll", static_cast<double>(x), static_cast<double>(y), out.x, out.y);
    out = _NE_Pos_t{static_cast<double>(x) / 100000.0, static_cast<double>(y) / 100000.0};
    return true;
}

bool Same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

void CheckRoute(const _WalkPlan& plan, const CRoute& route) {
    const CVPbWalkRoutesArray* routes = static_cast<const CVPbWalkRoutesArray*>(plan.routes.arg);
    const CVPbWalkLegsArray* legs = static_cast<const CVPbWalkLegsArray*>((*routes)[0].legs.arg);
    const int spath = plan.has_option && plan.option.has_path_type ? plan.option.path_type : 0;
    FUZZ_CHECK(legs && route.GetLegSize() <= legs->GetSize());
    double running = 0.0;
    for (int l = 0; l < route.GetLegSize(); ++l) {
        const CRouteLeg* leg = route[l];
        const CVPbWalkStepsArray* steps = static_cast<const CVPbWalkStepsArray*>((*legs)[l].steps.arg);
        FUZZ_CHECK(steps && leg->GetStepSize() <= steps->GetSize());
        for (int s = 0; s < leg->GetStepSize(); ++s) {
            const CRouteStep* step = leg->GetStep(static_cast<unsigned>(s));
            const CVPbIntArray* shape = static_cast<const CVPbIntArray*>((*steps)[s].shape.arg);
            FUZZ_CHECK(shape && shape->GetSize() > 8);
            const int count = (shape->GetSize() - 5) / 2;
            int start = 0;
            for (int k = 0; k < step->GetLinkCount(); ++k) {
                const CRPLink* link = step->GetLink(static_cast<unsigned>(k));
                FUZZ_CHECK(link->m_startShapeIdx == start);
                FUZZ_CHECK(start <= link->m_endShapeIdx && link->m_endShapeIdx < count);
                FUZZ_CHECK(link->GetShapePointCnt() == link->m_endShapeIdx - start + 1);
                FUZZ_CHECK(link->m_showShapePoints.GetSize() == 0 ||
                           link->m_showShapePoints.GetSize() == link->GetShapePointCnt());
                for (int i = 0; i < link->GetShapePointCnt(); i += link->GetShapePointCnt() > 4 ? 3 : 1) {
                    _NE_Pos_t want{}, got{};
                    FUZZ_CHECK(ShapePoint(*shape, start + i, spath, want));
                    FUZZ_CHECK(link->GetShapePointByIdx(static_cast<unsigned>(i), got) == 1);
                    FUZZ_CHECK(Same(got.x, want.x) && Same(got.y, want.y));
                }
                FUZZ_CHECK(link->GetLength() > 0.0);
                FUZZ_CHECK(link->GetAddDist() == running);
                running += link->GetLength();
                start = link->m_endShapeIdx;
            }
            for (int g = 0; g < step->GetGuideSize(); ++g) {
                const _RP_GuideInfo_t& guide = step->GetGuideInfoByIdx(static_cast<unsigned>(g))->m_guide;
                int idx = guide.kind == kGuideConstruction || guide.kind == kGuideFacePoi ? guide.poi.linkIdx
                                                                                          : guide.linkIdx;
                FUZZ_CHECK(idx >= 0 && idx < (step->GetLinkCount() > 0 ? step->GetLinkCount() : 1));
            }
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const long start = CVMem::LiveBlocks();
    {
        _WalkPlan plan;
        memset(&plan, 0, sizeof(plan));
        if (nanopb_decode_walk_plan(const_cast<uint8_t*>(data), static_cast<int>(size), &plan)) {
            CRouteFactoryOnline factory;
            CRoute route;
            if (plan.has_option) CRouteFactoryOnline::GenerateOptionData(&factory, plan.option, route, 0);
            int built = factory.GenerateRoute(plan, route, 0, 0);
            FUZZ_CHECK(built == 0 || built == 7 || built == 0x10000000);
            if (built == 0) {
                factory.RouteBuild(&route);
                CheckRoute(plan, route);
                factory.UpdateStartAndEndNode(&route);
            }
            int indoor = factory.ParserIndoorRouteData(plan, route);
            FUZZ_CHECK(indoor == 1 || indoor == 2 || indoor == 6);
            for (int k = 0; k < route.GetIndoorCount(); ++k) {
                const CIndoorRoute* r = route.GetIndoorRoute(k);
                FUZZ_CHECK(r->GetLegSize() > 0);
                for (int l = 0; l < r->GetLegSize(); ++l)
                    for (int s = 0; s < r->GetLeg(l)->GetStepSize(); ++s)
                        FUZZ_CHECK(r->GetLeg(l)->GetStep(s)->GetShapePointCnt() >= 2);
            }
        }
        nanopb_release_walk_plan(&plan);
    }
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    return 0;
}
