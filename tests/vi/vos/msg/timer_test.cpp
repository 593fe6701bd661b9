// The map-side timer table and its "Quvex-Timer" thread.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "msg_test_util.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VThreadEventMan.h"
#include "vi/vos/VTimer.h"

using _tavmo_vi::vi_map::CVMsg;
using _tavmo_vi::vi_map::CVMsgObserver;
using _tavmo_vi::vi_map::CVThreadEventMan;
using _tavmo_vi::vi_map::CVTimer;
using msgtest::Journal;
using msgtest::Seen;

namespace {

typedef std::chrono::steady_clock Clock;

class TimerObserver : public CVMsgObserver {
public:
    explicit TimerObserver(Journal& j) : m_journal(j) {}
    ~TimerObserver() override { CVMsg::DetachAllMsgsObserver(this); }
    int Update(void* data, unsigned int id, unsigned int arg1, int arg2) override {
        m_journal.Add(Seen{"", id, arg1, arg2, data, std::this_thread::get_id()});
        return 0;
    }

private:
    Journal& m_journal;
};

// Callback firings, by timer id.
struct Fired {
    std::mutex mutex;
    std::vector<unsigned int> ids;
    std::vector<Clock::time_point> at;
    void Add(unsigned int id) {
        std::lock_guard<std::mutex> lock(mutex);
        ids.push_back(id);
        at.push_back(Clock::now());
    }
    size_t Count() {
        std::lock_guard<std::mutex> lock(mutex);
        return ids.size();
    }
};

void RecordFiring(unsigned int id, void* context) { static_cast<Fired*>(context)->Add(id); }

class TimerTable : public ::testing::Test {
protected:
    void SetUp() override {
        CVTimer::Init();
        CVThreadEventMan::GetIntance()->Set(_tavmo_vi::EN_THREAD_EVENT_TIMER, 0);
    }
    void TearDown() override {
        CVThreadEventMan::GetIntance()->Set(_tavmo_vi::EN_THREAD_EVENT_TIMER, 0);
        CVTimer::KillAll();
        // The thread ends on its own once the table is empty.
        EXPECT_TRUE(msgtest::WaitFor([] { return !CVTimer::IsRunning(); }));
    }
};

}  // namespace

TEST_F(TimerTable, OneSecondTimerPostsMessage17WithIdAndContextAboutOnceASecond) {
    ASSERT_TRUE(CVMsg::GlobalInit());
    Journal journal;
    TimerObserver observer(journal);
    ASSERT_TRUE(CVMsg::AttachMsgObserver(17, &observer));
    // Never dereferenced: a context above 32 bits travels whole as the data pointer.
    void* context = reinterpret_cast<void*>(static_cast<uintptr_t>(0x7F0012345678ull));
    ASSERT_EQ(CVTimer::SetTimer(4711, nullptr, context, 1000, 1000, 0), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(3500));
    std::vector<Seen> seen = journal.Copy();
    // Firings near 1.0-1.2 s, 2.0-2.3 s, 3.0-3.4 s.
    EXPECT_GE(seen.size(), 2u);
    EXPECT_LE(seen.size(), 4u);
    for (const Seen& s : seen) {
        EXPECT_EQ(s.id, 17u);
        EXPECT_EQ(s.arg1, 4711u);
        EXPECT_EQ(s.arg2, static_cast<int>(reinterpret_cast<intptr_t>(context)));
        EXPECT_EQ(s.data, context);
    }
    EXPECT_TRUE(CVTimer::KillTimer(4711));
    size_t after = journal.Size();
    std::this_thread::sleep_for(std::chrono::milliseconds(1300));
    EXPECT_LE(journal.Size(), after + 1) << "at most one message that was already queued";
}

TEST_F(TimerTable, RefusesIdZeroAndAFiftyFirstTimer) {
    Fired fired;
    EXPECT_EQ(CVTimer::SetTimer(0, &RecordFiring, &fired, 1000, 0, 1), -1);
    EXPECT_EQ(CVTimer::Count(), 0);
    for (unsigned int id = 1; id <= 50; ++id) {
        ASSERT_EQ(CVTimer::SetTimer(id, &RecordFiring, &fired, 60000, 0, 1), 0) << id;
    }
    EXPECT_EQ(CVTimer::Count(), 50);
    EXPECT_EQ(CVTimer::SetTimer(51, &RecordFiring, &fired, 60000, 0, 1), -2);
    EXPECT_EQ(CVTimer::SetTimer(37, &RecordFiring, &fired, 30000, 0, 1), 0) << "re-arming one of the 50";
    EXPECT_EQ(CVTimer::Count(), 50);
    CVTimer::tagCTimerData data;
    ASSERT_TRUE(CVTimer::GetTimerData(37, data));
    EXPECT_EQ(data.period, 30000u);
    EXPECT_TRUE(CVTimer::KillTimer(50));
    EXPECT_FALSE(CVTimer::KillTimer(50));
    EXPECT_EQ(CVTimer::SetTimer(51, &RecordFiring, &fired, 60000, 0, 1), 0) << "a slot is free again";
}

