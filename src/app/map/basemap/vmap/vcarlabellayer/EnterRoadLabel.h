// The enter-road label (type 2): the name of the road the route enters next,
// a text callout at the first free anchor along that road's shape. The
// context keeps name and shape per data version; a label keeps its
// predecessor's place while the version stays.
//
// Threads: the context and the placement on the map run loop; Draw on the GL
// thread.
#pragma once

#include <vector>

#include "app/map/basemap/vmap/vcarlabellayer/CarLabel.h"

namespace _tavmo_framework {
class CLabel;
}

class EnterRoadLabelContext : public CarLabelContext {
public:
    // The anchors of one shape are cut at this many.
    static constexpr size_t kMaxAnchors = 1024;

    explicit EnterRoadLabelContext(CBaseLayer& layer);

    // "type" 2 and "version"; 1.
    int GetReqParams(CMapStatus& status, _tavmo_vi::CVBundle& params) override;
    void Reset() override;
    // Reads "name" and "shape" of a new "version"; 0 for incomplete data.
    int Update(_tavmo_vi::CVBundle& item) override;
    // The candidate anchor points (hundredths of world units) along the shape.
    std::vector<_VPoint3> Anchors(const CMapStatus& status) const;

    // The label style of a day/night style index (anything but 1 is day).
    int LabelStyle(int styleIndex) const { return styleIndex == 1 ? labelStyles[1] : labelStyles[0]; }
    const CVString& Name() const { return m_name; }
    const std::vector<_VPoint3>& Shape() const { return m_shape; }

    const int labelStyles[2] = {19, 20};

private:
    CVString m_name;
    std::vector<_VPoint3> m_shape;
};

class EnterRoadLabel : public CarLabel {
public:
    // A predecessor's place is kept over the guide arrow for this long.
    static constexpr unsigned int kExpiryMs = 2000;
    static constexpr int kFontStyle = 5;

    EnterRoadLabel(int priority, CarLabelContext& context);
    ~EnterRoadLabel() override;

    int SetData(CMapStatus& status, _tavmo_vi::CVBundle& item, const std::vector<CarLabel*>& previous) override;
    int Draw(CMapStatus& status) override;
    void ForgetMasks() override { maskId = 0; }

    int maskId = 0;
    int version = 0;
    _VPoint3 position{0, 0, 0};
    int direction = 1;
    unsigned int placementTime = 0;
    _tavmo_framework::CLabel* label = nullptr;

private:
    EnterRoadLabelContext& Context() const { return *static_cast<EnterRoadLabelContext*>(context); }
    _tavmo_framework::CLabel* CreateLabel(const CVString& text) const;
    int Relocate(_tavmo_framework::CLabel* widget, int styleIndex, int dir, _VPoint3 pos) const;
    int Put(CMapStatus& status, int guideArrowTest);
    int Inherit(CMapStatus& status, int guideArrowTest, const EnterRoadLabel& previous);
};
