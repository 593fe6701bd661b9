// The placement pass of a callout of the car label layer, shared by the label
// types that place one widget beside one anchor: a new place (Place) or the
// previous frame's place taken over (TakeOver).
//
// Threads: the map run loop (where labels are placed).
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>

#include "app/map/basemap/vmap/vcarlabellayer/CarLabel.h"

namespace _tavmo_framework {
class CLabel;
}

namespace carlabel {

// Applies the callout style of a direction to the widget and, when it
// succeeds and rect is not null, gives the rectangle to test and reserve.
using RelocateFn = std::function<bool(int direction, CVRect* rect)>;

struct PlaceOptions {
    // Reserve with priority 1 against priorities 0 and 1 (else only 1).
    bool strict = true;
    // A candidate must lie wholly inside the display bound, and the first
    // that meets a UI view ends the search.
    bool bounded = true;
};

// Tries the directions in order: each one relocate accepts (and, bounded,
// that passes the bound tests) is a candidate; the candidates go through
// the collision control's order, and the first whose rectangle Mask
// reserves for group and that relocate still accepts is taken. Its
// direction (the reservation into *maskId), or -1.
int Place(_tavmo_framework::CollisionControl& cc, CMapStatus& status,
          const std::shared_ptr<_tavmo_vi::RenderEngine>& engine, int group, std::initializer_list<int> directions,
          const PlaceOptions& options, const RelocateFn& relocate, int* maskId);

// The previous place of a callout: rect (already relocated there) wholly
// inside the display bound, clear of the UI views and reserved for group
// against other labels only. The mask id, or 0.
int TakeOver(_tavmo_framework::CollisionControl& cc, CMapStatus& status, const CVRect& rect, int group);

// TakeOver at the previous direction of a new callout: relocate to it and
// reserve its rectangle. The mask id, or 0 with the callout destroyed.
int TakeOverWith(_tavmo_framework::CollisionControl& cc, CMapStatus& status, int group,
                 _tavmo_framework::CLabel* callout, int direction, const RelocateFn& relocate);

// Whether a tap at a world point lands in the callout at the status of the
// layer's map controller (then in *status).
bool TapInCallout(CBaseLayer& layer, _tavmo_framework::CLabel* callout, CVPoint& point, CMapStatus* status);

// Place for a new widget (null gives -1): the direction taken, or -1 after
// the widget was destroyed.
int PlaceWidget(_tavmo_framework::CollisionControl* cc, CMapStatus& status,
                const std::shared_ptr<_tavmo_vi::RenderEngine>& engine, int group, std::initializer_list<int> directions,
                const PlaceOptions& options, _tavmo_framework::CLabel* widget, const RelocateFn& relocate, int* maskId);

// TakeOver for a new widget relocated in direction (null gives 0): the mask
// id, or 0 after the widget was destroyed.
int TakeOverWidget(_tavmo_framework::CollisionControl* cc, CMapStatus& status, _tavmo_framework::CLabel* widget,
                   int direction, const RelocateFn& relocate, int group);

}  // namespace carlabel
