// Fixtures of the suites that run on the in-process Java VM.
//
// Threads: the test's own thread.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include "host/Jvm.h"
#include "vi/vos/vsi/android/VAndroidLoad.h"

namespace vitest {

// Suites that run on the VM. The VM starts with the first such suite, with
// the given library load entry, and stays for the process: every suite of
// one program must name the same entry.
template <host::LibraryLoad Load>
class JvmTestWith : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_NE(host::StartJvm(Load), nullptr) << host::JvmError(); }
};

// Each test runs in a local frame of its own on this thread's env and leaves
// no Java exception pending.
template <host::LibraryLoad Load>
class JvmFrameTestWith : public JvmTestWith<Load> {
protected:
    void SetUp() override {
        env = host::CurrentEnv();
        ASSERT_NE(env, nullptr);
        ASSERT_EQ(env->PushLocalFrame(64), 0);
    }
    void TearDown() override {
        if (env) {
            EXPECT_EQ(host::TakeJavaException(env), "");
            env->PopLocalFrame(nullptr);
        }
    }

    JNIEnv* env = nullptr;
};

// The VM with the engine's platform layer loaded on it.
inline JavaVM* StartEngineJvm() { return host::StartJvm(&_tavmo_vi::VAndroidOnLoad); }

using JvmTest = JvmTestWith<&_tavmo_vi::VAndroidOnLoad>;
using JvmFrameTest = JvmFrameTestWith<&_tavmo_vi::VAndroidOnLoad>;

}  // namespace vitest
