// Reachability probes: whether the device has a route for IPv4 and for IPv6.
//
// A probe connects a UDP socket of the family to port 53 of the family's
// probe address and asks for its local address; nothing is sent. A checker
// keeps the last result of each family for that family's window (ms of
// V_GetTickCountLL) and probes again after it.
//
// Settings (process-wide, any thread): the probe address of each family, a
// numeric address text, empty by default (an empty or unparsable address
// answers false), and the window of each family, 2000 ms by default.
//
// Threads: any thread may call a checker; its fields are atomic (two threads
// that find the window over may both probe).
#pragma once

#include <atomic>
#include <limits>
#include <string>

namespace smarthttpdns {

class DnsChecker {
public:
    static constexpr long long kDefaultWindowMs = 2000;

    DnsChecker() = default;
    DnsChecker(const DnsChecker&) = delete;
    DnsChecker& operator=(const DnsChecker&) = delete;

    // The stored result while the family's window runs, else a fresh probe.
    bool is_ipv4_reachable();
    bool is_ipv6_reachable();
    // One probe of the family; the socket is closed in every case.
    bool is_globally_reachable(bool ipv4);
    // ticks: V_GetTickCountLL (ms).
    static void get_currenttime(long long* ticks);

    // Probes this checker has made.
    long long probe_count() const { return m_probes.load(std::memory_order_relaxed); }

    // Settings. An address longer than 63 characters is refused (false).
    static bool SetProbeAddress(bool ipv4, const char* address);
    static std::string GetProbeAddress(bool ipv4);
    // Negative windows count as 0 (every call probes).
    static void SetProbeWindow(bool ipv4, long long ms);
    static long long GetProbeWindow(bool ipv4);

    // The process-wide checker of one family (never destroyed: the DNS cache
    // asks from threads that may outlive exit).
    static DnsChecker& Shared(bool ipv4);
    // Whether the family has a route, by its shared checker.
    static bool IsReachable(bool ipv4);
    // Whether the family may be used: one without a probe address is not
    // known and counts as usable; else IsReachable. The DNS cache and the
    // device services answer by this.
    static bool IsUsable(bool ipv4);

private:
    static constexpr long long kNever = std::numeric_limits<long long>::min();

    bool Reachable(bool ipv4, std::atomic<long long>& last, std::atomic<bool>& result);

    std::atomic<long long> m_lastV6{kNever};
    std::atomic<long long> m_lastV4{kNever};
    std::atomic<bool> m_resultV6{false};
    std::atomic<bool> m_resultV4{false};
    std::atomic<long long> m_probes{0};
};

}  // namespace smarthttpdns
