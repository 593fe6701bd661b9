// The view of the indoor suites: one map view over the local data service
// serving tests/data/basemap/indoor_scene.json, made once for the program.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/map/basemap/vmap/indoor/IndoorLayer.h"
#include "support/basemapframe/basemap_view.h"
#include "support/vitest/command.h"
#include "vi/vos/storage/temp_dir.h"

using namespace basemapframe;

namespace indoorview {

constexpr double kTileLeft = 2099200, kTileBottom = 563200;
// The middle of the tile (512 map units wide at level 19).
constexpr double kMiddleX = kTileLeft + 256, kMiddleY = kTileBottom + 256;

inline std::string Text(const CVString& s) {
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
    // Settles the view at level looking at (x, y) (the building's middle
    // unless given); the layer's tiles handed over last.
    // The layer's timed request (every 100 ms of the test clock) may come
    // after the view settled: a few more rested periods are given.
    std::vector<std::string> LookAtBuilding(float level, const std::string& expect, double x = kMiddleX,
                                            double y = kMiddleY, float overlooking = 0.0f) {
        env->view.Look(x, y, level, overlooking);
        std::vector<std::string> floors;
        for (int round = 0; round < 5; ++round) {
            Settled r = env->view.Settle();
            EXPECT_TRUE(r.ok()) << r.error;
            floors.clear();
            // The tiles the frames show (still the ready buffer's before a frame took them).
            auto* ready =
                static_cast<_tavmo_framework::CGridIndoorData*>(layer->DataControl().GetBufferData(DATA_SHOWN));
            if (!ready || ready->tiles.GetSize() == 0)
                ready = static_cast<_tavmo_framework::CGridIndoorData*>(layer->DataControl().GetBufferData(DATA_READY));
            for (int i = 0; ready && i < ready->tiles.GetSize(); ++i)
                floors.push_back(Text(ready->tiles[i]->m_id.m_strBuildingID) + "/" +
                                 Text(ready->tiles[i]->m_id.m_strFloor));
            if (Shows(floors, expect)) break;
            _tavmo_vi::CVTestClock::Advance(200);
        }
        return floors;
    }
    // floors lists expect ("building/floor") and no other floor of its building.
    static bool Shows(const std::vector<std::string>& floors, const std::string& expect) {
        const std::string building = expect.substr(0, expect.find('/') + 1);
        bool found = false;
        for (const std::string& f : floors) {
            if (f == expect)
                found = true;
            else if (f.compare(0, building.size(), building) == 0)
                return false;
        }
        return found;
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

}  // namespace indoorview
