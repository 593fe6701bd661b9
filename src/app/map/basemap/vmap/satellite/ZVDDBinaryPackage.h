// The tile grids of the satellite-image and heat-map data (one square grid a
// band of levels), the listing of the grid tiles covering a rectangle, their
// distance order, and the block package: the reader of a block reply's head
// and directory while the reply streams in.
//
// Satellite reply: int32 nFlagSize (head length), int32 n, n directory
// entries (int32 offset from nFlagSize, negative: no bytes; int32 length),
// unit bytes. Heat-map reply: nFlagSize, data version, validity (s), n, then
// the directory at 16. All little-endian. A package checks a head before it
// forms a pointer: the directory lies inside nFlagSize, at most as many
// units as ids were requested (at most 500), ends computed in 64 bits; a
// unit's pointer is set only once its last byte has arrived.
//
// Threads: the grid functions touch only their arguments; a package belongs
// to one thread at a time (its owner's lock).
#pragma once

#include <cstdint>
#include <functional>

#include "app/map/basemap/vectordata/ZVDBID.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_framework {

using _tavmo_vi::CVArray;

// A grid row: minimum level, maximum level, data level, tile width, height.
struct ZVDDGridRow {
    int32_t minLevel, maxLevel, dataLevel, width, height;
};
inline constexpr int kZVDDLayerRows = 17;
inline constexpr int kZVHEMLayerRows = 15;
extern const ZVDDGridRow gZVDDLayer[kZVDDLayerRows];
extern const ZVDDGridRow gZVHEMLayer[kZVHEMLayerRows];
inline constexpr int32_t kZVDDKindDom = 256;
inline constexpr int32_t kZVDDKindHeatMap = 0x1000001;
inline constexpr int kZVDDMaxIds = 500;

// The world rectangle of both grids (+-2^25).
CVRect ZVDDWorld();

// Tiles of the grid covering rect at level, or levelOffset rows coarser; 1
// when any was listed.
int CZVDDID_Query(uint16_t level, CVRect const* rect, CVArray<CZVDBID>& out, uint16_t levelOffset);
int CZVDHID_Query(uint16_t level, CVRect const* rect, CVArray<CZVDBID>& out, uint16_t levelOffset);

// The listing on one row: south to north, west to east, at most 500 ids.
int CZVDDID_GetID(uint16_t level, CVRect const* rect, uint16_t rowIndex, uint16_t rowMinLevel, uint16_t dataLevel,
                  uint16_t keyLevel, CVRect const* world, int width, int height, CVArray<CZVDBID>& out);
int CZVDHID_GetID(uint16_t level, CVRect const* rect, uint16_t rowIndex, uint16_t rowMinLevel, uint16_t dataLevel,
                  uint16_t keyLevel, CVRect const* world, int width, int height, CVArray<CZVDBID>& out);

// Quick-sorter callbacks (context: int32 x, y): -1 when a is nearer to the
// point than b, 1 when farther, 0 when equally near or any argument is null.
int CZVDTCallBack_Compare_ID(void const* a, void const* b, void* point);
int CZVDHTCallBack_Compare_ID(void const* a, void const* b, void* point);

// Sorts ids nearest first to the point (ties in any order).
void ZVDDSortNearest(CVArray<CZVDBID>& ids, int32_t x, int32_t y);

// The bounding rectangle of a view's quadrangle (y grows upwards).
CVRect ZVDDViewBound(const tagQuadrangle& q);

// Stored coarser tiles standing in for tiles: for offsets 1 to 3 rows
// coarser, each of the first 500 tiles not yet covered whose coarser tile
// query lists and stored says is stored takes it (tiles it overlaps are
// covered too); at most max, coarsest offset first, into out.
using ZVDDGridQuery = int (*)(uint16_t, CVRect const*, CVArray<CZVDBID>&, uint16_t);
void ZVDDFallbackIds(uint16_t level, const CVArray<CZVDBID>& tiles, int max, ZVDDGridQuery query,
                     const std::function<int(CZVDBID*)>& stored, CVArray<CZVDBID>& out);

class CZVDDBinaryPackage : public CVArray<CZVDBID> {
public:
    CZVDDBinaryPackage() = default;
    ~CZVDDBinaryPackage() = default;
    CZVDDBinaryPackage(CZVDDBinaryPackage const&) = delete;
    CZVDDBinaryPackage& operator=(CZVDDBinaryPackage const&) = delete;

    int Init() {
        Release();
        return 1;
    }
    int Release();
    // buffer holds the whole reply so far; answers length.
    unsigned Read(char const* buffer, unsigned length);

    int IsHaveReadedData() const;
    int IsHaveSendedData(CZVDBID const* id) const;
    int IsHaveLoadedData(CZVDBID const* id) const;
    int IsHaveInvalidIdx() const;
    // 1 once a well-formed head and directory have been read.
    int IsHeadRead() const { return m_bHeadRead; }
    // The reply's length as its directory gives it (the end of its last
    // unit); 0 before the head is read.
    int64_t DirectoryLength() const;

    int m_nReqCount = 0;
    int m_nRstCount = 0;
    int m_nCurParse = 0;
    int m_nPreParse = 0;
    char const* m_pUnitData[kZVDDMaxIds] = {};
    int m_nUnitSize[kZVDDMaxIds] = {};

protected:
    // dirAt: offset of the directory; countAt: offset of the unit count.
    // The directory is read once; each Read then walks on from m_nCurParse.
    unsigned ReadDirectory(char const* buffer, unsigned length, unsigned dirAt, unsigned countAt);
    int m_bHeadRead = 0;
    int64_t m_nUnitBegin[kZVDDMaxIds] = {};  // offset of each unit in the reply; -1: no bytes
    char const* m_pLastBuffer = nullptr;
};

class CZVDHBinaryPackage : public CZVDDBinaryPackage {
public:
    unsigned Read(char const* buffer, unsigned length);

    int m_nDataVersion = 0;
    int m_nValidTime = 0;
};

}  // namespace _tavmo_framework
