// The info section of an offline storage file (CZVMDInfo, 256 bytes) with
// its index layers, and a layer head with the layer's block-set table
// (CZVMDLayer, 64 bytes).
//
// Info section (little-endian): city id @0, format @4 (2000, 3000, 4000),
// data version @8, signature @12 (32 bytes, "TAVMO" as zero-terminated
// text), city bound @44 and index bound @60 (min x, min y, max x, max y,
// int32), minimum / maximum level @76 / @78 (uint16), N @80, N index-layer
// records @84 (8 bytes each), spatial-index length @156, through-road
// value @160. N above 9 would reach offset 156 and is refused: nothing is
// read past the 256 bytes.
//
// Layer head: the grid dimensions @0-7 (bytes 0 and 1 read 0 as 256), a
// word @8, the block-set table's entry count @12 and data offset @16. The
// entry count is at most 65536 (256 x 256 block sets) before it sizes the
// table.
//
// The index-layer records and the table are owned (CVMem) and deep-copied.
// A failed Read / ReadHead leaves the record released.
//
// Threads: one thread at a time per object.
#pragma once

#include <cstdint>

#include "app/map/basemap/offline/ZVMDIdxObj.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

typedef _tavmo_vi::CVArray<CZVMDIdxLayer*, CZVMDIdxLayer*> CZVMDIdxLayerArray;

class CZVMDInfo {
public:
    enum : unsigned int { kLength = 256, kMaxLayers = 9, kSignatureBytes = 32 };

    CZVMDInfo() = default;
    // Copies every field and deep-copies the index layers; when a record
    // cannot be allocated the target ends released.
    CZVMDInfo(const CZVMDInfo& other);
    CZVMDInfo& operator=(const CZVMDInfo& other);
    virtual ~CZVMDInfo();

    unsigned int GetLength() const { return kLength; }
    // Reads and checks a section: 256, or 0 (record released).
    unsigned int Read(const char* data, unsigned int len);
    // The index layer serving level (clamped to the package's levels): 1 and
    // its position, first level and data level; 0 when none serves it.
    int GetLayer(unsigned short level, unsigned short& layerIndex, unsigned short& startLevel,
                 unsigned short& dataLevel) const;
    // Zeroes every field but m_lspaceLen and frees the index layers.
    void Release();
    int Init() {
        Release();
        return 1;
    }

    uint32_t m_ulCityID = 0;
    uint32_t m_ulFormat = 0;
    uint32_t m_ulDataVersion = 0;
    char m_szSignature[kSignatureBytes] = {};
    int32_t m_lCityMinX = 0, m_lCityMinY = 0, m_lCityMaxX = 0, m_lCityMaxY = 0;
    int32_t m_lIdxMinX = 0, m_lIdxMinY = 0, m_lIdxMaxX = 0, m_lIdxMaxY = 0;
    uint16_t m_nMinLevel = 0;
    uint16_t m_nMaxLevel = 0;
    uint32_t m_ulLayerCount = 0;
    uint32_t m_lspaceLen = 0;     // spatial-index block length (format 4000)
    uint32_t m_ulGuokeRoad = 0;   // through-road value
    CZVMDIdxLayerArray m_arLayers;

private:
    int CopyFrom(const CZVMDInfo& other);
};

class CZVMDLayer {
public:
    enum : unsigned int { kHeadLength = 64, kMaxEntries = 65536 };

    CZVMDLayer() = default;
    CZVMDLayer(const CZVMDLayer& other);
    CZVMDLayer& operator=(const CZVMDLayer& other);
    virtual ~CZVMDLayer() { Release(); }

    unsigned int GetHeadLength() const { return kHeadLength; }
    // Reads a head and allocates the table: 64, or 0 (layer released).
    unsigned int ReadHead(const char* data, unsigned int len);
    unsigned int WriteHead(const char*, unsigned int) { return 0; }
    unsigned int GetDataLength() const { return m_ulDataLength; }
    // Copies the table: its length, or 0 (table unchanged) for null data,
    // fewer bytes or no table.
    unsigned int ReadData(const char* data, unsigned int len);
    unsigned int WriteData(const char*, unsigned int) { return 0; }
    // The 4-byte entry at index, or null past the table.
    const char* GetAt(unsigned int index) const;
    int GetEntry(unsigned int index, uint32_t& value) const;
    void Release();
    int Init() {
        Release();
        return 1;
    }

    int m_nBlockSetCols = 0, m_nBlockSetRows = 0;
    int m_nBlockCols = 0, m_nBlockRows = 0;
    int m_nParcelCols = 0, m_nParcelRows = 0;
    int m_nUnitCols = 0, m_nUnitRows = 0;
    uint32_t m_ulReserved = 0;       // the word at head offset 8
    uint32_t m_ulBlockSetCount = 0;  // entries of the table
    uint32_t m_ulBlockSetOffset = 0; // data offset of the table
    uint32_t m_ulDataLength = 0;     // entries x 4
    char* m_pData = nullptr;
};

}  // namespace _tavmo_framework
