#include "vi/vos/VTimer.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>

#include "vi/vos/VLock.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VThread.h"
#include "vi/vos/VThreadEventMan.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_vi {

namespace {

const unsigned int kForever = 0xFFFFFFFFu;

thread_local bool t_onTimerThread = false;

// The navigation relay's post of message 17, installed by the Android
// adapters; without it a navigation firing with no callback goes nowhere.
std::atomic<VTimerCallback> g_naviTimerPost{nullptr};

// Side-specific parts of a table.
struct MapSide {
    typedef vi_map::CVTimer::tagCTimerData Slot;
    enum { kSlots = vi_map::CVTimer::kSlots };
    static const unsigned int kTickMs = 100;
    static const unsigned int kBusyMs = 101;  // a pass this long skips the next sleep
    static bool IsPaused(const Slot& s) { return s.paused != 0; }
    static void WaitGate() { vi_map::CVThreadEventMan::GetIntance()->Wait(EN_THREAD_EVENT_TIMER); }
    static void Post(unsigned int id, void* context) {
        vi_map::CVMsg::PostMessage(vi_map::VMSG_TIMER, id, static_cast<int>(reinterpret_cast<intptr_t>(context)),
                                   context);
    }
    static void Log(CVMonitor::EMONITORPRIORITY priority, const char* text, int value = -1) {
        if (CVMonitor::GetPriority() > priority) return;
        if (value < 0) {
            CVMonitor::AddLog(priority, "Engine", "%s", text);
        } else {
            CVMonitor::AddLog(priority, "Engine", text, value);
        }
    }
};

struct NaviSide {
    typedef vi_navi::CVTimer::tagCTimerData Slot;
    enum { kSlots = vi_navi::CVTimer::kSlots };
    static const unsigned int kTickMs = 1000;
    static const unsigned int kBusyMs = 1001;
    static bool IsPaused(const Slot&) { return false; }
    static void WaitGate() { vi_navi::CVThreadEventMan::GetIntance()->Wait(EN_THREAD_EVENT_TIMER); }
    static void Post(unsigned int id, void* context) {
        if (VTimerCallback post = g_naviTimerPost.load(std::memory_order_acquire)) post(id, context);
    }
    static void Log(CVMonitor::EMONITORPRIORITY, const char*, int = -1) {}
};

// A firing that the pass found due, delivered after the table lock is released.
struct Firing {
    unsigned int id;  // 0: cancelled meanwhile
    VTimerCallback callback;
    void* context;
};

template <class Side>
class TimerTable {
public:
    typedef typename Side::Slot Slot;
    enum { N = Side::kSlots };

    static TimerTable& Get() {
        // Never destroyed: the timer thread may outlive static destruction.
        static TimerTable* table = new TimerTable();
        return *table;
    }

    void Init() { m_lock.Create(nullptr, 1); }

    int SetTimer(unsigned int id, VTimerCallback callback, void* context, unsigned int delay, unsigned int interval,
                 unsigned int count) {
        if (id == 0) return -1;
        unsigned int remaining = count == 0 ? kForever : count;
        bool wait = false;
        {
            CVMutexLock lock(m_lock);
            int freeSlot = -1;
            for (int i = 0; i < N; ++i) {
                Slot& s = m_slots[i];
                if (s.id == id) {
                    s.callback = callback;
                    s.context = context;
                    s.period = delay;
                    s.elapsed = 0;
                    s.lastTick = V_GetTickCount();
                    s.interval = interval;
                    s.remaining = remaining;
                    wait = CancelPending(id);
                    EnsureThread();
                    freeSlot = -2;
                    break;
                }
                if (s.id == 0 && freeSlot == -1) freeSlot = i;
            }
            if (freeSlot == -1) return -2;
            if (freeSlot >= 0) {
                Slot& s = m_slots[freeSlot];
                std::memset(&s, 0, sizeof s);
                s.id = id;
                s.callback = callback;
                s.context = context;
                s.period = delay;
                s.interval = interval;
                s.remaining = remaining;
                s.lastTick = V_GetTickCount();
                m_nSize.fetch_add(1);
                wait = CancelPending(id);
                EnsureThread();
            }
        }
        if (wait) WaitForCallback();
        return 0;
    }

    bool SetPaused(unsigned int id, int paused) {
        CVMutexLock lock(m_lock);
        Slot* s = Find(id);
        if (!s) return false;
        SetPausedField(*s, paused);
        return true;
    }

    bool ResetTimer(unsigned int id, const Slot& data) {
        if (id == 0) return false;
        bool wait;
        {
            CVMutexLock lock(m_lock);
            Slot* s = Find(id);
            if (!s) return false;
            *s = data;
            s->id = id;
            wait = CancelPending(id);
        }
        if (wait) WaitForCallback();
        return true;
    }

