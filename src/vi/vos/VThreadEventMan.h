// Named thread events: one gate (CVThreadEvent) per kind of background work,
// opened and closed one by one or in groups. Service threads wait on their
// kind before each pass; group 1 pauses the timer, resolver and socket
// threads while the application is in the background.
//
// vi_map::CVThreadEventMan serves the map side, vi_navi::CVThreadEventMan is
// an identical, separate singleton for the navigation side.
//
// Threads: any thread.
#pragma once

#include <mutex>
#include <new>

#include "vi/vos/VEvent.h"

namespace _tavmo_vi {

enum EN_THREAD_EVENT_TYPE {
    EN_THREAD_EVENT_ALL = 0,          // 200 201 202 300 100 101 (Close: all eight)
    EN_THREAD_EVENT_BACKGROUND = 1,   // 200 201 300 100 101
    EN_THREAD_EVENT_TIMER_GROUP = 10, // 100 101
    EN_THREAD_EVENT_NET_GROUP = 20,   // 200 201 202
    EN_THREAD_EVENT_MAP_GROUP = 30,   // 300 301 302
    EN_THREAD_EVENT_TIMER = 100,
    EN_THREAD_EVENT_TIMER_SPARE = 101,
    EN_THREAD_EVENT_DNS = 200,
    EN_THREAD_EVENT_SOCKET = 201,
    EN_THREAD_EVENT_LONGLINK = 202,
    EN_THREAD_EVENT_MAPCONTROL = 300,
    EN_THREAD_EVENT_VALUE1 = 301,     // carries a value, starts reset
    EN_THREAD_EVENT_VALUE2 = 302,
};

// The eight events and the group operations shared by both managers.
// Operations on a group answer the sum of the single answers; a kind outside
// the table addresses nothing and answers 0.
class CVThreadEventSet {
public:
    int Init();
    int Set(int type, unsigned int value);
    int NeedSet(int type, unsigned int value);
    int Reset(int type);
    int Wait(int type);
    int NeedWait(int type);
    int Close(int type);
    // Returns once no thread is blocked in any of the events (bounded wait).
    void DrainWaiters();

private:
    enum Op { kSet, kReset, kWait, kClose };
    int Apply(int type, Op op, unsigned int value);
    CVThreadEvent* Single(int kind);
    int Run(CVThreadEvent& e, Op op, unsigned int value);

    // Kinds 200, 201, 202, 300, 301, 302, 100, 101, in this order.
    CVThreadEvent m_events[8];
};

// A process-wide event set, created on first use.
template <class Derived>
class CVThreadEventSingleton : public CVThreadEventSet {
public:
    // Creates the singleton on the first call (events created, 301/302 reset).
    static Derived* GetIntance() {
        std::lock_guard<std::mutex> lk(s_guard);
        if (!m_pIntance) {
            m_pIntance = new (std::nothrow) Derived();
            if (m_pIntance) m_pIntance->Init();
        }
        return m_pIntance;
    }
    // Closes every event, waits until no thread blocks in one, destroys the
    // singleton; false when there is none.
    static bool Release() {
        Derived* man;
        {
            std::lock_guard<std::mutex> lk(s_guard);
            man = m_pIntance;
            m_pIntance = nullptr;
        }
        if (!man) return false;
        man->Close(EN_THREAD_EVENT_ALL);
        man->DrainWaiters();
        delete man;
        return true;
    }

    static inline Derived* m_pIntance = nullptr;

protected:
    CVThreadEventSingleton() = default;

private:
    static inline std::mutex s_guard;
};

namespace vi_map {

class CVThreadEventMan final : public CVThreadEventSingleton<CVThreadEventMan> {
    friend class CVThreadEventSingleton<CVThreadEventMan>;
    CVThreadEventMan() = default;
};

}  // namespace vi_map

namespace vi_navi {

class CVThreadEventMan final : public CVThreadEventSingleton<CVThreadEventMan> {
    friend class CVThreadEventSingleton<CVThreadEventMan>;
    CVThreadEventMan() = default;
};

}  // namespace vi_navi

}  // namespace _tavmo_vi
