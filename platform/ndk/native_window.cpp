// ANativeWindow over the host's android.view.Surface (a size, no buffers).
// One window per surface, kept for the life of the process like the
// surface-bound windows of the platform.
#include "android/native_window.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "android/native_window_jni.h"

struct ANativeWindow {
    jweak surface;  // identifies the Java surface; does not keep it alive
    std::atomic<int32_t> width{0};
    std::atomic<int32_t> height{0};
    std::atomic<int32_t> format{WINDOW_FORMAT_RGBA_8888};
    std::atomic<int> refs{0};
};

namespace {

struct WindowTable {
    std::mutex mutex;
    std::vector<ANativeWindow*> windows;
};

WindowTable& Windows() {
    static WindowTable* table = new WindowTable;
    return *table;
}

}  // namespace

extern "C" ANativeWindow* ANativeWindow_fromSurface(JNIEnv* env, jobject surface) {
    if (!env || !surface) return nullptr;
    jclass cls = env->GetObjectClass(surface);
    if (!cls) return nullptr;
    jfieldID widthField = env->GetFieldID(cls, "mWidth", "I");
    jfieldID heightField = widthField ? env->GetFieldID(cls, "mHeight", "I") : nullptr;
    jfieldID formatField = heightField ? env->GetFieldID(cls, "mFormat", "I") : nullptr;
    env->DeleteLocalRef(cls);
    if (!formatField) {
        env->ExceptionClear();
        return nullptr;
    }
    jint width = env->GetIntField(surface, widthField);
    jint height = env->GetIntField(surface, heightField);
    jint format = env->GetIntField(surface, formatField);
    if (width <= 0 || height <= 0) return nullptr;

    WindowTable& table = Windows();
    std::lock_guard<std::mutex> lock(table.mutex);
    ANativeWindow* window = nullptr;
    for (ANativeWindow* w : table.windows) {
        if (env->IsSameObject(w->surface, surface)) {
            window = w;
            break;
        }
    }
    if (!window) {
        jweak weak = env->NewWeakGlobalRef(surface);
        if (!weak) return nullptr;
        window = new ANativeWindow;
        window->surface = weak;
        table.windows.push_back(window);
    }
    window->width = width;
    window->height = height;
    window->format = format;
    window->refs.fetch_add(1);
    return window;
}

extern "C" void ANativeWindow_acquire(ANativeWindow* window) {
    if (window) window->refs.fetch_add(1);
}

extern "C" void ANativeWindow_release(ANativeWindow* window) {
    if (window) window->refs.fetch_sub(1);
}

extern "C" int32_t ANativeWindow_getWidth(ANativeWindow* window) { return window ? window->width.load() : -22; }
extern "C" int32_t ANativeWindow_getHeight(ANativeWindow* window) { return window ? window->height.load() : -22; }
extern "C" int32_t ANativeWindow_getFormat(ANativeWindow* window) { return window ? window->format.load() : -22; }
