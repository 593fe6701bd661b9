#include "app/base/commonmemcache/VCommonMemCacheEngine.h"

#include <climits>

#include "app/base/common/VComponentInstance.h"
#include "vi/com/util/crypt/VStringCipher.h"
#include "vi/vos/VStartupDefaults.h"
#include "vi/vos/vsi/android/VDeviceAPI.h"

namespace _tavmo_framework {

using _tavmo_vi::V_E_NOTIMPL;
using _tavmo_vi::V_S_OK;

namespace {

// m_pCommonMemCacheEngine and its lock m_instanceMutex.
VComponentInstance<CVCommonMemCacheEngine> g_instance;

// A device density as an integer: truncated, 0 when it is not a number.
int TruncateDensity(float d) {
    if (!(d > static_cast<float>(INT_MIN) && d < static_cast<float>(INT_MAX))) return 0;
    return static_cast<int>(d);
}

}  // namespace

VHRESULT IVCommonMemCacheFactory::CreateInstance(const CVString& iid, void** out) {
    if (!VAsksFor(iid, out, kCommonMemCacheInterfaceId)) return V_E_NOTIMPL;
    return g_instance.Create(iid, out);
}

CVCommonMemCacheEngine* CVCommonMemCacheEngine::GetInstance() { return g_instance.Get(); }

CVCommonMemCacheEngine::CVCommonMemCacheEngine() {
    static std::atomic<unsigned long long> s_nextStart{1};
    m_nChanges.store(s_nextStart.fetch_add(1ull << 32, std::memory_order_relaxed), std::memory_order_relaxed);
}

CVCommonMemCacheEngine::~CVCommonMemCacheEngine() = default;

VHRESULT CVCommonMemCacheEngine::QueryInterface(const CVString& iid, void** out) {
    if (!VAsksFor(iid, out, kCommonMemCacheInterfaceId)) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVCommonMemCacheInterface*>(this);
    return V_S_OK;
}

int CVCommonMemCacheEngine::AddRef() { return ++m_nRef; }

int CVCommonMemCacheEngine::Release() { return g_instance.Release(this, m_nRef); }

void CVCommonMemCacheEngine::Init(const CVBundle& params) {
    // The device is asked on a copy, without the lock; the copy then
    // replaces every parameter at once.
    CVBundle p(params);
    const CVString os("os"), im("im");
    const CVString screenX("screen_x"), screenY("screen_y"), dpiX("dpi_x"), dpiY("dpi_y");
    if (!p.GetString(os)) {
        CVString version;
        if (_tavmo_vi::vi_map::CVUtilsOS::GetOsVersion(version)) p.SetString(os, version);
    }
    if (!p.GetString(im)) p.SetString(im, CVString());
    if (p.GetInt(screenX) < 1 || p.GetInt(screenY) < 1) {
        int w = 0, h = 0;
        if (_tavmo_vi::vi_map::CVUtilsScreen::GetSystemMetrics(w, h)) {
            p.SetInt(screenX, w);
            p.SetInt(screenY, h);
        }
    }
    if (p.GetInt(dpiX) <= 0 || p.GetInt(dpiY) <= 0) {
        float density = 0;
        if (_tavmo_vi::vi_map::CVUtilsScreen::GetScreenDensity(density)) {
            int dpi = TruncateDensity(density);
            p.SetInt(dpiX, dpi);
            p.SetInt(dpiY, dpi);
        }
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_strFullPlain.Empty();
    m_bundle = std::move(p);
    m_bChanged = 1;
    m_nChanges.fetch_add(1, std::memory_order_release);
}

template <class Set>
int CVCommonMemCacheEngine::Store(const CVString& key, Set set) {
    if (key.IsEmpty()) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    set(m_bundle);
    m_bChanged = 1;
    m_nChanges.fetch_add(1, std::memory_order_release);
    return 1;
}

int CVCommonMemCacheEngine::SetKey(const CVString& key, int value) {
    return Store(key, [&](CVBundle& b) { b.SetInt(key, value); });
}

int CVCommonMemCacheEngine::SetKey(const CVString& key, unsigned int value) {
    return SetKey(key, static_cast<int>(value));
}

int CVCommonMemCacheEngine::SetKey(const CVString& key, const CVString& value) {
    if (value.IsEmpty()) return 0;
    return Store(key, [&](CVBundle& b) { b.SetString(key, value); });
}

int CVCommonMemCacheEngine::SetKey(const CVString& key, unsigned short value) {
    return SetKey(key, static_cast<int>(value));
}

int CVCommonMemCacheEngine::SetKey(const CVString& key, float value) {
    return Store(key, [&](CVBundle& b) { b.SetFloat(key, value); });
}

int CVCommonMemCacheEngine::SetKey(const CVString& key, double value) {
    return Store(key, [&](CVBundle& b) { b.SetDouble(key, value); });
}

int CVCommonMemCacheEngine::SetKey(const CVString& key, const CVBundle& value) {
    return Store(key, [&](CVBundle& b) { b.SetBundle(key, value); });
}

int CVCommonMemCacheEngine::GetKey(const CVString& key, CVString& out) {
    if (key.IsEmpty()) return 0;
    std::lock_guard<std::mutex> lock(m_mutex);
    const CVString* s = m_bundle.GetString(key);
    if (!s) return 0;
    out = *s;
    return 1;
}

int CVCommonMemCacheEngine::GetKey(const CVString& key, int& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    out = m_bundle.GetInt(key);
    return m_bundle.GetType(key) == CVBundle::kNumber ? 1 : 0;
}

int CVCommonMemCacheEngine::GetKey(const CVString& key, CVBundle& out) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const CVBundle* b = m_bundle.GetBundle(key);
    if (!b) return 0;
    out = *b;
    return 1;
}

unsigned long long CVCommonMemCacheEngine::GetChangeCount() { return m_nChanges.load(std::memory_order_acquire); }

int CVCommonMemCacheEngine::EnCrypt(const CVString& in, CVString& out, const CVString& keyName) {
    using _tavmo_vi::CVStartupDefaults;
    if (keyName.IsEmpty()) return 0;
    _tavmo_vi::VStartupKey which = _tavmo_vi::VSK_SERVICE_KEY;  // "zquid" and every other kind
    if (keyName == "rolde") {
        which = _tavmo_vi::VSK_PARTNER_KEY_ROLDE;
    } else if (keyName == "kevrant") {
        which = _tavmo_vi::VSK_PARTNER_KEY_KEVRANT;
    }
    // Read per call: a host may replace the setting at any time.
    return _tavmo_vi::encrypt(in, out, CVStartupDefaults::GetKeyString(which)) ? 1 : 0;
}

CVString CVCommonMemCacheEngine::GetSafeBundleString(const CVBundle& bundle, const CVString& key) {
    const CVString* s = bundle.GetString(key);
    return s ? *s : CVString();
}

}  // namespace _tavmo_framework
