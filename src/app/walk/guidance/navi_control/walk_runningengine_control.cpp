#include "app/walk/guidance/navi_control/walk_runningengine_control.h"

#include <cstring>

#include "app/walk/guidance/navi_control/walk_naviengine_if.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VTimer.h"

namespace walk_navi {

namespace {

#define WALK_U16_NAME(...) \
    { __VA_ARGS__, 0 }
const unsigned short kMessageContentName[] = WALK_U16_NAME('R', 'u', 'n', 'n', 'i', 'n', 'g', 'E', 'n', 'g', 'i', 'n', 'e',
                                                           'M', 'e', 's', 's', 'a', 'g', 'e', 'C', 'o', 'n', 't', 'e',
                                                           'n', 't');
const unsigned short kMessageDequeName[] = WALK_U16_NAME('R', 'u', 'n', 'n', 'i', 'n', 'g', 'E', 'n', 'g', 'i', 'n', 'e',
                                                         'M', 'e', 's', 's', 'a', 'g', 'e', 'D', 'e', 'q', 'u', 'e');
const unsigned short kWalkCountName[] = WALK_U16_NAME('W', 'a', 'l', 'k', 'C', 'o', 'u', 'n', 't');
const unsigned short kStarName[] = WALK_U16_NAME('R', 'u', 'n', 'n', 'i', 'n', 'g', 'E', 'n', 'g', 'i', 'n', 'e', 'S',
                                                 't', 'a', 'r');
const unsigned short kTimerName[] = WALK_U16_NAME('R', 'u', 'n', 'n', 'i', 'n', 'g', 'E', 'n', 'g', 'i', 'n', 'e', 'T',
                                                  'i', 'm', 'e', 'r');
#undef WALK_U16_NAME

constexpr int kRunWaitMs = 3500;
constexpr unsigned kLoseGPSMs = 10000;
constexpr unsigned kWeakVoiceIntervalMs = 30000;
constexpr float kMaxAccuracy = 55.0f;
constexpr unsigned kFixStateChanged = 1u;
constexpr int kGPSLocated = 2;
constexpr int kGPSLost = 3;
constexpr int kRunningInfoKind = 2;
constexpr int kVehicleRefreshKind = 4;
constexpr int kPlayTypeRunning = 9;
constexpr int kPlayTypeGPSNormal = 7;
constexpr int kPlayTypeGPSWeak = 8;
constexpr unsigned kTimerIntervalMs = 1000;

// A text as a voice code string of one special token.
CVString SpecialCodes(const CVString& text) {
    CVString codes;
    CRGVCContainer::ConnectSpecialStr(codes, text);
    return codes;
}

}  // namespace

void InitNeRunningConfig(_NE_Running_Config_t& config) {
    config.leading[0] = 3;
    config.leading[1] = 1;
    config.leading[2] = 1;
    config.outMessageCallback = nullptr;
    config.userData = nullptr;
    config.layerUpdate = nullptr;
    config.mapCentre = nullptr;
    config.history = _RE_RunningHistory_t{};
    config.recordName = CVString();
    config.cityId = 0;
}

// --- life cycle ----------------------------------------------------------

CRunningEngineIF* CRunningEngineIF::Create(const _NE_Running_Config_t& config) {
    return NNewInitialised<CRunningEngineControl>(config, __FILE__, __LINE__);
}

void CRunningEngineIF::Release(CRunningEngineIF* engine) {
    NStopAndDelete(static_cast<CRunningEngineControl*>(engine));
}

void CRunningEngineIF::ReleaseMessageContent(_NE_OutMessage_t& msg) {
    // The walking engine's release keeps a vehicle refresh's points; this
    // engine's records own them whatever the refresh kind.
    if (msg.type == NE_OutMessage_MapRefresh) {
        NFree(msg.content.mapRefresh.points);
        msg.content.mapRefresh.points = nullptr;
    }
    CNaviEngineGuidanceIF::ReleaseMessageContent(msg);
}

CRunningEngineControl::CRunningEngineControl() {
    InitNeRunningConfig(m_config);
    std::memset(&m_lastResult, 0, sizeof(m_lastResult));
}

CRunningEngineControl::~CRunningEngineControl() {
    if (m_threadRunning.load()) Stop();
    if (m_timerStarted.load()) StopTimer();
    UnInit();
}

int CRunningEngineControl::Init(const _NE_Running_Config_t& config) {
    int ok = m_store.Create(kMessageContentName);
    ok &= m_queueMutex.Create(kMessageDequeName);
    ok &= m_statMutex.Create(kWalkCountName);
    ok &= m_starMutex.Create(kStarName);
    ok &= m_timerMutex.Create(kTimerName);
    ok &= m_wake.IsValid() & m_started.IsValid() & m_exited.IsValid();
    if (!ok) {
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogError, "running engine: a mutex or an event cannot be made");
        return 0;
    }
    {
        CNLocked lock(m_statMutex);
        m_walkCount.SetNaviType(NE_NaviType_Running);
        m_walkCount.UseSimpleTrack(1);
    }
    m_config = config;
    // Counted from now: without any fix the GPS is lost 10 s after Init.
    m_lastResult.fix.tick = V_GetTickCountEx();
    m_stopped.store(0);
    m_voiceTable.SetResPath(m_neConfig.m_guide.m_resourcePath);
    m_accompanyVoice.Init(config.history);

