// Located fixes on the engine thread: the plausibility check, matching,
// the guide status machine, off-route handling and re-routes, on-route
// guidance and its events, arrival, the vehicle and position records; and
// the caller-thread entry of raw fixes and of the browse status.
#include <cmath>
#include <cstring>

#include "app/walk/guidance/navi_control/walk_naviengine_control.h"
#include "app/walk/guidance/track_record/walk_track_record.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "vi/vos/VLog.h"

namespace walk_navi {

namespace {

constexpr unsigned kPositionChanged = 4u;
constexpr unsigned kOnceMatched = 0x4321abcdu;
constexpr int kMaxReRoutes = 30;
constexpr unsigned kWeakVoiceMs = 30000;
constexpr int kArrivalIdleMs = 1000;
constexpr int kIndoorSkipLimit = 4;

bool HasIndoorPlace(const _NE_GPS_Pos_t& fix) { return fix.building[0] != 0 && fix.floor[0] != 0; }

// Single-precision limits compared as doubles.
double SingleLimit(int naviType) {
    if (naviType == 1) return static_cast<double>(8.32f);
    if (naviType == 2) return static_cast<double>(11.1f);
    return 3.75;
}

double ShortLimit(int naviType) {
    if (naviType == 1) return static_cast<double>(8.32f);
    if (naviType == 2) return static_cast<double>(22.2f);
    return 5.0;
}

}  // namespace

// --- caller thread -------------------------------------------------------------

int CNaviEngineControl::TriggerGPSPosChange(const _NE_GPS_Pos_t& fix) {
    if (m_stopped.load()) return 2;
    m_gpsArrived.store(1);
    if (fix.manualFlag != 0) {
        CNLocked lock(m_curPosMutex);
        m_lastManualFix = fix;
    }
    m_geoLocation.TriggerGPSPosChange(fix);
    int kept = 0;
    if (m_walkCount.AddOnePoint(fix, kept) != 0) {
        _NE_Speed_MessageContent_t speed{};
        m_walkCount.GetSpeedInfo(speed);
        GenerateSpeedUpdateMessage(this, speed);
    }
    return 1;
}

int CNaviEngineControl::SetBrowseStatus(int status) {
    if (m_stopped.load()) return 2;
    if (m_browseStatus.exchange(status) == status) return 1;
    if (status != 0) return 1;
    _NE_Guide_Status_t gs{};
    GetNaviStatus(&gs);
    _NE_Locate_Mode_Enum mode = NE_LocateMode_None;
    GetLocateMode(mode);
    _NE_GPS_Result_t fix;
    _Match_Result_t match;
    {
        CNLocked lock(m_curPosMutex);
        fix = m_lastFix;
        match = m_lastMatch;
    }
    if (mode == NE_LocateMode_RealGPS && fix.fix.sourceKind == 2) {
        _NE_GPS_Result_t substitute{};
        {
            CNLocked lock(m_routeInfoMutex);
            substitute.fix.pos = m_routeStartNode.pos;
        }
        _Match_Result_t none{};
        GenerateVehicleRefreshMessage(this, static_cast<_NE_Guide_Status_Enum>(gs.status), substitute, none);
    } else {
        GenerateVehicleRefreshMessage(this, static_cast<_NE_Guide_Status_Enum>(gs.status), fix, match);
    }
    return 1;
}

// --- engine thread ---------------------------------------------------------------

int CNaviEngineControl::CheckGPSData(const _NE_GPS_Result_t& last, const _Match_Result_t& lastMatch,
                                     WalkCount& count, const _NE_GPS_Result_t& fix) {
    if (last.fix.tick == 0) return 1;
    const unsigned elapsed = (fix.fix.tick - last.fix.tick) / 1000u;
    const bool good = fix.fix.accuracy < 55.0f;
    const int type = m_naviType.load();
    double speed;
    if (elapsed >= 1) {
        speed = CGeoMath::Geo_DescartesDistance(last.fix.pos, fix.fix.pos) / elapsed;
        if (!good) return speed < SingleLimit(type) ? 1 : 0;
        if (elapsed <= 3 && speed > ShortLimit(type)) return 0;
    } else {
        if (!good) return 0;
        return 1;
    }
    if (type == 0 && lastMatch.pos.routeDistance <= 150 && elapsed <= 5) {
        _NE_TrackResult_t trip{};
        count.GetTrackResult(trip);
        if (trip.distance <= 150 && speed >= 2.8) return 0;
    }
    return 1;
}

void CNaviEngineControl::AddOriginalGPSTrackPoint(const _NE_GPS_Result_t& fix, const _Match_Result_t& r) {
    if (!m_trackRecord) return;
    GPS_Pos_AddInfo info{};
    _NE_Sensor_Info_t sensor;
    {
        CNLocked lock(m_settingMutex);
        sensor = m_lastSensor;
    }
    const float* words = reinterpret_cast<const float*>(&sensor);
    info.heading = words[1] > 0.0f ? words[1] : words[0];
    info.extraValue1 = fix.fix.sourceWords[0];
    info.planTime = m_planResultWord;
    m_planResultWord = 0;
    info.yaw = r.status == 3 ? 1 : 0;
    info.matchValue = r.pos.turnKind;
    if (r.pos.stepEndDistance > r.pos.routeDistance)
        info.matchDistance = static_cast<int32_t>(r.pos.stepEndDistance - r.pos.routeDistance);
    if (r.status != 0 || IsPointValid(r.pos.matchedPos)) {
        info.matchedX = r.pos.matchedPos.x;
        info.matchedY = r.pos.matchedPos.y;
    } else {
        info.matchedX = fix.fix.pos.x;
        info.matchedY = fix.fix.pos.y;
    }
    const int mode = m_naviMode.load();
    info.naviMode = mode;
    info.matchStatus = r.status;
    if ((mode == 0 || mode == 3) && m_mapMatch.IsFreeStatus(r)) info.matchStatus = 5;
    info.clientAddDist = r.clientBroadcastDist;
    info.serverAddDist = r.serverBroadcastDist;
    m_trackRecord->AddOriginalGPSTrackPoint(fix.fix, info);
}

void CNaviEngineControl::HandleWayPointsPassed(CNaviEngineControl* engine, const _Match_Result_t& r) {
    engine->m_routePlan.JudgWaypointsPassed(r.pos.routeDistance);
}

int CNaviEngineControl::HasUnPassedWayPoints(CNaviEngineControl* engine, const _Match_Result_t&) {
    return engine ? engine->m_routePlan.HasUnPassedWayPoints() : 0;
}

void CNaviEngineControl::CalcDestRemainTime(CNaviEngineControl* engine, int dist, int& seconds) {
    const int type = engine->m_naviType.load();
    float def = 0.94f;
    if (type == 1) def = 2.91f;
    if (type == 2) def = 3.96f;
    _NE_TravelData_t travel{};
    engine->m_walkCount.GetTravelData(travel);
    const float speed = travel.avgSpeed >= def ? travel.avgSpeed : def;
    seconds = static_cast<int>(static_cast<float>(dist) / speed);
}

void CNaviEngineControl::JudgeTrackmatchStatus(CNaviEngineControl* engine, _NE_Guide_Status_Enum& status) {
    _NE_Locate_Mode_Enum mode = NE_LocateMode_None;
    engine->m_geoLocation.GetLocateMode(mode);
    if (mode == NE_LocateMode_RealGPS || mode == NE_LocateMode_Off)
        status = NE_GuideStatus_Real;
    else if (mode == NE_LocateMode_Simulated)
        status = NE_GuideStatus_Simulated;
    else
        status = NE_GuideStatus_NotGuiding;
}

int CNaviEngineControl::BuildCurVehicleInfo(CNaviEngineControl* engine, const _NE_GPS_Result_t& fix,
                                            const _Match_Result_t& r) {
    CNLocked lock(engine->m_curPosMutex);
    _NE_CurPosInfo_t& c = engine->m_curPosInfo;
    const bool on = r.status == 4;
    c.fixDirection = fix.fix.course;
    c.fixSpeed = fix.fix.speed;
    c.fixPos = fix.fix.pos;
    c.matchedDirection = on ? r.pos.roadDirection : r.pos.direction;
    c.matchedSpeed = on ? r.pos.roadSpeed : r.pos.speed;
    c.matchedPos = on ? r.pos.matchedPos : r.pos.fixPos;
    if (on) NE_CopyWideText(c.roadName, 64, r.pos.roadName);
    c.onRoute = on ? 1 : 0;
    c.routeDist = on ? r.pos.routeDistance : 0;
    return 1;
}

void CNaviEngineControl::BuildCurCorrectDirection(CNaviEngineControl* engine, const _NE_GPS_Result_t& fix,
                                                  const _Match_Result_t& r, int flag) {
    int direction = -1;
    int target = 0;
    _NE_Pos_t targetPos{};
    _NE_Guide_Status_Enum s = NE_GuideStatus_None;
    _NE_Guide_SubStatus_Enum u = NE_GuideSubStatus_None;
    engine->m_routeGuide.GetNaviStatus(s, u);
    CRoute* route = engine->m_route;
    if (s == NE_GuideStatus_NotGuiding) {
        if (route) {
            direction = static_cast<int>(CGeoMath::Geo_VectorAngle(fix.fix.pos, route->GetEndNode().pos));
        }
    } else if (route && route->IsValid()) {
        _Route_ShapeID_t sid{};
        switch (r.status) {
            case 0: {
                target = 1;
                route->GetFirstShape2(sid, targetPos);
                const _NE_Pos_t from = flag != 0 ? r.pos.fixPos : route->GetStartNode().pos;
                direction = static_cast<int>(CGeoMath::Geo_VectorAngle(from, targetPos));
                break;
            }
            case 4:
                if (engine->m_neConfig.m_guide.m_endDist > route->GetLength() - r.pos.routeDistance)
                    direction = static_cast<int>(CGeoMath::Geo_VectorAngle(r.pos.fixPos, route->GetEndNode().pos));
                else
                    direction = static_cast<int>(r.pos.roadDirection);
                if (engine->m_naviMode.load() == 0 && engine->m_mapMatch.IsFreeStatus(r)) {
                    target = 1;
                    targetPos = r.pos.matchedPos;
                }
                break;
            case 1:
            case 2: {
                CVArray<_NE_Pos_t> ahead;
                route->GetNextBatchShapeByDist(r.pos.shapeId, 150.0, ahead);
                int n = ahead.GetSize() < kShapeWindow ? ahead.GetSize() : kShapeWindow;
                target = 1;
                targetPos = r.pos.matchedPos;
                if (engine->m_shapeWindow && n > 0) {
                    std::memset(engine->m_shapeWindow, 0, sizeof(_NE_Pos_t) * kShapeWindow);
                    for (int i = 0; i < n; ++i) engine->m_shapeWindow[i] = ahead[i];
                    engine->m_shapeWindow[0] = r.pos.matchedPos;
                    _NE_Pos_t foot{};
                    double minDist = 0.0;
                    double along = 0.0;
                    double fromVertex = 0.0;
                    int seg = 0;
                    if (CGeoMath::Geo_PointToPolylineDist(r.pos.fixPos, engine->m_shapeWindow, n, foot, minDist, seg,
                                                          along, fromVertex) != 0 &&
                        CGeoMath::Geo_SphereDistance(foot, r.pos.fixPos) <= 100.0) {
                        targetPos = foot;
                    }
                }
                if (route->GetOnceMatchOnRouteFlag() != kOnceMatched) route->GetFirstShape2(sid, targetPos);
                direction = static_cast<int>(CGeoMath::Geo_VectorAngle(r.pos.fixPos, targetPos));
                if (engine->m_naviMode.load() == 0 && r.status == 2) direction = static_cast<int>(r.pos.roadDirection);
                break;
            }
            default:
                break;
        }
    }
    SetCorrectDirection(engine, direction, target, targetPos);
}

void CNaviEngineControl::HandleGeoLocationeMessage(CNaviEngineControl* engine, const _NE_GPS_Result_t& fix) {
    CNaviEngineControl* e = engine;
    auto finish = [e, &fix]() {
        if (e->IsTrackRecordValid()) e->AddOriginalGPSTrackPoint(fix, e->m_lastMatch);
    };
    if (std::memcmp(&fix, &e->m_lastFix, sizeof(fix)) == 0) return;
    if (!std::isfinite(fix.fix.pos.x) || !std::isfinite(fix.fix.pos.y)) {
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "walk engine: located fix without a finite position dropped");
        return;
    }
    const int kept = e->CheckGPSData(e->m_lastFix, e->m_lastMatch, e->m_walkCount, fix);
    _Match_Result_t last = e->m_lastMatch;
    last.clientBroadcastDist = -1;
    last.serverBroadcastDist = -1;
    SetLastLocation(e, e->m_lastFix, last);
    if (!kept) {
        finish();
        return;
    }
    if (e->m_naviScene.load() == 1) {
        if (HasIndoorPlace(fix.fix)) {
            e->m_indoorSkip = 0;
        } else if (e->m_indoorSkip <= kIndoorSkipLimit) {
            ++e->m_indoorSkip;
            return;
        }
    } else {
        e->m_indoorSkip = 0;
    }
    SetLastLocation(e, fix, e->m_lastMatch);
    if (!(fix.changeFlags & kPositionChanged) || fix.fixState == 0 || fix.fix.pos.x == 0.0 || fix.fix.pos.y == 0.0) return;

