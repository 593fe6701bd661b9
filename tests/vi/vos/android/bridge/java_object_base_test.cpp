// The Java object bridge on the in-process VM: start-up tables, the call and
// field families, class locks and thread attachment.
#include <gtest/gtest.h>
#include <jni.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "host/Jvm.h"
#include "support/vitest/jvm.h"
#include "support/vitest/text.h"
#include "vi/vos/VLog.h"
#include "vi/vos/vsi/android/JVMContainer.h"
#include "vi/vos/vsi/android/JavaObjectBase.h"

using namespace _tavmo_vi;
using vitest::Narrow;

namespace {

constexpr char kDevice[] = "com/tavmo/navisdk/vi/VDeviceAPI";
constexpr char kBundle[] = "android/os/Bundle";

class Bridge : public vitest::JvmFrameTest {
protected:
    void SetUp() override {
        vitest::JvmFrameTest::SetUp();
        host::fake::Reset();
        CVLogCapture::Clear();
    }
    void TearDown() override {
        host::fake::Reset();
        vitest::JvmFrameTest::TearDown();
    }

    jobject NewObject(const char* path) {
        jclass cls = env->FindClass(path);
        jmethodID init = cls ? env->GetMethodID(cls, "<init>", "()V") : nullptr;
        return init ? env->NewObject(cls, init) : nullptr;
    }

    bool Attached() {
        JNIEnv* e = nullptr;
        return host::StartJvm(nullptr)->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_6) == JNI_OK;
    }
};

TEST_F(Bridge, StartUpCachesClassesSignaturesAndBundleIds) {
    jclass clock = JavaObjectBase::GetJClass("android/os/SystemClock");
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(env->GetObjectRefType(clock), JNIGlobalRefType);
    JavaObjectBase* o = JavaObjectBase::GetInstance("android/os/SystemClock", nullptr);
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->GetMethodType("elapsedRealtime"), 1);
    EXPECT_EQ(o->GetMethodType("nothing"), 0);

    jmethodID ids[] = {ArrayList_initFunc, ArrayList_getFunc, ArrayList_sizeFunc, ArrayList_addFunc,
                       Bundle_BundleFunc, Bundle_getBooleanFunc, Bundle_putBooleanFunc, Bundle_putBooleanArrayFunc,
                       Bundle_getByteFunc, Bundle_putByteFunc, Bundle_putByteArrayFunc, Bundle_getByteArrayFunc,
                       Bundle_getCharFunc, Bundle_putCharFunc, Bundle_putCharArrayFunc, Bundle_getShortFunc,
                       Bundle_putShortFunc, Bundle_putShortArrayFunc, Bundle_getIntFunc, Bundle_putIntFunc,
                       Bundle_getIntArrayFunc, Bundle_putIntArrayFunc, Bundle_getDoubleFunc, Bundle_putDoubleFunc,
                       Bundle_putDoubleArrayFunc, Bundle_getFloatFunc, Bundle_putFloatFunc, Bundle_putFloatArrayFunc,
                       Bundle_getStringFunc, Bundle_putStringFunc, Bundle_getStringArrayFunc,
                       Bundle_putStringArrayFunc, Bundle_putLongFunc, Bundle_getLongFunc, Bundle_putLongArrayFunc,
                       Bundle_putBundleFunc, Bundle_getBundleFunc, Bundle_getParcelableArrayFunc,
                       Bundle_putParcelableArrayFunc, Bundle_getParcelableArrayListFunc,
                       Bundle_putParcelableArrayListFunc, Bundle_containsKeyFunc, Bundle_clearFunc};
    for (size_t i = 0; i < sizeof(ids) / sizeof(ids[0]); ++i) EXPECT_NE(ids[i], nullptr) << "id " << i;
    // The global id really is Bundle.getInt.
    jobject b = NewObject(kBundle);
    env->CallVoidMethod(b, Bundle_putIntFunc, env->NewStringUTF("n"), 41);
    EXPECT_EQ(env->CallIntMethod(b, Bundle_getIntFunc, env->NewStringUTF("n")), 41);

    const char* config = "com/tavmo/navisdk/model/datastruct/EngineCommonConfig";
    EXPECT_STREQ(JavaObjectBase::FieldSign(config, "mStrPath"), "Ljava/lang/String;");
    EXPECT_EQ(JavaObjectBase::FieldSign("com/tavmo/navisdk/model/datastruct/EngineCommonConfig/", "mStrPath"), nullptr);
    EXPECT_EQ(JavaObjectBase::FieldSign("com/tavmo/navisdk/model/datastruct/EngineCommonConfig.", "mStrPath"), nullptr);
    EXPECT_STREQ(JavaObjectBase::StaticMethodSign(kDevice, "getTotalSpace"), "()J");
    EXPECT_STREQ(JavaObjectBase::StaticMethodSign(kDevice, "unsetNetworkChangedCallbackFun"), "()Z");
    EXPECT_STREQ(JavaObjectBase::FieldSign("com/tavmo/navisdk/vi/VJavaAudioRecorder", "mJniData"), "J");
    EXPECT_EQ(JavaObjectBase::Init(env), 1);  // a second Init changes nothing
}

