#include "vi/vos/VMem.h"
#include "vi/vos/VMemKeep.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

// The live-block table: on in builds without NDEBUG, off in optimised builds
// unless compiled with -DVI_MEM_TABLE=1.
#ifndef VI_MEM_TABLE
#ifdef NDEBUG
#define VI_MEM_TABLE 0
#else
#define VI_MEM_TABLE 1
#endif
#endif

namespace _tavmo_vi {
namespace {

std::atomic<long> g_failAfter{0};

inline bool ShouldFail() {
    long n = g_failAfter.load(std::memory_order_relaxed);
    if (__builtin_expect(n == 0, 1)) return false;
    while (n > 0) {
        if (g_failAfter.compare_exchange_weak(n, n - 1)) return n == 1;
    }
    return false;
}

#if VI_MEM_TABLE

struct BlockInfo {
    size_t size;
    const char* file;  // the caller's __FILE__ (static storage)
    int line;
    unsigned thread;  // ThreadSerial() of the thread it was handed to
};

// A number per thread, given on its first allocation (0 is never given).
unsigned ThreadSerial() {
    static std::atomic<unsigned> next{1};
    thread_local unsigned serial = 0;
    if (serial == 0) serial = next.fetch_add(1, std::memory_order_relaxed);
    return serial;
}

// The live blocks, in shards keyed by address so that threads allocating at
// once rarely share a lock.
struct alignas(64) Shard {
    std::mutex lock;
    std::unordered_map<void*, BlockInfo> blocks;
};

constexpr size_t kShards = 64;

struct LiveTable {
    Shard shards[kShards];
    alignas(64) std::atomic<long> count{0};
    alignas(64) std::atomic<long long> bytes{0};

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

#else  // !VI_MEM_TABLE

// Counts kept per thread: only the owning thread writes its counters
// (plain load and store, no locked instruction); readers add them up.
// A thread's counts go into the retired totals when it ends.
struct alignas(64) ThreadCounts {
    std::atomic<long> blocks{0};
    ThreadCounts* next = nullptr;
    ThreadCounts* prev = nullptr;
};

struct Registry {
    std::mutex lock;
    ThreadCounts* head = nullptr;
    std::atomic<long> retired{0};  // ended threads, and threads past their end
};

// Never destroyed (see the table above).
Registry& Threads() {
    static Registry* registry = new Registry;
    return *registry;
}

// The thread's own counts; null before its first call and again from its end
// on (then t_ended is set and its calls go to the retired totals).
thread_local ThreadCounts* t_counts = nullptr;
thread_local bool t_ended = false;

void Retire(ThreadCounts* c);

// Folds the thread's counts into the retired totals when the thread ends.
struct ThreadEnd {
    ThreadCounts* counts = nullptr;
    ~ThreadEnd() {
        if (counts) Retire(counts);
    }
};

ThreadCounts* RegisterThread() {
    static thread_local ThreadEnd end;
    Registry& r = Threads();
    auto* c = new ThreadCounts;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        c->next = r.head;
        if (r.head) r.head->prev = c;
        r.head = c;
    }
    end.counts = c;
    t_counts = c;
    return c;
}

void Retire(ThreadCounts* c) {
    Registry& r = Threads();
    // Releases later in this thread's end go to the retired totals.
    t_ended = true;
    t_counts = nullptr;
    {
        std::lock_guard<std::mutex> guard(r.lock);
        r.retired.fetch_add(c->blocks.load(std::memory_order_relaxed), std::memory_order_relaxed);
        if (c->prev) c->prev->next = c->next;
        if (c->next) c->next->prev = c->prev;
        if (r.head == c) r.head = c->next;
    }
    delete c;
}

// The first call of a thread, and calls after its end.
__attribute__((noinline)) void CountSlow(long blocks) {
    if (t_ended) {
        Threads().retired.fetch_add(blocks, std::memory_order_relaxed);
        return;
    }
    ThreadCounts* c = RegisterThread();
    c->blocks.store(c->blocks.load(std::memory_order_relaxed) + blocks, std::memory_order_relaxed);
}

inline void Count(long blocks) {
    ThreadCounts* c = t_counts;
    if (__builtin_expect(c == nullptr, 0)) {
        CountSlow(blocks);
        return;
    }
    c->blocks.store(c->blocks.load(std::memory_order_relaxed) + blocks, std::memory_order_relaxed);
}

#endif  // VI_MEM_TABLE

}  // namespace

#if VI_MEM_TABLE

void* CVMem::Allocate(size_t size, const char* file, int line) {
    if (ShouldFail()) return nullptr;
    void* p = std::malloc(size ? size : 1);
    if (!p) return nullptr;
    LiveTable& t = Table();
    Shard& shard = t.For(p);
    std::lock_guard<std::mutex> guard(shard.lock);
    t.Insert(guard, shard, p, BlockInfo{size, file, line, ThreadSerial()});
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
    unsigned owner;
    {
        Shard& old = t.For(p);
        std::lock_guard<std::mutex> guard(old.lock);
        // The entry goes before realloc (which may free p); it comes back on failure.
        auto it = old.blocks.find(p);
        bool ours = it != old.blocks.end();
        BlockInfo info = ours ? it->second : BlockInfo{0, nullptr, 0, ThreadSerial()};
        owner = info.thread;
        if (ours) t.Erase(guard, old, p);
        q = std::realloc(p, size ? size : 1);
        if (!q) {
            if (ours) t.Insert(guard, old, p, info);
            return nullptr;
        }
    }
    Shard& fresh = t.For(q);
    std::lock_guard<std::mutex> guard(fresh.lock);
    t.Insert(guard, fresh, q, BlockInfo{size, file, line, owner});
    return q;
}

void CVMemKeep::Keep(void* p) {
    if (!p) return;
    LiveTable& t = Table();
    Shard& shard = t.For(p);
    std::lock_guard<std::mutex> guard(shard.lock);
    t.Erase(guard, shard, p);
}

void* CVMemKeep::Reuse(void* p, size_t size, const char* file, int line) {
    if (!p || ShouldFail()) return nullptr;
    LiveTable& t = Table();
    Shard& shard = t.For(p);
    std::lock_guard<std::mutex> guard(shard.lock);
    t.Insert(guard, shard, p, BlockInfo{size, file, line, ThreadSerial()});
    return p;
}

void CVMemKeep::KeepAll(void* const* blocks, int count) {
    for (int i = 0; i < count; ++i) Keep(blocks[i]);
}

bool CVMemKeep::ReuseAll(void* const* blocks, const size_t* sizes, int count, const char* file, int line) {
    if (ShouldFail()) return false;
    LiveTable& t = Table();
    const unsigned thread = ThreadSerial();
    for (int i = 0; i < count; ++i) {
        if (!blocks[i]) continue;
        Shard& shard = t.For(blocks[i]);
        std::lock_guard<std::mutex> guard(shard.lock);
        t.Insert(guard, shard, blocks[i], BlockInfo{sizes[i], file, line, thread});
    }
    return true;
}

bool CVMem::KeepsLiveTable() { return true; }

long CVMem::LiveBlocks() { return Table().count.load(); }

long long CVMem::LiveBytes() { return Table().bytes.load(); }

long CVMem::LiveBlocksOfThread() {
    const unsigned thread = ThreadSerial();
    LiveTable& t = Table();
    long count = 0;
    for (Shard& shard : t.shards) {
        std::lock_guard<std::mutex> guard(shard.lock);
        for (const auto& entry : shard.blocks) count += entry.second.thread == thread;
    }
    return count;
}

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

#else  // !VI_MEM_TABLE

void* CVMem::Allocate(size_t size, const char*, int) {
    if (ShouldFail()) return nullptr;
    void* p = std::malloc(size ? size : 1);
    if (p) Count(1);
    return p;
}

void CVMem::Deallocate(void* p) {
    if (!p) return;
    Count(-1);
    std::free(p);
}

void* CVMem::Reallocate(void* p, size_t size, const char* file, int line) {
    if (!p) return Allocate(size, file, line);
    if (ShouldFail()) return nullptr;
    return std::realloc(p, size ? size : 1);
}

void CVMemKeep::Keep(void* p) {
    if (p) Count(-1);
}

void* CVMemKeep::Reuse(void* p, size_t, const char*, int) {
    if (!p || ShouldFail()) return nullptr;
    Count(1);
    return p;
}

namespace {
long NonNull(void* const* blocks, int count) {
    long n = 0;
    for (int i = 0; i < count; ++i) n += blocks[i] != nullptr;
    return n;
}
}  // namespace

void CVMemKeep::KeepAll(void* const* blocks, int count) {
    const long n = NonNull(blocks, count);
    if (n) Count(-n);
}

bool CVMemKeep::ReuseAll(void* const* blocks, const size_t*, int count, const char*, int) {
    if (ShouldFail()) return false;
    const long n = NonNull(blocks, count);
    if (n) Count(n);
    return true;
}

bool CVMem::KeepsLiveTable() { return false; }

long CVMem::LiveBlocks() {
    Registry& r = Threads();
    std::lock_guard<std::mutex> guard(r.lock);
    long n = r.retired.load(std::memory_order_relaxed);
    for (ThreadCounts* c = r.head; c; c = c->next) n += c->blocks.load(std::memory_order_relaxed);
    return n;
}

long long CVMem::LiveBytes() { return -1; }

long CVMem::LiveBlocksOfThread() {
    ThreadCounts* c = t_counts;
    return c ? c->blocks.load(std::memory_order_relaxed) : 0;
}

long CVMem::LiveBlocksFrom(const char*, int) { return 0; }

#endif  // VI_MEM_TABLE

void CVMem::SetFailAfter(long n) { g_failAfter.store(n < 0 ? 0 : n); }

}  // namespace _tavmo_vi
