// Info-bar records: CZVDBBarPoiInfo (one POI's bar: uid, display levels,
// priority, border style, the encoded bar content for the host and its
// outline polygons), CZVDBBarBlockEntity (one bar-grid block: its id, the
// uids of its POIs and their shared records) and CZVDEBarBinaryPackage (the
// ids of the info-bar store's request in flight).
//
// A POI record is made with VNEW and shared by reference count (atomic: the
// info-bar layer holds records on its own threads); it starts at 0 and the
// last Release destroys it. Block entities are made with VNEW too and belong
// to whoever receives them.
//
// Threads: reference counts on any thread; the rest one thread at a time per
// object.
#pragma once

#include <atomic>

#include "app/map/basemap/vectordata/ZVDBID.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_framework {

// The text of a decoded message's string slot argument (UTF-8, NUL-ended).
CVString CZVDBBarSlotText(const void* arg);

typedef CVArray<_VDPoint, _VDPoint&> CZVDBBarSurface;
typedef CVArray<CZVDBBarSurface, CZVDBBarSurface&> CZVDBBarSurfaces;

class CZVDBBarPoiInfo {
public:
    CZVDBBarPoiInfo() = default;
    ~CZVDBBarPoiInfo();
    CZVDBBarPoiInfo(const CZVDBBarPoiInfo&) = delete;
    CZVDBBarPoiInfo& operator=(const CZVDBBarPoiInfo&) = delete;

    CZVDBBarPoiInfo* AddRef();
    // The last reference destroys the record (VDelete). A count already at 0
    // only goes negative.
    void Release();
    int RefCount() const { return m_nRef.load(); }
    // Empties every field but the count.
    void Clear();
    // Fills a fresh record from an encoded Bar_Poiinfo. 0 for null data, a
    // message that does not decode, or one without a uid.
    int Read(const unsigned char* data, int length);
    // Takes over a CVMem block as the bar content (the old one is freed).
    void TakeBarInfo(unsigned char* data, int size);

    std::atomic<int> m_nRef{0};
    CVString m_strUid;
    CVString m_strSearchBound;
    int m_nMaxLevel = 0;
    int m_nMinLevel = 0;
    int m_nPriority = 0;
    int m_nFocusFlag = 0;  // 0: no border; else the border style
    int m_nBarInfoSize = 0;
    unsigned char* m_pBarInfo = nullptr;  // encoded PoiBarinfo (CVMem)
    CZVDBBarSurfaces m_arrSurfaces;      // map units
};

class CZVDBBarBlockEntity {
public:
    CZVDBBarBlockEntity() = default;
    CZVDBBarBlockEntity(const CZVDBBarBlockEntity& other);
    CZVDBBarBlockEntity& operator=(const CZVDBBarBlockEntity& other);
    ~CZVDBBarBlockEntity();

    // Null is ignored; otherwise one reference is taken.
    void AddPoiInfo(CZVDBBarPoiInfo* poi);
    // Appends the uids of an encoded Bar_Blockinfo; 1 when it decodes.
    int Read(const unsigned char* data, int length);
    void Clear();

    CZVDBID m_id;
    CVArray<CVString, CVString&> m_arrUids;
    CVArray<CZVDBBarPoiInfo*, CZVDBBarPoiInfo*> m_arrPois;
};

class CZVDEBarBinaryPackage {
public:
    CZVDEBarBinaryPackage() { Init(); }
    int Init() {
        Release();
        return 1;
    }
    // Forgets the ids and the counts; 0.
    int Release();
    // 1 when one of the ids in flight is the same block (IsEMapRID).
    int IsHaveSendedData(const CZVDBID* id) const;
    // 1 when one of the ids read completely is the same block (never the
    // case in the info-bar store: nothing reads units into the package).
    int IsHaveLoadedData(const CZVDBID* id) const;

    CVArray<CZVDBID, CZVDBID&> m_arrIds;
    int m_nRequestedCount = 0;
    int m_nAvailableCount = 0;
};

}  // namespace _tavmo_framework
