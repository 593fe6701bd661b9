// The layer suites' pieces: a view that records the layer calls the bridge
// makes (as text, byte blocks as hex) and then acts as the controller does,
// and the JNI calls of the facade's layer natives.
//
// Threads: the test's own thread.
#pragma once

#include <gtest/gtest.h>
#include <jni.h>

#include <cstdio>
#include <string>
#include <vector>

#include "jni/JViewTable.h"
#include "sdk_support.h"
#include "vi/vos/VCMMap.h"

namespace sdktest {

inline std::string Utf8(const CVString& s) {
    const int n = _tavmo_vi::CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    std::string out(static_cast<size_t>(n > 0 ? n : 0) + 1, '\0');
    if (n > 0) _tavmo_vi::CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(static_cast<size_t>(n > 0 ? n : 0));
    return out;
}

// key=value,... in key order; a handle with "<key>_len" shows its bytes.
inline std::string Describe(const CVBundle& b) {
    CVArray<CVString> keys;
    b.GetKeys(keys);
    std::string out = "{";
    for (int i = 0; i < keys.GetSize(); ++i) {
        const CVString& k = keys[i];
        out += (i ? "," : "") + Utf8(k) + "=";
        switch (b.GetType(k)) {
            case CVBundle::kBool: out += b.GetBool(k) ? "true" : "false"; break;
            case CVBundle::kNumber: out += std::to_string(b.GetLong(k)); break;
            case CVBundle::kString: out += "\"" + Utf8(*b.GetString(k)) + "\""; break;
            case CVBundle::kBundle: out += Describe(*b.GetBundle(k)); break;
            case CVBundle::kBundleArray: {
                const CVArray<CVBundle>& list = *b.GetBundleArray(k);
                out += "[";
                for (int j = 0; j < list.GetSize(); ++j) out += (j ? "," : "") + Describe(list[j]);
                out += "]";
                break;
            }
            case CVBundle::kHandle: {
                const auto* bytes = static_cast<const unsigned char*>(b.GetHandle(k));
                const CVString lengthKey = k + "_len";
                if (!bytes) {
                    out += "null";
                } else if (b.ContainsKey(lengthKey)) {
                    out += "block:";
                    for (int j = 0; j < b.GetInt(lengthKey) && j < 64; ++j) {
                        char hex[3];
                        std::snprintf(hex, sizeof(hex), "%02x", bytes[j]);
                        out += hex;
                    }
                } else {
                    out += "handle";
                }
                break;
            }
            default: out += "?"; break;
        }
    }
    return out + "}";
}

// The hex of Bytes(n, seed).
inline std::string BytesHex(int n, int seed) {
    std::string out;
    for (int i = 0; i < n; ++i) {
        char hex[3];
        std::snprintf(hex, sizeof(hex), "%02x", (i * 7 + seed) & 0xff);
        out += hex;
    }
    return out;
}

// Records the layer calls, then acts as the controller.
class LayerRecordingView : public RecordingView {
public:
    int SetLocationLayerData(CVBundle& b) override {
        Note("SetLocationLayerData" + Describe(b));
        return CVMapControl::SetLocationLayerData(b);
    }
    int ClearLocationLayerData(CVBundle& b) override {
        Note("ClearLocationLayerData" + Describe(b));
        return CVMapControl::ClearLocationLayerData(b);
    }
    int BeginLocationLayerAnimation() override {
        Note("BeginLocationLayerAnimation()");
        return CVMapControl::BeginLocationLayerAnimation();
    }
    int InitSDKTileDataEngine(CVBundle& b) override {
        Note("InitSDKTileDataEngine" + Describe(b));
        return CVMapControl::InitSDKTileDataEngine(b);
    }
    int UpdateSDKTilePara(CVBundle& b) override {
        Note("UpdateSDKTilePara" + Describe(b));
        return CVMapControl::UpdateSDKTilePara(b);
    }
    int CleanSDKTileDataCache(unsigned long layer) override {
        Note("CleanSDKTileDataCache(" + Id(layer) + ")");
        return CVMapControl::CleanSDKTileDataCache(layer);
    }
    void SetSDKTileData(unsigned long layer, CVBundle& b) override {
        Note("SetSDKTileData(" + Id(layer) + ")" + Describe(b));
        CVMapControl::SetSDKTileData(layer, b);
    }
    void DragMap(CVPoint from, CVPoint to, unsigned int speed, unsigned int time, int all) override {
        Note("DragMap((" + std::to_string(from.x) + "," + std::to_string(from.y) + "),(" + std::to_string(to.x) + "," +
             std::to_string(to.y) + ")," + std::to_string(speed) + "," + std::to_string(time) + "," +
             std::to_string(all) + ")");
    }
    std::vector<std::string> Notes() {
        std::lock_guard<std::mutex> l(m_noteLock);
        std::vector<std::string> out;
        out.swap(m_notes);
        return out;
    }
    // The text a layer id shows as in the notes.
    static std::string Id(unsigned long layer) { return layer ? "layer" + std::to_string(layer % 100000) : "0"; }

private:
    void Note(const std::string& call) {
        std::lock_guard<std::mutex> l(m_noteLock);
        m_notes.push_back(call);
    }
    std::mutex m_noteLock;
    std::vector<std::string> m_notes;
};

// A fixture with a recording view in the bridge's table.
class LayerBridgeTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        // The registry the layers are made through, as the engine's start-up makes it.
        static const bool registry = CVComServer::InitComServer() == V_S_OK;
        ASSERT_TRUE(registry);
        baseMap = Class("com/tavmo/nplatform/comjni/map/basemap/NABaseMap");
        view = NewRecordingView<LayerRecordingView>();
        handle = tavmo_map::jni::AdoptView(view);
        ASSERT_NE(handle, 0);
    }
    void TearDown() override {
        tavmo_map::jni::DropView(handle);
        DropRecordingView(view);
        BridgeTest::TearDown();
    }
    jmethodID Static(const char* name, const char* sig) {
        jmethodID id = env->GetStaticMethodID(baseMap, name, sig);
        EXPECT_NE(id, nullptr) << name << sig << host::TakeJavaException(env);
        return id;
    }
    jlong AddLayer(jlong map, const char* tag) {
        jmethodID m = Static("nativeAddLayer", "(JIILjava/lang/String;)J");
        return m ? env->CallStaticLongMethod(baseMap, m, map, 0, 0, tag ? Str(tag) : nullptr) : 0;
    }
    bool CallBundle(const char* name, jlong map, jobject bundle) {
        jmethodID m = Static(name, "(JLandroid/os/Bundle;)Z");
        return m && env->CallStaticBooleanMethod(baseMap, m, map, bundle) == JNI_TRUE;
    }
    jobject BundleArray(std::initializer_list<jobject> items, const char* elementClass = "android/os/Parcelable") {
        jobjectArray a = env->NewObjectArray(static_cast<jsize>(items.size()), Class(elementClass), nullptr);
        jsize i = 0;
        for (jobject item : items) env->SetObjectArrayElement(a, i++, item);
        return a;
    }

    jclass baseMap = nullptr;
    LayerRecordingView* view = nullptr;
    jlong handle = 0;
};

}  // namespace sdktest
