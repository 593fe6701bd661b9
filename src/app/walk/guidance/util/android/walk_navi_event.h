// CNEvent: an auto-reset event with a timed wait, for one waiting thread.
// A SetEvent that comes while nobody waits is kept: the next Wait returns 1
// at once; several SetEvent calls before one Wait count as one.
//
// Waits measure time on CLOCK_MONOTONIC (a wall-clock change neither
// shortens nor stretches them); ms are milliseconds.
//
// Threads: SetEvent from any thread; Wait from the one thread that owns the
// event. The owner stops its waiting thread before destroying the event.
#pragma once

#include <ctime>

namespace walk_navi {

class CNEvent {
public:
    // Wait results.
    enum { kSignalled = 1, kFailed = 2, kTimedOut = 3 };

    CNEvent();
    virtual ~CNEvent();
    CNEvent(const CNEvent&) = delete;
    CNEvent& operator=(const CNEvent&) = delete;

    // 1 with the event signalled; 0 when the event is closed or has no record.
    int SetEvent();
    // ms <= 0 waits without limit. 1 signalled, 3 time ran out, 2 failure (no
    // record, closed, or the wait failed). A successful wait resets the event.
    int Wait(int ms);
    // Clears a signal no waiter has taken yet.
    void ResetEvent();
    // Closes the event: later SetEvent answer 0, Wait 2; waiters are woken.
    // The destructor closes first.
    void Close();
    // 1 when the event got its record (construction can fail for want of memory).
    int IsValid() const { return m_record ? 1 : 0; }

    // The absolute deadline ms after now: seconds and nanoseconds carried so
    // that tv_nsec stays below 1,000,000,000.
    static timespec Deadline(const timespec& now, int ms);

private:
    struct Record;
    Record* m_record = nullptr;
};

}  // namespace walk_navi
