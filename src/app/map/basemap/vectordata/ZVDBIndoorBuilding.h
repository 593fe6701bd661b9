// Indoor buildings of a tile: CZVDBIndoorBuilding holds its description
// (CZVDBIndoorDes: id, default floor, floor names and numbers, outlines,
// exterior styles, centre) and one CZVDBIndoorFloor per floor, whose data is
// the floor's serialized block unit kept in a shared CZVDBBuffer. Outlines are
// CZVDBIndoorBound point lists.
//
// A building is shared through an atomic reference count, one reference per
// holder: it is created with VNew and no reference, each holder calls AddRef
// and later Release, and the last Release destroys it with VDelete.
//
// Threads: any thread for AddRef and Release; one thread at a time per object
// for the rest (a building is read on one thread and only read afterwards).
#pragma once

#include <atomic>
#include <memory>

#include "app/map/basemap/vectordata/ZVDBTypes.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VTypes.h"
#include "vi/vos/VZVDBBuffer.h"

namespace _tavmo_framework {

class CZVMDPBContex;

// One outline: points (x, y) as floats.
class CZVDBIndoorBound {
public:
    virtual ~CZVDBIndoorBound() = default;
    size_t GetMemSize() const { return 4 + 8 * static_cast<size_t>(m_arrPoints.GetSize()); }

    CVArray<_VPointF2, _VPointF2&> m_arrPoints;
};

class CZVDBIndoorDes : public CZVDBBase {
public:
    size_t GetMemSize() override;

    CVString m_strBuildingId;
    CVString m_strFloor;  // left empty by the reader; request records put a floor name here
    CVString m_strDefaultFloor;
    CVArray<CZVDBIndoorBound, CZVDBIndoorBound&> m_arrOutlines;          // map units
    CVArray<CZVDBIndoorBound, CZVDBIndoorBound&> m_arrExtOutlines;       // map units
    CVArray<CZVDBIndoorBound, CZVDBIndoorBound&> m_arrLocalOutlines;     // local units
    CVArray<CZVDBIndoorBound, CZVDBIndoorBound&> m_arrLocalExtOutlines;  // local units
    CVArray<CVString, CVString&> m_arrFloorNames;                        // display order
    CVArray<int, int> m_arrFloorNumbers;                                 // one per name
    CVString m_strText12;
    unsigned m_nExteriorStyle = 0;
    unsigned m_nExteriorStyle2 = 0;  // 0: none
    unsigned m_nBorderStyle = 0;     // 0: none
    unsigned m_nCenterX = 0;         // map units
    unsigned m_nCenterY = 0;
    // The indoor guide of the building, for its info bar: the support flag
    // (0 until the guide service answers) and the texts it answers.
    int m_nGuideSupport = 0;
    CVString m_strBuildingName;
    CVString m_strIconUrl;
    CVString m_strGuideName;
    CVString m_strActionType;
    CVString m_strAction;
    CVString m_strTag;
    CVString m_strType;
};

class CZVDBIndoorFloor : public CZVDBBase {
public:
    // A new floor owns an empty buffer; copies share it.
    CZVDBIndoorFloor();

    // Empties the name, sets the number to 0 and frees the buffer's storage.
    void Release();
    size_t GetMemSize() override;

    // The floor's block unit bytes (null and 0 when it has none).
    const void* GetData() const { return m_pData ? m_pData->GetData() : nullptr; }
    unsigned GetDataSize() const { return m_pData ? m_pData->GetUsed() : 0; }

    CVString m_strName;
    int m_nNumber = 0;  // 0 ground floor, negative below it
    std::shared_ptr<CZVDBBuffer> m_pData;
};

class CZVDBIndoorBuilding : public CZVDBBase {
public:
    CZVDBIndoorBuilding() = default;
    // Copies the description, the floors (sharing their data) and the floor
    // count; the copy starts without references.
    CZVDBIndoorBuilding(const CZVDBIndoorBuilding& o);
    CZVDBIndoorBuilding& operator=(const CZVDBIndoorBuilding& o);

    // Fills a new building from the message at the context's building
    // cursor: 1, or 0 when memory ran out, with nothing kept (no floor count
    // above the floors kept).
    int Read(CZVMDPBContex& ctx);

    void AddRef() { m_nRef.fetch_add(1, std::memory_order_relaxed); }
    // Drops one reference; the last one destroys the building.
    void Release();
    int GetRefCount() const { return m_nRef.load(std::memory_order_relaxed); }

    // Display number of the floor called name (..., -2, -1, 1, 2, ...: no
    // floor 0); 2147483647 when no floor has that name.
    int GetFloorNumber(const CVString& name) const;
    // Display number of the highest floor, at least 1.
    int GetMaxFloorNumber() const;

    size_t GetMemSize() override;

    int GetFloorCount() const { return m_arrFloors.GetSize(); }
    CZVDBIndoorFloor* GetFloor(int i) { return i >= 0 && i < m_arrFloors.GetSize() ? &m_arrFloors[i] : nullptr; }
    const CZVDBIndoorDes& GetDes() const { return m_des; }

    int m_nFloorCount = 0;  // floor messages of the building
    CVArray<CZVDBIndoorFloor, CZVDBIndoorFloor&> m_arrFloors;
    CZVDBIndoorDes m_des;

private:
    // Body of Read; false when something could not be stored.
    bool Fill(CZVMDPBContex& ctx);

    std::atomic<int> m_nRef{0};
};

}  // namespace _tavmo_framework