    _NE_RouteNode_t orig{};
    e->m_routePlan.GetOrigNode(orig);
    const _NE_RouteNode_t zero{};
    if (std::memcmp(&orig, &zero, sizeof(orig)) == 0 && IsPointValid(fix.fix.pos)) {
        _NE_RouteNode_t node{};
        node.type = 1;
        node.pos = fix.fix.pos;
        GenerateStartUpdateMessage(e, node);
        e->m_routePlan.SetOrigNode(node);
    }
    const int type = e->m_naviType.load();
    if (type == 2) {
        _NE_Speed_MessageContent_t speed{};
        e->m_walkCount.GetSpeedInfo(speed);
        GenerateEBicycleSpeedingSpeakMessage(e, speed.curSpeed);
    }

    _NE_Guide_Status_Enum s = NE_GuideStatus_None;
    _NE_Guide_SubStatus_Enum u = NE_GuideSubStatus_None;
    e->m_routeGuide.GetNaviStatus(s, u);
    if (s != NE_GuideStatus_None && s != NE_GuideStatus_NotGuiding) {
        _Match_Result_t match{};
        e->m_mapMatch.SetYAWSwitchByHMM(e->m_yawByHmm.load());
        {
            CVString vd;
            {
                CNLocked lock(e->m_settingMutex);
                vd = e->m_vdJson;
            }
            e->m_mapMatch.SetVdJsonString(vd);
        }
        e->m_mapMatch.FetchMatchResult(fix, match);
        std::memcpy(match.pos.building, fix.fix.building, sizeof(match.pos.building));
        std::memcpy(match.pos.floor, fix.fix.floor, sizeof(match.pos.floor));
        if (s == NE_GuideStatus_IndoorSwitch) {
            e->m_matchRoad.store(1);
        } else {
            e->m_matchRoad.store(0);
            match.pos.fixPos = fix.fix.pos;
            match.pos.speed = fix.fix.speed;
            match.pos.direction = fix.fix.course;
        }
        GenerateMatchRouteInfoMessage(e, match);

        const int lastStatus = e->m_lastMatch.status;
        if (e->m_guidePaused.load()) {
            e->m_walkCount.setMatchRouteFlag(match.status == 1 || match.status == 4 ? 1 : 0);
        } else {
            HandleWayPointsPassed(e, match);
            HandleMatchResult(e, match);
            bool guide = true;
            if (type != 0) {
                if (s == NE_GuideStatus_IndoorSwitch) guide = false;
            } else {
                CRoute* route = e->m_route;
                if (!route || !route->IsValid()) return;
                if (match.arrival == 1 || match.arrival == 2) {
                    if (s == NE_GuideStatus_Real || s == NE_GuideStatus_Simulated) {
                        if (match.arrival == 2) {
                            GenerateIndoorToOutdoorSpeakMessage(e);
                            GenerateIndoorToOutdoorSimpleMapMessage(e);
                        } else {
                            GenerateOutdoorToIndoorSpeakMessage(e);
                            GenerateOutdoorToIndoorSimpleMapMessage(e);
                        }
                    }
                    if (s != NE_GuideStatus_IndoorSwitch) {
                        e->m_routeGuide.RemoveAllDeqActions();
                        e->m_routeGuide.SetNaviStatus(NE_GuideStatus_IndoorSwitch, NE_GuideSubStatus_None);
                        s = NE_GuideStatus_IndoorSwitch;
                        _RouteID_t id{};
                        id.routeKind = match.pos.shapeId.routeKind;
                        id.routeIdx = match.pos.shapeId.routeIdx;
                        route->SetPassedById(id, 1);
                    }
                }
                if (s == NE_GuideStatus_IndoorSwitch) {
                    _NE_Guide_Status_Enum next = s;
                    JudgeTrackmatchStatus(e, next);
                    if (next == NE_GuideStatus_Real || next == NE_GuideStatus_Simulated) {
                        GenerateNaviStateChangeMessage(e);
                        e->m_routeGuide.GetNaviStatus(s, u);
                        e->m_routeGuide.SetNaviStatus(next, u);
                        e->SetNaviScene(static_cast<_NE_NaviScene_Enum>(e->m_lastMatch.pos.indoor ? 1 : 0));
                        match.pos.reinitMark = 1;
                        e->m_mapMatch.Init(&e->m_neConfig.m_mapMatch);
                        GenerateNaviStateChangeMessage(e);
                    }
                }
            }
            if (guide) {
                if (!e->m_mapMatch.IsMatchFerryStatus(match)) HandleYaw(e, match);
                HandleOnRouteGuide(e, match);
            }
        }
        if (type != 0 && (lastStatus == 2 || lastStatus == 3) && (match.status == 1 || match.status == 4))
            GenerateHideSimpleMapMessage(e);
        SetLastLocation(e, fix, match);
    }

