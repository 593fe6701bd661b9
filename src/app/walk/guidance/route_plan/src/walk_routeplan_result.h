// The walking route model: a route (CRoute) is a tree of legs (CRouteLeg)
// between way points, steps (CRouteStep) between maneuvers and links
// (CRPLink) with their shape points; guide infos (CGuideInfo) hang on the
// steps. Pieces are addressed by the id records of walk_naviengine_def.h.
// Positions are GCJ-02 degrees unless a field says "zq09mc"; distances and
// lengths are metres (add dist: from the route start), times seconds.
//
// Ownership: a route owns its legs, a leg its steps, a step its links and
// guide infos, given back by Clear and by the destructor. Legs, steps,
// links and guide infos are NNew blocks of one.
//
// Threads: one thread at a time per route (its holder keeps readers and
// writers apart). The route id counter may be advanced from any thread.
#pragma once

#include "app/walk/guidance/route_plan/src/walk_routeplan_broadcast.h"
#include "app/walk/guidance/route_plan/src/walk_routeplan_indoor.h"
#include "app/walk/guidance/util/walk_naviengine_def.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace walk_navi {

using _tavmo_vi::CVArray;
using _tavmo_vi::CVString;

enum _Route_Dest_Dir_Enum : int { Route_Dest_Dir_None = 0 };
enum _NE_RoutePlan_Mode_Enum : int { NE_RoutePlan_Mode_None = 0 };

// Guide info kinds (bits).
enum : unsigned {
    kGuideConstruction = 0x1,
    kGuideFacePoi = 0x2,
    kGuidePushCycleStart = 0x4,
    kGuidePushCycleEnd = 0x8,
    kGuideManeuver = 0x1000,
    kGuideCrossAhead = 0x2000,
};

// A construction site or face POI.
struct _RP_POI_t {
    int linkIdx;
    int linkOffset;  // metres from the link's first point
    _NE_Pos_t pos;
    _NE_Pos_t posMc;
    _NE_Pos_t projPos;
    unsigned short name[32];
    char shortText[32];
    unsigned projDist;
    int value;
    char detail[64];
    float detailX;
    float detailY;
    _NE_Pos_t secondPos;
    _NE_Pos_t secondPosMc;
    unsigned short name2[32];
    int extra[4];
};

// The long texts of a face POI, kept apart from its guide (see CGuideInfo).
struct _RP_POI_Texts_t {
    char text1[384];
    char text2[384];
};

struct _RP_GuideInfo_t {
    unsigned kind;
    int linkIdx;
    int trafficLinkIdx;
    int trafficLinkOffset;
    _NE_Pos_t trafficProjPos;
    unsigned trafficDist;
    int guideType;  // 1 crossing, 3 destination, 4 way point, 8 crossing ahead
    int fcrossNum;
    int fcrossDist;
    double turnPointDist;
    int turnKind;
    int walkKind;
    int noGuideWalkKind;
    _NE_Pos_t facilityPos;  // "zq09mc"
    int facilityExtra;
    int stepAttr;
    int isRing;
    int destDir;
    int destAttr;
    int turnPointLinkCount;
    unsigned short endName[32];
    _RP_POI_t poi;
};

// A face POI as handed to the logic layer.
struct _NE_Poi_t {
    _NE_Pos_t secondPosMc;
    unsigned short name[32];
    char shortText[32];
    char text1[384];
    char text2[384];
    int extra[4];
};

struct _NE_TrafficFacilities {
    int kind;        // maneuver kind of the facility's walk kind
    _NE_Pos_t pos;   // "zq09mc"
    int index;
    unsigned remainDist;
    unsigned addDist;
    int reached;
};

// A span of total shape indices (both inclusive) on unverified data.
struct _NE_Route_DataSeparation_t {
    int startIdx;
    int endIdx;
    int type;  // always 2
};

// An indoor POI with its step's building and floor.
struct _NE_IndoorPoi_t {
    int type;
    _NE_Pos_t pos;
    char buildingId[32];
    char floorId[8];
    char name[256];
};

// A point joining a leg to an indoor route; a door has type 4097 and value
// 1 (at the route's start) or 2 (at the destination).
struct _NE_ConnectedPoi_t {
    int type;  // plan type with bit 0x1000
    int value;
    unsigned short name[65];  // at most 64 units
    _NE_Pos_t pos;
    char floorId[8];
    char buildingId[32];
};

enum : int { kConnectedPoiDoor = 4097, kDoorAtStart = 1, kDoorAtDest = 2 };

