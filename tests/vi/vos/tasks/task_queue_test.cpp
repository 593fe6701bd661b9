#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "support/vitest/sanitizer.h"
#include "task_test_util.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VTaskQueue.h"

using namespace tasktest;

namespace {

// Records the order in which tasks ran.
struct QueueTrace {
    std::mutex mutex;
    std::vector<std::string> order;
    void Add(const std::string& s) {
        std::lock_guard<std::mutex> lock(mutex);
        order.push_back(s);
    }
    std::vector<std::string> Get() {
        std::lock_guard<std::mutex> lock(mutex);
        return order;
    }
};

// Occupies the worker of a serial queue until the gate opens.
std::shared_ptr<CVTaskFn> Blocker(Gate& started, Gate& release) {
    return Fn([&] {
        started.Open();
        release.Wait();
    });
}

}  // namespace

TEST(TaskQueue, SerialQueueRunsTasksInPushOrder) {
    CVSerialQueue queue(false);
    QueueTrace trace;
    std::vector<std::shared_ptr<CVTaskFn>> tasks;
    for (int i = 0; i < 50; ++i) {
        tasks.push_back(Fn([&trace, i] { trace.Add(std::to_string(i)); }));
        queue.PushTask(tasks.back(), nullptr);
    }
    queue.WaitAllTaskFinish();
    std::vector<std::string> order = trace.Get();
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) {
        EXPECT_EQ(order[i], std::to_string(i));
        EXPECT_EQ(tasks[i]->GetState(), CVTask::STATE_FINISHED);
        EXPECT_EQ(tasks[i]->GetGroup(), nullptr);
    }
    EXPECT_FALSE(queue.IsBusy());
}

TEST(TaskQueue, GroupEventIsSetWhenItsLastTaskReturns) {
    CVTaskQueue queue;
    queue.Init(2, false);
    Group group;
    Gate release;
    std::atomic<int> ran{0};
    for (int i = 0; i < 3; ++i) {
        queue.PushTask(Fn([&] {
                           release.Wait();
                           ++ran;
                       }),
                       &group);
    }
    EXPECT_EQ(group.m_nCount.load(), 3);
    EXPECT_EQ(group.m_event.Wait(50), 0);
    release.Open();
    ASSERT_EQ(group.m_event.Wait(10000), 1);
    EXPECT_EQ(ran.load(), 3);
    EXPECT_EQ(group.m_nCount.load(), 0);
    queue.Exit();
}

// Final state of a task by what its Main does.
struct MainCase {
    const char* name;
    std::function<void(CVTask&)> body;
    int state;
};

class TaskQueueMain : public ::testing::TestWithParam<MainCase> {};