TEST_F(Bridge, LookupsResolveOnceThroughTheTablesOfTheirKind) {
    JavaObjectBase* device = JavaObjectBase::GetInstance(kDevice, nullptr);
    ASSERT_NE(device, nullptr);
    jmethodID total = device->GetMethodByName("getTotalSpace");
    ASSERT_NE(total, nullptr);
    EXPECT_EQ(device->GetMethodType("getTotalSpace"), 1);
    EXPECT_EQ(device->GetMethodByName("getTotalSpace"), total);
    EXPECT_EQ(device->GetMethodByName("noSuchMember"), nullptr);
    EXPECT_TRUE(CVLogCapture::Contains("JavaObjectBase::GetMethodByName() found the method.mid="));
    jfieldID appName = device->GetFieldByName("APP_NAME_TAVMO_MAP");
    EXPECT_NE(appName, nullptr);
    EXPECT_EQ(device->GetFieldType("APP_NAME_TAVMO_MAP"), 1);
    // A cached field id is returned whatever kind is asked for.
    EXPECT_EQ(device->GetFieldByNameAndSign(env, 0, "APP_NAME_TAVMO_MAP", "I"), appName);

    // A wrong explicit signature leaves no exception pending and caches nothing.
    EXPECT_EQ(device->GetMethodByNameAndSign(env, 1, "getFreeSpace", "()I"), nullptr);
    EXPECT_EQ(device->GetMethodType("getFreeSpace"), 0);
    EXPECT_NE(device->GetMethodByNameAndSign(env, 1, "getFreeSpace", "()J"), nullptr);
    EXPECT_EQ(device->GetMethodType("getFreeSpace"), 1);

    // A class outside the start-up cache is entered once; a missing one is null.
    JavaObjectBase* item = JavaObjectBase::GetInstance("com/tavmo/navisdk/ui/voice/model/OrgVoiceItem", nullptr);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(JavaObjectBase::GetInstance("com/tavmo/navisdk/ui/voice/model/OrgVoiceItem", nullptr), item);
    EXPECT_EQ(env->GetObjectRefType(item->Class()), JNIGlobalRefType);
    EXPECT_EQ(JavaObjectBase::GetInstance("com/tavmo/no/Such", nullptr), nullptr);
    EXPECT_EQ(JavaObjectBase::GetInstance(nullptr, nullptr), nullptr);
    EXPECT_EQ(JavaObjectBase::Lock("com/tavmo/no/Such", 0), 0);
    EXPECT_TRUE(CVLogCapture::Contains("JavaObjectBase::Lock() failed for javaobj is null.com/tavmo/no/Such"));
}

TEST_F(Bridge, LongValuesKeepTheLowBitsOrTheWholeValue) {
    host::fake::SetLong("com/tavmo/navisdk/vi/VDeviceAPI.getTotalSpace", 4294967301LL);
    EXPECT_EQ(JavaObjectBase::CallLongMethodEx(kDevice, nullptr, "getTotalSpace"), 5);
    int64_t whole = 0;
    EXPECT_EQ(JavaObjectBase::CallLongMethodEx64(whole, kDevice, nullptr, "getTotalSpace"), 1);
    EXPECT_EQ(whole, 4294967301LL);
    host::fake::SetLong("com/tavmo/navisdk/vi/VDeviceAPI.getTotalSpace", -9999);
    int64_t realFailureValue = 0;
    EXPECT_EQ(JavaObjectBase::CallLongMethodEx64(realFailureValue, kDevice, nullptr, "getTotalSpace"), 1);
    EXPECT_EQ(realFailureValue, -9999);
}

