// The overlay layer's item models: one per item the host adds (pop-up,
// marker, ground image, text, arc, dot, circle, polyline, polygon), filled
// from the item's bundle, and copied whole into the layer data the drawing
// reads. Geometry that does not depend on the view (disc outlines, hole and
// polygon surfaces, arc points) is built once when the bundle is read; the
// polyline's per-level geometry is built by its Copy (OverlayPolyline.h).
// Coordinates are map units; "relative" means minus the item location.
//
// Threads: one thread at a time per model. Models never own pixel data: the
// handles (image_data, texture_datas, icons' "image_data") stay the host's.
// Every array read from a bundle is bounded by what the bundle holds: arrays
// that belong together are read to the shorter length.
#pragma once

#include <cstdint>

#include "app/map/basemap/layer/BundleKey.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VGeometry.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VTypes.h"

class CMapStatus;

namespace _tavmo_framework {

// Overlay item types (the bundle's "type").
enum EOverlayType : int {
    kOverlayPopup = 1,
    kOverlayMarker = 2,
    kOverlayGround = 3,
    kOverlayText = 4,
    kOverlayArc = 5,
    kOverlayDot = 6,
    kOverlayCircle = 7,
    kOverlayPolyline = 8,
    kOverlayPolygon = 9,
};

// One world width in map units: points beyond the 180 degree meridian from
// the map centre move by it.
constexpr double kOverlayWorldWidth = 40074348.0;
// The wrap rule of circle holes and arc points (and of polylines drawn
// across the meridian): x moved by one world width when it lies on the far
// side from the centre's x.
double WrapOverlayX(double x, double centerX);

// v truncated toward zero into 32 bits (clamped; NaN gives 0).
int OverlayTrunc(double v);

// Grows rect to take in p (top is the larger y), each value truncated
// toward zero; a value outside 32 bits is clamped.
void BuildOverlayRect(CVRect& rect, _VDPoint3 p);

struct CColor {
    float red = 0, green = 0, blue = 0, alpha = 0;
    void InitFromBundle(CVBundle bundle, CMapStatus& status);
    void Copy(CColor& other);
};

struct Stroke {
    CColor color;
    int width = 0;
    void InitFromBundle(CVBundle bundle, CMapStatus& status);
    void Copy(Stroke& other);
};

// Holes of a circle or polygon and the surface built with them.
struct CHole {
    CHole() = default;
    ~CHole() { ReleaseHolePoint(); }
    CHole(const CHole&) = delete;
    CHole& operator=(const CHole&) = delete;

    void InitFromBundle(CVBundle& bundle, CMapStatus& status);
    void InitCircleHoleFromBundle(CVBundle& bundle, CMapStatus& status);
    void InitPolygonHoleFromBundle(CVBundle& bundle, CMapStatus& status);
    // Copies origin and the surface (the contours are transient).
    void Copy(CHole& other);
    void ReleaseHolePoint();
    // Triangulates outer (count points) with the hole contours into the
    // surface lists, then frees the contours. False, surface empty, when the
    // mesh would pass 65,535 vertices or nothing is left.
    bool BuildSurface(const _VPointF3* outer, unsigned count);

    _VDPoint3 origin{0, 0, 0};
    int has_circle_hole = 0;
    int has_polygon_hole = 0;
    CVArray<_VPointF3, _VPointF3&> surface_points;
    CVArray<unsigned short, unsigned short> surface_indices;
    CVArray<_VPointF3*, _VPointF3*> contour_points;  // CVMem arrays
    CVArray<unsigned, unsigned> contour_counts;
};

class CSDKLayerDataModelBase {
public:
    CSDKLayerDataModelBase() = default;
    virtual ~CSDKLayerDataModelBase() = default;
    CSDKLayerDataModelBase(const CSDKLayerDataModelBase&) = delete;
    CSDKLayerDataModelBase& operator=(const CSDKLayerDataModelBase&) = delete;

    virtual void InitFromBundle(const CVBundle& bundle, CMapStatus& status);
    virtual void InitFromRemoveBundle(const CVBundle& bundle);
    // Called on a fresh model of the source's type.
    virtual void Copy(CSDKLayerDataModelBase* source, CMapStatus& status);
    // A model the layer can keep: false for bundles it refuses (an arc of
    // fewer than three points).
    virtual bool IsUsable() const { return true; }

    // A CVMem copy of width x height RGBA pixels, or null: width and height
    // lie in 1 to kMaxImageSide and len (the handle's byte length, -1 when
    // the host gave none) covers width x height x 4 bytes.
    static constexpr int kMaxImageSide = 4096;
    static char* CopyImageBuffer(const char* pixels, int width, int height, long long len);

    CVString id;
    // The image keys the layer took a reference of for this model, one per
    // reference (masters only: copies take none).
    CVArray<CVString> held_images;
    double location_x = 0, location_y = 0, location_z = 0;
    int type = 0;
    int visibility = 0;
    int z_index = 0;
    int focus = 0;
    CVRect bound_rect;
};

class CSDKLayerDataModelImageBase : public CSDKLayerDataModelBase {
public:
    void InitFromBundle(const CVBundle& bundle, CMapStatus& status) override;
    void InitFromRemoveBundle(const CVBundle& bundle) override;
    void Copy(CSDKLayerDataModelBase* source, CMapStatus& status) override;

    CVString image_hashcode;
    void* image_data = nullptr;
    long long image_data_len = -1;  // "image_data_len"; -1 when not given
    int image_width = 0, image_height = 0;
    float anchor_x = 0, anchor_y = 0;
};

class CSDKLayerDataModelPopup : public CSDKLayerDataModelImageBase {
public:
    void InitFromBundle(const CVBundle& bundle, CMapStatus& status) override;
    void Copy(CSDKLayerDataModelBase* source, CMapStatus& status) override;

