#include "vi/com/util/gzip/mz_zip_reader.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unzip.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "vi/vos/VCMMap.h"

namespace {

const uint8_t kHostMsDos = 0;
const uint8_t kHostUnix = 3;
const uint8_t kHostWindowsNtfs = 10;
const uint8_t kHostVfat = 14;
const uint8_t kHostOsx = 19;
const uint32_t kDosDirAttrib = 0x10;

struct Reader {
    unzFile uf = nullptr;
    mz_zip_reader_overwrite_cb overwriteCb = nullptr;
    void* overwriteData = nullptr;
    mz_zip_reader_entry_cb entryCb = nullptr;
    void* entryData = nullptr;
};

struct Entry {
    unz64_file_pos pos;
    mz_zip_file info;
    std::string stored;              // name as stored
    std::vector<std::string> parts;  // its path components, cleaned, in UTF-8
    bool isDir;
};

bool IsUnixHost(uint8_t host) { return host == kHostUnix || host == kHostOsx; }

bool IsLink(const mz_zip_file& info) {
    uint8_t host = static_cast<uint8_t>(info.version_madeby >> 8);
    return IsUnixHost(host) && ((info.external_fa >> 16) & S_IFMT) == S_IFLNK;
}

// The stored name as engine text, back in UTF-8: bytes that are not UTF-8
// become the characters CVString reads them as, so that a path made from the
// name as text names the file written.
std::string AsTextName(const std::string& stored) {
    _tavmo_vi::CVString text(stored.c_str(), static_cast<int>(stored.size()));
    int need = _tavmo_vi::CVCMMap::UnicodeToUtf8(text, nullptr, 0);
    std::vector<char> buf(static_cast<size_t>(need) + 1, '\0');
    int got = _tavmo_vi::CVCMMap::UnicodeToUtf8(text, buf.data(), need + 1);
    return std::string(buf.data(), static_cast<size_t>(got > 0 ? got : 0));
}

// Splits a stored name into components. False for names that would leave the
// destination: absolute, with a drive letter, with "..", or empty.
bool SplitName(const std::string& name, std::vector<std::string>& parts) {
    parts.clear();
    if (name.empty() || name[0] == '/' || name[0] == '\\') return false;
    if (name.size() >= 2 && name[1] == ':') return false;
    std::string part;
    for (size_t i = 0; i <= name.size(); ++i) {
        char c = i < name.size() ? name[i] : '/';
        if (c == '/' || c == '\\') {
            if (part == "..") return false;
            if (!part.empty() && part != ".") parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    return !parts.empty();
}

bool EndsWithSlash(const std::string& s) { return !s.empty() && (s.back() == '/' || s.back() == '\\'); }

// Opens (creating when missing) the directory name under dirfd without
// following a link. -1 on failure.
int OpenSubdir(int dirfd, const char* name) {
    int fd = openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != ENOENT) return -1;
    if (mkdirat(dirfd, name, 0755) != 0 && errno != EEXIST) return -1;
    return openat(dirfd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int MakeDirs(const char* path) {
    std::string p(path);
    for (size_t i = 1; i <= p.size(); ++i) {
        if (i == p.size() || p[i] == '/') {
            std::string head = p.substr(0, i);
            if (mkdir(head.c_str(), 0755) != 0 && errno != EEXIST) return -1;
        }
    }
    struct stat st;
    return (stat(path, &st) == 0 && S_ISDIR(st.st_mode)) ? 0 : -1;
}

int32_t ExtractFile(Reader* r, int dirfd, const char* leaf, const Entry& e, const std::string& target) {
    struct stat st;
    if (fstatat(dirfd, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISDIR(st.st_mode)) return MZ_WRITE_ERROR;
        if (r->overwriteCb != nullptr) {
            mz_zip_file info = e.info;
            if (r->overwriteCb(r, r->overwriteData, &info, target.c_str()) != MZ_OK) return MZ_OK;  // skipped
        }
        // A link is replaced itself, never written through.
        if (fstatat(dirfd, leaf, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) unlinkat(dirfd, leaf, 0);
    }
    if (unzGoToFilePos64(r->uf, &e.pos) != UNZ_OK) return MZ_FORMAT_ERROR;
    if (unzOpenCurrentFile(r->uf) != UNZ_OK) return MZ_FORMAT_ERROR;
    int fd = openat(dirfd, leaf, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        unzCloseCurrentFile(r->uf);
        return MZ_OPEN_ERROR;
    }
    int32_t err = MZ_OK;
    std::vector<char> buf(64 * 1024);
    for (;;) {
        int n = unzReadCurrentFile(r->uf, buf.data(), static_cast<unsigned>(buf.size()));
        if (n < 0) {
            err = MZ_DATA_ERROR;
            break;
        }
        if (n == 0) break;
        const char* p = buf.data();
        while (n > 0) {
            ssize_t w = ::write(fd, p, static_cast<size_t>(n));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) {
                err = MZ_WRITE_ERROR;
                break;
            }
            p += w;
            n -= static_cast<int>(w);
        }
        if (err != MZ_OK) break;
    }
    int closeRc = unzCloseCurrentFile(r->uf);
    if (err == MZ_OK && closeRc == UNZ_CRCERROR) err = MZ_CRC_ERROR;
    if (err == MZ_OK && closeRc != UNZ_OK) err = MZ_DATA_ERROR;
    if (::close(fd) != 0 && err == MZ_OK) err = MZ_WRITE_ERROR;
    if (err != MZ_OK) unlinkat(dirfd, leaf, 0);  // no damaged file is left behind
    return err;
}

// Reads the central directory; refuses the archive when an entry is unsafe.
int32_t ListEntries(Reader* r, std::vector<Entry>& entries) {
    unz_global_info64 gi;
    if (unzGetGlobalInfo64(r->uf, &gi) != UNZ_OK) return MZ_FORMAT_ERROR;
    if (gi.number_entry == 0) return MZ_OK;
    int rc = unzGoToFirstFile(r->uf);
    while (rc == UNZ_OK) {
        unz_file_info64 fi;
        if (unzGetCurrentFileInfo64(r->uf, &fi, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return MZ_FORMAT_ERROR;
        std::vector<char> name(fi.size_filename + 1, '\0');
        if (unzGetCurrentFileInfo64(r->uf, &fi, name.data(), static_cast<uLong>(name.size()), nullptr, 0, nullptr,
                                    0) != UNZ_OK)
            return MZ_FORMAT_ERROR;
        Entry e;
        e.stored.assign(name.data(), fi.size_filename);
        if (std::strlen(e.stored.c_str()) != e.stored.size()) return MZ_PARAM_ERROR;  // NUL inside the name
        if (!SplitName(AsTextName(e.stored), e.parts)) return MZ_PARAM_ERROR;
        std::memset(&e.info, 0, sizeof(e.info));
        e.info.version_madeby = static_cast<uint16_t>(fi.version);
        e.info.flag = static_cast<uint16_t>(fi.flag);
        e.info.compression_method = static_cast<uint16_t>(fi.compression_method);
        e.info.crc = static_cast<uint32_t>(fi.crc);
        e.info.compressed_size = static_cast<int64_t>(fi.compressed_size);
        e.info.uncompressed_size = static_cast<int64_t>(fi.uncompressed_size);
        e.info.external_fa = static_cast<uint32_t>(fi.external_fa);
        if (IsLink(e.info)) return MZ_PARAM_ERROR;
        if (e.info.flag & 1) return MZ_FORMAT_ERROR;  // encrypted: no password support
        e.isDir = EndsWithSlash(e.stored) || mz_zip_attrib_is_dir(e.info.external_fa, e.info.version_madeby) == MZ_OK;
        if (unzGetFilePos64(r->uf, &e.pos) != UNZ_OK) return MZ_FORMAT_ERROR;
        entries.push_back(std::move(e));
        rc = unzGoToNextFile(r->uf);
    }
    return rc == UNZ_END_OF_LIST_OF_FILE ? MZ_OK : MZ_FORMAT_ERROR;
}

}  // namespace

void* mz_zip_reader_create() { return new (std::nothrow) Reader(); }

void mz_zip_reader_delete(void** handle) {
    if (handle == nullptr || *handle == nullptr) return;
    Reader* r = static_cast<Reader*>(*handle);
    mz_zip_reader_close(r);
    delete r;
    *handle = nullptr;
}

void mz_zip_reader_set_overwrite_cb(void* handle, void* userdata, mz_zip_reader_overwrite_cb cb) {
    if (handle == nullptr) return;
    Reader* r = static_cast<Reader*>(handle);
    r->overwriteCb = cb;
    r->overwriteData = userdata;
}

void mz_zip_reader_set_entry_cb(void* handle, void* userdata, mz_zip_reader_entry_cb cb) {
    if (handle == nullptr) return;
    Reader* r = static_cast<Reader*>(handle);
    r->entryCb = cb;
    r->entryData = userdata;
}

int32_t mz_zip_reader_open_file(void* handle, const char* path) {
    if (handle == nullptr || path == nullptr) return MZ_PARAM_ERROR;
    Reader* r = static_cast<Reader*>(handle);
    mz_zip_reader_close(r);
    r->uf = unzOpen64(path);
    return r->uf != nullptr ? MZ_OK : MZ_OPEN_ERROR;
}

int32_t mz_zip_reader_close(void* handle) {
    if (handle == nullptr) return MZ_PARAM_ERROR;
    Reader* r = static_cast<Reader*>(handle);
    if (r->uf == nullptr) return MZ_OK;
    int rc = unzClose(r->uf);
    r->uf = nullptr;
    return rc == UNZ_OK ? MZ_OK : MZ_CLOSE_ERROR;
}

int32_t mz_zip_reader_save_all(void* handle, const char* destination_dir) {
    if (handle == nullptr || destination_dir == nullptr || destination_dir[0] == '\0') return MZ_PARAM_ERROR;
    Reader* r = static_cast<Reader*>(handle);
    if (r->uf == nullptr) return MZ_PARAM_ERROR;

    std::vector<Entry> entries;
    int32_t err = ListEntries(r, entries);
    if (err != MZ_OK) return err;

    if (MakeDirs(destination_dir) != 0) return MZ_WRITE_ERROR;
    int rootfd = open(destination_dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (rootfd < 0) return MZ_OPEN_ERROR;

    for (const Entry& e : entries) {
        std::string target(destination_dir);
        for (const std::string& part : e.parts) {
            if (!target.empty() && target.back() != '/') target += '/';
            target += part;
        }
        if (r->entryCb != nullptr) {
            mz_zip_file info = e.info;
            info.filename = e.stored.c_str();
            r->entryCb(r, r->entryData, &info, target.c_str());
        }
        // Walk (and create) the directories below the destination, refusing links.
        size_t dirCount = e.isDir ? e.parts.size() : e.parts.size() - 1;
        int dirfd = dup(rootfd);
        for (size_t i = 0; i < dirCount && dirfd >= 0; ++i) {
            int next = OpenSubdir(dirfd, e.parts[i].c_str());
            ::close(dirfd);
            dirfd = next;
        }
        if (dirfd < 0) {
            err = MZ_WRITE_ERROR;
            break;
        }
        if (!e.isDir) err = ExtractFile(r, dirfd, e.parts.back().c_str(), e, target);
        ::close(dirfd);
        if (err != MZ_OK) break;
    }
    ::close(rootfd);
    return err;
}

int32_t mz_zip_attrib_is_dir(uint32_t attrib, int32_t version_madeby) {
    uint8_t host = static_cast<uint8_t>(static_cast<uint32_t>(version_madeby) >> 8);
    if (IsUnixHost(host)) {
        uint32_t posix = attrib >> 16;
        if (posix != 0) return (posix & S_IFMT) == S_IFDIR ? MZ_OK : MZ_EXIST_ERROR;
        return (attrib & kDosDirAttrib) ? MZ_OK : MZ_EXIST_ERROR;
    }
    if (host == kHostMsDos || host == kHostWindowsNtfs || host == kHostVfat)
        return (attrib & kDosDirAttrib) ? MZ_OK : MZ_EXIST_ERROR;
    return MZ_EXIST_ERROR;
}
