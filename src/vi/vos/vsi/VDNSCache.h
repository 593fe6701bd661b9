// Process-wide cache of host-name resolutions used by the socket layer.
//
// Address table: per host and port ("host[port]") a short list of socket
// addresses, filled by the resolver thread (source 1) and by HTTP-DNS
// (source 0, protected for 5 minutes against resolver results); entries
// older than the TTL (a setting, 10 minutes by default) answer a miss so the
// host is resolved again. Plain-host entries of the older one-address
// interface live in the same table. IP table: per host one IPv4 and one IPv6
// text.
//
// IPv6 policy: a family whose reachability probe has no probe address set is
// taken as usable (unknown is not "unreachable").
//
// The cache lives for the whole process: ReleaseInstance only empties it.
// Threads: each table has its own lock; no operation holds both.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_vi {

// One resolved socket address, ready for socket() and connect().
struct st_addrinfo {
    int32_t ai_flags;
    int32_t ai_family;
    int32_t ai_socktype;
    int32_t ai_protocol;
    uint32_t ai_addrlen;
    unsigned char ai_addr[64];
};

enum eDOMAINSOURCE : int32_t {
    DOMAIN_SOURCE_NONE = -1,
    DOMAIN_SOURCE_HTTPDNS = 0,   // HTTP-DNS or the caller
    DOMAIN_SOURCE_RESOLVER = 1,  // the resolver thread
};

struct CVDNSCacheElement {
    uint32_t ip = 0;
    uint32_t port = 0;
    std::vector<st_addrinfo> addresses;
    uint32_t updateTime = 0;
    eDOMAINSOURCE source = DOMAIN_SOURCE_NONE;
    int32_t priority = 0;

    void Release() {
        ip = 0;
        updateTime = 0;
        source = DOMAIN_SOURCE_NONE;
    }
};

class CVDNSCache {
public:
    static constexpr uint32_t kProtectMs = 300000;  // HTTP-DNS over resolver results
    static constexpr uint32_t kDefaultTtlMs = 600000;
    static constexpr long long kProbeWindowMs = 2000;

    // Never null: the cache lives for the process.
    static CVDNSCache* Instance();
    // Empties the cache.
    static void ReleaseInstance();

    // Entries older than this answer a miss (0: never).
    static void SetEntryTTL(uint32_t ms);
    static uint32_t GetEntryTTL();

    static int GetHostKey(const CVString& host, unsigned port, CVString& key);
    bool GetHostByName(const CVString& host, unsigned port, st_addrinfo& out);
    // The addresses move in by exchange: the caller gets the entry's previous
    // list when it is created or replaced, keeps its own otherwise.
    int AddHostAndName(const CVString& host, std::vector<st_addrinfo>& addresses, unsigned port, eDOMAINSOURCE source);
    void AddHttpDNS(const CVString& host, unsigned port, CVArray<CVString>* ipv4, CVArray<CVString>* ipv6,
                    int preferIPv6);

    // Older interface, keyed by the plain host, one IPv4 address per entry.
    int AddHostAndName(CVString& host, unsigned ip, unsigned port, eDOMAINSOURCE source, int priority);
    int GetHostByName(CVString& host, unsigned& ip);
    int RemoveHostByName(CVString& host);
    void RefreshAll(int value);

    void Clear();
    void DeleteAll() { Clear(); }
    int SetCachePath(CVString& directory);
    CVString GetCachePath();

    int SetHostToIP(const CVString& host, CVArray<CVString>* ipv4, CVArray<CVString>* ipv6, int useIPv6);
    int GetIPByHost(const CVString& host, CVString& ip);

    void SetForceNotIPv6(int value);
    // 1: do not use IPv6.
    int IsForceNotIPv6();

private:
    CVDNSCache() = default;

    std::mutex m_addrLock;  // guards m_addrs
    std::unordered_map<std::string, std::unique_ptr<CVDNSCacheElement>> m_addrs;
    std::mutex m_ipLock;  // guards m_ips and m_path
    std::unordered_map<std::string, std::pair<CVString, CVString>> m_ips;
    CVString m_path;

    std::mutex m_probeLock;  // guards the probe fields
    long long m_lastProbe = 0;
    bool m_probed = false;
    int m_probeBits = 0;  // bit 1: IPv6 usable, bit 0: IPv4 usable
    int m_forceNotIPv6 = 1;
};

}  // namespace _tavmo_vi