    if (!CreateThread(&CRunningEngineControl::Run, this, 0, "WalkRunEngine")) {
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogError, "running engine: the thread cannot start");
        return 0;
    }
    m_threadRunning.store(1);
    m_started.Wait(0);
    return 1;
}

void CRunningEngineControl::UnInit() {
    m_store.ReleaseAll();
    m_stopped.store(1);
}

int CRunningEngineControl::Start() {
    // The thread ends for good at Stop.
    if (!m_threadRunning.load()) return 2;
    m_stopped.store(0);
    return 1;
}

int CRunningEngineControl::Stop() {
    m_stopped.store(1);
    if (m_threadRunning.load()) {
        m_wake.SetEvent();
        m_exited.Wait(0);
        Join();
        m_threadRunning.store(0);
    }
    return 1;
}

// --- commands ------------------------------------------------------------

int CRunningEngineControl::PostRunningMessageQueue(const _Running_Message_t& msg) {
    if (m_stopped.load()) {
        // Nothing takes commands after Stop.
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogInfo, "running engine: command %d after stop, not queued", msg.kind);
        return 0;
    }
    int appended;
    {
        CNLocked lock(m_queueMutex);
        if (msg.kind == RE_Kind_Location) {
            while (m_queue.Count() > 0) {
                const _Running_Message_t& front = m_queue.At(0);
                if (front.kind != RE_Kind_Location || (front.location.changeFlags & kFixStateChanged)) break;
                m_queue.DropFront();
            }
        }
        appended = m_queue.PushBack(msg);
    }
    if (!appended) {
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "running engine: command %d dropped, queue cannot grow", msg.kind);
        return 0;
    }
    m_wake.SetEvent();
    return 1;
}

int CRunningEngineControl::PostKind(int kind) {
    _Running_Message_t msg;
    std::memset(&msg, 0, sizeof(msg));
    msg.kind = kind;
    return PostRunningMessageQueue(msg);
}

unsigned int CRunningEngineControl::Run(void* arg) {
    CRunningEngineControl* e = static_cast<CRunningEngineControl*>(arg);
    e->m_started.SetEvent();
    while (!e->m_stopped.load()) {
        e->m_wake.Wait(kRunWaitMs);
        for (;;) {
            _Running_Message_t msg;
            {
                CNLocked lock(e->m_queueMutex);
                if (!e->m_queue.PopFront(msg)) break;
            }
            if (msg.kind != RE_Kind_None) HandleMessage(e, msg);
        }
        _RE_GPSStateChange_Message_t gps{IsLoseGPS(e->m_lastResult.fix) ? kGPSLost : kGPSLocated, 1};
        HandleGPSStateChange(e, gps);
        e->m_passes.fetch_add(1);
    }
    e->m_exited.SetEvent();
    return 1;
}

