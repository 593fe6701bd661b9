// The overlay scene: each item of the file is one bundle of its type, its
// image a PNG (relative to the file) read into a CVMem block of
// premultiplied RGBA. The blocks stay until the process ends, as a host's
// pixels stay with the host.
#include "overlays.h"
#include "overlay_shapes.h"

#include <cjson/cJSON.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/overlay/OverlayModels.h"
#include "host/Image.h"
#include "vi/vos/VMem.h"

namespace {

const CVString K(const char* s) { return CVString(s); }

int TypeOf(const std::string& name) {
    using namespace _tavmo_framework;
    if (name == "popup") return kOverlayPopup;
    if (name == "marker") return kOverlayMarker;
    if (name == "ground") return kOverlayGround;
    if (name == "text") return kOverlayText;
    return ShapeType(name);
}

// "#rrggbb" or "#rrggbbaa" as an engine colour (red in the low byte).
int Colour(const cJSON* item, const char* key, unsigned def) {
    const char* s = cJSON_GetStringValue(cJSON_GetObjectItem(item, key));
    unsigned r = 0, g = 0, b = 0, a = 255;
    if (!s || (std::sscanf(s, "#%2x%2x%2x%2x", &r, &g, &b, &a) < 3)) return static_cast<int>(def);
    return static_cast<int>((a << 24) | (b << 16) | (g << 8) | r);
}

double Number(const cJSON* item, const char* key, double def) {
    const cJSON* v = cJSON_GetObjectItem(item, key);
    return cJSON_IsNumber(v) ? v->valuedouble : def;
}

}  // namespace

bool SetImage(CVBundle& b, const std::string& path, const std::string& hash, std::string& error) {
    host::Image image;
    if (!host::ReadPng(path, image, &error)) return false;
    const size_t bytes = image.rgba.size();
    auto* block = static_cast<unsigned char*>(CVMem::Allocate(bytes, __FILE__, __LINE__));
    if (!block) return false;
    for (size_t i = 0; i < bytes; i += 4) {
        const unsigned a = image.rgba[i + 3];
        for (int c = 0; c < 3; ++c) block[i + c] = static_cast<unsigned char>(image.rgba[i + c] * a / 255);
        block[i + 3] = static_cast<unsigned char>(a);
    }
    CVBundle info;
    info.SetHandle(K("image_data"), block);
    info.SetLong(K("image_data_len"), static_cast<long long>(bytes));
    info.SetInt(K("image_width"), image.width);
    info.SetInt(K("image_height"), image.height);
    b.SetBundle(K("image_info"), info);
    b.SetString(K("image_hashcode"), CVString(hash.c_str()));
    return true;
}

std::string AddOverlays(CVMapControl* control, const std::string& file, double cx, double cy) {
    std::ifstream in(file);
    if (!in) return "cannot read " + file;
    std::stringstream text;
    text << in.rdbuf();
    cJSON* root = cJSON_Parse(text.str().c_str());
    const cJSON* items = cJSON_GetObjectItem(root, "items");
    if (!cJSON_IsArray(items)) {
        cJSON_Delete(root);
        return file + ": no \"items\" array";
    }
    const std::string dir = file.find('/') == std::string::npos ? "." : file.substr(0, file.rfind('/'));
    const unsigned long layer = control->AddLayer(nullptr, static_cast<EEXTENSIONUPDATATYPE>(0), 0, K("android_sdk"));
    std::string error = layer ? "" : "the view made no overlay layer";
    int z = 0;
    for (const cJSON* item = items->child; item && error.empty(); item = item->next) {
        const char* kind = cJSON_GetStringValue(cJSON_GetObjectItem(item, "type"));
        const char* id = cJSON_GetStringValue(cJSON_GetObjectItem(item, "id"));
        const int type = TypeOf(kind ? kind : "");
        if (!type || !id) {
            error = file + ": an item without a known \"type\" or an \"id\"";
            break;
        }
        CVBundle b;
        b.SetInt(K("type"), type);
        b.SetString(K("id"), CVString(id));
        b.SetHandle(K("layer_addr"), reinterpret_cast<void*>(layer));
        b.SetDouble(K("location_x"), cx + Number(item, "dx", 0));
        b.SetDouble(K("location_y"), cy + Number(item, "dy", 0));
        b.SetInt(K("visibility"), 1);
        b.SetInt(K("z_index"), z++);
        b.SetFloat(K("anchor_x"), static_cast<float>(Number(item, "anchor_x", 0.5)));
        b.SetFloat(K("anchor_y"), static_cast<float>(Number(item, "anchor_y", 1.0)));
        b.SetInt(K("y_offset"), static_cast<int>(Number(item, "y_offset", 0)));
        b.SetFloat(K("alpha"), 1.0f);
        b.SetFloat(K("scaleX"), 1.0f);
        b.SetFloat(K("scaleY"), 1.0f);
        b.SetInt(K("isClickable"), 1);
        b.SetDouble(K("x_distance"), Number(item, "x_distance", 0));
        b.SetDouble(K("y_distance"), Number(item, "y_distance", 0));
        b.SetFloat(K("transparency"), static_cast<float>(Number(item, "transparency", 1)));
        if (const char* image = cJSON_GetStringValue(cJSON_GetObjectItem(item, "image"))) {
            if (!SetImage(b, dir + "/" + image, image, error)) error = dir + "/" + image + ": " + error;
        }
        if (const char* words = cJSON_GetStringValue(cJSON_GetObjectItem(item, "text"))) {
            b.SetString(K("text"), CVString(words));
            b.SetInt(K("font_size"), static_cast<int>(Number(item, "font_size", 24)));
            b.SetInt(K("font_color"), Colour(item, "font_color", 0xFF000000u));
            b.SetInt(K("bg_color"), Colour(item, "bg_color", 0));
            b.SetFloat(K("align_x"), static_cast<float>(Number(item, "align_x", 0.5)));
            b.SetFloat(K("align_y"), static_cast<float>(Number(item, "align_y", 0.5)));
        }
        if (error.empty() && ShapeType(kind)) error = ShapeFields(item, type, cx, cy, dir, b);
        if (error.empty()) control->AddOneOverlayItem(b);
    }
    cJSON_Delete(root);
    return error;
}
