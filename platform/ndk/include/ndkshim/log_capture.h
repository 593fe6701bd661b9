// Test access to what went through __android_log_*: every line is kept in a
// bounded in-process ring (the oldest lines are dropped first) as well as
// written to stderr. VI_NDK_LOG_LEVEL (a priority number or one of the
// letters V D I W E F) sets the lowest priority written to stderr; the ring
// keeps every priority.
//
// Threads: any thread.
#pragma once

#include <string>
#include <vector>

namespace ndkshim {

struct LogLine {
    int priority;
    std::string tag;
    std::string text;
};

// Lines logged since the last TakeLogLines/ClearLogLines, oldest first; the
// ring is empty afterwards.
std::vector<LogLine> TakeLogLines();
void ClearLogLines();
// Copies of the kept lines, leaving the ring as it is.
std::vector<LogLine> PeekLogLines();

}  // namespace ndkshim
