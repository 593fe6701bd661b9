#include "traffic.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <vector>

#include <cJSON.h>
#include <protozero/pbf_writer.hpp>

#include "app/map/basemap/vmap/traffic/ZVIDBinaryPackage.h"
#include "tile_units.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VString.h"

namespace fs = std::filesystem;
using namespace _tavmo_framework;
using _tavmo_vi::CVCMMap;
using _tavmo_vi::CVString;

namespace osmtiles {
namespace {

constexpr int kLevels[] = {15, 16, 18};
constexpr int kMaxClass = 5;
constexpr uint32_t kCity = 131;
constexpr uint32_t kLayerShape = 31, kLayerState = 32;
constexpr uint32_t kPrecision = 100;

struct Box {
    double left, bottom, right, top;
};

// Does segment pq have a point in the closed box? (Liang-Barsky.)
bool Meets(const MapPoint& p, const MapPoint& q, const Box& b) {
    double t0 = 0, t1 = 1;
    const double dx = double(q.x - p.x), dy = double(q.y - p.y);
    const double ps[4] = {-dx, dx, -dy, dy};
    const double qs[4] = {double(p.x) - b.left, b.right - double(p.x), double(p.y) - b.bottom, b.top - double(p.y)};
    for (int i = 0; i < 4; ++i) {
        if (ps[i] == 0) {
            if (qs[i] < 0) return false;
            continue;
        }
        const double t = qs[i] / ps[i];
        if (ps[i] < 0)
            t0 = std::max(t0, t);
        else
            t1 = std::min(t1, t);
        if (t0 > t1) return false;
    }
    return true;
}

uint32_t SignBit0(int64_t v) {
    const uint64_t mag = static_cast<uint64_t>(v < 0 ? -v : v);
    return static_cast<uint32_t>((mag << 1) | (v < 0 ? 1u : 0u));
}

// The packed point encoding: values of 1-4 bytes, little-endian, and their
// 2-bit width codes, high bits first.
void Packed(const std::vector<uint32_t>& values, std::string& bytes, std::string& codes) {
    codes.assign((values.size() + 3) / 4, '\0');
    for (size_t i = 0; i < values.size(); ++i) {
        const uint32_t v = values[i];
        const int width = v < (1u << 8) ? 1 : v < (1u << 16) ? 2 : v < (1u << 24) ? 3 : 4;
        for (int b = 0; b < width; ++b) bytes.push_back(static_cast<char>((v >> (8 * b)) & 0xFF));
        codes[i / 4] = static_cast<char>(codes[i / 4] | ((width - 1) << (6 - 2 * (i % 4))));
    }
}

struct Line {
    std::string points, codes;
    uint32_t length = 0;  // map units (level 18)
    int state = 1;
};

struct Tile {
    CZVDBID id;
    std::vector<Line> lines;
};

std::string TrafficUnit(const std::vector<Line>& lines, uint32_t layer) {
    std::string out;
    protozero::pbf_writer unit(out);
    unit.add_uint32(1, 1);
    {
        protozero::pbf_writer city(unit, 2);
        city.add_uint32(1, kCity);
        city.add_uint32(2, 1);
    }
    protozero::pbf_writer geo(unit, 3);
    geo.add_uint32(1, layer);
    {
        protozero::pbf_writer set(geo, 2);
        set.add_uint32(1, kTrafficStyle);
        for (const Line& l : lines) {
            protozero::pbf_writer object(set, 2);
            {
                protozero::pbf_writer line(object, 3);
                line.add_uint32(1, 255);
                line.add_bytes(2, l.points);
                line.add_bytes(3, l.codes);
                line.add_uint32(7, l.length);
            }
            protozero::pbf_writer status(object, 4);
            const uint32_t end[] = {100};
            const int32_t state[] = {l.state};
            status.add_packed_uint32(1, std::begin(end), std::end(end));
            status.add_packed_int32(2, std::begin(state), std::end(state));
        }
    }
    geo.add_uint32(3, kPrecision);
    return out;
}

std::string Record(const std::string& unit) {
    std::string out(16, '\0');
    const uint32_t n = static_cast<uint32_t>(unit.size());
    for (int b = 0; b < 4; ++b) out[8 + b] = static_cast<char>((n >> (8 * b)) & 0xFF);
    return out + unit;
}

std::string Utf8(const CVString& s) {
    std::vector<char> buf(static_cast<size_t>(s.GetLength()) * 3 + 1);
    const int n = CVCMMap::UnicodeToUtf8(s, buf.data(), static_cast<int>(buf.size()));
    return n > 0 ? std::string(buf.data(), static_cast<size_t>(n)) : std::string();
}

bool WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return !out.fail();
}

// The run of road through tile box b, or false when no segment meets it.
bool Run(const Road& road, const CVRect& r, int dataLevel, Line& line) {
    const Box b{double(r.left), double(r.bottom), double(r.right), double(r.top)};
    size_t first = road.points.size(), last = 0;
    for (size_t i = 0; i + 1 < road.points.size(); ++i) {
        if (!Meets(road.points[i], road.points[i + 1], b)) continue;
        first = std::min(first, i);
        last = i + 1;
    }
    if (first >= last) return false;
    const double scale = std::ldexp(1.0, dataLevel - 18);
    std::vector<uint32_t> values;
    int64_t px = 0, py = 0;
    double length = 0;
    for (size_t i = first; i <= last; ++i) {
        const MapPoint& p = road.points[i];
        const int64_t x = std::llround(double(p.x - r.left) * scale), y = std::llround(double(p.y - r.bottom) * scale);
        values.push_back(SignBit0(x - px));
        values.push_back(SignBit0(y - py));
        px = x, py = y;
        if (i > first) length += std::hypot(double(p.x - road.points[i - 1].x), double(p.y - road.points[i - 1].y));
    }
    Packed(values, line.points, line.codes);
    line.length = static_cast<uint32_t>(std::max(1.0, std::round(length)));
    return true;
}

}  // namespace

