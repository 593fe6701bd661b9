// The guidance control's location fix pipeline: GPS and dead-reckoning fixes
// to GCJ-02, the choice between them while GPS is lost, drifts or the walker
// crosses a turn, the engine fix record, and the walk-direction judgement.
//
// Each fix operation holds m_fixMutex while it decides and builds the engine
// record, and hands the record to the engine after releasing it. The
// decisions and the judgement run with it held (they take no lock of their
// own but m_routeMutex, after m_fixMutex, for the engine-side records).
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/logic/src/guidance/walk_navi_guidance_control.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VTime.h"

namespace walk_navi {

namespace {

long long Now() { return static_cast<long long>(V_time(nullptr)); }

_NE_Pos_t PosOf(const _NLG_GPS_Data& f) { return _NE_Pos_t{f.longitude, f.latitude}; }

// |trunc(a - b)| folded to at most 180, modulo 360.
int AngleDiff(double a, double b) {
    const int d = std::abs(static_cast<int>(std::trunc(a - b)));
    const int e = std::abs(360 - d);
    return (d < e ? d : e) % 360;
}

constexpr int kStandingMetres10 = 1;  // 0.1 m, in tenths

}  // namespace

void CNaviGuidanceControl::ToGcj(_NLG_GPS_Data& fix, _NE_CoordsType_Enum type) {
    const char* from = type == 0 ? "wgs84ll" : type == 1 ? "zq09mc" : type == 2 ? "zq09ll" : nullptr;
    if (!from) return;
    // Outside the offset region the answer is the point itself.
    if (!coordtrans(from, "gcj02ll", fix.longitude, fix.latitude, fix.longitude, fix.latitude))
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "walk guidance: fix not converted, passed on as it came");
}

int CNaviGuidanceControl::TriggerGPSDataChange(const _NLG_GPS_Data& fix, _NE_CoordsType_Enum type) {
    if (!m_engine) return 3;
    _NLG_GPS_Data f = fix;
    ToGcj(f, type);
    const int naviType = GetNaviType();
    _NE_GPS_Pos_t rec;
    {
        CNLocked l(m_fixMutex);
        m_curGps = f;
        if (m_driftModeStatus.load() != 1) m_curGps.driftProbability = 0.0f;
        m_curGps.receiveTime = static_cast<int>(Now());
        if (m_pdrModeStatus.load() == 1) {
            // The PDR fixes carry the position meanwhile.
            if (m_pdrCornerModeStatus.load() != 0 && UsePDRWhenIsCrossingCorner(m_curGps)) {
                m_prevGps = m_curGps;
                m_pdrUsing = 3;
                return 0;
            }
            if (UsePDRWhenGPSIsDrift(m_curGps)) {
                m_prevGps = m_curGps;
                m_pdrUsing = 2;
                return 0;
            }
        }
        m_prevGps = m_curGps;
        m_pdrUsing = 0;
        BuildEngineFixLocked(m_curGps, naviType, rec);
    }
    return Code(m_engine->TriggerGPSPosChange(rec));
}

int CNaviGuidanceControl::TriggerPDRDataChange(const _NLG_GPS_Data& fix, _NE_CoordsType_Enum type) {
    if (m_pdrModeStatus.load() == 0) return 0;
    if (!m_engine) return 3;
    _NLG_GPS_Data f = fix;
    ToGcj(f, type);
    const int naviType = GetNaviType();
    _NE_GPS_Pos_t rec;
    {
        CNLocked l(m_fixMutex);
        m_pdrFix = f;
        m_pdrFix.receiveTime = static_cast<int>(Now());
        if (!UsePDRWhenGPSLost(m_pdrFix)) {
            m_pdrUsing = 0;
            return 0;
        }
        BuildEngineFixLocked(m_pdrFix, naviType, rec);
    }
    return Code(m_engine->TriggerGPSPosChange(rec));
}

int CNaviGuidanceControl::TriggerLocationDataChange(const _NLG_GPS_Data& fix) {
    if (!m_engine) return 3;
    const int naviType = GetNaviType();
    _NE_GPS_Pos_t rec;
    {
        CNLocked l(m_fixMutex);
        BuildEngineFixLocked(fix, naviType, rec);
    }
    return Code(m_engine->TriggerGPSPosChange(rec));
}

