// The building-model styles of the harness view's style (kind 3, every level
// alike). Style ids:
//   60     model colour kModelColour (wall colour word)
//   61     half-transparent model colour kGlassModelColour
//   71099  the focus style: model colour kFocusModelColour
#pragma once

#include <string>

namespace drawharness {

// Style colours (red in the low byte).
constexpr unsigned kModelColour = 0xFF205080u;       // (128, 80, 32)
constexpr unsigned kGlassModelColour = 0x80205080u;  // alpha 128
constexpr unsigned kFocusModelColour = 0xFF60A020u;  // (32, 160, 96)

// houseBody with the model entries appended to its "polygon3d" list.
inline std::string ModelStyleBody(const std::string& houseBody) {
    auto model = [](int drawId, unsigned colour) {
        return "{\"draw_id\": " + std::to_string(drawId) + ", \"value8\": " + std::to_string(colour) + "}";
    };
    const std::string entries =
        model(600, kModelColour) + ", " + model(610, kGlassModelColour) + ", " + model(690, kFocusModelColour);
    const size_t end = houseBody.rfind(']');
    if (end == std::string::npos) return houseBody;
    return houseBody.substr(0, end) + ", " + entries + houseBody.substr(end);
}

// The level entries (style id -> draw ids), without braces.
inline std::string ModelStyleLevels() { return "\"60\": [600], \"61\": [610], \"71099\": [690]"; }

}  // namespace drawharness
