// Many threads pushing, posting and cancelling at once; meant to run under
// ThreadSanitizer as well.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "task_test_util.h"
#include "vi/vos/VRunLoopQueue.h"
#include "vi/vos/VTaskQueue.h"

using namespace tasktest;

namespace {

constexpr int kProducers = 4;
constexpr int kPerProducer = 2000;
constexpr int kGroups = 4;

}  // namespace

TEST(TaskStress, PushesAndCancelsFromManyThreadsAccountForEveryTask) {
    CVTaskQueue queue;
    queue.Init(2, false);
    Group groups[kGroups];
    std::atomic<int> ran{0};
    std::vector<std::vector<std::shared_ptr<CVTaskFn>>> pushed(kProducers);

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            std::mt19937 rng(1234 + p);
            for (int i = 0; i < kPerProducer; ++i) {
                int pick = static_cast<int>(rng() % (kGroups + 1));
                CVTaskGroup* group = pick == kGroups ? nullptr : &groups[pick];
                auto task = Fn([&] { ++ran; });
                pushed[p].push_back(task);
                queue.PushTask(task, group);
                unsigned roll = rng() % 100;
                if (roll < 5) {
                    int victim = static_cast<int>(rng() % (kGroups + 1));
                    queue.CancelGroup(victim == kGroups ? nullptr : &groups[victim]);
                } else if (roll == 5 && i % 500 == 0) {
                    queue.CancelAll(false);
                }
                (void)queue.IsBusy();
            }
        });
    }
    for (auto& t : producers) t.join();
    queue.WaitAllTaskFinish();

    int finished = 0;
    for (auto& list : pushed) {
        for (auto& t : list) {
            int state = t->GetState();
            if (state == CVTask::STATE_FINISHED) {
                ++finished;
            } else if (state == CVTask::STATE_CREATED) {
                EXPECT_TRUE(t->IsCancelled());  // taken out by CancelGroup
            } else {
                EXPECT_EQ(state, CVTask::STATE_CANCELLED);
            }
        }
    }
    EXPECT_EQ(finished, ran.load());
    for (auto& g : groups) EXPECT_EQ(g.m_nCount.load(), 0);
    queue.Exit();
}

TEST(TaskStress, PostsAndCancelsOnARunLoopQueueAndATaskQueueShareGroups) {
    Group groups[kGroups];
    std::atomic<int> posted{0}, released{0}, ran{0};

    CVRunLoop* loop = nullptr;
    CVRunLoopQueue* rlq = nullptr;
    Gate ready;
    std::thread loopThread([&] {
        loop = CVRunLoop::Current();
        loop->AddRef();
        rlq = new CVRunLoopQueue(loop);
        ready.Open();
        loop->Run(rlq);
    });
    ASSERT_TRUE(ready.Wait());
    CVTaskQueue workers;
    workers.Init(2, false);

    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            std::mt19937 rng(99 + p);
            for (int i = 0; i < kPerProducer; ++i) {
                int pick = static_cast<int>(rng() % (kGroups + 1));
                CVTaskGroup* group = pick == kGroups ? nullptr : &groups[pick];
                // Counts the closure's release, whether it ran or not.
                std::shared_ptr<int> token(new int(0), [&](int* v) {
                    delete v;
                    ++released;
                });
                std::function<void()> body = [&ran, token] { ++ran; };
                ++posted;
                switch (rng() % 4) {
                    case 0: rlq->Async(group, std::move(body), "a"); break;
                    case 1: rlq->Defer(group, std::move(body), "d"); break;
                    case 2: rlq->After(group, std::move(body), static_cast<long long>(rng() % 5), "t"); break;
                    default: workers.PushTask(Fn(std::move(body)), group); break;
                }
                if (rng() % 100 < 5) {
                    int victim = static_cast<int>(rng() % (kGroups + 1));
                    CVTaskGroup* g = victim == kGroups ? nullptr : &groups[victim];
                    rlq->CancelGroup(g);
                    workers.CancelGroup(g);
                }
            }
        });
    }
    for (auto& t : producers) t.join();
    workers.WaitAllTaskFinish();
    for (auto& g : groups) EXPECT_TRUE(WaitFor([&] { return g.m_nCount.load() == 0; })) << &g - groups;

    rlq->Clear();
    loop->Quit();
    loopThread.join();
    delete rlq;
    loop->Release();
    workers.Exit();
    EXPECT_EQ(released.load(), posted.load());
    EXPECT_LE(ran.load(), posted.load());
    EXPECT_GT(ran.load(), 0);
}

// An owner may free its group the moment the count reads zero or the event
// fires, while the worker that counted the last task out is still inside
// CountOut: the group must not be touched after that (ASan sees it if it is).
TEST(TaskStress, OwnersFreeTheirGroupTheMomentTheLastTaskCountsOut) {
    CVTaskQueue queue;
    queue.Init(2, false);
    for (int round = 0; round < 2000; ++round) {
        auto* polled = new Group;
        queue.PushTask(Fn([] {}), polled);
        while (polled->m_nCount.load() != 0) std::this_thread::yield();
        delete polled;

        Group waited;
        queue.PushTask(Fn([] {}), &waited);
        ASSERT_EQ(waited.m_event.Wait(10000), 1) << round;
    }
    queue.Exit();
}