// Policy data of a plan reply: the nodes the service chose for the start and
// the ends.
struct _NE_PolicyInfo_t {
    int flag = 0;    // 1 once a reply carried policy data
    int value = -1;  // policy index, -1 when absent
    CVString text;
    _NE_RouteNode_t startNode{};
    CVArray<_NE_RouteNode_t> endNodes;
};

struct RouteGuideInfo {
    int kind = 0;  // 1 opening under 30 m, 2 opening from 30 m, 3 arrival
    CVString text;
};

class CRPLink {
public:
    CRPLink() = default;
    CRPLink(const CRPLink& o);
    CRPLink& operator=(const CRPLink& o);

    int GetLinkType() const { return m_linkType; }
    int HasCrossFront() const { return m_crossFront; }
    double GetLength() const { return m_length; }
    double GetAddDist() const { return m_addDist; }
    int EndNodeIsCross() const { return m_endIsCross; }
    float GetWidth() const { return m_width; }
    int GetRoadWidth() const { return m_roadWidth; }
    int GetRoadLevel() const { return m_roadLevel; }
    int GetPanoDataStatus() const { return m_panoDataStatus; }
    int ExistPanoroma() const { return m_existPanorama; }
    const _NE_Rect_t& GetMBR() const { return m_mbr; }
    int GetShapePointCnt() const { return m_shapePoints.GetSize(); }
    void GetName(CVString& out) const { out = m_name; }
    void GetLinkIDEx(_Route_LinkID_t& id) const { id = m_linkId; }
    void GetLinkID(_Data_LinkID_t& id) const { id = m_dataLinkId; }
    void SetRoadWidth(int w) { m_roadWidth = w; }
    void SetRoadLevel(int l) { m_roadLevel = l; }
    void SetLinkIDEx(const _Route_LinkID_t& id) { m_linkId = id; }
    // 1 and the point; 3 for an index outside the points (nothing written).
    int GetShapePointByIdx(unsigned i, _NE_Pos_t& pos) const;
    int GetShowShapePointByIdx(unsigned i, _NE_Pos_t& pos) const;
    void CalcMBR();
    int IsUnverifiedData() const { return (m_attrFlags & 0x40u) ? 1 : 0; }
    int IsPushCycle() const { return (m_attrFlags & 0x11u) == 0x11u ? 1 : 0; }
    int IsPushECycle() const { return (m_attrFlags & 0x22u) == 0x22u ? 1 : 0; }
    int SetCrossArriveTime(double dist, unsigned time);
    int GetCrossArriveTime(unsigned& time) const;
    // out = a copy of the panorama nodes; 1 when there are any.
    int GetPanoNodeTable(CVArray<_PD_PanoNode_t>& out) const;

    // Filled by the route factory.
    int m_linkType = 0;
    int m_crossFront = 0;
    double m_length = 0.0;
    double m_addDist = 0.0;
    double m_passTime = 0.0;
    int m_endIsCross = 0;
    double m_crossArriveDist = 1000000.0;
    unsigned m_crossArriveTime = 0;
    float m_width = 0.0f;
    CVString m_name;
    CVArray<_NE_Pos_t> m_shapePoints;
    CVArray<_NE_Pos_t> m_showShapePoints;
    int m_startShapeIdx = 0;
    int m_endShapeIdx = 0;
    _Route_LinkID_t m_linkId{};
    _Data_LinkID_t m_dataLinkId{};
    _NE_Rect_t m_mbr{};
    int m_existPanorama = 0;
    int m_panoDataStatus = 0;                // _RP_Link_PanoData_Status_Enum
    CVArray<_PD_PanoNode_t> m_panoNodes;     // kept by the panorama data; not copied
    unsigned m_attrFlags = 0;
    int m_roadWidth = 0;
    int m_roadLevel = 0;
};

// The face POI texts live in a block of their own, made only for a POI that
// has them, so that a guide stays small; copies copy the block.
class CGuideInfo {
public:
    CGuideInfo() = default;
    CGuideInfo(const CGuideInfo& o);
    CGuideInfo& operator=(const CGuideInfo& o);
    ~CGuideInfo();

    void GetGuideID(_Route_GuideID_t& id) const { id = m_guideId; }
    double GetAddDist() const { return m_addDist; }
    const _RP_GuideInfo_t& GetGuideInfo() const { return m_guide; }
    // The face POI's texts, null without them.
    const _RP_POI_Texts_t* GetPoiTexts() const { return m_poiTexts; }
    // The texts' block, zero-filled when first made; null without memory.
    _RP_POI_Texts_t* PoiTexts();

