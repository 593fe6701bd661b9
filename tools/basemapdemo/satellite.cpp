#include "satellite.h"

#include "app/map/basemap/vmap/VMapControl.h"

void ShowSatelliteScene(CVMapControl* control) { control->ShowSatelliteMap(1, 1); }
