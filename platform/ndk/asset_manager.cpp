// Asset manager over a directory: the asset root of a Java AssetManager.
#include "android/asset_manager.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "android/asset_manager_jni.h"

struct AAssetManager {
    std::string root;
};

struct AAsset {
    int fd;
    int64_t length;
    int64_t position;
};

namespace {

// One manager per root, kept for the life of the process.
struct ManagerTable {
    std::mutex mutex;
    std::map<std::string, std::unique_ptr<AAssetManager>> byRoot;
};

ManagerTable& Managers() {
    static ManagerTable* table = new ManagerTable;
    return *table;
}

// A relative path without empty, "." or ".." components.
bool IsSafeAssetPath(const char* path) {
    if (!path || !*path || path[0] == '/') return false;
    const char* p = path;
    while (*p) {
        const char* end = strchr(p, '/');
        size_t len = end ? static_cast<size_t>(end - p) : strlen(p);
        if (len == 0) return false;
        if (len == 1 && p[0] == '.') return false;
        if (len == 2 && p[0] == '.' && p[1] == '.') return false;
        if (!end) break;
        p = end + 1;
        if (!*p) return false;  // trailing slash
    }
    return true;
}

}  // namespace

extern "C" AAssetManager* AAssetManager_fromJava(JNIEnv* env, jobject assetManager) {
    if (!env || !assetManager) return nullptr;
    jclass cls = env->GetObjectClass(assetManager);
    if (!cls) return nullptr;
    jfieldID rootField = env->GetFieldID(cls, "root", "Ljava/lang/String;");
    env->DeleteLocalRef(cls);
    if (!rootField) {
        env->ExceptionClear();
        return nullptr;
    }
    jstring jroot = static_cast<jstring>(env->GetObjectField(assetManager, rootField));
    if (!jroot) return nullptr;
    const char* chars = env->GetStringUTFChars(jroot, nullptr);
    if (!chars) {
        env->ExceptionClear();
        env->DeleteLocalRef(jroot);
        return nullptr;
    }
    std::string root(chars);
    env->ReleaseStringUTFChars(jroot, chars);
    env->DeleteLocalRef(jroot);
    if (root.empty()) return nullptr;

    ManagerTable& table = Managers();
    std::lock_guard<std::mutex> lock(table.mutex);
    std::unique_ptr<AAssetManager>& slot = table.byRoot[root];
    if (!slot) slot.reset(new AAssetManager{root});
    return slot.get();
}

extern "C" AAsset* AAssetManager_open(AAssetManager* mgr, const char* filename, int mode) {
    (void)mode;  // every mode reads the same way here
    if (!mgr || !IsSafeAssetPath(filename)) return nullptr;
    std::string full = mgr->root + "/" + filename;
    int fd = open(full.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    return new AAsset{fd, static_cast<int64_t>(st.st_size), 0};
}

extern "C" int AAsset_read(AAsset* asset, void* buf, size_t count) {
    if (!asset || (!buf && count)) return -1;
    int64_t remaining = asset->length - asset->position;
    if (remaining <= 0 || count == 0) return 0;
    if (count > static_cast<size_t>(remaining)) count = static_cast<size_t>(remaining);
    if (count > 0x7fffffff) count = 0x7fffffff;
    ssize_t n;
    do {
        n = pread(asset->fd, buf, count, asset->position);
    } while (n < 0 && errno == EINTR);
    if (n < 0) return -1;
    asset->position += n;
    return static_cast<int>(n);
}

extern "C" int64_t AAsset_seek64(AAsset* asset, int64_t offset, int whence) {
    if (!asset) return -1;
    int64_t base;
    switch (whence) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = asset->position;
            break;
        case SEEK_END:
            base = asset->length;
            break;
        default:
            return -1;
    }
    if ((offset > 0 && base > INT64_MAX - offset)) return -1;
    int64_t target = base + offset;
    if (target < 0 || target > asset->length) return -1;
    asset->position = target;
    return target;
}

extern "C" off_t AAsset_seek(AAsset* asset, off_t offset, int whence) {
    return static_cast<off_t>(AAsset_seek64(asset, offset, whence));
}

extern "C" void AAsset_close(AAsset* asset) {
    if (!asset) return;
    close(asset->fd);
    delete asset;
}

extern "C" int64_t AAsset_getLength64(AAsset* asset) { return asset ? asset->length : -1; }
extern "C" off_t AAsset_getLength(AAsset* asset) { return static_cast<off_t>(AAsset_getLength64(asset)); }
extern "C" int64_t AAsset_getRemainingLength64(AAsset* asset) { return asset ? asset->length - asset->position : -1; }
extern "C" off_t AAsset_getRemainingLength(AAsset* asset) {
    return static_cast<off_t>(AAsset_getRemainingLength64(asset));
}
