// walkgraph IN.osm.pbf OUT.json: the ways a walker may use (footways, paths,
// steps, pedestrian and residential streets, roads up to primary; not
// area=yes, foot=no or access=no/private) with name, class and WGS-84 nodes,
// the named places (amenity, tourism, leisure, historic, shop, place) and
// the data's attribution, as one JSON document for tools/walkservice.
#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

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
            char pos[96];
            std::snprintf(pos, sizeof pos, ",\"lon\":%.7f,\"lat\":%.7f}", n.location().lon(), n.location().lat());
            places += std::string(placeCount++ ? ",\n" : "\n") + "{\"name\":" + Quote(name) + ",\"kind\":" +
                      Quote(key) + pos;
            return;
        }
    }

    void way(const osmium::Way& w) {
        if (!Walkable(w.tags())) return;
        std::string nodes;
        int n = 0;
        for (const osmium::NodeRef& ref : w.nodes()) {
            if (!ref.location().valid()) continue;
            char pt[64];
            std::snprintf(pt, sizeof pt, "%s[%.7f,%.7f]", n++ ? "," : "", ref.location().lon(), ref.location().lat());
            nodes += pt;
        }
        if (n < 2) return;
        ways += std::string(wayCount++ ? ",\n" : "\n") + "{\"id\":" + std::to_string(w.id()) +
                ",\"name\":" + Quote(w.tags()["name"]) + ",\"class\":" + Quote(w.tags()["highway"]) +
                ",\"nodes\":[" + nodes + "]}";
    }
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
