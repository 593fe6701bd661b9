#include "vi/com/util/net/VLoopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

#include "vi/vos/VUtf8.h"

namespace _tavmo_vi {

bool V_IsLoopbackHost(const std::string& host) {
    if (host.size() == 9) {
        static const char kName[] = "localhost";
        bool same = true;
        for (size_t i = 0; i < 9 && same; ++i) {
            char c = host[i];
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
            same = c == kName[i];
        }
        if (same) return true;
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        const std::string inner = host.substr(1, host.size() - 2);
        in6_addr a6;
        return inet_pton(AF_INET6, inner.c_str(), &a6) == 1 && std::memcmp(&a6, &in6addr_loopback, sizeof a6) == 0;
    }
    if (host.find('\0') != std::string::npos) return false;
    in_addr a4;
    if (inet_pton(AF_INET, host.c_str(), &a4) == 1) return (ntohl(a4.s_addr) >> 24) == 127;
    in6_addr a6;
    return inet_pton(AF_INET6, host.c_str(), &a6) == 1 && std::memcmp(&a6, &in6addr_loopback, sizeof a6) == 0;
}

bool V_IsLoopbackHost(const CVString& host) { return V_IsLoopbackHost(VUtf8(host)); }

}  // namespace _tavmo_vi
