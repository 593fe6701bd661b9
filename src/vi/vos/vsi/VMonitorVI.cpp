#include "vi/vos/vsi/VMonitorVI.h"

#include <atomic>
#include <cstdarg>
#include <mutex>
#include <thread>

#if defined(__linux__)
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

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
// whoever must know that no call to an old observer still runs. A thread
// counts itself in a padded counter of its own (claimed on its first call,
// given back when it ends); a closer raises the closed flag and waits for
// every counter to fall to zero, while new calls wait for the flag to drop.
// A caller's store of its count and its read of the flag must not be
// reordered: the closer forces a full barrier onto every running thread of
// the process (membarrier), so a call needs plain stores and no locked
// instruction; where the kernel has no such barrier, the caller counts
// itself with an atomic exchange, which orders the two. Threads beyond the
// counters share one, changed with atomic additions. A thread already
// inside a call passes again without counting. Closers take turns on a
// mutex.
class CallGate {
public:
    constexpr CallGate() = default;

    void Enter() {
        if (t_depth++ > 0) return;
        Count* mine = t_mine;
        if (mine && m_mode.load(std::memory_order_relaxed) == kForced) {
            // Only this thread writes its counter, and it is 0 here.
            mine->n.store(1, std::memory_order_relaxed);
            std::atomic_signal_fence(std::memory_order_seq_cst);
            if (m_closed.load(std::memory_order_seq_cst) == 0) return;
            mine->n.store(0, std::memory_order_release);
        }
        EnterSlowly();
    }
    void Leave() {
        if (--t_depth > 0) return;
        if (Count* mine = t_mine) {
            mine->n.store(0, std::memory_order_release);
        } else {
            m_shared.n.fetch_sub(1, std::memory_order_release);
        }
    }
    // Waits until no call that began before is running; at once inside a call.
    void Drain() {
        if (t_depth > 0) return;
        const int mode = Mode();
        std::lock_guard<std::mutex> turn(m_closers);
        m_closed.store(1, std::memory_order_seq_cst);
#if defined(__linux__) && defined(SYS_membarrier)
        if (mode == kForced && syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0) != 0) {
            // Registered, so this does not fail; the slower global form also
            // orders every running thread.
            syscall(SYS_membarrier, MEMBARRIER_CMD_GLOBAL, 0);
        }
#else
        (void)mode;
#endif
        for (Count& c : m_counts) {
            while (c.n.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
        }
        while (m_shared.n.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
        m_closed.store(0, std::memory_order_release);
    }

private:
    // How a caller orders its count before its read of the flag: decided
    // by the first call or close (until then callers exchange), then fixed.
    enum : int { kUnknown, kForced, kExchange };
    static constexpr int kCounts = 128;
    struct alignas(64) Count {
        std::atomic<int> n{0};
        std::atomic<bool> taken{false};
    };
    // Gives the thread's counter back when the thread ends.
    struct Owner {
        Count* count = nullptr;
        ~Owner() {
            t_ownerEnded = true;
            t_mine = nullptr;
            if (count) count->taken.store(false, std::memory_order_release);
        }
    };

    int Mode() {
        std::call_once(m_modeOnce, [this] {
            int mode = kExchange;
#if defined(__linux__) && defined(SYS_membarrier)
            const long cmds = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0);
            if (cmds > 0 && (cmds & MEMBARRIER_CMD_PRIVATE_EXPEDITED) &&
                syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0) == 0) {
                mode = kForced;
            }
#endif
            m_mode.store(mode, std::memory_order_release);
        });
        return m_mode.load(std::memory_order_acquire);
    }
    // A thread's first call (it claims its counter), a call while the gate
    // is closed, and every call without the forced barrier.
    void EnterSlowly() {
        const int mode = Mode();
        Count* mine = Mine();
        for (;;) {
            if (!mine) {
                m_shared.n.fetch_add(1, std::memory_order_seq_cst);
            } else if (mode == kForced) {
                mine->n.store(1, std::memory_order_relaxed);
                std::atomic_signal_fence(std::memory_order_seq_cst);
            } else {
                mine->n.exchange(1, std::memory_order_seq_cst);
            }
            if (m_closed.load(std::memory_order_seq_cst) == 0) return;
            if (mine) {
                mine->n.store(0, std::memory_order_release);
            } else {
                m_shared.n.fetch_sub(1, std::memory_order_release);
            }
            while (m_closed.load(std::memory_order_acquire) != 0) std::this_thread::yield();
        }
    }
    // The thread's own counter, claimed on first use; null when every
    // counter is taken or the thread is ending.
    Count* Mine() {
        if (t_mine || t_ownerEnded || t_claimFailed) return t_mine;
        for (Count& c : m_counts) {
            bool expected = false;
            if (!c.taken.load(std::memory_order_relaxed) &&
                c.taken.compare_exchange_strong(expected, true, std::memory_order_acquire)) {
                t_owner.count = &c;
                t_mine = &c;
                return t_mine;
            }
        }
        t_claimFailed = true;
        return nullptr;
    }

    Count m_counts[kCounts];
    Count m_shared;
    std::atomic<int> m_closed{0};
    std::atomic<int> m_mode{kUnknown};
    std::once_flag m_modeOnce;
    std::mutex m_closers;
    static thread_local int t_depth;
    static thread_local Count* t_mine;
    static thread_local bool t_ownerEnded;
    static thread_local bool t_claimFailed;
    static thread_local Owner t_owner;
};

thread_local int CallGate::t_depth = 0;
thread_local CallGate::Count* CallGate::t_mine = nullptr;
thread_local bool CallGate::t_ownerEnded = false;
thread_local bool CallGate::t_claimFailed = false;
thread_local CallGate::Owner CallGate::t_owner;

CallGate g_gate;

class InGate {
public:
    InGate() { g_gate.Enter(); }
    ~InGate() { g_gate.Leave(); }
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
    g_gate.Drain();
}

int CMonitorVI::AttachMonitorObserver(CVMonitorObserver* observer) {
    m_pObserver.store(observer, std::memory_order_release);
    g_gate.Drain();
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