    e->m_routeGuide.GetNaviStatus(s, u);
    GenerateVehicleRefreshMessage(e, s, fix, e->m_lastMatch);

    if (e->m_lastMatch.arrival == 3 && !e->m_arriveHandled) {
        e->m_arriveHandled = 1;
        e->m_walkCount.StopWalkRecord();
        e->m_routeGuide.GetNaviStatus(s, u);
        const _NE_Guide_Status_Enum arrivedIn = s;
        CRoute* route = e->m_route;
        if (arrivedIn == NE_GuideStatus_Simulated) {
            e->StopGeoLocationAndWait(kArrivalIdleMs);
            if (!route || !route->IsValid()) return;
            e->m_routeGuide.SetRouteResult(route);
            SetPanoramaRoute(e, route);
        }
        e->m_routeGuide.SetNaviStatus(NE_GuideStatus_NotGuiding, NE_GuideSubStatus_None);
        GenerateNaviStateChangeMessage(e);
        if (!e->m_guidePaused.load() && route) {
            const bool final = route->IsFinalRoute() != 0;
            if (arrivedIn == NE_GuideStatus_Simulated) {
                if (final)
                    GenerateDestArriveSpeakMessage(e, 1);
                else
                    GenerateIndoorDestArriveSpeakMessage(e, 0);
            } else if (arrivedIn == NE_GuideStatus_Real) {
                if (final)
                    GenerateDestArriveSpeakMessage(e, 0);
                else
                    GenerateIndoorDestArriveSpeakMessage(e, 0);
            }
        }
    }

