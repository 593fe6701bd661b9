// The compass scene of basemapdemo (compass.cpp): Monaco with the view
// turned 30 degrees and a host's compass in its top right corner. Exit
// status 0 when the frame was written, 1 otherwise.
#pragma once

#include <string>

int RunCompass(const std::string& units, const std::string& out, int width, int height);
