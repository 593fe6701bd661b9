// Task-queue workers and run loops attach themselves to the Java VM.
#include <gtest/gtest.h>
#include <jni.h>

#include <atomic>
#include <memory>
#include <thread>

#include "host/Jvm.h"
#include "support/vitest/jvm.h"
#include "vi/vos/VRunLoopQueue.h"
#include "vi/vos/VTaskQueue.h"
#include "vi/vos/vsi/android/JVMContainer.h"

namespace {

// Whether the calling thread is attached to the VM.
bool Attached() {
    JNIEnv* env = nullptr;
    return JVMContainer::GetJVM()->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) == JNI_OK;
}

class JavaAttach : public vitest::JvmTest {};

}  // namespace

TEST_F(JavaAttach, WorkersAttachOnlyWhenAsked) {
    for (bool attach : {true, false}) {
        CVSerialQueue queue(attach);
        std::atomic<int> seen{-1};
        queue.PushTask(std::make_shared<CVTaskFn>("probe", [&] { seen = Attached() ? 1 : 0; }), nullptr);
        queue.WaitAllTaskFinish();
        EXPECT_EQ(seen.load(), attach ? 1 : 0);
        // Exit detaches the workers again; the VM keeps running.
        queue.Exit();
    }
    EXPECT_TRUE(Attached());
}

TEST_F(JavaAttach, RunAttachesForItsDurationAndDetachesAfter) {
    std::atomic<int> during{-1}, after{-1};
    std::thread thread([&] {
        CVRunLoop* loop = CVRunLoop::Current();
        CVRunLoopQueue queue(loop);
        queue.Async([&] {
            during = Attached() ? 1 : 0;
            loop->Quit();
        });
        loop->Run(&queue);
        after = Attached() ? 1 : 0;
    });
    thread.join();
    EXPECT_EQ(during.load(), 1);
    EXPECT_EQ(after.load(), 0);
}

TEST_F(JavaAttach, RunLeavesAnAlreadyAttachedThreadAttached) {
    std::atomic<int> after{-1};
    std::thread thread([&] {
        JNIEnv* env = nullptr;
        ASSERT_EQ(JVMContainer::GetJVM()->AttachCurrentThread(reinterpret_cast<void**>(&env), nullptr), JNI_OK);
        CVRunLoop* loop = CVRunLoop::Current();
        CVRunLoopQueue queue(loop);
        queue.Async([&] { loop->Quit(); });
        loop->Run(&queue);
        after = Attached() ? 1 : 0;
        JVMContainer::GetJVM()->DetachCurrentThread();
    });
    thread.join();
    EXPECT_EQ(after.load(), 1);
}
