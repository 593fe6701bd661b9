// Smart-level table files through SmartLevelManager::GetScaleLevel. Input:
// the body (the harness adds length and digest), or, when the first byte is
// 'R', the whole file as it is. The cell's file is looked up at positions
// taken from the entries' own pairs: every answer is -1 or the level of an
// entry of the file; a file the reader refuses is deleted (and answers -1);
// an accepted one stays and later look-ups answer from memory. No request
// goes out (no service host).
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/vmap/smartlevel/SmartLevelManager.h"
#include "smartlevel/table_file.h"
#include "support/fuzz_check.h"
#include "support/temp_dir.h"

using namespace _tavmo_framework;

namespace {

uint32_t Word(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
    return v;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The levels of the entries a file announces, read without judging it.
std::set<int> Levels(const std::string& file) {
    std::set<int> out;
    if (file.size() < 48) return out;
    const std::string body = file.substr(36);
    const uint32_t count = Word(body, 8);
    size_t pos = 12;
    for (uint32_t i = 0; i < count && pos + 12 <= body.size(); ++i) {
        out.insert(static_cast<int>(Word(body, pos)));
        const uint32_t n = Word(body, pos + 8);
        if (n > body.size()) break;
        pos += 12 + n;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16)) return 0;
    static SmartLevelManager* manager = [] {
        CVComServer::InitComServer();
        SmartLevelManager* m = SmartLevelManager::GetInstance();
        FUZZ_CHECK(m != nullptr);
        return m;
    }();
    static const std::string dir = fuzzsupport::TempDir() + "/smartLevel/";
    FUZZ_CHECK(manager->init(CVString(dir.c_str()), 1000, 1) == 1);
    manager->UpdateVersion(1000, 1);

    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string file = size > 0 && data[0] == 'R' ? input.substr(1) : smartlevel::FileOf(input);
    const std::string path = dir + "X_0Y_0.rs_svc";
    FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);

    const std::set<int> levels = Levels(file);
    // Positions in cell X_0Y_0: the corner and a few from the input.
    std::vector<std::pair<int, int>> at = {{0, 0}, {999, 999}};
    for (size_t i = 0; i + 2 <= size && at.size() < 6; i += 2) at.push_back({data[i] * 3, data[i + 1] * 3});
    bool first = true;
    for (const auto& p : at) {
        const int level = manager->GetScaleLevel(p.first, p.second);
        FUZZ_CHECK(level == -1 || levels.count(level) == 1);
        if (first && !Exists(path)) {
            // Refused: deleted, and nothing was kept for the cell.
            FUZZ_CHECK(level == -1);
            FUZZ_CHECK(manager->LoadedCells() == 0);
            return 0;
        }
        first = false;
        FUZZ_CHECK(manager->LoadedCells() == 1);
    }
    FUZZ_CHECK(manager->PendingDownloads() == 0);
    return 0;
}
