// The walking natives through the Java facade: handle checks, the speech
// and vibration entries, and the sign key.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "app/walk/guidance/util/walk_navi_host_callbacks.h"
#include "jni/JViewTable.h"
#include "sdk_support.h"
#include "vi/vos/VStartupDefaults.h"

namespace sdktest {
namespace {

constexpr const char* kWalk = "com/tavmo/nplatform/comjni/walknavi/NAWalkNavi";

class WalkNativesTest : public BridgeTest {
protected:
    void SetUp() override {
        BridgeTest::SetUp();
        cls = Class(kWalk);
        ASSERT_NE(cls, nullptr);
        speech = New("com/tavmo/sdktest/Recorders$Speech");
        ASSERT_NE(speech, nullptr);
        SetListeners(speech);
    }
    void TearDown() override {
        if (cls) SetListeners(nullptr);
        BridgeTest::TearDown();
    }
    // A static int native of the facade; its answer (-99 when absent), the
    // exception state checked.
    template <typename... Args>
    jint Int(const char* name, const char* sig, Args... args) {
        jmethodID id = env->GetStaticMethodID(cls, name, sig);
        EXPECT_NE(id, nullptr) << name << ": " << host::TakeJavaException(env);
        const jint r = id ? env->CallStaticIntMethod(cls, id, args...) : -99;
        EXPECT_EQ(host::TakeJavaException(env), "") << name;
        return r;
    }
    // A method of the recorder.
    template <typename R, typename... Args>
    R On(const char* name, const char* sig, R (JNIEnv::*call)(jobject, jmethodID, ...), Args... args) {
        jmethodID id = env->GetMethodID(env->GetObjectClass(speech), name, sig);
        EXPECT_NE(id, nullptr) << name << ": " << host::TakeJavaException(env);
        const R r = id ? (env->*call)(speech, id, args...) : R();
        EXPECT_EQ(host::TakeJavaException(env), "") << name;
        return r;
    }
    void SetListeners(jobject listener) {
        const char* sigs[][2] = {
            {"setSpeechListener", "(Lcom/tavmo/nplatform/comjni/walknavi/NAWalkNavi$SpeechListener;)V"},
            {"setVibrationListener", "(Lcom/tavmo/nplatform/comjni/walknavi/NAWalkNavi$VibrationListener;)V"}};
        for (auto& sig : sigs) {
            jmethodID id = env->GetStaticMethodID(cls, sig[0], sig[1]);
            ASSERT_NE(id, nullptr) << sig[0] << ": " << host::TakeJavaException(env);
            env->CallStaticVoidMethod(cls, id, listener);
            ASSERT_EQ(host::TakeJavaException(env), "");
        }
    }
    std::vector<std::string> Heard() {
        jobjectArray a = static_cast<jobjectArray>(On("take", "()[Ljava/lang/String;", &JNIEnv::CallObjectMethod));
        std::vector<std::string> out;
        for (jsize i = 0; a && i < env->GetArrayLength(a); ++i)
            out.push_back(Utf(static_cast<jstring>(env->GetObjectArrayElement(a, i))));
        return out;
    }
    int Vibrations() {
        return On("vibrations", "()I", &JNIEnv::CallIntMethod);
    }
    void Answer(jint a) {
        jmethodID id = env->GetMethodID(env->GetObjectClass(speech), "answer", "(I)V");
        ASSERT_NE(id, nullptr);
        env->CallVoidMethod(speech, id, a);
        ASSERT_EQ(host::TakeJavaException(env), "");
    }

