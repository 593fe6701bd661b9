// The overlay polyline and polygon models: kept points, runs of equal colour
// or texture, and the geometry drawn at one map level (thinned points,
// smoothed textured runs and their draw keys). The layer's own model keeps
// the geometry of the last level as a cache; each Copy for the layer data
// brings it up to date and copies it. Polylines of 5,000 points or more are
// drawn only near the view.
//
// Threads: one thread at a time per model (the layer copies under its item
// lock, which also guards the cache).
#pragma once

#include "app/map/basemap/extension/ExtDrawKey.h"
#include "app/map/basemap/vmap/overlay/OverlayModels.h"

namespace _tavmo_framework {

// Polylines with more kept points than this are drawn only near the view.
constexpr int kLongPolylinePoints = 4999;

class CSDKLayerDataModelPolyline : public CSDKLayerDataModelGraphicImageBase {
public:
    void InitFromBundle(const CVBundle& bundle, CMapStatus& status) override;
    void Copy(CSDKLayerDataModelBase* source, CMapStatus& status) override;

    // Splits points into runs of equal segment value: appends to runs and
    // mark_points, replaces runValues. Nothing for empty segment values.
    void DevideWithTextureIndex(CVArray<_VDPoint3>& points, CVArray<float, float>& segmentValues,
                                CVArray<float, float>& runValues);
    void DevideWithColorIndex(CVArray<_VDPoint3>& points, CVArray<double, double>& segmentValues,
                              CVArray<double, double>& runValues);
    // Appends the local points of the stretch of points near viewRect to
    // out, and their segment values to the part arrays.
    void GetPartDrawPoints(CVArray<_VDPoint3> points, CVArray<_VDPoint3>& out, unsigned level, CVRect viewRect);
    // Appends a thinned copy of in (tolerance in hundredths of a unit) to
    // out; nothing when thinning keeps one point or fewer.
    void SmoothPoints(CVArray<_VDPoint3>& in, CVArray<_VDPoint3>& out, unsigned tolerance);

    bool IsLong() const { return geo_points.GetSize() > kLongPolylinePoints; }

    CVArray<_VPointF3, _VPointF3&> points;
    CVArray<_VDPoint3> geo_points;
    CVArray<_VDPoint3> local_points;
    CVArray<_VDPoint3> draw_points;
    int width = 0, dotline = 0, dotted_line_type = 0, keep = 0;
    int has_texture_list = 0;
    int custom = 0, customlist = 0;
    int draw_level = 0;
    int draw_built = 0;  // whether draw_points were built for draw_level
    int isClickable = 0, isThined = 0, lineJoinType = 0, lineCapType = 0, lineDirectionCross180 = 0;
    CVArray<CColor, const CColor&> run_colors;
    CVArray<double, double> color_array;
    CVArray<double, double> part_color_array;
    CVArray<double, double> run_color_values;
    CVArray<float, float> traffic_array;
    CVArray<float, float> run_textures;
    CVArray<float, float> part_traffic_array;
    CVArray<CVArray<_VDPoint3>> runs;
    CVArray<tagMarkPoint, const tagMarkPoint&> mark_points;
    CVArray<CVArray<_VDPoint3>> draw_runs;
    CVArray<tagExtLayerDrawKey> draw_keys;

private:
    void RunColorsFromValues();
    void BuildDrawGeometry(const CVArray<_VDPoint3>& input, int level);
    void BuildTexturedRuns(int level);
};

class CSDKLayerDataModelPolygon : public CSDKLayerDataModelPolyline {
public:
    void InitFromBundle(const CVBundle& bundle, CMapStatus& status) override;
    void Copy(CSDKLayerDataModelBase* source, CMapStatus& status) override;

    int has_stroke = 0;
    Stroke stroke;
    CVArray<_VPointF3, _VPointF3&> surface_points;
    CVArray<unsigned short, unsigned short> surface_indices;
    int has_dotted_stroke = 0;
    double dotted_stroke_location_x = 0, dotted_stroke_location_y = 0, dotted_stroke_location_z = 0;
    int has_holes = 0;
    CHole holes;
};

// The view rectangle enlarged by the level's factor, as four corners.
CVArray<_VDPoint3> CreatRectangularWith(CVRect rect, unsigned level);
// Narrows [begin, end] to the points near quad (or nearest to rect's
// centre when none is inside), widened by five points each side.
void DetectionBidirectionalIndexs(CVArray<_VDPoint3> points, int count, int& begin, int& end,
                                  CVArray<_VDPoint3> quad, CVRect rect);
// Whether p lies in the convex quad (corners in perimeter order).
bool isRectangularIncludePt(CVArray<_VDPoint3> quad, _VDPoint3 p);
double distanceSquareRectCentertoPoint(_VDPoint3 p, CVRect rect);
// The map level to the nearest integer, halves away from zero.
int RoundOverlayLevel(float level);

}  // namespace _tavmo_framework
