// Start-up tables of the Java object bridge and its self-tests.
#include <cstring>
#include <mutex>
#include <string>

#include "vi/vos/VLog.h"
#include "vi/vos/vsi/android/JVMContainer.h"
#include "vi/vos/vsi/android/JavaObjectBase.h"
#include "vi/vos/vsi/android/VJniLocal.h"

namespace _tavmo_vi {

namespace {

enum Kind { kMethod, kStaticMethod, kField, kStaticField };

struct Sign {
    const char* className;  // null: the class of the row above
    const char* member;
    Kind kind;
    const char* signature;
};

constexpr char kStr[] = "Ljava/lang/String;";
constexpr char kStr2Str[] = "(Ljava/lang/String;Ljava/lang/String;)Ljava/lang/String;";
constexpr char kStr2Bool[] = "(Ljava/lang/String;Ljava/lang/String;)Z";
constexpr char kNoArgStr[] = "()Ljava/lang/String;";

const Sign kSigns[] = {
    {"android/os/Bundle", "<init>", kMethod, "()V"},
    {"com/tavmo/navisdk/model/datastruct/ApkInfo", "mUptime", kField, kStr},
    {nullptr, "mApkVer", kField, kStr},
    {nullptr, "mApkSize", kField, "I"},
    {nullptr, "mInfo", kField, kStr},
    {"com/tavmo/nplatform/comjni/engine/AppEngine", "despatchMessage", kStaticMethod, "(III)V"},
    {"com/tavmo/navisdk/model/datastruct/EngineCommonConfig", "mSearchNetMode", kField, "I"},
    {nullptr, "mGuidanceNetMode", kField, "I"},
    {nullptr, "mMapEngineNetMode", kField, "I"},
    {nullptr, "mOtherEngineNetMode", kField, "I"},
    {nullptr, "mStrPath", kField, kStr},
    {nullptr, "mStrProductName", kField, kStr},
    {nullptr, "mStrMapPath", kField, kStr},
    {nullptr, "mStrAppFolderName", kField, kStr},
    {"com/tavmo/navisdk/model/datastruct/FavoritePoi", "<init>", kMethod, "()V"},
    {nullptr, "mId", kField, "I"},
    {nullptr, "mType", kField, "I"},
    {nullptr, "mStPos", kField, "Lcom/tavmo/nplatform/comapi/basestruct/GeoPoint;"},
    {nullptr, "mStrName", kField, kStr},
    {nullptr, "mStrAlias", kField, kStr},
    {nullptr, "mStrDesc", kField, kStr},
    {nullptr, "mStrAddr", kField, kStr},
    {nullptr, "mStrTels", kField, kStr},
    {"com/tavmo/navisdk/comapi/tts/MediaDownloadStatus", "<init>", kMethod, "()V"},
    {nullptr, "unDwonloadSize", kField, "J"},
    {nullptr, "unTotalSize", kField, "J"},
    {nullptr, "status", kField, "I"},
    {"com/tavmo/navisdk/comapi/trajectory/MileageInfo", "mDistance", kField, "I"},
    {nullptr, "mCreateTime", kField, "J"},
    {"com/tavmo/navisdk/comapi/trajectory/NaviTrajectoryStatusInfo", "mOverSpeedCnt", kField, "I"},
    {nullptr, "mRapidAccCnt", kField, "I"},
    {nullptr, "mBrakeCnt", kField, "I"},
    {nullptr, "mCurveCnt", kField, "I"},
    {nullptr, "mShowFlag", kField, "Z"},
    {"com/tavmo/nplatform/comjni/tools/ParcelItem", "getBundle", kMethod, "()Landroid/os/Bundle;"},
    {"com/tavmo/navisdk/vi/VJavaAudioRecorder", "<init>", kMethod, "()V"},
    {nullptr, "start", kMethod, "()Z"},
    {nullptr, "stop", kMethod, "()Z"},
    {nullptr, "release", kMethod, "()V"},
    {nullptr, "init", kMethod, "()Z"},
    {nullptr, "isCanRecord", kMethod, "()Z"},
    {nullptr, "mJniData", kField, "J"},  // the Java field is a long
    {"com/tavmo/navisdk/vi/VDeviceAPI", "getTotalSpace", kStaticMethod, "()J"},
    {nullptr, "getFreeSpace", kStaticMethod, "()J"},
    {nullptr, "getTotalMemory", kStaticMethod, "()J"},
    {nullptr, "getAvailableMemory", kStaticMethod, "()J"},
    {nullptr, "getOsVersion", kStaticMethod, kNoArgStr},
    {nullptr, "setupSoftware", kStaticMethod, "(Ljava/lang/String;)V"},
    {nullptr, "getMacAddress", kStaticMethod, kNoArgStr},
    {nullptr, "getModuleFileName", kStaticMethod, kNoArgStr},
    {nullptr, "getSdcardPath", kStaticMethod, kNoArgStr},
    {nullptr, "getCachePath", kStaticMethod, kNoArgStr},
    {nullptr, "getDataVersion", kStaticMethod, kNoArgStr},
    {nullptr, "getSDKVersion", kStaticMethod, kNoArgStr},
    {nullptr, "getAppPackageVersion", kStaticMethod, kNoArgStr},
    {nullptr, "getAppVersionCode", kStaticMethod, "()I"},
    {nullptr, "getChannelID", kStaticMethod, kNoArgStr},
    {nullptr, "getAppPackageName", kStaticMethod, kNoArgStr},
    {nullptr, "getCurrentNetworkType", kStaticMethod, "()I"},
    {nullptr, "isWifiConnected", kStaticMethod, "()I"},
    {nullptr, "getNetworkInfo", kStaticMethod, "(I)Lcom/tavmo/vi/VNetworkInfo;"},
    {nullptr, "setNetworkChangedCallback", kStaticMethod, "()Z"},
    {nullptr, "unsetNetworkChangedCallback", kStaticMethod, "()Z"},
    {nullptr, "unsetNetworkChangedCallbackFun", kStaticMethod, "()Z"},
    {nullptr, "getWifiHotpot", kStaticMethod, "()[Landroid/net/wifi/ScanResult;"},
    {nullptr, "getSystemMetricsX", kStaticMethod, "()F"},
    {nullptr, "getSystemMetricsY", kStaticMethod, "()F"},
    {nullptr, "getWindowWidth", kStaticMethod, "()I"},
    {nullptr, "getAppProductKind", kStaticMethod, kNoArgStr},
    {nullptr, "getWindowHeight", kStaticMethod, "()I"},
    {nullptr, "getScreenDensity", kStaticMethod, "()F"},
    {nullptr, "getScreenDensityDpi", kStaticMethod, "()I"},
    {nullptr, "getScreenBrightness", kStaticMethod, "()I"},
    {nullptr, "setScreenAlwaysOn", kStaticMethod, "(Z)V"},
    {nullptr, "makeCall", kStaticMethod, "(Ljava/lang/String;)V"},
    {nullptr, "showJniToast", kStaticMethod, "(Ljava/lang/String;)V"},
    {nullptr, "sendSMS", kStaticMethod, "(Ljava/lang/String;Ljava/lang/String;)V"},
    {nullptr, "sendMMS", kStaticMethod, "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)I"},
    {nullptr, "openUrl", kStaticMethod, "(Ljava/lang/String;)V"},
    {nullptr, "getCellId", kStaticMethod, kNoArgStr},
    {nullptr, "getLac", kStaticMethod, kNoArgStr},
    {nullptr, "getImei", kStaticMethod, kNoArgStr},
    {nullptr, "getImsi", kStaticMethod, kNoArgStr},
    {nullptr, "getPhoneType", kStaticMethod, kNoArgStr},
    {nullptr, "getCuid", kStaticMethod, kNoArgStr},
    {nullptr, "APP_NAME_TAVMO_MAP", kStaticField, kStr},
    {nullptr, "add", kStaticMethod, kStr2Str},
    {nullptr, "subtract", kStaticMethod, kStr2Str},
    {nullptr, "multiply", kStaticMethod, kStr2Str},
    {nullptr, "divide", kStaticMethod, kStr2Str},
    {nullptr, "mod", kStaticMethod, kStr2Str},
    {nullptr, "gt", kStaticMethod, kStr2Bool},
    {nullptr, "lt", kStaticMethod, kStr2Bool},
    {nullptr, "equals", kStaticMethod, kStr2Bool},
    {nullptr, "nlt", kStaticMethod, kStr2Bool},
    {nullptr, "powerMod", kStaticMethod, "(Ljava/lang/String;ILjava/lang/String;)Ljava/lang/String;"},
    {"com/tavmo/navisdk/vi/VNetworkInfo", "typename", kField, kStr},
    {nullptr, "type", kField, "I"},
    {nullptr, "state", kField, "Z"},
    {"com/tavmo/navisdk/ui/voice/model/OrgVoiceItem", "orgWrod", kField, kStr},
    {nullptr, "orgLen", kField, "I"},
    {nullptr, "orgData", kField, "[S"},
    {"com/tavmo/navisdk/ui/voice/model/OrgVoiceSet", "taskId", kField, kStr},
    {nullptr, "tag", kField, kStr},
    {nullptr, "name", kField, kStr},
    {nullptr, "count", kField, "I"},
    {nullptr, "items", kField, "[Lcom/tavmo/navisdk/ui/voice/model/OrgVoiceItem;"},
};

struct BundleMethod {
    const char* name;
    const char* signature;
    jmethodID* global;
    int place;  // position in InitBundleMethod's sequence
};

const BundleMethod kBundleMethods[] = {
    {"<init>", "()V", &Bundle_BundleFunc, 1},
    {"getBoolean", "(Ljava/lang/String;)Z", &Bundle_getBooleanFunc, 2},
    {"putBoolean", "(Ljava/lang/String;Z)V", &Bundle_putBooleanFunc, 3},
    {"putBooleanArray", "(Ljava/lang/String;[Z)V", &Bundle_putBooleanArrayFunc, 4},
    {"getByte", "(Ljava/lang/String;)B", &Bundle_getByteFunc, 5},
    {"putByte", "(Ljava/lang/String;B)V", &Bundle_putByteFunc, 6},
    {"putByteArray", "(Ljava/lang/String;[B)V", &Bundle_putByteArrayFunc, 21},
    {"getByteArray", "(Ljava/lang/String;)[B", &Bundle_getByteArrayFunc, 24},
    {"getChar", "(Ljava/lang/String;)C", &Bundle_getCharFunc, 7},
    {"putChar", "(Ljava/lang/String;C)V", &Bundle_putCharFunc, 8},
    {"putCharArray", "(Ljava/lang/String;[C)V", &Bundle_putCharArrayFunc, 22},
    {"getShort", "(Ljava/lang/String;)S", &Bundle_getShortFunc, 9},
    {"putShort", "(Ljava/lang/String;S)V", &Bundle_putShortFunc, 10},
    {"putShortArray", "(Ljava/lang/String;[S)V", &Bundle_putShortArrayFunc, 23},
    {"getInt", "(Ljava/lang/String;)I", &Bundle_getIntFunc, 11},
    {"putInt", "(Ljava/lang/String;I)V", &Bundle_putIntFunc, 12},
    {"getIntArray", "(Ljava/lang/String;)[I", &Bundle_getIntArrayFunc, 25},
    {"putIntArray", "(Ljava/lang/String;[I)V", &Bundle_putIntArrayFunc, 26},
    {"getDouble", "(Ljava/lang/String;)D", &Bundle_getDoubleFunc, 13},
    {"putDouble", "(Ljava/lang/String;D)V", &Bundle_putDoubleFunc, 14},
    {"putDoubleArray", "(Ljava/lang/String;[D)V", &Bundle_putDoubleArrayFunc, 28},
    {"getFloat", "(Ljava/lang/String;)F", &Bundle_getFloatFunc, 15},
    {"putFloat", "(Ljava/lang/String;F)V", &Bundle_putFloatFunc, 16},
    {"putFloatArray", "(Ljava/lang/String;[F)V", &Bundle_putFloatArrayFunc, 27},
    {"getString", "(Ljava/lang/String;)Ljava/lang/String;", &Bundle_getStringFunc, 17},
    {"putString", "(Ljava/lang/String;Ljava/lang/String;)V", &Bundle_putStringFunc, 18},
    {"getStringArray", "(Ljava/lang/String;)[Ljava/lang/String;", &Bundle_getStringArrayFunc, 19},
    {"putStringArray", "(Ljava/lang/String;[Ljava/lang/String;)V", &Bundle_putStringArrayFunc, 20},
    {"putLong", "(Ljava/lang/String;J)V", &Bundle_putLongFunc, 30},
    {"getLong", "(Ljava/lang/String;)J", &Bundle_getLongFunc, 31},
    {"putLongArray", "(Ljava/lang/String;[J)V", &Bundle_putLongArrayFunc, 32},
    {"putBundle", "(Ljava/lang/String;Landroid/os/Bundle;)V", &Bundle_putBundleFunc, 33},
    {"getBundle", "(Ljava/lang/String;)Landroid/os/Bundle;", &Bundle_getBundleFunc, 34},
    {"getParcelableArray", "(Ljava/lang/String;)[Landroid/os/Parcelable;", &Bundle_getParcelableArrayFunc, 35},
    {"putParcelableArray", "(Ljava/lang/String;[Landroid/os/Parcelable;)V", &Bundle_putParcelableArrayFunc, 36},
    {"getParcelableArrayList", "(Ljava/lang/String;)Ljava/util/ArrayList;", &Bundle_getParcelableArrayListFunc, 37},
    {"putParcelableArrayList", "(Ljava/lang/String;Ljava/util/ArrayList;)V", &Bundle_putParcelableArrayListFunc, 38},
    {"containsKey", "(Ljava/lang/String;)Z", &Bundle_containsKeyFunc, 39},
    {"clear", "()V", &Bundle_clearFunc, 29},
};

constexpr int kBundleMethodCount = sizeof(kBundleMethods) / sizeof(kBundleMethods[0]);

struct Member {
    const char* name;
    const char* signature;
};

struct CachedClass {
    const char* path;
    const char* logLine;
    int isStatic;
    const Member* methods;
    int count;
};

const Member kArrayListMethods[] = {
    {"add", "(Ljava/lang/Object;)Z"}, {"<init>", "()V"}, {"get", "(I)Ljava/lang/Object;"}, {"size", "()I"}};
const Member kStringMethods[] = {{"getBytes", "(Ljava/lang/String;)[B"}};
const Member kDeviceMethods[] = {{"getSdcardPath", "()Ljava/lang/String;"}};
const Member kClockMethods[] = {{"elapsedRealtime", "()J"}};

void LogText(const std::string& text) { CVLog::Log(kLogInfo, "%s", text.c_str()); }

void LogWith(const char* prefix, const CVString& value) {
    CVString line(prefix);
    line += value;
    CVLog::Log(kLogInfo, line);
}

std::once_flag gInitOnce;
int gInitResult = 0;

}  // namespace

int JavaObjectBase::Init(JNIEnv* env) {
    std::call_once(gInitOnce, [env] {
        LogText("JavaObjectBase::Init() ");
        sInstanceMutex.Create(nullptr, 1);
        InitGlobalCache(env);
        InitSigns();
        gInitResult = InitBundleMethod();
    });
    return gInitResult;
}

void JavaObjectBase::InitGlobalCache(JNIEnv* env) {
    if (!env) return;
    Member bundle[kBundleMethodCount];
    for (int i = 0; i < kBundleMethodCount; ++i) bundle[i] = {kBundleMethods[i].name, kBundleMethods[i].signature};
    const CachedClass classes[] = {
        {"java/util/ArrayList", "JavaObjectBase::Init() found class:CLASS_NAME_ARRAYLIST.", 0, kArrayListMethods, 4},
        {"java/lang/String", "JavaObjectBase::Init() found class:CLASS_NAME_STRING.", 0, kStringMethods, 1},
        {"android/os/Bundle", "JavaObjectBase::Init() found class:CLASS_NAME_BUNDLE.", 0, bundle, kBundleMethodCount},
        {"com/tavmo/navisdk/vi/VDeviceAPI", "JavaObjectBase::Init() found class:CLASS_NAME_VDEVICEAPI", 1,
         kDeviceMethods, 1},
        {"android/os/SystemClock", "JavaObjectBase::Init() found class:CLASS_NAME_SYSTEMCLOCK", 1, kClockMethods, 1},
    };
    for (const CachedClass& c : classes) {
        JavaObjectBase* o = new JavaObjectBase(c.path, 1);
        if (!o->IsOK()) {
            delete o;
            continue;
        }
        LogText(c.logLine);
        if (!sInstanceMutex.Lock(3000)) {
            delete o;
            continue;
        }
        bool fresh = sJavaClassInstances.emplace(c.path, o).second;
        sInstanceMutex.Unlock();
        if (!fresh) {
            delete o;
            continue;
        }
        for (int i = 0; i < c.count; ++i) o->GetMethodByNameAndSign(env, c.isStatic, c.methods[i].name, c.methods[i].signature);
    }
}

void JavaObjectBase::InitSigns() {
    const char* cls = nullptr;
    for (const Sign& s : kSigns) {
        if (s.className) cls = s.className;
        std::string key = std::string(cls) + s.member;
        SignTable& table = s.kind == kMethod         ? sJavaClassMethodSigns
                           : s.kind == kStaticMethod ? sJavaClassStaticMethodSigns
                           : s.kind == kField        ? sJavaClassFieldSigns
                                                     : sJavaClassStaticFieldSigns;
        table[key] = s.signature;
    }
}

int JavaObjectBase::InitBundleMethod() {
    const char* list = "java/util/ArrayList";
    ArrayList_initFunc = GetMethodID(list, "<init>");
    ArrayList_getFunc = GetMethodID(list, "get");
    ArrayList_sizeFunc = GetMethodID(list, "size");
    ArrayList_addFunc = GetMethodID(list, "add");
    CVLog::Log(kLogInfo, "JavaObjectBase::InitBundleMethod() ArrayList, initMID=%p, getMID=%p, sizeMID=%p, addMID=%p",
               static_cast<void*>(ArrayList_initFunc), static_cast<void*>(ArrayList_getFunc),
               static_cast<void*>(ArrayList_sizeFunc), static_cast<void*>(ArrayList_addFunc));
    for (int place = 1; place <= kBundleMethodCount; ++place) {
        for (const BundleMethod& m : kBundleMethods) {
            if (m.place != place) continue;
            *m.global = GetMethodID("android/os/Bundle", m.name);
            if (!*m.global) return 0;
        }
    }
    return 1;
}

// ---- self-tests ----

void JavaObjectBase::Test(JNIEnv* env) {
    const char* device = "com/tavmo/navisdk/vi/VDeviceAPI";
    if (!env) {
        LogText("JavaObjectBase::Test() env is null.");
        return;
    }
    if (Lock(device, 3000)) {
        if (JavaObjectBase* o = GetInstance(device, nullptr)) {
            int space = -1;
            int ret = o->CallLongMethod(space, "getTotalSpace", 1);
            CVLog::Log(kLogInfo, "JavaObjectBase::Test() CallLongMethod() ret=%d, space=%d", ret, space);
            CVString name;
            o->GetStringField(name, "APP_NAME_TAVMO_MAP", 1);
            LogWith("JavaObjectBase::Test() GetStringField() str=", name);
        }
        Unlock(device);
    }
    JavaObjectBase* o = Lock(device, 3000) ? GetInstance(device, nullptr) : nullptr;
    if (!o) {
        LogText("JavaObjectBase::Test() not found class.");
        return;
    }
    LogText("JavaObjectBase::Test() found class.");
    if (jmethodID mid = o->GetMethodByName("getTotalSpace")) {
        jlong total = env->CallStaticLongMethod(o->Class(), mid);
        if (!vjni::ClearException(env)) CVLog::Log(kLogInfo, "JavaObjectBase::Test() totalSpace=%d", static_cast<int>(total));
    }
    if (jfieldID fid = o->GetFieldByName("APP_NAME_TAVMO_MAP")) {
        jstring s = static_cast<jstring>(env->GetStaticObjectField(o->Class(), fid));
        if (!vjni::ClearException(env) && s) {
            const jchar* chars = env->GetStringChars(s, nullptr);
            if (chars) {
                CVString value;
                int n = env->GetStringLength(s);
                if (n > 0) memcpy(value.GetBufferSetLength(n), chars, static_cast<size_t>(n) * sizeof(jchar));
                LogWith("JavaObjectBase::Test() field. APP_NAME_TAVMO_MAP=", value);
                env->ReleaseStringChars(s, chars);
            }
            env->DeleteLocalRef(s);
        }
    }
    Unlock(device);
}

void JavaObjectBase::TestEngineCommonConfig(JNIEnv* env, jobject config) {
    const char* path = "com/tavmo/navisdk/model/datastruct/EngineCommonConfig";
    if (!env) {
        LogText("JavaObjectBase::TestEngineCommonConfig() env is null.");
        return;
    }
    JavaObjectBase* o = Lock(path, 3000) ? GetInstance(path, config) : nullptr;
    if (!o) {
        LogText("JavaObjectBase::TestEngineCommonConfig() failed to find CLASS_NAME_ENGINECOMMONCONFIG");
        return;
    }
    int mode = -9999;
    int ret = o->GetIntField(mode, "mSearchNetMode", 1);
    CVLog::Log(kLogInfo, "JavaObjectBase::TestEngineCommonConfig() CallLongMethod() ret=%d, retValue=%d", ret, mode);
    CVString value;
    ret = o->GetStringField(value, "mStrPath", 1);
    CVLog::Log(kLogInfo, "JavaObjectBase::TestEngineCommonConfig() callRet=%d", ret);
    LogWith("JavaObjectBase::TestEngineCommonConfig() value=", value);
    char text[256] = {0};
    ret = o->GetStringUTFField(text, sizeof(text), "mStrPath", 1);
    CVLog::Log(kLogInfo, "JavaObjectBase::TestEngineCommonConfig()GetStringUTFField() callRet=%d", ret);
    if (ret == 1) CVLog::Log(kLogInfo, "JavaObjectBase::TestEngineCommonConfig()GetStringUTFField() value=%s", text);
    Unlock(path);
}

void JavaObjectBase::TestRoutePlanNode(JNIEnv* env, jobject node) {
    const char* path = "com/tavmo/navisdk/model/datastruct/RoutePlanNode";
    if (!env || !node) {
        LogText("JavaObjectBase::TestRoutePlanNode() env or obj is null.");
        return;
    }
    CVString name;
    CallStringMethodEx(name, path, node, "getName");
    LogWith("JavaObjectBase::TestRoutePlanNode()CallStringMethodEx  getName=", name);
    JavaObjectBase* o = Lock(path, 3000) ? GetInstance(path, node) : nullptr;
    if (!o) return;
    int value = -9999;
    int ret = o->CallIntMethod(value, "getLongitudeE6", 1);
    CVLog::Log(kLogInfo, "JavaObjectBase::TestRoutePlanNode() getLongitudeE6 ret=%d, value=%d", ret, value);
    value = -9999;
    ret = o->CallIntMethod(value, "getViewtLatitudeE6", 1);
    CVLog::Log(kLogInfo, "JavaObjectBase::TestRoutePlanNode() getViewtLatitudeE6 ret=%d, value=%d", ret, value);
    CVString again;
    o->CallStringMethod(again, "getName", 1);
    LogWith("JavaObjectBase::TestRoutePlanNode() getName=", again);
    jobject list = nullptr;
    ret = o->CallObjectMethod(list, "getSubPosList", 1);
    CVLog::Log(kLogInfo, "JavaObjectBase::TestRoutePlanNode() getSubPosList ret=%d, value=%d", ret, list ? 1 : 0);
    if (list) env->DeleteLocalRef(list);
    Unlock(path);
}

void JavaObjectBase::TestJNIEngineInitBundle(JNIEnv* env, jobject bundle) {
    if (!env || !bundle) {
        LogText("JavaObjectBase::TestJNIEngineInitBundle() error return.");
        return;
    }
    LogText("JavaObjectBase::TestJNIEngineInitBundle() start.");
    const char* path = "android/os/Bundle";
    CVString value;
    jstring key = env->NewStringUTF("deviceid");
    CallStringMethodEx(value, path, bundle, "getString", key);
    LogWith("JavaObjectBase::TestJNIEngineInitBundle()CallStringMethodEx  getName=", value);
    if (JavaObjectBase* o = Lock(path, 3000) ? GetInstance(path, bundle) : nullptr) {
        jstring resid = env->NewStringUTF("resid");
        CVString res;
        o->CallStringMethod(res, "getString", 1, resid);
        LogWith("JavaObjectBase::TestJNIEngineInitBundle() resid=", res);
        env->DeleteLocalRef(resid);
        CVString device;
        o->CallStringMethod(device, "getString", 1, key);
        LogWith("JavaObjectBase::TestJNIEngineInitBundle() deviceid=", device);
        Unlock(path);
    }
    env->DeleteLocalRef(key);
    LogText("JavaObjectBase::TestJNIEngineInitBundle() start2.");
    CVString again;
    CallBundleStringMethod(again, bundle, "deviceid", 0);
    LogWith("JavaObjectBase::TestJNIEngineInitBundle() deviceid=", again);
    LogText("JavaObjectBase::TestJNIEngineInitBundle() end.");
}

}  // namespace _tavmo_vi
