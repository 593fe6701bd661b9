// The navigation message relay with the in-process Java VM: native
// observers, the post thread, the Java bridge, and the navigation timer.
#include <gtest/gtest.h>
#include <jni.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "host/Jvm.h"
#include "support/vitest/journal.h"
#include "support/vitest/jvm.h"
#include "support/vitest/wait.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VTimer.h"
#include "vi/vos/VVos.h"
#include "vi/vos/vsi/android/JVMContainer.h"
#include "vi/vos/vsi/android/VMsgNavi.h"

namespace navi = _tavmo_vi::vi_navi;

namespace {

const char kPost[] = "com/tavmo/navisdk/vi/VMsg.postMessage";

struct Seen {
    std::string who;
    unsigned int id;
    unsigned int arg;
    void* data;
    std::thread::id thread;
};

using Journal = vitest::Journal<Seen>;
using vitest::Who;

class Observer : public navi::CVMsgObserver {
public:
    Observer(const char* name, Journal& journal, int answer = 0) : m_name(name), m_journal(journal), m_answer(answer) {}
    // Detach before the members go: a delivery may still be returning from Update.
    ~Observer() override { navi::CVMsg::DetachAllMsgsObserver(this); }
    int Update(unsigned int id, unsigned int arg, void* data) override {
        m_journal.Add(Seen{m_name, id, arg, data, std::this_thread::get_id()});
        return m_answer;
    }

private:
    std::string m_name;
    Journal& m_journal;
    int m_answer;
};

std::string Call(unsigned int id, unsigned int arg, long long value) {
    return std::string(kPost) + "(" + std::to_string(id) + "," + std::to_string(arg) + "," + std::to_string(value) +
           ")";
}

bool WaitForCalls(int n, int ms = 10000) {
    return vitest::WaitFor([n] { return host::fake::CountCalls(kPost) >= n; }, ms);
}

class NaviRelay : public vitest::JvmTest {
protected:
    void SetUp() override {
        host::fake::Reset();
        ASSERT_TRUE(navi::CVMsg::GlobalInit());
    }
    void TearDown() override {
        navi::CVMsg::RemoveAllMsgObserver();
        host::fake::Reset();
    }
    Journal m_journal;
};

}  // namespace

TEST_F(NaviRelay, ForwardsAPostedMessageToNativeObserversAndJavaBoundIdsToJava) {
    Observer o("o", m_journal);
    ASSERT_TRUE(navi::CVMsg::AttachMsgObserver(4096, &o));
    ASSERT_TRUE(navi::CVMsg::PostMessage(4096, 3, 4));
    ASSERT_TRUE(m_journal.WaitSize(1));
    std::vector<Seen> seen = m_journal.Take();
    EXPECT_EQ(seen[0].id, 4096u);
    EXPECT_EQ(seen[0].arg, 3u);
    EXPECT_EQ(reinterpret_cast<intptr_t>(seen[0].data), 4);
    EXPECT_NE(seen[0].thread, std::this_thread::get_id()) << "native ids go through the post thread";

    // Java-bound: called before PostMessage returns, on this thread.
    ASSERT_TRUE(navi::CVMsg::PostMessage(4097, 7, -8));
    ASSERT_TRUE(navi::CVMsg::PostMessage(4201, 1280, 720));
    EXPECT_EQ(host::fake::TakeCalls(), (std::vector<std::string>{Call(4097, 7, -8), Call(4201, 1280, 720)}));
    EXPECT_EQ(m_journal.Size(), 0u) << "Java-bound ids reach no native observer";
}

TEST_F(NaviRelay, AsyncPostsReachJavaFromThePostThreadWithFullWidthValues) {
    void* wide = reinterpret_cast<void*>(static_cast<uintptr_t>(0x123456789Aull));  // never dereferenced
    ASSERT_TRUE(navi::CVMsg::PostMessageAsync(5000, 1, wide));
    ASSERT_TRUE(navi::CVMsg::PostMessageAsync(5001, 2, -3));
    ASSERT_TRUE(WaitForCalls(2));
    EXPECT_EQ(host::fake::TakeCalls(), (std::vector<std::string>{Call(5000, 1, 0x123456789All), Call(5001, 2, -3)}));
    // The synchronous pointer form does not hand the pointer to Java.
    ASSERT_TRUE(navi::CVMsg::PostMessage(4611, 12, wide));
    EXPECT_EQ(host::fake::TakeCalls(), (std::vector<std::string>{Call(4611, 12, 0)}));
}

TEST_F(NaviRelay, QueuedMessagesArriveInPostingOrder) {
    Observer o("o", m_journal);
    ASSERT_TRUE(navi::CVMsg::AttachMsgObserver(800, &o));
    for (unsigned int i = 0; i < 500; ++i) ASSERT_TRUE(navi::CVMsg::PostMessageAsync(800, i, 0));
    ASSERT_TRUE(m_journal.WaitSize(500));
    std::vector<Seen> seen = m_journal.Take();
    for (unsigned int i = 0; i < 500; ++i) ASSERT_EQ(seen[i].arg, i);
}

