// The map-side message bus: observers, delivery order, sends and posts.
#include <gtest/gtest.h>
#include <pthread.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "msg_test_util.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VString.h"
#include "vi/vos/vsi/VMonitor.h"

using _tavmo_vi::vi_map::CVMsg;
using _tavmo_vi::vi_map::CVMsgObserver;
using msgtest::Journal;
using msgtest::Seen;
using msgtest::Who;

namespace {

std::string ThreadName() {
    char name[32] = {0};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

class Observer : public CVMsgObserver {
public:
    Observer(const char* name, Journal& journal, int answer = 0) : m_name(name), m_journal(journal), m_answer(answer) {}
    ~Observer() override { CVMsg::DetachAllMsgsObserver(this); }
    int Update(void* data, unsigned int id, unsigned int arg1, int arg2) override {
        m_journal.Add(Seen{m_name, id, arg1, arg2, data, std::this_thread::get_id()});
        if (m_thread.empty()) m_thread = ThreadName();
        return m_answer;
    }
    void SetAnswer(int a) { m_answer = a; }
    std::string m_thread;

private:
    std::string m_name;
    Journal& m_journal;
    int m_answer;
};

// A marker message that every test posts last and waits for.
const unsigned int kMarker = 9999;

class MessageBus : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(CVMsg::GlobalInit());
        ASSERT_TRUE(CVMsg::AttachMsgObserver(kMarker, &m_marker));
    }
    void TearDown() override { CVMsg::RemoveAllMsgObserver(); }

    // Waits until everything posted before has been delivered.
    void Drain() {
        size_t before = m_markerJournal.Size();
        ASSERT_TRUE(CVMsg::PostMessage(kMarker, 0, 0));
        ASSERT_TRUE(m_markerJournal.WaitSize(before + 1));
    }

    Journal m_journal;
    Journal m_markerJournal;
    Observer m_marker{"marker", m_markerJournal};
};

}  // namespace

TEST_F(MessageBus, AllMessagesObserverAttachedFirstSeesTheMessageFirstAndCanHideIt) {
    struct Case {
        int firstAnswer;
        std::vector<std::string> expected;
    };
    for (const Case& c : {Case{1, {"all"}}, Case{0, {"all", "id100"}}}) {
        SCOPED_TRACE(c.firstAnswer);
        Observer all("all", m_journal, c.firstAnswer);
        Observer id100("id100", m_journal, 1);
        ASSERT_TRUE(CVMsg::AttachAllMsgsObserver(&all));
        ASSERT_TRUE(CVMsg::AttachMsgObserver(100, &id100));
        ASSERT_TRUE(CVMsg::PostMessage(100, 1, 2));
        Drain();
        std::vector<Seen> seen = m_journal.Take();
        // The all-messages observer also sees the marker.
        std::vector<Seen> about100;
        for (const Seen& s : seen)
            if (s.id == 100) about100.push_back(s);
        EXPECT_EQ(Who(about100), c.expected);
    }
}

TEST_F(MessageBus, PostedMessagesArriveInPostingOrderOnTheBusThread) {
    Observer o("o", m_journal);
    ASSERT_TRUE(CVMsg::AttachMsgObserver(500, &o));
    ASSERT_TRUE(CVMsg::AttachMsgObserver(501, &o));
    std::vector<unsigned int> expected;
    for (unsigned int i = 0; i < 200; ++i) {
        unsigned int id = 500 + (i % 2);
        ASSERT_TRUE(CVMsg::PostMessage(id, i, static_cast<int>(i)));
        expected.push_back(i);
    }
    Drain();
    std::vector<Seen> seen = m_journal.Take();
    std::vector<unsigned int> order;
    for (const Seen& s : seen) order.push_back(s.arg1);
    EXPECT_EQ(order, expected);
    ASSERT_FALSE(seen.empty());
    EXPECT_NE(seen[0].thread, std::this_thread::get_id());
    EXPECT_EQ(o.m_thread, "com.tavmo.msg");
}

