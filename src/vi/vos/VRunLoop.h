// The per-thread run loop over the NDK looper.
//
// A thread takes its loop with CVRunLoop::Current(), hands it one handler and
// calls Run, which dispatches until Quit. WakeUp (any thread) makes the loop
// run one handler pass soon; several wake-ups before the pass coalesce. After
// each pass the handler says whether more work is ready and when the next
// delayed work is due; the loop sleeps until woken or until then.
//
// Threads: Current, the constructor and Run on the loop thread only; Quit, WakeUp, AddRef and Release from any thread.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <new>

namespace _tavmo_vi {

class CVRunLoopHandler {
public:
    virtual ~CVRunLoopHandler() {}
    // Runs the work that is ready now; true: more is ready at once.
    virtual bool OnLoopHandle() = 0;
    // Runs the delayed work that is due; stores in next the due time
    // (V_GetTickCountLL milliseconds) of the earliest delayed work still
    // waiting, or leaves it 0; true: more is ready at once.
    virtual bool OnLoopDelayHandle(long long& next) = 0;
    // Idle work; the run loop never calls it.
    virtual bool OnLoopIdleHandle() = 0;
};

struct CVRunLoopImpl;

class CVRunLoop {
public:
    // The calling thread's loop, created on the first call (the thread holds
    // one reference, released when the thread ends).
    static CVRunLoop* Current();

    // Must run on the thread that will own the loop: it takes its looper.
    CVRunLoop();
    virtual ~CVRunLoop();
    CVRunLoop(const CVRunLoop&) = delete;
    CVRunLoop& operator=(const CVRunLoop&) = delete;

    // The new count.
    int AddRef();
    // The count after the decrement; at 0 the loop deletes itself.
    int Release();

    // Runs the loop on the owner thread until Quit. A thread with a Java VM
    // around is attached to it for the duration.
    void Run(CVRunLoopHandler* handler);
    // Makes Run return after the pass in progress; a loop runs once.
    void Quit();
    void WakeUp();
    bool IsWaiting() { return true; }

    // Allocation through CVMem.
    static void* operator new(size_t size);
    static void* operator new(size_t size, const std::nothrow_t&) noexcept;
    static void operator delete(void* p) noexcept;
    static void operator delete(void* p, const std::nothrow_t&) noexcept;

private:
    std::atomic<int> m_nRef;
    CVRunLoopImpl* m_pImpl;
    pthread_t m_owner;
};

}  // namespace _tavmo_vi

using _tavmo_vi::CVRunLoop;
using _tavmo_vi::CVRunLoopHandler;
