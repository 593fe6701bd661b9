// Helpers of the traffic layer suites: map statuses over a view.
#pragma once

#include "../trafficset/trafficset_support.h"
#include "app/map/basemap/vmap/traffic/TrafficLayer.h"

namespace trafficlayer {

// A status at level over the view q (its corners, its centre).
inline CMapStatus StatusOf(tagQuadrangle q, float level) {
    CMapStatus s;
    s.level = level;
    s.centerX = (q.x0 + q.x2) / 2.0;
    s.centerY = (q.y0 + q.y1) / 2.0;
    const int xs[4] = {q.x0, q.x1, q.x2, q.x3}, ys[4] = {q.y0, q.y1, q.y2, q.y3};
    for (int i = 0; i < 4; ++i) s.geoBound[i] = CVPoint(xs[i], ys[i]);
    return s;
}

}  // namespace trafficlayer
