// osmtiles over the Monaco extract: every tile of level groups 0-3 over the
// extract's box, read back through the engine's tile readers, holds what an
// independent pass over the extract (libosmium here, none of the tool's code)
// says meets it; geometry decodes near its nodes; bad input fails cleanly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cJSON.h>
#include <curl/curl.h>
#include <zlib.h>
#include <osmium/area/assembler.hpp>
#include <osmium/area/multipolygon_manager.hpp>
#include <osmium/builder/attr.hpp>
#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/pbf_input.hpp>
#include <osmium/io/pbf_output.hpp>
#include <osmium/io/xml_output.hpp>
#include <osmium/relations/relations_manager.hpp>
#include <osmium/visitor.hpp>

#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/dataengine/common/ZVMDID.h"
#include "app/map/basemap/dataengine/common/ZVMDUnitCipher.h"
#include "app/map/basemap/dataengine/query/ZVMDBinaryPackage.h"
#include "app/map/basemap/dataengine/query/service_support.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoArcLable.h"
#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VCoord.h"
#include "vi/vos/VStartupDefaults.h"
#include "vi/vos/VString.h"
#include "support/vitest/wait.h"

namespace fs = std::filesystem;
using namespace _tavmo_framework;

namespace {

// ---- the extract, read here

struct Pt {
    int64_t x, y;
};

Pt ToMap(const osmium::Location& l) {
    _VDPoint zq{};
    _tavmo_vi::wgsll_to_zqll(_VDPoint{l.lon(), l.lat()}, &zq);
    const _VDPoint mc = _tavmo_vi::ll2mc(zq);
    return Pt{std::llround(mc.x), std::llround(mc.y)};
}

struct Box {
    int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    void Add(const Pt& p) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
};

struct Feature {
    int code = 0;  // road class, area kind, POI category
    std::string name;
    std::vector<Pt> pts;  // lines: in order; rings: without the closing node
    Box box;
    double metres = 0, lat = 0;  // buildings
    uint64_t id = 0;             // POIs
};

struct City {
    std::vector<Feature> roads, areas, buildings, pois;
    osmium::Box box;
};

const std::map<std::string, int> kRoadClass = {
    {"motorway", 1},     {"motorway_link", 1},  {"trunk", 2},          {"trunk_link", 2},  {"primary", 3},
    {"primary_link", 3}, {"secondary", 4},      {"secondary_link", 4}, {"tertiary", 5},    {"tertiary_link", 5},
    {"unclassified", 6}, {"residential", 7},    {"living_street", 8},  {"service", 9},     {"pedestrian", 10},
    {"footway", 11},     {"path", 12},          {"cycleway", 13},      {"steps", 14},      {"track", 15}};

// "key=value" to kind; the first tag in this order that matches counts.
const std::vector<std::pair<std::string, int>> kAreaKinds = {
    {"natural=water", 1},       {"waterway=riverbank", 1}, {"landuse=reservoir", 1},
    {"landuse=basin", 1},       {"leisure=park", 2},       {"leisure=garden", 2},
    {"landuse=grass", 2},       {"landuse=meadow", 2},     {"landuse=village_green", 2},
    {"landuse=recreation_ground", 2}, {"natural=grassland", 2}, {"natural=wood", 3},
    {"landuse=forest", 3},      {"natural=scrub", 3},      {"natural=beach", 4},
    {"natural=sand", 4},        {"landuse=residential", 5}, {"landuse=commercial", 6},
    {"landuse=retail", 6},      {"landuse=industrial", 7}, {"landuse=cemetery", 8},
    {"amenity=grave_yard", 8}};

const char* const kPoiKeys[] = {"amenity", "shop", "tourism", "leisure", "historic", "office"};

double Number(const char* v) {
    if (!v) return 0;
    char* end = nullptr;
    const double d = std::strtod(v, &end);
    return end != v && std::isfinite(d) && d > 0 ? d : 0;
}

class CityHandler : public osmium::handler::Handler {
public:
    explicit CityHandler(City& c) : m_city(c) {}

    void node(const osmium::Node& n) {
        const char* name = n.tags()["name"];
        if (!n.location().valid() || !name || !*name) return;
        for (int i = 0; i < 6; ++i) {
            if (!n.tags().has_key(kPoiKeys[i])) continue;
            Feature f;
            f.code = i + 1;
            f.name = name;
            f.id = static_cast<uint64_t>(n.id());
            f.pts.push_back(ToMap(n.location()));
            f.box.Add(f.pts[0]);
            m_city.pois.push_back(f);
            return;
        }
    }

    void way(const osmium::Way& w) {
        const char* hw = w.tags()["highway"];
        if (!hw || !kRoadClass.count(hw) || w.tags().has_tag("area", "yes")) return;
        Feature f;
        f.code = kRoadClass.at(hw);
        f.name = w.tags().get_value_by_key("name", "");
        for (const auto& ref : w.nodes()) {
            if (!ref.location().valid()) continue;
            f.pts.push_back(ToMap(ref.location()));
            f.box.Add(f.pts.back());
        }
        if (f.pts.size() > 1) m_city.roads.push_back(f);
    }