TEST_F(MessageBus, DataPointerAndArgumentsTravelUnchanged) {
    Observer o("o", m_journal);
    ASSERT_TRUE(CVMsg::AttachMsgObserver(600, &o));
    // Never dereferenced: a value above 32 bits shows the full width.
    void* wide = reinterpret_cast<void*>(static_cast<uintptr_t>(0x123456789ABCull));
    ASSERT_TRUE(CVMsg::PostMessage(600, 0xFFFFFFFFu, -5, wide));
    Drain();
    std::vector<Seen> seen = m_journal.Take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].arg1, 0xFFFFFFFFu);
    EXPECT_EQ(seen[0].arg2, -5);
    EXPECT_EQ(seen[0].data, wide);
}

TEST_F(MessageBus, PostMessageAfterArrivesAfterTheDelay) {
    Observer o("o", m_journal);
    ASSERT_TRUE(CVMsg::AttachMsgObserver(601, &o));
    auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(CVMsg::PostMessageAfter(200, 601, 1, 2));
    ASSERT_TRUE(m_journal.WaitSize(1));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    EXPECT_GE(took.count(), 190);
    EXPECT_LT(took.count(), 5000);
}

TEST_F(MessageBus, SendMessageDeliversOnTheCallerAndRefusesReservedIds) {
    Observer all("all", m_journal, 0);
    Observer id700("id700", m_journal, 1);
    ASSERT_TRUE(CVMsg::AttachAllMsgsObserver(&all));
    ASSERT_TRUE(CVMsg::AttachMsgObserver(700, &id700));
    for (unsigned int id : {0u, 5u, 15u, 16u}) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(CVMsg::SendMessage(id, 0, 0));
    }
    EXPECT_EQ(m_journal.Size(), 0u);
    EXPECT_TRUE(CVMsg::SendMessage(700, 1, 2));
    // Nobody answers "handled" for 701.
    EXPECT_FALSE(CVMsg::SendMessage(701, 1, 2));
    std::vector<Seen> seen = m_journal.Take();
    EXPECT_EQ(Who(seen), (std::vector<std::string>{"all", "id700", "all"}));
    for (const Seen& s : seen) EXPECT_EQ(s.thread, std::this_thread::get_id());
}

TEST_F(MessageBus, PostedReservedIdsReachTheirObserversAndAllMessagesObservers) {
    Observer all("all", m_journal);
    Observer id5("id5", m_journal);
    ASSERT_TRUE(CVMsg::AttachAllMsgsObserver(&all));
    ASSERT_TRUE(CVMsg::AttachMsgObserver(5, &id5));
    ASSERT_TRUE(CVMsg::PostMessage(5, 0, 0));
    Drain();
    std::vector<Seen> seen = m_journal.Take();
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0].who, "all");
    EXPECT_EQ(seen[0].id, 5u);
    EXPECT_EQ(seen[1].who, "id5");
}

TEST_F(MessageBus, AttachAndDetachRules) {
    Observer a("a", m_journal);
    Observer b("b", m_journal);
    EXPECT_FALSE(CVMsg::AttachMsgObserver(800, nullptr));
    EXPECT_TRUE(CVMsg::AttachMsgObserver(800, &a));
    EXPECT_FALSE(CVMsg::AttachMsgObserver(800, &a)) << "same id twice";
    EXPECT_TRUE(CVMsg::AttachAllMsgsObserver(&b));
    EXPECT_FALSE(CVMsg::AttachMsgObserver(800, &b)) << "already an all-messages observer";
    // A specific observer may still become an all-messages observer: two entries.
    EXPECT_TRUE(CVMsg::AttachAllMsgsObserver(&a));
    ASSERT_TRUE(CVMsg::PostMessage(800, 0, 0));
    Drain();
    std::vector<Seen> seen = m_journal.Take();
    std::vector<std::string> on800;
    for (const Seen& s : seen)
        if (s.id == 800) on800.push_back(s.who);
    EXPECT_EQ(on800, (std::vector<std::string>{"a", "b", "a"}));

    EXPECT_FALSE(CVMsg::DetachMsgObserver(16, &b)) << "16 is refused";
    EXPECT_FALSE(CVMsg::DetachMsgObserver(10, &b));
    EXPECT_FALSE(CVMsg::DetachMsgObserver(801, &a)) << "no such entry";
    EXPECT_FALSE(CVMsg::DetachMsgObserver(800, nullptr));
    EXPECT_TRUE(CVMsg::DetachMsgObserver(800, &a));
    EXPECT_FALSE(CVMsg::DetachMsgObserver(800, &a));
    EXPECT_TRUE(CVMsg::DetachAllMsgsObserver(&b));
    EXPECT_FALSE(CVMsg::DetachAllMsgsObserver(nullptr));
    ASSERT_TRUE(CVMsg::PostMessage(800, 0, 0));
    Drain();
    seen = m_journal.Take();
    on800.clear();
    for (const Seen& s : seen)
        if (s.id == 800) on800.push_back(s.who);
    EXPECT_EQ(on800, (std::vector<std::string>{"a"})) << "a is left as an all-messages observer";
}