void CNaviGuidanceControl::BuildEngineFixLocked(const _NLG_GPS_Data& fix, int naviType, _NE_GPS_Pos_t& rec) {
    std::memset(&rec, 0, sizeof(rec));
    rec.tick = V_GetTickCountEx();
    rec.pos = PosOf(fix);
    rec.speed = fix.speed;
    rec.course = fix.direction;
    rec.accuracy = fix.accuracy;
    rec.sourceWeight = fix.driftProbability;
    rec.fourth = fix.altitude;
    // Host words equal to the hand-set marker would pass the fix off as one.
    if (static_cast<unsigned>(fix.extraValue1) == kNE_ManualPositionMarker && fix.extraValue2 == 1) {
        rec.sourceWords[0] = rec.sourceWords[1] = 0;
    } else {
        rec.sourceWords[0] = fix.extraValue1;
        rec.sourceWords[1] = fix.extraValue2;
    }
    rec.sourceKind = fix.locationType;
    std::memcpy(rec.building, fix.building, sizeof(rec.building));
    std::memcpy(rec.floor, fix.floor, sizeof(rec.floor));
    rec.building[sizeof(rec.building) - 1] = 0;
    rec.floor[sizeof(rec.floor) - 1] = 0;
    float secondAccuracy = 0.0f;
    if (m_pdrUsing == 0) {
        rec.substitutePos = PosOf(m_pdrFix);
        secondAccuracy = m_pdrFix.accuracy;
    } else if (m_pdrUsing == 2 || m_pdrUsing == 3) {
        rec.substitutePos = PosOf(m_curGps);
        secondAccuracy = m_curGps.accuracy;
        rec.sourceKind = kLocationTypePdr;
    } else {
        rec.sourceKind = kLocationTypePdr;
    }
    std::memcpy(&rec.substituteWord, &secondAccuracy, sizeof(secondAccuracy));
    m_lastLocation = fix;
    m_lastLocation.locationType = rec.sourceKind;
    if (naviType == NE_NaviType_Walk && m_courseState.load() != 1)
        m_courseState.store(judgeShouldUseGPSCourseAsSensor(fix));
}

int CNaviGuidanceControl::judgeShouldUseGPSCourseAsSensor(const _NLG_GPS_Data& fix) {
    const long long now = Now();
    const long long start = m_guideStartTime.load();
    const _NLG_SENSOR_USE_WALK_DIRECTION& c = m_walkConfig;
    if (now <= start + 2) return 0;
    if (c.OpenWalkDirectionSwitch == 0) return 1;
    if (c.itForseWalkDontRelyOnSensorVeri == 0 && m_sensorVerified.load() == 0) return 0;
    const bool chosen = m_courseChosenTime != 0;
    if (chosen && now > m_courseChosenTime + c.itUseWalkDirectionMaxTime) return 1;
    if (now >= start + c.itJudgeMaxTimeFromStartNavi) return 1;
    if (m_firstFix.receiveTime == 0) m_firstFix = fix;
    const int keep = c.itLocNumCanJudgWalkDirection > 0 ? c.itLocNumCanJudgWalkDirection : 1;
    if (m_history.GetSize() >= keep) m_history.RemoveAt(0, m_history.GetSize() - keep + 1);
    if (m_history.Add(m_lastLocation) < 0)
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "walk guidance: fix history not grown");
    if (m_history.GetSize() == 0) return 0;
    unsigned walked;
    float reference = 0.0f;
    {
        CNLocked l(m_routeMutex);
        walked = m_matchRoute.routeDist;
        if (m_sensorValid.load()) reference = m_sensor.heading;
    }
    if (walked > static_cast<unsigned>(c.itUseWalkDirectionMaxAddDist > 0 ? c.itUseWalkDirectionMaxAddDist : 0))
        return 1;
    const _NLG_GPS_Data newest = m_history[m_history.GetSize() - 1];
    if (!chosen) {
        if (std::llabs(static_cast<long long>(newest.receiveTime) - m_firstFix.receiveTime) < keep) return 0;
        const int walk =
            static_cast<int>(std::trunc(CGeoMath::Geo_VectorAngle(PosOf(m_firstFix), PosOf(newest))));
        if (AngleDiff(reference, walk) <= c.itUseWalkDirectionDiffAngle) return 1;
        if (AngleDiff(newest.direction, walk) > c.itUseWalkDirectionDiffAngle) return 1;
    }
    if (m_history.GetSize() > 2) {
        for (int i = m_history.GetSize() - 2; i >= 0; --i) {
            const _NLG_GPS_Data& h = m_history[i];
            if (h.receiveTime < newest.receiveTime - 1 &&
                GetDistanceBetweenTwoPoins(h, newest) * 10.0 <= kStandingMetres10)
                return 0;
        }
    }
    m_storedCourse = newest.direction;
    if (!chosen) m_courseChosenTime = now;
    return 2;
}

