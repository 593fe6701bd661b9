// The house styles of the harness view's style (kind 3, every level alike)
// and the wall picture packed beside them. Style ids:
//   40  opaque house: wall kHouseWall, top kHouseTop, outline kHouseOutline
//   41  half-transparent house (alpha 128 on every colour)
//   42  wall texture "wallstripe.png"
//   43  wall texture the pack lacks ("nowall.png")
//   44  minimum height 50
//   45  wall colour bytes (0, 0, 255, 128)
//   46  height scale 2.5
// wallstripe.png: 8 x 8, columns 0-3 white, 4-7 black.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/Image.h"

namespace drawharness {

// Style colours (red in the low byte).
constexpr unsigned kHouseWall = 0xFF3264C8u;
constexpr unsigned kHouseTop = 0xFF28C828u;
constexpr unsigned kHouseOutline = 0xFF800000u;
constexpr unsigned kGlassWall = 0x80C83232u;
constexpr unsigned kGlassTop = 0x80C83232u;
constexpr unsigned kBlueWall = 0x80FF0000u;
constexpr float kHouseHeightScale = 2.5f;

// The "polygon3d" list of the scene body (without braces).
inline std::string HouseStyleBody() {
    auto house = [](int drawId, unsigned wall, unsigned top, unsigned outline, const std::string& more) {
        return "{\"draw_id\": " + std::to_string(drawId) + ", \"value8\": " + std::to_string(wall) +
               ", \"value7\": " + std::to_string(top) + ", \"value6\": " + std::to_string(outline) + more + "}";
    };
    return "\"polygon3d\": [" + house(400, kHouseWall, kHouseTop, kHouseOutline, "") + ", " +
           house(410, kGlassWall, kGlassTop, kGlassTop, "") + ", " +
           house(420, kHouseWall, kHouseTop, kHouseOutline, ", \"image\": \"wallstripe\"") + ", " +
           house(430, kHouseWall, kHouseTop, kHouseOutline, ", \"image\": \"nowall\"") + ", " +
           house(440, kHouseWall, kHouseTop, kHouseOutline, ", \"value2\": 50") + ", " +
           house(450, kBlueWall, kHouseTop, kHouseOutline, "") + ", " +
           house(460, kHouseWall, kHouseTop, kHouseOutline, ", \"value3\": 250") + "]";
}

// The level entries (style id -> draw ids), without braces.
inline std::string HouseStyleLevels() {
    return "\"40\": [400], \"41\": [410], \"42\": [420], \"43\": [430], \"44\": [440], \"45\": [450], "
           "\"46\": [460]";
}

inline std::vector<std::pair<std::string, host::Image>> HouseImages() {
    host::Image stripe;
    stripe.width = stripe.height = 8;
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const uint8_t v = x < 4 ? 255 : 0;
            stripe.rgba.insert(stripe.rgba.end(), {v, v, v, 255});
        }
    }
    return {{"wallstripe.png", stripe}};
}

}  // namespace drawharness
