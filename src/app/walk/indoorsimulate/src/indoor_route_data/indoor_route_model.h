// The route the indoor simulator walks on: legs, steps and POIs read from the
// first indoor route of a walk plan. Distances are whole metres from the
// route's start; shape points are GCJ-02 degrees (x longitude, y latitude);
// start, end and POI positions are kept as the message gives them.
//
// The route owns its legs, a leg its steps, a step its POIs and shape; the
// route's release (also run by its destructor) frees them all. Objects are
// VNew blocks.
//
// Threads: no lock of its own. Parsed and released on the host's thread,
// read by the simulation thread; the core never parses while its thread runs.
#pragma once

#include "app/map/protocol/walk_plan_message.h"
#include "app/walk/guidance/util/walk_naviengine_def.h"
#include "app/walk/indoorsimulate/src/indoor_route_data/indoor_simulate_def.h"
#include "vi/vos/VTempl.h"

namespace walk_navi {

class CSimulateIndoorRoutePoi {
public:
    CSimulateIndoorRoutePoi() { init(); }

    // 0 parsed; -1 type absent or outside 1..7; 1 position absent or not
    // exactly two numbers. Texts are cut to 127, 31 and 23 bytes.
    int parser(const _IndoorNavi_Routes_Legs_Steps_Pois& msg);
    void init();
    void clear() { init(); }
    // Copies the approaching flag into info's state.
    void get_poi_info(Walk_IndoorSimulate_PoiInfo& info) const { info.state = m_approaching; }

    int m_approaching;
    int m_passed;
    _NE_Pos_t m_pos;
    int m_type;
    int m_startDistance;
    char m_text1[256];
    char m_text2[64];
    char m_text3[24];
    int m_shapeIndex;
    int m_offset;
    double m_shapeDistance;
};

class CSimulateIndoorRouteStep {
public:
    CSimulateIndoorRouteStep();
    ~CSimulateIndoorRouteStep();
    CSimulateIndoorRouteStep(const CSimulateIndoorRouteStep&) = delete;
    CSimulateIndoorRouteStep& operator=(const CSimulateIndoorRouteStep&) = delete;

    // 0 parsed, 1 failed (a failed step is freed by the caller).
    int parser(const _IndoorNavi_Routes_Legs_Steps& msg, int legIndex, int stepIndex, int firstOfRoute,
               int lastOfRoute);
    // POI start distances from the step's start distance and their offsets.
    void calc_pois_add_dist();
    // Shape distance of every type-7 POI with 0 < shape index < shape count.
    void calc_poi_dist_fromstart_client();
    // A new VNew array holding a copy of the shape; null when memory fails.
    // The caller frees it with VDelete.
    _tavmo_vi::CVArray<_NE_Pos_t>* getRunningStepPos() const;
    const double* getShapeBoundArray() const { return m_shapeBound; }
    const char* get_step_floor_id() const { return m_floorId; }
    void reset_poi_status();
    // With the walked distance in whole metres: at most one POI event; 1 with
    // info's POI index and state filled, 0 when none (leg and step untouched).
    int get_passed_indoor_poi(int walked, Walk_IndoorSimulate_PoiInfo& info);
    void clear();
    // Frees the POIs.
    void release();

    int GetPoiCount() const { return m_pois.GetSize(); }
    CSimulateIndoorRoutePoi* GetPoi(int i) const { return i >= 0 && i < m_pois.GetSize() ? m_pois[i] : nullptr; }
    int GetShapeCount() const { return m_shape.GetSize(); }
    const _tavmo_vi::CVArray<_NE_Pos_t>& GetShape() const { return m_shape; }

    int m_legIndex;
    int m_stepIndex;
    int m_isFirst;
    int m_isLast;
    _tavmo_vi::CVArray<CSimulateIndoorRoutePoi*> m_pois;
    _tavmo_vi::CVArray<_NE_Pos_t> m_shape;
    _NE_Pos_t m_start;
    _NE_Pos_t m_end;
    uint32_t m_distance;
    int m_startDistance;
    int m_duration;
    int m_type;
    char m_buildingId[32];
    char m_floorId[8];
    double m_shapeBound[5];

private:
    // Placement of a parsed non-type-7 POI; 0 when it is dropped.
    int PlacePoi(CSimulateIndoorRoutePoi& poi, int placedBefore);
    int ParseShape(const _IndoorNavi_Routes_Legs_Steps& msg);
};

class CSimulateIndoorRouteLeg {
public:
    CSimulateIndoorRouteLeg();
    ~CSimulateIndoorRouteLeg() { release(); }
    CSimulateIndoorRouteLeg(const CSimulateIndoorRouteLeg&) = delete;
    CSimulateIndoorRouteLeg& operator=(const CSimulateIndoorRouteLeg&) = delete;

    // 0 parsed, 1 failed.
    int parser(const _IndoorNavi_Routes_Legs& msg, int legIndex, int isFirst, int isLast);
    void calc_steps_add_dist();
    int get_pos_byid(const ShapePointId& id, _NE_Pos_t& out) const;
    CSimulateIndoorRouteStep* get_step(const IndoorSimulateStepId& id) const { return get_step_by_index(id.stepIndex); }
    int get_leg_step_count() const { return m_steps.GetSize(); }
    CSimulateIndoorRouteStep* get_step_by_index(int i) const;
    void release();

    int m_legIndex;
    int m_isFirst;
    int m_isLast;
    _tavmo_vi::CVArray<CSimulateIndoorRouteStep*> m_steps;
    int m_distance;
    int m_total;
    int m_duration;
    int m_startDistance;
};

class CSimulateIndoorRoute {
public:
    CSimulateIndoorRoute() = default;
    ~CSimulateIndoorRoute() { release(); }
    CSimulateIndoorRoute(const CSimulateIndoorRoute&) = delete;
    CSimulateIndoorRoute& operator=(const CSimulateIndoorRoute&) = delete;

    // 0 parsed, 1 failed. Appends to the legs already held (the parser
    // releases the route first).
    int parser(const _WalkPlan& plan);
    // Index of the indoor entry the plan's first outdoor leg names, 0 without
    // outdoor routes, -1 when none is named.
    int findIndoorIndex(const _WalkPlan& plan) const;
    // Start distances of every leg, step and POI; the route's total.
    int calc_add_dist();
    int get_leg_count() const { return m_legs.GetSize(); }
    // Steps of leg 0 (0 without legs).
    int get_step_count() const;
    CSimulateIndoorRouteStep* get_step(const IndoorSimulateStepId& id) const;
    int get_pos_byid(const ShapePointId& id, _NE_Pos_t& out) const;
    // The step holding walked metres: leg, step and the start distance (sum of
    // the steps before it) written; null past the end (start = the total).
    CSimulateIndoorRouteStep* get_running_leg_step_index(int& leg, int& step, float& start, float walked) const;
    // The first step whose index within its leg is wanted; null when none.
    CSimulateIndoorRouteStep* change_running_step_by_floorId(int& leg, int& step, float& start, int wanted) const;
    int is_arrive_dest(int stepIndex, int shapeIndex) const;
    void release();

    _tavmo_vi::CVArray<CSimulateIndoorRouteLeg*> m_legs;
    int m_distance = 0;
    int m_duration = 0;
};

}  // namespace walk_navi
