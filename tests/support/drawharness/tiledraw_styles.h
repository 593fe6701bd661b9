// The billboard and isolation-wall styles of the harness view's style
// (every level alike) and the pictures packed beside them. Style ids:
//   80  icon "bbred.png": 20 x 20 opaque kBillboardRed
//   81  icon "bbblue.png": 20 x 20 opaque kBillboardBlue
//   82  icon "nobb.png", which the pack lacks
//   83  walls: top colour kWallTop, side colour kWallSide
//   84  walls: top texture "isotex.png" (64 x 64 opaque kWallTexture),
//       side colour kWallSide
//   89  no style at all
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/Image.h"

namespace drawharness {

// Picture colours as frame pixels (0xRRGGBBAA) and style colours (red in
// the low byte).
constexpr unsigned kBillboardRed = 0xFF0000FFu;
constexpr unsigned kBillboardBlue = 0x0000FFFFu;
constexpr unsigned kWallTexture = 0xFFFF00FFu;
constexpr unsigned kWallTop = 0xFF20C0E0u;   // (224, 192, 32)
constexpr unsigned kWallSide = 0xFF802010u;  // (16, 32, 128)
constexpr int kBillboardImage = 20;

// Inserts entries before the last ']' of list (a body part).
inline std::string AppendToList(const std::string& list, const std::string& entries) {
    const size_t end = list.rfind(']');
    if (end == std::string::npos) return list;
    return list.substr(0, end) + ", " + entries + list.substr(end);
}

// pointList (the body's "point" list) with the billboard icons.
inline std::string BillboardStyleBody(const std::string& pointList) {
    auto point = [](int drawId, const std::string& image) {
        return "{\"draw_id\": " + std::to_string(drawId) + ", \"image\": \"" + image + "\"}";
    };
    return AppendToList(pointList, point(800, "bbred") + ", " + point(810, "bbblue") + ", " + point(820, "nobb"));
}

// surfaceList (the body's "polygon3d" list) with the wall styles.
inline std::string WallStyleBody(const std::string& surfaceList) {
    const std::string colours =
        "\"value6\": " + std::to_string(kWallTop) + ", \"value7\": " + std::to_string(kWallSide);
    return AppendToList(surfaceList, "{\"draw_id\": 830, " + colours + "}, {\"draw_id\": 840, " + colours +
                                         ", \"image\": \"isotex\"}");
}

// The level entries (style id -> draw ids), with their leading comma.
inline std::string TileDrawStyleLevels() {
    return ", \"80\": [800], \"81\": [810], \"82\": [820], \"83\": [830], \"84\": [840]";
}

inline std::vector<std::pair<std::string, host::Image>> TileDrawImages() {
    auto solid = [](int w, int h, unsigned colour) {
        host::Image image;
        image.width = w;
        image.height = h;
        for (int i = 0; i < w * h; ++i) {
            for (int c = 0; c < 4; ++c) image.rgba.push_back(static_cast<uint8_t>(colour >> (24 - 8 * c)));
        }
        return image;
    };
    return {{"bbred.png", solid(kBillboardImage, kBillboardImage, kBillboardRed)},
            {"bbblue.png", solid(kBillboardImage, kBillboardImage, kBillboardBlue)},
            {"isotex.png", solid(64, 64, kWallTexture)}};
}

}  // namespace drawharness
