#include "overlay_shapes.h"

#include <cjson/cJSON.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "app/map/basemap/vmap/overlay/OverlayModels.h"
#include "osm_extract.h"
#include "overlays.h"

namespace {

using namespace _tavmo_framework;

const CVString K(const char* s) { return CVString(s); }

double Num(const cJSON* item, const char* key, double def) {
    const cJSON* v = cJSON_GetObjectItem(item, key);
    return cJSON_IsNumber(v) ? v->valuedouble : def;
}

// "#rrggbb" or "#rrggbbaa" as 0xAARRGGBB; def when absent.
uint32_t ArgbOf(const char* s, uint32_t def) {
    unsigned r = 0, g = 0, b = 0, a = 255;
    if (!s || std::sscanf(s, "#%2x%2x%2x%2x", &r, &g, &b, &a) < 3) return def;
    return (a << 24) | (r << 16) | (g << 8) | b;
}
uint32_t Argb(const cJSON* item, const char* key, uint32_t def) {
    return ArgbOf(cJSON_GetStringValue(cJSON_GetObjectItem(item, key)), def);
}

CVBundle ColourBundle(uint32_t argb) {
    CVBundle c;
    c.SetFloat(K("red"), static_cast<float>((argb >> 16) & 255u) / 255.f);
    c.SetFloat(K("green"), static_cast<float>((argb >> 8) & 255u) / 255.f);
    c.SetFloat(K("blue"), static_cast<float>(argb & 255u) / 255.f);
    c.SetFloat(K("alpha"), static_cast<float>(argb >> 24) / 255.f);
    return c;
}

// Streets "along" follows pass this close to the scene's centre (map
// units), so that they cross a frame at level 17.
constexpr double kNear = 700;

// The longest named street of classes 1-5 of the Monaco extract passing
// near (cx, cy) (read once).
const std::vector<osmtiles::MapPoint>* LongestStreet(double cx, double cy, std::string& error) {
    static std::vector<osmtiles::MapPoint> best;
    static std::string why;
    static bool read = false;
    if (!read) {
        read = true;
        osmtiles::Extract extract;
        if (!osmtiles::ReadExtract(OSM_EXTRACT, extract, why)) {
            why = std::string(OSM_EXTRACT) + ": " + why;
        } else {
            double longest = 0;
            for (const osmtiles::Road& road : extract.roads) {
                if (road.roadClass < 1 || road.roadClass > 5 || road.name.empty()) continue;
                bool near = false;
                for (const osmtiles::MapPoint& p : road.points)
                    near = near || (std::fabs(p.x - cx) < kNear && std::fabs(p.y - cy) < kNear);
                if (!near) continue;
                double length = 0;
                for (size_t k = 1; k < road.points.size(); ++k)
                    length += std::hypot(static_cast<double>(road.points[k].x - road.points[k - 1].x),
                                         static_cast<double>(road.points[k].y - road.points[k - 1].y));
                if (length > longest) longest = length, best = road.points;
            }
            if (best.size() < 2) why = "no named street of classes 1-5 near the scene's centre";
        }
    }
    error = why;
    return best.size() >= 2 ? &best : nullptr;
}

// Points of item in map units: "along" a street, else "points" offsets.
std::string ItemPoints(const cJSON* item, double cx, double cy, CVArray<double>& xs, CVArray<double>& ys) {
    const char* along = cJSON_GetStringValue(cJSON_GetObjectItem(item, "along"));
    if (along) {
        if (std::string(along) != "longest") return std::string("\"along\": \"") + along + "\" is not known";
        std::string error;
        const std::vector<osmtiles::MapPoint>* street = LongestStreet(cx, cy, error);
        if (!street) return error;
        for (const osmtiles::MapPoint& p : *street) {
            xs.Add(static_cast<double>(p.x));
            ys.Add(static_cast<double>(p.y));
        }
        return "";
    }
    const cJSON* points = cJSON_GetObjectItem(item, "points");
    for (const cJSON* p = points ? points->child : nullptr; p; p = p->next) {
        if (cJSON_GetArraySize(p) != 2) return "a point is not [dx, dy]";
        xs.Add(cx + cJSON_GetArrayItem(p, 0)->valuedouble);
        ys.Add(cy + cJSON_GetArrayItem(p, 1)->valuedouble);
    }
    return "";
}

CVArray<double> Values(const cJSON* item, const char* key, bool colours) {
    CVArray<double> out;
    const cJSON* list = cJSON_GetObjectItem(item, key);
    for (const cJSON* v = list ? list->child : nullptr; v; v = v->next) {
        // A host's colours are Java ints.
        out.Add(colours ? static_cast<double>(static_cast<int32_t>(ArgbOf(cJSON_GetStringValue(v), 0xFF000000u)))
                        : v->valuedouble);
    }
    return out;
}

std::string TextureList(const cJSON* item, const std::string& dir, CVBundle& b) {
    const cJSON* list = cJSON_GetObjectItem(item, "textures");
    int n = 0;
    for (const cJSON* t = list ? list->child : nullptr; t; t = t->next, ++n) {
        const char* name = cJSON_GetStringValue(t);
        if (!name) return "a texture is not a file name";
        CVBundle picture;
        std::string error;
        if (!SetImage(picture, dir + "/" + name, name, error)) return dir + "/" + name + ": " + error;
        CVBundle entry = *picture.GetBundle(K("image_info"));
        entry.SetString(K("image_hashcode"), CVString(name));
        CVString key;
        key.Format("texture_%d", n);
        b.SetBundle(key, entry);
    }
    if (n) b.SetInt(K("total"), n);
    return "";
}

}  // namespace

