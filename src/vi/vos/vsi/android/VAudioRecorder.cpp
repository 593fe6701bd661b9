#include "vi/vos/vsi/android/VAudioRecorder.h"

#include <android/log.h>

#include <cstdint>
#include <cstring>
#include <mutex>

#include "vi/vos/VTempl.h"
#include "vi/vos/vsi/android/VJniLocal.h"

namespace _tavmo_vi {

namespace {

constexpr char kRecorderClass[] = "com/tavmo/vi/AudioRecorder";
constexpr char kFrontEndClass[] = "com/tavmo/vi/MFE";

// The recorder class and ids, shared by the initialised recorders (users).
struct RecorderClass {
    jclass cls = nullptr;
    jmethodID constructMethod = nullptr;
    jmethodID startMethod = nullptr;
    jmethodID stopMethod = nullptr;
    jmethodID releaseMethod = nullptr;
    jmethodID setWayMethod = nullptr;
    jfieldID jniDataField = nullptr;
    int users = 0;
};

// Guards g_class, g_live and the recorders' callback fields; held while a
// callback runs, so Release waits for it. Re-entrant: a callback may stop or
// release its recorder.
std::recursive_mutex g_lock;
RecorderClass g_class;
CVArray<CVAudioRecorder*> g_live;

bool AcquireClass(JNIEnv* env) {
    if (g_class.users > 0) {
        ++g_class.users;
        return true;
    }
    jclass local = vjni::FindAppClass(env, kRecorderClass);
    if (!local) return false;
    RecorderClass c;
    c.cls = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    if (!c.cls) return false;
    __android_log_print(ANDROID_LOG_DEBUG, "test", "cls = %p\r\n", static_cast<void*>(c.cls));
    c.constructMethod = vjni::Method(env, c.cls, "<init>", "(IIIIIII)V");
    c.startMethod = vjni::Method(env, c.cls, "start", "()I");
    c.stopMethod = vjni::Method(env, c.cls, "stop", "()V");
    c.releaseMethod = vjni::Method(env, c.cls, "release", "()V");
    c.jniDataField = vjni::Field(env, c.cls, "mJniData", "J");
    if (!c.constructMethod || !c.jniDataField) {
        env->DeleteGlobalRef(c.cls);
        return false;
    }
    c.users = 1;
    g_class = c;
    return true;
}

void ReleaseClass(JNIEnv* env) {
    if (g_class.users <= 0 || --g_class.users > 0) return;
    if (env) env->DeleteGlobalRef(g_class.cls);
    g_class = RecorderClass();
}

int LiveIndex(const void* recorder) {
    for (int i = 0; i < g_live.GetSize(); ++i) {
        if (g_live[i] == recorder) return i;
    }
    return -1;
}

// The live recorder whose address the peer holds, or null. g_lock held.
CVAudioRecorder* RecorderOf(JNIEnv* env, jobject peer) {
    if (!env || !peer || !g_class.jniDataField || !env->IsInstanceOf(peer, g_class.cls)) return nullptr;
    jlong address = env->GetLongField(peer, g_class.jniDataField);
    if (vjni::ClearException(env) || address == 0) return nullptr;
    int i = LiveIndex(reinterpret_cast<const void*>(static_cast<uintptr_t>(address)));
    return i < 0 ? nullptr : g_live[i];
}

}  // namespace

CVAudioRecorder::~CVAudioRecorder() { Release(); }

int CVAudioRecorder::GetMinBufferSize(const _AudioFormat& format) {
    JNIEnv* env = vjni::Env();
    vjni::LocalFrame frame(env, 4);
    if (!frame.Ok()) return 0;
    jclass cls = vjni::FindAppClass(env, kRecorderClass);
    jmethodID m = vjni::StaticMethod(env, cls, "getMinBufferSize", "(IIII)I");
    if (!m) return 0;
    jint size = env->CallStaticIntMethod(cls, m, format.value[0], format.value[1], format.value[2], format.value[3]);
    return vjni::ClearException(env) ? 0 : size;
}

int CVAudioRecorder::Init(const _AudioFormat& format, int bufferSize, int readSize, AudioDataCallback callback,
                          void* userData, ECallBackWay way) {
    if (m_readSize != 0) return 2;
    int minimum = GetMinBufferSize(format);
    if (minimum < 0 || bufferSize < 1 || readSize < 1 || bufferSize < minimum || bufferSize < readSize || !callback) {
        return 1;
    }
    JNIEnv* env = vjni::Env();
    if (!env) return 3;
    jmethodID construct = nullptr;
    jclass cls = nullptr;
    jfieldID dataField = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(g_lock);
        if (!AcquireClass(env)) return 1;
        cls = g_class.cls;
        construct = g_class.constructMethod;
        dataField = g_class.jniDataField;
    }
    jobject local = env->NewObject(cls, construct, format.value[0], format.value[1], format.value[2], format.value[3],
                                   bufferSize, readSize, static_cast<jint>(way));
    jobject peer = nullptr;
    if (!vjni::ClearException(env) && local) peer = env->NewGlobalRef(local);
    if (local) env->DeleteLocalRef(local);
    if (peer) {
        env->SetLongField(peer, dataField, static_cast<jlong>(reinterpret_cast<uintptr_t>(this)));
        if (vjni::ClearException(env)) {
            env->DeleteGlobalRef(peer);
            peer = nullptr;
        }
    }
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!peer || g_live.Add(this) < 0) {
        if (peer) env->DeleteGlobalRef(peer);
        ReleaseClass(env);
        return 1;
    }
    m_format = format;
    m_callback = callback;
    m_userData = userData;
    m_way = way;
    m_bufferSize = bufferSize;
    m_readSize = readSize;
    m_peer = peer;
    return 0;
}

