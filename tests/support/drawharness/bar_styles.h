// The info-bar border style of the harness view's style (kind 2, every level
// alike). Style id:
//   95  no fill, opaque red border of width kBarBorderWidth
// No style 97 exists: a bar naming it draws nothing.
#pragma once

#include <string>

namespace drawharness {

constexpr unsigned kBarRed = 0xFF0000FFu;
constexpr int kBarBorderStyle = 95;
constexpr int kBarBorderWidth = 6;
constexpr int kBarLackingStyle = 97;

// The entries of the "polygon" list (no brackets), led by a comma.
inline std::string BarBorderStyleList() {
    return ", {\"draw_id\": 950, \"value2\": 0, \"value3\": " + std::to_string(kBarRed) +
           ", \"value4\": " + std::to_string(kBarBorderWidth) + "}";
}

// The level cells (no braces), led by a comma.
inline std::string BarBorderStyleCells() { return ", \"95\": [950]"; }

}  // namespace drawharness
