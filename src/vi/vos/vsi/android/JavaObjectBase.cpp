#include "vi/vos/vsi/android/JavaObjectBase.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "vi/vos/VJniEnv.h"
#include "vi/vos/VLog.h"
#include "vi/vos/vsi/android/JVMContainer.h"
#include "vi/vos/vsi/android/VJniLocal.h"

namespace _tavmo_vi {

jmethodID ArrayList_initFunc, ArrayList_getFunc, ArrayList_sizeFunc, ArrayList_addFunc;
jmethodID Bundle_BundleFunc, Bundle_getBooleanFunc, Bundle_putBooleanFunc, Bundle_putBooleanArrayFunc,
    Bundle_getByteFunc, Bundle_putByteFunc, Bundle_putByteArrayFunc, Bundle_getByteArrayFunc, Bundle_getCharFunc,
    Bundle_putCharFunc, Bundle_putCharArrayFunc, Bundle_getShortFunc, Bundle_putShortFunc, Bundle_putShortArrayFunc,
    Bundle_getIntFunc, Bundle_putIntFunc, Bundle_getIntArrayFunc, Bundle_putIntArrayFunc, Bundle_getDoubleFunc,
    Bundle_putDoubleFunc, Bundle_putDoubleArrayFunc, Bundle_getFloatFunc, Bundle_putFloatFunc,
    Bundle_putFloatArrayFunc, Bundle_getStringFunc, Bundle_putStringFunc, Bundle_getStringArrayFunc,
    Bundle_putStringArrayFunc, Bundle_putLongFunc, Bundle_getLongFunc, Bundle_putLongArrayFunc, Bundle_putBundleFunc,
    Bundle_getBundleFunc, Bundle_getParcelableArrayFunc, Bundle_putParcelableArrayFunc,
    Bundle_getParcelableArrayListFunc, Bundle_putParcelableArrayListFunc, Bundle_containsKeyFunc, Bundle_clearFunc;

CVMutex JavaObjectBase::sInstanceMutex;
std::unordered_map<std::string, JavaObjectBase*>& JavaObjectBase::sJavaClassInstances =
    *new std::unordered_map<std::string, JavaObjectBase*>;
JavaObjectBase::SignTable JavaObjectBase::sJavaClassMethodSigns;
JavaObjectBase::SignTable JavaObjectBase::sJavaClassStaticMethodSigns;
JavaObjectBase::SignTable JavaObjectBase::sJavaClassFieldSigns;
JavaObjectBase::SignTable JavaObjectBase::sJavaClassStaticFieldSigns;

namespace {

constexpr int kLockMs = 3000;
constexpr int kFailInt = -9999;
constexpr char kBundle[] = "android/os/Bundle";

void Log(const std::string& text) { CVLog::Log(kLogInfo, "%s", text.c_str()); }

void LogWith(const char* prefix, const CVString& value) {
    CVString line(prefix);
    line += value;
    CVLog::Log(kLogInfo, line);
}

std::string Key(const char* className, const char* member) { return std::string(className) + member; }

const char* Lookup(const std::unordered_map<std::string, const char*>& table, const std::string& key) {
    auto it = table.find(key);
    return it == table.end() ? nullptr : it->second;
}

// The calling thread's env; *attached tells whether this call attached it.
JNIEnv* ObtainEnv(bool* attached) {
    *attached = false;
    JavaVM* vm = JVMContainer::GetJVM();
    if (!vm) return nullptr;
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK) return env;
    if (VJniAttachCurrentThread(vm, &env) != JNI_OK) return nullptr;
    *attached = true;
    return env;
}

void DetachIf(bool attached, int keepAttached) {
    if (attached && !keepAttached) {
        if (JavaVM* vm = JVMContainer::GetJVM()) vm->DetachCurrentThread();
    }
}

// Logs the operation's env line; null env means failure.
JNIEnv* EnvFor(const char* prefix, bool* attached) {
    JNIEnv* env = ObtainEnv(attached);
    Log(std::string(prefix) + (env ? " success to GetEnv! \n" : " GetEnv Failed! \n"));
    return env;
}

// Copies a Java string's UTF-16 units into out.
void ToCVString(JNIEnv* env, jstring s, CVString& out) {
    jsize n = env->GetStringLength(s);
    const jchar* chars = env->GetStringChars(s, nullptr);
    if (!chars) {
        vjni::ClearException(env);
        return;
    }
    out.Empty();
    if (n > 0) {
        unsigned short* buf = out.GetBufferSetLength(n);
        if (buf) memcpy(buf, chars, static_cast<size_t>(n) * sizeof(jchar));
    }
    env->ReleaseStringChars(s, chars);
}

jstring NewJString(JNIEnv* env, const CVString& text) {
    static const jchar kEmpty = 0;
    const jchar* units = text.GetLength() > 0 ? reinterpret_cast<const jchar*>(text.GetCStr()) : &kEmpty;
    return env->NewString(units, text.GetLength());
}

// Copies the array into buffer (of length bytes), or into a block of its
// size from malloc when buffer is null; 1 when copied.
int CopyByteArray(JNIEnv* env, jbyteArray bytes, unsigned char*& buffer, int& length) {
    jsize n = env->GetArrayLength(bytes);
    bool allocated = false;
    if (n > 0 && !buffer) {
        buffer = static_cast<unsigned char*>(malloc(static_cast<size_t>(n)));
        if (buffer) {
            length = n;
            allocated = true;
        }
    }
    if (buffer && length >= n) {
        env->GetByteArrayRegion(bytes, 0, n, reinterpret_cast<jbyte*>(buffer));
        if (!vjni::ClearException(env)) {
            length = n;
            return 1;
        }
    }
    if (allocated) {
        free(buffer);
        buffer = nullptr;
        length = 0;
    }
    return 0;
}

}  // namespace

// ---- instance, env and lookups ----

