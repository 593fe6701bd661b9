// The indoor POI labels in a map view made as a host makes it (the real
// controller, its POI layer and label masker, the indoor layer, data engine
// and style), over the local data service serving
// tests/data/basemap/indoor_poi_scene.json: one tile of level 19 with building
// B-1 shown on its default floor F3 (the third floor). F3 carries 20
// overlapping labels C1-C20 of ranks 1-20, four labels with their text
// below, right, above and left, one without text, one whose icon style has
// the adaptive flag, and "Evicted" (rank 10) and "Keeper" (rank 40) under the
// base POIs "Tower" (rank 60) and "Kiosk" (rank 5). Indoor label styles are
// 100 + the democity category (icons and font of the pack's indoor style,
// scene 7). Names are drawn by the host's text class on the Java VM (its
// box raster). Its own program: the view and the service are one GoogleTest
// environment.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/map/basemap/vmap/indoorpoi/PoiIndoorMarkLayer.h"
#include "host/Image.h"
#include "support/basemapframe/basemap_view.h"
#include "support/vitest/command.h"
#include "vi/vos/storage/temp_dir.h"

using namespace basemapframe;
using _tavmo_framework::CPOIIndoorData;
using _tavmo_framework::CPoiIndoorMarkLayer;
using _tavmo_framework::sIndoorPoiMark;

namespace {

constexpr double kLeft = 2099200, kBottom = 563200;
// The view's centre over the building (map units from the tile's corner).
constexpr double kCentreX = kLeft + 256, kCentreY = kBottom + 256;
// Floor F3 of a focused building: two floors of 6 units above the first.
constexpr double kFloorHeight = 12.0;

std::string Text(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s[i]);
    return out;
}

class IndoorPoiViewEnv : public ::testing::Environment {
public:
    static IndoorPoiViewEnv*& Get() {
        static IndoorPoiViewEnv* env = nullptr;
        return env;
    }
    void SetUp() override {
        const std::string src = View::SourceDir();
        pack = Pack::Read(src + "/tools/stylegen/packs/democity.json");
        int status = 0;
        RunCommand("python3 '" + src + "/tools/tilegen/units.py' --scene '" + src +
                       "/tests/data/basemap/indoor_poi_scene.json' --out '" + (units.path() + "/units") + "'",
                   &status);
        if (status != 0) {
            error = "units.py";
            return;
        }
        Options o;
        o.units = units.path() + "/units";
        error = view.Open(o);
    }
    void TearDown() override { view.Close(); }

    std::string error = "not set up";
    Pack pack;
    TempDir units;
    View view;
};

// A label of the scene: where the data puts it and its icon's category.
struct Spot {
    std::string text;
    double x, y;
    int category;
};
const Spot kBelow{"Below", kLeft + 130, kBottom + 430, 3};
const Spot kRight{"Right", kLeft + 300, kBottom + 430, 3};
const Spot kAbove{"Above", kLeft + 130, kBottom + 300, 3};
const Spot kLeftSide{"Left", kLeft + 320, kBottom + 300, 3};
const Spot kKeeper{"Keeper", kLeft + 440, kBottom + 430, 6};
const Spot kEmpty{"", kLeft + 440, kBottom + 200, 4};
// Its icon style (199) has the adaptive flag: neither masked nor drawn.
const Spot kAdaptive{"Adaptive", kLeft + 440, kBottom + 100, 1};

class IndoorPoiView : public ::testing::Test {
protected:
    void SetUp() override {
        env = IndoorPoiViewEnv::Get();
        ASSERT_TRUE(env->error.empty()) << env->error;
        const unsigned long id = env->view.control->GetLayerIDByTag(CVString(CPoiIndoorMarkLayer::kTag));
        ASSERT_TRUE(id != 0 && id != static_cast<unsigned long>(-1)) << "the view lists the indoor POI layer";
        layerId = id;
        layer = dynamic_cast<CPoiIndoorMarkLayer*>(reinterpret_cast<CBaseLayer*>(id));
        ASSERT_NE(nullptr, layer);
    }
    void TearDown() override {
        if (!HasFailure()) return;
        const char* dir = std::getenv("VI_BINARY_DIR");
        const std::string path = std::string(dir ? dir : ".") + "/indoor_poi_view." +
                                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".png";
        if (host::WritePng(path, frame)) std::printf("frame kept: %s\n", path.c_str());
    }

