// Play-sound out-messages: the director's speak events and the engine's own
// prompts, composed as voice code strings and expanded by the phrase table.
#include <cstring>
#include <initializer_list>

#include "app/walk/guidance/navi_control/walk_naviengine_control.h"
#include "app/walk/guidance/navi_control/walk_naviengine_guide_text.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_geomath.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VTime.h"

namespace walk_navi {

namespace {

constexpr unsigned kReRouteVoiceSecs = 30;
constexpr float kEBikeSpeedLimit = 11.1f;  // m/s, about 40 km/h
constexpr unsigned kOverSpeedSecs = 2;
constexpr unsigned kSpeedingVoiceSecs = 179;
constexpr int kCloudGuideNearDist = 30;

void Code(CVString& s, _RG_VoiceCode_Enum c) { CRGVCContainer::ConnectVoiceCode(s, c); }

CVString Codes(std::initializer_list<_RG_VoiceCode_Enum> codes) {
    CVString s;
    for (_RG_VoiceCode_Enum c : codes) Code(s, c);
    return s;
}

bool IsReplanFailure(int code) {
    const unsigned c = static_cast<unsigned>(code);
    if (c >= 1 && c <= 6) return true;
    switch (c) {
        case 0x01000000u:
        case 0x10000000u:
        case 0x30000000u:
        case 0x80000001u:
        case 0x80000006u:
        case 0x80000007u:
        case 0x80000008u:
            return true;
        default:
            return false;
    }
}

}  // namespace

void CNaviEngineControl::PostPrompt(CNaviEngineControl* engine, const PromptFields& f, const CVString& codes) {
    _NE_OutMessage_t msg{};
    msg.type = NE_OutMessage_PlaySound;
    _NE_PlaySound_MessageContent_t& c = msg.content.playSound;
    c.playType = f.playType;
    c.maneuverKind = f.maneuverKind;
    c.notifyNPC = f.notifyNPC;
    c.soundMode = engine->m_config.soundMode;
    c.pos = f.atFix ? engine->m_lastMatch.pos.fixPos : engine->m_lastMatch.pos.matchedPos;
    c.soundLevel = f.soundLevel;
    c.routeDist = static_cast<int>(engine->m_lastMatch.pos.routeDistance);
    c.created = V_GetTickCountEx();
    if (!codes.IsEmpty()) {
        unsigned short* text = nullptr;
        unsigned length = 0;
        // A failed expansion leaves the message without text.
        if (engine->m_voiceTable.GetVoice(engine->m_config.soundMode, codes, &text, &length) == 1 && text) {
            c.text = text;
            c.textLength = length;
        }
    }
    AppendOutMessage(engine, msg);
}

void CNaviEngineControl::GenerateSpeakMessage(CNaviEngineControl* engine, CRGEvent* event, _Match_Result_t& r) {
    if (!engine || !event || event->GetRGEventKind() != RG_Event_Speak) return;
    CRGSpeakContent speak;
    event->GetSpeakContent(speak);
    _NE_OutMessage_t msg{};
    msg.type = NE_OutMessage_PlaySound;
    _NE_PlaySound_MessageContent_t& c = msg.content.playSound;
    c.playType = 9;
    c.maneuverKind = event->GetManeuverKind();
    c.notifyNPC = event->GetNotifyNPC();
    c.soundMode = speak.soundMode;
    c.pos = speak.pos;
    c.soundLevel = event->GetSoundLevel();
    c.routeDist = speak.actionDist;
    c.guidePointDist = speak.gpDist;
    c.created = V_GetTickCountEx();
    c.vibrate = speak.vibrate;
    if (speak.voiceBuffer && speak.voiceLength >= 2) {
        const unsigned bytes = speak.voiceLength & ~1u;
        c.text = static_cast<unsigned short*>(NMalloc(bytes, __FILE__, __LINE__));
        if (!c.text) {
            _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "walk engine: speak text of %u bytes dropped, no memory",
                                  speak.voiceLength);
            return;
        }
        std::memcpy(c.text, speak.voiceBuffer, bytes);
        c.textLength = speak.voiceLength / 2;
    }
    r.clientBroadcastDist = event->GetClientBroadcastPointAddDist();
    r.serverBroadcastDist = event->GetServerBroadcastPointAddDist();
    engine->m_guideMessageSent.store(1);
    AppendOutMessage(engine, msg);
}

// --- start ---------------------------------------------------------------

