// The no-condition label (type 10): a text callout on a stretch of the route
// without traffic information. The stretch (shape, key, the route index of
// its first point, the host's show callback) arrives once per version; each
// item names the car's route index and the callout takes the first shape
// point ahead of it that the collision control ranks free. The host's
// callback, a registered "carlabel"/"nocondition" function, hears the key of
// every new placement (never of a take-over), on the map run loop.
//
// Threads: Update, GetReqParams and SetData on the map run loop (the
// context's stretch is touched only there), Draw on the GL thread.
#pragma once

#include <map>
#include <vector>

#include "app/map/basemap/vmap/vcarlabellayer/CarLabel.h"

namespace _tavmo_framework {
class CLabel;
}

class NoConditionLabelContext : public CarLabelContext {
public:
    using ShowFn = int (*)(const CVString&);
    // The most shape points a stretch holds.
    static constexpr int kMaxShapePoints = 10000;

    explicit NoConditionLabelContext(CBaseLayer& layer) : CarLabelContext(layer, kCarLabelNoCondition) {}

    // "type" 10 and "version"; 1.
    int GetReqParams(CMapStatus& status, _tavmo_vi::CVBundle& params) override;
    void Reset() override;
    // A new version's stretch. 0 for a version without "key" (shape and key
    // emptied) or with a ragged shape (shape emptied); a shape of more than
    // kMaxShapePoints is refused leaving everything held (version too).
    int Update(_tavmo_vi::CVBundle& item) override;

    // The shape points from max(0, routeIndex + 1 - offset) on; *start the
    // first one's shape position. Empty without a collision control.
    std::vector<_VPoint3> Anchors(CMapStatus& status, int routeIndex, int* start = nullptr) const;
    // The show callback's answer for key; 0 without one.
    int SetShowLabelKey(const CVString& key) const { return m_showCallback ? m_showCallback(key) : 0; }

    int FrameStyle(int direction) const {
        auto it = m_frameStyles.find(direction);
        return it == m_frameStyles.end() ? 0 : it->second;
    }
    int ShapeVersion() const { return m_shapeVersion; }
    int Offset() const { return m_offset; }
    const std::vector<_VPoint3>& Shape() const { return m_shape; }
    const CVString& Key() const { return m_key; }
    ShowFn ShowCallback() const { return m_showCallback; }

private:
    int m_shapeVersion = 0;
    int m_offset = 0;
    std::vector<_VPoint3> m_shape;
    ShowFn m_showCallback = nullptr;
    CVString m_key;
    const std::map<int, int> m_frameStyles{{0, 71}, {1, 71}, {2, 70}, {3, 70}};
};

class NoConditionLabel : public CarLabel {
public:
    static constexpr int kTextStyle = 51;
    // The most text units a callout keeps.
    static constexpr int kMaxText = 1024;

    NoConditionLabel(int priority, CarLabelContext& context) : CarLabel(kCarLabelNoCondition, priority, context) {}
    ~NoConditionLabel() override;

    int SetData(CMapStatus& status, _tavmo_vi::CVBundle& item, const std::vector<CarLabel*>& previous) override;
    int Draw(CMapStatus& status) override;
    void ForgetMasks() override { maskId = 0; }

    int maskId = 0;
    CVString text;
    CVString key;
    // The route index of the chosen shape point.
    int anchorIndex = 0;
    _VPoint3 anchor{0, 0, 0};
    int direction = 1;
    _tavmo_framework::CLabel* label = nullptr;

private:
    NoConditionLabelContext& Context() const { return *static_cast<NoConditionLabelContext*>(context); }
    _tavmo_framework::CLabel* CreateLabel() const;
    bool Relocate(_tavmo_framework::CLabel* widget, const _VPoint3& at, int dir) const;
    int Put(CMapStatus& status, int index);
    int Inherit(CMapStatus& status, const NoConditionLabel& previous);
};
