// Index records of an offline storage file (".dat"): one index-layer record
// of the info section (8 bytes) and the three lower tables of the spatial
// index (block set, block, parcel), each a run of little-endian uint32
// entries holding data offsets; 0xFFFFFFFF marks an absent cell and, in a
// parcel table, 0 an empty unit.
//
// The records only read: every Write answers 0 and writes nothing. Tables are
// owned byte blocks (CVMem); a copy deep-copies its table. Entry positions
// are checked against the table length (index < length / 4, unsigned), so no
// index reaches past a table.
//
// Threads: one thread at a time per object; a table that nobody changes may
// be read from any number of threads.
#pragma once

#include <cstdint>

#include "app/map/basemap/vectordata/ZVDBTypes.h"

namespace _tavmo_framework {

enum EZVMDIdxObjType : unsigned short {
    ZVMD_IDX_LAYER = 1,
    ZVMD_IDX_BLOCKSET = 2,
    ZVMD_IDX_BLOCK = 3,
    ZVMD_IDX_PARCEL = 4,
    ZVMD_IDX_UNSET = 0xFFFF,
};

// Entry values of the index tables.
constexpr uint32_t kZVMDAbsentEntry = 0xFFFFFFFFu;
constexpr uint32_t kZVMDEmptyUnitEntry = 0;  // parcel tables only

// A little-endian uint32 / uint16 at p.
inline uint32_t ZVMDReadU32(const char* p) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
           static_cast<uint32_t>(b[3]) << 24;
}
inline uint16_t ZVMDReadU16(const char* p) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(p);
    return static_cast<uint16_t>(b[0] | b[1] << 8);
}

class CZVMDIdxObj : public CZVDBBase {
public:
    CZVMDIdxObj() = default;
    ~CZVMDIdxObj() override = default;

    // Stores the type; 1.
    int SetObjType(EZVMDIdxObjType type);
    EZVMDIdxObjType GetObjType() const { return m_nObjType; }

protected:
    EZVMDIdxObjType m_nObjType = ZVMD_IDX_UNSET;
};

// One index layer: the head offset of its layer head, the level its units are
// cut at, how many levels it serves, and its first level (set by the info).
class CZVMDIdxLayer : public CZVMDIdxObj {
public:
    enum : unsigned int { kLength = 8 };

    CZVMDIdxLayer() { SetObjType(ZVMD_IDX_LAYER); }

    unsigned int GetLength() const { return kLength; }
    // 8; 0 for null data, fewer than 8 bytes or a level span 0 (the fields
    // are stored in every case but the first two).
    unsigned int Read(const char* data, unsigned int len);
    unsigned int Write(const char*, unsigned int) { return 0; }

    uint32_t m_ulHeadOffset = 0;
    uint16_t m_nDataLevel = 0;
    uint16_t m_nLevelSpan = 0;
    uint16_t m_nStartLevel = 0;
};

// The shared body of the three lower tables.
class CZVMDIdxTable : public CZVMDIdxObj {
public:
    CZVMDIdxTable() = default;
    CZVMDIdxTable(const CZVMDIdxTable& other);
    CZVMDIdxTable& operator=(const CZVMDIdxTable& other);
    ~CZVMDIdxTable() override { Release(); }

    // Frees the table and allocates columns x rows x entrySize bytes, the
    // dimensions as signed 8-bit values and the product cut to 16 bits. 1;
    // 0 (length 0) when the allocation fails. A product of 0 leaves no table.
    int Init(char columns, char rows, int entrySize);
    unsigned int GetLength() const { return m_nLength; }
    // Copies GetLength() bytes: the length; 0 (table unchanged) for null
    // data, fewer bytes or no table.
    unsigned int Read(const char* data, unsigned int len);
    unsigned int Write(const char*, unsigned int) { return 0; }
    // The 4-byte entry at index, or null past the table.
    const char* GetAt(unsigned int index) const;
    // The entry's value: 1, or 0 past the table.
    int GetEntry(unsigned int index, uint32_t& value) const;
    void Release();

private:
    uint16_t m_nLength = 0;
    char* m_pTable = nullptr;
};

class CZVMDIdxBlockSet : public CZVMDIdxTable {
public:
    CZVMDIdxBlockSet() { SetObjType(ZVMD_IDX_BLOCKSET); }
};

class CZVMDIdxBlock : public CZVMDIdxTable {
public:
    CZVMDIdxBlock() { SetObjType(ZVMD_IDX_BLOCK); }
};

class CZVMDIdxParcel : public CZVMDIdxTable {
public:
    CZVMDIdxParcel() { SetObjType(ZVMD_IDX_PARCEL); }
};

}  // namespace _tavmo_framework
