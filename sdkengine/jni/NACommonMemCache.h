// The common memory cache facade's user-sync natives
// (com.tavmo.nplatform.comjni.map.commonmemcache.NACommonMemCache).
//
// Threads: any thread.
#pragma once

#include <jni.h>

#include "vi/vos/VString.h"

namespace tavmo_map {
namespace jni {

// The user-sync key, read on every call (it is never logged).
CVString g_usyncSalt();

// The scrambled or unscrambled text, or null when the cipher fails.
jstring NACommonMemCache_nativeEnCryptWithUsync(JNIEnv* env, jobject self, jlong handle, jstring text);
jstring NACommonMemCache_nativeDecodeUsync(JNIEnv* env, jobject self, jlong handle, jstring text);

bool RegisterCommonMemCacheNatives(JNIEnv* env, jclass cls);

}  // namespace jni
}  // namespace tavmo_map
