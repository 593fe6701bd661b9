// Platform start-up: the counted global initialisation and the message switches.
#include <gtest/gtest.h>

#include <string>

#include "msg_test_util.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VThreadEventMan.h"
#include "vi/vos/VVos.h"
#include "vi/vos/vsi/android/VMsgNavi.h"

namespace map = _tavmo_vi::vi_map;
namespace navi = _tavmo_vi::vi_navi;

namespace {

bool PlatformUp() {
    return map::CVThreadEventMan::m_pIntance != nullptr && navi::CVThreadEventMan::m_pIntance != nullptr &&
           CVCMMap::IsInitialized();
}

class PlatformStartup : public ::testing::Test {
protected:
    void SetUp() override {
        // Start from a platform nobody uses.
        while (CVVos::RefCount() > 0) CVVos::GlobalUnInit();
        map::CVThreadEventMan::Release();
        navi::CVThreadEventMan::Release();
    }
    void TearDown() override {
        CVVos::SetFailCodePageInitForTest(false);
        while (CVVos::RefCount() > 0) CVVos::GlobalUnInit();
    }
    _VosEnv_t env{0, 0};
};

}  // namespace

TEST_F(PlatformStartup, TwoUsersInitialiseOnceAndTheLastOneShutsDown) {
    ASSERT_TRUE(CVVos::GlobalInit(env));
    map::CVThreadEventMan* first = map::CVThreadEventMan::m_pIntance;
    ASSERT_TRUE(PlatformUp());
    ASSERT_TRUE(CVVos::GlobalInit(env));
    EXPECT_EQ(map::CVThreadEventMan::m_pIntance, first) << "the second call initialised again";
    EXPECT_EQ(CVVos::RefCount(), 2u);

    CVVos::GlobalUnInit();
    EXPECT_TRUE(PlatformUp()) << "one user is left";
    CVVos::GlobalUnInit();
    EXPECT_EQ(map::CVThreadEventMan::m_pIntance, nullptr);
    EXPECT_EQ(navi::CVThreadEventMan::m_pIntance, nullptr);
    EXPECT_EQ(CVVos::RefCount(), 0u);

    // An unmatched shut-down leaves the count at 0 and the next start works.
    CVVos::GlobalUnInit();
    EXPECT_EQ(CVVos::RefCount(), 0u);
    ASSERT_TRUE(CVVos::GlobalInit(env));
    EXPECT_TRUE(PlatformUp()) << "start after a complete shut-down";
    EXPECT_EQ(CVVos::RefCount(), 1u);
}

TEST_F(PlatformStartup, FailedInitialisationKeepsTheCountSoTheNextCallTriesAgain) {
    CVVos::SetFailCodePageInitForTest(true);
    EXPECT_FALSE(CVVos::GlobalInit(env));
    EXPECT_EQ(CVVos::RefCount(), 0u);
    EXPECT_EQ(map::CVThreadEventMan::m_pIntance, nullptr);

    CVVos::SetFailCodePageInitForTest(false);
    ASSERT_TRUE(CVVos::GlobalInit(env));
    EXPECT_EQ(CVVos::RefCount(), 1u);
    EXPECT_TRUE(PlatformUp());
}

TEST(PlatformMessageSwitches, MapBusStartsExactlyOneThreadWhateverTheCount) {
    EXPECT_TRUE(CVVos::GlobalInitMapMsg());
    EXPECT_TRUE(CVVos::GlobalInitMapMsg());
    EXPECT_EQ(msgtest::CountThreadsNamed("com.tavmo.msg"), 1);
    CVVos::GlobalUnInitMapMsg();
    EXPECT_TRUE(msgtest::WaitFor([] { return msgtest::CountThreadsNamed("com.tavmo.msg") == 0; }));
    EXPECT_FALSE(map::CVMsg::PostMessage(1000, 0, 0));
    EXPECT_TRUE(CVVos::GlobalInitMapMsg());
    EXPECT_EQ(msgtest::CountThreadsNamed("com.tavmo.msg"), 1);
}

TEST(PlatformMessageSwitches, MapBusThatCannotStartIsReportedAndTheNextCallStartsIt) {
    CVVos::GlobalUnInitMapMsg();
    CVMem::SetFailAfter(1);  // the bus object itself
    EXPECT_FALSE(CVVos::GlobalInitMapMsg());
    CVMem::SetFailAfter(0);
    EXPECT_EQ(map::CVMsg::m_hMsg.load(), nullptr);
    EXPECT_FALSE(map::CVMsg::PostMessage(1000, 0, 0));
    EXPECT_TRUE(CVVos::GlobalInitMapMsg());
    EXPECT_EQ(msgtest::CountThreadsNamed("com.tavmo.msg"), 1);
    CVVos::GlobalUnInitMapMsg();
}

// This program has no Java VM: the relay cannot build its Java bridge.
TEST(PlatformMessageSwitches, NavigationRelayWithoutJavaStaysUninitialisedAndRefusesPosts) {
    EXPECT_FALSE(CVVos::GlobalInitNaviMsg());
    EXPECT_FALSE(navi::CVMsg::IsInitialized());
    CVVos::GlobalUnInitNaviMsg();  // returns at once

    struct Case {
        bool (*post)();
        int line;
    };
    const Case cases[] = {
        {[] { return navi::CVMsg::PostMessage(100, 1, 2); }, 439},
        {[] { return navi::CVMsg::PostMessage(4201, 1, 2); }, 439},
        {[] { return navi::CVMsg::PostMessage(100, 1, static_cast<void*>(nullptr)); }, 470},
        {[] { return navi::CVMsg::PostMessageAsync(100, 1, 2); }, 499},
        {[] { return navi::CVMsg::PostMessageAsync(5000, 1, static_cast<void*>(nullptr)); }, 519},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CVException::ClearLastError();
        EXPECT_FALSE(c.post());
        EXPECT_STREQ(CVException::GetLastError(), "Error: not initialized");
        EXPECT_STREQ(CVException::GetLastErrorModule(), "vi/vos/vsi/VMsg");
        EXPECT_EQ(CVException::GetLastErrorLine(), c.line);
    }
    EXPECT_EQ(navi::CVMsg::PendingCount(), 0u) << "nothing queued while uninitialised";
    EXPECT_FALSE(navi::CVMsg::SendMessage(100, 0, nullptr));
}
