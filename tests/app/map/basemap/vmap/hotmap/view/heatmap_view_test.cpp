// The heat map in a map view made as a host makes it: the synthetic city
// served by the local data service, which also answers heat-map tiles of a
// domgen.py heat scene; once the host shows heat-map type 2 the view's
// heat-map layer draws the served tiles where their grid puts them.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "app/map/basemap/dataengine/common/ZVDBUrl.h"
#include "support/basemapframe/basemap_view.h"
#include "support/vitest/command.h"
#include "vi/vos/storage/temp_dir.h"

namespace {

// The heat scene's hottest colour (230, 20, 0) at its alpha over the
// city's light ground: red high, green and blue low.
bool HeatRed(uint32_t px) {
    const int r = int(px >> 24), g = int((px >> 16) & 0xFF), b = int((px >> 8) & 0xFF);
    return r > 190 && g < 130 && b < 120;
}

class HeatmapView : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string src = basemapframe::View::SourceDir();
        m_units = m_dir / "units";
        vitest::CommandOutput("python3 '" + src + "/tools/tilegen/units.py' --scene '" + src +
                              "/tests/data/basemap/city_scene.json' --out '" + m_units + "' >/dev/null");
        ASSERT_TRUE(basemapframe::ReadManifestBox(m_units, m_box));
        m_cx = (m_box[0] + m_box[2]) / 2;
        m_cy = (m_box[1] + m_box[3]) / 2;
        char rect[128];
        std::snprintf(rect, sizeof rect, "%d,%d,%d,%d", int(m_cx) - 3000, int(m_cy) + 3000, int(m_cx) + 3000,
                      int(m_cy) - 3000);
        m_scene = m_dir / "heat";
        vitest::CommandOutput("python3 '" + src + "/tools/dataservice/domgen.py' heat --dir '" + m_scene +
                              "' --level 15 --rect " + rect);
        basemapframe::Options o;
        o.units = m_units;
        o.width = 512;
        o.height = 512;
        o.serviceOptions = {"--dom", m_scene};
        ASSERT_EQ("", m_view.Open(o));
    }
    void TearDown() override {
        m_view.Close();
        _tavmo_framework::CZVDBServiceHosts::Set(_tavmo_framework::kClientServiceHost, CVString());
    }

    ::TempDir m_dir;
    std::string m_units, m_scene;
    double m_box[4] = {};
    double m_cx = 0, m_cy = 0;
    basemapframe::View m_view;
};

}  // namespace

TEST_F(HeatmapView, ShownHeatMapDrawsTheServedTilesAtTheirPlace) {
    // Hosts are settings: one set after the engine started is used.
    _tavmo_framework::CZVDBServiceHosts::Set(_tavmo_framework::kClientServiceHost,
                                             CVString(m_view.Service()->Host().c_str()));
    m_view.Look(m_cx, m_cy, 15.0f);
    ASSERT_TRUE(m_view.Settle().ok());
    host::Image before;
    ASSERT_TRUE(m_view.Read(before));
    // The first warm spot: 0.15 of the 6000-unit span west and 0.05 north
    // of the centre, 8 units a pixel at level 15.
    const int sx = 256 - 900 / 8, sy = 256 - 300 / 8;
    EXPECT_FALSE(HeatRed(before.At(sx, sy))) << "hidden until the host shows it";

    m_view.control->ShowHotMap(1, 2, CVString("u"));
    bool shown = false;
    host::Image image;
    for (int round = 0; round < 60 && !shown; ++round) {
        ASSERT_TRUE(m_view.Settle().ok());
        ASSERT_TRUE(m_view.Read(image));
        shown = HeatRed(image.At(sx, sy));
        if (!shown) m_view.bus.WaitForNews(200);
    }
    EXPECT_TRUE(shown) << std::hex << image.At(sx, sy);
    // Cold where no spot is: the corners keep the city's ground.
    for (int x : {4, 507})
        for (int y : {4, 507}) EXPECT_FALSE(HeatRed(image.At(x, y))) << x << "," << y;
    EXPECT_NE(std::string::npos, vitest::CommandOutput("cat '" + m_units + "/service.log'").find("qt=heatmap&l=15&type=2"));
}
