// Replays files through one of the harnesses without libFuzzer:
//   fuzz_replay <harness> <file or folder>...
// A folder's files are read in name order (a missing folder is skipped).
// Fails when the harness is unknown or no input was found at all.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "replay_harnesses.h"

namespace {

bool ReadFile(const std::string& path, std::vector<uint8_t>& out) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    out.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0) out.insert(out.end(), buf, buf + n);
    std::fclose(f);
    return true;
}

void Collect(const std::string& path, std::vector<std::string>& files) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) {
        files.push_back(path);
        return;
    }
    DIR* dir = opendir(path.c_str());
    if (!dir) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        std::string child = path + "/" + name;
        if (stat(child.c_str(), &st) == 0 && S_ISREG(st.st_mode)) files.push_back(child);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const ViFuzzHarness* harness = nullptr;
    for (size_t i = 0; argc > 1 && i < kViFuzzHarnessCount; ++i) {
        if (std::strcmp(kViFuzzHarnesses[i].name, argv[1]) == 0) harness = &kViFuzzHarnesses[i];
    }
    if (!harness) {
        std::fprintf(stderr, "usage: %s <harness> <file or folder>...; unknown harness %s\n", argv[0],
                     argc > 1 ? argv[1] : "(none)");
        return 2;
    }
    // The harness sees its own name as the program's.
    --argc;
    ++argv;
    if (harness->initialize) harness->initialize(&argc, &argv);
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) Collect(argv[i], files);
    if (files.empty()) {
        std::fprintf(stderr, "no input found\n");
        return 1;
    }
    for (const std::string& path : files) {
        std::vector<uint8_t> bytes;
        if (!ReadFile(path, bytes)) {
            std::fprintf(stderr, "cannot read %s\n", path.c_str());
            return 1;
        }
        std::fprintf(stderr, "%s\n", path.c_str());
        // An exact-size copy, so reads past the end are caught.
        std::vector<uint8_t> copy(bytes);
        static const uint8_t kNone = 0;
        harness->testOneInput(copy.empty() ? &kNone : copy.data(), copy.size());
    }
    std::printf("%zu inputs passed\n", files.size());
    return 0;
}
