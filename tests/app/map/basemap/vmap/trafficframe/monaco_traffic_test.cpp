// Monaco's roads in traffic colours as the demo makes them: osmtiles cuts the
// extract into units and writes its seeded traffic (seed 7), the data
// service answers each traffic tile its own record, and basemapdemo's traffic
// scene switches traffic on. At level 16 the longest primary road whose
// midpoint is in view shows there the colour of the state served for it.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>

#include "../traffic/traffic_support.h"
#include "osm_extract.h"
#include "support/basemapframe/basemap_view.h"
#include "traffic_colours.h"
#include "traffic_scene.h"

namespace {

// The one style of osmtiles' traffic roads; state k draws in style kStyle + k.
constexpr int kStyle = 5000;

// The point half-way along a polyline, and its length.
double Midpoint(const std::vector<osmtiles::MapPoint>& pts, double& x, double& y) {
    double total = 0;
    for (size_t i = 1; i < pts.size(); ++i)
        total += std::hypot(double(pts[i].x - pts[i - 1].x), double(pts[i].y - pts[i - 1].y));
    double left = total / 2;
    x = double(pts[0].x), y = double(pts[0].y);
    for (size_t i = 1; i < pts.size(); ++i) {
        const double dx = double(pts[i].x - pts[i - 1].x), dy = double(pts[i].y - pts[i - 1].y);
        const double d = std::hypot(dx, dy);
        if (d >= left && d > 0) {
            x = double(pts[i - 1].x) + dx * left / d;
            y = double(pts[i - 1].y) + dy * left / d;
            break;
        }
        left -= d;
    }
    return total;
}

// The served state of each road, by origin, from osmtiles' traffic.json.
std::map<std::string, int> ServedStates(const std::string& file) {
    std::map<std::string, int> states;
    cJSON* j = cJSON_Parse(traffictest::ReadAll(file).c_str());
    const cJSON* road = nullptr;
    cJSON_ArrayForEach(road, cJSON_GetObjectItemCaseSensitive(j, "roads")) {
        states[cJSON_GetStringValue(cJSON_GetObjectItemCaseSensitive(road, "origin"))] =
            cJSON_GetObjectItemCaseSensitive(road, "state")->valueint;
    }
    cJSON_Delete(j);
    return states;
}

}  // namespace

TEST(MonacoTraffic, TheLongestPrimaryRoadInViewShowsItsServedStateAtItsMidpoint) {
    traffictest::TempDir dir;
    const std::string units = dir.Path() + "monaco", traffic = dir.Path() + "traffic";
    ASSERT_EQ(0, std::system(("'" OSMTILES_TOOL "' '" OSM_EXTRACT "' '" + units + "' >/dev/null").c_str()));
    ASSERT_EQ(0, std::system(("'" OSMTILES_TOOL "' --traffic '" + traffic + "' --seed 7 '" OSM_EXTRACT "'").c_str()));
    const std::map<std::string, int> states = ServedStates(traffic + "/traffic.json");
    ASSERT_FALSE(states.empty());
    osmtiles::Extract extract;
    std::string error;
    ASSERT_TRUE(osmtiles::ReadExtract(OSM_EXTRACT, extract, error)) << error;

    const int width = 1024, height = 768;
    basemapframe::View view;
    double box[4];
    ASSERT_TRUE(OpenTrafficView(units, traffic, width, height, view, box));
    view.Look((box[0] + box[2]) / 2, (box[1] + box[3]) / 2, 16);
    ASSERT_TRUE(view.Settle().ok());
    ASSERT_TRUE(SettleTraffic(view));

    // The longest primary road whose midpoint lies in the frame, away from its edges.
    const osmtiles::Road* longest = nullptr;
    double best = 0, mx = 0, my = 0;
    for (const osmtiles::Road& road : extract.roads) {
        if (road.roadClass != osmtiles::RoadClass("primary") || road.points.size() < 2) continue;
        double x = 0, y = 0;
        const double length = Midpoint(road.points, x, y);
        float sx = 0, sy = 0;
        if (length <= best || !view.Project(x, y, 0, sx, sy) || sx < 40 || sy < 40 || sx >= width - 40 ||
            sy >= height - 40)
            continue;
        longest = &road, best = length, mx = sx, my = sy;
    }
    ASSERT_NE(nullptr, longest);
    ASSERT_EQ(1u, states.count(longest->origin)) << longest->origin;
    const int state = states.at(longest->origin);
    const std::string pack = basemapframe::View::SourceDir() + "/tools/stylegen/packs/democity.json";
    const unsigned want = trafficframe::TrafficRgb(pack, std::to_string(kStyle + state).c_str());
    // The view's traffic tiles come in one reply; a tile may still be built a frame later.
    uint32_t got = 0;
    for (int round = 0; round < 40; ++round) {
        host::Image image;
        ASSERT_TRUE(view.Read(image));
        got = image.At(int(mx), int(my));
        if (basemapframe::Near(got, want, 24)) break;
        ASSERT_TRUE(view.Settle().ok());
        view.bus.WaitForNews(200);
    }
    EXPECT_TRUE(basemapframe::Near(got, want, 24))
        << longest->origin << " (" << longest->name << ") state " << state << ": " << basemapframe::Hex(got)
        << ", want " << std::hex << want;
    view.Close();
    CloseTrafficScene();
}
