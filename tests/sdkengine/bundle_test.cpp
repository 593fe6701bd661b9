// Java Bundles to CVBundle and back.
#include <gtest/gtest.h>

#include "jni/JBundle.h"
#include "sdk_support.h"
#include "vi/vos/VUtf8.h"

namespace sdktest {
namespace {

using tavmo_map::jni::BlockList;
using tavmo_map::jni::BundleFromJava;
using tavmo_map::jni::BundleToJava;

class BundleTest : public BridgeTest {};

CVBundle EveryKind() {
    CVBundle inner;
    inner.SetString(CVString("name"), CVString("inner \xc3\xa9"));
    inner.SetInt(CVString("n"), -3);
    CVBundle b;
    b.SetString(CVString("z_first"), CVString("text"));
    b.SetBool(CVString("flag"), true);
    b.SetInt(CVString("int"), 42);
    b.SetLong(CVString("long"), 1LL << 40);
    b.SetDouble(CVString("double"), 2.5);
    b.SetBundle(CVString("bundle"), inner);
    CVArray<double> doubles;
    doubles.Add(1.5);
    doubles.Add(-2);
    b.SetDoubleArray(CVString("doubles"), doubles);
    CVArray<CVString> strings;
    strings.Add(CVString("a"));
    strings.Add(CVString(""));
    b.SetStringArray(CVString("strings"), strings);
    CVArray<CVBundle> bundles;
    bundles.Add(inner);
    bundles.Add(CVBundle());
    b.SetBundleArray(CVString("bundles"), bundles);
    b.SetInt(CVString("a_last"), 0);
    return b;
}

TEST_F(BundleTest, RoundTripKeepsKeysOrderAndValues) {
    const CVBundle original = EveryKind();
    CVBundle back;
    BlockList blocks;
    bool converted = false;
    const std::string output = VmOutputOf([&] {
        jobject java = BundleToJava(env, original);
        converted = java && BundleFromJava(env, java, back, blocks);
    });
    ASSERT_TRUE(converted);
    EXPECT_EQ(output.find("WARNING"), std::string::npos) << output.substr(0, 2000);
    EXPECT_TRUE(blocks.empty());
    CVString a, b;
    original.SerializeToString(a);
    back.SerializeToString(b);
    EXPECT_TRUE(back == original) << _tavmo_vi::VUtf8(a) << "\n" << _tavmo_vi::VUtf8(b);
}

TEST_F(BundleTest, JavaNumbersStayNumbersAndBytesBecomeBlocks) {
    jobject java = New("android/os/Bundle");
    Put(java, "putLong", "J", "anr_cb", static_cast<jlong>(0x7f001234));
    Put(java, "putFloat", "F", "f", 0.5f);
    Put(java, "putByteArray", "[B", "bytes", Bytes(10, 9));
    Put(java, "putByteArray", "[B", "imge_ext", Bytes(3, 1));
    CVBundle out;
    BlockList blocks;
    ASSERT_TRUE(BundleFromJava(env, java, out, blocks));
    EXPECT_EQ(out.GetType(CVString("anr_cb")), CVBundle::kNumber);
    EXPECT_EQ(out.GetHandle(CVString("anr_cb")), nullptr);
    EXPECT_EQ(out.GetLong(CVString("anr_cb")), 0x7f001234);
    EXPECT_DOUBLE_EQ(out.GetDouble(CVString("f")), 0.5);
    EXPECT_EQ(out.GetInt(CVString("bytes_len")), 10);
    EXPECT_EQ(out.GetInt(CVString("len")), 3);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(out.GetHandle(CVString("bytes")), blocks[0]);
    EXPECT_EQ(static_cast<unsigned char*>(blocks[0])[2], (2 * 7 + 9) & 0xff);
    CVArray<CVString> keys;
    out.GetKeys(keys);
    ASSERT_EQ(keys.GetSize(), 6);
    EXPECT_TRUE(keys[0] == "anr_cb");
    EXPECT_TRUE(keys[2] == "bytes");
    EXPECT_TRUE(keys[3] == "bytes_len");
    tavmo_map::jni::FreeBlocks(blocks);
}

TEST_F(BundleTest, NestingIsBoundedAndARefusalFreesItsBlocks) {
    jclass recorders = Class("com/tavmo/sdktest/Recorders");
    jmethodID nested = env->GetStaticMethodID(recorders, "nested", "(I)Landroid/os/Bundle;");
    ASSERT_NE(nested, nullptr);
    const long before = BridgeBlocks();
    struct Case {
        int depth;
        bool taken;
    };
    for (const Case c : {Case{32, true}, Case{33, false}, Case{40, false}}) {
        SCOPED_TRACE(c.depth);
        CVBundle out;
        BlockList blocks;
        EXPECT_EQ(BundleFromJava(env, env->CallStaticObjectMethod(recorders, nested, c.depth), out, blocks), c.taken);
        EXPECT_EQ(blocks.size(), c.taken ? static_cast<size_t>(c.depth - 1) : 0u);
        EXPECT_EQ(out.IsEmpty(), !c.taken);
        tavmo_map::jni::FreeBlocks(blocks);
        EXPECT_EQ(BridgeBlocks(), before);
    }
    CVBundle out;
    BlockList blocks;
    EXPECT_FALSE(BundleFromJava(env, nullptr, out, blocks));
    EXPECT_FALSE(BundleFromJava(env, Str("not a bundle"), out, blocks));
}

}  // namespace
}  // namespace sdktest