TEST_F(Bridge, ClassPathFormsReturnValuesAndFailureValues) {
    host::fake::SetInt("com/tavmo/navisdk/vi/VDeviceAPI.getAppVersionCode", 77);
    host::fake::SetFloat("com/tavmo/navisdk/vi/VDeviceAPI.getScreenDensity", 2.5f);
    host::fake::SetBool("com/tavmo/navisdk/vi/VDeviceAPI.setNetworkChangedCallback", true);
    host::fake::SetString("com/tavmo/navisdk/vi/VDeviceAPI.getOsVersion", "14");
    EXPECT_EQ(JavaObjectBase::CallIntMethodEx(kDevice, nullptr, "getAppVersionCode"), 77);
    EXPECT_EQ(JavaObjectBase::CallFloatMethodEx(kDevice, nullptr, "getScreenDensity"), 2.5f);
    EXPECT_EQ(JavaObjectBase::CallBoolMethodEx(kDevice, nullptr, "setNetworkChangedCallback"), 1);
    CVString text("kept");
    EXPECT_EQ(JavaObjectBase::CallStringMethodEx(text, kDevice, nullptr, "getOsVersion"), 1);
    EXPECT_EQ(Narrow(text), "14");
    EXPECT_EQ(JavaObjectBase::CallMethodWithInputParamV(CVString("hello"), kDevice, nullptr, "showJniToast"), 1);
    EXPECT_EQ(host::fake::CountCalls("com/tavmo/navisdk/vi/VDeviceAPI.showJniToast"), 1);

    // Null string: output unchanged, result 1.
    host::fake::SetString("com/tavmo/navisdk/vi/VDeviceAPI.getOsVersion", nullptr);
    text = CVString("kept");
    EXPECT_EQ(JavaObjectBase::CallStringMethodEx(text, kDevice, nullptr, "getOsVersion"), 1);
    EXPECT_EQ(Narrow(text), "kept");

    // Unknown member, null name, missing class.
    EXPECT_EQ(JavaObjectBase::CallIntMethodEx(kDevice, nullptr, "noSuchMember"), -9999);
    EXPECT_EQ(JavaObjectBase::CallIntMethodEx(kDevice, nullptr, nullptr), -9999);
    EXPECT_TRUE(CVLogCapture::Contains("JavaObjectBase::CallIntMethodEx() param error! \n"));
    EXPECT_EQ(JavaObjectBase::CallFloatMethodEx("com/tavmo/no/Such", nullptr, "x"), -9999.0f);
    EXPECT_EQ(JavaObjectBase::CallStringMethodEx(text, kDevice, nullptr, "noSuchMember"), 0);
}

TEST_F(Bridge, AThrowingMemberFailsAndLeavesNoExceptionPending) {
    const char* key = "com/tavmo/navisdk/vi/VDeviceAPI.getWindowWidth";
    host::fake::SetInt(key, 720);
    host::fake::SetThrows(key, true);
    EXPECT_EQ(JavaObjectBase::CallIntMethodEx(kDevice, nullptr, "getWindowWidth"), -9999);
    int out = 3;
    EXPECT_EQ(JavaObjectBase::CallIntMethodEx2(out, kDevice, nullptr, "getWindowWidth"), 0);
    EXPECT_EQ(out, 3);
    EXPECT_FALSE(env->ExceptionCheck());
    host::fake::SetThrows(key, false);
    EXPECT_EQ(JavaObjectBase::CallIntMethodEx(kDevice, nullptr, "getWindowWidth"), 720);
}

TEST_F(Bridge, AHeldClassLockMakesOtherThreadsGiveUpAfterThreeSeconds) {
    std::promise<void> locked, release;
    std::thread holder([&] {
        ASSERT_EQ(JavaObjectBase::Lock(kDevice, 0), 1);
        locked.set_value();
        release.get_future().wait_for(std::chrono::seconds(4));
        JavaObjectBase::Unlock(kDevice);
    });
    locked.get_future().wait();
    EXPECT_EQ(JavaObjectBase::Lock(kDevice, 0), 0);
    EXPECT_TRUE(CVLogCapture::Contains("JavaObjectBase::Lock() failed to lock mAccessMutex.com/tavmo/navisdk/vi/VDeviceAPI"));
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(JavaObjectBase::CallIntMethodEx(kDevice, nullptr, "getAppVersionCode"), -9999);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(waited, 2.9);
    EXPECT_TRUE(CVLogCapture::Contains("JavaObjectBase::CallIntMethodEx() failed to lock! \n"));
    release.set_value();
    holder.join();
    EXPECT_EQ(JavaObjectBase::CallIntMethodEx(kDevice, nullptr, "getAppVersionCode"), 1);
}