    int y_offset = 0, click_region_count = 0, left_click_width = 0, middle_click_width = 0;
    int right_click_width = 0, draw_with_view = 0, perspective = 0;
    float rotate = 0;
};

class CSDKLayerDataModelMarker : public CSDKLayerDataModelImageBase {
public:
    void InitFromBundle(const CVBundle& bundle, CMapStatus& status) override;
    void Copy(CSDKLayerDataModelBase* source, CMapStatus& status) override;

    int perspective = 0, isflat = 0;
    float alpha = 0;
    int istop = 0;
    int x_offset = 0, y_offset = 0;
    float rotate = 0;
    int period = 0;
    int frame_count = 0;
    int icon_index = 0;
    int animatetype = 0;
    CVArray<CVBundle> icons;
    float scaleX = 0, scaleY = 0;
    int fix_x = 0, fix_y = 0;
    int isfixed = 0;
    int isClickable = 0;
};

class CSDKLayerDataModelGround : public CSDKLayerDataModelImageBase {
public:
    void InitFromBundle(const CVBundle& bundle, CMapStatus& status) override;
    void Copy(CSDKLayerDataModelBase* source, CMapStatus& status) override;

    double x_distance = 0, y_distance = 0;
    float transparency = 0;
};

class CSDKLayerDataModelText : public CSDKLayerDataModelBase {
public:
    void InitFromBundle(const CVBundle& bundle, CMapStatus& status) override;
    void Copy(CSDKLayerDataModelBase* source, CMapStatus& status) override;

    int font_color = 0, bg_color = 0, font_size = 0, type_face = 0;
    CVString text;
    float align_x = 0, align_y = 0, rotate = 0;
    int update = 0;
};

class CSDKLayerDataModelGraphicBase : public CSDKLayerDataModelBase {
public:
    void InitFromBundle(const CVBundle& bundle, CMapStatus& status) override;
    void Copy(CSDKLayerDataModelBase* source, CMapStatus& status) override;

    CColor color;
};

class CSDKLayerDataModelGraphicImageBase : public CSDKLayerDataModelBase {
public:
    ~CSDKLayerDataModelGraphicImageBase() override;
    void InitFromBundle(const CVBundle& bundle, CMapStatus& status) override;
    void InitFromRemoveBundle(const CVBundle& bundle) override;
    void Copy(CSDKLayerDataModelBase* source, CMapStatus& status) override;

    CColor color;
    CVString image_hashcode;
    void* image_data = nullptr;
    long long image_data_len = -1;
    int image_width = 0, image_height = 0;
    float anchor_x = 0, anchor_y = 0;
    // The texture list: one entry per "texture_%d" index (an absent bundle
    // keeps its place with an empty key and no pixels).
    CVArray<CVString> texture_hashcodes;
    CVArray<void*, void*> texture_datas;
    CVArray<long long, long long> texture_data_lens;
    int* texture_widths = nullptr;   // CVMem, texture_count entries
    int* texture_heights = nullptr;
    int texture_count = 0;

private:
    // Both size arrays of n entries (copied from the given ones, else zero);
    // false, neither kept, without memory.
    bool AllocTextureSizes(int n, const int* widths, const int* heights);
};

class CSDKLayerDataModelDot : public CSDKLayerDataModelGraphicImageBase {
public:
    void InitFromBundle(const CVBundle& bundle, CMapStatus& status) override;
    void Copy(CSDKLayerDataModelBase* source, CMapStatus& status) override;

    int radius = 0;
    CVArray<_VPointF3, _VPointF3&> fill_points;     // 722: rim and centre alternating
    CVArray<_VPointF3, _VPointF3&> outline_points;  // 361 rim points, 0 to 360 degrees
};

class CSDKLayerDataModelCircle : public CSDKLayerDataModelDot {
public:
    void InitFromBundle(const CVBundle& bundle, CMapStatus& status) override;
    void Copy(CSDKLayerDataModelBase* source, CMapStatus& status) override;

    int width = 0;
    int has_stroke = 0;
    Stroke stroke;
    int has_dotted_stroke = 0;
    double dotted_stroke_location_x = 0, dotted_stroke_location_y = 0, dotted_stroke_location_z = 0;
    int has_holes = 0;
    CHole holes;
};

class CSDKLayerDataModelArc : public CSDKLayerDataModelGraphicImageBase {
public:
    void InitFromBundle(const CVBundle& bundle, CMapStatus& status) override;
    void Copy(CSDKLayerDataModelBase* source, CMapStatus& status) override;
    bool IsUsable() const override { return key_points.GetSize() >= 3; }

    _VPointF3 calculateArcCenter(CVArray<_VPointF3, _VPointF3&>& points);
    float calculateArcRadius(_VPointF3& p, _VPointF3& c);
    float calculateAngle(_VPointF3& p, _VPointF3& c);
    void calculateStartAndEndAngel(float& start, float& end, float& a0, float& a1, float& a2);
    void calculateDrawPoint(float& start, float& end, float radius);

    CVArray<_VPointF3, _VPointF3&> key_points;
    int width = 0;
    CVArray<_VPointF3, _VPointF3&> draw_points;
    _VPointF3 center{0, 0, 0};
    int segment_count = 0;
    int clockwise = 0;
    int has_dotted_stroke = 0;
    double dotted_stroke_location_x = 0, dotted_stroke_location_y = 0, dotted_stroke_location_z = 0;
};

// Reads stroke from the bundle's "stroke" when it carries a "color"; false
// (stroke untouched) otherwise.
bool ReadOverlayStroke(const CVBundle& bundle, Stroke& stroke, CMapStatus& status);

}  // namespace _tavmo_framework
