// Threads: any thread; a shared instance is used by one thread at a time per object (its class lock).
//
// Java object bridge: one JavaObjectBase per Java class, reached by class path
// and member names alone. Ids are resolved once per instance from the
// process-wide signature tables (key: class path directly followed by the
// member name) and cached. Init(env) builds the class cache, the tables and
// the Bundle/ArrayList method-id globals once at library load.
//
// Every id lookup and Java call checks for a pending Java exception: it is
// described to the log, cleared and reported as failure. Operations release
// the local references they make (object results belong to the caller).
//
// keepAttached 0 detaches the calling thread at the end only when the
// operation itself attached it; a thread attached by someone else stays so.
#pragma once

#include <jni.h>

#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"

namespace _tavmo_vi {

class JavaObjectBase {
public:
    JavaObjectBase(const char* className, int globalRef);
    virtual ~JavaObjectBase();
    JavaObjectBase(const JavaObjectBase&) = delete;
    JavaObjectBase& operator=(const JavaObjectBase&) = delete;

    int IsOK() const { return m_class != nullptr; }
    jclass Class() const { return m_class; }
    jobject CurrentObject() const { return m_object; }

    // Logs the calling thread's kernel id and the process id.
    static void GetPid();
    // The calling thread's env into *env; 0 exactly when this call attached
    // the thread (the caller detaches it when done), else 1.
    static int GetThreadEnv(JNIEnv** env);
    // 0 when the calling thread is not attached, else 1 (also without VM).
    static int IsCurrentJavaThread();

    // The class's instance with its current object set to obj; null for a
    // null path, a missing class or when the table lock is not taken in 3 s.
    // A class outside the start-up cache is entered once, with a global ref.
    static JavaObjectBase* GetInstance(const char* className, jobject obj);
    static jclass GetJClass(const char* className);
    static int Lock(const char* className, unsigned int timeoutMs);
    static void Unlock(const char* className);

    // 0 not resolved, 1 static, 2 instance (instance wins when both).
    int GetMethodType(const char* name);
    int GetFieldType(const char* name);
    jmethodID GetMethodByNameAndSign(JNIEnv* env, int isStatic, const char* name, const char* signature);
    jfieldID GetFieldByNameAndSign(JNIEnv* env, int isStatic, const char* name, const char* signature);
    jmethodID GetMethodByName(const char* name);
    jfieldID GetFieldByName(const char* name);
    static jmethodID GetMethodID(const char* className, const char* methodName);

    // Start-up: class cache, signature tables, Bundle/ArrayList ids. The
    // result is InitBundleMethod's. Later calls change nothing but the result.
    static int Init(JNIEnv* env);
    static void InitGlobalCache(JNIEnv* env);
    static void InitSigns();
    static int InitBundleMethod();

    // Instance and list forms: 1 when the call or read was made, else 0 with
    // the output untouched. "long" into int keeps the low 32 bits.
    int CallBoolMethod(int& out, const char* name, int keepAttached, ...);
    int CallByteMethod(unsigned char& out, const char* name, int keepAttached, ...);
    int CallShortMethod(short& out, const char* name, int keepAttached, ...);
    int CallIntMethod(int& out, const char* name, int keepAttached, ...);
    int CallLongMethod(int& out, const char* name, int keepAttached, ...);
    int CallLongMethod64(int64_t& out, const char* name, int keepAttached, ...);
    int CallFloatMethod(float& out, const char* name, int keepAttached, ...);
    int CallDoubleMethod(double& out, const char* name, int keepAttached, ...);
    int CallObjectMethod(jobject& out, const char* name, int keepAttached, ...);
    // A null string leaves out unchanged (result 1).
    int CallStringMethod(CVString& out, const char* name, int keepAttached, ...);
    // Modified UTF-8 bytes and a NUL into out; 0 when they do not fit capacity.
    int CallStringUTFMethod(char* out, int capacity, const char* name, int keepAttached, ...);
    // A null buffer gets a malloc'd block of the array's length (the caller
    // frees it); otherwise length is the capacity and a longer array is not copied.
    int CallByteArrayMethod(unsigned char*& buffer, int& length, const char* name, int keepAttached, ...);

