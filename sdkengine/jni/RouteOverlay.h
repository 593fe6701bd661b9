// The traffic route overlay text and the routes remembered per car.
//
// ParseITSRouteOverlay reads the JSON text. With "idenMcar" 1 its "mcar"
// bundle goes into result and the route key is the decimal "id" of that
// part, else "1". A "traffic" part with "legs" gives the "routes" part,
// which is remembered under the key (the oldest key goes beyond
// kMaxOverlayRoutes); without one the remembered routes of the key are
// taken. result gets "routes" and the answer is 1; bad text, a missing
// "mcar" or no routes for the key answer 0 and change nothing.
//
// Threads: any thread; the remembered routes are guarded by one lock.
#pragma once

#include "vi/vos/VBundle.h"

namespace tavmo_map {
namespace jni {

constexpr int kMaxOverlayRoutes = 64;

int ParseITSRouteOverlay(CVBundle& result, CVString& text);

}  // namespace jni
}  // namespace tavmo_map