    _Route_GuideID_t m_guideId{};
    _RP_GuideInfo_t m_guide{};
    double m_addDist = 0.0;
    double m_trafficAddDist = 0.0;

private:
    _RP_POI_Texts_t* m_poiTexts = nullptr;
};

class CRouteStep {
public:
    CRouteStep() = default;
    ~CRouteStep();
    CRouteStep(const CRouteStep&) = delete;
    CRouteStep& operator=(const CRouteStep& o);

    void GetStepID(_Route_StepID_t& id) const { id = m_stepId; }
    void SetStepID(const _Route_StepID_t& id) { m_stepId = id; }
    double GetAddDist() const { return m_addDist; }
    double GetLength() const { return m_length; }
    double GetPassTime() const { return m_passTime; }
    int GetTurnKind() const { return m_turnKind; }
    int GetNaviType() const { return m_naviType; }
    void SetNaviType(int t) { m_naviType = t; }
    int GetStepSpathStatus() const { return m_spathStatus; }
    int IsEnterFerryStatus() const { return m_enterFerryStatus; }
    void SetEnterFerryStatus(int s) { m_enterFerryStatus = s; }
    int GetFCrossNumToTurn() const { return m_fcrossNumToTurn; }
    void SetFCrossNumToTurn(int n) { m_fcrossNumToTurn = n; }
    int GetFCrossDistToTurn() const { return m_fcrossDistToTurn; }
    void SetFCrossDistToTurn(int d) { m_fcrossDistToTurn = d; }
    int HasCloudGuideInfo() const { return m_hasCloudGuide; }
    int HasFCrossGuide() const { return m_fcrossNumToTurn == 2 ? 1 : 0; }
    unsigned GetStartAngle() const { return m_startAngle; }
    unsigned GetEndAngle() const { return m_endAngle; }
    int GetLinkCount() const { return m_links.GetSize(); }
    int GetGuideSize() const { return m_guides.GetSize(); }
    int GetBroadcastDetaiGuideCount() const { return m_broadcastGuides.GetSize(); }

    CRPLink* operator[](unsigned i) const { return GetLink(i); }
    CRPLink* GetLink(unsigned i) const {
        return i < static_cast<unsigned>(m_links.GetSize()) ? m_links[static_cast<int>(i)] : nullptr;
    }
    CGuideInfo* GetGuideInfoByIdx(unsigned i) const;
    int GetShapePointCount();
    // 1 and the last point of the last link; 2 without links.
    int GetLastShapePoint(_NE_Pos_t& pos) const;
    CGuideInfo* GetFirstFacePoiGuideInfo() const;
    // The last maneuver guide, null when none.
    CGuideInfo* GetCrossGuide() const;
    int IsFerryStep() const;
    // 1 and the ferry guide's facility position in GCJ-02; 0 without one.
    int GetFerryGcjPos(_NE_Pos_t& pos) const;
    void CalcMBR();
    // 1 and the direction over the first (last) dist metres; 2 without points.
    int GetStepStartAngle(unsigned dist, unsigned& angle) const;
    int GetStepEndAngle(unsigned dist, unsigned& angle) const;
    void AddBroadcastDetaiGuide(CBroadcastDetailGuide& guide);
    void GetBroadcastDetaiGuideArray(CVArray<CBroadcastDetailGuide>& out) const;
    int GetBroadcastDetaiGuide(const Route_Step_BroadcastId_t& id, CBroadcastDetailGuide** out);
    // Takes ownership of an NNew block of one (deleted when the array cannot grow).
    int AddLink(CRPLink* link);
    int AddGuideInfo(CGuideInfo* guide);
    void Clear();

    _Route_StepID_t m_stepId{};
    _NE_Rect_t m_mbr{};
    CVArray<CRPLink*> m_links;
    CVArray<CGuideInfo*> m_guides;
    double m_addDist = 0.0;
    double m_length = 0.0;
    double m_passTime = 0.0;
    int m_turnKind = 0;
    int m_shapePointCount = 0;
    unsigned m_startAngle = 0;
    unsigned m_endAngle = 0;
    int m_enterFerryStatus = 0;
    int m_fcrossNumToTurn = 1;
    int m_fcrossDistToTurn = 0;
    int m_spathStatus = 0;
    CVArray<double> m_orgPos;
    CVArray<CBroadcastDetailGuide> m_broadcastGuides;
    int m_naviType = 0;
    int m_hasCloudGuide = 0;
};

