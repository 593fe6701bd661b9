// Java Bundle conversion.
#include "jni/JBundle.h"

#include <cmath>
#include <cstring>
#include <mutex>

#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/android/JStringUtil.h"

namespace tavmo_map {
namespace jni {

namespace {

struct BundleIds {
    jclass bundle = nullptr, set = nullptr, boolean = nullptr, byteC = nullptr, shortC = nullptr, integer = nullptr,
           longC = nullptr, floatC = nullptr, doubleC = nullptr, string = nullptr, bytes = nullptr, ints = nullptr,
           longs = nullptr, floats = nullptr, doubles = nullptr, strings = nullptr, parcels = nullptr;
    jmethodID ctor = nullptr, keySet = nullptr, get = nullptr, toArray = nullptr, boolValue = nullptr,
              numLong = nullptr, numDouble = nullptr, putBoolean = nullptr, putInt = nullptr, putLong = nullptr,
              putDouble = nullptr, putString = nullptr, putBundle = nullptr, putDoubleArray = nullptr,
              putStringArray = nullptr, putParcelableArray = nullptr;
    jclass number = nullptr;
    bool ok = false;
};

BundleIds g_ids;
std::once_flag g_idsOnce;

jclass Global(JNIEnv* env, const char* name) {
    jclass local = env->FindClass(name);
    if (!local) {
        env->ExceptionClear();
        return nullptr;
    }
    jclass global = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    return global;
}

jmethodID Method(JNIEnv* env, jclass cls, const char* name, const char* sig) {
    if (!cls) return nullptr;
    jmethodID id = env->GetMethodID(cls, name, sig);
    if (!id) env->ExceptionClear();
    return id;
}

void LoadIds(JNIEnv* env) {
    BundleIds& d = g_ids;
    d.bundle = Global(env, "android/os/Bundle");
    d.set = Global(env, "java/util/Set");
    d.boolean = Global(env, "java/lang/Boolean");
    d.byteC = Global(env, "java/lang/Byte");
    d.shortC = Global(env, "java/lang/Short");
    d.integer = Global(env, "java/lang/Integer");
    d.longC = Global(env, "java/lang/Long");
    d.floatC = Global(env, "java/lang/Float");
    d.doubleC = Global(env, "java/lang/Double");
    d.number = Global(env, "java/lang/Number");
    d.string = Global(env, "java/lang/String");
    d.bytes = Global(env, "[B");
    d.ints = Global(env, "[I");
    d.longs = Global(env, "[J");
    d.floats = Global(env, "[F");
    d.doubles = Global(env, "[D");
    d.strings = Global(env, "[Ljava/lang/String;");
    d.parcels = Global(env, "[Landroid/os/Parcelable;");
    d.ctor = Method(env, d.bundle, "<init>", "()V");
    d.keySet = Method(env, d.bundle, "keySet", "()Ljava/util/Set;");
    d.get = Method(env, d.bundle, "get", "(Ljava/lang/String;)Ljava/lang/Object;");
    d.toArray = Method(env, d.set, "toArray", "()[Ljava/lang/Object;");
    d.boolValue = Method(env, d.boolean, "booleanValue", "()Z");
    d.numLong = Method(env, d.number, "longValue", "()J");
    d.numDouble = Method(env, d.number, "doubleValue", "()D");
    d.putBoolean = Method(env, d.bundle, "putBoolean", "(Ljava/lang/String;Z)V");
    d.putInt = Method(env, d.bundle, "putInt", "(Ljava/lang/String;I)V");
    d.putLong = Method(env, d.bundle, "putLong", "(Ljava/lang/String;J)V");
    d.putDouble = Method(env, d.bundle, "putDouble", "(Ljava/lang/String;D)V");
    d.putString = Method(env, d.bundle, "putString", "(Ljava/lang/String;Ljava/lang/String;)V");
    d.putBundle = Method(env, d.bundle, "putBundle", "(Ljava/lang/String;Landroid/os/Bundle;)V");
    d.putDoubleArray = Method(env, d.bundle, "putDoubleArray", "(Ljava/lang/String;[D)V");
    d.putStringArray = Method(env, d.bundle, "putStringArray", "(Ljava/lang/String;[Ljava/lang/String;)V");
    d.putParcelableArray =
        Method(env, d.bundle, "putParcelableArray", "(Ljava/lang/String;[Landroid/os/Parcelable;)V");
    d.ok = d.bundle && d.set && d.boolean && d.byteC && d.shortC && d.integer && d.longC && d.floatC && d.doubleC &&
           d.number && d.string && d.bytes && d.ints && d.longs && d.floats && d.doubles && d.strings && d.parcels &&
           d.ctor && d.keySet && d.get && d.toArray && d.boolValue && d.numLong && d.numDouble && d.putBoolean &&
           d.putInt && d.putLong && d.putDouble && d.putString && d.putBundle && d.putDoubleArray &&
           d.putStringArray && d.putParcelableArray;
}

// Reads one Java bundle; false on refusal (blocks are freed by the caller).
class Reader {
public:
    Reader(JNIEnv* env, BlockList& blocks) : m_env(env), m_blocks(blocks) {}

