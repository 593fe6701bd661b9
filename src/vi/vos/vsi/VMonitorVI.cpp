#include "vi/vos/vsi/VMonitorVI.h"

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <thread>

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

// The gate of forwarded calls: shared by the calls, closed for a moment by
// whoever must know that no call to an old observer still runs. A call
// counts itself in one of several padded counters (chosen per thread), so
// calls on different threads rarely touch the same cache line; a closer
// raises the closed flag and waits for every counter to fall to zero,
// while new calls wait for the flag to drop. A thread already inside a
// call passes again without counting. Closers take turns on a mutex.
class CallGate {
public:
    void Enter() {
        if (t_depth++ > 0) return;
        std::atomic<int>& mine = m_counts[Shard()].n;
        for (;;) {
            mine.fetch_add(1, std::memory_order_seq_cst);
            if (m_closed.load(std::memory_order_seq_cst) == 0) return;
            mine.fetch_sub(1, std::memory_order_release);
            while (m_closed.load(std::memory_order_acquire) != 0) std::this_thread::yield();
        }
    }
    void Leave() {
        if (--t_depth > 0) return;
        m_counts[Shard()].n.fetch_sub(1, std::memory_order_release);
    }
    // Waits until no call that began before is running; at once inside a call.
    void Drain() {
        if (t_depth > 0) return;
        std::lock_guard<std::mutex> turn(m_closers);
        m_closed.store(1, std::memory_order_seq_cst);
        for (Count& c : m_counts) {
            while (c.n.load(std::memory_order_acquire) != 0) std::this_thread::yield();
        }
        m_closed.store(0, std::memory_order_release);
    }

private:
    static constexpr int kShards = 16;
    struct alignas(64) Count {
        std::atomic<int> n{0};
    };
    static int Shard() {
        static std::atomic<unsigned> s_next{0};
        thread_local int t_shard = static_cast<int>(s_next.fetch_add(1, std::memory_order_relaxed) % kShards);
        return t_shard;
    }

    Count m_counts[kShards];
    std::atomic<int> m_closed{0};
    std::mutex m_closers;
    static thread_local int t_depth;
};

thread_local int CallGate::t_depth = 0;

CallGate& Gate() {
    static CallGate gate;
    return gate;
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
