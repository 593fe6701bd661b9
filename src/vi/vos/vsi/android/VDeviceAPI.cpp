#include "vi/vos/vsi/android/VDeviceAPI.h"

#include <android/log.h>
#include <openssl/evp.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <mutex>
#include <string>

#include "vi/vos/VFile.h"
#include "vi/vos/vsi/VDnsChecker.h"
#include "vi/vos/vsi/android/JStringUtil.h"
#include "vi/vos/vsi/android/JVMContainer.h"
#include "vi/vos/vsi/android/VJniLocal.h"
#include "vi/vos/vsi/android/VNetStateObservable.h"

namespace _tavmo_vi {
namespace vi_map {

namespace {

constexpr char kLogTag[] = "test";
constexpr int kFrameRefs = 16;
constexpr char kStringResult[] = "()Ljava/lang/String;";

// One query on the device API class: the env, the class and a local frame
// that releases what the query makes.
class DeviceCall {
public:
    DeviceCall() : m_env(vjni::Env()), m_frame(m_env, kFrameRefs) {}
    bool Ok() const { return m_env && JVMContainer::_s_gClassVDevice && m_frame.Ok(); }
    JNIEnv* env() const { return m_env; }
    jclass cls() const { return JVMContainer::_s_gClassVDevice; }
    // Null when the class or the method is missing.
    jmethodID Method(const char* name, const char* signature) const {
        return Ok() ? vjni::StaticMethod(m_env, cls(), name, signature) : nullptr;
    }
    // True when the last call threw (described and cleared).
    bool Threw() const { return vjni::ClearException(m_env); }

private:
    JNIEnv* m_env;
    vjni::LocalFrame m_frame;
};

jstring NewJString(JNIEnv* env, const CVString& text) {
    static const jchar kEmpty = 0;
    const jchar* units = text.GetLength() > 0 ? reinterpret_cast<const jchar*>(text.GetCStr()) : &kEmpty;
    return env->NewString(units, text.GetLength());
}

// The Java string as a CVString; false for null or when out cannot hold it.
bool ToCVString(JNIEnv* env, jstring s, CVString& out) {
    if (!s) return false;
    CVString text;
    convertJStringToCVString(env, s, text);
    if (text.GetLength() != env->GetStringLength(s)) return false;
    out = text;
    return true;
}

int CallString(const char* name, CVString& out) {
    DeviceCall c;
    jmethodID m = c.Method(name, kStringResult);
    if (!m) return 0;
    jstring s = static_cast<jstring>(c.env()->CallStaticObjectMethod(c.cls(), m));
    if (c.Threw()) return 0;
    return ToCVString(c.env(), s, out) ? 1 : 0;
}

bool CallLong(const char* name, int64_t& out) {
    DeviceCall c;
    jmethodID m = c.Method(name, "()J");
    if (!m) return false;
    jlong v = c.env()->CallStaticLongMethod(c.cls(), m);
    if (c.Threw()) return false;
    out = v;
    return true;
}

bool CallInt(const char* name, int& out) {
    DeviceCall c;
    jmethodID m = c.Method(name, "()I");
    if (!m) return false;
    jint v = c.env()->CallStaticIntMethod(c.cls(), m);
    if (c.Threw()) return false;
    out = v;
    return true;
}

bool CallFloat(const char* name, float& out) {
    DeviceCall c;
    jmethodID m = c.Method(name, "()F");
    if (!m) return false;
    jfloat v = c.env()->CallStaticFloatMethod(c.cls(), m);
    if (c.Threw()) return false;
    out = v;
    return true;
}

// A static void method taking the texts as Java strings; 1 unless it is
// missing or throws.
int CallVoidWithTexts(const char* name, const char* signature, std::initializer_list<const CVString*> texts) {
    DeviceCall c;
    jmethodID m = c.Method(name, signature);
    if (!m) return 0;
    jvalue args[4];
    int n = 0;
    for (const CVString* t : texts) {
        if (n == 4) return 0;
        args[n].l = NewJString(c.env(), *t);
        if (!args[n].l) {
            c.Threw();
            return 0;
        }
        ++n;
    }
    c.env()->CallStaticVoidMethodA(c.cls(), m, args);
    return c.Threw() ? 0 : 1;
}

int Saturate(int64_t v) {
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return static_cast<int>(v);
}

// Toward zero, clamped to the int range; false for NaN.
bool Truncate(float v, int& out) {
    if (std::isnan(v)) return false;
    if (v >= 2147483648.0f) {
        out = INT_MAX;
    } else if (v <= -2147483648.0f) {
        out = INT_MIN;
    } else {
        out = static_cast<int>(v);
    }
    return true;
}

template <class T>
int TwoLongs(const char* first, const char* second, T& a, T& b, T (*convert)(int64_t)) {
    int64_t v = 0;
    if (!CallLong(first, v)) return 0;
    a = convert(v);
    if (!CallLong(second, v)) return 0;
    b = convert(v);
    return 1;
}

int64_t Whole(int64_t v) { return v; }

// The trusted package digest; guards g_trustedDigest.
std::mutex g_digestMutex;
unsigned char g_trustedDigest[32];
bool g_hasTrustedDigest = false;

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// SHA-256 of the open file's bytes from its start.
bool Sha256(CVFile& file, unsigned char digest[32]) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx) return false;
    bool ok = EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 && file.Seek(0, CVFile::begin) == 0;
    unsigned char buf[16384];
    while (ok) {
        unsigned int n = file.Read(buf, sizeof(buf));
        if (n == 0) break;
        ok = EVP_DigestUpdate(ctx, buf, n) == 1;
    }
    unsigned int length = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, digest, &length) == 1 && length == 32;
    EVP_MD_CTX_free(ctx);
    return ok;
}

}  // namespace

