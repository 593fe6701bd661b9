// osmtiles: turns an OpenStreetMap extract (.osm.pbf, or another format
// libosmium reads, named by the suffix: .osm, .osm.bz2, .opl...) into the
// engine's block units of level groups 0-3, in the unit directory the local
// data service serves.
//
//   osmtiles input.osm.pbf outdir
//
// Units cover the extract's box only. A feature that would meet more than
// kMaxFeatureTiles tiles of a group is left out of it, with one warning line
// naming it; an extract that is not sorted by type and id is refused.
//
// Writes outdir/manifest.json ({"format": 4000, "units": {key: stamp},
// "attribution", "bbox"}) and outdir/<key>.pb, one raw BlockUnitMessage per
// tile that a feature meets (key: the tile id's store key, key flag 0). The
// files are made in "outdir.tmp" and renamed at the end, so a failed run
// leaves no outdir and an existing one untouched. An existing outdir is
// replaced only when it is empty or holds a manifest.json.
//
//   osmtiles --bars FILE input.osm.pbf
//
// Writes FILE only (through FILE.tmp): the outlines and names of the
// extract's kBarBuildings largest named buildings, largest first, as
// {"attribution", "buildings": [{"name", "origin", "area" (map units
// squared), "outline": [[x, y], ...] (the outer ring, not closed)}]}; the
// info-bar scene of the demo is made from it (tools/dataservice/bargen.py).
//
//   osmtiles --traffic DIR --seed N input.osm.pbf
//
// Writes the seeded traffic records of the extract's class 1-5 roads into
// DIR (traffic.h): the data service's --packages DIR answers them per tile.
// Exit status: 0 on success, 1 when the extract cannot be read or the
// folder cannot be made, 2 on a usage error.
#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include <cJSON.h>

#include "osm_extract.h"
#include "tile_units.h"
#include "traffic.h"

namespace fs = std::filesystem;
using namespace osmtiles;

namespace {

constexpr const char* kAttribution = "Data \xC2\xA9 OpenStreetMap contributors, ODbL 1.0";
constexpr size_t kBarBuildings = 10;

bool WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

std::string Manifest(const Extract& e, const std::vector<Unit>& units) {
    int64_t rect[4];
    BoxToMap(e.box, rect);
    char head[512];
    std::snprintf(head, sizeof(head),
                  "{\n  \"format\": 4000,\n  \"attribution\": \"%s\",\n"
                  "  \"bbox\": [%" PRId64 ", %" PRId64 ", %" PRId64 ", %" PRId64 "],\n"
                  "  \"bbox_wgs84\": [%.7f, %.7f, %.7f, %.7f],\n  \"units\": {",
                  kAttribution, rect[0], rect[1], rect[2], rect[3], e.box[0], e.box[1], e.box[2], e.box[3]);
    std::string text = head;
    for (size_t i = 0; i < units.size(); ++i) {
        text += (i ? ",\n    \"" : "\n    \"") + units[i].key + "\": " + std::to_string(e.stamp);
    }
    text += "\n  }\n}\n";
    return text;
}

// The shoelace area of a ring, map units squared.
double RingArea(const std::vector<MapPoint>& ring) {
    double twice = 0;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
        twice += static_cast<double>(ring[j].x) * static_cast<double>(ring[i].y) -
                 static_cast<double>(ring[i].x) * static_cast<double>(ring[j].y);
    return std::fabs(twice) / 2;
}

std::string BarBuildings(const Extract& e) {
    std::vector<std::pair<double, const Building*>> named;
    for (const Building& b : e.buildings)
        if (!b.name.empty() && b.points.size() >= 3) named.emplace_back(RingArea(b.points), &b);
    // Largest first; equal areas in the file's order.
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    if (named.size() > kBarBuildings) named.resize(kBarBuildings);
    cJSON* root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "attribution", kAttribution);
    cJSON* list = cJSON_AddArrayToObject(root, "buildings");
    for (const auto& [area, b] : named) {
        cJSON* entry = cJSON_CreateObject();
        cJSON_AddStringToObject(entry, "name", b->name.c_str());
        cJSON_AddStringToObject(entry, "origin", b->origin.c_str());
        cJSON_AddNumberToObject(entry, "area", area);
        cJSON* outline = cJSON_AddArrayToObject(entry, "outline");
        for (const MapPoint& p : b->points) {
            const double xy[2] = {static_cast<double>(p.x), static_cast<double>(p.y)};
            cJSON_AddItemToArray(outline, cJSON_CreateDoubleArray(xy, 2));
        }
        cJSON_AddItemToArray(list, entry);
    }
    char* printed = cJSON_Print(root);
    std::string text = printed ? std::string(printed) + "\n" : std::string();
    cJSON_free(printed);
    cJSON_Delete(root);
    return text;
}

int Fail(const char* what, const std::string& path, const std::string& why) {
    std::fprintf(stderr, "osmtiles: cannot %s %s: %s\n", what, path.c_str(), why.c_str());
    return 1;
}

// Only an empty folder or an earlier output is ever replaced: a mistyped
// path must not remove someone's folder.
bool Replaceable(const fs::path& out) {
    std::error_code ec;
    if (!fs::exists(out, ec)) return !ec;
    return fs::is_directory(out, ec) && (fs::is_empty(out, ec) || fs::is_regular_file(out / "manifest.json", ec));
}

