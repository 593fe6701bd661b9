#include "vi/vos/vsi/VDNSCache.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstring>

#include "vi/vos/VCMMap.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VDNSParse.h"
#include "vi/vos/vsi/VDnsChecker.h"

namespace _tavmo_vi {

namespace {

std::atomic<uint32_t> g_ttlMs{CVDNSCache::kDefaultTtlMs};

std::string U8(const CVString& s) {
    int n = CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    return out;
}

std::string Key(const CVString& host, unsigned port) { return U8(host) + "[" + std::to_string(port) + "]"; }

bool Expired(uint32_t updateTime) {
    uint32_t ttl = g_ttlMs.load(std::memory_order_relaxed);
    return ttl != 0 && V_GetTickCount() - updateTime > ttl;
}

bool MakeAddr(const CVString& text, bool ipv6, unsigned port, st_addrinfo& out) {
    std::string t = U8(text);
    memset(&out, 0, sizeof(out));
    out.ai_socktype = SOCK_STREAM;
    out.ai_protocol = IPPROTO_TCP;
    if (ipv6) {
        sockaddr_in6 a{};
        if (inet_pton(AF_INET6, t.c_str(), &a.sin6_addr) != 1) return false;
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(static_cast<uint16_t>(port));
        out.ai_family = AF_INET6;
        out.ai_addrlen = sizeof(a);
        memcpy(out.ai_addr, &a, sizeof(a));
    } else {
        sockaddr_in a{};
        if (inet_pton(AF_INET, t.c_str(), &a.sin_addr) != 1) return false;
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        out.ai_family = AF_INET;
        out.ai_addrlen = sizeof(a);
        memcpy(out.ai_addr, &a, sizeof(a));
    }
    return true;
}

}  // namespace

CVDNSCache* CVDNSCache::Instance() {
    static CVDNSCache* s_cache = new CVDNSCache();  // lives for the process
    return s_cache;
}

void CVDNSCache::ReleaseInstance() { Instance()->Clear(); }

void CVDNSCache::SetEntryTTL(uint32_t ms) { g_ttlMs.store(ms, std::memory_order_relaxed); }
uint32_t CVDNSCache::GetEntryTTL() { return g_ttlMs.load(std::memory_order_relaxed); }

int CVDNSCache::GetHostKey(const CVString& host, unsigned port, CVString& key) {
    if (host.IsEmpty()) return 0;
    std::string k = Key(host, port);
    key = CVString(k.c_str());
    return 1;
}

bool CVDNSCache::GetHostByName(const CVString& host, unsigned port, st_addrinfo& out) {
    if (host.IsEmpty()) return false;
    std::string key = Key(host, port);
    bool noIPv6 = IsForceNotIPv6() != 0;  // probes run outside the table lock
    std::lock_guard<std::mutex> lk(m_addrLock);
    auto it = m_addrs.find(key);
    if (it == m_addrs.end()) return false;
    CVDNSCacheElement& e = *it->second;
    if (e.addresses.empty()) {
        m_addrs.erase(it);
        return false;
    }
    if (Expired(e.updateTime)) return false;
    const st_addrinfo& first = e.addresses.front();
    if (first.ai_family == AF_INET || !noIPv6) {
        out = first;
        return true;
    }
    for (const st_addrinfo& a : e.addresses) {
        if (a.ai_family == AF_INET) {
            out = a;
            return true;
        }
    }
    out = first;
    return true;
}

int CVDNSCache::AddHostAndName(const CVString& host, std::vector<st_addrinfo>& addresses, unsigned port,
                               eDOMAINSOURCE source) {
    if (host.IsEmpty()) return 0;
    std::string key = Key(host, port);
    uint32_t now = V_GetTickCount();
    std::lock_guard<std::mutex> lk(m_addrLock);
    auto it = m_addrs.find(key);
    if (it != m_addrs.end()) {
        CVDNSCacheElement& e = *it->second;
        if (source == DOMAIN_SOURCE_HTTPDNS || e.source != DOMAIN_SOURCE_HTTPDNS || now - e.updateTime > kProtectMs) {
            e.addresses.swap(addresses);
            e.port = port;
            e.updateTime = now;
            e.source = source;
        }
        return 1;
    }
    std::unique_ptr<CVDNSCacheElement> e(new (std::nothrow) CVDNSCacheElement());
    if (!e) return 0;
    e->addresses.swap(addresses);
    e->port = port;
    e->updateTime = now;
    e->source = source;
    m_addrs[key] = std::move(e);
    return 1;
}

void CVDNSCache::AddHttpDNS(const CVString& host, unsigned port, CVArray<CVString>* ipv4, CVArray<CVString>* ipv6,
                            int preferIPv6) {
    CVArray<CVString>* first = preferIPv6 ? ipv6 : ipv4;
    CVArray<CVString>* second = preferIPv6 ? ipv4 : ipv6;
    std::vector<st_addrinfo> addrs;
    st_addrinfo a;
    if (first) {
        for (int i = 0; i < first->GetSize(); ++i) {
            if (MakeAddr((*first)[i], preferIPv6 != 0, port, a)) {
                addrs.push_back(a);
                break;
            }
        }
    }
    if (second) {
        for (int i = 0; i < second->GetSize(); ++i)
            if (MakeAddr((*second)[i], preferIPv6 == 0, port, a)) addrs.push_back(a);
    }
    if (!addrs.empty()) AddHostAndName(host, addrs, port, DOMAIN_SOURCE_HTTPDNS);
}

int CVDNSCache::AddHostAndName(CVString& host, unsigned ip, unsigned port, eDOMAINSOURCE source, int priority) {
    if (host.IsEmpty()) return 0;
    std::string key = U8(host);
    uint32_t now = V_GetTickCount();
    std::lock_guard<std::mutex> lk(m_addrLock);
    auto it = m_addrs.find(key);
    if (it != m_addrs.end()) {
        CVDNSCacheElement& e = *it->second;
        if (now - e.updateTime > kProtectMs || priority > 0 || source == DOMAIN_SOURCE_HTTPDNS) {
            e.ip = ip;
            e.port = port;
            e.updateTime = now;
            e.source = source;
        }
        return 1;
    }
    std::unique_ptr<CVDNSCacheElement> e(new (std::nothrow) CVDNSCacheElement());
    if (!e) return 0;
    e->ip = ip;
    e->port = port;
    e->updateTime = now;
    e->source = source;
    m_addrs[key] = std::move(e);
    return 1;
}

int CVDNSCache::GetHostByName(CVString& host, unsigned& ip) {
    if (host.IsEmpty()) return 0;
    std::string key = U8(host);
    unsigned port = 0;
    bool stale = false;
    {
        std::lock_guard<std::mutex> lk(m_addrLock);
        auto it = m_addrs.find(key);
        if (it == m_addrs.end()) return 0;
        ip = it->second->ip;
        port = it->second->port;
        stale = V_GetTickCount() - it->second->updateTime > kProtectMs;
    }
    if (stale && key.size() < sizeof(tag_DomainParam::host)) {  // still answered; refreshed in the background
        tag_DomainParam task{};
        strncpy(task.host, key.c_str(), sizeof(task.host) - 1);
        task.port = port;
        CVDNSParse::GetInstance()->AddDNSTask(task);
    }
    return 1;
}

int CVDNSCache::RemoveHostByName(CVString& host) {
    if (host.IsEmpty()) return 0;
    std::lock_guard<std::mutex> lk(m_addrLock);
    m_addrs.erase(U8(host));
    return 1;
}

void CVDNSCache::RefreshAll(int value) {
    std::vector<tag_DomainParam> tasks;
    {
        std::lock_guard<std::mutex> lk(m_addrLock);
        for (const auto& kv : m_addrs) {
            if (kv.first.empty()) continue;
            tag_DomainParam t{};
            // A "host[port]" key names its host; a plain key is the host.
            std::string host = kv.first;
            size_t br = host.rfind('[');
            if (br != std::string::npos && br > 0 && host.back() == ']') host.resize(br);
            if (host.size() >= sizeof(t.host)) continue;  // a cut name would be another host
            strncpy(t.host, host.c_str(), sizeof(t.host) - 1);
            t.port = kv.second->port;
            t.spare = static_cast<uint32_t>(value);
            tasks.push_back(t);
        }
    }
    for (tag_DomainParam& t : tasks) CVDNSParse::GetInstance()->AddDNSTask(t);
}

void CVDNSCache::Clear() {
    {
        std::lock_guard<std::mutex> lk(m_addrLock);
        m_addrs.clear();
    }
    std::lock_guard<std::mutex> lk(m_ipLock);
    m_ips.clear();
}

int CVDNSCache::SetCachePath(CVString& directory) {
    std::lock_guard<std::mutex> lk(m_ipLock);
    m_path = directory + CVString("/ip.dat");
    return 1;
}

CVString CVDNSCache::GetCachePath() {
    std::lock_guard<std::mutex> lk(m_ipLock);
    return m_path;
}

int CVDNSCache::SetHostToIP(const CVString& host, CVArray<CVString>* ipv4, CVArray<CVString>* ipv6, int useIPv6) {
    std::pair<CVString, CVString> pair;
    if (ipv4 && !ipv4->IsEmpty()) pair.first = (*ipv4)[0];
    if (useIPv6 && ipv6 && !ipv6->IsEmpty()) pair.second = (*ipv6)[0];
    if (pair.first.IsEmpty() && pair.second.IsEmpty()) return 0;
    std::lock_guard<std::mutex> lk(m_ipLock);
    m_ips[U8(host)] = pair;
    return 1;
}

int CVDNSCache::GetIPByHost(const CVString& host, CVString& ip) {
    if (host.IsEmpty()) return 0;
    bool noIPv6 = IsForceNotIPv6() != 0;
    std::lock_guard<std::mutex> lk(m_ipLock);
    auto it = m_ips.find(U8(host));
    if (it == m_ips.end()) return 0;
    if (!noIPv6 && !it->second.second.IsEmpty()) {
        ip = it->second.second;
        return 1;
    }
    if (!it->second.first.IsEmpty()) {
        ip = it->second.first;
        return 1;
    }
    return 0;
}

void CVDNSCache::SetForceNotIPv6(int value) {
    std::lock_guard<std::mutex> lk(m_probeLock);
    m_forceNotIPv6 = value;
}

int CVDNSCache::IsForceNotIPv6() {
    long long now = V_GetTickCountLL();
    int bits, force;
    bool probe;
    {
        std::lock_guard<std::mutex> lk(m_probeLock);
        probe = !m_probed || now < m_lastProbe || now - m_lastProbe > kProbeWindowMs;  // a clock that went back too
        bits = m_probeBits;
        force = m_forceNotIPv6;
    }
    if (probe) {
        using smarthttpdns::DnsChecker;
        bits = (DnsChecker::IsUsable(false) ? 2 : 0) | (DnsChecker::IsUsable(true) ? 1 : 0);
        std::lock_guard<std::mutex> lk(m_probeLock);
        m_probeBits = bits;
        m_lastProbe = now;
        m_probed = true;
    }
    if (!(bits & 2)) return 1;
    return (bits & 1) && force ? 1 : 0;
}

}  // namespace _tavmo_vi