    int CallBoolMethodV(int& out, const char* name, int keepAttached, va_list args);
    int CallIntMethodV(int& out, const char* name, int keepAttached, va_list args);
    int CallLongMethodV(int& out, const char* name, int keepAttached, va_list args);
    int CallLongMethodV64(int64_t& out, const char* name, int keepAttached, va_list args);
    int CallFloatMethodV(float& out, const char* name, int keepAttached, va_list args);
    int CallObjectMethodV(jobject& out, const char* name, int keepAttached, va_list args);
    int CallStringMethodV(CVString& out, const char* name, int keepAttached, va_list args);
    int CallMethodWithInputParam(CVString value, const char* name, int keepAttached);

    int GetBoolField(int& out, const char* name, int keepAttached);
    int GetByteField(unsigned char& out, const char* name, int keepAttached);
    int GetShortField(short& out, const char* name, int keepAttached);
    int GetIntField(int& out, const char* name, int keepAttached);
    int GetLongField(unsigned int& out, const char* name, int keepAttached);
    int GetLongField64(int64_t& out, const char* name, int keepAttached);
    int GetFloatField(float& out, const char* name, int keepAttached);
    int GetDoubleField(double& out, const char* name, int keepAttached);
    int GetObjectField(jobject& out, const char* name, int keepAttached);
    int GetStringField(CVString& out, const char* name, int keepAttached);
    int GetStringUTFField(char* out, int capacity, const char* name, int keepAttached);
    // length: capacity in bytes on entry, bytes copied on success.
    int GetByteArrayField(unsigned char* buffer, unsigned int& length, const char* name, int keepAttached);
    int GetShortArrayField(short* buffer, unsigned int& length, const char* name, int keepAttached);

    // Class-path forms: lock the class (3 s), set obj (null for static
    // members), call, unlock. Failure values: bool 0, int/long -9999,
    // float -9999.0, status forms 0.
    static int CallBoolMethodEx(const char* className, jobject obj, const char* name, ...);
    static int CallIntMethodEx(const char* className, jobject obj, const char* name, ...);
    static int CallLongMethodEx(const char* className, jobject obj, const char* name, ...);
    static float CallFloatMethodEx(const char* className, jobject obj, const char* name, ...);
    static int CallStringMethodEx(CVString& out, const char* className, jobject obj, const char* name, ...);
    static int CallObjectMethodEx(jobject& out, const char* className, jobject obj, const char* name, ...);
    static int CallMethodWithInputParamV(CVString value, const char* className, jobject obj, const char* name, ...);
    // Status forms (1 when the call was made, output untouched otherwise), so
    // a Java value equal to a failure value is told apart; long in whole.
    static int CallBoolMethodEx2(int& out, const char* className, jobject obj, const char* name, ...);
    static int CallIntMethodEx2(int& out, const char* className, jobject obj, const char* name, ...);
    static int CallFloatMethodEx2(float& out, const char* className, jobject obj, const char* name, ...);
    static int CallLongMethodEx64(int64_t& out, const char* className, jobject obj, const char* name, ...);

    // Bundle forms: one value of an android.os.Bundle by key (the int
    // argument has no effect). Failure: bool 0, int/long -1, float/double
    // -1.0, status 0, null.
    static int CallBundleBoolMethod(jobject bundle, const char* key, int unused);
    static int CallBundleIntMethod(jobject bundle, const char* key, int unused);
    static int CallBundleLongMethod(jobject bundle, const char* key, int unused);
    static float CallBundleFloatMethod(jobject bundle, const char* key, int unused);
    static double CallBundleDoubleMethod(jobject bundle, const char* key, int unused);
    static int CallBundleStringMethod(CVString& out, jobject bundle, const char* key, int unused);
    static int CallBundleByteArrayMethod(unsigned char*& buffer, int& length, jobject bundle, const char* key,
                                         int unused);
    static jobject CallBundleParcelabelArrayMethod(jobject bundle, const char* key, int unused);

