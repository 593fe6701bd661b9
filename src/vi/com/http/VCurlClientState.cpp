#include "vi/com/http/VCurlClientState.h"

#include "vi/vos/VCMMap.h"
#include "vi/vos/VTime.h"

namespace _tavmo_vi {
namespace vi_navi {
namespace curl_detail {

std::atomic<int> g_supportIP{0};
std::atomic<int> g_selectMode{0};


std::string Utf8(const CVString& s) {
    int need = CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    if (need <= 0) return std::string();
    std::string out(static_cast<size_t>(need) + 1, '\0');
    int n = CVCMMap::UnicodeToUtf8(s, &out[0], need + 1);
    out.resize(static_cast<size_t>(n > 0 ? n : 0));
    return out;
}

// CR, LF or NUL anywhere in the text.
bool HasLineBreak(const CVString& s) {
    for (int i = 0; i < s.GetLength(); ++i) {
        unsigned short c = s.GetAt(i);
        if (c == '\r' || c == '\n' || c == 0) return true;
    }
    return false;
}

// ---- process-wide libcurl state ----

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

namespace {
CVMutex& DnsMutex() {
    static CVMutex* m = [] {
        CVMutex* x = new CVMutex;
        x->Create("DNSMUTEXT", 1);
        return x;
    }();
    return *m;
}

CVMutex& ShareMutex() {
    static CVMutex* m = [] {
        CVMutex* x = new CVMutex;
        x->Create(nullptr, 1);
        return x;
    }();
    return *m;
}

void CurlLockFunc(CURL*, curl_lock_data data, curl_lock_access, void*) {
    if (data == CURL_LOCK_DATA_SHARE) ShareMutex().Lock();
    if (data == CURL_LOCK_DATA_DNS) DnsMutex().Lock();
}

void CurlUnlockFunc(CURL*, curl_lock_data data, void*) {
    if (data == CURL_LOCK_DATA_SHARE) ShareMutex().Unlock();
    if (data == CURL_LOCK_DATA_DNS) DnsMutex().Unlock();
}
}  // namespace

SharedDns::SharedDns() {
    handle = curl_share_init();
    if (handle != nullptr) {
        curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &CurlLockFunc);
        curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &CurlUnlockFunc);
        curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
    }
}

SharedDns::~SharedDns() {
    if (handle != nullptr) curl_share_cleanup(handle);
}

namespace {
std::mutex g_shareGuard;               // guards g_share
std::shared_ptr<SharedDns>* g_share;  // the current cache (never destroyed)
std::mutex g_dnsResetGuard;            // guards the two below
unsigned int g_dnsResetMark = 0;
bool g_dnsResetPending = false;
}  // namespace

std::shared_ptr<SharedDns> CurrentShare(bool renew) {
    std::lock_guard<std::mutex> lk(g_shareGuard);
    if (g_share == nullptr) g_share = new std::shared_ptr<SharedDns>();
    if (renew || !*g_share) *g_share = std::make_shared<SharedDns>();
    return *g_share;
}

void DnsResetMark() {
    std::lock_guard<std::mutex> lk(g_dnsResetGuard);
    g_dnsResetMark = V_GetTickCount();
    g_dnsResetPending = false;
}

void DnsResetFailed() {
    std::lock_guard<std::mutex> lk(g_dnsResetGuard);
    if (!g_dnsResetPending) {
        g_dnsResetMark = V_GetTickCount();
        g_dnsResetPending = true;
    }
}

bool TakeDnsResetPending() {
    std::lock_guard<std::mutex> lk(g_dnsResetGuard);
    bool pending = g_dnsResetPending;
    g_dnsResetPending = false;
    return pending;
}

void DnsResetCheck() {
    std::lock_guard<std::mutex> lk(g_dnsResetGuard);
    unsigned int now = V_GetTickCount();
    if (now - g_dnsResetMark > 3999) {
        g_dnsResetMark = now;
        g_dnsResetPending = true;
    }
}

std::mutex& SettingsMutex() {
    static std::mutex* m = new std::mutex;
    return *m;
}

Settings SettingsSnapshot() {
    std::lock_guard<std::mutex> lk(SettingsMutex());
    return GlobalSettings();
}

Settings& GlobalSettings() {
    static Settings* s = new Settings;
    return *s;
}

CVString ContentHost() {
    std::lock_guard<std::mutex> lk(SettingsMutex());
    return GlobalSettings().contentHost;
}


}  // namespace curl_detail
}  // namespace vi_navi
}  // namespace _tavmo_vi
