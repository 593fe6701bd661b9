// The destination node label (type 9): a destination or waypoint callout with
// its name in one or two rows ("\" splits them) and an arrival-time chip
// below. Placed even over other labels when no free place is on screen, and
// reserved twice: for the layer's group and in group 0 at priority 0, which
// outlives the layer's release of its group and keeps other labels' strict
// tests away; the label's destructor removes both. A click answers "eta".
//
// Threads: SetData on the map run loop, Draw on the GL thread,
// GetNearlyObjID on the caller's, each on a buffer no longer being filled.
#pragma once

#include <vector>

#include "app/map/basemap/vmap/vcarlabellayer/CarLabel.h"

namespace _tavmo_framework {
class CLabel;
}

class DestNodeLabelContext : public CarLabelContext {
public:
    explicit DestNodeLabelContext(CBaseLayer& layer) : CarLabelContext(layer, kCarLabelDestNode) {}

    // "type" 9; 1 in modes 1, 2 and 5 with a collision control, else 0.
    int GetReqParams(CMapStatus& status, _tavmo_vi::CVBundle& params) override;
    void Reset() override { SetVersion(0); }
    int Update(_tavmo_vi::CVBundle&) override { return 1; }

    int LabelStyleID(int) const { return 69; }
};

class DestNodeLabel : public CarLabel {
public:
    static constexpr int kNameStyle = 45;
    static constexpr int kChipStyle = 50;
    static constexpr int kChipPoint = 962;
    static constexpr int kRowSpacing = 5;
    // The most text units a name or an arrival text keeps.
    static constexpr int kMaxText = 1024;

    DestNodeLabel(int priority, CarLabelContext& context) : CarLabel(kCarLabelDestNode, priority, context) {}
    ~DestNodeLabel() override;

    int SetData(CMapStatus& status, _tavmo_vi::CVBundle& item, const std::vector<CarLabel*>& previous) override;
    int Draw(CMapStatus& status) override;
    int GetNearlyObjID(_tavmo_vi::CVBundle& result, CVPoint& point, unsigned int radius) override;
    // The group's ids went with its release; the group-0 ones stay held.
    void ForgetMasks() override;

    // "x_y_z" of the anchor.
    CVString Key() const;
    // True when names and arrival texts are equal.
    bool ContentUpdate(const DestNodeLabel& other) const {
        return name.Compare(other.name) == 0 && arrival.Compare(other.arrival) == 0;
    }

    // Pairs per placement: the group-0 id, then the layer group's id.
    std::vector<int> maskIds;
    CVString name;
    CVString arrival;
    _VPoint3 anchor{0, 0, 0};
    int direction = 1;
    _tavmo_framework::CLabel* label = nullptr;

private:
    const DestNodeLabelContext& Context() const { return *static_cast<DestNodeLabelContext*>(context); }
    _tavmo_framework::CLabel** KeptWidgetSlot() override { return &label; }
    // A kept widget of the name and arrival texts, or a new one.
    _tavmo_framework::CLabel* CreateLabel();
    bool Relocate(_tavmo_framework::CLabel* widget, int dir, const _VPoint3& at) const;
    // Mode 5: the content rectangle; else the whole one.
    CVRect GetRect(CMapStatus& status, _tavmo_framework::CLabel* widget) const;
    bool CollisionTest(CMapStatus& status, const CVRect& rect) const;
    // Both reservations of rect; false (nothing held) when either fails.
    bool Reserve(const CVRect& rect);
    void RemoveMasks();
    int Put(CMapStatus& status, int maskTest, int viewTest);
    int Inherit(CMapStatus& status, DestNodeLabel& previous);
    // A string of at most kMaxText units under key into out (kept when
    // absent); false with a log line for a longer one.
    static bool ReadText(const _tavmo_vi::CVBundle& item, const char* key, CVString& out);
};