JavaObjectBase::JavaObjectBase(const char* className, int globalRef) {
    bool attached = false;
    JNIEnv* env = ObtainEnv(&attached);
    if (!env) {
        Log("JavaObjectBase() GetEnv Failed! \n");
        return;
    }
    Log("JavaObjectBase() success to GetEnv! \n");
    if (!className) return;
    jclass cls = vjni::FindAppClass(env, className);
    if (!cls) {
        Log("JavaObjectBase() failed to find class! \n");
        return;
    }
    m_accessMutex.Create(nullptr, 1);
    if (globalRef) {
        m_class = static_cast<jclass>(env->NewGlobalRef(cls));
        env->DeleteLocalRef(cls);
        m_globalRef = true;
    } else {
        m_class = cls;
    }
    m_className = className;
    Log("JavaObjectBase() success to find class! \n");
}

JavaObjectBase::~JavaObjectBase() {
    if (m_globalRef && m_class) {
        bool attached = false;
        if (JNIEnv* env = ObtainEnv(&attached)) env->DeleteGlobalRef(m_class);
    }
}

void JavaObjectBase::GetPid() {
    CVLog::Log(kLogInfo, " JavaObjectBase::GetPid tid= %d , pid = %d", static_cast<int>(syscall(SYS_gettid)),
               static_cast<int>(getpid()));
}

int JavaObjectBase::GetThreadEnv(JNIEnv** env) {
    JavaVM* vm = JVMContainer::GetJVM();
    if (!vm || !env) {
        Log("JavaObjectBase::GetThreadEnv()  VM is null.");
        return 1;
    }
    jint rc = vm->GetEnv(reinterpret_cast<void**>(env), JNI_VERSION_1_6);
    if (rc == JNI_OK) return 1;
    if (rc == JNI_EDETACHED) {
        *env = nullptr;
        if (VJniAttachCurrentThread(vm, env) == JNI_OK && *env) return 0;
        *env = nullptr;
        Log("JavaObjectBase::GetThreadEnv() attach error, not in java thread.");
        return 1;
    }
    CVLog::Log(kLogInfo, "JavaObjectBase::GetThreadEnv() other error=%d", rc);
    *env = nullptr;
    return 1;
}

int JavaObjectBase::IsCurrentJavaThread() {
    JavaVM* vm = JVMContainer::GetJVM();
    if (!vm) {
        Log("JavaObjectBase::IsCurrentJavaThread()  VM is null.");
        return 1;
    }
    JNIEnv* env = nullptr;
    return vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_EDETACHED ? 0 : 1;
}

JavaObjectBase* JavaObjectBase::Find(const char* className) {
    if (!className) return nullptr;
    if (!sInstanceMutex.Lock(kLockMs)) {
        Log(std::string("JavaObjectBase::GetInstance() failed for not acquire the lock.") + className);
        return nullptr;
    }
    JavaObjectBase* found = nullptr;
    auto it = sJavaClassInstances.find(className);
    if (it != sJavaClassInstances.end()) {
        found = it->second;
    } else {
        Log("JavaObjectBase::GetInstance() create Instance for do not found in map. \n");
        // Entered once with a global class reference; the path is copied so
        // the instance does not depend on the caller's string.
        auto inserted = sJavaClassInstances.emplace(className, nullptr);
        JavaObjectBase* made = new JavaObjectBase(inserted.first->first.c_str(), 1);
        if (made->IsOK()) {
            inserted.first->second = found = made;
        } else {
            sJavaClassInstances.erase(inserted.first);
            delete made;
        }
    }
    sInstanceMutex.Unlock();
    return found;
}

JavaObjectBase* JavaObjectBase::GetInstance(const char* className, jobject obj) {
    JavaObjectBase* o = Find(className);
    if (o) o->m_object = obj;
    return o;
}

jclass JavaObjectBase::GetJClass(const char* className) {
    JavaObjectBase* o = Find(className);
    return o ? o->m_class : nullptr;
}

int JavaObjectBase::Lock(const char* className, unsigned int timeoutMs) {
    JavaObjectBase* o = Find(className);
    std::string path = className ? className : "";
    if (!o) {
        Log("JavaObjectBase::Lock() failed for javaobj is null." + path);
        return 0;
    }
    if (o->m_accessMutex.Lock(timeoutMs)) {
        Log("JavaObjectBase::Lock() success." + path);
        return 1;
    }
    Log("JavaObjectBase::Lock() failed to lock mAccessMutex." + path);
    return 0;
}

void JavaObjectBase::Unlock(const char* className) {
    JavaObjectBase* o = Find(className);
    std::string path = className ? className : "";
    if (!o) {
        Log("JavaObjectBase::Unlock() failed for javaobj is null." + path);
        return;
    }
    o->m_accessMutex.Unlock();
    Log("JavaObjectBase::Unlock() success." + path);
}

int JavaObjectBase::GetMethodType(const char* name) {
    if (!name) return 0;
    std::lock_guard<std::mutex> g(m_idGuard);
    if (m_methods.count(name)) return 2;
    return m_staticMethods.count(name) ? 1 : 0;
}

int JavaObjectBase::GetFieldType(const char* name) {
    if (!name) return 0;
    std::lock_guard<std::mutex> g(m_idGuard);
    if (m_fields.count(name)) return 2;
    return m_staticFields.count(name) ? 1 : 0;
}

