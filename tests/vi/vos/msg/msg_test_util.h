// Helpers of the message-bus, start-up and timer suites.
#pragma once

#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/vitest/journal.h"
#include "support/vitest/wait.h"

namespace msgtest {

// Threads of this process whose name is name.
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

using vitest::WaitFor;

// One delivered message.
struct Seen {
    std::string who;
    unsigned int id;
    unsigned int arg1;
    int arg2;
    void* data;
    std::thread::id thread;
};

using Journal = vitest::Journal<Seen>;
using vitest::Who;

}  // namespace msgtest