// ---- CVUtilsOS ----

int CVUtilsOS::GetSpaceInfo(int& total, int& free) {
    return TwoLongs<int>("getTotalSpace", "getFreeSpace", total, free, Saturate);
}

int CVUtilsOS::GetSpaceInfo(int64_t& total, int64_t& free) {
    return TwoLongs<int64_t>("getTotalSpace", "getFreeSpace", total, free, Whole);
}

int CVUtilsOS::GetMemoryInfo(int& total, int& available) {
    return TwoLongs<int>("getTotalMemory", "getAvailableMemory", total, available, Saturate);
}

int CVUtilsOS::GetMemoryInfo(int64_t& total, int64_t& available) {
    return TwoLongs<int64_t>("getTotalMemory", "getAvailableMemory", total, available, Whole);
}

int CVUtilsOS::GetOsTypeName(CVString& name) {
    name = "Android";
    return 1;
}

int CVUtilsOS::GetOsType(EOsType& type) {
    type = OS_TYPE_ANDROID;
    return 1;
}

int CVUtilsOS::GetOsVersion(CVString& version) { return CallString("getOsVersion", version); }

int CVUtilsOS::SetTrustedPackageDigest(const char* sha256Hex) {
    std::lock_guard<std::mutex> lock(g_digestMutex);
    if (!sha256Hex || !*sha256Hex) {
        g_hasTrustedDigest = false;
        return 1;
    }
    if (strlen(sha256Hex) != 64) return 0;
    unsigned char digest[32];
    for (int i = 0; i < 32; ++i) {
        int hi = HexValue(sha256Hex[2 * i]);
        int lo = HexValue(sha256Hex[2 * i + 1]);
        if (hi < 0 || lo < 0) return 0;
        digest[i] = static_cast<unsigned char>(hi << 4 | lo);
    }
    memcpy(g_trustedDigest, digest, sizeof(digest));
    g_hasTrustedDigest = true;
    return 1;
}

