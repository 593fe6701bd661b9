// The traffic tile grid (the tile ids covering a view), the traffic block
// package (the reader of a block reply's directory) and the process-wide
// city time-stamp table.
//
// Package format: int32 unit count N (at most kMaxUnits), int32 layout flag
// (0: one part a unit, else two), a directory of N (or 2N) int32 part
// lengths, then the parts in unit order. A part length above 0: its bytes
// follow; -1: the tile has no data of this kind; 0 or another negative
// value: the stored data stays. A reply is whole when its directory is
// complete, every part lies inside the data and every state part holds at
// least a unit record's 16-byte head; Read records the units of a whole
// reply only.
//
// Threads: the grid functions touch only their arguments; a package belongs
// to one thread at a time (its owner's lock); the city table locks itself.
#pragma once

#include <cstdint>

#include "app/map/basemap/vectordata/ZVDBID.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

using _tavmo_vi::CVArray;

// One row of the traffic level table.
struct ZVIDLevelRow {
    uint16_t first, last, data;
    int32_t counts[8];  // X0 Y0 X1 Y1 X2 Y2 X3 Y3
};
inline constexpr int kZVIDRows = 9;
extern const ZVIDLevelRow kZVIDLevelTable[kZVIDRows];
// The world square of the grid.
CVRect ZVIDWorld();

// Ids of the traffic tiles covering rect at level; 1 when any.
int CZVIDID_Query(uint16_t level, CVRect const* rect, CVArray<CZVDBID>& ids, uint16_t levelOffset);

// Four-depth enumeration; margins pack extra finest cells (bits 24-31 left,
// 16-23 top, 8-15 right, 0-7 bottom); outBound (may be null) gets the
// clipped view snapped to the finest grid. At most 500 ids.
int CZVIDID_GetID(uint16_t level, CVRect const* rect, uint16_t row, uint16_t firstLevel, uint16_t dataLevel,
                  uint16_t idLevel, CVRect const* world, int x0, int y0, int x1, int y1, int x2, int y2, int x3,
                  int y3, CVArray<CZVDBID>& ids, uint32_t margins, CVRect* outBound, int sceneFlag);

// Single-depth enumeration in cells of cellWidth x cellHeight, no cap.
int CZVIDID_GetID(uint16_t level, CVRect const* rect, uint16_t row, uint16_t firstLevel, uint16_t dataLevel,
                  uint16_t idLevel, CVRect const* world, int cellWidth, int cellHeight, CVArray<CZVDBID>& ids);

class InternalCity2TimeStampMap;

// A handle on the shared city time-stamp table; the first handle makes it,
// the last one destroys it.
class CZVIDBCity2TimeStampMap {
public:
    CZVIDBCity2TimeStampMap();
    ~CZVIDBCity2TimeStampMap();
    CZVIDBCity2TimeStampMap(CZVIDBCity2TimeStampMap const&) = delete;
    CZVIDBCity2TimeStampMap& operator=(CZVIDBCity2TimeStampMap const&) = delete;

    int IsExist(uint32_t city);
    // 1 when stamp is older than the city's recorded stamp (newest gets it);
    // a first or newer stamp is recorded (0).
    int IsDataExpired(uint32_t city, uint32_t stamp, uint32_t& newest);
    // 1 when the stamp was absent or different.
    int UpdateCity2TimeStamp(uint32_t city, uint32_t stamp);
    int UpdateCity2ShapeTimeStamp(uint32_t city, uint32_t stamp);
    int RemoveFromCity2TimeStamp(uint32_t city);

    // Live handles (the shared table exists while above 0).
    static int References();
};

class CZVIDBinaryPackage : public CVArray<CZVDBID> {
public:
    enum : int { kMaxUnits = 1000, kHeadBytes = 8, kRecordHead = 16 };

    CZVIDBinaryPackage();
    ~CZVIDBinaryPackage();
    CZVIDBinaryPackage(CZVIDBinaryPackage const&) = delete;
    CZVIDBinaryPackage& operator=(CZVIDBinaryPackage const&) = delete;

    int Init();
    void Release();

    // len on success; 0 when a one-part directory does not fit. Writes the
    // receive time into each recorded state part.
    int Read(char* data, int len);

    int IsHaveSendedData(CZVDBID const* id) const;
    int IsHaveLoadedData(CZVDBID const* id) const;
    int IsHaveReadedData() const;
    int IsHaveInvalidIdx() const;

    // 1 when the last Read found a whole reply and recorded its units.
    int IsWhole() const { return m_bWhole; }

    int m_nReqCount = 0;
    int m_nUnitCount = 0;
    int m_nProcessed = 0;
    int m_nReadCursor = 0;
    int m_aValid[kMaxUnits] = {};
    char* m_aStateAddr[kMaxUnits] = {};
    int m_aStateLen[kMaxUnits] = {};
    char* m_aShapeAddr[kMaxUnits] = {};
    int m_aShapeLen[kMaxUnits] = {};

private:
    bool Gate() const { return m_nReqCount > 0 && m_nReqCount == GetSize(); }
    void ClearUnits();

    int m_bWhole = 0;
    CZVIDBCity2TimeStampMap m_city;
};

}  // namespace _tavmo_framework
