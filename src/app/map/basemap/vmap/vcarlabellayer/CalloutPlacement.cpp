#include "app/map/basemap/vmap/vcarlabellayer/CalloutPlacement.h"

#include <vector>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/LabelControl.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace carlabel {

int Place(CollisionControl& cc, CMapStatus& status, const std::shared_ptr<_tavmo_vi::RenderEngine>& engine, int group,
          std::initializer_list<int> directions, const PlaceOptions& options, const RelocateFn& relocate, int* maskId) {
    std::vector<Candidate> cands;
    for (int dir : directions) {
        CVRect rect;
        if (!relocate(dir, &rect)) continue;
        if (options.bounded) {
            if (!cc.AllInDisplayBound(rect, status)) continue;
            if (cc.IntersectingWithUIViews(rect)) break;
        }
        cands.push_back(Candidate{rect, _VPoint3{0, 0, 0}, dir});
    }
    auto again = [&](const Candidate& c) { return relocate(c.direction, nullptr); };
    const int i = ReserveFirst(cc, status, cands, engine, group, options.strict ? 0 : 1, again, maskId);
    return i < 0 ? -1 : cands[static_cast<size_t>(i)].direction;
}

int TakeOver(CollisionControl& cc, CMapStatus& status, const CVRect& rect, int group) {
    if (!cc.AllInDisplayBound(rect, status) || cc.IntersectingWithUIViews(rect)) return 0;
    return cc.Mask(status, rect, group, 1, 1);
}

int PlaceWidget(CollisionControl* cc, CMapStatus& status, const std::shared_ptr<_tavmo_vi::RenderEngine>& engine,
                int group, std::initializer_list<int> directions, const PlaceOptions& options, CLabel* widget,
                const RelocateFn& relocate, int* maskId) {
    if (!widget) return -1;
    const int dir = cc ? Place(*cc, status, engine, group, directions, options, relocate, maskId) : -1;
    if (dir < 0) VDelete(widget);
    return dir;
}

int TakeOverWidget(CollisionControl* cc, CMapStatus& status, CLabel* widget, int direction, const RelocateFn& relocate,
                   int group) {
    if (!widget) return 0;
    CVRect rect;
    const int id = cc && relocate(direction, &rect) ? TakeOver(*cc, status, rect, group) : 0;
    if (!id) VDelete(widget);
    return id;
}

int TakeOverWith(CollisionControl& cc, CMapStatus& status, int group, CLabel* callout, int direction,
                 const RelocateFn& relocate) {
    return TakeOverWidget(&cc, status, callout, direction, relocate, group);
}

bool TapInCallout(CBaseLayer& layer, CLabel* callout, CVPoint& point, CMapStatus* status) {
    CMapControlLink::Pin map = layer.PinMapControl();
    if (!callout || !map) return false;
    CVPoint screen;
    if (!map->GeoPointToScrpt(point, screen)) return false;
    *status = map->GetMapStatus(0);
    return callout->GetRect(*status).PtInRect(screen);
}

}  // namespace carlabel
