// FileLogger: one topic's diagnostic lines in a text file of its own under the
// device's storage root, each line stamped
// "[YYYY-MM-DD hh:mm:ss.mmm][L]" with the level letter (from "AVDIWECN"),
// optionally copied to standard output.
//
// Loggers are long-lived globals used from any thread; each has its own lock.
// The file opens with the first line and is checked before every line, so a
// file deleted from outside (or by clear) is recreated by the next line. A file
// that would grow past its size cap is first moved to "<file>.1" (replacing an
// older one) and a new file is started.
//
// upload hands the file to the process-wide uploader (FileLogUploader.h),
// which posts it once an address is set with setUploadUrl.
//
// Callers compare level() before formatting and begin their format with
// "[%s:%d]: " (function, line); the logger adds nothing after the text.
//
// Threads: any thread (each logger has its own lock).
#pragma once

#include <atomic>
#include <string>

class FileLogger {
public:
    enum Level : int {
        LEVEL_ALL = 0,       // "A"
        LEVEL_VERBOSE = 1,   // "V"
        LEVEL_DEBUG = 2,     // "D"
        LEVEL_INFO = 3,      // "I"
        LEVEL_WARNING = 4,   // "W"
        LEVEL_ERROR = 5,     // "E"
        LEVEL_CRITICAL = 6,  // "C"
        LEVEL_NONE = 7,      // "N"
    };

    // Default size cap of one log file.
    static constexpr long long kDefaultMaxFileBytes = 4LL * 1024 * 1024;

    // path: relative to the storage root (for example
    // "NaviEngineLog/Map/logger.log"). An absolute path or one with a ".."
    // component is refused: such a logger writes nothing. Opens no file.
    FileLogger(const std::string& path, Level level, bool flush, bool console);
    ~FileLogger();
    FileLogger(const FileLogger&) = delete;
    FileLogger& operator=(const FileLogger&) = delete;

    // Writes one line when level is not below the logger's level.
    void log(Level level, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // The current level (LEVEL_NONE without implementation object).
    Level level() const;
    void setLevel(Level level);
    void setLogConsole(bool console);
    // Closes and deletes the file; the next line starts a new one.
    void clear();

    // Closes the file and moves it to the upload directory with its type and
    // sub-type; the next line starts a new file. Defaults: type 127, empty
    // sub-type.
    void upload();
    void upload(int type);
    void upload(const std::string& subType);
    void upload(int type, const std::string& subType);
    // Address of the log-collection service; starts the uploader's thread.
    static void setUploadUrl(const std::string& url);

    // Size cap of this logger's file (bytes, at least 1).
    void setMaxFileSize(long long bytes);
    long long maxFileSize() const;
    // Full path of the file ("" while the storage root is unknown or the path
    // was refused).
    std::string filePath() const;

    static void setOpen(bool open);
    static bool open();
    // The part after the last "/", or the whole path without one.
    static std::string filebasename(const std::string& path);
    // The part before the last "/", or "/" without one.
    static std::string filedirname(const std::string& path);

    // Storage root under which the relative paths live: the one set here,
    // else the device's storage path (VStorageRoot.h), kept once known;
    // empty = unknown, and lines are dropped while it is unknown.
    static void setStorageRoot(const std::string& root);
    static std::string storageRoot();

    class Impl;

private:
    Impl* m_pImpl;
};