TEST_F(Bridge, BundleFormsReadByKey) {
    jobject b = NewObject(kBundle);
    ASSERT_NE(b, nullptr);
    jstring k = env->NewStringUTF("k");
    env->CallVoidMethod(b, Bundle_putIntFunc, k, 7);
    env->CallVoidMethod(b, Bundle_putLongFunc, env->NewStringUTF("l"), static_cast<jlong>(4294967301LL));
    env->CallVoidMethod(b, Bundle_putFloatFunc, env->NewStringUTF("f"), 1.5f);
    env->CallVoidMethod(b, Bundle_putDoubleFunc, env->NewStringUTF("d"), 2.25);
    env->CallVoidMethod(b, Bundle_putBooleanFunc, env->NewStringUTF("z"), JNI_TRUE);
    env->CallVoidMethod(b, Bundle_putStringFunc, env->NewStringUTF("s"), env->NewStringUTF("v\xc3\xa9"));
    jbyteArray bytes = env->NewByteArray(5);
    const jbyte five[5] = {1, 2, 3, 4, 5};
    env->SetByteArrayRegion(bytes, 0, 5, five);
    env->CallVoidMethod(b, Bundle_putByteArrayFunc, env->NewStringUTF("a"), bytes);

    EXPECT_EQ(JavaObjectBase::CallBundleIntMethod(b, "k", 0), 7);
    EXPECT_EQ(JavaObjectBase::CallBundleIntMethod(b, nullptr, 0), -1);
    EXPECT_EQ(JavaObjectBase::CallBundleIntMethod(nullptr, "k", 0), -1);
    EXPECT_TRUE(CVLogCapture::Contains("JavaObjectBase::CallBundleIntMethod() param error! \n"));
    EXPECT_EQ(JavaObjectBase::CallBundleLongMethod(b, "l", 0), 5);
    EXPECT_EQ(JavaObjectBase::CallBundleFloatMethod(b, "f", 0), 1.5f);
    EXPECT_EQ(JavaObjectBase::CallBundleFloatMethod(b, nullptr, 0), -1.0f);
    EXPECT_EQ(JavaObjectBase::CallBundleDoubleMethod(b, "d", 0), 2.25);
    EXPECT_EQ(JavaObjectBase::CallBundleBoolMethod(b, "z", 0), 1);
    CVString s;
    EXPECT_EQ(JavaObjectBase::CallBundleStringMethod(s, b, "s", 0), 1);
    EXPECT_EQ(vitest::Utf8(s), "v\xc3\xa9");

    unsigned char* buffer = nullptr;
    int length = 0;
    EXPECT_EQ(JavaObjectBase::CallBundleByteArrayMethod(buffer, length, b, "a", 0), 1);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(memcmp(buffer, five, 5), 0);
    free(buffer);
    unsigned char small[4] = {9, 9, 9, 9};
    unsigned char* smallPtr = small;
    length = 4;
    EXPECT_EQ(JavaObjectBase::CallBundleByteArrayMethod(smallPtr, length, b, "a", 0), 0);
    EXPECT_EQ(small[0], 9);
    EXPECT_EQ(length, 4);
    buffer = nullptr;
    length = 0;
    EXPECT_EQ(JavaObjectBase::CallBundleByteArrayMethod(buffer, length, b, "missing", 0), 0);
    EXPECT_EQ(buffer, nullptr);
}

// Stands between the bridge and the VM on the calling thread: records the
// objects that object calls return and the local references deleted, and
// once an object call has returned makes every request for an env fail, as
// if the VM were gone.
class EnvLoss {
public:
    explicit EnvLoss(JNIEnv* env) : env_(env) {
        real_ = JVMContainer::GetJVM();
        original_ = env->functions;
        table_ = *original_;
        table_.CallObjectMethodV = &CallObjectMethodV;
        table_.DeleteLocalRef = &DeleteLocalRef;
        env->functions = &table_;
        vmTable_ = *real_->functions;
        vmTable_.GetEnv = &GetEnv;
        vmTable_.AttachCurrentThread = &Attach;
        vmTable_.DetachCurrentThread = &Detach;
        vm_.functions = &vmTable_;
        JVMContainer::global_JVM.store(&vm_);
        lost_ = false;
        returned_.clear();
        deleted_.clear();
    }
    ~EnvLoss() {
        JVMContainer::global_JVM.store(real_);
        env_->functions = original_;
    }
    static bool Deleted(jobject ref) { return std::find(deleted_.begin(), deleted_.end(), ref) != deleted_.end(); }
    static std::vector<jobject> returned_, deleted_;

private:
    static jobject JNICALL CallObjectMethodV(JNIEnv* e, jobject o, jmethodID m, va_list a) {
        jobject r = original_->CallObjectMethodV(e, o, m, a);
        returned_.push_back(r);
        lost_ = true;
        return r;
    }
    static void JNICALL DeleteLocalRef(JNIEnv* e, jobject o) {
        deleted_.push_back(o);
        original_->DeleteLocalRef(e, o);
    }
    static jint JNICALL GetEnv(JavaVM*, void** env, jint version) {
        return lost_ ? JNI_EDETACHED : real_->GetEnv(env, version);
    }
    static jint JNICALL Attach(JavaVM*, void** env, void* args) {
        return lost_ ? JNI_ERR : real_->AttachCurrentThread(env, args);
    }
    static jint JNICALL Detach(JavaVM*) { return real_->DetachCurrentThread(); }

