#include "app/walk/logic/src/running/walk_running_control.h"

#include <cmath>
#include <cstring>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_naviengine_def.h"
#include "app/walk/indoorsimulate/src/indoor_simulate_control/indoor_simulate_core.h"
#include "vi/vos/VLog.h"

namespace walk_navi {

using _tavmo_vi::CVArray;
using _tavmo_vi::CVBundle;
using _tavmo_vi::vi_map::CVMsg;

namespace {

const unsigned short kRouteMutexName[] = {'W', 'N', 'a', 'v', 'i', 'R', 'o', 'u', 't', 'e',
                                          'M', 'u', 't', 'e', 'x', 0};

constexpr int kVehicleRefresh = 4;
constexpr int kRunningLineStyle = 214;
constexpr int kRunningStartStyle = 356;

// GCJ-02 degrees to Mercator x100; (0, 0) when the conversion fails.
_NE_Pos_t Mc100(const _NE_Pos_t& ll) {
    _NE_Pos_t p = ll;
    if (!CoordSysChange_LL2MC100Ex(p)) return _NE_Pos_t{};
    return p;
}

_VPoint Whole(const _NE_Pos_t& p) { return _VPoint{static_cast<int>(p.x), static_cast<int>(p.y)}; }

void SetDataset(CVBundle& out, const CVArray<CVBundle>& dataset) {
    out.SetBundleArray(CVString("dataset"), dataset);
}

}  // namespace

CRunningControl::CRunningControl() {
    InitNeRunningConfig(m_config);
    m_config.outMessageCallback = &CRunningControl::RunningEngineCallback;
    m_config.userData = this;
    if (!m_routeMutex.Create(kRouteMutexName))
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogError, "running control: no route mutex");
    m_attached.store(CVMsg::AttachMsgObserver(kMsgWalkSelf, this) ? 1 : 0);
}

CRunningControl::~CRunningControl() { Uninit(); }

void CRunningControl::Uninit() {
    if (m_attached.exchange(0)) CVMsg::DetachMsgObserver(kMsgWalkSelf, this);
    // The engine's thread calls back into this control: it ends first.
    if (CRunningEngineIF* engine = m_engine.exchange(nullptr)) {
        engine->Stop();
        CRunningEngineIF::Release(engine);
    }
    // A started voice frees itself once its thread ends.
    if (walk_voice::CVoiceIF* voice = m_voice.exchange(nullptr)) voice->Stop();
    CNLocked l(m_routeMutex);
    m_runningInfos.RemoveAll();
    m_trackPoints.RemoveAll();
}

int CRunningControl::MakeVoice() {
    char path[256 + 16] = {};
    V_GetModuleDir(path, 256);
    size_t n = std::strlen(path);
    if (n == 0 || (path[n - 1] != '/' && path[n - 1] != '\\')) path[n++] = '\\';
    std::strcpy(path + n, "Resource.dat");
    walk_voice::CVoiceIF* voice = walk_voice::CVoiceIF::Create(path);
    if (!voice) return 0;
    voice->SetMute(0);
    voice->SetSpeakLanguage(walk_voice::VS_Language_Default);
    voice->SetSpeakRole(walk_voice::VS_Role_Default);
    voice->SetSpeakSpeed(walk_voice::VS_Speed_Default);
    voice->SetVolume(walk_voice::VS_Volume_Default);
    if (!voice->Start()) {
        walk_voice::CVoiceIF::Release(voice);
        return 0;
    }
    m_voice.store(voice);
    return 1;
}

int CRunningControl::Init(const _NE_Running_Config_t& config) {
    {
        CNLocked l(m_routeMutex);
        std::memset(m_gpsState, 0, sizeof(m_gpsState));
        m_runningInfos.RemoveAll();
        m_trackPoints.RemoveAll();
        m_lastTaken = _NE_Pos_t{};
        m_carPoint = _NE_Pos_t{};
        m_startPoint = _NE_Pos_t{};
    }
    if (!m_voice.load() && !MakeVoice()) {
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogError, "running control: no voice");
        return 3;
    }
    if (m_engine.load()) {
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "running control: the engine exists already");
        return 3;
    }
    m_config.history = config.history;
    m_config.recordName = config.recordName;
    m_config.cityId = config.cityId;
    m_config.layerUpdate = config.layerUpdate;
    m_config.mapCentre = config.mapCentre;
    CRunningEngineIF* engine = CRunningEngineIF::Create(m_config);
    if (!engine) {
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogError, "running control: no engine");
        return 3;
    }
    m_engine.store(engine);
    engine->Start();
    return 0;
}

