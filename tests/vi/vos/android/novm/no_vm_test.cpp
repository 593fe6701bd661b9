// The layer before library load: no VM in this process.
#include <gtest/gtest.h>

#include "vi/vos/vsi/android/JStringUtil.h"
#include "vi/vos/vsi/android/JVMContainer.h"
#include "vi/vos/vsi/android/NDKUtil.h"

TEST(BeforeLoad, NothingIsCachedAndEveryCallFailsQuietly) {
    EXPECT_EQ(JVMContainer::GetJVM(), nullptr);
    JNIEnv* env = reinterpret_cast<JNIEnv*>(0x1234);  // must stay untouched
    EXPECT_EQ(JVMContainer::GetEnvironment(&env), 0);
    EXPECT_EQ(env, reinterpret_cast<JNIEnv*>(0x1234));
    EXPECT_EQ(JVMContainer::_s_gClassVDevice, nullptr);
    EXPECT_EQ(JVMContainer::FindClass(nullptr, "x"), nullptr);
    EXPECT_EQ(GetMethodID(nullptr, nullptr, "x", "()V"), nullptr);
    EXPECT_EQ(GetStaticMethodID(nullptr, nullptr, "x", "()V"), nullptr);
    _tavmo_vi::NDKUtil::InitNDKUtil(nullptr);
    EXPECT_EQ(_tavmo_vi::NDKUtil::s_activityThreadClass, nullptr);
    EXPECT_EQ(_tavmo_vi::NDKUtil::GetGlobalContext(nullptr), nullptr);
    EXPECT_EQ(_tavmo_vi::android_fopen("a/b.txt", "r"), nullptr);
    _tavmo_vi::CVString out("x");
    _tavmo_vi::vi_map::convertJStringToCVString(nullptr, nullptr, out);
    EXPECT_EQ(out.GetLength(), 0);
}
