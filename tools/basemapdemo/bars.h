// The info-bar scene of basemapdemo (bars.cpp): the view over the units,
// the local data service also answering the info-bar blocks of BARS
// (tools/basemapdemo/bars_scene.py wrote it), centred on the point of
// BARS/scene.json at the frame's level until the view's info-bar layer
// holds its focus bar; the frame then shows the bar's border. Exit status
// 0 when the frame was written with the focus bar the scene names, 1
// otherwise.
#pragma once

#include <string>

int RunBars(const std::string& units, const std::string& bars, const std::string& frame, int width, int height);