    void area(const osmium::Area& a) {
        int kind = 0;
        for (const auto& [tag, k] : kAreaKinds) {
            const size_t eq = tag.find('=');
            if (a.tags().has_tag(tag.substr(0, eq).c_str(), tag.substr(eq + 1).c_str())) {
                kind = k;
                break;
            }
        }
        const char* building = a.tags()["building"];
        const bool isBuilding = building && std::string(building) != "no";
        for (const auto& outer : a.outer_rings()) {
            Feature f;
            f.code = kind;
            for (const auto& ref : outer) {
                if (!ref.location().valid()) continue;
                if (f.pts.empty()) f.lat = ref.location().lat();
                f.pts.push_back(ToMap(ref.location()));
                f.box.Add(f.pts.back());
            }
            if (f.pts.size() < 2) continue;
            f.pts.pop_back();
            if (kind) m_city.areas.push_back(f);
            if (isBuilding) {
                f.name = a.tags().get_value_by_key("name", "");
                f.metres = Number(a.tags()["height"]);
                if (f.metres == 0) f.metres = Number(a.tags()["building:levels"]) * 3;
                if (f.metres == 0) f.metres = 6;
                m_city.buildings.push_back(f);
            }
        }
    }

private:
    City& m_city;
};

City ReadCity(const std::string& path) {
    City city;
    osmium::area::Assembler::config_type config;
    osmium::TagsFilter filter{false};
    for (const char* key : {"building", "natural", "landuse", "leisure", "amenity", "waterway"})
        filter.add_rule(true, osmium::TagMatcher{key});
    osmium::area::MultipolygonManager<osmium::area::Assembler> mp{config, filter};
    osmium::relations::read_relations(osmium::io::File{path}, mp);
    osmium::io::Reader reader{path};
    city.box = reader.header().box();
    using Index = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
    Index index;
    osmium::handler::NodeLocationsForWays<Index> locations{index};
    locations.ignore_errors();
    CityHandler handler{city};
    osmium::apply(reader, locations, handler,
                  mp.handler([&](osmium::memory::Buffer&& b) { osmium::apply(b, handler); }));
    reader.close();
    return city;
}

// ---- geometry, written apart from the tool's

struct TileRect {
    int64_t l, b, r, t;
};

int Orient(const Pt& a, const Pt& b, const Pt& c) {
    const int64_t v = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    return (v > 0) - (v < 0);
}

bool OnSegment(const Pt& a, const Pt& b, const Pt& p) {
    return std::min(a.x, b.x) <= p.x && p.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= p.y &&
           p.y <= std::max(a.y, b.y);
}

bool Cross(const Pt& a, const Pt& b, const Pt& c, const Pt& d) {
    const int o1 = Orient(a, b, c), o2 = Orient(a, b, d), o3 = Orient(c, d, a), o4 = Orient(c, d, b);
    if (o1 != o2 && o3 != o4) return true;
    return (o1 == 0 && OnSegment(a, b, c)) || (o2 == 0 && OnSegment(a, b, d)) || (o3 == 0 && OnSegment(c, d, a)) ||
           (o4 == 0 && OnSegment(c, d, b));
}

bool In(const TileRect& r, const Pt& p) { return r.l <= p.x && p.x <= r.r && r.b <= p.y && p.y <= r.t; }

// A segment with a point in the closed rectangle: an end inside, or a side crossed.
bool SegmentMeets(const Pt& a, const Pt& b, const TileRect& r) {
    if (In(r, a) || In(r, b)) return true;
    const Pt c[4] = {{r.l, r.b}, {r.r, r.b}, {r.r, r.t}, {r.l, r.t}};
    for (int i = 0; i < 4; ++i) {
        if (Cross(a, b, c[i], c[(i + 1) % 4])) return true;
    }
    return false;
}

bool BoxMeets(const Box& b, const TileRect& r) { return b.minX <= r.r && r.l <= b.maxX && b.minY <= r.t && r.b <= b.maxY; }

bool LineMeets(const Feature& f, const TileRect& r) {
    if (!BoxMeets(f.box, r)) return false;
    for (size_t i = 0; i + 1 < f.pts.size(); ++i) {
        if (SegmentMeets(f.pts[i], f.pts[i + 1], r)) return true;
    }
    return false;
}

bool RingMeets(const Feature& f, const TileRect& r) {
    if (!BoxMeets(f.box, r)) return false;
    const size_t n = f.pts.size();
    for (size_t i = 0; i < n; ++i) {
        if (SegmentMeets(f.pts[i], f.pts[(i + 1) % n], r)) return true;
    }
    // The tile inside the ring: count the edges crossing a ray from its centre.
    const double cx = static_cast<double>(r.l + r.r) / 2, cy = static_cast<double>(r.b + r.t) / 2;
    int crossings = 0;
    for (size_t i = 0; i < n; ++i) {
        const Pt& p = f.pts[i];
        const Pt& q = f.pts[(i + 1) % n];
        if ((p.y > cy) == (q.y > cy)) continue;
        const double x = static_cast<double>(p.x) + (cy - static_cast<double>(p.y)) *
                                                        static_cast<double>(q.x - p.x) / static_cast<double>(q.y - p.y);
        if (cx < x) ++crossings;
    }
    return crossings % 2 == 1;
}

bool RoadInGroup(int cls, int group) { return group < 2 || cls <= (group == 2 ? 10 : 4); }

// Road names as the road-label reader keeps them: 22 UTF-16 units at most.
std::u16string CutName(const std::string& utf8) {
    CVString s(utf8.c_str());
    std::u16string out;
    for (int i = 0; i < s.GetLength() && i < 22; ++i) out += static_cast<char16_t>(s.GetAt(i));
    return out;
}

int ExpectedHeight(const Feature& b, int dataLevel) {
    const double v = b.metres / std::cos(b.lat * M_PI / 180.0) * std::pow(2.0, dataLevel - 18);
    return static_cast<int>(std::min<long long>(65535, std::max<long long>(1, std::llround(v))));
}

// ---- what a tile should hold, and what its unit holds

struct Holding {
    std::map<int, int> roads, areas;
    int buildings = 0;
    std::vector<int> heights;
    std::set<uint64_t> pois;
    std::multiset<std::u16string> names;
    bool Empty() const { return roads.empty() && areas.empty() && buildings == 0 && pois.empty(); }
};

Holding Expect(const City& c, const CZVDBID& id) {
    const TileRect r{id.m_rcBound.left, id.m_rcBound.bottom, id.m_rcBound.right, id.m_rcBound.top};
    const int group = id.m_cLevelGroup;
    Holding h;
    for (const Feature& f : c.roads) {
        if (!RoadInGroup(f.code, group) || !LineMeets(f, r)) continue;
        ++h.roads[f.code];
        if (!f.name.empty()) h.names.insert(CutName(f.name));
    }
    for (const Feature& f : c.areas) {
        if (RingMeets(f, r)) ++h.areas[f.code];
    }
    if (group > 1) return h;
    for (const Feature& f : c.buildings) {
        if (!RingMeets(f, r)) continue;
        ++h.buildings;
        h.heights.push_back(ExpectedHeight(f, id.m_cDataLevel));
    }
    for (const Feature& f : c.pois) {
        const Pt& p = f.pts[0];
        if (r.l <= p.x && p.x < r.r && r.b <= p.y && p.y < r.t) h.pois.insert(f.id);
    }
    std::sort(h.heights.begin(), h.heights.end());
    return h;
}

template <class T>
std::vector<std::pair<unsigned, T*>> Objects(CZVDBEntiy& e, int layerType) {
    std::vector<std::pair<unsigned, T*>> out;
    for (int i = 0; i < e.GetSize(); ++i) {
        CZVDBGeoLayer* layer = e.GetData()[i];
        if (!layer || layer->m_nType != layerType) continue;
        for (int s = 0; s < layer->GetSize(); ++s) {
            CZVDBGeoObjSet* set = layer->GetData()[s];
            for (const auto& obj : set->GetData()) {
                if (T* t = dynamic_cast<T*>(obj.get())) out.emplace_back(set->GetStyle(), t);
            }
        }
    }
    return out;
}

Holding Found(CZVDBEntiy& e) {
    Holding h;
    for (const auto& [style, arc] : Objects<CZVDBGeoBArc>(e, 4)) ++h.roads[static_cast<int>(style)];
    for (const auto& [style, region] : Objects<CZVDBGeoBRegion2D>(e, 7)) ++h.areas[static_cast<int>(style)];
    for (const auto& [style, house] : Objects<CZVDBGeoBRegion3D>(e, 8)) {
        ++h.buildings;
        h.heights.push_back(house->m_nHeight);
    }
    for (const auto& [style, poi] : Objects<CZVDBGeoMPointLable>(e, 3)) {
        unsigned hi = 0, lo = 0;
        poi->GetUID(hi, lo);
        h.pois.insert((uint64_t{hi} << 32) | lo);
    }
    for (const auto& [style, label] : Objects<CZVDBGeoBArcLable>(e, 5)) {
        h.names.insert(std::u16string(reinterpret_cast<const char16_t*>(label->m_szName)));
    }
    std::sort(h.heights.begin(), h.heights.end());
    return h;
}

std::string Slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fs::path Extract() { return fs::path(OSM_EXTRACT); }

// Runs the tool with args (each quoted); its exit status, with stdout and
// stderr in *output.
int RunOsmTiles(const std::vector<std::string>& args, std::string* output) {
    const fs::path log = fs::temp_directory_path() / ("osmtiles_run_" + std::to_string(::getpid()) + ".log");
    std::string cmd = std::string("'") + OSMTILES_TOOL + "'";
    for (const std::string& a : args) cmd += " '" + a + "'";
    cmd += " > '" + log.string() + "' 2>&1";
    const int status = std::system(cmd.c_str());
    if (output) *output = Slurp(log);
    fs::remove(log);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunTool(const fs::path& in, const fs::path& out, std::string* output = nullptr) {
    return RunOsmTiles({in.string(), out.string()}, output);
}

// The --bars mode.
int RunBars(const fs::path& in, const fs::path& file, std::string* output = nullptr) {
    return RunOsmTiles({"--bars", file.string(), in.string()}, output);
}

struct Tile {
    CZVDBID id;
    std::string key;
};

std::string Utf8(const CVString& s) {
    std::vector<char> buf(static_cast<size_t>(s.GetLength()) * 3 + 1);
    const int n = CVCMMap::UnicodeToUtf8(s, buf.data(), static_cast<int>(buf.size()));
    return std::string(buf.data(), n > 0 ? static_cast<size_t>(n) : 0);
}

class OsmTiles : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = fs::temp_directory_path() / ("osmtiles_test_" + std::to_string(::getpid()));
        fs::remove_all(s_dir);
        fs::create_directories(s_dir);
        s_units = s_dir / "units";
        s_status = RunTool(Extract(), s_units, &s_output);
        s_city = new City(ReadCity(Extract().string()));
        const osmium::Box& b = s_city->box;
        const Pt lb = ToMap(b.bottom_left()), rt = ToMap(b.top_right());
        for (unsigned short level : {18, 16, 14, 11}) {
            CVRect rect(static_cast<int>(lb.x), static_cast<int>(rt.y), static_cast<int>(rt.x), static_cast<int>(lb.y));
            CVArray<CZVDBID> ids;
            CZVMDID_Query(level, &rect, ids, 0, 0, 0, nullptr, 0, 0);
            s_ids.push_back(ids.GetSize());
            for (int i = 0; i < ids.GetSize(); ++i) {
                CVString key;
                ids[i].GetMapCID(key);
                s_tiles.push_back(Tile{ids[i], Utf8(key)});
            }
        }
    }
    static void TearDownTestSuite() {
        delete s_city;
        s_city = nullptr;
        fs::remove_all(s_dir);
    }

