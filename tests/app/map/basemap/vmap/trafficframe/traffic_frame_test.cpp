// Traffic in a map view made as a host makes it: the synthetic city served
// by the local data service, which also answers the traffic blocks (one
// road line a tile, shares (30, 2), (70, 1) under style 5000) of a city
// whose directory record has real-time traffic. Switched on as a host does,
// the view's tile shows the road in the democity pack's colours of styles
// 5002 and 5001; switched off, it does not.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "../traffic/traffic_support.h"
#include "app/map/basemap/vmap/traffic/TrafficLayer.h"
#include "support/basemapframe/basemap_view.h"
#include "traffic_colours.h"

using trafficframe::TrafficRgb;

class TrafficFrame : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string src = basemapframe::View::SourceDir();
        m_units = m_dir.Path() + "units";
        vitest::CommandOutput("python3 '" + src + "/tools/tilegen/units.py' --scene '" + src +
                              "/tests/data/basemap/city_scene.json' --out '" + m_units + "' >/dev/null");
        ASSERT_TRUE(basemapframe::ReadManifestBox(m_units, m_box));
        m_cx = (m_box[0] + m_box[2]) / 2;
        m_cy = (m_box[1] + m_box[3]) / 2;
        m_packages = m_dir.Path() + "packages/";
        for (const std::string d : {"", "vtra"}) mkdir((m_packages + d).c_str(), 0755);
        // The road: (0,0)-(100,0)-(100,100) tile units, length 1600 (level 18 units).
        const std::string line = "road_line { view_mask: 255 point_data: \"\\x00\\x00\\xc8\\x00\\x00\\xc8\" "
                                 "width_codes: \"\\x00\\x00\" length: 1600 } "
                                 "road_status { end_percent: [30, 70] status: [2, 1] }";
        for (const char* part : {"state", "shape"}) {
            const std::string type = std::string(part) == "shape" ? "31" : "32";
            traffictest::WriteAll(m_dir.Path() + "unit.txtpb",
                                  "data_version: 5\ncity_type_info { city_type: 131 status_version: 77 }\n"
                                  "geo_layer { type: " + type + " precision: 100 object_set { feature_id: 5000\n"
                                  "  object { " + line + " }\n} }\n");
            const std::string bytes =
                traffictest::TrafficGen(m_dir.Path(), "record --text '" + m_dir.Path() + "unit.txtpb'");
            ASSERT_GT(bytes.size(), 16u);
            traffictest::WriteAll(m_packages + "vtra/" + part + ".bin", bytes);
        }
        basemapframe::Options o;
        o.units = m_units;
        o.width = 768;
        o.height = 768;
        o.serviceOptions = {"--packages", m_packages};
        // City 131 over the whole scene, with real-time traffic.
        o.prepare = [this, src](const std::string& root) -> std::string {
            char record[512];
            std::snprintf(record, sizeof record,
                          "{\"fver\":4000,\"dver\":17,\"records\":[{\"i\":131,\"n\":\"test city\",\"p\":\"testcity\","
                          "\"h\":\"t\",\"l\":11,\"x\":%d,\"y\":%d,\"v\":3,\"s\":1000,\"bl\":%d,\"bt\":%d,\"br\":%d,"
                          "\"bb\":%d,\"its\":3,\"dom\":0,\"cl\":2}]}",
                          int(m_cx), int(m_cy), int(m_box[0]) - 100000, int(m_box[1]) + 100000,
                          int(m_box[2]) + 100000, int(m_box[3]) - 100000);
            traffictest::WriteAll(m_dir.Path() + "dir.json", record);
            const std::string cmd = "python3 '" + src + "/tools/citygen/citygen.py' cfg DVDirectory --json \"$(cat '" +
                                    m_dir.Path() + "dir.json')\" --out '" + root + "/cfg/'";
            return std::system(cmd.c_str()) == 0 ? "" : "citygen";
        };
        ASSERT_EQ("", m_view.Open(o));
        _tavmo_framework::CZVDBServiceHosts::Set(_tavmo_framework::kTrafficServiceHost,
                                                 CVString(m_view.Service()->Host().c_str()));
        m_pack = src + "/tools/stylegen/packs/democity.json";
    }
    void TearDown() override {
        m_view.Close();
        _tavmo_framework::CZVDBServiceHosts::Set(_tavmo_framework::kTrafficServiceHost, CVString());
    }
    CTrafficLayer* Layer() {
        return dynamic_cast<CTrafficLayer*>(
            reinterpret_cast<CBaseLayer*>(m_view.control->GetLayerIDByTag(CVString("traffic"))));
    }
    // The shown container of the tile holding the view centre, or null.
    GridDrawLayerMan* CentreTile() {
        CTrafficLayer* layer = Layer();
        if (!layer) return nullptr;
        CVArray<GridDrawLayerMan*, GridDrawLayerMan*>& tiles = layer->Buffer(DATA_SHOWN).m_arrTiles;
        for (int i = 0; i < tiles.GetSize(); ++i) {
            const CVRect& r = tiles[i]->m_id.m_rcBound;
            if (!tiles[i]->m_arrDrawObjs.GetSize()) continue;
            if (r.left <= m_cx && m_cx < r.right && std::min(r.top, r.bottom) <= m_cy && m_cy < std::max(r.top, r.bottom))
                return tiles[i];
        }
        return nullptr;
    }
    // The world point d tile units along the road of tile, off sideways.
    void Along(GridDrawLayerMan* tile, double d, double off, double& x, double& y) {
        const double unit = std::pow(2.0, 18 - tile->m_id.m_cDataLevel);
        const CVRect& r = tile->m_id.m_rcBound;
        const double bottom = std::min(r.top, r.bottom);
        const double px = d <= 100 ? d : 100, py = d <= 100 ? -off : d - 100;
        x = r.left + (d <= 100 ? px : px + off) * unit;
        y = bottom + (d <= 100 ? py : py) * unit;
    }
    uint32_t Pixel(const host::Image& image, double x, double y) {
        float sx = 0, sy = 0;
        if (!m_view.Project(x, y, 0, sx, sy) || sx < 0 || sy < 0 || sx >= image.width || sy >= image.height) return 0;
        return image.At(int(sx), int(sy));
    }

    traffictest::TempDir m_dir;
    std::string m_units, m_packages, m_pack;
    double m_box[4] = {0, 0, 0, 0};
    double m_cx = 0, m_cy = 0;
    basemapframe::View m_view;
};

