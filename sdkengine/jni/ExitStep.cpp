// The exit step: the bus, the map scheduler's run loop and workers, the
// socket, request-job and timer threads, each stopped with a bounded wait.
#include "jni/ExitStep.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "app/map/basemap/vmap/VMapSchedule.h"
#include "vi/com/http/VHttpSocket.h"
#include "vi/com/http/VRequestJob.h"
#include "vi/com/http/VSocket.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VThread.h"
#include "vi/vos/VTimer.h"

namespace tavmo_map {
namespace jni {

namespace {

// Waits (bounded) for a timer thread that ends once its table is empty.
template <class Timer>
void StopTimers() {
    Timer::KillAll();
    for (int waited = 0; Timer::IsRunning() && waited < kExitStopWaitMs; waited += 5) _tavmo_vi::CVThread::Sleep(5);
}

void StopScheduler() { CVMapSchedule::StopInstance(); }
void StopSockets() {
    if (_tavmo_vi::vi_map::CVSocketMan* man = _tavmo_vi::vi_map::CVHttpSocket::GetSocketMan(false))
        man->UnInitSocketMan();
}
void StopRequestJobs() { _tavmo_vi::vi_map::g_RequestJobMan.Stop(); }
void StopMapTimers() { StopTimers<_tavmo_vi::vi_map::CVTimer>(); }
void StopNaviTimers() { StopTimers<_tavmo_vi::vi_navi::CVTimer>(); }
void StopBus() { _tavmo_vi::vi_map::CVMsg::StopThread(); }

// Producers first, the bus they post to last.
struct Stop {
    const char* name;
    void (*run)();
};
const Stop kStops[] = {
    {"map scheduler", &StopScheduler},      {"sockets", &StopSockets},
    {"request jobs", &StopRequestJobs},     {"map timers", &StopMapTimers},
    {"navigation timers", &StopNaviTimers}, {"bus", &StopBus},
};

struct Waiter {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
};

// Runs the stop on a thread of its own and waits at most kExitStopWaitMs: a
// stop stuck on a thread held in a VM that is shutting down is left running.
void RunBounded(const Stop& stop) {
    auto waiter = std::make_shared<Waiter>();
    std::thread worker;
    try {
        worker = std::thread([waiter, run = stop.run] {
            run();
            std::lock_guard<std::mutex> hold(waiter->lock);
            waiter->finished = true;
            waiter->done.notify_all();
        });
    } catch (const std::system_error&) {
        stop.run();  // no thread to spare: wait without bound
        return;
    }
    bool finished;
    {
        std::unique_lock<std::mutex> hold(waiter->lock);
        finished =
            waiter->done.wait_for(hold, std::chrono::milliseconds(kExitStopWaitMs), [&] { return waiter->finished; });
    }
    if (finished) {
        worker.join();
    } else {
        _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "exit: the %s did not stop within %d ms; left running", stop.name,
                              kExitStopWaitMs);
        worker.detach();
    }
}

void ExitStep() {
    for (const Stop& stop : kStops) RunBounded(stop);
}

}  // namespace

void RegisterExitStep() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (std::atexit(&ExitStep) != 0)
            _tavmo_vi::CVLog::Log(_tavmo_vi::kLogWarn, "exit: the exit step is not registered");
    });
}

}  // namespace jni
}  // namespace tavmo_map
