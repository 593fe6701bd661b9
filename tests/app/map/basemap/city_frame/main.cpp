// The synthetic city (tests/data/basemap/city_scene.json, 2 x 2 tiles of data
// level 19) served by the local data service and drawn by a map view made as
// a host makes it, with the democity style pack: every probe is a world point
// of the scene projected through the view's camera. Its own program: the view
// and the service are one GoogleTest environment.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/basemapframe/basemap_view.h"
#include "support/vitest/command.h"
#include "vi/vos/storage/temp_dir.h"

using namespace basemapframe;

namespace {

struct Point {
    double x = 0, y = 0;
};

struct Street {
    std::string name;
    int cls = 0;
    Point from, to;
};

// The scene's oracle, in world map units.
struct Scene {
    Point origin, centre;
    float level = 18.5f, overlook = -40.0f;
    std::vector<Street> streets;
    int blockKind = 0;
    double block[4] = {0, 0, 0, 0};  // left, bottom, right, top
    double house[4] = {0, 0, 0, 0};
    double houseHeight = 0;
    struct Poi {
        std::string name;
        int category = 0;
        Point at;
    };
    std::vector<Poi> pois;
    Poi areaName;  // a POI of the tile the service sends last

    bool Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        cJSON* j = cJSON_Parse(text.str().c_str());
        cJSON* o = cJSON_GetObjectItem(j, "oracle");
        if (!o) {
            cJSON_Delete(j);
            return false;
        }
        auto num = [](cJSON* a, int i) { return cJSON_GetArrayItem(a, i)->valuedouble; };
        origin = {num(cJSON_GetObjectItem(o, "origin"), 0), num(cJSON_GetObjectItem(o, "origin"), 1)};
        auto at = [&](cJSON* a) { return Point{origin.x + num(a, 0), origin.y + num(a, 1)}; };
        centre = at(cJSON_GetObjectItem(o, "view_centre"));
        level = static_cast<float>(cJSON_GetObjectItem(o, "level")->valuedouble);
        overlook = static_cast<float>(cJSON_GetObjectItem(o, "overlook")->valuedouble);
        for (cJSON* s = cJSON_GetObjectItem(o, "streets")->child; s; s = s->next)
            streets.push_back({cJSON_GetStringValue(cJSON_GetObjectItem(s, "name")),
                               cJSON_GetObjectItem(s, "class")->valueint, at(cJSON_GetObjectItem(s, "from")),
                               at(cJSON_GetObjectItem(s, "to"))});
        cJSON* b = cJSON_GetObjectItem(o, "block");
        blockKind = cJSON_GetObjectItem(b, "kind")->valueint;
        cJSON* h = cJSON_GetObjectItem(o, "house");
        for (int i = 0; i < 4; ++i) {
            block[i] = (i % 2 ? origin.y : origin.x) + num(cJSON_GetObjectItem(b, "rect"), i);
            house[i] = (i % 2 ? origin.y : origin.x) + num(cJSON_GetObjectItem(h, "rect"), i);
        }
        houseHeight = cJSON_GetObjectItem(h, "height")->valuedouble;
        for (cJSON* p = cJSON_GetObjectItem(o, "pois")->child; p; p = p->next)
            pois.push_back({cJSON_GetStringValue(cJSON_GetObjectItem(p, "name")),
                            cJSON_GetObjectItem(p, "category")->valueint, at(cJSON_GetObjectItem(p, "at"))});
        cJSON* a = cJSON_GetObjectItem(o, "area_name");
        areaName = {cJSON_GetStringValue(cJSON_GetObjectItem(a, "name")), cJSON_GetObjectItem(a, "category")->valueint,
                     at(cJSON_GetObjectItem(a, "at"))};
        cJSON_Delete(j);
        return true;
    }
};

// The view over the city's units, opened once for the program.
class CityEnv : public ::testing::Environment {
public:
    static CityEnv*& Get() {
        static CityEnv* env = nullptr;
        return env;
    }
    void SetUp() override {
        const std::string src = View::SourceDir();
        const std::string scenePath = src + "/tests/data/basemap/city_scene.json";
        if (!scene.Read(scenePath)) {
            error = "scene " + scenePath;
            return;
        }
        pack = Pack::Read(src + "/tools/stylegen/packs/democity.json");
        int status = 0;
        RunCommand("python3 '" + src + "/tools/tilegen/units.py' --scene '" + scenePath + "' --out '" +
                       (units.path() + "/units") + "'",
                   &status);
        if (status != 0) {
            error = "units.py";
            return;
        }
        Options o;
        o.units = units.path() + "/units";
        error = view.Open(o);
        if (error.empty()) {
            view.Look(scene.centre.x, scene.centre.y, scene.level, scene.overlook);
            error = view.Settle().error;
        }
    }
    void TearDown() override { view.Close(); }

