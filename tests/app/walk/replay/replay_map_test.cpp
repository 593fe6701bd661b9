// tools/walkreplay --map: the Monaco walk drawn on the map. The tool writes
// its frames and, per frame, the screen points it projected along the route
// or the guide line; the frames are read back here and the pixels at those
// points compared with the democity pack's walking line colours.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "host/Image.h"
#include "support/vitest/command.h"

namespace {

std::string MapQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string MapReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// 0xRRGGBB of the pack's walking line (or point) style.
unsigned LineColour(int style, const char* table = "lines") {
    const std::string text = MapReadFile(std::string(REPLAY_SOURCE_TREE) + "/tools/stylegen/packs/democity.json");
    cJSON* j = cJSON_Parse(text.c_str());
    const cJSON* line = cJSON_GetObjectItem(
        cJSON_GetObjectItem(cJSON_GetObjectItem(j, "walk"), table), std::to_string(style).c_str());
    const char* c = cJSON_GetStringValue(cJSON_GetObjectItem(line, "colour"));
    const unsigned rgb = c && c[0] == '#' ? static_cast<unsigned>(std::strtoul(c + 1, nullptr, 16)) : 0u;
    cJSON_Delete(j);
    return rgb;
}

bool Near(uint32_t px, unsigned rgb, int tol) {
    for (int shift : {16, 8, 0}) {
        const int a = static_cast<int>((px >> (shift + 8)) & 0xFF), b = static_cast<int>((rgb >> shift) & 0xFF);
        if (std::abs(a - b) > tol) return false;
    }
    return true;
}

// A pixel of the colour within r pixels of (x, y).
bool SeenAround(const host::Image& im, int x, int y, int r, unsigned rgb) {
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
            const int px = x + dx, py = y + dy;
            if (px >= 0 && py >= 0 && px < im.width && py < im.height && Near(im.At(px, py), rgb, 24)) return true;
        }
    return false;
}

struct Probe {
    int x, y, style;
    double m;
};

struct Frame {
    host::Image image;
    std::vector<Probe> probes;
    std::vector<Probe> nodes;  // the navigation-node layer's points, with their point style
    std::vector<std::vector<int>> roadNames;  // x0, y0, x1, y1 of the glyph points
    bool read = false;
};