class CRouteLeg {
public:
    CRouteLeg() = default;
    ~CRouteLeg();
    CRouteLeg(const CRouteLeg&) = delete;
    CRouteLeg& operator=(const CRouteLeg& o);

    void GetLegID(_Route_LegID_t& id) const { id = m_legId; }
    void SetLegID(const _Route_LegID_t& id) { m_legId = id; }
    double GetAddDist() const { return m_addDist; }
    double GetLength() const { return m_length; }
    double GetPassTime() const { return m_passTime; }
    int GetNaviType() const { return m_naviType; }
    void SetNaviType(int t) { m_naviType = t; }
    int GetLegLinkedPrev() const { return m_linkedPrev; }
    int GetLegLinkedNext() const { return m_linkedNext; }
    int GetStepSize() const { return m_steps.GetSize(); }
    const _NE_RouteNode_t& GetEndNode() const { return m_endNode; }
    void SetEndNode(const _NE_RouteNode_t& node) { m_endNode = node; }
    CRouteStep* operator[](unsigned i) const { return GetStep(i); }
    CRouteStep* GetStep(unsigned i) const {
        return i < static_cast<unsigned>(m_steps.GetSize()) ? m_steps[static_cast<int>(i)] : nullptr;
    }
    CRPLink* GetLastLink() const;
    int GetShapePointCount();
    int AddStep(CRouteStep* step);
    void Clear();

    _Route_LegID_t m_legId{};
    CVArray<CRouteStep*> m_steps;
    _NE_RouteNode_t m_endNode{};
    double m_addDist = 0.0;
    double m_length = 0.0;
    double m_passTime = 0.0;
    int m_destDir = 0;
    int m_destExtra = 0;
    int m_destAttr = 0;
    int m_shapePointCount = 0;
    int m_linkedPrev = -1;
    int m_linkedNext = -1;
    int m_naviType = 0;
    CVArray<_NE_ConnectedPoi_t> m_connectedPois;  // kept by Clear, not copied
};

// Instance numbers of routes: 0 to 1022, then 0 again.
unsigned NextRouteId();

class CRoute {
public:
    CRoute();
    ~CRoute();
    CRoute(const CRoute&) = delete;
    CRoute& operator=(const CRoute& o);

    unsigned GetID() const { return m_id; }
    void SetNaviType(_NE_NaviType_Enum t) { m_naviType = t; }
    _NE_NaviType_Enum GetNaviType() const { return m_naviType; }
    void SetPlanMode(_NE_RoutePlan_Mode_Enum m) { m_planMode = m; }
    _NE_RoutePlan_Mode_Enum GetPlanMode() const { return m_planMode; }
    void SetStartNode(const _NE_RouteNode_t& n) { m_startNode = n; }
    const _NE_RouteNode_t& GetStartNode() const { return m_startNode; }
    void SetEndNode(const _NE_RouteNode_t& n) { m_endNode = n; }
    const _NE_RouteNode_t& GetEndNode() const { return m_endNode; }
    void SetOriginNode(const _NE_RouteNode_t& n) { m_originNode = n; }
    void GetOriginNode(_NE_RouteNode_t& n) const { n = m_originNode; }
    void SetDestNode(const _NE_RouteNode_t& n) { m_destNode = n; }
    void GetDestNode(_NE_RouteNode_t& n) const { n = m_destNode; }
    double GetLength() const { return m_length; }
    unsigned GetPassTime() const { return static_cast<unsigned>(m_passTime); }
    int GetLegSize() const { return m_legs.GetSize(); }
    int GetLinkMaxShapePointCnt() const { return m_maxLinkShapePointCount; }
    int GetGuideInfoCount() const { return m_guideInfoCount; }
    void setRouteOrder(int order) { m_routeOrder = order; }
    void SetVehicleAddDist(unsigned d) { m_vehicleAddDist = d; }
    unsigned GetOnceMatchOnRouteFlag() const { return m_onceMatchOnRoute; }
    void SetOnceMatchOnRouteFlag(unsigned f) { m_onceMatchOnRoute = f; }
    void SetRoutePlanServerTime(CVString& t) { m_planServerTime = t; }
    void GetRoutePlanServerTime(CVString& t) const { t = m_planServerTime; }
    CVString GetRouteIdf() const { return m_routeIdf; }
    _NE_PolicyInfo_t& GetPolicyInfo() { return m_policyInfo; }
    const _NE_PolicyInfo_t& GetPolicyInfo() const { return m_policyInfo; }
    const _RouteID_t& GetRouteId() const { return m_routeId; }
    // The id words every new leg is seeded from.
    void ResetRouteId() { m_routeId = _RouteID_t{0, 0}; }
    void SetRouteIdf(const CVString& idf) { m_routeIdf = idf; }

