#include "vi/vos/VTime.h"

#include <time.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace _tavmo_vi {

namespace {

std::mutex g_clockGuard;
long long g_offsetMs = 0;
bool g_frozen = false;
long long g_frozenMono = 0;  // raw readings at Freeze
long long g_frozenWall = 0;
std::atomic<bool> g_hooked{false};  // fast path when no hook is active

long long RawMonoMs() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

long long RawWallMs() {
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void UpdateHooked() { g_hooked.store(g_offsetMs != 0 || g_frozen, std::memory_order_release); }

long long MonoMs() {
    if (!g_hooked.load(std::memory_order_acquire)) return RawMonoMs();
    std::lock_guard<std::mutex> lk(g_clockGuard);
    return (g_frozen ? g_frozenMono : RawMonoMs()) + g_offsetMs;
}

long long WallMs() {
    if (!g_hooked.load(std::memory_order_acquire)) return RawWallMs();
    std::lock_guard<std::mutex> lk(g_clockGuard);
    return (g_frozen ? g_frozenWall : RawWallMs()) + g_offsetMs;
}

void FromTm(const struct tm& t, unsigned ms, tagVTime* out) {
    std::memset(out, 0, sizeof(*out));
    out->month = static_cast<uint32_t>(t.tm_mon + 1);
    out->day = static_cast<uint32_t>(t.tm_mday);
    out->weekday = static_cast<uint32_t>(t.tm_wday);
    out->year = static_cast<uint32_t>(t.tm_year + 1900);
    out->millisecond = ms;
    out->second = static_cast<uint32_t>(t.tm_sec > 59 ? 59 : t.tm_sec);
    out->minute = static_cast<uint32_t>(t.tm_min);
    out->hour = static_cast<uint32_t>(t.tm_hour);
}

}  // namespace

uint32_t tagVTime::DateWord() const {
    return month | (day << 4) | (weekday << 9) | (year << 12);
}

uint32_t tagVTime::TimeWord() const {
    return millisecond | (second << 10) | (minute << 16) | (hour << 22);
}

void CVTestClock::SetOffset(long long ms) {
    std::lock_guard<std::mutex> lk(g_clockGuard);
    g_offsetMs = ms;
    UpdateHooked();
}

void CVTestClock::Advance(long long ms) {
    std::lock_guard<std::mutex> lk(g_clockGuard);
    g_offsetMs += ms;
    UpdateHooked();
}

void CVTestClock::Freeze() {
    std::lock_guard<std::mutex> lk(g_clockGuard);
    if (!g_frozen) {
        g_frozenMono = RawMonoMs();
        g_frozenWall = RawWallMs();
        g_frozen = true;
    }
    UpdateHooked();
}

void CVTestClock::Unfreeze() {
    std::lock_guard<std::mutex> lk(g_clockGuard);
    if (g_frozen) {
        // Keep the clocks continuous: the time spent frozen is taken off.
        g_offsetMs -= RawMonoMs() - g_frozenMono;
        g_frozen = false;
    }
    UpdateHooked();
}

void CVTestClock::Reset() {
    std::lock_guard<std::mutex> lk(g_clockGuard);
    g_offsetMs = 0;
    g_frozen = false;
    UpdateHooked();
}

}  // namespace _tavmo_vi

using namespace _tavmo_vi;

long long V_GetTickCountLL() { return MonoMs(); }

unsigned int V_GetTickCount() { return static_cast<unsigned int>(static_cast<unsigned long long>(MonoMs())); }

unsigned int V_GetTimeSecs() { return static_cast<unsigned int>(WallMs() / 1000); }

unsigned int V_GetTimeSecsCoarse() {
    // The fine clock normally lies at most a tick after the coarse one:
    // with two ticks left in the coarse second, both show the same second.
    static const long kMarginNs = [] {
        struct timespec res;
        if (clock_getres(CLOCK_REALTIME_COARSE, &res) != 0 || res.tv_sec != 0 || res.tv_nsec > 100000000) return -1L;
        return 2 * res.tv_nsec;
    }();
    if (kMarginNs >= 0 && !g_hooked.load(std::memory_order_acquire)) {
        struct timespec ts;
        if (clock_gettime(CLOCK_REALTIME_COARSE, &ts) == 0 && ts.tv_sec >= 0 && ts.tv_nsec < 1000000000L - kMarginNs)
            return static_cast<unsigned int>(ts.tv_sec);
    }
    return V_GetTimeSecs();
}

void V_GetTimeMilliSecs(unsigned int& secs, unsigned int& ms) {
    long long now = WallMs();
    secs = static_cast<unsigned int>(now / 1000);
    ms = static_cast<unsigned int>(now % 1000);
}

long long V_GetTimeMilliSecsLL() { return WallMs(); }

time_t V_time(time_t* out) {
    time_t t = static_cast<time_t>(WallMs() / 1000);
    if (out) *out = t;
    return t;
}

void VTime_GetCurrentTime(tagVTime* out) {
    if (!out) return;
    long long now = WallMs();
    time_t secs = static_cast<time_t>(now / 1000);
    struct tm t;
    localtime_r(&secs, &t);
    FromTm(t, static_cast<unsigned>(now % 1000), out);
}

void VTime_FromSeconds(unsigned int secs, tagVTime* out) {
    if (!out) return;
    time_t s = static_cast<time_t>(secs);
    struct tm t;
    localtime_r(&s, &t);
    FromTm(t, 0, out);
}

unsigned int V_NextPowerOfTwo(unsigned int v) {
    if (v <= 1) return 1;
    if (v > 0x80000000u) return 0;
    --v;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return v + 1;
}

bool V_IsPowerOfTwo(unsigned int v) { return v != 0 && (v & (v - 1)) == 0; }