// The frames of one --map run (made once for the suite).
class WalkReplayMap : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = "/tmp/walkreplay_map_" + std::to_string(getpid());
        vitest::CommandOutput("rm -rf " + MapQuote(dir));
        const std::string cmd = MapQuote(WALKREPLAY_PATH) + " --from \"Place d'Armes\" --to " +
                                MapQuote("Musée Océanographique") + " --out " + MapQuote(dir) +
                                " --map 2>" + MapQuote(dir + ".err") + "; echo \"exit=$?\"";
        for (const std::string& l : vitest::CommandLines(cmd))
            if (l.compare(0, 5, "exit=") == 0) status = std::atoi(l.c_str() + 5);
        cJSON* j = cJSON_Parse(MapReadFile(dir + "/map.json").c_str());
        const cJSON* frames = cJSON_GetObjectItem(j, "frames");
        for (const cJSON* f = frames ? frames->child : nullptr; f; f = f->next) {
            Frame& out = Frames()[cJSON_GetStringValue(cJSON_GetObjectItem(f, "name"))];
            for (const cJSON* p = cJSON_GetObjectItem(f, "probes")->child; p; p = p->next)
                out.probes.push_back({cJSON_GetObjectItem(p, "x")->valueint, cJSON_GetObjectItem(p, "y")->valueint,
                                      cJSON_GetObjectItem(p, "style")->valueint,
                                      cJSON_GetObjectItem(p, "m")->valuedouble});
            const cJSON* nodes = cJSON_GetObjectItem(f, "nodes");
            for (const cJSON* p = nodes ? nodes->child : nullptr; p; p = p->next)
                out.nodes.push_back({cJSON_GetObjectItem(p, "x")->valueint, cJSON_GetObjectItem(p, "y")->valueint,
                                     cJSON_GetObjectItem(p, "style")->valueint, 0.0});
            const cJSON* names = cJSON_GetObjectItem(f, "roadNames");
            for (const cJSON* b = names ? names->child : nullptr; b; b = b->next) {
                std::vector<int> box;
                for (const cJSON* v = b->child; v; v = v->next) box.push_back(v->valueint);
                if (box.size() == 4) out.roadNames.push_back(box);
            }
        }
        cJSON_Delete(j);
        for (auto& f : Frames()) f.second.read = host::ReadPng(dir + "/" + f.first, f.second.image);
    }
    static void TearDownTestSuite() {
        vitest::CommandOutput("rm -rf " + MapQuote(dir) + " " + MapQuote(dir + ".err"));
    }
    static std::map<std::string, Frame>& Frames() {
        static std::map<std::string, Frame> frames;
        return frames;
    }
    // The frame, read back; fails the test when it is missing.
    const Frame* Get(const std::string& name) {
        EXPECT_EQ(0, status) << MapReadFile(dir + ".err");
        auto it = Frames().find(name);
        if (it == Frames().end() || !it->second.read) {
            ADD_FAILURE() << name << " not written or not readable";
            return nullptr;
        }
        return &it->second;
    }
    // The colour of the route's road names (font 60347 of the pack).
    static unsigned RouteNameColour() {
        static const unsigned colour = [] {
            const std::string text =
                MapReadFile(std::string(REPLAY_SOURCE_TREE) + "/tools/stylegen/packs/democity.json");
            cJSON* j = cJSON_Parse(text.c_str());
            const char* c = cJSON_GetStringValue(cJSON_GetObjectItem(
                cJSON_GetObjectItem(cJSON_GetObjectItem(cJSON_GetObjectItem(j, "walk"), "fonts"), "60347"), "colour"));
            const unsigned font = c ? static_cast<unsigned>(std::strtoul(c + 1, nullptr, 16)) : 0u;
            cJSON_Delete(j);
            return font;
        }();
        return colour;
    }
    // Probes of the frame whose pixel shows their style's colour (within 2 px).
    static int Hits(const Frame& f, int& total) {
        int hits = 0;
        total = 0;
        for (const Probe& p : f.probes) {
            if (p.style == 0) continue;
            ++total;
            // A road name laid along the route covers it there.
            if (SeenAround(f.image, p.x, p.y, 2, LineColour(p.style)) ||
                SeenAround(f.image, p.x, p.y, 2, RouteNameColour()))
                ++hits;
        }
        return hits;
    }

    static std::string dir;
    static int status;
};
std::string WalkReplayMap::dir;
int WalkReplayMap::status = -1;

TEST_F(WalkReplayMap, ThePlannedRouteShowsTheRouteColourEvery50Metres) {
    for (const char* name : {"route.png", "arrival.png"}) {
        const Frame* f = Get(name);
        if (!f) continue;
        int total = 0;
        const int hits = Hits(*f, total);
        EXPECT_GE(total, 10) << name << ": the route is about 800 m";
        EXPECT_GE(hits * 10, total * 9) << name << ": " << hits << " of " << total;
    }
}

TEST_F(WalkReplayMap, AFix60MetresOffShowsTheGuideLineBackToTheRoute) {
    const Frame* f = Get("offroute.png");
    if (!f) return;
    int total = 0;
    const int hits = Hits(*f, total);
    EXPECT_GE(total, 3);
    EXPECT_GE(hits, 3) << "of " << total;
}

TEST_F(WalkReplayMap, AtTheFirstSignTheRouteAroundTheWalkerIsDrawn) {
    const Frame* f = Get("turn.png");
    if (!f) return;
    int total = 0;
    const int hits = Hits(*f, total);
    EXPECT_GE(total, 4);
    EXPECT_GE(hits * 10, total * 8) << hits << " of " << total;
}

