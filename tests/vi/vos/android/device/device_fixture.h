// Fixture of the device-peer suites: the in-process VM, a local frame per
// test, fresh HostFake answers and a scratch directory.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "host/Jvm.h"
#include "ndkshim/log_capture.h"
#include "support/vitest/jvm.h"

namespace devtest {

class DeviceTest : public vitest::JvmFrameTest {
protected:
    void SetUp() override {
        vitest::JvmFrameTest::SetUp();
        host::fake::Reset();
        char tmpl[] = "/tmp/vi_device_XXXXXX";
        const char* made = mkdtemp(tmpl);
        ASSERT_NE(made, nullptr);
        dir = made;
    }
    void TearDown() override {
        host::fake::Reset();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
        vitest::JvmFrameTest::TearDown();
    }

    std::string WriteFile(const std::string& name, const std::string& bytes) {
        std::string path = dir + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // HostFake.setObject(key, value).
    void SetObject(const char* key, jobject value) {
        jclass fake = env->FindClass("com/tavmo/host/HostFake");
        ASSERT_NE(fake, nullptr);
        jmethodID set = env->GetStaticMethodID(fake, "setObject", "(Ljava/lang/String;Ljava/lang/Object;)V");
        ASSERT_NE(set, nullptr);
        env->CallStaticVoidMethod(fake, set, env->NewStringUTF(key), value);
    }

    // Whether the Android log has a line of tag containing text since the last ClearLogLines.
    static bool Logged(const char* tag, const char* text) {
        for (const ndkshim::LogLine& line : ndkshim::PeekLogLines()) {
            if (line.tag == tag && line.text.find(text) != std::string::npos) return true;
        }
        return false;
    }

    std::string dir;
};

}  // namespace devtest