int CVAudioRecorder::SetCallBackFun(AudioDataCallback callback, void* userData, ECallBackWay way) {
    if (m_readSize == 0) return 3;
    jmethodID setWay = nullptr;
    JNIEnv* env = vjni::Env();
    {
        std::lock_guard<std::recursive_mutex> lock(g_lock);
        m_callback = callback;
        m_userData = userData;
        m_way = way;
        if (!env) return 3;
        if (!g_class.setWayMethod) g_class.setWayMethod = vjni::Method(env, g_class.cls, "setWay", "(I)V");
        setWay = g_class.setWayMethod;
    }
    if (m_peer && setWay) {
        env->CallVoidMethod(m_peer, setWay, static_cast<jint>(way));
        vjni::ClearException(env);
    }
    return 0;
}

int CVAudioRecorder::Start() {
    if (m_readSize == 0) return 3;
    JNIEnv* env = vjni::Env();
    if (!env || !m_peer || !g_class.startMethod) return 3;
    jint rc = env->CallIntMethod(m_peer, g_class.startMethod);
    if (vjni::ClearException(env) || rc == 1) return 1;
    m_started = 1;
    return 0;
}

int CVAudioRecorder::Stop() {
    if (!m_started.load()) return 0;
    JNIEnv* env = vjni::Env();
    if (env && m_peer && g_class.stopMethod) {
        env->CallVoidMethod(m_peer, g_class.stopMethod);
        vjni::ClearException(env);
    }
    m_started = 0;
    return 0;
}

void CVAudioRecorder::Release() {
    if (m_readSize == 0) return;
    {
        // Waits for a callback in flight; later ones no longer find this recorder.
        std::lock_guard<std::recursive_mutex> lock(g_lock);
        int i = LiveIndex(this);
        if (i >= 0) g_live.RemoveAt(i);
    }
    JNIEnv* env = vjni::Env();
    if (env && m_peer) {
        if (g_class.releaseMethod) {
            env->CallVoidMethod(m_peer, g_class.releaseMethod);
            vjni::ClearException(env);
        }
        env->DeleteGlobalRef(m_peer);
    }
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    ReleaseClass(env);
    m_peer = nullptr;
    m_callback = nullptr;
    m_userData = nullptr;
    m_started = 0;
    m_bufferSize = 0;
    m_readSize = 0;
    m_format.value[1] = 0;
    m_format.value[2] = 0;
    m_format.value[3] = 1;
    m_way = CALLBACK_WAY_DEFAULT;
}

void CVAudioRecorder::Deliver(const char* data, int bytes) {
    if (m_started.load() && m_callback) m_callback(data, bytes, m_userData);
}

