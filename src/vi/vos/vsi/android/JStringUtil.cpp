#include "vi/vos/vsi/android/JStringUtil.h"

#include <string.h>

namespace _tavmo_vi {

namespace {

void Convert(JNIEnv* env, jstring text, CVString& out) {
    out.Empty();
    if (!env || !text) return;
    const jchar* chars = env->GetStringChars(text, nullptr);
    if (!chars) {
        env->ExceptionClear();
        return;
    }
    jsize len = env->GetStringLength(text);
    if (len > 0) {
        unsigned short* buf = out.GetBufferSetLength(len);
        if (buf && out.GetLength() == len) {
            memcpy(buf, chars, static_cast<size_t>(len) * sizeof(jchar));
        } else {
            out.Empty();
        }
    }
    env->ReleaseStringChars(text, chars);
}

}  // namespace

namespace vi_map {
void convertJStringToCVString(JNIEnv* env, jstring text, CVString& out) { Convert(env, text, out); }
}  // namespace vi_map

namespace vi_navi {
void convertJStringToCVString(JNIEnv* env, jstring text, CVString& out) { Convert(env, text, out); }
}  // namespace vi_navi

}  // namespace _tavmo_vi