int CVUtilsOS::SetUpSoftWare(CVString& path) {
    CVFile file;
    if (!file.Open(path, CVFile::modeRead)) {
        __android_log_print(ANDROID_LOG_DEBUG, kLogTag, "file do not exist.");
        return 0;
    }
    unsigned char digest[32];
    if (!Sha256(file, digest)) {
        __android_log_print(ANDROID_LOG_WARN, kLogTag, "SetUpSoftWare: package cannot be read");
        return 0;
    }
    bool trusted = false;
    {
        std::lock_guard<std::mutex> lock(g_digestMutex);
        trusted = g_hasTrustedDigest && memcmp(digest, g_trustedDigest, sizeof(digest)) == 0;
    }
    if (!trusted) {
        __android_log_print(ANDROID_LOG_WARN, kLogTag, "SetUpSoftWare: package digest is not trusted");
        return 0;
    }
    // The file stays open until the installer has been asked.
    return CallVoidWithTexts("setupSoftware", "(Ljava/lang/String;)V", {&path});
}

// ---- CVUtilsAppInfo ----

int CVUtilsAppInfo::GetModuleFileName(CVString& path) { return CallString("getModuleFileName", path); }

int CVUtilsAppInfo::GetModuleFileName(unsigned short* buffer, int capacity) {
    if (!buffer) return 0;
    DeviceCall c;
    jmethodID m = c.Method("getModuleFileName", kStringResult);
    if (!m) return 0;
    jstring s = static_cast<jstring>(c.env()->CallStaticObjectMethod(c.cls(), m));
    if (c.Threw() || !s) return 0;
    const jchar* units = c.env()->GetStringChars(s, nullptr);
    if (!units) {
        c.Threw();
        return 0;
    }
    jsize length = c.env()->GetStringLength(s);
    int ok = capacity >= length ? 1 : 0;
    if (ok && length > 0) memcpy(buffer, units, static_cast<size_t>(length) * sizeof(jchar));
    c.env()->ReleaseStringChars(s, units);
    return ok;
}

int CVUtilsAppInfo::GetSdcardPath(CVString& path) { return CallString("getSdcardPath", path); }

int CVUtilsAppInfo::GetCUID(CVString& cuid) { return CallString("getCuid", cuid); }

int CVUtilsAppInfo::GetCachePath(CVString& path) { return CallString("getCachePath", path); }

int CVUtilsAppInfo::GetAppVersion(CVString& version) { return CallString("getAppVersion", version); }

// ---- CVUtilsNetwork ----

int CVUtilsNetwork::GetCurrentNetworkType(ENetworkType& type) {
    int v = 0;
    if (!CallInt("getCurrentNetworkType", v)) return 0;
    type = v;
    return 1;
}

int CVUtilsNetwork::IsWifiConnected() {
    DeviceCall c;
    jmethodID m = c.Method("isWifiConnected", "()Z");
    if (!m) return 0;
    jboolean v = c.env()->CallStaticBooleanMethod(c.cls(), m);
    if (c.Threw()) return 0;
    return v ? 1 : 0;
}

int CVUtilsNetwork::GetNetworkInfo(ENetworkType type, CVNetworkInfo& info) {
    DeviceCall c;
    if (!c.Ok()) return 0;
    JNIEnv* env = c.env();
    jclass infoClass = vjni::FindAppClass(env, "com/tavmo/vi/VNetworkInfo");
    if (!infoClass) return 0;
    jmethodID m = c.Method("getNetworkInfo", "(I)Lcom/tavmo/vi/VNetworkInfo;");
    if (!m) return 0;
    jobject result = env->CallStaticObjectMethod(c.cls(), m, static_cast<jint>(type));
    if (c.Threw() || !result) return 0;
    jfieldID nameField = vjni::Field(env, infoClass, "typename", "Ljava/lang/String;");
    jfieldID typeField = vjni::Field(env, infoClass, "type", "I");
    jfieldID stateField = vjni::Field(env, infoClass, "state", "I");
    if (!nameField || !typeField || !stateField || !env->IsInstanceOf(result, infoClass)) return 0;
    CVString name;
    jstring jname = static_cast<jstring>(env->GetObjectField(result, nameField));
    bool hasName = jname && ToCVString(env, jname, name);
    if (jname && !hasName) return 0;
    if (hasName) info.typeName = name;
    info.type = env->GetIntField(result, typeField);
    info.state = env->GetIntField(result, stateField);
    return 1;
}

