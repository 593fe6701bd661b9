// CMapMatch: turns each location result into a _Match_Result_t: route
// matching, the off-route judgement and the arrival judgement, with a
// history of the last 20 results (oldest first) that the off-route
// judgement reads. Also answers whether a result lies in a boat-crossing
// stretch, near a crossing, or should show a free location icon.
//
// After arrival at the destination every result stays status 2, arrival 3
// until Init.
//
// Threads: the engine thread only.
#pragma once

#include "app/walk/guidance/map_match/walk_arrivejudge.h"
#include "app/walk/guidance/map_match/walk_routematch.h"
#include "app/walk/guidance/map_match/walk_yawjudge.h"

namespace walk_navi {

class CMapMatch {
public:
    static constexpr int kHistorySize = 20;
    static constexpr unsigned kOnceMatchedMark = 0x4321ABCDu;

    CMapMatch();

    void Init(const CMMConfig* config);
    int SetRoute(CRoute* route);
    void SetNaviType(_NE_NaviType_Enum t);
    void SetNaviScene(_NE_NaviScene_Enum s) { m_routeMatch.SetNaviScene(s); }
    void SupportIndoorNavi(int on);
    void SetVdJsonString(const CVString& text) { m_vdText = text; }
    void SetYAWSwitchByHMM(int on) { m_yawByHmmSwitch = on; }
    void SetInitalGPS(CVArray<_NE_GPS_Result_t>& fixes) { m_initialFixes.Copy(fixes); }
    int FetchMatchResult(const _NE_GPS_Result_t& gps, _Match_Result_t& result);
    int FetchMatchResultImp(const _NE_GPS_Result_t& gps, _Match_Result_t& result);
    int FetchMatchPos(const _NE_GPS_Result_t& gps, _Match_Pos_t& pos) { return m_routeMatch.FetchMatchResult(gps, pos); }
    void PushHistoryMatchResult(const _Match_Result_t& result);
    bool IsMatchFerryStatus(_Match_Result_t& result);
    bool IsInCrossRange(const _Match_Result_t& result) const;
    bool IsFreeStatus(const _Match_Result_t& result) const;
    static void SelectWalkLocationIconFreeStatusThreshold(float width, int& threshold);
    static void SelectCycleLocationIconFreeStatusThreshold(float width, int& threshold);
    void TrackMatchOnRoute(int& onRoute) const;

    int HistoryCount() const { return m_historyCount; }
    const _Match_Result_t& HistoryAt(int i) const { return m_history[i]; }

private:
    CRouteMatch m_routeMatch;
    CYawJudge m_yawJudge;
    CArriveJudge m_arriveJudge;
    const CMMConfig* m_config = nullptr;
    CRoute* m_route = nullptr;
    _Match_Result_t m_history[kHistorySize];
    int m_historyCount = 0;
    _Match_Result_t m_last{};
    _NE_NaviType_Enum m_naviType = NE_NaviType_Walk;
    CVArray<_NE_GPS_Result_t> m_initialFixes;
    CVString m_vdText;
    int m_yawByHmmSwitch = 0;
};

}  // namespace walk_navi