TEST_F(TimerTable, ThreadEndsWhenTheTableEmptiesAndStartsAgainWithTheNextTimer) {
    Fired fired;
    ASSERT_EQ(CVTimer::SetTimer(7, &RecordFiring, &fired, 300, 0, 1), 0);
    Clock::time_point armed = Clock::now();
    EXPECT_TRUE(CVTimer::IsRunning());
    // The thread names itself once it runs.
    EXPECT_TRUE(msgtest::WaitFor([] { return msgtest::CountThreadsNamed("Quvex-Timer") == 1; }, 20000));
    ASSERT_TRUE(msgtest::WaitFor([&] { return fired.Count() == 1; }, 20000));
    long long at = std::chrono::duration_cast<std::chrono::milliseconds>(fired.at[0] - armed).count();
    EXPECT_GE(at, 290);
    EXPECT_LT(at, 2000);
    // A one-shot timer frees its slot; the last one ends the thread.
    EXPECT_TRUE(msgtest::WaitFor([] { return !CVTimer::IsRunning(); }));
    EXPECT_EQ(CVTimer::Count(), 0);
    EXPECT_TRUE(msgtest::WaitFor([] { return msgtest::CountThreadsNamed("Quvex-Timer") == 0; }));

    ASSERT_EQ(CVTimer::SetTimer(8, &RecordFiring, &fired, 100, 0, 1), 0);
    EXPECT_TRUE(CVTimer::IsRunning());
    EXPECT_TRUE(msgtest::WaitFor([&] { return fired.Count() == 2; }, 20000));
    EXPECT_EQ(fired.ids.back(), 8u);
}

TEST_F(TimerTable, TimersArmedWhileTheThreadEndsAreNotLost) {
    Fired fired;
    for (int round = 0; round < 15; ++round) {
        size_t before = fired.Count();
        ASSERT_EQ(CVTimer::SetTimer(9, &RecordFiring, &fired, 0, 0, 1), 0);
        // The firing empties the table; the next timer may meet the ending thread.
        ASSERT_TRUE(msgtest::WaitFor([&] { return fired.Count() == before + 1; }, 20000)) << "round " << round;
    }
}

