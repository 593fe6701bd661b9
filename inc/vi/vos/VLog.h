// CVLog (the platform log), CVException (last-error records) and the capture
// ring that tests read.
//
// Lines go to stderr as "<letter>/<tag>: <text>" (letters V D I W E F for the
// Android priorities 2 to 7) when the priority reaches the level of the
// environment variable VI_LOG_LEVEL (a number, default 3), and always into the
// capture ring (the last 2048 records).
//
// Threads: any thread.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

namespace _tavmo_vi {

class CVString;

// Priorities of CVLog lines: the Android log priorities.
enum VLogPriority : int {
    kLogVerbose = 2,
    kLogDebug = 3,
    kLogInfo = 4,
    kLogWarn = 5,
    kLogError = 6,
    kLogFatal = 7,
};

class CVLog {
public:
    // printf text, no tag.
    static void Log(int prio, const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // The text verbatim ('%' is not expanded).
    static void Log(int prio, const CVString& text);
    static void LogTag(int prio, const char* tag, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
    static void LogV(int prio, const char* tag, const char* fmt, va_list ap);
    // One finished line, to stderr and the capture ring.
    static void Write(int prio, const char* tag, const char* text);
    // Letter of an Android priority ('?' outside 2-7).
    static char PriorityLetter(int prio);
};

// A caller broke an API contract (waited for itself, called a "lock held"
// helper without the lock, ...): the line is logged at kLogError, then debug
// builds abort; release builds return, and the caller skips the call.
// Runtime failures (no memory, a thread that did not start) are not caller
// bugs: they give a result code and a log line.
void VCallerBug(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Debug builds check a "lock held" contract with it.
#ifndef NDEBUG
#define V_ASSERT_LOCK_HELD(mutex) \
    ((mutex).IsLockedByCurrentThread() ? (void)0 : ::_tavmo_vi::VCallerBug("%s:%d: lock not held", __FILE__, __LINE__))
#else
#define V_ASSERT_LOCK_HELD(mutex) ((void)0)
#endif

class CVException {
public:
    static int Init();
    static void Cleanup();
    // Records the error for the calling thread (and logs it).
    static void SetLastError(const char* message, const char* module, const char* path, int line);
    // Message of the calling thread's last record; "" when none.
    static const char* GetLastError();
    static const char* GetLastErrorModule();
    static const char* GetLastErrorPath();
    static int GetLastErrorLine();
    static void ClearLastError();
};

struct CVLogRecord {
    int prio;
    std::string tag;
    std::string text;
};

// Capture ring shared by CVLog, CVException and the Android log stand-in.
class CVLogCapture {
public:
    static void Append(int prio, const char* tag, const char* text);
    static std::vector<CVLogRecord> Records();
    // Whether any record's text contains needle (and its tag equals tag, when given).
    static bool Contains(const char* needle, const char* tag = nullptr);
    static void Clear();
};

}  // namespace _tavmo_vi

using _tavmo_vi::CVException;
using _tavmo_vi::CVLog;
using _tavmo_vi::CVLogCapture;
using _tavmo_vi::CVLogRecord;
using _tavmo_vi::kLogDebug;
using _tavmo_vi::kLogError;
using _tavmo_vi::kLogFatal;
using _tavmo_vi::kLogInfo;
using _tavmo_vi::kLogVerbose;
using _tavmo_vi::kLogWarn;
using _tavmo_vi::VCallerBug;
using _tavmo_vi::VLogPriority;