    int targetBefore;
    {
        CNLocked lock(e->m_curPosMutex);
        targetBefore = e->m_directionTarget;
    }
    BuildCurVehicleInfo(e, fix, e->m_lastMatch);
    BuildCurCorrectDirection(e, fix, e->m_lastMatch, 0);
    int targetAfter;
    {
        CNLocked lock(e->m_curPosMutex);
        targetAfter = e->m_directionTarget;
    }
    if (e->m_naviMode.load() == 1 && targetAfter != targetBefore) {
        e->m_routeGuide.GetNaviStatus(s, u);
        GenerateVehicleRefreshMessage(e, s, fix, e->m_lastMatch);
    }
    GenerateDestArriveSimpleMapAndRemainDistTimeMessage(e);
    finish();
}

void CNaviEngineControl::HandleMatchResult(CNaviEngineControl* engine, const _Match_Result_t& r) {
    const _Match_Result_t& p = engine->m_lastMatch;
    if (std::memcmp(&r, &p, sizeof(r)) == 0) return;
    CRoute* route = engine->m_route;
    if (engine->m_onceMatched != kOnceMatched && route && route->IsValid())
        engine->m_onceMatched = route->GetOnceMatchOnRouteFlag();
    if (r.status == p.status && r.arrival == p.arrival) return;
    _NE_Guide_Status_Enum s = NE_GuideStatus_None;
    _NE_Guide_SubStatus_Enum u = NE_GuideSubStatus_None;
    engine->m_routeGuide.GetNaviStatus(s, u);
    int n = u;
    bool toMessage = false;
    if (r.arrival == p.arrival) {
        if (r.status == 3) {
            n = 3;
            toMessage = true;
        }
    } else {
        if (r.arrival == 3) n = 7;
        if (r.arrival == 2) n = 6;
        if (r.arrival == 1) n = 5;
    }
    if (!toMessage) {
        if (r.status != p.status && r.status == 2) {
            engine->m_routeGuide.SetNaviStatus(s, NE_GuideSubStatus_OnRoute);
            n = 2;
            if (!(route && route->GetOnceMatchOnRouteFlag() == kOnceMatched)) return;
        }
        if (r.status == 4 && r.status != p.status) GenerateOnRouteMessage(engine);
    }
    if (n != u && n != 2) {
        engine->m_routeGuide.SetNaviStatus(s, static_cast<_NE_Guide_SubStatus_Enum>(n));
        GenerateNaviStateChangeMessage(engine);
    }
}

