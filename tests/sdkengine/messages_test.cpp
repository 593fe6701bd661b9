// Start-up and the message bridge to Java.
#include <gtest/gtest.h>

#include "app/comserver/VComServer.h"
#include "jni/NAEngine.h"
#include "sdk_support.h"
#include "support/vitest/thread_names.h"
#include "vi/vos/VMsg.h"

namespace sdktest {
namespace {

VHRESULT NoFactory(const CVString&, void**) { return V_E_NOTIMPL; }

class StartUpTest : public BridgeTest {};

TEST_F(StartUpTest, RunsOnceAndRegistersTheElevenIds) {
    jclass engine = Class("com/tavmo/nplatform/comjni/engine/NAEngine");
    jmethodID create = env->GetStaticMethodID(engine, "nativeCreate", "()Z");
    ASSERT_NE(create, nullptr);
    EXPECT_TRUE(env->CallStaticBooleanMethod(engine, create));
    EXPECT_TRUE(env->CallStaticBooleanMethod(engine, create));
    EXPECT_EQ(vitest::CountThreadsNamed("com.tavmo.msg"), 1);
    const char* ids[] = {"tavmo_map_vmap_0",           "tavmo_base_datastorage_sqlite_0",
                         "tavmo_base_datastorage_file_0", "tavmo_base_commonmemcache_0",
                         "tavmo_base_httpclientpool_0", "tavmo_base_longlink_0",
                         "tavmo_base_logstatistics_0",  "tavmo_map_mapsearch_engine_0",
                         "tavmo_base_networkdetect_0",  "tavmo_map_userinfosecure_0",
                         "tavmo_map_msgcenter_0"};
    for (const char* id : ids) {
        SCOPED_TRACE(id);
        // A registered id keeps its first factory and refuses another.
        EXPECT_EQ(CVComServer::ComRegist(CVString(id), &NoFactory), V_E_FAIL);
    }
}

TEST_F(StartUpTest, SocketProcessingAndServiceHostsAnswer) {
    jclass engine = Class("com/tavmo/nplatform/comjni/engine/NAEngine");
    jmethodID start = env->GetStaticMethodID(engine, "nativeStartSocketProc", "()Z");
    jmethodID host = env->GetStaticMethodID(engine, "nativeSetServiceHost", "(IILjava/lang/String;)Z");
    ASSERT_TRUE(start && host);
    EXPECT_TRUE(env->CallStaticBooleanMethod(engine, start));
    struct Case {
        jint family, endpoint;
        const char* base;
        bool taken;
    };
    const Case cases[] = {
        {0, 0, "https://tiles.example.org", true},
        {0, 0, "ftp://tiles.example.org", false},
        {0, -1, "https://tiles.example.org", false},
        {0, 9999, "https://tiles.example.org", false},
        {1, 0, "https://walk.example.org", true},
        {1, 77, "https://walk.example.org", false},
        {2, 0, "https://walk.example.org", false},
        {0, 0, "", true},  // clears
        {1, 0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.family) + "/" + std::to_string(c.endpoint) + " " + c.base);
        EXPECT_EQ(env->CallStaticBooleanMethod(engine, host, c.family, c.endpoint, Str(c.base)) == JNI_TRUE, c.taken);
    }
}

class MessageBridgeTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        ASSERT_TRUE(tavmo_map::jni::JEngineManager::initializeRequisites());
        engine = Class("com/tavmo/nplatform/comjni/engine/NAEngine");
        listener = New("com/tavmo/sdktest/Recorders$Messages");
        ASSERT_NE(listener, nullptr);
        SetListener(listener);
    }
    void TearDown() override {
        SetListener(nullptr);
        BridgeTest::TearDown();
    }
    void SetListener(jobject l) {
        jmethodID set = env->GetStaticMethodID(engine, "setMessageListener",
                                               "(Lcom/tavmo/nplatform/comjni/engine/NAEngine$MessageListener;)V");
        ASSERT_NE(set, nullptr);
        env->CallStaticVoidMethod(engine, set, l);
    }
    std::vector<std::string> Seen() {
        jclass cls = env->GetObjectClass(listener);
        auto seen = static_cast<jobjectArray>(
            env->CallObjectMethod(listener, env->GetMethodID(cls, "take", "()[Ljava/lang/String;")));
        std::vector<std::string> out;
        for (jsize i = 0; seen && i < env->GetArrayLength(seen); ++i)
            out.push_back(Utf(static_cast<jstring>(env->GetObjectArrayElement(seen, i))));
        return out;
    }
    int Count() {
        jclass cls = env->GetObjectClass(listener);
        return env->CallIntMethod(listener, env->GetMethodID(cls, "count", "()I"));
    }

    jclass engine = nullptr;
    jobject listener = nullptr;
};

TEST_F(MessageBridgeTest, ABusMessageReachesTheListenerWithTheViewHandle) {
    RecordingView* view = NewRecordingView();
    const jlong handle = static_cast<jlong>(reinterpret_cast<intptr_t>(static_cast<IVMapbaseInterface*>(view)));
    _tavmo_vi::vi_map::CVMsg::SendMessage(39, 1, 1, static_cast<IVMapbaseInterface*>(view));
    EXPECT_EQ(Seen(), std::vector<std::string>{"39,1,1," + std::to_string(handle)});
    DropRecordingView(view);
}

TEST_F(MessageBridgeTest, APostedMessageIsForwardedOnTheBusThread) {
    RecordingView* view = NewRecordingView();
    const jlong handle = static_cast<jlong>(reinterpret_cast<intptr_t>(static_cast<IVMapbaseInterface*>(view)));
    ASSERT_TRUE(_tavmo_vi::vi_map::CVMsg::PostMessage(39, 1, 1, static_cast<IVMapbaseInterface*>(view)));
    jclass cls = env->GetObjectClass(listener);
    // An event wait: the listener wakes this thread when the message came.
    const std::string entry = "39,1,1," + std::to_string(handle);
    EXPECT_TRUE(env->CallBooleanMethod(listener, env->GetMethodID(cls, "awaitSeen", "(Ljava/lang/String;J)Z"),
                                       Str(entry.c_str()), jlong(60000)));
    DropRecordingView(view);
}

TEST_F(MessageBridgeTest, HundredThousandForwardsLeaveNoReferenceAndNoWarning) {
    // A frame far smaller than the run: a reference left behind per message
    // overflows it, and -Xcheck:jni says so.
    ASSERT_EQ(env->PushLocalFrame(8), 0);
    const std::string output = VmOutputOf([] {
        for (int i = 0; i < 100000; ++i) _tavmo_vi::vi_map::CVMsg::SendMessage(40, static_cast<unsigned>(i), 0);
    });
    env->PopLocalFrame(nullptr);
    EXPECT_EQ(output.find("WARNING"), std::string::npos) << output.substr(0, 2000);
    EXPECT_EQ(Count(), 100000);
}

TEST_F(MessageBridgeTest, AThrowingListenerLosesOnlyItsMessage) {
    jclass cls = env->GetObjectClass(listener);
    env->CallVoidMethod(listener, env->GetMethodID(cls, "throwOn", "(I)V"), 41);
    _tavmo_vi::vi_map::CVMsg::SendMessage(42, 1, 2);
    _tavmo_vi::vi_map::CVMsg::SendMessage(41, 3, 4);
    _tavmo_vi::vi_map::CVMsg::SendMessage(43, 5, 6);
    EXPECT_EQ(host::TakeJavaException(env), "");
    EXPECT_EQ(Seen(), (std::vector<std::string>{"42,1,2,0", "43,5,6,0"}));
}

}  // namespace
}  // namespace sdktest
