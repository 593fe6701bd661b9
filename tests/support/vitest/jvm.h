// Fixtures of the suites that run on the in-process Java VM.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include "host/Jvm.h"

namespace vitest {

// The VM starts with the first such suite and stays for the process.
class JvmTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_NE(host::StartJvm(), nullptr) << host::JvmError(); }
};

// Each test runs in a local frame of its own on this thread's env and leaves
// no Java exception pending.
class JvmFrameTest : public JvmTest {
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

}  // namespace vitest
