// Snapping a point onto a route given as a property bundle, and the plain
// segment geometry it uses. Everything is in hundredths of world units once
// read. Any thread; no shared state.
#pragma once

#include "vi/vos/VBundle.h"
#include "vi/vos/VTypes.h"

// The foot of the perpendicular from p onto the line through a and b; a when
// a equals b.
_VDPoint GetProjectionPoint(const _VDPoint& p, const _VDPoint& a, const _VDPoint& b);
// Whether p lies within the extent of the segment a-b (ends included).
bool PointOnSegment(const _VDPoint& p, const _VDPoint& a, const _VDPoint& b);
double PointDistance(const _VDPoint& a, const _VDPoint& b);

// Request keys: "pt" (2 doubles, world units), "path_type" (0 delta-coded,
// else plain), "max_dist" (world units, optional), "steps" (bundles with a
// "path" double array). Writes "idx" (segment index, -1 for none) and answers
// 1; answers 0 on malformed input, leaving "idx" unwritten and out the given
// point when "pt" was readable.
int SnapPointToRoute(_tavmo_vi::CVBundle& request, _VDPoint& out);

// Limits of a request.
constexpr int kSnapMaxPoints = 100000;
