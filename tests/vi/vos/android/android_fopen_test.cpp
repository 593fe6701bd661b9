#include <errno.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "host/Jvm.h"
#include "support/vitest/jvm.h"
#include "vi/vos/vsi/android/NDKUtil.h"

using _tavmo_vi::android_fopen;

namespace {

std::string Dir() {
    const char* src = getenv("VI_SOURCE_DIR");
    return src ? std::string(src) + "/tests/vi/vos/android" : std::string(".");
}

std::string FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string ReadAll(FILE* f) {
    std::string out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    return out;
}

// The asset manager is looked up once per process, at the first call that
// passes the argument checks: the root is set before any such call.
class AndroidFopen : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_NE(vitest::StartEngineJvm(), nullptr) << host::JvmError();
        ASSERT_TRUE(host::SetAssetRoot(Dir() + "/assets"));
    }
};

}  // namespace

TEST_F(AndroidFopen, ReadsTheBytesOfAnAsset) {
    FILE* f = android_fopen("a/b.txt", "r");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(ReadAll(f), FileBytes(Dir() + "/assets/a/b.txt"));
    EXPECT_EQ(ReadAll(f), "");
    EXPECT_EQ(fclose(f), 0);
}

TEST_F(AndroidFopen, SeeksWithinTheAsset) {
    FILE* f = android_fopen("a/b.txt", "rb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(fseek(f, 6, SEEK_SET), 0);
    EXPECT_EQ(ReadAll(f), "asset\n");
    ASSERT_EQ(fseek(f, -6, SEEK_END), 0);
    EXPECT_EQ(ftell(f), 6);
    EXPECT_NE(fseek(f, 100, SEEK_SET), 0);
    fclose(f);
}

TEST_F(AndroidFopen, WritesFailAndLeaveTheAssetAlone) {
    const std::string before = FileBytes(Dir() + "/assets/a/b.txt");
    for (const char* mode : {"r", "r+", "a"}) {
        FILE* f = android_fopen("a/b.txt", mode);
        ASSERT_NE(f, nullptr) << mode;
        errno = 0;
        EXPECT_EQ(fwrite("XXXX", 1, 4, f), 0u) << mode;
        EXPECT_TRUE(ferror(f)) << mode;
        EXPECT_NE(errno, 0) << mode;
        fclose(f);
    }
    EXPECT_EQ(FileBytes(Dir() + "/assets/a/b.txt"), before);
}

TEST_F(AndroidFopen, RefusesBadArgumentsWriteModesAndMissingAssets) {
    struct Case {
        const char* path;
        const char* mode;
    } cases[] = {
        {nullptr, "r"},
        {"a/b.txt", nullptr},
        {"", "r"},
        {"a/b.txt", ""},
        {"a/b.txt", "w"},
        {"a/b.txt", "w+"},
        {"a/missing.txt", "r"},
        {"../android/assets/a/b.txt", "r"},
        {"a", "r"},
    };
    for (const Case& c : cases) {
        FILE* f = android_fopen(c.path, c.mode);
        EXPECT_EQ(f, nullptr) << (c.path ? c.path : "(null)") << " " << (c.mode ? c.mode : "(null)");
        if (f) fclose(f);
    }
}

TEST_F(AndroidFopen, KeepsTheFirstAssetManager) {
    FILE* f = android_fopen("a/b.txt", "r");
    ASSERT_NE(f, nullptr);
    fclose(f);
    // A later change of the application's asset root is not looked up again.
    ASSERT_TRUE(host::SetAssetRoot(Dir() + "/no-such-root"));
    f = android_fopen("a/b.txt", "r");
    EXPECT_NE(f, nullptr);
    if (f) fclose(f);
    ASSERT_TRUE(host::SetAssetRoot(Dir() + "/assets"));
}