    // The unit of a tile read into e; false when the tile has none.
    static bool ReadUnit(const Tile& t, CZVDBEntiy& e) {
        const fs::path p = s_units / (t.key + ".pb");
        if (!fs::exists(p)) return false;
        const std::string bytes = Slurp(p);
        CZVMDPBContex ctx;
        ctx.SetBound(t.id.m_rcBound);
        const unsigned n = static_cast<unsigned>(bytes.size());
        EXPECT_EQ(e.Read(ctx, bytes.data(), n, 4000, 0), static_cast<int>(n)) << t.key;
        return true;
    }

    static inline fs::path s_dir, s_units;
    static inline int s_status = -1;
    static inline std::string s_output;
    static inline City* s_city = nullptr;
    static inline std::vector<int> s_ids;
    static inline std::vector<Tile> s_tiles;
};

TEST_F(OsmTiles, EveryTileOfGroupsZeroToThreeHoldsWhatMeetsIt) {
    ASSERT_EQ(s_status, 0) << s_output;
    ASSERT_EQ(s_ids.size(), 4u);
    for (int n : s_ids) {
        EXPECT_GT(n, 0);
        EXPECT_LT(n, kZVMDIDMaxIds);  // the whole box, not a clipped part
    }
    int withUnit = 0;
    for (const Tile& t : s_tiles) {
        SCOPED_TRACE("tile " + t.key);
        const Holding want = Expect(*s_city, t.id);
        CZVDBEntiy e;
        if (!ReadUnit(t, e)) {
            EXPECT_TRUE(want.Empty());
            continue;
        }
        ++withUnit;
        EXPECT_FALSE(want.Empty());
        const Holding got = Found(e);
        EXPECT_EQ(got.roads, want.roads);
        EXPECT_EQ(got.areas, want.areas);
        EXPECT_EQ(got.buildings, want.buildings);
        EXPECT_EQ(got.pois, want.pois);
        EXPECT_TRUE(got.names == want.names);
    }
    EXPECT_GT(withUnit, 40);  // 47 of the box's tiles hold something
}

TEST_F(OsmTiles, RoadLabelsCarryTheirRoadPiece) {
    ASSERT_EQ(s_status, 0) << s_output;
    int labels = 0;
    for (const Tile& t : s_tiles) {
        CZVDBEntiy e;
        if (!ReadUnit(t, e)) continue;
        for (const auto& [style, label] : Objects<CZVDBGeoBArcLable>(e, 5)) {
            ++labels;
            ASSERT_EQ(label->m_arrArcs.size(), 1u) << t.key;
            EXPECT_GT(label->m_arrArcs[0]->GetCount(), 1u);
            EXPECT_EQ(label->m_bPosOpen, 1);
            ASSERT_EQ(label->m_arrPos.GetSize(), 1);
            EXPECT_LT(label->m_arrPos[0].arcIndex, static_cast<int>(label->m_arrArcs[0]->GetCount()));
        }
    }
    EXPECT_GT(labels, 100);
}

// Areas under roads, buildings over them, names and POIs last; within the
// road layer the smaller classes first, so larger roads draw over them.
TEST_F(OsmTiles, LayersCarryTheDrawOrderOfAMapAndRoadsGoSmallestClassFirst) {
    ASSERT_EQ(s_status, 0) << s_output;
    const std::map<int, unsigned> orders = {{7, 100}, {4, 200}, {8, 300}, {5, 400}, {3, 500}};
    int layers = 0, roadLayers = 0;
    for (const Tile& t : s_tiles) {
        CZVDBEntiy e;
        if (!ReadUnit(t, e)) continue;
        for (int i = 0; i < e.GetSize(); ++i) {
            CZVDBGeoLayer* layer = e.GetData()[i];
            ASSERT_NE(layer, nullptr);
            ASSERT_EQ(orders.count(layer->m_nType), 1u) << t.key << " type " << layer->m_nType;
            EXPECT_EQ(layer->m_nDrawOrder, orders.at(layer->m_nType)) << t.key << " type " << layer->m_nType;
            ++layers;
            if (layer->m_nType != 4) continue;
            ++roadLayers;
            for (int k = 1; k < layer->GetSize(); ++k)
                EXPECT_GT(layer->GetData()[k - 1]->GetStyle(), layer->GetData()[k]->GetStyle()) << t.key;
        }
    }
    EXPECT_GT(layers, 100);
    EXPECT_GT(roadLayers, 40);
}

