// User city records. Input: the bytes as "DVUserdat.cfg" of a temporary data
// root (".../vmp/h/" with "bj.dat" beside the file). Properties: Init answers
// 0 or 1; after Init, Save, Init and Save again the two files are identical;
// every kept record has a package name the store accepts; a file outside the
// root stays.
#include <sys/stat.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include "app/map/basemap/datacfg/ZVDCUserdat.h"
#include "support/fuzz_check.h"
#include "support/temp_dir.h"

using namespace _tavmo_framework;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

void CheckNames(CZVDCUserdat& store) {
    for (int i = 0; i < store.GetSize(); ++i) {
        FUZZ_CHECK(CZVDCUserdatRecord::IsSafePackageName(store[i].local.packageName));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    const std::string top = fuzzsupport::TempDir();
    fuzzsupport::EmptyDir(top);
    const std::string root = top + "/root/";
    const std::string vmp = root + "vmp/";
    mkdir(root.c_str(), 0755);
    mkdir(vmp.c_str(), 0755);
    mkdir((vmp + "h").c_str(), 0755);
    const std::string outside = top + "/outside";
    std::ofstream(outside) << "x";
    std::ofstream(vmp + "bj.dat") << "x";
    const std::string file = vmp + "DVUserdat.cfg";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));

    const CVString dataRoot((vmp + "h/").c_str());
    CZVDCUserdat store;
    int result = store.Init(dataRoot, CVString("cfg"));
    FUZZ_CHECK(result == 0 || result == 1);
    if (result == 1) {
        CheckNames(store);
        FUZZ_CHECK(store.Save() == 1);
        std::string first = ReadAll(file);
        CZVDCUserdat again;
        FUZZ_CHECK(again.Init(dataRoot, CVString("cfg")) == 1);
        CheckNames(again);
        FUZZ_CHECK(again.GetSize() == store.GetSize());
        FUZZ_CHECK(again.Save() == 1);
        FUZZ_CHECK(first == ReadAll(file));
    }
    FUZZ_CHECK(Exists(outside));
    return 0;
}