int CNaviGuidanceControl::UsePDRWhenGPSLost(_NLG_GPS_Data pdr) {
    const long long now = Now();
    const _NLG_PDR_Config_Data& c = m_pdrConfig;
    if (m_pdrUsing == 1 && now - m_lostStart >= c.usePDRMaxTimeWhenGPSLost) return 0;
    if (m_pdrUsing == 2 || m_pdrUsing == 3) return 1;
    if (now - m_prevGps.receiveTime <= c.noGPSLimitTimeByJudgeGPSLost) return 0;
    if (m_pdrFix.receiveTime == 0) return 0;
    if (m_pdrUsing == 0) {
        if (GetDistanceBetweenTwoPoins(pdr, m_prevGps) > c.limitDisByJudgeUsePDRToGPS) return 0;
        m_lostStart = now;
    }
    m_pdrUsing = 1;
    return 1;
}

int CNaviGuidanceControl::UsePDRWhenGPSIsDrift(_NLG_GPS_Data gps) {
    const long long now = Now();
    const _NLG_PDR_Config_Data& c = m_pdrConfig;
    const bool havePdr = m_pdrFix.receiveTime != 0;
    const long long age = std::llabs(now - m_pdrFix.receiveTime);
    if (m_pdrUsing == 2 && age <= 2 && now - m_driftStart < c.usePDRMaxTimeWhenGPSDrift) return 1;
    const bool drifting = gps.driftProbability > 0.5f && gps.driftProbability <= 1.0f;
    if (!drifting) {
        if (!havePdr) return 0;
        const int dt = gps.receiveTime - m_prevGps.receiveTime;
        const double speed = dt > 0.2 ? GetDistanceBetweenTwoPoins(gps, m_prevGps) / dt : -1.0;
        if (speed <= c.limitSpeedByJudgeGPSDrift) return 0;
    }
    if (!havePdr || age > 2) return 0;
    if (GetDistanceBetweenTwoPoins(gps, m_pdrFix) > c.limitDisByJudgeUsePDRToGPS) return 0;
    m_driftStart = now;
    return 1;
}

int CNaviGuidanceControl::UsePDRWhenIsCrossingCorner(_NLG_GPS_Data gps) {
    const long long now = Now();
    const _NLG_PDR_Config_Data& c = m_pdrConfig;
    const long long age = std::llabs(now - m_pdrFix.receiveTime);
    CornerData corner;
    {
        CNLocked l(m_routeMutex);
        corner = m_corner;
    }
    if (m_pdrUsing == 3) {
        if (age > 2 || now - m_cornerStart > c.itUsePDRMaxTimeWhenCrossingACorner ||
            (corner.uid != m_cornerUid && corner.paragraphLength - corner.remainDist > c.ftUsePDRLimitLengthToCorner)) {
            m_pdrUsing = 0;
            return 0;
        }
        return 1;
    }
    if (!isATurningCornerType(static_cast<_NE_Maneuver_Kind_Enum>(corner.maneuverKind))) return 0;
    if (corner.distance2GP > static_cast<unsigned>(c.ftUsePDRLimitLengthToCorner)) return 0;
    if (age > 2 || m_pdrFix.receiveTime == 0) return 0;
    if (GetDistanceBetweenTwoPoins(gps, m_pdrFix) > c.limitDisByJudgeUsePDRToGPS) return 0;
    m_cornerStart = now;
    m_cornerUid = corner.uid;
    return 1;
}

double CNaviGuidanceControl::GetDistanceBetweenTwoPoins(_NLG_GPS_Data a, _NLG_GPS_Data b) {
    return CGeoMath::Geo_DescartesDistance(PosOf(a), PosOf(b));
}

int CNaviGuidanceControl::isATurningCornerType(_NE_Maneuver_Kind_Enum kind) {
    const int k = static_cast<int>(kind);
    return (k >= 3 && k <= 8) || (k >= 11 && k <= 16) || (k >= 18 && k <= 22) || (k >= 24 && k <= 28) ||
                   (k >= 41 && k <= 50)
               ? 1
               : 0;
}

