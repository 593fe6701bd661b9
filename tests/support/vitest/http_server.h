// A scriptable HTTP/1.1 server on 127.0.0.1 for client tests and benchmarks:
// each request path has a handler that returns the reply bytes and how to
// send them (after a delay, then close, or never). Plain or TLS (certificates
// from TestPki); records every request (head and body) and the SNI sent.
//
// Threads: one thread per connection; Route before the first request, the
// accessors from any thread.
#pragma once

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <zlib.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include "support/vitest/loopback_server.h"

namespace vitest {

struct HttpRequest {
    std::string method;
    std::string target;  // path and query
    std::string head;    // the raw head, up to the empty line
    std::map<std::string, std::string> headers;  // names lower-cased
    std::string body;
    int connection = 0;  // accept number of the connection it came on

    std::string Header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
    // "Range: bytes=a-b": true with the two numbers (b -1 when open).
    bool Range(long long& a, long long& b) const {
        std::string r = Header("range");
        if (r.compare(0, 6, "bytes=") != 0) return false;
        a = std::atoll(r.c_str() + 6);
        size_t dash = r.find('-');
        b = dash == std::string::npos || dash + 1 >= r.size() ? -1 : std::atoll(r.c_str() + dash + 1);
        return true;
    }
};

struct HttpReply {
    std::string head;                         // written first (status line and headers, or anything)
    std::shared_ptr<const std::string> body;  // written after head (may be null)
    size_t bodyFrom = 0, bodyLen = std::string::npos;
    int delayMs = 0;      // before writing
    bool close = false;   // close the connection after writing
    bool silent = false;  // write nothing and hold the connection
};

using HttpHandler = std::function<HttpReply(const HttpRequest&)>;

// A reply with Content-Length (unless chunked) and extra header lines ("Name: v\r\n").
inline HttpReply MakeReply(int status, std::string body, const std::string& extra = "", bool chunked = false) {
    HttpReply r;
    r.head = "HTTP/1.1 " + std::to_string(status) + " X\r\n" + extra;
    if (chunked) {
        r.head += "Transfer-Encoding: chunked\r\n\r\n";
        std::string framed;
        for (size_t at = 0; at < body.size(); at += 7000) {
            size_t n = std::min<size_t>(7000, body.size() - at);
            char line[32];
            snprintf(line, sizeof(line), "%zx\r\n", n);
            framed += line;
            framed.append(body, at, n);
            framed += "\r\n";
        }
        framed += "0\r\n\r\n";
        r.body = std::make_shared<std::string>(std::move(framed));
    } else {
        r.head += "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n";
        r.body = std::make_shared<std::string>(std::move(body));
    }
    return r;
}

// gzip (RFC 1952) of data with zlib.
inline std::string GzipOf(const std::string& data) {
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, data.size()) + 64, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Deterministic bytes for bodies.
inline std::string PatternBytes(size_t n, unsigned seed = 1) {
    std::string s(n, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (size_t i = 0; i < n; ++i) {
        x = x * 1103515245u + 12345u;
        s[i] = static_cast<char>(x >> 24);
    }
    return s;
}

// A ranged reply of whole for the request: 206 with Content-Range for the
// asked bytes, 200 with everything without a Range header.
inline HttpReply RangeReply(const HttpRequest& q, std::shared_ptr<const std::string> whole, const std::string& extra = "") {
    long long a, b;
    HttpReply r;
    r.body = whole;
    if (!q.Range(a, b)) {
        r.head = "HTTP/1.1 200 OK\r\n" + extra + "Content-Length: " + std::to_string(whole->size()) + "\r\n\r\n";
        return r;
    }
    long long size = static_cast<long long>(whole->size());
    if (b < 0 || b >= size) b = size - 1;
    r.bodyFrom = static_cast<size_t>(a);
    r.bodyLen = static_cast<size_t>(b - a + 1);
    r.head = "HTTP/1.1 206 Partial\r\n" + extra + "Content-Range: bytes " + std::to_string(a) + "-" + std::to_string(b) +
             "/" + std::to_string(size) + "\r\nContent-Length: " + std::to_string(b - a + 1) + "\r\n\r\n";
    return r;
}

class HttpServer {
public:
    explicit HttpServer(const TlsLeaf* tls = nullptr) {
        if (tls) {
            ctx_ = SSL_CTX_new(TLS_server_method());
            SSL_CTX_use_certificate(ctx_, tls->cert);
            SSL_CTX_use_PrivateKey(ctx_, tls->key);
            SSL_CTX_set_tlsext_servername_callback(ctx_, &HttpServer::OnServerName);
            SSL_CTX_set_tlsext_servername_arg(ctx_, this);
        }
        listen_ = ListenOnLoopback(32, port_);
        acceptor_ = std::thread([this] { AcceptLoop(); });
    }
    ~HttpServer() {
        stop_ = true;
        shutdown(listen_, SHUT_RDWR);
        acceptor_.join();
        {
            std::lock_guard<std::mutex> lk(mu_);
            for (int fd : conns_) shutdown(fd, SHUT_RDWR);
        }
        work_.notify_all();
        for (auto& t : workers_) t.join();
        for (auto& c : ready_) close(c.first);
        close(listen_);
        if (ctx_) SSL_CTX_free(ctx_);
    }
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    // Handler of a path (the target before "?").
    void Route(const std::string& path, HttpHandler h) {
        std::lock_guard<std::mutex> lk(mu_);
        routes_[path] = std::move(h);
    }
    uint16_t port() const { return port_; }
    std::string Url(const std::string& path, const char* host = "127.0.0.1") const {
        return std::string(ctx_ ? "https://" : "http://") + host + ":" + std::to_string(port_) + path;
    }
    int accepts() const { return accepts_.load(); }
    std::vector<HttpRequest> requests() {
        std::lock_guard<std::mutex> lk(mu_);
        return requests_;
    }
    std::string sni() {
        std::lock_guard<std::mutex> lk(mu_);
        return sni_;
    }

private:
    static int OnServerName(SSL* ssl, int*, void* arg) {
        auto* self = static_cast<HttpServer*>(arg);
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
            // A reply's head and body go out as two writes: without this the
            // body waits for the client's delayed ack of the head.
            const int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            int n = ++accepts_;
            std::lock_guard<std::mutex> lk(mu_);
            conns_.push_back(fd);
            // A worker whose connection ended serves the next one: a long run
            // of short connections neither piles up threads nor pays for a
            // new thread each time.
            if (idle_ > 0) {
                --idle_;
                ready_.emplace_back(fd, n);
                work_.notify_one();
            } else {
                workers_.emplace_back([this, fd, n] { Work(fd, n); });
            }
        }
    }

    // Waits up to ms for the peer or the server to end; false when it ended.
    bool Hold(int fd, int ms) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!stop_ && std::chrono::steady_clock::now() < end) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10) > 0) {
                char c;
                if (recv(fd, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0) return false;
                if (p.revents & (POLLHUP | POLLERR)) return false;
            }
        }
        return !stop_;
    }

    // Serves connections until the server stops.
    void Work(int fd, int connNo) {
        for (;;) {
            Serve(fd, connNo);
            std::unique_lock<std::mutex> lk(mu_);
            ++idle_;
            work_.wait(lk, [this] { return stop_ || !ready_.empty(); });
            if (ready_.empty()) return;  // stopping
            fd = ready_.front().first;
            connNo = ready_.front().second;
            ready_.pop_front();
        }
    }

    void Serve(int fd, int connNo) {
        SSL* ssl = nullptr;
        if (ctx_) {
            ssl = SSL_new(ctx_);
            SSL_set_fd(ssl, fd);
            if (SSL_accept(ssl) != 1) {
                SSL_free(ssl);
                Finish(fd);
                return;
            }
        }
        auto rd = [&](char* b, int n) -> int {
            if (ssl) return SSL_read(ssl, b, n);
            return static_cast<int>(recv(fd, b, static_cast<size_t>(n), 0));
        };
        auto wr = [&](const char* b, size_t n) -> bool {
            while (n > 0) {
                int chunk = static_cast<int>(std::min<size_t>(n, 1 << 20));
                int w = ssl ? SSL_write(ssl, b, chunk)
                            : static_cast<int>(send(fd, b, static_cast<size_t>(chunk), MSG_NOSIGNAL));
                if (w <= 0) return false;
                b += w;
                n -= static_cast<size_t>(w);
            }
            return true;
        };
        std::string pending;
        char buf[16384];
        bool open = true;
        while (open && !stop_) {
            size_t end;
            while ((end = pending.find("\r\n\r\n")) == std::string::npos) {
                int n = rd(buf, sizeof(buf));
                if (n <= 0) {
                    open = false;
                    break;
                }
                pending.append(buf, static_cast<size_t>(n));
            }
            if (!open) break;
            HttpRequest q;
            q.connection = connNo;
            q.head = pending.substr(0, end + 4);
            pending.erase(0, end + 4);
            Parse(q);
            size_t want = static_cast<size_t>(std::atoll(q.Header("content-length").c_str()));
            while (pending.size() < want) {
                int n = rd(buf, sizeof(buf));
                if (n <= 0) {
                    open = false;
                    break;
                }
                pending.append(buf, static_cast<size_t>(n));
            }
            if (!open) break;
            q.body = pending.substr(0, want);
            pending.erase(0, want);
            HttpHandler h;
            {
                std::lock_guard<std::mutex> lk(mu_);
                requests_.push_back(q);
                std::string path = q.target.substr(0, q.target.find('?'));
                auto it = routes_.find(path);
                if (it != routes_.end()) h = it->second;
            }
            HttpReply r = h ? h(q) : MakeReply(404, "");
            if (r.silent) {
                Hold(fd, 1 << 30);
                break;
            }
            if (r.delayMs > 0 && !Hold(fd, r.delayMs)) break;
            if (!wr(r.head.data(), r.head.size())) break;
            if (r.body) {
                size_t from = std::min(r.bodyFrom, r.body->size());
                size_t n = std::min(r.bodyLen, r.body->size() - from);
                if (!wr(r.body->data() + from, n)) break;
            }
            if (r.close) break;
        }
        if (ssl) {
            SSL_shutdown(ssl);
            SSL_free(ssl);
        }
        Finish(fd);
    }

    static void Parse(HttpRequest& q) {
        size_t lineEnd = q.head.find("\r\n");
        std::string first = q.head.substr(0, lineEnd);
        size_t sp1 = first.find(' '), sp2 = first.rfind(' ');
        q.method = first.substr(0, sp1);
        if (sp1 != std::string::npos && sp2 > sp1) q.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        size_t at = lineEnd + 2;
        while (at < q.head.size()) {
            size_t e = q.head.find("\r\n", at);
            if (e == std::string::npos || e == at) break;
            std::string line = q.head.substr(at, e - at);
            size_t colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (char& c : name) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
                size_t v = line.find_first_not_of(' ', colon + 1);
                q.headers[name] = v == std::string::npos ? "" : line.substr(v);
            }
            at = e + 2;
        }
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
    }

    SSL_CTX* ctx_ = nullptr;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepts_{0};
    std::thread acceptor_;
    std::mutex mu_;  // guards everything below
    std::vector<std::thread> workers_;
    std::deque<std::pair<int, int>> ready_;  // accepted (fd, number), each promised to an idle worker
    int idle_ = 0;                           // workers waiting with no connection promised
    std::condition_variable work_;
    std::vector<int> conns_;
    std::map<std::string, HttpHandler> routes_;
    std::vector<HttpRequest> requests_;
    std::string sni_;
};

}  // namespace vitest
