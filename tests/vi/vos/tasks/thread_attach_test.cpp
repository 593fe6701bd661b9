// The seam through which run loops and queue workers reach the host VM: an
// installed service, called on the thread that attaches.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "vi/vos/VRunLoop.h"
#include "vi/vos/VRunLoopQueue.h"
#include "vi/vos/VTaskQueue.h"
#include "vi/vos/VThreadAttach.h"

namespace {

// A service that attaches nothing real: it records which threads it attached
// and detached. alreadyAttached makes it answer as for a thread attached by
// someone else.
struct Recorder {
    std::mutex lock;
    std::multiset<std::thread::id> attached, detached;
    std::atomic<bool> alreadyAttached{false};
};
Recorder* g_recorder = nullptr;

bool RecordAttach(bool* detach) {
    *detach = !g_recorder->alreadyAttached.load();
    std::lock_guard<std::mutex> guard(g_recorder->lock);
    if (*detach) g_recorder->attached.insert(std::this_thread::get_id());
    return true;
}

void RecordDetach() {
    std::lock_guard<std::mutex> guard(g_recorder->lock);
    g_recorder->detached.insert(std::this_thread::get_id());
}

const VThreadAttachService kRecording = {&RecordAttach, &RecordDetach};

class ThreadAttach : public ::testing::Test {
protected:
    void SetUp() override {
        g_recorder = &recorder;
        VSetThreadAttachService(&kRecording);
    }
    void TearDown() override {
        VSetThreadAttachService(nullptr);
        g_recorder = nullptr;
    }

    Recorder recorder;
};

}  // namespace

TEST_F(ThreadAttach, WithoutServiceNothingIsAttached) {
    VSetThreadAttachService(nullptr);
    CVThreadAttach attach(true);
    EXPECT_FALSE(attach.IsAttached());
}

TEST_F(ThreadAttach, ScopeDetachesOnlyWhatItAttached) {
    for (bool already : {false, true}) {
        SCOPED_TRACE(already ? "attached by someone else" : "attached here");
        recorder.alreadyAttached = already;
        {
            CVThreadAttach attach(true);
            EXPECT_TRUE(attach.IsAttached());
            CVThreadAttach notWanted(false);
            EXPECT_FALSE(notWanted.IsAttached());
        }
        std::lock_guard<std::mutex> guard(recorder.lock);
        EXPECT_EQ(recorder.detached.count(std::this_thread::get_id()), already ? 0u : 1u);
        EXPECT_EQ(recorder.attached, recorder.detached);
        recorder.attached.clear();
        recorder.detached.clear();
    }
}

TEST_F(ThreadAttach, RunLoopAttachesItsThreadForTheRun) {
    std::thread::id loopThread;
    std::atomic<bool> attachedDuring{false};
    std::thread thread([&] {
        loopThread = std::this_thread::get_id();
        CVRunLoop* loop = CVRunLoop::Current();
        CVRunLoopQueue queue(loop);
        queue.Async([&] {
            std::lock_guard<std::mutex> guard(recorder.lock);
            attachedDuring = recorder.attached.count(loopThread) == 1 && recorder.detached.empty();
            loop->Quit();
        });
        loop->Run(&queue);
    });
    thread.join();
    EXPECT_TRUE(attachedDuring.load());
    std::lock_guard<std::mutex> guard(recorder.lock);
    EXPECT_EQ(recorder.detached.count(loopThread), 1u);
}

TEST_F(ThreadAttach, QueueWorkersAttachOnlyWhenTheQueueAsks) {
    for (bool attach : {true, false}) {
        SCOPED_TRACE(attach ? "attached queue" : "plain queue");
        std::thread::id worker;
        {
            CVSerialQueue queue(attach);
            queue.PushTask(std::make_shared<CVTaskFn>("probe", [&] { worker = std::this_thread::get_id(); }),
                           nullptr);
            queue.WaitAllTaskFinish();
            queue.Exit();
        }
        std::lock_guard<std::mutex> guard(recorder.lock);
        EXPECT_EQ(recorder.attached.count(worker), attach ? 1u : 0u);
        EXPECT_EQ(recorder.attached, recorder.detached);
        // Thread ids of ended threads are reused.
        recorder.attached.clear();
        recorder.detached.clear();
    }
}