int CVUtilsNetwork::GetTelecomInfo(CVTelecomInfo& info) {
    int v = 0;
    if (!CallInt("getTelecomInfo", v)) return 0;
    info.telecomCode = v;
    return 1;
}

int CVUtilsNetwork::GetWifiHotpot(CVArray<CVWifiHotpot>& list) {
    DeviceCall c;
    jmethodID m = c.Method("getWifiHotpot", "()[Landroid/net/wifi/ScanResult;");
    if (!m) return 0;
    JNIEnv* env = c.env();
    jobjectArray results = static_cast<jobjectArray>(env->CallStaticObjectMethod(c.cls(), m));
    if (c.Threw() || !results) return 0;
    jclass scanClass = vjni::FindAppClass(env, "android/net/wifi/ScanResult");
    if (!scanClass) return 0;
    const char* kText = "Ljava/lang/String;";
    jfieldID ssid = vjni::Field(env, scanClass, "SSID", kText);
    jfieldID bssid = vjni::Field(env, scanClass, "BSSID", kText);
    jfieldID caps = vjni::Field(env, scanClass, "capabilities", kText);
    jfieldID frequency = vjni::Field(env, scanClass, "frequency", "I");
    jfieldID level = vjni::Field(env, scanClass, "level", "I");
    if (!ssid || !bssid || !caps || !frequency || !level) return 0;
    jsize count = env->GetArrayLength(results);
    list.SetSize(0, -1);
    for (jsize i = 0; i < count; ++i) {
        jobject item = env->GetObjectArrayElement(results, i);
        if (!item || !env->IsInstanceOf(item, scanClass)) {
            if (item) env->DeleteLocalRef(item);
            continue;
        }
        CVWifiHotpot entry;
        struct {
            jfieldID id;
            CVString* out;
        } texts[] = {{ssid, &entry.SSID}, {bssid, &entry.BSSID}, {caps, &entry.capabilities}};
        for (auto& t : texts) {
            jstring s = static_cast<jstring>(env->GetObjectField(item, t.id));
            if (s) {
                ToCVString(env, s, *t.out);
                env->DeleteLocalRef(s);
            }
        }
        entry.frequency = env->GetIntField(item, frequency);
        entry.level = env->GetIntField(item, level);
        env->DeleteLocalRef(item);
        list.Add(entry);  // an entry that cannot be stored is dropped
    }
    return 1;
}

int CVUtilsNetwork::IsIpv4Reachable() { return smarthttpdns::DnsChecker::IsUsable(true) ? 1 : 0; }

int CVUtilsNetwork::IsIpv6Reachable() { return smarthttpdns::DnsChecker::IsUsable(false) ? 1 : 0; }

namespace {
int CallVoidNoArgs(const char* name) {
    DeviceCall c;
    jmethodID m = c.Method(name, "()V");
    if (!m) return 0;
    c.env()->CallStaticVoidMethod(c.cls(), m);
    return c.Threw() ? 0 : 1;
}
}  // namespace

int CVUtilsNetwork::SetNetworkChangedCallback(void (*callback)()) {
    CVNetStateObservable* observable = CVNetStateObservable::getInstance();
    if (!CVNetStateObservable::Lock(3000)) return 0;  // not registered: the device is not asked
    observable->adoptObserver(new CVNetStateObserver(callback));
    CVNetStateObservable::Unlock();
    return CallVoidNoArgs("setNetworkChangedCallback");
}

