// The map scheduler shared by every map view: the run-loop thread
// "Map-runloop" on which views post their work, a pool of two workers, and a
// watchdog that reports a run loop that stopped taking work.
// Threads: any thread, except CheckAlive: the GL thread of the first controller.
#pragma once

#include <atomic>

#include "vi/vos/VLock.h"
#include "vi/vos/VRunLoop.h"
#include "vi/vos/VRunLoopQueue.h"
#include "vi/vos/VTaskQueue.h"
#include "vi/vos/VThread.h"

class CVMapSchedule {
public:
    typedef void (*AnrCallback)(void*);

    // The one scheduler of the process, created on first use.
    static CVMapSchedule* GetInstance();
    static void Release();
    // Stops the run loop and the workers and waits for them; the scheduler
    // stays (work posted afterwards never runs). For the exit step.
    static void StopInstance();

    // True on the run-loop thread.
    bool IsRunLoopThread() const;
    // Watchdog step, once a frame on the GL thread of the first controller.
    void CheckAlive();

    // Null until the run-loop thread has started.
    CVRunLoopQueue* RunLoopQueue() const { return runLoopQueue.load(std::memory_order_acquire); }
    CVTaskQueue* WorkerQueue() const { return workerQueue; }

    // Host callbacks must be registered before the watchdog calls them; an
    // unregistered handle given with SetAnrCallback is ignored.
    static void RegisterAnrCallback(AnrCallback cb);
    static void UnregisterAnrCallback(AnrCallback cb);
    // false (and nothing set) when cb is neither null nor registered.
    bool SetAnrCallback(AnrCallback cb);

private:
    CVMapSchedule();
    ~CVMapSchedule();
    static void CreatInstance();
    static unsigned int RunloopProc(void* arg);
    void RunloopStart();
    void Stop();

    std::atomic<CVRunLoop*> runLoop{nullptr};
    std::atomic<CVRunLoopQueue*> runLoopQueue{nullptr};
    CVTaskQueue* workerQueue = nullptr;
    CVThread thread;
    std::atomic<long long> lastProbeTick{0};
    std::atomic<long long> probeTick{0};
    std::atomic<bool> anrReported{false};
    std::atomic<AnrCallback> anrCallback{nullptr};
    std::atomic<bool> stopped{false};

    static CVMapSchedule* m_pInstance;
};
