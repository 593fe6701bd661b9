// Bytes as an overlay item bundle (type, location, point arrays, segment
// values, texture list, holes), read by the model of its type and copied at
// three levels. Every kept index lies below its vertex count, kept points
// and drawn points are finite, the bounding box holds every kept point of a
// polyline, arrays that belong together never outgrow the shorter one, and
// deleting the models frees every block.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "app/map/basemap/vmap/MapStatus.h"
#include "app/map/basemap/vmap/overlay/OverlayPolyline.h"
#include "app/map/basemap/vmap/overlay/SDKLayer.h"
#include "support/fuzz_check.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

// Reads values off the input, zero once it is used up.
struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t Byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    double Double() {
        // Mostly plain map coordinates, sometimes any bit pattern.
        if (Byte() & 1) {
            double d = 0;
            for (size_t i = 0; i < sizeof d; ++i) reinterpret_cast<uint8_t*>(&d)[i] = Byte();
            return d;
        }
        return (static_cast<int>(Byte()) - 128) * 100.0 + Byte();
    }
    CVArray<double> Doubles(int max) {
        CVArray<double> a;
        const int count = Byte() % (max + 1);
        for (int i = 0; i < count; ++i) a.Add(Double());
        return a;
    }
};

const CVString K(const char* s) { return CVString(s); }

void CheckSurface(const CVArray<_VPointF3, _VPointF3&>& pts, const CVArray<unsigned short, unsigned short>& idx) {
    FUZZ_CHECK(idx.GetSize() % 3 == 0);
    for (int i = 0; i < idx.GetSize(); ++i) FUZZ_CHECK(idx[i] < pts.GetSize());
}

void Check(CSDKLayerDataModelBase* m) {
    if (auto* line = dynamic_cast<CSDKLayerDataModelPolyline*>(m)) {
        FUZZ_CHECK(line->points.GetSize() >= line->geo_points.GetSize());
        FUZZ_CHECK(line->traffic_array.GetSize() <= line->geo_points.GetSize());
        for (int i = 0; i < line->geo_points.GetSize(); ++i) {
            const _VDPoint3& p = line->geo_points[i];
            FUZZ_CHECK(std::isfinite(p.x) && std::isfinite(p.y));
            if (std::fabs(p.x) < 2e9 && std::fabs(p.y) < 2e9) {
                FUZZ_CHECK(line->bound_rect.left <= p.x + 1 && p.x - 1 <= line->bound_rect.right);
                FUZZ_CHECK(line->bound_rect.bottom <= p.y + 1 && p.y - 1 <= line->bound_rect.top);
            }
        }
        for (int i = 0; i < line->draw_points.GetSize(); ++i)
            FUZZ_CHECK(std::isfinite(line->draw_points[i].x) && std::isfinite(line->draw_points[i].y));
        FUZZ_CHECK(line->texture_count == line->texture_hashcodes.GetSize() || line->texture_count == 0);
    }
    if (auto* poly = dynamic_cast<CSDKLayerDataModelPolygon*>(m)) {
        CheckSurface(poly->surface_points, poly->surface_indices);
        CheckSurface(poly->holes.surface_points, poly->holes.surface_indices);
        FUZZ_CHECK(poly->holes.contour_points.GetSize() == 0);
    }
    if (auto* circle = dynamic_cast<CSDKLayerDataModelCircle*>(m)) {
        CheckSurface(circle->holes.surface_points, circle->holes.surface_indices);
        FUZZ_CHECK(circle->holes.contour_points.GetSize() == 0);
    }
    if (auto* arc = dynamic_cast<CSDKLayerDataModelArc*>(m)) {
        FUZZ_CHECK(arc->draw_points.GetSize() <= 362);
        for (int i = 0; i < arc->key_points.GetSize(); ++i)
            FUZZ_CHECK(std::isfinite(arc->key_points[i].x) && std::isfinite(arc->key_points[i].y));
    }
}

}  // namespace

namespace {

void ReadAndCopy(const uint8_t* data, size_t size) {
    {
        Reader r{data, size};
        CVBundle b;
        const int type = r.Byte() % 11;
        b.SetInt(K("type"), type);
        b.SetString(K("id"), K("fuzz"));
        b.SetDouble(K("location_x"), r.Double());
        b.SetDouble(K("location_y"), r.Double());
        b.SetInt(K("radius"), static_cast<int>(r.Byte()) * 4);
        b.SetDoubleArray(K("x_array"), r.Doubles(200));
        b.SetDoubleArray(K("y_array"), r.Doubles(200));
        const uint8_t flags = r.Byte();
        if (flags & 1) b.SetDoubleArray(K("traffic_array"), r.Doubles(40));
        if (flags & 2) b.SetDoubleArray(K("color_array"), r.Doubles(40));
        b.SetInt(K("isThined"), (flags >> 2) & 1);
        b.SetInt(K("has_holes"), (flags >> 3) & 1);
        b.SetInt(K("has_stroke"), (flags >> 4) & 1);
        b.SetInt(K("has_dotted_stroke"), (flags >> 5) & 1);
        b.SetInt(K("customlist"), (flags >> 6) & 1);
        b.SetInt(K("total"), r.Byte() % 5);
        CVBundle holes;
        holes.SetInt(K("has_circle_hole"), r.Byte() & 1);
        holes.SetInt(K("has_polygon_hole"), r.Byte() & 1);
        holes.SetDoubleArray(K("circle_hole_radius_array"), r.Doubles(4));
        holes.SetDoubleArray(K("circle_hole_x_array"), r.Doubles(4));
        holes.SetDoubleArray(K("circle_hole_y_array"), r.Doubles(4));
        holes.SetDoubleArray(K("polygon_hole_count_array"), r.Doubles(4));
        holes.SetDoubleArray(K("polygon_hole_x_array"), r.Doubles(60));
        holes.SetDoubleArray(K("polygon_hole_y_array"), r.Doubles(60));
        b.SetBundle(K("holes"), holes);
        CVBundle stroke, colour;
        colour.SetFloat(K("red"), 1.f);
        stroke.SetBundle(K("color"), colour);
        b.SetBundle(K("stroke"), stroke);

        CMapStatus status;
        status.centerX = r.Double();
        CSDKLayerDataModelBase* model = CSDKLayer::GenerateItemInstance(static_cast<EOverlayType>(type));
        if (model) {
            model->InitFromBundle(b, status);
            Check(model);
            for (float level : {5.f, 15.49f, 19.f}) {
                status.level = level;
                CSDKLayerDataModelBase* copy = CSDKLayer::GenerateItemInstance(static_cast<EOverlayType>(type));
                FUZZ_CHECK(copy != nullptr);
                copy->Copy(model, status);
                Check(copy);
                _tavmo_vi::VDelete(copy);
            }
            _tavmo_vi::VDelete(model);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    // Twice: the bundle keys a path reads are made at their first use and
    // kept, so the second pass must give back everything it takes.
    ReadAndCopy(data, size);
    const long before = CVMem::LiveBlocks();
    ReadAndCopy(data, size);
    FUZZ_CHECK(CVMem::LiveBlocks() == before);
    return 0;
}
