// Test routes for the walking engine: legs, steps and links from point lists
// in metres east and north of an origin (GCJ-02 by a local flat step; link
// lengths by Geo_EarthDistance), with the guide infos the route factory
// makes (one maneuver guide per step at its last link: type 1, 4 at the end
// of a leg with a following leg, 3 at the destination), optional
// construction sites, face POIs and ferry guides, way nodes, and indoor
// routes with a floor per step, joined to the legs by doors.
//
// Usage: AddLeg(); AddStep(); AddLink({{0, 0}, {0, 20}}); ... Finish()
// returns the built route (NDelete it). An indoor start or destination is
// added once its leg is there: AddIndoorStart after the first AddLeg,
// AddIndoorDestination after the last.
//
// Threads: one builder per thread.
#pragma once

#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "app/walk/guidance/route_plan/src/walk_routeplan_result.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"

namespace walkroute {

using namespace walk_navi;

class RouteBuilder {
public:
    explicit RouteBuilder(double lon = 116.39, double lat = 39.90) : m_lon(lon), m_lat(lat) {
        m_route = NNew<CRoute>(1, __FILE__, __LINE__);
    }
    ~RouteBuilder() { NDelete(m_route); }

    // Metres east and north of the origin to GCJ-02 degrees.
    _NE_Pos_t At(double east, double north) const {
        const double kPi = 3.14159265358979323846;
        return _NE_Pos_t{m_lon + east / (111320.0 * std::cos(m_lat * kPi / 180.0)), m_lat + north / 110574.0};
    }

    CRouteLeg* AddLeg() {
        CRouteLeg* leg = NNew<CRouteLeg>(1, __FILE__, __LINE__);
        m_route->AddLeg(leg);
        return leg;
    }
    CRouteStep* AddStep(int turnKind = 1) {
        CRouteLeg* leg = (*m_route)[m_route->GetLegSize() - 1];
        CRouteStep* step = NNew<CRouteStep>(1, __FILE__, __LINE__);
        step->m_turnKind = turnKind;
        leg->AddStep(step);
        return step;
    }
    CRPLink* AddLink(const std::vector<std::pair<double, double>>& metres, unsigned attrFlags = 0) {
        CRouteStep* step = LastStep();
        CRPLink* link = NNew<CRPLink>(1, __FILE__, __LINE__);
        for (const auto& m : metres) link->m_shapePoints.Add(At(m.first, m.second));
        for (int i = 0; i + 1 < link->GetShapePointCnt(); ++i) {
            link->m_length += CGeoMath::Geo_EarthDistance(link->m_shapePoints[i], link->m_shapePoints[i + 1]);
        }
        link->m_attrFlags = attrFlags;
        link->CalcMBR();
        step->AddLink(link);
        return link;
    }
    // An extra guide info on the current step.
    CGuideInfo* AddGuide(unsigned kind, int linkIdx, int linkOffset = 0) {
        CGuideInfo* g = NNew<CGuideInfo>(1, __FILE__, __LINE__);
        g->m_guide.kind = kind;
        g->m_guide.linkIdx = linkIdx;
        g->m_guide.poi.linkIdx = linkIdx;
        g->m_guide.poi.linkOffset = linkOffset;
        LastStep()->AddGuideInfo(g);
        return g;
    }
    void AddWayNode(double east, double north, const char16_t* name) {
        _NE_RouteNode_t node{};
        node.pos = At(east, north);
        NE_CopyWideText(node.name, 128, reinterpret_cast<const unsigned short*>(name));
        m_wayNodes.push_back(node);
    }
    // An indoor route of one leg: one step per point list (metres), each on its floor.
    CIndoorRoute* AddIndoorRoute(const std::vector<std::vector<std::pair<double, double>>>& steps,
                                 const std::vector<const char*>& floors, const char* building = "B-1001") {
        CIndoorRoute* indoor = NNew<CIndoorRoute>(1, __FILE__, __LINE__);
        indoor->m_routeId.routeIdx = m_route->GetIndoorCount();
        CIndoorLeg* leg = NNew<CIndoorLeg>(1, __FILE__, __LINE__);
        leg->m_legId = _Route_LegID_t{1, indoor->m_routeId.routeIdx, 0, 1};
        for (size_t i = 0; i < steps.size(); ++i) {
            CIndoorStep* step = NNew<CIndoorStep>(1, __FILE__, __LINE__);
            step->m_stepId = _Route_StepID_t{1, indoor->m_routeId.routeIdx, 0, static_cast<int>(i), i + 1 == steps.size()};
            for (const auto& m : steps[i]) step->m_shapePoints.Add(At(m.first, m.second));
            std::snprintf(step->m_floorId, sizeof step->m_floorId, "%s", FloorOf(floors, i));
            std::snprintf(step->m_buildingId, sizeof step->m_buildingId, "%s", building);
            leg->AddStep(step);
        }
        indoor->AddLeg(leg);
        m_route->AddIndoorRoute(indoor);
        return indoor;
    }
    // A door on the current (last) leg: kDoorAtStart or kDoorAtDest, on floor
    // of building.
    _NE_ConnectedPoi_t AddDoor(int value, double east, double north, const char* floor,
                               const char* building = "B-1001", const char16_t* name = u"door") {
        return AppendDoor((*m_route)[m_route->GetLegSize() - 1], value, At(east, north), floor, building, name);
    }
    // An indoor route walked before the first leg, left by a start door on
    // the first leg at its last point (on its last step's floor).
    CIndoorRoute* AddIndoorStart(const std::vector<std::vector<std::pair<double, double>>>& steps,
                                 const std::vector<const char*>& floors, const char* building = "B-1001") {
        CIndoorRoute* indoor = AddIndoorRoute(steps, floors, building);
        CRouteLeg* first = (*m_route)[0];
        first->m_linkedPrev = indoor->m_routeId.routeIdx;
        const auto& end = steps.back().back();
        AppendDoor(first, kDoorAtStart, At(end.first, end.second), FloorOf(floors, steps.size() - 1), building, u"door");
        return indoor;
    }
    // An indoor route walked after the last leg, entered by a destination
    // door on the last leg at its first point (on its first step's floor).
    CIndoorRoute* AddIndoorDestination(const std::vector<std::vector<std::pair<double, double>>>& steps,
                                       const std::vector<const char*>& floors, const char* building = "B-1001") {
        CIndoorRoute* indoor = AddIndoorRoute(steps, floors, building);
        CRouteLeg* last = (*m_route)[m_route->GetLegSize() - 1];
        last->m_linkedNext = indoor->m_routeId.routeIdx;
        const auto& start = steps.front().front();
        AppendDoor(last, kDoorAtDest, At(start.first, start.second), FloorOf(floors, 0), building, u"door");
        return indoor;
    }
    CRoute& Route() { return *m_route; }

