// walkgraph IN.osm.pbf OUT.json: the ways a walker may use (footways, paths,
// steps, pedestrian and residential streets, roads up to primary; not
// area=yes, foot=no or access=no/private) with name, class and WGS-84 nodes,
// the named places (amenity, tourism, leisure, historic, shop, place nodes;
// named tourism, amenity and shop ways and areas at the walkable node nearest
// their centre, after the nodes) and the data's attribution, as one JSON
// document for tools/walkservice.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>
#include <unordered_set>
#include <vector>

#include <osmium/handler.hpp>
#include <osmium/handler/node_locations_for_ways.hpp>
#include <osmium/index/map/flex_mem.hpp>
#include <osmium/io/pbf_input.hpp>
#include <osmium/visitor.hpp>

namespace {

const char* const kWalkable[] = {"footway", "path", "steps", "pedestrian", "living_street", "residential",
                                 "service", "unclassified", "tertiary", "tertiary_link", "secondary",
                                 "secondary_link", "primary", "primary_link", "track", "cycleway", "corridor"};
const char* const kPlaceKeys[] = {"amenity", "tourism", "leisure", "historic", "shop", "place"};
const char* const kWayPlaceKeys[] = {"tourism", "amenity", "shop"};

bool Is(const char* v, const char* want) { return v && std::strcmp(v, want) == 0; }

bool Walkable(const osmium::TagList& tags) {
    const char* highway = tags["highway"];
    if (!highway || Is(tags["area"], "yes") || Is(tags["foot"], "no") || Is(tags["access"], "no") ||
        Is(tags["access"], "private"))
        return false;
    for (const char* c : kWalkable)
        if (std::strcmp(highway, c) == 0) return true;
    return false;
}

// A JSON string literal of UTF-8 text.
std::string Quote(const char* s) {
    std::string out = "\"";
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s ? s : ""); *p; ++p) {
        if (*p == '"' || *p == '\\') {
            out += '\\';
            out += static_cast<char>(*p);
        } else if (*p < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", *p);
            out += buf;
        } else {
            out += static_cast<char>(*p);
        }
    }
    return out + "\"";
}

struct LonLat {
    double lon, lat;
};

// The centre of a way: the area centroid of a closed ring, else (and for a
// ring without area) the mean of its points. False without a located point.
bool Centre(const osmium::WayNodeList& nodes, LonLat& out) {
    std::vector<LonLat> pts;
    for (const osmium::NodeRef& ref : nodes)
        if (ref.location().valid()) pts.push_back({ref.location().lon(), ref.location().lat()});
    if (pts.empty()) return false;
    LonLat mean{0, 0};
    for (const LonLat& p : pts) {
        mean.lon += p.lon / static_cast<double>(pts.size());
        mean.lat += p.lat / static_cast<double>(pts.size());
    }
    out = mean;
    if (pts.size() < 4 || !nodes.is_closed()) return true;
    // Shoelace in local metres-like units around the mean (longitude scaled).
    const double k = std::cos(mean.lat * M_PI / 180.0);
    double area = 0, cx = 0, cy = 0;
    for (size_t i = 0; i + 1 < pts.size(); ++i) {
        const double x0 = (pts[i].lon - mean.lon) * k, y0 = pts[i].lat - mean.lat;
        const double x1 = (pts[i + 1].lon - mean.lon) * k, y1 = pts[i + 1].lat - mean.lat;
        const double c = x0 * y1 - x1 * y0;
        area += c;
        cx += (x0 + x1) * c;
        cy += (y0 + y1) * c;
    }
    if (std::fabs(area) < 1e-14) return true;
    out.lon = mean.lon + cx / (3.0 * area) / k;
    out.lat = mean.lat + cy / (3.0 * area);
    return true;
}

class Collector : public osmium::handler::Handler {
public:
    std::string ways;
    std::string places;
    int wayCount = 0;
    int placeCount = 0;

    void node(const osmium::Node& n) {
        const char* name = n.tags()["name"];
        if (!name || !n.location().valid()) return;
        for (const char* key : kPlaceKeys) {
            if (!n.tags()[key]) continue;
            AddPlace(name, key, {n.location().lon(), n.location().lat()});
            return;
        }
    }

