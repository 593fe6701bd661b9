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
// allocated one by one. Elements given back leave the counts but not at once
// their memory: whole batches of them are kept, untouched, in a store of the
// thread that freed them ("given back"), and an emptied slab is kept as a
// spare; together at most kKeepBytes per pool, past which given-back
// elements return to their slabs and emptied slabs are freed. Obtaining a new
// element (allocated + 1) reuses a given-back one or cuts one from a slab.
//
// Threads: any thread. Each thread keeps up to kCacheSize free elements per
// pool (a current list and one full batch of kBatch) in front of the shared
// free list, taken and refilled without the pool's spin flag. The shared
// list holds whole batches: a thread hands over or takes one batch per flag
// acquisition, without walking it. Elements stay with the core that wrote
// them last: a thread takes, in this order, its cache, the batches it handed
// over itself, what it gave back itself, its slab and its spares; then the
// shared list (batches of exited threads) and spare slabs; then a new slab.
// Other threads' free batches and given-back stores come before the new
// slab only while the pool keeps more than kKeepBytes idle (free, given back
// and spare), else only when no slab can be had: taken earlier, they leave
// their threads short, to take from a third in turn, and elements would keep
// moving between cores. So one thread making and another freeing grow the
// pool by at most that much.
//
// Counts (in use, allocated, free) are the shared figures plus every
// thread's unfolded part. A thread folds its part in under the flag whenever
// it takes the flag, at least every kFoldEvery operations, and when it exits
// (its cache then joins the shared list, its given-back store returns to the
// slabs). Between folds it checks its own operations against the figures of
// its last fold. So for one thread the marks move and the pool shrinks
// exactly where the counts say. With several threads they follow the folded
// count, which differs from the true one by less than kFoldEvery per other
// thread, and a thread acts on another's changes at its next fold, at most
// kFoldEvery of its own operations later; a thread may obtain a new element
// while another thread's batches are free. GetStats is exact whenever no
// thread is between operations. A shrink gives back the shared list, every
// thread's handed-over batches (each to its thread's store, relinked whole,
// not walked) and the cache of the thread that triggers it; other threads'
// caches stay (at most kCacheSize each).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

namespace _tavmo_framework {

struct ZVDBPoolStats {
    uint32_t allocated;  // elements obtained and not given back
    uint32_t free;       // elements on the free list (and in thread caches)
    uint32_t inUse;      // elements handed out
    uint32_t highMark;
    uint32_t lowMark;
};

// Memory a pool holds outside its counts.
struct ZVDBPoolKept {
    uint32_t givenBack;   // given-back elements kept whole in threads' stores
    uint32_t spareSlabs;  // emptied slabs kept for cutting
    size_t bytes;         // both together, at most kKeepBytes
};

class ZVDBPoolBase {
public:
    static constexpr uint32_t kMarker = 0x5A5A5A5Au;
    static constexpr size_t kHeader = 16;
    static constexpr uint32_t kFloor = 256;
    static constexpr uint32_t kBatch = 128;              // elements moved per flag acquisition
    static constexpr uint32_t kCacheSize = 2 * kBatch;   // free elements a thread keeps per pool
    static constexpr int32_t kFoldEvery = 256;           // unfolded in-use change of a thread
    static constexpr size_t kSlabBytes = 32768;
    static constexpr uint32_t kMinSlabElements = 8;
    static constexpr size_t kKeepBytes = size_t(8) << 20;  // given-back elements and spare slabs per pool
    static constexpr uint32_t kMaxCachedPools = 128;  // pools past this many go without caches
    static constexpr int kSpinsBeforeYield = 128;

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
    ZVDBPoolKept GetKept();

private:
    struct Element {
        Element* next;
        uint32_t marker;
        uint32_t slab;  // index of its slab in the slab table
    };
    static_assert(sizeof(Element) == kHeader, "element header must be 16 bytes");
    // A batch of free or given-back elements, its elements linked by next and
    // ending in null: its first element's object area holds the link to the
    // next batch and the batch's length.
    struct Batch {
        Element* nextBatch;
        uint32_t count;
    };
    static Batch& BatchOf(Element* e) { return *reinterpret_cast<Batch*>(reinterpret_cast<char*>(e) + kHeader); }
    static void MakeBatch(Element* first, Element* nextBatch, uint32_t count) {
        new (reinterpret_cast<char*>(first) + kHeader) Batch{nextBatch, count};
    }