    CRouteLeg* operator[](int i) const { return i >= 0 && i < m_legs.GetSize() ? m_legs[i] : nullptr; }
    // Takes ownership of an NNew block of one (freed when the array cannot grow).
    void AddLeg(CRouteLeg* leg);
    int InsertLeg(CRouteLeg* leg, unsigned idx);
    void ClearLeg();
    int ClearLegBeforeIndex(unsigned n);
    void Clear();
    void Build();
    int IsValid() const {
        if (m_legs.GetSize() == 0) return IndoorIsValid();
        const CRouteLeg* leg = m_legs[0];
        const CRouteStep* step = leg ? leg->GetStep(0) : nullptr;
        return step && step->GetLinkCount() > 0 ? 1 : 0;
    }
    // Metres from the start node to the first shape point, from the
    // destination node to the last; 0 without shape points.
    double GetOriginalToRouteStartDist() const;
    double GetDestToRouteEndDist() const;
    // 1 with the last link's road name and the last leg's end side; 0 when a piece is missing.
    int GetEndInfo(CVString& name, _Route_Dest_Dir_Enum& dir) const;

    // Ids.
    int RouteLegIDIsValid(const _Route_LegID_t& id) const;
    int RouteStepIDIsValid(const _Route_StepID_t& id) const;
    int RouteLinkIDIsValid(const _Route_LinkID_t& id) const { return StepOfLinkID(id) ? 1 : 0; }
    int RouteGuideIDIsValid(const _Route_GuideID_t& id) const;
    int RouteLinkIDIsFirst(const _Route_LinkID_t& id) const;
    int RouteLinkIDIsLast(const _Route_LinkID_t& id) const;
    int RouteLinkIDAdd1(_Route_LinkID_t& id) const;
    int RouteLinkIDSub1(_Route_LinkID_t& id) const;
    int GetLinkByID(const _Route_LinkID_t& id, const CRPLink** out) const {
        const CRouteStep* step = StepOfLinkID(id);
        if (!step) return 2;
        if (out) *out = step->GetLink(static_cast<unsigned>(id.linkIdx));
        return 1;
    }
    int GetStepByID(const _Route_StepID_t& id, const CRouteStep** out) const;
    int GetLegByID(const _Route_LegID_t& id, const CRouteLeg** out) const;
    int GetLegByIdx(unsigned idx, const CRouteLeg** out) const;
    double GetLinkLength(const _Route_LinkID_t& id) const;

    // Way points.
    void SetWayNodes(const CVArray<_NE_RouteNode_t>& nodes) { m_wayNodes.Copy(nodes); }
    const CVArray<_NE_RouteNode_t>& GetWayNodes() const { return m_wayNodes; }
    void CleanWayNodes() { m_wayNodes.RemoveAll(); }
    int GetFirstUnpassedWayNodeIndex() const;
    int HasUnPassedWayPoints() const;
    void SetWaypointPassed(int idx, int value);
    int JudgWaypointsPassed(unsigned addDist);
    int GetReRouteDestPosInWaynodes(_NE_RouteNode_t& node) const;
    int CleanWaynodeBeforeIndex(unsigned n);

    // Indoor routes (owned NNew blocks of one).
    int AddIndoorRoute(CIndoorRoute* indoor);
    int GetIndoorCount() const { return m_indoorRoutes.GetSize(); }
    CIndoorRoute* GetIndoorRoute(int i) const;

    // Passed state and the order of outdoor and indoor parts.
    void SetPassedById(_RouteID_t id, int value);
    int IsRoutePassed(_RouteID_t id) const;
    void BuildRouteId();
    int GetRouteOrder() const { return m_routeOrder; }
    int FirstRouteIsIndoor() const;
    int IsFinalRoute() const;
    int IsFinalRoute(int idx) const;