jmethodID JavaObjectBase::GetMethodByNameAndSign(JNIEnv* env, int isStatic, const char* name,
                                                 const char* signature) {
    if (!name) return nullptr;
    {
        std::lock_guard<std::mutex> g(m_idGuard);
        IdTable& table = isStatic ? m_staticMethods : m_methods;
        auto it = table.find(name);
        if (it != table.end()) {
            CVLog::Log(kLogInfo, "JavaObjectBase::GetMethodByNameAndSign() found the method. mid=%p", it->second);
            return static_cast<jmethodID>(it->second);
        }
    }
    if (!env || !m_class || !signature) return nullptr;
    jmethodID id = isStatic ? env->GetStaticMethodID(m_class, name, signature) : env->GetMethodID(m_class, name, signature);
    if (vjni::ClearException(env)) id = nullptr;
    if (!id) return nullptr;
    std::lock_guard<std::mutex> g(m_idGuard);
    (isStatic ? m_staticMethods : m_methods)[name] = id;
    Log("JavaObjectBase::GetMethodByNameAndSign() set the method.");
    return id;
}

jfieldID JavaObjectBase::GetFieldByNameAndSign(JNIEnv* env, int isStatic, const char* name, const char* signature) {
    if (!name) return nullptr;
    {
        std::lock_guard<std::mutex> g(m_idGuard);
        for (IdTable* table : {&m_fields, &m_staticFields}) {
            auto it = table->find(name);
            if (it == table->end()) continue;
            CVLog::Log(kLogInfo, "JavaObjectBase::GetFieldByNameAndSign() found the field. fid=%p", it->second);
            return static_cast<jfieldID>(it->second);
        }
    }
    if (!env || !m_class || !signature) return nullptr;
    jfieldID id = isStatic ? env->GetStaticFieldID(m_class, name, signature) : env->GetFieldID(m_class, name, signature);
    if (vjni::ClearException(env)) id = nullptr;
    if (!id) return nullptr;
    std::lock_guard<std::mutex> g(m_idGuard);
    (isStatic ? m_staticFields : m_fields)[name] = id;
    Log("JavaObjectBase::GetFieldByNameAndSign() set the field.");
    return id;
}

void* JavaObjectBase::LookUpByName(const char* name, bool method) {
    const char* what = method ? "JavaObjectBase::GetMethodByName()" : "JavaObjectBase::GetFieldByName()";
    IdTable& instanceIds = method ? m_methods : m_fields;
    IdTable& staticIds = method ? m_staticMethods : m_staticFields;
    if (!name) return nullptr;
    void* found = nullptr;
    {
        std::lock_guard<std::mutex> g(m_idGuard);
        auto it = instanceIds.find(name);
        if (it != instanceIds.end()) {
            found = it->second;
        } else if ((it = staticIds.find(name)) != staticIds.end()) {
            found = it->second;
        }
    }
    CVLog::Log(kLogInfo, method ? "%s found the method.mid=%p" : "%s found the field.fid=%p", what, found);
    if (found) return found;
    if (!m_className) return nullptr;
    bool attached = false;
    JNIEnv* env = EnvFor(what, &attached);
    if (!env) return nullptr;
    std::string key = Key(m_className, name);
    const char* staticSign = Lookup(method ? sJavaClassStaticMethodSigns : sJavaClassStaticFieldSigns, key);
    const char* sign = staticSign ? staticSign : Lookup(method ? sJavaClassMethodSigns : sJavaClassFieldSigns, key);
    if (!sign || !IsOK()) return nullptr;
    void* id;
    if (method) {
        id = staticSign ? env->GetStaticMethodID(m_class, name, sign) : env->GetMethodID(m_class, name, sign);
    } else {
        id = staticSign ? env->GetStaticFieldID(m_class, name, sign) : env->GetFieldID(m_class, name, sign);
    }
    if (vjni::ClearException(env)) id = nullptr;
    if (!id) return nullptr;
    CVLog::Log(kLogInfo, method ? "%s found the field.methodID=%p" : "%s found the field.fieldID=%p", what, id);
    std::lock_guard<std::mutex> g(m_idGuard);
    (staticSign ? staticIds : instanceIds)[name] = id;
    return id;
}

jmethodID JavaObjectBase::GetMethodByName(const char* name) {
    return static_cast<jmethodID>(LookUpByName(name, true));
}

jfieldID JavaObjectBase::GetFieldByName(const char* name) {
    return static_cast<jfieldID>(LookUpByName(name, false));
}

jmethodID JavaObjectBase::GetMethodID(const char* className, const char* methodName) {
    JavaObjectBase* o = Find(className);
    jmethodID id = o ? o->GetMethodByName(methodName) : nullptr;
    if (!id) {
        Log(std::string("JavaObjectBase::GetMethodID() not found method, class=") + (className ? className : "") +
            ", methodName=" + (methodName ? methodName : ""));
    }
    return id;
}

const char* JavaObjectBase::MethodSign(const char* c, const char* m) {
    return c && m ? Lookup(sJavaClassMethodSigns, Key(c, m)) : nullptr;
}
const char* JavaObjectBase::StaticMethodSign(const char* c, const char* m) {
    return c && m ? Lookup(sJavaClassStaticMethodSigns, Key(c, m)) : nullptr;
}
const char* JavaObjectBase::FieldSign(const char* c, const char* m) {
    return c && m ? Lookup(sJavaClassFieldSigns, Key(c, m)) : nullptr;
}
const char* JavaObjectBase::StaticFieldSign(const char* c, const char* m) {
    return c && m ? Lookup(sJavaClassStaticFieldSigns, Key(c, m)) : nullptr;
}

// ---- instance and list forms ----

