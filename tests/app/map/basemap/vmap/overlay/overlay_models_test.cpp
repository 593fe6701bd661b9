#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/map/basemap/vmap/MapStatus.h"
#include "app/map/basemap/vmap/overlay/OverlayPolyline.h"
#include "app/map/basemap/vmap/overlay/SDKLayer.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

const CVString S(const char* s) { return CVString(s); }

CVArray<double> Doubles(std::initializer_list<double> v) {
    CVArray<double> a;
    for (double d : v) a.Add(d);
    return a;
}

struct ModelDeleter {
    void operator()(CSDKLayerDataModelBase* m) const { _tavmo_vi::VDelete(m); }
};
using Model = std::unique_ptr<CSDKLayerDataModelBase, ModelDeleter>;

// A model of the bundle's type read from it with the map centre at cx.
template <class T>
T* Read(Model& holder, const CVBundle& b, double cx = 0) {
    CMapStatus status;
    status.centerX = cx;
    holder.reset(CSDKLayer::GenerateItemInstance(static_cast<EOverlayType>(b.GetInt(S("type")))));
    if (!holder) return nullptr;
    holder->InitFromBundle(b, status);
    return dynamic_cast<T*>(holder.get());
}

CVBundle Item(int type, double x = 0, double y = 0) {
    CVBundle b;
    b.SetInt(S("type"), type);
    b.SetString(S("id"), S("item"));
    b.SetDouble(S("location_x"), x);
    b.SetDouble(S("location_y"), y);
    return b;
}

CVBundle Colour(float r, float g, float b, float a) {
    CVBundle c;
    c.SetFloat(S("red"), r);
    c.SetFloat(S("green"), g);
    c.SetFloat(S("blue"), b);
    c.SetFloat(S("alpha"), a);
    return c;
}

TEST(OverlayModels, PolylinePointsAndSegmentValuesFollowTheKeptPoints) {
    CVBundle b = Item(kOverlayPolyline);
    b.SetDoubleArray(S("x_array"), Doubles({1, 5, 5, 9}));
    b.SetDoubleArray(S("y_array"), Doubles({1, 5, 5, 9}));
    b.SetDoubleArray(S("traffic_array"), Doubles({1, 2, 3}));
    Model m;
    auto* line = Read<CSDKLayerDataModelPolyline>(m, b);
    ASSERT_NE(line, nullptr);
    ASSERT_EQ(line->geo_points.GetSize(), 3);
    EXPECT_EQ(line->geo_points[2].x, 9.0);
    ASSERT_EQ(line->traffic_array.GetSize(), 2);
    EXPECT_EQ(line->traffic_array[0], 1.f);
    EXPECT_EQ(line->traffic_array[1], 3.f);

    // A first point at (0, 0) is kept; a short "traffic_array" is padded with
    // its last value; "x_array" longer than "y_array" is read to the shorter.
    CVBundle o = Item(kOverlayPolyline, 1, 2);
    o.SetDoubleArray(S("x_array"), Doubles({0, 4, 8, 12, 16, 99, 99}));
    o.SetDoubleArray(S("y_array"), Doubles({0, 0, 0, 0, 0}));
    o.SetDoubleArray(S("traffic_array"), Doubles({4}));
    Model m2;
    auto* origin = Read<CSDKLayerDataModelPolyline>(m2, o);
    ASSERT_EQ(origin->geo_points.GetSize(), 5);
    EXPECT_EQ(origin->geo_points[0].x, 0.0);
    EXPECT_EQ(origin->points[0].x, -1.f);  // relative to the location
    EXPECT_EQ(origin->points[0].y, -2.f);
    EXPECT_EQ(origin->traffic_array.GetSize(), 4);
    EXPECT_EQ(origin->traffic_array[3], 4.f);
    EXPECT_EQ(origin->bound_rect.left, 0);
    EXPECT_EQ(origin->bound_rect.right, 16);
    EXPECT_EQ(origin->bound_rect.top, 2);
    EXPECT_EQ(origin->bound_rect.bottom, 0);

    // Signed ARGB colours: 0xFF0000FF is blue at full alpha.
    CVBundle c = Item(kOverlayPolyline);
    c.SetDoubleArray(S("x_array"), Doubles({1, 2}));
    c.SetDoubleArray(S("y_array"), Doubles({1, 2}));
    c.SetDoubleArray(S("color_array"), Doubles({-16776961.0}));
    Model m3;
    auto* coloured = Read<CSDKLayerDataModelPolyline>(m3, c);
    ASSERT_EQ(coloured->run_colors.GetSize(), 1);
    EXPECT_EQ(coloured->run_colors[0].red, 0.f);
    EXPECT_EQ(coloured->run_colors[0].green, 0.f);
    EXPECT_EQ(coloured->run_colors[0].blue, 1.f);
    EXPECT_EQ(coloured->run_colors[0].alpha, 1.f);
}

