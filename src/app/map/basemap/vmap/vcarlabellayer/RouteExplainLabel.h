// The route explain label (type 15): one icon of the entry's style in a
// framed callout (label style 10) right of or left of and above a world
// point. A label with the key of a shown one keeps its direction.
//
// Threads: SetData on the map run loop, Draw on the GL thread, each on a
// buffer no longer being filled.
#pragma once

#include "app/map/basemap/vmap/vcarlabellayer/CarLabel.h"

namespace _tavmo_framework {
class CLabel;
}

class RouteExplainLabelContext : public CarLabelContext {
public:
    explicit RouteExplainLabelContext(CBaseLayer& layer) : CarLabelContext(layer, kCarLabelRouteExplain) {}

    // "type" 15 and "level"; 1.
    int GetReqParams(CMapStatus& status, _tavmo_vi::CVBundle& params) override;

    const int labelStyle = 10;
};

class RouteExplainLabel : public CarLabel {
public:
    static constexpr int kMargin = 8;

    RouteExplainLabel(int priority, CarLabelContext& context) : CarLabel(kCarLabelRouteExplain, priority, context) {}
    ~RouteExplainLabel() override;

    int SetData(CMapStatus& status, _tavmo_vi::CVBundle& item, const std::vector<CarLabel*>& previous) override;
    int Draw(CMapStatus& status) override;
    void ForgetMasks() override { maskId = 0; }

    // "%d_%d_%d_%d" of icon style and anchor.
    CVString Key() const;
    _tavmo_framework::CLabel* CreateLabel(int style, _VPoint3 at) const;
    int Relocate(_tavmo_framework::CLabel* callout, int direction) const;
    // rect deflated by amount on the side that faces the anchor (right for
    // directions 0 and 2, left for 1 and 3).
    static CVRect AdjustBound(int direction, CVRect rect, int amount);
    int Inherit(CMapStatus& status, const RouteExplainLabel& previous);
    // strict 1 blocks on masks of priority 0 and 1, 0 only on 1.
    int Put(CMapStatus& status, int strict);

    int maskId = 0;
    int iconStyle = 0;
    _VPoint3 anchor{0, 0, 0};
    _tavmo_framework::CLabel* label = nullptr;
    int direction = 1;

private:
    // Relocate and the rectangle to test (grown by 5 on the anchor side).
    bool RelocateFor(CMapStatus& status, _tavmo_framework::CLabel* callout, int direction, CVRect* rect) const;
};
