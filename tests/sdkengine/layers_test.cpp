// Layers by tag, the location natives and the app tile overlay natives on
// a recording view that acts as the controller, with the real layers.
#include <gtest/gtest.h>

#include "app/map/basemap/layer/BaseLayer.h"
#include "jni/JBundle.h"
#include "jni/NABaseMap.h"
#include "layer_support.h"
#include "vi/vos/VLog.h"

namespace sdktest {
namespace {

using Notes = std::vector<std::string>;

class LayerNativesTest : public LayerBridgeTest {
protected:
    void SetUp() override {
        LayerBridgeTest::SetUp();
        liveBefore = BridgeBlocks();
    }
    jobject Image(int rotation, int w, int h, const char* name, jobject pixels, bool withPixels = true) {
        jobject b = New("android/os/Bundle");
        Put(b, "putInt", "I", "rotation", rotation);
        Put(b, "putInt", "I", "w", w);
        Put(b, "putInt", "I", "h", h);
        Put(b, "putString", "Ljava/lang/String;", "name", Str(name));
        if (withPixels) Put(b, "putByteArray", "[B", "imgbin", pixels);
        return b;
    }
    jobject Location(jlong layer, jobject images) {
        jobject b = New("android/os/Bundle");
        Put(b, "putLong", "J", "locationaddr", layer);
        if (images) Put(b, "putParcelableArray", "[Landroid/os/Parcelable;", "imagedata", images);
        return b;
    }
    long liveBefore = 0;
};

TEST_F(LayerNativesTest, ALayerAddedByTagAsksTheProviderWithItsId) {
    jobject provider = New("com/tavmo/sdktest/Recorders$Provider");
    jmethodID set = Static("setLayerDataProvider",
                           "(Lcom/tavmo/nplatform/comjni/map/basemap/NABaseMap$LayerDataProvider;)V");
    env->CallStaticVoidMethod(baseMap, set, provider);
    const jlong id = AddLayer(handle, "location");
    ASSERT_NE(id, 0);
    EXPECT_GE(view->GetLayerPos(static_cast<unsigned long>(id)), 0);
    CBaseLayer* layer = view->RetainListedLayer(reinterpret_cast<const void*>(id));
    ASSERT_NE(layer, nullptr);
    layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
    CMapStatus status = view->GetMapStatus(0);
    layer->Req(status);
    layer->Release();
    jclass cls = env->GetObjectClass(provider);
    EXPECT_EQ(env->CallLongMethod(provider, env->GetMethodID(cls, "lastLayer", "()J")), id);
    env->CallStaticVoidMethod(baseMap, set, nullptr);

    EXPECT_EQ(AddLayer(handle, "no_such_tag"), 0);
    EXPECT_EQ(AddLayer(handle, nullptr), 0);
    EXPECT_EQ(AddLayer(0, "location"), 0);
}

TEST_F(LayerNativesTest, LocationImagesCarryCopiedPixelsOrNull) {
    const jlong id = AddLayer(handle, "location");
    ASSERT_NE(id, 0);
    jobject images = BundleArray({Image(90, 4, 2, "full", Bytes(32, 3)), Image(0, 4, 2, "empty", Bytes(0, 0)),
                                  Image(45, 4, 2, "none", nullptr, false)});
    ASSERT_TRUE(CallBundle("nativeSetLocationLayerData", handle, Location(id, images)));
    const std::string expected = "SetLocationLayerData{locationaddr=handle,imagedata=["
                                 "{rotation=90,w=4,h=2,name=\"full\",imgbin=block:" +
                                 BytesHex(32, 3) +
                                 ",imgbin_len=32},"
                                 "{rotation=0,w=4,h=2,name=\"empty\",imgbin=null},"
                                 "{rotation=45,w=4,h=2,name=\"none\",imgbin=null}]}";
    EXPECT_EQ(view->Notes(), Notes{expected});
    // The layer took and freed the one block.
    EXPECT_EQ(BridgeBlocks(), liveBefore);

    jobject clear = Location(id, nullptr);
    EXPECT_TRUE(CallBundle("nativeClearLocationLayerData", handle, clear));
    jmethodID begin = Static("nativeBeginLocationLayerAnimation", "(J)Z");
    env->CallStaticBooleanMethod(baseMap, begin, handle);
    EXPECT_EQ(view->Notes(), (Notes{"ClearLocationLayerData{locationaddr=handle}", "BeginLocationLayerAnimation()"}));
}

TEST_F(LayerNativesTest, RefusedLocationCallsFreeTheirBlocks) {
    const jlong id = AddLayer(handle, "location");
    ASSERT_NE(id, 0);
    int stackValue = 0;
    const jlong unknown = static_cast<jlong>(reinterpret_cast<intptr_t>(&stackValue));
    jobject images = BundleArray({Image(0, 4, 2, "a", Bytes(32, 1))});
    // The controller refuses the unknown layer; the block comes back.
    EXPECT_FALSE(CallBundle("nativeSetLocationLayerData", handle, Location(unknown, images)));
    EXPECT_EQ(BridgeBlocks(), liveBefore);
    EXPECT_FALSE(CallBundle("nativeClearLocationLayerData", handle, Location(unknown, nullptr)));
    view->Notes();
    // No handle key, or no view: nothing called.
    jobject noAddr = New("android/os/Bundle");
    Put(noAddr, "putParcelableArray", "[Landroid/os/Parcelable;", "imagedata", images);
    EXPECT_FALSE(CallBundle("nativeSetLocationLayerData", handle, noAddr));
    EXPECT_FALSE(CallBundle("nativeSetLocationLayerData", 0, Location(id, images)));
    EXPECT_FALSE(CallBundle("nativeClearLocationLayerData", handle, nullptr));
    EXPECT_EQ(view->Notes(), Notes{});
    EXPECT_EQ(BridgeBlocks(), liveBefore);
    EXPECT_EQ(stackValue, 0);
}

TEST_F(LayerNativesTest, ImageEntriesThatAreNoBundleOrRefusedAreSkipped) {
    const jlong id = AddLayer(handle, "location");
    ASSERT_NE(id, 0);
    jobject item = New("com/tavmo/nplatform/comjni/tools/ParcelItem");
    // Nested past the conversion's depth, with byte arrays on the way down.
    jclass recorders = Class("com/tavmo/sdktest/Recorders");
    jobject tooDeep = env->CallStaticObjectMethod(
        recorders, env->GetStaticMethodID(recorders, "nested", "(I)Landroid/os/Bundle;"),
        tavmo_map::jni::kMaxBundleDepth + 2);
    ASSERT_NE(tooDeep, nullptr);
    jobject images = BundleArray({item, nullptr, tooDeep, Image(0, 4, 2, "kept", Bytes(32, 2))});
    CVLogCapture::Clear();
    ASSERT_TRUE(CallBundle("nativeSetLocationLayerData", handle, Location(id, images)));
    EXPECT_TRUE(CVLogCapture::Contains("location image 0 is no Bundle, skipped"));
    EXPECT_TRUE(CVLogCapture::Contains("location image 2 refused, skipped"));
    EXPECT_EQ(view->Notes(), Notes{"SetLocationLayerData{locationaddr=handle,imagedata=[{rotation=0,w=4,h=2,"
                                   "name=\"kept\",imgbin=block:" +
                                   BytesHex(32, 2) + ",imgbin_len=32}]}"});
    EXPECT_EQ(BridgeBlocks(), liveBefore);
}

TEST_F(LayerNativesTest, TileOverlayCallsCarryExactlyTheirKeys) {
    const jlong id = AddLayer(handle, "sdktile");
    ASSERT_NE(id, 0);
    jobject add = New("android/os/Bundle");
    Put(add, "putLong", "J", "sdktileaddr", id);
    Put(add, "putInt", "I", "datasource", 0);
    Put(add, "putString", "Ljava/lang/String;", "url", Str("http://127.0.0.1/{x}"));
    Put(add, "putInt", "I", "sdktiletmpmax", 100);
    Put(add, "putString", "Ljava/lang/String;", "stray", Str("left out"));
    EXPECT_TRUE(CallBundle("nativeAddTileOverlay", handle, add));
    jobject update = New("android/os/Bundle");
    Put(update, "putLong", "J", "sdktileaddr", id);
    const char* ints[] = {"maxlevel", "minlevel", "rectl", "rectt", "rectr", "rectb"};
    for (int i = 0; i < 6; ++i) Put(update, "putInt", "I", ints[i], 20 - i);
    Put(update, "putInt", "I", "stray", 1);
    EXPECT_TRUE(CallBundle("nativeUpdateSDKTile", handle, update));
    // The controller adds its own data root after the record.
    EXPECT_EQ(view->Notes(), (Notes{"InitSDKTileDataEngine{sdktileaddr=handle,datasource=0,"
                                    "url=\"http://127.0.0.1/{x}\",sdktiletmpmax=100}",
                                    "UpdateSDKTilePara{sdktileaddr=handle,maxlevel=20,minlevel=19,rectl=18,"
                                    "rectt=17,rectr=16,rectb=15}"}));

    jmethodID clean = Static("nativeCleanSDKTileDataCache", "(JJ)Z");
    jmethodID push = Static("nativeSetSDKTileData", "(JJLandroid/os/Bundle;)Z");
    env->CallStaticBooleanMethod(baseMap, clean, handle, id);
    jobject tile = New("android/os/Bundle");
    Put(tile, "putInt", "I", "x", 3);
    Put(tile, "putByteArray", "[B", "imagedata", Bytes(8, 4));
    Put(tile, "putByteArray", "[B", "other", Bytes(4, 5));
    EXPECT_TRUE(env->CallStaticBooleanMethod(baseMap, push, handle, id, tile));
    const std::string layer = LayerRecordingView::Id(static_cast<unsigned long>(id));
    EXPECT_EQ(view->Notes(),
              (Notes{"CleanSDKTileDataCache(" + layer + ")",
                     "SetSDKTileData(" + layer + "){x=3,imagedata=block:" + BytesHex(8, 4) +
                         ",imagedata_len=8,other=block:" + BytesHex(4, 5) + ",other_len=4}"}));
    // The layer took "imagedata"; the bridge freed the block it left.
    EXPECT_EQ(BridgeBlocks(), liveBefore);

    // An unknown layer: false, nothing called, nothing kept.
    int stackValue = 0;
    const jlong unknown = static_cast<jlong>(reinterpret_cast<intptr_t>(&stackValue));
    EXPECT_FALSE(env->CallStaticBooleanMethod(baseMap, clean, handle, unknown));
    EXPECT_FALSE(env->CallStaticBooleanMethod(baseMap, push, handle, unknown, tile));
    EXPECT_FALSE(env->CallStaticBooleanMethod(baseMap, push, handle, jlong(0), tile));
    EXPECT_EQ(view->Notes(), Notes{});
    EXPECT_EQ(BridgeBlocks(), liveBefore);
    EXPECT_EQ(stackValue, 0);
}

TEST_F(LayerNativesTest, TileOverlayCallsWithoutTheirLayerKeyCallNothing) {
    jobject noAddr = New("android/os/Bundle");
    Put(noAddr, "putInt", "I", "maxlevel", 18);
    Put(noAddr, "putString", "Ljava/lang/String;", "sdktileaddr", Str("12345"));  // not a number
    for (const char* native : {"nativeUpdateSDKTile", "nativeAddTileOverlay"}) {
        SCOPED_TRACE(native);
        CVLogCapture::Clear();
        EXPECT_FALSE(CallBundle(native, handle, noAddr));
        EXPECT_TRUE(CVLogCapture::Contains("no layer handle under \"sdktileaddr\""));
        EXPECT_FALSE(CallBundle(native, handle, nullptr));
    }
    EXPECT_EQ(view->Notes(), Notes{});
}

}  // namespace
}  // namespace sdktest
