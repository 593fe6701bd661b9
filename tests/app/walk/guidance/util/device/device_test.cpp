#include <gtest/gtest.h>

#include <string>

#include "app/walk/guidance/util/walk_naviengine_memory.h"
#include "app/walk/guidance/util/walk_naviengine_utility.h"
#include "host/Jvm.h"
#include "support/vitest/jvm.h"
#include "support/vitest/text.h"

using namespace walk_navi;
using vitest::Utf8;

namespace {

const char kSdcard[] = "com/tavmo/vi/VDeviceAPI.getSdcardPath";

class WalkDevice : public vitest::JvmFrameTest {
protected:
    void SetUp() override {
        vitest::JvmFrameTest::SetUp();
        host::fake::Reset();
    }
    void TearDown() override {
        host::fake::Reset();
        vitest::JvmFrameTest::TearDown();
    }
};

}  // namespace

TEST_F(WalkDevice, StoragePathUnderTheDeviceRoot) {
    host::fake::SetString(kSdcard, "/storage/emulated/0");
    CVString path("old");
    ASSERT_EQ(CNaviUtility::GetStoragePath(path), 1);
    EXPECT_EQ(Utf8(path), "/storage/emulated/0/TavmoMap/zwnavi/");
}

TEST_F(WalkDevice, NoStorageRootGivesNoPath) {
    for (const char* root : {static_cast<const char*>(nullptr), ""}) {
        host::fake::SetString(kSdcard, root);
        CVString path("old");
        EXPECT_EQ(CNaviUtility::GetStoragePath(path), 0);
        EXPECT_TRUE(path.IsEmpty());
    }
}

TEST_F(WalkDevice, DeviceTextsPassThrough) {
    struct {
        const char* key;
        int (*query)(CVString&);
    } cases[] = {{"com/tavmo/vi/VDeviceAPI.getCuid", GetCUID}, {"com/tavmo/vi/VDeviceAPI.getAppVersion", GetAppVersion}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        host::fake::SetString(c.key, "v-1.2");
        CVString out("kept");
        ASSERT_EQ(c.query(out), 1);
        EXPECT_EQ(Utf8(out), "v-1.2");
        host::fake::SetString(c.key, nullptr);
        out = "kept";
        EXPECT_EQ(c.query(out), 0);
        EXPECT_EQ(Utf8(out), "kept");
    }
}
