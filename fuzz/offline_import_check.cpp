// Offline package checks of the import. Input: a whole ".dat" file (seeds:
// small citygen packages, both variants, empty keys). It goes through the
// digest check and the validity check as format 2000 and 4000. Properties:
// the digest check answers 0 or 1; the validity check answers 0, -1 or -2
// and fills the record only on 0, then with a format of 2000, 3000 or 4000,
// the file's length and a download ratio of 100; every byte it allocated is
// given back.
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/offline/ZVMDOfflineImport.h"
#include "support/fuzz_check.h"
#include "support/temp_dir.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

void Check(CZVMDOfflineImport& import, const CVString& path, size_t size, int formatVersion) {
    g_FormatVersion = formatVersion;
    const int digest = import.checkFileMd5(path);
    FUZZ_CHECK(digest == 0 || digest == 1);
    const long long bytes = CVMem::LiveBytes();
    CZVDCUserdatRecord record;
    const int valid = import.checkDataValid(path, record);
    FUZZ_CHECK(valid == 0 || valid == -1 || valid == -2);
    if (valid == 0) {
        FUZZ_CHECK(record.format == 2000 || record.format == 3000 || record.format == 4000);
        FUZZ_CHECK(record.local.size == static_cast<int>(size) && record.local.ratio == 100);
        FUZZ_CHECK(record.local.state == 4);
    } else {
        const CZVDCUserdatRecord untouched;
        FUZZ_CHECK(record.local.cityId == untouched.local.cityId && record.local.size == untouched.local.size &&
                   record.local.ratio == untouched.local.ratio && record.format == untouched.format);
    }
    if (bytes >= 0) FUZZ_CHECK(CVMem::LiveBytes() == bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (4u << 20)) return 0;
    static CZVMDOfflineImport* import = new CZVMDOfflineImport();
    const std::string path = fuzzsupport::TempDir() + "/city.dat";
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    const CVString file(path.c_str());
    Check(*import, file, size, 2000);
    Check(*import, file, size, 4000);
    g_FormatVersion = 4000;
    return 0;
}
