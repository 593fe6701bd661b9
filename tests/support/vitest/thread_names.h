// Threads of this process by name (from /proc/self/task).
#pragma once

#include <dirent.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace vitest {

// Threads whose name is name; -1 when the task list cannot be read.
inline int CountThreadsNamed(const std::string& name) {
    int n = 0;
    DIR* d = opendir("/proc/self/task");
    if (!d) return -1;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream f(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string comm;
        std::getline(f, comm);
        if (comm == name) ++n;
    }
    closedir(d);
    return n;
}

// True once no thread is named name, polling for up to ms. A joined thread
// can stay listed for a moment: the kernel drops its task entry only after
// pthread_join has returned.
inline bool NoThreadNamed(const std::string& name, int ms = 2000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (CountThreadsNamed(name) != 0) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

}  // namespace vitest
