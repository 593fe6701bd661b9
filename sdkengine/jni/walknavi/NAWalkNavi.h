// The walking facade (com.tavmo.nplatform.comjni.walknavi.NAWalkNavi): the
// logic manager on a map view, the walk's nodes, online planning, guidance
// and fixes, and the host's speech and vibration entries.
//
// A manager handle is the address the flat API handed out; 0 answers 2
// (as the flat API answers a null handle), any other handle the bridge did
// not hand out answers 3, and neither reaches the flat API.
//
// Lock: one mutex (g_walkLock) over the handed-out manager, its count and the view the
// manager draws on; nothing is called under it.
//
// Threads: host threads; the speech and vibration entries on the voice
// thread (attached to the VM through JVMContainer).
#pragma once

#include <jni.h>

#include "app/walk/guidance/util/walk_naviengine_def.h"
#include "vi/vos/VString.h"

namespace tavmo_map {
namespace jni {

// The speech entry: NAWalkNavi.onSpeak(text, 0, sound type, sound level);
// Java's answer, 3 when Java is not reached or throws.
int WalkSpeak(_tavmo_vi::CVString text, walk_navi::_NE_PlaySoundInfo_t info);
// The vibration entry: NAWalkNavi.onVibrate().
void MobileVibration();

jlong NAWalkNavi_nativeCreate(JNIEnv* env, jclass cls);
jint NAWalkNavi_nativeInit(JNIEnv* env, jclass cls, jlong manager, jlong map, jstring resPath);
jint NAWalkNavi_nativeSetNodes(JNIEnv* env, jclass cls, jlong manager, jdoubleArray lonLat);
jint NAWalkNavi_nativeCalcRoute(JNIEnv* env, jclass cls, jlong manager, jint businessId, jint dataMode,
                                jint routeIndex, jbyteArray data);
jint NAWalkNavi_nativeStartGuide(JNIEnv* env, jclass cls, jlong manager);
jint NAWalkNavi_nativeStopGuide(JNIEnv* env, jclass cls, jlong manager);
jint NAWalkNavi_nativeTriggerGps(JNIEnv* env, jclass cls, jlong manager, jdouble lon, jdouble lat, jfloat speed,
                                 jfloat heading, jfloat accuracy, jlong timeMs);
jint NAWalkNavi_nativeRelease(JNIEnv* env, jclass cls, jlong manager);

// Binds the natives and the two Java entries, and registers the speech and
// vibration entries with the navigation API.
bool RegisterWalkNaviNatives(JNIEnv* env, jclass cls);

}  // namespace jni
}  // namespace tavmo_map