    // Lists that Build fills.
    void BuildTraffic(const CRouteStep* step, CGuideInfo* guide);
    void BuildNeedShowIconTrafficFacilities(_RP_Walk_Kind_Enum kind, _NE_Pos_t pos, unsigned addDist);
    void GetTrafficFacilities(CVArray<_NE_TrafficFacilities>& out) const;
    // Measured at the walker's distance (SetVehicleAddDist): a facility
    // within 10 m is reached from then on.
    void GetUpdatedTrafficFacilities(CVArray<_NE_TrafficFacilities>& out);
    // The same, read in place (valid until the route changes).
    const CVArray<_NE_TrafficFacilities>& UpdatedTrafficFacilities();
    // Measures as UpdatedTrafficFacilities does and answers the facility to
    // show: the first one not reached within `ahead` metres (its index the
    // array's), else the last one reached; 1 with it in out, 0 (out left)
    // when none is reached or near.
    int TrafficFacilityToShow(unsigned ahead, _NE_TrafficFacilities& out);
    // After UpdatedTrafficFacilities: how many leading facilities are
    // reached and behind the walker (remaining distance 0).
    int SettledTrafficFacilities() const;
    void BuildFacePoi(const CGuideInfo& info);
    void GetPois(CVArray<_NE_Poi_t>& out) const { out.Copy(m_facePois); }
    void BuildPushCycleGuideInfo(const CVArray<CRPLink*>& links);
    void GetPushCycleGuideInfo(CVArray<CGuideInfo>& out) const { out.Copy(m_pushCycleGuides); }
    void AddRouteGuideInfo(RouteGuideInfo& info);
    void GetRouteGuideInfoLessThan30m(RouteGuideInfo& out) const { CopyGuideUntilKind(1, out); }
    void GetRouteGuideInfoMoreThan30m(RouteGuideInfo& out) const { CopyGuideUntilKind(2, out); }
    void GetRouteGuideInfoEndArrived(RouteGuideInfo& out) const { CopyGuideUntilKind(3, out); }
    int HasOpeningAndEndArrivedRouteGuideInfo() const;
    void GetRouteGuideInfoArray(CVArray<RouteGuideInfo>& out) const { out.Copy(m_routeGuideInfos); }

    // Shape ids (outdoor) and the points they address.
    int RouteShapeIDIsValid(const _Route_ShapeID_t& id) const;
    int RouteShapeIDIsLast(const _Route_ShapeID_t& id) const;
    // 1, or 3 for an invalid id or past the last point (indices then -1).
    int RouteShapeIDAdd1(_Route_ShapeID_t& id) const;
    int RouteShapeIDAddN(_Route_ShapeID_t& id, unsigned n) const;
    int GetShapeByIdx(const _Route_ShapeID_t& id, _NE_Pos_t& pos) const;
    int GetNextShape(_Route_ShapeID_t& id, _NE_Pos_t& pos) const;
    // 1, or 6 without points.
    int GetFirstShape(_Route_ShapeID_t& id, _NE_Pos_t& pos) const;
    int GetLastShape(_Route_ShapeID_t& id, _NE_Pos_t& pos) const;
    // count: capacity in, points written out. 1, 7 once the last point is written, 3 for an invalid id.
    int GetNextBatchShape(const _Route_ShapeID_t& id, unsigned& count, _NE_Pos_t* out) const;
    void GetLinkShapeNodes(const _Route_ShapeID_t& id, CVArray<_NE_Pos_t>& out) const;
    int GetNextBatchShapeByDist(const _Route_ShapeID_t& id, double dist, CVArray<_NE_Pos_t>& out) const;
    double GetLinkAddDist(const _Route_ShapeID_t& id) const;
    void GetStepTurnKindAndAddDist(const _Route_ShapeID_t& id, _RP_Turn_Kind_Enum& turnKind, unsigned& endDist,
                                   unsigned& startDist) const;

    // Total shape indices: positions in route order, a link's shared end points counted twice.
    int GetShapeCount(int& n) const;
    int GetOutDoorTotalShapeIdx(const _Route_ShapeID_t& id, int& idx) const;
    int GetCurRouteTotalShapeIdx(const _Route_ShapeID_t& id, int& idx) const;
    // 0 for an index outside the points (id unchanged).
    int GetShapeIdByShapeIdx(int idx, _Route_ShapeID_t& id) const;
    int GetTotalStepIdx(const _Route_ShapeID_t& id, int& n) const;
    int GetLinkPointIndex(const _Route_LinkID_t& id, unsigned& idx) const;
    static int CalcStepShapePointCount(const CRouteStep* step);
    static int CalcLegShapePointCount(const CRouteLeg* leg);
    int CalcStepShapePointIndex(int legIdx, int stepIdx, int& first, int& last) const;

