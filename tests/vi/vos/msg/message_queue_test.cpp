// CVMessageQueue on a run-loop thread: priority order, posting order within a
// priority, delayed messages, direct sends.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "msg_test_util.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMessageQueue.h"
#include "vi/vos/VTime.h"

using msgtest::Journal;
using msgtest::Seen;

namespace {

class Recorder : public CVMessageHandler {
public:
    explicit Recorder(Journal& j, int answer = 1) : m_journal(j), m_answer(answer) {}
    int OnMessage(void* data, unsigned int id, unsigned int arg1, unsigned int arg2) override {
        m_journal.Add(Seen{"", id, arg1, static_cast<int>(arg2), data, std::this_thread::get_id()});
        return m_answer;
    }

private:
    Journal& m_journal;
    int m_answer;
};

// A thread with a run loop and a message queue. The loop starts running
// only at Go(), so messages posted before it are taken in one pass.
class LoopThread {
public:
    LoopThread() {
        m_thread = std::thread([this] {
            CVRunLoop* loop = CVRunLoop::Current();
            CVMessageQueue* queue = new CVMessageQueue(loop);
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                loop->AddRef();  // the test's own, so Quit never meets a freed loop
                m_loop = loop;
                m_queue = queue;
                m_cond.notify_all();
                m_cond.wait(lock, [this] { return m_go; });
            }
            loop->Run(queue);
            delete queue;
        });
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait(lock, [this] { return m_queue != nullptr; });
    }
    ~LoopThread() { Stop(); }

    void Go() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_go = true;
        m_cond.notify_all();
    }
    void Stop() {
        if (!m_thread.joinable()) return;
        // Quit first: a loop that has not run yet then never runs.
        m_loop->Quit();
        Go();
        m_thread.join();
        m_loop->Release();
    }
    CVMessageQueue& Queue() { return *m_queue; }
    std::thread::id Id() const { return m_thread.get_id(); }

private:
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    CVRunLoop* m_loop = nullptr;
    CVMessageQueue* m_queue = nullptr;
    bool m_go = false;
};

std::vector<unsigned int> Ids(const std::vector<Seen>& seen) {
    std::vector<unsigned int> ids;
    for (const Seen& s : seen) ids.push_back(s.id);
    return ids;
}

}  // namespace

