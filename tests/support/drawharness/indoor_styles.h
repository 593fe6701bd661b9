// The indoor floor styles of the harness view's style (kind 2, every level
// alike). Style ids:
//   90  opaque red fill, opaque blue border of width 8
//   91  opaque white fill, green border of width 6
//   92  opaque white fill, green border of width 5
// The indoor rooms use the house styles (40, and 44 for a minimum height).
#pragma once

#include <string>

namespace drawharness {

constexpr unsigned kIndoorRed = 0xFF0000FFu;
constexpr unsigned kIndoorBlue = 0xFFFF0000u;
constexpr unsigned kIndoorWhite = 0xFFFFFFFFu;
constexpr unsigned kIndoorGreen = 0xFF00FF00u;

// The entries of the "polygon" list (no brackets), led by a comma.
inline std::string IndoorSurfaceStyleList() {
    auto style = [](int id, unsigned fill, unsigned border, int width) {
        return ", {\"draw_id\": " + std::to_string(id) + ", \"value2\": " + std::to_string(fill) +
               ", \"value3\": " + std::to_string(border) + ", \"value4\": " + std::to_string(width) + "}";
    };
    return style(900, kIndoorRed, kIndoorBlue, 8) + style(910, kIndoorWhite, kIndoorGreen, 6) +
           style(920, kIndoorWhite, kIndoorGreen, 5);
}

// The level cells (no braces), led by a comma.
inline std::string IndoorSurfaceStyleCells() { return ", \"90\": [900], \"91\": [910], \"92\": [920]"; }

}  // namespace drawharness
