// The gesture procedure through MapController.MapProc on recording views.
#include <gtest/gtest.h>

#include "jni/MapController.h"
#include "layer_support.h"
#include "vi/vos/VLog.h"

namespace sdktest {
namespace {

using Notes = std::vector<std::string>;
using tavmo_map::jni::kMapFling;
using tavmo_map::jni::kMapMove;
using tavmo_map::jni::kMapPress;
using tavmo_map::jni::kMapRelease;

class GestureTest : public LayerBridgeTest {
protected:
    void SetUp() override {
        LayerBridgeTest::SetUp();
        controller = Class("com/tavmo/nplatform/comjni/map/basemap/MapController");
        proc = env->GetStaticMethodID(controller, "MapProc", "(JIIII)V");
        ASSERT_NE(proc, nullptr);
    }
    void Proc(jlong map, int event, int x, int y, int speed = 0) {
        env->CallStaticVoidMethod(controller, proc, map, event, x, y, speed);
    }
    jclass controller = nullptr;
    jmethodID proc = nullptr;
};

TEST_F(GestureTest, MovesDragStepByStepAndAFlingDragsFromTheLastStepStart) {
    Proc(handle, kMapPress, 10, 10);
    Proc(handle, kMapMove, 40, 10);
    Proc(handle, kMapMove, 70, 10);
    Proc(handle, kMapRelease, 70, 10);
    EXPECT_EQ(view->Notes(), (Notes{"DragMap((10,10),(40,10),0,300,0)", "DragMap((40,10),(70,10),0,300,0)"}));

    Proc(handle, kMapPress, 10, 10);
    Proc(handle, kMapMove, 40, 10);
    Proc(handle, kMapRelease, 40, 10);
    view->Notes();
    Proc(handle, kMapFling, 200, 10, 500);
    EXPECT_EQ(view->Notes(), Notes{"DragMap((10,10),(200,10),500,800,0)"});
    // Spent: a second fling and a move after release drag nothing.
    Proc(handle, kMapFling, 300, 10, 500);
    Proc(handle, kMapMove, 90, 10);
    EXPECT_EQ(view->Notes(), Notes{});
}

TEST_F(GestureTest, AnotherViewsEventsMeanwhileAreIgnored) {
    LayerRecordingView* other = NewRecordingView<LayerRecordingView>();
    const jlong otherHandle = tavmo_map::jni::AdoptView(other);
    Proc(handle, kMapPress, 10, 10);
    Proc(otherHandle, kMapMove, 40, 10);
    Proc(otherHandle, kMapRelease, 40, 10);
    Proc(otherHandle, kMapFling, 90, 10, 500);
    EXPECT_EQ(other->Notes(), Notes{});
    // The pressing view's gesture goes on as if nothing came between.
    Proc(handle, kMapMove, 20, 10);
    EXPECT_EQ(view->Notes(), Notes{"DragMap((10,10),(20,10),0,300,0)"});
    // A press of the other view takes the gesture over.
    Proc(otherHandle, kMapPress, 5, 5);
    Proc(handle, kMapMove, 30, 10);
    Proc(otherHandle, kMapMove, 6, 5);
    EXPECT_EQ(view->Notes(), Notes{});
    EXPECT_EQ(other->Notes(), Notes{"DragMap((5,5),(6,5),0,300,0)"});
    tavmo_map::jni::DropView(otherHandle);
    DropRecordingView(other);
}

TEST_F(GestureTest, UnknownViewsAndEventsCallNothing) {
    int stackValue = 0;
    const jlong unknown = static_cast<jlong>(reinterpret_cast<intptr_t>(&stackValue));
    for (jlong dead : {jlong(0), unknown}) {
        Proc(dead, kMapPress, 1, 1);
        Proc(dead, kMapMove, 2, 2);
    }
    Proc(handle, kMapPress, 10, 10);
    CVLogCapture::Clear();
    Proc(handle, 9, 20, 20);
    Proc(handle, 0, 20, 20);
    Proc(0, kMapMove, 20, 20);
    EXPECT_EQ(view->Notes(), Notes{});
    EXPECT_TRUE(CVLogCapture::Contains("gesture event 9 unknown"));
    EXPECT_TRUE(CVLogCapture::Contains("no view behind handle 0"));
    // The press stood: the next move drags from it.
    Proc(handle, kMapMove, 30, 10);
    EXPECT_EQ(view->Notes(), Notes{"DragMap((10,10),(30,10),0,300,0)"});
    EXPECT_EQ(stackValue, 0);
}

}  // namespace
}  // namespace sdktest
