// Lists of the collision control: route shapes (hundredths of a world unit),
// their screen forms (pixels) and per-segment boxes, all on the engine's
// allocator.
// Threads: value types; a list that nobody changes may be read by any thread.
#pragma once

#include <vector>

#include "vi/vos/VGeometry.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_framework {

template <class T>
using VVector = std::vector<T, VSTLAllocator<T>>;

using RouteShape = VVector<_VPoint3>;
using RouteShapes = VVector<RouteShape>;
using ScreenRoute = VVector<_VPoint>;
using ScreenShapes = VVector<ScreenRoute>;
using RectRoute = VVector<CVRect>;
using RectShapes = VVector<RectRoute>;
// Per screen point: 1 when it projected.
using ProjectedFlags = VVector<VVector<char>>;

}  // namespace _tavmo_framework
