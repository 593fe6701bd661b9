// ZVDBMemoryPool<T>: the per-class pool behind a pooled geo-object class's own
// operator new and delete. Freed elements go on a free list and are reused;
// the list is given back when the number in use falls into the range above
// 256 and at or below the low mark (the marks start at 256 and move up by
// half each time the pool grows past the high mark).
//
// Element: a 16-byte header (free-list link, the marker 0x5A5A5A5A, the
// index of the slab it was cut from) and then the object, so objects stay
// 16-byte aligned. Release looks at the marker in front of the object and
// leaves alone an address without it. Objects of a pooled class must come
// from its operator new (the factory wraps `new T` in a shared pointer;
// make_shared would bypass the pool). Pools are created on first use and
// never torn down, so an object released while the process exits still finds
// its pool.
//
// Memory: elements are cut from slabs of about 32 KiB (malloc) rather than
// allocated one by one. An element given back leaves its slab's count; an
// emptied slab is kept as a spare (up to kSpareSlabs per pool) or freed.
//
// Threads: any thread. Each thread keeps a cache of up to kCacheSize free
// elements per pool in front of the shared free list, taken and refilled
// without the pool's spin flag. Counts (in use, allocated, free) are the
// shared figures plus every thread's unfolded part; a thread folds its part
// in under the flag every kFoldEvery operations, before any step that could
// move a mark, and when it exits (its cache then joins the shared list). So
// the marks move exactly where the counts say for one thread; with several
// threads a mark can move up to kFoldEvery operations per other thread late.
// A shrink gives back the shared list and the cache of the thread that
// triggers it; other threads' caches stay (at most kCacheSize each).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

namespace _tavmo_framework {

struct ZVDBPoolStats {
    uint32_t allocated;  // elements obtained and not given back
    uint32_t free;       // elements on the free list (and in thread caches)
    uint32_t inUse;      // elements handed out
    uint32_t highMark;
    uint32_t lowMark;
};

class ZVDBPoolBase {
public:
    static constexpr uint32_t kMarker = 0x5A5A5A5Au;
    static constexpr size_t kHeader = 16;
    static constexpr uint32_t kFloor = 256;
    static constexpr uint32_t kCacheSize = 256;  // free elements a thread keeps per pool
    static constexpr int32_t kFoldEvery = 256;    // unfolded in-use change of a thread
    static constexpr size_t kSlabBytes = 32768;
    static constexpr uint32_t kMinSlabElements = 8;
    static constexpr size_t kSpareBytes = size_t(8) << 20;  // emptied slabs kept per pool
    static constexpr uint32_t kMaxCachedPools = 128;  // pools past this many go without caches

    explicit ZVDBPoolBase(size_t objectSize);
    ZVDBPoolBase(const ZVDBPoolBase&) = delete;
    ZVDBPoolBase& operator=(const ZVDBPoolBase&) = delete;

    // A zero-filled element's object address; null when memory cannot be had.
    void* Take();
    // Gives back an object address from Take; an address without the marker
    // (or null) is left alone.
    void Give(void* object);

    ZVDBPoolStats GetStats();
    size_t GetElementSize() const { return m_nElemSize; }
    size_t GetObjectCapacity() const { return m_nElemSize - kHeader; }

private:
    struct Element {
        Element* next;
        uint32_t marker;
        uint32_t slab;  // index of its slab in the slab table
    };
    static_assert(sizeof(Element) == kHeader, "element header must be 16 bytes");

    // live: elements cut and not given back, plus kCutting while a thread
    // still cuts from it; whoever brings it to 0 hands the slab on.
    struct Slab {
        std::atomic<int64_t> live{0};
        uint32_t index = 0;
        Slab* nextSpare = nullptr;
        char* memory = nullptr;  // malloc block; elements from its kSlabHead offset
    };
    static constexpr size_t kSlabHead = 16;
    static constexpr int64_t kCutting = int64_t(1) << 40;
    // Slab table by index: fixed chunks, so readers need no flag.
    static constexpr uint32_t kChunkBits = 10;
    static constexpr uint32_t kChunks = 1024;