TEST_F(NaviRelay, RefusesReservedIdsWithAnErrorRecord) {
    struct Case {
        bool (*post)();
        int line;
    };
    const Case cases[] = {
        {[] { return navi::CVMsg::PostMessage(16, 0, 1); }, 432},
        {[] { return navi::CVMsg::PostMessage(0, 0, static_cast<void*>(nullptr)); }, 463},
        {[] { return navi::CVMsg::PostMessageAsync(15, 0, 1); }, 492},
        {[] { return navi::CVMsg::PostMessageAsync(1, 0, static_cast<void*>(nullptr)); }, 512},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        CVException::ClearLastError();
        EXPECT_FALSE(c.post());
        EXPECT_STREQ(CVException::GetLastError(), "Error: invalid paramters");
        EXPECT_STREQ(CVException::GetLastErrorModule(), "vi/vos/vsi/VMsg");
        EXPECT_STREQ(CVException::GetLastErrorPath(), "vi/vos/vsi/android/VMsgNavi");
        EXPECT_EQ(CVException::GetLastErrorLine(), c.line);
    }
    EXPECT_FALSE(navi::CVMsg::SendMessage(16, 0, nullptr));
    EXPECT_EQ(host::fake::CountCalls(kPost), 0);
}

TEST_F(NaviRelay, ObserverRulesAndSynchronousSends) {
    Observer a("a", m_journal, 0);
    Observer b("b", m_journal, 1);
    EXPECT_FALSE(navi::CVMsg::AttachMsgObserver(16, &a));
    EXPECT_FALSE(navi::CVMsg::AttachMsgObserver(100, nullptr));
    EXPECT_TRUE(navi::CVMsg::AttachMsgObserver(100, &a));
    EXPECT_FALSE(navi::CVMsg::AttachMsgObserver(100, &a));
    EXPECT_TRUE(navi::CVMsg::AttachMsgObserver(101, &a));
    EXPECT_TRUE(navi::CVMsg::AttachMsgObserver(100, &b));

    // Called and not handled still answers true; nobody called answers false.
    EXPECT_TRUE(navi::CVMsg::SendMessage(101, 0, nullptr));
    EXPECT_FALSE(navi::CVMsg::SendMessage(102, 0, nullptr));
    EXPECT_TRUE(navi::CVMsg::SendMessage(100, 0, nullptr));
    EXPECT_EQ(Who(m_journal.Take()), (std::vector<std::string>{"a", "a", "b"}));

    // Becoming an all-messages observer drops a's two entries and puts its
    // new one last: b now handles 100 before a sees it.
    EXPECT_TRUE(navi::CVMsg::AttachAllMsgsObserver(&a));
    EXPECT_FALSE(navi::CVMsg::AttachMsgObserver(102, &a));
    EXPECT_TRUE(navi::CVMsg::SendMessage(100, 0, nullptr));
    EXPECT_TRUE(navi::CVMsg::SendMessage(102, 0, nullptr));
    EXPECT_EQ(Who(m_journal.Take()), (std::vector<std::string>{"b", "a"}));

    EXPECT_FALSE(navi::CVMsg::DetachMsgObserver(16, &a));
    EXPECT_TRUE(navi::CVMsg::DetachMsgObserver(100, &b));
    EXPECT_FALSE(navi::CVMsg::DetachMsgObserver(100, &b));
    EXPECT_TRUE(navi::CVMsg::DetachAllMsgsObserver(&a));
    EXPECT_FALSE(navi::CVMsg::DetachAllMsgsObserver(&a));
    EXPECT_FALSE(navi::CVMsg::SendMessage(100, 0, nullptr));
}

TEST_F(NaviRelay, ObserverRemovingEntriesDuringADeliveryKeepsTheWalkSound) {
    struct Leaver : navi::CVMsgObserver {
        Journal* journal = nullptr;
        navi::CVMsgObserver* other = nullptr;
        int Update(unsigned int id, unsigned int, void*) override {
            journal->Add(Seen{"leaver", id, 0, nullptr, std::this_thread::get_id()});
            navi::CVMsg::DetachAllMsgsObserver(this);
            navi::CVMsg::DetachAllMsgsObserver(other);
            return 0;
        }
    } leaver;
    Observer skipped("skipped", m_journal);
    Observer last("last", m_journal);
    leaver.journal = &m_journal;
    leaver.other = &skipped;
    ASSERT_TRUE(navi::CVMsg::AttachMsgObserver(300, &leaver));
    ASSERT_TRUE(navi::CVMsg::AttachMsgObserver(300, &skipped));
    ASSERT_TRUE(navi::CVMsg::AttachMsgObserver(300, &last));
    EXPECT_TRUE(navi::CVMsg::SendMessage(300, 0, nullptr));
    EXPECT_TRUE(navi::CVMsg::SendMessage(300, 0, nullptr));
    EXPECT_EQ(Who(m_journal.Take()), (std::vector<std::string>{"leaver", "last", "last"}));
}