    // live: elements cut and not returned to it (given-back ones included),
    // plus kCutting while a thread still cuts from it; whoever brings it to 0
    // hands the slab on.
    struct Slab {
        std::atomic<int64_t> live{0};
        uint32_t index = 0;
        Slab* nextSpare = nullptr;
        uint64_t owner = 0;  // serial of the cache that cut it last (0: the pool)
        char* memory = nullptr;  // malloc block; elements from its kSlabHead offset
    };
    static constexpr size_t kSlabHead = 16;
    static constexpr int64_t kCutting = int64_t(1) << 40;
    // Slab table by index: fixed chunks, so readers need no flag.
    static constexpr uint32_t kChunkBits = 10;
    static constexpr uint32_t kChunks = 1024;

    // Free elements may have left the cache since they were freed (or were
    // freed on another core): the next one to be handed out is fetched
    // while its caller works, so the next Take neither waits to read its
    // link nor to zero it (its first two lines: the link and the start of
    // the object).
    static void Prefetch(const Element* e, size_t elemSize) {
        if (!e) return;
        __builtin_prefetch(e);
        if (elemSize > 64) __builtin_prefetch(reinterpret_cast<const char*>(e) + 64);
    }

    // One thread's part of one pool, on cache lines of its own. Written by
    // the owning thread only, except the fields marked as guarded by m_lock;
    // GetStats reads the atomics under the flag.
    struct alignas(64) Cache {
        Element* head = nullptr;  // current list
        uint32_t headCount = 0;
        uint32_t spareCount = 0;
        Element* spare = nullptr;           // a full batch, or null
        std::atomic<uint32_t> count{0};     // free elements held (current list and spare)
        std::atomic<int32_t> inUse{0};      // in-use change not folded yet
        std::atomic<int32_t> allocated{0};  // elements obtained and not folded yet
        Element* back = nullptr;            // given-back elements being reused, ends in null
        char* cut = nullptr;                // next element of the current slab
        char* cutEnd = nullptr;
        uint32_t slab = 0;
        bool homeEmpty = true;  // at the last fold; only this thread adds to home
        // Guarded by m_lock:
        // Batches this thread handed to the shared list (counted free).
        Element* home = nullptr;
        Element* homeTail = nullptr;  // last batch of home while home is not null
        uint32_t homeCount = 0;
        // This thread's given-back store: batches out of the counts.
        Element* given = nullptr;
        uint32_t givenCount = 0;
        // Emptied slabs this thread cut last (part of the pool's spares).
        Slab* spares = nullptr;
        uint64_t serial = 0;
        // The last fold's figures relative to the unfolded in-use change d:
        // a release is due to shrink when shrinkLo < d <= shrinkHi; a new
        // element may be obtained without the flag while d <= cutMax.
        int64_t shrinkLo = 0;
        int64_t shrinkHi = -1;
        int64_t cutMax = 0;
        Cache* next = nullptr;  // pool's list of caches

