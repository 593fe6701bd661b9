// The local data service (tools/dataservice/dataservice.py) as a child
// process on 127.0.0.1, for the suites and benchmarks of the online stores.
//
// Threads: the creating thread.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/vitest/command.h"

namespace vitest {

// Runs args (python3, a script and its options) as a child that ends with its
// parent, even one that exits without destructors; port = the first number
// it prints (0 when none). errPath: the file its standard error goes to
// ("": ours).
inline void StartServiceChild(std::vector<std::string> args, const std::string& errPath, pid_t& pid, int& port) {
    pid = -1;
    port = 0;
    // Made before fork: the child of a threaded parent may not allocate.
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    const int err = errPath.empty() ? -1 : open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        if (err >= 0) close(err);
        return;
    }
    pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(fds[1], 1);
        if (err >= 0) dup2(err, 2);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    if (err >= 0) close(err);
    close(fds[1]);
    if (FILE* in = fdopen(fds[0], "r")) {
        if (std::fscanf(in, "%d", &port) != 1) port = 0;
        std::fclose(in);
    }
}

// Stops a child of StartServiceChild (SIGTERM) and waits for it.
inline void StopServiceChild(pid_t pid) {
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

// dataservice.py serving a unit directory; stopped (SIGTERM to its pid) at
// the end, or when the creating thread's process ends.
class DataService {
public:
    // source: the source tree (VI_SOURCE_DIR by default).
    DataService(const std::string& units, const std::vector<std::string>& options = {},
                std::string source = std::getenv("VI_SOURCE_DIR") ? std::getenv("VI_SOURCE_DIR") : "") {
        std::string script = source + "/tools/dataservice/dataservice.py";
        std::vector<std::string> args = {"python3", script, "--units", units, "--log", units + "/service.log"};
        args.insert(args.end(), options.begin(), options.end());
        StartServiceChild(args, "", m_pid, m_port);
    }
    ~DataService() { StopServiceChild(m_pid); }
    DataService(const DataService&) = delete;
    DataService& operator=(const DataService&) = delete;

    int Port() const { return m_port; }
    std::string Host() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // Run-time switches of the service ("reset=1&chunk=256&mark=a"...);
    // true once it has taken them.
    bool Switch(const std::string& query) const {
        if (query.find('\'') != std::string::npos) return false;
        return CommandOutput("curl -s --max-time 30 '" + Host() + "/ctl?" + query + "'") == "ok";
    }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace vitest
