#include "vi/vos/VMem.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace _tavmo_vi {
namespace {

struct BlockInfo {
    size_t size;
    const char* file;  // the caller's __FILE__ (static storage)
    int line;
};

struct LiveTable {
    std::mutex lock;
    std::unordered_map<void*, BlockInfo> blocks;
    long long bytes = 0;
};

// Never destroyed: blocks may be released by static destructors of other files.
LiveTable& Table() {
    static LiveTable* table = new LiveTable;
    return *table;
}

std::atomic<long> g_failAfter{0};

bool ShouldFail() {
    long n = g_failAfter.load(std::memory_order_relaxed);
    while (n > 0) {
        if (g_failAfter.compare_exchange_weak(n, n - 1)) return n == 1;
    }
    return false;
}

}  // namespace

void* CVMem::Allocate(size_t size, const char* file, int line) {
    if (ShouldFail()) return nullptr;
    void* p = std::malloc(size ? size : 1);
    if (!p) return nullptr;
    LiveTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    t.blocks[p] = BlockInfo{size, file, line};
    t.bytes += static_cast<long long>(size);
    return p;
}

void CVMem::Deallocate(void* p) {
    if (!p) return;
    {
        LiveTable& t = Table();
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.blocks.find(p);
        if (it != t.blocks.end()) {
            t.bytes -= static_cast<long long>(it->second.size);
            t.blocks.erase(it);
        }
    }
    std::free(p);
}

void* CVMem::Reallocate(void* p, size_t size, const char* file, int line) {
    if (!p) return Allocate(size, file, line);
    if (ShouldFail()) return nullptr;
    LiveTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    void* q = std::realloc(p, size ? size : 1);
    if (!q) return nullptr;
    auto it = t.blocks.find(p);
    if (it != t.blocks.end()) {
        t.bytes -= static_cast<long long>(it->second.size);
        t.blocks.erase(it);
    }
    t.blocks[q] = BlockInfo{size, file, line};
    t.bytes += static_cast<long long>(size);
    return q;
}

void CVMem::SetFailAfter(long n) { g_failAfter.store(n < 0 ? 0 : n); }

long CVMem::LiveBlocks() {
    LiveTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    return static_cast<long>(t.blocks.size());
}

long CVMem::LiveBlocksFrom(const char* file, int line) {
    if (!file) return 0;
    size_t n = std::strlen(file);
    LiveTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    long count = 0;
    for (const auto& entry : t.blocks) {
        const BlockInfo& b = entry.second;
        if (!b.file || (line > 0 && b.line != line)) continue;
        size_t m = std::strlen(b.file);
        if (m >= n && std::strcmp(b.file + (m - n), file) == 0) ++count;
    }
    return count;
}

long long CVMem::LiveBytes() {
    LiveTable& t = Table();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.bytes;
}

}  // namespace _tavmo_vi
