#include "vi/vos/VMem.h"

#include <atomic>
#include <cstdint>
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

// The live blocks, in shards keyed by address so that threads allocating at
// once rarely share a lock.
struct Shard {
    std::mutex lock;
    std::unordered_map<void*, BlockInfo> blocks;
};

constexpr size_t kShards = 64;

struct LiveTable {
    Shard shards[kShards];
    std::atomic<long> count{0};
    std::atomic<long long> bytes{0};

    Shard& For(const void* p) {
        uintptr_t a = reinterpret_cast<uintptr_t>(p);
        return shards[((a >> 4) ^ (a >> 12)) % kShards];
    }
    // Shard lock held: the caller passes its guard.
    void Insert(const std::lock_guard<std::mutex>&, Shard& s, void* p, const BlockInfo& info) {
        s.blocks[p] = info;
        count.fetch_add(1, std::memory_order_relaxed);
        bytes.fetch_add(static_cast<long long>(info.size), std::memory_order_relaxed);
    }
    // Shard lock held (the caller passes its guard). False for a block CVMem
    // did not hand out.
    bool Erase(const std::lock_guard<std::mutex>&, Shard& s, void* p) {
        auto it = s.blocks.find(p);
        if (it == s.blocks.end()) return false;
        count.fetch_sub(1, std::memory_order_relaxed);
        bytes.fetch_sub(static_cast<long long>(it->second.size), std::memory_order_relaxed);
        s.blocks.erase(it);
        return true;
    }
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
    Shard& shard = t.For(p);
    std::lock_guard<std::mutex> guard(shard.lock);
    t.Insert(guard, shard, p, BlockInfo{size, file, line});
    return p;
}

void CVMem::Deallocate(void* p) {
    if (!p) return;
    LiveTable& t = Table();
    Shard& shard = t.For(p);
    // Freed under the lock: the address cannot be handed out again and
    // recorded by another thread before this entry is gone.
    std::lock_guard<std::mutex> guard(shard.lock);
    t.Erase(guard, shard, p);
    std::free(p);
}

void* CVMem::Reallocate(void* p, size_t size, const char* file, int line) {
    if (!p) return Allocate(size, file, line);
    if (ShouldFail()) return nullptr;
    LiveTable& t = Table();
    void* q;
    {
        Shard& old = t.For(p);
        std::lock_guard<std::mutex> guard(old.lock);
        // The entry goes before realloc (which may free p); it comes back on failure.
        auto it = old.blocks.find(p);
        bool ours = it != old.blocks.end();
        BlockInfo info = ours ? it->second : BlockInfo{0, nullptr, 0};
        if (ours) t.Erase(guard, old, p);
        q = std::realloc(p, size ? size : 1);
        if (!q) {
            if (ours) t.Insert(guard, old, p, info);
            return nullptr;
        }
    }
    Shard& fresh = t.For(q);
    std::lock_guard<std::mutex> guard(fresh.lock);
    t.Insert(guard, fresh, q, BlockInfo{size, file, line});
    return q;
}

void CVMem::SetFailAfter(long n) { g_failAfter.store(n < 0 ? 0 : n); }

long CVMem::LiveBlocks() { return Table().count.load(); }

long CVMem::LiveBlocksFrom(const char* file, int line) {
    if (!file) return 0;
    size_t n = std::strlen(file);
    LiveTable& t = Table();
    long count = 0;
    for (Shard& shard : t.shards) {
        std::lock_guard<std::mutex> guard(shard.lock);
        for (const auto& entry : shard.blocks) {
            const BlockInfo& b = entry.second;
            if (!b.file || (line > 0 && b.line != line)) continue;
            size_t m = std::strlen(b.file);
            if (m >= n && std::strcmp(b.file + (m - n), file) == 0) ++count;
        }
    }
    return count;
}

long long CVMem::LiveBytes() { return Table().bytes.load(); }

}  // namespace _tavmo_vi
