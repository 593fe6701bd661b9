// The memory cache of decoded satellite-image tiles: newest first, at most
// its limit plus one entries; it owns the entities pushed into it.
//
// Threads: Init, IsExisted and Release take the cache lock; Query and Push
// take none (their caller, the dataset, runs them under the engine lock).
#pragma once

#include <list>

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBID.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

struct CZVDDCacheElement {
    CZVDBID m_id;
    CZVDBEntiy* m_pEntity = nullptr;
};

class CZVDDCache {
public:
    CZVDDCache();
    ~CZVDDCache();
    // Copies are empty; assignment does nothing.
    CZVDDCache(CZVDDCache const&) : CZVDDCache() {}
    CZVDDCache& operator=(CZVDDCache const&) { return *this; }

    int Init(int max);
    // 0 (nothing kept) for a null entity or a limit of 0 or less.
    int Push(CZVDBID& id, CZVDBEntiy* entity);
    CZVDBEntiy* Query(CZVDBID& id);
    int IsExisted(CZVDBID const* id);
    int Release();
    int GetCount() const { return static_cast<int>(m_list.size()); }

private:
    int m_nMaxCount = 0;
    std::list<CZVDDCacheElement, VSTLAllocator<CZVDDCacheElement>> m_list;
    _tavmo_vi::CVMutex m_lock;
};

}  // namespace _tavmo_framework
