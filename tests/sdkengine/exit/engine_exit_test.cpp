// Leaving a process whose engine runs: a C++ main that returns with the
// engine's threads busy, and a global of the program's own that gives a
// pooled geo object back after every engine global is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "exit_support.h"
#include "host/Jvm.h"
#include "jni/JniLoad.h"
#include "jni/NAEngine.h"
#include "support/vitest/thread_names.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTimer.h"

namespace exittest {
namespace {

// Built before the engine's globals (first in link order at the first
// priority), so destroyed after all of them.
struct LateHolder {
    _tavmo_framework::CZVDBGeoObj* object = nullptr;
    ~LateHolder() { delete object; }
};
LateHolder g_lateHolder __attribute__((init_priority(101)));

// The engine's threads the exit step stops.
const char* const kEngineThreads[] = {"Map-runloop",  "com.tavmo.taskqueue", "Quvex-Socket",
                                      "Quvex-ReqJob", "Quvex-Timer",         "com.tavmo.msg"};

// Registered before the start-up's exit step, so it runs after that step
// and before any load-time global is destroyed.
void ReportEngineThreads() {
    for (const char* name : kEngineThreads) {
        if (!vitest::NoThreadNamed(name, 5000)) std::printf("engine-thread %s\n", name);
    }
    std::fflush(stdout);
}

std::atomic<int> g_ticks{0};
void Tick(unsigned int, void*) { g_ticks.fetch_add(1); }

TEST(EngineExitTest, PooledObjectReleasedAfterTheEngineGlobals) {
    EXIT_CHILD_ONLY();
    g_lateHolder.object = new _tavmo_framework::CZVDBGeoMPoint();
    ASSERT_NE(g_lateHolder.object, nullptr);
}

TEST(EngineExitTest, MainReturnsWithTheEngineRunning) {
    EXIT_CHILD_ONLY();
    std::atexit(&ReportEngineThreads);
    ASSERT_NE(host::StartJvm(&JNI_OnLoad), nullptr) << host::JvmError();
    ASSERT_TRUE(tavmo_map::jni::JEngineManager::initializeRequisites());
    ASSERT_NE(_tavmo_vi::vi_map::CVHttpClient::StartSocketProc(), 0);
    _tavmo_vi::vi_map::CVTimer::Init();
    ASSERT_EQ(_tavmo_vi::vi_map::CVTimer::SetTimer(901, &Tick, nullptr, 1, 1, 0), 0);
    ASSERT_NE(CVMapSchedule::GetInstance(), nullptr);
    for (unsigned int i = 0; i < 200; ++i) _tavmo_vi::vi_map::CVMsg::PostMessage(4000 + i % 8, i, 0);
    // main returns with the timer repeating and messages still queued.
}

// A bus observer that never returns once it has a message, as a delivery
// into a VM that is shutting down does. Never freed: the held thread uses it.
struct HeldObserver : _tavmo_vi::vi_map::CVMsgObserver {
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    int Update(void*, unsigned int, unsigned int, int) override {
        std::unique_lock<std::mutex> hold(lock);
        entered = true;
        changed.notify_all();
        changed.wait(hold, [] { return false; });
        return 1;
    }
};
HeldObserver* g_held = nullptr;

TEST(EngineExitTest, MainReturnsWhileTheBusThreadIsHeld) {
    EXIT_CHILD_ONLY();
    ASSERT_NE(host::StartJvm(&JNI_OnLoad), nullptr) << host::JvmError();
    ASSERT_TRUE(tavmo_map::jni::JEngineManager::initializeRequisites());
    g_held = new HeldObserver();
    ASSERT_TRUE(_tavmo_vi::vi_map::CVMsg::AttachMsgObserver(4100, g_held));
    ASSERT_TRUE(_tavmo_vi::vi_map::CVMsg::PostMessage(4100, 0, 0));
    std::unique_lock<std::mutex> hold(g_held->lock);
    g_held->changed.wait(hold, [] { return g_held->entered; });
}

TEST(EngineExitTest, ProcessesEndCleanly) {
    if (InChild()) GTEST_SKIP() << "the parent of the processes";
    for (const char* test : {"EngineExitTest.PooledObjectReleasedAfterTheEngineGlobals",
                             "EngineExitTest.MainReturnsWithTheEngineRunning"}) {
        const ChildEnd end = ExpectPassesInChild(test);
        EXPECT_TRUE(end.Tagged("engine-thread").empty()) << end.out;
    }
    // The held bus thread is left after a bounded wait; the rest stop.
    const ChildEnd held = ExpectPassesInChild("EngineExitTest.MainReturnsWhileTheBusThreadIsHeld");
    EXPECT_NE(held.out.find("exit: the bus did not stop within 2000 ms; left running"), std::string::npos) << held.out;
}

}  // namespace
}  // namespace exittest
