// The application context and its asset manager, reached without a Java
// object handed in, and stdio streams over packaged assets.
//
// Threads: InitNDKUtil on the loading thread, once; the rest from any thread.
#pragma once

#include <android/asset_manager.h>
#include <jni.h>
#include <stdio.h>

namespace _tavmo_vi {

class NDKUtil {
public:
    // Caches the ActivityThread and Application classes and their methods.
    static void InitNDKUtil(JNIEnv* env);
    // Local reference to the application object, or null.
    static jobject GetGlobalContext(JNIEnv* env);
    // The native asset manager of the context, or null.
    static AAssetManager* GetAssetManager(JNIEnv* env, jobject context);

    static jclass s_activityThreadClass;
    static jmethodID s_currentActivityThread;
    static jmethodID s_getApplication;
    static jclass s_applicationClass;
    static jmethodID s_getAssets;
};

// Opens a packaged asset (a path relative to the asset root) as a read-only
// stream. Null for a null or empty path or mode, a mode starting with 'w',
// no asset manager or a missing asset. Writes to the stream fail.
FILE* android_fopen(const char* path, const char* mode);

}  // namespace _tavmo_vi
