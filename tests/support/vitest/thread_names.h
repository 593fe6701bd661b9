// Threads of this process by name (from /proc/self/task).
#pragma once

#include <dirent.h>

#include <fstream>
#include <string>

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

}  // namespace vitest
