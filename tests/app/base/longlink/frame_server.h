// A loopback long-link server for the engine tests: plain or TLS, one
// connection at a time. It decodes frames, answers logins with a set reply
// (or stays silent), answers message requests (type 13) with type 14 and a
// set status, sends what a test hands it and closes on command. It records
// every frame, the connections accepted and the application bytes received.
#pragma once

#include <openssl/ssl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/vitest/loopback_listen.h"
#include "support/vitest/loopback_server.h"

namespace lltest {

struct Frame {
    int type = 0;
    std::string bytes;  // the whole frame
    int conn = 0;       // the connection it came on, from 1
    std::chrono::steady_clock::time_point at{};  // when it was read whole
};

// Frame bytes of a type and a body after the type byte.
inline std::string MakeFrame(int type, const std::string& body) {
    size_t l = body.size() + 1;
    std::string f;
    f += static_cast<char>(l & 0xFF);
    f += static_cast<char>(l >> 8);
    f += static_cast<char>(type);
    return f + body;
}

class FrameServer {
public:
    explicit FrameServer(const vitest::TlsLeaf* tls = nullptr) {
        if (tls) {
            ctx_ = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate(ctx_, tls->cert);
            SSL_CTX_use_PrivateKey(ctx_, tls->key);
        }
        listen_ = vitest::ListenOnLoopback(8, port_);
        thread_ = std::thread([this] { Loop(); });
    }
    ~FrameServer() {
        stop_ = true;
        shutdown(listen_, SHUT_RDWR);
        thread_.join();
        close(listen_);
        if (ctx_) SSL_CTX_free(ctx_);
    }
    FrameServer(const FrameServer&) = delete;
    FrameServer& operator=(const FrameServer&) = delete;

    uint16_t Port() const { return port_; }
    std::string Endpoint() const { return "127.0.0.1:" + std::to_string(port_); }

    // The login reply (empty: no reply).
    void SetLoginReply(const std::string& json) {
        std::lock_guard<std::mutex> lk(mu_);
        loginReply_ = json;
    }
    // Type-13 requests get a type-14 response with this status (-1: none).
    void SetResponseStatus(int status) { responseStatus_ = status; }
    // The data of those responses ("re" by default).
    void SetResponseBody(const std::string& body) {
        std::lock_guard<std::mutex> lk(mu_);
        responseBody_ = body;
    }
    void Send(const std::string& bytes) {
        std::lock_guard<std::mutex> lk(mu_);
        outbox_ += bytes;
    }
    void CloseConnection() { closeAsked_ = true; }
    // Whether received frames are kept for Frames() (on by default; a long
    // run turns it off so the server's memory stays flat).
    void SetKeepFrames(bool keep) { keepFrames_ = keep; }

    // Forgets the frames received so far.
    void ClearFrames() {
        std::lock_guard<std::mutex> lk(mu_);
        frames_.clear();
    }
    std::vector<Frame> Frames() {
        std::lock_guard<std::mutex> lk(mu_);
        return frames_;
    }
    std::vector<Frame> FramesOf(int type) {
        std::vector<Frame> out;
        for (const Frame& f : Frames())
            if (f.type == type) out.push_back(f);
        return out;
    }
    int Accepted() const { return accepted_.load(); }
    size_t AppBytes() {
        std::lock_guard<std::mutex> lk(mu_);
        return appBytes_;
    }
    // Waits until pred() holds, up to ms.
    template <class Pred>
    bool WaitFor(Pred pred, int ms = 20000) {
        std::unique_lock<std::mutex> lk(mu_);
        return cv_.wait_for(lk, std::chrono::milliseconds(ms), [&] {
            lk.unlock();
            bool ok = pred();
            lk.lock();
            return ok;
        });
    }
    bool WaitFrames(int type, size_t n, int ms = 20000) {
        return WaitFor([&] { return FramesOf(type).size() >= n; }, ms);
    }

private:
    void Loop() {
        while (!stop_) {
            pollfd p{listen_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            int one = 1;  // replies are small frames: out at once, as the engine sends its own
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
            ++accepted_;
            Serve(fd);
            close(fd);
        }
    }

    void Serve(int fd) {
        SSL* ssl = nullptr;
        if (ctx_) {
            ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) != 1) {
                SSL_free(ssl);
                return;
            }
        }
        int conn = accepted_.load();
        closeAsked_ = false;
        std::string pending;
        while (!stop_ && !closeAsked_) {
            std::string out;
            {
                std::lock_guard<std::mutex> lk(mu_);
                out.swap(outbox_);
            }
            if (!out.empty()) Write(fd, ssl, out);
            pollfd p{fd, POLLIN, 0};
            if (!(ssl && SSL_pending(ssl) > 0) && poll(&p, 1, 20) <= 0) continue;
            char buf[4096];
            int n = ssl ? SSL_read(ssl, buf, sizeof(buf)) : static_cast<int>(recv(fd, buf, sizeof(buf), 0));
            if (n <= 0) break;
            pending.append(buf, static_cast<size_t>(n));
            {
                std::lock_guard<std::mutex> lk(mu_);
                appBytes_ += static_cast<size_t>(n);
            }
            while (pending.size() >= 2) {
                size_t size = (static_cast<unsigned char>(pending[0]) | (static_cast<unsigned char>(pending[1]) << 8)) + 2u;
                if (pending.size() < size) break;
                Frame f{size > 2 ? static_cast<unsigned char>(pending[2]) : 0, pending.substr(0, size), conn,
                        std::chrono::steady_clock::now()};
                pending.erase(0, size);
                // Kept before it is answered: a client that saw the answer
                // finds its frame here.
                if (keepFrames_) {
                    std::lock_guard<std::mutex> lk(mu_);
                    frames_.push_back(f);
                }
                Answer(fd, ssl, f);
                cv_.notify_all();
            }
        }
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        cv_.notify_all();
    }

    void Answer(int fd, SSL* ssl, const Frame& f) {
        const std::string& b = f.bytes;
        if (f.type == 1) {
            std::string reply;
            {
                std::lock_guard<std::mutex> lk(mu_);
                reply = loginReply_;
            }
            if (!reply.empty()) Write(fd, ssl, MakeFrame(2, reply));
        } else if (f.type == 13 && responseStatus_.load() >= 0 && b.size() >= 10) {
            std::string body;
            body += b[3];
            body += b[4];
            body += b[5];
            body += b[6];
            body += static_cast<char>(responseStatus_.load());
            body += '\0';
            {
                std::lock_guard<std::mutex> lk(mu_);
                body += responseBody_;
            }
            Write(fd, ssl, MakeFrame(14, body));
        } else if (f.type == 3) {
            Write(fd, ssl, MakeFrame(4, ""));
        }
    }

    static void Write(int fd, SSL* ssl, const std::string& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            int n = ssl ? SSL_write(ssl, bytes.data() + at, static_cast<int>(bytes.size() - at))
                        : static_cast<int>(send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL));
            if (n <= 0) return;
            at += static_cast<size_t>(n);
        }
    }

    SSL_CTX* ctx_ = nullptr;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> closeAsked_{false};
    std::atomic<bool> keepFrames_{true};
    std::atomic<int> accepted_{0};
    std::atomic<int> responseStatus_{0};
    std::mutex mu_;
    std::condition_variable cv_;
    std::string loginReply_;
    std::string responseBody_ = "re";
    std::string outbox_;
    std::vector<Frame> frames_;
    size_t appBytes_ = 0;
};

}  // namespace lltest