int CNaviEngineControl::StartDistance(CNaviEngineControl* engine) {
    _NE_GPS_Result_t located{};
    located.fixState = 1;
    {
        CNLocked lock(engine->m_curPosMutex);
        located.fix = engine->m_lastManualFix;
    }
    _Match_Pos_t pos{};
    engine->m_mapMatch.FetchMatchPos(located, pos);
    CRoute* route = engine->m_route;
    _Route_ShapeID_t first{};
    _NE_Pos_t start{};
    if (!route || route->GetFirstShape(first, start) != 1) return 0;
    const _NE_Pos_t& from = IsPointValid(pos.fixPos) ? pos.fixPos : located.fix.pos;
    if (!IsPointValid(from)) return 0;
    return static_cast<int>(CGeoMath::Geo_EarthDistance(from, start));
}

void CNaviEngineControl::BuildStartInfoVoice(CNaviEngineControl* engine, int a, CVString& text) {
    _RG_GP_Start_Info_t start{};
    if (engine->m_routeGuide.GetStartInfo(start) != 1) return;
    const int dist = StartDistance(engine);
    CNaviEngineGuideText::BuildGuideStartVoiceText(a, static_cast<_NE_NaviType_Enum>(engine->m_naviType.load()), dist,
                                                   start, text);
}

void CNaviEngineControl::BuildCloudStartInfoVoice(CNaviEngineControl* engine, int, CVString& text) {
    _RG_GP_Start_Info_t start{};
    if (engine->m_routeGuide.GetStartInfo(start) != 1 || !engine->m_route) return;
    RouteGuideInfo guide;
    if (StartDistance(engine) >= kCloudGuideNearDist)
        engine->m_route->GetRouteGuideInfoMoreThan30m(guide);
    else
        engine->m_route->GetRouteGuideInfoLessThan30m(guide);
    if (guide.kind != 0 && !guide.text.IsEmpty()) CRGVCContainer::ConnectSpecialStr(text, guide.text);
}

void CNaviEngineControl::BuildStartVoice(CNaviEngineControl* engine, int a, CVString& text) {
    const int type = engine->m_naviType.load();
    if (type == NE_NaviType_Cycle || type == NE_NaviType_EBike) {
        BuildStartInfoVoice(engine, a, text);
        return;
    }
    if (type != NE_NaviType_Walk) return;
    CRoute* route = engine->m_route;
    if (route && route->HasOpeningAndEndArrivedRouteGuideInfo()) {
        BuildCloudStartInfoVoice(engine, a, text);
        return;
    }
    CVString face;
    if (engine->m_routeGuide.BuildStartFacePoiVoiceNoGPS(face) == 1) {
        text += face;
        engine->m_startFacePoiTime = V_GetTickCountEx();
        if (route && route->GetPassTime() != 0 && static_cast<unsigned>(route->GetLength()) != 0)
            CNaviEngineGuideText::BuildRoutePassedTimeAndLengthVoiceText(
                route->GetPassTime(), static_cast<unsigned>(route->GetLength()), text);
        return;
    }
    BuildStartInfoVoice(engine, a, text);
}

void CNaviEngineControl::GenerateGuideStartSpeakMessage(CNaviEngineControl* engine, int a) {
    if (!engine || engine->m_supportIndoor.load()) return;
    CVString codes;
    BuildStartVoice(engine, a, codes);
    PostPrompt(engine, PromptFields{1, 1}, codes);
}

// --- arrival and end -------------------------------------------------------

namespace {

// {info}[26] when the route has building information for its destination.
void ConnectBuildInfo(const CRoute* route, CVString& text) {
    CVString info;
    if (route && route->GetDestIndoorVoiceForBuildInfo(info) == 1 && !info.IsEmpty()) {
        CRGVCContainer::ConnectSpecialStr(text, info);
        Code(text, RG_VC_Comma);
    }
}

// The end of an arrival text when guidance ran on real positions.
void ConnectRealEnd(int naviType, const CRoute* route, CVString& text) {
    if (naviType == NE_NaviType_Cycle || naviType == NE_NaviType_EBike) {
        Code(text, RG_VC_CycleEnd);
    } else if (naviType == NE_NaviType_Walk) {
        ConnectBuildInfo(route, text);
        Code(text, RG_VC_WalkEnd);
    } else {
        Code(text, RG_VC_TripEnd);
    }
}

}  // namespace

