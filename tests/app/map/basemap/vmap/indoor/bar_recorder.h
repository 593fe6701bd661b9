// A layer standing for the info-bar layer: records every Show.
#pragma once

#include <vector>

#include "app/map/basemap/layer/BaseLayer.h"

namespace indoortest {

class BarRecorder : public CBaseLayer {
public:
    void Draw(CMapStatus&, DRAW_TYPE) override {}
    int Req(CMapStatus&) override { return 1; }
    using CBaseLayer::Req;
    void SetFocus(unsigned int, int, CVBundle&) override {}
    int GetNearlyObjID(CVBundle&, CVPoint&, unsigned int) override { return 0; }
    using CBaseLayer::GetNearlyObjID;
    void ClearLayer() override {}
    void Show(int shown) override {
        shows.push_back(shown);
        CBaseLayer::Show(shown);
    }
    std::vector<int> shows;
};

}  // namespace indoortest
