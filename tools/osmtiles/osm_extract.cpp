// Reads an extract with libosmium: relations first (multipolygon members),
// then everything with node locations in memory; areas come from libosmium's
// assembler (closed ways and multipolygon relations). The format follows the
// file's suffix (.osm.pbf, .osm, .osm.bz2, .opl, .o5m...; PBF when it names
// none); objects must come sorted by type and id.
#include "osm_extract.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>

#include <osmium/area/assembler.hpp>
#include <osmium/area/multipolygon_manager.hpp>
#include <osmium/handler.hpp>
#include <osmium/handler/check_order.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/any_input.hpp>
#include <osmium/osm/timestamp.hpp>
#include <osmium/relations/relations_manager.hpp>
#include <osmium/tags/tags_filter.hpp>
#include <osmium/visitor.hpp>

#include "vi/vos/VCoord.h"

namespace osmtiles {

namespace {

struct Named {
    const char* value;
    int code;
};

constexpr Named kRoadClassTable[] = {
    {"motorway", 1},      {"motorway_link", 1}, {"trunk", 2},       {"trunk_link", 2},     {"primary", 3},
    {"primary_link", 3},  {"secondary", 4},     {"secondary_link", 4}, {"tertiary", 5},   {"tertiary_link", 5},
    {"unclassified", 6},  {"residential", 7},   {"living_street", 8}, {"service", 9},     {"pedestrian", 10},
    {"footway", 11},      {"path", 12},         {"cycleway", 13},  {"steps", 14},         {"track", 15},
};

// Area kinds by key and value; the first row that matches wins.
struct AreaRule {
    const char* key;
    const char* value;
    int kind;
};

constexpr AreaRule kAreaRules[] = {
    {"natural", "water", 1},        {"waterway", "riverbank", 1},     {"landuse", "reservoir", 1},
    {"landuse", "basin", 1},        {"leisure", "park", 2},           {"leisure", "garden", 2},
    {"landuse", "grass", 2},        {"landuse", "meadow", 2},         {"landuse", "village_green", 2},
    {"landuse", "recreation_ground", 2}, {"natural", "grassland", 2}, {"natural", "wood", 3},
    {"landuse", "forest", 3},       {"natural", "scrub", 3},          {"natural", "beach", 4},
    {"natural", "sand", 4},         {"landuse", "residential", 5},    {"landuse", "commercial", 6},
    {"landuse", "retail", 6},       {"landuse", "industrial", 7},     {"landuse", "cemetery", 8},
    {"amenity", "grave_yard", 8},
};

// POI keys in the order that picks the category, with the category's rank.
struct PoiRule {
    const char* key;
    int rank;
};

constexpr PoiRule kPoiRules[] = {{"amenity", 40}, {"shop", 20}, {"tourism", 60},
                                 {"leisure", 30}, {"historic", 50}, {"office", 10}};

int AreaKind(const osmium::TagList& tags) {
    for (const AreaRule& r : kAreaRules) {
        const char* v = tags[r.key];
        if (v && !std::strcmp(v, r.value)) return r.kind;
    }
    return 0;
}

bool IsBuilding(const osmium::TagList& tags) {
    const char* v = tags["building"];
    return v && std::strcmp(v, "no") != 0;
}

// The leading number of a tag value ("12", "12.5 m"), or 0.
double LeadingNumber(const char* text) {
    if (!text) return 0;
    char* end = nullptr;
    const double v = std::strtod(text, &end);
    return end != text && std::isfinite(v) && v > 0 ? v : 0;
}

double BuildingMetres(const osmium::TagList& tags) {
    if (double h = LeadingNumber(tags["height"])) return h;
    if (double levels = LeadingNumber(tags["building:levels"])) return levels * 3;
    return 6;
}

std::vector<MapPoint> RingPoints(const osmium::NodeRefList& ring, double* firstLat) {
    std::vector<MapPoint> pts;
    pts.reserve(ring.size());
    bool first = true;
    for (const osmium::NodeRef& ref : ring) {
        const osmium::Location loc = ref.location();
        if (!loc.valid()) continue;
        if (first && firstLat) *firstLat = loc.lat();
        first = false;
        pts.push_back(ToMap(loc.lon(), loc.lat()));
    }
    // The assembler closes every ring on its first node.
    if (pts.size() > 1) pts.pop_back();
    return pts;
}

class FeatureHandler : public osmium::handler::Handler {
public:
    explicit FeatureHandler(Extract& out) : m_out(out) {}

    void node(const osmium::Node& n) {
        const osmium::Location loc = n.location();
        if (!loc.valid()) return;
        m_minLon = std::min(m_minLon, loc.lon());
        m_maxLon = std::max(m_maxLon, loc.lon());
        m_minLat = std::min(m_minLat, loc.lat());
        m_maxLat = std::max(m_maxLat, loc.lat());
        const char* name = n.tags()["name"];
        if (!name || !*name) return;
        for (int i = 0; i < kPoiCategories; ++i) {
            if (!n.tags()[kPoiRules[i].key]) continue;
            Poi p;
            p.category = i + 1;
            p.rank = kPoiRules[i].rank;
            p.id = static_cast<uint64_t>(n.positive_id());
            p.name = name;
            p.at = ToMap(loc.lon(), loc.lat());
            m_out.pois.push_back(std::move(p));
            return;
        }
    }

