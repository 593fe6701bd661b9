// The dynamic-map scene of basemapdemo (--dynamicmap FILE): a "dynamicmap"
// layer whose data callback answers the marks of FILE as the host's
// "usermap_data", each placed by its offset (map units) from the centre;
// marks of type 13 are collect marks, drawn as clusters where they meet.
//
// FILE: {"marks": [{"type": T, "uid": "..", "style": S, "dx": X, "dy": Y,
// "name": "..", "rank": R}, ...], "areas": [{"style": S, "dx": X, "dy": Y,
// "w": W, "h": H}, ...], "rank_styles": [{"key": K, "style": S, "rank": R},
// ...]} (at most 1,000 marks, 100 areas and 100 rank styles). Areas and rank
// styles (key 1: collect marks, 7: their clusters) come as a service reply
// (a block of "imge_ext"): its unnamed geometry and collect styles.
#pragma once

#include <string>

class CVMapControl;

// Empty when the layer was added; else why not.
std::string AddDynamicMapScene(CVMapControl* control, const std::string& file, double cx, double cy);
// The marks the view's dynamic-map layer shows now (a cluster's members
// counted; clusters, when given, the clusters shown), and how many the file had.
int ShownDynamicMarks(CVMapControl* control, int* clusters = nullptr);
int SceneDynamicMarks();
