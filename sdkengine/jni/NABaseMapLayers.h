// The base-map facade's layer natives: layers by tag, the location layer's
// images and animation, and the app tile overlays.
//
// A view handle that is 0, unknown or released gives false (0 for a layer
// id) without a call. "locationaddr" and "sdktileaddr" Java longs become
// layer handles, which the controller checks against its layer list. A
// byte array becomes a CVMem block with "<key>_len": a layer that takes it
// frees it; a refused call frees every block it made.
//
// Threads: the host's threads.
#pragma once

#include <jni.h>

namespace tavmo_map {
namespace jni {

// The new layer's id, with JNI_ReqLayerData as its data callback; 0 when
// the tag makes no layer or the arguments are out of range.
jlong NABaseMap_nativeAddLayer(JNIEnv* env, jclass cls, jlong map, jint updateType, jint interval, jstring tag);
// "locationaddr" and "imagedata" (Bundle[]: "rotation", "w", "h", "name",
// "imgbin" byte[]; "imgbin" null when missing or empty; an entry that is no
// Bundle is skipped).
jboolean NABaseMap_nativeSetLocationLayerData(JNIEnv* env, jclass cls, jlong map, jobject bundle);
jboolean NABaseMap_nativeClearLocationLayerData(JNIEnv* env, jclass cls, jlong map, jobject bundle);
jboolean NABaseMap_nativeBeginLocationLayerAnimation(JNIEnv* env, jclass cls, jlong map);
// "sdktileaddr", "datasource", "url", "sdktiletmpmax".
jboolean NABaseMap_nativeAddTileOverlay(JNIEnv* env, jclass cls, jlong map, jobject bundle);
jboolean NABaseMap_nativeCleanSDKTileDataCache(JNIEnv* env, jclass cls, jlong map, jlong layer);
// "sdktileaddr", "maxlevel", "minlevel", "rectl", "rectt", "rectr", "rectb".
jboolean NABaseMap_nativeUpdateSDKTile(JNIEnv* env, jclass cls, jlong map, jobject bundle);
// A pushed tile: the whole bundle, byte arrays as blocks; the blocks the
// tile layer does not take are freed after the call.
jboolean NABaseMap_nativeSetSDKTileData(JNIEnv* env, jclass cls, jlong map, jlong layer, jobject bundle);

// Binds these natives to the NABaseMap class and registers the host
// callback forwarders; false when either fails.
bool RegisterBaseMapLayerNatives(JNIEnv* env, jclass cls);

}  // namespace jni
}  // namespace tavmo_map
