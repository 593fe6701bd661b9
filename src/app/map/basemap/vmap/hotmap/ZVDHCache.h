// The memory cache of decoded heat-map tiles: least recently used first, at
// most its limit of entries after a Push; it owns the entities pushed into
// it. Entries are found by the tile id's equality, which takes in the data
// version and the kind word but not the expiry.
//
// Threads: none of its own; the sub-engine's caller runs it.
#pragma once

#include <vector>

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBID.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

struct CZVDHCacheElement {
    CZVDBID m_id;
    CZVDBEntiy* m_pEntity = nullptr;
};

class CZVDHCache {
public:
    CZVDHCache() = default;
    ~CZVDHCache() { Release(); }
    // Copies are empty; assignment does nothing.
    CZVDHCache(CZVDHCache const&) {}
    CZVDHCache& operator=(CZVDHCache const&) { return *this; }

    // Empties the cache and sets its limit; 1.
    int Init(int max);
    // 0 (not kept, the caller still owns it) for a null entity or a limit
    // below 1; else kept, and past the limit the least recently used other
    // entry with an entity goes.
    int Push(const CZVDBID& id, CZVDBEntiy* entity);
    // The entity of an equal id (now the most recently used), or null.
    CZVDBEntiy* Query(const CZVDBID& id);
    void Release();
    int GetCount() const { return static_cast<int>(m_elements.size()); }

private:
    int m_nMaxCount = 0;
    std::vector<CZVDHCacheElement, VSTLAllocator<CZVDHCacheElement>> m_elements;
};

}  // namespace _tavmo_framework