    // Settles the view at level over the building until the shown label
    // generation holds want (the layer's timed refresh, every 100 ms of the
    // test clock, may come after the view settled), then reads the frame.
    void LookAt(float level, float overlooking, const std::string& want = "Below") {
        env->view.Look(kCentreX, kCentreY, level, overlooking);
        for (int round = 0; round < 6; ++round) {
            Settled r = env->view.Settle();
            ASSERT_TRUE(r.ok()) << r.error;
            if (Mark(want)) break;
            _tavmo_vi::CVTestClock::Advance(200);
        }
        ASSERT_TRUE(env->view.Read(frame));
        ASSERT_NE(nullptr, Mark(want)) << "no label " << want << " after six rounds";
    }
    // The shown generation's marks by text.
    std::map<std::string, const sIndoorPoiMark*> Marks() {
        std::map<std::string, const sIndoorPoiMark*> out;
        CPOIIndoorData* shown = layer->Generation(0);
        if (!shown) return out;
        POSITION p = shown->Marks().GetStartPosition();
        while (p) {
            CVString key;
            void* value = nullptr;
            shown->Marks().GetNextAssoc(p, key, value);
            auto* m = static_cast<const sIndoorPoiMark*>(value);
            if (m) out[Text(m->text)] = m;
        }
        return out;
    }
    const sIndoorPoiMark* Mark(const std::string& text) {
        auto all = Marks();
        auto it = all.find(text);
        return it == all.end() ? nullptr : it->second;
    }
    bool Screen(double x, double y, double z, float& sx, float& sy) { return env->view.Project(x, y, z, sx, sy); }
    // The centre of the pixels within r px of (cx, cy) that match; false
    // when fewer than least do.
    template <class Match>
    bool Centre(float cx, float cy, int r, int least, Match match, float& mx, float& my) {
        double sx = 0, sy = 0;
        int n = 0;
        for (int y = static_cast<int>(cy) - r; y <= static_cast<int>(cy) + r; ++y)
            for (int x = static_cast<int>(cx) - r; x <= static_cast<int>(cx) + r; ++x) {
                if (x < 0 || y < 0 || x >= frame.width || y >= frame.height || !match(frame.At(x, y))) continue;
                sx += x;
                sy += y;
                ++n;
            }
        if (n < least) return false;
        mx = static_cast<float>(sx / n);
        my = static_cast<float>(sy / n);
        return true;
    }
    // An icon: the pixels of rgb.
    bool Blob(unsigned rgb, float cx, float cy, int r, float& bx, float& by) {
        return Centre(cx, cy, r, 20, [rgb](uint32_t px) { return Near(px, rgb, 24); }, bx, by);
    }
    // A name: the dark pixels.
    bool Ink(float cx, float cy, int r, float& ix, float& iy) {
        return Centre(cx, cy, r, 10, [](uint32_t px) { return Brightness(px) < 200; }, ix, iy);
    }

    IndoorPoiViewEnv* env = nullptr;
    CPoiIndoorMarkLayer* layer = nullptr;
    unsigned long layerId = 0;
    host::Image frame;
};

