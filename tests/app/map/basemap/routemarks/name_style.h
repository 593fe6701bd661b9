// The route names' font (size 10) and nothing else; every image a white square.
#pragma once

#include "app/map/basemap/extension/RouteMarkData.h"
#include "app/map/basemap/vpoimarklayer/poi_test_kit.h"

namespace routemarktest {

class NameStyle : public poitest::StubStyle {
public:
    NameStyle() {
        font.nKind = MAPDIS_FONT;
        font.nSize = 10;
    }
    void* GetResParam(unsigned int id, unsigned int, EMAPDISSTYLE kind, EMAPSCENE) override {
        return id == _tavmo_framework::CRouteMarkData::kLabelStyle && kind == MAPDIS_FONT ? &font : nullptr;
    }
    tagMapDisFontStyle font;
};

}  // namespace routemarktest
