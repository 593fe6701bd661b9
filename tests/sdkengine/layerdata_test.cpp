// The layer data callback through the host's provider.
#include <gtest/gtest.h>

#include <cstring>

#include "jni/NABaseMap.h"
#include "sdk_support.h"

namespace sdktest {
namespace {

using tavmo_map::jni::JNI_ReqLayerData;

class LayerDataTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        baseMap = Class("com/tavmo/nplatform/comjni/map/basemap/NABaseMap");
        provider = New("com/tavmo/sdktest/Recorders$Provider");
        ASSERT_NE(provider, nullptr);
        SetProvider(provider);
        liveBefore = BridgeBlocks();
    }
    void TearDown() override {
        SetProvider(nullptr);
        BridgeTest::TearDown();
    }
    void SetProvider(jobject p) {
        jmethodID set = env->GetStaticMethodID(
            baseMap, "setLayerDataProvider", "(Lcom/tavmo/nplatform/comjni/map/basemap/NABaseMap$LayerDataProvider;)V");
        ASSERT_NE(set, nullptr);
        env->CallStaticVoidMethod(baseMap, set, p);
    }
    void Answer(jobject bundle) {
        jclass cls = env->GetObjectClass(provider);
        env->CallVoidMethod(provider, env->GetMethodID(cls, "answer", "(Landroid/os/Bundle;)V"), bundle);
    }
    int Request(CVBundle& request, int type) {
        void* typeRef = &type;
        return JNI_ReqLayerData(request, 0x1234, typeRef);
    }
    static CVBundle TileRequest() {
        CVBundle r;
        r.SetInt(CVString("x"), 3);
        r.SetInt(CVString("y"), 4);
        r.SetInt(CVString("zoom"), 12);
        return r;
    }

    jclass baseMap = nullptr;
    jobject provider = nullptr;
    long liveBefore = 0;
};

TEST_F(LayerDataTest, AppTileAnswerComesAsACopiedBlockWithItsLength) {
    jobject answer = New("android/os/Bundle");
    jbyteArray pixels = Bytes(262144, 5);
    Put(answer, "putByteArray", "[B", "imagedata", pixels);
    Answer(answer);
    CVBundle request = TileRequest();
    int delivered = 0;
    const std::string output = VmOutputOf([&] { delivered = Request(request, tavmo_map::jni::kAppTileAnswer); });
    ASSERT_EQ(delivered, 1);
    EXPECT_EQ(output.find("WARNING"), std::string::npos) << output.substr(0, 2000);
    auto* block = static_cast<unsigned char*>(request.GetHandle(CVString("imagedata")));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(request.GetInt(CVString("imagedata_len")), 262144);
    jbyte* java = env->GetByteArrayElements(pixels, nullptr);
    EXPECT_NE(static_cast<void*>(java), static_cast<void*>(block));
    EXPECT_EQ(memcmp(java, block, 262144), 0);
    env->ReleaseByteArrayElements(pixels, java, JNI_ABORT);
    // The provider saw the tile and the layer.
    jclass cls = env->GetObjectClass(provider);
    jobject seen = env->CallObjectMethod(provider, env->GetMethodID(cls, "lastRequest", "()Landroid/os/Bundle;"));
    ASSERT_NE(seen, nullptr);
    jmethodID getInt = env->GetMethodID(env->GetObjectClass(seen), "getInt", "(Ljava/lang/String;)I");
    EXPECT_EQ(env->CallIntMethod(seen, getInt, Str("zoom")), 12);
    EXPECT_EQ(env->CallLongMethod(provider, env->GetMethodID(cls, "lastLayer", "()J")), 0x1234);
    _tavmo_vi::CVMem::Deallocate(block);
    EXPECT_EQ(BridgeBlocks(), liveBefore);
}

TEST_F(LayerDataTest, HeatMapAnswerTakesTheParamImage) {
    jobject answer = New("android/os/Bundle");
    jobject param = New("android/os/Bundle");
    Put(param, "putByteArray", "[B", "image_data", Bytes(16 * 8 * 4, 1));
    Put(param, "putInt", "I", "image_width", 16);
    Put(param, "putInt", "I", "image_height", 8);
    Put(answer, "putBundle", "Landroid/os/Bundle;", "param", param);
    Put(answer, "putByteArray", "[B", "unused", Bytes(32, 2));  // not taken: freed
    Answer(answer);
    CVBundle request = TileRequest();
    ASSERT_EQ(Request(request, tavmo_map::jni::kHeatMapAnswer), 1);
    EXPECT_EQ(request.GetInt(CVString("image_width")), 16);
    EXPECT_EQ(request.GetInt(CVString("image_height")), 8);
    EXPECT_EQ(request.GetInt(CVString("image_data_len")), 512);
    void* block = request.GetHandle(CVString("image_data"));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(block)[3], (3 * 7 + 1) & 0xff);
    _tavmo_vi::CVMem::Deallocate(block);
    EXPECT_EQ(BridgeBlocks(), liveBefore);
}

TEST_F(LayerDataTest, JsonTextIsParsedIntoTheRequest) {
    jobject answer = New("android/os/Bundle");
    Put(answer, "putString", "Ljava/lang/String;", "jsonstr", Str("{\"data\":[{\"ptx\":5}]}"));
    Answer(answer);
    CVBundle request = TileRequest();
    ASSERT_EQ(Request(request, 0), 1);
    const CVArray<CVBundle>* data = request.GetBundleArray(CVString("data"));
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->GetSize(), 1);
    EXPECT_EQ((*data)[0].GetInt(CVString("ptx")), 5);
    EXPECT_EQ(request.GetInt(CVString("zoom")), 12);
}

TEST_F(LayerDataTest, NoAnswerGivesZeroAndFreesEverything) {
    jobject withoutImage = New("android/os/Bundle");
    Put(withoutImage, "putByteArray", "[B", "other", Bytes(64, 3));
    struct Case {
        const char* what;
        jobject answer;
        bool provider;
        bool fails;
        int type;
    };
    const Case cases[] = {
        {"no provider", withoutImage, false, false, tavmo_map::jni::kAppTileAnswer},
        {"null answer", nullptr, true, false, tavmo_map::jni::kAppTileAnswer},
        {"provider throws", withoutImage, true, true, tavmo_map::jni::kAppTileAnswer},
        {"app tile without imagedata", withoutImage, true, false, tavmo_map::jni::kAppTileAnswer},
        {"heat map without param", withoutImage, true, false, tavmo_map::jni::kHeatMapAnswer},
        {"bad json", nullptr, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        jobject answer = c.answer;
        if (std::string(c.what) == "bad json") {
            answer = New("android/os/Bundle");
            Put(answer, "putString", "Ljava/lang/String;", "jsonstr", Str("{\"data\":"));
        }
        Answer(answer);
        jclass cls = env->GetObjectClass(provider);
        env->CallVoidMethod(provider, env->GetMethodID(cls, "fail", "(Z)V"), c.fails ? JNI_TRUE : JNI_FALSE);
        SetProvider(c.provider ? provider : nullptr);
        CVBundle request = TileRequest();
        EXPECT_EQ(Request(request, c.type), 0);
        EXPECT_EQ(request.GetHandle(CVString("imagedata")), nullptr);
        EXPECT_EQ(host::TakeJavaException(env), "");
        EXPECT_EQ(BridgeBlocks(), liveBefore);
    }
}

}  // namespace
}  // namespace sdktest