TEST_F(OsmTiles, RoadPointsDecodeWithinOneTileUnitOfTheirNodes) {
    ASSERT_EQ(s_status, 0) << s_output;
    struct Sample {
        const Tile* tile;
        int cls;
        Pt node;
    };
    std::vector<Sample> pool;
    for (const Tile& t : s_tiles) {
        const TileRect r{t.id.m_rcBound.left, t.id.m_rcBound.bottom, t.id.m_rcBound.right, t.id.m_rcBound.top};
        for (const Feature& f : s_city->roads) {
            if (!RoadInGroup(f.code, t.id.m_cLevelGroup) || !LineMeets(f, r)) continue;
            for (const Pt& p : f.pts) {
                if (In(r, p)) pool.push_back({&t, f.code, p});
            }
        }
    }
    ASSERT_GT(pool.size(), 50u);
    std::mt19937 rng(55);
    std::shuffle(pool.begin(), pool.end(), rng);
    for (size_t i = 0; i < 50; ++i) {
        const Sample& s = pool[i];
        CZVDBEntiy e;
        ASSERT_TRUE(ReadUnit(*s.tile, e));
        const CVRect& b = s.tile->id.m_rcBound;
        const double scale = std::pow(2.0, s.tile->id.m_cDataLevel - 18);
        const double wx = static_cast<double>(s.node.x - b.left) * scale, wy = static_cast<double>(s.node.y - b.bottom) * scale;
        double best = 1e300;
        for (const auto& [style, arc] : Objects<CZVDBGeoBArc>(e, 4)) {
            if (static_cast<int>(style) != s.cls) continue;
            for (unsigned k = 0; k < arc->GetCount(); ++k) {
                const _VPointF3& p = arc->GetDataF()[k];
                best = std::min(best, std::max(std::fabs(p.x - wx), std::fabs(p.y - wy)));
            }
        }
        EXPECT_LE(best, 1.0) << "tile " << s.tile->key << " node " << s.node.x << "," << s.node.y;
    }
}

// The --bars file: the ten largest named building rings of the pass here
// (shoelace areas), largest first, each with its name and outline.
TEST_F(OsmTiles, BarsListTheTenLargestNamedBuildingsWithTheirOutlines) {
    const fs::path file = s_dir / "bars.json";
    std::string output;
    ASSERT_EQ(RunBars(Extract(), file, &output), 0) << output;
    std::vector<std::pair<double, const Feature*>> want;
    for (const Feature& f : s_city->buildings) {
        if (f.name.empty() || f.pts.size() < 3) continue;
        double twice = 0;
        for (size_t i = 0; i < f.pts.size(); ++i) {
            const Pt& a = f.pts[i];
            const Pt& b = f.pts[(i + 1) % f.pts.size()];
            twice += static_cast<double>(a.x) * static_cast<double>(b.y) -
                     static_cast<double>(b.x) * static_cast<double>(a.y);
        }
        want.emplace_back(std::fabs(twice) / 2, &f);
    }
    std::stable_sort(want.begin(), want.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    ASSERT_GE(want.size(), 10u);
    want.resize(10);

    cJSON* root = cJSON_Parse(Slurp(file).c_str());
    ASSERT_NE(root, nullptr);
    const cJSON* attribution = cJSON_GetObjectItem(root, "attribution");
    ASSERT_TRUE(cJSON_IsString(attribution));
    EXPECT_NE(std::string(attribution->valuestring).find("OpenStreetMap"), std::string::npos);
    const cJSON* list = cJSON_GetObjectItem(root, "buildings");
    ASSERT_EQ(cJSON_GetArraySize(list), 10);
    for (int i = 0; i < 10; ++i) {
        const cJSON* b = cJSON_GetArrayItem(list, i);
        const Feature& f = *want[static_cast<size_t>(i)].second;
        SCOPED_TRACE(f.name);
        EXPECT_EQ(f.name, cJSON_GetObjectItem(b, "name")->valuestring);
        EXPECT_NEAR(want[static_cast<size_t>(i)].first, cJSON_GetObjectItem(b, "area")->valuedouble, 0.1);
        const cJSON* outline = cJSON_GetObjectItem(b, "outline");
        ASSERT_EQ(static_cast<size_t>(cJSON_GetArraySize(outline)), f.pts.size());
        for (size_t k = 0; k < f.pts.size(); ++k) {
            const cJSON* p = cJSON_GetArrayItem(outline, static_cast<int>(k));
            EXPECT_EQ(f.pts[k].x, static_cast<int64_t>(cJSON_GetArrayItem(p, 0)->valuedouble)) << k;
            EXPECT_EQ(f.pts[k].y, static_cast<int64_t>(cJSON_GetArrayItem(p, 1)->valuedouble)) << k;
        }
    }
    cJSON_Delete(root);
}

TEST_F(OsmTiles, BuildingHeightsFollowTheHeightRule) {
    ASSERT_EQ(s_status, 0) << s_output;
    int buildings = 0;
    for (const Tile& t : s_tiles) {
        if (t.id.m_cLevelGroup > 1) continue;
        CZVDBEntiy e;
        if (!ReadUnit(t, e)) continue;
        const Holding want = Expect(*s_city, t.id), got = Found(e);
        EXPECT_EQ(got.heights, want.heights) << t.key;
        for (const auto& [style, house] : Objects<CZVDBGeoBRegion3D>(e, 8)) {
            ++buildings;
            for (unsigned k = 0; k < house->m_nCount; ++k) EXPECT_EQ(house->m_pDataF[k].z, house->m_nHeight);
        }
    }
    EXPECT_GT(buildings, 1000);
}

TEST_F(OsmTiles, PoisMapBackWithinOneMapUnit) {
    ASSERT_EQ(s_status, 0) << s_output;
    std::map<uint64_t, Pt> nodes;
    for (const Feature& f : s_city->pois) nodes[f.id] = f.pts[0];
    int pois = 0;
    for (const Tile& t : s_tiles) {
        CZVDBEntiy e;
        if (!ReadUnit(t, e)) continue;
        for (const auto& [style, poi] : Objects<CZVDBGeoMPointLable>(e, 3)) {
            unsigned hi = 0, lo = 0;
            poi->GetUID(hi, lo);
            const auto it = nodes.find((uint64_t{hi} << 32) | lo);
            ASSERT_NE(it, nodes.end());
            ++pois;
            EXPECT_LE(std::llabs(poi->m_nX - it->second.x), 1) << it->first;
            EXPECT_LE(std::llabs(poi->m_nY - it->second.y), 1) << it->first;
            EXPECT_GE(static_cast<int>(style), 1);
            EXPECT_LE(static_cast<int>(style), 6);
        }
    }
    EXPECT_GT(pois, 2 * 300);  // every named POI, in group 0 and in group 1
}

TEST_F(OsmTiles, ManifestListsEveryUnitWithItsStampAndTheAttribution) {
    ASSERT_EQ(s_status, 0) << s_output;
    const std::string text = Slurp(s_units / "manifest.json");
    cJSON* root = cJSON_Parse(text.c_str());
    ASSERT_NE(root, nullptr) << text.substr(0, 200);
    EXPECT_EQ(cJSON_GetObjectItem(root, "format")->valueint, 4000);
    const cJSON* attribution = cJSON_GetObjectItem(root, "attribution");
    ASSERT_TRUE(cJSON_IsString(attribution));
    EXPECT_STREQ(attribution->valuestring, "Data \xC2\xA9 OpenStreetMap contributors, ODbL 1.0");
    const cJSON* bbox = cJSON_GetObjectItem(root, "bbox");
    ASSERT_EQ(cJSON_GetArraySize(bbox), 4);
    EXPECT_LT(cJSON_GetArrayItem(bbox, 0)->valuedouble, cJSON_GetArrayItem(bbox, 2)->valuedouble);
    EXPECT_GT(cJSON_GetArrayItem(bbox, 1)->valuedouble, cJSON_GetArrayItem(bbox, 3)->valuedouble);

    std::set<std::string> listed, files;
    const cJSON* unit = nullptr;
    cJSON_ArrayForEach(unit, cJSON_GetObjectItem(root, "units")) {
        listed.insert(unit->string);
        EXPECT_EQ(unit->valuedouble, 1638566468.0) << unit->string;  // the extract's replication time
    }
    for (const auto& entry : fs::directory_iterator(s_units)) {
        if (entry.path().extension() == ".pb") files.insert(entry.path().stem().string());
    }
    EXPECT_EQ(listed, files);
    cJSON_Delete(root);
    EXPECT_FALSE(fs::exists(s_units.string() + ".tmp"));
}

// ---- the local data service over the output

size_t AppendBody(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    return size * n;
}

int32_t Word(const std::string& s, size_t at) {
    int32_t v = 0;
    std::memcpy(&v, s.data() + at, 4);
    return v;
}

class OsmTilesService : public OsmTiles {
protected:
    void TearDown() override {
        CZVDBServiceHosts::Set(kVectorServiceHost, CVString());
        CZVDBServiceHosts::Set(kNewDomainHost, CVString());
        _tavmo_vi::CVStartupDefaults::ResetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY);
    }
};

