// CZVDBIndoorBuilding: an indoor building of a tile, shared by the entities
// that list it through an atomic reference count, one reference per holder.
// A building is created with VNew and no reference; each holder calls AddRef
// and later Release, and the last Release destroys it with VDelete.
//
// Threads: any thread for AddRef and Release; one thread at a time per object
// for the rest.
#pragma once

#include <atomic>

#include "app/map/basemap/vectordata/ZVDBTypes.h"

namespace _tavmo_framework {

class CZVDBIndoorBuilding : public CZVDBBase {
public:
    CZVDBIndoorBuilding() = default;
    CZVDBIndoorBuilding(const CZVDBIndoorBuilding&) = delete;
    CZVDBIndoorBuilding& operator=(const CZVDBIndoorBuilding&) = delete;

    void AddRef() { m_nRef.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one destroys the building.
    void Release();
    int GetRefCount() const { return m_nRef.load(std::memory_order_relaxed); }

    size_t GetMemSize() override { return sizeof(CZVDBIndoorBuilding); }

private:
    std::atomic<int> m_nRef{0};
};

}  // namespace _tavmo_framework
