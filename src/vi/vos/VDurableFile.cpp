#include "vi/vos/VDurableFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "vi/vos/VFile.h"
#include "vi/vos/VUtf8.h"

namespace _tavmo_vi {

namespace {

std::atomic<VDurableObserver> g_observer{nullptr};

void Tell(EVDurableStep step, const CVString& path) {
    if (VDurableObserver observer = g_observer.load(std::memory_order_acquire)) observer(step, path);
}

bool SyncPath(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// The folder holding path ("." for a bare name).
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

void VSetDurableObserver(VDurableObserver observer) { g_observer.store(observer, std::memory_order_release); }

bool VSyncFile(const CVString& path) {
    if (path.IsEmpty() || !SyncPath(VUtf8(path), O_RDONLY)) return false;
    Tell(EVDurableStep::kSyncFile, path);
    return true;
}

bool VSyncFolderOf(const CVString& path) {
    if (path.IsEmpty()) return false;
    const std::string folder = FolderOf(VUtf8(path));
    if (!SyncPath(folder, O_RDONLY | O_DIRECTORY)) return false;
    Tell(EVDurableStep::kSyncFolder, CVString(folder.c_str()));
    return true;
}

bool VReplaceFileDurably(const CVString& temp, const CVString& path) {
    if (!VSyncFile(temp) || !CVFile::Rename(temp, path)) return false;
    Tell(EVDurableStep::kRename, path);
    return VSyncFolderOf(path);
}

bool VWriteFileDurably(const CVString& path, const CVString& temp, const void* const* parts,
                       const unsigned int* sizes, int count) {
    bool ok;
    {
        CVFile file;
        ok = file.Open(temp, CVFile::modeCreate | CVFile::modeBinary);
        for (int i = 0; ok && i < count; ++i) {
            if (sizes[i] != 0) ok = file.Write(parts[i], sizes[i]) == sizes[i];
        }
        if (ok) ok = file.Flush();
    }
    if (ok) ok = VReplaceFileDurably(temp, path);
    if (!ok && CVFile::IsFileExist(temp)) CVFile::Remove(temp);
    return ok;
}

}  // namespace _tavmo_vi
