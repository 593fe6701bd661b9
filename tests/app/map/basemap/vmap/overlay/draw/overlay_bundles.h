// Overlay item bundles as a host builds them, for the drawing tests and
// the line benchmark: items, colours, point lists, images and texture lists
// (the pixels stay the caller's, as a host's do).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "app/map/basemap/vmap/overlay/OverlayModels.h"
#include "vi/vos/VBundle.h"

namespace overlaydraw {

using namespace _tavmo_framework;

inline CVString S(const std::string& s) { return CVString(s.c_str()); }

inline CVBundle Colour(float r, float g, float b, float a = 1.f) {
    CVBundle c;
    c.SetFloat(S("red"), r);
    c.SetFloat(S("green"), g);
    c.SetFloat(S("blue"), b);
    c.SetFloat(S("alpha"), a);
    return c;
}

inline CVBundle Item(int type, const std::string& id, double x = 0, double y = 0) {
    CVBundle b;
    b.SetInt(S("type"), type);
    b.SetString(S("id"), S(id));
    b.SetInt(S("visibility"), 1);
    b.SetDouble(S("location_x"), x);
    b.SetDouble(S("location_y"), y);
    b.SetBundle(S("color"), Colour(1, 0, 0));
    return b;
}

inline void Points(CVBundle& b, const std::vector<std::pair<double, double>>& pts) {
    CVArray<double> xs, ys;
    for (const auto& p : pts) {
        xs.Add(p.first);
        ys.Add(p.second);
    }
    b.SetDoubleArray(S("x_array"), xs);
    b.SetDoubleArray(S("y_array"), ys);
}

// RGBA pixels of a w x h image, each pixel colour(x, y) as 0xRRGGBBAA.
template <class F>
std::vector<uint8_t> Pixels(int w, int h, F colour) {
    std::vector<uint8_t> px;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t c = colour(x, y);
            px.insert(px.end(), {static_cast<uint8_t>(c >> 24), static_cast<uint8_t>(c >> 16),
                                 static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c)});
        }
    return px;
}

// The image fields of one picture (hash, pixels, size) into b.
inline void ImageFields(CVBundle& b, const std::string& hash, const std::vector<uint8_t>& px, int w, int h) {
    b.SetString(S("image_hashcode"), S(hash));
    b.SetHandle(S("image_data"), px.data());
    b.SetLong(S("image_data_len"), static_cast<long long>(px.size()));
    b.SetInt(S("image_width"), w);
    b.SetInt(S("image_height"), h);
}

// An item's own image: "image_hashcode" and its "image_info".
inline void OwnImage(CVBundle& item, const std::string& hash, const std::vector<uint8_t>& px, int w, int h) {
    CVBundle info;
    ImageFields(info, hash, px, w, h);
    item.SetString(S("image_hashcode"), S(hash));
    item.SetBundle(S("image_info"), info);
}

// An item's texture list: "total" and one "texture_<i>" bundle per picture.
struct Picture {
    std::string hash;
    const std::vector<uint8_t>* px;
    int w, h;
};
inline void TextureList(CVBundle& item, const std::vector<Picture>& pictures) {
    item.SetInt(S("total"), static_cast<int>(pictures.size()));
    for (size_t i = 0; i < pictures.size(); ++i) {
        CVBundle t;
        ImageFields(t, pictures[i].hash, *pictures[i].px, pictures[i].w, pictures[i].h);
        item.SetBundle(S("texture_" + std::to_string(i)), t);
    }
}

// Per-segment values (texture indices or colours) of a line.
inline void SegmentValues(CVBundle& item, const char* key, const std::vector<double>& values) {
    CVArray<double> a;
    for (double v : values) a.Add(v);
    item.SetDoubleArray(S(key), a);
}

}  // namespace overlaydraw
