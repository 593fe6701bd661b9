// Polling wait shared by the threaded suites.
//
// Threads: any thread.
#pragma once

#include <chrono>
#include <thread>

namespace vitest {

// Polls cond every millisecond for up to ms; the last value of cond.
template <class F>
bool WaitFor(F cond, int ms = 10000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!cond()) {
        if (std::chrono::steady_clock::now() > end) return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace vitest
