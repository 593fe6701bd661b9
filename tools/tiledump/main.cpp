// tiledump: reads a tile unit through the tile model's readers and prints
// the decoded entity as JSON, for checking what the engine makes of data.
//
//   tiledump [--kind map|indoor|traffic|footmark] [--level L [--first F]
//            [--data D] [--scene S]] unit.pb
//
// With --level the entity is thinned in place for request level L of a level
// group starting at F with its data at level D (both 16 unless given).
// Exit status: 0 on success, 1 when the file cannot be read or decoded,
// 2 on a usage error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "entity_json.h"

using namespace _tavmo_framework;

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: tiledump [--kind map|indoor|traffic|footmark] [--level L [--first F] [--data D] "
                 "[--scene S]] unit.pb\n");
    return 2;
}

bool ParseInt(const char* text, int lo, int hi, int& out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (!text[0] || *end || v < lo || v > hi) return false;
    out = static_cast<int>(v);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    std::string kind = "map", path;
    int level = -1, first = 16, data = 16, scene = 0;
    for (int i = 1; i < argc; ++i) {
        const char* a = argv[i];
        const bool hasValue = i + 1 < argc;
        if (!std::strcmp(a, "--kind") && hasValue) {
            kind = argv[++i];
        } else if (!std::strcmp(a, "--level") && hasValue) {
            if (!ParseInt(argv[++i], 0, 30, level)) return Usage();
        } else if (!std::strcmp(a, "--first") && hasValue) {
            if (!ParseInt(argv[++i], 0, 30, first)) return Usage();
        } else if (!std::strcmp(a, "--data") && hasValue) {
            if (!ParseInt(argv[++i], 0, 30, data)) return Usage();
        } else if (!std::strcmp(a, "--scene") && hasValue) {
            if (!ParseInt(argv[++i], 0, 1 << 30, scene)) return Usage();
        } else if (a[0] == '-' || !path.empty()) {
            return Usage();
        } else {
            path = a;
        }
    }
    if (path.empty() || (kind != "map" && kind != "indoor" && kind != "traffic" && kind != "footmark")) return Usage();

    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "tiledump: cannot read %s\n", path.c_str());
        return 1;
    }
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    CZVMDPBContex ctx;
    CZVDBEntiy entity;
    entity.GetID().m_cDataLevel = static_cast<int8_t>(data);
    const unsigned n = static_cast<unsigned>(bytes.size());
    int got = 0;
    if (kind == "map") {
        got = entity.Read(ctx, bytes.data(), n, 4000, 0);
    } else if (kind == "indoor") {
        got = entity.ReadIndoor(ctx, bytes.data(), n);
    } else if (kind == "traffic") {
        got = entity.ReadTraffic(ctx, bytes.data(), n, 0, nullptr);
    } else {
        got = entity.ReadFootMark(ctx, bytes.data(), n, 0, nullptr);
    }
    if (got <= 0) {
        std::fprintf(stderr, "tiledump: %s does not decode as a %s unit\n", path.c_str(), kind.c_str());
        return 1;
    }
    if (level >= 0) {
        CZVDBID& id = entity.GetID();
        id.m_cReqLevel = static_cast<int8_t>(level);
        id.m_cGroupFirstLevel = static_cast<int8_t>(first);
        id.m_cDataLevel = static_cast<int8_t>(data);
        id.m_nSceneType = static_cast<uint32_t>(scene);
        CZVDBBuffer buffer;
        entity.Rare(&buffer);
    }
    std::fputs(tiledump::EntityJson(entity).c_str(), stdout);
    return 0;
}
