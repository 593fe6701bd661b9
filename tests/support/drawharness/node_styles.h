// The extension styles of the compass and navigation-node suites, packed into
// the harness view's style (call AddNodeStyles before the first View::Get()):
// point.sty ids 1-70 and imgres.cfg, line.sty ids 60-63, and the pictures:
//   point 30 needle.png     12 x 48, top 16 rows red, the rest white (the needle)
//         60 compassbg.png  64 x 64, top 8 rows blue, the rest dark grey (the background)
//         41 compass40.png  40 x 40 white; 42 compass80.png 80 x 80 white
//         43 focus.png      16 x 16 blue; 44 node.png 16 x 16 green
//         45 pointer.png    16 x 32, top half red, bottom half white
//   line  61 red, width 6 (the direction arc); 62 yellow, width 8 (the guide line)
//
// Threads: the GL thread (the one that opens the view).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/Image.h"
#include "support/drawharness/drawharness.h"
#include "support/drawharness/guide_styles.h"
#include "vi/vos/storage/temp_dir.h"

namespace drawharness {

constexpr unsigned kNodeRed = 0xFF0000FFu;
constexpr unsigned kNodeWhite = 0xFFFFFFFFu;
constexpr unsigned kNodeGrey = 0x303030FFu;
constexpr unsigned kNodeBlue = 0x0000FFFFu;
constexpr unsigned kNodeGreen = 0x00FF00FFu;
constexpr unsigned kGuideYellow = 0xFFFF00FFu;  // line 62
constexpr int kNeedleStyle = 30, kCompassBackStyle = 60, kCompass40Style = 41, kCompass80Style = 42,
              kFocusStyle = 43, kNodeStyle = 44, kPointerStyle = 45;
constexpr int kArcLineStyle = 61, kGuideLineStyle = 62;

// A w x h picture whose first split rows are top, the rest bottom.
inline host::Image SplitPicture(int w, int h, int split, unsigned top, unsigned bottom) {
    host::Image image = SolidPicture(w, h, bottom);
    for (int y = 0; y < split && y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c)
                image.rgba[static_cast<size_t>((y * w + x) * 4 + c)] = static_cast<uint8_t>(top >> (24 - 8 * c));
    return image;
}

inline void AddNodeStyles() {
    static bool added = false;
    if (added) return;
    added = true;
    static TempDir dir;
    const std::vector<std::pair<int, std::pair<std::string, host::Image>>> pictures = {
        {kNeedleStyle, {"needle.png", SplitPicture(12, 48, 16, kNodeRed, kNodeWhite)}},
        {kCompassBackStyle, {"compassbg.png", SplitPicture(64, 64, 8, kNodeBlue, kNodeGrey)}},
        {kCompass40Style, {"compass40.png", SolidPicture(40, 40, kNodeWhite)}},
        {kCompass80Style, {"compass80.png", SolidPicture(80, 80, kNodeWhite)}},
        {kFocusStyle, {"focus.png", SolidPicture(16, 16, kNodeBlue)}},
        {kNodeStyle, {"node.png", SolidPicture(16, 16, kNodeGreen)}},
        {kPointerStyle, {"pointer.png", SplitPicture(16, 32, 16, kNodeRed, kNodeWhite)}},
    };
    std::string points = "[", imgres = "[";
    for (int id = 1; id <= 70; ++id) {
        int src = 0;
        for (const auto& p : pictures)
            if (p.first == id) src = id;
        points += (id > 1 ? "," : "") + std::string("{\"id\":") + std::to_string(id) + ",\"srcID\":" +
                  std::to_string(src) + "}";
    }
    for (size_t i = 0; i < pictures.size(); ++i) {
        imgres += (i ? "," : "") + std::string("{\"id\":") + std::to_string(pictures[i].first) + ",\"src\":\"/" +
                  pictures[i].second.first + "\"}";
        ASSERT_TRUE(host::WritePng(dir / pictures[i].second.first, pictures[i].second.second));
        View::PackEntries().push_back(pictures[i].second.first + "=" + (dir / pictures[i].second.first));
    }
    points += "]";
    imgres += "]";
    std::string lines = "[";
    for (int id = 60; id <= 63; ++id) {
        const int r = id == kArcLineStyle || id == kGuideLineStyle ? 255 : 0;
        const int g = id == kGuideLineStyle ? 255 : 0;
        const int weight = id == kArcLineStyle ? 6 : 8;
        lines += (id > 60 ? "," : "") + std::string("{\"id\":") + std::to_string(id) + ",\"r\":" + std::to_string(r) +
                 ",\"g\":" + std::to_string(g) + ",\"b\":0" + ",\"weight\":" + std::to_string(weight) +
                 ",\"endcap\":0,\"opacity\":1.0,\"startArrow\":0,\"endArrow\":0,\"dashstyle\":0}";
    }
    lines += "]";
    WriteFileBytes(dir / "point.sty", points);
    WriteFileBytes(dir / "imgres.cfg", imgres);
    WriteFileBytes(dir / "line.sty", lines);
    for (const char* f : {"point.sty", "imgres.cfg", "line.sty"})
        View::PackEntries().push_back(std::string(f) + "=" + (dir / f));
}

}  // namespace drawharness