    bool Read(jobject bundle, CVBundle& out, int depth) {
        if (depth > kMaxBundleDepth) {
            _tavmo_vi::CVLog::Log(6, "jni bundle: nested deeper than %d, refused", kMaxBundleDepth);
            return false;
        }
        if (!PushFrame(m_env, 16)) return false;
        bool ok = ReadEntries(bundle, out, depth);
        m_env->PopLocalFrame(nullptr);
        return ok;
    }

private:
    bool Failed() {
        m_env->ExceptionClear();
        return false;
    }

    bool ReadEntries(jobject bundle, CVBundle& out, int depth) {
        const BundleIds& d = g_ids;
        jobject set = m_env->CallObjectMethod(bundle, d.keySet);
        if (m_env->ExceptionCheck() || !set) return Failed();
        jobjectArray keys = static_cast<jobjectArray>(m_env->CallObjectMethod(set, d.toArray));
        if (m_env->ExceptionCheck() || !keys) return Failed();
        const jsize n = m_env->GetArrayLength(keys);
        for (jsize i = 0; i < n; ++i) {
            if (!PushFrame(m_env, 8)) return false;
            jobject key = m_env->GetObjectArrayElement(keys, i);
            bool ok = !m_env->ExceptionCheck() && ReadEntry(bundle, static_cast<jstring>(key), out, depth);
            m_env->PopLocalFrame(nullptr);
            if (!ok) return false;
        }
        return true;
    }

    bool ReadEntry(jobject bundle, jstring jkey, CVBundle& out, int depth) {
        const BundleIds& d = g_ids;
        if (!jkey) return true;  // a null key cannot be named on this side
        jobject value = m_env->CallObjectMethod(bundle, d.get, jkey);
        if (m_env->ExceptionCheck()) return Failed();
        if (!value) return true;
        CVString key;
        _tavmo_vi::vi_map::convertJStringToCVString(m_env, jkey, key);
        auto is = [this, value](jclass c) { return m_env->IsInstanceOf(value, c) == JNI_TRUE; };
        if (is(d.boolean)) {
            out.SetBool(key, m_env->CallBooleanMethod(value, d.boolValue) == JNI_TRUE);
        } else if (is(d.integer) || is(d.shortC) || is(d.byteC)) {
            out.SetInt(key, static_cast<int>(m_env->CallLongMethod(value, d.numLong)));
        } else if (is(d.longC)) {
            out.SetLong(key, m_env->CallLongMethod(value, d.numLong));
        } else if (is(d.floatC) || is(d.doubleC)) {
            out.SetDouble(key, m_env->CallDoubleMethod(value, d.numDouble));
        } else if (is(d.string)) {
            CVString text;
            _tavmo_vi::vi_map::convertJStringToCVString(m_env, static_cast<jstring>(value), text);
            out.SetString(key, text);
        } else if (is(d.bundle)) {
            CVBundle inner;
            if (!Read(value, inner, depth + 1)) return false;
            out.SetBundle(key, inner);
        } else if (is(d.bytes)) {
            return ReadBytes(static_cast<jbyteArray>(value), key, out);
        } else if (is(d.doubles) || is(d.floats) || is(d.ints) || is(d.longs)) {
            return ReadNumbers(value, key, out);
        } else if (is(d.strings)) {
            return ReadStrings(static_cast<jobjectArray>(value), key, out);
        } else if (is(d.parcels)) {
            return ReadBundles(static_cast<jobjectArray>(value), key, out, depth);
        } else {
            _tavmo_vi::CVLog::Log(5, "jni bundle: a value of a kind this side has not, left out");
        }
        return !m_env->ExceptionCheck() || Failed();
    }

