// The run-loop closure queue: a run-loop handler that lets any thread post
// named closures to one run-loop thread, at once (Async, Defer) or after a
// delay in milliseconds (After), optionally counted in a task group so that
// the owner can cancel them all and wait until none runs any more.
//
// Owner protocol on shutdown of a group: set m_bClosed (Async and After then
// refuse the group), CancelGroup, reset the group's event, and wait on it
// when the group's count is not zero. Never wait on a group from the loop
// thread while a closure of that group is still to run there.
//
// Threads: Async, Defer, After and CancelGroup from any thread; closures run on the loop thread only.
#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vi/vos/VLock.h"
#include "vi/vos/VRunLoop.h"
#include "vi/vos/VTaskQueue.h"

namespace _tavmo_vi {

// A closure due at an absolute V_GetTickCountLL time.
class CVPendingTask : public CVTaskFn {
public:
    CVPendingTask(const std::string& name, const std::function<void()>& fn, long long due)
        : CVTaskFn(name, fn), m_llDue(due) {}
    ~CVPendingTask() override;

    long long m_llDue;
};

// Heap order: a is "less" when it is due later, so the earliest is on top.
struct PendingTaskLess {
    bool operator()(const std::shared_ptr<CVPendingTask>& a, const std::shared_ptr<CVPendingTask>& b) const {
        return a->m_llDue > b->m_llDue;
    }
};

class CVRunLoopQueue : public CVRunLoopHandler {
public:
    // Holds one reference to loop.
    explicit CVRunLoopQueue(CVRunLoop* loop);
    // Clear, then releases the loop.
    ~CVRunLoopQueue() override;
    CVRunLoopQueue(const CVRunLoopQueue&) = delete;
    CVRunLoopQueue& operator=(const CVRunLoopQueue&) = delete;

    // Posts a closure to run as soon as possible; refused (dropped, never
    // counted) when group is closed.
    void Async(CVTaskGroup* group, std::function<void()> const&& closure, std::string const& name = std::string());
    void Async(std::function<void()> const&& closure, std::string const& name = std::string());
    // As Async, but posts whatever the group's closed flag says.
    void Defer(CVTaskGroup* group, std::function<void()> const&& closure, std::string const& name = std::string());
    void Defer(std::function<void()> const&& closure, std::string const& name = std::string());
    // Posts a closure due delay milliseconds from now (0 or less: at once);
    // refused when group is closed.
    void After(CVTaskGroup* group, std::function<void()> const&& closure, long long delay,
               std::string const& name = std::string());
    void After(std::function<void()> const&& closure, long long delay, std::string const& name = std::string());

    // Removes every waiting closure of group (null: those posted without a
    // group) from all containers, cancel flag set and counted out. Closures
    // the loop is already running are left to finish. Never blocks.
    void CancelGroup(CVTaskGroup* group);
    // Removes every waiting closure, counted out of its group.
    void Clear();

    // Loop thread only.
    bool OnLoopHandle() override;
    bool OnLoopDelayHandle(long long& next) override;
    bool OnLoopIdleHandle() override;

private:
    typedef std::deque<std::shared_ptr<CVTask>> TaskFifo;
    typedef std::vector<std::shared_ptr<CVPendingTask>> TaskHeap;

    void PostReady(CVTaskGroup* group, std::function<void()> const& closure, std::string const& name, bool checkClosed);
    void PostDelayed(CVTaskGroup* group, std::function<void()> const& closure, long long delay, std::string const& name);
    static void RunClosure(CVTask& task);
    static void CountOut(CVTask& task);

    CVRunLoop* m_pLoop;
    // No operation holds two of these at once; CancelGroup and Clear take
    // them one after another in this order.
    CVMutex m_readyLock;
    CVMutex m_idleLock;
    CVMutex m_delayedLock;
    TaskFifo m_ready;
    TaskFifo m_idle;
    TaskHeap m_delayed;
    // Container sizes for the lock-free emptiness tests of the handler.
    std::atomic<size_t> m_nReady{0};
    std::atomic<size_t> m_nIdle{0};
    std::atomic<size_t> m_nDelayed{0};
};

}  // namespace _tavmo_vi

using _tavmo_vi::CVPendingTask;
using _tavmo_vi::CVRunLoopQueue;
using _tavmo_vi::PendingTaskLess;
