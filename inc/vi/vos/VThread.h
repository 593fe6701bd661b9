// CVThread and the per-thread slots (__tls).
//
// Threads: any thread; SetName, Sleep, TerminateSelf and the slots act on the calling thread.
#pragma once

#include <memory>

namespace _tavmo_vi {

class CVThread {
public:
    typedef unsigned int (*ThreadProc)(void* arg);

    CVThread();
    // Never joins: a finished thread is joined, a running one is left to end
    // on its own (the object may be destroyed on its own thread).
    virtual ~CVThread();
    CVThread(const CVThread&) = delete;
    CVThread& operator=(const CVThread&) = delete;

    // Starts proc(arg) on a new thread. createStatus 0 runs it at once; any
    // other value holds it until Resume. name (optional) names the new thread.
    // 1 on success; 0 when this object already runs a thread or the start fails.
    int CreateThread(ThreadProc proc, void* arg, int createStatus = 0, const char* name = nullptr);
    // Runs at once; name may be null.
    int CreateThread(ThreadProc proc, void* arg, const char* name) { return CreateThread(proc, arg, 0, name); }
    // Lets a thread created held (createStatus non-zero) start.
    int Resume();
    // The running thread (comparable with GetCurrentThread); null when no
    // thread was started or it has ended.
    void* GetHandle() const;
    // Waits for the thread to end; no-op on the thread itself. 1 when no thread
    // runs afterwards.
    int Join();
    // On the thread itself: marks it finished and detaches it, then returns
    // (the caller returns from its entry right after). From another thread:
    // asks it to stop, waits up to 1 s for it, then detaches it; never kills.
    int TerminateThread(int exitCode);
    // TerminateThread on the calling thread's CVThread, if it has one.
    static void TerminateSelf();
    // Set by TerminateThread from another thread; workers may poll it.
    bool IsStopRequested() const;
    // Return value of the entry (or the TerminateThread code).
    unsigned int GetExitCode() const;

    // Names the calling thread; Linux keeps the first 15 bytes.
    static void SetName(const char* name);
    static void* GetCurrentThread();
    static bool ThreadIsEqual(void* a, void* b);
    static void Sleep(unsigned int ms);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// Per-thread slots keyed by an address. The destructor given with a value runs
// at thread exit for a non-null value (not when the value is replaced).
class __tls {
public:
    static void* get(const void* key);
    // A null value empties the slot.
    static void set(const void* key, void* value, void (*dtor)(void*));
};

}  // namespace _tavmo_vi

using _tavmo_vi::__tls;
using _tavmo_vi::CVThread;