    bool GetTimerData(unsigned int id, Slot& data) {
        if (id == 0) return false;
        CVMutexLock lock(m_lock);
        Slot* s = Find(id);
        if (!s) return false;
        data = *s;
        return true;
    }

    bool KillTimer(unsigned int id) {
        if (id == 0) return false;
        bool found = false, wait;
        {
            CVMutexLock lock(m_lock);
            Slot* s = Find(id);
            if (s) {
                std::memset(s, 0, sizeof *s);
                m_nSize.fetch_sub(1);
                found = true;
            }
            wait = CancelPending(id);
        }
        if (wait) WaitForCallback();
        return found;
    }

    void KillAll() {
        bool wait;
        {
            CVMutexLock lock(m_lock);
            std::memset(m_slots, 0, sizeof m_slots);
            m_nSize.store(0);
            wait = CancelPending(0);
        }
        if (wait) WaitForCallback();
    }

    int Count() const { return m_nSize.load(); }
    bool IsRunning() const { return m_bRunning.load() != 0; }

private:
    // The lock exists from the start, so no operation needs Init first.
    TimerTable() {
        std::memset(m_slots, 0, sizeof m_slots);
        Init();
    }

    template <class S>
    static auto SetPausedField(S& s, int paused) -> decltype(s.paused, void()) {
        s.paused = paused;
    }
    static void SetPausedField(...) {}

    // Lock held.
    Slot* Find(unsigned int id) {
        V_ASSERT_LOCK_HELD(m_lock);
        if (id == 0) return nullptr;
        for (int i = 0; i < N; ++i) {
            if (m_slots[i].id == id) return &m_slots[i];
        }
        return nullptr;
    }

    // Lock held. Cancels the undelivered firings of id (0: all); true when the
    // caller must wait for a callback of that id running on the timer thread.
    bool CancelPending(unsigned int id) {
        V_ASSERT_LOCK_HELD(m_lock);
        for (int i = 0; i < m_nPending; ++i) {
            if (id == 0 || m_pending[i].id == id) m_pending[i].id = 0;
        }
        if (t_onTimerThread) return false;
        unsigned int firing = m_firingId.load();
        return firing != 0 && (id == 0 || firing == id);
    }

    // Lock not held: returns once the callback running now has returned.
    void WaitForCallback() {
        m_callbackMutex.lock();
        m_callbackMutex.unlock();
    }

    // Lock held. Starts the thread unless it runs.
    void EnsureThread() {
        V_ASSERT_LOCK_HELD(m_lock);
        if (m_bRunning.load()) return;
        CVThread* thread = VNew<CVThread>(1, __FILE__, __LINE__);
        if (!thread) {
            CVLog::Log(kLogError, "CVTimer: out of memory for the timer thread");
            return;
        }
        m_bRunning.store(1);
        m_pThread = thread;
        if (!thread->CreateThread(&TimerTable::ThreadEntry, this, 0)) {
            CVLog::Log(kLogError, "CVTimer: the timer thread did not start");
            m_bRunning.store(0);
            m_pThread = nullptr;
            VDelete(thread);
        }
    }

    static unsigned int ThreadEntry(void* arg) {
        static_cast<TimerTable*>(arg)->TimerProcess();
        return 0;
    }

    void TimerProcess() {
        CVThread::SetName("Quvex-Timer");
        t_onTimerThread = true;
        Side::Log(CVMonitor::MONITOR_DEBUG, "ThreadProc, CVTimer::TimerProcess Start ...");
        for (;;) {
            while (m_nSize.load() > 0) {
                Side::Log(CVMonitor::MONITOR_VERBOSE, "ThreadProc, CVTimer::TimerProcess Wait ...");
                Side::WaitGate();
                bool sleep = true;
                while (m_nSize.load() > 0) {
                    Side::WaitGate();
                    if (sleep) {
                        Side::Log(CVMonitor::MONITOR_VERBOSE, "ThreadProc, CVTimer::TimerProcess Sleep : %d",
                                  static_cast<int>(Side::kTickMs));
                        CVThread::Sleep(Side::kTickMs);
                    }
                    unsigned int start = V_GetTickCount();
                    Pass();
                    sleep = V_GetTickCount() - start < Side::kBusyMs;
                }
            }
            // The last test of the count and the end of the running flag are
            // one step under the lock, so a SetTimer in between is not lost.
            m_lock.Lock();
            if (m_nSize.load() > 0) {
                m_lock.Unlock();
                continue;
            }
            CVThread* self = m_pThread;
            m_pThread = nullptr;
            m_bRunning.store(0);
            m_lock.Unlock();
            VDelete(self);  // on its own thread: detaches
            return;
        }
    }

