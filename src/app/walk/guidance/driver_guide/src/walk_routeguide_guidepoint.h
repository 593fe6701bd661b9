// Guide points of a route: where guidance has something to say (crosses,
// start, destination, landmarks, cross fronts, waypoints, indoor points, the
// start face POI, push-cycle ends). CRGGuidePoint is one point (a copy of
// its information and a few run-time fields); CRGGPHandler builds points
// from the route's guide informations; CRGGuidePoints keeps the list in
// route order, answers the writers' queries and asks panoramas ahead.
//
// Result codes: 1 found; 2 failure; 3 out of memory; 4 bad argument or
// nothing requested; 5 nothing left and all built; 6 found at the last point
// and all built; 7 not found yet (one more point was built); 8 id unknown;
// 9 none; 10 list full.
//
// Threads: the engine thread.
#pragma once

#include "app/walk/guidance/driver_guide/src/walk_routeguide_config.h"
#include "app/walk/guidance/driver_guide/src/walk_routeguide_def.h"
#include "app/walk/guidance/route_plan/src/walk_routeplan_result.h"
#include "app/walk/guidance/util/walk_naviengine_deque.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"

namespace walk_navi {

class CRoutePanoramaData;

// Kind flags of a guide point.
enum _RG_GP_Kind_Enum : unsigned {
    RG_GP_Cross = 1,
    RG_GP_Start = 2,
    RG_GP_Dest = 4,
    RG_GP_Construction = 8,
    RG_GP_CrossFront = 16,
    RG_GP_Waypoint = 32,
    RG_GP_Indoor = 64,
    RG_GP_FacePoi = 128,
    RG_GP_PushCycleStart = 256,
    RG_GP_PushCycleEnd = 512,
};

// A kind request: a mask of the first five kinds.
typedef unsigned _RG_GP_Kind_t;

enum _RG_GP_RemoveMode_Enum : int { RG_GP_RemoveMode_Limit = 0, RG_GP_RemoveMode_NoLimit = 1 };

struct _RG_GP_Config_t {
    int maxCount;
    _RG_GP_Kind_t kinds;
};

struct _RG_GP_FetchDist_t {
    unsigned start;
    unsigned length;
};

struct _RG_GP_Info_t {
    _Route_GuideID_t id;
    unsigned kind;
    int addDist;
    int length;
    _Route_LinkID_t inLink;
    _Route_LinkID_t outLink;
    int outLinkCount;
    _NE_Pos_t pos;
    _RG_GP_Cross_Info_t cross;
    _RG_GP_Start_Info_t start;
    _RG_GP_Dest_Info_t dest;
    _RG_GP_Construction_Info_t construction;
    _RG_GP_Waypoint_Info_t waypoint;
    _RG_GP_Indoor_Info_t indoor;
};

bool operator==(const _Route_GuideID_t& a, const _Route_GuideID_t& b);

class CRGGuidePoint {
public:
    CRGGuidePoint();
    CRGGuidePoint(const CRGGuidePoint& o);
    CRGGuidePoint& operator=(const CRGGuidePoint& o);
    ~CRGGuidePoint();

    // Invalid, no route, no image.
    void Reset();
    // The point becomes valid with this information.
    void SetGPInfo(const CRoute* route, const _RG_GP_Info_t& info);
    // Open to any change: every part of the record is copied from now on.
    _RG_GP_Info_t& GetGPInfoRef() {
        m_filled = kAllParts;
        return m_info;
    }
    void SetID(const _Route_GuideID_t& id) { m_info.id = id; }

    int IsValid() const { return m_valid; }
    void GetID(_Route_GuideID_t& id) const { id = m_info.id; }
    const _RG_GP_Info_t* GetGPInfo() const { return &m_info; }
    const CRoute* GetRoute() const { return m_route; }
    int GetAddDist() const { return m_info.addDist; }
    int GetLength() const { return m_info.length; }
    unsigned GetKind() const { return m_info.kind; }

