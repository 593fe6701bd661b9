// Software timer tables served by a timer thread "Quvex-Timer".
//
// vi_map::CVTimer: up to 50 timers, a pass about every 100 ms. A timer is
// known by a non-zero id that its owner chooses; when it fires the thread
// calls its callback or, without callback, posts bus message 17 (first
// argument the id, second the low 32 bits of the context, data pointer the
// whole context). The thread starts with the first timer and ends when the
// table is empty; it waits on map-side thread event 100 before each pass.
//
// vi_navi::CVTimer: the navigation twin, 20 timers, a pass about every
// second, navigation-side thread event 100, message 17 through the
// navigation relay (PostMessageAsync with the context as data).
//
// Callbacks run on the timer thread without the table lock: a callback may
// kill, re-arm or reset any timer, its own included. Killing, re-arming or
// resetting a timer from another thread while its callback runs waits until
// the callback has returned, and a firing that was due but not yet delivered
// is cancelled, so the owner may free the context once KillTimer returns.
//
// Threads: any thread; callbacks run on the timer thread.
#pragma once

#include <cstdint>

namespace _tavmo_vi {

typedef void (*VTimerCallback)(unsigned int id, void* context);

// How the navigation table posts message 17 for a firing without callback
// (null: it posts nothing). Any thread.
void VSetNaviTimerPost(VTimerCallback post);

namespace vi_map {

class CVTimer {
public:
    enum { kSlots = 50 };

    // One slot; also the record of ResetTimer and GetTimerData.
    struct tagCTimerData {
        unsigned int id;          // 0: free
        VTimerCallback callback;  // null: post message 17
        void* context;
        unsigned int period;     // ms from the last (re)start to the next firing
        unsigned int elapsed;    // ms since the last (re)start
        unsigned int lastTick;   // V_GetTickCount at the last accounting
        unsigned int interval;   // ms between repetitions; 0: fires once
        unsigned int remaining;  // firings left; 0xFFFFFFFF: without end
        int paused;
    };

    // Creates the table lock (a no-op once it exists).
    static void Init();
    // 0 done, -1 id is 0, -2 table full. count 0: repeats without end.
    // An id that is armed already is re-armed in place.
    static int SetTimer(unsigned int id, VTimerCallback callback, void* context, unsigned int delay,
                        unsigned int interval, unsigned int count);
    static bool PauseTimer(unsigned int id);
    static bool WakeupTimer(unsigned int id);
    // Overwrites the timer's fields with the record's, except its id.
    static bool ResetTimer(unsigned int id, tagCTimerData& data);
    static bool GetTimerData(unsigned int id, tagCTimerData& data);
    static tagCTimerData& ClearTimer(tagCTimerData& data);
    static bool KillTimer(unsigned int id);
    static void KillAll();
    static void Release();

    // Timers in use.
    static int Count();
    // Whether the timer thread runs.
    static bool IsRunning();
};

}  // namespace vi_map

namespace vi_navi {

class CVTimer {
public:
    enum { kSlots = 20 };

    struct tagCTimerData {
        unsigned int id;
        VTimerCallback callback;
        void* context;
        unsigned int period;
        unsigned int elapsed;
        unsigned int lastTick;
        unsigned int interval;
        unsigned int remaining;
    };

    static void Init();
    static int SetTimer(unsigned int id, VTimerCallback callback, void* context, unsigned int delay,
                        unsigned int interval, unsigned int count);
    static tagCTimerData& ClearTimer(tagCTimerData& data);
    static bool KillTimer(unsigned int id);
    static void KillAll();
    static void Release();

    static int Count();
    static bool IsRunning();
};

}  // namespace vi_navi

}  // namespace _tavmo_vi

using _tavmo_vi::VSetNaviTimerPost;
using _tavmo_vi::VTimerCallback;