// Engine messages -------------------------------------------------------

void CRunningControl::RunningEngineCallback(void* user, unsigned id, _NE_OutMessage_Type_Enum) {
    CRunningControl* self = static_cast<CRunningControl*>(user);
    if (!self) return;
    CRunningEngineIF* engine = self->m_engine.load();
    if (!engine) return;
    _NE_OutMessage_t msg;
    std::memset(&msg, 0, sizeof(msg));
    if (engine->GetMessageContent(id, msg) != 1) return;
    self->Dispatch(msg);
}

void CRunningControl::Dispatch(_NE_OutMessage_t& msg) {
    switch (msg.type) {
        case NE_OutMessage_PlaySound: PlaySound(msg); break;
        case NE_OutMessage_MapRefresh: MapRefresh(msg); break;
        case NE_OutMessage_GPSStateChange: GPSChange(msg); break;
        case NE_OutMessage_RunningInfo: RunningInfoUpdate(msg); break;
        default: CRunningEngineIF::ReleaseMessageContent(msg); break;
    }
}

void CRunningControl::PlaySound(_NE_OutMessage_t& msg) {
    const _NE_PlaySound_MessageContent_t& c = msg.content.playSound;
    SpeakPlaySound(m_voice.load(), c);
    const int notify = c.notifyNPC;
    const unsigned kind = static_cast<unsigned>(c.maneuverKind);
    CRunningEngineIF::ReleaseMessageContent(msg);
    if (notify) PostMessageToUI(kMsgUiNotifyNpc, kind, 0);
}

void CRunningControl::MapRefresh(_NE_OutMessage_t& msg) {
    const int kind = msg.content.mapRefresh.refreshKind;
    const _NE_Pos_t pos = msg.content.mapRefresh.vehiclePos;
    CRunningEngineIF::ReleaseMessageContent(msg);
    if (kind != kVehicleRefresh) return;
    const _NE_Pos_t mc = Mc100(pos);
    if (!IsPointValid(mc)) {
        // A point at (0, 0) would pull the run line to the origin.
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "running control: vehicle position not converted, left out");
        return;
    }
    {
        CNLocked l(m_routeMutex);
        m_carPoint = mc;
        // Without memory the point is left out of the line; the car and start still move.
        if (m_trackPoints.Add(mc) < 0)
            _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "running control: track point dropped");
        if (!IsPointValid(m_startPoint)) m_startPoint = mc;
    }
    PostMessageToClient(kMsgWalkSelf, kSelfFollowWalker, 0, this);
}

void CRunningControl::GPSChange(_NE_OutMessage_t& msg) {
    static_assert(sizeof(msg.content) >= kRunningGpsStateBytes, "the state fits the record");
    int located;
    {
        CNLocked l(m_routeMutex);
        std::memcpy(m_gpsState, &msg.content, kRunningGpsStateBytes);
        int words[3];
        std::memcpy(words, m_gpsState, sizeof(words));
        located = words[2] != 0 ? 1 : 0;
    }
    CRunningEngineIF::ReleaseMessageContent(msg);
    PostMessageToUI(kMsgUiGpsState, static_cast<unsigned>(located), 0);
}

void CRunningControl::RunningInfoUpdate(_NE_OutMessage_t& msg) {
    _NE_Running_MessageContent_t info;
    static_assert(sizeof(info) <= sizeof(msg.content), "the record fits the frame");
    std::memcpy(&info, &msg.content, sizeof(info));
    CRunningEngineIF::ReleaseMessageContent(msg);
    {
        CNLocked l(m_routeMutex);
        // Nothing reads the queue: only the newest records stay.
        if (m_runningInfos.GetCount() >= kMaxRunningInfos)
            m_runningInfos.RemoveAt(0, m_runningInfos.GetCount() - kMaxRunningInfos + 1);
        m_runningInfos.PushBack(info);
    }
    PostMessageToUI(kMsgUiSimpleMap, info.distance, static_cast<int>(info.calories));
}

int CRunningControl::Update(void* pointer, unsigned message, unsigned wParam, int) {
    // Another control's 7001 is not ours to act on.
    if (message != kMsgWalkSelf || wParam != kSelfFollowWalker || pointer != this) return 0;
    UpdateRunningLayer();
    if (IsStopTrackStatus()) return 0;
    _NE_Pos_t car;
    if (GetCarPoint(car)) MapMoveToCenter(_VDPoint{car.x, car.y});
    return 0;
}

void CRunningControl::UpdateRunningLayer() {
    if (m_config.layerUpdate) m_config.layerUpdate();
}

void CRunningControl::MapMoveToCenter(const _VDPoint& centre) {
    if (m_config.mapCentre) m_config.mapCentre(centre.x, centre.y);
}

int CRunningControl::PostMessageToUI(unsigned id, unsigned wParam, int lParam) {
    return CVMsg::PostMessage(id, wParam, lParam, nullptr) ? 1 : 0;
}

int CRunningControl::PostMessageToClient(unsigned id, unsigned wParam, int lParam, void* pointer) {
    return CVMsg::SendMessage(id, wParam, lParam, pointer) ? 1 : 0;
}

// Host commands ------------------------------------------------------------

int CRunningControl::TriggerGPSDataChange(const _NLG_GPS_Data& fix, _NE_CoordsType_Enum type) {
    CRunningEngineIF* engine = m_engine.load();
    if (!engine) return 3;
    _NLG_GPS_Data f = fix;
    const char* from = type == 0 ? "wgs84ll" : type == 1 ? "zq09mc" : type == 2 ? "zq09ll" : nullptr;
    if (from && !coordtrans(from, "gcj02ll", f.longitude, f.latitude, f.longitude, f.latitude))
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "running control: fix not converted, passed on as it came");
    {
        CNLocked l(m_routeMutex);
        m_lastFix = f;
    }
    _NE_GPS_Pos_t rec;
    std::memset(&rec, 0, sizeof(rec));
    rec.tick = V_GetTickCountEx();
    rec.pos = _NE_Pos_t{f.longitude, f.latitude};
    rec.speed = f.speed;
    rec.course = f.direction;
    rec.accuracy = f.accuracy;
    rec.fourth = f.altitude;
    // The hand-set marker is the engine's own word, never the host's.
    rec.sourceWords[0] = static_cast<unsigned>(f.extraValue1) == kNE_ManualPositionMarker ? 0 : f.extraValue1;
    return engine->TriggerGPSPosChange(rec) == 1 ? 0 : 3;
}

int CRunningControl::TriggerRecordTime(unsigned secs) {
    CRunningEngineIF* engine = m_engine.load();
    if (!engine) return 3;
    return engine->TriggerRecordTime(secs) == 1 ? 0 : 3;
}

int CRunningControl::TriggerGPSStarChange(const _NE_GPS_Star_t& star) {
    CRunningEngineIF* engine = m_engine.load();
    if (!engine) return 3;
    return engine->TriggerGPSStarChange(star) == 1 ? 0 : 3;
}

#define RUNNING_RECORD(call)                       \
    CRunningEngineIF* engine = m_engine.load(); \
    if (!engine) return 2;                         \
    engine->call();                                \
    return 0

int CRunningControl::StartRecord() { RUNNING_RECORD(StartRecord); }
int CRunningControl::StopRecord() { RUNNING_RECORD(StopRecord); }
int CRunningControl::ResumeRecord() { RUNNING_RECORD(ResumeRecord); }
int CRunningControl::PauseRecord() { RUNNING_RECORD(PauseRecord); }
#undef RUNNING_RECORD

int CRunningControl::SwitchVoice(unsigned value) {
    CRunningEngineIF* engine = m_engine.load();
    if (!engine) return 2;
    m_voiceSwitch.store(value);
    engine->SwitchVoice(value);
    return 0;
}