    // Point arrays: NMalloc blocks the caller gives back with NFree. 0 for a
    // null out, no points or no memory (nothing allocated).
    int GetShapePoints(unsigned& count, _NE_Pos_t** out);
    int GetArShapePoints(unsigned& count, _NE_Pos_t** out) const;
    int GetUnverifiedDataSeparationTable(unsigned& count, _NE_Route_DataSeparation_t** out) const;
    // Appended to the caller's array.
    void GetRouteShapePointsOfGCJ(CVArray<_NE_Pos_t>& out) const;
    void GetStepShapePoints(int legIdx, int stepIdx, CVArray<_NE_Pos_t>& out) const;
    // One element per step in route order: a copy of its original positions.
    void GetStepOrgPos(CVArray<CVArray<double>>& out) const;

    // Links by route distance and by area (radius in 0.00001 degree).
    int GetLinkIDByAddDist(unsigned dist, _Route_LinkID_t& id) const;
    int GetLinkByAddDist(unsigned dist, const CRPLink** link) const;
    int GetLinkByAddDistAndDist(unsigned dist, unsigned back, unsigned ahead, CVArray<CRPLink*>& links) const;
    // Empties links keeping its storage, then the first run of links meeting rect.
    int GetNextBatchLinkByGPSMBR(const _Route_ShapeID_t& from, const _NE_Rect_t& rect, CVArray<CRPLink*>& links) const;
    int GetLinkByRect(const _NE_Pos_t& pos, unsigned radius, CVArray<CRPLink*>& links) const;
    int HaveLinkInRect(_Route_ShapeID_t from, const _NE_Pos_t& pos, unsigned radius) const;
    int HaveLinkInRect(const _NE_Pos_t& pos, unsigned radius) const;
    int GetLastNearCrossPosAndTime(unsigned dist, _NE_Pos_t& pos, unsigned& time) const;

    // The stretch the AR view draws: the walker's step to the end of the next
    // one (one further when the next is 30 m or shorter).
    int GetArRouteStartShapeIdx(const _Route_ShapeID_t& id, int& idx) const;
    int GetArRouteEndShapeIdx(const _Route_ShapeID_t& id, int& idx) const;
    int GetArRouteEndShapeIdxAndShapeID(_Route_ShapeID_t id, int& idx, _Route_ShapeID_t& endId) const;

    // One summary item per outdoor step.
    int GetRouteInfoItemCnt(unsigned& n) const;
    int GetRouteInfoItemByIdx(unsigned i, _RP_RouteInfoItem_t& item) const;
    // Every item GetRouteInfoItemByIdx answers 1 for, in order, read in one
    // walk: 1, or 3 out of memory (out is then empty).
    int GetRouteInfoItems(CVArray<_RP_RouteInfoItem_t>& out) const;

