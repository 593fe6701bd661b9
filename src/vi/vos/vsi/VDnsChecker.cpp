#include "vi/vos/vsi/VDnsChecker.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "vi/vos/VTime.h"

namespace smarthttpdns {

namespace {

constexpr size_t kMaxAddress = 63;
constexpr unsigned short kDnsPort = 53;

struct Settings {
    std::mutex mutex;  // guards the two addresses
    std::string address[2];
    std::atomic<long long> window[2]{{DnsChecker::kDefaultWindowMs}, {DnsChecker::kDefaultWindowMs}};
};

// Never destroyed: probes may run from threads that outlive static destruction.
Settings& TheSettings() {
    static Settings* settings = new Settings();
    return *settings;
}

int Index(bool ipv4) { return ipv4 ? 0 : 1; }

}  // namespace

bool DnsChecker::SetProbeAddress(bool ipv4, const char* address) {
    std::string text = address ? address : "";
    if (text.size() > kMaxAddress) return false;
    Settings& s = TheSettings();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.address[Index(ipv4)] = text;
    return true;
}

std::string DnsChecker::GetProbeAddress(bool ipv4) {
    Settings& s = TheSettings();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.address[Index(ipv4)];
}

void DnsChecker::SetProbeWindow(bool ipv4, long long ms) {
    TheSettings().window[Index(ipv4)].store(ms < 0 ? 0 : ms, std::memory_order_relaxed);
}

long long DnsChecker::GetProbeWindow(bool ipv4) {
    return TheSettings().window[Index(ipv4)].load(std::memory_order_relaxed);
}

void DnsChecker::get_currenttime(long long* ticks) {
    if (ticks) *ticks = V_GetTickCountLL();
}

bool DnsChecker::is_globally_reachable(bool ipv4) {
    m_probes.fetch_add(1, std::memory_order_relaxed);
    std::string text = GetProbeAddress(ipv4);
    sockaddr_storage target;
    memset(&target, 0, sizeof(target));
    socklen_t length = 0;
    if (ipv4) {
        sockaddr_in* a = reinterpret_cast<sockaddr_in*>(&target);
        a->sin_family = AF_INET;
        a->sin_port = htons(kDnsPort);
        if (text.empty() || inet_pton(AF_INET, text.c_str(), &a->sin_addr) != 1) return false;
        length = sizeof(sockaddr_in);
    } else {
        sockaddr_in6* a = reinterpret_cast<sockaddr_in6*>(&target);
        a->sin6_family = AF_INET6;
        a->sin6_port = htons(kDnsPort);
        if (text.empty() || inet_pton(AF_INET6, text.c_str(), &a->sin6_addr) != 1) return false;
        length = sizeof(sockaddr_in6);
    }
    int fd = socket(target.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return false;
    bool reachable = false;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&target), length) == 0) {
        sockaddr_storage local;
        socklen_t localLength = sizeof(local);
        reachable = getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localLength) == 0;
    }
    close(fd);
    return reachable;
}

bool DnsChecker::Reachable(bool ipv4, std::atomic<long long>& last, std::atomic<bool>& result) {
    long long now = 0;
    get_currenttime(&now);
    long long then = last.load(std::memory_order_acquire);
    // A clock that went back (a test offset) counts as a window that is over.
    if (then != kNever && now >= then && now - then <= GetProbeWindow(ipv4)) {
        return result.load(std::memory_order_acquire);
    }
    bool fresh = is_globally_reachable(ipv4);
    result.store(fresh, std::memory_order_release);
    last.store(now, std::memory_order_release);
    return fresh;
}

bool DnsChecker::is_ipv4_reachable() { return Reachable(true, m_lastV4, m_resultV4); }

bool DnsChecker::is_ipv6_reachable() { return Reachable(false, m_lastV6, m_resultV6); }

DnsChecker& DnsChecker::Shared(bool ipv4) {
    static DnsChecker* checkers[2] = {new DnsChecker(), new DnsChecker()};
    return *checkers[ipv4 ? 0 : 1];
}

bool DnsChecker::IsReachable(bool ipv4) {
    return ipv4 ? Shared(true).is_ipv4_reachable() : Shared(false).is_ipv6_reachable();
}

bool DnsChecker::IsUsable(bool ipv4) { return GetProbeAddress(ipv4).empty() || IsReachable(ipv4); }

}  // namespace smarthttpdns
