// Host callbacks: the forwarders the bridge registers, found by the names
// and signatures the layers use, and the callback flags of layer replies.
#include <gtest/gtest.h>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vmap/HostCallbacks.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "jni/NABaseMap.h"
#include "layer_support.h"

namespace sdktest {
namespace {

using Seen = std::vector<std::string>;
using StatFn = void (*)(unsigned long long);
using FirstFn = void (*)(long long);
using CameraFn = int (*)();
using NoConditionFn = int (*)(CVString const&);

class HostCallbackTest : public LayerBridgeTest {
protected:
    void SetUp() override {
        LayerBridgeTest::SetUp();
        calls = New("com/tavmo/sdktest/HostCalls");
        ASSERT_NE(calls, nullptr);
        Listen(calls);
        provider = New("com/tavmo/sdktest/Recorders$Provider");
        jmethodID set = Static("setLayerDataProvider",
                               "(Lcom/tavmo/nplatform/comjni/map/basemap/NABaseMap$LayerDataProvider;)V");
        env->CallStaticVoidMethod(baseMap, set, provider);
    }
    void TearDown() override {
        Listen(nullptr);
        env->CallStaticVoidMethod(baseMap,
                                  Static("setLayerDataProvider",
                                         "(Lcom/tavmo/nplatform/comjni/map/basemap/NABaseMap$LayerDataProvider;)V"),
                                  nullptr);
        LayerBridgeTest::TearDown();
    }
    void Listen(jobject listener) {
        jmethodID set = Static("setHostCallbackListener",
                               "(Lcom/tavmo/nplatform/comjni/map/basemap/NABaseMap$HostCallbackListener;)V");
        env->CallStaticVoidMethod(baseMap, set, listener);
    }
    void AnswerHost(int a) {
        env->CallVoidMethod(calls, env->GetMethodID(env->GetObjectClass(calls), "answer", "(I)V"), a);
    }
    Seen Take() {
        auto* seen = static_cast<jobjectArray>(
            env->CallObjectMethod(calls, env->GetMethodID(env->GetObjectClass(calls), "take", "()[Ljava/lang/String;")));
        Seen out;
        for (jsize i = 0; seen && i < env->GetArrayLength(seen); ++i)
            out.push_back(Utf(static_cast<jstring>(env->GetObjectArrayElement(seen, i))));
        return out;
    }
    // A layer of the family's tag listed in the view (the route icon layer).
    unsigned long ListLayer(const char* tag) {
        void* out = nullptr;
        EXPECT_EQ(V_S_OK, IVRouteIconLayerFactory::CreateInstance(CVString("tavmo_map_vrouteicon_control"), &out));
        auto* layer = static_cast<CBaseLayer*>(out);
        if (!layer) return 0;
        layer->SetTag(CVString(tag));
        view->AddLayerReq(layer, CVString(), 0);
        return reinterpret_cast<unsigned long>(layer);
    }
    // The reply of the provider for layer, merged into a request.
    CVBundle Reply(jobject answer, unsigned long layer) {
        env->CallVoidMethod(provider,
                            env->GetMethodID(env->GetObjectClass(provider), "answer", "(Landroid/os/Bundle;)V"), answer);
        CVBundle request;
        void* type = nullptr;
        EXPECT_EQ(tavmo_map::jni::JNI_ReqLayerData(request, layer, type), 1);
        return request;
    }

