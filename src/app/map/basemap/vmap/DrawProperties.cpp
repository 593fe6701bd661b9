#include "app/map/basemap/vmap/DrawProperties.h"

thread_local short DrawProperties::s_nMaxRoadSurfaceStyleNumber = 0;