    // Self-tests: log what they read.
    static void Test(JNIEnv* env);
    static void TestEngineCommonConfig(JNIEnv* env, jobject config);
    static void TestRoutePlanNode(JNIEnv* env, jobject node);
    static void TestJNIEngineInitBundle(JNIEnv* env, jobject bundle);

    // Signature-table lookups (key: class path + member); null when absent.
    static const char* MethodSign(const char* className, const char* member);
    static const char* StaticMethodSign(const char* className, const char* member);
    static const char* FieldSign(const char* className, const char* member);
    static const char* StaticFieldSign(const char* className, const char* member);

private:
    typedef std::unordered_map<std::string, const char*> SignTable;
    typedef std::unordered_map<std::string, void*> IdTable;

    static JavaObjectBase* Find(const char* className);
    // Steps shared by the instance call forms; kind is the JNI type letter.
    int CallV(char kind, jvalue& out, const char* prefix, bool logPid, const char* name, int keepAttached,
              va_list args);
    int ReadField(char kind, jvalue& out, const char* prefix, const char* name, int keepAttached);
    int StringResult(CVString& out, const char* prefix, bool call, const char* name, int keepAttached,
                     va_list args);
    int UTFResult(char* out, int capacity, const char* prefix, bool call, const char* name, int keepAttached,
                  va_list args);
    template <typename Fn>
    static int WithClass(const char* prefix, const char* className, jobject obj, const char* name, bool logPath,
                         Fn&& body);
    template <typename Fn>
    static int WithBundle(const char* prefix, jobject bundle, const char* key, bool logEnv, Fn&& body);

    // GetMethodByName (method) and GetFieldByName: the cached id, else the id
    // looked up through the signature tables and cached.
    void* LookUpByName(const char* name, bool method);

    jclass m_class = nullptr;
    jobject m_object = nullptr;
    CVMutex m_accessMutex;
    const char* m_className = nullptr;
    bool m_globalRef = false;
    std::mutex m_idGuard;  // the id tables, for instances used without the class lock
    IdTable m_staticMethods;
    IdTable m_methods;
    IdTable m_staticFields;
    IdTable m_fields;

    static CVMutex sInstanceMutex;
    static std::unordered_map<std::string, JavaObjectBase*>& sJavaClassInstances;  // never destroyed
    static SignTable sJavaClassMethodSigns;
    static SignTable sJavaClassStaticMethodSigns;
    static SignTable sJavaClassFieldSigns;
    static SignTable sJavaClassStaticFieldSigns;
};

// Process-wide method ids of java.util.ArrayList and android.os.Bundle, null until Init.
extern jmethodID ArrayList_initFunc, ArrayList_getFunc, ArrayList_sizeFunc, ArrayList_addFunc;
extern jmethodID Bundle_BundleFunc, Bundle_getBooleanFunc, Bundle_putBooleanFunc, Bundle_putBooleanArrayFunc,
    Bundle_getByteFunc, Bundle_putByteFunc, Bundle_putByteArrayFunc, Bundle_getByteArrayFunc, Bundle_getCharFunc,
    Bundle_putCharFunc, Bundle_putCharArrayFunc, Bundle_getShortFunc, Bundle_putShortFunc, Bundle_putShortArrayFunc,
    Bundle_getIntFunc, Bundle_putIntFunc, Bundle_getIntArrayFunc, Bundle_putIntArrayFunc, Bundle_getDoubleFunc,
    Bundle_putDoubleFunc, Bundle_putDoubleArrayFunc, Bundle_getFloatFunc, Bundle_putFloatFunc,
    Bundle_putFloatArrayFunc, Bundle_getStringFunc, Bundle_putStringFunc, Bundle_getStringArrayFunc,
    Bundle_putStringArrayFunc, Bundle_putLongFunc, Bundle_getLongFunc, Bundle_putLongArrayFunc, Bundle_putBundleFunc,
    Bundle_getBundleFunc, Bundle_getParcelableArrayFunc, Bundle_putParcelableArrayFunc,
    Bundle_getParcelableArrayListFunc, Bundle_putParcelableArrayListFunc, Bundle_containsKeyFunc, Bundle_clearFunc;

}  // namespace _tavmo_vi

using _tavmo_vi::JavaObjectBase;