void CRunningEngineControl::HandleMessage(CRunningEngineControl* e, const _Running_Message_t& msg) {
    switch (msg.kind) {
        case RE_Kind_StartRecord:
            HandleStartRecordMessage(e);
            break;
        case RE_Kind_StopRecord:
            HandleStopRecordMessage(e);
            break;
        case RE_Kind_ResumeRecord:
            HandleResumeRecordMessage(e);
            break;
        case RE_Kind_PauseRecord:
            HandlePauseRecordMessage(e);
            break;
        case RE_Kind_Location:
            HandleGeoLocationeMessage(e, msg.location);
            break;
        default:
            break;
    }
}

bool CRunningEngineControl::IsLoseGPS(const _NE_GPS_Pos_t& pos) {
    return pos.tick != 0 && V_GetTickCountEx() - pos.tick >= kLoseGPSMs;
}

// --- interface operations ------------------------------------------------

int CRunningEngineControl::TriggerGPSPosChange(const _NE_GPS_Pos_t& fix) {
    if (m_stopped.load()) return 2;
    _Running_Message_t msg;
    std::memset(&msg, 0, sizeof(msg));
    msg.kind = RE_Kind_Location;
    std::memcpy(&msg.location.fix, &fix, sizeof(fix));
    msg.location.fix.tick = V_GetTickCountEx();
    return PostRunningMessageQueue(msg) ? 1 : 2;
}

int CRunningEngineControl::TriggerRecordTime(unsigned secs) {
    if (m_stopped.load()) return 2;
    m_externalDuration.store(1);
    m_runningDuration.store(secs);
    CNLocked lock(m_statMutex);
    m_walkCount.SetRunningDuration(secs);
    return 1;
}

int CRunningEngineControl::SwitchVoice(unsigned value) {
    m_voiceSwitch.store(value);
    return 1;
}

void CRunningEngineControl::StartRecord() {
    m_recording.store(1);
    m_recordStarted.store(1);
    m_runningDuration.store(1);
    unsigned now = V_GetTickCountEx();
    {
        CNLocked lock(m_timerMutex);
        m_lastTimerTick = now;
        m_recordTimeMs = 0;
    }
    CVString requestTime;
    requestTime.Format("%d", static_cast<int>(now));
    {
        CNLocked lock(m_statMutex);
        m_walkCount.SetCityId(m_config.cityId);
        m_walkCount.StartWalkRecord(m_config.recordName, _NE_Pos_t{}, _NE_Pos_t{}, requestTime);
    }
    PostKind(RE_Kind_StartRecord);
}

void CRunningEngineControl::StopRecord() {
    m_recording.store(0);
    if (m_recordStarted.load()) PostKind(RE_Kind_StopRecord);
    {
        CNLocked lock(m_statMutex);
        m_walkCount.StopWalkRecord();
    }
    m_recordStarted.store(0);
}

void CRunningEngineControl::ResumeRecord() {
    m_recording.store(1);
    PostKind(RE_Kind_ResumeRecord);
}

void CRunningEngineControl::PauseRecord() {
    m_recording.store(0);
    PostKind(RE_Kind_PauseRecord);
}

int CRunningEngineControl::SetTrackStatus(_NE_Running_TackStatus status) {
    m_trackStatus.store(status);
    return 1;
}

int CRunningEngineControl::TriggerGPSStarChange(const _NE_GPS_Star_t& star) {
    if (m_stopped.load()) return 2;
    CNLocked lock(m_starMutex);
    if (std::memcmp(&m_star, &star, sizeof(star)) != 0) std::memcpy(&m_star, &star, sizeof(star));
    return 1;
}

int CRunningEngineControl::GetMessageContent(unsigned id, _NE_OutMessage_t& out) { return m_store.Fetch(id, out); }

int CRunningEngineControl::GetVerInfo(_Navi_Ver_t& ver) {
    if (m_stopped.load()) return 2;
    std::memset(&ver, 0, sizeof(ver));
    std::memcpy(ver.text, m_neConfig.m_version, strnlen(m_neConfig.m_version, sizeof(ver.text) - 1));
    return 1;
}

int CRunningEngineControl::GetRunningTrackResult(_NE_RunningTrack_Result_t& out) {
    CNLocked lock(m_statMutex);
    int rc = m_walkCount.GetRunningTrackResult(out);
    out.time = m_runningDuration.load();
    return rc;
}

