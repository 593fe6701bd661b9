// Helpers shared by the task-queue and run-loop suites.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "support/vitest/wait.h"
#include "vi/vos/VTaskQueue.h"

namespace tasktest {

// A one-shot gate: Wait blocks until Open.
class Gate {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_cond.notify_all();
    }
    // False on time-out.
    bool Wait(int ms = 10000) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cond.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_open; });
    }
    bool IsOpen() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_open;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_open = false;
};

// A group set up as its owners do: count 0, open, auto-reset event, reset.
struct Group : CVTaskGroup {
    Group() {
        m_event.CreateEvent(1);
        m_event.ResetEvent();
    }
};

inline std::shared_ptr<CVTaskFn> Fn(std::function<void()> f, const std::string& name = std::string()) {
    return std::make_shared<CVTaskFn>(name, std::move(f));
}

using vitest::WaitFor;

}  // namespace tasktest