TEST_F(NaviRelay, JavaExceptionIsClearedAndReportedAsFailure) {
    host::fake::SetThrows(kPost, true);
    EXPECT_FALSE(navi::CVMsg::PostMessage(4201, 1, 2));
    JNIEnv* env = host::CurrentEnv();
    ASSERT_NE(env, nullptr);
    EXPECT_FALSE(env->ExceptionCheck());
    host::fake::SetThrows(kPost, false);
    EXPECT_TRUE(navi::CVMsg::PostMessage(4201, 1, 3));
    // The post thread survives a throwing host too.
    host::fake::SetThrows(kPost, true);
    ASSERT_TRUE(navi::CVMsg::PostMessageAsync(5000, 0, 0));
    ASSERT_TRUE(WaitForCalls(3));
    host::fake::SetThrows(kPost, false);
    ASSERT_TRUE(navi::CVMsg::PostMessageAsync(5000, 0, 1));
    EXPECT_TRUE(WaitForCalls(4));
}

TEST_F(NaviRelay, JavaBoundPostFromAThreadOutsideTheVmAttachesItForTheCall) {
    bool posted = false, attachedAfter = true;
    std::thread t([&] {
        posted = navi::CVMsg::PostMessage(4201, 5, 6);
        JNIEnv* env = nullptr;
        attachedAfter = JVMContainer::GetJVM()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK;
    });
    t.join();
    EXPECT_TRUE(posted);
    EXPECT_FALSE(attachedAfter);
    EXPECT_EQ(host::fake::TakeCalls(), (std::vector<std::string>{Call(4201, 5, 6)}));
}

TEST_F(NaviRelay, UninitialisedRelayRefusesPostsAndStartsAgain) {
    Observer o("o", m_journal);
    ASSERT_TRUE(navi::CVMsg::AttachMsgObserver(200, &o));
    navi::CVMsg::GlobalUnInit();
    navi::CVMsg::GlobalUnInit();  // nothing left to do
    EXPECT_FALSE(navi::CVMsg::IsInitialized());
    EXPECT_FALSE(navi::CVMsg::PostMessage(200, 0, 0));
    EXPECT_FALSE(navi::CVMsg::PostMessageAsync(200, 0, 0));
    EXPECT_FALSE(navi::CVMsg::PostMessage(4201, 0, 0));
    EXPECT_STREQ(CVException::GetLastError(), "Error: not initialized");
    EXPECT_FALSE(navi::CVMsg::AttachMsgObserver(200, &o));
    EXPECT_EQ(navi::CVMsg::PendingCount(), 0u);
    EXPECT_EQ(host::fake::CountCalls(kPost), 0);

    ASSERT_TRUE(CVVos::GlobalInitNaviMsg());
    ASSERT_TRUE(CVVos::GlobalInitNaviMsg());
    ASSERT_TRUE(navi::CVMsg::AttachMsgObserver(200, &o));
    ASSERT_TRUE(navi::CVMsg::PostMessage(200, 9, 0));
    ASSERT_TRUE(m_journal.WaitSize(1));
    EXPECT_EQ(m_journal.Take()[0].arg, 9u);
}

TEST_F(NaviRelay, NavigationTimerPostsMessage17ThroughTheRelay) {
    Observer o("o", m_journal, 1);
    ASSERT_TRUE(navi::CVMsg::AttachMsgObserver(17, &o));
    void* context = reinterpret_cast<void*>(static_cast<uintptr_t>(0x7F00DEADBEEFull));  // never dereferenced
    navi::CVTimer::Init();
    EXPECT_EQ(navi::CVTimer::SetTimer(0, nullptr, context, 500, 0, 1), -1);
    for (unsigned int id = 1; id <= 20; ++id) ASSERT_EQ(navi::CVTimer::SetTimer(id, nullptr, context, 60000, 0, 1), 0);
    EXPECT_EQ(navi::CVTimer::SetTimer(21, nullptr, context, 60000, 0, 1), -2);
    navi::CVTimer::KillAll();
    auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(navi::CVTimer::SetTimer(33, nullptr, context, 500, 0, 1), 0);
    ASSERT_TRUE(m_journal.WaitSize(1, 20000));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::vector<Seen> seen = m_journal.Take();
    EXPECT_EQ(seen[0].id, 17u);
    EXPECT_EQ(seen[0].arg, 33u);
    EXPECT_EQ(seen[0].data, context);
    // A one-second tick: the firing comes with the first pass after 500 ms.
    EXPECT_GE(took.count(), 490);
    EXPECT_LT(took.count(), 4000);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (navi::CVTimer::IsRunning() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(navi::CVTimer::IsRunning());
}
