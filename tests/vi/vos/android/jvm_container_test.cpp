#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "host/Jvm.h"
#include "support/vitest/jvm.h"
#include "support/vitest/text.h"
#include "vi/vos/vsi/android/JStringUtil.h"
#include "vi/vos/vsi/android/JVMContainer.h"
#include "vi/vos/vsi/android/NDKUtil.h"

using _tavmo_vi::CVString;

namespace {

class Jvm : public vitest::JvmTest {
protected:
    void SetUp() override {
        env = host::CurrentEnv();
        ASSERT_NE(env, nullptr);
        ASSERT_EQ(env->PushLocalFrame(32), 0);
        host::fake::Reset();
    }
    void TearDown() override {
        EXPECT_FALSE(env->ExceptionCheck());
        env->ExceptionClear();
        env->PopLocalFrame(nullptr);
        host::fake::Reset();
    }
    JNIEnv* env = nullptr;
};

using vitest::Narrow;

}  // namespace

TEST_F(Jvm, LoadSequenceCachesVmLoaderAndDeviceClass) {
    EXPECT_EQ(JVMContainer::GetJVM(), vitest::StartEngineJvm());
    EXPECT_NE(JVMContainer::_s_gAppClassLoader, nullptr);
    EXPECT_NE(JVMContainer::_s_gFindClassMethod, nullptr);
    ASSERT_NE(JVMContainer::_s_gClassVDevice, nullptr);
    jclass device = env->FindClass("com/tavmo/vi/VDeviceAPI");
    EXPECT_TRUE(env->IsSameObject(device, JVMContainer::_s_gClassVDevice));
}

TEST_F(Jvm, SecondInitVmKeepsTheFirst) {
    JavaVM* first = JVMContainer::GetJVM();
    JVMContainer::InitVM(reinterpret_cast<JavaVM*>(0x1000));  // never dereferenced
    JVMContainer::InitVM(nullptr);
    EXPECT_EQ(JVMContainer::GetJVM(), first);
}

TEST_F(Jvm, NativeThreadReadsDeviceStringAndIsDetachedWhenItEnds) {
    host::fake::SetString("com/tavmo/vi/VDeviceAPI.getSdcardPath", "/sdcard/\xe5\x9c\xb0\xe5\x9b\xbe");
    std::string read;
    jobject javaThread = nullptr;
    std::thread([&] {
        JNIEnv* threadEnv = nullptr;
        ASSERT_EQ(JVMContainer::GetEnvironment(&threadEnv), 0);
        ASSERT_NE(threadEnv, nullptr);
        JNIEnv* again = nullptr;
        EXPECT_EQ(JVMContainer::GetEnvironment(&again), 0);
        EXPECT_EQ(again, threadEnv);

        jmethodID m =
            GetStaticMethodID(threadEnv, JVMContainer::_s_gClassVDevice, "getSdcardPath", "()Ljava/lang/String;");
        ASSERT_NE(m, nullptr);
        jstring s = static_cast<jstring>(threadEnv->CallStaticObjectMethod(JVMContainer::_s_gClassVDevice, m));
        CVString path;
        _tavmo_vi::vi_map::convertJStringToCVString(threadEnv, s, path);
        ASSERT_EQ(path.GetLength(), 10);
        EXPECT_EQ(path.GetAt(8), 0x5730);  // 地
        EXPECT_EQ(path.GetAt(9), 0x56FE);  // 图
        path.SetAt(8, '?');
        path.SetAt(9, '?');
        read = Narrow(path);
        threadEnv->DeleteLocalRef(s);

        jclass threadClass = threadEnv->FindClass("java/lang/Thread");
        jmethodID current = threadEnv->GetStaticMethodID(threadClass, "currentThread", "()Ljava/lang/Thread;");
        javaThread = threadEnv->NewGlobalRef(threadEnv->CallStaticObjectMethod(threadClass, current));
    }).join();
    EXPECT_EQ(read, "/sdcard/??");
    ASSERT_NE(javaThread, nullptr);
    jclass threadClass = env->FindClass("java/lang/Thread");
    EXPECT_FALSE(env->CallBooleanMethod(javaThread, env->GetMethodID(threadClass, "isAlive", "()Z")))
        << "the thread stayed attached after it ended";
    env->DeleteGlobalRef(javaThread);
}

TEST_F(Jvm, GetEnvironmentOnAnAttachedThreadLeavesItAttached) {
    JNIEnv* same = nullptr;
    EXPECT_EQ(JVMContainer::GetEnvironment(&same), 0);
    EXPECT_EQ(same, env);
}

