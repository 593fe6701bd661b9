// Map-status animations played by the driver on the test clock: the frame
// requests, message 41, progress, the exact end status, the builder's kinds
// and ownership, and the values a status does not take.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "animation_test_map.h"
#include "app/map/basemap/animation/ZMAnimation.h"
#include "vi/com/render/render_camera.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VTime.h"

namespace anim_driver {

using namespace _tavmo_framework;
using _tavmo_vi::CVTestClock;
using _tavmo_vi::vi_map::CVMsg;
using _tavmo_vi::vi_map::CVMsgObserver;

namespace {

class StepObserver : public CVMsgObserver {
public:
    int Update(void* data, unsigned int id, unsigned int a1, int a2) override {
        std::lock_guard<std::mutex> l(lock);
        if (id == 41 && a1 == 1 && a2 == 0 && data == target) ++count;
        return 0;
    }
    int Count() {
        std::lock_guard<std::mutex> l(lock);
        return count;
    }
    std::mutex lock;
    void* target = nullptr;
    int count = 0;
};

CMapStatus Status(double x, float level) {
    CMapStatus s;
    s.centerX = x;
    s.centerY = 5000;
    s.level = level;
    s.screenRect = CVRect(0, 0, 256, 256);
    return s;
}

class Driver : public ::testing::Test {
protected:
    void SetUp() override {
        CVTestClock::Reset();
        CVTestClock::Freeze();
        map.camera = std::make_shared<_tavmo_vi::RenderCamera>(_tavmo_vi::eProjectionOpenGL);
        map.camera->setCameraViewSize(256, 256);
        map.camera->setCameraParams(_VPointF2{0, 0}, 0.0f, 0.0f, 1.0f, false);
    }
    void TearDown() override { CVTestClock::Reset(); }

    static ZMAnimationBuilder* NewBuilder(navi_engine_map::EN_ANIMATION_SCENE scene = navi_engine_map::ANIMATION_SCENE_MAP) {
        return _tavmo_vi::VNew<ZMAnimationBuilder>(1, __FILE__, __LINE__, scene);
    }

