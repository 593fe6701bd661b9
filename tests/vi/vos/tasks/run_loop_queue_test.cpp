#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "task_test_util.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VRunLoopQueue.h"
#include "vi/vos/VTime.h"

using namespace tasktest;

namespace {

// Counts the handler passes that found ready closures.
class CountingQueue : public CVRunLoopQueue {
public:
    using CVRunLoopQueue::CVRunLoopQueue;
    bool OnLoopHandle() override {
        ++passes;
        return CVRunLoopQueue::OnLoopHandle();
    }
    std::atomic<int> passes{0};
};

// A run-loop thread with its closure queue, shut down in the order the map
// scheduler uses: Clear, Quit, join, destroy the queue, release the loop.
class QueueThread {
public:
    // With hold, Run starts only at Go(): posts made before run in one pass.
    explicit QueueThread(bool hold = false) {
        if (!hold) m_go.Open();
        m_thread = std::thread([this] {
            m_loop = CVRunLoop::Current();
            m_loop->AddRef();
            m_queue = new CountingQueue(m_loop);
            m_ready.Open();
            m_go.Wait();
            m_loop->Run(m_queue);
        });
        m_ready.Wait();
    }
    ~QueueThread() {
        m_queue->Clear();
        m_loop->Quit();
        m_go.Open();
        m_thread.join();
        delete m_queue;
        m_loop->Release();
    }
    void Go() { m_go.Open(); }
    CountingQueue& Q() { return *m_queue; }

private:
    std::thread m_thread;
    CVRunLoop* m_loop = nullptr;
    CountingQueue* m_queue = nullptr;
    Gate m_ready, m_go;
};

// Ordered record of what ran, with the tick and the pass it ran in.
struct Trace {
    struct Entry {
        std::string what;
        long long tick;
        int pass;
    };
    std::mutex mutex;
    std::vector<Entry> entries;
    void Add(const std::string& what, int pass = 0) {
        std::lock_guard<std::mutex> lock(mutex);
        entries.push_back(Entry{what, V_GetTickCountLL(), pass});
    }
    size_t Size() {
        std::lock_guard<std::mutex> lock(mutex);
        return entries.size();
    }
    std::vector<std::string> Names() {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        for (auto& e : entries) out.push_back(e.what);
        return out;
    }
    Entry At(size_t i) {
        std::lock_guard<std::mutex> lock(mutex);
        return entries.at(i);
    }
};

typedef std::vector<std::string> Names;

}  // namespace

TEST(RunLoopQueue, AfterRunsClosuresInDueOrder) {
    QueueThread t(true);
    Trace trace;
    // Posted together: the clock stands still while they are posted.
    CVTestClock::Freeze();
    long long posted = V_GetTickCountLL();
    for (int delay : {30, 10, 20}) t.Q().After([&trace, delay] { trace.Add(std::to_string(delay)); }, delay, "after");
    CVTestClock::Reset();
    t.Go();
    ASSERT_TRUE(WaitFor([&] { return trace.Size() == 3; }));
    EXPECT_EQ(trace.Names(), (Names{"10", "20", "30"}));
    for (size_t i = 0; i < 3; ++i) {
        Trace::Entry e = trace.At(i);
        long long delay = std::stoll(e.what);
        EXPECT_GE(e.tick, posted + delay) << e.what;
        EXPECT_LT(e.tick, posted + delay + 1000) << e.what;
    }
}

TEST(RunLoopQueue, AsyncAndDeferRunInPostingOrderInOnePass) {
    QueueThread t(true);
    Trace trace;
    CountingQueue& q = t.Q();
    q.Async([&] { trace.Add("async1", q.passes); }, "a1");
    q.Defer([&] { trace.Add("defer", q.passes); }, "d");
    q.Async([&] { trace.Add("async2", q.passes); }, "a2");
    t.Go();
    ASSERT_TRUE(WaitFor([&] { return trace.Size() == 3; }));
    EXPECT_EQ(trace.Names(), (Names{"async1", "defer", "async2"}));
    EXPECT_EQ(trace.At(0).pass, trace.At(2).pass);
}

TEST(RunLoopQueue, ReadyClosuresOfAPassRunBeforeItsDueDelayedOnes) {
    QueueThread t(true);
    Trace trace;
    t.Q().After([&] { trace.Add("after0"); }, 0, "d");
    t.Q().Async([&] { trace.Add("async"); }, "a");
    t.Go();
    ASSERT_TRUE(WaitFor([&] { return trace.Size() == 2; }));
    EXPECT_EQ(trace.Names(), (Names{"async", "after0"}));
}

TEST(RunLoopQueue, AsyncFromAClosureRunsAfterTheDelayedOnesDueInThatPass) {
    QueueThread t;
    Trace trace;
    CountingQueue& q = t.Q();
    q.Async(
        [&] {
            trace.Add("outer");
            q.Async([&] { trace.Add("inner async"); }, "inner");
            q.After([&] { trace.Add("inner after0"); }, 0, "due");
        },
        "outer");
    ASSERT_TRUE(WaitFor([&] { return trace.Size() == 3; }));
    EXPECT_EQ(trace.Names(), (Names{"outer", "inner after0", "inner async"}));
}