int CNaviGuidanceControl::ChangePDRStrategyConfig(const _NLG_PDR_Config_Data& config) {
    if (!m_engine) return 3;
    CNLocked l(m_fixMutex);
    _NLG_PDR_Config_Data& c = m_pdrConfig;
    auto take = [](int& to, int v) {
        if (v > 0) to = v;
    };
    take(c.usePDRMaxTimeWhenGPSLost, config.usePDRMaxTimeWhenGPSLost);
    take(c.usePDRMaxTimeWhenGPSDrift, config.usePDRMaxTimeWhenGPSDrift);
    if (config.limitSpeedByJudgeGPSDrift > 0.0f) c.limitSpeedByJudgeGPSDrift = config.limitSpeedByJudgeGPSDrift;
    take(c.radiusByJudgeOnRoute, config.radiusByJudgeOnRoute);
    take(c.limitDisByJudgeUsePDRToGPS, config.limitDisByJudgeUsePDRToGPS);
    take(c.noGPSLimitTimeByJudgeGPSLost, config.noGPSLimitTimeByJudgeGPSLost);
    take(c.itUsePDRMaxTimeWhenCrossingACorner, config.itUsePDRMaxTimeWhenCrossingACorner);
    take(c.ftUsePDRLimitLengthToCorner, config.ftUsePDRLimitLengthToCorner);
    return 0;
}

int CNaviGuidanceControl::ChangeSensorUseWalkDirecitonStrategyConfig(const _NLG_SENSOR_USE_WALK_DIRECTION& config) {
    if (!m_engine) return 3;
    CNLocked l(m_fixMutex);
    m_walkConfig = config;
    // The history needs at least one place; times are not negative.
    if (m_walkConfig.itLocNumCanJudgWalkDirection < 1) m_walkConfig.itLocNumCanJudgWalkDirection = 1;
    if (m_walkConfig.itUseWalkDirectionMaxTime < 0) m_walkConfig.itUseWalkDirectionMaxTime = 0;
    if (m_walkConfig.itJudgeMaxTimeFromStartNavi < 0) m_walkConfig.itJudgeMaxTimeFromStartNavi = 0;
    m_courseState.store(0);
    m_courseChosenTime = 0;
    return 0;
}

void CNaviGuidanceControl::SetStrategyDefaults() {
    m_pdrConfig = _NLG_PDR_Config_Data{20, 30, 8.0f, 25, 100, 3, 180, 30};
    m_walkConfig = _NLG_SENSOR_USE_WALK_DIRECTION{1, 20, 120, 4, 7, 60, 0};
}

int CNaviGuidanceControl::GetPDRUsingStatusInTurningCorner() {
    CNLocked l(m_fixMutex);
    return m_pdrUsing == 3 ? 1 : 0;
}

void CNaviGuidanceControl::makePDRDataReleatedCollect(_NLG_GPS_Data first, _NLG_GPS_Data second) {
    int state, radius;
    {
        CNLocked l(m_fixMutex);
        state = m_pdrUsing;
        radius = m_pdrConfig.radiusByJudgeOnRoute;
    }
    if (state == 1) {
        m_pdrCounters[0].fetch_add(1);
    } else if (state == 2) {
        m_pdrCounters[1].fetch_add(1);
        const unsigned r = static_cast<unsigned>(radius);
        if (PositionNearbyRouteUseCurrentCacheLinkId(PosOf(first), r) &&
            !PositionNearbyRouteUseCurrentCacheLinkId(PosOf(second), r))
            m_pdrCounters[2].fetch_add(1);
    }
}

void CNaviGuidanceControl::getPDRDataCollect(int& lost, int& drift, int& driftOffRoute) {
    if (!m_engine) return;
    lost = m_pdrCounters[0].load();
    drift = m_pdrCounters[1].load();
    driftOffRoute = m_pdrCounters[2].load();
}

void CNaviGuidanceControl::SetVdJsonString(const CVString& text) {
    if (!m_engine || GetNaviType() != NE_NaviType_Walk) return;
    m_engine->SetVdJsonString(m_engine, text);
}

void CNaviGuidanceControl::SetYAWSwitchByHMM(int on) {
    if (!m_engine || GetNaviType() != NE_NaviType_Walk) return;
    m_engine->SetYAWSwitchByHMM(m_engine, on);
}

int GetSensorAngle(float&, float&, float&) { return 0; }

}  // namespace walk_navi
