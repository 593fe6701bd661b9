// The route description label (type 8): a short text about the route at a
// point, behind an icon of the host's colour scheme ("color" 1 or 2), placed
// by the shared placement pass; never hit by a click.
//
// Threads: SetData on the map run loop, Draw on the GL thread, each on a
// buffer no longer being filled.
#pragma once

#include <map>

#include "app/map/basemap/vmap/vcarlabellayer/CarLabel.h"

namespace _tavmo_framework {
class CLabel;
}

class RouteDescLabelContext : public CarLabelContext {
public:
    explicit RouteDescLabelContext(CBaseLayer& layer) : CarLabelContext(layer, kCarLabelRouteDesc) {}

    // "type" 8 and "level"; 1.
    int GetReqParams(CMapStatus& status, _tavmo_vi::CVBundle& params) override;

    // 0 for a key without an entry (the table does not grow from outside
    // input).
    int FrameStyle(int direction) const { return Find(m_frameStyles, direction); }
    int IconStyle(int color) const { return Find(m_iconStyles, color); }
    int TextStyle(int color) const { return Find(m_textStyles, color); }

private:
    static int Find(const std::map<int, int>& table, int key) {
        auto it = table.find(key);
        return it == table.end() ? 0 : it->second;
    }
    const std::map<int, int> m_frameStyles{{0, 23}, {1, 23}, {2, 24}, {3, 24}};
    const std::map<int, int> m_iconStyles{{1, 450}, {2, 774}};
    const std::map<int, int> m_textStyles{{1, 33}, {2, 34}};
};

class RouteDescLabel : public CarLabel {
public:
    static constexpr int kSpacing = 7;
    // The most text units a description keeps.
    static constexpr int kMaxText = 1024;

    RouteDescLabel(int priority, CarLabelContext& context) : CarLabel(kCarLabelRouteDesc, priority, context) {}
    ~RouteDescLabel() override;

    int SetData(CMapStatus& status, _tavmo_vi::CVBundle& item, const std::vector<CarLabel*>& previous) override;
    int Draw(CMapStatus& status) override;
    void ForgetMasks() override { maskId = 0; }

    int maskId = 0;
    CVString text;
    _VPoint3 anchor{0, 0, 0};
    int color = 0;
    int direction = 1;
    _tavmo_framework::CLabel* label = nullptr;

private:
    const RouteDescLabelContext& Context() const { return *static_cast<RouteDescLabelContext*>(context); }
    _tavmo_framework::CLabel** KeptWidgetSlot() override { return &label; }
    // A kept widget of the scheme's styles and the text, or a new one.
    _tavmo_framework::CLabel* CreateLabel(int scheme);
    // The frame style of dir and, when rect is not null, the widget's
    // rectangle for the status.
    bool Relocate(CMapStatus& status, _tavmo_framework::CLabel* widget, int dir, CVRect* rect) const;
    int Put(CMapStatus& status, int strict);
    int Inherit(CMapStatus& status, const RouteDescLabel& previous);
};
