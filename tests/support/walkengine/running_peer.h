// Test access to the running engine: waiting for a full pass of its thread,
// a view of the command queue and of the last handled fix, and its mutexes.
//
// Threads: from the test thread.
#pragma once

#include <pthread.h>

#include <vector>

#include "app/walk/guidance/navi_control/walk_runningengine_control.h"
#include "support/vitest/wait.h"

namespace walk_navi {

class CRunningEngineControlPeer {
public:
    explicit CRunningEngineControlPeer(CRunningEngineIF* engine)
        : m_engine(static_cast<CRunningEngineControl*>(engine)) {}

    CRunningEngineControl* Engine() const { return m_engine; }

    // Wakes the thread and returns once a whole pass (queue drained, GPS
    // checked) began after the call; false after about 5 s.
    bool Drain() {
        unsigned start = m_engine->m_passes.load();
        // A pass under way may have begun before the call: the one after it
        // did not. The second wake-up spares the next pass the 3.5 s wait.
        m_engine->m_wake.SetEvent();
        if (!vitest::WaitFor([&] { return m_engine->m_passes.load() >= start + 1; }, 5000)) return false;
        m_engine->m_wake.SetEvent();
        return vitest::WaitFor([&] { return m_engine->m_passes.load() >= start + 2; }, 5000);
    }

    // The queued commands, front first.
    std::vector<_Running_Message_t> Queued() {
        std::vector<_Running_Message_t> out;
        CNLocked lock(m_engine->m_queueMutex);
        for (int i = 0; i < m_engine->m_queue.Count(); ++i) out.push_back(m_engine->m_queue.At(i));
        return out;
    }

    // Stores msg as the engine's next out-message and calls the callback on
    // this thread, as the running thread does: 1, or 0 when it is not stored.
    int Emit(_NE_OutMessage_t& msg) { return CRunningEngineControl::AppendOutMessage(m_engine, msg); }

    // The last handled fix; read only while the thread is idle (after Drain).
    _NE_GPS_Result_t LastResult() const { return m_engine->m_lastResult; }

    // True when none of the engine's mutexes is held by anyone.
    bool EngineMutexesFree() {
        CNMutex* all[] = {&m_engine->m_store.Mutex(), &m_engine->m_queueMutex, &m_engine->m_statMutex,
                          &m_engine->m_starMutex};
        for (CNMutex* m : all) {
            if (pthread_mutex_trylock(m->GetHandle()) != 0) return false;
            pthread_mutex_unlock(m->GetHandle());
        }
        return true;
    }

private:
    CRunningEngineControl* m_engine;
};

}  // namespace walk_navi
