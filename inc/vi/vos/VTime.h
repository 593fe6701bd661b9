// Clocks and calendar.
//
// V_GetTickCountLL is milliseconds of CLOCK_MONOTONIC (the clock a run loop
// arms its timer descriptor with); V_GetTickCount is the same tick cut to 32
// bits, so it wraps: compare ticks by unsigned difference. The wall clock is
// seconds/milliseconds since 1970. Engine code calls V_time instead of time().
//
// Test hook (CVTestClock): an offset added to every clock read here, and a
// freeze that stops them; waits inside the locks and events are not affected.
//
// Threads: any thread; CVTestClock from tests only.
#pragma once

#include <cstdint>
#include <ctime>

namespace _tavmo_vi {

// Local date and time in two 32-bit words. Date word: bits 0-3 month (1-12),
// 4-8 day of month (1-31), 9-11 weekday (0 = Sunday), 12-31 year. Time word:
// bits 0-9 milliseconds, 10-15 second, 16-21 minute, 22-26 hour.
struct tagVTime {
    uint32_t month : 4;
    uint32_t day : 5;
    uint32_t weekday : 3;
    uint32_t year : 20;
    uint32_t millisecond : 10;
    uint32_t second : 6;
    uint32_t minute : 6;
    uint32_t hour : 5;
    uint32_t reserved : 5;

    uint32_t DateWord() const;
    uint32_t TimeWord() const;
    bool operator==(const tagVTime& o) const { return DateWord() == o.DateWord() && TimeWord() == o.TimeWord(); }
    bool operator!=(const tagVTime& o) const { return !(*this == o); }
};
static_assert(sizeof(tagVTime) == 8, "tagVTime is two 32-bit words");

// Injectable clock for tests.
class CVTestClock {
public:
    // Adds ms to every clock (monotonic and wall); may be negative.
    static void SetOffset(long long ms);
    static void Advance(long long ms);
    // Stops the clocks at their current values (Advance still moves them).
    static void Freeze();
    static void Unfreeze();
    // No offset, not frozen.
    static void Reset();
};

}  // namespace _tavmo_vi

long long V_GetTickCountLL();
unsigned int V_GetTickCount();
unsigned int V_GetTimeSecs();
// V_GetTimeSecs mostly from the coarse wall clock, read in a fraction of the
// time: near a second's end, where the coarse clock (normally a tick behind)
// could show the second before, and under the test hooks, the fine clock
// answers. A coarse clock lagging further (a loaded machine) can still show
// the second before just after a second starts.
unsigned int V_GetTimeSecsCoarse();
void V_GetTimeMilliSecs(unsigned int& secs, unsigned int& ms);
// Wall clock in milliseconds (secs * 1000 + ms).
long long V_GetTimeMilliSecsLL();
// time() through the test hook.
time_t V_time(time_t* out);
void VTime_GetCurrentTime(_tavmo_vi::tagVTime* out);
// Local calendar time of secs since 1970.
void VTime_FromSeconds(unsigned int secs, _tavmo_vi::tagVTime* out);
// Smallest power of two >= v (1 for 0; 0 when it does not fit 32 bits).
unsigned int V_NextPowerOfTwo(unsigned int v);
bool V_IsPowerOfTwo(unsigned int v);

namespace _tavmo_vi {
using ::V_GetTickCount;
using ::V_GetTickCountLL;
using ::V_GetTimeMilliSecs;
using ::V_GetTimeMilliSecsLL;
using ::V_GetTimeSecs;
using ::V_GetTimeSecsCoarse;
using ::V_IsPowerOfTwo;
using ::V_NextPowerOfTwo;
using ::V_time;
using ::VTime_FromSeconds;
using ::VTime_GetCurrentTime;
}  // namespace _tavmo_vi

using _tavmo_vi::CVTestClock;
using _tavmo_vi::tagVTime;
