// The heat-map scene of basemapdemo (--heatmap DIR): the data service also
// answers heat-map tiles of type 2 from DIR (domgen.py heat) and the view's
// heat-map layer shows them over the map.
#pragma once

#include "open_view.h"

// Points the heat-map requests at the view's service and shows type 2.
void ShowHeatMapScene(basemapframe::View& view);
// Forgets the heat-map host.
void CloseHeatMapScene();
