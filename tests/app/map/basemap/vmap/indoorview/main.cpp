// The indoor layer in a map view made as a host makes it (the real
// controller, data engine, style and tile layer), over the local data
// service serving tests/data/basemap/indoor_scene.json: two tiles of level 19
// side by side, the first carrying building B-1 with floors B1, F1, F2, F3
// (default F1), the second B-2 with floors G and M1, each border around its
// tile's middle. The view looks at B-1: the layer focuses it, tells the bus,
// widens the limits, lists its floors; a floor switch through the controller
// brings that floor's tile; looking at B-2 moves the focus. Its own program:
// the view and the service are one GoogleTest environment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/map/basemap/vmap/indoor/IndoorLayer.h"
#include "../indoorlayer/indoor_world.h"
#include "support/basemapframe/basemap_view.h"
#include "support/vitest/command.h"
#include "vi/vos/storage/temp_dir.h"

using namespace basemapframe;

namespace {

constexpr double kTileLeft = 2099200, kTileBottom = 563200;
// The middle of the tile (512 map units wide at level 19).
constexpr double kMiddleX = kTileLeft + 256, kMiddleY = kTileBottom + 256;

std::string Text(const CVString& s) {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i) out += static_cast<char>(s[i]);
    return out;
}

class IndoorViewEnv : public ::testing::Environment {
public:
    static IndoorViewEnv*& Get() {
        static IndoorViewEnv* env = nullptr;
        return env;
    }
    void SetUp() override {
        const std::string src = View::SourceDir();
        int status = 0;
        RunCommand("python3 '" + src + "/tools/tilegen/units.py' --scene '" + src +
                       "/tests/data/basemap/indoor_scene.json' --out '" + (units.path() + "/units") + "'",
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
    TempDir units;
    View view;
};

class IndoorView : public ::testing::Test {
protected:
    void SetUp() override {
        env = IndoorViewEnv::Get();
        ASSERT_TRUE(env->error.empty()) << env->error;
        auto layers = env->view.control->LayerListSnapshot();
        for (int i = 0; i < layers.GetSize() && !layer; ++i)
            layer = dynamic_cast<_tavmo_framework::CGridIndoorLayer*>(layers[i]);
        ASSERT_NE(nullptr, layer) << "the view lists the indoor layer";
    }
    // Settles the view at level, the building at the centre; the layer's
    // tiles handed over last.
    // The layer's timed request (every 100 ms of the test clock) may come
    // after the view settled: a few more rested periods are given.
    std::vector<std::string> LookAtBuilding(float level, const std::string& expect) {
        env->view.Look(kMiddleX, kMiddleY, level, 0.0f);
        std::vector<std::string> floors;
        for (int round = 0; round < 5; ++round) {
            Settled r = env->view.Settle();
            EXPECT_TRUE(r.ok()) << r.error;
            floors.clear();
            // The tiles the frames show (still the ready buffer's before a frame took them).
            auto* ready = static_cast<_tavmo_framework::CGridIndoorData*>(
                layer->DataControl().GetBufferData(DATA_SHOWN));
            if (!ready || ready->tiles.GetSize() == 0)
                ready = static_cast<_tavmo_framework::CGridIndoorData*>(layer->DataControl().GetBufferData(DATA_READY));
            for (int i = 0; ready && i < ready->tiles.GetSize(); ++i)
                floors.push_back(Text(ready->tiles[i]->m_id.m_strBuildingID) + "/" +
                                 Text(ready->tiles[i]->m_id.m_strFloor));
            if (floors == std::vector<std::string>{expect}) break;
            _tavmo_vi::CVTestClock::Advance(200);
        }
        return floors;
    }
    void SettleUntilFocus(const std::string& bid) {
        for (int round = 0; round < 5; ++round) {
            Settled r = env->view.Settle();
            EXPECT_TRUE(r.ok()) << r.error;
            if (Text(layer->GetFocusIndoorBid()) == bid) return;
            _tavmo_vi::CVTestClock::Advance(200);
        }
    }
    IndoorViewEnv* env = nullptr;
    _tavmo_framework::CGridIndoorLayer* layer = nullptr;
};

TEST_F(IndoorView, TheBuildingAtTheCentreIsFocusedOnItsDefaultFloorAndAFloorSwitchBringsTheOther) {
    indoorworld::FocusBus bus;
    const std::vector<std::string> first = LookAtBuilding(19.0f, "B-1/F1");
    EXPECT_EQ(std::vector<std::string>{"B-1/F1"}, first) << "the default floor's tile";
    EXPECT_EQ("B-1", Text(layer->GetFocusIndoorBid()));
    EXPECT_EQ(1, env->view.control->IsBaseIndoorMapMode());
    EXPECT_EQ(22, env->view.control->GetMapStatusLimits().maxLevel) << "the indoor limits";
    auto told = bus.Take();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(1u, told.back().arg1) << "message 50: the focus changed";
    EXPECT_EQ(static_cast<void*>(static_cast<IVMapbaseInterface*>(env->view.control)), told.back().data);

    CVBundle info;
    EXPECT_EQ(1, env->view.control->GetFocusedBaseIndoorMapInfo(info));
    EXPECT_EQ("B-1", Text(*info.GetString(CVString("focusindoorid"))));
    EXPECT_EQ("", Text(*info.GetString(CVString("curfloor")))) << "no floor chosen yet";
    const CVArray<CVString>* list = info.GetStringArray(CVString("floorlist"));
    ASSERT_NE(nullptr, list);
    std::vector<std::string> names;
    for (int i = 0; i < list->GetSize(); ++i) names.push_back(Text((*list)[i]));
    EXPECT_EQ((std::vector<std::string>{"B1", "F1", "F2", "F3"}), names);

    CVString f2("F2");
    EXPECT_EQ(1, env->view.control->SwitchBaseIndoorMapFloor(f2, CVString()));
    const std::vector<std::string> second = LookAtBuilding(19.0f, "B-1/F2");
    EXPECT_EQ(std::vector<std::string>{"B-1/F2"}, second) << "the chosen floor's tile";
    CVString bid, floor;
    layer->GetCurrentBidAndFloor(bid, floor);
    EXPECT_EQ("F2", Text(floor));
    CVBundle after;
    EXPECT_EQ(1, env->view.control->GetFocusedBaseIndoorMapInfo(after));
    EXPECT_EQ("F2", Text(*after.GetString(CVString("curfloor"))));

    // The building beside it.
    env->view.Look(kMiddleX + 512, kMiddleY, 19.0f, 0.0f);
    SettleUntilFocus("B-2");
    EXPECT_EQ("B-2", Text(layer->GetFocusIndoorBid()));
    CVBundle besideInfo;
    EXPECT_EQ(1, env->view.control->GetFocusedBaseIndoorMapInfo(besideInfo));
    const CVArray<CVString>* list2 = besideInfo.GetStringArray(CVString("floorlist"));
    ASSERT_NE(nullptr, list2);
    ASSERT_EQ(2, list2->GetSize());
    EXPECT_EQ("G", Text((*list2)[0]));
    EXPECT_EQ("M1", Text((*list2)[1]));

    // Off the buildings at 21: the focus and the limits go.
    env->view.Look(kMiddleX + 3000, kMiddleY, 21.0f, 0.0f);
    SettleUntilFocus("");
    EXPECT_EQ("", Text(layer->GetFocusIndoorBid()));
    EXPECT_EQ(21, env->view.control->GetMapStatusLimits().maxLevel) << "the normal limits again";
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    IndoorViewEnv::Get() = new IndoorViewEnv();
    ::testing::AddGlobalTestEnvironment(IndoorViewEnv::Get());
    return RUN_ALL_TESTS();
}
