// The engine's own traffic block format (little-endian): a 48-byte header
// (words W0 W6 W10, bits per state 2 or 4, bound, layout 2, arc precision,
// state and shape section lengths S and H, refresh seconds, city count n,
// format 15), n city entries of 14 bytes (int16 code, uint32 stamp, 8 bytes),
// the state section and the shape section. Both sections: uint16 element
// count m, m uint32 part starts, the parts. A shape part: int32 group count,
// group starts, each group an int32 style, an int16 arc count, the arcs'
// int16 byte lengths and their packed points (CZVDBGeoBArc::Parser). A
// state part: uint16 arc count and one packed value per arc, from the high
// bits of each byte down; each value is added to its arc's style code.
//
// Counts and lengths are summed in 64 bits; an element of more than 65,535
// arcs, an arc that does not parse to its length, a state part shorter than
// 2 + ceil(count x bits / 8), or a part beyond its section refuses the
// whole entity: -1, everything released.
//
// Ownership: the entity owns its elements (one CVMem block), an element
// its arcs (one CVMem block) and its merged arcs (one block each).
//
// Threads: one thread at a time per object; the city stamps go through the
// shared table (which locks itself).
#pragma once

#include <cstdint>

#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vmap/traffic/ZVIDBinaryPackage.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

class CZVIDDataTMPElement {
public:
    enum : int { kMaxArcs = 65535 };

    CZVIDDataTMPElement();
    // Copies the arc count and the arcs of the arc array (merged arcs are not copied).
    CZVIDDataTMPElement(CZVIDDataTMPElement const& other);
    CZVIDDataTMPElement& operator=(CZVIDDataTMPElement const& other);
    virtual ~CZVIDDataTMPElement();

    int Init();
    void Release();
    // 0, or -1 (released).
    int ReadShape(char const* data, int length, int& pos, unsigned char precision);
    int ReadState(char const* data, int length, int& pos, int bits);
    // Joins arcs that continue each other into merged arcs.
    void Mergeline();

    uint16_t m_nArcCount = 0;
    CVArray<CZVDBGeoBArc*> m_arrArcs;
    CVArray<CZVDBGeoBArc*> m_arrMerged;

private:
    void CopyArcs(CZVIDDataTMPElement const& other);
    // Closes a chain of arcs into list (one arc) or into a merged arc.
    void CloseChain(CZVDBGeoBArc** chain, int count, long long points, CVArray<CZVDBGeoBArc*>& list);

    CZVDBGeoBArc* m_pArcBlock = nullptr;
};

class CZVIDDataTMPEntity {
public:
    enum : int { kHeaderBytes = 48, kCityBytes = 14, kLayout = 2, kFormat = 15, kDefaultRefresh = 30 };
    enum : int { kMonitorType = 2280 };

    CZVIDDataTMPEntity();
    // Copies W0, W6, W10, the bits and the bound and deep-copies the
    // elements; refresh and city stamps start empty.
    CZVIDDataTMPEntity(CZVIDDataTMPEntity const& other);
    CZVIDDataTMPEntity& operator=(CZVIDDataTMPEntity const& other);
    virtual ~CZVIDDataTMPEntity();

    int Init();
    void Release();
    int ReadShape(char const* data, int length, int& pos);
    // Applies the block's states to the elements of an earlier ReadShape.
    int ReadState(char const* data, int length, int& pos);
    // 1 when one of the city stamps is older than the city's newest known one.
    int IsDataExpired();
    void MergerLine();

    uint32_t m_nW0 = 0;
    uint16_t m_nBits = 0;
    uint32_t m_nW6 = 0;
    uint32_t m_nW10 = 0;
    int m_nRefresh = 0;
    CVMapULongToULong m_mapStamps{10};
    CVRect m_rcBound;
    CVArray<CZVIDDataTMPElement*> m_arrElements;

private:
    struct Head;
    // The header's fields and checks common to both readers; false refuses.
    static bool ReadHead(char const* data, int length, Head& head, bool forState);
    void TakeStamps(char const* data, Head const& head);
    void CopyElements(CZVIDDataTMPEntity const& other);
    int Fail();

    CZVIDDataTMPElement* m_pElements = nullptr;
    CZVIDBCity2TimeStampMap m_city;
};

}  // namespace _tavmo_framework
