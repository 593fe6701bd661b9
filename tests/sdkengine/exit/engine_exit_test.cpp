// Leaving a process whose engine runs: a C++ main that returns with the
// engine's threads busy, and a global of the program's own that gives a
// pooled geo object back after every engine global is gone.
#include <gtest/gtest.h>

#include <atomic>

#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "exit_support.h"
#include "host/Jvm.h"
#include "jni/JniLoad.h"
#include "jni/NAEngine.h"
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

std::atomic<int> g_ticks{0};
void Tick(unsigned int, void*) { g_ticks.fetch_add(1); }

TEST(EngineExitTest, PooledObjectReleasedAfterTheEngineGlobals) {
    EXIT_CHILD_ONLY();
    g_lateHolder.object = new _tavmo_framework::CZVDBGeoMPoint();
    ASSERT_NE(g_lateHolder.object, nullptr);
}

TEST(EngineExitTest, MainReturnsWithTheEngineRunning) {
    EXIT_CHILD_ONLY();
    ASSERT_NE(host::StartJvm(&JNI_OnLoad), nullptr) << host::JvmError();
    ASSERT_TRUE(tavmo_map::jni::JEngineManager::initializeRequisites());
    ASSERT_NE(_tavmo_vi::vi_map::CVHttpClient::StartSocketProc(), 0);
    _tavmo_vi::vi_map::CVTimer::Init();
    ASSERT_EQ(_tavmo_vi::vi_map::CVTimer::SetTimer(901, &Tick, nullptr, 1, 1, 0), 0);
    for (unsigned int i = 0; i < 200; ++i) _tavmo_vi::vi_map::CVMsg::PostMessage(4000 + i % 8, i, 0);
    // main returns with the timer repeating and messages still queued.
}

TEST(EngineExitTest, ProcessesEndCleanly) {
    if (InChild()) GTEST_SKIP() << "the parent of the processes";
    for (const char* test :
         {"EngineExitTest.PooledObjectReleasedAfterTheEngineGlobals", "EngineExitTest.MainReturnsWithTheEngineRunning"}) {
        SCOPED_TRACE(test);
        const ChildEnd end = RunTestInChild(test);
        ExpectCleanEnd(end);
        EXPECT_NE(end.out.find("[  PASSED  ] 1 test"), std::string::npos) << end.out;
    }
}

}  // namespace
}  // namespace exittest