    // The point's flags masked with one of the kinds 1, 2, 4, 8, 16; 0 otherwise.
    unsigned IsRequestGP(unsigned kind) const;
    int IsCross() const { return (m_info.kind & RG_GP_Cross) ? 1 : 0; }
    int IsStart() const { return (m_info.kind & (RG_GP_Start | RG_GP_Indoor)) == RG_GP_Start; }
    int IsDest() const { return (m_info.kind & (RG_GP_Dest | RG_GP_Indoor)) == RG_GP_Dest; }
    int IsConstruction() const { return (m_info.kind & RG_GP_Construction) ? 1 : 0; }
    int IsCrossFront() const { return (m_info.kind & RG_GP_CrossFront) ? 1 : 0; }
    int IsWaypoint() const { return (m_info.kind & RG_GP_Waypoint) ? 1 : 0; }
    int IsIndoorCross() const { return (m_info.kind & RG_GP_Indoor) ? 1 : 0; }
    int IsIndoorStart() const { return (m_info.kind & (RG_GP_Start | RG_GP_Indoor)) == (RG_GP_Start | RG_GP_Indoor); }
    int IsIndoorDest() const { return (m_info.kind & (RG_GP_Dest | RG_GP_Indoor)) == (RG_GP_Dest | RG_GP_Indoor); }
    int IsFacePoi() const { return (m_info.kind & RG_GP_FacePoi) ? 1 : 0; }
    int IsPushCycleStart() const { return (m_info.kind & RG_GP_PushCycleStart) ? 1 : 0; }
    int IsPushCycleEnd() const { return (m_info.kind & RG_GP_PushCycleEnd) ? 1 : 0; }

    const _RG_GP_Cross_Info_t* GetCrossInfo() const { return &m_info.cross; }
    const _RG_GP_Start_Info_t* GetStartInfo() const { return &m_info.start; }
    const _RG_GP_Dest_Info_t* GetDestInfo() const { return &m_info.dest; }
    const _RG_GP_Waypoint_Info_t* GetWaypointInfo() const { return &m_info.waypoint; }
    const _RG_GP_Construction_Info_t* GetConstructionInfo() const { return &m_info.construction; }
    const _RG_GP_Indoor_Info_t* GetIndoorCrossInfo() const { return &m_info.indoor; }
    const unsigned short* GetDestName() const { return m_info.dest.destName; }
    // The arrival direction of a destination point, else 0.
    int GetPanoMapDirAngle() const { return IsDest() || IsIndoorDest() ? m_info.dest.arriveDir : 0; }
    int GetOutLinkCnt() const { return m_info.outLinkCount; }
    int GetTrafficWalkKind() const { return m_info.cross.walkKind; }
    int IsTrafficNeedInsertDirect() const { return m_info.cross.walkKind == 16 || m_info.cross.walkKind == 18; }
    int HasTraffic() const;
    int hasTrafficFacilities() const { return HasTraffic(); }
    int hasFerry() const { return m_info.cross.walkKind == 6 || m_info.cross.walkKind == 7; }
    int HasCloudGuideInfo() const { return m_info.id.hasCloudGuide; }
    int GetFCrossNumToTurn() const { return m_info.cross.fCrossNumToTurn; }
    int GetFCrossDistToTurn() const { return m_info.cross.fCrossDistToTurn; }
    int IsFCrossGP() const { return m_info.cross.fCrossNumToTurn == 2; }
    int FCrossDistToTurnLessThan30m() const { return m_info.cross.fCrossDistToTurn < 30; }
    int FCrossDistToTurnBetween30mAnd50m() const {
        return m_info.cross.fCrossDistToTurn >= 30 && m_info.cross.fCrossDistToTurn <= 50;
    }
    int GetNextStepFirstLinkRoadWidth() const { return m_info.cross.nextStepRoadWidth; }
    int GetNextStepFirstLinkRoadLevel() const { return m_info.cross.nextStepRoadLevel; }
    void SetUseFCross(int v) { m_useFCross = v; }
    int IsUseFCross() const { return m_useFCross; }
    void SetPassedGP(int v) { m_passed = v; }
    int IsPassed() const { return m_passed; }
    void SetStartGPInfoProjDist(unsigned d) {
        m_info.start.projDist = static_cast<int>(d);
        m_filled |= kStartPart;
    }

    // 0 not asked, 1 asked, 2 image held.
    void SetPanoImageStatus(int s) { m_panoStatus = s; }
    int GetPanoImageStatus() const { return m_panoStatus; }
    // Takes over the image's bytes; status 2.
    void SetPanoImage(_NE_PanoramaImage_t& image);
    // A copy the caller releases.
    void GetPanoImage(_NE_PanoramaImage_t& image) const;
    int ExistPanoImage() const { return m_panoStatus == 2 && m_pano.length != 0 && m_pano.bytes != nullptr; }

    void SetPolyPOIArray(const CVArray<CRGGuidePoint*>& a) { m_polyPOIs.Copy(a); }
    const CVArray<CRGGuidePoint*>& GetPolyPOIArray() const { return m_polyPOIs; }

    int DestIsIndoorDoor() const;
    int StartIsIndoorDoor() const;