int JavaObjectBase::CallV(char kind, jvalue& out, const char* prefix, bool logPid, const char* name,
                          int keepAttached, va_list args) {
    if (logPid) GetPid();
    if (!IsOK() || !name) return 0;
    jmethodID mid = GetMethodByName(name);
    if (!mid) return 0;
    bool attached = false;
    JNIEnv* env = EnvFor(prefix, &attached);
    if (!env) return 0;
    int type = GetMethodType(name);
    bool isStatic = type == 1 && m_class;
    bool isInstance = type == 2 && m_object;
    int result = 0;
    if (isStatic || isInstance) {
        va_list a;
        va_copy(a, args);
        jvalue v;
        v.j = 0;
        switch (kind) {
        case 'Z': v.z = isStatic ? env->CallStaticBooleanMethodV(m_class, mid, a) : env->CallBooleanMethodV(m_object, mid, a); break;
        case 'B': v.b = isStatic ? env->CallStaticByteMethodV(m_class, mid, a) : env->CallByteMethodV(m_object, mid, a); break;
        case 'S': v.s = isStatic ? env->CallStaticShortMethodV(m_class, mid, a) : env->CallShortMethodV(m_object, mid, a); break;
        case 'I': v.i = isStatic ? env->CallStaticIntMethodV(m_class, mid, a) : env->CallIntMethodV(m_object, mid, a); break;
        case 'J': v.j = isStatic ? env->CallStaticLongMethodV(m_class, mid, a) : env->CallLongMethodV(m_object, mid, a); break;
        case 'F': v.f = isStatic ? env->CallStaticFloatMethodV(m_class, mid, a) : env->CallFloatMethodV(m_object, mid, a); break;
        case 'D': v.d = isStatic ? env->CallStaticDoubleMethodV(m_class, mid, a) : env->CallDoubleMethodV(m_object, mid, a); break;
        case 'V':
            if (isStatic) env->CallStaticVoidMethodV(m_class, mid, a);
            else env->CallVoidMethodV(m_object, mid, a);
            break;
        default: v.l = isStatic ? env->CallStaticObjectMethodV(m_class, mid, a) : env->CallObjectMethodV(m_object, mid, a); break;
        }
        va_end(a);
        if (vjni::ClearException(env)) {
            if (kind == 'L' && v.l) env->DeleteLocalRef(v.l);
        } else {
            out = v;
            result = 1;
        }
    }
    DetachIf(attached, keepAttached);
    return result;
}

#define VI_VARIADIC(call)   \
    va_list args;           \
    va_start(args, keepAttached); \
    int r = call;           \
    va_end(args);           \
    return r

int JavaObjectBase::CallBoolMethodV(int& out, const char* name, int keepAttached, va_list args) {
    jvalue v;
    if (!CallV('Z', v, "JavaObjectBase::CallBoolMethod()", true, name, keepAttached, args)) return 0;
    out = v.z ? 1 : 0;
    return 1;
}
int JavaObjectBase::CallIntMethodV(int& out, const char* name, int keepAttached, va_list args) {
    jvalue v;
    if (!CallV('I', v, "JavaObjectBase::CallIntMethod()", true, name, keepAttached, args)) return 0;
    out = v.i;
    return 1;
}
int JavaObjectBase::CallLongMethodV64(int64_t& out, const char* name, int keepAttached, va_list args) {
    jvalue v;
    if (!CallV('J', v, "JavaObjectBase::CallLongMethod()", true, name, keepAttached, args)) return 0;
    out = v.j;
    return 1;
}
int JavaObjectBase::CallLongMethodV(int& out, const char* name, int keepAttached, va_list args) {
    int64_t whole = 0;
    if (!CallLongMethodV64(whole, name, keepAttached, args)) return 0;
    out = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(whole)));
    return 1;
}
int JavaObjectBase::CallFloatMethodV(float& out, const char* name, int keepAttached, va_list args) {
    jvalue v;
    if (!CallV('F', v, "JavaObjectBase::CallFloatMethodV()", true, name, keepAttached, args)) return 0;
    out = v.f;
    return 1;
}
int JavaObjectBase::CallObjectMethodV(jobject& out, const char* name, int keepAttached, va_list args) {
    jvalue v;
    if (!CallV('L', v, "JavaObjectBase::CallObjectMethod()", false, name, keepAttached, args)) return 0;
    out = v.l;
    return 1;
}

int JavaObjectBase::CallBoolMethod(int& out, const char* name, int keepAttached, ...) {
    VI_VARIADIC(CallBoolMethodV(out, name, keepAttached, args));
}
int JavaObjectBase::CallByteMethod(unsigned char& out, const char* name, int keepAttached, ...) {
    jvalue v;
    va_list args;
    va_start(args, keepAttached);
    int r = CallV('B', v, "JavaObjectBase::CallByteMethod()", true, name, keepAttached, args);
    va_end(args);
    if (r) out = static_cast<unsigned char>(v.b);
    return r;
}
int JavaObjectBase::CallShortMethod(short& out, const char* name, int keepAttached, ...) {
    jvalue v;
    va_list args;
    va_start(args, keepAttached);
    int r = CallV('S', v, "JavaObjectBase::CallShortMethod()", true, name, keepAttached, args);
    va_end(args);
    if (r) out = v.s;
    return r;
}
int JavaObjectBase::CallIntMethod(int& out, const char* name, int keepAttached, ...) {
    VI_VARIADIC(CallIntMethodV(out, name, keepAttached, args));
}
int JavaObjectBase::CallLongMethod(int& out, const char* name, int keepAttached, ...) {
    VI_VARIADIC(CallLongMethodV(out, name, keepAttached, args));
}
int JavaObjectBase::CallLongMethod64(int64_t& out, const char* name, int keepAttached, ...) {
    VI_VARIADIC(CallLongMethodV64(out, name, keepAttached, args));
}
int JavaObjectBase::CallFloatMethod(float& out, const char* name, int keepAttached, ...) {
    jvalue v;
    va_list args;
    va_start(args, keepAttached);
    int r = CallV('F', v, "JavaObjectBase::CallFloatMethod()", true, name, keepAttached, args);
    va_end(args);
    if (r) out = v.f;
    return r;
}
int JavaObjectBase::CallDoubleMethod(double& out, const char* name, int keepAttached, ...) {
    jvalue v;
    va_list args;
    va_start(args, keepAttached);
    int r = CallV('D', v, "JavaObjectBase::CallDoubleMethod()", true, name, keepAttached, args);
    va_end(args);
    if (r) out = v.d;
    return r;
}
int JavaObjectBase::CallObjectMethod(jobject& out, const char* name, int keepAttached, ...) {
    VI_VARIADIC(CallObjectMethodV(out, name, keepAttached, args));
}

