#include <gtest/gtest.h>

#include <time.h>

#include <cstdlib>
#include <cstring>
#include <thread>

#include "vi/vos/VLog.h"
#include "vi/vos/VTime.h"

namespace {

long long MonotonicMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

class VTimeClock : public ::testing::Test {
protected:
    void TearDown() override { CVTestClock::Reset(); }
};

TEST_F(VTimeClock, TickCountIsMonotonicMillisecondsAndItsLow32Bits) {
    long long before = MonotonicMs();
    long long tick = V_GetTickCountLL();
    long long after = MonotonicMs();
    EXPECT_GE(tick, before);
    EXPECT_LE(tick, after);
    unsigned int small = V_GetTickCount();
    EXPECT_LE(static_cast<unsigned int>(small - static_cast<unsigned int>(tick)), 1000u);
}

TEST_F(VTimeClock, ShortTickWrapsAndUnsignedDifferenceStaysRight) {
    // Put the clock 20 ms before the 32-bit wrap.
    long long now = V_GetTickCountLL();
    long long toWrap = 0x100000000LL - (now & 0xFFFFFFFFLL) - 20;
    CVTestClock::Freeze();
    CVTestClock::SetOffset(toWrap);
    unsigned int a = V_GetTickCount();
    EXPECT_GT(a, 0xFFFFFF00u);
    CVTestClock::Advance(50);
    unsigned int b = V_GetTickCount();
    EXPECT_LT(b, 100u) << "wrapped";
    EXPECT_EQ(50u, b - a);
}

TEST_F(VTimeClock, FrozenClocksMoveOnlyByAdvance) {
    CVTestClock::Freeze();
    long long t0 = V_GetTickCountLL();
    long long w0 = V_GetTimeMilliSecsLL();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(t0, V_GetTickCountLL());
    EXPECT_EQ(w0, V_GetTimeMilliSecsLL());
    CVTestClock::Advance(1500);
    EXPECT_EQ(t0 + 1500, V_GetTickCountLL());
    EXPECT_EQ(w0 + 1500, V_GetTimeMilliSecsLL());
    unsigned secs, ms;
    V_GetTimeMilliSecs(secs, ms);
    EXPECT_EQ(w0 + 1500, static_cast<long long>(secs) * 1000 + ms);
    EXPECT_EQ(static_cast<time_t>(secs), V_time(nullptr));
    EXPECT_EQ(secs, V_GetTimeSecs());
    CVTestClock::Unfreeze();
    long long t1 = V_GetTickCountLL();
    EXPECT_GE(t1, t0 + 1500);
    EXPECT_LT(t1, t0 + 1500 + 1000) << "unfreezing continues from the frozen value";
}

// The coarse read shows the second of the fine reads around it (or, where
// the coarse clock lags past a second's start, the one before), and under
// the test hooks exactly V_GetTimeSecs.
TEST_F(VTimeClock, CoarseSecondsFollowFineSecondsAndTheHooks) {
    struct Hook {
        const char* name;
        bool freeze;
        long long offsetMs;
    };
    const Hook hooks[] = {
        {"offset into the next second", false, 999},
        {"offset back", false, -1500},
        {"frozen", true, 0},
        {"frozen and advanced", true, 2700},
    };
    for (const Hook& h : hooks) {
        SCOPED_TRACE(h.name);
        CVTestClock::Reset();
        if (h.freeze) CVTestClock::Freeze();
        CVTestClock::Advance(h.offsetMs);
        // Reads over 30 ms: most lie away from a second's end, where the
        // coarse clock would answer without the hooks.
        for (const long long end = MonotonicMs() + 30; MonotonicMs() < end;) {
            const unsigned before = V_GetTimeSecs();
            const unsigned coarse = V_GetTimeSecsCoarse();
            const unsigned after = V_GetTimeSecs();
            if (before == after) {
                ASSERT_EQ(before, coarse);
            }
        }
    }
    CVTestClock::Reset();

    // Across a second boundary of the real clock.
    const unsigned first = V_GetTimeSecs();
    long agree = 0, both = 0;
    for (unsigned now = first; now < first + 1;) {
        const unsigned before = V_GetTimeSecs();
        const unsigned coarse = V_GetTimeSecsCoarse();
        now = V_GetTimeSecs();
        if (now < before || now > first + 1) break;  // the wall clock was set
        ASSERT_LE(coarse, now);
        ASSERT_GE(coarse + 1, before);
        if (before == now) {
            ++both;
            agree += coarse == before;
        }
    }
    EXPECT_GE(agree * 2, both) << agree << " of " << both << " reads agree";
}

TEST_F(VTimeClock, WallClockFollowsSystemTime) {
    time_t sys = time(nullptr);
    EXPECT_LE(std::llabs(static_cast<long long>(V_GetTimeSecs()) - sys), 1);
    CVTestClock::SetOffset(3600 * 1000);
    EXPECT_LE(std::llabs(static_cast<long long>(V_time(nullptr)) - (sys + 3600)), 1);
}

TEST(VTimeCalendar, FromSecondsFillsDateAndTimeWords) {
    setenv("TZ", "UTC", 1);
    tzset();
    tagVTime t;
    VTime_FromSeconds(1709251199u, &t);  // 2024-02-29 23:59:59 UTC, a Thursday
    EXPECT_EQ(2024u, t.year);
    EXPECT_EQ(2u, t.month);
    EXPECT_EQ(2u, t.DateWord() & 0xF) << "month in the low four bits";
    EXPECT_EQ(29u, t.day);
    EXPECT_EQ(4u, t.weekday);
    EXPECT_EQ(23u, t.hour);
    EXPECT_EQ(59u, t.minute);
    EXPECT_EQ(59u, t.second);
    tagVTime same;
    VTime_FromSeconds(1709251199u, &same);
    EXPECT_TRUE(t == same);
    VTime_FromSeconds(1709251200u, &same);
    EXPECT_FALSE(t == same);
    EXPECT_EQ(3u, same.month);
    EXPECT_EQ(1u, same.day);

    tagVTime now;
    VTime_GetCurrentTime(&now);
    time_t sys = time(nullptr);
    struct tm tm;
    gmtime_r(&sys, &tm);
    EXPECT_EQ(static_cast<unsigned>(tm.tm_year + 1900), now.year);
    EXPECT_EQ(static_cast<unsigned>(tm.tm_mon + 1), now.month);
}

TEST(VTimeCalendar, PowerOfTwoHelpers) {
    struct {
        unsigned in, next;
    } cases[] = {{0, 1}, {1, 1}, {2, 2}, {3, 4}, {255, 256}, {256, 256}, {257, 512}, {0x80000000u, 0x80000000u}, {0x80000001u, 0}};
    for (auto c : cases) EXPECT_EQ(c.next, V_NextPowerOfTwo(c.in)) << c.in;
    EXPECT_FALSE(V_IsPowerOfTwo(0));
    EXPECT_TRUE(V_IsPowerOfTwo(1));
    EXPECT_TRUE(V_IsPowerOfTwo(1024));
    EXPECT_FALSE(V_IsPowerOfTwo(1023));
}

TEST(VLogCapture, LogLinesReachTheRingWithPriorityAndTag) {
    CVLogCapture::Clear();
    CVLog::Log(kLogInfo, "x=%d %s", 42, "done");
    CVLog::LogTag(kLogWarn, "gl", "shader %s failed", "basic");
    auto records = CVLogCapture::Records();
    ASSERT_EQ(2u, records.size());
    EXPECT_EQ(4, records[0].prio);
    EXPECT_EQ("x=42 done", records[0].text);
    EXPECT_EQ("gl", records[1].tag);
    EXPECT_TRUE(CVLogCapture::Contains("basic", "gl"));
    EXPECT_FALSE(CVLogCapture::Contains("basic", "VLog"));
    EXPECT_EQ('I', CVLog::PriorityLetter(4));
    EXPECT_EQ('E', CVLog::PriorityLetter(6));
    std::string big(3000, 'a');
    CVLog::Log(kLogVerbose, "%s!", big.c_str());
    EXPECT_EQ(big + "!", CVLogCapture::Records().back().text);
    CVLogCapture::Clear();
    EXPECT_TRUE(CVLogCapture::Records().empty());
}

TEST(VException, LastErrorIsPerThread) {
    EXPECT_EQ(1, CVException::Init());
    CVException::SetLastError("connect failed", "vi/vos/com/http", "VHttpClient.cpp", 120);
    EXPECT_STREQ("connect failed", CVException::GetLastError());
    EXPECT_STREQ("vi/vos/com/http", CVException::GetLastErrorModule());
    EXPECT_EQ(120, CVException::GetLastErrorLine());
    std::thread([] { EXPECT_STREQ("", CVException::GetLastError()); }).join();
    EXPECT_TRUE(CVLogCapture::Contains("connect failed"));
    CVException::Cleanup();
    EXPECT_STREQ("", CVException::GetLastError());
}

}  // namespace