    bool ReadBytes(jbyteArray array, const CVString& key, CVBundle& out) {
        const jsize n = m_env->GetArrayLength(array);
        if (static_cast<size_t>(n) > kMaxByteArray) {
            _tavmo_vi::CVLog::Log(6, "jni bundle: a byte array of %d bytes, refused", static_cast<int>(n));
            return false;
        }
        void* block = _tavmo_vi::CVMem::Allocate(n > 0 ? static_cast<size_t>(n) : 1, __FILE__, __LINE__);
        if (!block) return false;
        m_blocks.push_back(block);
        if (n > 0) m_env->GetByteArrayRegion(array, 0, n, static_cast<jbyte*>(block));
        if (m_env->ExceptionCheck()) return Failed();
        out.SetHandle(key, block);
        out.SetInt(ByteArrayLengthKey(key), static_cast<int>(n));
        return true;
    }

    bool ReadNumbers(jobject array, const CVString& key, CVBundle& out) {
        const BundleIds& d = g_ids;
        const jsize n = m_env->GetArrayLength(static_cast<jarray>(array));
        CVArray<double> values;
        values.SetSize(n);
        for (jsize i = 0; i < n; ++i) {
            double v = 0;
            if (m_env->IsInstanceOf(array, d.doubles)) {
                jdouble x;
                m_env->GetDoubleArrayRegion(static_cast<jdoubleArray>(array), i, 1, &x);
                v = x;
            } else if (m_env->IsInstanceOf(array, d.floats)) {
                jfloat x;
                m_env->GetFloatArrayRegion(static_cast<jfloatArray>(array), i, 1, &x);
                v = x;
            } else if (m_env->IsInstanceOf(array, d.ints)) {
                jint x;
                m_env->GetIntArrayRegion(static_cast<jintArray>(array), i, 1, &x);
                v = x;
            } else {
                jlong x;
                m_env->GetLongArrayRegion(static_cast<jlongArray>(array), i, 1, &x);
                v = static_cast<double>(x);
            }
            if (m_env->ExceptionCheck()) return Failed();
            values[i] = v;
        }
        out.SetDoubleArray(key, values);
        return true;
    }

    bool ReadStrings(jobjectArray array, const CVString& key, CVBundle& out) {
        const jsize n = m_env->GetArrayLength(array);
        CVArray<CVString> values;
        values.SetSize(n);
        for (jsize i = 0; i < n; ++i) {
            jstring s = static_cast<jstring>(m_env->GetObjectArrayElement(array, i));
            if (m_env->ExceptionCheck()) return Failed();
            if (s) _tavmo_vi::vi_map::convertJStringToCVString(m_env, s, values[i]);
            if (s) m_env->DeleteLocalRef(s);
        }
        out.SetStringArray(key, values);
        return true;
    }

    bool ReadBundles(jobjectArray array, const CVString& key, CVBundle& out, int depth) {
        const jsize n = m_env->GetArrayLength(array);
        CVArray<CVBundle> values;
        values.SetSize(n);
        for (jsize i = 0; i < n; ++i) {
            jobject item = m_env->GetObjectArrayElement(array, i);
            if (m_env->ExceptionCheck()) return Failed();
            bool ok = !item || !m_env->IsInstanceOf(item, g_ids.bundle) || Read(item, values[i], depth + 1);
            if (item) m_env->DeleteLocalRef(item);
            if (!ok) return false;
        }
        out.SetBundleArray(key, values);
        return true;
    }

