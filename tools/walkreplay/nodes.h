// The elements the replay's navigation-node layer shows (nodes.cpp: its
// headers' POI names clash with the POI layout's that map_frames.h includes).
//
// Threads: the GL thread (the one that draws the view).
#pragma once

#include <utility>
#include <vector>

class CVMapControl;

namespace walkreplay {

// A point (one per point of a point set) or a line, in map units, with its
// style type and style.
struct ShownNode {
    bool line = false;
    int type = 0, style = 0;
    std::vector<std::pair<double, double>> points;
};

// The shown data of the view's "navinode" layer; none without the layer.
std::vector<ShownNode> ShownNaviNodes(CVMapControl* control);

}  // namespace walkreplay
