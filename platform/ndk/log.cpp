// __android_log_* over stderr and an in-process ring that tests can read.
#include "android/log.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "ndkshim/log_capture.h"

namespace {

constexpr size_t kRingCapacity = 4096;

struct LogRing {
    std::mutex mutex;
    std::deque<ndkshim::LogLine> lines;
};

LogRing& Ring() {
    static LogRing* ring = new LogRing;  // outlives every static destructor
    return *ring;
}

char PriorityLetter(int prio) {
    static const char kLetters[] = "??VDIWEFS";
    return prio >= 0 && prio <= ANDROID_LOG_SILENT ? kLetters[prio] : '?';
}

int ParseLevel(const char* text) {
    if (!text || !*text) return ANDROID_LOG_VERBOSE;
    if (text[0] >= '0' && text[0] <= '9') return atoi(text);
    switch (text[0]) {
        case 'V':
        case 'v':
            return ANDROID_LOG_VERBOSE;
        case 'D':
        case 'd':
            return ANDROID_LOG_DEBUG;
        case 'I':
        case 'i':
            return ANDROID_LOG_INFO;
        case 'W':
        case 'w':
            return ANDROID_LOG_WARN;
        case 'E':
        case 'e':
            return ANDROID_LOG_ERROR;
        case 'F':
        case 'f':
            return ANDROID_LOG_FATAL;
        case 'S':
        case 's':
            return ANDROID_LOG_SILENT;
        default:
            return ANDROID_LOG_VERBOSE;
    }
}

int EchoLevel() {
    static const int level = ParseLevel(getenv("VI_NDK_LOG_LEVEL"));
    return level;
}

int Emit(int prio, const char* tag, const char* text) {
    if (!tag) tag = "";
    if (!text) text = "";
    {
        LogRing& ring = Ring();
        std::lock_guard<std::mutex> lock(ring.mutex);
        if (ring.lines.size() >= kRingCapacity) ring.lines.pop_front();
        ring.lines.push_back(ndkshim::LogLine{prio, tag, text});
    }
    if (prio >= EchoLevel() && prio < ANDROID_LOG_SILENT) {
        std::string line;
        line.reserve(strlen(tag) + strlen(text) + 5);
        line += PriorityLetter(prio);
        line += '/';
        line += tag;
        line += ": ";
        line += text;
        if (line.empty() || line.back() != '\n') line += '\n';
        // One write per line so that lines of different threads do not mix.
        ssize_t ignored = write(STDERR_FILENO, line.data(), line.size());
        (void)ignored;
    }
    return static_cast<int>(strlen(text));
}

}  // namespace

extern "C" int __android_log_write(int prio, const char* tag, const char* text) { return Emit(prio, tag, text); }

extern "C" int __android_log_vprint(int prio, const char* tag, const char* fmt, va_list ap) {
    if (!fmt) return Emit(prio, tag, "");
    char stackBuf[1024];
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(stackBuf, sizeof stackBuf, fmt, copy);
    va_end(copy);
    if (n < 0) return -1;
    if (static_cast<size_t>(n) < sizeof stackBuf) return Emit(prio, tag, stackBuf);
    std::vector<char> big(static_cast<size_t>(n) + 1);
    vsnprintf(big.data(), big.size(), fmt, ap);
    return Emit(prio, tag, big.data());
}

extern "C" int __android_log_print(int prio, const char* tag, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int n = __android_log_vprint(prio, tag, fmt, ap);
    va_end(ap);
    return n;
}

namespace ndkshim {

std::vector<LogLine> TakeLogLines() {
    LogRing& ring = Ring();
    std::lock_guard<std::mutex> lock(ring.mutex);
    std::vector<LogLine> out(ring.lines.begin(), ring.lines.end());
    ring.lines.clear();
    return out;
}

void ClearLogLines() {
    LogRing& ring = Ring();
    std::lock_guard<std::mutex> lock(ring.mutex);
    ring.lines.clear();
}

std::vector<LogLine> PeekLogLines() {
    LogRing& ring = Ring();
    std::lock_guard<std::mutex> lock(ring.mutex);
    return std::vector<LogLine>(ring.lines.begin(), ring.lines.end());
}

}  // namespace ndkshim