    // 1 found; 9 no route, invalid route or link id; 2 past the last leg.
    int GetInLink(const CRPLink** out) const;
    int GetOutLinkByIdx(unsigned i, const CRPLink** out) const;
    int GetLastOutLink(const CRPLink** out) const;
    int GetOutLinkWidth(float& width) const;

private:
    // The parts of the record after the cross information, one bit each. A
    // part whose bit is clear is all zero bytes: copies and resets skip it.
    enum : unsigned {
        kStartPart = 1,
        kDestPart = 2,
        kConstructionPart = 4,
        kWaypointPart = 8,
        kIndoorPart = 16,
        kAllParts = 31,
    };
    static unsigned FilledParts(const _RG_GP_Info_t& info);

    int m_valid = 0;
    const CRoute* m_route = nullptr;
    _RG_GP_Info_t m_info;  // cleared by the constructor
    unsigned m_filled = 0;
    int m_useFCross = 0;
    int m_passed = 0;
    int m_panoStatus = 0;
    _NE_PanoramaImage_t m_pano{};
    CVArray<CRGGuidePoint*> m_polyPOIs;
};

class CRGGPHandler {
public:
    CRGGPHandler* SetInfo(const CRoute* route, const _RG_GP_Config_t* config);

    int GetNextRoutePos(_Route_GuideID_t& id) const;
    int GetPreRoutePos(_Route_GuideID_t& id) const;
    int BuildGP(const _Route_GuideID_t& id, CRGGuidePoint& point) const;
    int GetNextGP(CRGGuidePoint& point) const;
    int GetPreGP(CRGGuidePoint& point) const;
    int BuildIndoorGP(const _Route_GuideID_t& id, CRGGuidePoint& point) const;

private:
    bool Requested(unsigned kind) const { return m_config != nullptr && (m_config->kinds & kind) != 0; }
    void BuildGP_Cross(const _Route_GuideID_t& id, const CGuideInfo& g, _RG_GP_Info_t& info) const;
    void BuildGP_Waypoint(const _Route_GuideID_t& id, const CGuideInfo& g, _RG_GP_Info_t& info) const;
    void BuildGP_Dest(const _Route_GuideID_t& id, const CGuideInfo& g, _RG_GP_Info_t& info) const;
    void BuildGP_Construction(const _Route_GuideID_t& id, const CGuideInfo& g, _RG_GP_Info_t& info) const;
    void BuildGP_RelationLinkAndPos(const _Route_GuideID_t& id, const CGuideInfo& g, _RG_GP_Info_t& info) const;
    void BuildIndoorCrossGP(const _Route_GuideID_t& id, _RG_GP_Info_t& info) const;
    const CRouteStep* StepAt(int leg, int step) const;

    const _RG_GP_Config_t* m_config = nullptr;
    const CRoute* m_route = nullptr;
};

typedef CNDeque<CRGGuidePoint> CRGGuidePointList;

class CRGGuidePoints {
public:
    CRGGuidePoints();
    ~CRGGuidePoints();
    CRGGuidePoints(const CRGGuidePoints&) = delete;
    CRGGuidePoints& operator=(const CRGGuidePoints&) = delete;

    // 1; 2 for a null route or configuration; 3 when the indoor lists run
    // out of memory (what was built stays).
    int Build(const _RG_GP_Config_t* config, const CRoute* route, _RG_GP_RemoveMode_Enum removeMode);
    int BufferGP(CRGGPHandler* builder, int count);
    int BuildIndoorAllGP(CRGGPHandler* builder);
    int PolyPoiGuidePointForSimpleMapAction();
    void Reset();

    void SetConfig(const CRGConfig* config) { m_rgConfig = config; }
    void SetNaviType(_NE_NaviType_Enum t) { m_naviType = t; }
    void SetNaviScene(_NE_NaviScene_Enum s) { m_scene = s; }
    void SupportIndoorNavi(int on) { m_indoorSupport = on; }
    int IsSupportIndoorNavi() const { return m_indoorSupport; }
    int SetPanoramaData(CRoutePanoramaData* data) {
        m_pano = data;
        return 1;
    }
    void SetVehicleAddDist(int dist);
    int UpdatePanoMapData(unsigned addDist, int loaded);