int CRunningEngineControl::GetFootMarkData(_NE_FootMarkResult_t& out) {
    CNLocked lock(m_statMutex);
    return m_walkCount.GetFootMarkData(out);
}

int CRunningEngineControl::GetTravelData(_NE_TravelData_t& out) {
    CNLocked lock(m_statMutex);
    return m_walkCount.GetTravelData(out);
}

// --- timer -----------------------------------------------------------------

void CRunningEngineControl::StartTimer() {
    _tavmo_vi::vi_map::CVMsg::AttachMsgObserver(_tavmo_vi::vi_map::VMSG_TIMER, this);
    _tavmo_vi::vi_map::CVTimer::Init();
    _tavmo_vi::vi_map::CVTimer::SetTimer(kTimerId, nullptr, nullptr, kTimerIntervalMs, kTimerIntervalMs, 0);
    m_timerStarted.store(1);
}

void CRunningEngineControl::StopTimer() {
    _tavmo_vi::vi_map::CVMsg::DetachMsgObserver(_tavmo_vi::vi_map::VMSG_TIMER, this);
    _tavmo_vi::vi_map::CVTimer::KillTimer(kTimerId);
    m_timerStarted.store(0);
}

int CRunningEngineControl::Update(void*, unsigned msg, unsigned param, int) {
    if (msg != _tavmo_vi::vi_map::VMSG_TIMER || param != kTimerId) return 0;
    CNLocked lock(m_timerMutex);
    unsigned now = V_GetTickCountEx();
    if (m_recording.load()) {
        m_recordTimeMs += now - m_lastTimerTick;
        if (!m_externalDuration.load()) m_runningDuration.store(m_recordTimeMs / 1000);
    }
    m_lastTimerTick = now;
    return 1;
}

// --- handlers ----------------------------------------------------------------

void CRunningEngineControl::HandleStartRecordMessage(CRunningEngineControl* e) {
    CVString text;
    CRunningSugVoice::GenerateStartRunningVoiceStr(text);
    Speak(e, SpecialCodes(text), kPlayTypeRunning, RE_Speak_Suggestion);
}

void CRunningEngineControl::HandleStopRecordMessage(CRunningEngineControl* e) {
    CVString text;
    CRunningAccompanyVoice::GenerateStopRunningVoiceStr(text);
    Speak(e, SpecialCodes(text), kPlayTypeRunning, RE_Speak_Accompany);
}

void CRunningEngineControl::HandleResumeRecordMessage(CRunningEngineControl* e) {
    CVString codes;
    CRGVCContainer::ConnectVoiceCode(codes, RG_VC_Continue);
    CRGVCContainer::ConnectVoiceCode(codes, RG_VC_Running);
    CRGVCContainer::ConnectVoiceCode(codes, RG_VC_FullStop);
    Speak(e, codes, kPlayTypeRunning, RE_Speak_Accompany);
}

void CRunningEngineControl::HandlePauseRecordMessage(CRunningEngineControl* e) {
    CVString codes;
    CRGVCContainer::ConnectVoiceCode(codes, RG_VC_Running);
    CRGVCContainer::ConnectVoiceCode(codes, RG_VC_Already);
    CRGVCContainer::ConnectVoiceCode(codes, RG_VC_Pause);
    CRGVCContainer::ConnectVoiceCode(codes, RG_VC_FullStop);
    Speak(e, codes, kPlayTypeRunning, RE_Speak_Accompany);
}

int CRunningEngineControl::AddPoint(const _NE_GPS_Pos_t& fix) {
    int added = 0;
    CNLocked lock(m_statMutex);
    m_walkCount.AddOnePoint(fix, added);
    return added;
}

