#include "heatmap.h"

#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "app/map/basemap/vmap/VMapControl.h"

void ShowHeatMapScene(basemapframe::View& view) {
    _tavmo_framework::CZVDBServiceHosts::Set(_tavmo_framework::kClientServiceHost,
                                             CVString(view.Service()->Host().c_str()));
    view.control->ShowHotMap(1, 2, CVString("demo"));
}

void CloseHeatMapScene() {
    _tavmo_framework::CZVDBServiceHosts::Set(_tavmo_framework::kClientServiceHost, CVString());
}