    // One thread's part of one pool. Counters are written by the owning
    // thread only (relaxed) and read by GetStats under the flag.
    struct Cache {
        Element* head = nullptr;
        std::atomic<uint32_t> count{0};     // free elements held
        std::atomic<int32_t> inUse{0};      // in-use change not folded yet
        std::atomic<int32_t> allocated{0};  // elements cut and not folded yet
        char* cut = nullptr;                // next element of the current slab
        char* cutEnd = nullptr;
        uint32_t slab = 0;
        Cache* next = nullptr;  // pool's list of caches, guarded by m_lock
    };

    // Runs at thread exit: folds and detaches every cache of the thread.
    struct ThreadExit {
        ~ThreadExit();
    };
    static inline thread_local Cache* t_caches[kMaxCachedPools] = {};
    static inline thread_local bool t_exiting = false;
    static inline thread_local ThreadExit t_exit;
    static inline std::atomic<uint32_t> s_nextId{0};
    static inline ZVDBPoolBase* s_pools[kMaxCachedPools] = {};  // written once per id

    // Test and test-and-set: waiters spin on a plain load, not on the exchange.
    void Lock() {
        while (m_lock.exchange(true, std::memory_order_acquire)) {
            while (m_lock.load(std::memory_order_relaxed)) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
        }
    }
    void Unlock() { m_lock.store(false, std::memory_order_release); }

    Cache* CurrentCache() {
        if (m_nId >= kMaxCachedPools) return nullptr;
        Cache* c = t_caches[m_nId];
        return c ? c : AttachCache();
    }
    Cache* AttachCache();
    void DetachCache(Cache* c);
    void Fold(Cache* c);
    void PushShared(Element* e) {
        e->next = m_pFree;
        m_pFree = e;
        ++m_nFree;
    }
    Element* TakeSlow(Cache* c);
    void GiveSlow(Cache* c, Element* e);
    bool ShrinkDue(int64_t inUse) const {
        return inUse <= static_cast<int64_t>(m_nLow.load(std::memory_order_relaxed)) && inUse > kFloor;
    }
    // Element of a new or spare slab for c (or for the pool itself when c is
    // null); called and returns with the flag held, drops it around malloc.
    Element* CutFresh(Cache* c);
    Slab* SlabAt(uint32_t index) const {
        std::atomic<Slab*>* chunk = m_chunks[index >> kChunkBits].load(std::memory_order_acquire);
        return chunk[index & ((1u << kChunkBits) - 1)].load(std::memory_order_acquire);
    }
    // Ends cutting from a slab; the slab is emptied when nothing cut from it
    // is in use (returns it then).
    Slab* Retire(uint32_t index, char* cut);
    // Gives a list of elements back to their slabs (without the flag);
    // emptied slabs are chained on *emptied.
    void Drop(Element* list, Slab** emptied);
    // Keeps emptied slabs as spares or frees them (takes the flag).
    void Recycle(Slab* emptied);
    // With the flag held: a spare or null.
    Slab* TakeSpare();
    bool RegisterSlab(Slab* slab);
    static void FreeSlab(Slab* slab);

    Element* m_pFree = nullptr;  // guarded by m_lock, as is everything below but the atomics
    const size_t m_nElemSize;
    const uint32_t m_nPerSlab;
    const uint32_t m_nId;
    uint32_t m_nAllocated = 0;  // folded
    uint32_t m_nFree = 0;       // on the shared list
    std::atomic<int64_t> m_nInUse{0};  // folded; read without the flag by the fast paths
    std::atomic<uint32_t> m_nHigh{kFloor};
    std::atomic<uint32_t> m_nLow{kFloor};
    std::atomic<uint32_t> m_nSharedFree{0};  // m_nFree for readers without the flag
    Cache* m_pCaches = nullptr;
    std::atomic<std::atomic<Slab*>*> m_chunks[kChunks] = {};
    uint32_t m_nSlabIds = 0;  // indexes handed out so far
    std::vector<uint32_t> m_freeSlabIds;
    Slab* m_pSpare = nullptr;
    uint32_t m_nSpare = 0;
    char* m_pCut = nullptr;  // the pool's own slab, for threads without a cache
    char* m_pCutEnd = nullptr;
    uint32_t m_nCutSlab = 0;
    std::atomic<bool> m_lock{false};
};

template <class T>
class ZVDBMemoryPool : public ZVDBPoolBase {
public:
    static ZVDBMemoryPool* GetInstance() {
        if (ZVDBMemoryPool* pool = sInstance.load(std::memory_order_acquire)) return pool;
        std::call_once(sOnceFlag, [] { sInstance.store(new ZVDBMemoryPool(), std::memory_order_release); });
        return sInstance.load(std::memory_order_acquire);
    }