int CRunningControl::GetRunningTrackResult(CVBundle& out) {
    CRunningEngineIF* engine = m_engine.load();
    if (!engine) return 2;
    _NE_RunningTrack_Result_t r{};
    if (!engine->GetRunningTrackResult(r)) return 3;
    out.SetFloat(CVString("fCalorie"), r.calorie);
    out.SetFloat(CVString("fAverageSpeed"), r.avgSpeed);
    out.SetFloat(CVString("fFastestSpeed"), r.fastSpeed);
    out.SetDouble(CVString("dDistance"), r.distance);
    out.SetDouble(CVString("dTime"), static_cast<double>(r.time));
    CVArray<CVBundle> points;
    for (int i = 0; i < r.points.GetSize(); ++i) {
        CVBundle p;
        p.SetDouble(CVString("x"), r.points[i].x);
        p.SetDouble(CVString("y"), r.points[i].y);
        points.Add(p);
    }
    out.SetBundleArray(CVString("arrPoints"), points);
    return 0;
}

int CRunningControl::GetRunningInfo(_NE_Running_MessageContent_t& out) {
    CNLocked l(m_routeMutex);
    return m_runningInfos.PopFront(out) ? 0 : 3;
}

int CRunningControl::GetMessageContent(unsigned id, _NE_OutMessage_t& out) {
    CRunningEngineIF* engine = m_engine.load();
    if (!engine) return 3;
    return engine->GetMessageContent(id, out) == 1 ? 0 : 3;
}

int CRunningControl::ReleaseMessageContent(_NE_OutMessage_t& msg) {
    if (!m_engine.load()) return 3;
    CRunningEngineIF::ReleaseMessageContent(msg);
    return 0;
}

bool CRunningControl::GetTravelData(_NE_TravelData_t& out) {
    std::memset(&out, 0, sizeof(out));
    CRunningEngineIF* engine = m_engine.load();
    return engine && engine->GetTravelData(out);
}

int CRunningControl::GetCarPoint(_NE_Pos_t& out) {
    CNLocked l(m_routeMutex);
    if (!IsPointValid(m_carPoint)) return 0;
    out = _NE_Pos_t{std::trunc(m_carPoint.x / 100.0), std::trunc(m_carPoint.y / 100.0)};
    return 1;
}

// Layer data ---------------------------------------------------------------

int CRunningControl::BuildRouteLineBundle(CVBundle& b, const CVArray<_NE_Pos_t>& points, int in, int nst, int fst) {
    return CIndoorSimulateCore::BuildRouteLineBundle(b, points, in, nst, fst);
}

int CRunningControl::GetRunningTrackLayerDataCallback(CVBundle& out, unsigned long, void*&) {
    CVArray<CVBundle> dataset;
    bool clear;
    {
        CNLocked l(m_routeMutex);
        if (m_trackPoints.GetSize() > 0) {
            // Each delivery starts where the last one ended, so the layer's
            // appended pieces join into one line.
            if (IsPointValid(m_lastTaken)) m_trackPoints.InsertAt(0, m_lastTaken);
            m_lastTaken = m_trackPoints[m_trackPoints.GetSize() - 1];
            CVBundle line;
            BuildRouteLineBundle(line, m_trackPoints, 0, kRunningLineStyle, kRunningLineStyle);
            dataset.Add(line);
            m_trackPoints.RemoveAll();
        }
        clear = m_cleared == 0;
        m_cleared = 1;
    }
    out.SetBool(CVString("dataupdate"), false);
    out.SetBool(CVString("cleardata"), clear);
    SetDataset(out, dataset);
    return 0;
}

int CRunningControl::GetRunningPositionLayerDataCallback(CVBundle& out, unsigned long, void*&) {
    CVArray<CVBundle> dataset;
    _NE_Pos_t start;
    {
        CNLocked l(m_routeMutex);
        start = m_startPoint;
    }
    if (IsPointValid(start)) {
        CVBundle node;
        node.SetInt(CVString("ty"), 1);
        node.SetInt(CVString("nst"), kRunningStartStyle);
        node.SetInt(CVString("fst"), kRunningStartStyle);
        node.SetInt(CVString("align"), 2);
        node.SetInt(CVString("in"), 0);
        CComplexPt geo(Whole(start));
        geo.SetType(1);
        CVString json;
        CComplexPt::ComplexPtToJson(geo, json);
        node.SetString(CVString("geo"), json);
        dataset.Add(node);
    }
    SetDataset(out, dataset);
    return 0;
}

}  // namespace walk_navi