// ---- CVMFE ----

namespace {

struct FrontEndClass {
    jclass clsMFE = nullptr;
    jmethodID constructMethod = nullptr;
    jmethodID mfeInitMethod = nullptr;
    jmethodID mfeInitParamMethod = nullptr;
    jmethodID mfeExitMethod = nullptr;
    jmethodID mfeOpenMethod = nullptr;
    jmethodID mfeCloseMethod = nullptr;
    jmethodID mfeStartMethod = nullptr;
    jmethodID mfeStopMethod = nullptr;
    jmethodID mfeSendDataMethod = nullptr;
    jmethodID mfeGetCallbackDataMethod = nullptr;
    jmethodID mfeDetectMethod = nullptr;
};

FrontEndClass g_mfe;

}  // namespace

int CVMFE::Setup(JNIEnv* env) {
    jclass local = vjni::FindAppClass(env, kFrontEndClass);
    if (!local) return 0;
    if (g_mfe.clsMFE) env->DeleteGlobalRef(g_mfe.clsMFE);
    g_mfe = FrontEndClass();
    g_mfe.clsMFE = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    if (!g_mfe.clsMFE) return 0;
    __android_log_print(ANDROID_LOG_DEBUG, "CVMFE", "clsMFE = %p\r\n", static_cast<void*>(g_mfe.clsMFE));
    jclass c = g_mfe.clsMFE;
    g_mfe.constructMethod = vjni::Method(env, c, "<init>", "()V");
    g_mfe.mfeInitMethod = vjni::Method(env, c, "mfeInit", "()I");
    g_mfe.mfeInitParamMethod = vjni::Method(env, c, "mfeInit", "(II)I");
    g_mfe.mfeExitMethod = vjni::Method(env, c, "mfeExit", "()I");
    g_mfe.mfeOpenMethod = vjni::Method(env, c, "mfeOpen", "()I");
    g_mfe.mfeCloseMethod = vjni::Method(env, c, "mfeClose", "()I");
    g_mfe.mfeStartMethod = vjni::Method(env, c, "mfeStart", "()I");
    g_mfe.mfeStopMethod = vjni::Method(env, c, "mfeStop", "()I");
    g_mfe.mfeSendDataMethod = vjni::Method(env, c, "mfeSendData", "([SI)I");
    g_mfe.mfeGetCallbackDataMethod = vjni::Method(env, c, "mfeGetCallbackData", "([BI)I");
    g_mfe.mfeDetectMethod = vjni::Method(env, c, "mfeDetect", "()I");
    if (!g_mfe.constructMethod) return 0;
    if (m_hHandle) {
        env->DeleteGlobalRef(m_hHandle);
        m_hHandle = nullptr;
    }
    jobject obj = env->NewObject(c, g_mfe.constructMethod);
    if (vjni::ClearException(env) || !obj) return 0;
    m_hHandle = env->NewGlobalRef(obj);
    env->DeleteLocalRef(obj);
    if (m_hHandle) __android_log_print(ANDROID_LOG_DEBUG, "CVMFE", " m_hHandle valid \r\n");
    return m_hHandle ? 1 : 0;
}

int CVMFE::CallInt(jmethodID method) {
    JNIEnv* env = vjni::Env();
    if (!env || !m_hHandle || !method) return 0;
    jint rc = env->CallIntMethod(m_hHandle, method);
    return vjni::ClearException(env) ? 0 : rc;
}

int CVMFE::mfeInit() {
    __android_log_print(ANDROID_LOG_DEBUG, "CVMFE", "CVMFE::mfeInit\r\n");
    JNIEnv* env = vjni::Env();
    if (!env || !Setup(env)) return 0;
    int rc = CallInt(g_mfe.mfeInitMethod);
    __android_log_print(ANDROID_LOG_DEBUG, "CVMFE", "env call mfeInitMethod iRet = %d\r\n", rc);
    return rc;
}

int CVMFE::mfeInit(int a, int b) {
    JNIEnv* env = vjni::Env();
    if (!env || !Setup(env) || !g_mfe.mfeInitParamMethod) return 0;
    jint rc = env->CallIntMethod(m_hHandle, g_mfe.mfeInitParamMethod, a, b);
    return vjni::ClearException(env) ? 0 : rc;
}