    // Bodies of the class's operator new and delete.
    static void* Allocate(size_t size) noexcept {
        ZVDBMemoryPool* pool = GetInstance();
        if (size > pool->GetObjectCapacity()) return nullptr;
        return pool->Take();
    }
    static void Deallocate(void* p) noexcept {
        if (!p) return;
        GetInstance()->Give(p);
    }

private:
    ZVDBMemoryPool() : ZVDBPoolBase(sizeof(T)) {}

    static std::once_flag sOnceFlag;
    static std::atomic<ZVDBMemoryPool*> sInstance;  // never deleted
};

template <class T>
std::once_flag ZVDBMemoryPool<T>::sOnceFlag;
template <class T>
std::atomic<ZVDBMemoryPool<T>*> ZVDBMemoryPool<T>::sInstance{nullptr};

inline ZVDBPoolBase::ZVDBPoolBase(size_t objectSize)
    : m_nElemSize(kHeader + ((objectSize + kHeader - 1) / kHeader) * kHeader),
      m_nPerSlab(static_cast<uint32_t>(
          (kSlabBytes - kSlabHead) / m_nElemSize > kMinSlabElements ? (kSlabBytes - kSlabHead) / m_nElemSize
                                                                    : kMinSlabElements)),
      m_nId(s_nextId.fetch_add(1, std::memory_order_relaxed)) {
    if (m_nId < kMaxCachedPools) s_pools[m_nId] = this;
}

inline void* ZVDBPoolBase::Take() {
    Cache* c = CurrentCache();
    Element* e = nullptr;
    if (c) {
        const int32_t d = c->inUse.load(std::memory_order_relaxed);
        if (d < kFoldEvery) {
            if (c->head) {
                e = c->head;
                c->head = e->next;
                c->count.store(c->count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
                c->inUse.store(d + 1, std::memory_order_relaxed);
            } else if (c->cut != c->cutEnd && m_nSharedFree.load(std::memory_order_relaxed) == 0 &&
                       m_nInUse.load(std::memory_order_relaxed) + d + 1 <=
                           static_cast<int64_t>(m_nHigh.load(std::memory_order_relaxed))) {
                e = reinterpret_cast<Element*>(c->cut);
                c->cut += m_nElemSize;
                e->slab = c->slab;
                c->allocated.store(c->allocated.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
                c->inUse.store(d + 1, std::memory_order_relaxed);
            }
        }
    }
    if (!e) {
        Lock();
        e = TakeSlow(c);
        Unlock();
        if (!e) return nullptr;
    }
    e->next = nullptr;
    e->marker = kMarker;
    std::memset(reinterpret_cast<char*>(e) + kHeader, 0, m_nElemSize - kHeader);
    return reinterpret_cast<char*>(e) + kHeader;
}

inline void ZVDBPoolBase::Give(void* object) {
    if (!object) return;
    Element* e = reinterpret_cast<Element*>(static_cast<char*>(object) - kHeader);
    if (e->marker != kMarker) return;
    e->marker = 0;  // a second release of the same address is left alone
    Cache* c = CurrentCache();
    if (c) {
        const int32_t d = c->inUse.load(std::memory_order_relaxed);
        const uint32_t n = c->count.load(std::memory_order_relaxed);
        if (d > -kFoldEvery && n < kCacheSize && !ShrinkDue(m_nInUse.load(std::memory_order_relaxed) + d - 1)) {
            e->next = c->head;
            c->head = e;
            c->count.store(n + 1, std::memory_order_relaxed);
            c->inUse.store(d - 1, std::memory_order_relaxed);
            return;
        }
    }
    GiveSlow(c, e);
}

inline ZVDBPoolStats ZVDBPoolBase::GetStats() {
    Lock();
    int64_t inUse = m_nInUse.load(std::memory_order_relaxed);
    int64_t allocated = m_nAllocated;
    int64_t freeCount = m_nFree;
    for (Cache* c = m_pCaches; c; c = c->next) {
        inUse += c->inUse.load(std::memory_order_relaxed);
        allocated += c->allocated.load(std::memory_order_relaxed);
        freeCount += c->count.load(std::memory_order_relaxed);
    }
    ZVDBPoolStats s{static_cast<uint32_t>(allocated), static_cast<uint32_t>(freeCount), static_cast<uint32_t>(inUse),
                    m_nHigh.load(std::memory_order_relaxed), m_nLow.load(std::memory_order_relaxed)};
    Unlock();
    return s;
}

inline ZVDBPoolBase::Cache* ZVDBPoolBase::AttachCache() {
    if (t_exiting) return nullptr;
    (void)&t_exit;  // arms the thread-exit hook
    Cache* c = new (std::nothrow) Cache();
    if (!c) return nullptr;
    Lock();
    c->next = m_pCaches;
    m_pCaches = c;
    Unlock();
    t_caches[m_nId] = c;
    return c;
}

inline void ZVDBPoolBase::DetachCache(Cache* c) {
    Lock();
    Fold(c);
    while (c->head) {
        Element* e = c->head;
        c->head = e->next;
        PushShared(e);
    }
    c->count.store(0, std::memory_order_relaxed);
    m_nSharedFree.store(m_nFree, std::memory_order_relaxed);
    for (Cache** p = &m_pCaches; *p; p = &(*p)->next) {
        if (*p == c) {
            *p = c->next;
            break;
        }
    }
    Unlock();
    if (c->cutEnd) Recycle(Retire(c->slab, c->cut));
    delete c;
}

inline ZVDBPoolBase::ThreadExit::~ThreadExit() {
    t_exiting = true;
    const uint32_t pools = s_nextId.load(std::memory_order_relaxed);
    for (uint32_t id = 0; id < pools && id < kMaxCachedPools; ++id) {
        if (Cache* c = t_caches[id]) {
            t_caches[id] = nullptr;
            s_pools[id]->DetachCache(c);
        }
    }
}

inline void ZVDBPoolBase::Fold(Cache* c) {
    if (!c) return;
    m_nInUse.store(m_nInUse.load(std::memory_order_relaxed) + c->inUse.load(std::memory_order_relaxed),
                   std::memory_order_relaxed);
    m_nAllocated += static_cast<uint32_t>(c->allocated.load(std::memory_order_relaxed));
    c->inUse.store(0, std::memory_order_relaxed);
    c->allocated.store(0, std::memory_order_relaxed);
}

inline ZVDBPoolBase::Element* ZVDBPoolBase::TakeSlow(Cache* c) {
    Fold(c);
    if (c && c->head) {  // here only to fold
        Element* e = c->head;
        c->head = e->next;
        c->count.store(c->count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
        m_nInUse.store(m_nInUse.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return e;
    }
    if (m_pFree) {
        Element* e = m_pFree;
        m_pFree = e->next;
        --m_nFree;
        // Refill the (empty) cache: the whole shared list when it fits, else
        // half a cache.
        if (c && m_nFree <= kCacheSize) {
            c->head = m_pFree;
            c->count.store(m_nFree, std::memory_order_relaxed);
            m_pFree = nullptr;
            m_nFree = 0;
        } else if (c) {
            uint32_t n = 0;
            while (m_pFree && n < kCacheSize / 2) {
                Element* x = m_pFree;
                m_pFree = x->next;
                x->next = c->head;
                c->head = x;
                ++n;
            }
            m_nFree -= n;
            c->count.store(n, std::memory_order_relaxed);
        }
        m_nSharedFree.store(m_nFree, std::memory_order_relaxed);
        m_nInUse.store(m_nInUse.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return e;
    }
    Element* e = CutFresh(c);
    if (!e) return nullptr;
    ++m_nAllocated;
    const int64_t inUse = m_nInUse.load(std::memory_order_relaxed) + 1;
    m_nInUse.store(inUse, std::memory_order_relaxed);
    const uint32_t high = m_nHigh.load(std::memory_order_relaxed);
    if (inUse > static_cast<int64_t>(high)) {
        m_nLow.store(high, std::memory_order_relaxed);
        m_nHigh.store((3 * high + 2) / 2, std::memory_order_relaxed);
    }
    return e;
}

inline ZVDBPoolBase::Element* ZVDBPoolBase::CutFresh(Cache* c) {
    char*& cut = c ? c->cut : m_pCut;
    char*& cutEnd = c ? c->cutEnd : m_pCutEnd;
    uint32_t& slabIndex = c ? c->slab : m_nCutSlab;
    if (cut == cutEnd) {
        Slab* old = cutEnd ? SlabAt(slabIndex) : nullptr;
        char* oldCut = cut;
        cut = cutEnd = nullptr;
        Slab* slab = TakeSpare();
        Unlock();  // the system allocation happens outside the flag
        if (old) Recycle(Retire(old->index, oldCut));
        if (!slab) {
            slab = new (std::nothrow) Slab();
            char* memory =
                slab ? static_cast<char*>(std::malloc(kSlabHead + size_t(m_nPerSlab) * m_nElemSize)) : nullptr;
            if (slab && !memory) {
                delete slab;
                slab = nullptr;
            }
            if (slab) slab->memory = memory;
        }
        Lock();
        if (!slab) return nullptr;
        if (slab->memory && !slab->index && !RegisterSlab(slab)) {
            Unlock();
            FreeSlab(slab);
            Lock();
            return nullptr;
        }
        slab->live.store(kCutting, std::memory_order_relaxed);
        if (cut != cutEnd) {  // the pool's own range was refilled meanwhile
            Unlock();
            Recycle(Retire(slab->index, slab->memory + kSlabHead));
            Lock();
        } else {
            slabIndex = slab->index;
            cut = slab->memory + kSlabHead;
            cutEnd = cut + size_t(m_nPerSlab) * m_nElemSize;
        }
        if (cut == cutEnd) return nullptr;
    }
    Element* e = reinterpret_cast<Element*>(cut);
    cut += m_nElemSize;
    e->slab = slabIndex;
    return e;
}

// Index 0 is never used, so a slab without an index is a new one.
inline bool ZVDBPoolBase::RegisterSlab(Slab* slab) {
    uint32_t index;
    if (!m_freeSlabIds.empty()) {
        index = m_freeSlabIds.back();
        m_freeSlabIds.pop_back();
    } else {
        if (m_nSlabIds == 0) m_nSlabIds = 1;
        index = m_nSlabIds;
        if ((index >> kChunkBits) >= kChunks) return false;
        std::atomic<Slab*>* chunk = m_chunks[index >> kChunkBits].load(std::memory_order_relaxed);
        if (!chunk) {
            chunk = new (std::nothrow) std::atomic<Slab*>[size_t(1) << kChunkBits]();
            if (!chunk) return false;
            m_chunks[index >> kChunkBits].store(chunk, std::memory_order_release);
        }
        try {  // room for every id, so giving one back never allocates
            m_freeSlabIds.reserve(index + 1);
        } catch (...) {
            return false;
        }
        ++m_nSlabIds;
    }
    slab->index = index;
    m_chunks[index >> kChunkBits].load(std::memory_order_relaxed)[index & ((1u << kChunkBits) - 1)].store(
        slab, std::memory_order_release);
    return true;
}

inline ZVDBPoolBase::Slab* ZVDBPoolBase::TakeSpare() {
    Slab* slab = m_pSpare;
    if (slab) {
        m_pSpare = slab->nextSpare;
        slab->nextSpare = nullptr;
        --m_nSpare;
    }
    return slab;
}

inline ZVDBPoolBase::Slab* ZVDBPoolBase::Retire(uint32_t index, char* cut) {
    Slab* slab = SlabAt(index);
    const int64_t carved = (cut - (slab->memory + kSlabHead)) / static_cast<ptrdiff_t>(m_nElemSize);
    if (slab->live.fetch_sub(kCutting - carved, std::memory_order_acq_rel) == kCutting - carved) return slab;
    return nullptr;
}

// Neighbours on a list mostly share a slab: one count update per run.
inline void ZVDBPoolBase::Drop(Element* list, Slab** emptied) {
    while (list) {
        const uint32_t index = list->slab;
        int64_t run = 0;
        while (list && list->slab == index) {
            list = list->next;
            ++run;
        }
        Slab* slab = SlabAt(index);
        if (slab->live.fetch_sub(run, std::memory_order_acq_rel) == run) {
            slab->nextSpare = *emptied;
            *emptied = slab;
        }
    }
}

inline void ZVDBPoolBase::Recycle(Slab* emptied) {
    if (!emptied) return;
    Slab* release = nullptr;
    const uint32_t maxSpare = static_cast<uint32_t>(kSpareBytes / (kSlabHead + size_t(m_nPerSlab) * m_nElemSize));
    Lock();
    while (emptied) {
        Slab* next = emptied->nextSpare;
        if (m_nSpare < maxSpare) {
            emptied->nextSpare = m_pSpare;
            m_pSpare = emptied;
            ++m_nSpare;
        } else {
            m_chunks[emptied->index >> kChunkBits].load(std::memory_order_relaxed)[emptied->index &
                                                                               ((1u << kChunkBits) - 1)]
                .store(nullptr, std::memory_order_relaxed);
            m_freeSlabIds.push_back(emptied->index);
            emptied->nextSpare = release;
            release = emptied;
        }
        emptied = next;
    }
    Unlock();
    while (release) {
        Slab* next = release->nextSpare;
        FreeSlab(release);
        release = next;
    }
}

inline void ZVDBPoolBase::FreeSlab(Slab* slab) {
    std::free(slab->memory);
    delete slab;
}

inline void ZVDBPoolBase::GiveSlow(Cache* c, Element* e) {
    Element* drop = nullptr;
    Element* dropCache = nullptr;
    // A full cache hands its older half to the shared list: split it
    // before taking the flag.
    Element* spill = nullptr;
    Element* spillTail = nullptr;
    uint32_t spillCount = 0;
    if (c && c->count.load(std::memory_order_relaxed) >= kCacheSize) {
        Element* keep = c->head;
        for (uint32_t i = 1; i < kCacheSize / 2; ++i) keep = keep->next;
        spill = spillTail = keep->next;
        keep->next = nullptr;
        for (spillCount = 1; spillTail->next; ++spillCount) spillTail = spillTail->next;
        c->count.store(kCacheSize / 2, std::memory_order_relaxed);
    }
    Lock();
    Fold(c);
    PushShared(e);
    if (spill) {
        spillTail->next = m_pFree;
        m_pFree = spill;
        m_nFree += spillCount;
    }
    const int64_t inUse = m_nInUse.load(std::memory_order_relaxed) - 1;
    m_nInUse.store(inUse, std::memory_order_relaxed);
    if (ShrinkDue(inUse)) {
        const uint32_t low = m_nLow.load(std::memory_order_relaxed);
        m_nHigh.store(low, std::memory_order_relaxed);
        m_nLow.store((2 * low) / 3, std::memory_order_relaxed);
        // The shared list and this thread's cache go back.
        drop = m_pFree;
        m_nAllocated -= m_nFree;
        m_pFree = nullptr;
        m_nFree = 0;
        if (c && c->head) {
            dropCache = c->head;
            m_nAllocated -= c->count.load(std::memory_order_relaxed);
            c->head = nullptr;
            c->count.store(0, std::memory_order_relaxed);
        }
    }
    m_nSharedFree.store(m_nFree, std::memory_order_relaxed);
    Unlock();
    if (drop || dropCache) {
        Slab* emptied = nullptr;
        Drop(drop, &emptied);
        Drop(dropCache, &emptied);
        Recycle(emptied);
    }
}

}  // namespace _tavmo_framework

// Declares a class's pooled operator new and delete (inside the class body).
// new yields null, constructing nothing, when memory cannot be had; placement
// new constructs in place without the pool.
#define ZVDB_POOLED_CLASS(T)                                                                   \
public:                                                                                        \
    static void* operator new(size_t size) noexcept {                                          \
        return ::_tavmo_framework::ZVDBMemoryPool<T>::Allocate(size);                          \
    }                                                                                          \
    static void operator delete(void* p) noexcept { ::_tavmo_framework::ZVDBMemoryPool<T>::Deallocate(p); } \
    /* construction in place: the pool is not involved */                                      \
    static void* operator new(size_t, void* where) noexcept { return where; }                  \
    static void operator delete(void*, void*) noexcept {}                                      \
                                                                                               \
private:
