#include <android/looper.h>
#include <gtest/gtest.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "vi/vos/VTime.h"

namespace {

struct CallbackLog {
    std::atomic<int> calls{0};
    int fd = -1;
    int events = 0;
    int keep = 1;
};

int Record(int fd, int events, void* data) {
    CallbackLog* log = static_cast<CallbackLog*>(data);
    uint64_t value;
    ssize_t ignored = read(fd, &value, sizeof value);
    (void)ignored;
    log->fd = fd;
    log->events = events;
    log->calls++;
    return log->keep;
}

// Runs body on a fresh thread (a thread without looper) and waits for it.
template <typename F>
void OnNewThread(F body) {
    std::thread t(body);
    t.join();
}

}  // namespace

TEST(Looper, PrepareGivesOneLooperPerThread) {
    ALooper* first = nullptr;
    ALooper* again = nullptr;
    ALooper* other = nullptr;
    OnNewThread([&] {
        EXPECT_EQ(ALooper_forThread(), nullptr);
        first = ALooper_prepare(0);
        again = ALooper_prepare(ALOOPER_PREPARE_ALLOW_NON_CALLBACKS);
        EXPECT_EQ(ALooper_forThread(), first);
        OnNewThread([&] { other = ALooper_prepare(0); });
    });
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
}

TEST(Looper, WakesOnEventfdWrittenFromAnotherThread) {
    OnNewThread([] {
        ALooper* looper = ALooper_prepare(ALOOPER_PREPARE_ALLOW_NON_CALLBACKS);
        ASSERT_NE(looper, nullptr);
        int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ASSERT_GE(fd, 0);
        CallbackLog log;
        ASSERT_EQ(ALooper_addFd(looper, fd, 0, ALOOPER_EVENT_INPUT, Record, &log), 1);

        const long long start = V_GetTickCountLL();
        std::thread writer([fd] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            uint64_t one = 1;
            ASSERT_EQ(write(fd, &one, sizeof one), static_cast<ssize_t>(sizeof one));
        });
        int rc = ALooper_pollOnce(-1, nullptr, nullptr, nullptr);
        const long long waited = V_GetTickCountLL() - start;
        writer.join();

        EXPECT_EQ(rc, ALOOPER_POLL_CALLBACK);
        EXPECT_EQ(log.calls.load(), 1);
        EXPECT_EQ(log.fd, fd);
        EXPECT_TRUE(log.events & ALOOPER_EVENT_INPUT);
        EXPECT_GE(waited, 80);
        EXPECT_LT(waited, 5000);
        EXPECT_EQ(ALooper_removeFd(looper, fd), 1);
        close(fd);
    });
}

