// The view every basemapdemo scene opens: the manifest's bbox of the unit
// directory and the view over its tiles. Messages go to stderr.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "support/basemapframe/basemap_view.h"

// Reads units' bbox into box and opens view on width x height; false (said why) when either fails.
// serviceOptions: more options of the data service.
inline bool OpenDemoView(const std::string& units, int width, int height, basemapframe::View& view, double box[4],
                         const std::vector<std::string>& serviceOptions = {}) {
    if (!basemapframe::ReadManifestBox(units, box)) {
        std::fprintf(stderr, "basemapdemo: %s has no manifest with a bbox\n", units.c_str());
        return false;
    }
    basemapframe::Options o;
    o.units = units;
    o.width = width;
    o.height = height;
    o.serviceOptions = serviceOptions;
    const std::string error = view.Open(o);
    if (!error.empty()) {
        std::fprintf(stderr, "basemapdemo: the view does not open: %s\n", error.c_str());
        return false;
    }
    return true;
}
