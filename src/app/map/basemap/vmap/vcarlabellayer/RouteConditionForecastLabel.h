// The route-condition forecast label (type 13): an icon and one line of text
// in a bubble at one corner of a route point, icon, text and bubble chosen
// by the colour class (1-3) or, with "bmoss", the bubble by the fixed pair
// 95/96. A label with the anchor, text and class of a shown one keeps its
// direction; a fresh placement tells the host through "statcb".
//
// Threads: SetData on the map run loop, Draw on the GL thread,
// GetNearlyObjID on the caller's, each on a buffer no longer being filled.
#pragma once

#include <cstdint>
#include <map>

#include "app/map/basemap/vmap/vcarlabellayer/CalloutPlacement.h"

namespace _tavmo_framework {
class CLabel;
}

class RouteConditionForecastLabelContext : public CarLabelContext {
public:
    explicit RouteConditionForecastLabelContext(CBaseLayer& layer);

    // 0 for a key without a style.
    int LabelStyle(int colour, int direction) const { return Find(m_labelStyles, colour * 10 + direction); }
    int IconStyle(int colour) const { return Find(m_iconStyles, colour); }
    int TextStyle(int colour) const { return Find(m_textStyles, colour); }

private:
    static int Find(const std::map<int, int>& table, int key) {
        auto it = table.find(key);
        return it == table.end() ? 0 : it->second;
    }
    std::map<int, int> m_labelStyles;
    const std::map<int, int> m_iconStyles{{1, 1047}, {2, 1046}, {3, 1081}};
    const std::map<int, int> m_textStyles{{1, 65}, {2, 66}, {3, 69}};
};

class RouteConditionForecastLabel : public CarLabel {
public:
    using PlacedFn = void (*)(unsigned long long);
    static constexpr int kSpacing = 7;
    // The most text units a forecast text keeps.
    static constexpr int kMaxText = 1024;

    RouteConditionForecastLabel(int priority, CarLabelContext& context);
    ~RouteConditionForecastLabel() override;

    int SetData(CMapStatus& status, _tavmo_vi::CVBundle& item, const std::vector<CarLabel*>& previous) override;
    int Draw(CMapStatus& status) override;
    int GetNearlyObjID(_tavmo_vi::CVBundle& result, CVPoint& point, unsigned int radius) override;
    void ForgetMasks() override { maskId = 0; }

    // A new callout for the anchor, text and class (the caller owns it), or
    // null.
    _tavmo_framework::CLabel* CreateLabel(_VPoint3 at, const CVString& text, int colour) const;
    int Relocate(_tavmo_framework::CLabel* callout, int colour, int direction) const;
    int Inherit(CMapStatus& status, const RouteConditionForecastLabel& previous);
    // strict 1 blocks on masks of priority 0 and 1, 0 only on 1.
    int Put(CMapStatus& status, int strict);

    uint64_t conditionId = 0;
    CVString text;
    _VPoint3 anchor{0, 0, 0};
    int colour = 0;
    PlacedFn placed = nullptr;
    int altStyle = 0;
    int direction = 1;
    int maskId = 0;
    _tavmo_framework::CLabel* label = nullptr;

private:
    const RouteConditionForecastLabelContext& Tables() const {
        return *static_cast<RouteConditionForecastLabelContext*>(context);
    }
    // Relocate and the rectangle to test, for the placement pass.
    carlabel::RelocateFn Rects(CMapStatus& status, _tavmo_framework::CLabel* callout) const;
    // "statcb" when it names the registered forecast callback; null else
    // (an unknown handle logged once per process).
    static PlacedFn ReadCallback(const _tavmo_vi::CVBundle& item);
};
