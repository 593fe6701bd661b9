// The indoor route model: an indoor route (CIndoorRoute) of indoor legs
// (CIndoorLeg) and indoor steps (CIndoorStep) with the building and floor
// they lie on and the POIs along them. Positions are GCJ-02 degrees,
// distances whole metres, durations whole seconds.
//
// Ownership: an indoor route owns its legs, a leg its steps (NNew blocks of
// one); a step holds its POIs and points by value.
//
// Threads: one thread at a time per object.
#pragma once

#include "app/walk/guidance/util/walk_naviengine_def.h"
#include "vi/vos/VTempl.h"

namespace walk_navi {

using _tavmo_vi::CVArray;

// One step summary for the route overview.
struct _RP_RouteInfoItem_t {
    int guideType;  // of the maneuver that starts the step; 2 for the first step
    int turnKind;
    int walkKind;
    int isRing;
    unsigned short roadName[64];  // the step's first link, at most 63 units
    unsigned startAngle;
    unsigned endAngle;
    int addDist;
    int length;
    double passTime;
    _NE_Pos_t pos;  // where the maneuver lies
    int shapeIdx;   // total shape index of pos
    _NE_Rect_t mbr;  // "zq09mc"
};


class CIndoorPoi {
public:
    void SetLocation(const _NE_Pos_t& pos) { m_pos = pos; }
    void GetLocation(_NE_Pos_t& pos) const { pos = m_pos; }
    void SetType(int type) { m_type = type; }
    int GetType() const { return m_type; }

    _NE_Pos_t m_pos{};
    int m_type = -1;
    char m_name[256] = {};
};

class CIndoorStep {
public:
    CIndoorStep() = default;
    CIndoorStep(const CIndoorStep&) = delete;
    // Every field but the type.
    CIndoorStep& operator=(const CIndoorStep& o);

    void SetStartLocation(const _NE_Pos_t& p) { m_startPos = p; }
    void GetStartLocation(_NE_Pos_t& p) const { p = m_startPos; }
    void SetEndLocation(const _NE_Pos_t& p) { m_endPos = p; }
    void GetEndLocation(_NE_Pos_t& p) const { p = m_endPos; }
    void SetDistance(unsigned d) { m_distance = d; }
    unsigned GetDistance() const { return m_distance; }
    void SetDuration(unsigned d) { m_duration = d; }
    unsigned GetDuration() const { return m_duration; }
    void SetType(int t) { m_type = t; }
    int GetType() const { return m_type; }
    unsigned GetAddDist() const { return m_addDist; }
    void GetStepIDEx(_Route_StepID_t& id) const { id = m_stepId; }
    int GetShapePointCnt() const { return m_shapePoints.GetSize(); }
    CVArray<CIndoorPoi>& GetIndoorAllPoi() { return m_pois; }
    // 1 and the point, 3 for an index outside the points.
    int GetShapePointByIdx(unsigned i, _NE_Pos_t& pos) const;
    // 1 and the point, 2 without points.
    int GetFirstPoint(_NE_Pos_t& pos) const;
    int GetLastPoint(_NE_Pos_t& pos) const;
    // Copy at most len - 1 characters (31 / 7) into a zeroed dst of len bytes: 1; 0 for null dst or len < 2.
    int GetBuildingId(char* dst, int len) const;
    int GetFloorId(char* dst, int len) const;

    _Route_StepID_t m_stepId{1, 0, 0, 0, 0};
    CVArray<CIndoorPoi> m_pois;
    CVArray<_NE_Pos_t> m_shapePoints;
    unsigned m_addDist = 0;
    _NE_Pos_t m_startPos{};
    _NE_Pos_t m_endPos{};
    unsigned m_distance = 0;
    unsigned m_duration = 0;
    int m_type = 0;
    char m_buildingId[32] = {};
    char m_floorId[8] = {};
};

class CIndoorLeg {
public:
    CIndoorLeg() = default;
    ~CIndoorLeg();
    CIndoorLeg(const CIndoorLeg&) = delete;
    // Positions, distance, duration, add dist and id; not the steps.
    CIndoorLeg& operator=(const CIndoorLeg& o);

    void SetStartLocation(const _NE_Pos_t& p) { m_startPos = p; }
    void GetStartLocation(_NE_Pos_t& p) const { p = m_startPos; }
    void SetEndLocation(const _NE_Pos_t& p) { m_endPos = p; }
    void GetEndLocation(_NE_Pos_t& p) const { p = m_endPos; }
    void SetDistance(unsigned d) { m_distance = d; }
    unsigned GetDistance() const { return m_distance; }
    void SetDuration(unsigned d) { m_duration = d; }
    unsigned GetDuration() const { return m_duration; }
    unsigned GetAddDist() const { return m_addDist; }
    int GetStepSize() const { return m_steps.GetSize(); }
    CIndoorStep* GetStep(int i) const { return i >= 0 && i < m_steps.GetSize() ? m_steps[i] : nullptr; }
    int GetShapePointCount() const;
    // Takes ownership of an NNew block of one (freed when the array cannot grow).
    int AddStep(CIndoorStep* step);

    CVArray<CIndoorStep*> m_steps;
    unsigned m_addDist = 0;
    _Route_LegID_t m_legId{1, 0, 0, 0};
    _NE_Pos_t m_startPos{};
    _NE_Pos_t m_endPos{};
    unsigned m_distance = 0;
    unsigned m_duration = 0;
};

class CIndoorRoute {
public:
    CIndoorRoute() = default;
    ~CIndoorRoute();
    CIndoorRoute(const CIndoorRoute&) = delete;
    // The route's own values; not the legs.
    CIndoorRoute& operator=(const CIndoorRoute& o);
    // A whole copy, legs and steps included: 1, or 0 when a block could not be taken.
    int CopyDeep(const CIndoorRoute& o);

    void SetDistance(unsigned d) { m_distance = d; }
    unsigned GetDistance() const { return m_distance; }
    void SetDuration(unsigned d) { m_duration = d; }
    unsigned GetDuration() const { return m_duration; }
    void SetOptionTotal(int v) { m_optionTotal = v; }
    void SetOptionType(int v) { m_optionType = v; }
    void SetOptionError(int) {}
    void setIndoorRouteOrder(int order) { m_order = order; }
    int GetOrder() const { return m_order; }
    int GetLegSize() const { return m_legs.GetSize(); }
    CIndoorLeg* GetLeg(int i) const { return i >= 0 && i < m_legs.GetSize() ? m_legs[i] : nullptr; }
    CIndoorStep* GetStepById(_Route_StepID_t id) const;
    int IsValid() const;
    int RouteShapeIDIsValid(const _Route_ShapeID_t& id) const;
    int GetFirstShape(_NE_Pos_t& pos) const;
    int GetLastShape(_NE_Pos_t& pos) const;
    int GetRouteInfoItemCnt(unsigned& n) const;
    // The i-th step's add dist, length and duration in a zeroed item: 1, or 2 past the steps.
    int GetRouteInfoItemByIdx(unsigned i, _RP_RouteInfoItem_t& item) const;
    int AddLeg(CIndoorLeg* leg);

    int m_passed = 0;
    _RouteID_t m_routeId{1, 0};
    int m_order = 0;
    CVArray<CIndoorLeg*> m_legs;
    unsigned m_distance = 0;
    unsigned m_duration = 0;
    int m_optionTotal = 1;
    int m_optionType = -1;
};

}  // namespace walk_navi