    void way(const osmium::Way& w) {
        if (!Walkable(w.tags())) {
            KeepWayPlace(w);
            return;
        }
        std::string nodes;
        int n = 0;
        for (const osmium::NodeRef& ref : w.nodes()) {
            if (!ref.location().valid()) continue;
            char pt[64];
            std::snprintf(pt, sizeof pt, "%s[%.7f,%.7f]", n++ ? "," : "", ref.location().lon(), ref.location().lat());
            nodes += pt;
            if (m_walkIds.insert(ref.ref()).second) m_walkNodes.push_back({ref.location().lon(), ref.location().lat()});
        }
        if (n < 2) return;
        ways += std::string(wayCount++ ? ",\n" : "\n") + "{\"id\":" + std::to_string(w.id()) +
                ",\"name\":" + Quote(w.tags()["name"]) + ",\"class\":" + Quote(w.tags()["highway"]) +
                ",\"nodes\":[" + nodes + "]}";
    }

    // The kept ways and areas become places at their nearest walkable node,
    // once every walkable way is known. A place with no walkable node in the
    // data is left out.
    void AddWayPlaces() {
        for (const Pending& p : m_pending) {
            const double k = std::cos(p.centre.lat * M_PI / 180.0);
            const LonLat* best = nullptr;
            double bestD = 0;
            for (const LonLat& n : m_walkNodes) {
                const double dx = (n.lon - p.centre.lon) * k, dy = n.lat - p.centre.lat;
                const double d = dx * dx + dy * dy;
                if (!best || d < bestD) {
                    best = &n;
                    bestD = d;
                }
            }
            if (best) AddPlace(p.name.c_str(), p.kind, *best);
        }
        m_pending.clear();
    }

private:
    struct Pending {
        std::string name;
        const char* kind;
        LonLat centre;
    };

    void AddPlace(const char* name, const char* kind, const LonLat& at) {
        char pos[96];
        std::snprintf(pos, sizeof pos, ",\"lon\":%.7f,\"lat\":%.7f}", at.lon, at.lat);
        places += std::string(placeCount++ ? ",\n" : "\n") + "{\"name\":" + Quote(name) + ",\"kind\":" +
                  Quote(kind) + pos;
    }

    void KeepWayPlace(const osmium::Way& w) {
        const char* name = w.tags()["name"];
        if (!name) return;
        for (const char* key : kWayPlaceKeys) {
            if (!w.tags()[key]) continue;
            LonLat c;
            if (Centre(w.nodes(), c)) m_pending.push_back({name, key, c});
            return;
        }
    }

    std::unordered_set<osmium::object_id_type> m_walkIds;
    std::vector<LonLat> m_walkNodes;
    std::vector<Pending> m_pending;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: walkgraph IN.osm.pbf OUT.json\n");
        return 2;
    }
    try {
        using Index = osmium::index::map::FlexMem<osmium::unsigned_object_id_type, osmium::Location>;
        Index index;
        osmium::handler::NodeLocationsForWays<Index> locations(index);
        Collector collector;
        osmium::io::Reader reader(argv[1], osmium::osm_entity_bits::node | osmium::osm_entity_bits::way);
        osmium::apply(reader, locations, collector);
        reader.close();
        collector.AddWayPlaces();
        FILE* out = std::fopen(argv[2], "wb");
        if (!out) {
            std::fprintf(stderr, "walkgraph: cannot write %s\n", argv[2]);
            return 1;
        }
        std::string doc = "{\"attribution\":\"Data \\u00a9 OpenStreetMap contributors, ODbL 1.0\",\n\"ways\":[" +
                          collector.ways + "],\n\"places\":[" + collector.places + "]}\n";
        bool ok = std::fwrite(doc.data(), 1, doc.size(), out) == doc.size();
        ok = std::fclose(out) == 0 && ok;
        std::printf("%d ways, %d places\n", collector.wayCount, collector.placeCount);
        return ok ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "walkgraph: %s\n", e.what());
        return 1;
    }
}
