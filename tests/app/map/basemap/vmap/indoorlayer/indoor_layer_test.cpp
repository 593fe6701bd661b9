// The indoor layer: its component, its requests over the pool and the
// loader, the containers it builds from indoor tiles, the focused building
// with its message, floor and limits, the host's floor switch and queries,
// the point tests, and bad input.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/VMapSchedule.h"
#include "support/mapfakes/mapfakes.h"
#include "indoor_world.h"
#include "vi/vos/VLog.h"

using namespace indoorworld;

namespace indoorlayer {

constexpr float kInView = 0.0f;  // the map centre sits on building B-1 (0, 0)

std::vector<int> Keys(const GridDrawLayerMan& man) {
    std::vector<int> keys;
    for (int i = 0; i < man.m_arrDrawObjs.GetSize(); ++i) keys.push_back(man.m_arrDrawObjs[i]->m_nGroupKey);
    return keys;
}

CIndoorDrawObj* Obj(const GridDrawLayerMan& man, int i) {
    return dynamic_cast<CIndoorDrawObj*>(man.m_arrDrawObjs[i]);
}

bool SameLimits(const MapStatusLimits& a, const MapStatusLimits& b) {
    return a.maxLevel == b.maxLevel && a.minLevel == b.minLevel && a.maxOverlook == b.maxOverlook &&
           a.minOverlook == b.minOverlook && a.maxCoorx == b.maxCoorx && a.minCoorx == b.minCoorx &&
           a.maxCoory == b.maxCoory && a.minCoory == b.minCoory;
}

TEST(IndoorLayerComponent, FactoryGivesTheLayerAndRefusesOtherIds) {
    const long before = CVMem::LiveBlocks();
    {
        void* out = nullptr;
        ASSERT_EQ(V_S_OK, IVBasemapIndoorFactory::CreateInstance(CVString(CGridIndoorLayer::kInterfaceId), &out));
        ASSERT_NE(nullptr, out);
        auto* layer = static_cast<IVBasemapIndoorLayerInterface*>(out);
        auto* indoor = dynamic_cast<CGridIndoorLayer*>(static_cast<CBaseLayer*>(layer));
        ASSERT_NE(nullptr, indoor);
        EXPECT_EQ("indoorlayer", Str(layer->GetTag()));
        EXPECT_EQ(7, static_cast<int>(layer->GetSceneMode()));
        layer->SetSceneMode(static_cast<EMAPSCENE>(1));
        EXPECT_EQ(7, static_cast<int>(layer->GetSceneMode())) << "the scene stays 7";
        EXPECT_EQ(1, layer->IsShown());
        void* again = &again;
        EXPECT_EQ(static_cast<VHRESULT>(V_E_NOTIMPL), layer->QueryInterface(CVString("tavmo_map_vbaselayer_control"), &again));
        EXPECT_EQ(&again, again) << "QueryInterface leaves *out";
        layer->Release();
    }
    void* out = &out;
    EXPECT_EQ(static_cast<VHRESULT>(V_E_NOTIMPL), IVBasemapIndoorFactory::CreateInstance(CVString("other"), &out));
    EXPECT_EQ(nullptr, out) << "the factory hands nothing out";
    EXPECT_EQ(before, CVMem::LiveBlocks()) << "every block back";
}

TEST(IndoorLayerComponent, AViewMadeByTheControllerListsTheLayer) {
    // The real factory first: ids registered keep their factory.
    CVComServer::InitComServer();
    CVComServer::ComRegist(CVString(CGridIndoorLayer::kClassId), &IVBasemapIndoorFactory::CreateInstance);
    CVMapControl* control = mapfakes::MakeView(64);
    ASSERT_NE(nullptr, control);
    int found = 0;
    auto layers = control->LayerListSnapshot();
    for (int i = 0; i < layers.GetSize(); ++i) {
        auto* indoor = dynamic_cast<CGridIndoorLayer*>(layers[i]);
        if (!indoor) continue;
        ++found;
        EXPECT_EQ("indoorlayer", Str(indoor->GetTag()));
        EXPECT_EQ(1, indoor->IsClickable());
        EXPECT_NE(nullptr, indoor->GetDataEngine()) << "the view's data engine";
    }
    EXPECT_EQ(1, found);
    while (control->Release() > 0) {
    }
    CVMapSchedule::GetInstance()->WorkerQueue()->WaitAllTaskFinish();
}

class IndoorLayerReq : public ::testing::Test {
protected:
    // n tiles of B-1's floor F1, one map key each.
    void Tiles(int n, int level = 19) {
        for (int i = 0; i < n; ++i) w.engine.Add(MakeEntity(TileId(i, spec.id, "F1", level), Building()));
    }
    CZVDBIndoorBuilding* Building() {
        if (!building) building = MakeBuilding(spec);
        return building;
    }
    BuildingSpec spec;
    CZVDBIndoorBuilding* building = nullptr;
    World w;
};

TEST_F(IndoorLayerReq, LowLevelsEmptyTheFocusAndLeaveBuffersAndLimits) {
    Tiles(1);
    EXPECT_EQ(1, w.Req(kInView, kInView, 19.0f));
    ASSERT_EQ("B-1", Str(w.layer->GetFocusIndoorBid()));
    const int idSets = w.engine.idSets;
    const size_t limits = w.control.limits.size();
    CGridIndoorData* ready = w.Ready();
    EXPECT_EQ(0, w.Req(kInView, kInView, 16.4f)) << "16.4 rounds to 16";
    EXPECT_EQ("", Str(w.layer->GetFocusIndoorBid()));
    EXPECT_EQ(idSets, w.engine.idSets) << "no id query";
    EXPECT_EQ(ready, w.Ready());
    EXPECT_EQ(1, ready->tiles.GetSize()) << "the buffers stay";
    EXPECT_EQ(limits, w.control.limits.size()) << "the limits stay";
    EXPECT_EQ(1, w.layer->LimitsApplied());

    EXPECT_EQ(1, w.Req(kInView, kInView, 19.0f));
    ASSERT_EQ("B-1", Str(w.layer->GetFocusIndoorBid()));
    EXPECT_EQ(1, w.Req(kInView, kInView, 17.0f)) << "17 still loads";
    EXPECT_EQ("", Str(w.layer->GetFocusIndoorBid())) << "17 clears the focus";
    EXPECT_EQ(idSets + 2, w.engine.idSets);
    EXPECT_EQ(CGridIndoorLayer::kQueryType, w.engine.lastQuery);
}

TEST_F(IndoorLayerReq, TwelveTilesLoadEightThenFourThenComeFromThePool) {
    Tiles(12);
    EXPECT_EQ(1, w.Req(kInView, kInView, 19.0f));
    ASSERT_NE(nullptr, w.Ready());
    EXPECT_EQ(8, w.Ready()->tiles.GetSize());
    EXPECT_EQ(4, w.Ready()->missingIds.GetSize());
    EXPECT_EQ(8, w.engine.backs);
    EXPECT_EQ(CGridIndoorLayer::kQueryType, w.engine.lastBacksType) << "the type word is the query type";
    EXPECT_EQ(1, w.layer->GetNeedLoadState()) << "a continuation is queued";

    // The continuation, as the run loop runs it.
    EXPECT_EQ(1, w.Req(kInView, kInView, 19.0f));
    EXPECT_EQ(12, w.Ready()->tiles.GetSize());
    EXPECT_EQ(0, w.Ready()->missingIds.GetSize());
    EXPECT_EQ(12, w.engine.backs) << "8 came from the pool";
    EXPECT_EQ(0, w.layer->GetNeedLoadState()) << "nothing more queued";
    EXPECT_EQ(12, w.layer->PoolSize());

    EXPECT_EQ(1, w.Req(kInView, kInView, 19.0f));
    EXPECT_EQ(12, w.Ready()->tiles.GetSize());
    EXPECT_EQ(12, w.engine.backs) << "the same view again comes from the pool";
    for (GridDrawLayerMan* man : w.layer->PoolSnapshot())
        EXPECT_EQ(2, man->GetRef()) << "the ready buffer and the one before it list it, the pool does not count";
}

TEST_F(IndoorLayerReq, IdsWithoutTilesQueueOneContinuationAndARestingViewAsksNoFrame) {
    for (int i = 0; i < 12; ++i) w.engine.view.push_back(TileId(i, spec.id, "F1"));  // the engine has no tiles
    w.layer->code = CBaseLayer::LOAD_RESTED;
    EXPECT_EQ(1, w.Req(kInView, kInView, 19.0f));
    EXPECT_EQ(1, w.layer->GetNeedLoadState()) << "4 ids left: a continuation";
    EXPECT_EQ(1, w.control.handOvers);
    EXPECT_EQ(1, w.Req(kInView, kInView, 19.0f));
    EXPECT_EQ(0, w.layer->GetNeedLoadState()) << "the same 4 ids left again: no more continuations";
    for (int i = 0; i < 5; ++i) w.Req(kInView, kInView, 19.0f);  // the view's periodic requests
    EXPECT_EQ(1, w.control.handOvers) << "nothing new: no buffer handed over, no frame asked";

    Tiles(1);
    EXPECT_EQ(1, w.Req(kInView, kInView, 19.0f));
    EXPECT_EQ(2, w.control.handOvers) << "a tile came";
}

TEST_F(IndoorLayerReq, TwoIdsOfOneMapKeyAreAskedOnce) {
    BuildingSpec second;
    second.id = "B-2";
    CZVDBIndoorBuilding* other = MakeBuilding(second);
    w.engine.Add(MakeEntity(TileId(0, spec.id, "F1"), Building()));
    w.engine.Add(MakeEntity(TileId(0, second.id, "F1"), other));
    EXPECT_EQ(1, w.Req(kInView, kInView, 19.0f));
    EXPECT_EQ(1, w.engine.backs) << "one map key, one set";
    EXPECT_EQ(2, w.Ready()->tiles.GetSize()) << "both tiles of the set";
    EXPECT_EQ(2, w.Ready()->buildings.GetSize());
    EXPECT_EQ(0, w.Ready()->missingIds.GetSize());
}

TEST_F(IndoorLayerReq, PoolKeepsAReferencedTailUntilASortMovesIt) {
    std::vector<GridDrawLayerMan*> made;
    auto container = [&](int block) {
        auto* man = VNew<GridDrawLayerMan>(1, __FILE__, __LINE__);
        man->m_id = TileId(100 + block, "X", "F1");
        made.push_back(man);
        return man;
    };
    GridDrawLayerMan* held = container(0);
    w.layer->AddGridDataToPool(held);  // a buffer's reference: held stays referenced
    for (int i = 1; i <= 40; ++i) {
        GridDrawLayerMan* man = container(i);
        w.layer->AddGridDataToPool(man);
        w.layer->DropReference(man);  // unreferenced, still pooled
    }
    EXPECT_EQ(41, w.layer->PoolSize()) << "the referenced tail stops the eviction";
    EXPECT_EQ(held, w.layer->PoolSnapshot()[40]);

    // A load sorts the pool: the referenced container moves up and the next
    // addition trims the unreferenced tail.
    Tiles(1);
    EXPECT_EQ(1, w.Req(kInView, kInView, 19.0f));
    EXPECT_EQ(40, w.layer->PoolSize());
    auto pool = w.layer->PoolSnapshot();
    EXPECT_NE(pool.GetData() + pool.GetSize(), std::find(pool.GetData(), pool.GetData() + pool.GetSize(), held));
    w.layer->DropReference(held);
}

TEST_F(IndoorLayerReq, ClearLayerLeavesReferencedContainersToTheirLastReference) {
    Tiles(2);
    EXPECT_EQ(1, w.Req(kInView, kInView, 19.0f));
    ASSERT_EQ(2, w.layer->PoolSize());
    w.layer->ClearLayer();
    EXPECT_EQ(0, w.layer->PoolSize());
    EXPECT_EQ(2, w.layer->OrphanCount()) << "the ready buffer still lists both";
    ASSERT_EQ(2, w.Ready()->tiles.GetSize());
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(5, w.Ready()->tiles[i]->m_arrDrawObjs.GetSize()) << "nothing destroyed under a buffer";
    EXPECT_EQ("", Str(w.layer->GetFocusIndoorBid()));
    // The next request releases the buffers on the run loop: the orphans go.
    w.engine.view.clear();
    EXPECT_EQ(1, w.Req(kInView, kInView, 19.0f));
    EXPECT_EQ(0, w.layer->OrphanCount()) << "their last references went";
}

// -------------------------------------------------------------- contents

struct ContentCase {
    const char* name;
    const char* floor;
    int level;
    TileSpec tile;
    std::vector<int> keys;
    std::vector<int> parts;  // of the surfaces, in order
    int upperMark;
    int underground;  // index of the underground shell, -1 none
    int upper;        // index of the upper shell, -1 none
};

TEST(IndoorLayerContents, TilesGetTheirObjectsInOrder) {
    TileSpec plain;
    TileSpec outlined;
    outlined.rooms = false;
    outlined.outlineMark = 1;
    const ContentCase cases[] = {
        {"F1 at 18", "F1", 18, plain, {103, 103, 103, 104, 101}, {0, 1, 2}, 1, -1, 4},
        {"B1 at 19 outlined", "B1", 19, outlined, {103, 101}, {0}, 0, 1, -1},
        {"unlisted floor", "F9", 19, plain, {103, 103, 103, 104}, {0, 1, 2}, 0, -1, -1},
        {"F1 at 16", "F1", 16, plain, {103, 103, 103, 104}, {0, 1, 2}, 0, -1, -1},
    };
    for (const ContentCase& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        BuildingSpec spec;
        if (std::string(c.floor) == "B1") spec.exterior.clear();  // the underground shell alone
        CZVDBIndoorBuilding* b = MakeBuilding(spec);
        CZVDBID id = TileId(0, spec.id, c.floor, c.level);
        w.engine.Add(MakeEntity(id, b, c.tile));
        CZVDBEntiySet* set = w.engine.GetBacks(ZVDE_QUERY_INDOOR, &id, 1, nullptr);
        CGridIndoorData& data = w.layer->Buffer(2);
        data.AddData(set, static_cast<EMAPSTYLEMODE>(16), 0);
        ASSERT_EQ(1, data.tiles.GetSize());
        EXPECT_EQ(1, w.layer->PoolSize());
        const GridDrawLayerMan& man = *data.tiles[0];
        EXPECT_EQ(c.keys, Keys(man));
        std::vector<int> parts;
        for (int i = 0; i < man.m_arrDrawObjs.GetSize(); ++i)
            if (auto* s = dynamic_cast<CIndoorSurfaceDrawObj*>(man.m_arrDrawObjs[i])) parts.push_back(s->surfacePart);
        EXPECT_EQ(c.parts, parts);
        EXPECT_EQ(c.upperMark, man.m_nIndoorState) << "upper-exterior mark";
        EXPECT_EQ(b, man.m_pIndoorBuilding);
        EXPECT_EQ(3, man.m_sMaxFloor) << "F3";
        const int floor = b->GetFloorNumber(CVString(c.floor));
        for (int i = 0; i < man.m_arrDrawObjs.GetSize(); ++i) {
            EXPECT_EQ(floor, Obj(man, i)->GetFloorNo()) << "object " << i;
            EXPECT_EQ("B-1", Str(Obj(man, i)->GetBuildingID()));
            EXPECT_EQ(&man, Obj(man, i)->drawLayerMan);
            EXPECT_EQ(static_cast<CBaseLayer*>(w.layer), man.m_arrDrawObjs[i]->m_pLayer);
        }
        EXPECT_FLOAT_EQ(500.0f, man.m_arrDrawObjs[0]->m_fOrder) << "the surface keeps its layer's order";
        if (c.underground >= 0) EXPECT_EQ(1, Obj(man, c.underground)->IsUnderGroundExterior());
        if (c.upper >= 0) {
            EXPECT_EQ(0, Obj(man, c.upper)->IsUnderGroundExterior());
            EXPECT_FLOAT_EQ(490.0f, man.m_arrDrawObjs[c.upper]->m_fOrder) << "shell = surface order - 10";
        }
        if (c.tile.rooms) {
            EXPECT_FLOAT_EQ(500.0f, w.layer->surfaceOrder.load()) << "orders taken from the tile";
            EXPECT_FLOAT_EQ(600.0f, w.layer->houseOrder.load());
        } else {
            EXPECT_FLOAT_EQ(15100.0f, w.layer->surfaceOrder.load()) << "no room layer: the orders stay";
        }
    }
}

// ------------------------------------------------------------------ focus

class IndoorLayerFocus : public IndoorLayerReq {
protected:
    void SetUp() override { bus.Take(); }
    FocusBus bus;
};

TEST_F(IndoorLayerFocus, ABorderAtTheCentreFocusesAndWidensTheLimits) {
    Tiles(1);
    EXPECT_EQ(1, w.Req(kInView, kInView, 19.0f));
    EXPECT_EQ("B-1", Str(w.layer->GetFocusIndoorBid()));
    EXPECT_EQ(1, w.layer->IsBaseIndoorMapMode());
    EXPECT_EQ(1, w.layer->MaskEnabled());
    CVString bid, floor;
    w.layer->GetCurrentBidAndFloor(bid, floor);
    EXPECT_EQ("F1", Str(floor)) << "no floor remembered: the default floor";
    auto got = bus.Take();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(1u, got[0].arg1);
    EXPECT_EQ(0, got[0].arg2);
    EXPECT_EQ(static_cast<void*>(static_cast<IVMapbaseInterface*>(&w.control)), got[0].data);
    EXPECT_EQ(std::vector<std::string>{"B-1"}, w.engine.guides) << "command 1304 with the description";
    ASSERT_EQ(1u, w.control.limits.size());
    EXPECT_TRUE(SameLimits(CGridIndoorLayer::IndoorLimits(), w.control.limits[0]));
    EXPECT_EQ(22, w.control.limits[0].maxLevel);
    EXPECT_EQ(3, w.control.limits[0].minLevel);
    EXPECT_EQ(std::vector<int>{5}, w.control.modes);

    // The same building again: no news, limits kept.
    EXPECT_EQ(1, w.Req(kInView, kInView, 19.0f));
    EXPECT_TRUE(bus.Take().empty()) << "message 50 only when the focus or its floor changed";
    EXPECT_EQ(1u, w.control.limits.size());

    // Lost at 21.6 (rounds to 22): the indoor limits stay; at 21 they go.
    w.engine.Clear();
    EXPECT_EQ(1, w.Req(kInView, kInView, 21.6f));
    EXPECT_EQ("", Str(w.layer->GetFocusIndoorBid()));
    EXPECT_EQ(1u, w.control.limits.size());
    EXPECT_EQ(1, w.Req(kInView, kInView, 21.0f));
    ASSERT_EQ(2u, w.control.limits.size());
    EXPECT_TRUE(SameLimits(MapStatusLimits::Defaults(), w.control.limits[1]));
    EXPECT_EQ((std::vector<int>{5, 1}), w.control.modes);
    EXPECT_EQ(0, w.layer->LimitsApplied());
}

TEST_F(IndoorLayerFocus, FirstListedBuildingWinsAndANearBorderFocusesNothing) {
    BuildingSpec second;
    second.id = "B-2";
    second.border = Square(-30, -30, 30, 30);
    w.engine.Add(MakeEntity(TileId(0, spec.id, "F1"), Building()));
    w.engine.Add(MakeEntity(TileId(1, second.id, "F1"), MakeBuilding(second)));
    EXPECT_EQ(1, w.Req(kInView, kInView, 19.0f));
    EXPECT_EQ("B-1", Str(w.layer->GetFocusIndoorBid())) << "both meet the box: the first listed wins";
    bus.Take();

    // Move so that B-1's border lies 50 units off the centre: only the outer box meets it.
    w.engine.Clear();
    BuildingSpec away;
    away.id = "B-3";
    away.border = Square(-100, -100, 0, 100);
    w.engine.Add(MakeEntity(TileId(5, away.id, "F1"), MakeBuilding(away)));
    EXPECT_EQ(1, w.Req(50.0, 0.0, 19.0f));
    EXPECT_EQ("", Str(w.layer->GetFocusIndoorBid()));
    EXPECT_EQ(0, w.layer->IsBaseIndoorMapMode());
    EXPECT_EQ(1, w.layer->MaskEnabled()) << "near: the mask may run";
    auto got = bus.Take();
    ASSERT_EQ(1u, got.size());
    EXPECT_EQ(0u, got[0].arg1);
}

TEST_F(IndoorLayerFocus, FloorSwitchRemembersTheFloorAndTheInfoReadsIt) {
    Tiles(1);
    EXPECT_EQ(1, w.Req(kInView, kInView, 18.4f));
    ASSERT_EQ("B-1", Str(w.layer->GetFocusIndoorBid()));
    CVString f2("F2");
    w.control.status = Status(kInView, kInView, 18.4f);
    EXPECT_EQ(1, w.layer->SwitchBaseIndoorMapFloor(f2, CVString()));
    ASSERT_EQ(1u, w.engine.switched.size());
    EXPECT_EQ("B-1", w.engine.switched[0].first) << "the focused building";
    EXPECT_EQ("F2", w.engine.switched[0].second);
    EXPECT_EQ(1, w.layer->ThrowRequested()) << "18.4: the camera throws";
    EXPECT_EQ(0u, w.layer->StencilAlphaStart()) << "the mask ramp restarts";

    EXPECT_EQ(1, w.Req(kInView, kInView, 18.4f));
    CVString bid, floor;
    w.layer->GetCurrentBidAndFloor(bid, floor);
    EXPECT_EQ("F2", Str(floor));
    auto got = bus.Take();
    ASSERT_FALSE(got.empty()) << "the floor changed";
    EXPECT_EQ(1u, got.back().arg1);

    CVBundle info;
    info.SetString(CVString("uid"), CVString("B-1"));
    EXPECT_EQ(1, w.layer->GetFocusedBaseIndoorMapInfo(info));
    EXPECT_EQ("F2", Str(*info.GetString(CVString("curfloor"))));
    EXPECT_EQ("B-1", Str(*info.GetString(CVString("focusindoorid"))));
    const CVArray<CVString>* list = info.GetStringArray(CVString("floorlist"));
    ASSERT_NE(nullptr, list);
    std::vector<std::string> names;
    for (int i = 0; i < list->GetSize(); ++i) names.push_back(Str((*list)[i]));
    EXPECT_EQ((std::vector<std::string>{"B1", "F1", "F2", "F3"}), names);
}

TEST_F(IndoorLayerFocus, FloorSwitchAboveEighteenAndWithoutFocus) {
    CVString f2("F2");
    EXPECT_EQ(0, w.layer->SwitchBaseIndoorMapFloor(f2, CVString())) << "no focus, no id";
    EXPECT_TRUE(w.engine.switched.empty()) << "nothing sent";
    CVBundle none;
    EXPECT_EQ(1, w.layer->GetFocusedBaseIndoorMapInfo(none));
    EXPECT_FALSE(none.ContainsKey(CVString("floorlist"))) << "no focus: no floor list";
    EXPECT_EQ("", Str(*none.GetString(CVString("focusindoorid"))));

    w.control.status = Status(kInView, kInView, 18.6f);
    EXPECT_EQ(1, w.layer->SwitchBaseIndoorMapFloor(f2, CVString("B-7"))) << "a named building";
    EXPECT_EQ(0, w.layer->ThrowRequested()) << "18.6 rounds to 19: no throw";
    CVBundle asked;
    asked.SetString(CVString("uid"), CVString("B-7"));
    EXPECT_EQ(1, w.layer->GetFocusedBaseIndoorMapInfo(asked));
    EXPECT_EQ("F2", Str(*asked.GetString(CVString("curfloor"))));

    w.engine.floorAnswer = -1;
    EXPECT_EQ(0, w.layer->SwitchBaseIndoorMapFloor(f2, CVString("B-7"))) << "no map sub-engine";
    EXPECT_EQ(0, w.layer->GetFocusedBaseIndoorMapInfo(asked));
}

// ----------------------------------------------------------- point tests

TEST(IndoorLayerPoints, BorderReachPolygonAndUpperOutlines) {
    World w;
    BuildingSpec spec;
    spec.border = Square(0, 0, 100, 100);
    spec.upper = Square(20, 20, 60, 60);
    w.engine.Add(MakeEntity(TileId(0, spec.id, "F1"), MakeBuilding(spec)));
    EXPECT_EQ(1, w.Req(50.0, 50.0, 19.0f));
    ASSERT_EQ("B-1", Str(w.layer->GetFocusIndoorBid()));
    struct Case {
        double x, y;
        int border, upper;
    } cases[] = {
        {-49.9, 0.0, 1, 0},        // 49.9 from the vertex (0, 0), outside
        {-50.1, 0.0, 0, 0},        // 50.1: out of reach
        {50.0, 50.0, 1, 1},        // inside both
        {80.0, 50.0, 1, 0},        // inside the border, outside the upper outline
        {50.0, 200.0, 0, 0},       // far above
    };
    for (const Case& c : cases) {
        _VDPoint p{c.x, c.y};
        EXPECT_EQ(c.border, w.layer->IsPointInFocusIDRBorder(p)) << c.x << "," << c.y;
        EXPECT_EQ(c.upper, w.layer->IsPointInFocusIDRUpOutlines(p)) << c.x << "," << c.y;
    }
    CVArray<_VPointF2, _VPointF2&> ring = Bound(Square(0, 0, 100, 100)).m_arrPoints;
    _VDPoint onEdge{50.0, 0.0};  // on the y of the horizontal bottom edge
    EXPECT_EQ(1, CGridIndoorLayer::PtInPolygon(onEdge, ring, 4)) << "the horizontal edge is skipped";
    _VDPoint onTop{50.0, 100.0};
    EXPECT_EQ(0, CGridIndoorLayer::PtInPolygon(onTop, ring, 4)) << "y equal to the top counts as outside";
    _VDPoint a{0.0, 0.0}, b{3.0, 4.0};
    EXPECT_DOUBLE_EQ(5.0, CGridIndoorLayer::IndoorDistance(a, b));
    EXPECT_EQ(0, CGridIndoorLayer::PtInFifty(a, ring, 0));
}

// -------------------------------------------------------------- bad input

TEST(IndoorLayerBadInput, OddTilesAndFailingAnswersKeepTheShownBuffer) {
    World w;
    w.engine.shareEntities = true;  // tiles reach the layer as they are, a null layer entry too
    BuildingSpec noFloors;
    noFloors.floors.clear();
    noFloors.numbers.clear();
    w.engine.Add(MakeEntity(TileId(0, "B-1", "F1"), MakeBuilding(noFloors)));
    TileSpec bare;
    bare.surfaces = bare.rooms = false;
    CZVDBEntiy* marked = MakeEntity(TileId(2, "B-9", "F1"), nullptr, bare);
    marked->m_bNoData = 1;  // a status word, no layer, no building
    w.engine.Add(marked);
    BuildingSpec thin;
    thin.id = "B-2";
    thin.exterior = {{1, 1}};
    CZVDBIndoorBuilding* b = MakeBuilding(thin);
    CZVDBIndoorBound nothing;
    b->m_des.m_arrOutlines.InsertAt(0, nothing);  // an empty border outline first
    w.engine.Add(MakeEntity(TileId(1, "B-2", "F1"), b));
    CZVDBEntiy* holey = MakeEntity(TileId(3, "B-5", "F1"), nullptr);
    holey->m_arrLayers.InsertAt(0, static_cast<CZVDBGeoLayer*>(nullptr));
    w.engine.Add(holey);
    EXPECT_EQ(1, w.Req(kInView, kInView, 19.0f));
    ASSERT_EQ(4, w.Ready()->tiles.GetSize());
    EXPECT_EQ((std::vector<int>{103, 104}), Keys(*w.Ready()->tiles[3])) << "no building: floor 0, one surface";
    EXPECT_EQ((std::vector<int>{103, 103, 103, 104}), Keys(*w.Ready()->tiles[0]))
        << "a building without floors: the floor is unlisted, no shell";
    EXPECT_TRUE(Keys(*w.Ready()->tiles[1]).empty()) << "an empty container, so the tile is not asked again";
    EXPECT_EQ(1, w.Ready()->tiles[1]->IsEmpty());
    EXPECT_EQ("B-1", Str(w.layer->GetFocusIndoorBid()));

    // The GL thread shows the buffer.
    CMapStatus s = Status(kInView, kInView, 19.0f);
    int wait = 0;
    auto* shown = static_cast<CGridIndoorData*>(w.layer->DataControl().GetShowData(s, wait));
    ASSERT_NE(nullptr, shown);
    ASSERT_EQ(4, shown->tiles.GetSize());

    CVLogCapture::Clear();
    w.engine.idSetResult = 0;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(1, w.Req(kInView, kInView, 19.0f));
    EXPECT_EQ(4, shown->tiles.GetSize()) << "the shown buffer stays";
    int lines = 0;
    for (const CVLogRecord& r : CVLogCapture::Records()) lines += r.text.find("indoor ids") != std::string::npos;
    EXPECT_EQ(1, lines) << "one log line for the failing id query";

    w.engine.idSetResult = 1;
    w.engine.floorAnswer = -1;
    CVLogCapture::Clear();
    for (int i = 0; i < 3; ++i) w.Req(kInView, kInView, 19.0f);
    CVString bid, floor;
    w.layer->GetCurrentBidAndFloor(bid, floor);
    EXPECT_EQ("F1", Str(floor)) << "the floor keeps its value";
    lines = 0;
    for (const CVLogRecord& r : CVLogCapture::Records()) lines += r.text.find("remembered floor") != std::string::npos;
    EXPECT_EQ(1, lines) << "one log line for the missing sub-engine";
}

}  // namespace indoorlayer
