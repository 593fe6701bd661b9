// This program started again as a child, for the suites that kill a writer
// at a random instant. Everything the child needs is made before fork: the
// child of a threaded parent may only make async-signal-safe calls until it
// runs exec (a malloc or setenv there can wait forever on a lock another
// thread held at the fork).
//
// Threads: any thread.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

extern char** environ;

namespace vitest {

// Starts /proc/self/exe as name, its environment ours with vars set (in
// place of any of the same name), the write end of a new pipe at reportFd.
// The child's pid (-1 when it could not start) and, in *readFd, the pipe's
// read end (the caller closes it).
inline pid_t SpawnSelf(const char* name, int reportFd, const std::vector<std::pair<std::string, std::string>>& vars,
                       int* readFd) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const auto& v : vars) {
            replaced = replaced || (std::strncmp(*e, v.first.c_str(), v.first.size()) == 0 && (*e)[v.first.size()] == '=');
        }
        if (!replaced) env.emplace_back(*e);
    }
    for (const auto& v : vars) env.push_back(v.first + "=" + v.second);
    std::vector<char*> envp;
    for (std::string& s : env) envp.push_back(&s[0]);
    envp.push_back(nullptr);

    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // The copy at reportFd stays open across exec.
        if (fds[1] == reportFd ? fcntl(reportFd, F_SETFD, 0) : dup2(fds[1], reportFd) < 0) _exit(126);
        execle("/proc/self/exe", name, static_cast<char*>(nullptr), envp.data());
        _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return -1;
    }
    *readFd = fds[0];
    return pid;
}

}  // namespace vitest
