// Bytes as an overlay item bundle (type, location, point arrays, segment
// values, texture list, holes), read by the model of its type and copied at
// three levels. Every kept index lies below its vertex count, kept points
// and drawn points are finite, the bounding box holds every kept point of a
// polyline, arrays that belong together never outgrow the shorter one, and
// deleting the models frees every block. Then pixel blocks of random sizes
// with random "image_data_len", widths and heights go to a layer on markers,
// icons and texture lists: an image is kept only when its length covers it
// and the block holds that length (ASan sees any read past a block), and
// removing the items brings every count back to 0.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

// One pixel block of the input's size and what the bundle claims of it.
struct Block {
    std::vector<unsigned char> bytes;
    int w = 0, h = 0;
    long long len = -1;
    CVString hash;
    bool Covers() const {
        return w >= 1 && h >= 1 && w <= 4096 && h <= 4096 && len >= 0 &&
               4ll * w * h <= len && len <= static_cast<long long>(bytes.size());
    }
};

void SetBlock(CVBundle& b, const Block& k) {
    b.SetHandle(K("image_data"), const_cast<unsigned char*>(k.bytes.data()));
    if (k.len >= 0) b.SetLong(K("image_data_len"), k.len);
    b.SetInt(K("image_width"), k.w);
    b.SetInt(K("image_height"), k.h);
}

void AddImages(const uint8_t* data, size_t size) {
    Reader r{data, size};
    Block blocks[4];
    for (int i = 0; i < 4; ++i) {
        Block& k = blocks[i];
        k.bytes.assign(static_cast<size_t>(r.Byte()) * 4 + (r.Byte() & 3), 0x7F);
        k.w = static_cast<int>(r.Byte()) - 8;
        k.h = r.Byte() & 1 ? static_cast<int>(r.Byte()) * 40 : static_cast<int>(r.Byte() % 16);
        const uint8_t mode = r.Byte() % 4;
        // No length, the block's own, one short of the size, or any value.
        k.len = mode == 0 ? -1
                : mode == 1 ? static_cast<long long>(k.bytes.size())
                : mode == 2 ? 4ll * k.w * k.h - 1
                            : static_cast<long long>(r.Byte()) << (r.Byte() % 40);
        if (k.len > static_cast<long long>(k.bytes.size())) k.len = static_cast<long long>(k.bytes.size());
        k.hash.Format("h%d", r.Byte() % 3);
    }
    CSDKLayer* layer = _tavmo_vi::VNew<CSDKLayer>(1, __FILE__, __LINE__);
    FUZZ_CHECK(layer != nullptr);
    layer->AddRef();
    CMapStatus status;
    const int kinds = 1 + r.Byte() % 6;
    for (int i = 0; i < kinds; ++i) {
        const Block& k = blocks[i % 4];
        CVBundle b;
        CVString id;
        id.Format("i%d", i);
        b.SetString(K("id"), id);
        const int kind = r.Byte() % 3;
        if (kind == 0) {  // a marker's single image
            b.SetInt(K("type"), kOverlayMarker);
            CVBundle info;
            SetBlock(info, k);
            b.SetBundle(K("image_info"), info);
            b.SetString(K("image_hashcode"), k.hash);
        } else if (kind == 1) {  // icons
            b.SetInt(K("type"), kOverlayMarker);
            CVArray<CVBundle> icons;
            for (int j = 0; j < 3; ++j) {
                CVBundle e;
                SetBlock(e, blocks[(i + j) % 4]);
                e.SetString(K("image_hashcode"), blocks[(i + j) % 4].hash);
                icons.Add(e);
            }
            b.SetBundleArray(K("icons"), icons);
        } else {  // a texture list
            b.SetInt(K("type"), kOverlayPolyline);
            CVArray<double> xs, ys;
            xs.Add(0), xs.Add(10), ys.Add(0), ys.Add(5);
            b.SetDoubleArray(K("x_array"), xs);
            b.SetDoubleArray(K("y_array"), ys);
            b.SetInt(K("total"), 3);
            for (int j = 0; j < 3; ++j) {
                CVBundle t;
                SetBlock(t, blocks[(i + j) % 4]);
                t.SetString(K("image_hashcode"), blocks[(i + j) % 4].hash);
                CVString key;
                key.Format("texture_%d", j);
                b.SetBundle(key, t);
            }
        }
        layer->AddOneItem(b, status);
        if (r.Byte() & 1) layer->UpdateOneItem(b, status);
    }
    // A kept image came from a block that covers it.
    for (const Block& k : blocks) {
        bool anyCovers = false;
        for (const Block& o : blocks) anyCovers = anyCovers || (o.hash.Compare(k.hash) == 0 && o.Covers());
        if (layer->HasImage(k.hash)) FUZZ_CHECK(anyCovers);
    }
    for (int i = 0; i < kinds; ++i) {
        CVBundle b;
        CVString id;
        id.Format("i%d", i);
        b.SetString(K("id"), id);
        b.SetInt(K("type"), kOverlayMarker);
        layer->RemoveOneItem(b);
        b.SetInt(K("type"), kOverlayPolyline);
        layer->RemoveOneItem(b);
    }
    for (const Block& k : blocks) FUZZ_CHECK(layer->GroupRefCount(k.hash) <= 0);
    FUZZ_CHECK(layer->ImageCount() == 0);
    layer->Release();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 16384) return 0;
    // Twice: the bundle keys a path reads are made at their first use and
    // kept, so the second pass must give back everything it takes.
    ReadAndCopy(data, size);
    AddImages(data, size);
    const long before = CVMem::LiveBlocks();
    ReadAndCopy(data, size);
    AddImages(data, size);
    FUZZ_CHECK(CVMem::LiveBlocks() == before);
    return 0;
}
