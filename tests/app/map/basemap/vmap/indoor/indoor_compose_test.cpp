// The indoor layer's frame composition read from the objects: shells of the
// buildings not focused, the raise and floor-switch compositions (moving
// floor in the assemble object), and the low-level stop of a throw.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "bar_recorder.h"
#include "frame_scene.h"
#include "app/map/basemap/vmap/indoor/IndoorExteriorDrawObj.h"
#include "app/map/basemap/vmap/indoor/IndoorLayer.h"
#include "app/map/basemap/vmap/indoor/IndoorSurfaceDrawObj.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "support/mapfakes/bare_mapbase.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_framework;
using _tavmo_vi::CVTestClock;

namespace indoorcompose {

class BarMap : public BareMapbase {
public:
    unsigned long GetLayerIDByTag(CVString const& tag) override {
        return tag == CVString("barlayer") ? reinterpret_cast<unsigned long>(static_cast<CBaseLayer*>(&bar))
                                           : static_cast<unsigned long>(-1);
    }
    MapStatusLimits GetMapStatusLimits() override { return MapStatusLimits::Defaults(); }
    void SetMapStatus(CMapStatus& s, int animated, unsigned int ms, int) override {
        moves.push_back({s.level, animated, static_cast<int>(ms)});
    }
    struct Move {
        float level;
        int animated, ms;
    };
    indoortest::BarRecorder bar;
    std::vector<Move> moves;
};

float Slope() {
    const uint32_t bits = 0xBF199999u;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

CMapStatus At(float level, float overlook) {
    CMapStatus s;
    s.level = level;
    s.overlooking = overlook;
    s.screenRect = CVRect(0, 0, 1024, 768);
    return s;
}

// One tile container of a floor: an exterior and surfaces of parts 0-2.
struct Floor {
    GridDrawLayerMan* c = nullptr;
    CIndoorExteriorDrawObj* ext = nullptr;
    CIndoorSurfaceDrawObj* part[3] = {nullptr, nullptr, nullptr};
};

Floor MakeFloor(const char* bid, int floorNo, short maxFloor) {
    Floor f;
    f.c = VNew<GridDrawLayerMan>(1, __FILE__, __LINE__);
    f.c->m_sMaxFloor = maxFloor;
    f.c->m_nIndoorState = 1;
    f.ext = VNew<CIndoorExteriorDrawObj>(1, __FILE__, __LINE__);
    f.ext->m_nGroupKey = CIndoorDrawObj::kExteriorGroupKey;
    f.ext->SetBuildingID(CVString(bid));
    f.ext->SetFloorNo(floorNo);
    f.c->m_arrDrawObjs.Add(f.ext);
    for (int p = 0; p < 3; ++p) {
        f.part[p] = VNew<CIndoorSurfaceDrawObj>(1, __FILE__, __LINE__);
        f.part[p]->m_nGroupKey = CIndoorDrawObj::kSurfaceGroupKey;
        f.part[p]->surfacePart = p;
        f.part[p]->SetBuildingID(CVString(bid));
        f.part[p]->SetFloorNo(floorNo);
        f.c->m_arrDrawObjs.Add(f.part[p]);
    }
    return f;
}

class Compose : public ::testing::Test {
protected:
    void SetUp() override {
        CVTestClock::Freeze();
        layer = VNew<CGridIndoorLayer>(1, __FILE__, __LINE__);
        layer->AddRef();
        layer->SetMapControl(&map);
        layer->AnimationMgr()->SetMapControl(&map);
    }
    void TearDown() override {
        layer->SetMapControl(nullptr);
        layer->Release();
        // The layer's animations dropped the references of their frames.
        for (GridDrawLayerMan* c : owned) {
            EXPECT_EQ(c->GetRef(), 0);
            VDelete(c);
        }
        CVTestClock::Reset();
    }
    Floor Own(const char* bid, int floorNo, short maxFloor) {
        Floor f = MakeFloor(bid, floorNo, maxFloor);
        owned.push_back(f.c);
        return f;
    }
    bool InFrame(CIndoorDrawObj* obj) const {
        for (CIndoorDrawObj* o : layer->FrameObjects())
            if (o == obj) return true;
        return false;
    }
    // A 250 ms switch at 20 from the floor of f1 (1) to that of f3 (3).
    CSwitchFloorIndoorAnimation* StartSwitch(Floor& f1, Floor& f3) {
        f1.c->IncreaseRef();
        f3.c->IncreaseRef();
        CIndoorAnimationFrame one, three;
        one.Add(f1.c);
        three.Add(f3.c);
        CSwitchFloorIndoorAnimation* sw = layer->SwitchAnimation();
        sw->SetFrame(sw->oldFrame, &one);
        sw->SetFrame(sw->newFrame, &three);
        sw->oldFloorNo = 1;
        sw->newFloorNo = 3;
        sw->SetAnimationAttributes(&map, 20.0f, 0.0f, 1.0f, kMotionNone, 250);
        return sw;
    }
    // A throw started by the manager, the bar layer hidden.
    void StartThrow(CMapStatus& s) {
        CIndoorAnimationMgr* mgr = layer->AnimationMgr();
        mgr->throwRequest = 1;
        CIndoorAnimationFrame empty;
        CIndoorAnimationFrame* f = &empty;
        mgr->AssignFrame2Animations(f, s);
        ASSERT_EQ(layer->ThrowAnimation()->IsRunning(), 1);
    }
    float MaxOrder() const { return std::max(layer->surfaceOrder.load(), layer->houseOrder.load()); }
    float MinOrder() const { return std::min(layer->surfaceOrder.load(), layer->houseOrder.load()); }

    BarMap map;
    CGridIndoorLayer* layer = nullptr;
    std::vector<GridDrawLayerMan*> owned;
};

TEST_F(Compose, OtherBuildingsGetStackedShellsUpToEighteen) {
    struct Case {
        float level;
        int shells;
    };
    for (const Case& c : {Case{18.0f, 3}, Case{18.4f, 3}, Case{19.0f, 0}}) {
        SCOPED_TRACE(c.level);
        CGridIndoorData data;
        Floor f = Own("OTHER", 1, 3);
        data.tiles.Add(f.c);
        f.c->IncreaseRef();
        CMapStatus s = At(c.level, -40.0f);
        layer->SetTilted(1);
        CVString focus("FOCUS"), last("FOCUS");
        ASSERT_EQ(layer->DrawNotFocusIndoorMap(&data, s, focus, last, 0), 1);
        ASSERT_EQ(f.ext->options.GetSize(), c.shells);
        for (int j = 0; j < c.shells; ++j) {
            const IndoorDrawExteriorsOptions& o = f.ext->options[j];
            EXPECT_FLOAT_EQ(o.zOffset, 6.0f * j);
            EXPECT_EQ(o.drawTops, j == c.shells - 1 ? 1 : 0);
            EXPECT_EQ(o.drawWalls, 1);
            EXPECT_EQ(o.depthTest, 0);
            EXPECT_FLOAT_EQ(o.alpha, (c.level - 18.0f) * Slope() + 0.7f);
            EXPECT_EQ(o.heightScale, kIndoorOptionUnset);
        }
        if (c.shells) {
            EXPECT_FLOAT_EQ(f.ext->m_fOrder, MaxOrder() + 10.0f);
            EXPECT_TRUE(InFrame(f.ext));
        }
        // Parts 1 and 2 never; part 0 once.
        EXPECT_EQ(f.part[0]->drawOptions.GetSize(), 1);
        EXPECT_EQ(f.part[1]->drawOptions.GetSize(), 0);
        EXPECT_EQ(f.part[2]->drawOptions.GetSize(), 0);
        EXPECT_FALSE(InFrame(f.part[1]));
        f.c->DecreaseRef();
        data.tiles.RemoveAll();
        layer->ResetFrame();
    }
}

TEST_F(Compose, FinishedRaiseCarriesOneShellPerStoreyAndNoScale) {
    Floor f = Own("FOCUS", 1, 4);
    f.c->IncreaseRef();
    CIndoorAnimationFrame frame;
    frame.Add(f.c);
    CRaiseIndoorAnimation* raise = layer->RaiseAnimation();
    raise->SetFrame(raise->frame, &frame);
    raise->SetTopFloorNum();
    raise->floorNo = 1;
    raise->raisedFloors = 4;
    raise->state = 1;
    layer->SetTilted(1);
    CMapStatus s = At(18.0f, -40.0f);
    layer->SetGridHouseWithExterior(raise, s);
    ASSERT_EQ(f.ext->options.GetSize(), 4);
    for (int j = 0; j < 4; ++j) {
        EXPECT_FLOAT_EQ(f.ext->options[j].zOffset, 6.0f * j);
        EXPECT_EQ(f.ext->options[j].drawTops, j == 3 ? 1 : 0);
        EXPECT_EQ(f.ext->options[j].heightScale, kIndoorOptionUnset);
        EXPECT_FLOAT_EQ(f.ext->options[j].alpha, 0.7f);
    }
    EXPECT_FLOAT_EQ(f.ext->m_fOrder, MaxOrder() + 10.0f);
    // Running: the top storey scaled to the part raised.
    f.ext->ClearDrawOption();
    raise->state = 0;
    raise->raisedFloors = 2;
    raise->heightInTopFloor = 3.0f;
    layer->SetGridHouseWithExterior(raise, s);
    ASSERT_EQ(f.ext->options.GetSize(), 2);
    EXPECT_FLOAT_EQ(f.ext->options[1].heightScale, 0.5f);
    EXPECT_EQ(f.ext->options[0].heightScale, kIndoorOptionUnset);
    f.c->DecreaseRef();
}

TEST_F(Compose, SwitchUpwardsMovesTheNewFloorInTheAssembleObject) {
    Floor f1 = Own("FOCUS", 1, 3);
    Floor f3 = Own("FOCUS", 3, 3);
    CSwitchFloorIndoorAnimation* sw = StartSwitch(f1, f3);
    ASSERT_EQ(sw->RunNextStep(), 0);
    CVTestClock::Advance(125);
    ASSERT_EQ(sw->RunNextStep(), 0);
    ASSERT_EQ(sw->motionType, kMotionSwitchUp);
    layer->SetTilted(1);
    CMapStatus s = At(20.0f, -40.0f);
    layer->SetGridHouseFloor(sw, s);
    EXPECT_FLOAT_EQ(sw->recenterDistance, 12.0f);
    // Staying floor 1: one ground top pass.
    ASSERT_EQ(f1.ext->options.GetSize(), 1);
    EXPECT_FLOAT_EQ(f1.ext->options[0].zOffset, -6.0f);
    EXPECT_EQ(f1.ext->options[0].drawWalls, 0);
    EXPECT_EQ(f1.ext->options[0].drawTops, 1);
    EXPECT_FLOAT_EQ(f1.ext->m_fOrder, MinOrder() - 2.0f);
    // Moving floor 3: cover and slab per exterior, in the assemble object.
    CIndoorAssembleDrawObj* as = layer->AssembleObj();
    ASSERT_TRUE(InFrame(as));
    EXPECT_FLOAT_EQ(as->m_fOrder, MaxOrder() + 60.0f);
    ASSERT_EQ(as->members.GetSize(), 2);
    auto* cover = static_cast<CIndoorExteriorExDrawObj*>(as->members[0]);
    auto* slab = static_cast<CIndoorExteriorExDrawObj*>(as->members[1]);
    ASSERT_EQ(cover->exterior, f3.ext);
    ASSERT_EQ(cover->options.GetSize(), 1);
    ASSERT_EQ(slab->options.GetSize(), 1);
    const int alphaByte = static_cast<int>(static_cast<double>(sw->fade) * 0.7 * 255.0);
    EXPECT_EQ(cover->options[0].topColour, static_cast<int>((static_cast<unsigned>(alphaByte) << 24) | 0x808080u));
    EXPECT_FLOAT_EQ(cover->options[0].zOffset, -6.0f);
    EXPECT_FLOAT_EQ(slab->options[0].zOffset, sw->lift - 6.0f);
    EXPECT_EQ(slab->options[0].depthTest, 1);
    EXPECT_FLOAT_EQ(slab->options[0].alpha, sw->fade);
    // The next frame destroys the extra exteriors.
    const long before = CVMem::LiveBlocksOfThread();
    layer->ResetFrame();
    EXPECT_LT(CVMem::LiveBlocksOfThread(), before);  // LeakSanitizer checks the rest
    EXPECT_EQ(as->members.GetSize(), 0);

    // An emptied moving frame still shows the staying floor.
    f1.ext->ClearDrawOption();
    sw->ClearFrame(sw->newFrame);
    layer->SetGridHouseFloor(sw, s);
    EXPECT_EQ(f1.ext->options.GetSize(), 1);
    EXPECT_FALSE(InFrame(as));
    f1.c->DecreaseRef();
    f3.c->DecreaseRef();
}

TEST_F(Compose, LowLevelsAppendNothingAndShowTheBarLayerOnce) {
    CMapStatus s = At(18.6f, -10.0f);
    StartThrow(s);
    ASSERT_EQ(map.bar.shows, std::vector<int>{0});
    CPOIData::m_bPausePOI.store(1);
    CVArray<CDrawObj*, CDrawObj*> out;
    CMapStatus low = At(16.0f, 0.0f);
    layer->GetDrawObjs(out, low, DRAW_TYPE{});
    layer->GetDrawObjs(out, low, DRAW_TYPE{});
    EXPECT_EQ(out.GetSize(), 0);
    EXPECT_EQ(layer->ThrowAnimation()->IsRunning(), 0);
    EXPECT_EQ(map.bar.shows, (std::vector<int>{0, 1}));
    EXPECT_EQ(CPOIData::m_bPausePOI.load(), 0);
}

TEST_F(Compose, ClearLayerMidThrowShowsTheBarLayerNextFrame) {
    CMapStatus s = At(18.6f, -10.0f);
    StartThrow(s);
    layer->ClearLayer();
    CVArray<CDrawObj*, CDrawObj*> out;
    layer->GetDrawObjs(out, s, DRAW_TYPE{});
    EXPECT_EQ(layer->ThrowAnimation()->IsRunning(), 0);
    EXPECT_EQ(map.bar.shows, (std::vector<int>{0, 1}));
    EXPECT_EQ(out.GetSize(), 0);  // no buffer shown yet
}

TEST_F(Compose, ARunningThrowMovesTheMapEachFrameWithThePOIsPaused) {
    CMapStatus s = At(18.9f, -10.0f);
    StartThrow(s);
    CIndoorAnimationMgr* mgr = layer->AnimationMgr();
    int frames = 0;
    while (layer->ThrowAnimation()->IsRunning() && frames < 200) {
        CVTestClock::Advance(50);
        mgr->RunNextStep(s);
        layer->SetAnimationsData(mgr, s);
        ++frames;
        ASSERT_EQ(map.moves.size(), static_cast<size_t>(frames));
        EXPECT_EQ(map.moves.back().animated, 0);
        EXPECT_EQ(map.moves.back().ms, 300);
        EXPECT_EQ(CPOIData::m_bPausePOI.load(), 1);
        EXPECT_EQ(map.bar.shows, std::vector<int>{0});
        mgr->SetAnimationsFinalStatus(nullptr, s);
    }
    EXPECT_FLOAT_EQ(map.moves.back().level, 19.0f);
    EXPECT_EQ(map.bar.shows, (std::vector<int>{0, 1}));
    layer->SetAnimationsData(mgr, s);
    EXPECT_EQ(CPOIData::m_bPausePOI.load(), 0);
    EXPECT_EQ(map.moves.size(), static_cast<size_t>(frames));
}

TEST_F(Compose, UndergroundMaskRampsInAboveEighteenAndOutBelow) {
    CGridIndoorData data;
    Floor b1 = Own("FOCUS", -1, 3);
    Floor other = Own("OTHER", -1, 3);
    data.tiles.Add(b1.c);
    data.tiles.Add(other.c);
    b1.c->IncreaseRef();
    other.c->IncreaseRef();
    CIndoorStencilLayerDrawObj* mask = layer->StencilObj();
    mask->SetFloorNo(-1);
    const CVString focus("FOCUS");
    struct Step {
        float lastLevel, level;
        long long advance;
        float alpha;
        int needsFrames;
    };
    const Step steps[] = {
        {18.0f, 19.0f, 0, 0.0f, 1},    // crossing 18.5 upwards restarts the ramp
        {19.0f, 19.0f, 100, 0.1f, 1},  // half way
        {19.0f, 19.0f, 101, 0.2f, 0},  // then it stays
        {19.0f, 19.0f, 500, 0.2f, 0},
        {19.0f, 18.4f, 0, 0.2f, 1},    // crossing downwards fades out
        {18.45f, 18.4f, 100, 0.1f, 1}, // while the level falls
        {18.4f, 18.4f, 101, -1.0f, 0}, // resting at 18.4: the mask is off
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.level);
        CVTestClock::Advance(st.advance);
        layer->ResetFrame();
        layer->SetLastLevel(st.lastLevel);
        CMapStatus s = At(st.level, 0.0f);
        ASSERT_EQ(layer->SetIndoorMask(&data, s, focus, focus), 1);
        float alpha = -1.0f;
        EXPECT_EQ(layer->RunStencilAlpha(alpha), st.needsFrames);
        EXPECT_EQ(InFrame(mask), st.alpha >= 0.0f);
        if (st.alpha >= 0.0f) {
            EXPECT_NEAR(mask->alpha, st.alpha, 1e-6);
        }
        EXPECT_FLOAT_EQ(mask->m_fOrder, 15100.0f);
        // Only the focused building draws through the mask.
        ASSERT_EQ(mask->maskedObjects.GetSize(), 4);
        EXPECT_EQ(mask->maskedObjects[0], b1.ext);
        ASSERT_GE(b1.part[0]->drawOptions.GetSize(), 1);
        EXPECT_FLOAT_EQ(b1.part[0]->drawOptions[0].heightOffset, -3.0f);
        EXPECT_EQ(b1.part[0]->drawOptions[0].pass, 1);
        EXPECT_EQ(other.part[0]->drawOptions.GetSize(), 0);
        for (Floor* f : {&b1, &other})
            for (CIndoorSurfaceDrawObj* p : f->part) p->ClearDrawOption();
    }
    b1.c->DecreaseRef();
    other.c->DecreaseRef();
    data.tiles.RemoveAll();
}

// The layer's destruction frees its pool whatever the counts: the
// animations must drop their frames first (AddressSanitizer watches).
TEST(ComposeLife, DestroyingTheLayerDropsTheFramesBeforeThePool) {
    auto* layer = VNew<CGridIndoorLayer>(1, __FILE__, __LINE__);
    layer->AddRef();
    auto* c = VNew<GridDrawLayerMan>(1, __FILE__, __LINE__);
    ASSERT_EQ(layer->AddGridDataToPool(c), 1);
    CIndoorAnimationFrame frame;
    frame.Add(c);
    layer->RaiseAnimation()->SetFrame(layer->RaiseAnimation()->frame, &frame);
    layer->SwitchAnimation()->SetFrame(layer->SwitchAnimation()->newFrame, &frame);
    EXPECT_EQ(c->GetRef(), 3);
    layer->Release();
}

TEST_F(Compose, FramesWithoutDataOrFocusStaySteady) {
    // A switch running on containers whose building is no longer shown.
    Floor f1 = Own("GONE", 1, 3);
    Floor f3 = Own("GONE", 3, 3);
    StartSwitch(f1, f3);
    CPOIData::m_bPausePOI.store(1);
    CVArray<CDrawObj*, CDrawObj*> out;
    const float levels[] = {17.0f, 18.0f, 19.0f, 20.0f, 16.0f};
    long steady = 0;
    for (int frame = 0; frame < 100; ++frame) {
        CMapStatus s = At(levels[frame % 5], -40.0f);
        out.RemoveAll();
        layer->GetDrawObjs(out, s, DRAW_TYPE{});
        CVTestClock::Advance(10);
        if (frame == 9) steady = CVMem::LiveBlocksOfThread();
    }
    EXPECT_EQ(CVMem::LiveBlocksOfThread(), steady);
    EXPECT_EQ(out.GetSize(), 0);
    EXPECT_EQ(CPOIData::m_bPausePOI.load(), 0);
    EXPECT_TRUE(map.bar.shows.empty());
    f1.c->DecreaseRef();
    f3.c->DecreaseRef();
}

}  // namespace indoorcompose

