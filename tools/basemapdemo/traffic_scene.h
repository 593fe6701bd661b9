// The traffic scene: the view over the units with the seeded traffic of
// osmtiles --traffic DIR served beside them (the service's --traffic DIR),
// a city directory record with real-time traffic over the manifest's box,
// and traffic switched on as a host does.
#pragma once

#include <string>

#include "support/basemapframe/basemap_view.h"

// Opens view over units with DIR's traffic; false (said why on stderr) when it cannot.
bool OpenTrafficView(const std::string& units, const std::string& dir, int width, int height,
                     basemapframe::View& view, double box[4]);

// Switches traffic on and settles until the traffic layer shows lines
// in a tile under the view; false when none came.
bool SettleTraffic(basemapframe::View& view);

// Sets the traffic host back; call after the view closed.
void CloseTrafficScene();
