// Loopback servers for network tests: TCP on 127.0.0.1 with an ephemeral
// port, scripted per connection (echo, silent, close, slow reader, fixed
// reply), optionally with TLS. TestPki makes a CA and leaf certificates with
// libcrypto at fixture time ("localhost" and "other.test" signed by the CA,
// and an untrusted self-signed "localhost"). Servers record accepts, the SNI
// sent by clients and the application bytes received.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/vitest/loopback_listen.h"

namespace vitest {

// A key and certificate pair.
struct TlsLeaf {
    X509* cert = nullptr;
    EVP_PKEY* key = nullptr;
};

class TestPki {
public:
    TestPki() {
        ca_.key = NewKey();
        ca_.cert = MakeCert("vitest CA", nullptr, ca_.key, nullptr, true);
        localhost_.key = NewKey();
        localhost_.cert = MakeCert("localhost", "DNS:localhost", localhost_.key, &ca_, false);
        other_.key = NewKey();
        other_.cert = MakeCert("other.test", "DNS:other.test", other_.key, &ca_, false);
        untrusted_.key = NewKey();
        untrusted_.cert = MakeCert("localhost", "DNS:localhost", untrusted_.key, nullptr, false);
        char name[] = "/tmp/vitest-caXXXXXX";
        int fd = mkstemp(name);
        caFile_ = name;
        if (fd >= 0) {
            FILE* f = fdopen(fd, "w");
            PEM_write_X509(f, ca_.cert);
            fclose(f);
        }
    }
    ~TestPki() {
        unlink(caFile_.c_str());
        for (TlsLeaf* l : {&ca_, &localhost_, &other_, &untrusted_}) {
            X509_free(l->cert);
            EVP_PKEY_free(l->key);
        }
    }
    TestPki(const TestPki&) = delete;
    TestPki& operator=(const TestPki&) = delete;

    const std::string& CaFile() const { return caFile_; }
    const TlsLeaf& Localhost() const { return localhost_; }
    const TlsLeaf& OtherTest() const { return other_; }
    const TlsLeaf& Untrusted() const { return untrusted_; }

private:
    static EVP_PKEY* NewKey() { return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"); }

    static void AddExt(X509* cert, X509* issuer, int nid, const char* value) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
        if (ext) {
            X509_add_ext(cert, ext, -1);
            X509_EXTENSION_free(ext);
        }
    }

    // issuer null: self-signed.
    static X509* MakeCert(const char* cn, const char* san, EVP_PKEY* key, const TlsLeaf* issuer, bool ca) {
        static std::atomic<long> serial{1};
        X509* c = X509_new();
        X509_set_version(c, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(c), serial++);
        X509_gmtime_adj(X509_getm_notBefore(c), -3600);
        X509_gmtime_adj(X509_getm_notAfter(c), 86400);
        X509_NAME* name = X509_get_subject_name(c);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn), -1, -1, 0);
        X509_set_issuer_name(c, issuer ? X509_get_subject_name(issuer->cert) : name);
        X509_set_pubkey(c, key);
        X509* issuerCert = issuer ? issuer->cert : c;
        AddExt(c, issuerCert, NID_basic_constraints, ca ? "critical,CA:TRUE" : "CA:FALSE");
        if (ca) AddExt(c, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
        if (san) AddExt(c, issuerCert, NID_subject_alt_name, san);
        X509_sign(c, issuer ? issuer->key : key, EVP_sha256());
        return c;
    }

    TlsLeaf ca_, localhost_, other_, untrusted_;
    std::string caFile_;
};

class LoopbackServer {
public:
    enum Mode {
        kEcho,        // sends back what it reads
        kSilent,      // reads and never writes
        kClose,       // closes right after accept (after the handshake with TLS)
        kSlowReader,  // reads 1 KiB every 10 ms
        kReply,       // after each request head ("\r\n\r\n") writes the reply bytes
    };

    // tls: the certificate the server shows (null: plain TCP).
    explicit LoopbackServer(Mode mode, const TlsLeaf* tls = nullptr) : mode_(mode) {
        if (tls) {
            ctx_ = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate(ctx_, tls->cert);
            SSL_CTX_use_PrivateKey(ctx_, tls->key);
            SSL_CTX_set_tlsext_servername_callback(ctx_, &LoopbackServer::OnServerName);
            SSL_CTX_set_tlsext_servername_arg(ctx_, this);
        }
        listen_ = ListenOnLoopback(16, port_);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }

    ~LoopbackServer() {
        stop_ = true;
        shutdown(listen_, SHUT_RDWR);
        acceptor_.join();
        {
            std::lock_guard<std::mutex> lk(mu_);
            for (int fd : conns_) shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : workers_) t.join();
        close(listen_);
        if (ctx_) SSL_CTX_free(ctx_);
    }
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    uint16_t port() const { return port_; }
    int accepts() const { return accepts_.load(); }
    // Connections the server has closed.
    int closed() const { return closed_.load(); }
    // Connections whose TLS handshake completed.
    int handshakes() const { return handshakes_.load(); }
    std::string sni() {
        std::lock_guard<std::mutex> lk(mu_);
        return sni_;
    }
    // Application bytes received over all connections.
    std::string received() {
        std::lock_guard<std::mutex> lk(mu_);
        return received_;
    }
    void SetReply(const std::string& bytes, bool closeAfter = false) {
        std::lock_guard<std::mutex> lk(mu_);
        reply_ = bytes;
        closeAfterReply_ = closeAfter;
    }

private:
    static int OnServerName(SSL* ssl, int*, void* arg) {
        auto* self = static_cast<LoopbackServer*>(arg);
        const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
        std::lock_guard<std::mutex> lk(self->mu_);
        self->sni_ = name ? name : "";
        return SSL_TLSEXT_ERR_OK;
    }

    void AcceptLoop() {
        while (!stop_) {
            int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                if (stop_) return;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            ++accepts_;
            std::lock_guard<std::mutex> lk(mu_);
            conns_.push_back(fd);
            workers_.emplace_back([this, fd] { Serve(fd); });
        }
    }

    void Serve(int fd) {
        SSL* ssl = nullptr;
        if (ctx_) {
            ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) != 1) {
                SSL_free(ssl);
                Finish(fd);
                return;
            }
            ++handshakes_;
        }
        auto rd = [&](char* b, int n) -> int {
            if (ssl) return SSL_read(ssl, b, n);
            return static_cast<int>(recv(fd, b, static_cast<size_t>(n), 0));
        };
        auto wr = [&](const char* b, int n) -> bool {
            while (n > 0) {
                int w =
                    ssl ? SSL_write(ssl, b, n) : static_cast<int>(send(fd, b, static_cast<size_t>(n), MSG_NOSIGNAL));
                if (w <= 0) return false;
                b += w;
                n -= w;
            }
            return true;
        };
        std::string pending;
        char buf[16384];
        while (mode_ != kClose && !stop_) {
            int n = rd(buf, mode_ == kSlowReader ? 1024 : static_cast<int>(sizeof(buf)));
            if (n <= 0) break;
            {
                std::lock_guard<std::mutex> lk(mu_);
                received_.append(buf, static_cast<size_t>(n));
            }
            if (mode_ == kEcho && !wr(buf, n)) break;
            if (mode_ == kSlowReader) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (mode_ == kReply) {
                pending.append(buf, static_cast<size_t>(n));
                size_t end;
                bool closeNow = false;
                while ((end = pending.find("\r\n\r\n")) != std::string::npos) {
                    pending.erase(0, end + 4);
                    std::string reply;
                    {
                        std::lock_guard<std::mutex> lk(mu_);
                        reply = reply_;
                        closeNow = closeAfterReply_;
                    }
                    if (!wr(reply.data(), static_cast<int>(reply.size())) || closeNow) break;
                }
                if (closeNow) break;
            }
        }
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        Finish(fd);
    }

    void Finish(int fd) {
        std::lock_guard<std::mutex> lk(mu_);
        for (size_t i = 0; i < conns_.size(); ++i) {
            if (conns_[i] == fd) {
                conns_.erase(conns_.begin() + static_cast<long>(i));
                break;
            }
        }
        close(fd);
        ++closed_;
    }

    const Mode mode_;
    SSL_CTX* ctx_ = nullptr;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepts_{0};
    std::atomic<int> handshakes_{0};
    std::atomic<int> closed_{0};
    std::thread acceptor_;
    std::mutex mu_;  // guards everything below
    std::vector<std::thread> workers_;
    std::vector<int> conns_;
    std::string sni_;
    std::string received_;
    std::string reply_;
    bool closeAfterReply_ = false;
};

}  // namespace vitest
