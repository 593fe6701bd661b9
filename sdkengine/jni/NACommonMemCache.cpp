// User-sync natives.
#include "jni/NACommonMemCache.h"

#include "jni/JBundle.h"
#include "jni/JNatives.h"
#include "vi/com/util/crypt/VStringCipher.h"
#include "vi/vos/VStartupDefaults.h"
#include "vi/vos/vsi/android/JStringUtil.h"

namespace tavmo_map {
namespace jni {

namespace {

using Cipher = bool (*)(const CVString& in, CVString& out, const CVString& key);

bool Encrypt(const CVString& in, CVString& out, const CVString& key) { return _tavmo_vi::encrypt(in, out, key); }
bool Decrypt(const CVString& in, CVString& out, const CVString& key) { return _tavmo_vi::decrypt(out, in, key); }

jstring Run(JNIEnv* env, jstring text, Cipher cipher) {
    if (!text) return nullptr;
    CVString in, out;
    _tavmo_vi::vi_map::convertJStringToCVString(env, text, in);
    if (!cipher(in, out, g_usyncSalt())) return nullptr;
    return NewJavaString(env, out);
}

}  // namespace

CVString g_usyncSalt() { return _tavmo_vi::CVStartupDefaults::GetKeyString(_tavmo_vi::VSK_USYNC_SALT); }

jstring NACommonMemCache_nativeEnCryptWithUsync(JNIEnv* env, jobject, jlong, jstring text) {
    return Run(env, text, &Encrypt);
}

jstring NACommonMemCache_nativeDecodeUsync(JNIEnv* env, jobject, jlong, jstring text) { return Run(env, text, &Decrypt); }

bool RegisterCommonMemCacheNatives(JNIEnv* env, jclass cls) {
    const bool bound = BindNatives(env, cls, {
        {"nativeEnCryptWithUsync", "(JLjava/lang/String;)Ljava/lang/String;",
         reinterpret_cast<void*>(&NACommonMemCache_nativeEnCryptWithUsync)},
        {"nativeDecodeUsync", "(JLjava/lang/String;)Ljava/lang/String;",
         reinterpret_cast<void*>(&NACommonMemCache_nativeDecodeUsync)},
    });
    return bound;
}

}  // namespace jni
}  // namespace tavmo_map
