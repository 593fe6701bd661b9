// Styles of the forecast, construction and route-explain callouts, added once
// to the car label world: label styles 81-84, 91, 92, 95, 96 and 89 (the
// white bubble), icons 1046, 1047, 1081 (12 x 12, green, yellow, blue) and 7
// (16 x 16 magenta), fonts 65-69 and font 5 named by their ids.
#pragma once

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "carlabel_fixture.h"
#include "support/mapfakes/bare_mapbase.h"

namespace carlabeltest {

constexpr int kForecastIcon2 = 1046;
constexpr int kExplainIcon = 7;

inline void AddForecastCalloutStyles() {
    static bool done = false;
    if (done) return;
    done = true;
    navilabel::LabelStyle& s = *W().style;
    WriteSolid(W().dir + "/forecast1.png", 12, 12, 0xFFFF00FFu);
    WriteSolid(W().dir + "/forecast2.png", 12, 12, 0x00FF00FFu);
    WriteSolid(W().dir + "/forecast3.png", 12, 12, 0x0000FFFFu);
    WriteSolid(W().dir + "/explain.png", 16, 16, 0xFF00FFFFu);
    s.AddPoint(1047, "forecast1.png");
    s.AddPoint(kForecastIcon2, "forecast2.png");
    s.AddPoint(1081, "forecast3.png");
    s.AddPoint(kExplainIcon, "explain.png");
    for (int id : {81, 82, 83, 84, 91, 92, 95, 96, 89}) s.AddLabel(id, 90, 1, 10, 4, 4, 4, 4, 10);
    tagMapDisFontStyle font;
    font.nKind = MAPDIS_FONT;
    font.nSize = 15;
    font.clrText = 0xFF202020u;
    for (int id : {65, 66, 67, 68, 69}) {
        font.nId = id;
        s.fonts[id] = font;
    }
    s.fonts[5].nId = 5;
}

// The style ids of a callout's first row (-1 for content without a style).
inline std::vector<int> RowStyles(const _tavmo_framework::CLabel* l) {
    std::vector<int> out;
    if (!l || l->GetRows().empty()) return out;
    for (const _LabelContent& c : l->GetRows()[0]) out.push_back(c.style ? c.style->nId : -1);
    return out;
}

// A controller for taps: the view's projection at its status (no tilt or
// rotation, y down).
class LateClickMap : public BareMapbase {
public:
    CMapStatus GetMapStatus(int) override { return status; }
    int GeoPointToScrpt(CVPoint p, CVPoint& out) override {
        const double unit = std::pow(2.0, 18.0 - status.level);
        out = CVPoint(static_cast<int>(std::lround((p.x - kCx) / unit)) + kSize / 2,
                      kSize / 2 - static_cast<int>(std::lround((p.y - kCy) / unit)));
        return 1;
    }
    CMapStatus status;
};

// World units of a screen point at level (y down), and x100 of an offset
// from the centre.
inline CVPoint ScreenToWorld(float level, int sx, int sy) {
    const double unit = std::pow(2.0, 18.0 - level);
    return CVPoint(static_cast<int>(kCx + (sx - kSize / 2) * unit), static_cast<int>(kCy - (sy - kSize / 2) * unit));
}
inline long long WorldX100(float level, int dx) {
    return static_cast<long long>((kCx + dx * std::pow(2.0, 18.0 - level)) * 100.0);
}
inline long long WorldY100(float level, int dy) {
    return static_cast<long long>((kCy - dy * std::pow(2.0, 18.0 - level)) * 100.0);
}

// The width of a callout of the texts (font, text) and icons (icon id,
// empty text) in row 1 without spacings, in label style and direction at
// the anchor; 0 when it cannot be built.
inline int PlainWidth(CBaseLayer* layer, CMapStatus& s, const std::vector<std::pair<int, std::string>>& items,
                      int style, int dir, _VPoint3 at) {
    auto* l = VNew<_tavmo_framework::CLabel>(1, __FILE__, __LINE__, layer, _tavmo_framework::kLabelTypeDefault,
                                             static_cast<_tavmo_framework::CLayout*>(nullptr),
                                             static_cast<_tavmo_framework::CLabelManager*>(nullptr));
    bool ok = l != nullptr;
    for (const auto& item : items)
        ok = ok && (item.second.empty() ? l->AddIconContent(item.first, 1)
                                        : l->AddTextContent(item.first, CVString(item.second.c_str()), 1));
    ok = ok && l->SetLabelStyle(style, static_cast<_tavmo_framework::LabelDirection>(dir));
    int width = 0;
    if (ok) {
        l->SetShowPos(at);
        width = l->GetRect(s).Width();
    }
    if (l) VDelete(l);
    return width;
}
// A spacing as the callouts scale it.
inline int ScaledSpacing(int spacing) {
    auto engine = C()->GetRenderEngine();
    const float dpi = engine && engine->m_camera ? engine->m_camera->getDpiScale() : 1.0f;
    return static_cast<int>(spacing * dpi);
}

// One UI view over the map at r.
inline void SetOneUIView(const CVRect& r) {
    VVector<UIViewType> types;
    VVector<CVRect> rects;
    types.push_back(UI_VIEW_NONE);
    rects.push_back(r);
    Collision()->SetUIViewBounds(types, rects);
}

// A tap at the centre of the screen rectangle r through the layer (a
// controller of status set for it); the layer's answer.
inline int TapAt(CBaseLayer* layer, CMapStatus status, const CVRect& r, _tavmo_vi::CVBundle& result) {
    LateClickMap map;
    map.status = status;
    CVPoint p = ScreenToWorld(status.level, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
    layer->SetMapControl(&map);
    layer->SetClickable(1);
    const int hit = layer->GetNearlyObjID(result, p, 10);
    layer->SetClickable(0);
    layer->SetMapControl(C());
    return hit;
}

}  // namespace carlabeltest