TEST(OverlayModels, ImageItemsReadTheirOwnKeys) {
    CVBundle b = Item(kOverlayMarker);
    CVArray<CVBundle> icons;
    for (int wh : {2040, 3010}) {
        CVBundle icon;
        icon.SetInt(S("image_width"), wh / 100);
        icon.SetInt(S("image_height"), wh % 100);
        icon.SetString(S("image_hashcode"), S("icon"));
        icons.Add(icon);
    }
    b.SetBundleArray(S("icons"), icons);
    b.SetInt(S("istop"), 1);
    Model m;
    auto* marker = Read<CSDKLayerDataModelMarker>(m, b);
    ASSERT_NE(marker, nullptr);
    EXPECT_EQ(marker->image_width, 30);
    EXPECT_EQ(marker->image_height, 40);
    EXPECT_EQ(marker->icons.GetSize(), 2);
    EXPECT_EQ(marker->frame_count, 1);
    EXPECT_EQ(marker->istop, 1);

    for (const auto& c : std::vector<std::pair<float, int>>{{-3.7f, -3}, {12.9f, 12}, {NAN, 0}}) {
        CVBundle p = Item(kOverlayPopup);
        p.SetFloat(S("right_click_width"), c.first);
        Model mp;
        EXPECT_EQ(Read<CSDKLayerDataModelPopup>(mp, p)->right_click_width, c.second) << c.first;
    }

    // The copy is deep: changing the master leaves it.
    CMapStatus status;
    Model copy(CSDKLayer::GenerateItemInstance(kOverlayMarker));
    copy->Copy(marker, status);
    marker->icons.RemoveAll();
    marker->id = S("changed");
    auto* c = static_cast<CSDKLayerDataModelMarker*>(copy.get());
    EXPECT_EQ(c->icons.GetSize(), 2);
    EXPECT_EQ(c->id.Compare(S("item")), 0);
}

TEST(OverlayModels, DotsAndCirclesBuildTheirRimOnce) {
    CVBundle b = Item(kOverlayDot, 1000.7, 2000.2);
    b.SetInt(S("radius"), 100);
    Model m;
    auto* dot = Read<CSDKLayerDataModelDot>(m, b);
    ASSERT_NE(dot, nullptr);
    EXPECT_EQ(dot->bound_rect.left, 900);
    EXPECT_EQ(dot->bound_rect.top, 2100);
    EXPECT_EQ(dot->bound_rect.right, 1100);
    EXPECT_EQ(dot->bound_rect.bottom, 1900);
    EXPECT_EQ(dot->fill_points.GetSize(), 722);
    ASSERT_EQ(dot->outline_points.GetSize(), 361);
    EXPECT_NEAR(dot->outline_points[360].x, dot->outline_points[0].x, 1e-3);
    EXPECT_NEAR(dot->outline_points[360].y, dot->outline_points[0].y, 1e-3);

    // A circle hole across the meridian lands a world width east.
    CVBundle c = Item(kOverlayCircle);
    c.SetInt(S("radius"), 100);
    c.SetInt(S("has_holes"), 1);
    CVBundle holes;
    holes.SetInt(S("has_circle_hole"), 1);
    holes.SetDoubleArray(S("circle_hole_radius_array"), Doubles({40}));
    holes.SetDoubleArray(S("circle_hole_x_array"), Doubles({-15000000}));
    holes.SetDoubleArray(S("circle_hole_y_array"), Doubles({0}));
    c.SetBundle(S("holes"), holes);
    Model mc;
    auto* circle = Read<CSDKLayerDataModelCircle>(mc, c, 15000000);
    ASSERT_NE(circle, nullptr);
    float maxX = -1e30f;
    for (int i = 0; i < circle->holes.surface_points.GetSize(); ++i)
        maxX = std::fmax(maxX, circle->holes.surface_points[i].x);
    EXPECT_NEAR(maxX, 25074348.0 + 40, 4.0);
    EXPECT_EQ(circle->holes.contour_points.GetSize(), 0);  // contours freed after the surface

    // "has_stroke" without a usable "stroke" is no stroke.
    CVBundle s = Item(kOverlayCircle);
    s.SetInt(S("has_stroke"), 1);
    CVBundle noColour;
    noColour.SetInt(S("width"), 3);
    s.SetBundle(S("stroke"), noColour);
    Model ms;
    EXPECT_EQ(Read<CSDKLayerDataModelCircle>(ms, s)->has_stroke, 0);
}

