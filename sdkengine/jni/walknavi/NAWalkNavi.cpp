// Walking natives, the speech entry and the vibration entry.
#include "jni/walknavi/NAWalkNavi.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <vector>

#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/guidance/util/walk_navi_host_callbacks.h"
#include "app/walk/logic/src/guidance/walk_navi_guidance_api.h"
#include "app/walk/logic/src/guidance/walk_navi_logic_manager.h"
#include "jni/JBundle.h"
#include "jni/JNatives.h"
#include "jni/JViewTable.h"
#include "vi/vos/VLog.h"
#include "vi/vos/vsi/android/JVMContainer.h"

namespace tavmo_map {
namespace jni {

namespace {

using namespace walk_navi;

constexpr int kWalkWordLimit = 23;
constexpr int kMaxWalkNodes = 32;
constexpr jsize kMaxRouteBytes = 64 << 20;

std::atomic<jclass> g_walkClass{nullptr};
std::atomic<jmethodID> g_onSpeak{nullptr};
std::atomic<jmethodID> g_onVibrate{nullptr};

// Lock order: alone; nothing is called under it.
std::mutex g_walkLock;
void* g_walkManager = nullptr;               // the record the bridge handed out
int g_walkManagerRefs = 0;                   // nativeCreate calls not yet released
IVMapbaseInterface* g_walkView = nullptr;  // held while the manager draws on it

void RegisterHostEntries() {
    NL_Guidance_RegisterTTSWithPlaySoundInfo(nullptr, &WalkSpeak);
    NL_Guidance_RegisterVibration(nullptr, &MobileVibration);
}

// 0 with the guidance handle of manager; 2 for 0, 3 for a handle the bridge
// did not hand out (or a manager without guidance).
int WalkGuidance(jlong manager, void*& guidance) {
    if (manager == 0) return 2;
    void* m = reinterpret_cast<void*>(static_cast<intptr_t>(manager));
    {
        std::lock_guard<std::mutex> l(g_walkLock);
        if (m != g_walkManager) return 3;
    }
    guidance = nullptr;
    NL_LogicManger_GetSubSysHandle(m, NL_SubSys_Guidance, &guidance);
    return guidance ? 0 : 3;
}

// 0 when the bridge handed manager out; else 2 or 3 as Guidance says.
int WalkManager(jlong manager) {
    if (manager == 0) return 2;
    std::lock_guard<std::mutex> l(g_walkLock);
    return reinterpret_cast<void*>(static_cast<intptr_t>(manager)) == g_walkManager ? 0 : 3;
}

bool WalkFinite(double v) { return std::isfinite(v); }

}  // namespace

int WalkSpeak(_tavmo_vi::CVString text, _NE_PlaySoundInfo_t info) {
    jclass cls = g_walkClass.load();
    jmethodID method = g_onSpeak.load();
    JNIEnv* env = nullptr;
    if (!cls || !method || JVMContainer::GetEnvironment(&env) != 0 || !env) return 3;
    if (!PushFrame(env, 4)) return 3;
    jstring jtext = NewJavaString(env, text);
    int answer = 3;
    if (jtext) {
        answer = env->CallStaticIntMethod(cls, method, jtext, 0, static_cast<jint>(info.soundType),
                                          static_cast<jint>(info.soundLevel));
        if (env->ExceptionCheck()) {
            env->ExceptionDescribe();
            env->ExceptionClear();
            _tavmo_vi::CVLog::Log(6, "jni: the speech listener threw; the prompt is lost");
            answer = 3;
        }
    }
    env->PopLocalFrame(nullptr);
    return answer;
}

void MobileVibration() {
    jclass cls = g_walkClass.load();
    jmethodID method = g_onVibrate.load();
    JNIEnv* env = nullptr;
    if (!cls || !method || JVMContainer::GetEnvironment(&env) != 0 || !env) return;
    env->CallStaticVoidMethod(cls, method);
    if (env->ExceptionCheck()) {
        env->ExceptionDescribe();
        env->ExceptionClear();
        _tavmo_vi::CVLog::Log(6, "jni: the vibration listener threw");
    }
}

jlong NAWalkNavi_nativeCreate(JNIEnv*, jclass) {
    void* m = nullptr;
    if (NL_LogicManger_Create(&m) != 0 || !m) return 0;
    std::lock_guard<std::mutex> l(g_walkLock);
    g_walkManager = m;  // the flat API keeps one record for the process
    ++g_walkManagerRefs;
    return static_cast<jlong>(reinterpret_cast<intptr_t>(m));
}

jint NAWalkNavi_nativeInit(JNIEnv*, jclass, jlong manager, jlong map, jstring) {
    const int checked = WalkManager(manager);
    if (checked != 0) return checked;
    IVMapbaseInterface* view = map ? RetainView(map) : nullptr;
    if (!view) return 3;
    _NL_Config_t c{};
    c.mapController = view;
    c.streetPicWidth = 320;
    c.streetPicHeight = 200;
    c.streetPicQuality = 70;
    c.guideTextMaxWordCnt = kWalkWordLimit;
    RegisterHostEntries();
    const int result = NL_LogicManger_Init(reinterpret_cast<void*>(static_cast<intptr_t>(manager)), c);
    IVMapbaseInterface* drop = nullptr;
    {
        std::lock_guard<std::mutex> l(g_walkLock);
        if (result == 0) {
            drop = g_walkView;
            g_walkView = view;  // the manager draws on it until released
        } else {
            drop = view;
        }
    }
    if (drop) drop->Release();
    return result;
}

jint NAWalkNavi_nativeSetNodes(JNIEnv* env, jclass, jlong manager, jdoubleArray lonLat) {
    void* guidance = nullptr;
    const int checked = WalkGuidance(manager, guidance);
    if (checked != 0) return checked;
    const jsize n = lonLat ? env->GetArrayLength(lonLat) : 0;
    if (n < 4 || n % 2 != 0 || n > 2 * kMaxWalkNodes) return 3;
    std::vector<jdouble> values(static_cast<size_t>(n));
    env->GetDoubleArrayRegion(lonLat, 0, n, values.data());
    CVArray<NLG_RouteNode_t> nodes;
    for (jsize i = 0; i < n; i += 2) {
        const double lon = values[static_cast<size_t>(i)], lat = values[static_cast<size_t>(i) + 1];
        if (!WalkFinite(lon) || !WalkFinite(lat) || std::fabs(lon) > 180.0 || std::fabs(lat) > 90.0) return 3;
        NLG_RouteNode_t node{};
        node.type = 1;
        if (coordtrans("wgs84ll", "gcj02ll", lon, lat, node.pos.x, node.pos.y) != 1) return 3;
        nodes.Add(node);
    }
    return NL_Guidance_SetNaviNodes(guidance, nodes);
}

jint NAWalkNavi_nativeCalcRoute(JNIEnv* env, jclass, jlong manager, jint businessId, jint dataMode, jint routeIndex,
                                jbyteArray data) {
    void* guidance = nullptr;
    const int checked = WalkGuidance(manager, guidance);
    if (checked != 0) return checked;
    if (routeIndex < 0 || dataMode < 0 || dataMode > 2) return 3;
    _NE_RouteData_ModeData_t md{};
    md.businessId = businessId;
    md.dataMode = dataMode;
    md.routeIndex = static_cast<unsigned>(routeIndex);
    md.calcMode = 1;
    std::vector<jbyte> bytes;
    if (dataMode != 0) {
        const jsize n = data ? env->GetArrayLength(data) : 0;
        if (n <= 0 || n > kMaxRouteBytes) return 3;
        bytes.resize(static_cast<size_t>(n));
        env->GetByteArrayRegion(data, 0, n, bytes.data());
        md.data = reinterpret_cast<intptr_t>(bytes.data());  // the engine copies it
        md.length = static_cast<unsigned>(n);
    }
    return NL_Guidance_CalcRoute(guidance, md);
}

jint NAWalkNavi_nativeStartGuide(JNIEnv*, jclass, jlong manager) {
    void* guidance = nullptr;
    const int checked = WalkGuidance(manager, guidance);
    if (checked != 0) return checked;
    NL_Guidance_SetLocateMode(guidance, NE_LocateMode_RealGPS);
    const int prepared = NL_Guidance_PrepareRouteGuide(guidance);
    return prepared != 0 ? prepared : NL_Guidance_StartRouteGuide(guidance);
}

jint NAWalkNavi_nativeStopGuide(JNIEnv*, jclass, jlong manager) {
    void* guidance = nullptr;
    const int checked = WalkGuidance(manager, guidance);
    return checked != 0 ? checked : NL_Guidance_StopRouteGuide(guidance);
}

// timeMs: the host's time of the fix; the guidance stamps each fix with the
// engine's clock, so it is only checked here.
jint NAWalkNavi_nativeTriggerGps(JNIEnv*, jclass, jlong manager, jdouble lon, jdouble lat, jfloat speed,
                                 jfloat heading, jfloat accuracy, jlong timeMs) {
    void* guidance = nullptr;
    const int checked = WalkGuidance(manager, guidance);
    if (checked != 0) return checked;
    if (!WalkFinite(lon) || !WalkFinite(lat) || std::fabs(lon) > 180.0 || std::fabs(lat) > 90.0 || !WalkFinite(speed) ||
        !WalkFinite(heading) || !WalkFinite(accuracy) || timeMs < 0)
        return 3;
    _NLG_GPS_Data fix{};
    fix.longitude = lon;
    fix.latitude = lat;
    fix.speed = speed;
    fix.direction = heading;
    fix.accuracy = accuracy;
    fix.locationType = 1;
    return NL_Guidance_TriggerGPSDataChange(guidance, fix, NE_Coords_WGS84);
}

jint NAWalkNavi_nativeRelease(JNIEnv*, jclass, jlong manager) {
    const int checked = WalkManager(manager);
    if (checked != 0) return checked;
    void* m = reinterpret_cast<void*>(static_cast<intptr_t>(manager));
    void* guidance = nullptr;
    NL_LogicManger_GetSubSysHandle(m, NL_SubSys_Guidance, &guidance);
    if (guidance) NL_Guidance_StopRouteGuide(guidance);
    const int result = NL_LogicManger_Release(m);
    IVMapbaseInterface* drop = nullptr;
    {
        std::lock_guard<std::mutex> l(g_walkLock);
        if (g_walkManager == m && --g_walkManagerRefs <= 0) {
            g_walkManager = nullptr;
            g_walkManagerRefs = 0;
            drop = g_walkView;
            g_walkView = nullptr;
        }
    }
    if (drop) drop->Release();
    return result;
}

bool RegisterWalkNaviNatives(JNIEnv* env, jclass cls) {
    const bool bound = BindNatives(env, cls, {
        {"nativeCreate", "()J", reinterpret_cast<void*>(&NAWalkNavi_nativeCreate)},
        {"nativeInit", "(JJLjava/lang/String;)I", reinterpret_cast<void*>(&NAWalkNavi_nativeInit)},
        {"nativeSetNodes", "(J[D)I", reinterpret_cast<void*>(&NAWalkNavi_nativeSetNodes)},
        {"nativeCalcRoute", "(JIII[B)I", reinterpret_cast<void*>(&NAWalkNavi_nativeCalcRoute)},
        {"nativeStartGuide", "(J)I", reinterpret_cast<void*>(&NAWalkNavi_nativeStartGuide)},
        {"nativeStopGuide", "(J)I", reinterpret_cast<void*>(&NAWalkNavi_nativeStopGuide)},
        {"nativeTriggerGps", "(JDDFFFJ)I", reinterpret_cast<void*>(&NAWalkNavi_nativeTriggerGps)},
        {"nativeRelease", "(J)I", reinterpret_cast<void*>(&NAWalkNavi_nativeRelease)},
    });
    if (!bound) return false;
    jmethodID speak = env->GetStaticMethodID(cls, "onSpeak", "(Ljava/lang/String;III)I");
    jmethodID vibrate = speak ? env->GetStaticMethodID(cls, "onVibrate", "()V") : nullptr;
    if (!speak || !vibrate) {
        env->ExceptionClear();
        return false;
    }
    g_onSpeak.store(speak);
    g_onVibrate.store(vibrate);
    g_walkClass.store(static_cast<jclass>(env->NewGlobalRef(cls)));
    RegisterHostEntries();
    return true;
}

}  // namespace jni
}  // namespace tavmo_map