void CRunningEngineControl::HandleGeoLocationeMessage(CRunningEngineControl* e, const _NE_GPS_Result_t& r) {
    if (std::memcmp(&r, &e->m_lastResult, sizeof(r)) == 0) return;
    // Also NaN: not a usable accuracy.
    if (!(r.fix.accuracy < kMaxAccuracy)) return;
    if (e->m_recording.load() && e->AddPoint(r.fix)) {
        _NE_TravelData_t travel{};
        e->GetTravelData(travel);
        _NE_RunningInfo_t info{};
        // Bounded before the casts: the statistics' floats are never negative.
        info.distance = travel.distance > 0 ? static_cast<unsigned>(travel.distance) : 0;
        info.duration = e->m_runningDuration.load();
        info.pace = info.distance == 0 ? 0.0f
                                       : (static_cast<float>(info.duration) / 60.0f) /
                                             (static_cast<float>(info.distance) / 1000.0f);
        info.calories = travel.calorie > 0 ? static_cast<unsigned>(travel.calorie) : 0;
        HandleRunningInfo(e, info);
        GenerateVehicleRefreshMessage(e, r);
    }
    std::memcpy(&e->m_lastResult, &r, sizeof(r));
    e->m_lastFixState.store(r.fixState);
}

void CRunningEngineControl::HandleRunningInfo(CRunningEngineControl* e, const _NE_RunningInfo_t& info) {
    GenerateRunningInfoMessage(e, info);
    CVString text;
    if (e->m_accompanyVoice.GenerateVoiceCodeStr(info.duration, info.distance, text)) {
        GenerateAccompanySpeakMessage(e, text);
    } else if (e->m_sugVoice.GenerateVoiceStr(info.duration, info.pace, text)) {
        GenerateSugSpeakMessage(e, text);
    }
}

void CRunningEngineControl::HandleGPSStateChange(CRunningEngineControl* e, const _RE_GPSStateChange_Message_t& m) {
    if (m.state != e->m_lastGPSState) {
        _NE_OutMessage_t msg;
        std::memset(&msg, 0, sizeof(msg));
        msg.type = NE_OutMessage_GPSStateChange;
        msg.content.words[0] = 0;
        msg.content.words[1] = m.locationKind;
        msg.content.words[2] = m.state != kGPSLost ? 1 : 0;
        AppendOutMessage(e, msg);
        if (m.state == kGPSLost) {
            unsigned now = V_GetTickCountEx();
            if (!e->m_weakVoiceSaid || now - e->m_lastWeakVoiceTick > kWeakVoiceIntervalMs) {
                GenerateGPSStatusSpeakMessage(e, 0);
                e->m_weakVoiceSaid = 1;
                e->m_lastWeakVoiceTick = now;
            }
        }
    }
    e->m_lastGPSState = m.state;
}

// --- out-messages --------------------------------------------------------------

int CRunningEngineControl::AppendOutMessage(CRunningEngineControl* e, _NE_OutMessage_t& msg) {
    if (!e->m_store.Append(msg)) return 0;
    SendMessageToExternal(e, &msg);
    return 1;
}

int CRunningEngineControl::SendMessageToExternal(CRunningEngineControl* e, const _NE_OutMessage_t* msg) {
    if (!msg || !e->m_config.outMessageCallback) return 0;
    e->m_config.outMessageCallback(e->m_config.userData, msg->id, msg->type);
    return 1;
}

void CRunningEngineControl::GenerateRunningInfoMessage(CRunningEngineControl* e, const _NE_RunningInfo_t& info) {
    _NE_Running_MessageContent_t content{kRunningInfoKind, info.distance, info.duration, info.pace, info.calories};
    static_assert(sizeof(content) <= sizeof(_NE_OutMessage_t::content), "fits the frame");
    _NE_OutMessage_t msg;
    std::memset(&msg, 0, sizeof(msg));
    msg.type = NE_OutMessage_RunningInfo;
    std::memcpy(&msg.content, &content, sizeof(content));
    AppendOutMessage(e, msg);
}

void CRunningEngineControl::GenerateVehicleRefreshMessage(CRunningEngineControl* e, const _NE_GPS_Result_t& r) {
    if (!IsPointValid(r.fix.pos)) return;
    _NE_OutMessage_t msg;
    std::memset(&msg, 0, sizeof(msg));
    msg.type = NE_OutMessage_MapRefresh;
    msg.content.mapRefresh.refreshKind = kVehicleRefreshKind;
    msg.content.mapRefresh.vehiclePos = r.fix.pos;
    msg.content.mapRefresh.shapeIndex = -1;
    AppendOutMessage(e, msg);
}

