// Raised road-surface and outline styles of the harness view (kind 2, every
// level alike) and their image. Style ids:
//   37  top kSurfaceBlue, sides kSideGreen 0.05 high (walls of the default
//       depth), outline kBorderBlack 7 px
//   38  top kSurfaceRed, sides kSideGreen 8 high, outline kBorderBlack 7 px
//   39  outline textured "borderstripe.png"
// borderstripe.png: 16 x 8, rows alternating black and white every 2.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/Image.h"

namespace drawharness {

constexpr unsigned kSurfaceBlue = 0xFFFF0000u;
constexpr unsigned kSurfaceRed = 0xFF0000FFu;
constexpr unsigned kSideGreen = 0xFF00FF00u;
constexpr unsigned kBorderBlack = 0xFF000000u;

// More entries of the "polygon" list (no brackets, no leading comma).
inline std::string RoadSurfaceStyleList() {
    auto style = [](int id, unsigned top, unsigned sideHundredths, const std::string& more) {
        return "{\"draw_id\": " + std::to_string(id) + ", \"value2\": " + std::to_string(top) +
               ", \"value3\": " + std::to_string(kBorderBlack) + ", \"value4\": 7, \"value10\": " +
               std::to_string(kSideGreen) + ", \"value11\": " + std::to_string(sideHundredths) + more + "}";
    };
    return style(370, kSurfaceBlue, 5, "") + ", " + style(380, kSurfaceRed, 800, "") + ", " +
           style(390, kSurfaceBlue, 5, ", \"image\": \"borderstripe\"");
}

inline std::string RoadSurfaceStyleCells() { return "\"37\": [370], \"38\": [380], \"39\": [390]"; }

inline std::vector<std::pair<std::string, host::Image>> RoadSurfaceImages() {
    host::Image stripes;
    stripes.width = 16;
    stripes.height = 8;
    for (int y = 0; y < stripes.height; ++y) {
        for (int x = 0; x < stripes.width; ++x) {
            const uint8_t v = (y / 2) % 2 ? 255 : 0;
            stripes.rgba.insert(stripes.rgba.end(), {v, v, v, 255});
        }
    }
    return {{"borderstripe.png", stripes}};
}

}  // namespace drawharness