        // The current list becomes the spare batch.
        void HeadToSpare() {
            spare = head;
            spareCount = headCount;
            head = nullptr;
            headCount = 0;
        }
        void Push(Element* e) {
            e->next = head;
            head = e;
            ++headCount;
            count.store(count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        }
        // A free element of the current list (the spare batch once the list
        // is empty), or null.
        Element* Pop(size_t elemSize) {
            if (!head) {
                if (!spare) return nullptr;
                head = spare;
                headCount = spareCount;
                spare = nullptr;
                spareCount = 0;
            }
            Element* e = head;
            head = e->next;
            Prefetch(head, elemSize);
            --headCount;
            count.store(count.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
            return e;
        }
        // A given-back element or one cut from the current slab, or null.
        Element* Reuse(size_t elemSize) {
            Element* e = back;
            if (e) {
                back = e->next;
                Prefetch(back, elemSize);
            } else if (cut != cutEnd) {
                e = reinterpret_cast<Element*>(cut);
                cut += elemSize;
                e->slab = slab;
            }
            return e;
        }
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

    // Test and test-and-set: waiters spin on a plain load, not on the
    // exchange, and give up their time slice after a while (the holder may
    // have been preempted).
    void Lock() {
        while (m_lock.exchange(true, std::memory_order_acquire)) {
            for (int spins = 0; m_lock.load(std::memory_order_relaxed); ++spins) {
                if (spins >= kSpinsBeforeYield) {
                    std::this_thread::yield();
                    spins = 0;
                }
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
    // With the flag held and c folded: the figures c checks against until
    // its next fold.
    void Refresh(Cache* c);
    // With the flag held: home batch lists and given-back stores.
    void PushHome(Cache* c, Element* first);
    Element* PopHome(Cache* o) { return PopBatch(o->home, o->homeCount, m_nFree); }
    Element* PopGiven(Cache* o) { return PopBatch(o->given, o->givenCount, m_nGiven); }
    // The first batch of a non-empty stack, taken off its counts.
    static Element* PopBatch(Element*& stack, uint32_t& stackCount, uint32_t& poolCount);
    // A list of batches from first to last (count elements) into o's store
    // while the bound allows, else onto *drop.
    void GiveBackBatches(Cache* o, Element* first, Element* last, uint32_t count, Element** drop);
    // The shared list's first batch, else another thread's home batch.
    Element* PopForeignBatch();
    // With the flag held and c's lists empty: an element of a batch of
    // PopForeignBatch (the rest stays in c), or of another thread's
    // given-back store (the rest is reused next).
    Element* TakeForeignBatch(Cache* c);
    // A batch becomes c's current list (c's lists empty); its first element.
    Element* AdoptBatch(Cache* c, Element* first);
    Element* ReuseForeignGiven(Cache* c);
    void PushShared(Element* e);
    Element* PopShared();
    Element* TakeSlow(Cache* c);
    void GiveSlow(Cache* c, Element* e);
    bool ShrinkDue(int64_t inUse) const { return inUse <= static_cast<int64_t>(m_nLow) && inUse > kFloor; }
    size_t SlabBytes() const { return kSlabHead + size_t(m_nPerSlab) * m_nElemSize; }
    // With the flag held: whether bytes more may be kept.
    bool MayKeep(size_t bytes) const {
        return size_t(m_nGiven) * m_nElemSize + size_t(m_nSpare) * SlabBytes() + bytes <= kKeepBytes;
    }
    // Gives every element of a list of batches back to its slab.
    void DropBatches(Element* batches, Slab** emptied);
    // Where a slab to cut from may come from once the current one is used up.
    enum class From { kOwnSpare, kOtherSpare, kSystem };
    // With the flag held: an element cut from c's slab (the pool's own when c
    // is null), the next slab taken as from says; null when there is none or
    // memory cannot be had. May drop the flag meanwhile.
    Element* Cut(Cache* c, From from);
    Slab* NewSlab() const;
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
    // With the flag held: c's own spare when own, else one of the pool's or
    // another thread's; or null.
    Slab* TakeSpare(Cache* c, bool own);
    bool RegisterSlab(Slab* slab);
    static void FreeSlab(Slab* slab);

    // Read by the fast paths: apart from the flag's cache line.
    const size_t m_nElemSize;
    const uint32_t m_nPerSlab;
    const uint32_t m_nId;
    std::atomic<std::atomic<Slab*>*> m_chunks[kChunks] = {};

    // Guarded by m_lock, on cache lines of their own.
    alignas(64) std::atomic<bool> m_lock{false};
    Element* m_pBatches = nullptr;  // the shared free list, besides the caches' home batches
    uint32_t m_nFree = 0;           // elements on the shared list, home batches included
    uint32_t m_nAllocated = 0;      // folded
    int64_t m_nInUse = 0;           // folded
    uint32_t m_nHigh = kFloor;
    uint32_t m_nLow = kFloor;
    Cache* m_pCaches = nullptr;
    uint32_t m_nSlabIds = 0;  // indexes handed out so far
    std::vector<uint32_t> m_freeSlabIds;
    Slab* m_pSpare = nullptr;
    uint32_t m_nSpare = 0;  // c->spares included
    uint32_t m_nGiven = 0;  // elements in the caches' given-back stores
    uint64_t m_nSerial = 0;
    char* m_pCut = nullptr;  // the pool's own slab, for threads without a cache
    char* m_pCutEnd = nullptr;
    uint32_t m_nCutSlab = 0;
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
            e = c->Pop(m_nElemSize);
            if (e) {
                c->inUse.store(d + 1, std::memory_order_relaxed);
            } else if (c->homeEmpty && d + 1 <= c->cutMax && (e = c->Reuse(m_nElemSize))) {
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
        const int32_t d = c->inUse.load(std::memory_order_relaxed) - 1;
        if (d > -kFoldEvery && !(d > c->shrinkLo && d <= c->shrinkHi) &&
            (c->headCount < kBatch || !c->spare)) {
            if (c->headCount >= kBatch) c->HeadToSpare();  // the full list becomes the spare batch
            c->Push(e);
            c->inUse.store(d, std::memory_order_relaxed);
            return;
        }
    }
    GiveSlow(c, e);
}

inline ZVDBPoolStats ZVDBPoolBase::GetStats() {
    Lock();
    int64_t inUse = m_nInUse;
    int64_t allocated = m_nAllocated;
    int64_t freeCount = m_nFree;
    for (Cache* c = m_pCaches; c; c = c->next) {
        inUse += c->inUse.load(std::memory_order_relaxed);
        allocated += c->allocated.load(std::memory_order_relaxed);
        freeCount += c->count.load(std::memory_order_relaxed);
    }
    ZVDBPoolStats s{static_cast<uint32_t>(allocated), static_cast<uint32_t>(freeCount), static_cast<uint32_t>(inUse),
                    m_nHigh, m_nLow};
    Unlock();
    return s;
}

inline ZVDBPoolKept ZVDBPoolBase::GetKept() {
    Lock();
    const ZVDBPoolKept kept{m_nGiven, m_nSpare, size_t(m_nGiven) * m_nElemSize + size_t(m_nSpare) * SlabBytes()};
    Unlock();
    return kept;
}

inline ZVDBPoolBase::Cache* ZVDBPoolBase::AttachCache() {
    if (t_exiting) return nullptr;
    (void)&t_exit;  // arms the thread-exit hook
    Cache* c = new (std::nothrow) Cache();
    if (!c) return nullptr;
    Lock();
    c->next = m_pCaches;
    m_pCaches = c;
    c->serial = ++m_nSerial;
    Refresh(c);
    Unlock();
    t_caches[m_nId] = c;
    return c;
}

// The cache's free elements and handed-over batches join the shared list;
// its given-back elements and its slab return to the slabs.
inline void ZVDBPoolBase::DetachCache(Cache* c) {
    if (c->head) MakeBatch(c->head, nullptr, c->headCount);
    if (c->spare) MakeBatch(c->spare, nullptr, c->spareCount);
    Lock();
    Fold(c);
    if (c->head) {
        BatchOf(c->head).nextBatch = m_pBatches;
        m_pBatches = c->head;
        m_nFree += c->headCount;
    }
    if (c->spare) {
        BatchOf(c->spare).nextBatch = m_pBatches;
        m_pBatches = c->spare;
        m_nFree += c->spareCount;
    }
    if (c->home) {  // counted in m_nFree already
        BatchOf(c->homeTail).nextBatch = m_pBatches;
        m_pBatches = c->home;
    }
    c->head = c->spare = c->home = c->homeTail = nullptr;
    c->headCount = c->spareCount = c->homeCount = 0;
    c->count.store(0, std::memory_order_relaxed);
    Element* given = c->given;
    m_nGiven -= c->givenCount;
    c->given = nullptr;
    c->givenCount = 0;
    while (Slab* slab = c->spares) {
        c->spares = slab->nextSpare;
        slab->nextSpare = m_pSpare;
        m_pSpare = slab;
    }
    for (Cache** p = &m_pCaches; *p; p = &(*p)->next) {
        if (*p == c) {
            *p = c->next;
            break;
        }
    }
    Unlock();
    Slab* emptied = nullptr;
    DropBatches(given, &emptied);
    Drop(c->back, &emptied);
    if (c->cutEnd) {
        if (Slab* slab = Retire(c->slab, c->cut)) {
            slab->nextSpare = emptied;
            emptied = slab;
        }
    }
    Recycle(emptied);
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
    m_nInUse += c->inUse.load(std::memory_order_relaxed);
    m_nAllocated += static_cast<uint32_t>(c->allocated.load(std::memory_order_relaxed));
    c->inUse.store(0, std::memory_order_relaxed);
    c->allocated.store(0, std::memory_order_relaxed);
}

inline void ZVDBPoolBase::Refresh(Cache* c) {
    if (!c) return;
    c->homeEmpty = c->home == nullptr;
    c->shrinkLo = static_cast<int64_t>(kFloor) - m_nInUse;
    c->shrinkHi = static_cast<int64_t>(m_nLow) - m_nInUse;
    c->cutMax = static_cast<int64_t>(m_nHigh) - m_nInUse;
}

inline void ZVDBPoolBase::PushHome(Cache* c, Element* first) {
    BatchOf(first).nextBatch = c->home;
    if (!c->home) c->homeTail = first;
    c->home = first;
    c->homeCount += BatchOf(first).count;
    m_nFree += BatchOf(first).count;
}

inline ZVDBPoolBase::Element* ZVDBPoolBase::PopBatch(Element*& stack, uint32_t& stackCount, uint32_t& poolCount) {
    Element* first = stack;
    const uint32_t count = BatchOf(first).count;
    stack = BatchOf(first).nextBatch;
    stackCount -= count;
    poolCount -= count;
    return first;
}

inline void ZVDBPoolBase::GiveBackBatches(Cache* o, Element* first, Element* last, uint32_t count, Element** drop) {
    if (MayKeep(size_t(count) * m_nElemSize)) {
        BatchOf(last).nextBatch = o->given;
        o->given = first;
        o->givenCount += count;
        m_nGiven += count;
    } else {
        BatchOf(last).nextBatch = *drop;
        *drop = first;
    }
}

inline ZVDBPoolBase::Element* ZVDBPoolBase::PopForeignBatch() {
    if (Element* first = m_pBatches) {
        m_pBatches = BatchOf(first).nextBatch;
        m_nFree -= BatchOf(first).count;
        return first;
    }
    for (Cache* o = m_pCaches; o; o = o->next) {
        if (o->home) return PopHome(o);
    }
    return nullptr;
}

// One element onto the shared list: it joins the top batch while that has
// room, else starts a batch.
inline void ZVDBPoolBase::PushShared(Element* e) {
    Element* top = m_pBatches;
    if (top && BatchOf(top).count < kBatch) {
        const Batch b = BatchOf(top);
        e->next = top;
        MakeBatch(e, b.nextBatch, b.count + 1);
    } else {
        e->next = nullptr;
        MakeBatch(e, top, 1);
    }
    m_pBatches = e;
    ++m_nFree;
}

inline ZVDBPoolBase::Element* ZVDBPoolBase::PopShared() {
    if (!m_pBatches) {  // a home batch of some thread moves to the shared list
        for (Cache* o = m_pCaches; o; o = o->next) {
            if (Element* b = o->home) {
                o->home = BatchOf(b).nextBatch;
                o->homeCount -= BatchOf(b).count;
                BatchOf(b).nextBatch = nullptr;
                m_pBatches = b;
                break;
            }
        }
    }
    Element* e = m_pBatches;
    if (!e) return nullptr;
    const Batch b = BatchOf(e);
    if (b.count > 1) {
        MakeBatch(e->next, b.nextBatch, b.count - 1);
        m_pBatches = e->next;
    } else {
        m_pBatches = b.nextBatch;
    }
    --m_nFree;
    return e;
}

inline ZVDBPoolBase::Element* ZVDBPoolBase::TakeSlow(Cache* c) {
    Fold(c);
    Element* e = nullptr;
    bool obtained = false;  // a new element: allocated + 1
    if (c) {
        e = c->Pop(m_nElemSize);
        if (!e && c->home) e = AdoptBatch(c, PopHome(c));  // a batch this thread handed over
        if (!e) {  // what this thread gave back or cuts from
            if (!c->back && c->given) c->back = PopGiven(c);
            e = c->Reuse(m_nElemSize);
            if (!e) e = Cut(c, From::kOwnSpare);
            obtained = e != nullptr;
        }
        // Then the shared list and spare slabs. Other threads' batches come
        // before a new slab only once the pool keeps much idle: taking them
        // leaves their threads short, to take from a third in turn, and
        // elements would keep moving between cores.
        const bool steal = !MayKeep(size_t(m_nFree) * m_nElemSize);
        if (!e && (m_pBatches || steal)) e = TakeForeignBatch(c);
        if (!e) {
            e = Cut(c, From::kOtherSpare);
            if (!e && steal) e = ReuseForeignGiven(c);
            if (!e) e = Cut(c, From::kSystem);
            obtained = e != nullptr;
        }
        if (!e && !steal) {  // no memory for a new slab
            e = TakeForeignBatch(c);
            if (!e) {
                e = ReuseForeignGiven(c);
                obtained = e != nullptr;
            }
        }
    } else {
        e = PopShared();
        if (!e) {
            e = Cut(nullptr, From::kOtherSpare);
            if (!e) e = Cut(nullptr, From::kSystem);
            obtained = e != nullptr;
        }
    }
    if (e) {
        ++m_nInUse;
        if (obtained) {
            ++m_nAllocated;
            if (m_nInUse > static_cast<int64_t>(m_nHigh)) {
                m_nLow = m_nHigh;
                m_nHigh = (3 * m_nHigh + 2) / 2;
            }
        }
    }
    Refresh(c);
    return e;
}

inline ZVDBPoolBase::Element* ZVDBPoolBase::AdoptBatch(Cache* c, Element* first) {
    c->head = first;
    c->headCount = BatchOf(first).count;
    c->count.store(c->count.load(std::memory_order_relaxed) + c->headCount, std::memory_order_relaxed);
    return c->Pop(m_nElemSize);
}

inline ZVDBPoolBase::Element* ZVDBPoolBase::TakeForeignBatch(Cache* c) {
    Element* first = PopForeignBatch();
    return first ? AdoptBatch(c, first) : nullptr;
}

inline ZVDBPoolBase::Element* ZVDBPoolBase::ReuseForeignGiven(Cache* c) {
    for (Cache* o = m_pCaches; o; o = o->next) {
        if (o->given) {
            c->back = PopGiven(o);
            return c->Reuse(m_nElemSize);
        }
    }
    return nullptr;
}

inline ZVDBPoolBase::Slab* ZVDBPoolBase::NewSlab() const {
    Slab* slab = new (std::nothrow) Slab();
    if (!slab) return nullptr;
    slab->memory = static_cast<char*>(std::malloc(SlabBytes()));
    if (!slab->memory) {
        delete slab;
        return nullptr;
    }
    return slab;
}

inline ZVDBPoolBase::Element* ZVDBPoolBase::Cut(Cache* c, From from) {
    char*& cut = c ? c->cut : m_pCut;
    char*& cutEnd = c ? c->cutEnd : m_pCutEnd;
    uint32_t& slabIndex = c ? c->slab : m_nCutSlab;
    if (cut == cutEnd) {
        Slab* slab = from == From::kSystem ? nullptr : TakeSpare(c, from == From::kOwnSpare);
        if (!slab && from != From::kSystem) return nullptr;
        Slab* emptied = cutEnd ? Retire(slabIndex, cut) : nullptr;
        cut = cutEnd = nullptr;
        if (emptied || !slab) {
            Unlock();  // system calls happen outside the flag
            Recycle(emptied);
            if (!slab) slab = NewSlab();
            Lock();
            if (!slab) return nullptr;
        }
        if (!slab->index && !RegisterSlab(slab)) {
            Unlock();
            FreeSlab(slab);
            Lock();
            return nullptr;
        }
        slab->live.store(kCutting, std::memory_order_relaxed);
        slab->owner = c ? c->serial : 0;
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

inline ZVDBPoolBase::Slab* ZVDBPoolBase::TakeSpare(Cache* c, bool own) {
    Slab** list;
    if (own) {
        if (!c) return nullptr;
        list = &c->spares;
    } else {
        list = &m_pSpare;
        for (Cache* o = m_pCaches; !*list && m_nSpare && o; o = o->next) list = &o->spares;
    }
    Slab* slab = *list;
    if (slab) {
        *list = slab->nextSpare;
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
    Lock();
    while (emptied) {
        Slab* next = emptied->nextSpare;
        if (MayKeep(SlabBytes())) {
            Slab** list = &m_pSpare;
            for (Cache* o = m_pCaches; emptied->owner && o; o = o->next) {
                if (o->serial == emptied->owner) {
                    list = &o->spares;
                    break;
                }
            }
            emptied->nextSpare = *list;
            *list = emptied;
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
    // Into the cache as on the fast path; a full cache hands its spare
    // batch over.
    Element* out = nullptr;
    if (c) {
        if (c->headCount >= kBatch) {
            if (c->spare) {
                out = c->spare;
                MakeBatch(out, nullptr, c->spareCount);
                c->count.store(c->count.load(std::memory_order_relaxed) - c->spareCount, std::memory_order_relaxed);
            }
            c->HeadToSpare();
        }
        c->Push(e);
        c->inUse.store(c->inUse.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    }
    Element* drop = nullptr;
    Lock();
    if (c) {
        Fold(c);
    } else {
        PushShared(e);
        --m_nInUse;
    }
    if (out) PushHome(c, out);
    if (ShrinkDue(m_nInUse)) {
        m_nHigh = m_nLow;
        m_nLow = (2 * m_nLow) / 3;
        // Every free element leaves the counts. The shared list returns to
        // the slabs; handed-over batches and this thread's cache go, whole,
        // to the given-back store of the thread that freed them.
        drop = m_pBatches;
        m_pBatches = nullptr;
        for (Cache* o = m_pCaches; o; o = o->next) {
            if (!o->home) continue;
            m_nFree -= o->homeCount;
            m_nAllocated -= o->homeCount;
            GiveBackBatches(o, o->home, o->homeTail, o->homeCount, &drop);
            o->home = o->homeTail = nullptr;
            o->homeCount = 0;
        }
        m_nAllocated -= m_nFree;
        m_nFree = 0;
        if (c) {
            m_nAllocated -= c->count.load(std::memory_order_relaxed);
            if (c->spare) {
                MakeBatch(c->spare, nullptr, c->spareCount);
                GiveBackBatches(c, c->spare, c->spare, c->spareCount, &drop);
            }
            if (c->head) {
                MakeBatch(c->head, nullptr, c->headCount);
                GiveBackBatches(c, c->head, c->head, c->headCount, &drop);
            }
            c->head = c->spare = nullptr;
            c->headCount = c->spareCount = 0;
            c->count.store(0, std::memory_order_relaxed);
        }
    }
    Refresh(c);
    Unlock();
    if (drop) {
        Slab* emptied = nullptr;
        DropBatches(drop, &emptied);
        Recycle(emptied);
    }
}

inline void ZVDBPoolBase::DropBatches(Element* batches, Slab** emptied) {
    while (batches) {
        Element* next = BatchOf(batches).nextBatch;
        Drop(batches, emptied);
        batches = next;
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