TEST_F(OsmTilesService, ServiceAnswersAPhoneViewAtLevel18OnTheCentre) {
    ASSERT_EQ(s_status, 0) << s_output;
    g_FormatVersion.store(4000);
    const char* const key = "osm-unit-key";
    ASSERT_TRUE(_tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY, key));
    unittest::DataService service(s_units.string(), {"--key", key});
    ASSERT_GT(service.Port(), 0);

    // At level 18 a pixel is one map unit.
    const osmium::Box& b = s_city->box;
    const Pt lb = ToMap(b.bottom_left()), rt = ToMap(b.top_right());
    const int cx = static_cast<int>((lb.x + rt.x) / 2), cy = static_cast<int>((lb.y + rt.y) / 2);
    CVRect view(cx - 540, cy + 960, cx + 540, cy - 960);
    CVArray<CZVDBID> ids;
    CZVMDID_Query(18, &view, ids, 0, 0, 0, nullptr, 0, 0);
    const int n = ids.GetSize();
    ASSERT_GT(n, 0);
    ASSERT_LE(n, static_cast<int>(CZVMDBinaryPackage::kMaxEntries));

    ASSERT_TRUE(CZVDBServiceHosts::Set(kVectorServiceHost, CVString(service.Host().c_str())));
    ASSERT_TRUE(CZVDBServiceHosts::Set(kNewDomainHost, CVString(service.Host().c_str())));
    CVString rids, versions;
    for (int i = 0; i < n; ++i) {
        CVString rid;
        ids[i].GetMapRID(rid);
        rids += i ? "," : "";
        rids += rid;
        versions += i ? ",0" : "0";
    }
    CZVDBUrl builder;
    CVString url;
    ASSERT_EQ(1, builder.GetMapBlockUnit(url, rids, versions, 0));

    std::string body;
    long status = 0;
    CURL* curl = curl_easy_init();
    curl_easy_setopt(curl, CURLOPT_URL, Utf8(url).c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, AppendBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 60L);
    const CURLcode code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    ASSERT_EQ(CURLE_OK, code);
    ASSERT_EQ(200, status);

    CZVMDBinaryPackage package;
    ASSERT_EQ(n, package.SetRequest(ids.GetData(), n));
    package.Read(body.data(), static_cast<unsigned>(body.size()), nullptr);
    ASSERT_EQ(n, package.GetEntryCount());
    EXPECT_EQ(n, package.GetCompleteCount());
    int units = 0, empty = 0;
    for (int i = 0; i < n; ++i) {
        CVString cid;
        ids[i].GetMapCID(cid);
        const fs::path file = s_units / (Utf8(cid) + ".pb");
        SCOPED_TRACE(file.string());
        unsigned length = 0;
        const char* unit = package.GetUnit(i, length);
        if (!fs::exists(file)) {
            ++empty;
            EXPECT_EQ(unit, nullptr);
            EXPECT_EQ(-1, package.GetEntryLength(i));
            continue;
        }
        ++units;
        ASSERT_NE(unit, nullptr);
        std::string plain(unit, length);
        CZVMDUnitCipher::DecipherHead(&plain[0], length);
        CZVMDUnitCipher::DecipherUnit(&plain[0], length);
        const std::string want = Slurp(file);
        ASSERT_EQ(static_cast<uint32_t>(Word(plain, 8)), want.size());
        EXPECT_EQ(4000, Word(plain, 4));
        const uint32_t packed = static_cast<uint32_t>(Word(plain, 12));
        if (packed == 0) {  // kept raw: packing did not make it smaller
            EXPECT_TRUE(plain.substr(16) == want);
            continue;
        }
        ASSERT_EQ(16u + packed, length);
        uLongf size = static_cast<uLongf>(want.size());
        std::string got(size, '\0');
        ASSERT_EQ(Z_OK, uncompress(reinterpret_cast<Bytef*>(&got[0]), &size,
                                   reinterpret_cast<const Bytef*>(plain.data() + 16), packed));
        EXPECT_EQ(got.size(), size);
        EXPECT_TRUE(got == want);
    }
    EXPECT_GT(units, 0);
    EXPECT_GT(empty, 0);  // the view reaches the open sea
}

// ---- bad input

// The --traffic mode: every file of dir by name, with its bytes.
std::map<std::string, std::string> Files(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = Slurp(e.path());
    return files;
}

TEST_F(OsmTiles, TrafficIsSeededPerRoadOverMainRoadsOnlyAndABadSeedIsAUsageError) {
    std::string output;
    const fs::path a = s_dir / "traffic_a", b = s_dir / "traffic_b", c = s_dir / "traffic_c";
    ASSERT_EQ(RunOsmTiles({"--traffic", a.string(), "--seed", "7", Extract().string()}, &output), 0) << output;
    ASSERT_EQ(RunOsmTiles({"--traffic", b.string(), "--seed", "7", Extract().string()}, &output), 0) << output;
    ASSERT_EQ(RunOsmTiles({"--traffic", c.string(), "--seed", "8", Extract().string()}, &output), 0) << output;
    const auto first = Files(a);
    EXPECT_EQ(first, Files(b)) << "the same seed writes the same files";
    EXPECT_NE(first.at("traffic.json"), Files(c).at("traffic.json")) << "another seed, other states";

    cJSON* root = cJSON_Parse(first.at("traffic.json").c_str());
    ASSERT_NE(root, nullptr);
    int roads = 0;
    const cJSON* road = nullptr;
    cJSON_ArrayForEach(road, cJSON_GetObjectItem(root, "roads")) {
        ++roads;
        const int cls = cJSON_GetObjectItem(road, "class")->valueint, state = cJSON_GetObjectItem(road, "state")->valueint;
        EXPECT_TRUE(cls >= 1 && cls <= 5) << cJSON_GetObjectItem(road, "origin")->valuestring << " class " << cls;
        EXPECT_TRUE(state >= 1 && state <= 4) << state;
    }
    EXPECT_GT(roads, 10);
    const int tiles = cJSON_GetObjectItem(root, "tiles")->valueint;
    cJSON_Delete(root);
    // One state and one shape record a tile, each a raw unit after its 16-byte head.
    EXPECT_EQ(first.size(), 1u + 2u * static_cast<size_t>(tiles));
    for (const auto& [name, bytes] : first) {
        if (name == "traffic.json") continue;
        SCOPED_TRACE(name);
        ASSERT_GT(bytes.size(), 16u);
        EXPECT_EQ(bytes.size() - 16, static_cast<size_t>(Word(bytes, 8)));
        EXPECT_EQ(0, Word(bytes, 12));
    }

    for (const char* seed : {"", "x7", "7x", "-1", "4294967296"}) {
        SCOPED_TRACE(seed);
        EXPECT_EQ(RunOsmTiles({"--traffic", (s_dir / "traffic_bad").string(), "--seed", seed, Extract().string()},
                              &output), 2) << output;
        EXPECT_FALSE(fs::exists(s_dir / "traffic_bad"));
    }
}

