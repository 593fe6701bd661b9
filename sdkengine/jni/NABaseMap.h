// The base-map facade's natives (com.tavmo.nplatform.comjni.map.basemap.NABaseMap)
// and the layer data callback that reaches the host's provider.
//
// A handle that is 0, unknown or released gives the failure value (false,
// 0, -1) without a call. Threads: the host's threads; Draw and RenderInit
// on its GL thread.
#pragma once

#include <jni.h>

#include "vi/vos/VBundle.h"

namespace tavmo_map {
namespace jni {

// Answer types of the layer data callback.
constexpr int kHeatMapAnswer = 89076;
constexpr int kAppTileAnswer = 89077;

jlong NABaseMap_nativeCreate(JNIEnv* env, jclass cls);
jboolean NABaseMap_nativeRelease(JNIEnv* env, jclass cls, jlong handle);
jboolean NABaseMap_nativeInit(JNIEnv* env, jclass cls, jlong handle, jobject bundle);
void NABaseMap_nativeRenderInit(JNIEnv* env, jclass cls, jlong handle, jint width, jint height, jobject surface,
                                jint mode);
jint NABaseMap_nativeDraw(JNIEnv* env, jclass cls, jlong handle);
void NABaseMap_nativeOnPause(JNIEnv* env, jclass cls, jlong handle);
void NABaseMap_nativeOnResume(JNIEnv* env, jclass cls, jlong handle);
void NABaseMap_nativeSetMapStatus(JNIEnv* env, jclass cls, jlong handle, jobject bundle);
void NABaseMap_nativeResetImageRes(JNIEnv* env, jclass cls, jlong handle);
jint NABaseMap_nativeSetMapControlMode(JNIEnv* env, jclass cls, jlong handle, jint mode);
jint NABaseMap_nativeGetCacheSize(JNIEnv* env, jclass cls, jlong handle, jint type);
jint NABaseMap_nativeCleanCache(JNIEnv* env, jclass cls, jlong handle, jint type);

// The layer data callback: asks the host's NABaseMap.reqLayerData with the
// request and the layer, and fills request with the answer (see the facade's
// README); non-zero when data were delivered. Runs on the calling thread.
int JNI_ReqLayerData(CVBundle& request, unsigned long layer, void*& type);

// Binds the natives of class (a local or global reference) and keeps its
// reqLayerData id; false when they could not be bound.
bool RegisterBaseMapNatives(JNIEnv* env, jclass cls);

}  // namespace jni
}  // namespace tavmo_map