void CRunningEngineControl::GenerateSpeedUpdateMessage(CRunningEngineControl* e) {
    _NE_OutMessage_t msg;
    std::memset(&msg, 0, sizeof(msg));
    msg.type = NE_OutMessage_CurrentSpeed;
    {
        CNLocked lock(e->m_statMutex);
        if (!e->m_walkCount.GetSpeedInfo(msg.content.speed)) return;
    }
    AppendOutMessage(e, msg);
}

void CRunningEngineControl::GenerateSpeakMessage(CRunningEngineControl* e) {
    if (e->m_voiceSwitch.load() & kVoiceOn) GenerateStartSpeakMessage(e);
}

void CRunningEngineControl::GenerateStartSpeakMessage(CRunningEngineControl* e) {
    CVString codes;
    CRGVCContainer::ConnectVoiceCode(codes, RG_VC_TripStart);
    CRGVCContainer::ConnectVoiceCode(codes, RG_VC_FullStop);
    _NE_OutMessage_t msg;
    InitSpeakMessage(e, msg, kPlayTypeRunning);
    PostVoice(e, codes, msg);
}

void CRunningEngineControl::GenerateAccompanySpeakMessage(CRunningEngineControl* e, const CVString& text) {
    Speak(e, SpecialCodes(text), kPlayTypeRunning, RE_Speak_Accompany);
}

void CRunningEngineControl::GenerateSugSpeakMessage(CRunningEngineControl* e, const CVString& text) {
    Speak(e, SpecialCodes(text), kPlayTypeRunning, RE_Speak_Suggestion);
}

void CRunningEngineControl::GenerateGPSStatusSpeakMessage(CRunningEngineControl* e, int normal) {
    if (normal) {
        CVString codes;
        CRGVCContainer::ConnectVoiceCode(codes, RG_VC_GpsNormal);
        Speak(e, codes, kPlayTypeGPSNormal, RE_Speak_Suggestion);
        return;
    }
    CVString text;
    CRunningAccompanyVoice::GenerateGPSTerminateVoiceStr(text);
    Speak(e, SpecialCodes(text), kPlayTypeGPSWeak, RE_Speak_Suggestion);
}

int CRunningEngineControl::Speak(CRunningEngineControl* e, const CVString& codes, int playType,
                                 _Running_Speak_Type_Enum type) {
    _NE_OutMessage_t msg;
    InitSpeakMessage(e, msg, playType);
    return SendSpeakMessage(e, codes, msg, type);
}

void CRunningEngineControl::InitSpeakMessage(CRunningEngineControl* e, _NE_OutMessage_t& msg, int playType) {
    std::memset(&msg, 0, sizeof(msg));
    msg.type = NE_OutMessage_PlaySound;
    _NE_PlaySound_MessageContent_t& p = msg.content.playSound;
    p.playType = playType;
    p.soundMode = NE_SoundMode_Text;
    p.pos = e->m_lastResult.fix.pos;
    p.created = V_GetTickCountEx();
}

int CRunningEngineControl::SendSpeakMessage(CRunningEngineControl* e, const CVString& codes, _NE_OutMessage_t& msg,
                                            _Running_Speak_Type_Enum type) {
    unsigned voice = e->m_voiceSwitch.load();
    if (!(voice & kVoiceOn)) return 0;
    if (type == RE_Speak_Suggestion && !(voice & kVoiceSuggestions)) return 0;
    return PostVoice(e, codes, msg);
}

int CRunningEngineControl::PostVoice(CRunningEngineControl* e, const CVString& codes, _NE_OutMessage_t& msg) {
    unsigned short* text = nullptr;
    unsigned length = 0;
    int rc = e->m_voiceTable.GetVoice(NE_SoundMode_Text, codes, &text, &length);
    if (rc != 1 || !text) {
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "running engine: prompt not spoken (%d)", rc);
        return 0;
    }
    msg.content.playSound.text = text;
    msg.content.playSound.textLength = length;
    return AppendOutMessage(e, msg);
}

}  // namespace walk_navi
