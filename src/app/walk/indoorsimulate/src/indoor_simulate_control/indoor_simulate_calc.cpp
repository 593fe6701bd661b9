#include "app/walk/indoorsimulate/src/indoor_simulate_control/indoor_simulate_calc.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "vi/vos/VLog.h"

namespace walk_navi {

using namespace _tavmo_vi;

namespace {

IndoorSimulateRunningData StartRecord() {
    IndoorSimulateRunningData r;
    memset(&r, 0, sizeof(r));
    r.stepIndex = -1;
    r.shapeIndex = -1;
    r.heading = -1;
    return r;
}

// Truncated toward zero, held within int.
int TruncToInt(double v) {
    if (!(v > INT_MIN)) return v != v ? 0 : INT_MIN;
    if (v >= INT_MAX) return INT_MAX;
    return static_cast<int>(v);
}

}  // namespace

// --- Running state -------------------------------------------------------------

CSimulateIndoorDrawRouteData::CSimulateIndoorDrawRouteData() : m_record(StartRecord()), m_walked(0.0), m_poiUpdate(0) {}

int CSimulateIndoorDrawRouteData::insertPointToRunningStep(CVArray<_NE_Pos_t>& points, float startDistance) {
    float running = 0.0f;
    _NE_Pos_t prev{0.0, 0.0};
    for (int i = 0; i < points.GetSize(); ++i) {
        const _NE_Pos_t p = points[i];
        if (prev.x == 0.0 && prev.y == 0.0) {
            prev = p;
            continue;
        }
        const double s = CGeoMath::Geo_EarthDistance(prev, p);
        running += static_cast<float>(s);
        if (static_cast<float>(startDistance + running) > m_walked) {
            const float f = s > 0.0 ? static_cast<float>((m_walked - (startDistance + running - s)) / s) : 0.0f;
            const _NE_Pos_t at{prev.x + f * (p.x - prev.x), prev.y + f * (p.y - prev.y)};
            points.InsertAt(i, at);
            double x = 0.0, y = 0.0;
            if (coordtrans("gcj02ll", "zq09mc", at.x, at.y, x, y)) {
                m_record.x = x;
                m_record.y = y;
            }
            return i;
        }
        prev = p;
    }
    CVLog::Log(kLogWarn, "indoor simulate: step %d shape does not reach %.1f m", m_record.stepIndex, m_walked);
    return -1;
}

IndoorSimulateRunningData* CSimulateIndoorDrawRouteData::makeRunningDrawRouteStepData(float d,
                                                                                      CSimulateIndoorRoute* route) {
    if (!route) return nullptr;
    m_walked += d;
    int leg = m_record.legIndex;
    int stepIndex = m_record.stepIndex;
    float start = 0.0f;
    CSimulateIndoorRouteStep* step =
        route->get_running_leg_step_index(leg, stepIndex, start, static_cast<float>(m_walked));
    m_record.arrived = 0;
    m_record.poiEvent = 0;
    if (!step) {
        // Past the end: the walker stays there.
        CVLog::Log(kLogInfo, "indoor simulate: end of route");
        m_record.legIndex = 0;
        m_record.stepIndex = route->get_step_count() - 1;
        m_record.shapeIndex = -1;
        m_record.state = 2;
        m_record.arrived = 1;
        m_walked -= d;
        return &m_record;
    }
    if (leg == m_record.legIndex && stepIndex == m_record.stepIndex && m_record.state != 3) {
        m_record.stepChanged = 0;
    } else {
        CSimulateIndoorRouteStep* before = route->get_step(IndoorSimulateStepId{m_record.legIndex, m_record.stepIndex});
        if (before) before->reset_poi_status();
        m_record.stepChanged = 1;
        m_poiUpdate = 0;
    }
    m_record.legIndex = leg;
    m_record.stepIndex = stepIndex;
    m_record.state = 1;
    CVArray<_NE_Pos_t>* points = step->getRunningStepPos();
    if (!points) return nullptr;
    const int c = insertPointToRunningStep(*points, static_cast<float>(step->m_startDistance));
    if (c < 0) {
        VDelete(points);
        return nullptr;
    }
    if (m_poiUpdate) {
        m_record.poiEvent = step->get_passed_indoor_poi(TruncToInt(m_walked), m_record.poi);
        m_record.poi.legIndex = leg;
        m_record.poi.stepIndex = stepIndex;
    }
    m_record.headingChanged = 0;
    // The copy holds the walker at c, so its c + 1 is the shape point ahead.
    if (c != m_record.shapeIndex && c + 1 < points->GetSize()) {
        _NE_Pos_t here{0.0, 0.0};
        if (coordtrans("zq09mc", "gcj02ll", m_record.x, m_record.y, here.x, here.y)) {
            const int heading = TruncToInt(CGeoMath::Geo_VectorAngle(here, (*points)[c + 1]));
            if (heading != m_record.heading) {
                m_record.heading = heading;
                m_record.headingChanged = 1;
            }
        }
    }
    VDelete(points);
    m_record.shapeIndex = c;
    return &m_record;
}

IndoorSimulateRunningData* CSimulateIndoorDrawRouteData::changeToStepByFloorId(int index, CSimulateIndoorRoute* route) {
    if (!route) return nullptr;
    int leg = m_record.legIndex;
    int stepIndex = m_record.stepIndex;
    float start = 0.0f;
    const CSimulateIndoorRouteStep* step = route->change_running_step_by_floorId(leg, stepIndex, start, index);
    if (!step) {
        CVLog::Log(kLogWarn, "indoor simulate: no step %d", index);
        return nullptr;
    }
    m_record.legIndex = leg;
    m_record.stepIndex = stepIndex;
    m_record.shapeIndex = -1;
    m_record.state = 3;
    m_walked = step->m_startDistance;
    return &m_record;
}

// --- Calculator --------------------------------------------------------------

CIndoorCalcSimulatePoint::CIndoorCalcSimulatePoint()
    : m_route(nullptr),
      m_speedPerMs(0.0),
      m_tickDistance(0.0),
      m_cachedId{-1, -1, -1, -1, -1},
      m_cachedHeading(-1),
      m_lastRecord(nullptr),
      m_copy(StartRecord()) {
    m_mutex.Create(nullptr);
}

CIndoorCalcSimulatePoint::~CIndoorCalcSimulatePoint() = default;

void CIndoorCalcSimulatePoint::SetIndoorRoute(CSimulateIndoorRoute* route) {
    CNLocked l(m_mutex);
    m_route = route;
}

void CIndoorCalcSimulatePoint::set_speed(double speed, unsigned interval) {
    CNLocked l(m_mutex);
    m_speedPerMs = speed / 1000.0;
    m_tickDistance = interval * speed / 1000.0;
}

void CIndoorCalcSimulatePoint::enable_poi_update(int on) {
    CNLocked l(m_mutex);
    m_running.enablePoiUpdate(on);
}

void CIndoorCalcSimulatePoint::set_step(int index) {
    CNLocked l(m_mutex);
    if (!m_route) return;
    m_running.changeToStepByFloorId(index, m_route);
}

int CIndoorCalcSimulatePoint::calc_insert_pos(Walk_IndoorSimulate_InsertPosInfo& info) {
    CNLocked l(m_mutex);
    if (!m_route) return 0;
    IndoorSimulateRunningData* r = m_running.makeRunningDrawRouteStepData(static_cast<float>(m_tickDistance), m_route);
    if (!r) return 0;
    m_lastRecord = r;
    memset(&info, 0, sizeof(info));
    info.x = TruncToInt(r->x);
    info.y = TruncToInt(r->y);
    info.shapeIndex = r->shapeIndex;
    info.stepIndex = r->stepIndex;
    info.stepChanged = r->stepChanged;
    info.arrived = r->arrived;
    info.poiEvent = r->poiEvent;
    info.poi = r->poi;
    info.headingChanged = r->headingChanged;
    info.heading = r->heading;
    return 1;
}

int CIndoorCalcSimulatePoint::get_next_pos(const ShapePointId& id, _NE_Pos_t& out) {
    if (!m_route) return 0;
    ShapePointId next = id;
    next.shapeIndex = id.shapeIndex + 1;
    m_route->get_pos_byid(next, out);
    return 1;
}

int CIndoorCalcSimulatePoint::calc_current_direction(const _NE_Pos_t& position, const ShapePointId& id) {
    if (!m_route) return -1;
    if (id.shapeIndex == m_cachedId.shapeIndex && id.stepIndex == m_cachedId.stepIndex &&
        id.legIndex == m_cachedId.legIndex)
        return m_cachedHeading;
    m_cachedId = id;
    _NE_Pos_t next = position;
    get_next_pos(id, next);
    m_cachedHeading = TruncToInt(CGeoMath::Geo_VectorAngle(position, next));
    return m_cachedHeading;
}

IndoorSimulateRunningData* CIndoorCalcSimulatePoint::getRunningDrawRouteStepPoisData() {
    CNLocked l(m_mutex);
    if (m_lastRecord) m_copy = *m_lastRecord;
    return &m_copy;
}

double CIndoorCalcSimulatePoint::GetWalkedDistance() {
    CNLocked l(m_mutex);
    return m_running.GetWalkedDistance();
}

}  // namespace walk_navi