TEST(Looper, WakesOnTimerfdArmedWithTickCount) {
    OnNewThread([] {
        ALooper* looper = ALooper_prepare(ALOOPER_PREPARE_ALLOW_NON_CALLBACKS);
        int fd = static_cast<int>(syscall(SYS_timerfd_create, CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
        ASSERT_GE(fd, 0);
        CallbackLog log;
        ASSERT_EQ(ALooper_addFd(looper, fd, 0, ALOOPER_EVENT_INPUT, Record, &log), 1);

        const long long due = V_GetTickCountLL() + 250;
        struct itimerspec spec = {};
        spec.it_value.tv_sec = due / 1000;
        spec.it_value.tv_nsec = (due % 1000) * 1000000;
        ASSERT_EQ(syscall(SYS_timerfd_settime, fd, TFD_TIMER_ABSTIME, &spec, nullptr), 0);

        int rc = ALooper_pollOnce(-1, nullptr, nullptr, nullptr);
        const long long now = V_GetTickCountLL();
        EXPECT_EQ(rc, ALOOPER_POLL_CALLBACK);
        EXPECT_EQ(log.calls.load(), 1);
        EXPECT_GE(now, due);
        EXPECT_LT(now, due + 3000);
        ALooper_removeFd(looper, fd);
        close(fd);
    });
}

TEST(Looper, PollOnceWithoutEventsTimesOut) {
    OnNewThread([] {
        ALooper_prepare(0);
        const long long start = V_GetTickCountLL();
        EXPECT_EQ(ALooper_pollOnce(50, nullptr, nullptr, nullptr), ALOOPER_POLL_TIMEOUT);
        EXPECT_GE(V_GetTickCountLL() - start, 45);
        EXPECT_EQ(ALooper_pollOnce(0, nullptr, nullptr, nullptr), ALOOPER_POLL_TIMEOUT);
    });
}

TEST(Looper, PollOnceWithoutLooperIsAnError) {
    OnNewThread([] { EXPECT_EQ(ALooper_pollOnce(0, nullptr, nullptr, nullptr), ALOOPER_POLL_ERROR); });
}

TEST(Looper, WakeFromAnotherThreadEndsPoll) {
    OnNewThread([] {
        ALooper* looper = ALooper_prepare(0);
        std::thread waker([looper] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ALooper_wake(looper);
        });
        EXPECT_EQ(ALooper_pollOnce(10000, nullptr, nullptr, nullptr), ALOOPER_POLL_WAKE);
        waker.join();
        // The wake was consumed.
        EXPECT_EQ(ALooper_pollOnce(0, nullptr, nullptr, nullptr), ALOOPER_POLL_TIMEOUT);
    });
}

TEST(Looper, CallbackAnsweringZeroIsRemoved) {
    OnNewThread([] {
        ALooper* looper = ALooper_prepare(0);
        int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        CallbackLog log;
        log.keep = 0;
        ASSERT_EQ(ALooper_addFd(looper, fd, 0, ALOOPER_EVENT_INPUT, Record, &log), 1);
        uint64_t one = 1;
        ASSERT_EQ(write(fd, &one, sizeof one), 8);
        EXPECT_EQ(ALooper_pollOnce(1000, nullptr, nullptr, nullptr), ALOOPER_POLL_CALLBACK);
        ASSERT_EQ(write(fd, &one, sizeof one), 8);
        EXPECT_EQ(ALooper_pollOnce(50, nullptr, nullptr, nullptr), ALOOPER_POLL_TIMEOUT);
        EXPECT_EQ(log.calls.load(), 1);
        EXPECT_EQ(ALooper_removeFd(looper, fd), 0);
        close(fd);
    });
}

TEST(Looper, DescriptorWithoutCallbackReturnsItsIdent) {
    OnNewThread([] {
        ALooper* looper = ALooper_prepare(ALOOPER_PREPARE_ALLOW_NON_CALLBACKS);
        int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        int tag = 0;
        ASSERT_EQ(ALooper_addFd(looper, fd, 7, ALOOPER_EVENT_INPUT, nullptr, &tag), 1);
        uint64_t one = 1;
        ASSERT_EQ(write(fd, &one, sizeof one), 8);
        int outFd = -1, outEvents = 0;
        void* outData = nullptr;
        EXPECT_EQ(ALooper_pollOnce(1000, &outFd, &outEvents, &outData), 7);
        EXPECT_EQ(outFd, fd);
        EXPECT_TRUE(outEvents & ALOOPER_EVENT_INPUT);
        EXPECT_EQ(outData, &tag);
        ALooper_removeFd(looper, fd);
        close(fd);
    });
}

TEST(Looper, DescriptorWithoutCallbackNeedsNonCallbackLooper) {
    OnNewThread([] {
        ALooper* looper = ALooper_prepare(0);
        int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        EXPECT_EQ(ALooper_addFd(looper, fd, 3, ALOOPER_EVENT_INPUT, nullptr, nullptr), -1);
        EXPECT_EQ(ALooper_addFd(looper, -1, 0, ALOOPER_EVENT_INPUT, Record, nullptr), -1);
        EXPECT_EQ(ALooper_removeFd(looper, fd), 0);
        close(fd);
    });
}

TEST(Looper, ReRegisteringAnFdReplacesItsCallback) {
    OnNewThread([] {
        ALooper* looper = ALooper_prepare(0);
        int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        CallbackLog first, second;
        ASSERT_EQ(ALooper_addFd(looper, fd, 0, ALOOPER_EVENT_INPUT, Record, &first), 1);
        ASSERT_EQ(ALooper_addFd(looper, fd, 0, ALOOPER_EVENT_INPUT, Record, &second), 1);
        uint64_t one = 1;
        ASSERT_EQ(write(fd, &one, sizeof one), 8);
        EXPECT_EQ(ALooper_pollOnce(1000, nullptr, nullptr, nullptr), ALOOPER_POLL_CALLBACK);
        EXPECT_EQ(first.calls.load(), 0);
        EXPECT_EQ(second.calls.load(), 1);
        EXPECT_EQ(ALooper_removeFd(looper, fd), 1);
        close(fd);
    });
}
