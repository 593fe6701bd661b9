#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "app/map/basemap/datacfg/ZVDCVersion.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "datacfg_support.h"
#include "vi/vos/VJson.h"

using namespace _tavmo_framework;
using datacfgtest::ReadFile;
using datacfgtest::ScratchDir;

namespace {

class VersionLock : public ::testing::Test {
protected:
    void SetUp() override {
        g_FormatVersion.store(4000);
        ASSERT_EQ(1, m_version.Init(m_dir.Dir(), m_dir.Dir()));
    }
    void TearDown() override { g_FormatVersion.store(4000); }

    ScratchDir m_dir;
    CZVDCVersion m_version;
};

TEST_F(VersionLock, SaveWaitsForAnotherThreadsHold) {
    std::atomic<bool> saved{false};
    m_version.Lock();
    std::thread saver([&] {
        m_version.Save();
        saved = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(saved.load());
    m_version.local.d = 42;
    m_version.Unlock();
    saver.join();
    EXPECT_TRUE(saved.load());
    EXPECT_EQ(0u, ReadFile(m_dir.File("DVVersion.cfg")).find("{\"d\":42,"));
}

TEST_F(VersionLock, InitInsideTheCallersHoldDoesNotDeadlock) {
    ScratchDir other;
    m_version.Lock();
    EXPECT_EQ(1, m_version.Init(other.Dir(), other.Dir()));
    EXPECT_EQ(1, m_version.Save());
    m_version.Unlock();
    EXPECT_FALSE(ReadFile(other.File("DVVersion.cfg")).empty());
}

TEST_F(VersionLock, FormatSwitchesSavedFromTwoThreadsLeaveAParsableFile) {
    auto run = [&](int format) {
        for (int i = 0; i < 200; ++i) {
            g_FormatVersion.store(format);
            m_version.Lock();
            m_version.local.d = i;
            EXPECT_EQ(1, m_version.Save());
            m_version.Unlock();
        }
    };
    std::thread a(run, 2000);
    std::thread b(run, 4000);
    a.join();
    b.join();
    std::string text = ReadFile(m_dir.File("DVVersion.cfg"));
    cJSON* root = cJSON_Parse(text.c_str(), 1);
    ASSERT_TRUE(cJSON_IsObject(root)) << text;
    int fv = cJSON_GetObjectItem(root, "fv")->valueint;
    EXPECT_TRUE(fv == 2000 || fv == 4000);
    EXPECT_EQ(199, cJSON_GetObjectItem(root, "d")->valueint);
    cJSON_Delete(root);
}

}  // namespace
