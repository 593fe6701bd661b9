#include "vi/vos/VNaviLog.h"

#include <android/log.h>

#include <cstdio>
#include <cstring>

#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

namespace _tavmo_vi {
namespace vi_navi {

std::atomic<int> CVLog::s_open{0};
CVFile CVLog::s_logFile;
CVMutex CVLog::s_logMutex;

std::function<void(_Navi_CoreStatistic_ID_Type, const int&)> CStatistic::pAddStatisticVIntCB;
std::function<void(_Navi_CoreStatistic_ID_Type, const double&)> CStatistic::pAddStatisticVDoubleCB;
std::function<void(_Navi_CoreStatistic_ID_Type, const CVString&, const int&)> CStatistic::pAddStatisticVStringCB;

namespace {

// Path of the open log file (for rotation); guarded by s_logMutex.
CVString g_logPath;
std::atomic<long long> g_maxFileBytes{CVLog::kDefaultMaxFileBytes};

const char* const kTags[] = {"[V]", "[D]", "[I]", "[W]", "[E]"};
const int kAndroidPriorities[] = {ANDROID_LOG_VERBOSE, ANDROID_LOG_DEBUG, ANDROID_LOG_INFO, ANDROID_LOG_WARN,
                                  ANDROID_LOG_ERROR};

// The file lock, created on first use (any thread).
CVMutex& FileLock() {
    CVLog::s_logMutex.Create("LogFileMutex", 1);
    return CVLog::s_logMutex;
}

// Whether the format holds a conversion of kind d, s, f, x or p (flags,
// width, precision and length included, so "%02d" and "%ld" count); formats
// with only other kinds are written as they stand.
bool HasConversion(const char* format) {
    for (const char* p = format; *p != '\0'; ++p) {
        if (*p != '%') continue;
        ++p;
        if (*p == '%') continue;
        while (*p != '\0' && strchr("-+ #0", *p) != nullptr) ++p;
        while (*p == '*' || (*p >= '0' && *p <= '9')) ++p;
        if (*p == '.') {
            ++p;
            while (*p == '*' || (*p >= '0' && *p <= '9')) ++p;
        }
        while (*p != '\0' && strchr("hlLqjzt", *p) != nullptr) ++p;
        if (*p == '\0') break;
        if (strchr("dsfxp", *p) != nullptr) return true;
    }
    return false;
}

// Moves a file that a line of lineBytes would take past the cap to "<path>.1".
void RotateIfNeeded(long long lineBytes) {
    long long length = CVLog::s_logFile.GetLength();
    if (length <= 0 || length + lineBytes <= g_maxFileBytes.load(std::memory_order_relaxed)) return;
    CVLog::s_logFile.Close();
    CVString rotated(g_logPath);
    rotated += ".1";
    CVFile::Rename(g_logPath, rotated);
    CVLog::s_logFile.Open(g_logPath, CVFile::modeReadWrite | CVFile::modeCreate);
}

}  // namespace

CVLog::CVLog() { s_open.store(0, std::memory_order_relaxed); }

CVLog::~CVLog() {
    CVMutexLock lk(FileLock());
    s_logFile.Close();
}

void CVLog::SetOpenLog(int open) { s_open.store(open, std::memory_order_relaxed); }

int CVLog::InitFilePath(const CVString& path) {
    CVMutexLock lk(FileLock());
    if (s_logFile.IsOpened()) return 0;
    if (!s_logFile.Open(path, CVFile::modeReadWrite) &&
        !s_logFile.Open(path, CVFile::modeReadWrite | CVFile::modeCreate)) {
        return 0;
    }
    g_logPath = path;
    return 1;
}

int CVLog::UnInitFilePath() {
    CVMutexLock lk(FileLock());
    s_logFile.Close();
    return 1;
}

void CVLog::SetMaxFileSize(long long bytes) { g_maxFileBytes.store(bytes > 0 ? bytes : 1, std::memory_order_relaxed); }

void CVLog::Log(ELOGPRIORITY priority, const char* format, ...) {
    if (format == nullptr || s_open.load(std::memory_order_relaxed) == 0 || priority <= LOG_WARN || *format == '\0' ||
        strnlen(format, kMaxFormat) >= static_cast<size_t>(kMaxFormat)) {
        return;
    }
    va_list ap;
    va_start(ap, format);
    Print(priority, format, ap);
    va_end(ap);
}

void CVLog::Log(ELOGPRIORITY priority, const CVString* format, ...) {
    if (format == nullptr || s_open.load(std::memory_order_relaxed) == 0 || priority <= LOG_WARN || format->IsEmpty() ||
        format->GetLength() >= kMaxFormat) {
        return;
    }
    int need = CVCMMap::UnicodeToUtf8(*format, nullptr, 0);
    if (need <= 0) return;
    char* narrow = static_cast<char*>(CVMem::Allocate(static_cast<size_t>(need) + 1, __FILE__, __LINE__));
    if (narrow == nullptr) return;
    CVCMMap::UnicodeToUtf8(*format, narrow, need + 1);
    narrow[need] = '\0';
    va_list ap;
    va_start(ap, format);
    Print(priority, narrow, ap);
    va_end(ap);
    CVMem::Deallocate(narrow);
}

void CVLog::Print(ELOGPRIORITY priority, const char* format, va_list arguments) {
    if (s_open.load(std::memory_order_relaxed) == 0 || format == nullptr) return;

    char local[kMaxFormat];
    const char* text = format;
    char* block = nullptr;
    if (HasConversion(format)) {
        va_list measure;
        va_copy(measure, arguments);
        int need = vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        if (need < 0) return;
        if (need < kMaxFormat) {
            va_list copy;
            va_copy(copy, arguments);
            vsnprintf(local, sizeof(local), format, copy);
            va_end(copy);
            text = local;
        } else {
            block = static_cast<char*>(CVMem::Allocate(static_cast<size_t>(need) + 1, __FILE__, __LINE__));
            if (block == nullptr) return;  // out of memory: the line is dropped
            va_list copy;
            va_copy(copy, arguments);
            vsnprintf(block, static_cast<size_t>(need) + 1, format, copy);
            va_end(copy);
            text = block;
        }
    }

    if (priority >= LOG_VERBOSE && priority <= LOG_ERROR) {
        __android_log_write(kAndroidPriorities[priority], "VLog", text);
    }
    {
        CVMutexLock lk(FileLock());
        if (s_logFile.IsOpened()) WriteLog(priority, text);
    }
    CVMem::Deallocate(block);
}

void CVLog::WriteLog(ELOGPRIORITY priority, const char* text) {
    if (text == nullptr || !s_logFile.IsOpened()) return;
    tagVTime now;
    memset(&now, 0, sizeof(now));
    VTime_GetCurrentTime(&now);
    char stamp[48];
    int stampLen = snprintf(stamp, sizeof(stamp), "[%04d:%02d:%02d][%02d:%02d:%02d]\t", static_cast<int>(now.year),
                            static_cast<int>(now.month), static_cast<int>(now.day), static_cast<int>(now.hour),
                            static_cast<int>(now.minute), static_cast<int>(now.second));
    char tag[8] = {0};
    int tagLen = 0;
    if (priority >= LOG_VERBOSE && priority <= LOG_ERROR) tagLen = snprintf(tag, sizeof(tag), "%s\t", kTags[priority]);
    size_t textLen = strlen(text);

    RotateIfNeeded(static_cast<long long>(stampLen + tagLen) + static_cast<long long>(textLen));
    if (!s_logFile.IsOpened()) return;
    s_logFile.Seek(0, CVFile::end);
    if (s_logFile.Write(stamp, static_cast<unsigned int>(stampLen)) != static_cast<unsigned int>(stampLen)) return;
    if (tagLen > 0 && s_logFile.Write(tag, static_cast<unsigned int>(tagLen)) != static_cast<unsigned int>(tagLen)) {
        return;
    }
    if (s_logFile.Write(text, static_cast<unsigned int>(textLen)) == textLen) s_logFile.Flush();
}

void CStatistic::AddCoreStatistic(_Navi_CoreStatistic_ID_Type id, const int& value) {
    if (pAddStatisticVIntCB) pAddStatisticVIntCB(id, value);
}

void CStatistic::AddCoreStatistic(_Navi_CoreStatistic_ID_Type id, const double& value) {
    if (pAddStatisticVDoubleCB) pAddStatisticVDoubleCB(id, value);
}

void CStatistic::AddCoreStatistic(_Navi_CoreStatistic_ID_Type id, const CVString& text, const int& value) {
    if (pAddStatisticVStringCB) pAddStatisticVStringCB(id, text, value);
}

}  // namespace vi_navi
}  // namespace _tavmo_vi
