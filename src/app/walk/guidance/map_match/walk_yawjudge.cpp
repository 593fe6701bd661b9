#include "app/walk/guidance/map_match/walk_yawjudge.h"

#include <cmath>

#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VJson.h"

namespace walk_navi {

namespace {
double Score(const _Match_Result_t* h, int n, int k) { return h[n - k].pos.score; }

unsigned SphereUnits(const _NE_Pos_t& a, const _NE_Pos_t& b) {
    double d = CGeoMath::Geo_SphereDistance(a, b);
    return d >= 0.0 && d < 4294967295.0 ? static_cast<unsigned>(d) : 0xFFFFFFFFu;
}

// The frequent-yaw rule shared by both tests: elapsed ms since the stored
// yaw and the distance from it.
bool Frequent(unsigned elapsed, unsigned d, const CMMConfig& cfg) {
    unsigned far = static_cast<unsigned>(cfg.m_frequentYawDist);
    if (d >= far) return false;
    if (elapsed <= static_cast<unsigned>(cfg.m_frequentYawPeriod)) return true;
    return d < far / 2;
}
}  // namespace

void CYawJudge::Init(const CMMConfig* config) {
    m_config = config;
    m_prevState = 0;
    m_state = 1;
    m_yawTick = 0;
    m_yawPos = _NE_Pos_t{};
}

void CYawJudge::SelectWalkFarawayAndYawThreshold(float w, double& faraway, double& yaw) {
    if (w <= 4.0f) { faraway = 3.0; yaw = 3.8; }
    else if (w > 3.0f && w < 6.0f) { faraway = 3.0; yaw = 3.8; }
    else if (w > 5.0f && w < 10.0f) { faraway = 3.8; yaw = 4.53; }
    else if (w > 9.0f && w < 16.0f) { faraway = 4.5; yaw = 5.3; }
}

void CYawJudge::SelectCycleFarawayAndYawThreshold(float w, double& faraway, double& yaw) {
    if (w <= 4.0f) { faraway = 3.5; yaw = 4.5; }
    else if (w > 3.0f && w < 6.0f) { faraway = 3.6; yaw = 4.53; }
    else if (w > 5.0f && w < 10.0f) { faraway = 4.8; yaw = 5.8; }
    else if (w > 9.0f && w < 16.0f) { faraway = 5.3; yaw = 6.1; }
}

void CYawJudge::getFarawayAndYawThreshold(float w, double& faraway, double& yaw) const {
    const CMMConfig& cfg = MMConfigOrDefault(m_config);
    faraway = cfg.m_farawayThreshold;
    yaw = cfg.m_yawThreshold;
    if (m_naviType == NE_NaviType_Walk) SelectWalkFarawayAndYawThreshold(w, faraway, yaw);
    else SelectCycleFarawayAndYawThreshold(w, faraway, yaw);
}

void CYawJudge::Become(int state) {
    if (state == m_state) return;
    m_prevState = m_state;
    m_state = state;
}

void CYawJudge::RecordYaw(unsigned tick, const _NE_Pos_t& pos) {
    m_yawTick = tick;
    m_yawPos = pos;
}

int CYawJudge::FetchYawResult(_Match_Result_t* history, int n, _Match_Result_t& result) {
    if (!history) return 2;
    result.yawWord = 0;
    if (result.arrival == 3) return 1;
    const CMMConfig& cfg = MMConfigOrDefault(m_config);
    double F = 0.0, Y = 0.0;
    if (result.pos.indoor) {
        F = cfg.m_indoorFarawayThreshold;
        Y = cfg.m_indoorYawThreshold;
    } else {
        getFarawayAndYawThreshold(result.pos.roadWidth, F, Y);
    }
    int m = cfg.m_examinedResults < 1 ? 1 : cfg.m_examinedResults;
    if (n < 0) n = 0;
    auto any = [&](bool (*test)(double, double), double t) {
        for (int k = 1; k <= m && k <= n; ++k) {
            if (test(Score(history, n, k), t)) return true;
        }
        return false;
    };
    auto all = [&](bool (*test)(double, double), double t) {
        for (int k = 1; k <= m && k <= n; ++k) {
            if (!test(Score(history, n, k), t)) return false;
        }
        return true;
    };
    auto above = [](double s, double t) { return s > t; };
    auto atMost = [](double s, double t) { return s <= t; };
    auto below = [](double s, double t) { return s < t; };
    switch (m_state) {
        case 1:
            if (n < m) {
                if (result.pos.roadDistance > 300.0f) Become(3);
            } else if (IsNearRoute(history, n)) {
                if (!any(above, 1.1 * F)) Become(4);
            } else {
                Become(any(below, Y) ? 4 : 3);
            }
            break;
        case 2:
            if (n < m) break;
            if (m >= 2 && Score(history, n, 1) > Y && Score(history, n, 2) > Y) Become(3);
            else if (any(atMost, F)) Become(4);
            break;
        case 4:
            if (n <= m) break;
            if (all(above, Y)) Become(3);
            else if (all(above, F)) Become(2);
            break;
        default:
            break;
    }
    result.status = m_state;
    if (result.status == 3) result.yawTick = V_GetTickCountEx();
    if (IsFrequentlyYaw(result)) {
        m_state = m_prevState;
        result.status = m_prevState;
    }
    return 1;
}

bool CYawJudge::IsNearRoute(const _Match_Result_t* history, int n) {
    if (!history || n <= 9) return true;
    float recent = 0.0f, older = 0.0f;
    for (int k = 1; k <= 5; ++k) recent += history[n - k].pos.roadDistance;
    for (int k = 6; k <= 10; ++k) older += history[n - k].pos.roadDistance;
    return older / 5.0f > recent / 5.0f;
}

bool CYawJudge::IsFrequentlyYaw(const _Match_Result_t& result) {
    if (m_state != 3) return false;
    if (m_yawTick == 0) {
        RecordYaw(V_GetTickCountEx(), result.pos.fixPos);
        return false;
    }
    unsigned d = SphereUnits(m_yawPos, result.pos.fixPos);
    if (Frequent(result.yawTick - m_yawTick, d, MMConfigOrDefault(m_config))) return true;
    RecordYaw(result.yawTick, result.pos.fixPos);
    return false;
}

bool CYawJudge::IsFrequentlyYawByHMM(const _Match_Result_t& result) const {
    if (m_hmmTick == 0) return false;
    unsigned d = SphereUnits(m_hmmPos, result.pos.fixPos);
    return Frequent(V_GetTickCountEx() - m_hmmTick, d, MMConfigOrDefault(m_config));
}

int CYawJudge::FetchYawResultByHMM(_Match_Result_t*, int, _Match_Result_t& result, const CVString& text) {
    if (m_naviType != NE_NaviType_Walk || result.pos.indoor || text.IsEmpty() || IsFrequentlyYawByHMM(result)) {
        return 0;
    }
    const unsigned short* wide = text;
    int need = _tavmo_vi::CVCMMap::WideCharToMultiByte(0, wide, text.GetLength(), nullptr, 0);
    if (need <= 0 || need > (1 << 24)) return 2;
    char* buf = static_cast<char*>(NMalloc(static_cast<unsigned>(need) + 1, __FILE__, __LINE__));
    if (!buf) return 2;
    _tavmo_vi::CVCMMap::WideCharToMultiByte(0, wide, text.GetLength(), buf, need + 1);
    cJSON* root = cJSON_Parse(buf, 1);
    NFree(buf);
    if (!root) return 2;
    const cJSON* item = cJSON_GetObjectItem(root, "walk_navi_in_guid_link_prob");
    int answer = 2;
    if (item && cJSON_IsNumber(item) && !std::isnan(item->valuedouble)) {
        answer = 0;
        if (item->valuedouble < 0.5) {
            m_state = 3;
            result.status = 3;
            m_hmmTick = V_GetTickCountEx();
            m_hmmPos = result.pos.fixPos;
            answer = 1;
        }
    }
    cJSON_Delete(root);
    return answer;
}

}  // namespace walk_navi