class OsmTilesBadInput : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = fs::temp_directory_path() / ("osmtiles_bad_" + std::to_string(::getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        const std::string whole = Slurp(Extract());
        m_truncated = m_dir / "truncated.osm.pbf";
        std::ofstream(m_truncated, std::ios::binary).write(whole.data(), 100 * 1024);
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path m_dir, m_truncated;
};

TEST_F(OsmTilesBadInput, BarsOfATruncatedExtractFailNamingItAndLeaveNoFile) {
    const fs::path file = m_dir / "bars.json";
    std::string output;
    EXPECT_EQ(RunBars(m_truncated, file, &output), 1);
    EXPECT_NE(output.find(m_truncated.string()), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));
}

TEST_F(OsmTilesBadInput, TruncatedExtractFailsNamingItAndLeavesNoFolder) {
    const fs::path out = m_dir / "out";
    std::string output;
    EXPECT_EQ(RunTool(m_truncated, out, &output), 1);
    EXPECT_NE(output.find(m_truncated.string()), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(out.string() + ".tmp"));
}

TEST_F(OsmTilesBadInput, TruncatedExtractLeavesAnExistingFolderUntouched) {
    const fs::path out = m_dir / "out";
    fs::create_directories(out);
    std::ofstream(out / "manifest.json") << "{\"kept\": 1}";
    EXPECT_EQ(RunTool(m_truncated, out), 1);
    EXPECT_EQ(Slurp(out / "manifest.json"), "{\"kept\": 1}");
    EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(out.string() + ".tmp"));
}

TEST_F(OsmTilesBadInput, FolderThatCannotBeMadeFailsNamingIt) {
    const fs::path file = m_dir / "plain_file";
    std::ofstream(file) << "x";
    const fs::path out = file / "out";
    std::string output;
    EXPECT_EQ(RunTool(Extract(), out, &output), 1);
    EXPECT_NE(output.find(out.string()), std::string::npos) << output;
    EXPECT_EQ(Slurp(file), "x");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 2);
}

TEST_F(OsmTilesBadInput, FolderThatIsNoUnitFolderIsLeftAlone) {
    const fs::path file = m_dir / "plain_file", folder = m_dir / "notes";
    std::ofstream(file) << "x";
    fs::create_directories(folder);
    std::ofstream(folder / "todo.txt") << "y";
    for (const fs::path& out : {file, folder}) {
        std::string output;
        EXPECT_EQ(RunTool(Extract(), out, &output), 1) << out;
        EXPECT_NE(output.find(out.string()), std::string::npos) << output;
    }
    EXPECT_EQ(Slurp(file), "x");
    EXPECT_EQ(Slurp(folder / "todo.txt"), "y");
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir), fs::directory_iterator()), 3);
}

TEST_F(OsmTilesBadInput, ASecondRunReplacesTheFolderWhole) {
    const fs::path out = m_dir / "out";
    fs::create_directories(out);
    std::ofstream(out / "manifest.json") << "{}";
    std::ofstream(out / "stale.pb") << "old";
    ASSERT_EQ(RunTool(Extract(), out), 0);
    EXPECT_FALSE(fs::exists(out / "stale.pb"));
    EXPECT_TRUE(fs::exists(out / "manifest.json"));
    EXPECT_FALSE(fs::exists(out.string() + ".tmp"));
    EXPECT_FALSE(fs::exists(out.string() + ".old"));
}

// ---- a made-up extract for the rules the real one does not reach

// WGS-84 of a map point (outside the national box WGS-84 is the offset system).
osmium::Location ToLocation(int64_t x, int64_t y) {
    const _VDPoint ll = _tavmo_vi::mc2ll(_VDPoint{static_cast<double>(x), static_cast<double>(y)});
    _VDPoint wgs{};
    _tavmo_vi::zqll_to_gcjll(ll, &wgs);
    return osmium::Location{wgs.x, wgs.y};
}

class OsmTilesMadeUp : public OsmTilesBadInput {
protected:
    // The level-18 tile holding (x, y), its key and its unit read into e.
    static CZVDBID TileAt(int64_t x, int64_t y) {
        CVRect r(static_cast<int>(x), static_cast<int>(y + 1), static_cast<int>(x + 1), static_cast<int>(y));
        CVArray<CZVDBID> ids;
        CZVMDID_Query(18, &r, ids, 0, 0, 0, nullptr, 0, 0);
        return ids[0];
    }
    bool ReadTile(const fs::path& units, const CZVDBID& id, CZVDBEntiy& e) {
        CVString key;
        id.GetMapCID(key);
        const fs::path p = units / (Utf8(key) + ".pb");
        if (!fs::exists(p)) return false;
        const std::string bytes = Slurp(p);
        CZVMDPBContex ctx;
        ctx.SetBound(id.m_rcBound);
        return e.Read(ctx, bytes.data(), static_cast<unsigned>(bytes.size()), 4000, 0) > 0;
    }
};