    JNIEnv* env_;
    static JavaVM* real_;
    static const JNINativeInterface_* original_;
    static bool lost_;
    JNINativeInterface_ table_;
    JNIInvokeInterface_ vmTable_;
    JavaVM vm_;
};
std::vector<jobject> EnvLoss::returned_, EnvLoss::deleted_;
JavaVM* EnvLoss::real_ = nullptr;
const JNINativeInterface_* EnvLoss::original_ = nullptr;
bool EnvLoss::lost_ = false;

TEST_F(Bridge, ByteArrayCallReleasesTheArrayAlsoWhenTheEnvIsLostAfterTheCall) {
    jobject b = NewObject(kBundle);
    ASSERT_NE(b, nullptr);
    jbyteArray bytes = env->NewByteArray(3);
    const jbyte three[3] = {7, 8, 9};
    env->SetByteArrayRegion(bytes, 0, 3, three);
    env->CallVoidMethod(b, Bundle_putByteArrayFunc, env->NewStringUTF("a"), bytes);
    jstring key = env->NewStringUTF("a");

    ASSERT_EQ(JavaObjectBase::Lock(kBundle, 3000), 1);
    JavaObjectBase* o = JavaObjectBase::GetInstance(kBundle, b);
    ASSERT_NE(o, nullptr);
    unsigned char* buffer = nullptr;
    int length = 0;
    int result;
    std::vector<jobject> returned;
    bool released;
    {
        EnvLoss loss(env);
        result = o->CallByteArrayMethod(buffer, length, "getByteArray", 1, key);
        returned = EnvLoss::returned_;
        released = returned.size() == 1 && EnvLoss::Deleted(returned[0]);
    }
    JavaObjectBase::Unlock(kBundle);
    ASSERT_EQ(returned.size(), 1u);
    EXPECT_TRUE(released) << "the array's local reference stays behind";
    if (result == 1) {
        ASSERT_NE(buffer, nullptr);
        EXPECT_EQ(length, 3);
        EXPECT_EQ(buffer[2], 9);
    } else {
        EXPECT_EQ(buffer, nullptr);
    }
    free(buffer);
}

TEST_F(Bridge, FieldReadsCopyWithinTheCallersCapacity) {
    const char* itemClass = "com/tavmo/navisdk/ui/voice/model/OrgVoiceItem";
    jobject item = NewObject(itemClass);
    ASSERT_NE(item, nullptr);
    jclass cls = env->GetObjectClass(item);
    jshortArray data = env->NewShortArray(3);
    const jshort three[3] = {-1, 2, 300};
    env->SetShortArrayRegion(data, 0, 3, three);
    env->SetObjectField(item, env->GetFieldID(cls, "orgData", "[S"), data);
    env->SetObjectField(item, env->GetFieldID(cls, "orgWrod", "Ljava/lang/String;"), env->NewStringUTF("w\xc3\xa9rd"));
    env->SetIntField(item, env->GetFieldID(cls, "orgLen", "I"), 12);

    ASSERT_EQ(JavaObjectBase::Lock(itemClass, 3000), 1);
    JavaObjectBase* o = JavaObjectBase::GetInstance(itemClass, item);
    ASSERT_NE(o, nullptr);
    short units[4] = {0, 0, 0, 0};
    unsigned int length = sizeof(units);
    EXPECT_EQ(o->GetShortArrayField(units, length, "orgData", 1), 1);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(units[2], 300);
    length = 4;
    EXPECT_EQ(o->GetShortArrayField(units, length, "orgData", 1), 0);
    EXPECT_EQ(length, 4u);
    int len = 0;
    EXPECT_EQ(o->GetIntField(len, "orgLen", 1), 1);
    EXPECT_EQ(len, 12);
    CVString word;
    EXPECT_EQ(o->GetStringField(word, "orgWrod", 1), 1);
    EXPECT_EQ(vitest::Utf8(word), "w\xc3\xa9rd");
    char utf[6];
    memset(utf, 'x', sizeof(utf));
    EXPECT_EQ(o->GetStringUTFField(utf, 6, "orgWrod", 1), 1);  // 5 bytes and a NUL
    EXPECT_STREQ(utf, "w\xc3\xa9rd");
    char tight[5] = {'x', 'x', 'x', 'x', 'x'};
    EXPECT_EQ(o->GetStringUTFField(tight, 5, "orgWrod", 1), 0);
    EXPECT_EQ(tight[0], 'x');
    EXPECT_EQ(o->GetIntField(len, "orgLenTypo", 1), 0);
    JavaObjectBase::Unlock(itemClass);
}

