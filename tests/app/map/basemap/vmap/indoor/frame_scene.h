// A frame scene of the indoor layer over the indoor world
// (../indoorlayer/indoor_world.h): 40 tiles in view, 20 of them of the
// focused building B-1 (floors B1 and F1 to F10) on one floor, 20 of four
// other buildings of three floors; the layer's requests have put them all
// into the ready buffer, and frames are composed with GetDrawObjs on the
// calling thread. Also used by bench/indoor_frame.cpp.
#pragma once

#include <string>

#include "../indoorlayer/indoor_world.h"

namespace indoorframe {

using namespace indoorworld;

constexpr int kFocusTiles = 20;
constexpr int kOtherTiles = 20;

class FrameScene {
public:
    // floor: B-1's floor shown ("F1", or "B1" underground).
    explicit FrameScene(const std::string& floor) {
        world.engine.shareEntities = true;
        BuildingSpec focus;
        focus.floors = {"B1"};
        focus.numbers = {-1};
        for (int f = 1; f <= 10; ++f) {
            focus.floors.push_back("F" + std::to_string(f));
            focus.numbers.push_back(f);
        }
        CZVDBIndoorBuilding* b1 = MakeBuilding(focus);
        for (int i = 0; i < kFocusTiles; ++i) world.engine.Add(MakeEntity(TileId(i, focus.id, floor), b1));
        for (int k = 0; k < 4; ++k) {
            BuildingSpec other;
            other.id = "B-" + std::to_string(k + 2);
            other.floors = {"F1", "F2", "F3"};
            other.numbers = {1, 2, 3};
            // Far from the centre: the focus stays B-1's.
            other.border = Square(5000.0f * (k + 1), 5000, 5000.0f * (k + 1) + 200, 5200);
            CZVDBIndoorBuilding* b = MakeBuilding(other);
            for (int i = 0; i < kOtherTiles / 4; ++i)
                world.engine.Add(MakeEntity(TileId(kFocusTiles + k * 5 + i, other.id, "F1"), b));
        }
        world.engine.floors[focus.id] = floor;
        // 8 new tiles a request; the rest come from the pool.
        for (int i = 0; i < 6; ++i) world.Req(0.0, 0.0, 19.0f);
    }
    // One frame at level, tilted by overlooking; the objects in out.
    int Frame(CVArray<CDrawObj*, CDrawObj*>& out, float level, float overlooking) {
        CMapStatus s = Status(0.0, 0.0, level);
        s.overlooking = overlooking;
        s.screenRect = CVRect(0, 0, 1024, 768);
        out.RemoveAt(0, out.GetSize());
        world.layer->GetDrawObjs(out, s, DRAW_TYPE{});
        return out.GetSize();
    }
    CGridIndoorData* Shown() {
        return static_cast<CGridIndoorData*>(world.layer->DataControl().GetBufferData(DATA_SHOWN));
    }

    World world;
};

}  // namespace indoorframe
