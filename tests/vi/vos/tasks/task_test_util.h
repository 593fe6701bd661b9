// Helpers shared by the task-queue and run-loop suites.
#pragma once

#include <atomic>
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

// A capture whose release takes a while and is then recorded: a group owner
// that stops waiting before it is released sees released still false.
inline std::shared_ptr<int> SlowCapture(std::atomic<bool>& released) {
    return std::shared_ptr<int>(new int(0), [&released](int* p) {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        delete p;
        released = true;
    });
}

using vitest::WaitFor;

}  // namespace tasktest
