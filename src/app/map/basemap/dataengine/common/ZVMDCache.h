// CZVMDCache: decoded tile objects in memory, keyed by tile id, so a tile
// decoded once is not decoded again while it is in use.
//
// Two modes, chosen at Init:
// - single list: every entry in one list, most recently used first, at most
//   `capacity` entries. An entry matches an id equal under CZVDBID::operator==
//   with the same key flag; an id carrying the flag that finds nothing falls
//   back to the entry stored without it (never the reverse). A hit
//   moves its entry to the head, so evictions follow the order of use.
// - partitioned: nine lists, one per level group (0-8), each of at most
//   capacity / 2 entries, matched by operator== alone; a list unused for
//   over 60 s (V_GetTimeSecs) is emptied by another group's TimeoutCheck.
// Pushing an id already stored replaces its entry. Each list has a hash
// index beside it, so lookups take constant time in both modes.
//
// Objects are shared: eviction drops only the cache's reference.
//
// Threads: Init, Release and IsExisted take the cache's lock. Query may run
// on many threads at once (a hit's move to the head takes the lock); Push,
// TimeoutCheck and ShrinkSize change the lists: the owner keeps them apart
// from each other and from Query (a reader-writer lock: Query shared, the
// others exclusive). The cache's lock is a leaf.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "app/map/basemap/vectordata/ZVDBID.h"
#include "app/map/basemap/vectordata/ZVDBTypes.h"
#include "vi/vos/VList.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

class CZVMDCacheElement {
public:
    CZVMDCacheElement() { id.Init(); }
    CZVMDCacheElement(const CZVDBID& i, const std::shared_ptr<CZVDBBase>& o) : id(i), object(o) {}
    virtual ~CZVMDCacheElement() { id.Release(); }

    CZVDBID id;
    std::shared_ptr<CZVDBBase> object;
};

class CZVMDCache {
public:
    enum { kPartitions = 9, kPartitionIdleSecs = 60 };

    CZVMDCache();
    // An empty cache; nothing is copied.
    CZVMDCache(const CZVMDCache&);
    CZVMDCache& operator=(const CZVMDCache&) { return *this; }
    virtual ~CZVMDCache();

    // partitioned non-zero: the nine-list mode. 1.
    int Init(int capacity, int partitioned);
    // 1 when stored; 0 for a null object, a capacity of 0 or less (also
    // before Init), or a level group outside 0-8 when partitioned.
    int Push(CZVDBID& id, std::shared_ptr<CZVDBBase> object);
    // The object, empty when none.
    std::shared_ptr<CZVDBBase> Query(CZVDBID& id);
    // The same hit without a copy: the stored object (null when none), valid
    // until the owner lets Push, ShrinkSize, TimeoutCheck or Release run.
    const std::shared_ptr<CZVDBBase>* QueryRef(const CZVDBID& id);
    // 1 when an entry matches (the rule of Query, no reordering).
    int IsExisted(CZVDBID* id);
    // Partitioned: empties the other groups' lists idle for over 60 s.
    void TimeoutCheck(int levelGroup);
    // Empties the cache; keeps its settings. 1.
    int Release();
    // Trims the single list to at most n entries (least recently used go).
    void ShrinkSize(int n);

    // Moves on whenever the stored entries change (a push, an eviction, a
    // time-out, a trim or a release); equal readings bracket an unchanged
    // content.
    unsigned Generation() const { return m_generation.load(std::memory_order_acquire); }

    int IsPartitioned() const { return m_partitioned; }
    // Entries in the single list, or in one partition.
    int GetCount() const { return m_single.list.GetCount(); }
    // The capacity given to Init.
    int GetCapacity() const { return m_capacity; }
    int GetPartitionCount(int group) const;

private:
    typedef CVList<CZVMDCacheElement, const CZVMDCacheElement&> ElementList;
    // Open addressing over (hash, list node), linear probing, a power-of-two
    // size at most half full; erasing shifts the run back (no tombstones).
    class Index {
    public:
        void Insert(size_t hash, void* pos);
        void Erase(size_t hash, void* pos);
        void Clear();
        struct Slot {
            size_t hash;
            void* pos;  // null: empty
        };
        // First slot of hash's run, and the mask (no slots: null).
        const Slot* Slots() const { return m_slots.empty() ? nullptr : m_slots.data(); }
        size_t Mask() const { return m_slots.size() - 1; }

    private:
        void Grow();
        std::vector<Slot, VSTLAllocator<Slot>> m_slots;
        size_t m_used = 0;
    };
    struct Part {
        ElementList list{10};
        Index index;
        std::atomic<unsigned> lastUse{0};
        int capacity = 0;
        void Clear();
        void RemoveTail();
    };

    static size_t HashOf(const CZVDBID& id);
    // Position of the entry matching id in part; withFlag compares the key
    // flag too (flag: the flag to compare with).
    static void* Find(const Part& part, const CZVDBID& id, bool withFlag, unsigned flag);
    void* FindSingle(const CZVDBID& id) const;
    Part* PartitionOf(const CZVDBID& id);

    int m_capacity = 0;
    int m_partitioned = 0;
    Part m_parts[kPartitions];
    Part m_single;
    std::atomic<unsigned> m_generation{0};
    void Changed() { m_generation.fetch_add(1, std::memory_order_acq_rel); }
    // Guards the settings in Init, the lists in Release and IsExisted, and
    // the single list's order on a hit. A plain mutex: a hit must stay
    // under 1 us with four threads hitting at once, which the
    // condition-based CVMutex misses (it sleeps as soon as two threads meet).
    std::mutex m_lock;
};

}  // namespace _tavmo_framework