TEST_F(IndoorPoiView, LabelsOfTheThirdFloorArePlacedBeforeTheBasePoisAndDrawnRaisedWhereTheDataPutsThem) {
    ASSERT_NO_FATAL_FAILURE(LookAt(18.0f, 0.0f));
    auto marks = Marks();
    // Keys: x and y with six decimals, the second and first id words, the style value 16, the text.
    const sIndoorPoiMark* below = marks["Below"];
    ASSERT_NE(nullptr, below);
    EXPECT_EQ(static_cast<int>(kBelow.x), below->x);
    EXPECT_EQ(static_cast<int>(kBelow.y), below->y);
    EXPECT_EQ("B-1", Text(below->buildingId));
    EXPECT_EQ(3, below->floor);
    void* held = nullptr;
    EXPECT_TRUE(layer->Generation(0)->Marks().Lookup(CVString("2099330.000000_563630.000000_9_716_Below"), held));
    EXPECT_EQ(below, held);
    // The generation on screen gives nothing up.
    const int shown = layer->Generation(0)->Count();
    EXPECT_EQ(0, layer->Generation(0)->PkDefeat(nullptr, CVString("2099330.000000_563630.000000_9_716_Below"), 1000));
    EXPECT_EQ(shown, layer->Generation(0)->Count());

    // The 20 overlapping labels: the highest rank stays, the lowest goes, the kept ones do not meet.
    EXPECT_NE(nullptr, marks["C20"]);
    EXPECT_EQ(nullptr, marks["C1"]);
    std::vector<std::pair<int, CVRect>> rects;  // label, rectangle
    for (int i = 1; i <= 20; ++i) {
        const sIndoorPoiMark* m = marks["C" + std::to_string(i)];
        if (!m) continue;
        CVRect icon, text;
        int hasIcon = 0, hasText = 0;
        ASSERT_EQ(1, layer->GetPOIScreenRect(m, icon, text, hasIcon, hasText)) << i;
        if (hasIcon) rects.push_back({i, icon});
        if (hasText) rects.push_back({i, text});
    }
    ASSERT_GE(rects.size(), 2u);
    for (size_t i = 0; i < rects.size(); ++i)
        for (size_t j = i + 1; j < rects.size(); ++j) {
            if (rects[i].first == rects[j].first) continue;
            const CVRect& a = rects[i].second;
            const CVRect& b = rects[j].second;
            EXPECT_FALSE(a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom)
                << "C" << rects[i].first << " and C" << rects[j].first;
        }

    // The label without text shows its icon; the indoor labels came first: "Kiosk" (rank 5) found
    // "Keeper" (40) in place, "Tower" (60) evicted "Evicted" (10).
    EXPECT_NE(nullptr, marks[""]);
    EXPECT_NE(nullptr, marks["Keeper"]);
    EXPECT_EQ(nullptr, marks["Evicted"]);
    auto* poi = dynamic_cast<_tavmo_framework::CPoiMarkLayer*>(env->view.control->BasePoiLayer());
    ASSERT_NE(nullptr, poi);
    bool tower = false, kiosk = false;
    for (const _tavmo_framework::sPlacedLabel& placed : poi->GetPlacedLabels()) {
        const std::string key = Text(placed.key);
        tower = tower || key.find("Tower") != std::string::npos;
        kiosk = kiosk || key.find("Kiosk") != std::string::npos;
    }
    EXPECT_TRUE(tower) << "the stronger base POI is placed";
    EXPECT_FALSE(kiosk) << "the weaker base POI finds the indoor label in place";

    EXPECT_EQ(nullptr, marks["Adaptive"]);
    float ax = 0, ay = 0, unused = 0;
    ASSERT_TRUE(Screen(kAdaptive.x, kAdaptive.y, kFloorHeight, ax, ay));
    EXPECT_FALSE(Blob(env->pack.pois[kAdaptive.category], ax, ay, 14, unused, unused)) << "the adaptive icon is drawn";

    // Each icon is drawn at its point raised 12 units, in its category's colour.
    for (const Spot& s : {kBelow, kRight, kAbove, kLeftSide, kKeeper, kEmpty}) {
        float sx = 0, sy = 0, bx = 0, by = 0;
        ASSERT_TRUE(Screen(s.x, s.y, kFloorHeight, sx, sy)) << s.text;
        ASSERT_TRUE(Blob(env->pack.pois[s.category], sx, sy, 14, bx, by)) << s.text << " at " << sx << "," << sy;
        EXPECT_NEAR(sx, bx, 2.0f) << s.text;
        EXPECT_NEAR(sy, by, 2.0f) << s.text;
    }
}

TEST_F(IndoorPoiView, NamesAreDrawnOnTheSideTheirLabelsGive) {
    ASSERT_NO_FATAL_FAILURE(LookAt(18.0f, 0.0f));
    struct Case {
        Spot spot;
        int dx, dy;  // the side of the name's ink from the icon
    };
    for (const Case& c : {Case{kBelow, 0, 1}, Case{kRight, 1, 0}, Case{kAbove, 0, -1}, Case{kLeftSide, -1, 0}}) {
        const sIndoorPoiMark* m = Mark(c.spot.text);
        ASSERT_NE(nullptr, m) << c.spot.text;
        float sx = 0, sy = 0, ix = 0, iy = 0;
        ASSERT_TRUE(Screen(c.spot.x, c.spot.y, kFloorHeight, sx, sy));
        ASSERT_TRUE(Ink(sx, sy, 60, ix, iy)) << c.spot.text << ": no name near its icon";
        const float ddx = ix - sx, ddy = iy - sy;
        if (c.dx != 0) {
            EXPECT_GT(ddx * static_cast<float>(c.dx), 12.0f) << c.spot.text;
            EXPECT_LT(std::fabs(ddy), 4.0f) << c.spot.text;
        } else {
            EXPECT_GT(ddy * static_cast<float>(c.dy), 8.0f) << c.spot.text;
            EXPECT_LT(std::fabs(ddx), 4.0f) << c.spot.text;
        }
    }
}