    int GetFirstGuidePoint(const _RG_GP_Kind_t* kinds, CRGGuidePoint& out);
    int GetGuidePointFrontVehicle(const _RG_GP_Kind_t* kinds, CRGGuidePoint& out);
    int GetNextGuidePoint(const _RG_GP_Kind_t* kinds, const _Route_GuideID_t& after, CRGGuidePoint& out);
    int GetPreGuidePoint(const _RG_GP_Kind_t* kinds, const _Route_GuideID_t& before, CRGGuidePoint& out) const;
    int GetGuidePointbyID(const _Route_GuideID_t& id, CRGGuidePoint& out) const;
    // The point at route distance dist (the first in route order), null
    // without one; valid until the list changes.
    const CRGGuidePoint* GuidePointAtAddDist(unsigned dist) const;
    int GetGuidePointByAddDist(unsigned dist, CRGGuidePoint& out) const;
    // Marks the point GetGuidePointByAddDist finds as passed: 1; 9 when none.
    int SetPassedGPByAddDist(unsigned dist);
    int GetGuidePointByDist(const _RG_GP_Kind_t* kinds, const _RG_GP_FetchDist_t& fetch,
                            CVArray<CRGGuidePoint>& out) const;
    int GetFirstUnpassedGuidePointByDist(unsigned dist, CRGGuidePoint& out) const;
    int GetDestGuidePoint(CRGGuidePoint& out) const;
    int GetPushCycleGuidePointSize() const { return m_pushCycle.GetCount(); }
    int GetPushCycleGuidePoint(int i, CRGGuidePoint& out) const;
    unsigned GetIndoorGPCount(unsigned route) const;
    int GetIndoorGP(unsigned route, unsigned i, CRGGuidePoint& out) const;
    int GetStartInfo(_RG_GP_Start_Info_t& out) const {
        out = m_startInfo;
        return 1;
    }
    int GetStartFacePoiInfo(_RG_GP_Start_Info_t& out) const;
    int JudgeStartFacePoiPassed(int dist, _RG_GP_Start_Info_t& out);
    int GetJPRoadName(const _RG_JourneyProgress_t* jp, CVString& name) const;
    int CalcRouteStartNodeToGpDist(const CRGGuidePoint& gp) const;
    // Notes the walker's position; the start point's distance from the
    // route's start node to it is worked out when the start point is next
    // handed out or read.
    void CalcOriginalNodeToRouteStartNodeDist(_NE_Pos_t pos);

    int GetCount() const { return m_list ? m_list->GetCount() : 0; }
    int IsAllBuilt() const { return m_allBuilt; }
    // Nonzero when the point has any requested kind.
    static unsigned ISRequestGP(_RG_GP_Kind_t request, const CRGGuidePoint& point);

private:
    int IndexOf(const _Route_GuideID_t& id) const;
    // The query tail shared by the first/next/front lookups.
    int FindFrom(const _RG_GP_Kind_t* kinds, int from, int minDist, CRGGuidePoint& out);
    void BuildStartGuidePoint();
    // Brings the start point's distance from the start node up to date
    // before point i is handed out or read (only point 0 can be the start).
    void SettleStartDist(int i) const {
        if (i == 0 && m_startFix.pending) SettleStartDistNow();
    }
    void SettleStartDistNow() const;
    // Extends m_distsRiseUpTo; true when the whole list is in distance order.
    bool DistsRise() const;
    void BuildPushCycleGuidePoint();
    int RequestPano(CRGGuidePoint& gp, _NE_PanoramaImage_t& image) const;

    const CRoute* m_route = nullptr;
    const CRGConfig* m_rgConfig = nullptr;
    _RG_GP_Config_t m_config{};
    int m_noLimit = 0;
    int m_allBuilt = 0;
    // 1 once the list was seen to hold no start face POI still to pass;
    // cleared whenever the list may grow.
    int m_facePoiSettled = 0;
    int m_vehicleAddDist = 0;
    _RG_GP_Start_Info_t m_startInfo{};
    CRoutePanoramaData* m_pano = nullptr;
    _NE_NaviType_Enum m_naviType = NE_NaviType_Walk;
    _NE_NaviScene_Enum m_scene = NE_NaviScene_Outdoor;
    int m_indoorSupport = 0;
    CRGGPHandler* m_builder = nullptr;
    CRGGuidePointList* m_list = nullptr;
    // The route start node's sines and cosines for the distance to it.
    struct StartEnd {
        bool known = false;
        CGeoMath::EarthEnd end{};
    };
    mutable StartEnd m_startEnd;
    // The last position noted and whether the start point's distance to it
    // is still to be worked out.
    struct StartFix {
        bool pending = false;
        _NE_Pos_t pos{};
    };
    mutable StartFix m_startFix;
    mutable int m_idsRiseUpTo = 0;    // the leading points of m_list whose ids rise strictly
    mutable int m_distsRiseUpTo = 0;  // the leading points of m_list in distance order
    mutable int m_atHint = -1;        // the index GuidePointAtAddDist found last
    // Where the last few searches found a point: the next search mostly
    // starts after one of them.
    int m_foundAt[3] = {-1, -1, -1};
    unsigned m_foundNext = 0;
    CRGGuidePointList m_pushCycle;
    CVArray<CRGGuidePointList*> m_indoor;
};

}  // namespace walk_navi