int CVUtilsNetwork::UnsetNetworkChangedCallback() { return CallVoidNoArgs("unsetNetworkChangedCallback"); }

// ---- CVUtilsScreen ----

int CVUtilsScreen::GetSystemMetrics(int& width, int& height) {
    float v = 0;
    int w = 0;
    if (!CallFloat("getSystemMetricsX", v) || !Truncate(v, w)) return 0;
    width = w;
    int h = 0;
    if (!CallFloat("getSystemMetricsY", v) || !Truncate(v, h)) return 0;
    height = h;
    return 1;
}

int CVUtilsScreen::GetScreenDensity(float& density) { return CallFloat("getScreenDensity", density) ? 1 : 0; }

int CVUtilsScreen::getScreenDensityDpi(int& dpi) { return CallInt("getScreenDensityDpi", dpi) ? 1 : 0; }

int CVUtilsScreen::GetScreenBrightness(int& brightness) {
    int v = 0;
    if (!CallInt("getScreenBrightness", v) || v == -1) return 0;
    brightness = v;
    return 1;
}

int CVUtilsScreen::SetScreenOn(int on) {
    DeviceCall c;
    jmethodID m = c.Method("setScreenAlwaysOn", "(Z)V");
    if (!m) return 0;
    c.env()->CallStaticVoidMethod(c.cls(), m, static_cast<jboolean>(on ? JNI_TRUE : JNI_FALSE));
    return c.Threw() ? 0 : 1;
}

// ---- CVUtilsTelephony ----

int CVUtilsTelephony::TelephoneCall(const CVString& number) {
    return CallVoidWithTexts("makeCall", "(Ljava/lang/String;)V", {&number});
}

int CVUtilsTelephony::SendSMS(const CVString& number, const CVString& text) {
    return CallVoidWithTexts("sendSMS", "(Ljava/lang/String;Ljava/lang/String;)V", {&number, &text});
}

int CVUtilsTelephony::SendMMS(const CVString& number, const CVString& second, const CVString& third,
                              const CVString& filePath) {
    if (!isValidSMSNumber(number)) return 0;
    {
        CVFile file;  // only proves that the file can be read
        if (!file.Open(filePath, CVFile::modeRead)) return 0;
    }
    DeviceCall c;
    jmethodID m = c.Method("sendMMS", "(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)I");
    if (!m) return 0;
    JNIEnv* env = c.env();
    jstring args[4] = {NewJString(env, number), NewJString(env, second), NewJString(env, third),
                       NewJString(env, filePath)};
    for (jstring a : args) {
        if (!a) {
            c.Threw();
            return 0;
        }
    }
    jint rc = env->CallStaticIntMethod(c.cls(), m, args[0], args[1], args[2], args[3]);
    if (c.Threw()) return 0;
    if (rc == 0) return 1;
    if (rc == 1) __android_log_print(ANDROID_LOG_DEBUG, kLogTag, "invalid address");
    return 0;
}

int CVUtilsTelephony::OpenUrl(const CVString& url) {
    return CallVoidWithTexts("openUrl", "(Ljava/lang/String;)V", {&url});
}

int CVUtilsTelephony::GetCellId(CVString& cellId) { return CallString("getCellId", cellId); }

int CVUtilsTelephony::GetLac(CVString& lac) { return CallString("getLac", lac); }

int CVUtilsTelephony::GetUniqueID(CVString& id) { return CallString("getImei", id); }

int CVUtilsTelephony::GetImsi(CVString& imsi) { return CallString("getImsi", imsi); }

int isValidSMSNumber(const CVString& number) {
    int n = number.GetLength();
    int i = n > 0 && number.GetAt(0) == '+' ? 1 : 0;
    if (i == n) return 0;  // no digit
    for (; i < n; ++i) {
        unsigned short ch = number.GetAt(i);
        if (ch < '0' || ch > '9') return 0;
    }
    return 1;
}

}  // namespace vi_map
}  // namespace _tavmo_vi
