#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "app/map/basemap/offline/ZVMDIdxObj.h"
#include "app/map/basemap/offline/ZVMDInfo.h"
#include "app/map/basemap/offline/ZVMDStorageFile.h"
#include "offline_support.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;
using offlinetest::InfoSection;
using offlinetest::LayerHead;
using offlinetest::PutU16;
using offlinetest::PutU32;

namespace {

// Levels 3-15, records 0, 1, 2 with spans 5, 4, 2.
std::string ThreeLayers() { return InfoSection(3, 15, {{256, 13, 5}, {320, 8, 4}, {384, 4, 2}}); }

TEST(StorageInfo, RecordsTakeStartLevelsFromTheLastUpward) {
    CZVMDInfo info;
    std::string s = ThreeLayers();
    ASSERT_EQ(256u, info.Read(s.data(), 256));
    ASSERT_EQ(3, info.m_arLayers.GetSize());
    EXPECT_EQ(9, info.m_arLayers[0]->m_nStartLevel);
    EXPECT_EQ(5, info.m_arLayers[1]->m_nStartLevel);
    EXPECT_EQ(3, info.m_arLayers[2]->m_nStartLevel);
    EXPECT_EQ(ZVMD_IDX_LAYER, info.m_arLayers[0]->GetObjType());
    EXPECT_EQ(320u, info.m_arLayers[1]->m_ulHeadOffset);
    EXPECT_EQ(92u, info.m_lspaceLen);
    EXPECT_EQ(5u, info.m_ulGuokeRoad);

    struct Case {
        unsigned short level;
        int found;
        unsigned short record, start, dataLevel;
    } cases[] = {
        {1, 1, 2, 3, 4},  {3, 1, 2, 3, 4},   {4, 1, 2, 3, 4},  {5, 1, 1, 5, 8}, {6, 1, 1, 5, 8},
        {8, 1, 1, 5, 8},  {9, 1, 0, 9, 13},  {13, 1, 0, 9, 13}, {14, 0, 0, 0, 0}, {15, 0, 0, 0, 0},
        {25, 0, 0, 0, 0}, {0xFFFF, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        unsigned short record = 99, start = 99, dataLevel = 99;
        ASSERT_EQ(c.found, info.GetLayer(c.level, record, start, dataLevel)) << c.level;
        if (!c.found) continue;
        EXPECT_EQ(c.record, record) << c.level;
        EXPECT_EQ(c.start, start) << c.level;
        EXPECT_EQ(c.dataLevel, dataLevel) << c.level;
    }
}

TEST(StorageInfo, ChecksRefuseBrokenSections) {
    struct Case {
        const char* name;
        void (*edit)(std::string&);
        unsigned expected;
    } cases[] = {
        {"valid", [](std::string&) {}, 256},
        {"format 2500", [](std::string& s) { PutU32(s, 4, 2500); }, 0},
        {"format 2000", [](std::string& s) { PutU32(s, 4, 2000); }, 256},
        {"format 3000", [](std::string& s) { PutU32(s, 4, 3000); }, 256},
        {"signature, zero byte, junk", [](std::string& s) { std::memcpy(&s[17], "\0junk\x7f\x80", 7); }, 256},
        {"signature TAVMOX", [](std::string& s) { s[17] = 'X'; }, 0},
        {"signature tavmo", [](std::string& s) { std::memcpy(&s[12], "tavmo", 5); }, 0},
        {"signature of 32 letters", [](std::string& s) { std::memset(&s[12], 'T', 32); }, 0},
        {"index min x = max x", [](std::string& s) { PutU32(s, 68, 0); }, 0},
        {"index min y > max y", [](std::string& s) { PutU32(s, 64, 2000); }, 0},
        {"index bound signed", [](std::string& s) { PutU32(s, 60, static_cast<uint32_t>(-5)); }, 256},
        {"index max x negative", [](std::string& s) { PutU32(s, 68, 0x80000000u); }, 0},
        {"min level above max", [](std::string& s) { PutU16(s, 76, 16); }, 0},
        {"N above max level", [](std::string& s) { PutU16(s, 78, 2); }, 0},
        {"N = 10", [](std::string& s) { PutU32(s, 80, 10); }, 0},
        {"N = 0xFFFFFFFF", [](std::string& s) { PutU32(s, 80, 0xFFFFFFFFu); }, 0},
        {"N = 0", [](std::string& s) { PutU32(s, 80, 0); }, 256},
        {"level span 0", [](std::string& s) { PutU16(s, 90 + 8, 0); }, 0},
    };
    for (const Case& c : cases) {
        std::string s = ThreeLayers();
        c.edit(s);
        CZVMDInfo info;
        ASSERT_EQ(c.expected, info.Read(s.data(), 256)) << c.name;
        if (c.expected == 0) {
            EXPECT_EQ(0, info.m_arLayers.GetSize()) << c.name;
            EXPECT_EQ(0u, info.m_ulCityID) << c.name;
            EXPECT_EQ('\0', info.m_szSignature[0]) << c.name;
        }
    }
}

TEST(StorageInfo, NineLayersFitAndZeroServeNothing) {
    std::vector<offlinetest::LayerRecord> nine;
    for (int i = 0; i < 9; ++i) nine.push_back({static_cast<uint32_t>(256 + 64 * i), static_cast<uint16_t>(20 - i), 1});
    CZVMDInfo info;
    std::string s = InfoSection(10, 18, nine);
    ASSERT_EQ(256u, info.Read(s.data(), 256));
    ASSERT_EQ(9, info.m_arLayers.GetSize());
    unsigned short record = 0, start = 0, dataLevel = 0;
    ASSERT_EQ(1, info.GetLayer(18, record, start, dataLevel));
    EXPECT_EQ(0, record);

    s = InfoSection(10, 18, {});
    ASSERT_EQ(256u, info.Read(s.data(), 256));
    EXPECT_EQ(0, info.GetLayer(12, record, start, dataLevel));
}

TEST(StorageInfo, AFailedReadReleasesTheRecordButKeepsTheSpaceLength) {
    CZVMDInfo info;
    std::string s = ThreeLayers();
    ASSERT_EQ(256u, info.Read(s.data(), 256));
    std::string bad = s;
    PutU32(bad, 4, 1);
    EXPECT_EQ(0u, info.Read(bad.data(), 256));
    EXPECT_EQ(0, info.m_arLayers.GetSize());
    EXPECT_EQ(0u, info.m_ulFormat);
    EXPECT_EQ(92u, info.m_lspaceLen);
    // Short or null input is refused before anything changes.
    ASSERT_EQ(256u, info.Read(s.data(), 256));
    EXPECT_EQ(0u, info.Read(s.data(), 255));
    EXPECT_EQ(0u, info.Read(nullptr, 256));
    EXPECT_EQ(3, info.m_arLayers.GetSize());
    EXPECT_EQ(1, info.Init());
    EXPECT_EQ(0, info.m_arLayers.GetSize());
}

TEST(StorageInfo, CopyDeepCopiesTheLayers) {
    CZVMDInfo info;
    std::string s = ThreeLayers();
    ASSERT_EQ(256u, info.Read(s.data(), 256));
    CZVMDInfo copy(info);
    ASSERT_EQ(3, copy.m_arLayers.GetSize());
    for (int i = 0; i < 3; ++i) {
        EXPECT_NE(info.m_arLayers[i], copy.m_arLayers[i]);
        EXPECT_EQ(info.m_arLayers[i]->m_nStartLevel, copy.m_arLayers[i]->m_nStartLevel);
        EXPECT_EQ(info.m_arLayers[i]->m_ulHeadOffset, copy.m_arLayers[i]->m_ulHeadOffset);
    }
    EXPECT_EQ(0, std::memcmp(info.m_szSignature, copy.m_szSignature, 32));
    EXPECT_EQ(info.m_lIdxMaxX, copy.m_lIdxMaxX);
    EXPECT_EQ(info.m_lspaceLen, copy.m_lspaceLen);
    info.Release();
    unsigned short record = 0, start = 0, dataLevel = 0;
    EXPECT_EQ(1, copy.GetLayer(6, record, start, dataLevel));
    EXPECT_EQ(1, record);

    CZVMDInfo assigned;
    assigned = copy;
    const CZVMDInfo& self = assigned;
    assigned = self;
    EXPECT_EQ(3, assigned.m_arLayers.GetSize());
    // The copy's records are its own: the source may go.
    {
        CZVMDInfo gone(assigned);
        assigned.Release();
        EXPECT_EQ(3, gone.m_arLayers.GetSize());
    }
}

TEST(StorageInfo, CopyThatCannotAllocateEndsReleased) {
    CZVMDInfo info;
    std::string s = ThreeLayers();
    ASSERT_EQ(256u, info.Read(s.data(), 256));
    CZVMDInfo target;
    CVMem::SetFailAfter(2);
    target = info;
    CVMem::SetFailAfter(0);
    EXPECT_EQ(0, target.m_arLayers.GetSize());
    EXPECT_EQ(0u, target.m_ulCityID);
}

TEST(StorageLayer, HeadReadsDimensionsAndSizesItsTable) {
    CZVMDLayer layer;
    std::string head = LayerHead({0, 0, 1, 2, 3, 4, 5, 6}, 3, 400);
    ASSERT_EQ(64u, layer.ReadHead(head.data(), 64));
    EXPECT_EQ(256, layer.m_nBlockSetCols);
    EXPECT_EQ(256, layer.m_nBlockSetRows);
    EXPECT_EQ(1, layer.m_nBlockCols);
    EXPECT_EQ(6, layer.m_nUnitRows);
    EXPECT_EQ(0xA5A5A5A5u, layer.m_ulReserved);
    EXPECT_EQ(400u, layer.m_ulBlockSetOffset);
    EXPECT_EQ(12u, layer.GetDataLength());
    std::string table(12, '\0');
    PutU32(table, 0, 11);
    PutU32(table, 4, 0xFFFFFFFFu);
    PutU32(table, 8, 33);
    EXPECT_EQ(0u, layer.ReadData(table.data(), 11));
    ASSERT_EQ(12u, layer.ReadData(table.data(), 12));
    uint32_t v = 0;
    EXPECT_EQ(1, layer.GetEntry(2, v));
    EXPECT_EQ(33u, v);
    EXPECT_EQ(nullptr, layer.GetAt(3));
    EXPECT_EQ(nullptr, layer.GetAt(0x40000000u));
    EXPECT_EQ(0u, layer.WriteHead(head.data(), 64));
    EXPECT_EQ(0u, layer.WriteData(table.data(), 12));

    CZVMDLayer copy(layer);
    ASSERT_NE(nullptr, copy.GetAt(2));
    EXPECT_NE(layer.GetAt(2), copy.GetAt(2));
    EXPECT_EQ(1, copy.GetEntry(0, v));
    EXPECT_EQ(11u, v);

    head[0] = 7;
    ASSERT_EQ(64u, layer.ReadHead(head.data(), 64));
    EXPECT_EQ(7, layer.m_nBlockSetCols);
    // Short heads and entry counts past 256 x 256 are refused, the layer released.
    EXPECT_EQ(0u, layer.ReadHead(head.data(), 63));
    PutU32(head, 12, 65537);
    EXPECT_EQ(0u, layer.ReadHead(head.data(), 64));
    EXPECT_EQ(0u, layer.GetDataLength());
    EXPECT_EQ(0, layer.m_nBlockSetCols);
    PutU32(head, 12, 0x40000001u);  // x 4 wraps to 4
    EXPECT_EQ(0u, layer.ReadHead(head.data(), 64));
    PutU32(head, 12, 65536);
    EXPECT_EQ(64u, layer.ReadHead(head.data(), 64));
    EXPECT_EQ(262144u, layer.GetDataLength());
}

template <class T>
class StorageTable : public ::testing::Test {};
typedef ::testing::Types<CZVMDIdxBlockSet, CZVMDIdxBlock, CZVMDIdxParcel> TableTypes;
TYPED_TEST_SUITE(StorageTable, TableTypes);

TYPED_TEST(StorageTable, InitReadAndBoundedGetAt) {
    TypeParam table;
    EXPECT_EQ(0u, table.GetLength());
    EXPECT_EQ(nullptr, table.GetAt(0));
    ASSERT_EQ(1, table.Init(127, 127, 4));
    EXPECT_EQ(64516u, table.GetLength());
    ASSERT_EQ(1, table.Init(2, 3, 4));
    ASSERT_EQ(24u, table.GetLength());
    std::string bytes(24, '\0');
    for (uint32_t i = 0; i < 6; ++i) PutU32(bytes, 4 * i, 1000 + i);
    EXPECT_EQ(0u, table.Read(bytes.data(), 23));
    EXPECT_EQ(0u, table.Read(nullptr, 24));
    ASSERT_EQ(24u, table.Read(bytes.data(), 24));
    uint32_t v = 0;
    EXPECT_EQ(1, table.GetEntry(5, v));
    EXPECT_EQ(1005u, v);
    for (unsigned index : {6u, 7u, 0x40000000u, 0x40000001u, 0x80000000u, 0xFFFFFFFFu})
        EXPECT_EQ(nullptr, table.GetAt(index)) << index;
    EXPECT_EQ(0u, table.Write(bytes.data(), 24));

    TypeParam copy(table);
    EXPECT_EQ(table.GetObjType(), copy.GetObjType());
    ASSERT_NE(nullptr, copy.GetAt(5));
    EXPECT_NE(table.GetAt(5), copy.GetAt(5));
    table.Release();
    EXPECT_EQ(0u, table.GetLength());
    EXPECT_EQ(1, copy.GetEntry(0, v));
    EXPECT_EQ(1000u, v);
    // A failed read leaves the table as it was.
    EXPECT_EQ(0u, copy.Read(bytes.data(), 3));
    EXPECT_EQ(1, copy.GetEntry(0, v));
    EXPECT_EQ(1000u, v);
}

TYPED_TEST(StorageTable, DimensionsAreSignedBytesCutToSixteenBits) {
    TypeParam table;
    struct Case {
        char cols, rows;
        unsigned length;
    } cases[] = {{1, 1, 4}, {0, 5, 0}, {static_cast<char>(-1), static_cast<char>(-1), 4},
                 {static_cast<char>(-56), 1, 0xFF20}, {static_cast<char>(-128), 127, 0x0200}};
    for (const Case& c : cases) {
        ASSERT_EQ(1, table.Init(c.cols, c.rows, 4));
        EXPECT_EQ(c.length, table.GetLength()) << int(c.cols) << "x" << int(c.rows);
    }
    // An allocation failure answers 0 and leaves no table.
    CVMem::SetFailAfter(1);
    EXPECT_EQ(0, table.Init(10, 10, 4));
    CVMem::SetFailAfter(0);
    EXPECT_EQ(0u, table.GetLength());
    EXPECT_EQ(nullptr, table.GetAt(0));
}

TEST(StorageTable, EachTableHasItsObjectType) {
    CZVMDIdxBlockSet set;
    CZVMDIdxBlock block;
    CZVMDIdxParcel parcel;
    CZVMDIdxLayer layer;
    EXPECT_EQ(ZVMD_IDX_BLOCKSET, set.GetObjType());
    EXPECT_EQ(ZVMD_IDX_BLOCK, block.GetObjType());
    EXPECT_EQ(ZVMD_IDX_PARCEL, parcel.GetObjType());
    EXPECT_EQ(ZVMD_IDX_LAYER, layer.GetObjType());
    CZVMDIdxObj plain;
    EXPECT_EQ(ZVMD_IDX_UNSET, plain.GetObjType());
    EXPECT_EQ(1, plain.SetObjType(ZVMD_IDX_BLOCK));
    EXPECT_EQ(ZVMD_IDX_BLOCK, plain.GetObjType());
    // Held as the tile model's base and found again.
    CZVDBBase* base = &parcel;
    EXPECT_NE(nullptr, dynamic_cast<CZVMDIdxParcel*>(base));
    EXPECT_EQ(nullptr, dynamic_cast<CZVMDIdxBlock*>(base));
    std::string rec(8, '\0');
    PutU32(rec, 0, 77);
    PutU16(rec, 4, 15);
    PutU16(rec, 6, 0);
    EXPECT_EQ(0u, layer.Read(rec.data(), 8));
    PutU16(rec, 6, 3);
    EXPECT_EQ(0u, layer.Read(rec.data(), 7));
    EXPECT_EQ(8u, layer.Read(rec.data(), 8));
    EXPECT_EQ(77u, layer.m_ulHeadOffset);
    EXPECT_EQ(0u, layer.Write(rec.data(), 8));
}

TEST(StorageUnitHead, RulesOfTheHead) {
    struct Case {
        uint32_t format, u, p;
        int ok;
        uint32_t stored;
    } cases[] = {
        {4000, 100, 0, 1, 100}, {2000, 100, 60, 1, 60}, {3000, 1, 0, 1, 1},  {4000, 100, 100, 0, 0},
        {4000, 100, 101, 0, 0}, {4000, 0, 0, 0, 0},     {1999, 100, 0, 0, 0}, {4000, 0xFFFFFFFFu, 5, 1, 5},
    };
    for (const Case& c : cases) {
        std::string head(16, '\0');
        PutU32(head, 4, c.format);
        PutU32(head, 8, c.u);
        PutU32(head, 12, c.p);
        CZVMDUnitHead h;
        ASSERT_EQ(c.ok, ZVMDCheckUnitHead(head.data(), h)) << c.format << " " << c.u << " " << c.p;
        if (c.ok) {
            EXPECT_EQ(c.stored, h.StoredLength());
        }
    }
    CZVMDUnitHead h;
    EXPECT_EQ(0, ZVMDCheckUnitHead(nullptr, h));
}

TEST(StorageRange, TablesAndUnitsMustLieInsideTheirBlock) {
    CZVMDStorageRange range;
    range.SetFile(1000, 100);  // 900 bytes of data area
    EXPECT_EQ(1, range.InFile(0, 900));
    EXPECT_EQ(0, range.InFile(0, 901));
    EXPECT_EQ(1, range.InFile(900, 0));
    EXPECT_EQ(0, range.InFile(901, 0));
    EXPECT_EQ(0, range.InFile(0xFFFFFFFFu, 2));
    EXPECT_EQ(0, range.UnitInside(10, 0xFFFFFFFFFFFFFFFFull));
    EXPECT_EQ(1, range.TableInside(890, 10));
    EXPECT_EQ(0, range.SetSpatialIndex(320, 600));
    ASSERT_EQ(1, range.SetSpatialIndex(320, 92));
    EXPECT_EQ(1, range.TableInside(320, 92));
    EXPECT_EQ(1, range.TableInside(408, 4));
    EXPECT_EQ(0, range.TableInside(409, 4));
    EXPECT_EQ(0, range.TableInside(316, 4));
    EXPECT_EQ(0, range.TableInside(0, 4));
    EXPECT_EQ(1, range.UnitInside(500, 400));
    range.SetFile(10, 36);  // data start past the end
    EXPECT_EQ(0, range.InFile(0, 0));
}

TEST(StorageBadInput, CutSectionsAndRandomHeadersFailCleanly) {
    const long live = CVMem::LiveBlocks();
    std::string s = ThreeLayers();
    for (unsigned len = 0; len < 256; ++len) {
        // A buffer of exactly len bytes, so ASan sees any read past it.
        std::vector<char> cut(s.begin(), s.begin() + len);
        CZVMDInfo info;
        EXPECT_EQ(0u, info.Read(cut.data(), len)) << len;
        CZVMDLayer layer;
        if (len < 64) {
            EXPECT_EQ(0u, layer.ReadHead(cut.data(), len)) << len;
        }
    }
    std::mt19937 random(63);
    int refused = 0;
    for (int i = 0; i < 500; ++i) {
        std::vector<char> header(10);
        for (char& c : header) c = static_cast<char>(random());
        CZVMDPackageEntries entries;
        int ok = ZVMDReadPackageHeader(header.data(), 10, entries);
        if (ok) {
            EXPECT_TRUE(entries.m_bHasInfo);
        } else {
            ++refused;
        }
    }
    EXPECT_GT(refused, 490);
    EXPECT_EQ(live, CVMem::LiveBlocks());
}

TEST(StoragePackageHeader, LastEntryOfATypeCountsAndInfoIsRequired) {
    // Entries: {type, offset, length, unpacked}, hand-encoded.
    auto entry = [](int type, unsigned offset, unsigned length, unsigned unpacked) {
        std::string body;
        auto varint = [&body](unsigned tag, unsigned v) {
            body += static_cast<char>(tag << 3);
            do {
                unsigned char b = v & 0x7F;
                v >>= 7;
                body += static_cast<char>(b | (v ? 0x80 : 0));
            } while (v);
        };
        varint(1, static_cast<unsigned>(type));
        varint(2, offset);
        varint(3, length);
        if (unpacked) varint(4, unpacked);
        return std::string(1, '\x0a') + static_cast<char>(body.size()) + body;
    };
    CZVMDPackageEntries e;
    std::string two = entry(0, 500, 256, 0) + entry(1, 900, 40, 70) + entry(0, 0, 256, 0) + entry(7, 1, 1, 1);
    ASSERT_EQ(1, ZVMDReadPackageHeader(two.data(), static_cast<unsigned>(two.size()), e));
    EXPECT_EQ(4, e.m_nEntries);
    EXPECT_EQ(0u, e.m_ulInfoOffset);
    EXPECT_TRUE(e.m_bHasNames);
    EXPECT_EQ(900u, e.m_ulNamesOffset);
    EXPECT_EQ(40u, e.m_ulNamesLength);
    EXPECT_EQ(70u, e.m_ulNamesUnpacked);

    std::string noNames = entry(0, 12, 256, 0);
    ASSERT_EQ(1, ZVMDReadPackageHeader(noNames.data(), static_cast<unsigned>(noNames.size()), e));
    EXPECT_FALSE(e.m_bHasNames);
    EXPECT_EQ(12u, e.m_ulInfoOffset);

    std::string namesOnly = entry(1, 900, 40, 70);
    EXPECT_EQ(0, ZVMDReadPackageHeader(namesOnly.data(), static_cast<unsigned>(namesOnly.size()), e));
    EXPECT_EQ(0, ZVMDReadPackageHeader("", 0, e));
    EXPECT_EQ(0, ZVMDReadPackageHeader(nullptr, 4, e));
    EXPECT_EQ(0, ZVMDReadPackageHeader(two.data(), static_cast<unsigned>(two.size()) - 1, e));
}

}  // namespace
