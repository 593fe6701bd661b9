// Line simplification, smoothing and ground distance.
//
// Threads: any thread.
#pragma once

#include "vi/vos/VGeometry.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_vi {

// Douglas-Peucker: out receives the kept points of in (both end points
// always, consecutive duplicates dropped); a point is kept when it lies more
// than tolerance (input units) from the simplified segment. tolerance <= 0
// keeps every point. Returns the number of points in out.
int smooth_dp(const CVArray<_VPoint>& in, CVArray<_VPoint>& out, int tolerance);

// Per part, with the tolerance for a map level: 50 * 2^(18 - level)
// hundredths of a map unit (half a pixel at that level; level clamped to
// 3..22). A part whose points all lie within the tolerance of its first point
// collapses: with keepFirst non-zero it keeps its first and last point, else
// it is dropped. Returns 1 when out holds at least one point, else 0 (out is
// then empty). out takes in's type.
int smooth_dp(const CComplexPt& in, int level, CComplexPt& out, int keepFirst);
// The same, delivered as CComplexPt3D assignment converts a CComplexPt.
int smooth_dp(const CComplexPt& in, int level, CComplexPt3D& out, int keepFirst);

// Bezier smoothing of lines. One result line per input line (lines of fewer
// than 3 points are copied); each result is a new CVArray (VNew) that the
// caller releases with VDelete. f (> 0) scales the rounding: min(2, 1/z') at
// the callers. 1 on success, 0 on bad input or allocation failure (out then
// holds nothing new).
//   BezierSmooth: each interior corner is replaced by a quadratic Bezier
//     between the points at fraction min(0.5, 0.25 f) along its two segments.
//   BezierSmoothEx: a Catmull-Rom curve through every point, sampled
//     clamp(round(4 f), 2, 8) times per segment.
int BezierSmooth(const CVArray<CVArray<_VPointF3>*>& in, CVArray<CVArray<_VPointF3>*>& out, float f);
int BezierSmoothEx(const CVArray<CVArray<_VPointF3>*>& in, CVArray<CVArray<_VPointF3>*>& out, float f);

// Smooths a mark list run by run (a run ends at a mark with flag 1, or at the
// last mark): interior corners are rounded by quadratic Bezier arcs that
// start and end at most step before and after the corner (and at most half
// of each segment). Every run keeps its first and last mark, and the mark
// ending a run keeps flag 1; all other output marks have flag 0. out is
// replaced. Non-zero when out is to be used (at least 2 marks and step > 0).
int BerzierSoomthSimpleLine(CVArray<tagMarkPoint>& in, CVArray<tagMarkPoint>& out, float step);

// Great-circle distance in metres (haversine, mean earth radius
// 6371000.79 m) between two longitude/latitude points in degrees.
double getDistanceByLL(double lon1, double lat1, double lon2, double lat2);

}  // namespace _tavmo_vi

using _tavmo_vi::BerzierSoomthSimpleLine;
using _tavmo_vi::BezierSmooth;
using _tavmo_vi::BezierSmoothEx;
using _tavmo_vi::getDistanceByLL;
using _tavmo_vi::smooth_dp;
