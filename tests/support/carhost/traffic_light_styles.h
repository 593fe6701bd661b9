// The traffic-light label's style ids in a carhost style set: label styles
// 72-79 (carhost's white bubble), light-box point styles 985 and 1007 (a
// grey 12 x 12 PNG), icons 979-996 and 1001-1018 (8 x 8 PNGs, each its own
// colour; 984, 995 and 990 pure red, green and blue) and fonts 52-59.
//
// Threads: before the styles are used.
#pragma once

#include <string>

#include "support/carhost/car_host.h"

namespace carhost {

constexpr uint32_t kLightGreen = 0x00FF00FFu;
constexpr uint32_t kLightBlue = 0x0000FFFFu;

// The RGBA colour of an icon style id.
inline uint32_t LightColour(int id) {
    switch (id) {
        case 984: return kRed;
        case 995: return kLightGreen;
        case 990: return kLightBlue;
        default: {
            const uint32_t i = static_cast<uint32_t>(id % 64);
            const uint32_t r = 60 + (i * 67) % 160, g = 60 + (i * 113) % 160, b = 60 + (i * 151) % 160;
            return r << 24 | g << 16 | b << 8 | 0xFFu;
        }
    }
}

// Adds the styles to the world's style set once.
inline void AddTrafficLightStyles() {
    navilabel::LabelStyle& s = *W().style;
    if (s.points.count(985)) return;
    WriteSolid(W().dir + "/lightbox.png", 12, 12, 0x303030FFu);
    for (int id : {985, 1007}) s.AddPoint(id, "lightbox.png");
    for (int base : {979, 1001})
        for (int id = base; id < base + 18; ++id) {
            if (id == 985 || id == 1007) continue;
            const std::string file = "light" + std::to_string(id) + ".png";
            WriteSolid(W().dir + "/" + file, 8, 8, LightColour(id));
            s.AddPoint(id, file.c_str());
        }
    for (int id = 72; id <= 79; ++id) s.AddLabel(id, 90, 1, 10, 4, 4, 4, 4, 10);
    for (int id = 52; id <= 59; ++id) {
        tagMapDisFontStyle font;
        font.nId = id;
        font.nKind = MAPDIS_FONT;
        font.nSize = 15;
        font.clrText = 0xFF202020u;
        s.fonts[id] = font;
    }
}

// The pixel is within 40 of the RGBA colour on each channel.
inline bool Near(uint32_t px, uint32_t colour) {
    for (int shift : {24, 16, 8}) {
        const int a = static_cast<int>((px >> shift) & 0xFF), b = static_cast<int>((colour >> shift) & 0xFF);
        if (a - b > 40 || b - a > 40) return false;
    }
    return true;
}

}  // namespace carhost
