#include "app/map/basemap/vmap/overlay/OverlayModels.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/map/basemap/vmap/MapStatus.h"
#include "vi/com/gdi/zgl/ZGLLine.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"

namespace _tavmo_framework {

namespace {



bool Finite(double v) { return std::isfinite(v); }

// A handle's byte length under key, -1 when the bundle gives none.
long long HandleLength(const CVBundle& b, const CVString& key) {
    return b.ContainsKey(key) ? b.GetLong(key) : -1;
}

CVString StringOf(const CVBundle& b, const CVString& key) { return b.GetStringOr(key); }

// The single image of an item: the item's "image_hashcode" and the pixels
// of its "image_info"; false, nothing read, without "image_info".
bool ReadImageInfo(const CVBundle& b, CVString& hash, void*& data, long long& len, int& width, int& height) {
    const CVBundle* info = b.GetBundle(BUNDLE_KEY("image_info"));
    if (!info) return false;
    hash = StringOf(b, BUNDLE_KEY("image_hashcode"));
    data = info->GetHandle(BUNDLE_KEY("image_data"));
    len = HandleLength(*info, BUNDLE_KEY("image_data_len"));
    width = info->GetInt(BUNDLE_KEY("image_width"));
    height = info->GetInt(BUNDLE_KEY("image_height"));
    return true;
}

// The single image's fields of one model copied onto another (image and
// graphic-image models name them alike).
template <class To, class From>
void CopyImageFields(To& to, const From& s) {
    to.image_hashcode = s.image_hashcode;
    to.image_data = s.image_data;
    to.image_data_len = s.image_data_len;
    to.image_width = s.image_width;
    to.image_height = s.image_height;
    to.anchor_x = s.anchor_x;
    to.anchor_y = s.anchor_y;
}

// Points of a contour cap: a mesh of more vertices than 16-bit indices
// reach is refused anyway, so reading stops there.
constexpr unsigned kMaxMeshPoints = 65535;

// The dot's rim angle of step k in single precision.
float RimAngle(int k) { return static_cast<float>(k) * 6.2831855f / 360.0f; }

}  // namespace

int OverlayTrunc(double v) {
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return static_cast<int>(v);
}

double WrapOverlayX(double x, double centerX) {
    if (x < -10018514.0 && centerX > 10018660.0) return x + 20037028.0 + 20037320.0;
    if (x > 10018660.0 && centerX < -10018514.0) return -20037028.0 - (20037320.0 - x);
    return x;
}

void BuildOverlayRect(CVRect& rect, _VDPoint3 p) {
    rect.SetRect(OverlayTrunc(std::min(static_cast<double>(rect.left), p.x)),
                 OverlayTrunc(std::max(static_cast<double>(rect.top), p.y)),
                 OverlayTrunc(std::max(static_cast<double>(rect.right), p.x)),
                 OverlayTrunc(std::min(static_cast<double>(rect.bottom), p.y)));
}

// --- Records -------------------------------------------------------------------

void CColor::InitFromBundle(CVBundle bundle, CMapStatus&) {
    red = bundle.GetFloat(BUNDLE_KEY("red"));
    green = bundle.GetFloat(BUNDLE_KEY("green"));
    blue = bundle.GetFloat(BUNDLE_KEY("blue"));
    alpha = bundle.GetFloat(BUNDLE_KEY("alpha"));
}

void CColor::Copy(CColor& other) {
    red = other.red;
    green = other.green;
    blue = other.blue;
    alpha = other.alpha;
}

void Stroke::InitFromBundle(CVBundle bundle, CMapStatus& status) {
    if (const CVBundle* c = bundle.GetBundle(BUNDLE_KEY("color"))) color.InitFromBundle(*c, status);
    width = bundle.GetInt(BUNDLE_KEY("width"));
}

void Stroke::Copy(Stroke& other) {
    color.Copy(other.color);
    width = other.width;
}

bool ReadOverlayStroke(const CVBundle& bundle, Stroke& stroke, CMapStatus& status) {
    const CVBundle* s = bundle.GetBundle(BUNDLE_KEY("stroke"));
    if (!s || !s->GetBundle(BUNDLE_KEY("color"))) return false;
    stroke.InitFromBundle(*s, status);
    return true;
}

// --- Holes ---------------------------------------------------------------------

void CHole::InitFromBundle(CVBundle& bundle, CMapStatus& status) {
    has_circle_hole = bundle.GetInt(BUNDLE_KEY("has_circle_hole"));
    if (has_circle_hole == 1) InitCircleHoleFromBundle(bundle, status);
    has_polygon_hole = bundle.GetInt(BUNDLE_KEY("has_polygon_hole"));
    if (has_polygon_hole == 1) InitPolygonHoleFromBundle(bundle, status);
}

namespace {

unsigned ContourTotal(const CVArray<unsigned, unsigned>& counts) {
    unsigned total = 0;
    for (int i = 0; i < counts.GetSize(); ++i) total += counts[i];
    return total;
}

}  // namespace

void CHole::InitCircleHoleFromBundle(CVBundle& bundle, CMapStatus& status) {
    const CVArray<double>* r = bundle.GetDoubleArray(BUNDLE_KEY("circle_hole_radius_array"));
    const CVArray<double>* x = bundle.GetDoubleArray(BUNDLE_KEY("circle_hole_x_array"));
    const CVArray<double>* y = bundle.GetDoubleArray(BUNDLE_KEY("circle_hole_y_array"));
    if (!r || !x || !y) return;
    const int n = std::min({r->GetSize(), x->GetSize(), y->GetSize()});
    for (int i = 0; i < n; ++i) {
        if (ContourTotal(contour_counts) + 360 > kMaxMeshPoints) break;
        const double cx = WrapOverlayX((*x)[i], status.centerX), cy = (*y)[i], radius = (*r)[i];
        if (!Finite(cx) || !Finite(cy) || !Finite(radius)) continue;
        auto* pts = static_cast<_VPointF3*>(CVMem::Allocate(360 * sizeof(_VPointF3), __FILE__, __LINE__));
        if (!pts) continue;
        const float ox = static_cast<float>(cx - origin.x), oy = static_cast<float>(cy - origin.y);
        for (int k = 0; k < 360; ++k) {
            const double a = k == 0 ? 0.0 : RimAngle(k);
            pts[k] = _VPointF3{static_cast<float>(std::cos(a) * radius) + ox,
                               static_cast<float>(std::sin(a) * radius) + oy, 0.f};
        }
        if (contour_points.Add(pts) < 0 || contour_counts.Add(360) < 0) {
            CVMem::Deallocate(pts);
            if (contour_points.GetSize() > contour_counts.GetSize()) contour_points.SetSize(contour_counts.GetSize());
            break;
        }
    }
}

void CHole::InitPolygonHoleFromBundle(CVBundle& bundle, CMapStatus&) {
    const CVArray<double>* c = bundle.GetDoubleArray(BUNDLE_KEY("polygon_hole_count_array"));
    const CVArray<double>* x = bundle.GetDoubleArray(BUNDLE_KEY("polygon_hole_x_array"));
    const CVArray<double>* y = bundle.GetDoubleArray(BUNDLE_KEY("polygon_hole_y_array"));
    if (!c || !x || !y) return;
    const int points = std::min(x->GetSize(), y->GetSize());
    int j = 0;
    for (int h = 0; h < c->GetSize() && j < points; ++h) {
        // A hole takes at most the points left.
        const double want = (*c)[h];
        if (!(want >= 1.0)) continue;
        const int n = static_cast<int>(std::min(want, static_cast<double>(points - j)));
        if (ContourTotal(contour_counts) + static_cast<unsigned>(n) > kMaxMeshPoints) break;
        auto* pts = static_cast<_VPointF3*>(CVMem::Allocate(static_cast<size_t>(n) * sizeof(_VPointF3), __FILE__, __LINE__));
        if (!pts) {
            j += n;
            continue;
        }
        for (int k = 0; k < n; ++k, ++j) {
            const double px = (*x)[j] - origin.x, py = (*y)[j] - origin.y;
            pts[k] = Finite(px) && Finite(py) ? _VPointF3{static_cast<float>(px), static_cast<float>(py), 0.f}
                                              : _VPointF3{0.f, 0.f, 0.f};
        }
        if (contour_points.Add(pts) < 0 || contour_counts.Add(static_cast<unsigned>(n)) < 0) {
            CVMem::Deallocate(pts);
            if (contour_points.GetSize() > contour_counts.GetSize()) contour_points.SetSize(contour_counts.GetSize());
            break;
        }
    }
}

void CHole::Copy(CHole& other) {
    origin = other.origin;
    surface_points.Copy(other.surface_points);
    surface_indices.Copy(other.surface_indices);
}

void CHole::ReleaseHolePoint() {
    for (int i = 0; i < contour_points.GetSize(); ++i) CVMem::Deallocate(contour_points[i]);
    contour_points.RemoveAll();
    contour_counts.RemoveAll();
}

bool CHole::BuildSurface(const _VPointF3* outer, unsigned count) {
    surface_points.RemoveAll();
    surface_indices.RemoveAll();
    std::vector<const _VPointF3*> rings{outer};
    std::vector<unsigned> counts{count};
    for (int i = 0; i < contour_points.GetSize(); ++i) {
        rings.push_back(contour_points[i]);
        counts.push_back(contour_counts[i]);
    }
    bool ok = count + ContourTotal(contour_counts) <= kMaxMeshPoints;
    if (ok) {
        std::vector<_VPointF3> v;
        std::vector<unsigned short> idx;
        _tavmo_vi::vi_map::ZGLCreatePolySurfaceWithHole(v, idx, rings, counts,
                                                        _tavmo_vi::vi_map::kWindingExactlyOne);
        ok = !v.empty() && v.size() <= kMaxMeshPoints;
        if (ok) {
            for (const _VPointF3& p : v) surface_points.Add(const_cast<_VPointF3&>(p));
            for (unsigned short i : idx) surface_indices.Add(i);
        }
    }
    ReleaseHolePoint();
    if (!ok) CVLog::Log(_tavmo_vi::kLogWarn, "overlay: a shape with holes gave no surface (empty or past 65535 vertices)");
    return ok;
}

// --- Base and image models ------------------------------------------------------

char* CSDKLayerDataModelBase::CopyImageBuffer(const char* pixels, int width, int height, long long len) {
    if (!pixels || width < 1 || height < 1 || width > kMaxImageSide || height > kMaxImageSide || len < 0)
        return nullptr;
    const unsigned long long bytes = 4ull * static_cast<unsigned>(width) * static_cast<unsigned>(height);
    if (bytes > static_cast<unsigned long long>(len)) return nullptr;
    auto* out = static_cast<char*>(CVMem::Allocate(static_cast<size_t>(bytes), __FILE__, __LINE__));
    if (out) std::memcpy(out, pixels, static_cast<size_t>(bytes));
    return out;
}

void CSDKLayerDataModelBase::InitFromBundle(const CVBundle& b, CMapStatus&) {
    id = StringOf(b, BUNDLE_KEY("id"));
    location_x = b.GetDouble(BUNDLE_KEY("location_x"));
    location_y = b.GetDouble(BUNDLE_KEY("location_y"));
    // A location that is not a number is no place on the map.
    if (!Finite(location_x) || !Finite(location_y)) location_x = location_y = 0;
    type = b.GetInt(BUNDLE_KEY("type"));
    visibility = b.GetInt(BUNDLE_KEY("visibility"));
    z_index = b.GetInt(BUNDLE_KEY("z_index"));
    focus = b.GetInt(BUNDLE_KEY("focus"));
}

void CSDKLayerDataModelBase::InitFromRemoveBundle(const CVBundle& b) { id = StringOf(b, BUNDLE_KEY("id")); }

void CSDKLayerDataModelBase::Copy(CSDKLayerDataModelBase* s, CMapStatus&) {
    id = s->id;
    location_x = s->location_x;
    location_y = s->location_y;
    location_z = s->location_z;
    type = s->type;
    visibility = s->visibility;
    z_index = s->z_index;
    focus = s->focus;
    bound_rect = s->bound_rect;
}

void CSDKLayerDataModelImageBase::InitFromBundle(const CVBundle& b, CMapStatus& status) {
    CSDKLayerDataModelBase::InitFromBundle(b, status);
    ReadImageInfo(b, image_hashcode, image_data, image_data_len, image_width, image_height);
    if (const CVArray<CVBundle>* icons = b.GetBundleArray(BUNDLE_KEY("icons"))) {
        for (int i = 0; i < icons->GetSize(); ++i) {
            const int w = (*icons)[i].GetInt(BUNDLE_KEY("image_width")), h = (*icons)[i].GetInt(BUNDLE_KEY("image_height"));
            image_width = i == 0 ? w : std::max(image_width, w);
            image_height = i == 0 ? h : std::max(image_height, h);
        }
    }
    anchor_x = b.GetFloat(BUNDLE_KEY("anchor_x"));
    anchor_y = b.GetFloat(BUNDLE_KEY("anchor_y"));
}

void CSDKLayerDataModelImageBase::InitFromRemoveBundle(const CVBundle& b) {
    CSDKLayerDataModelBase::InitFromRemoveBundle(b);
}

void CSDKLayerDataModelImageBase::Copy(CSDKLayerDataModelBase* source, CMapStatus& status) {
    CSDKLayerDataModelBase::Copy(source, status);
    CopyImageFields(*this, *static_cast<CSDKLayerDataModelImageBase*>(source));
}

void CSDKLayerDataModelPopup::InitFromBundle(const CVBundle& b, CMapStatus& status) {
    CSDKLayerDataModelImageBase::InitFromBundle(b, status);
    y_offset = b.GetInt(BUNDLE_KEY("y_offset"));
    click_region_count = b.GetInt(BUNDLE_KEY("click_region_count"));
    left_click_width = b.GetInt(BUNDLE_KEY("left_click_width"));
    middle_click_width = b.GetInt(BUNDLE_KEY("middle_click_width"));
    right_click_width = OverlayTrunc(b.GetFloat(BUNDLE_KEY("right_click_width")));
    draw_with_view = b.GetInt(BUNDLE_KEY("draw_with_view"));
    perspective = b.GetInt(BUNDLE_KEY("perspective"));
    rotate = b.GetFloat(BUNDLE_KEY("rotate"));
}

void CSDKLayerDataModelPopup::Copy(CSDKLayerDataModelBase* source, CMapStatus& status) {
    CSDKLayerDataModelImageBase::Copy(source, status);
    auto* s = static_cast<CSDKLayerDataModelPopup*>(source);
    y_offset = s->y_offset;
    click_region_count = s->click_region_count;
    left_click_width = s->left_click_width;
    middle_click_width = s->middle_click_width;
    right_click_width = s->right_click_width;
    draw_with_view = s->draw_with_view;
    perspective = s->perspective;
    rotate = s->rotate;
}

void CSDKLayerDataModelMarker::InitFromBundle(const CVBundle& b, CMapStatus& status) {
    CSDKLayerDataModelImageBase::InitFromBundle(b, status);
    perspective = b.GetInt(BUNDLE_KEY("perspective"));
    isflat = b.GetInt(BUNDLE_KEY("isflat"));
    alpha = b.GetFloat(BUNDLE_KEY("alpha"));
    istop = b.GetInt(BUNDLE_KEY("istop"));
    x_offset = b.GetInt(BUNDLE_KEY("x_offset"));
    y_offset = b.GetInt(BUNDLE_KEY("y_offset"));
    rotate = b.GetFloat(BUNDLE_KEY("rotate"));
    period = b.GetInt(BUNDLE_KEY("period"));
    scaleX = b.GetFloat(BUNDLE_KEY("scaleX"));
    scaleY = b.GetFloat(BUNDLE_KEY("scaleY"));
    isfixed = b.GetInt(BUNDLE_KEY("isfixed"));
    fix_x = b.GetInt(BUNDLE_KEY("fix_x"));
    fix_y = b.GetInt(BUNDLE_KEY("fix_y"));
    isClickable = b.GetInt(BUNDLE_KEY("isClickable"));
    frame_count = 1;
    icon_index = 0;
    if (const CVArray<CVBundle>* list = b.GetBundleArray(BUNDLE_KEY("icons"))) {
        for (int i = 0; i < list->GetSize(); ++i) {
            const CVBundle& e = (*list)[i];
            CVBundle icon;
            icon.SetInt(BUNDLE_KEY("image_width"), e.GetInt(BUNDLE_KEY("image_width")));
            icon.SetInt(BUNDLE_KEY("image_height"), e.GetInt(BUNDLE_KEY("image_height")));
            icon.SetString(BUNDLE_KEY("image_hashcode"), StringOf(e, BUNDLE_KEY("image_hashcode")));
            icon.SetHandle(BUNDLE_KEY("image_data"), e.GetHandle(BUNDLE_KEY("image_data")));
            if (e.ContainsKey(BUNDLE_KEY("image_data_len"))) icon.SetLong(BUNDLE_KEY("image_data_len"), e.GetLong(BUNDLE_KEY("image_data_len")));
            if (icons.Add(icon) < 0) break;
        }
    }
    animatetype = b.GetInt(BUNDLE_KEY("animatetype"));
}

void CSDKLayerDataModelMarker::Copy(CSDKLayerDataModelBase* source, CMapStatus& status) {
    CSDKLayerDataModelImageBase::Copy(source, status);
    auto* s = static_cast<CSDKLayerDataModelMarker*>(source);
    perspective = s->perspective;
    isflat = s->isflat;
    alpha = s->alpha;
    istop = s->istop;
    x_offset = s->x_offset;
    y_offset = s->y_offset;
    rotate = s->rotate;
    period = s->period;
    frame_count = s->frame_count;
    icon_index = s->icon_index;
    animatetype = s->animatetype;
    icons.Copy(s->icons);
    scaleX = s->scaleX;
    scaleY = s->scaleY;
    fix_x = s->fix_x;
    fix_y = s->fix_y;
    isfixed = s->isfixed;
    isClickable = s->isClickable;
}

void CSDKLayerDataModelGround::InitFromBundle(const CVBundle& b, CMapStatus& status) {
    CSDKLayerDataModelImageBase::InitFromBundle(b, status);
    x_distance = b.GetDouble(BUNDLE_KEY("x_distance"));
    y_distance = b.GetDouble(BUNDLE_KEY("y_distance"));
    transparency = b.GetFloat(BUNDLE_KEY("transparency"));
}

void CSDKLayerDataModelGround::Copy(CSDKLayerDataModelBase* source, CMapStatus& status) {
    CSDKLayerDataModelImageBase::Copy(source, status);
    auto* s = static_cast<CSDKLayerDataModelGround*>(source);
    x_distance = s->x_distance;
    y_distance = s->y_distance;
    transparency = s->transparency;
}

void CSDKLayerDataModelText::InitFromBundle(const CVBundle& b, CMapStatus& status) {
    CSDKLayerDataModelBase::InitFromBundle(b, status);
    font_color = b.GetInt(BUNDLE_KEY("font_color"));
    bg_color = b.GetInt(BUNDLE_KEY("bg_color"));
    font_size = b.GetInt(BUNDLE_KEY("font_size"));
    type_face = b.GetInt(BUNDLE_KEY("type_face"));
    text = StringOf(b, BUNDLE_KEY("text"));
    align_x = b.GetFloat(BUNDLE_KEY("align_x"));
    align_y = b.GetFloat(BUNDLE_KEY("align_y"));
    rotate = b.GetFloat(BUNDLE_KEY("rotate"));
    update = b.GetInt(BUNDLE_KEY("update"));
}

void CSDKLayerDataModelText::Copy(CSDKLayerDataModelBase* source, CMapStatus& status) {
    CSDKLayerDataModelBase::Copy(source, status);
    auto* s = static_cast<CSDKLayerDataModelText*>(source);
    font_color = s->font_color;
    bg_color = s->bg_color;
    font_size = s->font_size;
    type_face = s->type_face;
    text = s->text;
    align_x = s->align_x;
    align_y = s->align_y;
    rotate = s->rotate;
    update = s->update;
}

// --- Geometric models -----------------------------------------------------------

void CSDKLayerDataModelGraphicBase::InitFromBundle(const CVBundle& b, CMapStatus& status) {
    CSDKLayerDataModelBase::InitFromBundle(b, status);
    if (const CVBundle* c = b.GetBundle(BUNDLE_KEY("color"))) color.InitFromBundle(*c, status);
}

void CSDKLayerDataModelGraphicBase::Copy(CSDKLayerDataModelBase* source, CMapStatus& status) {
    CSDKLayerDataModelBase::Copy(source, status);
    color.Copy(static_cast<CSDKLayerDataModelGraphicBase*>(source)->color);
}

CSDKLayerDataModelGraphicImageBase::~CSDKLayerDataModelGraphicImageBase() {
    CVMem::Deallocate(texture_widths);
    CVMem::Deallocate(texture_heights);
}

void CSDKLayerDataModelGraphicImageBase::InitFromBundle(const CVBundle& b, CMapStatus& status) {
    CSDKLayerDataModelBase::InitFromBundle(b, status);
    if (const CVBundle* c = b.GetBundle(BUNDLE_KEY("color"))) color.InitFromBundle(*c, status);
    if (ReadImageInfo(b, image_hashcode, image_data, image_data_len, image_width, image_height)) {
        anchor_x = b.GetFloat(BUNDLE_KEY("anchor_x"));
        anchor_y = b.GetFloat(BUNDLE_KEY("anchor_y"));
    }
    // A bundle holds no more textures than keys.
    const int n = std::min(b.GetInt(BUNDLE_KEY("total")), b.GetSize());
    if (n > 0) {
        if (AllocTextureSizes(n, nullptr, nullptr)) {
            for (int k = 0; k < n; ++k) {
                CVString key;
                key.Format("texture_%d", k);
                const CVBundle* t = b.GetBundle(key);
                texture_hashcodes.Add(t ? StringOf(*t, BUNDLE_KEY("image_hashcode")) : CVString());
                texture_datas.Add(t ? t->GetHandle(BUNDLE_KEY("image_data")) : nullptr);
                texture_data_lens.Add(t ? HandleLength(*t, BUNDLE_KEY("image_data_len")) : -1);
                if (t) {
                    texture_widths[k] = t->GetInt(BUNDLE_KEY("image_width"));
                    texture_heights[k] = t->GetInt(BUNDLE_KEY("image_height"));
                }
            }
        }
        anchor_x = b.GetFloat(BUNDLE_KEY("anchor_x"));
        anchor_y = b.GetFloat(BUNDLE_KEY("anchor_y"));
    }
}

void CSDKLayerDataModelGraphicImageBase::InitFromRemoveBundle(const CVBundle& b) {
    CSDKLayerDataModelBase::InitFromRemoveBundle(b);
}

void CSDKLayerDataModelGraphicImageBase::Copy(CSDKLayerDataModelBase* source, CMapStatus& status) {
    CSDKLayerDataModelBase::Copy(source, status);
    auto* s = static_cast<CSDKLayerDataModelGraphicImageBase*>(source);
    color.Copy(s->color);
    CopyImageFields(*this, *s);
    texture_hashcodes.Copy(s->texture_hashcodes);
    if (s->texture_widths && s->texture_heights)
        AllocTextureSizes(s->texture_count, s->texture_widths, s->texture_heights);
}

bool CSDKLayerDataModelGraphicImageBase::AllocTextureSizes(int n, const int* widths, const int* heights) {
    if (n <= 0) return false;
    const size_t bytes = sizeof(int) * static_cast<size_t>(n);
    texture_widths = static_cast<int*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
    texture_heights = static_cast<int*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
    if (!texture_widths || !texture_heights) {
        CVMem::Deallocate(texture_widths);
        CVMem::Deallocate(texture_heights);
        texture_widths = texture_heights = nullptr;
        return false;
    }
    widths ? std::memcpy(texture_widths, widths, bytes) : std::memset(texture_widths, 0, bytes);
    heights ? std::memcpy(texture_heights, heights, bytes) : std::memset(texture_heights, 0, bytes);
    texture_count = n;
    return true;
}

void CSDKLayerDataModelDot::InitFromBundle(const CVBundle& b, CMapStatus& status) {
    CSDKLayerDataModelGraphicImageBase::InitFromBundle(b, status);
    radius = b.GetInt(BUNDLE_KEY("radius"));
    for (int k = 0; k <= 360; ++k) {
        const double a = k == 0 ? 0.0 : RimAngle(k);
        _VPointF3 rim{static_cast<float>(std::cos(a) * radius), static_cast<float>(std::sin(a) * radius), 0.f};
        _VPointF3 centre{0.f, 0.f, 0.f};
        fill_points.Add(rim);
        fill_points.Add(centre);
        outline_points.Add(rim);
    }
    const double r = radius;
    bound_rect.SetRect(OverlayTrunc(location_x - r), OverlayTrunc(location_y + r), OverlayTrunc(location_x + r),
                       OverlayTrunc(location_y - r));
}

void CSDKLayerDataModelDot::Copy(CSDKLayerDataModelBase* source, CMapStatus& status) {
    CSDKLayerDataModelGraphicImageBase::Copy(source, status);
    auto* s = static_cast<CSDKLayerDataModelDot*>(source);
    radius = s->radius;
    fill_points.Copy(s->fill_points);
    outline_points.Copy(s->outline_points);
}

void CSDKLayerDataModelCircle::InitFromBundle(const CVBundle& b, CMapStatus& status) {
    CSDKLayerDataModelDot::InitFromBundle(b, status);
    width = b.GetInt(BUNDLE_KEY("width"));
    has_dotted_stroke = b.GetInt(BUNDLE_KEY("has_dotted_stroke"));
    if (has_dotted_stroke == 1) {
        dotted_stroke_location_x = b.GetDouble(BUNDLE_KEY("dotted_stroke_location_x"));
        dotted_stroke_location_y = b.GetDouble(BUNDLE_KEY("dotted_stroke_location_y"));
    }
    has_stroke = b.GetInt(BUNDLE_KEY("has_stroke"));
    if (has_stroke == 1 && !ReadOverlayStroke(b, stroke, status)) has_stroke = 0;
    has_holes = b.GetInt(BUNDLE_KEY("has_holes"));
    CVBundle holeBundle;
    if (has_holes == 1 && b.GetBundle(BUNDLE_KEY("holes"))) {
        holeBundle = *b.GetBundle(BUNDLE_KEY("holes"));
        holes.origin = _VDPoint3{location_x, location_y, location_z};
        holes.InitFromBundle(holeBundle, status);
        // A refused mesh leaves the plain disc.
        if (!holes.BuildSurface(outline_points.GetData(), static_cast<unsigned>(outline_points.GetSize())))
            has_holes = 0;
    }
}

void CSDKLayerDataModelCircle::Copy(CSDKLayerDataModelBase* source, CMapStatus& status) {
    CSDKLayerDataModelDot::Copy(source, status);
    auto* s = static_cast<CSDKLayerDataModelCircle*>(source);
    width = s->width;
    has_dotted_stroke = s->has_dotted_stroke;
    dotted_stroke_location_x = s->dotted_stroke_location_x;
    dotted_stroke_location_y = s->dotted_stroke_location_y;
    dotted_stroke_location_z = s->dotted_stroke_location_z;
    has_stroke = s->has_stroke;
    if (has_stroke == 1) stroke.Copy(s->stroke);
    has_holes = s->has_holes;
    if (has_holes != 0) holes.Copy(s->holes);
}

// --- Arc -----------------------------------------------------------------------

void CSDKLayerDataModelArc::InitFromBundle(const CVBundle& b, CMapStatus& status) {
    CSDKLayerDataModelGraphicImageBase::InitFromBundle(b, status);
    const CVArray<double>* xs = b.GetDoubleArray(BUNDLE_KEY("x_array"));
    const CVArray<double>* ys = b.GetDoubleArray(BUNDLE_KEY("y_array"));
    const int n = xs && ys ? std::min(xs->GetSize(), ys->GetSize()) : 0;
    for (int i = 0; i < n; ++i) {
        const float x = static_cast<float>(WrapOverlayX(static_cast<float>((*xs)[i]), status.centerX));
        const float y = static_cast<float>((*ys)[i]);
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        _VPointF3 p{x, y, 0.f};
        key_points.Add(p);
    }
    width = b.GetInt(BUNDLE_KEY("width"));
    has_dotted_stroke = b.GetInt(BUNDLE_KEY("has_dotted_stroke"));
    if (has_dotted_stroke == 1) {
        dotted_stroke_location_x = b.GetDouble(BUNDLE_KEY("dotted_stroke_location_x"));
        dotted_stroke_location_y = b.GetDouble(BUNDLE_KEY("dotted_stroke_location_y"));
    }
    if (key_points.GetSize() < 3) return;
    _VPointF3 &p0 = key_points[0], &p1 = key_points[1], &p2 = key_points[2];
    const double cross = (static_cast<double>(p1.x) - p0.x) * (static_cast<double>(p2.y) - p0.y) -
                         (static_cast<double>(p1.y) - p0.y) * (static_cast<double>(p2.x) - p0.x);
    if (cross == 0.0) {
        // Collinear or coincident: a straight stroke through the key points.
        center = p0;
        for (int i = 0; i < key_points.GetSize(); ++i) {
            _VPointF3 d{key_points[i].x - center.x, key_points[i].y - center.y, 0.f};
            draw_points.Add(d);
        }
    } else {
        center = calculateArcCenter(key_points);
        const float r = calculateArcRadius(p0, center);
        float a0 = calculateAngle(p0, center), a1 = calculateAngle(p1, center), a2 = calculateAngle(p2, center);
        float start = 0, end = 0;
        calculateStartAndEndAngel(start, end, a0, a1, a2);
        calculateDrawPoint(start, end, r);
    }
    CVRect rect(OverlayTrunc(p0.x), OverlayTrunc(p0.y), OverlayTrunc(p0.x), OverlayTrunc(p0.y));
    for (int i = 0; i < key_points.GetSize(); ++i) BuildOverlayRect(rect, _VDPoint3{key_points[i].x, key_points[i].y, 0});
    bound_rect = rect;
}

_VPointF3 CSDKLayerDataModelArc::calculateArcCenter(CVArray<_VPointF3, _VPointF3&>& pts) {
    _VPointF3 c{0.f, 0.f, 0.f};
    if (pts.GetSize() < 3) return c;
    const _VPointF3 &p0 = pts[0], &p1 = pts[1], &p2 = pts[2];
    const float m01x = (p0.x + p1.x) / 2, m01y = (p0.y + p1.y) / 2;
    const float m12x = (p1.x + p2.x) / 2, m12y = (p1.y + p2.y) / 2;
    const float dy01 = p1.y - p0.y, dy12 = p2.y - p1.y;
    if (dy01 == 0.f) {
        if (dy12 == 0.f) return c;
        const float k12 = -(p2.x - p1.x) / dy12;
        c.x = m01x;
        c.y = (m01x - m12x) * k12 + m12y;
        return c;
    }
    const float k01 = -(p1.x - p0.x) / dy01;
    if (dy12 == 0.f) {
        c.x = m12x;
        c.y = (m12x - m01x) * k01 + m01y;
        return c;
    }
    const float k12 = -(p2.x - p1.x) / dy12;
    if (k01 == k12) return c;
    c.x = (m12y - m01y + m01x * k01 - m12x * k12) / (k01 - k12);
    c.y = (c.x - m01x) * k01 + m01y;
    return c;
}

float CSDKLayerDataModelArc::calculateArcRadius(_VPointF3& p, _VPointF3& c) {
    const float dx = p.x - c.x, dy = p.y - c.y;
    return std::sqrt(dx * dx + dy * dy);
}

float CSDKLayerDataModelArc::calculateAngle(_VPointF3& p, _VPointF3& c) {
    constexpr float kPi = 3.1415927f, kTwoPi = 6.2831855f;
    float dx = p.x - c.x, dy = p.y - c.y;
    if (dx == 0.f && dy == 0.f) return 0.7853982f;
    if (dx == 0.f) {
        const float a = std::atan(dy / 1e-5f);
        return dy > 0.f ? a : a + kTwoPi;
    }
    if (dy == 0.f) dy = 1e-5f;
    const float a = std::atan(dy / dx);
    if (dx < 0.f) return a + kPi;
    return dy > 0.f ? a : a + kTwoPi;
}

void CSDKLayerDataModelArc::calculateStartAndEndAngel(float& start, float& end, float& a0, float& a1, float& a2) {
    constexpr float kTwoPi = 6.2831855f;
    start = end = a0;
    clockwise = 0;
    if (a0 < a1 && a1 < a2) {
        start = a0, end = a2;
    } else if (a0 < a2 && a2 < a1) {
        start = a2, end = a0 + kTwoPi, clockwise = 1;
    } else if (a2 < a0 && a0 < a1) {
        start = a0, end = a2 + kTwoPi;
    } else if (a1 < a0 && a0 < a2) {
        start = a2, end = a0 + kTwoPi, clockwise = 1;
    } else if (a1 < a2 && a2 < a0) {
        start = a0, end = a2 + kTwoPi;
    } else if (a2 < a1 && a1 < a0) {
        start = a2, end = a0, clockwise = 1;
    }
}

void CSDKLayerDataModelArc::calculateDrawPoint(float& start, float& end, float radius) {
    const float sweep = (end - start) / 6.2831855f * 360.0f;
    const int n = std::isfinite(sweep) ? static_cast<int>(sweep) : 0;
    if (n != 0) {
        segment_count = n;
        for (int k = 0; k <= n; ++k) {
            const float a = start + (static_cast<float>(k) / static_cast<float>(n)) * (end - start);
            _VPointF3 p{static_cast<float>(std::cos(static_cast<double>(a)) * radius),
                        static_cast<float>(std::sin(static_cast<double>(a)) * radius), 0.f};
            draw_points.Add(p);
        }
        return;
    }
    if (key_points.GetSize() > 1) {
        for (int i = 0; i < key_points.GetSize(); ++i) {
            _VPointF3 d{key_points[i].x - center.x, key_points[i].y - center.y, 0.f};
            draw_points.Add(d);
        }
    }
}

void CSDKLayerDataModelArc::Copy(CSDKLayerDataModelBase* source, CMapStatus& status) {
    CSDKLayerDataModelGraphicImageBase::Copy(source, status);
    auto* s = static_cast<CSDKLayerDataModelArc*>(source);
    key_points.Copy(s->key_points);
    width = s->width;
    draw_points.Copy(s->draw_points);
    center = s->center;
    segment_count = s->segment_count;
    clockwise = s->clockwise;
    has_dotted_stroke = s->has_dotted_stroke;
    dotted_stroke_location_x = s->dotted_stroke_location_x;
    dotted_stroke_location_y = s->dotted_stroke_location_y;
    dotted_stroke_location_z = s->dotted_stroke_location_z;
}

}  // namespace _tavmo_framework