void CNaviEngineControl::GenerateDestVoiceString(CNaviEngineControl* engine, int simulated, CVString& text) {
    const CRoute* route = engine->m_route;
    Code(text, RG_VC_You);
    Code(text, RG_VC_Already);
    CVString name;
    _Route_Dest_Dir_Enum side = Route_Dest_Dir_None;
    if (route) route->GetEndInfo(name, side);
    CRGVCContainer::ConnectDestVoiceStr(text, name.GetCStr(), side);
    Code(text, RG_VC_Comma);
    if (simulated) {
        // Building information only when walking, as for the door text.
        if (engine->m_naviType.load() == NE_NaviType_Walk) ConnectBuildInfo(route, text);
        Code(text, RG_VC_SimEnd);
    } else {
        ConnectRealEnd(engine->m_naviType.load(), route, text);
    }
    Code(text, RG_VC_FullStop);
}

void CNaviEngineControl::GenerateDestIndoorDoorVoiceString(CNaviEngineControl* engine, int simulated,
                                                           const CVString& doorName, CVString& text) {
    const CRoute* route = engine->m_route;
    CRGVCContainer::ConnectDestIndoorDoorVoiceStr(text, doorName);
    if (simulated) {
        if (engine->m_naviType.load() == NE_NaviType_Walk) ConnectBuildInfo(route, text);
        Code(text, RG_VC_SimEnd);
    } else {
        ConnectRealEnd(engine->m_naviType.load(), route, text);
    }
    Code(text, RG_VC_FullStop);
}

void CNaviEngineControl::GenerateDestArriveSpeakMessage(CNaviEngineControl* engine, int simulated) {
    if (!engine) return;
    CRoute* route = engine->m_route;
    CVString endName;
    _Route_Dest_Dir_Enum side = Route_Dest_Dir_None;
    if (!route || route->GetEndInfo(endName, side) != 1 || side == 0) return;
    CVString codes;
    if (route->DestIsIndoorDoor()) {
        _NE_ConnectedPoi_t poi{};
        if (route->GetDestIndoorConnnetedPoi(poi) == 1 && poi.type == kConnectedPoiDoor) {
            unsigned short name[65];
            NE_CopyWideText(name, 65, poi.name);
            GenerateDestIndoorDoorVoiceString(engine, simulated, CVString(name), codes);
        }
    } else {
        GenerateDestVoiceString(engine, simulated, codes);
    }
    if (engine->m_naviType.load() == NE_NaviType_Walk && route->HasOpeningAndEndArrivedRouteGuideInfo()) {
        RouteGuideInfo guide;
        route->GetRouteGuideInfoEndArrived(guide);
        codes.Empty();
        CRGVCContainer::ConnectSpecialStr(codes, guide.text);
    }
    PostPrompt(engine, PromptFields{2, 33}, codes);
}

void CNaviEngineControl::GenerateGuideStopSpeakMessage(CNaviEngineControl* engine, int simulated) {
    if (!engine) return;
    CVString codes;
    const int type = engine->m_naviType.load();
    if (simulated)
        Code(codes, RG_VC_SimEnd);
    else if (type == NE_NaviType_Cycle || type == NE_NaviType_EBike)
        Code(codes, RG_VC_CycleEnd);
    else if (type == NE_NaviType_Walk)
        Code(codes, RG_VC_WalkEnd);
    else
        Code(codes, RG_VC_TripEnd);
    Code(codes, RG_VC_FullStop);
    PromptFields f{2, 0};
    f.soundLevel = 99;
    PostPrompt(engine, f, codes);
}

void CNaviEngineControl::GenerateIndoorDestArriveSpeakMessage(CNaviEngineControl* engine, int simulated) {
    if (engine)
        PostPrompt(engine, PromptFields{2, 64}, Codes({simulated ? RG_VC_SimEnd : RG_VC_IndoorEnd, RG_VC_FullStop}));
}

// --- route changes -----------------------------------------------------------

void CNaviEngineControl::GenerateFarawayRouteSpeakMessage(CNaviEngineControl* engine) {
    if (engine) PostPrompt(engine, PromptFields{3, 0}, Codes({RG_VC_LeftRoute, RG_VC_FullStop}));
}

void CNaviEngineControl::GenerateReRouteSuccessSpeakMessage(CNaviEngineControl* engine, const _NE_RoutePlan_Result_t&) {
    if (!engine) return;
    const unsigned now = V_GetTimeSecs();
    if (engine->m_reRouteVoiceSecs != 0 && now - engine->m_reRouteVoiceSecs < kReRouteVoiceSecs) return;
    engine->m_reRouteVoiceSecs = now;
    PromptFields f{4, 0};
    f.notifyNPC = 0;
    PostPrompt(engine, f, Codes({RG_VC_LeftRoute, RG_VC_Comma, RG_VC_Replanned, RG_VC_FullStop}));
}

