// Output of a shell command, for tests that hold our results to a tool or a
// reference script (md5sum, base64, python3).
//
// Threads: any thread.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace vitest {

// Everything the command writes to stdout; empty when it cannot start.
inline std::string CommandOutput(const std::string& cmd) {
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
    return out;
}

// The output split into lines (without their line ends).
inline std::vector<std::string> CommandLines(const std::string& cmd) {
    std::vector<std::string> lines;
    std::string out = CommandOutput(cmd);
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The output without trailing white space (one-line answers of tools).
inline std::string CommandAnswer(const std::string& cmd) {
    std::string out = CommandOutput(cmd);
    while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
    return out;
}

}  // namespace vitest
