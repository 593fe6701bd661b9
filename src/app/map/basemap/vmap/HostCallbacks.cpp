#include "app/map/basemap/vmap/HostCallbacks.h"

#include <map>
#include <mutex>
#include <typeindex>
#include <utility>

namespace {

struct Entry {
    CVHostCallbacks::AnyFn fn = nullptr;
    std::type_index type = std::type_index(typeid(void));
    uintptr_t token = 0;
};

struct Table {
    std::mutex lock;  // guards entries and next
    std::map<std::pair<std::string, std::string>, Entry> entries;
    // Tokens are odd counts from a high base: never a function's or an
    // object's address on the platforms served (aligned, low user space).
    uintptr_t next = (uintptr_t{1} << (sizeof(uintptr_t) * 8 - 2)) | 1;
};

Table& T() {
    static Table* t = new Table();  // never destroyed: callers may outlive statics
    return *t;
}

}  // namespace

const void* CVHostCallbacks::RegisterAny(const std::string& family, const std::string& key, AnyFn fn,
                                         const std::type_info& type) {
    if (!fn) return nullptr;
    Table& t = T();
    std::lock_guard<std::mutex> l(t.lock);
    Entry& e = t.entries[{family, key}];
    e.fn = fn;
    e.type = std::type_index(type);
    e.token = t.next;
    t.next += 2;
    return reinterpret_cast<const void*>(e.token);
}

void CVHostCallbacks::Unregister(const std::string& family, const std::string& key) {
    Table& t = T();
    std::lock_guard<std::mutex> l(t.lock);
    t.entries.erase({family, key});
}

const void* CVHostCallbacks::Handle(const std::string& family, const std::string& key) {
    Table& t = T();
    std::lock_guard<std::mutex> l(t.lock);
    auto it = t.entries.find({family, key});
    return it == t.entries.end() ? nullptr : reinterpret_cast<const void*>(it->second.token);
}

CVHostCallbacks::AnyFn CVHostCallbacks::FindAny(const std::string& family, const std::string& key,
                                                const void* handle, const std::type_info& type) {
    if (!handle) return nullptr;
    Table& t = T();
    std::lock_guard<std::mutex> l(t.lock);
    auto it = t.entries.find({family, key});
    if (it == t.entries.end() || reinterpret_cast<uintptr_t>(handle) != it->second.token ||
        it->second.type != std::type_index(type))
        return nullptr;
    return it->second.fn;
}
