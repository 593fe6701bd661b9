// The soak scene of basemapdemo (soak.cpp): exit status 0 when every figure
// levelled off and the view drew as a fresh one, 1 otherwise.
#pragma once

#include <string>

int RunSoak(const std::string& units, int frames, int views, int width, int height);
