// The indoor layer under three threads: the run loop requests over two
// buildings in turn, a GL thread takes the shown buffer, and a host thread
// queries and switches floors 10,000 times. Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "../indoorlayer/indoor_world.h"

using namespace indoorworld;

namespace indoorrace {

std::vector<std::string> Names(const CVBundle& b) {
    std::vector<std::string> out;
    if (const CVArray<CVString>* list = b.GetStringArray(CVString("floorlist")))
        for (int i = 0; i < list->GetSize(); ++i) out.push_back(Str((*list)[i]));
    return out;
}

TEST(IndoorLayerRace, HostQueriesWhileTheRunLoopFocusesTwoBuildings) {
    World w;
    BuildingSpec a;
    a.id = "A";
    BuildingSpec b;
    b.id = "B";
    b.floors = {"G", "M1", "M2"};
    b.numbers = {0, 1, 2};
    b.defaultFloor = "G";
    b.border = Square(4900, -100, 5100, 100);
    w.engine.Add(MakeEntity(TileId(0, "A", "F1"), MakeBuilding(a)));
    w.engine.Add(MakeEntity(TileId(1, "B", "G"), MakeBuilding(b)));
    const std::vector<std::string> floorsA = a.floors, floorsB = b.floors;

    std::atomic<bool> done{false};
    std::atomic<int> requests{0}, frames{0};
    std::thread runLoop([&] {
        for (int i = 0; !done.load() || i < 4; ++i) {
            w.Req(i % 2 ? 5000.0 : 0.0, 0.0, 19.0f);
            requests.fetch_add(1);
        }
    });
    std::thread gl([&] {
        while (!done.load()) {
            CMapStatus s = Status(0.0, 0.0, 19.0f);
            int wait = 0;
            if (auto* shown = static_cast<CGridIndoorData*>(w.layer->DataControl().GetShowData(s, wait)))
                for (int i = 0; i < shown->tiles.GetSize(); ++i) frames.fetch_add(shown->tiles[i]->m_arrDrawObjs.GetSize() > 0);
            std::this_thread::yield();
        }
    });
    int mismatches = 0, focused = 0;
    for (int i = 0; i < 10000; ++i) {
        CVBundle info;
        if (w.layer->GetFocusedBaseIndoorMapInfo(info)) {
            const std::string bid = Str(*info.GetString(CVString("focusindoorid")));
            const std::vector<std::string> names = Names(info);
            if (!bid.empty()) {
                ++focused;
                if (names != (bid == "A" ? floorsA : floorsB)) ++mismatches;
            }
        }
        if (i % 10 == 0) {
            CVString floor(i % 20 ? "F2" : "M1");
            w.layer->SwitchBaseIndoorMapFloor(floor, CVString());
        }
        _VDPoint p{0.0, 0.0};
        w.layer->IsPointInFocusIDRBorder(p);
        CVString bid, floor;
        w.layer->GetCurrentBidAndFloor(bid, floor);
    }
    done.store(true);
    runLoop.join();
    gl.join();
    EXPECT_EQ(0, mismatches) << "each reply's floor list belongs to its building";
    EXPECT_GT(requests.load(), 3);
    EXPECT_GE(focused, 0);
}

}  // namespace indoorrace