// Whether the surface's triangles cover (x, y).
bool Covers(const CVArray<_VPointF3, _VPointF3&>& pts, const CVArray<unsigned short, unsigned short>& idx,
            float x, float y) {
    for (int t = 0; t + 2 < idx.GetSize(); t += 3) {
        const _VPointF3 &a = pts[idx[t]], &b = pts[idx[t + 1]], &c = pts[idx[t + 2]];
        auto side = [&](const _VPointF3& p, const _VPointF3& q) {
            return (q.x - p.x) * (y - p.y) - (q.y - p.y) * (x - p.x);
        };
        const float d1 = side(a, b), d2 = side(b, c), d3 = side(c, a);
        const bool neg = d1 < 0 || d2 < 0 || d3 < 0, pos = d1 > 0 || d2 > 0 || d3 > 0;
        if (!(neg && pos)) return true;
    }
    return false;
}

double Area(const CVArray<_VPointF3, _VPointF3&>& pts, const CVArray<unsigned short, unsigned short>& idx) {
    double area = 0;
    for (int t = 0; t + 2 < idx.GetSize(); t += 3) {
        const _VPointF3 &a = pts[idx[t]], &b = pts[idx[t + 1]], &c = pts[idx[t + 2]];
        area += std::fabs((b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x)) / 2.0;
    }
    return area;
}

TEST(OverlayModels, HolesAreCutOutOfTheSurface) {
    CVBundle c = Item(kOverlayCircle, 500, 500);
    c.SetInt(S("radius"), 100);
    c.SetInt(S("has_holes"), 1);
    CVBundle holes;
    holes.SetInt(S("has_circle_hole"), 1);
    holes.SetDoubleArray(S("circle_hole_radius_array"), Doubles({40}));
    holes.SetDoubleArray(S("circle_hole_x_array"), Doubles({500}));
    holes.SetDoubleArray(S("circle_hole_y_array"), Doubles({500}));
    c.SetBundle(S("holes"), holes);
    Model m;
    auto* circle = Read<CSDKLayerDataModelCircle>(m, c);
    const CHole& h = circle->holes;
    EXPECT_TRUE(Covers(h.surface_points, h.surface_indices, 70, 0));
    EXPECT_FALSE(Covers(h.surface_points, h.surface_indices, 0, 0));
    const double want = M_PI * (100.0 * 100 - 40.0 * 40);
    EXPECT_NEAR(Area(h.surface_points, h.surface_indices), want, want * 0.005);

    // A square hole of either orientation in a square polygon stays open.
    for (bool clockwise : {false, true}) {
        CVBundle p = Item(kOverlayPolygon);
        p.SetDoubleArray(S("x_array"), Doubles({0, 100, 100, 0}));
        p.SetDoubleArray(S("y_array"), Doubles({0, 0, 100, 100}));
        p.SetInt(S("has_holes"), 1);
        CVBundle sq;
        sq.SetInt(S("has_polygon_hole"), 1);
        sq.SetDoubleArray(S("polygon_hole_count_array"), Doubles({4}));
        sq.SetDoubleArray(S("polygon_hole_x_array"),
                          clockwise ? Doubles({40, 40, 60, 60}) : Doubles({40, 60, 60, 40}));
        sq.SetDoubleArray(S("polygon_hole_y_array"),
                          clockwise ? Doubles({40, 60, 60, 40}) : Doubles({40, 40, 60, 60}));
        p.SetBundle(S("holes"), sq);
        Model mp;
        auto* poly = Read<CSDKLayerDataModelPolygon>(mp, p);
        EXPECT_FALSE(Covers(poly->holes.surface_points, poly->holes.surface_indices, 50, 50)) << clockwise;
        EXPECT_TRUE(Covers(poly->holes.surface_points, poly->holes.surface_indices, 20, 20)) << clockwise;
        EXPECT_NEAR(Area(poly->holes.surface_points, poly->holes.surface_indices), 10000 - 400, 1) << clockwise;
    }

    // A hole count far past the points given reads only the points there are.
    CVBundle big = Item(kOverlayPolygon);
    big.SetDoubleArray(S("x_array"), Doubles({0, 100, 100, 0}));
    big.SetDoubleArray(S("y_array"), Doubles({0, 0, 100, 100}));
    big.SetInt(S("has_holes"), 1);
    CVBundle many;
    many.SetInt(S("has_polygon_hole"), 1);
    many.SetDoubleArray(S("polygon_hole_count_array"), Doubles({1e9, 1e9}));
    many.SetDoubleArray(S("polygon_hole_x_array"), Doubles({40, 60, 60}));
    many.SetDoubleArray(S("polygon_hole_y_array"), Doubles({40, 40, 60}));
    big.SetBundle(S("holes"), many);
    const long before = CVMem::LiveBlocks();
    {
        Model mb;
        auto* poly = Read<CSDKLayerDataModelPolygon>(mb, big);
        ASSERT_NE(poly, nullptr);
        EXPECT_FALSE(Covers(poly->holes.surface_points, poly->holes.surface_indices, 53, 45));
    }
    EXPECT_EQ(CVMem::LiveBlocks(), before);
}

