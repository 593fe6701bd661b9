// Polling wait shared by the threaded suites, and a bounded run for code that
// could deadlock.
//
// Threads: any thread.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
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

// Runs fn on a thread of its own and waits up to ms for it. A fn still
// running then is taken for a deadlock: its thread cannot be joined and its
// locks are never given back, so the process says what hung and exits with
// status 1 (a regression fails instead of hanging the suite).
template <class F>
void FinishOrExit(const char* what, int ms, F fn) {
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([done, fn]() mutable {
        fn();
        done->set_value();
    }).detach();
    if (finished.wait_for(std::chrono::milliseconds(ms)) == std::future_status::ready) return;
    std::fprintf(stderr, "FAILED: %s did not finish within %d ms (deadlock)\n", what, ms);
    std::fflush(stderr);
    std::_Exit(1);
}

}  // namespace vitest
