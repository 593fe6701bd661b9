#include "vi/vos/VFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <vector>

#include "VBaseText.h"
#include "vi/vos/VLog.h"

namespace _tavmo_vi {

bool CVFile::Open(const CVString& path, unsigned int mode) {
    Close();
    const unsigned int m = mode & ~static_cast<unsigned int>(modeBinary);
    int flags;
    const char* fmode;
    if (m == modeRead) {
        flags = O_RDONLY;
        fmode = "rb";
    } else if (m == modeReadWrite) {
        flags = O_RDWR;
        fmode = "r+b";
    } else if (m == modeCreate || m == (modeCreate | modeReadWrite)) {
        flags = O_RDWR | O_CREAT | O_TRUNC;
        fmode = "w+b";
    } else {
        CVLog::Log(kLogWarn, "CVFile::Open: unknown mode 0x%x", mode);
        return false;
    }
    std::string p = ToUtf8String(path);
    if (p.empty()) return false;
    int fd = ::open(p.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    struct stat st;
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        ::close(fd);
        return false;
    }
    m_fp = fdopen(fd, fmode);
    if (!m_fp) {
        ::close(fd);
        return false;
    }
    m_last = kNone;
    m_device = static_cast<unsigned long long>(st.st_dev);
    m_inode = static_cast<unsigned long long>(st.st_ino);
    return true;
}

void CVFile::Close() {
    if (m_fp) fclose(m_fp);
    m_fp = nullptr;
    m_last = kNone;
}

// stdio needs a positioning call between reads and writes on one stream.
void CVFile::Switch(LastOp op) {
    if (m_last != kNone && m_last != op) fseeko(m_fp, 0, SEEK_CUR);
    m_last = op;
}

unsigned int CVFile::Read(void* buf, unsigned int n) {
    if (!m_fp || !buf || n == 0) return 0;
    Switch(kRead);
    size_t got = fread(buf, 1, n, m_fp);
    return static_cast<unsigned int>(got);
}

unsigned int CVFile::Write(const void* buf, unsigned int n) {
    if (!m_fp || !buf || n == 0) return 0;
    Switch(kWrite);
    size_t put = fwrite(buf, 1, n, m_fp);
    return static_cast<unsigned int>(put);
}

long long CVFile::Seek(long long off, int origin) {
    if (!m_fp) return -1;
    int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : origin == 2 ? SEEK_END : -1;
    if (whence < 0) return -1;
    if (fseeko(m_fp, static_cast<off_t>(off), whence) != 0) return -1;
    m_last = kNone;
    return static_cast<long long>(ftello(m_fp));
}

long long CVFile::GetPosition() { return m_fp ? static_cast<long long>(ftello(m_fp)) : -1; }

long long CVFile::GetLength() {
    if (!m_fp) return -1;
    fflush(m_fp);
    struct stat st;
    if (fstat(fileno(m_fp), &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

unsigned int CVFile::ReadAt(void* buf, unsigned int n, long long offset) const {
    if (!m_fp || !buf || n == 0 || offset < 0) return 0;
    const int fd = fileno(m_fp);
    size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, static_cast<char*>(buf) + done, n - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<unsigned int>(done);
}

bool CVFile::IsFileAt(const CVString& path, long long* length) const {
    if (!m_fp) return false;
    std::string p = ToUtf8String(path);
    struct stat st;
    if (p.empty() || ::stat(p.c_str(), &st) != 0) return false;
    if (static_cast<unsigned long long>(st.st_dev) != m_device || static_cast<unsigned long long>(st.st_ino) != m_inode)
        return false;
    if (length) *length = static_cast<long long>(st.st_size);
    return true;
}

bool CVFile::Flush() { return m_fp && fflush(m_fp) == 0; }

namespace {

bool StatPath(const CVString& path, struct stat& st) {
    std::string p = ToUtf8String(path);
    return !p.empty() && ::stat(p.c_str(), &st) == 0;
}

}  // namespace

bool CVFile::IsFileExist(const CVString& path) {
    struct stat st;
    return StatPath(path, st) && S_ISREG(st.st_mode);
}

bool CVFile::IsDirectoryExist(const CVString& path) {
    struct stat st;
    return StatPath(path, st) && S_ISDIR(st.st_mode);
}

bool CVFile::CreateDirectory(const CVString& path) {
    std::string p = ToUtf8String(path);
    if (p.empty()) return false;
    struct stat st;
    // Each prefix ending before a '/' (and the whole path) in turn.
    for (size_t i = 1; i <= p.size(); ++i) {
        if (i < p.size() && p[i] != '/') continue;
        std::string part = p.substr(0, i);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) {
            if (::stat(part.c_str(), &st) != 0) return false;
        }
    }
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool CVFile::Remove(const CVString& path) {
    std::string p = ToUtf8String(path);
    return !p.empty() && ::remove(p.c_str()) == 0;
}

bool CVFile::Rename(const CVString& from, const CVString& to) {
    std::string a = ToUtf8String(from), b = ToUtf8String(to);
    return !a.empty() && !b.empty() && ::rename(a.c_str(), b.c_str()) == 0;
}

long long CVFile::GetFileLength(const CVString& path) {
    struct stat st;
    if (!StatPath(path, st) || S_ISDIR(st.st_mode)) return -1;
    return static_cast<long long>(st.st_size);
}

namespace {

// Sorted names in dir (without "." and "..") that keep() accepts; keep gets
// the name and the entry's stat (of the link itself unless follow).
template <class Keep>
int ListDir(const CVString& dir, bool follow, CVArray<CVString>& names, Keep keep) {
    const std::string d = ToUtf8String(dir);
    if (d.empty()) return 0;
    DIR* h = opendir(d.c_str());
    if (!h) return 0;
    std::vector<std::string> found;
    while (dirent* e = readdir(h)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        struct stat st;
        const std::string full = d + "/" + name;
        const int rc = follow ? ::stat(full.c_str(), &st) : ::lstat(full.c_str(), &st);
        if (rc != 0 || !keep(name, st)) continue;
        found.push_back(std::move(name));
    }
    closedir(h);
    std::sort(found.begin(), found.end());
    int added = 0;
    for (const std::string& n : found) {
        if (names.Add(CVString(n.c_str())) >= 0) ++added;
    }
    return added;
}

}  // namespace

int CVFile::GetDir(const CVString& dir, const CVString& suffix, CVArray<CVString>& names) {
    const std::string suf = ToUtf8String(suffix);
    return ListDir(dir, true, names, [&suf](const std::string& name, const struct stat& st) {
        if (name.size() < suf.size() || name.compare(name.size() - suf.size(), suf.size(), suf) != 0) return false;
        return S_ISREG(st.st_mode);
    });
}

int CVFile::GetSubDirs(const CVString& dir, CVArray<CVString>& names) {
    return ListDir(dir, false, names, [](const std::string&, const struct stat& st) { return S_ISDIR(st.st_mode); });
}

int CVFile::GetTimeStamp1970Seconds(const CVString& path, unsigned int& t1, unsigned int& t2, unsigned int& t3) {
    struct stat st;
    if (!StatPath(path, st)) return 0;
    t1 = static_cast<unsigned int>(st.st_mtime);
    t2 = static_cast<unsigned int>(st.st_ctime);
    t3 = static_cast<unsigned int>(st.st_atime);
    return 1;
}

}  // namespace _tavmo_vi