TEST(OverlayModels, PolygonStrokeAndDottedOutline) {
    auto polygon = [](int stroke, int dotted, bool colour) {
        CVBundle p = Item(kOverlayPolygon);
        p.SetDoubleArray(S("x_array"), Doubles({0, 10, 10}));
        p.SetDoubleArray(S("y_array"), Doubles({0, 0, 10}));
        p.SetInt(S("has_stroke"), stroke);
        p.SetInt(S("has_dotted_stroke"), dotted);
        p.SetDouble(S("dotted_stroke_location_x"), 5);
        CVBundle s;
        if (colour) s.SetBundle(S("color"), Colour(1, 0, 0, 1));
        s.SetInt(S("width"), 4);
        p.SetBundle(S("stroke"), s);
        return p;
    };
    Model a, b, c;
    auto* dotted = Read<CSDKLayerDataModelPolygon>(a, polygon(1, 1, true));
    EXPECT_EQ(dotted->points.GetSize(), 4);  // closed back to the location
    EXPECT_EQ(dotted->dotted_stroke_location_x, 5.0);
    EXPECT_EQ(dotted->stroke.width, 4);
    auto* plain = Read<CSDKLayerDataModelPolygon>(b, polygon(0, 1, true));
    EXPECT_EQ(plain->points.GetSize(), 3);
    EXPECT_EQ(plain->has_dotted_stroke, 0);
    EXPECT_EQ(plain->surface_indices.GetSize(), 3);
    auto* noColour = Read<CSDKLayerDataModelPolygon>(c, polygon(1, 1, false));
    EXPECT_EQ(noColour->has_stroke, 0);
    EXPECT_EQ(noColour->points.GetSize(), 3);
}

TEST(OverlayModels, TextureListsKeepTheirPlacesAcrossGaps) {
    CVBundle b = Item(kOverlayPolyline);
    b.SetDoubleArray(S("x_array"), Doubles({0, 10}));
    b.SetDoubleArray(S("y_array"), Doubles({0, 0}));
    b.SetInt(S("total"), 3);
    for (int k : {0, 2}) {
        CVBundle t;
        t.SetString(S(k == 0 ? "a" : "c"), S("x"));
        t.SetString(S("image_hashcode"), S(k == 0 ? "tex0" : "tex2"));
        t.SetInt(S("image_width"), 8 + k);
        t.SetInt(S("image_height"), 4);
        CVString key;
        key.Format("texture_%d", k);
        b.SetBundle(key, t);
    }
    Model m;
    auto* line = Read<CSDKLayerDataModelPolyline>(m, b);
    EXPECT_EQ(line->has_texture_list, 1);
    ASSERT_EQ(line->texture_hashcodes.GetSize(), 3);
    EXPECT_EQ(line->texture_hashcodes[2].Compare(S("tex2")), 0);
    EXPECT_TRUE(line->texture_hashcodes[1].IsEmpty());
    ASSERT_EQ(line->texture_count, 3);
    EXPECT_EQ(line->texture_widths[2], 10);
    EXPECT_EQ(line->texture_widths[1], 0);

    // A "total" far past what the bundle holds sizes nothing by it.
    CVBundle huge = Item(kOverlayPolyline);
    huge.SetInt(S("total"), 2000000000);
    Model mh;
    EXPECT_LE(Read<CSDKLayerDataModelPolyline>(mh, huge)->texture_count, huge.GetSize());
}

}  // namespace
