// Client-side TLS set-up shared by the socket manager and the long-link
// socket: at least TLS 1.2, the peer verified against the system CA store
// (read on first use) and an optional extra CA file, SNI sent and the host
// name checked (an address literal is checked as an address).
//
// Threads: any thread; SetCAFile before connections are made.
#pragma once

#include <mutex>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace _tavmo_vi {
namespace vi_map {

// Whether host is an IPv4 or IPv6 address literal.
bool IsIpLiteral(const char* host);

class CVTlsClientContext {
public:
    CVTlsClientContext();
    ~CVTlsClientContext();
    CVTlsClientContext(const CVTlsClientContext&) = delete;
    CVTlsClientContext& operator=(const CVTlsClientContext&) = delete;

    // PEM file of extra trusted certificates; 1 when loaded.
    int SetCAFile(const char* path);
    // A client session on fd for host, with the name or address check set;
    // null when it cannot be made.
    SSL* NewSession(int fd, const char* host);

private:
    SSL_CTX* m_pCtx = nullptr;
    std::once_flag m_systemCAs;
};

}  // namespace vi_map
}  // namespace _tavmo_vi
