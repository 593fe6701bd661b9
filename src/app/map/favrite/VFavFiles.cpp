#include "app/map/favrite/VFavFiles.h"

#include <condition_variable>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>

#include "app/comserver/VComServer.h"
#include "vi/vos/VCMMap.h"

namespace _tavmo_framework {

namespace {

struct Table {
    std::mutex lock;  // guards files
    std::condition_variable closed;
    // Entries by file; an expired one is being closed and leaves soon.
    std::map<std::string, std::weak_ptr<CVFavFile>> files;
};

Table& TheTable() {
    static Table* table = new Table;  // never destroyed: entries may close at exit
    return *table;
}

std::string FileKey(const CVString& dir, const CVString& name) {
    std::error_code ec;
    std::filesystem::path p =
        std::filesystem::weakly_canonical(std::filesystem::absolute(CVFavFiles::Utf8(dir), ec), ec);
    if (ec) p = std::filesystem::path(CVFavFiles::Utf8(dir)).lexically_normal();
    return (p / (CVFavFiles::Utf8(name) + ".sdb")).lexically_normal().string();
}

// The last holder closes the storage first, then frees the file's slot.
struct Closer {
    std::string key;
    void operator()(CVFavFile* file) const {
        delete file;
        Table& t = TheTable();
        {
            std::lock_guard<std::mutex> lock(t.lock);
            auto it = t.files.find(key);
            if (it != t.files.end() && it->second.expired()) t.files.erase(it);
        }
        t.closed.notify_all();
    }
};

}  // namespace

CVFavFile::~CVFavFile() {
    CVMutexLock lock(mutex);
    if (storage) storage->Release();
    storage = nullptr;
}

std::string CVFavFiles::Utf8(const CVString& s) {
    const int n = _tavmo_vi::CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n) + 1, '\0');
    _tavmo_vi::CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(static_cast<size_t>(n));
    return out;
}

IVDataStorageInterface* CVFavFiles::CreateStorage() {
    CVComServer::ComRegist(CVString(kDataStorageSqliteClassId), &IVDataStorageFactory::CreateInstance);
    void* out = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kDataStorageSqliteClassId), CVString(kDataStorageSqliteInterfaceId),
                                       &out) != _tavmo_vi::V_S_OK) {
        return nullptr;
    }
    return static_cast<IVDataStorageInterface*>(out);
}

std::shared_ptr<CVFavFile> CVFavFiles::Attach(const CVString& dir, const CVString& name,
                                              IVDataStorageInterface*& spare) {
    const std::string key = FileKey(dir, name);
    Table& t = TheTable();
    std::unique_lock<std::mutex> lock(t.lock);
    for (;;) {
        auto it = t.files.find(key);
        if (it == t.files.end()) break;
        if (std::shared_ptr<CVFavFile> live = it->second.lock()) return live;
        t.closed.wait(lock);
    }
    IVDataStorageInterface* storage = spare ? spare : CreateStorage();
    if (!storage) return nullptr;
    spare = nullptr;
    std::shared_ptr<CVFavFile> file(new CVFavFile, Closer{key});
    file->storage = storage;
    file->dir = dir;
    file->name = name;
    t.files.emplace(key, file);
    return file;
}

}  // namespace _tavmo_framework