    void way(const osmium::Way& w) {
        const int cls = RoadClass(w.tags()["highway"]);
        if (!cls) return;
        const char* area = w.tags()["area"];
        if (area && !std::strcmp(area, "yes")) return;
        Road r;
        r.roadClass = cls;
        r.origin = "way " + std::to_string(w.id());
        if (const char* name = w.tags()["name"]) r.name = name;
        for (const osmium::NodeRef& ref : w.nodes()) {
            if (ref.location().valid()) r.points.push_back(ToMap(ref.location().lon(), ref.location().lat()));
        }
        if (r.points.size() >= 2) m_out.roads.push_back(std::move(r));
    }

    void area(const osmium::Area& a) {
        const int kind = AreaKind(a.tags());
        const bool building = IsBuilding(a.tags());
        if (!kind && !building) return;
        for (const osmium::OuterRing& outer : a.outer_rings()) {
            double lat = 0;
            std::vector<MapPoint> pts = RingPoints(outer, &lat);
            if (pts.empty()) continue;
            const std::string origin = std::string(a.from_way() ? "way " : "relation ") + std::to_string(a.orig_id());
            if (kind) m_out.areas.push_back(Ring{kind, pts, origin});
            if (building) {
                Building b;
                b.points = std::move(pts);
                b.metres = BuildingMetres(a.tags());
                b.latitude = lat;
                b.name = a.tags().get_value_by_key("name", "");
                b.origin = origin;
                m_out.buildings.push_back(std::move(b));
            }
        }
    }

    bool HasNodes() const { return m_minLon <= m_maxLon; }
    void NodeBox(double box[4]) const {
        box[0] = m_minLon;
        box[1] = m_minLat;
        box[2] = m_maxLon;
        box[3] = m_maxLat;
    }

private:
    Extract& m_out;
    double m_minLon = std::numeric_limits<double>::max(), m_minLat = std::numeric_limits<double>::max();
    double m_maxLon = -std::numeric_limits<double>::max(), m_maxLat = -std::numeric_limits<double>::max();
};

}  // namespace

int RoadClass(const char* highway) {
    if (!highway) return 0;
    for (const Named& n : kRoadClassTable) {
        if (!std::strcmp(highway, n.value)) return n.code;
    }
    return 0;
}

MapPoint ToMap(double lon, double lat) {
    _VDPoint zq{};
    // Outside the national box the converter answers non-zero and still
    // gives the map's longitude/latitude of the unshifted input.
    _tavmo_vi::wgsll_to_zqll(_VDPoint{lon, lat}, &zq);
    const _VDPoint mc = _tavmo_vi::ll2mc(zq);
    return MapPoint{std::llround(mc.x), std::llround(mc.y)};
}

bool ReadExtract(const std::string& path, Extract& out, std::string& error) {
    out = Extract();
    try {
        osmium::area::Assembler::config_type config;
        osmium::TagsFilter filter{false};
        for (const char* key : {"building", "natural", "landuse", "leisure", "amenity", "waterway"}) {
            filter.add_rule(true, osmium::TagMatcher{key});
        }
        osmium::area::MultipolygonManager<osmium::area::Assembler> multipolygons{config, filter};
        osmium::io::File file{path};
        if (file.format() == osmium::io::file_format::unknown) file = osmium::io::File{path, "pbf"};
        osmium::relations::read_relations(file, multipolygons);

        osmium::io::Reader reader{file};
        const osmium::io::Header header = reader.header();
        const std::string replicated = header.get("osmosis_replication_timestamp");
        if (!replicated.empty()) {
            try {
                const uint32_t s = osmium::Timestamp(replicated.c_str()).seconds_since_epoch();
                if (s > 0) out.stamp = s;
            } catch (const std::exception&) {
                // Not a time: keep the default stamp.
            }
        }
        using Index = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
        Index index;
        osmium::handler::NodeLocationsForWays<Index> locations{index};
        locations.ignore_errors();
        FeatureHandler features{out};
        osmium::handler::CheckOrder order;
        osmium::apply(reader, order, locations, features,
                      multipolygons.handler([&](osmium::memory::Buffer&& buffer) { osmium::apply(buffer, features); }));
        reader.close();

        const osmium::Box box = header.box();
        if (box.valid()) {
            out.box[0] = box.bottom_left().lon();
            out.box[1] = box.bottom_left().lat();
            out.box[2] = box.top_right().lon();
            out.box[3] = box.top_right().lat();
        } else if (features.HasNodes()) {
            features.NodeBox(out.box);
        } else {
            error = "no located node";
            return false;
        }
        return true;
    } catch (const osmium::out_of_order_error& e) {
        // Ways would miss the nodes that come after them.
        error = std::string(e.what()) + " (objects must be sorted by type and id: osmium sort)";
        out = Extract();
        return false;
    } catch (const std::exception& e) {
        error = e.what();
        out = Extract();
        return false;
    }
}

}  // namespace osmtiles
