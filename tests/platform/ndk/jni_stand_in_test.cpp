// NDK calls that take Java objects: assets, bitmaps, native windows.
#include <android/asset_manager_jni.h>
#include <android/bitmap.h>
#include <android/native_window_jni.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "host/Jvm.h"
#include "support/vitest/jvm.h"

namespace {

std::string TestDir() {
    const char* src = getenv("VI_SOURCE_DIR");
    if (src) return std::string(src) + "/tests/platform/ndk";
    char buf[4096];
    return getcwd(buf, sizeof buf) ? buf : ".";
}

class JniStandIn : public vitest::JvmFrameTest {
protected:
    jobject NewObject(const char* cls, const char* sig, ...) {
        jclass c = env->FindClass(cls);
        EXPECT_NE(c, nullptr) << cls;
        if (!c) return nullptr;
        jmethodID ctor = env->GetMethodID(c, "<init>", sig);
        va_list ap;
        va_start(ap, sig);
        jobject obj = env->NewObjectV(c, ctor, ap);
        va_end(ap);
        return obj;
    }

    jobject AssetManager(const std::string& root) {
        jstring jroot = env->NewStringUTF(root.c_str());
        return NewObject("android/content/res/AssetManager", "(Ljava/lang/String;)V", jroot);
    }

    jobject Bitmap(int w, int h, const char* config) {
        jclass bmp = env->FindClass("android/graphics/Bitmap");
        jclass cfg = env->FindClass("android/graphics/Bitmap$Config");
        jfieldID f = env->GetStaticFieldID(cfg, config, "Landroid/graphics/Bitmap$Config;");
        jobject c = env->GetStaticObjectField(cfg, f);
        jmethodID create = env->GetStaticMethodID(bmp, "createBitmap",
                                                  "(IILandroid/graphics/Bitmap$Config;)Landroid/graphics/Bitmap;");
        return env->CallStaticObjectMethod(bmp, create, w, h, c);
    }

    void CallVoid(jobject obj, const char* name, const char* sig, ...) {
        jclass c = env->GetObjectClass(obj);
        jmethodID m = env->GetMethodID(c, name, sig);
        ASSERT_NE(m, nullptr) << name;
        va_list ap;
        va_start(ap, sig);
        env->CallVoidMethodV(obj, m, ap);
        va_end(ap);
    }
};

}  // namespace

