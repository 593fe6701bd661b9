// The local data service (tools/dataservice/dataservice.py) as a child
// process on 127.0.0.1, for the suites and benchmarks of the online stores.
//
// Threads: the creating thread.
#pragma once

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace vitest {

// dataservice.py serving a unit directory; stopped (SIGTERM to its pid) at
// the end, or when the creating thread's process ends.
class DataService {
public:
    // source: the source tree (VI_SOURCE_DIR by default).
    DataService(const std::string& units, const std::vector<std::string>& options = {},
                std::string source = std::getenv("VI_SOURCE_DIR") ? std::getenv("VI_SOURCE_DIR") : "") {
        int fds[2];
        if (pipe(fds) != 0) return;
        std::string script = source + "/tools/dataservice/dataservice.py";
        std::vector<std::string> args = {"python3", script, "--units", units, "--log", units + "/service.log"};
        args.insert(args.end(), options.begin(), options.end());
        m_pid = fork();
        if (m_pid == 0) {
            // Ends with its parent, even one that exits without destructors.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(fds[1], 1);
            close(fds[0]);
            close(fds[1]);
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            execvp("python3", argv.data());
            _exit(127);
        }
        close(fds[1]);
        FILE* in = fdopen(fds[0], "r");
        if (in) {
            if (std::fscanf(in, "%d", &m_port) != 1) m_port = 0;
            std::fclose(in);
        }
    }
    ~DataService() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    DataService(const DataService&) = delete;
    DataService& operator=(const DataService&) = delete;

    int Port() const { return m_port; }
    std::string Host() const { return "http://127.0.0.1:" + std::to_string(m_port); }

private:
    pid_t m_pid = -1;
    int m_port = 0;
};

}  // namespace vitest
