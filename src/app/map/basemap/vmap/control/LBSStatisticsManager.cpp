#include "app/map/basemap/vmap/control/LBSStatisticsManager.h"

#include <atomic>
#include <cstring>
#include <string>

#include "app/base/commonmemcache/VCommonMemCacheInterface.h"
#include "app/base/httpclientpool/VHttpClientPool.h"
#include "app/comserver/VComServer.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/com/util/net/VLoopback.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VUrlUtility.h"
#include "vi/vos/VUtf8.h"
#include "vi/vos/vsi/VMonitor.h"

using _tavmo_framework::IVCommonMemCacheInterface;
using _tavmo_framework::IVHttpClientPoolInterface;
using _tavmo_vi::CVMonitor;
using _tavmo_vi::CVString;
using _tavmo_vi::CVUrlUtility;
using _tavmo_vi::vi_map::CVHttpClient;

namespace {

std::atomic<int> g_statsEnabled{0};
std::mutex g_hostsLock;  // leaf
CVString g_mapHost;
CVString g_sdkHost;

}  // namespace

void CLBSStatisticsManager::SetUsageStatsEnabled(int enabled) {
    g_statsEnabled.store(enabled ? 1 : 0, std::memory_order_release);
}

int CLBSStatisticsManager::IsUsageStatsEnabled() { return g_statsEnabled.load(std::memory_order_acquire); }

void CLBSStatisticsManager::SetServiceHosts(const CVString& mapHost, const CVString& sdkHost) {
    std::lock_guard<std::mutex> l(g_hostsLock);
    g_mapHost = mapHost;
    g_sdkHost = sdkHost;
}

bool CLBSStatisticsManager::IsAcceptedHost(const CVString& hostIn) {
    const std::string host = _tavmo_vi::VUtf8(hostIn);
    bool secure;
    std::string rest;
    if (host.compare(0, 8, "https://") == 0) {
        secure = true;
        rest = host.substr(8);
    } else if (host.compare(0, 7, "http://") == 0) {
        secure = false;
        rest = host.substr(7);
    } else {
        return false;
    }
    // Only a host and an optional port: the paths and queries are ours.
    if (rest.empty() || rest.find_first_of("/?#@ \\") != std::string::npos) return false;
    std::string name;
    if (rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos) return false;
        name = rest.substr(1, close - 1);
        if (close + 1 < rest.size() && rest[close + 1] != ':') return false;
    } else {
        name = rest.substr(0, rest.find(':'));
    }
    if (name.empty()) return false;
    return secure || _tavmo_vi::V_IsLoopbackHost(name);
}

bool CLBSStatisticsManager::Address(bool mapHost, CVString& out) {
    if (!IsUsageStatsEnabled()) return false;
    CVString host;
    {
        std::lock_guard<std::mutex> l(g_hostsLock);
        host = mapHost ? g_mapHost : g_sdkHost;
    }
    if (!IsAcceptedHost(host)) return false;
    out = host;
    return true;
}

CLBSStatisticsManager::HeldRef CLBSStatisticsManager::Share(const Held& held) {
    return HeldRef(new Held(held), [](const Held* h) {
        Drop(*h);
        delete h;
    });
}

CLBSStatisticsManager::HeldRef CLBSStatisticsManager::Swap(HeldRef next) {
    std::lock_guard<std::mutex> l(m_lock);
    m_held.swap(next);
    return next;
}

void CLBSStatisticsManager::Drop(const Held& held) {
    if (held.cache) held.cache->Release();
    if (held.client && held.pool) {
        held.pool->ReleaseHttpClient(held.client);
        held.pool->Release();
    }
}

void CLBSStatisticsManager::Init() {
    Held fresh;
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(_tavmo_framework::kHttpClientPoolClassId),
                                       CVString(_tavmo_framework::kHttpClientPoolInterfaceId),
                                       &out) == _tavmo_vi::V_S_OK &&
        out) {
        fresh.pool = static_cast<IVHttpClientPoolInterface*>(out);
        fresh.client = fresh.pool->GetHttpClient();
        if (fresh.client) fresh.client->SetTimeOut(kTimeOutMs);
    }
    out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(_tavmo_framework::kCommonMemCacheClassId),
                                       CVString(_tavmo_framework::kCommonMemCacheInterfaceId),
                                       &out) == _tavmo_vi::V_S_OK &&
        out) {
        fresh.cache = static_cast<IVCommonMemCacheInterface*>(out);
    }
    // A second Init gives back what the first one took, once no send uses it.
    Swap(Share(fresh));
}

void CLBSStatisticsManager::UnInit() { Swap(HeldRef()); }

IVCommonMemCacheInterface* CLBSStatisticsManager::RetainCache() {
    HeldRef held;
    {
        std::lock_guard<std::mutex> l(m_lock);
        held = m_held;
    }
    if (!held || !held->cache) return nullptr;
    held->cache->AddRef();
    return held->cache;
}

void CLBSStatisticsManager::SetSendHookForTest(std::function<void()> hook) {
    std::lock_guard<std::mutex> l(m_lock);
    m_sendHookForTest = std::move(hook);
}

void CLBSStatisticsManager::Send(CVString& url) {
    HeldRef held;
    std::function<void()> hook;
    {
        std::lock_guard<std::mutex> l(m_lock);
        held = m_held;
        hook = m_sendHookForTest;
    }
    if (!held || !held->client) return;
    if (hook) hook();
    held->client->RequestGet(url, 0, 1, 1);
}

void CLBSStatisticsManager::PostStatInfo() {
    CVString url;
    if (!Address(true, url)) return;
    url += kMapLoadPath;
    IVCommonMemCacheInterface* cache = RetainCache();
    if (!cache) return;
    CVString params;
    cache->GetPhoneInfoUrl(params, 1, 0, 0);
    cache->Release();
    url += params;
    Send(url);
    CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine", "%s", "CLBSStatisticsManager map-load report");
}

void CLBSStatisticsManager::PostStatInfo(EN_STATINFO_TYPE type) {
    CVString url;
    if (!Address(false, url)) return;
    CVString query("qt=");
    if (type == STATINFO_CUSTOMMAP) {
        query += "custommap";
    } else if (type == STATINFO_INDOORMAP) {
        query += "indoormap";
    }
    IVCommonMemCacheInterface* cache = RetainCache();
    if (!cache) return;
    CVString params;
    cache->GetPhoneInfoUrl(params, 1, 0, 1);
    cache->Release();
    query += params;
    CVString signature;
    if (!CVUrlUtility::Sign(query, signature, CVString("")) || signature.IsEmpty()) {
        CVMonitor::AddLog(CVMonitor::MONITOR_WARN, "Engine", "%s", "CLBSStatisticsManager feature report unsigned");
        return;
    }
    url += kFeaturePath;
    url += "?";
    url += query;
    url += "&sign=";
    url += signature;
    Send(url);
    CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine", "CLBSStatisticsManager feature report %d",
                      static_cast<int>(type));
}