TEST_F(Jvm, MethodLookupsOfMissingMethodsReturnNullWithoutPendingException) {
    jclass device = JVMContainer::_s_gClassVDevice;
    struct Case {
        const char* name;
        const char* signature;
        bool isStatic;
        bool found;
    } cases[] = {
        {"getOsVersion", "()Ljava/lang/String;", true, true},
        {"getOsVersion", "()I", true, false},
        {"noSuchMethod", "()V", true, false},
        {"getOsVersion", "()Ljava/lang/String;", false, false},  // static, asked as instance
        {"hashCode", "()I", false, true},
    };
    for (const Case& c : cases) {
        jmethodID id = c.isStatic ? GetStaticMethodID(env, device, c.name, c.signature)
                                  : GetMethodID(env, device, c.name, c.signature);
        EXPECT_EQ(id != nullptr, c.found) << c.name << c.signature;
        EXPECT_FALSE(env->ExceptionCheck()) << c.name << c.signature;
    }
    EXPECT_EQ(GetMethodID(nullptr, device, "hashCode", "()I"), nullptr);
    EXPECT_EQ(GetMethodID(env, device, nullptr, "()I"), nullptr);
}

TEST_F(Jvm, LookupOnNullClassClearsAPendingException) {
    env->ThrowNew(env->FindClass("java/lang/RuntimeException"), "pending");
    ASSERT_TRUE(env->ExceptionCheck());
    EXPECT_EQ(GetMethodID(env, nullptr, "x", "()V"), nullptr);
    EXPECT_FALSE(env->ExceptionCheck());
    EXPECT_EQ(GetStaticMethodID(env, nullptr, "x", "()V"), nullptr);
    EXPECT_FALSE(env->ExceptionCheck());
}

TEST_F(Jvm, FindClassGoesThroughTheApplicationLoader) {
    // A class not loaded before: the loader's findClass defines it.
    jclass cls = JVMContainer::FindClass(env, "com.tavmo.navisdk.model.datastruct.ApkInfo");
    ASSERT_NE(cls, nullptr);
    EXPECT_TRUE(env->IsSameObject(cls, env->FindClass("com/tavmo/navisdk/model/datastruct/ApkInfo")));

    EXPECT_EQ(JVMContainer::FindClass(env, "com.tavmo.NoSuchClass"), nullptr);
    EXPECT_TRUE(env->ExceptionCheck()) << "the loader's exception is left to the caller";
    env->ExceptionClear();
    EXPECT_EQ(JVMContainer::FindClass(nullptr, "x"), nullptr);
}

TEST_F(Jvm, InitVmParamsWithMissingClassLogsAndKeepsCache) {
    jclass before = JVMContainer::_s_gClassVDevice;
    JVMContainer::InitVMParams(env, "com/tavmo/vi/NoSuchDeviceAPI", nullptr);
    EXPECT_FALSE(env->ExceptionCheck());
    EXPECT_EQ(JVMContainer::_s_gClassVDevice, before);
}

TEST_F(Jvm, JavaStringsConvertUnitForUnit) {
    const jchar pair[] = {'a', 0xD83D, 0xDE00, 'b'};
    struct Case {
        jstring text;
        std::vector<unsigned short> units;
    } cases[] = {
        {nullptr, {}},
        {env->NewStringUTF(""), {}},
        {env->NewStringUTF("abc"), {'a', 'b', 'c'}},
        {env->NewString(pair, 4), {'a', 0xD83D, 0xDE00, 'b'}},
    };
    for (const Case& c : cases) {
        CVString mapSide("old"), naviSide("old");
        _tavmo_vi::vi_map::convertJStringToCVString(env, c.text, mapSide);
        _tavmo_vi::vi_navi::convertJStringToCVString(env, c.text, naviSide);
        for (const CVString* s : {&mapSide, &naviSide}) {
            ASSERT_EQ(s->GetLength(), static_cast<int>(c.units.size()));
            for (size_t i = 0; i < c.units.size(); ++i) EXPECT_EQ(s->GetAt(static_cast<int>(i)), c.units[i]);
        }
    }
}

TEST_F(Jvm, GlobalContextNeedsTheActivityThread) {
    jobject app = _tavmo_vi::NDKUtil::GetGlobalContext(env);
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(env->IsInstanceOf(app, env->FindClass("android/app/Application")));
    EXPECT_NE(_tavmo_vi::NDKUtil::GetAssetManager(env, app), nullptr);

    jclass at = env->FindClass("android/app/ActivityThread");
    jmethodID setPresent = env->GetStaticMethodID(at, "setPresent", "(Z)V");
    env->CallStaticVoidMethod(at, setPresent, JNI_FALSE);
    EXPECT_EQ(_tavmo_vi::NDKUtil::GetGlobalContext(env), nullptr);
    env->CallStaticVoidMethod(at, setPresent, JNI_TRUE);

    EXPECT_EQ(_tavmo_vi::NDKUtil::GetGlobalContext(nullptr), nullptr);
    EXPECT_EQ(_tavmo_vi::NDKUtil::GetAssetManager(env, nullptr), nullptr);
}