TEST_F(IndoorPoiView, InATiltedViewIconsStandOnTheThirdFloorNotOnTheGround) {
    ASSERT_NO_FATAL_FAILURE(LookAt(18.0f, -45.0f));
    for (const Spot& s : {kBelow, kKeeper}) {
        float gx = 0, gy = 0, rx = 0, ry = 0, bx = 0, by = 0;
        ASSERT_TRUE(Screen(s.x, s.y, 0.0, gx, gy));
        ASSERT_TRUE(Screen(s.x, s.y, kFloorHeight, rx, ry));
        ASSERT_GT(std::hypot(rx - gx, ry - gy), 5.0f) << "the tilt must tell the heights apart";
        ASSERT_TRUE(Blob(env->pack.pois[s.category], rx, ry, 16, bx, by)) << s.text;
        EXPECT_LT(std::hypot(bx - rx, by - ry), std::hypot(bx - gx, by - gy)) << s.text;
        EXPECT_NEAR(rx, bx, 2.0f) << s.text;
        EXPECT_NEAR(ry, by, 2.0f) << s.text;
    }
}

TEST_F(IndoorPoiView, ATapOnARaisedLabelAnswersThroughTheControllersPickAndGivesItsHeight) {
    ASSERT_NO_FATAL_FAILURE(LookAt(18.0f, 0.0f));
    float sx = 0, sy = 0;
    ASSERT_TRUE(Screen(kBelow.x, kBelow.y, kFloorHeight, sx, sy));
    CVPoint at(static_cast<int>(sx), static_cast<int>(sy));
    CVBundle result;
    ASSERT_EQ(1, env->view.control->GetNearlyObjID(0, at, result, 3));
    const CVArray<CVBundle>* set = result.GetBundleArray(CVString("dataset"));
    ASSERT_TRUE(set && set->GetSize() == 1);
    const CVBundle& item = (*set)[0];
    CVArray<CVString> keys;
    item.GetKeys(keys);
    std::string order;
    for (int i = 0; i < keys.GetSize(); ++i) order += Text(keys[i]) + ",";
    EXPECT_EQ("ty,dis,ud,tx,bid,onlineType,geo,geoz,indoorpoi,", order);
    EXPECT_EQ(17, item.GetInt(CVString("ty")));
    EXPECT_EQ(3, item.GetInt(CVString("dis")));
    EXPECT_EQ("Below", Text(item.GetStringOr(CVString("tx"))));
    EXPECT_EQ("B-1", Text(item.GetStringOr(CVString("bid"))));
    EXPECT_FLOAT_EQ(12.0f, item.GetFloat(CVString("geoz")));
    EXPECT_TRUE(item.GetBool(CVString("indoorpoi")));
    CVString ud = item.GetStringOr(CVString("ud"));
    EXPECT_EQ(24, ud.GetLength());

    // The last hit's height, by level and id.
    CVString other("0123456789abcdef01234567");
    _VDPoint p{kBelow.x, kBelow.y};
    struct Case {
        float level;
        CVString* id;
        float height;
    };
    for (const Case& c : {Case{18.4f, &ud, 12.0f}, Case{17.4f, &ud, 0.0f}, Case{18.4f, &other, 0.0f}})
        EXPECT_FLOAT_EQ(c.height, layer->GetPOIHeight(c.level, *c.id, p)) << c.level;

    // The label without text answers nothing and leaves the bundle as it was.
    ASSERT_TRUE(Screen(kEmpty.x, kEmpty.y, kFloorHeight, sx, sy));
    CVPoint empty(static_cast<int>(sx), static_cast<int>(sy));
    CVBundle kept;
    kept.SetInt(CVString("old"), 1);
    EXPECT_EQ(0, env->view.control->GetNearlyObjID(layerId, empty, kept, 3));
    EXPECT_TRUE(kept.ContainsKey(CVString("old")));
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    IndoorPoiViewEnv::Get() = new IndoorPoiViewEnv();
    ::testing::AddGlobalTestEnvironment(IndoorPoiViewEnv::Get());
    return RUN_ALL_TESTS();
}
