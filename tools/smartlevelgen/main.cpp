// smartlevelgen: writes a smart scale-level table file as the service sends
// it (the length word, the MD5 of the body as 32 hex digits, the body of
// entries, each a level, a divisor and a portable Roaring bitmap of the pairs'
// keys; tests/support/smartlevel/table_file.h has the layout).
//
//   smartlevelgen SCENE.json OUT
//
// SCENE: {"entries": [{"level": L, "divisor": D, "pairs": [[a, b], ...]}],
// "spoiled": false}; a pair (a, b) holds the points (x, y) with x / D = a and
// y / D = b. "spoiled": true writes a wrong digest. The file is written
// through OUT.tmp. Exit status: 0 on success, 1 when SCENE cannot be read or
// OUT written, 2 on a usage error or a SCENE out of bounds.
#include <cjson/cJSON.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/smartlevel/table_file.h"

namespace {

constexpr int kMaxEntries = 4096;
constexpr int kMaxPairs = 1 << 20;

bool Int(const cJSON* item, int& out) {
    if (!cJSON_IsNumber(item) || item->valuedouble < -2147483648.0 || item->valuedouble > 2147483647.0 ||
        item->valuedouble != static_cast<double>(static_cast<long long>(item->valuedouble)))
        return false;
    out = static_cast<int>(item->valuedouble);
    return true;
}

// The entries of the scene; false with why when out of shape or bounds.
bool Entries(const cJSON* scene, std::vector<smartlevel::Entry>& out, std::string& why) {
    const cJSON* list = cJSON_GetObjectItemCaseSensitive(scene, "entries");
    if (!cJSON_IsArray(list) || cJSON_GetArraySize(list) > kMaxEntries) {
        why = "\"entries\" must be a list of at most 4096 entries";
        return false;
    }
    long long pairs = 0;
    const cJSON* e = nullptr;
    cJSON_ArrayForEach(e, list) {
        smartlevel::Entry entry;
        const cJSON* ps = cJSON_GetObjectItemCaseSensitive(e, "pairs");
        if (!Int(cJSON_GetObjectItemCaseSensitive(e, "level"), entry.level) ||
            !Int(cJSON_GetObjectItemCaseSensitive(e, "divisor"), entry.divisor) || !cJSON_IsArray(ps) ||
            (pairs += cJSON_GetArraySize(ps)) > kMaxPairs) {
            why = "an entry needs a whole \"level\" and \"divisor\" and a \"pairs\" list (1048576 pairs at most)";
            return false;
        }
        const cJSON* p = nullptr;
        cJSON_ArrayForEach(p, ps) {
            int a = 0, b = 0;
            if (!cJSON_IsArray(p) || cJSON_GetArraySize(p) != 2 || !Int(cJSON_GetArrayItem(p, 0), a) ||
                !Int(cJSON_GetArrayItem(p, 1), b)) {
                why = "a pair must be two whole numbers";
                return false;
            }
            entry.pairs.emplace_back(a, b);
        }
        out.push_back(std::move(entry));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: smartlevelgen SCENE.json OUT\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) {
        std::fprintf(stderr, "smartlevelgen: cannot read %s\n", argv[1]);
        return 1;
    }
    cJSON* scene = cJSON_Parse(text.c_str());
    if (!scene) {
        std::fprintf(stderr, "smartlevelgen: %s is not JSON\n", argv[1]);
        return 1;
    }
    std::vector<smartlevel::Entry> entries;
    std::string why;
    const bool ok = Entries(scene, entries, why);
    const bool spoiled = cJSON_IsTrue(cJSON_GetObjectItemCaseSensitive(scene, "spoiled"));
    cJSON_Delete(scene);
    if (!ok) {
        std::fprintf(stderr, "smartlevelgen: %s: %s\n", argv[1], why.c_str());
        return 2;
    }
    const std::string bytes = smartlevel::Table(entries, spoiled);
    const std::string out = argv[2], tmp = out + ".tmp";
    {
        std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        f.close();
        if (f.fail() || std::rename(tmp.c_str(), out.c_str()) != 0) {
            std::remove(tmp.c_str());
            std::fprintf(stderr, "smartlevelgen: cannot write %s\n", out.c_str());
            return 1;
        }
    }
    return 0;
}
