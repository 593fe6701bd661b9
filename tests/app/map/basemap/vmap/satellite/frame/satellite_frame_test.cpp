// Satellite images in a map view made as a host makes it: the synthetic city
// served by the local data service, which also answers satellite tiles of a
// domgen.py scene; the tile layer in satellite mode (no vector on top) shows
// the served pictures, and tiles that cannot come show their stored coarser
// stand-in, scaled.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "../satellite_support.h"
#include "support/basemapframe/basemap_view.h"

namespace {

struct SatProbe {
    double x, y;
    unsigned rgb;  // 0xRRGGBB of the picture
};

// The colour domgen gave the tile of key ("L_C_R") in a scene manifest.
unsigned SatSceneRgb(const std::string& manifest, const std::string& key) {
    cJSON* m = cJSON_Parse(sattest::ReadAll(manifest).c_str());
    cJSON* tile = cJSON_GetObjectItemCaseSensitive(cJSON_GetObjectItemCaseSensitive(m, "tiles"), key.c_str());
    cJSON* c = tile ? cJSON_GetObjectItemCaseSensitive(tile, "color") : nullptr;
    unsigned rgb = 0;
    if (c) {
        rgb = unsigned(cJSON_GetArrayItem(c, 0)->valueint) << 16 | unsigned(cJSON_GetArrayItem(c, 1)->valueint) << 8 |
              unsigned(cJSON_GetArrayItem(c, 2)->valueint);
    }
    cJSON_Delete(m);
    return rgb;
}

// Within 565 rounding (and a JPEG step): 12 a channel.
bool SatNear(uint32_t px, unsigned rgb) {
    for (int s : {16, 8, 0}) {
        const int a = int((px >> (s + 8)) & 0xFF), b = int((rgb >> s) & 0xFF);
        if (std::abs(a - b) > 12) return false;
    }
    return true;
}

class SatelliteFrame : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string src = basemapframe::View::SourceDir();
        m_units = m_dir.Path() + "units";
        vitest::CommandOutput("python3 '" + src + "/tools/tilegen/units.py' --scene '" + src +
                              "/tests/data/basemap/city_scene.json' --out '" + m_units + "' >/dev/null");
        ASSERT_TRUE(basemapframe::ReadManifestBox(m_units, m_box));
        m_cx = (m_box[0] + m_box[2]) / 2;
        m_cy = (m_box[1] + m_box[3]) / 2;
        // Tiles of levels 16 and 17 around the centre.
        m_scene = m_dir.Path() + "sat/";
        char rect[128];
        std::snprintf(rect, sizeof rect, "%d,%d,%d,%d", int(m_cx) - 3000, int(m_cy) + 3000, int(m_cx) + 3000,
                      int(m_cy) - 3000);
        for (const char* level : {"16", "17"}) {
            vitest::CommandOutput(sattest::Tool("dataservice/domgen.py") + "scene --dir '" + m_scene + "' --level " +
                                  level + " --rect " + rect);
            vitest::CommandOutput("cp '" + m_scene + "manifest.json' '" + m_scene + "manifest_" + level + ".json'");
        }
        basemapframe::Options o;
        o.units = m_units;
        o.width = 768;
        o.height = 768;
        o.serviceOptions = {"--dom", m_scene};
        const std::string why = m_view.Open(o);
        ASSERT_EQ("", why);
        m_view.control->ShowSatelliteMap(1, 0);
    }
    void TearDown() override { m_view.Close(); }

    // A probe at (x, y) wanting the colour of the level's tile there.
    SatProbe At(int level, double x, double y) {
        const int side = 1 << (26 - level);
        const std::string key = std::to_string(level) + "_" + std::to_string(int(std::floor(x / side))) + "_" +
                                std::to_string(int(std::floor(y / side)));
        return {x, y, SatSceneRgb(m_scene + "manifest_" + std::to_string(level) + ".json", key)};
    }
    // Draws until every probe shows its colour (the satellite replies come
    // on the HTTP engine's thread; each stored tile posts news); the
    // mismatches of the last frame otherwise.
    std::string ShowsAll(const std::vector<SatProbe>& probes) {
        std::string last;
        for (int round = 0; round < 40; ++round) {
            const basemapframe::Settled s = m_view.Settle();
            if (!s.ok()) return s.error;
            host::Image image;
            if (!m_view.Read(image)) return "no frame";
            last.clear();
            for (const SatProbe& p : probes) {
                float sx = 0, sy = 0;
                if (!m_view.Project(p.x, p.y, 0, sx, sy) || sx < 0 || sy < 0 || sx >= image.width ||
                    sy >= image.height)
                    return "a probe off the frame";
                const uint32_t px = image.At(int(sx), int(sy));
                if (!SatNear(px, p.rgb)) {
                    char text[96];
                    std::snprintf(text, sizeof text, "(%d,%d) %08X not %06X; ", int(sx), int(sy), px, p.rgb);
                    last += text;
                }
            }
            if (last.empty()) return "";
            m_view.bus.WaitForNews(200);
        }
        const std::string log = sattest::ReadAll(m_units + "/service.log");
        size_t asked = 0;
        for (size_t at = log.find("\"l\":"); at != std::string::npos; at = log.find("\"l\":", at + 1)) ++asked;
        return last + std::to_string(asked) + " satellite requests served";
    }

    sattest::TempDir m_dir;
    std::string m_units, m_scene;
    double m_box[4] = {0, 0, 0, 0};
    double m_cx = 0, m_cy = 0;
    basemapframe::View m_view;
};

}  // namespace

TEST_F(SatelliteFrame, ServedTilesShowTheirPicturesAndMissingOnesTheirStoredCoarserStandIn) {
    // Level 16: the centre's tile and four probes 100 units outside its
    // corners, on its diagonal neighbours, show the served pictures.
    const int side = 1 << 10;
    const double left = std::floor(m_cx / side) * side, bottom = std::floor(m_cy / side) * side;
    std::vector<SatProbe> served = {At(16, m_cx, m_cy)};
    for (const double x : {left - 100, left + side + 100})
        for (const double y : {bottom - 100, bottom + side + 100}) served.push_back(At(16, x, y));
    m_view.Look(m_cx, m_cy, 16);
    ASSERT_EQ("", ShowsAll(served));

    // Level 17 with the service gone: no level-17 tile can come; the four
    // quarters of the centre's level-16 tile show that stored tile, scaled.
    m_view.StopService();
    std::vector<SatProbe> quarters;
    for (const double x : {left + side / 4, left + 3 * side / 4})
        for (const double y : {bottom + side / 4, bottom + 3 * side / 4}) quarters.push_back({x, y, served[0].rgb});
    m_view.Look(m_cx, m_cy, 17);
    EXPECT_EQ("", ShowsAll(quarters));
}
