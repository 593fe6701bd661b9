// libwalkprobe.so: the natives of tests/sdkengine/plainjava/WalkProbe for
// MonacoHost. A walk replayed on the test clock waits, fix after fix, for what
// a phone's second gives the engine: the fix taken, the engine's commands
// worked off and the voice done.
#include <jni.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>

#include "app/walk/logic/src/guidance/walk_navi_guidance_control.h"
#include "app/walk/logic/src/guidance/walk_navi_logic_manager.h"
#include "support/walk/engine_drain.h"

namespace {

struct Probe {
    walk_navi::CNaviEngineControl* engine = nullptr;
    walk_voice::CVoiceControl* voice = nullptr;
    std::unique_ptr<walktest::EngineDrain> drain;
};
std::mutex g_probeLock;
std::unique_ptr<Probe> g_probe;

template <class Done>
bool WaitUntil(Done done) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

jboolean JNICALL Attach(JNIEnv*, jclass, jlong manager) {
    void* guidance = nullptr;
    walk_navi::NL_LogicManger_GetSubSysHandle(reinterpret_cast<void*>(static_cast<intptr_t>(manager)),
                                              walk_navi::NL_SubSys_Guidance, &guidance);
    if (!guidance) return JNI_FALSE;
    auto p = std::make_unique<Probe>();
    p->engine = static_cast<walk_navi::CNaviEngineControl*>(
        static_cast<walk_navi::CNaviGuidanceControl*>(guidance)->Engine());
    p->voice = walk_navi::CNaviGuidanceControlPeer::Voice(guidance);
    if (!p->engine || !p->voice) return JNI_FALSE;
    p->drain = std::make_unique<walktest::EngineDrain>(p->engine);
    std::lock_guard<std::mutex> l(g_probeLock);
    g_probe = std::move(p);
    return JNI_TRUE;
}

void JNICALL Detach(JNIEnv*, jclass) {
    std::lock_guard<std::mutex> l(g_probeLock);
    g_probe.reset();
}

jboolean JNICALL Settle(JNIEnv*, jclass) {
    std::lock_guard<std::mutex> l(g_probeLock);
    Probe* p = g_probe.get();
    if (!p) return JNI_FALSE;
    walk_navi::CGeoLocationControl& geo = p->engine->GeoLocation();
    const bool taken = WaitUntil([&] { return geo.FetchedTriggerCount() >= geo.TriggerCount(); });
    const bool drained = taken && p->drain->Run();
    const bool spoken = drained && WaitUntil([&] { return p->voice->UnspokenCount() == 0; });
    return spoken ? JNI_TRUE : JNI_FALSE;
}

}  // namespace

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK || !env) return -1;
    jclass cls = env->FindClass("WalkProbe");
    if (!cls) return -1;
    const JNINativeMethod methods[] = {
        {const_cast<char*>("attach"), const_cast<char*>("(J)Z"), reinterpret_cast<void*>(&Attach)},
        {const_cast<char*>("detach"), const_cast<char*>("()V"), reinterpret_cast<void*>(&Detach)},
        {const_cast<char*>("settle"), const_cast<char*>("()Z"), reinterpret_cast<void*>(&Settle)},
    };
    return env->RegisterNatives(cls, methods, 3) == JNI_OK ? JNI_VERSION_1_6 : -1;
}