TEST_F(Bridge, ClassPathCallsLeaveAThreadAttachedAsTheyFoundIt) {
    host::fake::SetInt("com/tavmo/navisdk/vi/VDeviceAPI.getAppVersionCode", 5);
    std::thread([&] {
        EXPECT_FALSE(Attached());
        EXPECT_EQ(JavaObjectBase::CallIntMethodEx(kDevice, nullptr, "getAppVersionCode"), 5);
        EXPECT_FALSE(Attached());
        EXPECT_EQ(JavaObjectBase::IsCurrentJavaThread(), 0);
        JNIEnv* e = nullptr;
        EXPECT_EQ(JavaObjectBase::GetThreadEnv(&e), 0);
        EXPECT_NE(e, nullptr);
        EXPECT_EQ(JavaObjectBase::GetThreadEnv(&e), 1);
        EXPECT_EQ(JavaObjectBase::CallIntMethodEx(kDevice, nullptr, "getAppVersionCode"), 5);
        EXPECT_TRUE(Attached());
        // An instance call with keep-attached 0 detaches only a thread it attached itself.
        JavaObjectBase* device = JavaObjectBase::GetInstance(kDevice, nullptr);
        int v = 0;
        EXPECT_EQ(device->CallIntMethod(v, "getAppVersionCode", 0), 1);
        EXPECT_TRUE(Attached());
        host::StartJvm(nullptr)->DetachCurrentThread();
        EXPECT_EQ(device->CallIntMethod(v, "getAppVersionCode", 0), 1);
        EXPECT_FALSE(Attached());
    }).join();
    EXPECT_TRUE(Attached());
    EXPECT_EQ(JavaObjectBase::CallIntMethodEx(kDevice, nullptr, "getAppVersionCode"), 5);
    EXPECT_TRUE(Attached());
}

TEST_F(Bridge, SelfTestsLogWhatTheyRead) {
    JavaObjectBase::Test(env);
    EXPECT_TRUE(CVLogCapture::Contains("JavaObjectBase::Test() field. APP_NAME_TAVMO_MAP=TavmoMap"));
    EXPECT_TRUE(CVLogCapture::Contains("JavaObjectBase::Test() GetStringField() str=TavmoMap"));
    jobject config = NewObject("com/tavmo/navisdk/model/datastruct/EngineCommonConfig");
    jclass cls = env->GetObjectClass(config);
    env->SetObjectField(config, env->GetFieldID(cls, "mStrPath", "Ljava/lang/String;"), env->NewStringUTF("/p"));
    JavaObjectBase::TestEngineCommonConfig(env, config);
    EXPECT_TRUE(CVLogCapture::Contains("JavaObjectBase::TestEngineCommonConfig()GetStringUTFField() value=/p"));
    JavaObjectBase::TestRoutePlanNode(nullptr, nullptr);
    EXPECT_TRUE(CVLogCapture::Contains("JavaObjectBase::TestRoutePlanNode() env or obj is null."));
    jobject b = NewObject(kBundle);
    env->CallVoidMethod(b, Bundle_putStringFunc, env->NewStringUTF("deviceid"), env->NewStringUTF("dev-1"));
    JavaObjectBase::TestJNIEngineInitBundle(env, b);
    EXPECT_TRUE(CVLogCapture::Contains("JavaObjectBase::TestJNIEngineInitBundle() deviceid=dev-1"));
    EXPECT_TRUE(CVLogCapture::Contains("JavaObjectBase::TestJNIEngineInitBundle() end."));
}

}  // namespace
