#include "vi/vos/VLog.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>

namespace _tavmo_vi {

namespace {

constexpr size_t kRingSize = 2048;

std::mutex& RingGuard() {
    static std::mutex m;
    return m;
}

std::deque<CVLogRecord>& Ring() {
    static std::deque<CVLogRecord> ring;
    return ring;
}

int StderrLevel() {
    static const int level = [] {
        const char* v = std::getenv("VI_LOG_LEVEL");
        return v && *v ? std::atoi(v) : 3;
    }();
    return level;
}

struct LastError {
    std::string message;
    std::string module;
    std::string path;
    int line = 0;
};

LastError& Last() {
    thread_local LastError last;
    return last;
}

}  // namespace

char CVLog::PriorityLetter(int prio) {
    static const char letters[] = "VDIWEF";
    return prio >= 2 && prio <= 7 ? letters[prio - 2] : '?';
}

void CVLog::Write(int prio, const char* tag, const char* text) {
    if (!text) text = "";
    CVLogCapture::Append(prio, tag, text);
    if (prio >= StderrLevel()) {
        std::fprintf(stderr, "%c/%s: %s\n", PriorityLetter(prio), tag && *tag ? tag : "VLog", text);
    }
}

void CVLog::LogV(int prio, const char* tag, const char* fmt, va_list ap) {
    if (!fmt) return;
    char small[512];
    va_list copy;
    va_copy(copy, ap);
    int n = std::vsnprintf(small, sizeof(small), fmt, copy);
    va_end(copy);
    if (n < 0) return;
    if (static_cast<size_t>(n) < sizeof(small)) {
        Write(prio, tag, small);
        return;
    }
    std::string big(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(&big[0], big.size(), fmt, ap);
    big.resize(static_cast<size_t>(n));
    Write(prio, tag, big.c_str());
}

void CVLog::Log(int prio, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    LogV(prio, nullptr, fmt, ap);
    va_end(ap);
}

void CVLog::LogTag(int prio, const char* tag, const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    LogV(prio, tag, fmt, ap);
    va_end(ap);
}

void VCallerBug(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    CVLog::LogV(kLogError, nullptr, fmt, ap);
    va_end(ap);
#ifndef NDEBUG
    std::abort();
#endif
}

void CVLogCapture::Append(int prio, const char* tag, const char* text) {
    std::lock_guard<std::mutex> lk(RingGuard());
    auto& ring = Ring();
    if (ring.size() >= kRingSize) ring.pop_front();
    ring.push_back(CVLogRecord{prio, tag ? tag : "", text ? text : ""});
}

std::vector<CVLogRecord> CVLogCapture::Records() {
    std::lock_guard<std::mutex> lk(RingGuard());
    return std::vector<CVLogRecord>(Ring().begin(), Ring().end());
}

bool CVLogCapture::Contains(const char* needle, const char* tag) {
    std::lock_guard<std::mutex> lk(RingGuard());
    for (const CVLogRecord& r : Ring()) {
        if (tag && r.tag != tag) continue;
        if (!needle || r.text.find(needle) != std::string::npos) return true;
    }
    return false;
}

void CVLogCapture::Clear() {
    std::lock_guard<std::mutex> lk(RingGuard());
    Ring().clear();
}

// ---------------------------------------------------------------- CVException

int CVException::Init() {
    ClearLastError();
    return 1;
}

void CVException::Cleanup() { ClearLastError(); }

void CVException::SetLastError(const char* message, const char* module, const char* path, int line) {
    LastError& e = Last();
    e.message = message ? message : "";
    e.module = module ? module : "";
    e.path = path ? path : "";
    e.line = line;
    CVLog::LogTag(kLogError, "CVException", "%s (%s, %s:%d)", e.message.c_str(), e.module.c_str(), e.path.c_str(),
                  line);
}

const char* CVException::GetLastError() { return Last().message.c_str(); }
const char* CVException::GetLastErrorModule() { return Last().module.c_str(); }
const char* CVException::GetLastErrorPath() { return Last().path.c_str(); }
int CVException::GetLastErrorLine() { return Last().line; }

void CVException::ClearLastError() {
    LastError& e = Last();
    e.message.clear();
    e.module.clear();
    e.path.clear();
    e.line = 0;
}

}  // namespace _tavmo_vi
