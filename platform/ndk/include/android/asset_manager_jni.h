// Native asset manager of a Java android.content.res.AssetManager.
//
// Threads: any thread, with that thread's own JNIEnv.
#pragma once

#include <jni.h>

#include "android/asset_manager.h"

#ifdef __cplusplus
extern "C" {
#endif

// The manager stays valid for the life of the process; null on failure.
AAssetManager* AAssetManager_fromJava(JNIEnv* env, jobject assetManager);

#ifdef __cplusplus
}
#endif
