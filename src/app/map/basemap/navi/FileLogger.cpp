#include "app/map/basemap/navi/FileLogger.h"

#include "app/map/basemap/navi/FileLogUploader.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>

#include "vi/vos/VFile.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VStorageRoot.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTime.h"

using _tavmo_vi::CVFile;
using _tavmo_vi::CVMem;
using _tavmo_vi::CVMutex;
using _tavmo_vi::CVMutexLock;
using _tavmo_vi::CVString;

namespace {

std::mutex g_rootLock;
std::string g_root;
std::atomic<unsigned> g_rootVersion{1};

// A relative path that stays below the root: not empty, not absolute, no "..".
bool IsSafeRelativePath(const std::string& path) {
    if (path.empty() || path[0] == '/' || path.find('\0') != std::string::npos) return false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        if (path.compare(start, end - start, "..") == 0 && end - start == 2) return false;
        start = end + 1;
    }
    return path.back() != '/';
}

}  // namespace

class FileLogger::Impl {
public:
    typedef FileLogUploader Uploader;

    static const char LEVEL_TAGS[];
    static std::atomic<bool> _open;
    // The one upload service of all loggers, made on first use.
    static Uploader& _uploader() { return FileLogUploader::Shared(); }

    Impl(const std::string& path, Level level, bool flush, bool console)
        : relativePath(path), level(level), flush(flush), console(console), safePath(IsSafeRelativePath(path)) {
        mutex.Create(CVString(path.c_str()), 1);
    }

    ~Impl() { CloseFile(); }

    // Full path for the current root; "" when the root is unknown or the path refused.
    const std::string& FullPath() {
        unsigned version = g_rootVersion.load(std::memory_order_acquire);
        if (version != fullPathVersion || fullPath.empty()) {
            CloseFile();
            fullPath.clear();
            fullPathVersion = version;
            std::string root = FileLogger::storageRoot();
            if (safePath && !root.empty()) {
                fullPath = root;
                if (fullPath.back() != '/') fullPath += '/';
                fullPath += relativePath;
            }
        }
        return fullPath;
    }

    void CloseFile() {
        if (file != nullptr) {
            fclose(file);
            file = nullptr;
        }
        fileSize = 0;
    }

    bool OpenFile() {
        file = fopen(fullPath.c_str(), "a");
        if (file == nullptr) return false;
        fseek(file, 0, SEEK_END);
        long pos = ftell(file);
        fileSize = pos > 0 ? pos : 0;
        return true;
    }

    // Makes sure the file is open at its path (under the mutex).
    bool EnsureFile() {
        const std::string& full = FullPath();
        if (full.empty()) return false;
        CVString wide(full.c_str());
        if (file != nullptr && CVFile::IsFileExist(wide)) return true;
        CloseFile();
        CVString dir(FileLogger::filedirname(full).c_str());
        if (!CVFile::IsDirectoryExist(dir) && !CVFile::CreateDirectory(dir)) return false;
        return OpenFile();
    }

    // Moves a file that would pass its cap to "<file>.1" and starts a new one.
    bool RotateIfNeeded(size_t lineBytes) {
        long long cap = maxBytes.load(std::memory_order_relaxed);
        if (fileSize == 0 || fileSize + static_cast<long long>(lineBytes) <= cap) return true;
        CloseFile();
        std::string rotated = fullPath + ".1";
        CVFile::Rename(CVString(fullPath.c_str()), CVString(rotated.c_str()));
        return OpenFile();
    }

    CVMutex mutex;
    std::string relativePath;
    std::string fullPath;
    unsigned fullPathVersion = 0;
    std::atomic<int> level;
    bool flush;
    std::atomic<bool> console;
    FILE* file = nullptr;
    long long fileSize = 0;
    std::atomic<long long> maxBytes{FileLogger::kDefaultMaxFileBytes};
    bool safePath;
};

const char FileLogger::Impl::LEVEL_TAGS[] = "AVDIWECN";
std::atomic<bool> FileLogger::Impl::_open{false};

FileLogger::FileLogger(const std::string& path, Level level, bool flush, bool console) : m_pImpl(nullptr) {
    void* block = CVMem::Allocate(sizeof(Impl), __FILE__, __LINE__);
    if (block == nullptr) return;
    try {
        m_pImpl = new (block) Impl(path, level, flush, console);
    } catch (...) {
        CVMem::Deallocate(block);
        m_pImpl = nullptr;
    }
}

FileLogger::~FileLogger() {
    if (m_pImpl == nullptr) return;
    m_pImpl->~Impl();
    CVMem::Deallocate(m_pImpl);
    m_pImpl = nullptr;
}

