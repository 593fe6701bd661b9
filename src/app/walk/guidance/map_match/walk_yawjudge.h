// CYawJudge: decides fix by fix from the match scores in the history whether
// the walker is on the route (4), far from it (2) or off it (3, a yaw);
// 1 = not judged yet. Repeated yaws at one place are suppressed. A second
// decision reads a hidden-Markov model's JSON text.
//
// History: oldest first, n results, not holding the result being judged.
// Tick differences are taken unsigned, so a wrap of V_GetTickCountEx is
// handled.
//
// Threads: the engine thread only.
#pragma once

#include "app/walk/guidance/map_match/walk_mapmatch_config.h"
#include "app/walk/guidance/util/walk_naviengine_def.h"
#include "vi/vos/VString.h"

namespace walk_navi {

using _tavmo_vi::CVString;

class CYawJudge {
public:
    CYawJudge() = default;

    void Init(const CMMConfig* config);
    void SetNaviType(_NE_NaviType_Enum t) { m_naviType = t; }
    static void SelectWalkFarawayAndYawThreshold(float w, double& faraway, double& yaw);
    static void SelectCycleFarawayAndYawThreshold(float w, double& faraway, double& yaw);
    void getFarawayAndYawThreshold(float w, double& faraway, double& yaw) const;
    // 2 without a history, else 1.
    int FetchYawResult(_Match_Result_t* history, int n, _Match_Result_t& result);
    static bool IsNearRoute(const _Match_Result_t* history, int n);
    bool IsFrequentlyYaw(const _Match_Result_t& result);
    bool IsFrequentlyYawByHMM(const _Match_Result_t& result) const;
    // 1 yaw decided, 0 no yaw decided, 2 the text was unreadable.
    int FetchYawResultByHMM(_Match_Result_t* history, int n, _Match_Result_t& result, const CVString& text);

    int State() const { return m_state; }

private:
    void Become(int state);
    void RecordYaw(unsigned tick, const _NE_Pos_t& pos);

    const CMMConfig* m_config = nullptr;
    unsigned m_yawTick = 0;
    _NE_Pos_t m_yawPos{};
    int m_prevState = 0;
    int m_state = 0;
    _NE_NaviType_Enum m_naviType = NE_NaviType_Walk;
    unsigned m_hmmTick = 0;
    _NE_Pos_t m_hmmPos{};
};

}  // namespace walk_navi
