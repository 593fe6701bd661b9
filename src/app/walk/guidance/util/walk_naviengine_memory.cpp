#include "app/walk/guidance/util/walk_naviengine_memory.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "vi/vos/VMemKeep.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/android/VDeviceAPI.h"

namespace walk_navi {

namespace {

// Under AddressSanitizer every block goes back to malloc at once, so that a
// use after NFree is reported.
#if defined(__SANITIZE_ADDRESS__)
#define WALK_BLOCK_CACHE 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WALK_BLOCK_CACHE 0
#endif
#endif
#ifndef WALK_BLOCK_CACHE
#define WALK_BLOCK_CACHE 1
#endif

#if WALK_BLOCK_CACHE

// 16 bytes stored at once, at any alignment.
typedef unsigned char Unit __attribute__((vector_size(16), aligned(1), may_alias));

[[gnu::always_inline]] inline void Store(char* at, Unit value) { *reinterpret_cast<Unit*>(at) = value; }

// Where the sixteen stores of ZeroUnits go for each class c: unit k, or the
// class's last unit for k past it.
struct UnitOffsets {
    unsigned char at[17][16];
};

constexpr UnitOffsets MakeUnitOffsets() {
    UnitOffsets t{};
    for (unsigned c = 1; c <= 16; ++c) {
        for (unsigned k = 0; k < 16; ++k) t.at[c][k] = static_cast<unsigned char>(16 * (k < c ? k : c - 1));
    }
    return t;
}
constexpr UnitOffsets kUnitOffsets = MakeUnitOffsets();

// Zeroes the first c 16-byte units at p (c from 1 to 16) with sixteen
// stores placed by the table: no branch on the size, whose classes come in
// any order.
[[gnu::always_inline]] inline void ZeroUnits(void* p, unsigned c) {
    char* b = static_cast<char*>(p);
    const unsigned char* at = kUnitOffsets.at[c];
    Unit zero = {};
    // One zero register for every store (not one made per store).
#if defined(__x86_64__) || defined(__i386__)
    __asm__("" : "+x"(zero));
#elif defined(__aarch64__)
    __asm__("" : "+w"(zero));
#endif
#pragma GCC unroll 16
    for (unsigned k = 0; k < 16; ++k) Store(b + at[k], zero);
}

// Each thread keeps up to kDepth freed blocks of each 16-byte class up to
// 256 bytes and hands them out again before asking malloc. CVMem counts a
// kept block as released (Keep) and a reused one as allocated (Reuse), so
// its counts stay those of the blocks callers hold. Blocks of class c are
// taken from malloc as c * 16 bytes; a freed block joins the class its
// usable size fills, whoever allocated it.
constexpr unsigned kClasses = 16;
constexpr unsigned kDepth = 16;

struct BlockCache {
    unsigned count[kClasses + 1];
    void* blocks[kClasses + 1][kDepth];
};

// Null before the thread's first NFree and again from its end on.
thread_local BlockCache* t_cache = nullptr;
thread_local bool t_cacheEnded = false;

// Returns a thread's kept blocks to malloc when the thread ends.
struct CacheEnd {
    BlockCache* cache = nullptr;
    ~CacheEnd() {
        t_cache = nullptr;
        t_cacheEnded = true;
        if (!cache) return;
        for (unsigned c = 1; c <= kClasses; ++c) {
            for (unsigned i = 0; i < cache->count[c]; ++i) std::free(cache->blocks[c][i]);
        }
        std::free(cache);
    }
};

// The thread's cache, made on its first NFree; null after its end or when
// the cache cannot be allocated.
__attribute__((noinline)) BlockCache* MakeCache() {
    if (t_cacheEnded) return nullptr;
    static thread_local CacheEnd end;
    auto* cache = static_cast<BlockCache*>(std::calloc(1, sizeof(BlockCache)));
    end.cache = cache;
    t_cache = cache;
    return cache;
}

#endif  // WALK_BLOCK_CACHE

// A block from the heap: sizes past the classes, a class with no kept block,
// size 0.
[[gnu::noinline]] void* NMallocFromHeap(unsigned size, const char* file, unsigned line) {
    if (size == 0) return nullptr;
#if WALK_BLOCK_CACHE
    if (size <= kClasses * 16) {
        const unsigned c = (size + 15) >> 4;
        void* p = CVMem::Allocate(c << 4, file, static_cast<int>(line));
        if (p) ZeroUnits(p, c);
        return p;
    }
#endif
    void* p = CVMem::Allocate(size, file, static_cast<int>(line));
    if (p) std::memset(p, 0, size);
    return p;
}

// A block no thread cache takes (p is not null).
[[gnu::noinline]] void NFreeToHeap(void* p) {
#if WALK_BLOCK_CACHE
    if (!t_cache && MakeCache()) {
        NFree(p);
        return;
    }
#endif
    CVMem::Deallocate(p);
}

#if WALK_BLOCK_CACHE
// Hands out p, taken from the thread's cache for class c, zero-filled; null
// (p back in the cache) when the failure hook fails the call. Only c lives
// across the call; NMalloc's arguments stay in their registers.
[[gnu::noinline]] void* TakeKept(unsigned size, const char* file, unsigned line, void* p, unsigned c) {
    // Reuse answers p, or null when the failure hook fails the call.
    void* q = _tavmo_vi::CVMemKeep::Reuse(p, size, file, static_cast<int>(line));
    if (__builtin_expect(q == nullptr, 0)) {
        ++t_cache->count[c];
        return nullptr;
    }
    ZeroUnits(q, c);
    return q;
}
#endif

}  // namespace

void* NMalloc(unsigned size, const char* file, unsigned line) {
#if WALK_BLOCK_CACHE
    // Sizes 1 to 256 come in classes of 16 bytes; the whole class is zeroed.
    const unsigned c = (size + 15) >> 4;
    BlockCache* cache = t_cache;
    if (__builtin_expect(size - 1 < kClasses * 16 && cache != nullptr && cache->count[c] > 0, 1))
        return TakeKept(size, file, line, cache->blocks[c][--cache->count[c]], c);
#endif
    return NMallocFromHeap(size, file, line);
}

void NFree(void* p) {
#if WALK_BLOCK_CACHE
    BlockCache* cache = t_cache;
    if (__builtin_expect(p != nullptr && cache != nullptr, 1)) {
        const size_t c = malloc_usable_size(p) >> 4;
        if (__builtin_expect(c - 1 < kClasses && cache->count[c] < kDepth, 1)) {
            cache->blocks[c][cache->count[c]++] = p;
            _tavmo_vi::CVMemKeep::Keep(p);
            return;
        }
    }
#endif
    if (p) NFreeToHeap(p);
}

int Sgn(double x) {
    if (x > 1e-9) return 1;
    if (x < -1e-9) return -1;
    return 0;
}

CNMutex::~CNMutex() {
    if (m_mutex) {
        pthread_mutex_destroy(m_mutex);
        NFree(m_mutex);
        m_mutex = nullptr;
    }
}

int CNMutex::Create(const unsigned short* /*name*/) {
    if (m_mutex) return 1;
    pthread_mutex_t* m = static_cast<pthread_mutex_t*>(NMalloc(sizeof(pthread_mutex_t), __FILE__, __LINE__));
    if (!m) return 0;
    if (pthread_mutex_init(m, nullptr) != 0) {
        NFree(m);
        return 0;
    }
    m_mutex = m;
    return 1;
}

int CNMutex::Lock(int /*wait*/) {
    if (!m_mutex) return 0;
    return pthread_mutex_lock(m_mutex) == 0 ? 1 : 0;
}

int CNMutex::Unlock() {
    if (!m_mutex) return 0;
    return pthread_mutex_unlock(m_mutex) == 0 ? 1 : 0;
}

unsigned int V_GetTickCountEx() { return static_cast<unsigned int>(static_cast<unsigned long long>(V_GetTickCountLL())); }

void ModuleDirOf(const char* arg0, char* buf, unsigned len) {
    if (!buf || len < 2) return;
    std::memset(buf, 0, len);
    if (!arg0) arg0 = "";
    size_t n = std::strlen(arg0);
    if (n > len - 2) n = len - 2;
    size_t cut = n;
    while (cut > 0 && arg0[cut - 1] != '/' && arg0[cut - 1] != '\\') --cut;
    if (cut == 0) {
        buf[0] = '/';
        return;
    }
    std::memcpy(buf, arg0, cut - 1);
    buf[cut - 1] = '/';
}

void V_GetModuleDir(char* buf, unsigned len) {
    if (!buf || len < 2) return;
    std::memset(buf, 0, len);
    char first[4096] = {};
    FILE* f = std::fopen("/proc/self/cmdline", "rb");
    if (!f) return;
    // The arguments are separated by zero bytes: the text is the first one.
    size_t got = std::fread(first, 1, sizeof(first) - 1, f);
    std::fclose(f);
    first[got] = '\0';
    char* nl = std::strchr(first, '\n');
    if (nl) *nl = '\0';
    ModuleDirOf(first, buf, len);
}

int GetCUID(CVString& out) { return _tavmo_vi::vi_map::CVUtilsAppInfo::GetCUID(out); }

int GetAppVersion(CVString& out) { return _tavmo_vi::vi_map::CVUtilsAppInfo::GetAppVersion(out); }

}  // namespace walk_navi