int JavaObjectBase::StringResult(CVString& out, const char* prefix, bool call, const char* name, int keepAttached,
                                 va_list args) {
    jvalue v;
    v.l = nullptr;
    // Keep the thread attached until the string is converted.
    bool attachedHere = !IsCurrentJavaThread();
    int r = call ? CallV('L', v, prefix, true, name, 1, args) : ReadField('L', v, prefix, name, 1);
    bool attached = false;
    JNIEnv* env = r ? ObtainEnv(&attached) : nullptr;
    if (env && v.l) {
        jstring s = static_cast<jstring>(v.l);
        ToCVString(env, s, out);
        if (call) CVLog::Log(kLogInfo, "%s jCharsLen=%d, strLen=%d", prefix, env->GetStringLength(s), out.GetLength());
        LogWith((std::string(prefix) + " str=").c_str(), out);
        env->DeleteLocalRef(s);
    }
    DetachIf(attachedHere, keepAttached);
    return r;
}

int JavaObjectBase::UTFResult(char* out, int capacity, const char* prefix, bool call, const char* name,
                              int keepAttached, va_list args) {
    if (!out || capacity <= 0) return 0;
    jvalue v;
    v.l = nullptr;
    bool attachedHere = !IsCurrentJavaThread();
    int r = call ? CallV('L', v, prefix, true, name, 1, args) : ReadField('L', v, prefix, name, 1);
    bool attached = false;
    JNIEnv* env = r ? ObtainEnv(&attached) : nullptr;
    if (env && v.l) {
        jstring s = static_cast<jstring>(v.l);
        jsize n = env->GetStringUTFLength(s);
        if (n >= capacity) {
            r = 0;
        } else {
            const char* bytes = env->GetStringUTFChars(s, nullptr);
            if (bytes) {
                memcpy(out, bytes, static_cast<size_t>(n));
                out[n] = '\0';
                env->ReleaseStringUTFChars(s, bytes);
            } else {
                vjni::ClearException(env);
                r = 0;
            }
        }
        env->DeleteLocalRef(s);
    }
    DetachIf(attachedHere, keepAttached);
    return r;
}

int JavaObjectBase::CallStringMethodV(CVString& out, const char* name, int keepAttached, va_list args) {
    return StringResult(out, "JavaObjectBase::CallStringMethodV()", true, name, keepAttached, args);
}
int JavaObjectBase::CallStringMethod(CVString& out, const char* name, int keepAttached, ...) {
    va_list args;
    va_start(args, keepAttached);
    int r = StringResult(out, "JavaObjectBase::CallStringMethod()", true, name, keepAttached, args);
    va_end(args);
    return r;
}
int JavaObjectBase::CallStringUTFMethod(char* out, int capacity, const char* name, int keepAttached, ...) {
    va_list args;
    va_start(args, keepAttached);
    int r = UTFResult(out, capacity, "JavaObjectBase::CallStringUTFMethod()", true, name, keepAttached, args);
    va_end(args);
    return r;
}

int JavaObjectBase::CallByteArrayMethod(unsigned char*& buffer, int& length, const char* name, int keepAttached,
                                        ...) {
    GetPid();
    // One env for the whole call, taken before the array exists: whatever
    // fails later, the array's reference is released and the thread detached.
    bool attached = false;
    JNIEnv* env = EnvFor("JavaObjectBase::CallByteArrayMethod()", &attached);
    if (!env) return 0;
    jobject array = nullptr;
    va_list args;
    va_start(args, keepAttached);
    int ok = CallObjectMethodV(array, name, 1, args);
    va_end(args);
    int result = 0;
    if (!ok || !array) {
        Log("JavaObjectBase::CallByteArrayMethod() failed to get byte array.\n");
    } else {
        result = CopyByteArray(env, static_cast<jbyteArray>(array), buffer, length);
        env->DeleteLocalRef(array);
    }
    DetachIf(attached, keepAttached);
    return result;
}

int JavaObjectBase::CallMethodWithInputParam(CVString value, const char* name, int keepAttached) {
    if (!IsOK() || !name) return 0;
    bool attachedHere = !IsCurrentJavaThread();
    bool attached = false;
    JNIEnv* env = EnvFor("JavaObjectBase::CallMethodWithInputParam()", &attached);
    if (!env) return 0;
    jstring s = NewJString(env, value);
    if (!s) {
        vjni::ClearException(env);
        DetachIf(attachedHere, keepAttached);
        return 0;
    }
    jvalue arg;
    arg.l = s;
    jvalue ignored;
    int r = 0;
    if (jmethodID mid = GetMethodByName(name)) {
        int type = GetMethodType(name);
        if (type == 1 && m_class) {
            env->CallStaticVoidMethodA(m_class, mid, &arg);
            r = vjni::ClearException(env) ? 0 : 1;
        } else if (type == 2 && m_object) {
            env->CallVoidMethodA(m_object, mid, &arg);
            r = vjni::ClearException(env) ? 0 : 1;
        }
    }
    (void)ignored;
    env->DeleteLocalRef(s);
    DetachIf(attachedHere, keepAttached);
    return r;
}

// ---- field reads ----

