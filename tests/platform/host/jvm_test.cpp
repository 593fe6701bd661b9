#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "host/Jvm.h"
#include "recording_load.h"

namespace {

class HostJvm : public hosttest::JvmTest {
protected:
    void SetUp() override {
        env = host::CurrentEnv();
        ASSERT_NE(env, nullptr);
        host::fake::Reset();
    }
    void TearDown() override { host::fake::Reset(); }

    // Calls a static String method without arguments; "<null>" for null.
    std::string CallStaticString(const char* cls, const char* name) {
        jclass c = env->FindClass(cls);
        jmethodID m = env->GetStaticMethodID(c, name, "()Ljava/lang/String;");
        jstring s = static_cast<jstring>(env->CallStaticObjectMethod(c, m));
        env->DeleteLocalRef(c);
        if (!s) return "<null>";
        const char* chars = env->GetStringUTFChars(s, nullptr);
        std::string out(chars);
        env->ReleaseStringUTFChars(s, chars);
        env->DeleteLocalRef(s);
        return out;
    }

    JNIEnv* env = nullptr;
};

std::atomic<float> g_heading{0};

void JNICALL RecordHeading(JNIEnv*, jclass, jfloat heading) { g_heading = heading; }

}  // namespace

static jint RefusingLoad(JavaVM*, void*) { return -1; }

TEST_F(HostJvm, StartIsIdempotentAndRunsTheLoadEntryOnce) {
    JavaVM* vm = host::StartJvm(&hosttest::RecordingLoad);
    EXPECT_EQ(host::StartJvm(&RefusingLoad), vm);
    EXPECT_EQ(host::StartJvm(nullptr), vm);
    EXPECT_EQ(hosttest::g_loads.load(), 1);
    EXPECT_EQ(hosttest::g_loadedVm.load(), vm);
    EXPECT_TRUE(host::JvmError().empty());
}

TEST_F(HostJvm, FakeAnswersReplaceDefaultsAndCallsAreRecorded) {
    const char* key = "com/tavmo/vi/VDeviceAPI.getOsVersion";
    EXPECT_EQ(CallStaticString("com/tavmo/vi/VDeviceAPI", "getOsVersion"), "13");
    host::fake::SetString(key, "14-test");
    EXPECT_EQ(CallStaticString("com/tavmo/vi/VDeviceAPI", "getOsVersion"), "14-test");
    host::fake::SetString(key, nullptr);
    EXPECT_EQ(CallStaticString("com/tavmo/vi/VDeviceAPI", "getOsVersion"), "<null>");
    EXPECT_EQ(host::fake::CountCalls(key), 3);
    std::vector<std::string> calls = host::fake::TakeCalls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0], std::string(key) + "()");
    EXPECT_TRUE(host::fake::TakeCalls().empty());
}

TEST_F(HostJvm, ThrowingAnswerRaisesJavaException) {
    host::fake::SetThrows("com/tavmo/vi/VDeviceAPI.getImei", true);
    CallStaticString("com/tavmo/vi/VDeviceAPI", "getImei");
    std::string text = host::TakeJavaException(env);
    EXPECT_NE(text.find("IllegalStateException"), std::string::npos) << text;
    EXPECT_FALSE(env->ExceptionCheck());
}

TEST_F(HostJvm, RegisteredNativeIsCalledFromJava) {
    ASSERT_TRUE(host::RegisterNative("com/tavmo/vi/VCompass", "updateCompass", "(F)V",
                                     reinterpret_cast<void*>(&RecordHeading)));
    jclass c = env->FindClass("com/tavmo/vi/VCompass");
    jmethodID push = env->GetStaticMethodID(c, "pushHeading", "(F)V");
    env->CallStaticVoidMethod(c, push, 271.5);
    EXPECT_EQ(host::TakeJavaException(env), "");
    EXPECT_EQ(g_heading.load(), 271.5f);
    EXPECT_FALSE(host::RegisterNative("com/tavmo/vi/NoSuchClass", "x", "()V", reinterpret_cast<void*>(&RecordHeading)));
    env->DeleteLocalRef(c);
}

TEST_F(HostJvm, NativeThreadIsAttachedForItsLifeOnly) {
    jobject javaThread = nullptr;
    std::thread([&] {
        JNIEnv* threadEnv = host::CurrentEnv();
        ASSERT_NE(threadEnv, nullptr);
        EXPECT_EQ(host::CurrentEnv(), threadEnv);
        jclass threadClass = threadEnv->FindClass("java/lang/Thread");
        jmethodID current = threadEnv->GetStaticMethodID(threadClass, "currentThread", "()Ljava/lang/Thread;");
        jobject self = threadEnv->CallStaticObjectMethod(threadClass, current);
        javaThread = threadEnv->NewGlobalRef(self);
    }).join();
    ASSERT_NE(javaThread, nullptr);
    jclass threadClass = env->FindClass("java/lang/Thread");
    jmethodID isAlive = env->GetMethodID(threadClass, "isAlive", "()Z");
    EXPECT_FALSE(env->CallBooleanMethod(javaThread, isAlive)) << "thread still attached after it ended";
    env->DeleteGlobalRef(javaThread);
    env->DeleteLocalRef(threadClass);
}