void CNaviEngineControl::HandleYaw(CNaviEngineControl* engine, const _Match_Result_t& r) {
    CRoute* route = engine->m_route;
    if (r.status != 3 || r.arrival == 3 || !route) return;
    if (route->IsValid()) {
        _NE_Pos_t cross{};
        unsigned time = 0;
        route->GetLastNearCrossPosAndTime(r.pos.routeDistance, cross, time);
        const unsigned now = V_GetTickCountEx();
        if (time != 0 && static_cast<int>(now - time) >= 0) engine->m_crossTime = now - time;
        engine->m_crossDist = static_cast<unsigned>(CGeoMath::Geo_SphereDistance(cross, r.pos.fixPos));
    }
    engine->m_routeGuide.SetNaviStatus(NE_GuideStatus_NotGuiding, NE_GuideSubStatus_OffRoute);
    GenerateNaviStateChangeMessage(engine);
    if (engine->m_reRouteCount.load() >= kMaxReRoutes) return;
    if (r.yawByHmm)
        ReRoute(engine, engine->m_lastFix, 1);
    else
        ReRoute(engine, engine->m_lastFix);
}

void CNaviEngineControl::HandleOnRouteGuide(CNaviEngineControl* engine, _Match_Result_t& r) {
    if (r.status != 1 && r.status != 2 && r.status != 4) {
        engine->m_walkCount.setMatchRouteFlag(0);
        return;
    }
    CRoute* route = engine->m_route;
    if (!route || !route->IsValid()) return;
    engine->m_routeGuide.SetStartFacePoiBuildTime(engine->m_startFacePoiTime);
    engine->m_walkCount.setMatchRouteFlag(1);
    engine->m_routeGuide.SetMapMatchResult(&r);
    SendOutMessage(engine, r);
}

