// The road styles of the harness view's style (mode_1/map.sty, every level
// 1-20 alike) and the line images packed beside them. Style ids:
//   1, 10  width 1: plain one-pixel line
//   11     halo road (road width 12, width 8), option bits 0 and 1
//   12     capped road, width 6
//   13     capped road with option bit 0
//   14     pattern "dash.png", width 10, option bit 4 (repeat limit)
//   15     capped road, width 6, extra width 20
//   16     capped road (its test arcs hide it by their view mask)
//   17     capped road with the icon "arrowicon.png" along it
//   18     pattern of an image the pack lacks
//   19     pattern "dash.png", width 10
//   20     capped road with an icon the pack lacks
// dash.png: 8 x 16, rows 0-7 red, rows 8-15 blue; arrowicon.png 12 x 8 white.
#pragma once

#include <string>
#include <vector>

#include "host/Image.h"

namespace drawharness {

// Style colours (red in the low byte).
constexpr unsigned kPlainColour = 0xFF302010u;
constexpr unsigned kHaloBody = 0xFF00C000u;
constexpr unsigned kHaloCasing = 0xFF0000C0u;
constexpr unsigned kCappedColour = 0xFFC00000u;
constexpr unsigned kIconColour = 0xFF80FF80u;
constexpr int kIconWidth = 12;

inline std::string RoadStyleScene() {
    auto line = [](int drawId, const std::string& fields) {
        return "{\"draw_id\": " + std::to_string(drawId) + ", " + fields + "}";
    };
    const std::string capped = "\"flag12\": true, \"value5\": 6, \"color\": " + std::to_string(kCappedColour);
    const std::string body = "{\"line\": [" + line(100, "\"value5\": 1, \"color\": " + std::to_string(kPlainColour)) +
                             ", " +
                             line(110, "\"flag8\": true, \"flag7\": 1, \"flag6\": 1, \"value5\": 8, "
                                       "\"value4\": 12, \"color\": " +
                                           std::to_string(kHaloBody) + ", \"value2\": " + std::to_string(kHaloCasing)) +
                             ", " + line(120, capped) + ", " + line(130, capped + ", \"flag7\": 1") + ", " +
                             line(140, "\"value5\": 10, \"image2\": \"dash\", \"flag19\": true") + ", " +
                             line(150, capped + ", \"value20\": 20") + ", " + line(160, capped) + ", " +
                             line(170, capped) + ", " + line(180, "\"value5\": 10, \"image2\": \"nodash\"") + ", " +
                             line(190, "\"value5\": 10, \"image2\": \"dash\"") + ", " + line(200, capped) +
                             "], \"arrow\": [" +
                             line(171, "\"value2\": " + std::to_string(kIconColour) + ", \"image\": \"arrowicon\"") +
                             ", " + line(201, "\"image\": \"noicon\"") + "]}";
    const std::string level =
        "{\"1\": [100], \"10\": [100], \"11\": [110], \"12\": [120], \"13\": [130], \"14\": [140], \"15\": [150], "
        "\"16\": [160], \"17\": [170, 171], \"18\": [180], \"19\": [190], \"20\": [200, 201]}";
    std::string levels;
    for (int i = 0; i < 20; ++i) levels += (i ? ", " : "") + level;
    return "{\"head\": {}, \"levels\": [" + levels + "], \"body\": " + body + "}";
}

// name -> picture of the line images.
inline std::vector<std::pair<std::string, host::Image>> RoadImages() {
    host::Image dash;
    dash.width = 8;
    dash.height = 16;
    for (int y = 0; y < dash.height; ++y) {
        for (int x = 0; x < dash.width; ++x) {
            const bool red = y < 8;
            dash.rgba.insert(dash.rgba.end(), {static_cast<uint8_t>(red ? 255 : 0), 0,
                                               static_cast<uint8_t>(red ? 0 : 255), 255});
        }
    }
    host::Image icon;
    icon.width = kIconWidth;
    icon.height = 8;
    icon.rgba.assign(static_cast<size_t>(icon.width * icon.height * 4), 255);
    return {{"dash.png", dash}, {"arrowicon.png", icon}};
}

}  // namespace drawharness
