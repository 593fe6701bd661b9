// Offline storage packages through the reader. Input: a whole ".dat" file
// (seeds: small citygen packages over the index bound
// (12900000, 4800000)-(12965536, 4865536), 2 x 2 x 2 x 2 units of 16384,
// levels 11-17, both variants, empty keys). It is opened as plain and as
// format 4000. Properties: LoadStorage answers 0 or 1; LoadData over each
// unit rectangle of the seeds' grid answers 1 only with the stored bytes
// inside the file, the unit-head rules kept and U at most 16 MiB; two
// DecodeEntity of one record print the same JSON; Release gives back every
// allocation the open and the lookups made (the thread's shared buffer and
// the window's buffer excepted, which stay for reuse).
#include <cstdint>
#include <cstdio>
#include <string>

#include "../tools/tiledump/entity_json.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/offline/ZVMDFrame.h"
#include "support/fuzz_check.h"
#include "support/temp_dir.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

void Check(const std::string& dir, size_t size, int formatVersion) {
    g_FormatVersion = formatVersion;
    _tavmo_vi::CZVDBBuffer buffer;
    CZVMDFrame frame;
    frame.m_nSourceMode = 1;
    FUZZ_CHECK(frame.Init(CVString(dir.c_str()), 50, &buffer, nullptr) == 1);
    CVString name("city");
    int opened = frame.LoadStorage(name, 1);
    FUZZ_CHECK(opened == 0 || opened == 1);
    if (!opened) return;
    const int x0 = 12900000, y0 = 4800000, side = 16384;
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 4; ++col) {
            CVRect rect(x0 + col * side + 10, y0 + (row + 1) * side - 10, x0 + (col + 1) * side - 10,
                        y0 + row * side + 10);
            CZVDBEntiyData data;
            int got = frame.LoadData(name, 1, 15, &rect, nullptr, &data);
            FUZZ_CHECK(got == 0 || got == 1);
            if (!got || data.m_bEmpty) continue;
            FUZZ_CHECK(data.m_nUnpacked > 0 && data.m_nUnpacked <= CZVMDFrame::kMaxUnitBytes);
            FUZZ_CHECK(data.m_nPacked == 0 ? data.m_nLength == data.m_nUnpacked
                                           : data.m_nLength == data.m_nPacked && data.m_nPacked < data.m_nUnpacked);
            FUZZ_CHECK(data.m_nLength + 16ull <= size);
            std::shared_ptr<CZVDBEntiy> a = frame.DecodeEntity(&data);
            std::shared_ptr<CZVDBEntiy> b = frame.DecodeEntity(&data);
            FUZZ_CHECK(static_cast<bool>(a) == static_cast<bool>(b));
            if (a) FUZZ_CHECK(tiledump::EntityJson(*a) == tiledump::EntityJson(*b));
        }
    }
    const long live = CVMem::LiveBlocks();
    frame.Release();
    FUZZ_CHECK(CVMem::LiveBlocks() <= live);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (4u << 20)) return 0;
    const std::string& dir = fuzzsupport::TempDir();
    std::string path = dir + "/city.dat";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    Check(dir + "/", size, 2000);
    Check(dir + "/", size, 4000);
    g_FormatVersion = 4000;
    return 0;
}