TEST_F(JniStandIn, AssetManagerReadsSeeksAndMeasuresAssets) {
    AAssetManager* mgr = AAssetManager_fromJava(env, AssetManager(TestDir() + "/assets"));
    ASSERT_NE(mgr, nullptr);
    EXPECT_EQ(AAssetManager_fromJava(env, AssetManager(TestDir() + "/assets")), mgr);

    AAsset* asset = AAssetManager_open(mgr, "digits.txt", AASSET_MODE_UNKNOWN);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(AAsset_getLength(asset), 10);
    char buf[16] = {};
    EXPECT_EQ(AAsset_read(asset, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(AAsset_getRemainingLength(asset), 6);
    EXPECT_EQ(AAsset_seek(asset, -2, SEEK_END), 8);
    EXPECT_EQ(AAsset_read(asset, buf, sizeof buf), 2);
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_EQ(AAsset_read(asset, buf, sizeof buf), 0);
    EXPECT_EQ(AAsset_seek(asset, 11, SEEK_SET), -1);  // past the end
    EXPECT_EQ(AAsset_seek(asset, -1, SEEK_SET), -1);
    EXPECT_EQ(AAsset_seek(asset, 0, SEEK_CUR), 10);  // unchanged by the refused seeks
    AAsset_close(asset);

    AAsset* nested = AAssetManager_open(mgr, "dir/x.txt", AASSET_MODE_STREAMING);
    ASSERT_NE(nested, nullptr);
    AAsset_close(nested);
}

TEST_F(JniStandIn, AssetPathsCannotLeaveTheRoot) {
    AAssetManager* mgr = AAssetManager_fromJava(env, AssetManager(TestDir() + "/assets/dir"));
    ASSERT_NE(mgr, nullptr);
    for (const char* path :
         {"../digits.txt", "x.txt/..", "/etc/hostname", "./x.txt", "", "x.txt/", "missing.txt", "."}) {
        AAsset* asset = AAssetManager_open(mgr, path, AASSET_MODE_UNKNOWN);
        EXPECT_EQ(asset, nullptr) << path;
        if (asset) AAsset_close(asset);
    }
    EXPECT_EQ(AAssetManager_open(AAssetManager_fromJava(env, AssetManager(TestDir())), "assets/dir", 0), nullptr)
        << "a directory is not an asset";
    EXPECT_EQ(AAssetManager_fromJava(env, nullptr), nullptr);
}

TEST_F(JniStandIn, BitmapInfoAndPixelsOfRgbaBitmap) {
    jobject bmp = Bitmap(3, 2, "ARGB_8888");
    ASSERT_NE(bmp, nullptr);
    CallVoid(bmp, "setPixel", "(III)V", 2, 1, static_cast<jint>(0xff102030));
    AndroidBitmapInfo info = {};
    ASSERT_EQ(AndroidBitmap_getInfo(env, bmp, &info), ANDROID_BITMAP_RESULT_SUCCESS);
    EXPECT_EQ(info.width, 3u);
    EXPECT_EQ(info.height, 2u);
    EXPECT_EQ(info.stride, 12u);
    EXPECT_EQ(info.format, ANDROID_BITMAP_FORMAT_RGBA_8888);
    void* pixels = nullptr;
    ASSERT_EQ(AndroidBitmap_lockPixels(env, bmp, &pixels), ANDROID_BITMAP_RESULT_SUCCESS);
    const unsigned char* p = static_cast<const unsigned char*>(pixels) + (1 * 3 + 2) * 4;
    EXPECT_EQ(p[0], 0x10);
    EXPECT_EQ(p[1], 0x20);
    EXPECT_EQ(p[2], 0x30);
    EXPECT_EQ(p[3], 0xff);
    EXPECT_EQ(AndroidBitmap_unlockPixels(env, bmp), ANDROID_BITMAP_RESULT_SUCCESS);
}

TEST_F(JniStandIn, AlphaBitmapHasOneBytePerPixel) {
    jobject bmp = Bitmap(5, 4, "ALPHA_8");
    AndroidBitmapInfo info = {};
    ASSERT_EQ(AndroidBitmap_getInfo(env, bmp, &info), ANDROID_BITMAP_RESULT_SUCCESS);
    EXPECT_EQ(info.stride, 5u);
    EXPECT_EQ(info.format, ANDROID_BITMAP_FORMAT_A_8);
}

TEST_F(JniStandIn, BitmapCallsRefuseRecycledAndForeignObjects) {
    jobject bmp = Bitmap(2, 2, "ARGB_8888");
    CallVoid(bmp, "recycle", "()V");
    void* pixels = nullptr;
    EXPECT_NE(AndroidBitmap_lockPixels(env, bmp, &pixels), ANDROID_BITMAP_RESULT_SUCCESS);
    EXPECT_EQ(pixels, nullptr);
    AndroidBitmapInfo info;
    jobject notBitmap = env->NewStringUTF("text");
    EXPECT_EQ(AndroidBitmap_getInfo(env, notBitmap, &info), ANDROID_BITMAP_RESULT_BAD_PARAMETER);
    EXPECT_EQ(AndroidBitmap_lockPixels(env, notBitmap, &pixels), ANDROID_BITMAP_RESULT_BAD_PARAMETER);
    EXPECT_EQ(AndroidBitmap_getInfo(env, nullptr, &info), ANDROID_BITMAP_RESULT_BAD_PARAMETER);
}

TEST_F(JniStandIn, NativeWindowFollowsItsSurface) {
    jobject surface = NewObject("android/view/Surface", "(II)V", 320, 240);
    ANativeWindow* window = ANativeWindow_fromSurface(env, surface);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(ANativeWindow_getWidth(window), 320);
    EXPECT_EQ(ANativeWindow_getHeight(window), 240);
    CallVoid(surface, "setSize", "(II)V", 640, 480);
    EXPECT_EQ(ANativeWindow_fromSurface(env, surface), window);
    EXPECT_EQ(ANativeWindow_getWidth(window), 640);
    jobject other = NewObject("android/view/Surface", "(II)V", 10, 10);
    ANativeWindow* second = ANativeWindow_fromSurface(env, other);
    EXPECT_NE(second, window);
    ANativeWindow_release(window);
    ANativeWindow_release(window);
    ANativeWindow_release(second);

    EXPECT_EQ(ANativeWindow_fromSurface(env, nullptr), nullptr);
    EXPECT_EQ(ANativeWindow_fromSurface(env, NewObject("android/view/Surface", "(II)V", 0, 0)), nullptr);
    EXPECT_LT(ANativeWindow_getWidth(nullptr), 0);
}
