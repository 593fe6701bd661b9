// CArriveJudge: after each match, whether the walker has arrived at the end
// of the current route (3 destination, 1 end of a route part, 2 end of an
// indoor route part, 0 not arrived). Outdoors from the distances of the fix
// and the matched point to the route's end, with a memory of the last five
// records; indoors from the indoor route's last point.
//
// Threads: the engine thread only.
#pragma once

#include "app/walk/guidance/map_match/walk_mapmatch_config.h"
#include "app/walk/guidance/route_plan/src/walk_routeplan_result.h"
#include "app/walk/guidance/util/walk_naviengine_def.h"
#include "vi/vos/VTempl.h"

namespace walk_navi {

using _tavmo_vi::CVArray;

struct JudgeArriveDistInfo {
    double fixToLastPoint;
    double fixToEndNode;
    double matchToLastPoint;
    double remaining;
    unsigned tick;
};

class CArriveJudge {
public:
    CArriveJudge();

    void Init(const CMMConfig* config);
    int SetRoute(CRoute* route);
    void SupportIndoorNavi(int on) { m_supportIndoor = on; }
    int IsSupportIndoorNavi() const { return m_supportIndoor; }
    int FetchArriveResult(const _NE_GPS_Result_t& gps, _Match_Result_t& result);
    int FetchIndoorArriveResult(const _NE_GPS_Result_t& gps, _Match_Result_t& result);
    int SelectArriveThresholdValue(const _Match_Pos_t& pos) const;
    static int CalcMyposToRouteLastPoint(const _Match_Pos_t& pos, const CRoute* route, double& out);
    static int CalcPrjposToRouteLastPoint(const _Match_Pos_t& pos, const CRoute* route, double& out);
    static int CalcMyposToRouteEndNodeDist(const _Match_Pos_t& pos, const CRoute* route, double& out);
    static int CalcJudgeArriveDistInfo(const _Match_Pos_t& pos, CRoute* route, JudgeArriveDistInfo& info);
    void RecordJudgeArriveDistInfo(JudgeArriveDistInfo& info);
    bool JudgeArriveByArriveDistInfo(int radius) const;

private:
    bool Judged(const _Match_Result_t& result) const;

    CRoute* m_route = nullptr;
    const CMMConfig* m_config = nullptr;
    int m_supportIndoor = 0;
    CVArray<JudgeArriveDistInfo> m_records;
    int m_longStepRadius = 14;
    int m_shortStepRadius = 10;
    int m_legRemainder = 10;
    int m_stepLengthLimit = 50;
    int m_recordsKept = 5;
};

}  // namespace walk_navi
