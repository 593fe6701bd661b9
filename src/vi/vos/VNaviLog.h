// Navigation-side log and core statistics.
//
// vi_navi::CVLog is a switchable log for the embedding process: lines go to
// the Android log under the tag "VLog" and, once a file has been named with
// InitFilePath, to that file as "[YYYY:MM:DD][hh:mm:ss]\t[P]\ttext". The file
// has a size cap: a line that would pass it first moves the file to
// "<file>.1" (replacing an older one) and starts a new file.
//
// vi_navi::CStatistic forwards core statistics to the callbacks that the
// embedding process installs (before any reporter runs).
//
// Threads: any thread; install the statistics callbacks before any reporter runs.
#pragma once

#include <atomic>
#include <cstdarg>
#include <functional>

#include "vi/vos/VFile.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VString.h"

namespace _tavmo_vi {
namespace vi_navi {

class CVLog {
public:
    enum ELOGPRIORITY : int {
        LOG_VERBOSE = 0,  // "[V]", Android 2
        LOG_DEBUG = 1,    // "[D]", Android 3
        LOG_INFO = 2,     // "[I]", Android 4
        LOG_WARN = 3,     // "[W]", Android 5
        LOG_ERROR = 4,    // "[E]", Android 6
    };

    // Longest format Log accepts is kMaxFormat - 1 characters.
    enum { kMaxFormat = 2048 };
    static constexpr long long kDefaultMaxFileBytes = 8LL * 1024 * 1024;

    CVLog();           // switches the log off
    virtual ~CVLog();  // closes the log file

    static void SetOpenLog(int open);
    // 0 when a file is already open or path cannot be opened (first as an
    // existing file, then created); 1 on success.
    static int InitFilePath(const CVString& path);
    // Closes the file; 1.
    static int UnInitFilePath();

    // Only priority 4 and above is written, and only while the log is on; a
    // null, empty or too long format writes nothing.
    static void Log(ELOGPRIORITY priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void Log(ELOGPRIORITY priority, const CVString* format, ...);
    // One line while the log is on. The format is expanded only when it holds
    // a conversion of kind d, s, f, x or p (with any flags, width, precision
    // or length); otherwise it is written as it stands.
    static void Print(ELOGPRIORITY priority, const char* format, va_list arguments);
    // Appends one stamped line to the open file; call with s_logMutex held.
    static void WriteLog(ELOGPRIORITY priority, const char* text);

    // Size cap of the log file (bytes, at least 1).
    static void SetMaxFileSize(long long bytes);

    static std::atomic<int> s_open;
    static CVFile s_logFile;
    static CVMutex s_logMutex;  // "LogFileMutex", re-entrant; guards the file
};

// Core statistic identifiers (the reporters own their meaning; other values,
// such as a car label's type id, are used as they come).
enum _Navi_CoreStatistic_ID_Type : int {
    NAVI_STAT_MAP_FRAME_MS = 5,   // average milliseconds per frame (double)
    NAVI_STAT_MAP_FPS = 7,        // frames per second (double)
    NAVI_STAT_CURL_REQUEST = 17,  // a curl request handed to the pool (int 1)
    NAVI_STAT_CURL_DONE = 18,     // a curl request completed (int 1)
    NAVI_STAT_LABEL_ROUTE = 36,   // car labels
    NAVI_STAT_LABEL_JAM = 37,
    NAVI_STAT_LABEL_ENTER_ROAD = 38,
    NAVI_STAT_LABEL_GUIDE = 39,
    NAVI_STAT_LABEL_GUIDE2 = 40,
};

class CStatistic {
public:
    static void AddCoreStatistic(_Navi_CoreStatistic_ID_Type id, const int& value);
    static void AddCoreStatistic(_Navi_CoreStatistic_ID_Type id, const double& value);
    static void AddCoreStatistic(_Navi_CoreStatistic_ID_Type id, const CVString& text, const int& value);

    // Empty at load; set by the embedding process before reporters run. Each
    // runs on the reporter's thread.
    static std::function<void(_Navi_CoreStatistic_ID_Type, const int&)> pAddStatisticVIntCB;
    static std::function<void(_Navi_CoreStatistic_ID_Type, const double&)> pAddStatisticVDoubleCB;
    static std::function<void(_Navi_CoreStatistic_ID_Type, const CVString&, const int&)> pAddStatisticVStringCB;
};

}  // namespace vi_navi
}  // namespace _tavmo_vi
