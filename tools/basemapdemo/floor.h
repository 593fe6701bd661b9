// The indoor scene of basemapdemo (floor.cpp): the building of the scene's
// first tile (tests/data/basemap/indoor_scene.json) focused on one floor.
// Exit status 0 when every frame was written with that floor shown, 1
// otherwise.
#pragma once

#include <string>
#include <vector>

struct FloorFrame {
    std::string out;
    float level = 19.0f, tilt = 0.0f;
};

int RunFloor(const std::string& units, const std::string& floor, const std::vector<FloorFrame>& frames, int width,
             int height);