    std::string error = "not set up";
    Scene scene;
    Pack pack;
    TempDir units;
    View view;
};

class BasemapCity : public ::testing::Test {
protected:
    void SetUp() override {
        env = CityEnv::Get();
        ASSERT_TRUE(env->error.empty()) << env->error;
        ASSERT_TRUE(env->view.Read(frame));
    }
    void TearDown() override {
        if (HasFailure()) {
            const char* dir = std::getenv("VI_BINARY_DIR");
            const std::string path = std::string(dir ? dir : ".") + "/basemap_city." +
                                     ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
            if (host::WritePng(path, frame)) std::printf("frame kept: %s\n", path.c_str());
        }
    }
    // The pixel at the projection of world point (x, y, z); false when it
    // lies off the frame.
    bool At(double x, double y, double z, uint32_t& px, int* sx = nullptr, int* sy = nullptr) {
        float fx = 0, fy = 0;
        if (!env->view.Project(x, y, z, fx, fy)) return false;
        const int ix = static_cast<int>(std::lround(fx)), iy = static_cast<int>(std::lround(fy));
        if (ix < 0 || iy < 0 || ix >= frame.width || iy >= frame.height) return false;
        px = frame.At(ix, iy);
        if (sx) *sx = ix;
        if (sy) *sy = iy;
        return true;
    }
    // 1 when the POI lies on the frame, and then its icon colour and the ink
    // of its name below are expected; 0 when it lies off the frame.
    int ExpectPoiDrawn(const Scene::Poi& p) {
        uint32_t px = 0;
        int sx = 0, sy = 0;
        if (!At(p.at.x, p.at.y, 0, px, &sx, &sy)) return 0;
        EXPECT_TRUE(Near(px, env->pack.pois[p.category], 24)) << p.name << ": " << Hex(px) << " at " << sx << "," << sy;
        int ink = 0;
        for (int y = sy + 10; y < sy + 30 && y < frame.height; ++y)
            for (int x = sx - 30; x <= sx + 30; ++x)
                if (x >= 0 && x < frame.width && Brightness(frame.At(x, y)) < 200) ++ink;
        EXPECT_GT(ink, 10) << p.name << ": no name below the icon";
        return 1;
    }
    CityEnv* env = nullptr;
    host::Image frame;
};

TEST_F(BasemapCity, EachStreetCentreLineShowsItsClassColour) {
    for (const Street& s : env->scene.streets) {
        // The street's point nearest the view's centre, well inside the frame.
        const Point c = env->scene.centre;
        const bool across = std::fabs(s.from.y - s.to.y) < 1e-9;
        const Point mid = across ? Point{c.x + 60, s.from.y} : Point{s.from.x, c.y - 60};
        uint32_t px = 0;
        ASSERT_TRUE(At(mid.x, mid.y, 0, px)) << s.name << " off the frame";
        EXPECT_TRUE(Near(px, env->pack.roads[s.cls])) << s.name << ": " << Hex(px);
    }
}

TEST_F(BasemapCity, TheBlockIsFilledWithItsAreaColourAndNothingElse) {
    const double* b = env->scene.block;
    const unsigned int colour = env->pack.areas[env->scene.blockKind];
    uint32_t unused = 0;
    int label[2] = {0, 0};
    ASSERT_TRUE(At((b[0] + b[2]) / 2, (b[1] + b[3]) / 2, 0, unused, &label[0], &label[1])) << "the block's centre";
    int probed = 0;
    for (int i = 1; i < 8; ++i) {
        for (int k = 1; k < 8; ++k) {
            const double x = b[0] + (b[2] - b[0]) * (0.05 + 0.9 * i / 8.0);
            const double y = b[1] + (b[3] - b[1]) * (0.05 + 0.9 * k / 8.0);
            uint32_t px = 0;
            int sx = 0, sy = 0;
            if (!At(x, y, 0, px, &sx, &sy)) continue;
            // The block's own label (icon and name at its centre) lies over it.
            if (std::abs(sx - label[0]) < 70 && sy > label[1] - 14 && sy < label[1] + 30) continue;
            ++probed;
            EXPECT_TRUE(Near(px, colour)) << "block point " << i << "," << k << ": " << Hex(px);
            EXPECT_FALSE(Near(px, env->pack.background, 2)) << "background inside the block";
            EXPECT_FALSE(Near(px, env->pack.grid[0], 2) || Near(px, env->pack.grid[1], 2)) << "grid texture";
        }
    }
    EXPECT_GE(probed, 30) << "the block lies in the frame";
}