void FileLogger::log(Level level, const char* format, ...) {
    if (m_pImpl == nullptr || format == nullptr) return;
    if (level < m_pImpl->level.load(std::memory_order_relaxed)) return;
    int letterIndex = level >= LEVEL_ALL && level <= LEVEL_NONE ? level : LEVEL_NONE;

    char local[512];
    char* text = local;
    va_list ap;
    va_start(ap, format);
    int need = vsnprintf(local, sizeof(local), format, ap);
    va_end(ap);
    if (need < 0) return;
    if (static_cast<size_t>(need) >= sizeof(local)) {
        text = static_cast<char*>(CVMem::Allocate(static_cast<size_t>(need) + 1, __FILE__, __LINE__));
        if (text == nullptr) return;
        va_start(ap, format);
        vsnprintf(text, static_cast<size_t>(need) + 1, format, ap);
        va_end(ap);
    }

    unsigned int secs = 0, ms = 0;
    V_GetTimeMilliSecs(secs, ms);
    time_t t = static_cast<time_t>(secs);
    struct tm tmv;
    memset(&tmv, 0, sizeof(tmv));
    localtime_r(&t, &tmv);
    char stamp[64];
    int stampLen =
        snprintf(stamp, sizeof(stamp), "[%04d-%02d-%02d %02d:%02d:%02d.%03d][%c]", tmv.tm_year + 1900, tmv.tm_mon + 1,
                 tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec, static_cast<int>(ms), Impl::LEVEL_TAGS[letterIndex]);

    {
        CVMutexLock lk(m_pImpl->mutex);
        if (m_pImpl->EnsureFile() && m_pImpl->RotateIfNeeded(static_cast<size_t>(stampLen + need))) {
            size_t written = fwrite(stamp, 1, static_cast<size_t>(stampLen), m_pImpl->file);
            written += fwrite(text, 1, static_cast<size_t>(need), m_pImpl->file);
            m_pImpl->fileSize += static_cast<long long>(written);
            if (m_pImpl->flush) fflush(m_pImpl->file);
        }
        if (m_pImpl->console.load(std::memory_order_relaxed)) {
            fwrite(stamp, 1, static_cast<size_t>(stampLen), stdout);
            fwrite(text, 1, static_cast<size_t>(need), stdout);
            if (m_pImpl->flush) fflush(stdout);
        }
    }
    if (text != local) CVMem::Deallocate(text);
}

FileLogger::Level FileLogger::level() const {
    return m_pImpl == nullptr ? LEVEL_NONE : static_cast<Level>(m_pImpl->level.load(std::memory_order_relaxed));
}

void FileLogger::setLevel(Level level) {
    if (m_pImpl != nullptr) m_pImpl->level.store(level, std::memory_order_relaxed);
}

void FileLogger::setLogConsole(bool console) {
    if (m_pImpl != nullptr) m_pImpl->console.store(console, std::memory_order_relaxed);
}

void FileLogger::clear() {
    if (m_pImpl == nullptr) return;
    CVMutexLock lk(m_pImpl->mutex);
    m_pImpl->CloseFile();
    const std::string& full = m_pImpl->FullPath();
    if (!full.empty()) CVFile::Remove(CVString(full.c_str()));
}

void FileLogger::upload() { upload(127, std::string()); }

void FileLogger::upload(int type) { upload(type, std::string()); }

void FileLogger::upload(const std::string& subType) { upload(127, subType); }

void FileLogger::upload(int type, const std::string& subType) {
    if (m_pImpl == nullptr) return;
    if (level() < LEVEL_CRITICAL) {
        log(LEVEL_ERROR, "[%s:%d]: upload: type=%d, subType=%s\n", "upload", 597, type, subType.c_str());
    }
    CVMutexLock lk(m_pImpl->mutex);
    m_pImpl->CloseFile();
    const std::string& full = m_pImpl->FullPath();
    if (!full.empty()) Impl::_uploader().upload(full, type, subType);
}

void FileLogger::setUploadUrl(const std::string& url) { Impl::_uploader().setUrl(url); }

void FileLogger::setMaxFileSize(long long bytes) {
    if (m_pImpl != nullptr) m_pImpl->maxBytes.store(bytes > 0 ? bytes : 1, std::memory_order_relaxed);
}

long long FileLogger::maxFileSize() const {
    return m_pImpl == nullptr ? 0 : m_pImpl->maxBytes.load(std::memory_order_relaxed);
}

std::string FileLogger::filePath() const {
    if (m_pImpl == nullptr) return std::string();
    CVMutexLock lk(m_pImpl->mutex);
    return m_pImpl->FullPath();
}

void FileLogger::setOpen(bool open) { Impl::_open.store(open, std::memory_order_relaxed); }

bool FileLogger::open() { return Impl::_open.load(std::memory_order_relaxed); }

std::string FileLogger::filebasename(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FileLogger::filedirname(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

void FileLogger::setStorageRoot(const std::string& root) {
    std::lock_guard<std::mutex> lk(g_rootLock);
    if (root == g_root) return;
    g_root = root;
    g_rootVersion.fetch_add(1, std::memory_order_acq_rel);
}

std::string FileLogger::storageRoot() {
    {
        std::lock_guard<std::mutex> lk(g_rootLock);
        if (!g_root.empty()) return g_root;
    }
    // No override: the device's path, asked outside the lock (a Java call).
    std::string device;
    if (!VGetDeviceStorageRoot(device)) return std::string();
    std::lock_guard<std::mutex> lk(g_rootLock);
    if (g_root.empty()) {
        g_root = device;
        g_rootVersion.fetch_add(1, std::memory_order_acq_rel);
    }
    return g_root;
}
