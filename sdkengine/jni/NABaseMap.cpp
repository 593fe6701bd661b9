// Base-map facade natives and the layer data callback.
#include "jni/NABaseMap.h"

#include <android/native_window.h>
#include <android/native_window_jni.h>

#include <atomic>
#include <cstdint>

#include "app/map/basemap/vmap/VMapControl.h"
#include "jni/JBundle.h"
#include "jni/JHostCallbacks.h"
#include "jni/JNatives.h"
#include "jni/JViewTable.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/android/JVMContainer.h"

namespace tavmo_map {
namespace jni {

namespace {

std::atomic<jclass> g_baseMapClass{nullptr};
std::atomic<jmethodID> g_reqLayerData{nullptr};

void MergeInto(const CVBundle& from, CVBundle& to) {
    CVArray<CVString> keys;
    from.GetKeys(keys);
    for (int i = 0; i < keys.GetSize(); ++i) CopyBundleEntry(from, keys[i], to, keys[i]);
}

// Moves the block under key (and its length) from answer into request; the
// block leaves the conversion's list, which the caller frees.
bool TakeBlock(const CVBundle& answer, const char* key, CVBundle& request, BlockList& blocks) {
    const CVString k(key);
    void* block = answer.GetHandle(k);
    if (!block) return false;
    for (auto it = blocks.begin(); it != blocks.end(); ++it) {
        if (*it != block) continue;
        blocks.erase(it);
        request.SetHandle(k, block);
        const CVString lengthKey = ByteArrayLengthKey(k);
        request.SetInt(lengthKey, answer.GetInt(lengthKey));
        return true;
    }
    return false;
}

int FillAnswer(CVBundle& answer, int type, unsigned long layer, CVBundle& request, BlockList& blocks) {
    if (type == kHeatMapAnswer) {
        const CVBundle* param = answer.GetBundle(CVString("param"));
        if (!param || !TakeBlock(*param, "image_data", request, blocks)) return 0;
        request.SetInt(CVString("image_width"), param->GetInt(CVString("image_width")));
        request.SetInt(CVString("image_height"), param->GetInt(CVString("image_height")));
        return 1;
    }
    if (type == kAppTileAnswer) return TakeBlock(answer, "imagedata", request, blocks) ? 1 : 0;
    if (const CVString* json = answer.GetString(CVString("jsonstr"))) {
        CVBundle parsed;
        if (!parsed.InitWithString(*json)) return 0;
        ResolveHostCallbacks(parsed, layer);
        MergeInto(parsed, request);
        return 1;
    }
    ResolveHostCallbacks(answer, layer);
    MergeInto(answer, request);
    blocks.clear();  // the receiver has them now
    return 1;
}

// The provider's answer into request, in the caller's local frame.
int AskProvider(JNIEnv* env, jclass cls, jmethodID method, CVBundle& request, unsigned long layer, int answerType) {
    jobject jrequest = BundleToJava(env, request);
    if (!jrequest) return 0;
    jobject reply = env->CallStaticObjectMethod(cls, method, jrequest, static_cast<jlong>(layer));
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        env->ExceptionClear();
        _tavmo_vi::CVLog::Log(6, "jni: the layer data provider threw; no data");
        return 0;
    }
    if (!reply) return 0;
    CVBundle answer;
    BlockList blocks;
    if (!BundleFromJava(env, reply, answer, blocks)) return 0;
    const int delivered = FillAnswer(answer, answerType, layer, request, blocks);
    FreeBlocks(blocks);
    return delivered;
}

}  // namespace

jlong NABaseMap_nativeCreate(JNIEnv*, jclass) {
    IVMapbaseInterface* view = nullptr;
    if (IVMapbaseInterface* any = RetainAnyView()) {
        view = any->CreateDuplicate();
        any->Release();
    } else {
        void* out = nullptr;
        CVComServer::ComCreateInstance(CVString(CVMapControl::kClassId), CVString(CVMapControl::kInterfaceId), &out);
        view = static_cast<IVMapbaseInterface*>(out);
    }
    if (!view) {
        _tavmo_vi::CVLog::Log(6, "jni: no map view could be made");
        return 0;
    }
    const jlong handle = AdoptView(view);
    view->Release();  // the table holds it now
    return handle;
}

jboolean NABaseMap_nativeRelease(JNIEnv*, jclass, jlong handle) { return DropView(handle) ? JNI_TRUE : JNI_FALSE; }

jboolean NABaseMap_nativeInit(JNIEnv* env, jclass, jlong handle, jobject bundle) {
    ViewRef view(handle);
    if (!view) return JNI_FALSE;
    CVBundle config;
    BlockList blocks;
    if (bundle && !BundleFromJava(env, bundle, config, blocks)) return JNI_FALSE;
    return view->Init(config) != 0 ? JNI_TRUE : JNI_FALSE;
}

void NABaseMap_nativeRenderInit(JNIEnv* env, jclass, jlong handle, jint width, jint height, jobject surface,
                                jint mode) {
    ViewRef view(handle);
    if (!view) return;
    if (mode != 1) {
        view->InitRenderEngine(_tavmo_vi::eRenderEngineOpenGLES, nullptr, width, height);
        return;
    }
    ANativeWindow* window = surface ? ANativeWindow_fromSurface(env, surface) : nullptr;
    if (!window) {
        _tavmo_vi::CVLog::Log(6, "jni: render init without a native window");
        return;
    }
    view->InitRenderEngine(_tavmo_vi::eRenderEngineNativeWindow, window, ANativeWindow_getWidth(window),
                           ANativeWindow_getHeight(window));
    ANativeWindow_release(window);  // a controller that keeps it takes its own
}

jint NABaseMap_nativeDraw(JNIEnv*, jclass, jlong handle) {
    ViewRef view(handle);
    return view ? view->Draw() : -1;
}

void NABaseMap_nativeOnPause(JNIEnv*, jclass, jlong handle) {
    ViewRef view(handle);
    if (view) view->OnPause();
}

void NABaseMap_nativeOnResume(JNIEnv*, jclass, jlong handle) {
    ViewRef view(handle);
    if (view) view->OnResume();
}

void NABaseMap_nativeSetMapStatus(JNIEnv* env, jclass, jlong handle, jobject bundle) {
    ViewRef view(handle);
    if (!view) return;
    CVBundle b;
    BlockList blocks;
    if (!BundleFromJava(env, bundle, b, blocks)) return;
    FreeBlocks(blocks);  // a status carries no byte data
    CMapStatus status = view->GetMapStatus(0);
    auto num = [&b](const char* key, double& field) {
        if (b.GetType(CVString(key)) == CVBundle::kNumber) field = b.GetDouble(CVString(key));
    };
    double level = status.level, rotation = status.rotation, overlooking = status.overlooking;
    double xOffset = status.xOffset, yOffset = status.yOffset;
    num("level", level);
    num("rotation", rotation);
    num("overlooking", overlooking);
    num("ptx", status.centerX);
    num("pty", status.centerY);
    num("xoffset", xOffset);
    num("yoffset", yOffset);
    status.level = static_cast<float>(level);
    status.rotation = static_cast<float>(rotation);
    status.overlooking = static_cast<float>(overlooking);
    status.xOffset = static_cast<float>(xOffset);
    status.yOffset = static_cast<float>(yOffset);
    const int animation = b.GetInt(CVString("animation"));
    const int time = b.GetInt(CVString("animatime"));
    view->SetMapStatus(status, animation, time > 0 ? static_cast<unsigned int>(time) : 0u, 0);
}

void NABaseMap_nativeResetImageRes(JNIEnv*, jclass, jlong handle) {
    ViewRef view(handle);
    if (view) view->ResetImageRes();
}

jint NABaseMap_nativeSetMapControlMode(JNIEnv*, jclass, jlong handle, jint mode) {
    int control;
    switch (mode) {
        case 1: control = 1; break;
        case 3: control = 2; break;
        case 4: control = 3; break;
        default: return -1;
    }
    ViewRef view(handle);
    return view ? view->SetMapControlMode(static_cast<EMAPCONTROLMODE>(control), 0) : -1;
}

jint NABaseMap_nativeGetCacheSize(JNIEnv*, jclass, jlong handle, jint type) {
    ViewRef view(handle);
    if (!view) return -1;
    const int kind = (type == 1 || type == 5) ? type : 2;
    return view->GetCacheSize(static_cast<EN_MAPLAYER_TYPE>(kind));
}

jint NABaseMap_nativeCleanCache(JNIEnv*, jclass, jlong handle, jint type) {
    ViewRef view(handle);
    if (!view) return 0;
    const int kind = (type == 2 || type == 5 || type == 6 || type == 8) ? type : 1;
    return view->CleanCache(static_cast<EN_MAPLAYER_TYPE>(kind));
}

int JNI_ReqLayerData(CVBundle& request, unsigned long layer, void*& type) {
    jclass cls = g_baseMapClass.load();
    jmethodID method = g_reqLayerData.load();
    JNIEnv* env = nullptr;
    if (!cls || !method || JVMContainer::GetEnvironment(&env) != 0 || !env) return 0;
    const int answerType = type ? *static_cast<const int*>(type) : 0;
    if (!PushFrame(env, 16)) return 0;
    const int delivered = AskProvider(env, cls, method, request, layer, answerType);
    env->PopLocalFrame(nullptr);
    return delivered;
}


bool RegisterBaseMapNatives(JNIEnv* env, jclass cls) {
    const bool bound = BindNatives(env, cls, {
        {"nativeCreate", "()J", reinterpret_cast<void*>(&NABaseMap_nativeCreate)},
        {"nativeRelease", "(J)Z", reinterpret_cast<void*>(&NABaseMap_nativeRelease)},
        {"nativeInit", "(JLandroid/os/Bundle;)Z", reinterpret_cast<void*>(&NABaseMap_nativeInit)},
        {"nativeRenderInit", "(JIILandroid/view/Surface;I)V", reinterpret_cast<void*>(&NABaseMap_nativeRenderInit)},
        {"nativeDraw", "(J)I", reinterpret_cast<void*>(&NABaseMap_nativeDraw)},
        {"nativeOnPause", "(J)V", reinterpret_cast<void*>(&NABaseMap_nativeOnPause)},
        {"nativeOnResume", "(J)V", reinterpret_cast<void*>(&NABaseMap_nativeOnResume)},
        {"nativeSetMapStatus", "(JLandroid/os/Bundle;)V", reinterpret_cast<void*>(&NABaseMap_nativeSetMapStatus)},
        {"nativeResetImageRes", "(J)V", reinterpret_cast<void*>(&NABaseMap_nativeResetImageRes)},
        {"nativeSetMapControlMode", "(JI)I", reinterpret_cast<void*>(&NABaseMap_nativeSetMapControlMode)},
        {"nativeGetCacheSize", "(JI)I", reinterpret_cast<void*>(&NABaseMap_nativeGetCacheSize)},
        {"nativeCleanCache", "(JI)I", reinterpret_cast<void*>(&NABaseMap_nativeCleanCache)},
    });
    if (!bound) return false;
    jmethodID req = env->GetStaticMethodID(cls, "reqLayerData", "(Landroid/os/Bundle;J)Landroid/os/Bundle;");
    if (!req) {
        env->ExceptionClear();
        return false;
    }
    g_baseMapClass.store(static_cast<jclass>(env->NewGlobalRef(cls)));
    g_reqLayerData.store(req);
    return true;
}

}  // namespace jni
}  // namespace tavmo_map