TEST(RunLoopQueue, AfterWithNoDelayWakesAnIdleLoop) {
    QueueThread t;
    for (long long delay : {0LL, -5LL}) {
        Gate ran;
        long long posted = V_GetTickCountLL();
        t.Q().After([&] { ran.Open(); }, delay, "now");
        ASSERT_TRUE(ran.Wait(5000)) << delay;
        EXPECT_LT(V_GetTickCountLL() - posted, 1000) << delay;
    }
}

// Which posting forms a closed group refuses.
struct ClosedCase {
    const char* name;
    std::function<void(CVRunLoopQueue&, CVTaskGroup*, std::function<void()>)> post;
    bool runs;
};

class RunLoopQueueClosed : public ::testing::TestWithParam<ClosedCase> {};

TEST_P(RunLoopQueueClosed, PostIntoClosedGroup) {
    const ClosedCase& c = GetParam();
    QueueThread t;
    Group g;
    g.m_bClosed = true;
    std::atomic<bool> ran{false};
    c.post(t.Q(), &g, [&] { ran = true; });
    // A marker posted afterwards without a group tells when the loop got there.
    Gate marker;
    t.Q().After([&] { marker.Open(); }, 20, "marker");
    ASSERT_TRUE(marker.Wait());
    EXPECT_EQ(ran.load(), c.runs);
    EXPECT_EQ(g.m_nCount.load(), 0);
    EXPECT_EQ(g.m_event.Wait(0), c.runs ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Forms, RunLoopQueueClosed,
    ::testing::Values(
        ClosedCase{"Async", [](CVRunLoopQueue& q, CVTaskGroup* g, std::function<void()> f) { q.Async(g, std::move(f), "x"); },
                   false},
        ClosedCase{"After", [](CVRunLoopQueue& q, CVTaskGroup* g, std::function<void()> f) { q.After(g, std::move(f), 0, "x"); },
                   false},
        ClosedCase{"Defer", [](CVRunLoopQueue& q, CVTaskGroup* g, std::function<void()> f) { q.Defer(g, std::move(f), "x"); },
                   true}),
    [](const ::testing::TestParamInfo<ClosedCase>& i) { return std::string(i.param.name); });

TEST(RunLoopQueue, CancelGroupDropsReadyAndDelayedClosuresAndSetsEventOnce) {
    QueueThread t;
    CountingQueue& q = t.Q();
    Group g, h;
    Trace trace;
    Gate started, release;
    // Hold the loop thread inside a closure while the others are posted.
    q.Async([&] {
        started.Open();
        release.Wait();
    });
    ASSERT_TRUE(started.Wait());
    q.Async(&g, [&] { trace.Add("g1"); }, "g1");
    q.Async(&h, [&] { trace.Add("h1"); }, "h1");
    q.After(&g, [&] { trace.Add("g2"); }, 0, "g2");
    q.After(&h, [&] { trace.Add("h3"); }, 1500, "h3");  // well after the gate opens, even under load
    q.Defer(&g, [&] { trace.Add("g3"); }, "g3");
    q.After(&g, [&] { trace.Add("g4"); }, 40, "g4");
    q.Async(&h, [&] { trace.Add("h2"); }, "h2");
    EXPECT_EQ(g.m_nCount.load(), 4);

    // Two waiters: a single SetEvent of the auto-reset event frees only one.
    std::atomic<int> freed{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i) waiters.emplace_back([&] { freed += g.m_event.Wait(600); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    q.CancelGroup(&g);
    EXPECT_EQ(g.m_nCount.load(), 0);
    release.Open();
    for (auto& w : waiters) w.join();
    EXPECT_EQ(freed.load(), 1);

    ASSERT_TRUE(WaitFor([&] { return trace.Size() == 3; }));
    EXPECT_EQ(trace.Names(), (Names{"h1", "h2", "h3"}));
    // The group is counted down once the closure has returned, just after it traced.
    EXPECT_TRUE(WaitFor([&] { return h.m_nCount.load() == 0; }));
}

TEST(RunLoopQueue, CancelGroupNullDropsOnlyUngroupedClosures) {
    QueueThread t(true);
    Group g;
    Trace trace;
    t.Q().Async([&] { trace.Add("loose"); }, "loose");
    t.Q().After([&] { trace.Add("loose later"); }, 5, "loose");
    t.Q().Async(&g, [&] { trace.Add("grouped"); }, "grouped");
    t.Q().CancelGroup(nullptr);
    EXPECT_EQ(g.m_nCount.load(), 1);
    t.Go();
    ASSERT_TRUE(g.m_event.Wait(5000));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(trace.Names(), (Names{"grouped"}));
}

TEST(RunLoopQueue, ClearCountsEveryClosureOutOfItsGroup) {
    QueueThread t(true);
    Group g;
    std::atomic<int> ran{0};
    t.Q().Async(&g, [&] { ++ran; });
    t.Q().Defer(&g, [&] { ++ran; });
    t.Q().After(&g, [&] { ++ran; }, 10);
    t.Q().Async([&] { ++ran; });
    EXPECT_EQ(g.m_nCount.load(), 3);
    t.Q().Clear();
    EXPECT_EQ(g.m_nCount.load(), 0);
    EXPECT_EQ(g.m_event.Wait(0), 1);
    t.Go();
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(ran.load(), 0);
}

TEST(RunLoopQueue, DestroyingTheQueueCountsPendingClosuresOut) {
    Group g;
    std::thread owner([&] {
        auto* q = new CVRunLoopQueue(CVRunLoop::Current());
        q->After(&g, [] {}, 100000);
        q->Async(&g, [] {});
        EXPECT_EQ(g.m_nCount.load(), 2);
        delete q;
    });
    owner.join();
    EXPECT_EQ(g.m_nCount.load(), 0);
    EXPECT_EQ(g.m_event.Wait(0), 1);
}

// The owner protocol: close, cancel, reset, wait. When the wait returns no
// closure of the group is waiting or running.
TEST(RunLoopQueue, OwnerWaitOutlastsTheRunningClosureOfItsGroup) {
    QueueThread t;
    Group g;
    Gate started;
    std::atomic<bool> finished{false};
    std::atomic<int> laterRan{0};
    t.Q().Async(&g, [&] {
        started.Open();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
    });
    ASSERT_TRUE(started.Wait());
    // Posted while the first one runs: waiting, not in the running batch.
    t.Q().Async(&g, [&] { ++laterRan; });
    t.Q().After(&g, [&] { ++laterRan; }, 10);

    g.m_bClosed = true;
    t.Q().CancelGroup(&g);
    g.m_event.ResetEvent();
    if (g.m_nCount.load() != 0) {
        ASSERT_EQ(g.m_event.Wait(10000), 1);
    }
    EXPECT_TRUE(finished.load());
    EXPECT_EQ(g.m_nCount.load(), 0);
    t.Q().Async(&g, [&] { ++laterRan; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(laterRan.load(), 0);
}

// The owner protocol frees what the closures captured: they are released
// before the group counts them out.
TEST(RunLoopQueue, CapturesAreReleasedBeforeTheGroupCountsTheClosureOut) {
    struct Case {
        const char* name;
        std::function<void(CVRunLoopQueue&, Group&, std::function<void()>)> post;
    };
    const Case cases[] = {
        {"async", [](CVRunLoopQueue& q, Group& g, std::function<void()> f) { q.Async(&g, std::move(f)); }},
        {"after", [](CVRunLoopQueue& q, Group& g, std::function<void()> f) { q.After(&g, std::move(f), 5); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QueueThread t;
        Group g;
        std::atomic<bool> released{false};
        {
            auto capture = SlowCapture(released);
            c.post(t.Q(), g, [capture] {});
        }
        ASSERT_EQ(g.m_event.Wait(10000), 1);
        EXPECT_TRUE(released.load());
    }
}

TEST(RunLoopQueue, ThrowingClosureDoesNotStopTheLoop) {
    QueueThread t;
    CVLogCapture::Clear();
    Gate after;
    t.Q().Async(std::function<void()>(), "empty closure");
    t.Q().Async([] { throw 7; }, "thrower");
    t.Q().Async([&] { after.Open(); }, "after");
    ASSERT_TRUE(after.Wait());
    EXPECT_TRUE(CVLogCapture::Contains("\"empty closure\""));
    EXPECT_TRUE(CVLogCapture::Contains("\"thrower\""));
}

// The handler operations called directly, as the loop thread would.
TEST(RunLoopQueue, DelayHandlerRunsWhatIsDueAndReportsTheNextDueTime) {
    std::thread owner([] {
        CVRunLoop* loop = CVRunLoop::Current();
        CVRunLoopQueue q(loop);
        long long next = 0;
        EXPECT_FALSE(q.OnLoopDelayHandle(next));
        EXPECT_EQ(next, 0);  // empty heap: left as it was

        std::vector<std::string> ran;
        q.After([&] { ran.push_back("now"); }, 0, "now");
        q.After([&] { ran.push_back("later"); }, 60000, "later");
        long long posted = V_GetTickCountLL();
        EXPECT_FALSE(q.OnLoopDelayHandle(next));
        EXPECT_EQ(ran, (Names{"now"}));
        EXPECT_GE(next, posted + 60000 - 1000);
        EXPECT_LE(next, posted + 60000);

        EXPECT_FALSE(q.OnLoopHandle());
        EXPECT_FALSE(q.OnLoopIdleHandle());
    });
    owner.join();
}
