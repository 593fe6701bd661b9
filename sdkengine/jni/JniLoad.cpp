// JNI_OnLoad and JNI_OnUnload.
#include "jni/JniLoad.h"

#include "jni/JBundle.h"
#include "jni/MapController.h"
#include "jni/NABaseMap.h"
#include "jni/NABaseMapLayers.h"
#include "jni/NACommonMemCache.h"
#include "jni/NAEngine.h"
#include "jni/walknavi/NAWalkNavi.h"
#include "vi/vos/VLog.h"
#include "vi/vos/vsi/android/JVMContainer.h"
#include "vi/vos/vsi/android/VAndroidLoad.h"

namespace tavmo_map {
namespace jni {

namespace {

typedef bool (*Registrar)(JNIEnv* env, jclass cls);

// The facades in the load order; those this library has no natives for yet
// are not listed.
struct Facade {
    const char* path;
    Registrar reg;
};
const Facade kFacades[] = {
    {"com/tavmo/nplatform/comjni/engine/NAEngine", &RegisterEngineNatives},
    {"com/tavmo/nplatform/comjni/map/basemap/NABaseMap", &RegisterBaseMapNatives},
    {"com/tavmo/nplatform/comjni/map/commonmemcache/NACommonMemCache", &RegisterCommonMemCacheNatives},
    {"com/tavmo/nplatform/comjni/map/basemap/NABaseMap", &RegisterBaseMapLayerNatives},
    {"com/tavmo/nplatform/comjni/walknavi/NAWalkNavi", &RegisterWalkNaviNatives},
    // MapProc last.
    {"com/tavmo/nplatform/comjni/map/basemap/MapController", &RegisterMapControllerNatives},
};

}  // namespace

jint OnLoad(JavaVM* vm) {
    if (_tavmo_vi::VAndroidLoad(vm) < 0) return -1;
    JNIEnv* env = nullptr;
    if (!vm || vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK || !env) return -1;
    if (!InitBundleIds(env)) _tavmo_vi::CVLog::Log(6, "jni: the Bundle classes are missing");
    for (const Facade& f : kFacades) {
        jclass cls = env->FindClass(f.path);
        if (!cls) {
            env->ExceptionClear();
            _tavmo_vi::CVLog::Log(5, "jni: class %s missing, its natives not bound", f.path);
            continue;
        }
        if (!f.reg(env, cls)) _tavmo_vi::CVLog::Log(6, "jni: natives of %s not bound", f.path);
        env->DeleteLocalRef(cls);
    }
    return JNI_VERSION_1_6;
}

void OnUnload(JavaVM* vm) {
    JNIEnv* env = nullptr;
    if (vm) vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
}

}  // namespace jni
}  // namespace tavmo_map

extern "C" JNIEXPORT jint JNICALL JNI_OnLoad(JavaVM* vm, void*) { return tavmo_map::jni::OnLoad(vm); }
extern "C" JNIEXPORT void JNICALL JNI_OnUnload(JavaVM* vm, void*) { tavmo_map::jni::OnUnload(vm); }
