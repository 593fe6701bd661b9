// The features of an OpenStreetMap extract that become tile objects, in map
// units (zq09mc, rounded): roads by class, outer rings of areas by kind,
// buildings with their height in metres, and named POIs by category.
//
// Node positions go through wgsll_to_zqll then ll2mc and are rounded;
// nodes without a location are skipped. Features keep the order of the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace osmtiles {

struct MapPoint {
    int64_t x = 0, y = 0;
};

// highway=... classes 1 (motorway) to 15 (track); 0 = not a road.
int RoadClass(const char* highway);
constexpr int kRoadClasses = 15;

// Area kinds 1 (water) to 8 (cemetery); 0 = none.
constexpr int kAreaKinds = 8;

// POI categories 1 (amenity) to 6 (office) and their ranks.
constexpr int kPoiCategories = 6;

// Roads, rings and buildings name the object they come from ("way 12",
// "relation 3") for the tool's messages.
struct Road {
    int roadClass = 0;
    std::string name;  // UTF-8, empty when unnamed
    std::vector<MapPoint> points;
    std::string origin;
};

// One outer ring, without its closing point.
struct Ring {
    int kind = 0;
    std::vector<MapPoint> points;
    std::string origin;
};

struct Building {
    std::vector<MapPoint> points;  // outer ring, without its closing point
    double metres = 0;             // height, else levels x 3, else 6
    double latitude = 0;           // WGS-84 latitude of the ring's first node
    std::string name;              // UTF-8, empty when unnamed
    std::string origin;
};

struct Poi {
    int category = 0;
    int rank = 0;
    uint64_t id = 0;
    std::string name;
    MapPoint at;
};

struct Extract {
    std::vector<Road> roads;
    std::vector<Ring> areas;
    std::vector<Building> buildings;
    std::vector<Poi> pois;
    double box[4] = {0, 0, 0, 0};  // min lon, min lat, max lon, max lat (header box, else the nodes')
    uint32_t stamp = 1;            // replication time of the extract in seconds, else 1
};

// Reads path; false with a reason in error when it cannot be read whole.
bool ReadExtract(const std::string& path, Extract& out, std::string& error);

// Map units of a WGS-84 position.
MapPoint ToMap(double lon, double lat);

}  // namespace osmtiles
