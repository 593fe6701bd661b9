#include "app/walk/indoorsimulate/src/indoor_route_data/indoor_route_model.h"

#include <climits>
#include <cstring>

#include "app/walk/guidance/route_plan/src/online/walk_routeplan_plan_text.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

namespace walk_navi {

using namespace _tavmo_vi;

namespace {

int ClampToInt(long long v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

}  // namespace

// --- POI ---------------------------------------------------------------------

void CSimulateIndoorRoutePoi::init() {
    m_approaching = 0;
    m_passed = 0;
    m_pos = _NE_Pos_t{0.0, 0.0};
    m_type = 0;
    m_startDistance = 0;
    memset(m_text1, 0, sizeof(m_text1));
    memset(m_text2, 0, sizeof(m_text2));
    memset(m_text3, 0, sizeof(m_text3));
    m_shapeIndex = -1;
    m_offset = 0;
    m_shapeDistance = 0.0;
}

int CSimulateIndoorRoutePoi::parser(const _IndoorNavi_Routes_Legs_Steps_Pois& msg) {
    PlanNarrowInto(PlanText(msg.name), m_text1, 128);
    PlanNarrowInto(PlanText(msg.text5), m_text2, 32);
    PlanNarrowInto(PlanText(msg.text6), m_text3, sizeof(m_text3));
    if (!msg.has_type || msg.type < 1 || msg.type > 7) return -1;
    m_type = msg.type;
    if (!PlanPairOf(msg.location, m_pos)) return 1;
    m_shapeIndex = msg.has_value7 ? msg.value7 : -1;
    if (m_type == 7) m_offset = msg.has_value8 ? msg.value8 : 0;
    return 0;
}

// --- Step --------------------------------------------------------------------

CSimulateIndoorRouteStep::CSimulateIndoorRouteStep() {
    m_pois.SetSize(0, 10);
    m_shape.SetSize(0, 60);
    clear();
}

CSimulateIndoorRouteStep::~CSimulateIndoorRouteStep() {
    release();
    clear();
}

void CSimulateIndoorRouteStep::clear() {
    m_legIndex = -1;
    m_stepIndex = -1;
    m_isFirst = 0;
    m_isLast = 0;
    m_shape.RemoveAll();
    m_start = _NE_Pos_t{0.0, 0.0};
    m_end = _NE_Pos_t{0.0, 0.0};
    m_distance = 0;
    m_startDistance = 0;
    m_duration = 0;
    m_type = 0;
    memset(m_buildingId, 0, sizeof(m_buildingId));
    memset(m_floorId, 0, sizeof(m_floorId));
    memset(m_shapeBound, 0, sizeof(m_shapeBound));
}

void CSimulateIndoorRouteStep::release() {
    for (int i = 0; i < m_pois.GetSize(); ++i) VDelete(m_pois[i]);
    m_pois.RemoveAll();
}

int CSimulateIndoorRouteStep::ParseShape(const _IndoorNavi_Routes_Legs_Steps& msg) {
    const CVPbDoubleArray* shape = PlanList<CVPbDoubleArray>(msg.shape);
    if (!shape || shape->GetSize() <= 8) return 1;
    for (int i = 0; i < 5; ++i) m_shapeBound[i] = (*shape)[i];
    const int pairs = (shape->GetSize() - 5) / 2;
    double x = 0.0, y = 0.0;
    for (int i = 0; i < pairs; ++i) {
        x += (*shape)[5 + 2 * i];
        y += (*shape)[6 + 2 * i];
        _NE_Pos_t p{0.0, 0.0};
        if (!coordtrans("zq09mc", "gcj02ll", x, y, p.x, p.y) || m_shape.Add(p) < 0) {
            m_shape.RemoveAll();
            return 1;
        }
    }
    return 0;
}

int CSimulateIndoorRouteStep::PlacePoi(CSimulateIndoorRoutePoi& poi, int placedBefore) {
    const int distance = static_cast<int>(m_distance);
    if (m_isFirst) {
        if (placedBefore > 0) return 0;
        poi.m_offset = distance;
    } else if (m_isLast) {
        if (placedBefore > 0) return 0;
        poi.m_offset = 0;
    } else {
        if (placedBefore > 1) return 0;
        poi.m_offset = placedBefore == 0 ? 0 : distance;
    }
    return 1;
}

int CSimulateIndoorRouteStep::parser(const _IndoorNavi_Routes_Legs_Steps& msg, int legIndex, int stepIndex,
                                     int firstOfRoute, int lastOfRoute) {
    if (!PlanList<CVPbDoubleArray>(msg.end)) return 1;
    if (!PlanPairOf(msg.start, m_start) || !PlanPairOf(msg.end, m_end)) return 1;
    if (msg.has_distance) {
        // A negative length would walk the route backwards.
        if (msg.distance < 0) {
            CVLog::Log(kLogWarn, "indoor route: step %d of leg %d has distance %d", stepIndex, legIndex,
                       msg.distance);
            return 1;
        }
        m_distance = static_cast<uint32_t>(msg.distance);
    }
    if (msg.has_duration) m_duration = msg.duration;
    if (msg.has_type) m_type = msg.type;
    if (PlanText(msg.floor)) PlanNarrowInto(PlanText(msg.floor), m_floorId, sizeof(m_floorId));
    if (PlanText(msg.building)) PlanNarrowInto(PlanText(msg.building), m_buildingId, sizeof(m_buildingId));
    if (ParseShape(msg) != 0) return 1;
    m_legIndex = legIndex;
    m_stepIndex = stepIndex;
    m_isFirst = firstOfRoute;
    m_isLast = lastOfRoute;
    const CVPbIndoorPoisArray* pois = PlanList<CVPbIndoorPoisArray>(msg.pois);
    int placed = 0;
    for (int i = 0; pois && i < pois->GetSize(); ++i) {
        CSimulateIndoorRoutePoi* poi = VNew<CSimulateIndoorRoutePoi>(1, __FILE__, __LINE__);
        if (!poi) return 1;
        bool keep = poi->parser((*pois)[i]) == 0;
        if (keep && poi->m_type != 7) keep = PlacePoi(*poi, placed++) != 0;
        if (!keep || m_pois.Add(poi) < 0) VDelete(poi);
    }
    return 0;
}

void CSimulateIndoorRouteStep::calc_pois_add_dist() {
    for (int i = 0; i < m_pois.GetSize(); ++i)
        m_pois[i]->m_startDistance = ClampToInt(static_cast<long long>(m_startDistance) + m_pois[i]->m_offset);
}

void CSimulateIndoorRouteStep::calc_poi_dist_fromstart_client() {
    for (int i = 0; i < m_pois.GetSize(); ++i) {
        CSimulateIndoorRoutePoi* poi = m_pois[i];
        const int c = poi->m_shapeIndex;
        if (poi->m_type != 7 || c <= 0 || c >= m_shape.GetSize()) continue;
        double sum = 0.0;
        for (int k = 1; k <= c; ++k) sum += CGeoMath::Geo_EarthDistance(m_shape[k - 1], m_shape[k]);
        poi->m_shapeDistance = sum;
    }
}

CVArray<_NE_Pos_t>* CSimulateIndoorRouteStep::getRunningStepPos() const {
    CVArray<_NE_Pos_t>* copy = VNew<CVArray<_NE_Pos_t>>(1, __FILE__, __LINE__);
    if (!copy) return nullptr;
    copy->Copy(m_shape);
    if (copy->GetSize() != m_shape.GetSize()) {
        VDelete(copy);
        return nullptr;
    }
    return copy;
}

void CSimulateIndoorRouteStep::reset_poi_status() {
    for (int i = 0; i < m_pois.GetSize(); ++i) {
        m_pois[i]->m_approaching = 0;
        m_pois[i]->m_passed = 0;
    }
}

int CSimulateIndoorRouteStep::get_passed_indoor_poi(int walked, Walk_IndoorSimulate_PoiInfo& info) {
    info = Walk_IndoorSimulate_PoiInfo{0, 0, 0, 0};
    for (int i = 0; i < m_pois.GetSize(); ++i) {
        CSimulateIndoorRoutePoi* poi = m_pois[i];
        if (poi->m_passed) continue;
        const long long start = poi->m_startDistance;
        if (poi->m_approaching) {
            if (walked >= start + 10) {
                poi->m_approaching = 0;
                poi->m_passed = 1;
                info.poiIndex = i;
                info.state = 0;
                return 1;
            }
        } else if (static_cast<long long>(walked) + 10 >= start) {
            poi->m_approaching = 1;
            info.poiIndex = i;
            info.state = 1;
            return 1;
        }
    }
    return 0;
}

// --- Leg ---------------------------------------------------------------------

CSimulateIndoorRouteLeg::CSimulateIndoorRouteLeg()
    : m_legIndex(-1), m_isFirst(0), m_isLast(0), m_distance(0), m_total(0), m_duration(0), m_startDistance(0) {}

void CSimulateIndoorRouteLeg::release() {
    for (int i = 0; i < m_steps.GetSize(); ++i) VDelete(m_steps[i]);
    m_steps.RemoveAll();
}

int CSimulateIndoorRouteLeg::parser(const _IndoorNavi_Routes_Legs& msg, int legIndex, int isFirst, int isLast) {
    m_legIndex = legIndex;
    m_isFirst = isFirst;
    m_isLast = isLast;
    if (msg.has_distance) m_distance = msg.distance;
    if (msg.has_duration) m_duration = msg.duration;
    const CVPbIndoorStepsArray* steps = PlanList<CVPbIndoorStepsArray>(msg.steps);
    if (!steps || steps->GetSize() == 0) return 1;
    long long total = m_total;
    for (int j = 0; j < steps->GetSize(); ++j) {
        CSimulateIndoorRouteStep* step = VNew<CSimulateIndoorRouteStep>(1, __FILE__, __LINE__);
        if (!step) return 1;
        const int last = isLast && j + 1 == steps->GetSize() ? 1 : 0;
        if (step->parser((*steps)[j], legIndex, j, j == 0 && isFirst ? 1 : 0, last) != 0) {
            VDelete(step);
            return 1;
        }
        total += step->m_distance;
        // Start distances are int metres: a leg longer than that is refused.
        if (total > INT_MAX || m_steps.Add(step) < 0) {
            VDelete(step);
            return 1;
        }
    }
    m_total = static_cast<int>(total);
    return 0;
}

void CSimulateIndoorRouteLeg::calc_steps_add_dist() {
    long long running = m_startDistance;
    for (int j = 0; j < m_steps.GetSize(); ++j) {
        m_steps[j]->m_startDistance = ClampToInt(running);
        m_steps[j]->calc_pois_add_dist();
        running += m_steps[j]->m_distance;
    }
}

CSimulateIndoorRouteStep* CSimulateIndoorRouteLeg::get_step_by_index(int i) const {
    return i >= 0 && i < m_steps.GetSize() ? m_steps[i] : nullptr;
}

int CSimulateIndoorRouteLeg::get_pos_byid(const ShapePointId& id, _NE_Pos_t& out) const {
    const CSimulateIndoorRouteStep* step = get_step_by_index(id.stepIndex);
    if (!step || id.shapeIndex < 0 || id.shapeIndex >= step->m_shape.GetSize()) return 0;
    out = step->m_shape[id.shapeIndex];
    return 1;
}

// --- Route -------------------------------------------------------------------

void CSimulateIndoorRoute::release() {
    for (int i = 0; i < m_legs.GetSize(); ++i) VDelete(m_legs[i]);
    m_legs.RemoveAll();
}

int CSimulateIndoorRoute::findIndoorIndex(const _WalkPlan& plan) const {
    const CVPbWalkRoutesArray* routes = PlanList<CVPbWalkRoutesArray>(plan.routes);
    if (!routes || routes->GetSize() == 0) return 0;
    const CVPbWalkLegsArray* legs = PlanList<CVPbWalkLegsArray>((*routes)[0].legs);
    if (!legs || legs->GetSize() == 0) return -1;
    const _WalkPlan_Routes_Legs& leg = (*legs)[0];
    if (leg.has_leg_linked && leg.leg_linked.has_next) return leg.leg_linked.next;
    return -1;
}

int CSimulateIndoorRoute::parser(const _WalkPlan& plan) {
    const CVPbIndoorNaviArray* navis = PlanList<CVPbIndoorNaviArray>(plan.indoor_navi);
    if (!navis || navis->GetSize() == 0) return 1;
    const int index = findIndoorIndex(plan);
    if (index < 0 || index >= navis->GetSize()) {
        CVLog::Log(kLogWarn, "indoor route: no indoor entry %d of %d", index, navis->GetSize());
        return 1;
    }
    const CVPbIndoorRoutesArray* routes = PlanList<CVPbIndoorRoutesArray>((*navis)[index].routes);
    if (!routes || routes->GetSize() == 0) return 1;
    const _IndoorNavi_Routes& route = (*routes)[0];
    if (route.has_distance) m_distance = route.distance;
    if (route.has_duration) m_duration = route.duration;
    const CVPbIndoorLegsArray* legs = PlanList<CVPbIndoorLegsArray>(route.legs);
    if (!legs || legs->GetSize() == 0) return 1;
    long long total = 0;
    for (int i = 0; i < m_legs.GetSize(); ++i) total += m_legs[i]->m_total;
    for (int i = 0; i < legs->GetSize(); ++i) {
        CSimulateIndoorRouteLeg* leg = VNew<CSimulateIndoorRouteLeg>(1, __FILE__, __LINE__);
        if (!leg) return 1;
        if (leg->parser((*legs)[i], i, i == 0 ? 1 : 0, i + 1 == legs->GetSize() ? 1 : 0) != 0) {
            VDelete(leg);
            return 1;
        }
        total += leg->m_total;
        if (total > INT_MAX || m_legs.Add(leg) < 0) {
            VDelete(leg);
            return 1;
        }
    }
    calc_add_dist();
    return 0;
}

int CSimulateIndoorRoute::calc_add_dist() {
    long long running = 0;
    for (int i = 0; i < m_legs.GetSize(); ++i) {
        m_legs[i]->m_startDistance = ClampToInt(running);
        m_legs[i]->calc_steps_add_dist();
        running += m_legs[i]->m_total;
    }
    return ClampToInt(running);
}

int CSimulateIndoorRoute::get_step_count() const { return m_legs.GetSize() > 0 ? m_legs[0]->get_leg_step_count() : 0; }

CSimulateIndoorRouteStep* CSimulateIndoorRoute::get_step(const IndoorSimulateStepId& id) const {
    if (id.legIndex < 0 || id.legIndex >= m_legs.GetSize()) return nullptr;
    return m_legs[id.legIndex]->get_step_by_index(id.stepIndex);
}

int CSimulateIndoorRoute::get_pos_byid(const ShapePointId& id, _NE_Pos_t& out) const {
    if (id.legIndex < 0 || id.legIndex >= m_legs.GetSize()) return 0;
    return m_legs[id.legIndex]->get_pos_byid(id, out);
}

CSimulateIndoorRouteStep* CSimulateIndoorRoute::get_running_leg_step_index(int& leg, int& step, float& start,
                                                                           float walked) const {
    double sum = 0.0;
    for (int i = 0; i < m_legs.GetSize(); ++i) {
        const CSimulateIndoorRouteLeg* l = m_legs[i];
        for (int j = 0; j < l->m_steps.GetSize(); ++j) {
            sum += l->m_steps[j]->m_distance;
            if (sum > walked) {
                leg = i;
                step = j;
                return l->m_steps[j];
            }
            start = static_cast<float>(sum);
        }
    }
    return nullptr;
}

CSimulateIndoorRouteStep* CSimulateIndoorRoute::change_running_step_by_floorId(int& leg, int& step, float& start,
                                                                               int wanted) const {
    double sum = 0.0;
    for (int i = 0; i < m_legs.GetSize(); ++i) {
        const CSimulateIndoorRouteLeg* l = m_legs[i];
        for (int j = 0; j < l->m_steps.GetSize(); ++j) {
            if (l->m_steps[j]->m_stepIndex == wanted) {
                leg = i;
                step = j;
                return l->m_steps[j];
            }
            sum += l->m_steps[j]->m_distance;
            start = static_cast<float>(sum);
        }
    }
    return nullptr;
}

int CSimulateIndoorRoute::is_arrive_dest(int stepIndex, int shapeIndex) const {
    if (m_legs.GetSize() == 0) return 0;
    const CSimulateIndoorRouteLeg* leg = m_legs[0];
    const int count = leg->get_leg_step_count();
    if (count == 0 || stepIndex + 1 != count) return 0;
    return shapeIndex + 1 == leg->m_steps[count - 1]->GetShapeCount() ? 1 : 0;
}

}  // namespace walk_navi