int JavaObjectBase::ReadField(char kind, jvalue& out, const char* prefix, const char* name, int keepAttached) {
    if (!IsOK() || !name) return 0;
    jfieldID fid = GetFieldByName(name);
    if (!fid) return 0;
    bool attached = false;
    JNIEnv* env = EnvFor(prefix, &attached);
    if (!env) return 0;
    int type = GetFieldType(name);
    bool isStatic = type == 1 && m_class;
    bool isInstance = type == 2 && m_object;
    int result = 0;
    if (isStatic || isInstance) {
        jvalue v;
        v.j = 0;
        switch (kind) {
        case 'Z': v.z = isStatic ? env->GetStaticBooleanField(m_class, fid) : env->GetBooleanField(m_object, fid); break;
        case 'B': v.b = isStatic ? env->GetStaticByteField(m_class, fid) : env->GetByteField(m_object, fid); break;
        case 'S': v.s = isStatic ? env->GetStaticShortField(m_class, fid) : env->GetShortField(m_object, fid); break;
        case 'I': v.i = isStatic ? env->GetStaticIntField(m_class, fid) : env->GetIntField(m_object, fid); break;
        case 'J': v.j = isStatic ? env->GetStaticLongField(m_class, fid) : env->GetLongField(m_object, fid); break;
        case 'F': v.f = isStatic ? env->GetStaticFloatField(m_class, fid) : env->GetFloatField(m_object, fid); break;
        case 'D': v.d = isStatic ? env->GetStaticDoubleField(m_class, fid) : env->GetDoubleField(m_object, fid); break;
        default: v.l = isStatic ? env->GetStaticObjectField(m_class, fid) : env->GetObjectField(m_object, fid); break;
        }
        if (!vjni::ClearException(env)) {
            out = v;
            result = 1;
        }
    }
    DetachIf(attached, keepAttached);
    return result;
}

#define VI_FIELD(Method, kind, OutT, member, prefix)                          \
    int JavaObjectBase::Method(OutT& out, const char* name, int keepAttached) { \
        jvalue v;                                                              \
        if (!ReadField(kind, v, prefix, name, keepAttached)) return 0;        \
        out = static_cast<OutT>(v.member);                                     \
        return 1;                                                              \
    }

VI_FIELD(GetBoolField, 'Z', int, z, "JavaObjectBase::GetBoolField()")
VI_FIELD(GetByteField, 'B', unsigned char, b, "JavaObjectBase::GetByteField()")
VI_FIELD(GetShortField, 'S', short, s, "JavaObjectBase::GetShortField()")
VI_FIELD(GetIntField, 'I', int, i, "JavaObjectBase::GetIntField()")
VI_FIELD(GetLongField, 'J', unsigned int, j, "JavaObjectBase::GetLongField()")
VI_FIELD(GetLongField64, 'J', int64_t, j, "JavaObjectBase::GetLongField()")
VI_FIELD(GetFloatField, 'F', float, f, "JavaObjectBase::GetFloatField()")
VI_FIELD(GetDoubleField, 'D', double, d, "JavaObjectBase::GetDoubleField()")
VI_FIELD(GetObjectField, 'L', jobject, l, "JavaObjectBase::GetObjectField()")

int JavaObjectBase::GetStringField(CVString& out, const char* name, int keepAttached) {
    va_list none{};
    return StringResult(out, "JavaObjectBase::GetStringField()", false, name, keepAttached, none);
}

int JavaObjectBase::GetStringUTFField(char* out, int capacity, const char* name, int keepAttached) {
    if (!IsOK() || !name || !out) {
        Log("JavaObjectBase::GetStringUTFField() param error! \n");
        return 0;
    }
    if (!GetFieldByName(name)) {
        Log("JavaObjectBase::GetStringUTFField() not found field! \n");
        return 0;
    }
    va_list none{};
    return UTFResult(out, capacity, "JavaObjectBase::GetStringUTFField()", false, name, keepAttached, none);
}

namespace {

// Copies a primitive array of elemSize-byte elements; length in bytes.
template <typename Array, typename Elem>
int CopyArrayField(JNIEnv* env, jobject array, Elem* buffer, unsigned int& length,
                   void (JNIEnv::*region)(Array, jsize, jsize, Elem*)) {
    Array a = static_cast<Array>(array);
    jsize n = env->GetArrayLength(a);
    unsigned int bytes = static_cast<unsigned int>(n) * sizeof(Elem);
    int result = 0;
    if (length >= bytes) {
        (env->*region)(a, 0, n, buffer);
        if (!vjni::ClearException(env)) {
            length = bytes;
            result = 1;
        }
    }
    env->DeleteLocalRef(array);
    return result;
}

}  // namespace

int JavaObjectBase::GetByteArrayField(unsigned char* buffer, unsigned int& length, const char* name,
                                      int keepAttached) {
    if (!buffer || length == 0) return 0;
    bool attachedHere = !IsCurrentJavaThread();
    jobject array = nullptr;
    int r = 0;
    if (GetObjectField(array, name, 1) && array) {
        bool attached = false;
        if (JNIEnv* env = EnvFor("JavaObjectBase::GetByteArrayField()", &attached)) {
            r = CopyArrayField<jbyteArray, jbyte>(env, array, reinterpret_cast<jbyte*>(buffer), length,
                                                  &JNIEnv::GetByteArrayRegion);
        }
    }
    DetachIf(attachedHere, keepAttached);
    return r;
}

int JavaObjectBase::GetShortArrayField(short* buffer, unsigned int& length, const char* name, int keepAttached) {
    if (!buffer || length == 0) return 0;
    bool attachedHere = !IsCurrentJavaThread();
    jobject array = nullptr;
    int r = 0;
    if (GetObjectField(array, name, 1) && array) {
        bool attached = false;
        if (JNIEnv* env = EnvFor("JavaObjectBase::GetShortArrayField()", &attached)) {
            r = CopyArrayField<jshortArray, jshort>(env, array, buffer, length, &JNIEnv::GetShortArrayRegion);
        }
    }
    DetachIf(attachedHere, keepAttached);
    return r;
}

// ---- class-path forms ----

