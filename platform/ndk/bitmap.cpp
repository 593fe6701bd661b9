// AndroidBitmap_* over the host's android.graphics.Bitmap, whose pixels live
// in a direct ByteBuffer (rows packed, no padding).
#include "android/bitmap.h"

namespace {

struct BitmapFields {
    jfieldID width;
    jfieldID height;
    jfieldID format;
    jfieldID buffer;
};

// Looks the fields up on the object's class; false (no exception left) when
// the object is not a bitmap of the expected shape.
bool GetFields(JNIEnv* env, jobject bitmap, BitmapFields& f) {
    jclass cls = env->GetObjectClass(bitmap);
    if (!cls) return false;
    f.width = env->GetFieldID(cls, "mWidth", "I");
    f.height = f.width ? env->GetFieldID(cls, "mHeight", "I") : nullptr;
    f.format = f.height ? env->GetFieldID(cls, "mFormat", "I") : nullptr;
    f.buffer = f.format ? env->GetFieldID(cls, "mBuffer", "Ljava/nio/ByteBuffer;") : nullptr;
    env->DeleteLocalRef(cls);
    if (!f.buffer) {
        env->ExceptionClear();
        return false;
    }
    return true;
}

int BytesPerPixel(int format) {
    switch (format) {
        case ANDROID_BITMAP_FORMAT_RGBA_8888:
            return 4;
        case ANDROID_BITMAP_FORMAT_RGB_565:
        case ANDROID_BITMAP_FORMAT_RGBA_4444:
            return 2;
        case ANDROID_BITMAP_FORMAT_A_8:
            return 1;
        default:
            return 0;
    }
}

}  // namespace

extern "C" int AndroidBitmap_getInfo(JNIEnv* env, jobject jbitmap, AndroidBitmapInfo* info) {
    if (!env || !jbitmap) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    BitmapFields f;
    if (!GetFields(env, jbitmap, f)) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    jint width = env->GetIntField(jbitmap, f.width);
    jint height = env->GetIntField(jbitmap, f.height);
    jint format = env->GetIntField(jbitmap, f.format);
    if (width < 0 || height < 0 || BytesPerPixel(format) == 0) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    if (info) {
        info->width = static_cast<uint32_t>(width);
        info->height = static_cast<uint32_t>(height);
        info->stride = static_cast<uint32_t>(width) * static_cast<uint32_t>(BytesPerPixel(format));
        info->format = format;
        info->flags = 0;
    }
    return ANDROID_BITMAP_RESULT_SUCCESS;
}

extern "C" int AndroidBitmap_lockPixels(JNIEnv* env, jobject jbitmap, void** addrPtr) {
    if (!env || !jbitmap) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    BitmapFields f;
    if (!GetFields(env, jbitmap, f)) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    jobject buffer = env->GetObjectField(jbitmap, f.buffer);
    if (!buffer) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;  // recycled
    void* addr = env->GetDirectBufferAddress(buffer);
    env->DeleteLocalRef(buffer);
    if (!addr) return ANDROID_BITMAP_RESULT_ALLOCATION_FAILED;
    if (addrPtr) *addrPtr = addr;
    return ANDROID_BITMAP_RESULT_SUCCESS;
}

extern "C" int AndroidBitmap_unlockPixels(JNIEnv* env, jobject jbitmap) {
    if (!env || !jbitmap) return ANDROID_BITMAP_RESULT_BAD_PARAMETER;
    return ANDROID_BITMAP_RESULT_SUCCESS;
}
