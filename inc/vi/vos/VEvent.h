// Events: CVEvent (auto or manual reset) and CVThreadEvent (a gate that
// service threads wait on before each pass of work).
//
// Threads: any thread; an event is destroyed only when no thread waits on it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "vi/vos/VLock.h"

namespace _tavmo_vi {

// flag 1: auto-reset, each SetEvent lets exactly one waiter through (a set
// with nobody waiting lets the next waiter through); flag 0: manual reset,
// the event stays set until ResetEvent. Created unsignalled.
class CVEvent {
public:
    CVEvent() = default;
    ~CVEvent() = default;
    CVEvent(const CVEvent&) = delete;
    CVEvent& operator=(const CVEvent&) = delete;

    int CreateEvent(int flag, const char* name = nullptr);
    int CreateEvent(int flag, const unsigned short* name);
    int SetEvent();
    int ResetEvent();
    // 1 signalled; 0 on time-out, when not created or when closed meanwhile.
    int Wait(unsigned int timeoutMs = V_INFINITE);
    // Releases no one as signalled: blocked waiters return 0, later waits fail.
    int CloseEvent();
    bool IsCreated() const;

private:
    std::mutex m_guard;
    std::condition_variable m_cond;
    bool m_created = false;
    bool m_closed = false;
    bool m_auto = false;
    bool m_signalled = false;
    int m_waiting = 0;    // threads blocked in Wait
    int m_releases = 0;   // auto: SetEvent grants not yet taken by a blocked waiter
    uint64_t m_generation = 0;  // manual: bumped by each SetEvent
};

// A gate: Wait blocks while the event is reset and returns at once while it
// is set. Kinds 301 and 302 carry a value and start reset; every other kind
// starts set. All operations answer 1 on success and 0 when the event is not
// created or closed (callers sum the answers).
class CVThreadEvent {
public:
    CVThreadEvent() = default;
    ~CVThreadEvent() = default;
    CVThreadEvent(const CVThreadEvent&) = delete;
    CVThreadEvent& operator=(const CVThreadEvent&) = delete;

    int Create(int kind);
    // 1 once the event is (or was) set; 0 when closed or never created.
    int Wait();
    // Sets the gate (waking every waiter) and stores the value.
    int SetIfNeed(unsigned int value = 0);
    int ResetIfNeed();
    // Stores the value and sets the gate.
    int NeedSet(unsigned int value);
    // 1 while the gate is reset (a Wait would block), 0 while set or closed.
    int NeedWait();
    // Threads blocked in Wait, also after Close (they are leaving then).
    int Waiters();
    // Wakes the waiters with failure; later calls fail until Create.
    int Close();

    unsigned int GetValue();
    bool IsSet();
    int GetKind() const { return m_kind; }

private:
    std::mutex m_guard;
    std::condition_variable m_cond;
    int m_kind = 0;
    bool m_created = false;
    bool m_set = false;
    unsigned int m_value = 0;
    int m_waiting = 0;
    uint64_t m_generation = 0;  // bumped by each set, so a brief set is never missed
};

}  // namespace _tavmo_vi

using _tavmo_vi::CVEvent;
using _tavmo_vi::CVThreadEvent;
