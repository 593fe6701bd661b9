// Child processes of the exit suites: the exit harness, or this program again
// running one child-only test (VI_EXIT_CHILD set), its output and end read
// back.
#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "vi/vos/VStartupDefaults.h"

extern char** environ;

namespace exittest {

struct ChildEnd {
    bool exited = false;  // ended by exit, not by a signal
    int code = -1;        // its exit code
    std::string out;      // stdout and stderr together
    std::vector<std::string> lines;

    // The lines that begin with prefix + " ", without it.
    std::vector<std::string> Tagged(const std::string& prefix) const {
        std::vector<std::string> found;
        for (const std::string& l : lines)
            if (l.compare(0, prefix.size() + 1, prefix + " ") == 0) found.push_back(l.substr(prefix.size() + 1));
        return found;
    }
};

// Runs argv[0] with argv and our environment, extra ("NAME=value") in place
// of any variable of the same name.
inline ChildEnd RunChild(const std::vector<std::string>& argv, const std::vector<std::string>& extra = {}) {
    ChildEnd end;
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        bool replaced = false;
        for (const std::string& x : extra) {
            const size_t eq = x.find('=');
            replaced = replaced || std::strncmp(*e, x.c_str(), eq + 1) == 0;
        }
        if (!replaced) env.emplace_back(*e);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    std::vector<char*> envp, args;
    for (std::string& s : env) envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::vector<std::string> copy = argv;
    for (std::string& s : copy) args.push_back(&s[0]);
    args.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0) return end;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc != 0) {
        close(fds[0]);
        return end;
    }
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) end.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    end.exited = WIFEXITED(status);
    end.code = end.exited ? WEXITSTATUS(status) : -WTERMSIG(status);
    size_t start = 0;
    while (start < end.out.size()) {
        size_t stop = end.out.find('\n', start);
        if (stop == std::string::npos) stop = end.out.size();
        end.lines.push_back(end.out.substr(start, stop - start));
        start = stop + 1;
    }
    return end;
}

// True in a child started by RunTestInChild.
inline bool InChild() { return std::getenv("VI_EXIT_CHILD") != nullptr; }

// This program again, running only the test suite.name in a fresh process
// (which writes no report of its own: the parent's covers it).
inline ChildEnd RunTestInChild(const std::string& test) {
    return RunChild({"/proc/self/exe", "--gtest_filter=" + test}, {"VI_EXIT_CHILD=1", "GTEST_OUTPUT="});
}

// A clean end of a child: exit 0, no sanitizer report, and no built-in key
// in anything it wrote.
inline void ExpectCleanEnd(const ChildEnd& end) {
    for (int k = 0; k < _tavmo_vi::VSK_COUNT; ++k) {
        const std::string key = _tavmo_vi::CVStartupDefaults::GetKey(static_cast<_tavmo_vi::VStartupKey>(k));
        if (key.size() >= 8) {
            EXPECT_EQ(end.out.find(key), std::string::npos) << "key " << k << " in the output";
        }
    }
    EXPECT_TRUE(end.exited) << end.out;
    EXPECT_EQ(end.code, 0) << end.out;
    EXPECT_EQ(end.out.find("Sanitizer"), std::string::npos) << end.out;
    EXPECT_EQ(end.out.find("runtime error"), std::string::npos) << end.out;
}

// Runs the child-only test in a fresh process and expects it to pass and
// the process to end cleanly; its end for further checks.
inline ChildEnd ExpectPassesInChild(const std::string& test) {
    SCOPED_TRACE(test);
    ChildEnd end = RunTestInChild(test);
    ExpectCleanEnd(end);
    EXPECT_NE(end.out.find("[  PASSED  ] 1 test"), std::string::npos) << end.out;
    return end;
}

}  // namespace exittest

// Skips a test meant for a child process when it runs in the parent.
#define EXIT_CHILD_ONLY() \
    if (!::exittest::InChild()) GTEST_SKIP() << "runs in a process of its own"