TEST_F(TimerTable, CountedTimerFiresThatManyTimes) {
    Fired fired;
    ASSERT_EQ(CVTimer::SetTimer(10, &RecordFiring, &fired, 0, 50, 3), 0);
    ASSERT_TRUE(msgtest::WaitFor([&] { return fired.Count() == 3; }, 20000));
    EXPECT_TRUE(msgtest::WaitFor([] { return CVTimer::Count() == 0; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(fired.Count(), 3u);
}

TEST_F(TimerTable, PausedTimerFiresOnlyAfterWakeup) {
    Fired fired;
    ASSERT_EQ(CVTimer::SetTimer(11, &RecordFiring, &fired, 100, 0, 1), 0);
    ASSERT_TRUE(CVTimer::PauseTimer(11));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(fired.Count(), 0u);
    ASSERT_TRUE(CVTimer::WakeupTimer(11));
    EXPECT_TRUE(msgtest::WaitFor([&] { return fired.Count() == 1; }, 20000));
    EXPECT_FALSE(CVTimer::PauseTimer(11)) << "fired once and gone";
    EXPECT_FALSE(CVTimer::WakeupTimer(12345));
}

TEST_F(TimerTable, KilledPausedSlotIsReusedAsARunningTimer) {
    Fired fired;
    ASSERT_EQ(CVTimer::SetTimer(13, &RecordFiring, &fired, 60000, 0, 1), 0);
    ASSERT_TRUE(CVTimer::PauseTimer(13));
    ASSERT_TRUE(CVTimer::KillTimer(13));
    ASSERT_EQ(CVTimer::SetTimer(14, &RecordFiring, &fired, 100, 0, 1), 0);
    CVTimer::tagCTimerData data;
    ASSERT_TRUE(CVTimer::GetTimerData(14, data));
    EXPECT_EQ(data.paused, 0);
    EXPECT_TRUE(msgtest::WaitFor([&] { return fired.Count() == 1; }, 20000));
}

TEST_F(TimerTable, NoTimerFiresWhileThreadEvent100IsReset) {
    Fired fired;
    CVThreadEventMan::GetIntance()->Reset(_tavmo_vi::EN_THREAD_EVENT_TIMER);
    ASSERT_EQ(CVTimer::SetTimer(15, &RecordFiring, &fired, 100, 0, 1), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(fired.Count(), 0u);
    CVThreadEventMan::GetIntance()->Set(_tavmo_vi::EN_THREAD_EVENT_TIMER, 0);
    EXPECT_TRUE(msgtest::WaitFor([&] { return fired.Count() == 1; }, 20000));
}

TEST_F(TimerTable, ResetTimerAndRecordsKeepTheTimersId) {
    Fired fired;
    ASSERT_EQ(CVTimer::SetTimer(16, &RecordFiring, &fired, 60000, 0, 1), 0);
    CVTimer::tagCTimerData data;
    CVTimer::ClearTimer(data);
    EXPECT_EQ(data.id, 0u);
    EXPECT_EQ(data.callback, nullptr);
    ASSERT_TRUE(CVTimer::GetTimerData(16, data));
    EXPECT_EQ(data.remaining, 1u);
    data.id = 0;  // would free the slot behind the count's back
    data.period = 100;
    ASSERT_TRUE(CVTimer::ResetTimer(16, data));
    EXPECT_EQ(CVTimer::Count(), 1);
    EXPECT_TRUE(msgtest::WaitFor([&] { return fired.Count() == 1; }, 20000));
    EXPECT_EQ(fired.ids[0], 16u);
    EXPECT_FALSE(CVTimer::ResetTimer(16, data)) << "fired once and gone";
    EXPECT_FALSE(CVTimer::GetTimerData(16, data));
}

namespace {

// A repeating timer whose callback kills or re-arms its own timer.
struct SelfEditing {
    std::atomic<int> calls{0};
    bool rearm = false;
    static void Callback(unsigned int id, void* context) {
        SelfEditing* self = static_cast<SelfEditing*>(context);
        int n = ++self->calls;
        if (self->rearm) {
            if (n < 3) CVTimer::SetTimer(id, &SelfEditing::Callback, self, 0, 0, 1);
        } else {
            CVTimer::KillTimer(id);
        }
    }
};

}  // namespace

TEST_F(TimerTable, CallbackMayKillOrReArmItsOwnTimer) {
    SelfEditing killer;
    ASSERT_EQ(CVTimer::SetTimer(20, &SelfEditing::Callback, &killer, 0, 50, 0), 0);
    ASSERT_TRUE(msgtest::WaitFor([&] { return killer.calls.load() == 1; }, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(killer.calls.load(), 1) << "a killed repeating timer fired again";
    EXPECT_EQ(CVTimer::Count(), 0);

    SelfEditing rearmer;
    rearmer.rearm = true;
    ASSERT_EQ(CVTimer::SetTimer(21, &SelfEditing::Callback, &rearmer, 0, 0, 1), 0);
    ASSERT_TRUE(msgtest::WaitFor([&] { return rearmer.calls.load() == 3; }, 20000));
    // The thread ends after the last callback has returned.
    EXPECT_TRUE(msgtest::WaitFor([] { return !CVTimer::IsRunning(); }));
    EXPECT_EQ(rearmer.calls.load(), 3);
}

namespace {

struct SlowCallback {
    std::atomic<bool> inside{false};
    std::atomic<bool> done{false};
    static void Callback(unsigned int, void* context) {
        SlowCallback* self = static_cast<SlowCallback*>(context);
        self->inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        self->done = true;
    }
};

}  // namespace

TEST_F(TimerTable, KillTimerWaitsForItsRunningCallback) {
    SlowCallback slow;
    ASSERT_EQ(CVTimer::SetTimer(22, &SlowCallback::Callback, &slow, 0, 1000, 0), 0);
    ASSERT_TRUE(msgtest::WaitFor([&] { return slow.inside.load(); }, 20000));
    ASSERT_TRUE(CVTimer::KillTimer(22));
    // The owner may free the context now.
    EXPECT_TRUE(slow.done.load());
}
