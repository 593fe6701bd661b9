// CVLog (the platform log), CVException (last-error records) and the capture
// ring that tests read.
//
// Lines go to stderr as "<letter>/<tag>: <text>" (letters V D I W E F for the
// Android priorities 2 to 7) when the priority reaches the level of the
// environment variable VI_LOG_LEVEL (a number, default 3), and always into the
// capture ring (the last 2048 records).
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

namespace _tavmo_vi {

class CVString;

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