    jobject calls = nullptr;
    jobject provider = nullptr;
};

TEST_F(HostCallbackTest, TheLayersLookupsReachTheHost) {
    AnswerHost(120);
    auto find = [](const char* family, const char* key, auto fn) {
        return CVHostCallbacks::Find<decltype(fn)>(family, key, CVHostCallbacks::Handle(family, key));
    };
    FirstFn first = find("routeicon", "cb", FirstFn{});
    StatFn routeStat = find("routeicon", "statcb", StatFn{});
    StatFn labelStat = find("carlabel", "statcb", StatFn{});
    CameraFn camera = find("carlabel", "camera", CameraFn{});
    NoConditionFn noCondition = find("carlabel", "nocondition", NoConditionFn{});
    ASSERT_TRUE(first && routeStat && labelStat && camera && noCondition);
    first(-3);
    routeStat(0x123456789ull);
    labelStat(7);
    EXPECT_EQ(camera(), 120);
    AnswerHost(1);
    EXPECT_EQ(noCondition(CVString("key_2")), 1);
    EXPECT_EQ(Take(), (Seen{"routeicon,cb,-3,null", "routeicon,statcb,4886718345,null", "carlabel,statcb,7,null",
                            "carlabel,camera,0,null", "carlabel,nocondition,0,key_2"}));
    // Without a listener the host answers 0.
    Listen(nullptr);
    EXPECT_EQ(camera(), 0);
}

TEST_F(HostCallbackTest, TrueInAReplyBecomesTheHandleOfTheLayersFamily) {
    const unsigned long routeIcon = ListLayer("routeicon");
    const unsigned long carLabel = ListLayer("carlabel");
    const unsigned long other = ListLayer("othertag");
    ASSERT_TRUE(routeIcon && carLabel && other);
    jobject answer = New("android/os/Bundle");
    Put(answer, "putBoolean", "Z", "statcb", JNI_TRUE);
    Put(answer, "putBoolean", "Z", "cb", JNI_TRUE);
    Put(answer, "putBoolean", "Z", "callback", JNI_TRUE);
    jobject item = New("android/os/Bundle");
    Put(item, "putBoolean", "Z", "callback", JNI_TRUE);
    Put(item, "putLong", "J", "statcb", jlong(0x1234));
    Put(answer, "putParcelableArray", "[Landroid/os/Parcelable;", "items", BundleArray({item}));
    struct Case {
        const char* what;
        unsigned long layer;
        const char* statcb;
        const char* cb;
        const char* callback;
    };
    const Case cases[] = {
        {"route icon", routeIcon, "statcb", "cb", nullptr},
        {"car label", carLabel, "statcb", "nocondition", "camera"},
        {"another family", other, nullptr, nullptr, nullptr},
        {"an unlisted layer", 0x1234, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string family = c.layer == carLabel ? "carlabel" : "routeicon";
        CVBundle reply = Reply(answer, c.layer);
        auto expect = [&](const CVBundle& b, const char* key, const char* registryKey) {
            if (registryKey)
                EXPECT_EQ(b.GetHandle(CVString(key)), CVHostCallbacks::Handle(family, registryKey)) << key;
            else
                EXPECT_FALSE(b.ContainsKey(CVString(key))) << key;
        };
        expect(reply, "statcb", c.statcb);
        expect(reply, "cb", c.cb);
        expect(reply, "callback", c.callback);
        const CVArray<CVBundle>* items = reply.GetBundleArray(CVString("items"));
        ASSERT_NE(items, nullptr);
        ASSERT_EQ(items->GetSize(), 1);
        expect((*items)[0], "callback", c.callback);
        // A Java long is never an address: dropped.
        EXPECT_FALSE((*items)[0].ContainsKey(CVString("statcb")));
    }
    EXPECT_EQ(Take(), Seen{});
}

TEST_F(HostCallbackTest, JsonRepliesAreResolvedAndOtherValuesDropped) {
    const unsigned long routeIcon = ListLayer("routeicon");
    jobject answer = New("android/os/Bundle");
    Put(answer, "putString", "Ljava/lang/String;", "jsonstr",
        Str("{\"statcb\":true,\"cb\":false,\"callback\":true,\"re\":[{\"statcb\":\"x\"}]}"));
    CVBundle reply = Reply(answer, routeIcon);
    EXPECT_EQ(reply.GetHandle(CVString("statcb")), CVHostCallbacks::Handle("routeicon", "statcb"));
    EXPECT_FALSE(reply.ContainsKey(CVString("cb")));
    EXPECT_FALSE(reply.ContainsKey(CVString("callback")));  // a route icon has no "callback"
    ASSERT_NE(reply.GetBundleArray(CVString("re")), nullptr);
    EXPECT_FALSE((*reply.GetBundleArray(CVString("re")))[0].ContainsKey(CVString("statcb")));
}

}  // namespace
}  // namespace sdktest
