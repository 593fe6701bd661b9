// Styles of the camera and UGC callouts, added once to the car label world:
// icons and caption colours distinct for pixel probes.
#pragma once

#include "carlabel_fixture.h"

namespace carlabeltest {

constexpr int kCameraIcon = 3;                // 20 x 20 red
constexpr int kSpeedPoint = 938;              // 48 x 48 yellow
constexpr int kSpeedFont = 1;                 // the plain speed text
constexpr uint32_t kDesc0Text = 0xFF00C000u;  // font 76, green (0xAABBGGRR)
constexpr uint32_t kDesc1Text = 0xFFFF0000u;  // font 75, blue
constexpr int kUgcIconDay = 729;              // 16 x 16 magenta
constexpr int kUgcIconNight = 722;            // 16 x 16 cyan

// A text of ASCII characters.
inline std::string ToStd(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s.GetAt(i));
    return out;
}

inline bool IsGreen(uint32_t px) {
    const int r = static_cast<int>(px >> 24), g = static_cast<int>((px >> 16) & 0xFF),
              b = static_cast<int>((px >> 8) & 0xFF);
    return g > 120 && r < 80 && b < 80;
}
inline bool IsBlue(uint32_t px) {
    const int r = static_cast<int>(px >> 24), g = static_cast<int>((px >> 16) & 0xFF),
              b = static_cast<int>((px >> 8) & 0xFF);
    return b > 120 && r < 80 && g < 80;
}

inline void AddCalloutStyles() {
    static bool done = false;
    if (done) return;
    done = true;
    navilabel::LabelStyle& s = *W().style;
    WriteSolid(W().dir + "/camera.png", 20, 20, 0xFF0000FFu);
    WriteSolid(W().dir + "/speed.png", 48, 48, 0xFFFF00FFu);
    WriteSolid(W().dir + "/ugc_day.png", 16, 16, 0xFF00FFFFu);
    WriteSolid(W().dir + "/ugc_night.png", 16, 16, 0x00FFFFFFu);
    s.AddPoint(kCameraIcon, "camera.png");
    s.AddPoint(kSpeedPoint, "speed.png");
    s.AddPoint(kUgcIconDay, "ugc_day.png");
    s.AddPoint(kUgcIconNight, "ugc_night.png");
    for (int id : {37, 38, 68, 93, 21, 22}) s.AddLabel(id, 90, 1, 10, 4, 4, 4, 4, 10);
    // The captions sit below the anchor, clear of the callout above it.
    for (int id : {99, 100}) s.AddLabel(id, 90, 1, 0, 80, 4, 4, 4, 4);
    tagMapDisFontStyle font;
    font.nKind = MAPDIS_FONT;
    font.nSize = 15;
    font.clrText = 0xFF202020u;
    for (int id : {kSpeedFont, 47, 48, 49, 6, 7}) s.fonts[id] = font;
    font.nSize = 20;
    font.clrText = kDesc0Text;
    s.fonts[76] = font;
    font.clrText = kDesc1Text;
    s.fonts[75] = font;
}

}  // namespace carlabeltest
