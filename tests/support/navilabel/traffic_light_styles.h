// The traffic-light label's style ids in a label style set: label styles
// 72-79 (over point style 90, a white bubble the caller adds; the frames of
// style variant 1 with an arrow region), light-box
// point styles 985 and 1007 (a grey 56 x 20 PNG, the size of three lights
// 8 apart in margins 8, 6, 8, 6), icons 979-996 and 1001-1018 (8 x 8 PNGs, each its own
// colour; 984, 995 and 990 pure red, green and blue) and fonts 52-59.
//
// Threads: before the styles are used.
#pragma once

#include <cstdint>
#include <string>

#include "host/Image.h"
#include "support/navilabel/label_style.h"

namespace navilabel {

constexpr uint32_t kLightRed = 0xFF0000FFu;
constexpr uint32_t kLightGreen = 0x00FF00FFu;
constexpr uint32_t kLightBlue = 0x0000FFFFu;

// The RGBA colour of an icon style id.
inline uint32_t LightColour(int id) {
    switch (id) {
        case 984: return kLightRed;
        case 995: return kLightGreen;
        case 990: return kLightBlue;
        default: {
            const uint32_t i = static_cast<uint32_t>(id % 64);
            const uint32_t r = 60 + (i * 67) % 160, g = 60 + (i * 113) % 160, b = 60 + (i * 151) % 160;
            return r << 24 | g << 16 | b << 8 | 0xFFu;
        }
    }
}

// A w x h PNG of one RGBA colour; false when it cannot be written.
inline bool WriteSolidPng(const std::string& path, int w, int h, uint32_t colour) {
    host::Image image;
    image.width = w;
    image.height = h;
    for (int i = 0; i < w * h; ++i)
        for (int shift : {24, 16, 8, 0}) image.rgba.push_back(static_cast<uint8_t>(colour >> shift));
    return host::WritePng(path, image);
}

// Adds the styles, their PNGs written into dir (the style set's directory),
// once; false when a PNG cannot be written.
inline bool AddTrafficLightStyles(LabelStyle& s, const std::string& dir) {
    if (s.points.count(985)) return true;
    if (!WriteSolidPng(dir + "/lightbox.png", 56, 20, 0x303030FFu)) return false;
    for (int id : {985, 1007}) s.AddPoint(id, "lightbox.png");
    for (int base : {979, 1001})
        for (int id = base; id < base + 18; ++id) {
            if (id == 985 || id == 1007) continue;
            const std::string file = "light" + std::to_string(id) + ".png";
            if (!WriteSolidPng(dir + "/" + file, 8, 8, LightColour(id))) return false;
            s.AddPoint(id, file.c_str());
        }
    // Variant 0's frames leave no arrow region, variant 1's a 12 x 12 one.
    for (int id = 72; id <= 75; ++id) s.AddLabel(id, 90, 1, 10, 4, 4, 4, 4, 10);
    for (int id = 76; id <= 79; ++id) s.AddLabel(id, 90, 1, 2, 2, 16, 16, 16, 16);
    for (int id = 52; id <= 59; ++id) {
        tagMapDisFontStyle font;
        font.nId = id;
        font.nKind = MAPDIS_FONT;
        font.nSize = 15;
        font.clrText = 0xFF202020u;
        s.fonts[id] = font;
    }
    return true;
}

// The pixel is within 40 of the RGBA colour on each channel.
inline bool Near(uint32_t px, uint32_t colour) {
    for (int shift : {24, 16, 8}) {
        const int a = static_cast<int>((px >> shift) & 0xFF), b = static_cast<int>((colour >> shift) & 0xFF);
        if (a - b > 40 || b - a > 40) return false;
    }
    return true;
}

}  // namespace navilabel
