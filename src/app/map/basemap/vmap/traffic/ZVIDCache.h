// CZVIDCache: decoded traffic tile entities in memory, newest first, keyed
// by the tile's traffic cache key (GetITSCID). The cache owns what it holds
// (VNew blocks, destroyed with VDelete). Each element keeps its key text,
// formatted once at its push. Each push first evicts one element
// from the tail when the list holds more than the capacity, so at most
// capacity + 1 elements are held; a capacity of 0 refuses every push.
// FitView raises the capacity to a view's tile count (never below Init's).
// Look-ups by key go through an index of the elements by key hash.
//
// Threads: Init, IsExisted, ShrinkSize and Release lock GetLock(); callers
// hold it around Push, Query and Remove.
#pragma once

#include <cstdint>
#include <list>
#include <unordered_map>

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBID.h"
#include "vi/vos/VLock.h"

namespace _tavmo_framework {

class CZVIDCacheElement {
public:
    virtual ~CZVIDCacheElement() = default;
    CZVDBID m_id;
    CVString m_key;  // m_id's GetITSCID
    uint32_t m_nHash = 0;  // of m_key, compared first
    CZVDBBase* m_pData = nullptr;
    uint64_t m_nSerial = 0;  // order of pushes: the newest of a key is found
};

class CZVIDCache {
public:
    CZVIDCache();
    virtual ~CZVIDCache();
    CZVIDCache(CZVIDCache const&) = delete;
    CZVIDCache& operator=(CZVIDCache const&) = delete;

    int Init(int capacity);
    // The capacity: Init's, or count when larger and Init's is not 0.
    void FitView(int count);
    // 1 when the data (a VNew block) was taken.
    int Push(CZVDBID const& id, CZVDBBase* data);
    CZVDBEntiy* Query(CZVDBID const& id);
    int Remove(CZVDBID const& id);
    // The same with the id's key already formatted (GetITSCID).
    int Push(CZVDBID const& id, CVString const& key, CZVDBBase* data);
    CZVDBEntiy* Query(CVString const& key);
    int Remove(CVString const& key);
    // The id's key, or an empty text.
    static CVString Key(CZVDBID const& id);
    static uint32_t Hash(CVString const& key);
    int IsExisted(CZVDBID const* id);
    void ShrinkSize(int count);
    int Release();

    int GetCount() const { return static_cast<int>(m_list.size()); }
    CVMutex& GetLock() { return m_lock; }

private:
    using List = std::list<CZVIDCacheElement>;
    static void Destroy(CZVDBBase* data);
    void DropTail();
    // The newest element of key, or end().
    List::iterator Find(CVString const& key);
    // Removes the element from the list and the index (its data untouched).
    void Erase(List::iterator it);

    int m_nCapacity = 0;
    int m_nInitCapacity = 0;
    List m_list;
    std::unordered_multimap<uint32_t, List::iterator> m_index;
    uint64_t m_nPushes = 0;
    CVMutex m_lock;
};

}  // namespace _tavmo_framework
