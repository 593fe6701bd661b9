// The load entry on a VM without environment, and the user-sync natives.
#include <gtest/gtest.h>

#include "jni/JniLoad.h"
#include "sdk_support.h"
#include "vi/vos/VStartupDefaults.h"

namespace sdktest {
namespace {

jint NoEnvGetEnv(JavaVM*, void** env, jint) {
    *env = nullptr;
    return JNI_EDETACHED;
}
jint NoEnvAttach(JavaVM*, void** env, void*) {
    *env = nullptr;
    return JNI_ERR;
}
jint NoEnvFail(JavaVM*) { return JNI_ERR; }

TEST(BridgeLoadTest, AVmWithoutEnvironmentIsRefused) {
    JNIInvokeInterface_ functions = {};
    functions.DestroyJavaVM = &NoEnvFail;
    functions.AttachCurrentThread = &NoEnvAttach;
    functions.DetachCurrentThread = &NoEnvFail;
    functions.GetEnv = &NoEnvGetEnv;
    functions.AttachCurrentThreadAsDaemon = &NoEnvAttach;
    JavaVM vm = {&functions};
    EXPECT_EQ(JNI_OnLoad(&vm, nullptr), -1);
}

class UsyncTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        cache = New("com/tavmo/nplatform/comjni/map/commonmemcache/NACommonMemCache");
        ASSERT_NE(cache, nullptr);
        jclass cls = env->GetObjectClass(cache);
        encrypt = env->GetMethodID(cls, "nativeEnCryptWithUsync", "(JLjava/lang/String;)Ljava/lang/String;");
        decode = env->GetMethodID(cls, "nativeDecodeUsync", "(JLjava/lang/String;)Ljava/lang/String;");
        ASSERT_TRUE(encrypt && decode);
    }
    void TearDown() override {
        _tavmo_vi::CVStartupDefaults::ResetKey(_tavmo_vi::VSK_USYNC_SALT);
        BridgeTest::TearDown();
    }
    jstring Run(jmethodID m, jstring text) { return static_cast<jstring>(env->CallObjectMethod(cache, m, jlong(0), text)); }

    jobject cache = nullptr;
    jmethodID encrypt = nullptr, decode = nullptr;
};

TEST_F(UsyncTest, TextRoundTripsUnderItsSaltOnly) {
    jstring secret = Run(encrypt, Str("hello"));
    ASSERT_NE(secret, nullptr);
    EXPECT_NE(Utf(secret), "hello");
    EXPECT_EQ(Utf(Run(decode, secret)), "hello");
    EXPECT_EQ(Run(decode, Str("%%%")), nullptr);
    EXPECT_EQ(Run(encrypt, Str("")), nullptr);
    EXPECT_EQ(Run(decode, nullptr), nullptr);
    ASSERT_TRUE(_tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_USYNC_SALT, "another salt"));
    jstring other = Run(decode, secret);
    EXPECT_NE(Utf(other), "hello");
}

}  // namespace
}  // namespace sdktest
