// Offline city traffic files and the engine's own traffic blocks. Input: a
// mode byte; bit 0 clear: a key count byte (0 to 8), that many keys of three
// int16 (level, x, y), then a city file opened by the offline reader and
// read by those keys and by the key of every level's first block; bit 0
// set: a traffic block read as shapes, then states, then merged.
// Properties: a block copy lies within the file's data part and equals its
// bytes at some offset past the header; a refused entity is empty; an
// element's arc count is the length of its arc list; the merged arcs keep
// the points of the arcs they join; nothing allocated outlives the input.
#include <cstdint>
#include <cstring>
#include <string>

#include "app/map/basemap/vmap/traffic/ZVIDDataTMPEntity.h"
#include "app/map/basemap/vmap/traffic/ZVITOfflineFile.h"
#include "support/fuzz_check.h"
#include "support/temp_dir.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;
using _tavmo_vi::CVMem;

namespace {

int16_t Word(const uint8_t* p) { return static_cast<int16_t>(p[0] | (p[1] << 8)); }

void ReadKey(CTrafficOfflineDataFileReader& reader, const std::string& file, int level, int x, int y) {
    CVString key;
    key.Format("%d_%d_%d", level, x, y);
    char* block = nullptr;
    int length = -7;
    if (!reader.GetKey(key, block, length)) {
        FUZZ_CHECK(block == nullptr && length == -7);
        return;
    }
    FUZZ_CHECK(block && length > 0 && static_cast<size_t>(length) + 152 <= file.size());
    FUZZ_CHECK(file.find(std::string(block, static_cast<size_t>(length)), 153) != std::string::npos);
    CVMem::Deallocate(block);
}

void CityFile(const uint8_t* data, size_t size) {
    if (size < 1) return;
    const size_t keys = data[0] % 9;
    if (size < 1 + 6 * keys) return;
    const uint8_t* key = data + 1;
    const std::string file(reinterpret_cast<const char*>(data + 1 + 6 * keys), size - 1 - 6 * keys);
    const std::string dir = fuzzsupport::TempDir() + "/";
    if (FILE* f = std::fopen((dir + "7.dat_svc").c_str(), "wb")) {
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    CTrafficOfflineDataFileReader reader;
    reader.Init(CVString(dir.c_str()), 7);
    for (size_t i = 0; i < keys; ++i) ReadKey(reader, file, Word(key + 6 * i), Word(key + 6 * i + 2), Word(key + 6 * i + 4));
    // The first block of every level the header names.
    const ZVITOfflineHeader& h = reader.Header();
    for (int k = 0; k < h.levelCount && k < ZVITOfflineHeader::kMaxLevels && file.size() >= 152u + 12 * (k + 1); ++k) {
        const uint8_t* e = reinterpret_cast<const uint8_t*>(file.data()) + 152 + 12 * k;
        ReadKey(reader, file, h.firstLevel + k, e[0] | (e[1] << 8), e[2] | (e[3] << 8));
    }
    reader.Release();
}

void CheckArcs(const CZVIDDataTMPEntity& e) {
    for (int i = 0; i < e.m_arrElements.GetSize(); ++i) {
        const CZVIDDataTMPElement& el = *e.m_arrElements[i];
        FUZZ_CHECK(el.m_nArcCount == el.m_arrArcs.GetSize());
    }
}

long Points(const CZVIDDataTMPEntity& e) {
    long n = 0;
    for (int i = 0; i < e.m_arrElements.GetSize(); ++i) {
        const CZVIDDataTMPElement& el = *e.m_arrElements[i];
        for (int k = 0; k < el.m_arrArcs.GetSize(); ++k) n += el.m_arrArcs[k]->GetCount();
        for (int k = 0; k < el.m_arrMerged.GetSize(); ++k) n += el.m_arrMerged[k]->GetCount();
    }
    return n;
}

bool IsEmpty(const CZVIDDataTMPEntity& e) {
    return e.m_arrElements.GetSize() == 0 && e.m_mapStamps.GetCount() == 0 && e.m_nW0 == 0 && e.m_rcBound == CVRect();
}

void TrafficBlock(const uint8_t* data, size_t size) {
    const char* b = reinterpret_cast<const char*>(data);
    const int n = static_cast<int>(size);
    CZVIDDataTMPEntity e;
    int pos = 0;
    if (e.ReadShape(b, n, pos) != 0) {
        FUZZ_CHECK(IsEmpty(e));
        return;
    }
    CheckArcs(e);
    if (e.ReadState(b, n, pos) != 0) {
        FUZZ_CHECK(IsEmpty(e));
        return;
    }
    CheckArcs(e);
    CZVIDDataTMPEntity copy(e);
    const long before = Points(e);
    FUZZ_CHECK(Points(copy) == before);
    long arcs = 0;
    for (int i = 0; i < e.m_arrElements.GetSize(); ++i) arcs += e.m_arrElements[i]->m_arrArcs.GetSize();
    e.MergerLine();
    // Each join drops one shared point: never more than one per arc.
    const long after = Points(e);
    FUZZ_CHECK(after <= before && after >= before - arcs);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const long start = CVMem::LiveBlocks();
    if (data[0] & 1) {
        TrafficBlock(data + 1, size - 1);
    } else {
        CityFile(data + 1, size - 1);
    }
    FUZZ_CHECK(CVMem::LiveBlocks() == start);
    return 0;
}
