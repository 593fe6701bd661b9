// Resource-pack downloads. The input (after one byte choosing the type code:
// 14, which checks a digest, or 36, which does not) is fed in two chunks to
// a resource mission and finished, in a temporary directory holding the old
// pack a patch applies to. A "_svc" exists only after a finish that answered
// 1, and then starts with "RS": a full pack ("RS") is the download itself,
// a code-14 patch ("RD") carries the MD5 of its bytes from 34 on in bytes
// 2-33. No "_seg" is left, nothing but the directory's own files appears and
// the old pack never changes.
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <set>
#include <string>

#include "app/map/basemap/dataengine/common/ZVDBMission.h"
#include "support/fuzz_check.h"
#include "support/mission_files.h"
#include "support/temp_dir.h"

using namespace _tavmo_framework;
using namespace _tavmo_vi;

namespace {

std::string OldPack() {
    std::string pack = "RS" + std::string(44, 'h');
    for (int i = 0; i < 400; ++i) pack += "line " + std::to_string(i) + " of the old pack\n";
    return pack;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20)) return 0;
    const std::string root = fuzzsupport::TempDir();
    const std::string dirPath = root + "/r/";
    fuzzsupport::EmptyDir(root);
    mkdir(dirPath.c_str(), 0700);
    static const std::string old = OldPack();
    {
        std::ofstream out(dirPath + "pack.rs", std::ios::binary);
        out << old;
    }
    const int code = (data[0] & 1) ? eZVDBMTResource : 36;
    const std::string download(reinterpret_cast<const char*>(data) + 1, size - 1);

    CVString dir(dirPath.c_str());
    CZVDBMission m;
    m.m_nType = code;
    m.m_strName = "pack";
    m.m_strUrl = "https://data.test/pack";
    std::string bytes = download;
    const int half = static_cast<int>(bytes.size() / 2);
    FUZZ_CHECK(m.Recevied(dir, &bytes[0], half, 0, kOfflineDataDat) == 1);
    FUZZ_CHECK(m.Recevied(dir, &bytes[0] + half, static_cast<int>(bytes.size()) - half, 0, kOfflineDataDat) == 1);
    const int got = m.Recevied(dir, nullptr, 0, 1, kOfflineDataDat);
    FUZZ_CHECK(got == 0 || got == 1);

    FUZZ_CHECK(missionfuzz::Names(root) == std::set<std::string>{"r"});
    const std::set<std::string> files = missionfuzz::Names(dirPath);
    FUZZ_CHECK(missionfuzz::Contents(dirPath + "pack.rs") == old);
    if (got == 1) {
        FUZZ_CHECK(files == (std::set<std::string>{"pack.rs", "pack.rs_svc"}));
        const std::string made = missionfuzz::Contents(dirPath + "pack.rs_svc");
        FUZZ_CHECK(made.compare(0, 2, "RS") == 0);
        if (download.compare(0, 2, "RS") == 0) FUZZ_CHECK(made == download);
        if (download.compare(0, 2, "RD") == 0 && code == eZVDBMTResource) {
            FUZZ_CHECK(download.size() >= 34);
            FUZZ_CHECK(missionfuzz::Md5Text(download.substr(34)) == download.substr(2, 32));
        }
    } else {
        FUZZ_CHECK(files == std::set<std::string>{"pack.rs"});
    }
    return 0;
}
