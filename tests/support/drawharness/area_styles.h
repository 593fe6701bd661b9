// The area styles of the harness view's style (beside the road styles, every
// level alike) and their images. Style ids:
//   30  plain kAreaColour
//   31  water "waterstripe.png" (water id 1), colour kWaterColour
//   32  pattern "checker.png"
//   33  pattern the pack lacks, with water "waterstripe.png"
//   34  pattern the pack lacks, plain kAreaColour
//   35  plain opaque red, 36 plain opaque blue (gradient ends)
// checker.png: 2 x 2, black at (0, 0) and (1, 1), white elsewhere;
// waterstripe.png: 16 x 16, columns alternating black and white every 2.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/Image.h"
#include "support/drawharness/road_surface_styles.h"

namespace drawharness {

constexpr unsigned kAreaColour = 0xFFFF8000u;  // (0, 128, 255)
constexpr unsigned kWaterColour = 0xFF804000u;
constexpr unsigned kGradientRed = 0xFF0000FFu;
constexpr unsigned kGradientBlue = 0xFFFF0000u;

// The "polygon" list of the style body (no brackets).
inline std::string AreaStyleList() {
    auto plain = [](int id, unsigned colour, const std::string& more = "") {
        return "{\"draw_id\": " + std::to_string(id) + ", \"value2\": " + std::to_string(colour) + more + "}";
    };
    const std::string water = ", \"water\": {\"value3\": 1, \"image\": \"waterstripe\"}";
    return plain(300, kAreaColour) + ", " + plain(310, kWaterColour, water) + ", " +
           plain(320, kAreaColour, ", \"image\": \"checker\"") + ", " +
           plain(330, kWaterColour, ", \"image\": \"nopattern\"" + water) + ", " +
           plain(340, kAreaColour, ", \"image\": \"nopattern\"") + ", " + plain(350, kGradientRed) + ", " +
           plain(360, kGradientBlue) + ", " + RoadSurfaceStyleList();
}

// The level cells of the area styles (no braces), for every level.
inline std::string AreaStyleCells() {
    return "\"30\": [300], \"31\": [310], \"32\": [320], \"33\": [330], \"34\": [340], \"35\": [350], \"36\": [360], " + RoadSurfaceStyleCells();
}

inline std::vector<std::pair<std::string, host::Image>> AreaImages() {
    host::Image checker;
    checker.width = checker.height = 2;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            const uint8_t v = x == y ? 0 : 255;
            checker.rgba.insert(checker.rgba.end(), {v, v, v, 255});
        }
    }
    host::Image stripes;
    stripes.width = stripes.height = 16;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const uint8_t v = (x / 2) % 2 ? 255 : 0;
            stripes.rgba.insert(stripes.rgba.end(), {v, v, v, 255});
        }
    }
    std::vector<std::pair<std::string, host::Image>> images{{"checker.png", checker}, {"waterstripe.png", stripes}};
    for (auto& image : RoadSurfaceImages()) images.push_back(std::move(image));
    return images;
}

}  // namespace drawharness