    // Indoor queries (the first indoor route unless an index is given).
    int IndoorRouteStepIDIsValid(const _Route_StepID_t& id) const;
    int GetIndoorStepByID(const _Route_StepID_t& id, const CIndoorStep** out) const;
    int IndoorRouteShapeIDIsValid(const _Route_ShapeID_t& id) const;
    int IndoorRouteShapeIDIsLast(const _Route_ShapeID_t& id) const;
    int GetIndoorTotalShapeIdx(const _Route_ShapeID_t& id, int& idx) const;
    int GetIndoorStepShapeStartIndexByID(const _Route_StepID_t& id, unsigned& idx) const;
    int GetIndoorStepShapeEndIndexByID(const _Route_StepID_t& id, int& idx) const;
    int GetIndoorShapePoints(unsigned& count, _NE_Pos_t** out) const;
    int GetIndoorFirstShape(unsigned i, _NE_Pos_t& pos) const;
    int GetIndoorLastShape(unsigned i, _NE_Pos_t& pos) const;
    int GetFirstShape2(_Route_ShapeID_t& id, _NE_Pos_t& pos) const;
    int GetFirstStepShapeCounts() const;
    int GetIndoorRouteInfoItemCnt(unsigned i, unsigned& n) const;
    int GetIndoorRouteInfoItemByIdx(unsigned i, unsigned j, _RP_RouteInfoItem_t& item) const;
    int GetNextBatchIndoorStepByGPS(const _Route_ShapeID_t& id, const _NE_GPS_Result_t& fix,
                                    CVArray<CIndoorStep*>& steps) const;
    void GetIndoorPointIndexByFloor(const CVString& building, const CVString& floor, _RouteID_t& id, int& start,
                                    int& end) const;
    void GetIndoorAllPoi(CVArray<_NE_IndoorPoi_t>& out) const;
    void GetIndoorPoi(const CVString& building, const CVString& floor, CVArray<_NE_IndoorPoi_t>& out) const;
    void GetIndoorDestFloorId(int i, CVString& floor) const;
    int GetDestIndoorVoiceForBuildInfo(CVString& text) const;
    // Doors between the outdoor legs and the indoor routes.
    void GetConnectedPois(CVArray<_NE_ConnectedPoi_t>& out) const;
    int StartIsIndoorDoor() const;
    int DestIsIndoorDoor() const;
    // 1 and a copy of the door; 0 and the record untouched without one.
    int GetStartIndoorConnnetedPoi(_NE_ConnectedPoi_t& poi) const;
    int GetDestIndoorConnnetedPoi(_NE_ConnectedPoi_t& poi) const;

private:
    int IndoorIsValid() const;
    // The step holding the link of id; null when id names no link.
    const CRouteStep* StepOfLinkID(const _Route_LinkID_t& id) const {
        const CRouteLeg* leg = (*this)[id.legIdx];
        const CRouteStep* step = leg && id.stepIdx >= 0 ? leg->GetStep(static_cast<unsigned>(id.stepIdx)) : nullptr;
        return step && id.linkIdx >= 0 && id.linkIdx < step->GetLinkCount() ? step : nullptr;
    }
    void NoteFacilityWalk() {
        FacilityWalk& w = m_facilityWalk;
        w.reach = w.pending && w.reach > m_vehicleAddDist ? w.reach : m_vehicleAddDist;
        w.at = m_vehicleAddDist;
        w.pending = true;
    }
    void WriteFacilityWalk();
    void LearnFacilityOrder();
    int ScanTrafficFacilities(unsigned ahead, _NE_TrafficFacilities& out) const;
    void CopyGuideUntilKind(int kind, RouteGuideInfo& out) const;
    // The item of step after prev (null for the first), prevBefore the shape
    // points of the steps before prev: 1, or 2.
    int FillRouteInfoItem(const CRouteStep* step, const CRouteStep* prev, int prevLeg, int prevStep, int prevBefore,
                          _RP_RouteInfoItem_t& item) const;
    const CRPLink* LinkOf(int leg, int step, int link) const;
    void AppendIndoorPois(const CVString* building, const CVString* floor, CVArray<_NE_IndoorPoi_t>& out) const;

    unsigned m_id;
    CVArray<CRouteLeg*> m_legs;
    _NE_NaviType_Enum m_naviType = NE_NaviType_Walk;
    _NE_RoutePlan_Mode_Enum m_planMode = NE_RoutePlan_Mode_None;
    _NE_RouteNode_t m_startNode{};
    _NE_RouteNode_t m_endNode{};
    _NE_RouteNode_t m_originNode{};
    _NE_RouteNode_t m_destNode{};
    CVArray<_NE_RouteNode_t> m_wayNodes;
    CVArray<_NE_Poi_t> m_facePois;
    CVArray<CGuideInfo> m_pushCycleGuides;
    CVArray<_NE_TrafficFacilities> m_trafficFacilities;
    // The leading facilities reached with nothing left at the last written
    // measure.
    int m_facilitiesSettled = 0;
    // Measures not yet written into the facilities: the walker's last
    // distance and the farthest since the last write.
    struct FacilityWalk {
        bool pending = false;
        unsigned at = 0;
        unsigned reach = 0;
    };
    FacilityWalk m_facilityWalk;
    // 1 when the facilities lie in distance order with the reached ones
    // leading (m_facilitiesReachedLead of them, written or by the pending
    // reach), 0 when not, -1 unknown.
    int m_facilitiesOrdered = -1;
    int m_facilitiesReachedLead = 0;
    double m_length = 0.0;
    double m_passTime = 0.0;
    int m_maxLinkShapePointCount = 0;
    unsigned m_buildTick = 0;
    int m_guideInfoCount = 0;
    int m_passed = 0;
    _RouteID_t m_routeId{};
    int m_routeOrder = 0;
    unsigned m_onceMatchOnRoute = 0;
    CVString m_planServerTime;
    unsigned m_vehicleAddDist = 0;
    CVString m_routeIdf;
    CVArray<RouteGuideInfo> m_routeGuideInfos;
    CVArray<CIndoorRoute*> m_indoorRoutes;
    CVArray<_NE_Route_DataSeparation_t> m_dataSeparation;
    _NE_PolicyInfo_t m_policyInfo;

public:
    // Filled by the route factory.
    void AddLength(double metres, double seconds) {
        m_length += metres;
        m_passTime += seconds;
    }
};

}  // namespace walk_navi
