// The tunnel styles of the harness view's style (kind 1, every level alike).
// Style ids:
//   50  roof apex kTunnelApex, wall base kTunnelBase, gate kTunnelGate
//   51  the same colours without a gate colour
// Piers take the house styles (kind 3): 40 walls kHouseWall, 44 minimum
// height 50.
#pragma once

#include <string>

namespace drawharness {

// Style colours (red in the low byte).
constexpr unsigned kTunnelApex = 0xFFC82800u;  // (0, 40, 200)
constexpr unsigned kTunnelBase = 0xFF0028C8u;  // (200, 40, 0)
constexpr unsigned kTunnelGate = 0xFF00F0F0u;  // (240, 240, 0)

// More entries of the "line" list, each after a comma (no brackets).
inline std::string TunnelLineStyles() {
    auto tunnel = [](int id, const std::string& more) {
        return ", {\"draw_id\": " + std::to_string(id) + ", \"value5\": 4, \"color\": " + std::to_string(kTunnelApex) +
               ", \"value2\": " + std::to_string(kTunnelBase) + more + "}";
    };
    return tunnel(500, ", \"value21\": " + std::to_string(kTunnelGate)) + tunnel(510, "");
}

// The level cells of the tunnel styles, each followed by a comma.
inline std::string TunnelStyleCells() { return "\"50\": [500], \"51\": [510], "; }

}  // namespace drawharness
