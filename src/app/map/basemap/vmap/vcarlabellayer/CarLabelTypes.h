// The label types 13, 14 and 15: contexts with their style tables and
// labels that are not drawn yet (their SetData makes no label).
#pragma once

#include "app/map/basemap/vmap/vcarlabellayer/CarLabel.h"

// A label of a type whose drawing is not built: SetData reads "cityID" and
// keeps nothing.
class UnplacedCarLabel : public CarLabel {
public:
    using CarLabel::CarLabel;
    int SetData(CMapStatus& status, _tavmo_vi::CVBundle& item, const std::vector<CarLabel*>& previous) override {
        CarLabel::SetData(status, item, previous);
        return 0;
    }
    int Draw(CMapStatus&) override { return 0; }
};

class RouteConditionForecastLabel : public UnplacedCarLabel {
public:
    RouteConditionForecastLabel(int priority, CarLabelContext& c)
        : UnplacedCarLabel(kCarLabelConditionForecast, priority, c) {}
};
class ConstructionLabel : public UnplacedCarLabel {
public:
    ConstructionLabel(int priority, CarLabelContext& c) : UnplacedCarLabel(kCarLabelConstruction, priority, c) {}
};
class RouteExplainLabel : public UnplacedCarLabel {
public:
    RouteExplainLabel(int priority, CarLabelContext& c) : UnplacedCarLabel(kCarLabelRouteExplain, priority, c) {}
};

class RouteConditionForecastLabelContext : public CarLabelContext {
public:
    explicit RouteConditionForecastLabelContext(CBaseLayer& layer)
        : CarLabelContext(layer, kCarLabelConditionForecast) {}
};
class ConstructionLabelContext : public CarLabelContext {
public:
    explicit ConstructionLabelContext(CBaseLayer& layer) : CarLabelContext(layer, kCarLabelConstruction) {}
    const int labelStyles[2] = {89, 89};
};
class RouteExplainLabelContext : public CarLabelContext {
public:
    explicit RouteExplainLabelContext(CBaseLayer& layer) : CarLabelContext(layer, kCarLabelRouteExplain) {}
    const int labelStyle = 10;
};