void CNaviEngineControl::GenerateRoutePlanResultSpeakMessage(CNaviEngineControl* engine,
                                                             const _NE_RoutePlan_Result_t& result) {
    if (!engine || result.rerouteFlag == 0) return;
    CVString codes;
    if (result.result == 0)
        Code(codes, RG_VC_Replanned);
    else if (IsReplanFailure(result.result))
        Code(codes, RG_VC_ReplanFailed);
    else
        return;
    Code(codes, RG_VC_FullStop);
    PostPrompt(engine, PromptFields{4, 0}, codes);
}

void CNaviEngineControl::GenerateYawSpeakMessage(CNaviEngineControl* engine) {
    if (!engine) return;
    PromptFields f{6, 0, 0};
    f.atFix = true;
    PostPrompt(engine, f, Codes({RG_VC_Chime, RG_VC_FullStop}));
}

// --- GPS and speed -----------------------------------------------------------

void CNaviEngineControl::GenerateGPSStatusSpeakMessage(CNaviEngineControl* engine, int normal) {
    if (!engine) return;
    _NE_Guide_Status_Enum status = NE_GuideStatus_None;
    _NE_Guide_SubStatus_Enum sub = NE_GuideSubStatus_None;
    engine->m_routeGuide.GetNaviStatus(status, sub);
    if (status != NE_GuideStatus_Real) return;
    PostPrompt(engine, PromptFields{normal ? 7 : 8, 0},
               Codes({normal ? RG_VC_GpsNormal : RG_VC_GpsWeak, RG_VC_FullStop}));
}

void CNaviEngineControl::GenerateSpeedingSpeakMessage(CNaviEngineControl* engine) {
    if (!engine) return;
    PromptFields f{9, 0, 0};
    f.atFix = true;
    PostPrompt(engine, f, Codes({RG_VC_TooFast, RG_VC_FullStop}));
}

void CNaviEngineControl::GenerateEBicycleSpeedingSpeakMessage(CNaviEngineControl* engine, float speed) {
    if (!engine) return;
    if (!(speed > kEBikeSpeedLimit)) {
        engine->m_overSpeedStartSecs = 0;
        return;
    }
    const unsigned now = V_GetTimeSecs();
    if (engine->m_overSpeedStartSecs == 0) {
        engine->m_overSpeedStartSecs = now;
        return;
    }
    if (now - engine->m_overSpeedStartSecs <= kOverSpeedSecs) return;
    if (engine->m_speedingVoiceSecs != 0 && now - engine->m_speedingVoiceSecs <= kSpeedingVoiceSecs) return;
    engine->m_speedingVoiceSecs = now;
    GenerateSpeedingSpeakMessage(engine);
    engine->m_overSpeedStartSecs = 0;
}

// --- indoor --------------------------------------------------------------------

void CNaviEngineControl::GenerateIndoorSpeakMessage(CNaviEngineControl* engine, _NE_PlaySound_Type_Enum type,
                                                    _RG_VoiceCode_Enum code, _NE_Maneuver_Kind_Enum maneuver) {
    if (!engine) return;
    PromptFields f{type, maneuver};
    f.atFix = true;
    PostPrompt(engine, f, Codes({code}));
}

void CNaviEngineControl::GenerateOutdoorToIndoorSpeakMessage(CNaviEngineControl* engine) {
    GenerateIndoorSpeakMessage(engine, static_cast<_NE_PlaySound_Type_Enum>(9), RG_VC_WalkCloser,
                               static_cast<_NE_Maneuver_Kind_Enum>(58));
}

void CNaviEngineControl::GenerateIndoorToOutdoorSpeakMessage(CNaviEngineControl* engine) {
    GenerateIndoorSpeakMessage(engine, static_cast<_NE_PlaySound_Type_Enum>(9), RG_VC_IndoorToOutdoor,
                               static_cast<_NE_Maneuver_Kind_Enum>(64));
}

void CNaviEngineControl::GenerateIndoorYawSpeakMessage(CNaviEngineControl* engine) {
    GenerateIndoorSpeakMessage(engine, static_cast<_NE_PlaySound_Type_Enum>(6), RG_VC_OffRouteReplan, NE_Maneuver_None);
}

}  // namespace walk_navi