TEST_F(OsmTilesMadeUp, ParkAroundATileReachesItAndPoiOnAnEdgeGoesEast) {
    // A park five tiles wide centred on one tile: none of its edges meets that tile.
    const CZVDBID centre = TileAt(826000, 5425000);
    const CVRect& t = centre.m_rcBound;
    const int64_t w = t.Width(), l = t.left - 2 * w, b = t.bottom - 2 * w, r = t.right + 2 * w, top = t.top + 2 * w;
    using namespace osmium::builder::attr;
    osmium::memory::Buffer buffer{1 << 16, osmium::memory::Buffer::auto_grow::yes};
    const int64_t corners[4][2] = {{l, b}, {r, b}, {r, top}, {l, top}};
    for (int i = 0; i < 4; ++i)
        osmium::builder::add_node(buffer, _id(i + 1), _version(1), _location(ToLocation(corners[i][0], corners[i][1])));
    // A named shop exactly on the west edge of the centre tile, a road node with no node behind it.
    osmium::builder::add_node(buffer, _id(5), _version(1), _location(ToLocation(t.left, t.bottom + w / 2)),
                              _tag("shop", "bakery"), _tag("name", "Edge"));
    osmium::builder::add_node(buffer, _id(6), _version(1), _location(ToLocation(t.left + w / 4, t.bottom + w / 4)));
    osmium::builder::add_node(buffer, _id(7), _version(1), _location(ToLocation(t.right - w / 4, t.top - w / 4)));
    osmium::builder::add_way(buffer, _id(10), _version(1), _nodes({1, 2, 3, 4, 1}), _tag("leisure", "park"));
    osmium::builder::add_way(buffer, _id(11), _version(1), _nodes({6, 99, 7}), _tag("highway", "residential"));
    const fs::path in = m_dir / "madeup.osm.pbf";
    {
        osmium::io::Header header;
        header.add_box(osmium::Box{ToLocation(l, b), ToLocation(r, top)});
        osmium::io::Writer writer{osmium::io::File{in.string(), "pbf"}, header, osmium::io::overwrite::allow};
        writer(std::move(buffer));
        writer.close();
    }
    const fs::path out = m_dir / "units";
    std::string output;
    ASSERT_EQ(RunTool(in, out, &output), 0) << output;

    CZVDBEntiy e;
    ASSERT_TRUE(ReadTile(out, centre, e));
    const auto parks = Objects<CZVDBGeoBRegion2D>(e, 7);
    ASSERT_EQ(parks.size(), 1u);
    EXPECT_EQ(parks[0].first, 2u);
    // Clipped to the whole tile: 1024 tile units a side at data level 19.
    const CZVDBGeoBRegion2D* park = parks[0].second;
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (unsigned k = 0; k < park->m_nCount; ++k) {
        minX = std::min(minX, park->m_pDataF[k].x), maxX = std::max(maxX, park->m_pDataF[k].x);
        minY = std::min(minY, park->m_pDataF[k].y), maxY = std::max(maxY, park->m_pDataF[k].y);
    }
    EXPECT_EQ(minX, 0.f);
    EXPECT_EQ(minY, 0.f);
    EXPECT_EQ(maxX, 1024.f);
    EXPECT_EQ(maxY, 1024.f);

    const auto shops = Objects<CZVDBGeoMPointLable>(e, 3);
    ASSERT_EQ(shops.size(), 1u);
    EXPECT_EQ(shops[0].first, 2u);  // shop
    EXPECT_EQ(shops[0].second->m_nX, t.left);
    CZVDBEntiy west;
    ASSERT_TRUE(ReadTile(out, TileAt(t.left - 1, t.bottom + w / 2), west));
    EXPECT_TRUE(Objects<CZVDBGeoMPointLable>(west, 3).empty());

    const auto roads = Objects<CZVDBGeoBArc>(e, 4);
    ASSERT_EQ(roads.size(), 1u);
    EXPECT_EQ(roads[0].first, 7u);
    EXPECT_EQ(roads[0].second->GetCount(), 2u);  // the missing node is skipped
}

// The peak resident set in KiB of the program a child runs once it has
// started `name` (before that the child is a copy of this process); 0 while
// it has not, or once it is gone.
long PeakKbOf(pid_t pid, const std::string& name) {
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    bool started = false;
    for (std::string line; std::getline(f, line);) {
        if (line.compare(0, 5, "Name:") == 0) started = line.find(name) != std::string::npos;
        if (started && line.compare(0, 6, "VmHWM:") == 0) return std::atol(line.c_str() + 6);
    }
    return 0;
}

struct Watched {
    int status = -1;  // exit status, -1 when killed
    long peakKb = 0;  // the peak resident set seen
    std::string output;
};

// Runs the tool, killing it once its resident set passes limitKb. A
// sanitizer build keeps freed blocks in quarantine: the tool's is kept small,
// so the figure is the tool's own memory.
Watched RunWithin(const fs::path& in, const fs::path& out, long limitKb) {
    Watched w;
    const fs::path log = fs::temp_directory_path() / ("osmtiles_watch_" + std::to_string(::getpid()) + ".log");
    std::string tool = OSMTILES_TOOL, a = in.string(), b = out.string();
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.emplace_back(*e);
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") + "quarantine_size_mb=8");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(&e[0]);
    envp.push_back(nullptr);
    char* argv[] = {&tool[0], &a[0], &b[0], nullptr};
    const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    ::close(fd);
    int status = 0;
    bool ended = false;
    // The exit or the limit, whichever comes first; the long bound only keeps
    // a tool that neither ends nor grows from holding the suite.
    vitest::WaitFor(
        [&] {
            w.peakKb = std::max(w.peakKb, PeakKbOf(pid, "osmtiles"));
            if (::waitpid(pid, &status, WNOHANG) == pid) return ended = true;
            return w.peakKb > limitKb;
        },
        600000);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    w.status = ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    w.output = Slurp(log);
    fs::remove(log);
    return w;
}

// Writes the buffer that make gives as each file, in the format of its name.
template <class Make>
void WriteExtract(const std::vector<fs::path>& files, const osmium::Box* box, Make make) {
    for (const fs::path& f : files) {
        osmium::io::Header header;
        if (box) header.add_box(*box);
        osmium::io::Writer writer{osmium::io::File{f.string()}, header, osmium::io::overwrite::allow};
        writer(make());
        writer.close();
    }
}

size_t CountOf(const std::string& text, const std::string& word) {
    size_t n = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++n;
    return n;
}

// A forest ring 347 degrees of longitude by 6 of latitude meets millions of
// tiles of group 0: it is left out of the groups it would flood, with one
// line naming it, and the rest of the extract is cut as usual.
TEST_F(OsmTilesMadeUp, WideRingIsLeftOutOfGroupsItWouldFloodWithOneWarning) {
    const fs::path in = m_dir / "wide.osm.pbf";
    WriteExtract({in}, nullptr, [] {
        using namespace osmium::builder::attr;
        osmium::memory::Buffer buffer{1 << 16, osmium::memory::Buffer::auto_grow::yes};
        const double corners[4][2] = {{-173.5, 40}, {173.5, 40}, {173.5, 46}, {-173.5, 46}};
        for (int i = 0; i < 4; ++i)
            osmium::builder::add_node(buffer, _id(i + 1), _version(1), _location(corners[i][0], corners[i][1]));
        const double park[4][2] = {{7.420, 43.730}, {7.422, 43.730}, {7.422, 43.732}, {7.420, 43.732}};
        for (int i = 0; i < 4; ++i)
            osmium::builder::add_node(buffer, _id(i + 11), _version(1), _location(park[i][0], park[i][1]));
        osmium::builder::add_way(buffer, _id(20), _version(1), _nodes({1, 2, 3, 4, 1}), _tag("landuse", "forest"));
        osmium::builder::add_way(buffer, _id(21), _version(1), _nodes({11, 12, 13, 14, 11}), _tag("leisure", "park"));
        return buffer;
    });
    const fs::path out = m_dir / "units";
    const Watched w = RunWithin(in, out, 200 * 1024);
    ASSERT_EQ(w.status, 0) << "peak " << w.peakKb << " KiB: " << w.output;
    EXPECT_GT(w.peakKb, 0);
    EXPECT_LT(w.peakKb, 200 * 1024);
    EXPECT_EQ(CountOf(w.output, "warning"), 1u) << w.output;
    EXPECT_NE(w.output.find("way 20 meets more than 100000 tiles"), std::string::npos) << w.output;
    EXPECT_EQ(w.output.find("way 21"), std::string::npos) << w.output;
    const Pt parkAt = ToMap(osmium::Location{7.421, 43.731});
    CZVDBEntiy e;
    ASSERT_TRUE(ReadTile(out, TileAt(parkAt.x, parkAt.y), e));
    const auto areas = Objects<CZVDBGeoBRegion2D>(e, 7);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas[0].first, 2u);  // the park alone
}

