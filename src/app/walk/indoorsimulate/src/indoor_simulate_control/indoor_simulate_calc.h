// The indoor simulator's walker: CSimulateIndoorDrawRouteData holds where it
// is (metres walked from the route's start and the running record of the
// last tick); CIndoorCalcSimulatePoint advances it one tick at a time.
// Positions in records are "zq09mc" Mercator metres; shape points GCJ-02.
//
// Threads: the calculator's mutex guards the running state during a tick and
// the copy of the running record; set_speed, set_step and enable_poi_update
// are called by the simulation thread (between ticks). The route is read
// without a lock: it is not changed while the simulation thread runs.
#pragma once

#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "app/walk/indoorsimulate/src/indoor_route_data/indoor_route_model.h"

namespace walk_navi {

// One tick's result.
struct Walk_IndoorSimulate_InsertPosInfo {
    int x;
    int y;
    int shapeIndex;
    int stepIndex;
    int stepChanged;
    int arrived;
    int poiEvent;
    Walk_IndoorSimulate_PoiInfo poi;
    int headingChanged;
    int heading;  // degrees clockwise from north
};

// state: 0 start, 1 walking, 2 at the end, 3 step set by the host.
struct IndoorSimulateRunningData {
    int legIndex;
    int stepIndex;
    int shapeIndex;
    double x;
    double y;
    int state;
    int poiEvent;
    Walk_IndoorSimulate_PoiInfo poi;
    int headingChanged;
    int heading;
    int stepChanged;
    int arrived;
};

class CSimulateIndoorDrawRouteData {
public:
    CSimulateIndoorDrawRouteData();

    // Walks d metres on; the running record, or null when the step's shape
    // does not reach the walked distance.
    IndoorSimulateRunningData* makeRunningDrawRouteStepData(float d, CSimulateIndoorRoute* route);
    // Puts the walker on points (a copy of a step's shape) for the walked
    // distance: the insertion index, -1 when the shape falls short.
    int insertPointToRunningStep(_tavmo_vi::CVArray<_NE_Pos_t>& points, float startDistance);
    // The record moved to the start of the step with that index; null when
    // no step has it (nothing changes).
    IndoorSimulateRunningData* changeToStepByFloorId(int index, CSimulateIndoorRoute* route);
    void enablePoiUpdate(int on) { m_poiUpdate = on; }
    double GetWalkedDistance() const { return m_walked; }

private:
    IndoorSimulateRunningData m_record;
    double m_walked;
    int m_poiUpdate;
};

class CIndoorCalcSimulatePoint {
public:
    CIndoorCalcSimulatePoint();
    virtual ~CIndoorCalcSimulatePoint();
    CIndoorCalcSimulatePoint(const CIndoorCalcSimulatePoint&) = delete;
    CIndoorCalcSimulatePoint& operator=(const CIndoorCalcSimulatePoint&) = delete;

    void SetIndoorRoute(CSimulateIndoorRoute* route);
    // speed in metres per second; interval the tick in ms.
    void set_speed(double speed, unsigned interval);
    void enable_poi_update(int on);
    void set_step(int index);
    // One tick: 1 with info filled, 0 without a route or a position.
    int calc_insert_pos(Walk_IndoorSimulate_InsertPosInfo& info);
    // The shape point after id's; 1 whenever a route is set.
    int get_next_pos(const ShapePointId& id, _NE_Pos_t& out);
    // Heading from position to the shape point after id's (cached per id);
    // -1 without a route.
    int calc_current_direction(const _NE_Pos_t& position, const ShapePointId& id);
    // The last tick's running record, copied under the mutex; start values
    // before the first tick.
    IndoorSimulateRunningData* getRunningDrawRouteStepPoisData();
    int get_poi_info(Walk_IndoorSimulate_PoiInfo&) { return 1; }

    double GetDistancePerTick() const { return m_tickDistance; }
    double GetWalkedDistance();

private:
    CSimulateIndoorRoute* m_route;  // not owned
    CSimulateIndoorDrawRouteData m_running;
    double m_speedPerMs;
    double m_tickDistance;
    ShapePointId m_cachedId;
    int m_cachedHeading;
    IndoorSimulateRunningData* m_lastRecord;  // not owned: m_running's record
    CNMutex m_mutex;  // m_running, m_lastRecord, m_copy; taken alone
    IndoorSimulateRunningData m_copy;
};

}  // namespace walk_navi