int ShapeType(const std::string& name) {
    if (name == "polyline") return kOverlayPolyline;
    if (name == "circle") return kOverlayCircle;
    if (name == "polygon") return kOverlayPolygon;
    if (name == "arc") return kOverlayArc;
    return 0;
}

std::string ShapeFields(const cJSON* item, int type, double cx, double cy, const std::string& dir, CVBundle& b) {
    b.SetBundle(K("color"), ColourBundle(Argb(item, "color", 0xFF000000u)));
    b.SetInt(K("width"), static_cast<int>(Num(item, "width", 4)));
    if (type == kOverlayCircle) {
        b.SetInt(K("radius"), static_cast<int>(Num(item, "radius", 50)));
        if (const double hole = Num(item, "hole", 0)) {
            CVBundle holes;
            CVArray<double> r, x, y;
            r.Add(hole);
            x.Add(cx + Num(item, "dx", 0));
            y.Add(cy + Num(item, "dy", 0));
            holes.SetInt(K("has_circle_hole"), 1);
            holes.SetDoubleArray(K("circle_hole_radius_array"), r);
            holes.SetDoubleArray(K("circle_hole_x_array"), x);
            holes.SetDoubleArray(K("circle_hole_y_array"), y);
            b.SetInt(K("has_holes"), 1);
            b.SetBundle(K("holes"), holes);
        }
    } else {
        CVArray<double> xs, ys;
        const std::string why = ItemPoints(item, cx, cy, xs, ys);
        if (!why.empty()) return why;
        if (xs.GetSize() < 2) return "a line or shape of fewer than two points";
        b.SetDoubleArray(K("x_array"), xs);
        b.SetDoubleArray(K("y_array"), ys);
        b.SetDouble(K("location_x"), xs[0]);
        b.SetDouble(K("location_y"), ys[0]);
    }
    if (const cJSON* stroke = cJSON_GetObjectItem(item, "stroke")) {
        CVBundle s;
        s.SetBundle(K("color"), ColourBundle(Argb(stroke, "color", 0xFF000000u)));
        s.SetInt(K("width"), static_cast<int>(Num(stroke, "width", 2)));
        b.SetInt(K("has_stroke"), 1);
        b.SetBundle(K("stroke"), s);
        if (Num(stroke, "dotted", 0) != 0) {
            b.SetInt(K("has_dotted_stroke"), 1);
            b.SetDouble(K("dotted_stroke_location_x"), b.GetDouble(K("location_x")));
            b.SetDouble(K("dotted_stroke_location_y"), b.GetDouble(K("location_y")));
        }
    }
    for (const char* key : {"dotline", "keep", "custom", "customlist", "focus"})
        b.SetInt(K(key), static_cast<int>(Num(item, key, 0)));
    b.SetInt(K("lineJoinType"), static_cast<int>(Num(item, "join", 0)));
    b.SetInt(K("lineCapType"), static_cast<int>(Num(item, "cap", 0)));
    const CVArray<double> runs = Values(item, "runs", false), colours = Values(item, "colors", true);
    if (runs.GetSize()) b.SetDoubleArray(K("traffic_array"), runs);
    if (colours.GetSize()) b.SetDoubleArray(K("color_array"), colours);
    return TextureList(item, dir, b);
}
