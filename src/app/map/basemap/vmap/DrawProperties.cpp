#include "app/map/basemap/vmap/DrawProperties.h"

std::atomic<int> DrawProperties::s_maxRoadSurfaceStyleNumber{0};
