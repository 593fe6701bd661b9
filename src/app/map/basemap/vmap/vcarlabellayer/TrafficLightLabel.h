// The traffic-light countdown label (type 11): three light icons, the seconds
// left while a countdown runs and an optional row of short texts, in a
// callout right of or left of and above a point of the route. A label with
// the id and iid of a shown one keeps its direction and width; when the shown
// seconds change only their text is replaced (the whole callout is rebuilt
// when its lights, style or rows change), keeping its reservations.
//
// Threads: placement on the map run loop; Draw on the GL thread and a click
// on the caller's: the rebuild and the click's look at the callout hold the
// layer's data-control lock. The seconds and width a successor reads while
// the GL thread rebuilds are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "app/map/basemap/vmap/vcarlabellayer/CarLabel.h"

namespace _tavmo_framework {
class CLabel;
}

// The style tables of the traffic-light label; 0 is no style. Lookups check
// each part of a key against its range, so no two keys alias.
class TrafficLightLabelContext : public CarLabelContext {
public:
    explicit TrafficLightLabelContext(CBaseLayer& layer);

    // Variant 0-1, direction 0-3.
    int LabelStyle(int variant, bool texts, int direction) const;
    int PointStyle(int variant) const;
    int SeparatorIcon(int variant) const;
    // Kind 0 with state 0-3, kinds 1-4 with state 1-3.
    int LightIcon(int variant, int kind, int state) const;
    // Countdown state 0-3; the texts use state 0.
    int TextStyle(int variant, int countdownState) const;

    // Filled by the constructor, read only afterwards.
    std::map<int, int> labelStyles;
    std::map<int, int> pointStyles;
    std::map<int, int> separatorIcons;
    std::map<int, int> lightIcons;
    std::map<int, int> textStyles;
};

class TrafficLightLabel : public CarLabel {
public:
    struct Light {
        int kind = 0;
        int state = 0;
    };
    static constexpr int kClickValues = 5;
    // More texts than a callout row holds refuse the entry.
    static constexpr int kMaxTexts = 16;

    TrafficLightLabel(int priority, CarLabelContext& context) : CarLabel(kCarLabelTrafficLight, priority, context) {}
    ~TrafficLightLabel() override;

    int SetData(CMapStatus& status, _tavmo_vi::CVBundle& item, const std::vector<CarLabel*>& previous) override;
    int Draw(CMapStatus& status) override;
    int GetNearlyObjID(_tavmo_vi::CVBundle& result, CVPoint& point, unsigned int radius) override;
    void ForgetMasks() override { contentMaskId = arrowMaskId = 0; }

    // Reads the item from "id" on; 0 refuses it.
    int Parse(const _tavmo_vi::CVBundle& item);
    // A new callout for the style variant (the caller owns it), or null;
    // *next, when given, takes whether it shows the next lights.
    _tavmo_framework::CLabel* CreateLabel(int variant, bool* next = nullptr) const;
    int Relocate(_tavmo_framework::CLabel* callout, int variant, int direction) const;
    int Inherit(CMapStatus& status, const TrafficLightLabel& previous);
    int Put(CMapStatus& status);
    // Seconds from now to the countdown's end, 0 when it ended or none runs.
    int RemainingNow() const;

    CVString id;
    int iid = 0;
    _VPoint3 anchor{0, 0, 0};
    std::vector<Light> lights;
    int countdownState = 0;
    int64_t countdownEnd = 0;
    std::vector<CVString> texts;
    int clickValues[kClickValues] = {0, 0, 0, 0, 0};
    int64_t expire = 0;
    int64_t nextTime = 0;
    std::vector<Light> nextLights;
    int contentMaskId = 0;
    int arrowMaskId = 0;
    _tavmo_framework::CLabel* label = nullptr;
    // What label was built with: its style variant, the next lights or not.
    int builtVariant = -1;
    bool builtNext = false;
    int direction = 1;
    std::atomic<int> remaining{0};
    std::atomic<int> labelWidth{0};

private:
    const TrafficLightLabelContext& Tables() const { return *static_cast<TrafficLightLabelContext*>(context); }
    // The content rectangle and the arrow rectangle less 3 on each side
    // (null when nothing of the arrow is left).
    void Rects(_tavmo_framework::CLabel* callout, CMapStatus& status, CVRect& content, CVRect& arrow) const;
    // No mask of priority 1 over the content or the arrow.
    bool Free(CMapStatus& status, const CVRect& content, const CVRect& arrow);
    // Both reservations at priority 1, or none (a half is given back).
    bool Reserve(const CVRect& content, const CVRect& arrow);
    // The new callout's width, kept at least at earlier when keep holds.
    void KeepWidth(_tavmo_framework::CLabel* callout, CMapStatus& status, bool keep, int earlier);
    // Whether the next lights show at now.
    bool NextShown(int64_t now) const { return nextTime > 0 && now >= nextTime; }
    // The shown callout's seconds set to left in place, when only they
    // changed; false when the callout must be built anew.
    bool SetSeconds(int variant, int left);
    // callout (or null) becomes the shown one, built for variant and next.
    void Show(_tavmo_framework::CLabel* callout, int variant, bool next);
};
