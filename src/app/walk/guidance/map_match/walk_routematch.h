// CRouteMatch: projects one fix onto the current route. Candidate links come
// from the batch the route yields from the previous match onward, inside a
// box around the fix; each is scored by distance and course agreement (lower
// is better) and the best fills a _Match_Pos_t. The matched place never runs
// backwards along the route.
//
// The shape-point table and the candidate list are reused for every fix; the
// table only grows when a link has more points than it holds.
//
// Geo_GetShapeStartOffsetInLink / Geo_GetIndoorShapeStartOffsetInLink: the
// length in metres from a link's (indoor step's) first shape point to the
// addressed shape point; 0 for a null or invalid route or id.
//
// Threads: the engine thread only.
#pragma once

#include "app/walk/guidance/map_match/walk_mapmatch_config.h"
#include "app/walk/guidance/route_plan/src/walk_routeplan_factory.h"
#include "app/walk/guidance/route_plan/src/walk_routeplan_indoor.h"
#include "app/walk/guidance/route_plan/src/walk_routeplan_result.h"
#include "app/walk/guidance/util/walk_naviengine_def.h"
#include "vi/vos/VTempl.h"

namespace walk_navi {

using _tavmo_vi::CVArray;

double Geo_GetShapeStartOffsetInLink(const CRoute* route, const _Route_ShapeID_t& id);
double Geo_GetIndoorShapeStartOffsetInLink(const CIndoorRoute* route, const _Route_ShapeID_t& id);



class CRouteMatch {
public:
    CRouteMatch();
    ~CRouteMatch();
    CRouteMatch(const CRouteMatch&) = delete;
    CRouteMatch& operator=(const CRouteMatch&) = delete;

    void Init(const CMMConfig* config);
    int SetRoute(const CRoute* route);
    int ResetPreMatchPos();
    void SetNaviType(_NE_NaviType_Enum t) { m_naviType = t; }
    void SetNaviScene(_NE_NaviScene_Enum s) { m_naviScene = s; }
    void SupportIndoorNavi(int on) { m_supportIndoor = on; }
    int IsSupportIndoorNavi() const { return m_supportIndoor; }

    static bool GPSisIndoor(const _NE_GPS_Result_t& result);
    bool ResetMatchShapePointTable(unsigned n);
    static void CalcMatchLinkShapeAngle(int seg, unsigned n, const _NE_Pos_t* pts, double& angle);
    int MatchLink(const _NE_GPS_Result_t& result, const CRPLink* link, _MM_MatchLink_Info_t& info);
    int MatchIndoorStep(const _NE_GPS_Result_t& result, CIndoorStep* step, _MM_MatchLink_Info_t& info);
    static _NE_Rect_t GetGPSMBR(const _NE_GPS_Result_t& result, double r);
    // Empties out (keeping its storage) and appends the scored candidates.
    int GetMatchLinkSet(const _NE_GPS_Result_t& result, double r, CVArray<_MM_MatchLink_Info_t>& out);
    int GetMatchIndoorStepSet(const _NE_GPS_Result_t& result, double r, CVArray<_MM_MatchLink_Info_t>& out);
    static int GetOptimalMatchLink(const CVArray<_MM_MatchLink_Info_t>& set, _MM_MatchLink_Info_t& best);
    static int RouteShapeIDCompare(const _Route_ShapeID_t& a, const _Route_ShapeID_t& b);
    void FillMatchPosInfo(const _MM_MatchLink_Info_t& info, const _NE_GPS_Result_t& result, _Match_Pos_t& pos);
    int FetchMatchResult(const _NE_GPS_Result_t& result, _Match_Pos_t& pos);
    int FetchMatchResultIndoor(const _NE_GPS_Result_t& result, _Match_Pos_t& pos);
    float GetdAddDistSpeedThreshold(int n) const;
    bool IsUsedPrevOptimalMatchLink(const _MM_MatchLink_Info_t& cand, const _MM_MatchLink_Info_t& prev);

    const _Match_Pos_t& PrevMatch() const { return m_prevMatch; }

private:
    static constexpr unsigned kInitialTable = 1000;
    static void ProjectOnShape(const _NE_GPS_Result_t& result, const _NE_Pos_t* pts, unsigned n,
                               _MM_MatchLink_Info_t& info);
    void ScoreCandidate(const _NE_GPS_Result_t& result, _MM_MatchLink_Info_t& info) const;
    void TakeBackPlace(const _Match_Pos_t& prev, _Match_Pos_t& pos, bool withProgress);
    void UpdateTrajectory(const _NE_GPS_Result_t& result);

    const CRoute* m_route = nullptr;
    _Match_Pos_t m_prevMatch{};
    _NE_Pos_t* m_table = nullptr;
    unsigned m_tableCapacity = 0;
    unsigned m_firstUseTick = 0;
    CMMConfig m_config;
    _NE_Pos_t m_trajectory{};
    _NE_NaviType_Enum m_naviType = NE_NaviType_Walk;
    _Match_Pos_t m_prevIndoorMatch{};
    _NE_NaviScene_Enum m_naviScene = NE_NaviScene_Outdoor;
    int m_supportIndoor = 0;
    CVArray<CRPLink*> m_links;
    CVArray<CIndoorStep*> m_steps;
    CVArray<_MM_MatchLink_Info_t> m_candidates;
};

}  // namespace walk_navi
