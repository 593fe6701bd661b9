// The base-map natives on a recording view, through the Java facade, and
// the handle table.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <utility>

#include "app/map/basemap/dataengine/query/ZVDEQuery.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "jni/JViewTable.h"
#include "jni/NABaseMap.h"
#include "jni/NAEngine.h"
#include "sdk_support.h"

namespace sdktest {
namespace {

using Calls = std::vector<std::string>;
constexpr const char* kBaseMap = "com/tavmo/nplatform/comjni/map/basemap/NABaseMap";

class ViewNativesTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        cls = Class(kBaseMap);
        view = NewRecordingView();
        handle = tavmo_map::jni::AdoptView(view);
        ASSERT_NE(handle, 0);
    }
    void TearDown() override {
        tavmo_map::jni::DropView(handle);
        DropRecordingView(view);
        BridgeTest::TearDown();
    }
    jint CallInt(const char* name, jlong h, jint arg) {
        jmethodID id = env->GetStaticMethodID(cls, name, "(JI)I");
        EXPECT_NE(id, nullptr) << name;
        return id ? env->CallStaticIntMethod(cls, id, h, arg) : -99;
    }

    jclass cls = nullptr;
    RecordingView* view = nullptr;
    jlong handle = 0;
};

TEST_F(ViewNativesTest, ControlModeAndCacheTypesMapAsTheFacadeSays) {
    struct Case {
        const char* method;
        jint javaValue;
        jint result;
        const char* call;  // empty: no call
    };
    const Case cases[] = {
        {"nativeSetMapControlMode", 1, 11, "SetMapControlMode(1)"},
        {"nativeSetMapControlMode", 3, 12, "SetMapControlMode(2)"},
        {"nativeSetMapControlMode", 4, 13, "SetMapControlMode(3)"},
        {"nativeSetMapControlMode", 2, -1, ""},
        {"nativeSetMapControlMode", 0, -1, ""},
        {"nativeGetCacheSize", 1, 101, "GetCacheSize(1)"},
        {"nativeGetCacheSize", 5, 105, "GetCacheSize(5)"},
        {"nativeGetCacheSize", 3, 102, "GetCacheSize(2)"},
        {"nativeCleanCache", 2, 1, "CleanCache(2)"},
        {"nativeCleanCache", 5, 1, "CleanCache(5)"},
        {"nativeCleanCache", 6, 1, "CleanCache(6)"},
        {"nativeCleanCache", 8, 1, "CleanCache(8)"},
        {"nativeCleanCache", 3, 1, "CleanCache(1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.javaValue));
        EXPECT_EQ(CallInt(c.method, handle, c.javaValue), c.result);
        EXPECT_EQ(view->Take(), *c.call ? Calls{c.call} : Calls{});
    }
}

TEST_F(ViewNativesTest, RenderInitPassesTheSurfaceWindowOnlyInModeOne) {
    jmethodID init = env->GetStaticMethodID(cls, "nativeRenderInit", "(JIILandroid/view/Surface;I)V");
    ASSERT_NE(init, nullptr);
    env->CallStaticVoidMethod(cls, init, handle, 256, 256, nullptr, 0);
    EXPECT_EQ(view->Take(), Calls{"InitRenderEngine(0,null,256,256)"});

    jclass surfaceClass = Class("android/view/Surface");
    jobject surface = env->NewObject(surfaceClass, env->GetMethodID(surfaceClass, "<init>", "(II)V"), 320, 240);
    // The window's size wins over the arguments.
    env->CallStaticVoidMethod(cls, init, handle, 1, 1, surface, 1);
    EXPECT_EQ(view->Take(), Calls{"InitRenderEngine(2,window,320,240)"});
    // Another mode ignores the surface.
    env->CallStaticVoidMethod(cls, init, handle, 64, 32, surface, 3);
    EXPECT_EQ(view->Take(), Calls{"InitRenderEngine(0,null,64,32)"});

    jmethodID reset = env->GetStaticMethodID(cls, "nativeResetImageRes", "(J)V");
    ASSERT_NE(reset, nullptr);
    env->CallStaticVoidMethod(cls, reset, handle);
    EXPECT_EQ(view->Take(), Calls{"ResetImageRes()"});
}

TEST_F(ViewNativesTest, StatusPauseAndResumeReachTheView) {
    jobject status = New("android/os/Bundle");
    Put(status, "putDouble", "D", "level", 17.0);
    Put(status, "putInt", "I", "rotation", 30);
    Put(status, "putLong", "J", "ptx", jlong(12946000));
    Put(status, "putLong", "J", "pty", jlong(4836000));
    Put(status, "putInt", "I", "animation", 1);
    Put(status, "putInt", "I", "animatime", 300);
    jmethodID set = env->GetStaticMethodID(cls, "nativeSetMapStatus", "(JLandroid/os/Bundle;)V");
    jmethodID pause = env->GetStaticMethodID(cls, "nativeOnPause", "(J)V");
    jmethodID resume = env->GetStaticMethodID(cls, "nativeOnResume", "(J)V");
    ASSERT_TRUE(set && pause && resume);
    env->CallStaticVoidMethod(cls, set, handle, status);
    env->CallStaticVoidMethod(cls, pause, handle);
    env->CallStaticVoidMethod(cls, resume, handle);
    EXPECT_EQ(view->Take(), (Calls{"SetMapStatus(17,30,12946000,4836000,1,300)", "OnPause()", "OnResume()"}));
    // A null bundle is refused without a call.
    env->CallStaticVoidMethod(cls, set, handle, nullptr);
    EXPECT_EQ(view->Take(), Calls{});
}

TEST_F(ViewNativesTest, DeadHandlesGiveTheFailureValueWithoutACall) {
    view->AddRef();  // kept alive past its release to see that nothing reaches it
    const jlong released = tavmo_map::jni::AdoptView(view);
    ASSERT_EQ(released, handle);
    jmethodID release = env->GetStaticMethodID(cls, "nativeRelease", "(J)Z");
    jmethodID draw = env->GetStaticMethodID(cls, "nativeDraw", "(J)I");
    jmethodID reset = env->GetStaticMethodID(cls, "nativeResetImageRes", "(J)V");
    ASSERT_TRUE(release && draw && reset);
    EXPECT_EQ(env->CallStaticIntMethod(cls, draw, handle), 7);
    EXPECT_EQ(view->Take(), Calls{"Draw()"});
    EXPECT_TRUE(env->CallStaticBooleanMethod(cls, release, handle));

    int stackValue = 0;
    const jlong unknown = static_cast<jlong>(reinterpret_cast<intptr_t>(&stackValue));
    for (jlong dead : {jlong(0), unknown, released}) {
        SCOPED_TRACE(dead);
        EXPECT_EQ(CallInt("nativeSetMapControlMode", dead, 1), -1);
        EXPECT_EQ(CallInt("nativeGetCacheSize", dead, 1), -1);
        EXPECT_EQ(CallInt("nativeCleanCache", dead, 2), 0);
        EXPECT_EQ(env->CallStaticIntMethod(cls, draw, dead), -1);
        env->CallStaticVoidMethod(cls, reset, dead);
        EXPECT_FALSE(env->CallStaticBooleanMethod(cls, release, dead));
    }
    EXPECT_EQ(view->Take(), Calls{});
    EXPECT_EQ(stackValue, 0);
    // Adopted again so that TearDown's release finds it.
    handle = tavmo_map::jni::AdoptView(view);
    view->Release();
}

class EngineViewsTest : public BridgeTest {};

TEST_F(EngineViewsTest, CreatedViewsHaveDistinctHandlesAndInitialise) {
    ASSERT_TRUE(tavmo_map::jni::JEngineManager::initializeRequisites());
    // The data engine, which the data-engine facade's start registers in a full host.
    CVComServer::ComRegist(CVString(_tavmo_framework::CZVDEQuery::kClassId), &IVMapDataengineFactory::CreateInstance);
    jclass cls = Class(kBaseMap);
    jmethodID create = env->GetStaticMethodID(cls, "nativeCreate", "()J");
    jmethodID init = env->GetStaticMethodID(cls, "nativeInit", "(JLandroid/os/Bundle;)Z");
    jmethodID release = env->GetStaticMethodID(cls, "nativeRelease", "(J)Z");
    ASSERT_TRUE(create && init && release);
    const jlong first = env->CallStaticLongMethod(cls, create);
    const jlong second = env->CallStaticLongMethod(cls, create);
    ASSERT_NE(first, 0);
    ASSERT_NE(second, 0);
    EXPECT_NE(first, second);
    // The data folders a host names.
    char root[] = "/tmp/sdkengine_views_XXXXXX";
    ASSERT_NE(mkdtemp(root), nullptr);
    jobject config = New("android/os/Bundle");
    const std::pair<const char*, const char*> dirs[] = {{"cfgdataroot", "cfg"}, {"vmpdataroot", "vmp"},
                                                        {"tmpdataroot", "tmp"}, {"tmpdatapast", "past"},
                                                        {"importroot", "import"}, {"idrdataroot", "idr"},
                                                        {"stylerespath", "style"}};
    for (const auto& d : dirs) {
        const std::string path = std::string(root) + "/" + d.second + "/";
        mkdir(path.c_str(), 0755);
        Put(config, "putString", "Ljava/lang/String;", d.first, Str(path.c_str()));
    }
    jobject size = New("android/os/Bundle");
    Put(size, "putInt", "I", "cx", 256);
    Put(size, "putInt", "I", "cy", 256);
    Put(config, "putBundle", "Landroid/os/Bundle;", "viewsize", size);
    EXPECT_TRUE(env->CallStaticBooleanMethod(cls, init, first, config));
    EXPECT_TRUE(env->CallStaticBooleanMethod(cls, release, second));
    EXPECT_TRUE(env->CallStaticBooleanMethod(cls, release, first));
    EXPECT_FALSE(env->CallStaticBooleanMethod(cls, release, first));
    if (CVMapSchedule* s = CVMapSchedule::GetInstance())
        if (s->WorkerQueue()) s->WorkerQueue()->WaitAllTaskFinish();
    std::system((std::string("rm -rf '") + root + "'").c_str());
}

}  // namespace
}  // namespace sdktest
