// Offline storage records. Input: the bytes as an info section, as a layer
// head (with its table from the bytes after the head) and as a package
// header. Properties: Read answers 0 or 256 and ReadHead 0 or 64; after a
// read of 256 N is at most 9 and equals the record count, every span is
// above 0 and GetLayer for levels 0-30 answers 0 or a record whose range
// holds the clamped level; a failed read leaves the record released; a
// head's table holds its entry count (at most 65536) and nothing past it; a
// header answers 1 only with an info entry; every allocation is returned.
#include <cstdint>
#include <cstring>

#include "app/map/basemap/offline/ZVMDIdxObj.h"
#include "app/map/basemap/offline/ZVMDInfo.h"
#include "app/map/basemap/offline/ZVMDStorageFile.h"
#include "support/fuzz_check.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

void CheckInfo(const uint8_t* data, size_t size) {
    CZVMDInfo info;
    unsigned len = static_cast<unsigned>(size);
    unsigned got = info.Read(reinterpret_cast<const char*>(data), len);
    FUZZ_CHECK(got == 0 || got == 256);
    if (got == 0) {
        FUZZ_CHECK(info.m_arLayers.GetSize() == 0);
        FUZZ_CHECK(info.m_ulCityID == 0 && info.m_ulFormat == 0 && info.m_ulLayerCount == 0);
        FUZZ_CHECK(info.m_nMinLevel == 0 && info.m_nMaxLevel == 0 && info.m_szSignature[0] == '\0');
        return;
    }
    FUZZ_CHECK(info.m_ulLayerCount <= 9);
    FUZZ_CHECK(info.m_arLayers.GetSize() == static_cast<int>(info.m_ulLayerCount));
    FUZZ_CHECK(std::strncmp(info.m_szSignature, "TAVMO", 32) == 0);
    for (int i = 0; i < info.m_arLayers.GetSize(); ++i) FUZZ_CHECK(info.m_arLayers[i]->m_nLevelSpan > 0);
    for (unsigned short level = 0; level <= 30; ++level) {
        unsigned short record = 0xFFFF, start = 0, dataLevel = 0;
        if (!info.GetLayer(level, record, start, dataLevel)) continue;
        int clamped = level < info.m_nMinLevel ? info.m_nMinLevel : level > info.m_nMaxLevel ? info.m_nMaxLevel : level;
        FUZZ_CHECK(record < info.m_arLayers.GetSize());
        const CZVMDIdxLayer* layer = info.m_arLayers[record];
        FUZZ_CHECK(layer->m_nStartLevel == start && layer->m_nDataLevel == dataLevel);
        FUZZ_CHECK(start <= clamped && clamped < start + layer->m_nLevelSpan);
    }
    CZVMDInfo copy(info);
    FUZZ_CHECK(copy.m_arLayers.GetSize() == info.m_arLayers.GetSize());
}

void CheckHead(const uint8_t* data, size_t size) {
    const char* bytes = reinterpret_cast<const char*>(data);
    // The first bytes as a table of the given dimensions.
    CZVMDIdxParcel parcel;
    if (size >= 4 && parcel.Init(static_cast<char>(data[2]), static_cast<char>(data[3]), 4)) {
        FUZZ_CHECK(parcel.GetAt(parcel.GetLength() / 4) == nullptr);
        unsigned tableRead = parcel.Read(bytes, static_cast<unsigned>(size));
        FUZZ_CHECK(tableRead == 0 || tableRead == parcel.GetLength());
    }
    CZVMDLayer layer;
    unsigned got = layer.ReadHead(bytes, static_cast<unsigned>(size));
    FUZZ_CHECK(got == 0 || got == 64);
    if (got == 0) {
        FUZZ_CHECK(layer.GetDataLength() == 0 && layer.m_pData == nullptr && layer.m_nBlockSetCols == 0);
        return;
    }
    FUZZ_CHECK(layer.m_ulBlockSetCount <= CZVMDLayer::kMaxEntries);
    FUZZ_CHECK(layer.GetDataLength() == layer.m_ulBlockSetCount * 4);
    FUZZ_CHECK(layer.m_nBlockSetCols >= 1 && layer.m_nBlockSetCols <= 256);
    unsigned rest = static_cast<unsigned>(size - 64);
    unsigned read = layer.ReadData(bytes + 64, rest);
    FUZZ_CHECK(read == 0 || read == layer.GetDataLength());
    FUZZ_CHECK(layer.GetAt(layer.m_ulBlockSetCount) == nullptr);
    FUZZ_CHECK(layer.GetAt(0x40000000u) == nullptr);
    if (read && layer.m_ulBlockSetCount > 0) {
        uint32_t last = 0;
        FUZZ_CHECK(layer.GetEntry(layer.m_ulBlockSetCount - 1, last));
        FUZZ_CHECK(last == ZVMDReadU32(bytes + 64 + 4 * (layer.m_ulBlockSetCount - 1)));
    }
}

void CheckHeader(const uint8_t* data, size_t size) {
    CZVMDPackageEntries entries;
    int ok = ZVMDReadPackageHeader(reinterpret_cast<const char*>(data), static_cast<unsigned>(size), entries);
    FUZZ_CHECK(ok == 0 || ok == 1);
    if (ok) FUZZ_CHECK(entries.m_bHasInfo && entries.m_nEntries > 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20) return 0;
    const long live = CVMem::LiveBlocks();
    CheckInfo(data, size);
    CheckHead(data, size);
    CheckHeader(data, size);
    FUZZ_CHECK(CVMem::LiveBlocks() == live);
    return 0;
}
