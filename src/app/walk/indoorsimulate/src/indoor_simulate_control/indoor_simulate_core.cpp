#include "app/walk/indoorsimulate/src/indoor_simulate_control/indoor_simulate_core.h"

#include <cstring>

#include "vi/vos/VGeometry.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"

namespace walk_navi {

using namespace _tavmo_vi;

namespace {

const unsigned short kMessageMutexName[] = {'I', 'n', 'd', 'o', 'o', 'r', 'S', 'i', 'm', 'u', 'l', 'a', 't', 'e',
                                            'M', 'e', 's', 's', 'a', 'g', 'e', 'D', 'e', 'q', 'u', 'e', 0};
const unsigned short kPointMutexName[] = {'W', 'N', 'a', 'v', 'i', 'R', 'o', 'u', 't', 'e',
                                          'M', 'u', 't', 'e', 'x', 0};

void Notify(unsigned id, unsigned first, int second) { vi_map::CVMsg::PostMessage(id, first, second, nullptr); }

}  // namespace

std::atomic<int> CIndoorSimulateCore::s_tickMs{CIndoorSimulateCore::kTickMs};

void CIndoorSimulateCore::SetTickInterval(int ms) { s_tickMs.store(ms); }
int CIndoorSimulateCore::TickInterval() { return s_tickMs.load(); }

CIndoorSimulateCore* CIndoorSimulateCore::Create() { return VNew<CIndoorSimulateCore>(1, __FILE__, __LINE__); }

void CIndoorSimulateCore::Release(CIndoorSimulateCore* core) {
    if (!core) return;
    core->UnInit();
    VDelete(core);
}

CIndoorSimulateCore::CIndoorSimulateCore() {
    m_started.CreateEvent(1);
    m_ended.CreateEvent(1);
    m_wake.CreateEvent(1);
    m_tickDone.CreateEvent(1);
    m_points.SetSize(0, 60);
    memset(&m_poiInfo, 0, sizeof(m_poiInfo));
    m_calc.set_speed(0.8, kTickMs);
}

CIndoorSimulateCore::~CIndoorSimulateCore() { UnInit(); }

int CIndoorSimulateCore::Init() {
    m_messageMutex.Create(kMessageMutexName);
    m_pointMutex.Create(kPointMutexName);
    {
        CNLocked l(m_pointMutex);
        m_points.RemoveAll();
    }
    m_stop.store(0);
    return 0;
}

void CIndoorSimulateCore::UnInit() {
    Stop();
    // The thread reads every member: it has ended before anything goes.
    Join();
    m_isStarted.store(0);
    if (m_pointMutex.GetHandle()) {
        CNLocked l(m_pointMutex);
        m_points.RemoveAll();
    }
    if (m_messageMutex.GetHandle()) {
        CNLocked l(m_messageMutex);
        m_messages.RemoveAll();
    }
}

int CIndoorSimulateCore::FinishParse(int result) {
    if (result != 0) {
        m_calc.SetIndoorRoute(nullptr);
        Notify(kIndoorMsgParseFailed, 0, 0);
        return 1;
    }
    m_calc.SetIndoorRoute(&m_route);
    Notify(kIndoorMsgParsed, 0, 0);
    return 0;
}

int CIndoorSimulateCore::ParserRoute(const WalkRoute& route) {
    if (m_isStarted.load()) {
        CVLog::Log(kLogWarn, "indoor simulate: route not parsed while running");
        Notify(kIndoorMsgParseFailed, 0, 0);
        return 1;
    }
    m_calc.SetIndoorRoute(nullptr);
    return FinishParse(m_parser.parser_route(route, m_route));
}

int CIndoorSimulateCore::ParserRouteFramed(const char* bytes, unsigned length) {
    if (m_isStarted.load()) {
        CVLog::Log(kLogWarn, "indoor simulate: route not parsed while running");
        Notify(kIndoorMsgParseFailed, 0, 0);
        return 1;
    }
    m_calc.SetIndoorRoute(nullptr);
    return FinishParse(m_parser.parser_route_framed(bytes, length, m_route));
}

int CIndoorSimulateCore::Start() {
    m_stop.store(0);
    m_pause.store(0);
    if (m_isStarted.load()) return 0;
    Join();  // a thread that ended after a late Stop
    // A wake-up left by Stop would give the new thread a tick at once.
    m_wake.ResetEvent();
    m_started.ResetEvent();
    m_ended.ResetEvent();
    if (!CreateThread(IndoorSimulateRun, this, 0, "IndoorSimulate")) {
        CVLog::Log(kLogError, "indoor simulate: thread not created");
        return -1;
    }
    if (!m_started.Wait(kWaitMs)) {
        m_stop.store(1);
        m_wake.SetEvent();
        CVLog::Log(kLogError, "indoor simulate: thread did not start");
        return -1;
    }
    m_isStarted.store(1);
    return 0;
}

int CIndoorSimulateCore::Stop() {
    m_stop.store(1);
    m_pause.store(1);
    if (!m_isStarted.load()) return 0;
    m_wake.SetEvent();
    if (m_ended.Wait(kWaitMs))
        Join();
    else
        CVLog::Log(kLogWarn, "indoor simulate: thread still ending");
    m_isStarted.store(0);
    return 0;
}

int CIndoorSimulateCore::GenerateMessageID() {
    int id = m_messageId.load();
    int next;
    do {
        next = id == 0x7FFFFFFF ? 0 : id + 1;
        if (next == -1) next = 0;
    } while (!m_messageId.compare_exchange_weak(id, next));
    return id;
}

void CIndoorSimulateCore::Queue(uint8_t type, int value, double speed) {
    Walk_IndoorSimulate_Message msg;
    memset(&msg, 0, sizeof(msg));
    msg.type = type;
    msg.id = GenerateMessageID();
    msg.value = value;
    msg.speed = speed;
    PostIndoorSimulateMessageDeque(msg);
}

int CIndoorSimulateCore::Pause() {
    Queue(2, 0, 0.0);
    return 0;
}

int CIndoorSimulateCore::Resume() {
    Queue(3, 0, 0.0);
    return 0;
}

int CIndoorSimulateCore::SetIndoorSimulateSpeed(double speed) {
    if (!(speed >= 0.000001)) return -1;
    int step;
    {
        CNLocked l(m_messageMutex);
        m_speed = speed;
        step = m_stepIndex;
    }
    Queue(4, step, speed);
    return 0;
}

int CIndoorSimulateCore::SetIndoorSimulateStepIndex(int index) {
    if (index < 0) return -1;
    double speed;
    {
        CNLocked l(m_messageMutex);
        m_stepIndex = index;
        speed = m_speed;
    }
    Queue(5, index, speed);
    return 0;
}

int CIndoorSimulateCore::EnablePoiUpdate(int on) {
    Queue(6, on, 0.0);
    return 0;
}

void CIndoorSimulateCore::PostIndoorSimulateMessageDeque(const Walk_IndoorSimulate_Message& msg) {
    CNLocked l(m_messageMutex);
    if (m_messages.Add(msg) < 0) CVLog::Log(kLogWarn, "indoor simulate: command %d dropped", msg.type);
}

int CIndoorSimulateCore::GetIndoorSimulateMessageDeque(Walk_IndoorSimulate_Message& msg) {
    msg.type = 255;
    CNLocked l(m_messageMutex);
    if (m_messages.GetSize() == 0) return 0;
    msg = m_messages[0];
    m_messages.RemoveAt(0);
    return m_messages.GetSize() > 0 ? 1 : 0;
}

void CIndoorSimulateCore::IndoorSimulateHandleMessage(const Walk_IndoorSimulate_Message& msg) {
    switch (msg.type) {
    case 2: m_pause.store(1); break;
    case 3: m_pause.store(0); break;
    case 4: HandleSimulateSpeedChangedMessage(msg); break;
    case 5: HandleSimulateStepChangedMessage(msg); break;
    case 6: HandleSimulateEnablePoiUpdate(msg); break;
    default: break;
    }
}

void CIndoorSimulateCore::HandleSimulateSpeedChangedMessage(const Walk_IndoorSimulate_Message& msg) {
    m_calc.set_speed(msg.speed, kTickMs);
}

void CIndoorSimulateCore::HandleSimulateStepChangedMessage(const Walk_IndoorSimulate_Message& msg) {
    m_calc.set_step(msg.value);
}

void CIndoorSimulateCore::HandleSimulateEnablePoiUpdate(const Walk_IndoorSimulate_Message& msg) {
    m_calc.enable_poi_update(msg.value);
}

void CIndoorSimulateCore::HandleSimulatePoint(const Walk_IndoorSimulate_Point& point) {
    {
        CNLocked l(m_pointMutex);
        // Nobody may be reading: the oldest points go first.
        if (m_points.GetSize() >= kPointQueueMax) m_points.RemoveAt(0, m_points.GetSize() - kPointQueueMax + 1);
        if (m_points.Add(point) < 0) CVLog::Log(kLogWarn, "indoor simulate: point dropped");
    }
    Notify(kIndoorMsgPoint, static_cast<unsigned>(point.x), point.y);
}

void CIndoorSimulateCore::HandleSimulatePoiInfo(Walk_IndoorSimulate_PoiInfo& info) {
    {
        CNLocked l(m_pointMutex);
        m_poiInfo = info;
    }
    const unsigned first = (static_cast<unsigned>(info.legIndex) << 16) | (static_cast<unsigned>(info.stepIndex) & 0xFFFF);
    const unsigned second = (static_cast<unsigned>(info.poiIndex) << 16) | (static_cast<unsigned>(info.state) & 0xFFFF);
    Notify(kIndoorMsgPoi, first, static_cast<int>(second));
}

int CIndoorSimulateCore::GetIndoorSimulatePoint(Walk_IndoorSimulate_Point& out) {
    memset(&out, 0, sizeof(out));
    CNLocked l(m_pointMutex);
    if (m_points.GetSize() == 0) return -1;
    out = m_points[0];
    m_points.RemoveAt(0);
    return 0;
}

int CIndoorSimulateCore::GetIndoorSimulatePoiInfo(Walk_IndoorSimulate_PoiInfo& out) {
    CNLocked l(m_pointMutex);
    out = m_poiInfo;
    return 0;
}

IndoorSimulateRunningData* CIndoorSimulateCore::getRunningDrawRouteStepPoisData() {
    return m_calc.getRunningDrawRouteStepPoisData();
}

int CIndoorSimulateCore::GetMessageCount() {
    CNLocked l(m_messageMutex);
    return m_messages.GetSize();
}

int CIndoorSimulateCore::GetPointCount() {
    CNLocked l(m_pointMutex);
    return m_points.GetSize();
}

void CIndoorSimulateCore::Report(const Walk_IndoorSimulate_InsertPosInfo& info) {
    if (info.stepChanged == 1) {
        Notify(kIndoorMsgStep, static_cast<unsigned>(info.stepIndex), 0);
    } else {
        Walk_IndoorSimulate_Point point{info.x, info.y, info.shapeIndex, info.stepIndex, info.stepChanged};
        HandleSimulatePoint(point);
    }
    if (info.headingChanged) Notify(kIndoorMsgHeading, static_cast<unsigned>(info.heading), 0);
    if (info.poiEvent) {
        Walk_IndoorSimulate_PoiInfo poi = info.poi;
        HandleSimulatePoiInfo(poi);
    }
    if (info.arrived == 1) {
        // Once at the end: the walker waits for the host.
        m_pause.store(1);
        Notify(kIndoorMsgArrived, 0, 0);
    }
}

void CIndoorSimulateCore::RunOneTick() {
    Walk_IndoorSimulate_Message msg;
    for (;;) {
        const int more = GetIndoorSimulateMessageDeque(msg);
        if (msg.type != 255) IndoorSimulateHandleMessage(msg);
        if (!more) break;
    }
    if (m_pause.load()) return;
    Walk_IndoorSimulate_InsertPosInfo info;
    if (m_calc.calc_insert_pos(info)) Report(info);
}

unsigned int CIndoorSimulateCore::IndoorSimulateRun(void* self) {
    CIndoorSimulateCore* core = static_cast<CIndoorSimulateCore*>(self);
    core->m_started.SetEvent();
    while (!core->m_stop.load()) {
        const int interval = s_tickMs.load();
        core->m_wake.Wait(interval > 0 ? static_cast<unsigned>(interval) : V_INFINITE);
        if (core->m_stop.load()) break;
        core->RunOneTick();
        core->m_ticks.fetch_add(1);
        core->m_tickDone.SetEvent();
    }
    core->m_ended.SetEvent();
    return 0;
}

int CIndoorSimulateCore::StepTick() {
    if (!m_isStarted.load()) return 0;
    const unsigned before = m_ticks.load();
    m_wake.SetEvent();
    while (m_ticks.load() == before) {
        if (!m_tickDone.Wait(kWaitMs)) return 0;
    }
    return 1;
}

int CIndoorSimulateCore::GetIndoorSimulateRouteLayerDataCallback(CVBundle&, unsigned long, void*&) { return 1; }

int CIndoorSimulateCore::BuildRouteLineBundle(CVBundle& bundle, const CVArray<_NE_Pos_t>& points, int in, int nst,
                                              int fst) {
    bundle.Clear();
    bundle.SetInt(CVString("ty"), 2);
    bundle.SetInt(CVString("nst"), nst);
    bundle.SetInt(CVString("fst"), fst);
    bundle.SetInt(CVString("in"), in);
    bundle.SetInt(CVString("of"), 0);
    CVArray<_VPoint> part;
    for (int i = 0; i < points.GetSize(); ++i)
        part.Add(_VPoint{static_cast<int>(points[i].x), static_cast<int>(points[i].y)});
    CComplexPt geo(part, 2);
    CVString json;
    CComplexPt::ComplexPtToJson(geo, json);
    bundle.SetString(CVString("geo"), json);
    return 0;
}

}  // namespace walk_navi
