// The dynamic-map scene of basemapdemo (--dynamicmap FILE): a "dynamicmap"
// layer whose data callback answers the marks of FILE as the host's
// "usermap_data", each placed by its offset (map units) from the centre.
//
// FILE: {"marks": [{"type": T, "uid": "..", "style": S, "dx": X, "dy": Y,
// "name": "..", "rank": R}, ...]} (at most 1,000 marks).
#pragma once

#include <string>

class CVMapControl;

// Empty when the layer was added; else why not.
std::string AddDynamicMapScene(CVMapControl* control, const std::string& file, double cx, double cy);
// The marks the view's dynamic-map layer shows now, and how many the file had.
int ShownDynamicMarks(CVMapControl* control);
int SceneDynamicMarks();
