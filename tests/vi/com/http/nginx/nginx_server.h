// nginx from the system, started by a test on free loopback ports with a
// configuration in a temporary folder (pid, logs and temporary paths there
// too; one process in the foreground, as the current user). It serves the
// folder's "www" over plain HTTP, over TLS with a certificate for
// "localhost" and over TLS with one for "other.test" (both signed by the test
// CA); `locations` adds the plain server's own location blocks.
//
// Threads: one thread; the child is started before the test starts clients.
#pragma once

#include <fcntl.h>
#include <openssl/pem.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/vitest/loopback_listen.h"
#include "support/vitest/loopback_server.h"
#include "support/vitest/wait.h"

namespace vitest {

class NginxServer {
public:
    // The nginx program on PATH or in the usual system folders, else "".
    static std::string Find() {
        std::vector<std::string> dirs;
        if (const char* path = std::getenv("PATH")) {
            std::stringstream in(path);
            for (std::string d; std::getline(in, d, ':');)
                if (!d.empty()) dirs.push_back(d);
        }
        for (const char* d : {"/usr/sbin", "/usr/local/sbin", "/sbin"}) dirs.push_back(d);
        for (const std::string& d : dirs) {
            const std::string p = d + "/nginx";
            if (access(p.c_str(), X_OK) == 0) return p;
        }
        return "";
    }

    NginxServer() {
        char dir[] = "/tmp/vitest-nginxXXXXXX";
        if (mkdtemp(dir)) dir_ = dir;
        std::filesystem::create_directories(dir_ + "/www");
    }
    ~NginxServer() {
        Stop();
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    NginxServer(const NginxServer&) = delete;
    NginxServer& operator=(const NginxServer&) = delete;

    const std::string& Dir() const { return dir_; }
    std::string Www() const { return dir_ + "/www"; }

    // Writes the configuration and starts nginx; true once all three ports
    // take connections. `locations` may name the plain port as @PORT@.
    bool Start(const std::string& program, const TlsLeaf& localhost, const TlsLeaf& otherName,
               const std::string& locations) {
        WritePem(localhost, "localhost");
        WritePem(otherName, "other");
        // A port picked here may be taken before nginx binds it: try again.
        for (int attempt = 0; attempt < 5; ++attempt) {
            for (int& p : ports_) p = FreePort();
            WriteConfig(locations);
            if (Launch(program)) return true;
            Stop();
        }
        return false;
    }

    void Stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        // A server that does not end is killed (its exit is an event; the
        // bound only keeps a broken one from hanging the suite).
        if (!WaitFor([&] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 20000)) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        pid_ = -1;
    }

    int Port() const { return ports_[0]; }
    int TlsPort() const { return ports_[1]; }
    int WrongNamePort() const { return ports_[2]; }
    std::string Url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(Port()) + path; }

    // Lines of the plain and the "localhost" server's access log and of the
    // "other.test" one's: "<connection> <requests on it> <method> <uri>
    // <status> <Accept-Encoding> <Range>".
    std::vector<std::string> Log() const { return Lines(dir_ + "/access.log"); }
    std::vector<std::string> WrongNameLog() const { return Lines(dir_ + "/wrong_name.log"); }
    std::string ErrorLog() const { return Slurp(dir_ + "/error.log"); }

    static std::string Slurp(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    static int FreePort() {
        uint16_t port = 0;
        const int fd = ListenOnLoopback(1, port);
        close(fd);
        return port;
    }

    static std::vector<std::string> Lines(const std::string& path) {
        std::vector<std::string> out;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) out.push_back(line);
        return out;
    }

    void WritePem(const TlsLeaf& leaf, const std::string& name) {
        FILE* f = std::fopen((dir_ + "/" + name + ".crt").c_str(), "w");
        if (f) {
            PEM_write_X509(f, leaf.cert);
            std::fclose(f);
        }
        f = std::fopen((dir_ + "/" + name + ".key").c_str(), "w");
        if (f) {
            PEM_write_PrivateKey(f, leaf.key, nullptr, nullptr, 0, nullptr, nullptr);
            std::fclose(f);
        }
    }

    void WriteConfig(std::string locations) const {
        const std::string port = std::to_string(Port());
        for (size_t at; (at = locations.find("@PORT@")) != std::string::npos;) locations.replace(at, 6, port);
        const std::string& d = dir_;
        std::ofstream conf(d + "/nginx.conf");
        conf << "daemon off;\nmaster_process off;\nworker_processes 1;\n"
             << "pid " << d << "/nginx.pid;\nlock_file " << d << "/nginx.lock;\n"
             << "error_log " << d << "/error.log warn;\n"
             << "events { worker_connections 256; }\n"
             << "http {\n"
             << "  log_format conn '$connection $connection_requests $request_method $uri $status "
                "\"$http_accept_encoding\" \"$http_range\"';\n"
             << "  access_log " << d << "/access.log conn;\n";
        for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
            conf << "  " << temp << "_temp_path " << d << "/" << temp << ";\n";
        conf << "  types { text/plain txt; application/octet-stream bin; text/html html; }\n"
             << "  default_type application/octet-stream;\n"
             << "  keepalive_requests 10000;\n"
             << "  server {\n    listen 127.0.0.1:" << port << ";\n    root " << d << "/www;\n"
             << locations << "  }\n"
             << "  server {\n    listen 127.0.0.1:" << TlsPort() << " ssl;\n    server_name localhost;\n"
             << "    ssl_certificate " << d << "/localhost.crt;\n    ssl_certificate_key " << d << "/localhost.key;\n"
             << "    root " << d << "/www;\n  }\n"
             << "  server {\n    listen 127.0.0.1:" << WrongNamePort() << " ssl;\n"
             << "    access_log " << d << "/wrong_name.log conn;\n"
             << "    ssl_certificate " << d << "/other.crt;\n    ssl_certificate_key " << d << "/other.key;\n"
             << "    root " << d << "/www;\n  }\n"
             << "}\n";
    }

    static bool Accepts(int port) {
        const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(port));
        const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) == 0;
        close(s);
        return ok;
    }

    // Starts the child; true once every port accepts, false when it ended first.
    bool Launch(const std::string& program) {
        // Everything the child needs is made before fork: it may only make
        // async-signal-safe calls until exec.
        const std::string prefix = dir_ + "/", conf = dir_ + "/nginx.conf", early = dir_ + "/error.log";
        std::vector<std::string> args = {program, "-p", prefix, "-c", conf, "-e", early};
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(&a[0]);
        argv.push_back(nullptr);
        const int devnull = open("/dev/null", O_RDWR | O_CLOEXEC);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(devnull, 0);
            dup2(devnull, 1);
            dup2(devnull, 2);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(devnull);
        if (pid_ < 0) return false;
        bool ended = false;
        const bool up = WaitFor(
            [&] {
                if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                    ended = true;
                    pid_ = -1;
                    return true;
                }
                return Accepts(Port()) && Accepts(TlsPort()) && Accepts(WrongNamePort());
            },
            30000);
        return up && !ended;
    }

    std::string dir_;
    int ports_[3] = {0, 0, 0};
    pid_t pid_ = -1;
};

}  // namespace vitest