    // Ids, maneuver guides, lengths and way nodes; then Build. The builder
    // gives up the route.
    CRoute* Finish() {
        int legs = m_route->GetLegSize();
        for (int l = 0; l < legs; ++l) {
            CRouteLeg* leg = (*m_route)[l];
            leg->m_legId = _Route_LegID_t{0, 0, l, l == legs - 1 ? 1 : 0};
            for (int s = 0; s < leg->GetStepSize(); ++s) {
                CRouteStep* step = leg->GetStep(static_cast<unsigned>(s));
                bool lastStep = s == leg->GetStepSize() - 1;
                step->m_stepId = _Route_StepID_t{0, 0, l, s, lastStep && l == legs - 1 ? 1 : 0};
                for (int k = 0; k < step->GetLinkCount(); ++k) {
                    CRPLink* link = step->GetLink(static_cast<unsigned>(k));
                    link->m_linkId = _Route_LinkID_t{0, 0, l, s, k, 0};
                    step->m_length += link->m_length;
                }
                if (!step->GetCrossGuide()) {
                    CGuideInfo* g = NNew<CGuideInfo>(1, __FILE__, __LINE__);
                    g->m_guide.kind = kGuideManeuver;
                    g->m_guide.linkIdx = step->GetLinkCount() - 1;
                    g->m_guide.guideType = !lastStep ? 1 : (l == legs - 1 ? 3 : 4);
                    g->m_guide.turnKind = step->m_turnKind;
                    step->AddGuideInfo(g);
                }
                step->CalcMBR();
                leg->m_length += step->m_length;
            }
            m_route->AddLength(leg->m_length, 0);
        }
        CVArray<_NE_RouteNode_t> nodes;
        for (const auto& n : m_wayNodes) nodes.Add(n);
        m_route->SetWayNodes(nodes);
        m_route->Build();
        CRoute* r = m_route;
        m_route = nullptr;
        return r;
    }

private:
    static _NE_ConnectedPoi_t AppendDoor(CRouteLeg* leg, int value, const _NE_Pos_t& pos, const char* floor,
                                         const char* building, const char16_t* name) {
        _NE_ConnectedPoi_t door{};
        door.type = kConnectedPoiDoor;
        door.value = value;
        NE_CopyWideText(door.name, 65, reinterpret_cast<const unsigned short*>(name));
        door.pos = pos;
        std::snprintf(door.floorId, sizeof door.floorId, "%s", floor);
        std::snprintf(door.buildingId, sizeof door.buildingId, "%s", building);
        leg->m_connectedPois.Add(door);
        return door;
    }
    static const char* FloorOf(const std::vector<const char*>& floors, size_t i) {
        return i < floors.size() ? floors[i] : "";
    }
    CRouteStep* LastStep() {
        CRouteLeg* leg = (*m_route)[m_route->GetLegSize() - 1];
        return leg->GetStep(static_cast<unsigned>(leg->GetStepSize() - 1));
    }

    double m_lon, m_lat;
    CRoute* m_route = nullptr;
    std::vector<_NE_RouteNode_t> m_wayNodes;
};

// Every link of a route in route order.
inline std::vector<const CRPLink*> LinksInOrder(const CRoute& r) {
    std::vector<const CRPLink*> out;
    for (int l = 0; l < r.GetLegSize(); ++l) {
        for (int s = 0; s < r[l]->GetStepSize(); ++s) {
            for (int k = 0; k < r[l]->GetStep(s)->GetLinkCount(); ++k) out.push_back(r[l]->GetStep(s)->GetLink(k));
        }
    }
    return out;
}

}  // namespace walkroute
