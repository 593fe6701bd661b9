// Style downloads. The input is a style container fed in two chunks to a
// style mission, then finished, in a temporary directory that also holds the
// style a patch applies to. A "_svc" exists only after a finish that answered
// 1, and its MD5 is the container's (field 2 for a patch, 3 for a full
// style); no "_seg" is left after finishing; nothing but the directory's own
// files ever appears; the style on disk never changes; and no allocation
// passes 64 MiB (the address sanitizer's limit below fails one that does).
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "app/map/basemap/dataengine/common/ZVDBMission.h"
#include "app/map/protocol/style_container_message.h"
#include "support/fuzz_check.h"
#include "support/mission_files.h"

using namespace _tavmo_framework;
using namespace _tavmo_vi;

extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=65"; }

namespace {

const char kOldStyle[] = "layer 1 color #102030 width 2\nlayer 2 color #405060 width 3\n";

// A directory made on first use and removed at exit.
struct TempRoot {
    std::string path;
    TempRoot() {
        char tmpl[] = "/tmp/fuzz_mission_XXXXXX";
        if (mkdtemp(tmpl)) path = tmpl;
        if (!path.empty()) mkdir((path + "/d").c_str(), 0700);
    }
    ~TempRoot() {
        if (path.empty()) return;
        for (const char* f : {"/d/day.sty", "/d/day.sty_svc", "/d/day.sty_seg"}) remove((path + f).c_str());
        rmdir((path + "/d").c_str());
        rmdir(path.c_str());
    }
};

std::string Root() {
    static TempRoot root;
    return root.path;
}

// The digest text the finished file must have, from the container.
std::string ExpectedDigest(const uint8_t* data, size_t size) {
    _pb_vevedu_vectorstyle_ContainerMessage rec;
    std::memset(&rec, 0, sizeof(rec));
    std::string digest;
    if (nanopb_decode_container_message(data, static_cast<int>(size), &rec)) {
        const char* text = static_cast<const char*>(rec.patch ? rec.file_md5.arg : rec.data_md5.arg);
        if (text) digest.assign(text, strnlen(text, 32));
    }
    nanopb_release_container_message(&rec);
    return digest;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0 || size > (1u << 20)) return 0;
    const std::string root = Root();
    if (root.empty()) return 0;
    const std::string dirPath = root + "/d/";
    {
        std::ofstream old(dirPath + "day.sty", std::ios::binary);
        old << kOldStyle;
    }
    CVString dir(dirPath.c_str());
    CZVDBMission m;
    m.m_nType = (size & 1) ? eZVDBMTMapStyle : 33;
    m.m_strName = "day";
    m.m_strUrl = "https://data.test/style";
    const int half = static_cast<int>(size / 2);
    char* bytes = reinterpret_cast<char*>(const_cast<uint8_t*>(data));
    FUZZ_CHECK(m.Recevied(dir, bytes, half, 0, kOfflineDataDat) == 1);
    FUZZ_CHECK(m.Recevied(dir, bytes + half, static_cast<int>(size) - half, 0, kOfflineDataDat) == 1);
    const int got = m.Recevied(dir, nullptr, 0, 1, kOfflineDataDat);
    FUZZ_CHECK(got == 0 || got == 1);

    FUZZ_CHECK(missionfuzz::Names(root) == std::set<std::string>{"d"});
    const std::set<std::string> files = missionfuzz::Names(dirPath);
    FUZZ_CHECK(files.count("day.sty_seg") == 0);
    FUZZ_CHECK(missionfuzz::Contents(dirPath + "day.sty") == kOldStyle);
    if (got == 1) {
        FUZZ_CHECK(files == (std::set<std::string>{"day.sty", "day.sty_svc"}));
        const std::string digest = ExpectedDigest(data, size);
        FUZZ_CHECK(digest.size() == 32);
        FUZZ_CHECK(missionfuzz::Md5Text(missionfuzz::Contents(dirPath + "day.sty_svc")) == digest);
        remove((dirPath + "day.sty_svc").c_str());
    } else {
        FUZZ_CHECK(files == std::set<std::string>{"day.sty"});
    }
    return 0;
}
