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
//   21     halo road of road width 10 up to level 18, 20 from level 19
// dash.png: 8 x 16, rows 0-7 red, rows 8-15 blue; arrowicon.png 12 x 8 white.
#pragma once

#include <string>
#include <vector>

#include "host/Image.h"
#include "support/drawharness/area_styles.h"
#include "support/drawharness/bar_styles.h"
#include "support/drawharness/guide_styles.h"
#include "support/drawharness/house_styles.h"
#include "support/drawharness/indoor_styles.h"
#include "support/drawharness/model_styles.h"
#include "support/drawharness/tiledraw_styles.h"
#include "support/drawharness/tunnel_styles.h"

namespace drawharness {

// Style colours (red in the low byte).
constexpr unsigned kPlainColour = 0xFF302010u;
constexpr unsigned kHaloBody = 0xFF00C000u;
constexpr unsigned kHaloCasing = 0xFF0000C0u;
constexpr unsigned kCappedColour = 0xFFC00000u;
constexpr unsigned kIconColour = 0xFF80FF80u;
constexpr unsigned kWideBody = 0xFF00C0C0u;
constexpr unsigned kWideCasing = 0xFFC000C0u;
constexpr int kIconWidth = 12;

inline std::string RoadStyleScene() {
    auto line = [](int drawId, const std::string& fields) {
        return "{\"draw_id\": " + std::to_string(drawId) + ", " + fields + "}";
    };
    const std::string wide = "\"flag8\": true, \"value5\": 4, \"color\": " + std::to_string(kWideBody) +
                             ", \"value2\": " + std::to_string(kWideCasing) + ", \"value4\": ";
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
                             TunnelLineStyles() +
                             ", " + line(210, wide + "10") + ", " + line(211, wide + "20") + "], " +
                             WallStyleBody(ModelStyleBody(HouseStyleBody())) + BillboardStyleBody(GuideStyleBody()) + ", \"arrow\": [" +
                             line(171, "\"value2\": " + std::to_string(kIconColour) + ", \"image\": \"arrowicon\"") +
                             ", " + line(201, "\"image\": \"noicon\"") + "], \"polygon\": [" + AreaStyleList() + IndoorSurfaceStyleList() + BarBorderStyleList() + "]}";
    const std::string level =
        std::string("{\"1\": [100], \"10\": [100], \"11\": [110], \"12\": [120], \"13\": [130], \"14\": [140], \"15\": [150], "
                    "\"16\": [160], \"17\": [170, 171], \"18\": [180], \"19\": [190], \"20\": [200, 201], ") +
        TunnelStyleCells() +
        AreaStyleCells() + ", " + HouseStyleLevels() + ", " + ModelStyleLevels() + GuideStyleLevels() + TileDrawStyleLevels() + IndoorSurfaceStyleCells() + BarBorderStyleCells() + "}";
    std::string levels;
    for (int i = 1; i <= 20; ++i)
        levels += (i > 1 ? ", " : "") + level.substr(0, level.size() - 1) + ", \"21\": [" + (i <= 18 ? "210" : "211") +
                  "]}";
    return "{\"head\": {}, \"levels\": [" + levels + "], \"body\": " + body + "}";
}

// The controller's base images (8 x 8): road.png opaque white in its middle
// half across the line (columns 2-5) and clear in the outer quarters, so a
// halo drawn under a body shows at the edges; roadhalo.png and roadhat.png
// opaque white; the others grey at half alpha.
inline host::Image BaseImage(const std::string& name) {
    host::Image image;
    image.width = image.height = 8;
    image.rgba.assign(8 * 8 * 4, 0x80);
    if (name == "roadhalo.png" || name == "roadhat.png") image.rgba.assign(8 * 8 * 4, 255);
    if (name == "road.png") {
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x) {
                const uint8_t v = x >= 2 && x <= 5 ? 255 : 0;
                for (int c = 0; c < 4; ++c) image.rgba[static_cast<size_t>((y * 8 + x) * 4 + c)] = v;
            }
        }
    }
    return image;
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
    std::vector<std::pair<std::string, host::Image>> images{{"dash.png", dash}, {"arrowicon.png", icon}};
    for (auto& house : HouseImages()) images.push_back(house);
    for (auto& guide : GuideImages()) images.push_back(guide);
    for (auto& tile : TileDrawImages()) images.push_back(tile);
    return images;
}

}  // namespace drawharness