template <typename Fn>
int JavaObjectBase::WithClass(const char* prefix, const char* className, jobject obj, const char* name,
                              bool logPath, Fn&& body) {
    if (!Lock(className, kLockMs)) {
        Log(std::string(prefix) + " failed to lock! \n");
        return 0;
    }
    if (!name) {
        Log(std::string(prefix) + " param error! \n");
        Unlock(className);
        return 0;
    }
    if (logPath) Log(std::string(prefix) + " classPath=" + className + ", method=" + name);
    JNIEnv* env = nullptr;
    bool attachedHere = GetThreadEnv(&env) == 0;
    int r = 0;
    if (!env) {
        Log(std::string(prefix) + " GetEnv Failed! \n");
    } else {
        if (env->PushLocalFrame(16) == 0) {
            if (JavaObjectBase* o = GetInstance(className, obj)) r = body(o);
            env->PopLocalFrame(nullptr);
        } else {
            vjni::ClearException(env);
        }
    }
    if (attachedHere) {
        if (JavaVM* vm = JVMContainer::GetJVM()) vm->DetachCurrentThread();
    }
    Unlock(className);
    return r;
}

#define VI_EX_STATUS(Method, OutT, ListCall, prefix)                                                      \
    int JavaObjectBase::Method(OutT& out, const char* className, jobject obj, const char* name, ...) {     \
        va_list args;                                                                                      \
        va_start(args, name);                                                                              \
        OutT value{};                                                                                      \
        int r = WithClass(prefix, className, obj, name, false,                                             \
                          [&](JavaObjectBase* o) { return o->ListCall(value, name, 1, args); });           \
        va_end(args);                                                                                      \
        if (r) out = value;                                                                                \
        return r;                                                                                          \
    }

VI_EX_STATUS(CallBoolMethodEx2, int, CallBoolMethodV, "JavaObjectBase::CallBoolMethodEx()")
VI_EX_STATUS(CallIntMethodEx2, int, CallIntMethodV, "JavaObjectBase::CallIntMethodEx()")
VI_EX_STATUS(CallFloatMethodEx2, float, CallFloatMethodV, "JavaObjectBase::CallFloatMethodEx()")
VI_EX_STATUS(CallLongMethodEx64, int64_t, CallLongMethodV64, "JavaObjectBase::CallLongMethodEx()")

#define VI_EX_VALUE(RetT, Method, OutT, ListCall, fail, prefix, fmt)                              \
    RetT JavaObjectBase::Method(const char* className, jobject obj, const char* name, ...) {      \
        va_list args;                                                                              \
        va_start(args, name);                                                                      \
        OutT value = fail;                                                                         \
        int called = 0;                                                                            \
        int r = WithClass(prefix, className, obj, name, false, [&](JavaObjectBase* o) {            \
            called = o->ListCall(value, name, 1, args);                                            \
            CVLog::Log(kLogInfo, fmt, called, value);                                              \
            return 1;                                                                              \
        });                                                                                        \
        va_end(args);                                                                              \
        return r ? static_cast<RetT>(value) : static_cast<RetT>(fail);                             \
    }

VI_EX_VALUE(int, CallBoolMethodEx, int, CallBoolMethodV, 0, "JavaObjectBase::CallBoolMethodEx()",
            "JavaObjectBase::CallBoolMethodEx() ret=%d, value=%d")
VI_EX_VALUE(int, CallIntMethodEx, int, CallIntMethodV, kFailInt, "JavaObjectBase::CallIntMethodEx()",
            "JavaObjectBase::CallIntMethodEx() ret=%d, value=%d")
VI_EX_VALUE(int, CallLongMethodEx, int, CallLongMethodV, kFailInt, "JavaObjectBase::CallLongMethodEx()",
            "JavaObjectBase::CallLongMethodEx() ret=%d, value=%d")

float JavaObjectBase::CallFloatMethodEx(const char* className, jobject obj, const char* name, ...) {
    va_list args;
    va_start(args, name);
    float value = -9999.0f;
    int r = WithClass("JavaObjectBase::CallFloatMethodEx()", className, obj, name, false, [&](JavaObjectBase* o) {
        int called = o->CallFloatMethodV(value, name, 1, args);
        CVLog::Log(kLogInfo, "JavaObjectBase::CallFloatMethodEx() ret=%d, value=%f", called, static_cast<double>(value));
        return 1;
    });
    va_end(args);
    return r ? value : -9999.0f;
}

int JavaObjectBase::CallStringMethodEx(CVString& out, const char* className, jobject obj, const char* name, ...) {
    va_list args;
    va_start(args, name);
    int r = WithClass("JavaObjectBase::CallStringMethodEx()", className, obj, name, true, [&](JavaObjectBase* o) {
        int called = o->CallStringMethodV(out, name, 1, args);
        CVLog::Log(kLogInfo, "JavaObjectBase::CallStringMethodEx() ret=%d", called);
        return called;
    });
    va_end(args);
    return r;
}

int JavaObjectBase::CallObjectMethodEx(jobject& out, const char* className, jobject obj, const char* name, ...) {
    va_list args;
    va_start(args, name);
    jobject result = nullptr;
    JNIEnv* env = nullptr;
    int r = WithClass("JavaObjectBase::CallObjectMethodEx()", className, obj, name, true, [&](JavaObjectBase* o) {
        int called = o->CallObjectMethodV(result, name, 1, args);
        CVLog::Log(kLogInfo, "JavaObjectBase::CallObjectMethodEx() ret=%d", called);
        // The result leaves the call's local frame as a global reference.
        if (called && result) {
            bool attached = false;
            env = ObtainEnv(&attached);
            result = env ? env->NewGlobalRef(result) : nullptr;
        }
        return called;
    });
    va_end(args);
    if (r && result) {
        bool attached = false;
        env = ObtainEnv(&attached);
        jobject local = env ? env->NewLocalRef(result) : nullptr;
        if (env) env->DeleteGlobalRef(result);
        result = local;
    }
    if (r) out = result;
    return r;
}

