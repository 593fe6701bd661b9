#include "vi/vos/vsi/VMonitorVI.h"

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <mutex>

#include "vi/vos/VTime.h"

namespace _tavmo_vi {

std::atomic<CMonitorVI*> CMonitorVI::m_gInstance{nullptr};
CVMutex CMonitorVI::m_gMutex;
unsigned long CMonitorVI::m_ulRef = 0;

namespace {

CVMutex& GlobalMutex(CVMutex& m) {
    static std::once_flag once;
    std::call_once(once, [&m] { m.Create("monitorvi", 1); });
    return m;
}

// The gate of forwarded calls: calls run side by side, counted under a
// mutex (the observer is called outside it); a closer shuts the gate to new
// calls and waits until the running ones have left. A thread already inside
// a call passes again without counting, and a closer inside a call does not
// wait. Closers take turns.
class CallGate {
public:
    void Enter() {
        if (t_depth++ > 0) return;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_opened.wait(lock, [this] { return !m_closed; });
        ++m_running;
    }
    void Leave() {
        if (--t_depth > 0) return;
        std::lock_guard<std::mutex> lock(m_mutex);
        if (--m_running == 0 && m_closed) m_left.notify_all();
    }
    // Waits until no call that began before is running; at once inside a call.
    void Drain() {
        if (t_depth > 0) return;
        std::unique_lock<std::mutex> lock(m_mutex);
        m_opened.wait(lock, [this] { return !m_closed; });
        m_closed = true;
        m_left.wait(lock, [this] { return m_running == 0; });
        m_closed = false;
        m_opened.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_opened;  // m_closed fell
    std::condition_variable m_left;    // m_running fell to 0
    long m_running = 0;                // m_mutex
    bool m_closed = false;             // m_mutex
    static thread_local int t_depth;
};

thread_local int CallGate::t_depth = 0;

// Never destroyed: probes may come from threads still running at exit.
CallGate& Gate() {
    static CallGate* gate = new CallGate;
    return *gate;
}

class InGate {
public:
    InGate() { Gate().Enter(); }
    ~InGate() { Gate().Leave(); }
    InGate(const InGate&) = delete;
    InGate& operator=(const InGate&) = delete;
};

}  // namespace

CMonitorVI& CMonitorVI::Storage() {
    static CMonitorVI one;
    return one;
}

CMonitorVI* CMonitorVI::GetInstance() {
    CVMutexLock lock(GlobalMutex(m_gMutex));
    CMonitorVI* live = m_gInstance.load(std::memory_order_relaxed);
    if (!live) {
        live = &Storage();
        live->m_pObserver.store(nullptr, std::memory_order_release);
        m_ulRef = 1;
        m_gInstance.store(live, std::memory_order_release);
    }
    return live;
}

CMonitorVI* CMonitorVI::QueryInstance() {
    CVMutexLock lock(GlobalMutex(m_gMutex));
    CMonitorVI* live = m_gInstance.load(std::memory_order_relaxed);
    if (live) ++m_ulRef;
    return live;
}

CMonitorVI* CMonitorVI::PeekInstance() { return m_gInstance.load(std::memory_order_acquire); }

void CMonitorVI::ReleaseInstance() {
    {
        CVMutexLock lock(GlobalMutex(m_gMutex));
        CMonitorVI* live = m_gInstance.load(std::memory_order_relaxed);
        if (!live || m_ulRef == 0) return;
        if (--m_ulRef != 0) return;
        m_gInstance.store(nullptr, std::memory_order_release);
        live->m_pObserver.store(nullptr, std::memory_order_release);
    }
    Gate().Drain();
}

int CMonitorVI::AttachMonitorObserver(CVMonitorObserver* observer) {
    m_pObserver.store(observer, std::memory_order_release);
    Gate().Drain();
    return 1;
}

int CMonitorVI::AddRecordBegin(_ELogMonitorAction action, _EMonitorType type, long long timeMs, unsigned long* values,
                               int count) {
    InGate in;
    CVMonitorObserver* o = m_pObserver.load(std::memory_order_acquire);
    return o ? o->AddRecordBegin(action, type, timeMs, values, count) : 0;
}

int CMonitorVI::AddRecordAppend(_ELogMonitorAction action, _EMonitorType type, long long timeMs,
                                unsigned long* values, int count) {
    InGate in;
    CVMonitorObserver* o = m_pObserver.load(std::memory_order_acquire);
    return o ? o->AddRecordAppend(action, type, timeMs, values, count) : 0;
}

int CMonitorVI::AddRecordEnd(_ELogMonitorAction action, _EMonitorType type, long long timeMs, unsigned long* values,
                             int count) {
    InGate in;
    CVMonitorObserver* o = m_pObserver.load(std::memory_order_acquire);
    return o ? o->AddRecordEnd(action, type, timeMs, values, count) : 0;
}

int CMonitorVI::AddRecord(_ELogMonitorAction action, long long timeMs, const CVBundle& params) {
    InGate in;
    CVMonitorObserver* o = m_pObserver.load(std::memory_order_acquire);
    return o ? o->AddRecord(action, timeMs, params) : 0;
}

int CMonitorVI::AddLog(int logType, int level, long long, const CVString& action, const CVBundle* params) {
    InGate in;
    CVMonitorObserver* o = m_pObserver.load(std::memory_order_acquire);
    return o ? o->AddLog(logType, level, V_GetTimeMilliSecsLL(), action, params) : 0;
}

namespace {

enum class ProbeKind { kBegin, kAppend, kEnd };

int Probe(ProbeKind kind, _ELogMonitorAction action, _EMonitorType type, long long timeMs, int count,
          va_list ap) {
    if (count < 0 || count > kMaxMonitorValues) return 0;
    // No reference taken: the forwarder's storage never goes away, and a
    // forwarder that ended has no observer, so the call then answers 0.
    CMonitorVI* monitor = CMonitorVI::PeekInstance();
    if (!monitor) return 0;
    unsigned long values[kMaxMonitorValues] = {};
    for (int i = 0; i < count; ++i) values[i] = va_arg(ap, unsigned long);
    int result = 0;
    switch (kind) {
        case ProbeKind::kBegin:
            result = monitor->AddRecordBegin(action, type, timeMs, values, count);
            break;
        case ProbeKind::kAppend:
            result = monitor->AddRecordAppend(action, type, timeMs, values, count);
            break;
        case ProbeKind::kEnd:
            result = monitor->AddRecordEnd(action, type, timeMs, values, count);
            break;
    }
    return result;
}

}  // namespace

int __LogMonitorBegin(_ELogMonitorAction action, _EMonitorType type, long long timeMs, int count, ...) {
    va_list ap;
    va_start(ap, count);
    int r = Probe(ProbeKind::kBegin, action, type, timeMs, count, ap);
    va_end(ap);
    return r;
}

int __LogMonitorAppend(_ELogMonitorAction action, _EMonitorType type, long long timeMs, int count, ...) {
    va_list ap;
    va_start(ap, count);
    int r = Probe(ProbeKind::kAppend, action, type, timeMs, count, ap);
    va_end(ap);
    return r;
}

int __LogMonitorEnd(_ELogMonitorAction action, _EMonitorType type, long long timeMs, int count, ...) {
    va_list ap;
    va_start(ap, count);
    int r = Probe(ProbeKind::kEnd, action, type, timeMs, count, ap);
    va_end(ap);
    return r;
}

}  // namespace _tavmo_vi
