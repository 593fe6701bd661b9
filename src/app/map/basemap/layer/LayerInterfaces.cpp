#include "app/map/basemap/layer/LayerInterfaces.h"

std::atomic<int> g_bItsSwitchToShow{0};