TEST_F(TrafficFrame, SwitchedOnTheServedRoadShowsItsStatesAndSwitchedOffItDoesNot) {
    const unsigned slow = TrafficRgb(m_pack, "5002"), free = TrafficRgb(m_pack, "5001");
    ASSERT_NE(slow, free);
    m_view.Look(m_cx, m_cy, 15);
    ASSERT_TRUE(m_view.Settle().ok());
    m_view.control->ShowTrafficMap(1);
    std::string last = "no traffic tile";
    bool shown = false;
    for (int round = 0; round < 40 && !shown; ++round) {
        const basemapframe::Settled s = m_view.Settle();
        ASSERT_TRUE(s.ok()) << s.error;
        GridDrawLayerMan* tile = CentreTile();
        host::Image image;
        ASSERT_TRUE(m_view.Read(image));
        if (tile) {
            // Length 1600 at level 18: L = 1600 / 2^(18 - D) tile units, cut at 30 %.
            const double L = 1600.0 / std::pow(2.0, 18 - tile->m_id.m_cDataLevel);
            const double cut = std::min(0.3 * L, 200.0);
            double x = 0, y = 0;
            Along(tile, cut / 2, 0, x, y);
            const uint32_t a = Pixel(image, x, y);
            Along(tile, (cut + std::min(L, 200.0)) / 2, 0, x, y);
            const uint32_t b = Pixel(image, x, y);
            char text[160];
            std::snprintf(text, sizeof text, "level %d: %08X (want %06X), %08X (want %06X)",
                          int(tile->m_id.m_cDataLevel), a, slow, b, free);
            last = text;
            shown = basemapframe::Near(a, slow, 24) && basemapframe::Near(b, free, 24);
        }
        if (!shown) m_view.bus.WaitForNews(200);
    }
    ASSERT_TRUE(shown) << last;
    GridDrawLayerMan* tile = CentreTile();
    ASSERT_NE(nullptr, tile);
    host::Image image;
    ASSERT_TRUE(m_view.Read(image));
    // Beyond the line's width: no traffic colour.
    double x = 0, y = 0;
    const double px = std::pow(2.0, 18 - 15);
    const double unit = std::pow(2.0, 18 - tile->m_id.m_cDataLevel);
    Along(tile, 10, 20 * px / unit, x, y);
    const uint32_t beside = Pixel(image, x, y);
    EXPECT_FALSE(basemapframe::Near(beside, slow, 24) || basemapframe::Near(beside, free, 24))
        << basemapframe::Hex(beside);

    m_view.control->ShowTrafficMap(0);
    ASSERT_TRUE(m_view.Settle().ok());
    ASSERT_TRUE(m_view.Read(image));
    const double L = 1600.0 / std::pow(2.0, 18 - tile->m_id.m_cDataLevel);
    Along(tile, std::min(0.3 * L, 200.0) / 2, 0, x, y);
    const uint32_t off = Pixel(image, x, y);
    EXPECT_FALSE(basemapframe::Near(off, slow, 24)) << basemapframe::Hex(off);
}
