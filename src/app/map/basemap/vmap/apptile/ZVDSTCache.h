// CZVDSTCache: a small cache of app tile entities in use order, least
// recently used first, that owns the entities it holds.
//
// Ownership: Push hands the entity over; eviction and Release destroy
// entities (VDelete). An entity returned by Query stays valid until the next
// Push or Release of the same cache.
//
// Threads: one thread at a time per object (the data set's lock or the run
// loop serialises its users).
#pragma once

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBID.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

class CZVDSTCacheElement {
public:
    CZVDSTCacheElement() = default;
    CZVDSTCacheElement(const CZVDBID& id, CZVDBEntiy* entity) : m_id(id), m_pEntity(entity) {}
    virtual ~CZVDSTCacheElement() = default;

    CZVDBID m_id;
    CZVDBEntiy* m_pEntity = nullptr;  // owned by the cache
};

class CZVDSTCache {
public:
    CZVDSTCache() = default;
    virtual ~CZVDSTCache() { Release(); }
    CZVDSTCache(const CZVDSTCache&) = delete;
    CZVDSTCache& operator=(const CZVDSTCache&) = delete;

    // Releases, then sets the capacity. 1.
    int Init(int capacity);
    // The entity of an equal id (CZVDBID::operator==), made the newest; null
    // when none.
    CZVDBEntiy* Query(const CZVDBID& id);
    // Appends (id, entity) as the newest; past the capacity the oldest other
    // entity goes (at most one a push). 0 for a null entity or a capacity
    // below 1 (the entity stays the caller's).
    int Push(const CZVDBID& id, CZVDBEntiy* entity);
    // Destroys every entity; the capacity stays.
    void Release();

    int GetCapacity() const { return m_nCapacity; }
    int GetSize() const { return m_arrElements.GetSize(); }

private:
    int m_nCapacity = 0;
    _tavmo_vi::CVArray<CZVDSTCacheElement> m_arrElements;
};

}  // namespace _tavmo_framework