TEST_F(MessageBus, DestroyedObserverIsNotCalledForMessagesPostedBefore) {
    // Destroyed on the bus thread between the post and the delivery of 901.
    struct Killer : CVMsgObserver {
        Observer* victim = nullptr;
        int Update(void*, unsigned int, unsigned int, int) override {
            delete victim;
            victim = nullptr;
            return 0;
        }
    } killer;
    Observer* victim = new Observer("victim", m_journal);
    Observer other("other", m_journal);
    killer.victim = victim;
    ASSERT_TRUE(CVMsg::AttachMsgObserver(900, &killer));
    ASSERT_TRUE(CVMsg::AttachMsgObserver(901, victim));
    ASSERT_TRUE(CVMsg::AttachMsgObserver(901, &other));
    ASSERT_TRUE(CVMsg::PostMessage(900, 0, 0));
    ASSERT_TRUE(CVMsg::PostMessage(901, 0, 0));
    Drain();
    EXPECT_EQ(Who(m_journal.Take()), (std::vector<std::string>{"other"}));
    CVMsg::DetachAllMsgsObserver(&killer);
}

TEST_F(MessageBus, ObserverThatDetachesItselfAndOthersWithoutHandlingKeepsTheWalkSound) {
    struct Leaver : CVMsgObserver {
        Journal* journal = nullptr;
        CVMsgObserver* other = nullptr;
        int Update(void*, unsigned int id, unsigned int, int) override {
            journal->Add(Seen{"leaver", id, 0, 0, nullptr, std::this_thread::get_id()});
            CVMsg::DetachAllMsgsObserver(this);
            CVMsg::DetachAllMsgsObserver(other);
            return 0;
        }
    } leaver;
    Observer skipped("skipped", m_journal);
    Observer last("last", m_journal);
    leaver.journal = &m_journal;
    leaver.other = &skipped;
    ASSERT_TRUE(CVMsg::AttachMsgObserver(950, &leaver));
    ASSERT_TRUE(CVMsg::AttachMsgObserver(950, &skipped));
    ASSERT_TRUE(CVMsg::AttachMsgObserver(950, &last));
    ASSERT_TRUE(CVMsg::PostMessage(950, 0, 0));
    ASSERT_TRUE(CVMsg::PostMessage(950, 0, 0));
    Drain();
    EXPECT_EQ(Who(m_journal.Take()), (std::vector<std::string>{"leaver", "last", "last"}));
    // The removed entries are gone: attaching again works.
    EXPECT_TRUE(CVMsg::AttachMsgObserver(950, &skipped));
}

TEST_F(MessageBus, ObserversMaySendAndAttachFromInsideUpdate) {
    Observer inner("inner", m_journal, 1);
    struct Forwarder : CVMsgObserver {
        CVMsgObserver* inner = nullptr;
        bool sent = false;
        int Update(void*, unsigned int, unsigned int, int) override {
            CVMsg::AttachMsgObserver(961, inner);
            sent = CVMsg::SendMessage(961, 7, 8);
            return 1;
        }
    } forwarder;
    forwarder.inner = &inner;
    ASSERT_TRUE(CVMsg::AttachMsgObserver(960, &forwarder));
    ASSERT_TRUE(CVMsg::PostMessage(960, 0, 0));
    Drain();
    std::vector<Seen> seen = m_journal.Take();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].id, 961u);
    EXPECT_EQ(seen[0].arg1, 7u);
    EXPECT_TRUE(forwarder.sent);
    CVMsg::DetachAllMsgsObserver(&forwarder);
}

