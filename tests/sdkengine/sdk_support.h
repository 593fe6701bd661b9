// Shared pieces of the bridge's suites: the VM with the bridge's load
// entry and the tests' Java helpers, a recording map view, and small JNI
// helpers.
//
// Threads: the test's own thread.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "host/Jvm.h"
#include "jni/JniLoad.h"
#include "vi/vos/VMem.h"

namespace sdktest {

inline jint LoadBridge(JavaVM* vm, void* reserved) { return JNI_OnLoad(vm, reserved); }

// The VM, started once for the program with -Xcheck:jni and the tests' jar.
class BridgeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        setenv("VI_JVM_CLASS_PATH", SDK_TEST_JAR, 1);
        setenv("VI_JVM_OPTION", "-Xcheck:jni", 0);
        ASSERT_NE(host::StartJvm(&LoadBridge), nullptr) << host::JvmError();
    }
    void SetUp() override {
        env = host::CurrentEnv();
        ASSERT_NE(env, nullptr);
        ASSERT_EQ(env->PushLocalFrame(64), 0);
    }
    void TearDown() override {
        if (!env) return;
        EXPECT_EQ(host::TakeJavaException(env), "");
        env->PopLocalFrame(nullptr);
    }

    jclass Class(const char* path) {
        jclass cls = env->FindClass(path);
        EXPECT_NE(cls, nullptr) << path << ": " << host::TakeJavaException(env);
        return cls;
    }
    jobject New(const char* path) {
        jclass cls = Class(path);
        jmethodID ctor = cls ? env->GetMethodID(cls, "<init>", "()V") : nullptr;
        return ctor ? env->NewObject(cls, ctor) : nullptr;
    }
    jstring Str(const char* text) { return env->NewStringUTF(text); }
    std::string Utf(jstring s) {
        if (!s) return "(null)";
        const char* chars = env->GetStringUTFChars(s, nullptr);
        std::string out = chars ? chars : "";
        env->ReleaseStringUTFChars(s, chars);
        return out;
    }
    // Calls a Bundle put method "put<kind>(String, <sig>)".
    template <typename T>
    void Put(jobject bundle, const char* method, const char* valueSig, const char* key, T value) {
        jclass cls = env->GetObjectClass(bundle);
        std::string sig = std::string("(Ljava/lang/String;") + valueSig + ")V";
        jmethodID id = env->GetMethodID(cls, method, sig.c_str());
        ASSERT_NE(id, nullptr) << method;
        env->CallVoidMethod(bundle, id, Str(key), value);
        ASSERT_EQ(host::TakeJavaException(env), "");
    }
    jbyteArray Bytes(int n, int seed) {
        jbyteArray a = env->NewByteArray(n);
        std::vector<jbyte> data(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) data[static_cast<size_t>(i)] = static_cast<jbyte>((i * 7 + seed) & 0xff);
        env->SetByteArrayRegion(a, 0, n, data.data());
        return a;
    }

    JNIEnv* env = nullptr;
};

// Everything the VM writes to stdout while run runs (-Xcheck:jni warns there).
template <typename Fn>
std::string VmOutputOf(Fn run) {
    fflush(stdout);
    char path[] = "/tmp/sdkengine_stdout_XXXXXX";
    int fd = mkstemp(path);
    if (fd < 0) return "(no temp file)";
    int saved = dup(1);
    dup2(fd, 1);
    run();
    fflush(stdout);
    dup2(saved, 1);
    close(saved);
    close(fd);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    unlink(path);
    return text.str();
}

// Blocks the bridge's conversions hold.
inline long BridgeBlocks() { return _tavmo_vi::CVMem::LiveBlocksFrom("sdkengine/jni/JBundle.cpp"); }

// A map view that records the calls the bridge makes instead of acting.
class RecordingView : public CVMapControl {
public:
    void InitRenderEngine(_tavmo_vi::eRender_Engine_Type type, void* window, int w, int h) override {
        Record("InitRenderEngine(" + std::to_string(static_cast<int>(type)) + "," + (window ? "window" : "null") +
               "," + std::to_string(w) + "," + std::to_string(h) + ")");
    }
    void ResetImageRes() override { Record("ResetImageRes()"); }
    int SetMapControlMode(EMAPCONTROLMODE mode, int) override {
        Record("SetMapControlMode(" + std::to_string(static_cast<int>(mode)) + ")");
        return 10 + static_cast<int>(mode);
    }
    int GetCacheSize(EN_MAPLAYER_TYPE type) override {
        Record("GetCacheSize(" + std::to_string(static_cast<int>(type)) + ")");
        return 100 + static_cast<int>(type);
    }
    int CleanCache(EN_MAPLAYER_TYPE type) override {
        Record("CleanCache(" + std::to_string(static_cast<int>(type)) + ")");
        return 1;
    }
    void SetMapStatus(CMapStatus& st, int animation, unsigned int time, int) override {
        Record("SetMapStatus(" + std::to_string(static_cast<int>(st.level)) + "," +
               std::to_string(static_cast<int>(st.rotation)) + "," + std::to_string(static_cast<long long>(st.centerX)) +
               "," + std::to_string(static_cast<long long>(st.centerY)) + "," + std::to_string(animation) + "," +
               std::to_string(time) + ")");
    }
    using CVMapControl::SetMapStatus;
    void OnPause() override { Record("OnPause()"); }
    void OnResume() override { Record("OnResume()"); }
    int Draw() override {
        Record("Draw()");
        return 7;
    }
    std::vector<std::string> Take() {
        std::lock_guard<std::mutex> l(m_lock);
        std::vector<std::string> out;
        out.swap(m_calls);
        return out;
    }

private:
    void Record(const std::string& call) {
        std::lock_guard<std::mutex> l(m_lock);
        m_calls.push_back(call);
    }
    std::mutex m_lock;
    std::vector<std::string> m_calls;
};

// A recording view (or one derived from it) with one reference held by the test.
template <class View = RecordingView>
View* NewRecordingView() {
    CVMapSchedule::GetInstance();
    View* v = _tavmo_vi::VNew<View>(1, __FILE__, __LINE__);
    v->AddRef();
    return v;
}

// Drops the test's reference and waits for the destruction on the worker.
inline void DropRecordingView(RecordingView* v) {
    v->Release();
    if (CVMapSchedule* s = CVMapSchedule::GetInstance())
        if (s->WorkerQueue()) s->WorkerQueue()->WaitAllTaskFinish();
}

}  // namespace sdktest
