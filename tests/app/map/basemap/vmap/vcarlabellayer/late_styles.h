// Styles of the guide, route description, destination and no-condition
// callouts, added once to the car label world: icons, chip and frame
// backgrounds of distinct colours for pixel probes.
#pragma once

#include <cmath>
#include <cstdlib>
#include <initializer_list>
#include <utility>
#include <vector>

#include "callout_styles.h"
#include "support/mapfakes/bare_mapbase.h"

namespace carlabeltest {

constexpr int kTurnIcon = 901;              // 200 x 200 blue (28 x 28 at scale 0.14)
constexpr int kDescIcon1 = 450;             // 16 x 16 green
constexpr int kDescIcon2 = 774;             // 16 x 16 orange
constexpr int kChipPoint = 962;             // 60 x 24 purple
constexpr int kNoCondBubble = 971;          // 40 x 24 yellow
constexpr uint32_t kTurnBlue = 0x0000FFFFu;  // 0xRRGGBBAA
constexpr uint32_t kDescGreen = 0x00FF00FFu;
constexpr uint32_t kDescOrange = 0xFF8000FFu;
constexpr uint32_t kChipPurple = 0x8000FFFFu;
constexpr uint32_t kNoCondYellow = 0xFFFF00FFu;

// Within 40 of colour in each of red, green and blue.
inline bool NearColour(uint32_t px, uint32_t colour) {
    for (int shift : {24, 16, 8}) {
        const int a = static_cast<int>((px >> shift) & 0xFF), b = static_cast<int>((colour >> shift) & 0xFF);
        if (std::abs(a - b) > 40) return false;
    }
    return true;
}

// A map controller for the callouts' draws and clicks: the view's projection
// at status (no tilt or rotation, y down) and the redraw asks it received.
class LateMap : public BareMapbase {
public:
    CMapStatus GetMapStatus(int) override { return status; }
    int GeoPointToScrpt(CVPoint p, CVPoint& out) override {
        const double unit = std::pow(2.0, 18.0 - status.level);
        out = CVPoint(static_cast<int>(std::lround((p.x - kCx) / unit)) + kSize / 2,
                      kSize / 2 - static_cast<int>(std::lround((p.y - kCy) / unit)));
        return 1;
    }
    int Update(unsigned int, unsigned int, int) override {
        ++updates;
        return 1;
    }
    void UpdateDrawFPS(double fps, int ms) override { rates.push_back({fps, ms}); }
    // The geographic point of a screen point at status.
    CVPoint Geo(const CVPoint& screen) const {
        const double unit = std::pow(2.0, 18.0 - status.level);
        return CVPoint(static_cast<int>(kCx + (screen.x - kSize / 2) * unit),
                       static_cast<int>(kCy - (screen.y - kSize / 2) * unit));
    }
    CMapStatus status;
    int updates = 0;
    std::vector<std::pair<double, int>> rates;
};

// A rectangle with top <= bottom.
inline CVRect Upright(const CVRect& r) {
    return CVRect(r.left, std::min(r.top, r.bottom), r.right, std::max(r.top, r.bottom));
}
inline bool Overlap(const CVRect& a0, const CVRect& b0) {
    const CVRect a = Upright(a0), b = Upright(b0);
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}
inline bool Holds(const VVector<CVRect>& rects, const CVRect& r) {
    for (const CVRect& m : rects)
        if (m.left == r.left && m.right == r.right && m.top == r.top && m.bottom == r.bottom) return true;
    return false;
}

inline void AddLateCalloutStyles() {
    static bool done = false;
    if (done) return;
    done = true;
    AddCalloutStyles();
    navilabel::LabelStyle& s = *W().style;
    WriteSolid(W().dir + "/turn.png", 200, 200, kTurnBlue);
    WriteSolid(W().dir + "/desc1.png", 16, 16, kDescGreen);
    WriteSolid(W().dir + "/desc2.png", 16, 16, kDescOrange);
    WriteSolid(W().dir + "/chip.png", 60, 24, kChipPurple);
    WriteSolid(W().dir + "/nocond.png", 40, 24, kNoCondYellow);
    s.AddPoint(kTurnIcon, "turn.png");
    s.AddPoint(kDescIcon1, "desc1.png");
    s.AddPoint(kDescIcon2, "desc2.png");
    s.AddPoint(kChipPoint, "chip.png");
    s.AddPoint(kNoCondBubble, "nocond.png");
    // Guide frames with an arrow region in each direction.
    for (int id : {35, 36, 62, 63, 64, 65}) s.AddLabel(id, 90, 1, 4, 4, 30, 30, 30, 30);
    for (int id : {23, 24, 69}) s.AddLabel(id, 90, 1, 10, 4, 4, 4, 4, 10);
    for (int id : {70, 71}) s.AddLabel(id, kNoCondBubble, 1, 10, 4, 4, 4, 4, 10);
    tagMapDisFontStyle font;
    font.nKind = MAPDIS_FONT;
    font.nSize = 15;
    font.clrText = 0xFF202020u;
    for (int id : {33, 34, 40, 45, 50, 51}) {
        font.nId = id;
        s.fonts[id] = font;
    }
}

// The suites of these callouts: their styles, the view as map controller.
class LateCallouts : public CarLabels {
protected:
    static void SetUpTestSuite() {
        CarLabels::SetUpTestSuite();
        AddLateCalloutStyles();
    }
    void SetUp() override {
        CarLabels::SetUp();
        layer->SetMapControl(C());
    }
    void TearDown() override {
        layer->SetMapControl(C());
        CarLabels::TearDown();
    }
    static std::string Reply(const std::string& items) { return "{\"labels\":[" + items + "]}"; }
};

// The live CVMem blocks allocated in the files of the car label folder.
inline long LiveBlocks(std::initializer_list<const char*> files) {
    long n = 0;
    for (const char* f : {"vcarlabellayer/CarLabelData.cpp", "vcarlabellayer/CarLabel.cpp"})
        n += _tavmo_vi::CVMem::LiveBlocksFrom(f);
    for (const char* f : files) n += _tavmo_vi::CVMem::LiveBlocksFrom(f);
    return n;
}

}  // namespace carlabeltest
