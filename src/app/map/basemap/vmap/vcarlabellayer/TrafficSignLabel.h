// The traffic-sign label (type 5): a sign's icon in a callout beside a point
// ahead, in direction 1 or 0; a sign that keeps its icon and point keeps its
// place while that is free.
//
// Threads: placement on the map run loop; Draw on the GL thread.
#pragma once

#include "app/map/basemap/vmap/vcarlabellayer/CarLabel.h"

namespace _tavmo_framework {
class CLabel;
}

class TrafficSignLabelContext : public CarLabelContext {
public:
    explicit TrafficSignLabelContext(CBaseLayer& layer) : CarLabelContext(layer, kCarLabelTrafficSign) {}
    // "type" 5 and "level"; 1.
    int GetReqParams(CMapStatus& status, _tavmo_vi::CVBundle& params) override;

    const int labelStyle = 10;
};

class TrafficSignLabel : public CarLabel {
public:
    TrafficSignLabel(int priority, CarLabelContext& context) : CarLabel(kCarLabelTrafficSign, priority, context) {}
    ~TrafficSignLabel() override;

    int SetData(CMapStatus& status, _tavmo_vi::CVBundle& item, const std::vector<CarLabel*>& previous) override;
    int Draw(CMapStatus& status) override;
    void ForgetMasks() override { maskId = 0; }
    // "icon_x_y_z".
    CVString Key() const;

    int maskId = 0;
    int icon = 0;
    _VPoint3 position{0, 0, 0};
    int direction = 1;
    _tavmo_framework::CLabel* label = nullptr;

private:
    _tavmo_framework::CLabel** KeptWidgetSlot() override { return &label; }
    // A kept widget of the icon, or a new one.
    _tavmo_framework::CLabel* CreateLabel(int iconStyle, _VPoint3 pos);
    int Relocate(_tavmo_framework::CLabel* widget, int dir) const;
    int Put(CMapStatus& status, int strict);
    int Inherit(CMapStatus& status, const TrafficSignLabel& previous);
};