bool WriteTraffic(const Extract& extract, const std::string& dir, unsigned seed, std::string& error) {
    int64_t rect[4];
    BoxToMap(extract.box, rect);
    const CVRect box(static_cast<int>(rect[0]), static_cast<int>(rect[1]), static_cast<int>(rect[2]),
                     static_cast<int>(rect[3]));
    std::vector<int> states(extract.roads.size(), 0);
    for (size_t i = 0; i < extract.roads.size(); ++i) {
        std::mt19937 rng(seed * 1000003u + static_cast<unsigned>(i));
        states[i] = 1 + static_cast<int>(rng() % 4);
    }
    std::map<std::string, Tile> tiles;
    std::vector<int> tileCount(extract.roads.size(), 0);
    for (int level : kLevels) {
        CVArray<CZVDBID> ids;
        if (!CZVIDID_Query(static_cast<uint16_t>(level), &box, ids, 0)) {
            error = "no traffic tiles over the extract";
            return false;
        }
        for (int k = 0; k < ids.GetSize(); ++k) {
            CVString text;
            if (!ids[k].GetMapRID(text)) continue;
            Tile tile{ids[k], {}};
            for (size_t i = 0; i < extract.roads.size(); ++i) {
                const Road& road = extract.roads[i];
                if (road.roadClass < 1 || road.roadClass > kMaxClass) continue;
                Line line;
                if (!Run(road, ids[k].m_rcBound, ids[k].m_cDataLevel, line)) continue;
                line.state = states[i];
                tile.lines.push_back(std::move(line));
                ++tileCount[i];
            }
            if (!tile.lines.empty()) tiles.emplace(Utf8(text), std::move(tile));
        }
    }
    std::error_code ec;
    fs::create_directories(fs::path(dir) / "vtra", ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    for (const auto& [key, tile] : tiles) {
        const fs::path base = fs::path(dir) / "vtra" / key;
        if (!WriteFile(base.string() + ".state.bin", Record(TrafficUnit(tile.lines, kLayerState))) ||
            !WriteFile(base.string() + ".shape.bin", Record(TrafficUnit(tile.lines, kLayerShape)))) {
            error = "write failed";
            return false;
        }
    }
    cJSON* root = cJSON_CreateObject();
    cJSON_AddStringToObject(root, "attribution", "Data \xC2\xA9 OpenStreetMap contributors, ODbL 1.0");
    cJSON_AddNumberToObject(root, "seed", seed);
    cJSON_AddNumberToObject(root, "style", kTrafficStyle);
    cJSON_AddNumberToObject(root, "tiles", static_cast<double>(tiles.size()));
    cJSON* roads = cJSON_AddArrayToObject(root, "roads");
    for (size_t i = 0; i < extract.roads.size(); ++i) {
        if (!tileCount[i]) continue;
        cJSON* r = cJSON_CreateObject();
        cJSON_AddStringToObject(r, "origin", extract.roads[i].origin.c_str());
        cJSON_AddNumberToObject(r, "class", extract.roads[i].roadClass);
        cJSON_AddStringToObject(r, "name", extract.roads[i].name.c_str());
        cJSON_AddNumberToObject(r, "state", states[i]);
        cJSON_AddNumberToObject(r, "tiles", tileCount[i]);
        cJSON_AddItemToArray(roads, r);
    }
    char* printed = cJSON_Print(root);
    const bool ok = printed && WriteFile(fs::path(dir) / "traffic.json", std::string(printed) + "\n");
    cJSON_free(printed);
    cJSON_Delete(root);
    if (!ok) error = "write failed";
    return ok;
}

}  // namespace osmtiles
