// Engine threads attach to the VM as daemons, so that a Java main that
// returns does not wait for them.
#include <gtest/gtest.h>

#include <functional>
#include <thread>

#include "sdk_support.h"
#include "vi/vos/VJniEnv.h"
#include "vi/vos/vsi/android/VJavaAttach.h"

namespace sdktest {
namespace {

// Whether the calling thread's Java thread is a daemon; -1 when unknown.
int CurrentThreadIsDaemon(JNIEnv* e) {
    jclass thread = e->FindClass("java/lang/Thread");
    if (!thread) return -1;
    jmethodID current = e->GetStaticMethodID(thread, "currentThread", "()Ljava/lang/Thread;");
    jmethodID isDaemon = e->GetMethodID(thread, "isDaemon", "()Z");
    jobject self = current ? e->CallStaticObjectMethod(thread, current) : nullptr;
    const int answer = self && isDaemon ? (e->CallBooleanMethod(self, isDaemon) ? 1 : 0) : -1;
    if (e->ExceptionCheck()) e->ExceptionClear();
    e->DeleteLocalRef(thread);
    if (self) e->DeleteLocalRef(self);
    return answer;
}

class DaemonAttachTest : public BridgeTest {};

TEST_F(DaemonAttachTest, BothAttachPathsMakeDaemonThreads) {
    JavaVM* vm = nullptr;
    ASSERT_EQ(env->GetJavaVM(&vm), JNI_OK);
    struct Case {
        const char* name;
        std::function<int()> run;  // on a fresh native thread
    };
    const Case cases[] = {
        {"VJniAttachCurrentThread",
         [vm] {
             JNIEnv* e = nullptr;
             if (_tavmo_vi::VJniAttachCurrentThread(vm, &e) != 0 || !e) return -2;
             return CurrentThreadIsDaemon(e);  // detached at the thread's end
         }},
        {"CVJavaAttach",
         [vm] {
             _tavmo_vi::CVJavaAttach attach(true);
             JNIEnv* e = nullptr;
             if (!attach.IsAttached() || vm->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_6) != JNI_OK) return -2;
             return CurrentThreadIsDaemon(e);
         }},
    };
    for (const Case& c : cases) {
        int answer = -3;
        std::thread t([&] { answer = c.run(); });
        t.join();
        EXPECT_EQ(answer, 1) << c.name;
    }
}

}  // namespace
}  // namespace sdktest