int CVMFE::mfeExit() {
    int rc = CallInt(g_mfe.mfeExitMethod);
    JNIEnv* env = vjni::Env();
    if (env) {
        if (m_hHandle) env->DeleteGlobalRef(m_hHandle);
        if (g_mfe.clsMFE) env->DeleteGlobalRef(g_mfe.clsMFE);
    }
    m_hHandle = nullptr;
    g_mfe = FrontEndClass();
    return rc;
}

int CVMFE::mfeOpen() { return CallInt(g_mfe.mfeOpenMethod); }

int CVMFE::mfeClose() { return CallInt(g_mfe.mfeCloseMethod); }

int CVMFE::mfeStart() { return CallInt(g_mfe.mfeStartMethod); }

int CVMFE::mfeStop() { return CallInt(g_mfe.mfeStopMethod); }

int CVMFE::mfeDetect() { return CallInt(g_mfe.mfeDetectMethod); }

int CVMFE::mfeSendData(short* samples, int lengthBytes) {
    int count = lengthBytes / 2;
    if (count < 0 || (count > 0 && !samples)) return 0;
    JNIEnv* env = vjni::Env();
    if (!env || !m_hHandle || !g_mfe.mfeSendDataMethod) return 0;
    jshortArray array = env->NewShortArray(count);
    if (!array) {
        vjni::ClearException(env);
        return 0;
    }
    if (count > 0) env->SetShortArrayRegion(array, 0, count, reinterpret_cast<const jshort*>(samples));
    jint rc = env->CallIntMethod(m_hHandle, g_mfe.mfeSendDataMethod, array, count);
    bool threw = vjni::ClearException(env);
    env->DeleteLocalRef(array);
    return threw ? 0 : rc;
}

int CVMFE::mfeGetCallbackData(unsigned char* out, int capacity) {
    if (capacity < 0 || (capacity > 0 && !out)) return 0;
    JNIEnv* env = vjni::Env();
    if (!env || !m_hHandle || !g_mfe.mfeGetCallbackDataMethod) return 0;
    jbyteArray array = env->NewByteArray(capacity);
    if (!array) {
        vjni::ClearException(env);
        return 0;
    }
    jint n = env->CallIntMethod(m_hHandle, g_mfe.mfeGetCallbackDataMethod, array, capacity);
    if (vjni::ClearException(env)) {
        env->DeleteLocalRef(array);
        return 0;
    }
    if (n > 0) {
        int copy = n < capacity ? n : capacity;
        env->GetByteArrayRegion(array, 0, copy, reinterpret_cast<jbyte*>(out));
    }
    env->DeleteLocalRef(array);
    return n;
}

}  // namespace _tavmo_vi

using _tavmo_vi::CVAudioRecorder;

extern "C" JNIEXPORT void JNICALL Java_com_tavmo_vi_AudioRecorder_onReadData(JNIEnv* env, jobject peer, jbyteArray data,
                                                                             jint length) {
    if (length < 1 || !env || !data) return;
    std::lock_guard<std::recursive_mutex> lock(_tavmo_vi::g_lock);
    CVAudioRecorder* recorder = _tavmo_vi::RecorderOf(env, peer);
    if (!recorder || !recorder->IsStarted()) return;
    // The peer's count never reaches past its array.
    jsize size = env->GetArrayLength(data);
    if (length > size) length = size;
    if (length < 1) return;
    jbyte* bytes = env->GetByteArrayElements(data, nullptr);
    if (!bytes) {
        _tavmo_vi::vjni::ClearException(env);
        return;
    }
    recorder->Deliver(reinterpret_cast<const char*>(bytes), length);
    env->ReleaseByteArrayElements(data, bytes, JNI_ABORT);
}

extern "C" JNIEXPORT void JNICALL Java_com_tavmo_vi_AudioRecorder_onReadError(JNIEnv* env, jobject peer) {
    if (!env) return;
    std::lock_guard<std::recursive_mutex> lock(_tavmo_vi::g_lock);
    CVAudioRecorder* recorder = _tavmo_vi::RecorderOf(env, peer);
    if (recorder) recorder->Deliver(nullptr, 0);
}
