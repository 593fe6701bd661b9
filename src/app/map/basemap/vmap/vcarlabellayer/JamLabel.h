// The jam label (type 3): a callout on a jam ahead of the car. Expanded it
// shows a text line (the jam's description or a road event's text) over a
// row of distance, icon and time; collapsed a single icon. It stands on a
// road event or an anchor of the jam, keeps its predecessor's place while
// that anchor is still ahead (a collision is tolerated for the first second
// after the first placement), and answers clicks with the jam and the event.
//
// Threads: SetData on the map run loop; Draw on the GL thread; clicks on the
// caller's thread, on labels of the shown buffer, which nothing changes.
#pragma once

#include <cstdint>
#include <vector>

#include "app/map/basemap/vmap/vcarlabellayer/JamLabelContext.h"

namespace _tavmo_framework {
class CLabel;
}

class JamLabel : public CarLabel {
public:
    static constexpr const char* kJamSlow = "拥堵缓行";
    static constexpr int kMossIcon = 517;

    JamLabel(int priority, CarLabelContext& context);
    ~JamLabel() override;

    int SetData(CMapStatus& status, _tavmo_vi::CVBundle& item, const std::vector<CarLabel*>& previous) override;
    int Draw(CMapStatus& status) override;
    int GetNearlyObjID(_tavmo_vi::CVBundle& result, CVPoint& point, unsigned int radius) override;
    void ForgetMasks() override { masks.clear(); }

    // The distance and time texts (CarLabelText.h).
    static CVString FormatDistance(int metres);
    static CVString FormatTime(int time);

    // The rectangles a widget takes: its content grown by 10 x DPI on every
    // side, then its arrow.
    std::vector<CVRect> GetRects(CMapStatus& status, _tavmo_framework::CLabel* widget) const;

    std::vector<int> masks;
    int version = 0;
    int anchorIndex = 0;
    int styleVariant = 0;
    int routeIdx = -1;
    int bExpand = 1;
    int fontTop = 0;
    int fontBottom = 0;
    int iconStyleID = 0;
    int curRouteIdx = 0;
    int inMoss = 0;
    int jamIndex = 0;
    int jamType = 0;
    int jamVersion = 0;
    uint32_t eventLow = 0xFFFFFFFFu;
    uint32_t eventHigh = 0xFFFFFFFFu;
    CVString displayText;
    _VPoint3 anchorPos{0, 0, 0};
    int direction = 1;
    _tavmo_framework::CLabel* label = nullptr;
    // The grace a take-over asked the layer to continue for (ms); 0 none.
    int continuedMs = 0;

private:
    struct Placement;
    JamLabelContext& Context() const { return *static_cast<JamLabelContext*>(context); }
    bool Put(CMapStatus& status, const CVString& text, const CVString& jamInfo, int dist, int time, int carIndex,
             int prefer, int useEvent, int eventDist);
    bool Inherit(CMapStatus& status, int dist, int time, int carIndex, int accDist, const JamLabel& old);
    _tavmo_framework::CLabel** KeptWidgetSlot() override { return &label; }
    // A kept widget of the same styles, texts and numbers, or a new one.
    _tavmo_framework::CLabel* CreateLabel(int styleSet, int level, const CVString& text, int dist, int time);
    int Relocate(_tavmo_framework::CLabel* widget, int styleSet, int level, int d, _VPoint3 pos,
                 const CVString& text) const;
    int CollisionTest(CMapStatus& status, const CVRect& rect) const;
    // The tests of a rectangle other than the reservation check.
    bool Free(CMapStatus& status, const CVRect& rect) const;
    void RemoveMasks();
    void DropWidget();
};
