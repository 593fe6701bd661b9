// The process's own memory figures from /proc/self, for benchmarks that
// report the peak resident set of what they run.
//
// Threads: any thread.
#pragma once

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace vitest {

// The value (KiB) of a /proc/self/status line such as "VmHWM:"; 0 when absent.
inline long ReadStatusKb(const char* key) {
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.compare(0, std::strlen(key), key) == 0) return std::atol(line.c_str() + std::strlen(key));
    return 0;
}

// Resets the peak resident set; the resident set now (KiB).
inline long ResetPeak() {
    std::ofstream("/proc/self/clear_refs") << "5";
    return ReadStatusKb("VmRSS:");
}

}  // namespace vitest