TEST_P(TaskQueueMain, EndsInStateAndQueueGoesOn) {
    const MainCase& c = GetParam();
    CVSerialQueue queue(false);
    Group group;
    struct Probe : CVTask {
        std::function<void(CVTask&)> body;
        void Main() override { body(*this); }
    };
    auto probe = std::make_shared<Probe>();
    probe->body = c.body;
    auto after = Fn([] {});
    queue.PushTask(probe, &group);
    queue.PushTask(after, nullptr);
    queue.WaitAllTaskFinish();
    EXPECT_EQ(probe->GetState(), c.state);
    EXPECT_EQ(after->GetState(), CVTask::STATE_FINISHED);
    EXPECT_EQ(group.m_nCount.load(), 0);
    EXPECT_EQ(group.m_event.Wait(0), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TaskQueueMain,
    ::testing::Values(MainCase{"returns", [](CVTask&) {}, CVTask::STATE_FINISHED},
                      MainCase{"cancelsItself", [](CVTask& t) { t.SetCancel(); }, CVTask::STATE_CANCELLED},
                      MainCase{"throws", [](CVTask&) { throw std::runtime_error("boom"); }, CVTask::STATE_CANCELLED}),
    [](const ::testing::TestParamInfo<MainCase>& i) { return std::string(i.param.name); });

TEST(TaskQueue, EmptyClosureIsLoggedAndSkipped) {
    CVLogCapture::Clear();
    CVSerialQueue queue(false);
    auto empty = std::make_shared<CVTaskFn>("empty", std::function<void()>());
    auto next = Fn([] {});
    queue.PushTask(empty, nullptr);
    queue.PushTask(next, nullptr);
    queue.WaitAllTaskFinish();
    EXPECT_EQ(empty->GetState(), CVTask::STATE_CANCELLED);
    EXPECT_EQ(next->GetState(), CVTask::STATE_FINISHED);
    EXPECT_TRUE(CVLogCapture::Contains("\"empty\""));
}

TEST(TaskQueue, CancelGroupKeepsOtherGroupsInOrder) {
    CVSerialQueue queue(false);
    Group a, b;
    Gate started, release;
    QueueTrace trace;
    queue.PushTask(Blocker(started, release), nullptr);
    ASSERT_TRUE(started.Wait());

    auto a1 = Fn([&] { trace.Add("a1"); });
    auto a2 = Fn([&] { trace.Add("a2"); });
    queue.PushTask(a1, &a);
    queue.PushTask(Fn([&] { trace.Add("b1"); }), &b);
    queue.PushTask(a2, &a);
    queue.PushTask(Fn([&] { trace.Add("none"); }), nullptr);
    queue.PushTask(Fn([&] { trace.Add("b2"); }), &b);
    EXPECT_EQ(a.m_nCount.load(), 2);

    queue.CancelGroup(&a);
    EXPECT_EQ(a.m_nCount.load(), 0);
    EXPECT_EQ(a.m_event.Wait(0), 1);
    for (auto& t : {a1, a2}) {
        EXPECT_TRUE(t->IsCancelled());
        EXPECT_EQ(t->GetState(), CVTask::STATE_CREATED);
    }

    release.Open();
    queue.WaitAllTaskFinish();
    EXPECT_EQ(trace.Get(), (std::vector<std::string>{"b1", "none", "b2"}));
    EXPECT_EQ(b.m_nCount.load(), 0);
    EXPECT_EQ(a1->GetState(), CVTask::STATE_CREATED);
}

TEST(TaskQueue, ClosuresShareTheFifoWithTasksAndCancelByGroup) {
    CVLogCapture::Clear();
    CVSerialQueue queue(false);
    Group a, b;
    Gate started, release;
    QueueTrace trace;
    queue.PushTask(Blocker(started, release), nullptr);
    ASSERT_TRUE(started.Wait());

    queue.PushClosure([&] { trace.Add("a1"); }, &a);
    auto t1 = Fn([&] { trace.Add("t1"); });
    queue.PushTask(t1, &b);
    queue.PushClosure([&] { trace.Add("loose"); }, nullptr);
    queue.PushClosure([&] { throw std::runtime_error("closure boom"); }, &b);
    queue.PushClosure([&] { trace.Add("a2"); }, &a);
    queue.PushClosure([&] { trace.Add("b2"); }, &b);
    EXPECT_EQ(a.m_nCount.load(), 2);
    EXPECT_EQ(b.m_nCount.load(), 3);

    queue.CancelGroup(&a);
    EXPECT_EQ(a.m_nCount.load(), 0);
    EXPECT_EQ(a.m_event.Wait(0), 1);
    release.Open();
    queue.WaitAllTaskFinish();
    EXPECT_EQ(trace.Get(), (std::vector<std::string>{"t1", "loose", "b2"}));
    EXPECT_EQ(t1->GetState(), CVTask::STATE_FINISHED);
    EXPECT_EQ(b.m_nCount.load(), 0);
    EXPECT_EQ(b.m_event.Wait(0), 1);
    EXPECT_TRUE(CVLogCapture::Contains("closure boom"));
}

// What a closure captured is released before its group counts it out, so
// the group's owner may free what the captures point at.
TEST(TaskQueue, CapturesAreReleasedBeforeTheGroupCountsTheWorkOut) {
    struct Case {
        const char* name;
        std::function<void(CVTaskQueue&, Group&, std::function<void()>)> push;
    };
    const Case cases[] = {
        {"closure", [](CVTaskQueue& q, Group& g, std::function<void()> f) { q.PushClosure(std::move(f), &g); }},
        {"task", [](CVTaskQueue& q, Group& g, std::function<void()> f) { q.PushTask(Fn(std::move(f)), &g); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVSerialQueue queue(false);
        Group group;
        std::atomic<bool> released{false};
        {
            auto capture = SlowCapture(released);
            c.push(queue, group, [capture] {});
        }
        ASSERT_EQ(group.m_event.Wait(10000), 1);
        EXPECT_TRUE(released.load());
        queue.Exit();
    }
}

TEST(TaskQueue, QueuedClosuresThatNeverRunAreCountedOut) {
    struct Case {
        const char* name;
        std::function<void(CVTaskQueue&)> end;
    };
    const Case cases[] = {
        {"CancelAll", [](CVTaskQueue& q) { q.CancelAll(false); }},
        {"Exit", [](CVTaskQueue& q) { q.Exit(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CVTaskQueue queue;
        queue.Init(0, false);
        Group g;
        std::atomic<int> ran{0};
        for (int i = 0; i < 3; ++i) queue.PushClosure([&] { ++ran; }, &g);
        EXPECT_EQ(g.m_nCount.load(), 3);
        EXPECT_TRUE(queue.IsBusy());
        c.end(queue);
        EXPECT_EQ(ran.load(), 0);
        EXPECT_EQ(g.m_nCount.load(), 0);
        EXPECT_EQ(g.m_event.Wait(0), 1);
        EXPECT_FALSE(queue.IsBusy());
    }
}

TEST(TaskQueue, TwoWorkersRunTwoTasksAtOnce) {
    // Each task waits for the other to start: a second worker left asleep
    // while the first watches for work makes them time out.
    CVTaskQueue queue;
    queue.Init(2, false);
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        std::atomic<int> arrived{0};
        std::atomic<int> met{0};
        auto meet = [&] {
            ++arrived;
            if (WaitFor([&] { return arrived.load() == 2; }, 5000)) ++met;
        };
        queue.PushClosure(meet, nullptr);
        queue.PushClosure(meet, nullptr);
        queue.WaitAllTaskFinish();
        ASSERT_EQ(met.load(), 2);
        // Let the workers reach their idle states, watching or asleep.
        if (round % 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(TaskQueue, EveryWorkerJoinsABurstFromOneProducer) {
    // One producer pushes a burst into a queue whose workers all sleep: the
    // first `workers` tasks each wait for all of them to have started, so
    // each worker must be woken while the others are busy. Workers are woken
    // one after the other; a wake-up not passed on leaves them waiting.
    struct Case {
        int workers;
        int quickTasks;   // pushed right after the first meeting task
        bool pushAfter;   // the quick tasks go in while the first ones run
    };
    const Case cases[] = {{2, 0, false}, {3, 0, false}, {4, 0, false}, {4, 12, false}, {3, 8, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.workers << " workers, " << c.quickTasks << " quick tasks"
                                        << (c.pushAfter ? " pushed later" : ""));
        CVTaskQueue queue;
        queue.Init(c.workers, false);
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE(round);
            // Every worker asleep, not only watching for work.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            std::atomic<int> arrived{0}, met{0}, quick{0};
            auto meet = [&] {
                ++arrived;
                if (WaitFor([&] { return arrived.load() == c.workers; }, 5000)) ++met;
            };
            auto pushQuick = [&] {
                for (int i = 0; i < c.quickTasks; ++i) queue.PushClosure([&] { ++quick; }, nullptr);
            };
            for (int i = 0; i < c.workers; ++i) {
                queue.PushClosure(meet, nullptr);
                if (!c.pushAfter && i == 0) pushQuick();
            }
            if (c.pushAfter) {
                WaitFor([&] { return arrived.load() > 0; }, 5000);
                pushQuick();
            }
            queue.WaitAllTaskFinish();
            ASSERT_EQ(met.load(), c.workers);
            ASSERT_EQ(quick.load(), c.quickTasks);
        }
    }
}

TEST(TaskQueue, CancelGroupWithoutQueuedTaskLeavesEventAlone) {
    CVSerialQueue queue(false);
    Group a, other;
    Gate started, release;
    QueueTrace trace;
    queue.PushTask(Blocker(started, release), nullptr);
    ASSERT_TRUE(started.Wait());
    queue.PushTask(Fn([&] { trace.Add("o1"); }), &other);
    queue.CancelGroup(&a);
    EXPECT_EQ(a.m_event.Wait(0), 0);
    EXPECT_EQ(a.m_nCount.load(), 0);
    release.Open();
    queue.WaitAllTaskFinish();
    EXPECT_EQ(trace.Get(), (std::vector<std::string>{"o1"}));
}

TEST(TaskQueue, CancelGroupNullRemovesOnlyUngroupedTasks) {
    CVSerialQueue queue(false);
    Group g;
    Gate started, release;
    QueueTrace trace;
    queue.PushTask(Blocker(started, release), nullptr);
    ASSERT_TRUE(started.Wait());
    auto loose = Fn([&] { trace.Add("loose"); });
    queue.PushTask(loose, nullptr);
    queue.PushTask(Fn([&] { trace.Add("grouped"); }), &g);
    queue.CancelGroup(nullptr);
    EXPECT_TRUE(loose->IsCancelled());
    release.Open();
    queue.WaitAllTaskFinish();
    EXPECT_EQ(trace.Get(), (std::vector<std::string>{"grouped"}));
    EXPECT_EQ(loose->GetState(), CVTask::STATE_CREATED);
}

TEST(TaskQueue, RunningTaskOfCancelledGroupFinishesAndCountsItselfOut) {
    CVSerialQueue queue(false);
    Group g;
    Gate started, release;
    auto running = Fn([&] {
        started.Open();
        release.Wait();
    });
    queue.PushTask(running, &g);
    ASSERT_TRUE(started.Wait());
    queue.CancelGroup(&g);
    EXPECT_EQ(g.m_nCount.load(), 1);
    release.Open();
    ASSERT_EQ(g.m_event.Wait(10000), 1);
    EXPECT_EQ(running->GetState(), CVTask::STATE_FINISHED);
    EXPECT_FALSE(running->IsCancelled());
}

TEST(TaskQueue, CancelAllSkipsQueuedTasksAndNextPushWaitsForDrain) {
    CVSerialQueue queue(false);
    Group g;
    Gate started, release;
    std::atomic<int> ran{0};
    auto blocker = Blocker(started, release);
    queue.PushTask(blocker, nullptr);
    ASSERT_TRUE(started.Wait());
    std::vector<std::shared_ptr<CVTaskFn>> queued;
    for (int i = 0; i < 5; ++i) {
        queued.push_back(Fn([&] { ++ran; }));
        queue.PushTask(queued.back(), &g);
    }
    queue.CancelAll(false);

    // The drain needs the blocker to end, which happens only after PushTask
    // has started waiting.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        release.Open();
    });
    auto last = Fn([&] { ++ran; });
    queue.PushTask(last, nullptr);
    // PushTask returned: the skipped tasks have all been consumed.
    EXPECT_TRUE(release.IsOpen());
    for (auto& t : queued) EXPECT_EQ(t->GetState(), CVTask::STATE_CANCELLED);
    EXPECT_EQ(g.m_nCount.load(), 0);
    EXPECT_EQ(g.m_event.Wait(0), 1);
    opener.join();

    queue.WaitAllTaskFinish();
    EXPECT_EQ(blocker->GetState(), CVTask::STATE_FINISHED);
    EXPECT_EQ(last->GetState(), CVTask::STATE_FINISHED);
    EXPECT_EQ(ran.load(), 1);
}

TEST(TaskQueue, CancelAllWithWaitReturnsOnceDrained) {
    CVTaskQueue queue;
    queue.Init(2, false);
    Gate release;
    std::vector<std::shared_ptr<CVTaskFn>> tasks;
    for (int i = 0; i < 2; ++i) {
        tasks.push_back(Fn([&] { release.Wait(); }));
        queue.PushTask(tasks.back(), nullptr);
    }
    for (int i = 0; i < 10; ++i) {
        tasks.push_back(Fn([] {}));
        queue.PushTask(tasks.back(), nullptr);
    }
    ASSERT_TRUE(WaitFor([&] { return tasks[0]->GetState() == 2 && tasks[1]->GetState() == 2; }));
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release.Open();
    });
    queue.CancelAll(true);
    EXPECT_FALSE(queue.IsBusy());
    EXPECT_EQ(tasks[0]->GetState(), CVTask::STATE_FINISHED);
    EXPECT_EQ(tasks[1]->GetState(), CVTask::STATE_FINISHED);
    for (size_t i = 2; i < tasks.size(); ++i) EXPECT_EQ(tasks[i]->GetState(), CVTask::STATE_CANCELLED);
    opener.join();
}

TEST(TaskQueue, ExitWaitsForRunningTaskAndNeverRunsQueuedOnes) {
    CVSerialQueue queue(false);
    Group g;
    Gate started;
    std::atomic<bool> mainReturned{false};
    std::atomic<int> queuedRan{0};
    queue.PushTask(Fn([&] {
                       started.Open();
                       std::this_thread::sleep_for(std::chrono::milliseconds(100));
                       mainReturned = true;
                   }),
                   nullptr);
    ASSERT_TRUE(started.Wait());
    std::vector<std::shared_ptr<CVTaskFn>> queued;
    for (int i = 0; i < 3; ++i) {
        queued.push_back(Fn([&] { ++queuedRan; }));
        queue.PushTask(queued.back(), &g);
    }
    queue.Exit();
    EXPECT_TRUE(mainReturned.load());
    EXPECT_EQ(queuedRan.load(), 0);
    // Owners waiting on the group are released.
    for (auto& t : queued) EXPECT_EQ(t->GetState(), CVTask::STATE_CANCELLED);
    EXPECT_EQ(g.m_nCount.load(), 0);
    EXPECT_EQ(g.m_event.Wait(0), 1);

    // A push after Exit never runs either.
    auto late = Fn([&] { ++queuedRan; });
    queue.PushTask(late, &g);
    EXPECT_EQ(late->GetState(), CVTask::STATE_CANCELLED);
    EXPECT_EQ(g.m_nCount.load(), 0);
    EXPECT_EQ(queuedRan.load(), 0);
}

TEST(TaskQueue, WaiterIsReleasedWhenTheQueueExits) {
    CVSerialQueue queue(false);
    Gate started, release;
    queue.PushTask(Blocker(started, release), nullptr);
    for (int i = 0; i < 3; ++i) queue.PushTask(Fn([] {}), nullptr);
    ASSERT_TRUE(started.Wait());
    Gate waited;
    std::thread waiter([&] {
        queue.WaitAllTaskFinish();
        waited.Open();
    });
    std::thread exiter([&] { queue.Exit(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release.Open();
    exiter.join();
    EXPECT_TRUE(waited.Wait(5000));
    waiter.join();
}

TEST(TaskQueue, QueueWithoutWorkersKeepsTasksUntilExit) {
    CVTaskQueue queue;
    queue.Init(0, false);
    queue.WaitAllTaskFinish();  // returns: nothing could ever finish
    Group g;
    auto task = Fn([] {});
    queue.PushTask(task, &g);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(task->GetState(), CVTask::STATE_CREATED);
    EXPECT_TRUE(queue.IsBusy());
    queue.Exit();
    EXPECT_EQ(task->GetState(), CVTask::STATE_CANCELLED);
    EXPECT_EQ(g.m_nCount.load(), 0);
    EXPECT_FALSE(queue.IsBusy());
}

TEST(TaskQueue, WaitAllTaskFinishRightAfterInitReturns) {
    CVTaskQueue queue;
    queue.Init(2, false);
    queue.WaitAllTaskFinish();
    EXPECT_FALSE(queue.IsBusy());
}

TEST(TaskQueue, IsBusyWhileATaskRuns) {
    CVSerialQueue queue(false);
    Gate started, release;
    queue.PushTask(Blocker(started, release), nullptr);
    ASSERT_TRUE(started.Wait());
    EXPECT_TRUE(queue.IsBusy());
    release.Open();
    queue.WaitAllTaskFinish();
    EXPECT_FALSE(queue.IsBusy());
}

TEST(TaskQueue, TasksMayPushOntoTheirOwnQueue) {
    CVTaskQueue queue;
    queue.Init(2, false);
    std::atomic<int> ran{0};
    queue.PushTask(Fn([&] {
                       ++ran;
                       queue.PushTask(Fn([&] { ++ran; }), nullptr);
                   }),
                   nullptr);
    ASSERT_TRUE(WaitFor([&] { return ran.load() == 2; }));
    queue.WaitAllTaskFinish();
}

TEST(TaskQueue, EachSerialQueueHasOneNamedWorker) {
    CVSerialQueue first(false), second(false);
    std::mutex mutex;
    std::vector<std::string> names;
    std::vector<pthread_t> threads;
    auto probe = [&] {
        char name[32] = {0};
        pthread_getname_np(pthread_self(), name, sizeof name);
        std::lock_guard<std::mutex> lock(mutex);
        names.push_back(name);
        threads.push_back(pthread_self());
    };
    for (int i = 0; i < 3; ++i) {
        first.PushTask(Fn(probe), nullptr);
        second.PushTask(Fn(probe), nullptr);
    }
    first.WaitAllTaskFinish();
    second.WaitAllTaskFinish();
    ASSERT_EQ(names.size(), 6u);
    // Linux keeps the first 15 bytes of a thread name.
    for (const std::string& n : names) EXPECT_EQ(n, std::string("com.tavmo.taskqueue").substr(0, 15));
    std::vector<pthread_t> distinct;
    for (pthread_t t : threads) {
        bool seen = false;
        for (pthread_t d : distinct) seen = seen || pthread_equal(t, d);
        if (!seen) distinct.push_back(t);
    }
    EXPECT_EQ(distinct.size(), 2u);
}

TEST(TaskQueue, ExitFromOwnWorkerStopsTheQueue) {
    // A task may shut down and destroy the queue it runs on.
    auto* queue = new CVSerialQueue(false);
    Gate done;
    std::atomic<int> laterRan{0};
    auto later = Fn([&] { ++laterRan; });
    Gate pushed;
    queue->PushTask(Fn([&] {
                        pushed.Wait();
                        queue->Exit();
                        delete queue;
                        done.Open();
                    }),
                    nullptr);
    queue->PushTask(later, nullptr);
    pushed.Open();
    ASSERT_TRUE(done.Wait());
    EXPECT_EQ(later->GetState(), CVTask::STATE_CANCELLED);
    EXPECT_EQ(laterRan.load(), 0);
}

#if !defined(NDEBUG) && !defined(VITEST_TSAN)
// Waiting on a queue from one of its own workers would never return.
TEST(TaskQueueDeathTest, WaitingFromOwnWorkerFailsLoudly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        std::function<void(CVTaskQueue&)> call;
    };
    const Case cases[] = {
        {"WaitAllTaskFinish", [](CVTaskQueue& q) { q.WaitAllTaskFinish(); }},
        {"CancelAll", [](CVTaskQueue& q) { q.CancelAll(true); }},
        {"PushTask", [](CVTaskQueue& q) {
             q.CancelAll(false);
             q.PushTask(Fn([] {}), nullptr);
         }},
    };
    for (const Case& c : cases) {
        EXPECT_DEATH(
            {
                CVSerialQueue queue(false);
                Gate done;
                queue.PushTask(Fn([&] {
                                   c.call(queue);
                                   done.Open();
                               }),
                               nullptr);
                done.Wait(5000);
            },
            "would wait for itself")
            << c.name;
    }
}
#endif