TEST_F(WalkReplayMap, TheNodesShowTheirIconsAndTheGuideLineItsColour) {
    const Frame* f = Get("nodes.png");
    if (!f) return;
    // Nodes at one point draw over each other: one of their icons shows there.
    ASSERT_FALSE(f->nodes.empty());
    for (const Probe& n : f->nodes) {
        bool seen = false;
        for (const Probe& m : f->nodes)
            if (m.x == n.x && m.y == n.y && LineColour(m.style, "points") != 0)
                seen = seen || SeenAround(f->image, m.x, m.y, 3, LineColour(m.style, "points"));
        EXPECT_TRUE(seen) << "node of style " << n.style << " at " << n.x << ", " << n.y;
    }
    int total = 0;
    const int hits = Hits(*f, total);
    EXPECT_GE(total, 3);
    EXPECT_GE(hits * 10, total * 8) << hits << " of " << total;
}

TEST_F(WalkReplayMap, AfterArrivalAndEraseNoRoutePixelStays) {
    const Frame* f = Get("erased.png");
    if (!f) return;
    EXPECT_GE(f->probes.size(), 10u);
    const unsigned route = LineColour(171);
    for (const Probe& p : f->probes)
        EXPECT_FALSE(SeenAround(f->image, p.x, p.y, 3, route)) << "at " << p.m << " m";
    int left = 0;
    for (int y = 0; y < f->image.height; ++y)
        for (int x = 0; x < f->image.width; ++x) left += Near(f->image.At(x, y), route, 12) ? 1 : 0;
    EXPECT_LT(left, 20);
}

// A road name is drawn in letters: inside the band through its glyph
// points, dark strokes with light gaps between them, not solid boxes (which
// ink about half the band).
TEST_F(WalkReplayMap, APlacedRoadNameShowsGlyphInkWithLightGaps) {
    const Frame* f = Get("turn.png");
    if (!f) return;
    // The flattest name at least 60 px long.
    const std::vector<int>* flat = nullptr;
    for (const std::vector<int>& b : f->roadNames)
        if (b[2] - b[0] >= 60 && (!flat || (b[3] - b[1]) * ((*flat)[2] - (*flat)[0]) <
                                               ((*flat)[3] - (*flat)[1]) * (b[2] - b[0])))
            flat = &b;
    ASSERT_NE(flat, nullptr) << f->roadNames.size() << " road names shown";
    const std::vector<int>& b = *flat;
    int ink = 0, light = 0, all = 0;
    for (int y = std::max(0, b[1] - 2); y <= std::min(f->image.height - 1, b[3] + 2); ++y)
        for (int x = std::max(0, b[0]); x <= std::min(f->image.width - 1, b[2]); ++x) {
            const uint32_t px = f->image.At(x, y);
            const int hi = std::max({host::Red(px), host::Green(px), host::Blue(px)});
            const int lo = std::min({host::Red(px), host::Green(px), host::Blue(px)});
            ink += hi < 110 ? 1 : 0;
            light += lo > 200 ? 1 : 0;
            ++all;
        }
    const std::string where = std::to_string(b[0]) + "," + std::to_string(b[1]) + " to " + std::to_string(b[2]) +
                              "," + std::to_string(b[3]);
    ASSERT_GT(all, 0);
    EXPECT_GT(ink * 100, all * 4) << "glyph ink in the name's band at " << where;
    EXPECT_LT(ink * 100, all * 30) << "solid boxes at " << where << ": " << ink << " of " << all;
    EXPECT_GT(light * 100, all * 12) << "light gaps at " << where << ": " << light << " of " << all;
}

// Road names along the route come with the route marks of the route layer.
TEST_F(WalkReplayMap, RoadNamesLieAlongTheRoute) {
    const Frame* f = Get("turn.png");
    if (!f) return;
    const unsigned font = RouteNameColour();
    int near = 0;
    for (const Probe& p : f->probes) near += SeenAround(f->image, p.x, p.y, 12, font) ? 1 : 0;
    EXPECT_GT(near, 0) << "a road name's glyphs within 12 px of the route";
}

}  // namespace