    AnimationTestMap map{1};
};

TEST_F(Driver, PlaysToTheExactEndStatus) {
    ASSERT_TRUE(CVMsg::GlobalInit());
    StepObserver obs;
    obs.target = &map;
    CVMsg::AttachMsgObserver(41, &obs);
    CMapStatus a = Status(0, 12.0f), b = Status(1000, 14.0f);
    b.SetPanoId(CVString("pano-7"));
    b.naviStatus.words[3] = 9;
    ZMAnimationDriver driver;
    ZMAnimationBuilder* builder = NewBuilder();
    builder->Init(a, b, 1000);
    driver.SetAnimationBuilder(builder);
    EXPECT_EQ(0, driver.Start()) << "no interface";
    EXPECT_EQ(0, driver.IsRunning());
    driver.Init(&map);
    const long long start = V_GetTickCountLL();
    ASSERT_EQ(1, driver.Start());
    ASSERT_EQ(1u, map.updates.size());
    EXPECT_EQ(101u, map.updates[0].a1);
    EXPECT_EQ(static_cast<int>(start + 1000), map.updates[0].a2);

    CMapStatus out = a;
    int steps = 0;
    bool halfSeen = false;
    while (driver.IsRunning() && steps < 200) {
        CVTestClock::Advance(16);
        if (!halfSeen && V_GetTickCountLL() - start >= 496) {
            CVTestClock::Advance(500 - (V_GetTickCountLL() - start));
            EXPECT_FLOAT_EQ(0.5f, driver.GetProgress());
            halfSeen = true;
        }
        driver.Run(out);
        ++steps;
        if (driver.IsRunning()) {
            EXPECT_GT(out.centerX, 0.0);
            EXPECT_LT(out.centerX, 1000.0);
        }
    }
    EXPECT_FALSE(driver.IsRunning());
    EXPECT_TRUE(halfSeen);
    EXPECT_EQ(1, CMapStatus::IsEqualMapBound(out, b));
    EXPECT_EQ(0, out.GetPanoId().Compare(CVString("pano-7")));
    EXPECT_EQ(9, out.naviStatus.words[3]);
    const auto& last = map.updates.back();
    EXPECT_EQ(100u, last.a1);
    EXPECT_EQ(0, last.a2);
    int frames = 0;
    for (const auto& u : map.updates) frames += u.a1 == 102u ? 1 : 0;
    EXPECT_EQ(steps - 1, frames) << "every running step asks for the next frame";
    EXPECT_EQ(1.0f, driver.GetProgress());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(steps - 1, obs.Count()) << "every running step posts 41";
    CVMsg::DetachMsgObserver(41, &obs);
}

TEST_F(Driver, LevelsBelowThreeAreNotWritten) {
    CMapStatus a = Status(0, 2.0f), b = Status(0, 3.0f);
    ZMAnimationDriver driver;
    driver.Init(&map);
    ZMAnimationBuilder* builder = NewBuilder();
    builder->Init(a, b, 1000);
    builder->SetAnimationType(0x1000);
    driver.SetAnimationBuilder(builder);
    ASSERT_EQ(1, driver.Start());
    CMapStatus out = a;
    out.level = 7.0f;
    CVTestClock::Advance(500);
    driver.Run(out);
    EXPECT_EQ(7.0f, out.level) << "2.5 is not a level";
    CVTestClock::Advance(600);
    driver.Run(out);
    EXPECT_EQ(3.0f, out.level);
}

TEST_F(Driver, ZeroTimeAndNothingToAnimate) {
    CMapStatus a = Status(0, 12.0f);
    ZMAnimationDriver driver;
    driver.Init(&map);
    EXPECT_EQ(1.0f, driver.GetProgress());
    ZMAnimationBuilder* builder = NewBuilder();
    builder->Init(a, a, 0);
    driver.SetAnimationBuilder(builder);
    EXPECT_EQ(0, driver.Start()) << "equal statuses: no tree";
    EXPECT_EQ(1.0f, driver.GetProgress());
}

TEST_F(Driver, BuilderKeepsItsFirstAnimationAndNavigationFixesTheType) {
    CMapStatus a = Status(0, 12.0f), b = Status(100, 12.0f), c = Status(200, 13.0f);
    ZMAnimationBuilder builder;
    builder.InitLocalizerAnimation(a, b, 300);
    ZMAnimation* first = builder.GetAnimation();
    ASSERT_NE(nullptr, dynamic_cast<ZMLocalizerAnimation*>(first));
    builder.Init(a, c, 700);
    EXPECT_EQ(first, builder.GetAnimation());
    EXPECT_EQ(700u, builder.GetAnimationTime());
    EXPECT_EQ(13.0f, first->GetEndValue()->level);

    map.navi = 1;
    ZMAnimationBuilder navi;
    navi.Init(a, b, 500);
    ASSERT_NE(nullptr, navi.Build(&map));
    EXPECT_EQ(0x1111, navi.GetAnimationType());
    map.navi = 0;
    navi.Build(&map);
    EXPECT_EQ(0x1111, navi.GetAnimationType()) << "it stays";

    ZMAnimationBuilder car(navi_engine_map::ANIMATION_SCENE_CAR);
    car.Init(a, b, 500);
    EXPECT_NE(nullptr, dynamic_cast<ZMCarAnimation*>(car.GetAnimation()));
    EXPECT_EQ(nullptr, ZMAnimationBuilder().Build(&map));
}

TEST_F(Driver, DragStartsFromTheControllersStatus) {
    map.current = Status(1000, 18.0f);
    ZMAnimationBuilder builder(navi_engine_map::ANIMATION_SCENE_DRAG);
    CMapStatus unused;
    _VDPoint from{100, 50}, to{0, 50};
    builder.Init(unused, from, to, 1000, 1000);
    ZMAnimation* drag = builder.Build(&map);
    ASSERT_NE(nullptr, dynamic_cast<ZMDragAnimation*>(drag));
    EXPECT_DOUBLE_EQ(1500.0, drag->GetEndValue()->centerX);
}

// A leaf renamed after it has been played writes the field of its new name.
TEST_F(Driver, ARenamedLeafWritesItsNewField) {
    CMapStatus a = Status(0, 12.0f), b = Status(1000, 16.0f);
    ZMMapAnimation anim;
    anim.SetStartValue(a);
    anim.SetEndValue(b);
    anim.SetAnimationTime(1000);
    ZMAbstractAnimation* tree = anim.Build(&map);
    ASSERT_NE(nullptr, tree);
    ASSERT_NE(nullptr, tree->asGroup());
    ZMAbstractAnimation* level = tree->asGroup()->getAnimationByName("level");
    ASSERT_NE(nullptr, level);
    ASSERT_EQ(1, anim.Start());
    CMapStatus out = a;
    CVTestClock::Advance(500);
    anim.Run(out);
    const float levelThen = out.level;
    EXPECT_GT(levelThen, 12.0f);
    EXPECT_EQ(0.0f, out.rotation);

    level->SetName("rotate");
    CVTestClock::Advance(100);
    anim.Run(out);
    EXPECT_EQ(levelThen, out.level) << "no longer written";
    EXPECT_GT(out.rotation, levelThen) << "the level's value, now as the rotation";
}

TEST_F(Driver, ANewBuilderFreesTheOldTree) {
    const long before = CVMem::LiveBlocks();
    {
        ZMAnimationDriver driver;
        driver.Init(&map);
        CMapStatus a = Status(0, 12.0f), b = Status(1000, 14.0f);
        ZMAnimationBuilder* builder = NewBuilder();
        builder->Init(a, b, 1000);
        driver.SetAnimationBuilder(builder);
        ASSERT_EQ(1, driver.Start());
        EXPECT_GT(CVMem::LiveBlocks(), before);
        driver.SetAnimationBuilder(nullptr);
        EXPECT_EQ(before, CVMem::LiveBlocks());
        EXPECT_EQ(0, driver.GetEndPhase());
    }
    EXPECT_EQ(before, CVMem::LiveBlocks());
}

}  // namespace

}  // namespace anim_driver