// Shapes reaching past the header's box make no unit outside it.
TEST_F(OsmTilesMadeUp, UnitsStayWithinTheExtractsBox) {
    const CZVDBID centre = TileAt(826000, 5425000);
    const CVRect& t = centre.m_rcBound;
    const int64_t w = t.Width();
    const osmium::Box box{ToLocation(t.left + w / 4, t.bottom + w / 4), ToLocation(t.right - w / 4, t.top - w / 4)};
    const fs::path in = m_dir / "boxed.osm.pbf";
    WriteExtract({in}, &box, [&] {
        using namespace osmium::builder::attr;
        osmium::memory::Buffer buffer{1 << 16, osmium::memory::Buffer::auto_grow::yes};
        // A forest 41 tiles wide around the box, a road across it and a shop far east.
        const int64_t corners[4][2] = {{t.left - 20 * w, t.bottom - 20 * w},
                                       {t.right + 20 * w, t.bottom - 20 * w},
                                       {t.right + 20 * w, t.top + 20 * w},
                                       {t.left - 20 * w, t.top + 20 * w}};
        for (int i = 0; i < 4; ++i)
            osmium::builder::add_node(buffer, _id(i + 1), _version(1),
                                      _location(ToLocation(corners[i][0], corners[i][1])));
        osmium::builder::add_node(buffer, _id(5), _version(1), _location(ToLocation(t.left - 9 * w, t.bottom + w / 2)));
        osmium::builder::add_node(buffer, _id(6), _version(1),
                                  _location(ToLocation(t.right + 9 * w, t.bottom + w / 2)));
        osmium::builder::add_node(buffer, _id(7), _version(1), _location(ToLocation(t.right + 5 * w, t.bottom + w / 2)),
                                  _tag("shop", "bakery"), _tag("name", "Far"));
        osmium::builder::add_way(buffer, _id(10), _version(1), _nodes({1, 2, 3, 4, 1}), _tag("landuse", "forest"));
        osmium::builder::add_way(buffer, _id(11), _version(1), _nodes({5, 6}), _tag("highway", "residential"));
        return buffer;
    });
    const fs::path out = m_dir / "units";
    std::string output;
    ASSERT_EQ(RunTool(in, out, &output), 0) << output;
    EXPECT_EQ(output.find("warning"), std::string::npos) << output;
    std::set<std::string> inBox;  // the keys of every group's tiles over the box
    const Pt lb = ToMap(box.bottom_left()), rt = ToMap(box.top_right());
    for (unsigned short level : {18, 16, 14, 11}) {
        CVRect rect(static_cast<int>(lb.x), static_cast<int>(rt.y), static_cast<int>(rt.x), static_cast<int>(lb.y));
        CVArray<CZVDBID> ids;
        CZVMDID_Query(level, &rect, ids, 0, 0, 0, nullptr, 0, 0);
        for (int i = 0; i < ids.GetSize(); ++i) {
            CVString key;
            ids[i].GetMapCID(key);
            inBox.insert(Utf8(key) + ".pb");
        }
    }
    std::set<std::string> units;
    for (const auto& f : fs::directory_iterator(out))
        if (f.path().extension() == ".pb") units.insert(f.path().filename().string());
    EXPECT_EQ(units, inBox);  // forest and road meet them all, nothing else is made
    CZVDBEntiy e;
    ASSERT_TRUE(ReadTile(out, centre, e));
    EXPECT_EQ(Objects<CZVDBGeoBRegion2D>(e, 7).size(), 1u);
    EXPECT_EQ(Objects<CZVDBGeoBArc>(e, 4).size(), 1u);
    EXPECT_TRUE(Objects<CZVDBGeoMPointLable>(e, 3).empty());
}

// The same objects as XML (.osm) and as PBF cut into the same units; objects
// out of order are refused with the way to sort them.
TEST_F(OsmTilesMadeUp, XmlConvertsAsItsPbfTwinAndUnsortedInputNamesTheFix) {
    const CZVDBID centre = TileAt(826000, 5425000);
    const CVRect& t = centre.m_rcBound;
    const int64_t w = t.Width();
    const osmium::Box box{ToLocation(t.left - w, t.bottom - w), ToLocation(t.right + w, t.top + w)};
    auto make = [&](bool sorted) {
        using namespace osmium::builder::attr;
        osmium::memory::Buffer buffer{1 << 16, osmium::memory::Buffer::auto_grow::yes};
        const int64_t pts[5][2] = {{t.left + w / 8, t.bottom + w / 8},
                                   {t.right + w / 2, t.bottom + w / 8},
                                   {t.right + w / 2, t.top - w / 8},
                                   {t.left + w / 8, t.top - w / 8},
                                   {t.left + w / 2, t.bottom + w / 2}};
        for (int i = 0; i < 5; ++i) {
            const int id = sorted ? i + 1 : 5 - i;
            osmium::builder::add_node(buffer, _id(id), _version(1),
                                      _location(ToLocation(pts[id - 1][0], pts[id - 1][1])));
        }
        osmium::builder::add_node(buffer, _id(6), _version(1), _location(ToLocation(t.left + w / 3, t.top - w / 3)),
                                  _tag("amenity", "cafe"), _tag("name", "Caf\xC3\xA9 \"&<\xE2\x80\x99"));
        osmium::builder::add_way(buffer, _id(10), _version(1), _nodes({1, 2, 3, 4, 1}), _tag("natural", "water"));
        osmium::builder::add_way(buffer, _id(11), _version(1), _nodes({1, 5, 3}), _tag("highway", "footway"),
                                 _tag("name", "Chemin <du> lac"));
        return buffer;
    };
    const fs::path pbf = m_dir / "twin.osm.pbf", xml = m_dir / "twin.osm", unsorted = m_dir / "unsorted.osm.pbf";
    WriteExtract({pbf, xml}, &box, [&] { return make(true); });
    WriteExtract({unsorted}, &box, [&] { return make(false); });
    std::map<std::string, std::string> folders[2];
    const fs::path inputs[2] = {pbf, xml};
    for (int i = 0; i < 2; ++i) {
        const fs::path out = m_dir / ("units" + std::to_string(i));
        std::string output;
        ASSERT_EQ(RunTool(inputs[i], out, &output), 0) << inputs[i] << ": " << output;
        for (const auto& f : fs::directory_iterator(out)) folders[i][f.path().filename().string()] = Slurp(f.path());
    }
    EXPECT_GT(folders[0].size(), 2u);
    EXPECT_TRUE(folders[0] == folders[1]);
    CZVDBEntiy e;
    ASSERT_TRUE(ReadTile(m_dir / "units1", centre, e));
    EXPECT_EQ(Objects<CZVDBGeoBRegion2D>(e, 7).size(), 1u);
    EXPECT_EQ(Objects<CZVDBGeoBArc>(e, 4).size(), 1u);
    EXPECT_EQ(Objects<CZVDBGeoMPointLable>(e, 3).size(), 1u);

    const fs::path out = m_dir / "unsorted_units";
    std::string output;
    EXPECT_EQ(RunTool(unsorted, out, &output), 1);
    EXPECT_NE(output.find("osmium sort"), std::string::npos) << output;
    EXPECT_NE(output.find(unsorted.string()), std::string::npos) << output;
    EXPECT_FALSE(fs::exists(out));
}

}  // namespace
