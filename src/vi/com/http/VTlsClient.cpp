#include "vi/com/http/VTlsClient.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace _tavmo_vi {
namespace vi_map {

bool IsIpLiteral(const char* host) {
    unsigned char buf[16];
    return inet_pton(AF_INET, host, buf) == 1 || inet_pton(AF_INET6, host, buf) == 1;
}

CVTlsClientContext::CVTlsClientContext() {
    m_pCtx = SSL_CTX_new(TLS_client_method());
    if (m_pCtx) {
        SSL_CTX_set_min_proto_version(m_pCtx, TLS1_2_VERSION);
        SSL_CTX_set_verify(m_pCtx, SSL_VERIFY_PEER, nullptr);
        SSL_CTX_set_mode(m_pCtx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    }
}

CVTlsClientContext::~CVTlsClientContext() {
    if (m_pCtx) SSL_CTX_free(m_pCtx);
}

int CVTlsClientContext::SetCAFile(const char* path) {
    if (!m_pCtx || !path) return 0;
    return SSL_CTX_load_verify_locations(m_pCtx, path, nullptr) == 1 ? 1 : 0;
}

SSL* CVTlsClientContext::NewSession(int fd, const char* host) {
    if (!m_pCtx || !host) return nullptr;
    std::call_once(m_systemCAs, [this] { SSL_CTX_set_default_verify_paths(m_pCtx); });
    SSL* ssl = SSL_new(m_pCtx);
    bool ok = ssl && SSL_set_fd(ssl, fd) == 1;
    // Name checks on the host the caller asked for, never on the address.
    if (ok && IsIpLiteral(host)) {
        ok = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), host) == 1;
    } else if (ok) {
        SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        ok = SSL_set_tlsext_host_name(ssl, host) == 1 && SSL_set1_host(ssl, host) == 1;
    }
    if (!ok && ssl) {
        SSL_free(ssl);
        ssl = nullptr;
    }
    return ssl;
}

}  // namespace vi_map
}  // namespace _tavmo_vi
