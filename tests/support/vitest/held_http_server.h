// A small HTTP/1.1 server (held replies) on 127.0.0.1 for client tests: one thread per
// connection, keep-alive, request bodies by Content-Length (with a 100
// Continue answer to "Expect"), replies chosen per request by a handler.
// A reply can be held until Release, sent in timed chunks, or never sent.
// Requests are recorded (head and body) in arrival order.
//
// Threads: the handler runs on connection threads; everything else from any thread.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/vitest/loopback_listen.h"

namespace vitest {
namespace held {

struct HttpRequest {
    std::string method;
    std::string path;
    std::string head;  // request line and header lines
    std::string body;
    // Value of a header (first match, case-insensitive name), or "".
    std::string Header(const std::string& name) const {
        size_t pos = head.find("\r\n");
        while (pos != std::string::npos && pos + 2 < head.size()) {
            size_t end = head.find("\r\n", pos + 2);
            std::string line = head.substr(pos + 2, end == std::string::npos ? std::string::npos : end - pos - 2);
            size_t colon = line.find(':');
            if (colon != std::string::npos && colon == name.size() && strncasecmp(line.c_str(), name.c_str(), colon) == 0) {
                size_t v = colon + 1;
                while (v < line.size() && line[v] == ' ') ++v;
                return line.substr(v);
            }
            pos = end;
        }
        return "";
    }
    bool HasHeader(const std::string& name) const {
        std::string lower = head;
        for (auto& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        std::string n = "\r\n" + name;
        for (auto& c : n) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        return lower.find(n + ":") != std::string::npos || lower.find(n + ";") != std::string::npos;
    }
};

struct HttpReply {
    int status = 200;
    std::string headers;  // extra header lines, each ending in "\r\n"
    std::shared_ptr<const std::string> body = std::make_shared<std::string>();
    bool contentLength = true;  // send Content-Length
    bool hold = false;          // wait for Release before replying
    bool silent = false;        // never reply (the connection stays open)
    bool close = false;         // close without replying
    int chunks = 1;             // body sent in this many parts ...
    int chunkDelayMs = 0;       // ... with this pause before each later part

    static HttpReply Text(const std::string& body, int status = 200) {
        HttpReply r;
        r.status = status;
        r.body = std::make_shared<std::string>(body);
        return r;
    }
};

class HttpServer {
public:
    using Handler = std::function<HttpReply(const HttpRequest&)>;

    explicit HttpServer(Handler handler) : handler_(std::move(handler)) {
        listen_ = ListenOnLoopback(64, port_);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }

    ~HttpServer() {
        {
            std::lock_guard<std::mutex> lk(mu_);
            stop_ = true;
            released_ = true;
        }
        cv_.notify_all();
        shutdown(listen_, SHUT_RDWR);
        acceptor_.join();
        {
            std::lock_guard<std::mutex> lk(mu_);
            for (int fd : conns_) shutdown(fd, SHUT_RDWR);
        }
        for (auto& t : workers_) t.join();
        close(listen_);
    }
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    uint16_t port() const { return port_; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    int accepts() const { return accepts_.load(); }

    std::vector<HttpRequest> requests() {
        std::lock_guard<std::mutex> lk(mu_);
        return requests_;
    }
    size_t RequestCount() {
        std::lock_guard<std::mutex> lk(mu_);
        return requests_.size();
    }
    // Lets every held reply go, now and later.
    void Release() {
        {
            std::lock_guard<std::mutex> lk(mu_);
            released_ = true;
        }
        cv_.notify_all();
    }
    // Lets one held reply go (the oldest waiting).
    void ReleaseOne() {
        {
            std::lock_guard<std::mutex> lk(mu_);
            ++releaseTokens_;
        }
        cv_.notify_all();
    }
    int Held() {
        std::lock_guard<std::mutex> lk(mu_);
        return held_;
    }

private:
    void AcceptLoop() {
        for (;;) {
            int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            std::lock_guard<std::mutex> lk(mu_);
            if (stop_) {
                if (fd >= 0) close(fd);
                return;
            }
            if (fd < 0) continue;
            ++accepts_;
            conns_.push_back(fd);
            workers_.emplace_back([this, fd] { Serve(fd); });
        }
    }

    static bool WriteAll(int fd, const char* p, size_t n) {
        while (n > 0) {
            ssize_t w = send(fd, p, n, MSG_NOSIGNAL);
            if (w <= 0) return false;
            p += w;
            n -= static_cast<size_t>(w);
        }
        return true;
    }

    void Serve(int fd) {
        std::string in;
        char buf[65536];
        bool open = true;
        while (open) {
            size_t end;
            while ((end = in.find("\r\n\r\n")) == std::string::npos) {
                ssize_t n = recv(fd, buf, sizeof(buf), 0);
                if (n <= 0) {
                    open = false;
                    break;
                }
                in.append(buf, static_cast<size_t>(n));
            }
            if (!open) break;
            HttpRequest req;
            req.head = in.substr(0, end);
            in.erase(0, end + 4);
            size_t sp1 = req.head.find(' ');
            size_t sp2 = req.head.find(' ', sp1 + 1);
            req.method = req.head.substr(0, sp1);
            req.path = req.head.substr(sp1 + 1, sp2 - sp1 - 1);
            size_t length = static_cast<size_t>(atoll(req.Header("Content-Length").c_str()));
            if (!req.Header("Expect").empty() && in.size() < length) {
                static const char kContinue[] = "HTTP/1.1 100 Continue\r\n\r\n";
                WriteAll(fd, kContinue, sizeof(kContinue) - 1);
            }
            while (in.size() < length) {
                ssize_t n = recv(fd, buf, sizeof(buf), 0);
                if (n <= 0) {
                    open = false;
                    break;
                }
                in.append(buf, static_cast<size_t>(n));
            }
            if (!open) break;
            req.body = in.substr(0, length);
            in.erase(0, length);
            {
                std::lock_guard<std::mutex> lk(mu_);
                requests_.push_back(req);
            }
            HttpReply reply = handler_(req);
            if (reply.close) break;
            if (reply.silent) {
                std::unique_lock<std::mutex> lk(mu_);
                cv_.wait(lk, [&] { return stop_; });
                break;
            }
            if (reply.hold) {
                std::unique_lock<std::mutex> lk(mu_);
                ++held_;
                cv_.wait(lk, [&] { return released_ || releaseTokens_ > 0; });
                if (!released_) --releaseTokens_;
                --held_;
                if (stop_) break;
            }
            std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " X\r\n" + reply.headers;
            if (reply.contentLength) head += "Content-Length: " + std::to_string(reply.body->size()) + "\r\n";
            head += "\r\n";
            if (!WriteAll(fd, head.data(), head.size())) break;
            const std::string& body = *reply.body;
            size_t part = reply.chunks > 1 ? (body.size() + reply.chunks - 1) / reply.chunks : body.size();
            bool ok = true;
            for (size_t off = 0; ok && off < body.size(); off += part) {
                if (off > 0 && reply.chunkDelayMs > 0) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(reply.chunkDelayMs));
                }
                ok = WriteAll(fd, body.data() + off, std::min(part, body.size() - off));
            }
            if (!ok || !reply.contentLength) break;
        }
        std::lock_guard<std::mutex> lk(mu_);
        for (size_t i = 0; i < conns_.size(); ++i) {
            if (conns_[i] == fd) {
                conns_.erase(conns_.begin() + static_cast<long>(i));
                break;
            }
        }
        close(fd);
    }

    Handler handler_;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<int> accepts_{0};
    std::thread acceptor_;
    std::mutex mu_;  // guards everything below
    std::condition_variable cv_;
    bool stop_ = false;
    bool released_ = false;
    int releaseTokens_ = 0;
    int held_ = 0;
    std::vector<std::thread> workers_;
    std::vector<int> conns_;
    std::vector<HttpRequest> requests_;
};

}  // namespace held
}  // namespace vitest
