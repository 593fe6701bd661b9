// The guide-mark styles of the harness view's style (kind 0, every level
// alike) and the pictures packed beside them: the guide image and the
// controller's four sky pictures. Style ids:
//   70  image "guidegreen.png": 64 x 64 opaque green
//   71  image "guidepadded.png", which the pack lacks (tests put it into the
//       image group themselves)
//   72  image "noguide.png", which the pack lacks
// Sky pictures (opaque, one colour each): daysky.png 256 x 128 kDaySky,
// daysky_yun.png 256 x 64 kDayCloud, nightsky.png 256 x 128 kNightSky,
// nightsky_yun.png 256 x 64 kNightCloud.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/Image.h"

namespace drawharness {

// Picture colours as frame pixels (0xRRGGBBAA).
constexpr unsigned kGuideGreen = 0x00FF00FFu;
constexpr unsigned kDaySky = 0x0000FFFFu;
constexpr unsigned kDayCloud = 0xFFFFFFFFu;
constexpr unsigned kNightSky = 0x202060FFu;
constexpr unsigned kNightCloud = 0xA0A0A0FFu;
constexpr int kGuideImageSize = 64;
constexpr int kSkyPictureWidth = 256;

// The "point" list of the scene body, with its leading comma.
inline std::string GuideStyleBody() {
    auto point = [](int drawId, const std::string& image) {
        return "{\"draw_id\": " + std::to_string(drawId) + ", \"image\": \"" + image + "\"}";
    };
    return ", \"point\": [" + point(700, "guidegreen") + ", " + point(710, "guidepadded") + ", " +
           point(720, "noguide") + "]";
}

// The level entries (style id -> draw ids), with their leading comma.
inline std::string GuideStyleLevels() { return ", \"70\": [700], \"71\": [710], \"72\": [720]"; }

// A w x h picture of one 0xRRGGBBAA colour.
inline host::Image SolidPicture(int w, int h, unsigned colour) {
    host::Image image;
    image.width = w;
    image.height = h;
    for (int i = 0; i < w * h; ++i) {
        for (int c = 0; c < 4; ++c) image.rgba.push_back(static_cast<uint8_t>(colour >> (24 - 8 * c)));
    }
    return image;
}

inline std::vector<std::pair<std::string, host::Image>> GuideImages() {
    return {{"guidegreen.png", SolidPicture(kGuideImageSize, kGuideImageSize, kGuideGreen)},
            {"daysky.png", SolidPicture(kSkyPictureWidth, 128, kDaySky)},
            {"daysky_yun.png", SolidPicture(kSkyPictureWidth, 64, kDayCloud)},
            {"nightsky.png", SolidPicture(kSkyPictureWidth, 128, kNightSky)},
            {"nightsky_yun.png", SolidPicture(kSkyPictureWidth, 64, kNightCloud)}};
}

}  // namespace drawharness