    JNIEnv* m_env;
    BlockList& m_blocks;
};

class Writer {
public:
    explicit Writer(JNIEnv* env) : m_env(env) {}

    jobject Write(const CVBundle& in, int depth) {
        if (depth > kMaxBundleDepth) return nullptr;
        if (!PushFrame(m_env, 16)) return nullptr;
        jobject bundle = m_env->NewObject(g_ids.bundle, g_ids.ctor);
        if (m_env->ExceptionCheck()) bundle = nullptr;
        bool ok = bundle && !m_env->ExceptionCheck();
        CVArray<CVString> keys;
        in.GetKeys(keys);
        for (int i = 0; ok && i < keys.GetSize(); ++i) ok = WriteEntry(in, keys[i], bundle, depth);
        if (!ok) m_env->ExceptionClear();
        return m_env->PopLocalFrame(ok ? bundle : nullptr);
    }

private:
    bool WriteEntry(const CVBundle& in, const CVString& key, jobject bundle, int depth) {
        const BundleIds& d = g_ids;
        if (!PushFrame(m_env, 8)) return false;
        jstring jkey = NewJavaString(m_env, key);
        bool ok = jkey != nullptr;
        switch (ok ? in.GetType(key) : CVBundle::kAbsent) {
            case CVBundle::kBool:
                m_env->CallVoidMethod(bundle, d.putBoolean, jkey, in.GetBool(key) ? JNI_TRUE : JNI_FALSE);
                break;
            case CVBundle::kNumber: {
                const double v = in.GetDouble(key);
                const long long l = in.GetLong(key);
                if (static_cast<double>(l) == v && l >= INT32_MIN && l <= INT32_MAX)
                    m_env->CallVoidMethod(bundle, d.putInt, jkey, static_cast<jint>(l));
                else if (static_cast<double>(l) == v)
                    m_env->CallVoidMethod(bundle, d.putLong, jkey, static_cast<jlong>(l));
                else
                    m_env->CallVoidMethod(bundle, d.putDouble, jkey, v);
                break;
            }
            case CVBundle::kString:
                m_env->CallVoidMethod(bundle, d.putString, jkey, NewJavaString(m_env, *in.GetString(key)));
                break;
            case CVBundle::kBundle: {
                jobject inner = Write(*in.GetBundle(key), depth + 1);
                ok = inner != nullptr;
                if (ok) m_env->CallVoidMethod(bundle, d.putBundle, jkey, inner);
                break;
            }
            case CVBundle::kDoubleArray: {
                const CVArray<double>& values = *in.GetDoubleArray(key);
                jdoubleArray array = m_env->NewDoubleArray(values.GetSize());
                ok = array != nullptr;
                if (ok && values.GetSize() > 0) m_env->SetDoubleArrayRegion(array, 0, values.GetSize(), &values[0]);
                ok = ok && !m_env->ExceptionCheck();
                if (ok) m_env->CallVoidMethod(bundle, d.putDoubleArray, jkey, array);
                break;
            }
            case CVBundle::kStringArray: {
                const CVArray<CVString>& values = *in.GetStringArray(key);
                jobjectArray array = m_env->NewObjectArray(values.GetSize(), d.string, nullptr);
                ok = array != nullptr;
                for (int i = 0; ok && i < values.GetSize(); ++i) {
                    jstring s = NewJavaString(m_env, values[i]);
                    ok = s != nullptr;
                    if (ok) m_env->SetObjectArrayElement(array, i, s);
                    ok = ok && !m_env->ExceptionCheck();
                    if (s) m_env->DeleteLocalRef(s);
                }
                if (ok) m_env->CallVoidMethod(bundle, d.putStringArray, jkey, array);
                break;
            }
            case CVBundle::kBundleArray: {
                const CVArray<CVBundle>& values = *in.GetBundleArray(key);
                jobjectArray array = m_env->NewObjectArray(values.GetSize(), d.bundle, nullptr);
                ok = array != nullptr;
                for (int i = 0; ok && i < values.GetSize(); ++i) {
                    jobject item = Write(values[i], depth + 1);
                    ok = item != nullptr;
                    if (ok) m_env->SetObjectArrayElement(array, i, item);
                    ok = ok && !m_env->ExceptionCheck();
                    if (item) m_env->DeleteLocalRef(item);
                }
                if (ok) m_env->CallVoidMethod(bundle, d.putParcelableArray, jkey, array);
                break;
            }
            case CVBundle::kHandle:
                m_env->CallVoidMethod(bundle, d.putLong, jkey,
                                      static_cast<jlong>(reinterpret_cast<intptr_t>(in.GetHandle(key))));
                break;
            default:
                break;
        }
        ok = ok && !m_env->ExceptionCheck();
        m_env->PopLocalFrame(nullptr);
        return ok;
    }