namespace indoorsteady {

// A frame of a view at rest composes its objects into storage the last one
// left: no allocation (the armed failure of the next one is still pending
// after the frame).
TEST(ComposeSteady, AFrameOfAViewAtRestAllocatesNothing) {
    struct Case {
        const char* floor;
        float level, overlooking;
    } cases[] = {{"F1", 18.0f, -40.0f}, {"B1", 19.0f, 0.0f}, {"F1", 20.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.floor) + " at " + std::to_string(c.level));
        indoorframe::FrameScene scene(c.floor);
        CVArray<CDrawObj*, CDrawObj*> out;
        int n = 0;
        for (int i = 0; i < 5; ++i) n = scene.Frame(out, c.level, c.overlooking);
        ASSERT_GT(n, 0);
        ASSERT_EQ(indoorframe::kFocusTiles + indoorframe::kOtherTiles, scene.Shown()->tiles.GetSize());
        CVMem::SetFailAfter(1);
        const int again = scene.Frame(out, c.level, c.overlooking);
        void* probe = CVMem::Allocate(16, __FILE__, __LINE__);
        CVMem::SetFailAfter(0);
        EXPECT_EQ(nullptr, probe) << "the frame allocated";
        CVMem::Deallocate(probe);
        EXPECT_EQ(n, again);
    }
}

}  // namespace indoorsteady
