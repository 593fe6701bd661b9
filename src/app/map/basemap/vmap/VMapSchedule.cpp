#include "app/map/basemap/vmap/VMapSchedule.h"

#include <algorithm>
#include <mutex>
#include <new>
#include <vector>

#include "vi/vos/VBundle.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VMonitorVI.h"

CVMapSchedule* CVMapSchedule::m_pInstance = nullptr;

namespace {
std::once_flag g_once;

std::mutex g_anrLock;
std::vector<CVMapSchedule::AnrCallback>& AnrRegistry() {
    static std::vector<CVMapSchedule::AnrCallback> list;
    return list;
}
bool IsRegistered(CVMapSchedule::AnrCallback cb) {
    std::lock_guard<std::mutex> lock(g_anrLock);
    auto& l = AnrRegistry();
    return std::find(l.begin(), l.end(), cb) != l.end();
}
}  // namespace

CVMapSchedule* CVMapSchedule::GetInstance() {
    std::call_once(g_once, &CVMapSchedule::CreatInstance);
    return m_pInstance;
}

void CVMapSchedule::CreatInstance() { m_pInstance = new (std::nothrow) CVMapSchedule(); }

void CVMapSchedule::Release() {
    delete m_pInstance;
    m_pInstance = nullptr;
}

CVMapSchedule::CVMapSchedule() {
    workerQueue = new (std::nothrow) CVTaskQueue();
    if (workerQueue) workerQueue->Init(2, false);
    thread.CreateThread(&CVMapSchedule::RunloopProc, this);
}

void CVMapSchedule::StopInstance() {
    if (m_pInstance) m_pInstance->Stop();
}

void CVMapSchedule::Stop() {
    if (stopped.exchange(true)) return;
    if (CVRunLoopQueue* q = runLoopQueue.load()) q->Clear();
    if (workerQueue) workerQueue->Exit();
    if (CVRunLoop* loop = runLoop.load()) loop->Quit();
    thread.Join();
}

CVMapSchedule::~CVMapSchedule() {
    Stop();
    delete runLoopQueue.exchange(nullptr);
    delete workerQueue;
    workerQueue = nullptr;
    if (CVRunLoop* loop = runLoop.exchange(nullptr)) loop->Release();
}

unsigned int CVMapSchedule::RunloopProc(void* arg) {
    CVThread::SetName("Map-runloop");
    static_cast<CVMapSchedule*>(arg)->RunloopStart();
    return 0;
}

void CVMapSchedule::RunloopStart() {
    CVRunLoop* loop = CVRunLoop::Current();
    if (!loop) return;
    loop->AddRef();
    // A stop that came before the loop was stored could not quit it: look at
    // the flag after storing (Stop sets it before looking at the loop).
    runLoop.store(loop);
    CVRunLoopQueue* q = new (std::nothrow) CVRunLoopQueue(loop);
    if (!q) return;
    runLoopQueue.store(q, std::memory_order_release);
    if (stopped.load()) return;
    loop->Run(q);
}

bool CVMapSchedule::IsRunLoopThread() const {
    void* h = thread.GetHandle();
    return h && CVThread::ThreadIsEqual(CVThread::GetCurrentThread(), h);
}

void CVMapSchedule::RegisterAnrCallback(AnrCallback cb) {
    if (!cb) return;
    std::lock_guard<std::mutex> lock(g_anrLock);
    auto& l = AnrRegistry();
    if (std::find(l.begin(), l.end(), cb) == l.end()) l.push_back(cb);
}

void CVMapSchedule::UnregisterAnrCallback(AnrCallback cb) {
    std::lock_guard<std::mutex> lock(g_anrLock);
    auto& l = AnrRegistry();
    l.erase(std::remove(l.begin(), l.end(), cb), l.end());
}

bool CVMapSchedule::SetAnrCallback(AnrCallback cb) {
    if (cb && !IsRegistered(cb)) {
        CVLog::Log(kLogInfo, "CVMapSchedule: unregistered anr_cb handle ignored\n");
        return false;
    }
    anrCallback.store(cb, std::memory_order_release);
    return true;
}

void CVMapSchedule::CheckAlive() {
    const long long now = V_GetTickCountLL();
    const long long probe = probeTick.load(std::memory_order_acquire);
    if (probe != 0) {
        const long long elapsed = now - probe;
        if (elapsed < 0 || elapsed <= 6000 || anrReported.load(std::memory_order_acquire)) return;
        anrReported.store(true, std::memory_order_release);
        CVBundle params;
        params.SetString(CVString("tname"), CVString("runloop"));
        const long long wall = V_GetTimeMilliSecsLL();
        if (CMonitorVI* mon = CMonitorVI::QueryInstance()) {
            mon->AddLog(2220, 1, wall, CVString("MapScheduleANR"), &params);
            CMonitorVI::ReleaseInstance();
        }
        AnrCallback cb = anrCallback.load(std::memory_order_acquire);
        if (cb && IsRegistered(cb)) cb(nullptr);
        return;
    }
    CVRunLoopQueue* q = runLoopQueue.load(std::memory_order_acquire);
    if (!q) return;
    const long long elapsed = now - lastProbeTick.load(std::memory_order_relaxed);
    if (elapsed < 0 || elapsed <= 2000) return;
    lastProbeTick.store(now, std::memory_order_relaxed);
    anrReported.store(false, std::memory_order_release);
    probeTick.store(now, std::memory_order_release);
    q->Async(nullptr, [this] { probeTick.store(0, std::memory_order_release); }, "check_alive");
}
