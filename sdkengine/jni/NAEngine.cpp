// Engine start-up and the message bridge.
#include "jni/NAEngine.h"

#include "jni/ExitStep.h"
#include "jni/JBundle.h"
#include "jni/JNatives.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "app/base/common/VBaseServices.h"
#include "app/base/logstatistics/LogEngine.h"
#include "app/base/longlink/VLongLinkInterface.h"
#include "app/base/logstatistics/VLogInterface.h"
#include "app/comserver/VComServer.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/mapsearch/MapSearchEngine.h"
#include "app/walk/guidance/util/walk_service_hosts.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VStartupDefaults.h"
#include "vi/vos/VUtf8.h"
#include "vi/vos/VVos.h"
#include "vi/vos/vsi/android/JStringUtil.h"
#include "vi/vos/vsi/android/JVMContainer.h"
#include "vi/vos/vsi/android/VJniLocal.h"

namespace tavmo_map {
namespace jni {

namespace {

std::atomic<jclass> g_engineClass{nullptr};
std::atomic<jmethodID> g_onMessage{nullptr};

std::mutex g_startLock;
bool g_vos = false, g_mapMsg = false, g_naviMsg = false, g_comServer = false, g_registered = false,
     g_bridge = false, g_done = false;

// The eleven class ids of the start-up.
bool RegisterComponents() {
    using _tavmo_framework::RegisterBaseServices;
    struct Row {
        const char* id;
        VComFactoryFn fn;
    };
    const Row rows[] = {
        {CVMapControl::kClassId, &IVMapbaseFactory::CreateInstance},
        {_tavmo_framework::kLongLinkClassId, &_tavmo_framework::IVLongLinkFactory::CreateInstance},
        {_tavmo_framework::kLogStatisticsClassId, &_tavmo_framework::IVLogFactory::CreateInstance},
        {_tavmo_framework::kMapSearchClassId, &_tavmo_framework::IMapSearchFactory::CreateInstance},
        {"tavmo_map_userinfosecure_0", &IVUserInfoSecuryFactory::CreateInstance},
        {"tavmo_map_msgcenter_0", &IVMsgCenterFactory::CreateInstance},
    };
    for (const Row& r : rows) CVComServer::ComRegist(CVString(r.id), r.fn);  // a first factory stays
    RegisterBaseServices();
    return true;
}

}  // namespace

JMessageBridge::~JMessageBridge() { _tavmo_vi::vi_map::CVMsg::DetachAllMsgsObserver(this); }

JMessageBridge& JMessageBridge::Instance() {
    static auto* bridge = new JMessageBridge();  // attached for the process
    return *bridge;
}

bool JMessageBridge::Bind(JNIEnv* env, jclass engineClass) {
    jmethodID id = env->GetStaticMethodID(engineClass, "onMessage", "(IIIJ)V");
    if (!id) {
        env->ExceptionClear();
        return false;
    }
    g_engineClass.store(static_cast<jclass>(env->NewGlobalRef(engineClass)));
    g_onMessage.store(id);
    return true;
}

int JMessageBridge::Update(void* data, unsigned int msgId, unsigned int arg1, int arg2) {
    jclass cls = g_engineClass.load();
    jmethodID method = g_onMessage.load();
    JNIEnv* env = nullptr;
    if (!cls || !method || JVMContainer::GetEnvironment(&env) != 0 || !env) return 0;
    if (!PushFrame(env, 4)) return 0;
    env->CallStaticVoidMethod(cls, method, static_cast<jint>(msgId), static_cast<jint>(arg1), static_cast<jint>(arg2),
                              static_cast<jlong>(reinterpret_cast<intptr_t>(data)));
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        env->ExceptionClear();
        _tavmo_vi::CVLog::Log(6, "jni: the message listener threw on message %u; it is lost", msgId);
    }
    env->PopLocalFrame(nullptr);
    return 0;
}

bool JEngineManager::initializeRequisites() {
    std::lock_guard<std::mutex> lock(g_startLock);
    if (g_done) return true;
    if (!g_vos) {
        _tavmo_vi::_VosEnv_t vosEnv = {0, 0};
        g_vos = _tavmo_vi::CVVos::GlobalInit(vosEnv);
    }
    if (g_vos && !g_mapMsg) g_mapMsg = _tavmo_vi::CVVos::GlobalInitMapMsg();
    if (g_mapMsg && !g_naviMsg) g_naviMsg = _tavmo_vi::CVVos::GlobalInitNaviMsg();
    if (g_naviMsg && !g_comServer) g_comServer = CVComServer::InitComServer() == V_S_OK;
    if (g_comServer && !g_registered) g_registered = RegisterComponents();
    if (g_registered && !g_bridge)
        g_bridge = _tavmo_vi::vi_map::CVMsg::AttachAllMsgsObserver(&JMessageBridge::Instance());
    if (!g_bridge) {
        _tavmo_vi::CVLog::Log(6, "jni: engine start-up failed; tried again on the next call");
        return false;
    }
    _tavmo_vi::vi_map::Init_FontRenderer();
    RegisterExitStep();
    g_done = true;
    return true;
}

jboolean NAEngine_nativeCreate(JNIEnv*, jclass) { return JEngineManager::initializeRequisites() ? JNI_TRUE : JNI_FALSE; }

jboolean NAEngine_nativeStartSocketProc(JNIEnv*, jclass) {
    return _tavmo_vi::vi_map::CVHttpClient::StartSocketProc() != 0 ? JNI_TRUE : JNI_FALSE;
}

void NAEngine_nativeReqRunningEnable(JNIEnv*, jclass) { _tavmo_vi::vi_map::CVHttpClient::ReqRunningEnable(); }

jboolean NAEngine_nativeSetServiceHost(JNIEnv* env, jclass, jint family, jint endpoint, jstring base) {
    CVString text;
    if (base) _tavmo_vi::vi_map::convertJStringToCVString(env, base, text);
    if (family == 0) {
        if (endpoint < 0 || endpoint >= _tavmo_framework::kEndpointCount) return JNI_FALSE;
        return _tavmo_framework::CZVDBServiceHosts::Set(static_cast<_tavmo_framework::EZVDBEndpoint>(endpoint), text)
                   ? JNI_TRUE
                   : JNI_FALSE;
    }
    if (family == 1) {
        const std::string utf8 = _tavmo_vi::VUtf8(text);
        return walk_navi::CWalkServiceHosts::SetHost(endpoint, utf8.c_str()) == 1 ? JNI_TRUE : JNI_FALSE;
    }
    return JNI_FALSE;
}

jboolean NAEngine_nativeSetSignKey(JNIEnv* env, jclass, jstring key) {
    if (!key) return JNI_FALSE;
    CVString text;
    _tavmo_vi::vi_map::convertJStringToCVString(env, key, text);
    const std::string utf8 = _tavmo_vi::VUtf8(text);
    return _tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_URL_SIGN_KEY, utf8.c_str()) ? JNI_TRUE : JNI_FALSE;
}

bool RegisterEngineNatives(JNIEnv* env, jclass cls) {
    const bool bound = BindNatives(env, cls, {
        {"nativeCreate", "()Z", reinterpret_cast<void*>(&NAEngine_nativeCreate)},
        {"nativeStartSocketProc", "()Z", reinterpret_cast<void*>(&NAEngine_nativeStartSocketProc)},
        {"nativeSetServiceHost", "(IILjava/lang/String;)Z", reinterpret_cast<void*>(&NAEngine_nativeSetServiceHost)},
        {"nativeReqRunningEnable", "()V", reinterpret_cast<void*>(&NAEngine_nativeReqRunningEnable)},
        {"nativeSetSignKey", "(Ljava/lang/String;)Z", reinterpret_cast<void*>(&NAEngine_nativeSetSignKey)},
    });
    if (!bound) return false;
    return JMessageBridge::Bind(env, cls);
}

}  // namespace jni
}  // namespace tavmo_map
