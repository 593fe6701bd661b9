#include "app/walk/guidance/util/walk_service_hosts.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "vi/com/util/net/VLoopback.h"

namespace walk_navi {

namespace {

std::mutex g_hostLock;  // leaf lock: nothing else is taken while it is held
std::string g_hosts[CWalkServiceHosts::kCount];

bool ValidPort(const char* p) {
    if (!*p) return false;
    long v = 0;
    for (; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        if (v > 65535) return false;
    }
    return v > 0;
}

bool ValidHostName(const std::string& host) {
    if (host.empty() || host.size() > 253) return false;
    for (char c : host) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok) return false;
    }
    return host.front() != '.' && host.front() != '-';
}

}  // namespace

int CWalkServiceHosts::IsValidBase(const char* base) {
    if (!base) return 0;
    bool https = std::strncmp(base, "https://", 8) == 0;
    bool http = !https && std::strncmp(base, "http://", 7) == 0;
    if (!https && !http) return 0;
    std::string rest = base + (https ? 8 : 7);
    std::string host, port;
    if (!rest.empty() && rest[0] == '[') {
        size_t close = rest.find(']');
        if (close == std::string::npos) return 0;
        host = rest.substr(0, close + 1);
        std::string after = rest.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return 0;
            port = after.substr(1);
            if (!ValidPort(port.c_str())) return 0;
        }
        if (!_tavmo_vi::V_IsLoopbackHost(host)) return 0;  // the only literal address accepted
    } else {
        size_t colon = rest.find(':');
        host = rest.substr(0, colon);
        if (colon != std::string::npos) {
            port = rest.substr(colon + 1);
            if (!ValidPort(port.c_str())) return 0;
        }
        if (!ValidHostName(host)) return 0;
    }
    return https || _tavmo_vi::V_IsLoopbackHost(host) ? 1 : 0;
}

int CWalkServiceHosts::SetHost(int which, const char* base) {
    if (which < 0 || which >= kCount) return 0;
    if (base && *base && !IsValidBase(base)) return 0;
    std::lock_guard<std::mutex> hold(g_hostLock);
    g_hosts[which] = base ? base : "";
    return 1;
}

_tavmo_vi::CVString CWalkServiceHosts::GetHost(int which) {
    if (which < 0 || which >= kCount) return _tavmo_vi::CVString();
    std::string copy;
    {
        std::lock_guard<std::mutex> hold(g_hostLock);
        copy = g_hosts[which];
    }
    return _tavmo_vi::CVString(copy.c_str());
}

}  // namespace walk_navi