// Puts tmp in place of out; an existing out is replaced only once tmp is there.
bool Replace(const fs::path& tmp, const fs::path& out, std::error_code& ec) {
    if (!fs::exists(out, ec)) {
        fs::rename(tmp, out, ec);
        return !ec;
    }
    fs::path old = out;
    old += ".old";
    fs::remove_all(old, ec);
    fs::rename(out, old, ec);
    if (ec) return false;
    fs::rename(tmp, out, ec);
    if (ec) {
        std::error_code back;
        fs::rename(old, out, back);
        return false;
    }
    fs::remove_all(old, ec);
    return true;
}

}  // namespace

// The --bars mode: FILE from the extract's named buildings.
int WriteBars(const std::string& input, const fs::path& file) {
    Extract extract;
    std::string error;
    if (!ReadExtract(input, extract, error)) return Fail("read", input, error);
    fs::path tmp = file;
    tmp += ".tmp";
    std::error_code ec;
    const std::string text = BarBuildings(extract);
    if (text.empty() || !WriteFile(tmp, text)) {
        fs::remove(tmp, ec);
        return Fail("write", tmp.string(), "write failed");
    }
    fs::rename(tmp, file, ec);
    if (ec) {
        fs::remove(tmp, ec);
        return Fail("write", file.string(), ec.message());
    }
    return 0;
}

// The --traffic mode: DIR from the extract's main roads and the seed.
int WriteTrafficDir(const std::string& input, const std::string& dir, const std::string& seedText) {
    char* end = nullptr;
    const unsigned long seed = std::strtoul(seedText.c_str(), &end, 10);
    if (seedText.empty() || *end || seed > 0xFFFFFFFFul) {
        std::fprintf(stderr, "osmtiles: the seed must be a number from 0 to 4294967295\n");
        return 2;
    }
    Extract extract;
    std::string error;
    if (!ReadExtract(input, extract, error)) return Fail("read", input, error);
    if (!WriteTraffic(extract, dir, static_cast<unsigned>(seed), error)) return Fail("write", dir, error);
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 4 && std::string(argv[1]) == "--bars") return WriteBars(argv[3], argv[2]);
    if (argc == 6 && std::string(argv[1]) == "--traffic" && std::string(argv[3]) == "--seed")
        return WriteTrafficDir(argv[5], argv[2], argv[4]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: osmtiles input.osm.pbf outdir\n       osmtiles --bars FILE input.osm.pbf\n"
                             "       osmtiles --traffic DIR --seed N input.osm.pbf\n");
        return 2;
    }
    const auto start = std::chrono::steady_clock::now();
    const std::string input = argv[1];
    fs::path out = fs::path(argv[2]).lexically_normal();
    if (!out.has_filename()) out = out.parent_path();
    fs::path tmp = out;
    tmp += ".tmp";
    if (!Replaceable(out)) return Fail("replace", out.string(), "not a unit folder (a folder with manifest.json)");

    Extract extract;
    std::string error;
    if (!ReadExtract(input, extract, error)) return Fail("read", input, error);

    std::vector<TileGroup> groups;
    if (!LevelGroups(groups)) return Fail("find the level groups for", input, "no grid");
    std::vector<Unit> units;
    std::vector<size_t> perGroup;
    std::map<std::string, std::string> capped;  // origin -> the groups it was left out of
    for (const TileGroup& g : groups) {
        const size_t before = units.size();
        std::vector<std::string> left;
        if (!MakeUnits(extract, g, units, left)) return Fail("cut", input, "a tile has no id");
        perGroup.push_back(units.size() - before);
        for (const std::string& origin : left) {
            std::string& list = capped[origin];
            list += (list.empty() ? "" : ", ") + std::to_string(g.group);
        }
    }
    for (const auto& [origin, list] : capped)
        std::fprintf(stderr, "osmtiles: warning: %s meets more than %zu tiles of level groups %s; left out there\n",
                     origin.c_str(), kMaxFeatureTiles, list.c_str());

    std::error_code ec;
    fs::remove_all(tmp, ec);
    if (out.has_parent_path()) fs::create_directories(out.parent_path(), ec);
    if (ec || !fs::create_directory(tmp, ec) || ec) return Fail("make", out.string(), ec ? ec.message() : "exists");
    bool ok = true;
    for (const Unit& u : units) ok = ok && WriteFile(tmp / (u.key + ".pb"), u.bytes);
    ok = ok && WriteFile(tmp / "manifest.json", Manifest(extract, units));
    if (!ok || !Replace(tmp, out, ec)) {
        fs::remove_all(tmp, ec);
        return Fail("write", out.string(), ok ? ec.message() : "write failed");
    }

    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("osmtiles: %zu units (groups 0-3: %zu, %zu, %zu, %zu) from %zu roads, %zu areas, %zu buildings, "
                "%zu POIs in %.2f s\n",
                units.size(), perGroup[0], perGroup[1], perGroup[2], perGroup[3], extract.roads.size(),
                extract.areas.size(), extract.buildings.size(), extract.pois.size(), seconds);
    return 0;
}
