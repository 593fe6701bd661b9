// The geometric items of basemapdemo's overlay files (overlay_shapes.cpp):
// polylines, circles, polygons and arcs, their points given as offsets from
// the scene's centre or, with "along": "longest", the longest named street of
// classes 1-5 of data/osm/monaco.osm.pbf that passes within 700 map units of
// the centre (one way of the extract).
#pragma once

#include <string>

#include "vi/vos/VBundle.h"

struct cJSON;

// The overlay type of "polyline", "circle", "polygon" or "arc", else 0.
int ShapeType(const std::string& name);

// Fills b with the shape fields of item (type already set) around (cx, cy);
// images are PNGs relative to dir. Empty on success, else why not.
std::string ShapeFields(const cJSON* item, int type, double cx, double cy, const std::string& dir, CVBundle& b);
