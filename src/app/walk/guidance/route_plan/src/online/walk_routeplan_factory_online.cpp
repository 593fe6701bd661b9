#include "app/walk/guidance/route_plan/src/online/walk_routeplan_factory_online.h"

#include <cfloat>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "app/walk/guidance/route_plan/src/online/walk_routeplan_cloud_guide.h"
#include "app/walk/guidance/route_plan/src/online/walk_routeplan_plan_text.h"
#include "app/walk/guidance/route_plan/src/walk_routeplan_owned.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "vi/vos/VLog.h"

namespace walk_navi {

using namespace _tavmo_vi;

namespace {

const int kFailed = 0x10000000;
const int kNameUnits = 128;

int ClampInt(double v) {
    if (!(v > INT_MIN)) return v != v ? 0 : INT_MIN;
    return v < INT_MAX ? static_cast<int>(v) : INT_MAX;
}

unsigned ClampUnsigned(double v) {
    if (!(v > 0.0)) return 0;
    return v < 4294967295.0 ? static_cast<unsigned>(v) : 4294967295u;
}

float ClampFloat(double v) {
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(v);
}

// Mercator integers to GCJ-02: 1, or 0 when the converter refuses them.
int MercatorToGcj(double x, double y, _NE_Pos_t& out) {
    return coordtrans("zq09mc", "gcj02ll", x, y, out.x, out.y);
}

// The first two values of a signed list as a Mercator position: 1, or 0 with
// fewer than two values.
int MercatorPair(const pb_callback_t& slot, _NE_Pos_t& raw, _NE_Pos_t& gcj) {
    const CVPbIntArray* v = PlanList<CVPbIntArray>(slot);
    if (!v || v->GetSize() < 2) return 0;
    raw = _NE_Pos_t{static_cast<double>((*v)[0]), static_cast<double>((*v)[1])};
    gcj = _NE_Pos_t{0.0, 0.0};
    MercatorToGcj(raw.x, raw.y, gcj);
    return 1;
}

// Five header values, then (dx, dy) pairs summed as 64-bit integers: 1, 2
// with 8 values or fewer (or a position the converter refuses), 4 no memory.
// out keeps its storage; its elements count only on 1.
int DecodeShape(const CVPbIntArray* values, _NE_SpathType_Enum spath, CVArray<_NE_Pos_t>& out) {
    if (!values || values->GetSize() <= 8) return 2;
    int count = (values->GetSize() - 5) / 2;
    if (!out.SetSize(count)) return 4;
    long long x = 0, y = 0;
    for (int i = 0; i < count; ++i) {
        x += (*values)[5 + 2 * i];
        y += (*values)[6 + 2 * i];
        if (spath == NE_SpathType_Mercator) {
            if (!MercatorToGcj(static_cast<double>(x), static_cast<double>(y), out[i])) return 2;
        } else {
            out[i] = _NE_Pos_t{static_cast<double>(x) / 100000.0, static_cast<double>(y) / 100000.0};
        }
    }
    return 1;
}

// The link whose span holds segment k: the first with start <= k < end, the
// first link for k 0, the last link when k is its end. -1 for none.
int LinkHoldingSegment(const CVArray<CRPLink*>& links, int k) {
    int n = links.GetSize();
    if (n == 0) return -1;
    for (int i = 0; i < n; ++i)
        if (links[i]->m_startShapeIdx <= k && k < links[i]->m_endShapeIdx) return i;
    if (k == 0) return 0;
    if (k == links[n - 1]->m_endShapeIdx) return n - 1;
    return -1;
}

struct Projection {
    int linkIdx = -1;
    double along = 0.0;  // metres from the link's first point
    _NE_Pos_t foot{};
    double dist = 0.0;  // 0.00001-degree units
};

// 1 and where p falls on the step; 0 when no link holds it.
int Project(const _NE_Pos_t& p, const _NE_Pos_t* pts, int n, const CVArray<CRPLink*>& links, Projection& out) {
    if (!pts || n < 2) return 0;
    int seg = -1;
    CGeoMath::Geo_PointToPolylineDistEx(p, pts, n, out.foot, out.dist, seg);
    if (seg < 0) return 0;
    out.linkIdx = LinkHoldingSegment(links, seg);
    if (out.linkIdx < 0) return 0;
    int s = links[out.linkIdx]->m_startShapeIdx;
    double along = 0.0;
    for (int j = s; j < seg && j + 1 < n; ++j) along += CGeoMath::Geo_EarthDistance(pts[j], pts[j + 1]);
    if (seg < n) along += CGeoMath::Geo_EarthDistance(pts[seg], out.foot);
    out.along = along;
    return 1;
}

// A place of the option (start or end): uid tag 3, name tag 1 then tag 2,
// position tag 5, floor tag 6, building tag 7. 1, or 2 without a name or position.
template <class Place>
int ReadPlace(const Place& msg, _NE_RouteNode_t& node) {
    node = _NE_RouteNode_t{};
    node.type = 1;
    PlanNarrowInto(PlanText(msg.code), node.uid, sizeof(node.uid));
    _NE_Pos_t raw{};
    if (!MercatorPair(msg.pos, raw, node.pos)) return 2;
    const char* name = PlanText(msg.name) ? PlanText(msg.name) : PlanText(msg.uid);
    if (!name) return 2;
    PlanWideInto(name, node.name, kNameUnits);
    PlanWideInto(name, node.displayName, kNameUnits);
    PlanNarrowInto(PlanText(msg.floor), node.floor, sizeof(node.floor));
    PlanNarrowInto(PlanText(msg.building), node.building, sizeof(node.building));
    return 1;
}

// A piece of the route: an NNew block of one.
template <class T>
T* NewPiece() {
    return NNew<T>(1, __FILE__, __LINE__);
}

CGuideInfo* NewGuide(const CRouteStep& step, unsigned kind, int third) {
    CGuideInfo* g = NewPiece<CGuideInfo>();
    if (!g) return nullptr;
    g->m_guideId.routeKind = step.m_stepId.routeKind;
    g->m_guideId.routeIdx = step.m_stepId.routeIdx;
    g->m_guideId.legIdx = step.m_stepId.legIdx;
    g->m_guideId.stepIdx = step.m_stepId.stepIdx;
    g->m_guideId.guideIdx = third;
    g->m_guideId.hasCloudGuide = step.m_hasCloudGuide;
    g->m_guide.kind = kind;
    return g;
}

// Construction sites (step field 14): 1, 2 malformed or off the links, 4 no memory.
int ParseConstruction(const _WalkPlan_Routes_Legs_Steps& msg, const CVArray<_NE_Pos_t>& pts,
                      CRouteStep& step) {
    const CVPbWalkStepPoisArray* list = PlanList<CVPbWalkStepPoisArray>(msg.pois);
    if (!list) return 1;
    for (int i = 0; i < list->GetSize(); ++i) {
        const _WalkPlan_Routes_Legs_Steps_Pois& p = (*list)[i];
        const CVPbIntArray* pos = PlanList<CVPbIntArray>(p.pos);
        if (!PlanText(p.name) || !pos || pos->GetSize() != 2 || !p.has_kind) return 2;
        CGuideInfo* g = NewGuide(step, kGuideConstruction, i);
        if (!g) return 4;
        _RP_POI_t& poi = g->m_guide.poi;
        poi.pos = _NE_Pos_t{(*pos)[0] / 100000.0, (*pos)[1] / 100000.0};
        PlanWideInto(PlanText(p.name), poi.name, 32);
        poi.value = p.kind;
        if (PlanText(p.text) && PlanText(p.number1) && PlanText(p.number2)) {
            if (strlen(PlanText(p.text)) <= 63) PlanNarrowInto(PlanText(p.text), poi.detail, sizeof(poi.detail));
            poi.detailX = ClampFloat(strtod(PlanText(p.number1), nullptr));
            poi.detailY = ClampFloat(strtod(PlanText(p.number2), nullptr));
        }
        Projection at;
        if (!Project(poi.pos, pts.GetData(), pts.GetSize(), step.m_links, at)) {
            DisposeOwned(g);
            CVLog::Log(kLogWarn, "walk plan: construction site %d lies off the step's links", i);
            return 2;
        }
        if (step.m_links[at.linkIdx]->m_linkType == 2) {
            DisposeOwned(g);
            continue;
        }
        poi.linkIdx = at.linkIdx;
        poi.linkOffset = ClampInt(at.along);
        poi.projPos = at.foot;
        poi.projDist = ClampUnsigned(at.dist);
        if (!step.AddGuideInfo(g)) return 4;
    }
    return 1;
}

}  // namespace

// --- Routes --------------------------------------------------------------------

int CRouteFactoryOnline::GenerateRoute(_WalkPlan& plan, CRoute& route, unsigned routeIndex, int insertAtFront) {
    const CVPbWalkRoutesArray* routes = PlanList<CVPbWalkRoutesArray>(plan.routes);
    if (!routes) return 7;
    if (routes->GetSize() < 1 || routeIndex >= static_cast<unsigned>(routes->GetSize())) return kFailed;
    _NE_SpathType_Enum spath = plan.has_option && plan.option.has_path_type
                                   ? static_cast<_NE_SpathType_Enum>(plan.option.path_type)
                                   : NE_SpathType_Degree;
    route.ResetRouteId();
    const _WalkPlan_Routes& msg = (*routes)[static_cast<int>(routeIndex)];
    if (!ParserRouteNoOutDoor(msg)) return 7;
    return ParserRoute(msg, route, spath, insertAtFront) == 1 ? 0 : kFailed;
}

int CRouteFactoryOnline::GenerateOneLegToRoute(_WalkPlan& plan, CRoute& route, unsigned legIndex, unsigned legCount,
                                               int insertAtFront) {
    const CVPbWalkRoutesArray* routes = PlanList<CVPbWalkRoutesArray>(plan.routes);
    if (!routes || routes->GetSize() < 1) return kFailed;
    _NE_SpathType_Enum spath = plan.has_option && plan.option.has_path_type
                                   ? static_cast<_NE_SpathType_Enum>(plan.option.path_type)
                                   : NE_SpathType_Degree;
    return ParserOneLegToRoute((*routes)[0], route, spath, legIndex, legCount, insertAtFront) == 1 ? 0 : kFailed;
}

int CRouteFactoryOnline::ParserRouteNoOutDoor(const _WalkPlan_Routes& msg) {
    const CVPbWalkLegsArray* legs = PlanList<CVPbWalkLegsArray>(msg.legs);
    if (!legs) return 0;
    for (int i = 0; i < legs->GetSize(); ++i)
        if (PlanList<CVPbWalkStepsArray>((*legs)[i].steps)) return 1;
    return 0;
}

int CRouteFactoryOnline::ParserRoute(const _WalkPlan_Routes& msg, CRoute& route, _NE_SpathType_Enum spath,
                                     int insertAtFront) {
    const CVPbWalkLegsArray* legs = PlanList<CVPbWalkLegsArray>(msg.legs);
    if (!legs || legs->GetSize() == 0) return 2;
    int count = legs->GetSize();
    for (int i = 0; i < count; ++i) {
        CRouteLeg* leg = NNew<CRouteLeg>(1, __FILE__, __LINE__);
        if (!leg) return 4;
        leg->m_legId.routeKind = route.GetRouteId().routeKind;
        leg->m_legId.routeIdx = route.GetRouteId().routeIdx;
        leg->SetNaviType(route.GetNaviType());
        int r = ParserRouteLeg((*legs)[i], static_cast<unsigned>(i), static_cast<unsigned>(count), *leg, spath);
        double length = leg->GetLength(), time = leg->GetPassTime();
        if (insertAtFront) {
            if (!route.InsertLeg(leg, 0)) {
                NDelete(leg);
                return 4;
            }
        } else {
            int before = route.GetLegSize();
            route.AddLeg(leg);
            if (route.GetLegSize() == before) return 4;
        }
        if (r != 1) return 2;
        route.AddLength(length, time);
    }
    if (msg.has_policy_info) {
        route.GetPolicyInfo().flag = 1;
        ParserPolicyInfo(msg.policy_info, route.GetPolicyInfo());
    }
    if (PlanText(msg.route_id)) route.SetRouteIdf(PlanWide(PlanText(msg.route_id), -1));
    CParseCloudControlGuideProtocol::ParseRouteGuideInfo(msg, route);
    return 1;
}

int CRouteFactoryOnline::ParserOneLegToRoute(const _WalkPlan_Routes& msg, CRoute& route, _NE_SpathType_Enum spath,
                                             unsigned legIndex, unsigned legCount, int insertAtFront) {
    const CVPbWalkLegsArray* legs = PlanList<CVPbWalkLegsArray>(msg.legs);
    if (!legs || legs->GetSize() == 0) return 2;
    CRouteLeg* leg = NNew<CRouteLeg>(1, __FILE__, __LINE__);
    if (!leg) return 4;
    leg->m_legId.routeKind = route.GetRouteId().routeKind;
    leg->m_legId.routeIdx = route.GetRouteId().routeIdx;
    leg->SetNaviType(route.GetNaviType());
    int r = ParserRouteLeg((*legs)[0], legIndex, legCount, *leg, spath);
    double length = leg->GetLength(), time = leg->GetPassTime();
    if (insertAtFront) {
        if (!route.InsertLeg(leg, 0)) {
            NDelete(leg);
            return 4;
        }
        for (int i = 1; i < route.GetLegSize(); ++i) {
            CRouteLeg* later = route[i];
            if (!later) continue;
            later->m_legId.legIdx = i;
            for (int s = 0; s < later->GetStepSize(); ++s) {
                CRouteStep* step = later->GetStep(static_cast<unsigned>(s));
                if (!step) continue;
                step->m_stepId.legIdx = i;
                for (int k = 0; k < step->GetLinkCount(); ++k) {
                    CRPLink* link = step->GetLink(static_cast<unsigned>(k));
                    if (link) link->m_linkId.legIdx = i;
                }
            }
        }
    } else {
        int before = route.GetLegSize();
        route.AddLeg(leg);
        if (route.GetLegSize() == before) return 4;
    }
    if (r != 1) return 2;
    route.AddLength(length, time);
    return 1;
}

// --- Legs ----------------------------------------------------------------------

int CRouteFactoryOnline::ParserRouteLeg(const _WalkPlan_Routes_Legs& msg, unsigned legIndex, unsigned legCount,
                                        CRouteLeg& leg, _NE_SpathType_Enum spath) {
    const CVPbIntArray* start = PlanList<CVPbIntArray>(msg.start);
    const CVPbIntArray* end = PlanList<CVPbIntArray>(msg.end);
    const CVPbWalkStepsArray* steps = PlanList<CVPbWalkStepsArray>(msg.steps);
    if (!start || start->GetSize() != 2 || !end || end->GetSize() != 2 || !PlanText(msg.uid) || !PlanText(msg.text) ||
        !msg.has_length || !msg.has_duration || !msg.has_dest_dir || !msg.has_value9 || !steps ||
        steps->GetSize() == 0)
        return 2;
    PlanWideInto(PlanText(msg.text), leg.m_endNode.displayName, kNameUnits);
    leg.m_length = msg.length;
    leg.m_passTime = msg.duration;
    leg.m_destDir = msg.dest_dir;
    leg.m_destExtra = msg.has_value8 ? msg.value8 : 0;
    leg.m_destAttr = msg.value9;
    int isLastLeg = legIndex + 1 == legCount ? 1 : 0;
    int count = steps->GetSize();
    for (int i = 0; i < count; ++i) {
        CRouteStep* step = NewPiece<CRouteStep>();
        if (!step) return 4;
        step->m_stepId = _Route_StepID_t{leg.m_legId.routeKind, leg.m_legId.routeIdx, static_cast<int>(legIndex), i,
                                         isLastLeg && i + 1 == count ? 1 : 0};
        step->SetNaviType(leg.GetNaviType());
        if (!leg.AddStep(step)) return 4;
        int r = ParserRouteStep((*steps)[i], static_cast<int>(legIndex), static_cast<int>(legCount), i, count,
                                static_cast<_Route_Dest_Dir_Enum>(msg.dest_dir), msg.value9, *step, spath);
        if (r != 1) return r == 4 ? 4 : 2;
    }
    const CVPbWalkConnectedPoisArray* pois = PlanList<CVPbWalkConnectedPoisArray>(msg.connected_pois);
    for (int i = 0; pois && i < pois->GetSize(); ++i) {
        _NE_ConnectedPoi_t poi{};
        ParserConnectedPois((*pois)[i], poi);
        if (leg.m_connectedPois.Add(poi) < 0) return 4;
    }
    if (msg.has_leg_linked) {
        if (msg.leg_linked.has_prev) leg.m_linkedPrev = msg.leg_linked.prev;
        if (msg.leg_linked.has_next) leg.m_linkedNext = msg.leg_linked.next;
    }
    leg.m_legId.legIdx = static_cast<int>(legIndex);
    leg.m_legId.isLast = isLastLeg;
    return 1;
}

// --- Steps ---------------------------------------------------------------------

int CRouteFactoryOnline::ParserRouteStep(const _WalkPlan_Routes_Legs_Steps& msg, int legIndex, int legCount,
                                         int stepIndex, int stepCount, _Route_Dest_Dir_Enum destDir, int legValue9,
                                         CRouteStep& step, _NE_SpathType_Enum spath) {
    const CVPbIntArray* shape = PlanList<CVPbIntArray>(msg.shape);
    if (!shape) return 2;
    step.m_spathStatus = msg.has_path_status ? msg.path_status : 0;
    bool alternative = step.m_spathStatus == 1 || step.m_spathStatus == 2;
    CVArray<_NE_Pos_t> shown;
    if (alternative && PlanList<CVPbIntArray>(msg.alt_shape)) {
        int r = DecodeShape(PlanList<CVPbIntArray>(msg.alt_shape), spath, shown);
        if (r != 1) return r;
    }
    CVArray<_NE_Pos_t>& pts = m_stepPoints;
    int r = DecodeShape(shape, spath, pts);
    if (r != 1) return r;
    if (!step.m_orgPos.SetSize(shape->GetSize())) return 4;
    for (int i = 0; i < shape->GetSize(); ++i) step.m_orgPos[i] = (*shape)[i];
    // A second shape shorter than the main one has no point for some links.
    if (shown.GetSize() < pts.GetSize()) shown.RemoveAll();

    const int count = pts.GetSize();
    const CVPbWalkLinksArray* links = PlanList<CVPbWalkLinksArray>(msg.links);
    if (!PlanText(msg.road_name) || !msg.has_turn_point || msg.turn_point < 0 || msg.turn_point >= count ||
        !msg.has_turn_kind || !msg.has_guide8 || !msg.has_guide9 || !msg.has_width_class || !msg.has_length ||
        !msg.has_duration)
        return 2;
    CVString roadName = PlanWide(PlanText(msg.road_name), 64);
    step.m_hasCloudGuide = msg.has_guide_flag && msg.guide_flag == 1 ? 1 : 0;
    int number = 0;
    CParseCloudControlGuideProtocol::ParseBroadcastDetialGuindeInfo(msg, number, step);
    CParseCloudControlGuideProtocol::ParseBroadcastDetialGuindeInfoV2(msg, number, step);
    if (!links || links->GetSize() == 0) return 2;

    const int cross = msg.turn_point;
    const unsigned stepLength = static_cast<unsigned>(msg.length);
    const unsigned stepTime = static_cast<unsigned>(msg.duration);
    const bool lastLeg = legIndex + 1 == legCount;
    double turnPointDist = 0.0;
    int turnPointLinkCount = 0;
    int maneuverLink = 0;
    int start = 0;
    for (int t = 0; t < links->GetSize(); ++t) {
        const _WalkPlan_Routes_Legs_Steps_Links& lm = (*links)[t];
        if (!PlanText(lm.id) || !lm.has_last_index || !lm.has_length) return 2;
        const int end = lm.last_index;
        if (end < start || end >= count) {
            CVLog::Log(kLogWarn, "walk plan: link %d of step %d/%d runs %d..%d over %d points", t, legIndex,
                       stepIndex, start, end, count);
            return 2;
        }
        CRPLink* link = NewPiece<CRPLink>();
        if (!link) return 4;
        PlanNarrowInto(PlanText(lm.id), link->m_dataLinkId.id, 16);
        link->m_length = lm.length == 0 ? 2.0 : static_cast<double>(static_cast<unsigned>(lm.length));
        if (lm.has_crossing && lm.crossing == 3 && step.GetNaviType() != 0) {
            link->m_crossFront = 1;
            CGuideInfo* g = NewGuide(step, kGuideCrossAhead, step.GetGuideSize());
            if (!g) {
                DisposeOwned(link);
                return 4;
            }
            g->m_guide.guideType = 8;
            g->m_guide.linkIdx = t;
            if (!step.AddGuideInfo(g)) {
                DisposeOwned(link);
                return 4;
            }
        }
        link->m_existPanorama = lm.has_pano ? lm.pano : 0;
        if (cross < end) {
            link->m_linkType = 2;
            turnPointDist += link->m_length;
            ++turnPointLinkCount;
        } else {
            link->m_linkType = 1;
            maneuverLink = t;
            if (end == cross) link->m_endIsCross = 1;
        }
        link->m_startShapeIdx = start;
        link->m_endShapeIdx = end;
        link->m_passTime = stepLength ? link->m_length / stepLength * stepTime : 0.0;
        switch (msg.width_class) {
            case 0: link->m_width = 3.0f; break;
            case 1: link->m_width = 5.0f; break;
            case 2: link->m_width = 9.0f; break;
            case 3: link->m_width = 15.0f; break;
            default: break;
        }
        CParseRoutePlanProtol::ParseLinkRoadWidth(lm, link);
        CParseRoutePlanProtol::ParseLinkRoadLevel(lm, link);
        if (t + 1 < links->GetSize())
            link->m_name = roadName;
        else
            link->m_name = std::move(roadName);
        if (lm.has_value6) link->m_attrFlags = static_cast<unsigned>(lm.value6);
        CParseRoutePlanProtol::ParseFCrossInfo(lm, step);
        if (!link->m_shapePoints.SetSize(end - start + 1)) {
            DisposeOwned(link);
            return 4;
        }
        for (int i = start; i <= end; ++i) link->m_shapePoints[i - start] = pts[i];
        if (alternative && link->IsUnverifiedData() && shown.GetSize() > 0) {
            if (!link->m_showShapePoints.SetSize(end - start + 1)) {
                DisposeOwned(link);
                return 4;
            }
            for (int i = start; i <= end; ++i) link->m_showShapePoints[i - start] = shown[i];
        }
        link->CalcMBR();
        bool lastLink = lastLeg && stepIndex + 1 == stepCount && t + 1 == links->GetSize();
        link->m_linkId = _Route_LinkID_t{step.m_stepId.routeKind, step.m_stepId.routeIdx, legIndex, stepIndex, t,
                                         lastLink ? 1 : 0};
        if (!step.AddLink(link)) return 4;
        start = end;
    }

    step.CalcMBR();
    step.m_stepId.legIdx = legIndex;
    step.m_stepId.stepIdx = stepIndex;
    step.m_stepId.isLast = lastLeg && stepIndex + 1 == stepCount ? 1 : 0;
    step.m_turnKind = msg.turn_kind;
    step.m_length = stepLength;
    step.m_passTime = stepTime;

    r = ParseConstruction(msg, pts, step);
    if (r != 1) return r;

    const CVPbWalkStepPoisArray* facing = PlanList<CVPbWalkStepPoisArray>(msg.facing_pois);
    for (int i = 0; facing && i < facing->GetSize(); ++i) {
        CGuideInfo* g = NewGuide(step, kGuideFacePoi, i);
        if (!g) return 4;
        r = ParserRouteStepFacePoi((*facing)[i], *g);
        if (r != 1) {
            DisposeOwned(g);
            if (r == 4) return 4;
            continue;
        }
        if (HandlePoiInfo(pts.GetData(), static_cast<unsigned>(count), step.m_links, g->m_guide.poi) != 1) {
            DisposeOwned(g);
            CVLog::Log(kLogWarn, "walk plan: face POI %d lies off the step's links", i);
            return 2;
        }
        if (!step.AddGuideInfo(g)) return 4;
    }

    CGuideInfo* g = NewGuide(step, kGuideManeuver, step.GetGuideSize());
    if (!g) return 4;
    _RP_GuideInfo_t& guide = g->m_guide;
    guide.linkIdx = maneuverLink;
    if (stepIndex + 1 == stepCount && !lastLeg) {
        guide.guideType = 4;
        guide.destDir = destDir;
        guide.destAttr = legValue9;
    } else if (stepIndex + 1 == stepCount) {
        guide.guideType = 3;
        g->m_guideId.isRouteEnd = 1;
        guide.destDir = destDir;
        guide.destAttr = legValue9;
    } else {
        guide.guideType = 1;
        BuildFCrossInfoForCrossType(step, g);
    }
    guide.turnKind = msg.turn_kind;
    guide.turnPointDist = turnPointDist;
    guide.walkKind = msg.has_walk_kind ? msg.walk_kind : 0;
    if (msg.has_walk_kind_override) {
        _RP_Walk_Kind_Enum kind = static_cast<_RP_Walk_Kind_Enum>(msg.walk_kind_override);
        if (CNaviUtility::IsWalkKind(kind) || CNaviUtility::IsNextStepHasWalkKind(kind))
            guide.walkKind = msg.walk_kind_override;
        else if (CNaviUtility::IsNoNeedGuideWalkKind(kind))
            guide.noGuideWalkKind = msg.walk_kind_override;
    }
    const CVPbUIntArray* facility = PlanList<CVPbUIntArray>(msg.facility);
    if (facility && facility->GetSize() >= 2)
        guide.facilityPos = _NE_Pos_t{static_cast<double>(static_cast<int>((*facility)[0])),
                                      static_cast<double>(static_cast<int>((*facility)[1]))};
    if (CNaviUtility::IsWalkKind(static_cast<_RP_Walk_Kind_Enum>(guide.walkKind)) ||
        CNaviUtility::IsNoNeedGuideWalkKind(static_cast<_RP_Walk_Kind_Enum>(guide.noGuideWalkKind))) {
        if (HandleTrafficProjectionData(pts.GetData(), static_cast<unsigned>(count), step.m_links, g) != 1) {
            DisposeOwned(g);
            CVLog::Log(kLogWarn, "walk plan: the facility of step %d/%d lies off its links", legIndex, stepIndex);
            return 2;
        }
    }
    guide.stepAttr = msg.guide8;
    guide.isRing = msg.guide9;
    guide.turnPointLinkCount = turnPointLinkCount;
    return step.AddGuideInfo(g) ? 1 : 4;
}

int CRouteFactoryOnline::ParserRouteStepFacePoi(const _WalkPlan_Routes_Legs_Steps_Pois& msg, CGuideInfo& guide) {
    _RP_POI_t& poi = guide.m_guide.poi;
    _NE_Pos_t raw{}, gcj{}, raw2{}, gcj2{};
    if (!MercatorPair(msg.pos, raw, gcj) || !MercatorPair(msg.pos_second, raw2, gcj2) || !PlanText(msg.name))
        return 2;
    poi.linkIdx = 0;
    poi.linkOffset = 0;
    poi.pos = gcj;
    poi.posMc = raw;
    poi.projPos = gcj;
    PlanWideInto(PlanText(msg.name), poi.name, 32);
    if (PlanText(msg.text7) && strlen(PlanText(msg.text7)) <= 31)
        PlanNarrowInto(PlanText(msg.text7), poi.shortText, sizeof(poi.shortText));
    poi.value = msg.has_kind ? msg.kind : 0;
    poi.secondPos = gcj2;
    poi.secondPosMc = raw2;
    PlanWideInto(PlanText(msg.alias), poi.name2, 32);
    const char* text1 = PlanText(msg.text9);
    const char* text2 = PlanText(msg.text10);
    bool keep1 = text1 && strlen(text1) < sizeof(_RP_POI_Texts_t::text1);
    bool keep2 = text2 && strlen(text2) < sizeof(_RP_POI_Texts_t::text2);
    if (keep1 || keep2) {
        _RP_POI_Texts_t* texts = guide.PoiTexts();
        if (!texts) return 4;
        if (keep1) PlanNarrowInto(text1, texts->text1, sizeof(texts->text1));
        if (keep2) PlanNarrowInto(text2, texts->text2, sizeof(texts->text2));
    }
    if (msg.has_value12) poi.extra[0] = msg.value12;
    if (msg.has_value13) poi.extra[1] = msg.value13;
    if (msg.has_value14) poi.extra[2] = msg.value14;
    if (msg.has_value15) poi.extra[3] = msg.value15;
    return 1;
}

int CRouteFactoryOnline::HandlePoiInfo(const _NE_Pos_t* points, unsigned count, const CVArray<CRPLink*>& links,
                                       _RP_POI_t& poi) {
    Projection at;
    if (count > static_cast<unsigned>(INT_MAX) ||
        !Project(poi.pos, points, static_cast<int>(count), links, at))
        return 2;
    poi.linkIdx = at.linkIdx;
    poi.linkOffset = ClampInt(at.along);
    poi.projPos = at.foot;
    poi.projDist = ClampUnsigned(at.dist);
    return 1;
}

int CRouteFactoryOnline::HandleTrafficProjectionData(const _NE_Pos_t* points, unsigned count,
                                                     const CVArray<CRPLink*>& links, CGuideInfo* guide) {
    if (!guide) return 2;
    _RP_GuideInfo_t& g = guide->m_guide;
    _NE_Pos_t pos{};
    MercatorToGcj(g.facilityPos.x, g.facilityPos.y, pos);
    Projection at;
    if (count > static_cast<unsigned>(INT_MAX) || !Project(pos, points, static_cast<int>(count), links, at))
        return 2;
    g.trafficLinkIdx = at.linkIdx;
    g.trafficLinkOffset = ClampInt(at.along);
    g.trafficProjPos = at.foot;
    g.trafficDist = ClampUnsigned(at.dist);
    g.facilityExtra = 0;
    return 1;
}

void CRouteFactoryOnline::BuildFCrossInfoForCrossType(const CRouteStep& step, CGuideInfo* guide) {
    if (!guide) return;
    guide->m_guide.fcrossNum = step.GetFCrossNumToTurn();
    guide->m_guide.fcrossDist = step.GetFCrossDistToTurn();
}

int CRouteFactoryOnline::ParserConnectedPois(const _WalkPlan_Routes_Legs_ConnectedPois& msg, _NE_ConnectedPoi_t& poi) {
    poi.type = (msg.has_type ? msg.type : 0) | 0x1000;
    poi.value = msg.has_kind ? msg.kind : 0;
    PlanWideInto(PlanText(msg.name), poi.name, 65);
    const CVPbUIntArray* pos = PlanList<CVPbUIntArray>(msg.pos);
    if (pos && pos->GetSize() >= 2)
        poi.pos = _NE_Pos_t{static_cast<double>(static_cast<int>((*pos)[0])),
                            static_cast<double>(static_cast<int>((*pos)[1]))};
    PlanNarrowInto(PlanText(msg.floor), poi.floorId, sizeof(poi.floorId));
    PlanNarrowInto(PlanText(msg.building), poi.buildingId, sizeof(poi.buildingId));
    return 1;
}

// --- Policy and option ----------------------------------------------------------

int CRouteFactoryOnline::ParserPolicyInfo(const _WalkPlan_Routes_PolicyInfo& msg, _NE_PolicyInfo_t& policy) {
    if (msg.has_value) policy.value = msg.value;
    if (msg.has_start) ParserPolicyInfoStartNode(msg.start, policy.startNode);
    ParserPolicyInfoEndNode(msg.end, policy.endNodes);
    return 1;
}

int CRouteFactoryOnline::ParserPolicyInfoNode(const _WalkPlan_Routes_PolicyInfo_Point_Info& msg,
                                              _NE_RouteNode_t& node) {
    node = _NE_RouteNode_t{};
    node.type = 1;
    _NE_Pos_t raw{}, gcj{};
    if (MercatorPair(msg.pos, raw, gcj)) node.pos = gcj;
    if (MercatorPair(msg.pos_second, raw, gcj)) {
        node.pos = gcj;
        node.secondPos = gcj;
    }
    if (MercatorPair(msg.pos_entry, raw, gcj)) node.pos = gcj;
    const char* name = PlanText(msg.name) ? PlanText(msg.name) : PlanText(msg.uid);
    if (name) {
        PlanWideInto(name, node.name, kNameUnits);
        PlanWideInto(name, node.displayName, kNameUnits);
    }
    PlanNarrowInto(PlanText(msg.code), node.uid, sizeof(node.uid));
    PlanNarrowInto(PlanText(msg.building), node.building, sizeof(node.building));
    PlanNarrowInto(PlanText(msg.floor), node.floor, sizeof(node.floor));
    PlanWideInto(PlanText(msg.desc), node.buildingVoice, 100);
    return 1;
}

int CRouteFactoryOnline::ParserPolicyInfoEndNode(const pb_callback_t& points, CVArray<_NE_RouteNode_t>& nodes) {
    const CVPbWalkPointInfoArray* list = PlanList<CVPbWalkPointInfoArray>(points);
    for (int i = 0; list && i < list->GetSize(); ++i) {
        _NE_RouteNode_t node{};
        ParserPolicyInfoNode((*list)[i], node);
        nodes.Add(node);
    }
    return 1;
}

int CRouteFactoryOnline::GenerateOptionData(CRouteFactory* factory, const _WalkPlan_Option& option, CRoute& route,
                                            int insertAtFront) {
    const CVPbWalkOptionEndArray* ends = PlanList<CVPbWalkOptionEndArray>(option.end);
    if (!factory || !ends || ends->GetSize() == 0) return 2;
    if (PlanText(option.server_time)) {
        CVString time = PlanWide(PlanText(option.server_time), -1);
        route.SetRoutePlanServerTime(time);
    }
    if (PlanText(option.session_id)) factory->SetSesssionid(PlanWide(PlanText(option.session_id), -1));
    if (option.has_start) {
        _NE_RouteNode_t node{};
        if (ReadPlace(option.start, node) != 1) return 2;
        if (option.has_start_city && option.start_city.has_code) node.cityId = option.start_city.code;
        route.SetOriginNode(node);
        if (!factory->GetMultiRouteFlag() || insertAtFront) factory->SetOrigNode(node);
    }
    const CVPbWalkOptionEndCityArray* cities = PlanList<CVPbWalkOptionEndCityArray>(option.end_city);
    if (!cities) return 2;
    _NE_RouteNode_t node{};
    for (int i = 0; i < ends->GetSize(); ++i) {
        const _WalkPlan_Option_End& end = (*ends)[i];
        if (ReadPlace(end, node) != 1) return 2;
        if (i < cities->GetSize() && (*cities)[i].has_code) node.cityId = (*cities)[i].code;
        PlanWideInto(PlanText(end.desc), node.buildingVoice, 100);
    }
    if (!insertAtFront) {
        route.SetDestNode(node);
        _NE_RouteNode_t previous{};
        factory->GetDestNode(previous);
        memcpy(node.keyword, previous.keyword, sizeof(node.keyword));
        memset(node.searchUid, 0, sizeof(node.searchUid));
        memcpy(node.searchUid, previous.searchUid, 32);
        node.secondPos = node.pos;
        factory->SetDestNode(node);
    }
    return 1;
}

int CRouteFactoryOnline::RouteBuild(CRoute* route) {
    if (!route) return 2;
    route->Build();
    _Route_ShapeID_t id{};
    _NE_Pos_t pos{};
    if (route->GetFirstShape(id, pos) == 1) {
        _NE_RouteNode_t node = route->GetStartNode();
        node.pos = pos;
        route->SetStartNode(node);
    }
    if (route->GetLastShape(id, pos) == 1) {
        _NE_RouteNode_t node = route->GetEndNode();
        node.pos = pos;
        route->SetEndNode(node);
    }
    return 1;
}

void CRouteFactoryOnline::UpdateStartAndEndNode(CRoute* route) {
    if (!route) return;
    const _NE_PolicyInfo_t& policy = route->GetPolicyInfo();
    if (IsPointValid(policy.startNode.pos)) {
        _NE_RouteNode_t node = policy.startNode;
        node.cityId = m_origNode.cityId;
        route->SetOriginNode(node);
        SetOrigNode(node);
    }
    int n = policy.endNodes.GetSize();
    if (n > 0 && IsPointValid(policy.endNodes[n - 1].pos)) {
        _NE_RouteNode_t node = policy.endNodes[n - 1];
        memcpy(node.keyword, m_destNode.keyword, sizeof(node.keyword));
        node.cityId = m_destNode.cityId;
        memset(node.searchUid, 0, sizeof(node.searchUid));
        memcpy(node.searchUid, m_destNode.searchUid, 32);
        route->SetDestNode(node);
        SetDestNode(node);
    }
    SetRoutePolicyIndex(policy.value);
}

}  // namespace walk_navi