void CNaviEngineControl::SendOutMessage(CNaviEngineControl* engine, _Match_Result_t& r) {
    CRGEvents* events = nullptr;
    engine->m_routeGuide.PopupCurActions(&events);
    if (!events) return;
    while (CRGEvent* event = events->PopEvent()) {
        GenerateSpeakMessage(engine, event, r);
        GenerateSimpleMapMessage(engine, event);
        GeneratePanoMapMessage(engine, event);
        GenerateHighLightPOIMessage(engine, event);
        GenerateDestRemainDistTimeMessage(engine, event);
        NDelete(event);
    }
}

void CNaviEngineControl::HandleGPSStateChange(CNaviEngineControl* engine, _NC_GPSStateChange_Message_t msg) {
    if (msg.gpsState == 3) {
        GenerateGPSStateChangeMessage(engine, msg.dataReceived, 0);
        const unsigned now = V_GetTickCountEx();
        if (!engine->m_weakVoiceSpoken || now - engine->m_weakVoiceTick > kWeakVoiceMs) {
            GenerateGPSStatusSpeakMessage(engine, 0);
            engine->m_weakVoiceSpoken = 1;
            engine->m_weakVoiceTick = now;
        }
    } else if (msg.gpsState == 1 || msg.gpsState == 2) {
        GenerateGPSStateChangeMessage(engine, msg.dataReceived, 1);
    }
}

}  // namespace walk_navi
