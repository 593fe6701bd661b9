// Patches merged into a fixed old package (fuzz/support/patch_merge_old.dat,
// a citygen package with empty keys; seeds: citygen patches of it). An input
// that begins with "*" gets its digest stamped again so that the parts are
// reached. Properties: the merge answers 0, 1 or 2; the folder then holds
// only the old file, the patch and (unless refused) the output; the old file
// and the patch are unchanged; every allocation is given back.
#include <dirent.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "app/map/basemap/offline/ZVMDMerge.h"
#include "support/fuzz_check.h"
#include "support/temp_dir.h"
#include "vi/vos/VMem.h"
#include "vitest/patch_digest.h"

using namespace _tavmo_framework;

namespace {

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool WriteAll(const std::string& path, const std::string& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

std::set<std::string> Names(const std::string& dir) {
    std::set<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.insert(e->d_name);
        }
        closedir(d);
    }
    return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (2u << 20)) return 0;
    static const std::string kOld = ReadAll(PATCH_MERGE_OLD);
    FUZZ_CHECK(!kOld.empty());
    const std::string& dir = fuzzsupport::TempDir();
    fuzzsupport::EmptyDir(dir);
    std::string patch(reinterpret_cast<const char*>(data), size);
    if (size >= 33 && patch[0] == '*') vitest::StampPatchDigest(patch);
    const std::string oldPath = dir + "/old.dat", patchPath = dir + "/old.dat_svc", outPath = dir + "/old.dat.tmp";
    if (!WriteAll(oldPath, kOld) || !WriteAll(patchPath, patch)) return 0;

    static bool warm = false;
    if (!warm) {
        // The first merge keeps its old path for good; count from the second.
        HandleBasemapMerge(CVString(oldPath.c_str()), CVString(patchPath.c_str()), CVString(outPath.c_str()), nullptr);
        warm = true;
    }
    const long live = CVMem::LiveBlocks();
    int result = HandleBasemapMerge(CVString(oldPath.c_str()), CVString(patchPath.c_str()),
                                    CVString(outPath.c_str()), nullptr);
    FUZZ_CHECK(result == 0 || result == 1 || result == 2);
    FUZZ_CHECK(CVMem::LiveBlocks() <= live);
    FUZZ_CHECK(g_MapMergeState.load() == kZVMDMergeIdle);
    FUZZ_CHECK(ReadAll(oldPath) == kOld);
    FUZZ_CHECK(ReadAll(patchPath) == patch);
    std::set<std::string> names = Names(dir);
    names.erase("old.dat");
    names.erase("old.dat_svc");
    names.erase("old.dat.tmp");
    FUZZ_CHECK(names.empty());
    return 0;
}