TEST_F(MessageBus, ConcurrentPostersEachKeepTheirOwnOrder) {
    Observer o("o", m_journal);
    ASSERT_TRUE(CVMsg::AttachMsgObserver(970, &o));
    const int kThreads = 4, kEach = 300;
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([t] {
            for (int i = 0; i < kEach; ++i) CVMsg::PostMessage(970, static_cast<unsigned int>(t), i);
        });
    }
    for (auto& p : posters) p.join();
    Drain();
    std::vector<Seen> seen = m_journal.Take();
    ASSERT_EQ(seen.size(), static_cast<size_t>(kThreads * kEach));
    std::vector<int> next(kThreads, 0);
    for (const Seen& s : seen) {
        ASSERT_EQ(s.arg2, next[s.arg1]) << "poster " << s.arg1;
        ++next[s.arg1];
    }
}

namespace {

struct MonitorLines {
    static void Callback(void* data, CVString&, CVString& line, int) {
        MonitorLines* self = static_cast<MonitorLines*>(data);
        std::string text;
        for (int i = 0; i < line.GetLength(); ++i) text += static_cast<char>(line.GetAt(i));
        std::lock_guard<std::mutex> lock(self->mutex);
        self->lines.push_back(text);
    }
    bool Contains(const std::string& needle) {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string& l : lines)
            if (l.find(needle) != std::string::npos) return true;
        return false;
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

}  // namespace

TEST(MessageBusStopped, PostsAreRefusedButLoggedAndTheBusStartsAgain) {
    MonitorLines monitor;
    ASSERT_NE(CVMonitor::GetInstance(), nullptr);
    CVMonitor::SetOutputType(CVMonitor::OUTPUT_CALLBACK_AND_FILES);
    CVMonitor::SetLogPriority(CVMonitor::MONITOR_VERBOSE);
    CVMonitor::SetLogCallBack(&MonitorLines::Callback, &monitor);

    CVMsg::GlobalInit();
    CVMsg::GlobalUnInit();
    CVMsg::GlobalUnInit();  // a stopped bus stays as it is
    EXPECT_TRUE(msgtest::WaitFor([] { return msgtest::CountThreadsNamed("com.tavmo.msg") == 0; }));
    Journal journal;
    Observer o("o", journal);
    EXPECT_FALSE(CVMsg::AttachMsgObserver(1000, &o));
    EXPECT_FALSE(CVMsg::DetachAllMsgsObserver(&o));
    EXPECT_FALSE(CVMsg::RemoveAllMsgObserver());
    EXPECT_FALSE(CVMsg::SendMessage(1000, 0, 0));
    EXPECT_FALSE(CVMsg::PostMessage(1000, 31, 41));
    EXPECT_FALSE(CVMsg::PostMessageAfter(10, 1000, 32, 42));
    EXPECT_TRUE(monitor.Contains("PostMsg, CVMsg::PostMessage unMsgID_1000, unArg1_31, nArg2_41"));
    EXPECT_TRUE(monitor.Contains("PostMsg, CVMsg::PostMessageAfter unMsgID_1000, unArg1_32, nArg2_42"));

    CVMonitor::SetLogCallBack(nullptr, nullptr);
    CVMonitor::SetLogPriority(CVMonitor::MONITOR_REPORT);

    ASSERT_TRUE(CVMsg::GlobalInit());
    EXPECT_EQ(msgtest::CountThreadsNamed("com.tavmo.msg"), 1);
    ASSERT_TRUE(CVMsg::AttachMsgObserver(1000, &o));
    ASSERT_TRUE(CVMsg::PostMessage(1000, 0, 0));
    EXPECT_TRUE(journal.WaitSize(1));
}