int JavaObjectBase::CallMethodWithInputParamV(CVString value, const char* className, jobject obj, const char* name,
                                              ...) {
    return WithClass("JavaObjectBase::CallMethodWithInputParamV()", className, obj, name, true,
                     [&](JavaObjectBase* o) {
                         int called = o->CallMethodWithInputParam(value, name, 1);
                         CVLog::Log(kLogInfo, "JavaObjectBase::CallMethodWithInputParamV() ret=%d", called);
                         return called;
                     });
}

// ---- Bundle forms ----

template <typename Fn>
int JavaObjectBase::WithBundle(const char* prefix, jobject bundle, const char* key, bool logEnv, Fn&& body) {
    if (!Lock(kBundle, kLockMs)) {
        Log(std::string(prefix) + " failed to lock! \n");
        return 0;
    }
    if (!bundle || !key) {
        Log(std::string(prefix) + " param error! \n");
        Unlock(kBundle);
        return 0;
    }
    JNIEnv* env = nullptr;
    bool attachedHere = GetThreadEnv(&env) == 0;
    int r = 0;
    if (!env) {
        Log(std::string(prefix) + " GetEnv Failed! \n");
    } else {
        if (logEnv) Log(std::string(prefix) + " success to GetEnv! \n");
        if (env->PushLocalFrame(16) == 0) {
            if (JavaObjectBase* o = GetInstance(kBundle, bundle)) {
                jstring k = env->NewStringUTF(key);
                if (k) {
                    r = body(o, k);
                    env->DeleteLocalRef(k);
                } else {
                    vjni::ClearException(env);
                }
            }
            env->PopLocalFrame(nullptr);
        } else {
            vjni::ClearException(env);
        }
    }
    if (attachedHere) {
        if (JavaVM* vm = JVMContainer::GetJVM()) vm->DetachCurrentThread();
    }
    Unlock(kBundle);
    return r;
}

#define VI_BUNDLE_VALUE(RetT, Method, OutT, Call, getter, fail, fmt)                                   \
    RetT JavaObjectBase::Method(jobject bundle, const char* key, int) {                                \
        OutT value = fail;                                                                             \
        int r = WithBundle("JavaObjectBase::" #Method "()", bundle, key, true,                         \
                           [&](JavaObjectBase* o, jstring k) {                                         \
                               int called = o->Call(value, getter, 1, k);                              \
                               CVLog::Log(kLogInfo, fmt, value, called);                               \
                               return called;                                                          \
                           });                                                                         \
        return r ? static_cast<RetT>(value) : static_cast<RetT>(fail);                                 \
    }

VI_BUNDLE_VALUE(int, CallBundleBoolMethod, int, CallBoolMethod, "getBoolean", 0,
                "JavaObjectBase::CallBundleBoolMethod() value=%d, ret=%d")
VI_BUNDLE_VALUE(int, CallBundleIntMethod, int, CallIntMethod, "getInt", -1,
                "JavaObjectBase::CallBundleIntMethod() value=%d, ret=%d")
VI_BUNDLE_VALUE(int, CallBundleLongMethod, int, CallLongMethod, "getLong", -1,
                "JavaObjectBase::CallBundleLongMethod() value=%d, ret=%d")
VI_BUNDLE_VALUE(double, CallBundleDoubleMethod, double, CallDoubleMethod, "getDouble", -1.0,
                "JavaObjectBase::CallBundleDoubleMethod() value=%f, ret=%d")

float JavaObjectBase::CallBundleFloatMethod(jobject bundle, const char* key, int) {
    float value = -1.0f;
    int r = WithBundle("JavaObjectBase::CallBundleFloatMethod()", bundle, key, true, [&](JavaObjectBase* o, jstring k) {
        int called = o->CallFloatMethod(value, "getFloat", 1, k);
        CVLog::Log(kLogInfo, "JavaObjectBase::CallBundleFloatMethod() value=%f, ret=%d", static_cast<double>(value),
                   called);
        return called;
    });
    return r ? value : -1.0f;
}

int JavaObjectBase::CallBundleStringMethod(CVString& out, jobject bundle, const char* key, int) {
    return WithBundle("JavaObjectBase::CallBundleStringMethod()", bundle, key, false, [&](JavaObjectBase* o, jstring k) {
        int called = o->CallStringMethod(out, "getString", 1, k);
        CVLog::Log(kLogInfo, "JavaObjectBase::CallBundleStringMethod() ret=%d", called);
        return called;
    });
}

int JavaObjectBase::CallBundleByteArrayMethod(unsigned char*& buffer, int& length, jobject bundle, const char* key,
                                              int) {
    return WithBundle("JavaObjectBase::CallBundleByteArrayMethod()", bundle, key, false,
                      [&](JavaObjectBase* o, jstring k) {
                          int called = o->CallByteArrayMethod(buffer, length, "getByteArray", 1, k);
                          CVLog::Log(kLogInfo, "JavaObjectBase::CallBundleByteArrayMethod() ret=%d", called);
                          return called;
                      });
}

jobject JavaObjectBase::CallBundleParcelabelArrayMethod(jobject bundle, const char* key, int) {
    jobject global = nullptr;
    WithBundle("JavaObjectBase::CallBundleParcelabelArrayMethod()", bundle, key, true, [&](JavaObjectBase* o, jstring k) {
        jobject array = nullptr;
        int called = o->CallObjectMethod(array, "getParcelableArray", 1, k);
        CVLog::Log(kLogInfo, "JavaObjectBase::CallBundleParcelabelArrayMethod() ret=%d", called);
        bool attached = false;
        JNIEnv* env = ObtainEnv(&attached);
        if (called && array && env) global = env->NewGlobalRef(array);
        return called;
    });
    if (!global) return nullptr;
    bool attached = false;
    JNIEnv* env = ObtainEnv(&attached);
    if (!env) return nullptr;
    jobject local = env->NewLocalRef(global);
    env->DeleteGlobalRef(global);
    return local;
}

}  // namespace _tavmo_vi