TEST_F(BasemapCity, TheHouseShowsItsRoofAboveADarkerLitWall) {
    const double* h = env->scene.house;
    const double cx = (h[0] + h[2]) / 2, cy = (h[1] + h[3]) / 2;
    // Its height in map units: tile units of data level 19 are half a map unit.
    const double z = env->scene.houseHeight / 2;
    uint32_t roof = 0, wall = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    ASSERT_TRUE(At(cx, cy, z, roof, &rx, &ry));
    EXPECT_TRUE(Near(roof, env->pack.roof)) << "roof centre " << Hex(roof) << " at " << rx << "," << ry;
    // The front wall (south side, facing the tilted camera), half way up.
    ASSERT_TRUE(At(cx, h[1], z / 2, wall, &wx, &wy));
    EXPECT_GT(wy, ry) << "the wall lies below the roof on screen";
    EXPECT_FALSE(Near(wall, env->pack.background, 2)) << "the wall is drawn: " << Hex(wall);
    EXPECT_LT(Brightness(wall), Brightness(roof)) << "wall " << Hex(wall) << " roof " << Hex(roof);
}

// The tilt asked is the tilt drawn: near the view's centre a step north
// shows cos(tilt) of a step east, a step up sin(tilt) (the narrow field of
// view leaves little perspective, so a tilted frame looks flatter than a
// wide-angle photograph would).
TEST_F(BasemapCity, TheViewIsTiltedByTheAngleAsked) {
    const CMapStatus s = env->view.control->GetMapStatus(1);
    EXPECT_FLOAT_EQ(env->scene.overlook, s.overlooking) << "the status keeps the tilt asked";
    const double d = 4.0, cx = s.centerX, cy = s.centerY;
    const double tilt = std::fabs(env->scene.overlook) * M_PI / 180.0;
    float x0 = 0, y0 = 0, xe = 0, ye = 0, xn = 0, yn = 0, xu = 0, yu = 0;
    ASSERT_TRUE(env->view.Project(cx, cy, 0, x0, y0));
    ASSERT_TRUE(env->view.Project(cx + d, cy, 0, xe, ye));
    ASSERT_TRUE(env->view.Project(cx, cy + d, 0, xn, yn));
    ASSERT_TRUE(env->view.Project(cx, cy, d, xu, yu));
    const double east = std::hypot(xe - x0, ye - y0);
    ASSERT_GT(east, 1.0);
    EXPECT_NEAR(std::cos(tilt), std::hypot(xn - x0, yn - y0) / east, 0.03) << "a step north";
    EXPECT_NEAR(std::sin(tilt), std::hypot(xu - x0, yu - y0) / east, 0.03) << "a step up";
    EXPECT_LT(yn, y0) << "north lies up the screen";
    EXPECT_LT(yu, y0) << "up lies up the screen";
}

TEST_F(BasemapCity, TheServiceWasAskedForEachViewTileOnce) {
    const std::map<std::string, int> ids = env->view.ServedIds();
    EXPECT_GE(ids.size(), 4u) << "the four tiles of the scene at least";
    for (const auto& [rid, n] : ids) EXPECT_EQ(1, n) << rid;
}

TEST_F(BasemapCity, EachPoiShowsItsIconColourWithItsNameBelow) {
    ASSERT_NE(nullptr, env->view.control->BasePoiLayer());
    int probed = 0;
    for (const Scene::Poi& p : env->scene.pois) probed += ExpectPoiDrawn(p);
    EXPECT_GE(probed, 2) << "POIs on the frame";
}

// Tiles arrive after the first layout was made: the layout shown at the end
// is a later one (an arrival asked the POI layer for a new one), and it
// shows the POI of the tile the service sends last.
TEST_F(BasemapCity, TheTileServedLastBroughtItsPoiIntoANewLayout) {
    ASSERT_NE(nullptr, env->view.control->BasePoiLayer());
    const ShownLayout shown = env->view.Shown();
    EXPECT_GE(shown.layouts, 2u) << "a layout after the tiles that came late";
    EXPECT_GT(shown.pois, static_cast<int>(env->scene.pois.size())) << "every tile's POI laid out";
    EXPECT_GE(shown.roadNames, 1) << "a street name";
    EXPECT_EQ(1, ExpectPoiDrawn(env->scene.areaName)) << "the last tile's POI lies on the frame";
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    CityEnv::Get() = new CityEnv();
    ::testing::AddGlobalTestEnvironment(CityEnv::Get());
    return RUN_ALL_TESTS();
}
