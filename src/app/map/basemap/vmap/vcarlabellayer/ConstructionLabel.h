// The construction label (type 14): the text, "|" and a distance in a
// callout at one of the points along the route shape of the reply, from the
// route point after the label's index on, on one of four sides. The context
// keeps the shape of a version; a label keeps the place of the shown label
// with its object id and version.
//
// Threads: Update, Anchors and SetData on the map run loop, Draw on the GL
// thread, GetNearlyObjID on the caller's, each on a buffer no longer being
// filled.
#pragma once

#include <cstdint>
#include <vector>

#include "app/map/basemap/vmap/vcarlabellayer/CarLabel.h"

namespace _tavmo_framework {
class CLabel;
}

class ConstructionLabelContext : public CarLabelContext {
public:
    // The most shape points an entry may carry.
    static constexpr int kMaxShapePoints = 1 << 20;
    // The most points one segment adds inside the view (a bound for absurd
    // levels; the view holds about 20 spacings across).
    static constexpr long long kMaxSegmentPoints = 4096;

    explicit ConstructionLabelContext(CBaseLayer& layer) : CarLabelContext(layer, kCarLabelConstruction) {}

    // "type" 14 and "version"; 1.
    int GetReqParams(CMapStatus& status, _tavmo_vi::CVBundle& params) override;
    // Version 0, offset 0, no shape.
    void Reset() override;
    // 1 when the entry may be used: its "version" is the one held, or a new
    // one with a good "shape" (a multiple of 3 of finite 32-bit values),
    // which replaces version, shape and offset. Else 0, all kept.
    int Update(_tavmo_vi::CVBundle& entry) override;
    // The candidate anchors of a label at routeIndex: the shape from the
    // point after it, long segments that touch the view subdivided every
    // spacing (5000 x 2^(18 - level)), the first and last point dropped when
    // more than two were collected. Of a subdivision only the points inside
    // the view grown by one spacing are answered (the others are counted).
    std::vector<_VPoint3> Anchors(CMapStatus& status, int routeIndex) const;

    // The label style of a style variant; 0 for another variant.
    int LabelStyle(int variant) const { return variant == 0 || variant == 1 ? labelStyles[variant] : 0; }

    const int labelStyles[2] = {89, 89};
    const std::vector<_VPoint3>& Shape() const { return m_shape; }
    int ShapeOffset() const { return m_offset; }

private:
    std::vector<_VPoint3> m_shape;
    int m_offset = 0;
};

class ConstructionLabel : public CarLabel {
public:
    static constexpr int kSpacing = 20;
    static constexpr int kMaxText = 1024;

    ConstructionLabel(int priority, CarLabelContext& context) : CarLabel(kCarLabelConstruction, priority, context) {}
    ~ConstructionLabel() override;

    int SetData(CMapStatus& status, _tavmo_vi::CVBundle& item, const std::vector<CarLabel*>& previous) override;
    int Draw(CMapStatus& status) override;
    int GetNearlyObjID(_tavmo_vi::CVBundle& result, CVPoint& point, unsigned int radius) override;
    void ForgetMasks() override { maskId = 0; }

    int Put(CMapStatus& status);
    int Inherit(CMapStatus& status, const ConstructionLabel& previous);
    // A new callout for the text and distance (the caller owns it), or null.
    _tavmo_framework::CLabel* CreateLabel(const CVString& text) const;
    int Relocate(_tavmo_framework::CLabel* callout, int variant, int direction, _VPoint3 at) const;
    static CVRect AdjustBound(int direction, CVRect rect) { return carlabel::AdjustBound(direction, rect); }
    static CVString FormatDistance(int metres);

    uint64_t ObjectId() const { return (static_cast<uint64_t>(idHigh) << 32) | idLow; }

    int maskId = 0;
    int contextVersion = 0;
    _VPoint3 anchor{0, 0, 0};
    int direction = 1;
    uint32_t idLow = 0;
    uint32_t idHigh = 0;
    CVString text;
    int distance = 0;
    int routeIndex = 0;
    _tavmo_framework::CLabel* label = nullptr;

private:
    const ConstructionLabelContext& Context() const { return *static_cast<ConstructionLabelContext*>(context); }
    // The adjusted rectangle of the callout relocated to (direction, at)
    // when it passes the bound, car and guide-arrow tests; 0 when it does
    // not, -1 when it meets a UI view.
    int Candidate(CMapStatus& status, _tavmo_framework::CLabel* callout, int direction, _VPoint3 at,
                  CVRect& rect) const;
};
