// Offline city traffic files: one per city, folder + "<city>.dat_svc".
// Layout (little-endian): a 152-byte header (ZVITOfflineHeader), then the
// level index (L entries of 12 bytes), the block index (B int32 offsets
// counted from byte 152, negative: absent) and the blocks. A block key is
// "level_x_y"; blocks of a level lie column by column: slot = the level's
// first slot + (x - x0) x rows + (y - y0).
//
// CTrafficOfflineDataFileReader opens one city's file and copies out one
// block by its key; OfflineFileDriver keeps one open reader per city and
// finds a block's city through the offline traffic configuration. Outside
// values are bounded before use: 1 <= L <= 8, B >= 0, both indexes inside
// the file, x - x0 below the column count and y - y0 below the row count,
// a block offset positive, below the next present one and its bytes inside
// the file.
//
// Ownership: a block copy is allocated with CVMem and owned by the caller
// (CVMem::Deallocate). The driver owns its readers.
//
// Threads: one thread at a time per object; neither locks anything (the
// download component calls the driver under its driver mutex, and the
// configuration under its configuration mutex).
#pragma once

#include <cstdint>

#include "vi/vos/VFile.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VString.h"

namespace _tavmo_framework {

class CZVDEDataCfg;

struct ZVITOfflineHeader {
    enum : int { kBytes = 152, kFormat = 15, kMaxLevels = 8, kMd5 = 32, kName = 32 };

    char reserved[32];
    char name[kName];
    int16_t formatVersion;
    int16_t geoVersion;
    int16_t levelCount;
    int16_t firstLevel;
    int16_t blockCount;
    int32_t left, bottom, right, top;
    int32_t reserved2[7];
    int16_t reserved3;
    char md5[kMd5];

    void Clear();
    // Fields from the first kBytes bytes of data.
    void Parse(unsigned char const* data);
};

struct ZVITOfflineLevel {
    uint16_t x0, y0, columns, rows;
    int32_t position;
};

namespace UTrafficOfflineUtils {
// "level_x_y": each part as a decimal number (0 when missing); returns 1.
int ParseBlockKey(int& level, int& x, int& y, CVString& key);
}  // namespace UTrafficOfflineUtils

class CTrafficOfflineDataFileReader {
public:
    CTrafficOfflineDataFileReader();
    virtual ~CTrafficOfflineDataFileReader();
    CTrafficOfflineDataFileReader(CTrafficOfflineDataFileReader const&) = delete;
    CTrafficOfflineDataFileReader& operator=(CTrafficOfflineDataFileReader const&) = delete;

    // 1 when the city's file opened and its header and both indexes were
    // read and passed the bounds above.
    int Init(CVString const& folder, int city);
    CVString GetFilePathByCityId(int city) const;
    int OpenDataFile(int city);
    // 1 for a whole header of format 15 (the fields hold it either way).
    int ReadFileHeader();
    int ReadLevelIndex();
    int ReadBlockIndex();
    // The block's offset (from byte 152) and size; negative: no block.
    int GetBlockOffsetWithBlockKey(CVString& key, int& size);
    // 1 with a CVMem copy of the block; 0 with data and length unchanged.
    int ReadBlockData(CVString& key, char*& data, int& length);
    int GetKey(CVString& key, char*& data, int& length);
    int Release();

    ZVITOfflineHeader const& Header() const { return m_header; }

private:
    CVString m_strFolder;
    CVFile m_file;
    long long m_nFileLength = 0;
    ZVITOfflineHeader m_header;
    ZVITOfflineLevel m_levels[ZVITOfflineHeader::kMaxLevels];
    int32_t* m_pBlockIndex = nullptr;
};

class OfflineFileDriver {
public:
    OfflineFileDriver();
    ~OfflineFileDriver();
    OfflineFileDriver(OfflineFileDriver const&) = delete;
    OfflineFileDriver& operator=(OfflineFileDriver const&) = delete;

    int Init(CVString const& folder, CZVDEDataCfg* cfg);
    // -1 for an empty key or no city; 0 for levels 6 to 9.
    int GetCityIdWithBlockKey(CVString& key);
    // Reads through the city's reader (opened on first use); only cities
    // whose record has flag 1 (a complete, verified file) are served.
    int ReadBlockData(CVString& key, char*& data, int& length);
    int GetKey(CVString& key, char*& data, int& length);
    void CloseFileByCityID(int city);
    void Release();

private:
    CVString m_strFolder;
    CZVDEDataCfg* m_pCfg = nullptr;
    CVMapWordToPtr m_readers{10};
};

}  // namespace _tavmo_framework