    jclass cls = nullptr;
    jobject speech = nullptr;
};

// Every guidance native with manager 0 answers 2 and with a handle the
// bridge never handed out 3; neither reaches the flat API (which would read
// through 12345).
TEST_F(WalkNativesTest, ManagerZeroAnswersTwoAndAStrangeHandleThreeWithoutACall) {
    jdoubleArray nodes = env->NewDoubleArray(4);
    const jdouble ends[] = {7.4196, 43.7322, 7.4253, 43.7307};
    env->SetDoubleArrayRegion(nodes, 0, 4, ends);
    struct Case {
        jlong manager;
        jint expected;
    };
    for (const Case c : {Case{0, 2}, Case{12345, 3}}) {
        SCOPED_TRACE(c.manager);
        EXPECT_EQ(Int("nativeCalcRoute", "(JIII[B)I", c.manager, 0, 0, 0, nullptr),
                  c.expected);
        EXPECT_EQ(Int("nativeTriggerGps", "(JDDFFFJ)I", c.manager, 7.42, 43.73,
                                           1.4f, 90.0f, 5.0f, static_cast<jlong>(1000)),
                  c.expected);
        EXPECT_EQ(Int("nativeSetNodes", "(J[D)I", c.manager, nodes), c.expected);
        EXPECT_EQ(Int("nativeStartGuide", "(J)I", c.manager), c.expected);
        EXPECT_EQ(Int("nativeStopGuide", "(J)I", c.manager), c.expected);
        EXPECT_EQ(Int("nativeInit", "(JJLjava/lang/String;)I", c.manager,
                                           static_cast<jlong>(0), nullptr),
                  c.expected);
        EXPECT_EQ(Int("nativeRelease", "(J)I", c.manager), c.expected);
    }
}

// A real manager: map 0 or a view the bridge never listed is refused (3)
// and the walk's bad input answers 3, the handle staying usable.
TEST_F(WalkNativesTest, BadMapsNodesAndFixesAreRefused) {
    jmethodID create = env->GetStaticMethodID(cls, "nativeCreate", "()J");
    ASSERT_NE(create, nullptr);
    const jlong manager = env->CallStaticLongMethod(cls, create);
    ASSERT_EQ(host::TakeJavaException(env), "");
    ASSERT_NE(manager, 0);
    for (jlong map : {jlong{0}, jlong{4242}})
        EXPECT_EQ(Int("nativeInit", "(JJLjava/lang/String;)I", manager, map, nullptr), 3) << "map " << map;

    struct NodeCase {
        const char* what;
        std::vector<jdouble> values;
    };
    const NodeCase nodeCases[] = {
        {"one node", {7.42, 43.73}},
        {"an odd count", {7.42, 43.73, 7.43}},
        {"a latitude past the pole", {7.42, 43.73, 7.43, 91.0}},
        {"not a number", {7.42, 43.73, 7.43, std::nan("")}},
        {"33 nodes", std::vector<jdouble>(66, 7.0)},
    };
    for (const NodeCase& c : nodeCases) {
        SCOPED_TRACE(c.what);
        jdoubleArray a = env->NewDoubleArray(static_cast<jsize>(c.values.size()));
        env->SetDoubleArrayRegion(a, 0, static_cast<jsize>(c.values.size()), c.values.data());
        EXPECT_EQ(Int("nativeSetNodes", "(J[D)I", manager, a), 3);
    }
    EXPECT_EQ(Int("nativeSetNodes", "(J[D)I", manager, nullptr), 3);

    EXPECT_EQ(Int("nativeCalcRoute", "(JIII[B)I", manager, 0, 3, 0, nullptr), 3) << "data mode 3";
    EXPECT_EQ(Int("nativeCalcRoute", "(JIII[B)I", manager, 0, 1, 0, nullptr), 3) << "mode 1 without bytes";
    EXPECT_EQ(Int("nativeCalcRoute", "(JIII[B)I", manager, 0, 0, -1, nullptr), 3) << "route index -1";

    EXPECT_EQ(Int("nativeTriggerGps", "(JDDFFFJ)I", manager, 7.42, std::nan(""), 1.0f, 0.0f, 5.0f, jlong{0}), 3);
    EXPECT_EQ(Int("nativeTriggerGps", "(JDDFFFJ)I", manager, 7.42, 43.7, 1.0f, 0.0f, 5.0f, jlong{-1}), 3);

    EXPECT_EQ(Int("nativeRelease", "(J)I", manager), 0);
    EXPECT_EQ(Int("nativeStopGuide", "(J)I", manager), 3) << "released";
}

// The entries registered at load: a prompt reaches onSpeak as (text, 0,
// sound type, level) on the speaking thread and its answer comes back; a
// vibration reaches onVibrate.
TEST_F(WalkNativesTest, SpeechAndVibrationEntriesReachJavaFromTheVoiceThread) {
    Answer(7);
    walk_navi::_NE_PlaySoundInfo_t info{};
    info.vibrate = 1;
    info.soundLevel = 4;
    info.timeStamp = 99;
    info.soundType = static_cast<walk_navi::_NE_PlaySound_Type_Enum>(2);
    int answer = -1;
    std::thread voice([&] {
        answer = NL_PlayTTSText(CVString("Turn left onto Rue Grimaldi, then 20 m"), info);
        NL_Guidance_MobileVibration();
    });
    voice.join();
    EXPECT_EQ(answer, 7);
    const std::vector<std::string> heard = Heard();
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].substr(0, heard[0].rfind('|')), "Turn left onto Rue Grimaldi, then 20 m|0|2|4");
    EXPECT_NE(heard[0].substr(heard[0].rfind('|') + 1), "main") << "spoken on the voice thread";
    EXPECT_EQ(Vibrations(), 1);
}

TEST_F(WalkNativesTest, SignKeyIsSetAndAnEmptyOrNullOneRefused) {
    jclass engine = Class("com/tavmo/nplatform/comjni/engine/NAEngine");
    jmethodID set = env->GetStaticMethodID(engine, "nativeSetSignKey", "(Ljava/lang/String;)Z");
    ASSERT_NE(set, nullptr);
    auto setKey = [&](jstring key) {
        const bool ok = env->CallStaticBooleanMethod(engine, set, key);
        EXPECT_EQ(host::TakeJavaException(env), "");
        return ok;
    };
    EXPECT_TRUE(setKey(Str("walk-java-key")));
    EXPECT_EQ(_tavmo_vi::CVStartupDefaults::GetKey(_tavmo_vi::VSK_URL_SIGN_KEY), "walk-java-key");
    EXPECT_FALSE(setKey(nullptr));
    EXPECT_FALSE(setKey(Str("")));
    EXPECT_EQ(_tavmo_vi::CVStartupDefaults::GetKey(_tavmo_vi::VSK_URL_SIGN_KEY), "walk-java-key");
    _tavmo_vi::CVStartupDefaults::ResetKey(_tavmo_vi::VSK_URL_SIGN_KEY);
}

}  // namespace
}  // namespace sdktest
