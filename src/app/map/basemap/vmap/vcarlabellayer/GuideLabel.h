// The guide label (type 7): a turn-guidance callout with the host's turn icon
// and an optional text line, laid out for navigation mode 1 or 2; in mode 2
// both its widened content and its arrow rectangle are reserved. With the
// dynamic effect and "bBreath" a pulsing copy is drawn under it.
//
// Threads: SetData on the map run loop, Draw on the GL thread, each on a
// buffer no longer being filled. The context's stored styles are touched on
// the run loop only.
#pragma once

#include <vector>

#include "app/map/basemap/vmap/vcarlabellayer/CarLabel.h"

namespace _tavmo_framework {
class CLabel;
}

class GuideLabelContext : public CarLabelContext {
public:
    explicit GuideLabelContext(CBaseLayer& layer);

    // "type" 7; 1 in mode 2, or in mode 1 without the full view; else 0.
    int GetReqParams(CMapStatus& status, _tavmo_vi::CVBundle& params) override;
    void Reset() override { SetVersion(0); }
    // The version from "version"; 1.
    int Update(_tavmo_vi::CVBundle& item) override;

    // The frame style of a callout (breathing nonzero: of its copy); in
    // modes 1 to 3 it also becomes the stored style.
    int LabelStyleID(int direction, int breathing, int mode, int styleIndex);
    void SetupStyles();
    int NormalStyle() const { return m_normalStyle; }
    int BreathingStyle() const { return m_breathingStyle; }

private:
    int m_normalStyle = 36;
    int m_breathingStyle = 35;
};

class GuideLabel : public CarLabel {
public:
    static constexpr int kTextStyle = 40;
    static constexpr float kIconScale = 0.14f;
    // The most text units a guide content keeps.
    static constexpr int kMaxText = 1024;

    GuideLabel(int priority, CarLabelContext& context);
    ~GuideLabel() override;

    int SetData(CMapStatus& status, _tavmo_vi::CVBundle& item, const std::vector<CarLabel*>& previous) override;
    int Draw(CMapStatus& status) override;
    void ForgetMasks() override { maskIds.clear(); }

    // "x_y_z" of the anchor.
    CVString Key() const;
    // True when the contents are equal (the content did not change).
    bool ContentUpdate(const GuideLabel& other) const { return content.Compare(other.content) == 0; }

    std::vector<int> maskIds;
    CVString content;
    int turnIcon = -1;
    int breath = 0;
    int naviMode = 0;
    int styleIndex = 0;
    _VPoint3 anchor{0, 0, 0};
    int direction = 1;
    _tavmo_framework::CLabel* label = nullptr;
    _tavmo_framework::CLabel* breathLabel = nullptr;

private:
    GuideLabelContext& Context() const { return *static_cast<GuideLabelContext*>(context); }
    _tavmo_framework::CLabel** KeptWidgetSlot() override { return &label; }
    // A kept widget of the mode, icon and text, or a new one.
    _tavmo_framework::CLabel* CreateLabel(const CVString& text);
    bool Relocate(_tavmo_framework::CLabel* widget, int dir, const _VPoint3& at, int breathing) const;
    // Mode 2: the widened content rectangle and the arrow rectangle; else
    // the widget's rectangle.
    std::vector<CVRect> GetRects(CMapStatus& status, _tavmo_framework::CLabel* widget) const;
    // Wholly in the display bound and free of other labels' reservations.
    bool Free(CMapStatus& status, const CVRect& rect) const;
    bool CollisionTest(CMapStatus& status, const CVRect& rect) const;
    void RemoveMasks();
    // The breathing copy in the label's direction when the effect asks for one.
    void MakeBreathingCopy();
    int Put(CMapStatus& status);
    int Inherit(CMapStatus& status, const GuideLabel& previous);
};