    void Pass() {
        m_lock.Lock();
        unsigned int now = V_GetTickCount();
        m_nPending = 0;
        for (int i = 0; i < N; ++i) {
            Slot& s = m_slots[i];
            if (s.id == 0) continue;
            s.elapsed += now - s.lastTick;  // unsigned: a wrap of the tick is harmless
            s.lastTick = now;
            if (Side::IsPaused(s) || s.elapsed < s.period) continue;
            m_pending[m_nPending++] = Firing{s.id, s.callback, s.context};
            unsigned int before = s.remaining;
            s.remaining = before - 1;
            if (before != 1 && s.interval != 0) {
                s.period = s.interval;
                s.elapsed = 0;
            } else {
                std::memset(&s, 0, sizeof s);
                m_nSize.fetch_sub(1);
            }
        }
        for (int i = 0; i < m_nPending; ++i) {
            if (m_pending[i].id == 0) continue;  // cancelled by a callback before it
            Firing f = m_pending[i];
            m_pending[i].id = 0;
            if (f.callback) {
                // Held while the callback runs: other threads that kill or
                // re-arm this timer wait on it.
                m_callbackMutex.lock();
                m_firingId.store(f.id);
                m_lock.Unlock();
                f.callback(f.id, f.context);
                m_firingId.store(0);
                m_callbackMutex.unlock();
            } else {
                m_lock.Unlock();
                Side::Post(f.id, f.context);
            }
            m_lock.Lock();
        }
        m_nPending = 0;
        m_lock.Unlock();
    }

    Slot m_slots[N];
    std::atomic<int> m_nSize{0};
    CVMutex m_lock;                 // re-entrant; before m_callbackMutex
    CVThread* m_pThread = nullptr;  // lock held
    std::atomic<int> m_bRunning{0};
    // Firings found due by the pass in progress (lock held).
    Firing m_pending[N];
    int m_nPending = 0;
    std::mutex m_callbackMutex;
    std::atomic<unsigned int> m_firingId{0};
};

typedef TimerTable<MapSide> MapTable;
typedef TimerTable<NaviSide> NaviTable;

}  // namespace

namespace vi_map {

void CVTimer::Init() { MapTable::Get().Init(); }

int CVTimer::SetTimer(unsigned int id, VTimerCallback callback, void* context, unsigned int delay,
                      unsigned int interval, unsigned int count) {
    return MapTable::Get().SetTimer(id, callback, context, delay, interval, count);
}

bool CVTimer::PauseTimer(unsigned int id) { return MapTable::Get().SetPaused(id, 1); }

bool CVTimer::WakeupTimer(unsigned int id) { return MapTable::Get().SetPaused(id, 0); }

bool CVTimer::ResetTimer(unsigned int id, tagCTimerData& data) { return MapTable::Get().ResetTimer(id, data); }

bool CVTimer::GetTimerData(unsigned int id, tagCTimerData& data) { return MapTable::Get().GetTimerData(id, data); }

CVTimer::tagCTimerData& CVTimer::ClearTimer(tagCTimerData& data) {
    std::memset(&data, 0, sizeof data);
    return data;
}

bool CVTimer::KillTimer(unsigned int id) { return MapTable::Get().KillTimer(id); }

void CVTimer::KillAll() { MapTable::Get().KillAll(); }

void CVTimer::Release() { KillAll(); }

int CVTimer::Count() { return MapTable::Get().Count(); }

bool CVTimer::IsRunning() { return MapTable::Get().IsRunning(); }

}  // namespace vi_map

void VSetNaviTimerPost(VTimerCallback post) { g_naviTimerPost.store(post, std::memory_order_release); }

namespace vi_navi {

void CVTimer::Init() { NaviTable::Get().Init(); }

int CVTimer::SetTimer(unsigned int id, VTimerCallback callback, void* context, unsigned int delay,
                      unsigned int interval, unsigned int count) {
    return NaviTable::Get().SetTimer(id, callback, context, delay, interval, count);
}

CVTimer::tagCTimerData& CVTimer::ClearTimer(tagCTimerData& data) {
    std::memset(&data, 0, sizeof data);
    return data;
}

bool CVTimer::KillTimer(unsigned int id) { return NaviTable::Get().KillTimer(id); }

void CVTimer::KillAll() { NaviTable::Get().KillAll(); }

void CVTimer::Release() { KillAll(); }

int CVTimer::Count() { return NaviTable::Get().Count(); }

bool CVTimer::IsRunning() { return NaviTable::Get().IsRunning(); }

}  // namespace vi_navi

}  // namespace _tavmo_vi