TEST(MessageQueue, PostedMessagesLeaveByPriorityThenPostingOrder) {
    struct Case {
        const char* name;
        std::vector<int> priorities;  // of messages 1, 2, 3, ... in posting order
        std::vector<unsigned int> expected;
    };
    const Case cases[] = {
        {"three priorities", {1, 5, 3}, {2, 3, 1}},
        {"four of one priority", {1, 1, 1, 1}, {1, 2, 3, 4}},
        {"five of one priority", {1, 1, 1, 1, 1}, {1, 2, 3, 4, 5}},
        {"higher priority posted last", {1, 1, 1, 1, 2}, {5, 1, 2, 3, 4}},
        {"two bands", {2, 1, 2, 1, 2, 1}, {1, 3, 5, 2, 4, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Journal journal;
        Recorder handler(journal);
        LoopThread loop;
        for (size_t i = 0; i < c.priorities.size(); ++i) {
            loop.Queue().PostMessage(&handler, static_cast<unsigned int>(i + 1), 0, 0, nullptr, c.priorities[i]);
        }
        loop.Go();
        ASSERT_TRUE(journal.WaitSize(c.expected.size()));
        EXPECT_EQ(Ids(journal.Copy()), c.expected);
    }
}

TEST(MessageQueue, ManyMessagesFromOneThreadKeepTheirOrderAcrossPasses) {
    Journal journal;
    Recorder handler(journal);
    LoopThread loop;
    loop.Go();
    const unsigned int n = 2000;
    for (unsigned int i = 1; i <= n; ++i) loop.Queue().PostMessage(&handler, i, 0, 0, nullptr, 1);
    ASSERT_TRUE(journal.WaitSize(n));
    std::vector<unsigned int> ids = Ids(journal.Copy());
    for (unsigned int i = 0; i < n; ++i) ASSERT_EQ(ids[i], i + 1) << "at " << i;
}

// Counts deliveries per posting thread (arg1).
class PerThreadCounter : public CVMessageHandler {
public:
    int OnMessage(void*, unsigned int, unsigned int arg1, unsigned int) override {
        m_seen[arg1].fetch_add(1, std::memory_order_release);
        return 1;
    }
    int Seen(int thread) const { return m_seen[thread].load(std::memory_order_acquire); }

private:
    std::atomic<int> m_seen[4] = {};
};

TEST(MessageQueue, EveryPostRacingAPassIsDelivered) {
    // Each thread posts one message and waits for it before the next, so
    // the loop keeps going idle while posts land in every part of a pass:
    // a wake-up lost there leaves a thread waiting.
    PerThreadCounter handler;
    LoopThread loop;
    loop.Go();
    const int kThreads = 4;
    const int kRounds = 300;
    std::atomic<bool> lost{false};
    std::vector<std::thread> posters;
    for (int t = 0; t < kThreads; ++t) {
        posters.emplace_back([&, t] {
            for (int i = 1; i <= kRounds && !lost; ++i) {
                loop.Queue().PostMessage(&handler, 1, static_cast<unsigned int>(t), 0, nullptr, 1);
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
                while (handler.Seen(t) < i && !lost) {
                    if (std::chrono::steady_clock::now() > end) lost = true;
                    std::this_thread::yield();
                }
            }
        });
    }
    for (std::thread& p : posters) p.join();
    EXPECT_FALSE(lost);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(handler.Seen(t), kRounds) << "thread " << t;
}

TEST(MessageQueue, DeliversFieldsUnchangedOnTheLoopThread) {
    Journal journal;
    Recorder handler(journal);
    LoopThread loop;
    loop.Go();
    int target = 0;
    loop.Queue().PostMessage(&handler, 4242, 0xFFFFFFFFu, 0x80000000u, &target, 1);
    ASSERT_TRUE(journal.WaitSize(1));
    Seen s = journal.Copy()[0];
    EXPECT_EQ(s.id, 4242u);
    EXPECT_EQ(s.arg1, 0xFFFFFFFFu);
    EXPECT_EQ(static_cast<unsigned int>(s.arg2), 0x80000000u);
    EXPECT_EQ(s.data, &target);
    EXPECT_EQ(s.thread, loop.Id());
}

TEST(MessageQueue, NullHandlerIsDroppedAndSendAnswersZero) {
    Journal journal;
    Recorder handler(journal, 7);
    LoopThread loop;
    loop.Go();
    EXPECT_EQ(CVMessageQueue::SendMessage(nullptr, 1, 2, 3, nullptr), 0);
    loop.Queue().PostMessage(nullptr, 1, 0, 0, nullptr, 1);
    loop.Queue().PostMessage(&handler, 2, 0, 0, nullptr, 1);
    ASSERT_TRUE(journal.WaitSize(1));
    EXPECT_EQ(Ids(journal.Copy()), std::vector<unsigned int>{2});
    // A direct send runs at once on the caller's thread and gives the answer.
    EXPECT_EQ(CVMessageQueue::SendMessage(&handler, 3, 0, 0, nullptr), 7);
    EXPECT_EQ(journal.Copy().back().thread, std::this_thread::get_id());
}

TEST(MessageQueue, DelayedMessagesOfOneDueTimeLeaveByPriorityThenPostingOrder) {
    Journal journal;
    Recorder handler(journal);
    LoopThread loop;
    // One due time for all: the clock stands still while they are posted.
    CVTestClock::Freeze();
    loop.Queue().PostMessageAfter(&handler, 30, 1, 0, 0, nullptr, 1);
    loop.Queue().PostMessageAfter(&handler, 30, 2, 0, 0, nullptr, 3);
    loop.Queue().PostMessageAfter(&handler, 30, 3, 0, 0, nullptr, 1);
    loop.Queue().PostMessageAfter(&handler, 30, 4, 0, 0, nullptr, 3);
    CVTestClock::Reset();
    loop.Go();
    ASSERT_TRUE(journal.WaitSize(4));
    EXPECT_EQ(Ids(journal.Copy()), (std::vector<unsigned int>{2, 4, 1, 3}));
}

TEST(MessageQueue, DelayedMessagesArriveInDueOrderAndNotEarly) {
    Journal journal;
    Recorder handler(journal);
    LoopThread loop;
    loop.Go();
    long long start = V_GetTickCountLL();
    // The later one is posted first; the earlier one must re-arm the loop.
    loop.Queue().PostMessageAfter(&handler, 300, 2, 0, 0, nullptr, 1);
    loop.Queue().PostMessageAfter(&handler, 100, 1, 0, 0, nullptr, 1);
    // Due later than the earliest: posted without a wake-up, still on time.
    loop.Queue().PostMessageAfter(&handler, 200, 3, 0, 0, nullptr, 1);
    ASSERT_TRUE(journal.WaitSize(3));
    long long took = V_GetTickCountLL() - start;
    EXPECT_EQ(Ids(journal.Copy()), (std::vector<unsigned int>{1, 3, 2}));
    EXPECT_GE(took, 300);
    EXPECT_LT(took, 5000);
}

TEST(MessageQueue, DelayedMessageDueNowIsDeliveredInThatPass) {
    Journal journal;
    Recorder handler(journal);
    LoopThread loop;
    loop.Queue().PostMessageAfter(&handler, 0, 9, 0, 0, nullptr, 1);
    loop.Go();
    EXPECT_TRUE(journal.WaitSize(1, 20000));
}

TEST(MessageQueue, HandlersMayPostFromInsideADelivery) {
    Journal journal;
    LoopThread loop;
    struct Chain : CVMessageHandler {
        Journal* journal;
        CVMessageQueue* queue;
        int OnMessage(void* data, unsigned int id, unsigned int, unsigned int) override {
            journal->Add(Seen{"", id, 0, 0, data, std::this_thread::get_id()});
            if (id < 5) queue->PostMessage(this, id + 1, 0, 0, nullptr, 1);
            return 1;
        }
    } chain;
    chain.journal = &journal;
    chain.queue = &loop.Queue();
    loop.Go();
    loop.Queue().PostMessage(&chain, 1, 0, 0, nullptr, 1);
    ASSERT_TRUE(journal.WaitSize(5));
    EXPECT_EQ(Ids(journal.Copy()), (std::vector<unsigned int>{1, 2, 3, 4, 5}));
}

TEST(MessageQueue, UndeliveredMessagesAreFreedUnseenWithTheQueue) {
    Journal journal;
    Recorder handler(journal);
    long before = CVMem::LiveBlocksFrom("message_queue_test.cpp");
    long queueBefore = CVMem::LiveBlocksFrom("VMessageQueue.cpp");
    void* payload = CVMem::Allocate(16, __FILE__, __LINE__);
    ASSERT_NE(payload, nullptr);
    {
        LoopThread loop;
        loop.Queue().PostMessage(&handler, 1, 0, 0, payload, 1);
        loop.Queue().PostMessageAfter(&handler, 60000, 2, 0, 0, payload, 1);
        EXPECT_EQ(loop.Queue().PendingCount(), 2u);
        // Quit before the loop ever ran: the queue goes with both messages.
    }
    EXPECT_EQ(journal.Size(), 0u);
    EXPECT_EQ(CVMem::LiveBlocksFrom("VMessageQueue.cpp"), queueBefore);
    // The carried pointer is the poster's: untouched and still live.
    EXPECT_EQ(CVMem::LiveBlocksFrom("message_queue_test.cpp"), before + 1);
    CVMem::Deallocate(payload);
}