    JNIEnv* m_env;
};

}  // namespace

bool PushFrame(JNIEnv* env, int capacity) {
    // The check also ends the push's pending-exception state.
    if (env->PushLocalFrame(capacity) == 0 && !env->ExceptionCheck()) return true;
    env->ExceptionClear();
    return false;
}

void FreeBlocks(BlockList& blocks) {
    for (void* block : blocks) _tavmo_vi::CVMem::Deallocate(block);
    blocks.clear();
}

bool InitBundleIds(JNIEnv* env) {
    if (!env) return false;
    std::call_once(g_idsOnce, [env] { LoadIds(env); });
    return g_ids.ok;
}

CVString ByteArrayLengthKey(const CVString& key) {
    if (key == "imge_ext") return CVString("len");
    return key + "_len";
}

bool BundleFromJava(JNIEnv* env, jobject bundle, CVBundle& out, BlockList& blocks) {
    out.Clear();
    if (!env || !bundle || !g_ids.ok || !env->IsInstanceOf(bundle, g_ids.bundle)) return false;
    const size_t before = blocks.size();
    Reader reader(env, blocks);
    if (reader.Read(bundle, out, 1)) return true;
    env->ExceptionClear();
    BlockList mine(blocks.begin() + static_cast<std::ptrdiff_t>(before), blocks.end());
    blocks.resize(before);
    FreeBlocks(mine);
    out.Clear();
    return false;
}

jobject BundleToJava(JNIEnv* env, const CVBundle& in) {
    if (!env || !g_ids.ok) return nullptr;
    return Writer(env).Write(in, 1);
}

jstring NewJavaString(JNIEnv* env, const CVString& text) {
    const unsigned short* units = text;
    jstring s = env->NewString(reinterpret_cast<const jchar*>(units), text.GetLength());
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return nullptr;
    }
    return s;
}

bool CopyBundleEntry(const CVBundle& from, const CVString& fromKey, CVBundle& to, const CVString& toKey) {
    switch (from.GetType(fromKey)) {
        case CVBundle::kBool: to.SetBool(toKey, from.GetBool(fromKey)); break;
        case CVBundle::kNumber: {
            const long long l = from.GetLong(fromKey);
            const double d = from.GetDouble(fromKey);
            if (static_cast<double>(l) == d)
                to.SetLong(toKey, l);
            else
                to.SetDouble(toKey, d);
            break;
        }
        case CVBundle::kString: to.SetString(toKey, *from.GetString(fromKey)); break;
        case CVBundle::kBundle: to.SetBundle(toKey, *from.GetBundle(fromKey)); break;
        case CVBundle::kDoubleArray: to.SetDoubleArray(toKey, *from.GetDoubleArray(fromKey)); break;
        case CVBundle::kStringArray: to.SetStringArray(toKey, *from.GetStringArray(fromKey)); break;
        case CVBundle::kBundleArray: to.SetBundleArray(toKey, *from.GetBundleArray(fromKey)); break;
        case CVBundle::kHandle: to.SetHandle(toKey, from.GetHandle(fromKey)); break;
        default: return false;
    }
    return true;
}

}  // namespace jni
}  // namespace tavmo_map
