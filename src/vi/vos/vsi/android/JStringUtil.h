// Java string to CVString, unit for unit (UTF-16 copied unchanged).
//
// Threads: any thread, with that thread's own JNIEnv.
#pragma once

#include <jni.h>

#include "vi/vos/VString.h"

namespace _tavmo_vi {
namespace vi_map {
// out becomes the text, or stays empty for a null string or when it cannot grow.
void convertJStringToCVString(JNIEnv* env, jstring text, CVString& out);
}  // namespace vi_map
namespace vi_navi {
void convertJStringToCVString(JNIEnv* env, jstring text, CVString& out);
}  // namespace vi_navi
}  // namespace _tavmo_vi
