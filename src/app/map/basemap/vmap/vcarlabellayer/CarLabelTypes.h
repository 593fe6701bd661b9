// The label types 13, 14 and 15: their contexts and labels.
#pragma once

#include "app/map/basemap/vmap/vcarlabellayer/ConstructionLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/RouteConditionForecastLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/RouteExplainLabel.h"
