// Task queues: the engine's worker pools.
//
// CVTask is one unit of work, handed around as std::shared_ptr<CVTask>.
// CVTaskGroup counts the unfinished tasks of one owner and sets its event
// when the count drops to zero. CVTaskQueue is a pool of worker threads
// (all named "com.tavmo.taskqueue") taking tasks, and bare closures pushed
// with PushClosure, from one FIFO; CVSerialQueue is a queue with exactly one
// worker.
//
// Threads: Init once, by the owner, before any other call. PushTask, PushClosure,
// CancelGroup, CancelAll(false), IsBusy and Exit from any thread. WaitAllTaskFinish and
// CancelAll(true) never from a worker of the same queue: it would wait for
// itself (debug builds abort). A CVTaskGroup: any thread.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "vi/vos/VEvent.h"

namespace _tavmo_vi {

struct CVTaskGroup;

class CVTask {
public:
    // Values of m_nState.
    enum {
        STATE_CREATED = 0,
        STATE_RUNNING = 2,
        STATE_FINISHED = 3,   // Main returned with the cancel flag clear
        STATE_CANCELLED = 4,  // skipped without running, or cancelled by the time Main returned
    };

    explicit CVTask(const std::string& name = std::string());
    virtual ~CVTask();
    CVTask(const CVTask&) = delete;
    CVTask& operator=(const CVTask&) = delete;

    virtual void Main() = 0;

    int GetState() const { return m_nState.load(std::memory_order_acquire); }
    bool IsCancelled() const { return m_bCancel.load(std::memory_order_acquire); }
    // A long Main may poll IsCancelled and stop early.
    void SetCancel() { m_bCancel.store(true, std::memory_order_release); }
    CVTaskGroup* GetGroup() const { return m_pGroup; }
    const std::string& GetName() const { return m_strName; }

    std::atomic<int> m_nState;
    std::atomic<bool> m_bCancel;
    // Written by the queue that takes the task; null when not counted in a group.
    CVTaskGroup* m_pGroup;
    std::string m_strName;
};

// Counter of one owner's unfinished tasks. The owner creates it with count 0
// and closed false, creates the event with CreateEvent(1) (auto-reset) and
// resets it; the queues only point to it.
struct CVTaskGroup {
    std::atomic<int> m_nCount{0};
    // Set by the owner when it is going away: the run-loop closure queue then
    // refuses new closures of the group. Task queues ignore it.
    std::atomic<bool> m_bClosed{false};
    // Set each time the count drops to zero.
    CVEvent m_event;

    // Threads inside CountOut. An owner may free the group as soon as it sees
    // the count at zero, while the thread that brought it there is still
    // setting the event: the destructor waits for such threads to leave.
    std::atomic<int> m_nLeaving{0};

    CVTaskGroup() = default;
    CVTaskGroup(const CVTaskGroup&) = delete;
    CVTaskGroup& operator=(const CVTaskGroup&) = delete;
    ~CVTaskGroup() {
        while (m_nLeaving.load(std::memory_order_acquire) != 0) std::this_thread::yield();
    }

    void CountIn() { m_nCount.fetch_add(1, std::memory_order_acq_rel); }
    // Drops one task; the thread that brings the count to zero sets the event.
    // Nothing of the group is touched after m_nLeaving drops.
    void CountOut() {
        m_nLeaving.fetch_add(1, std::memory_order_acq_rel);
        if (m_nCount.fetch_sub(1, std::memory_order_acq_rel) == 1) m_event.SetEvent();
        m_nLeaving.fetch_sub(1, std::memory_order_release);
    }
    // Returns once every task of the group has ended or been dropped. The
    // event may be left set by an earlier drop to zero, so the count decides.
    void WaitIdle() {
        while (m_nCount.load(std::memory_order_acquire) != 0) m_event.Wait(50);
    }
};

// A task that runs one closure. Main on an empty closure raises
// std::bad_function_call (the queues catch and log it).
class CVTaskFn : public CVTask {
public:
    CVTaskFn(const std::string& name, const std::function<void()>& fn) : CVTask(name), m_fn(fn) {}
    CVTaskFn(const std::string& name, std::function<void()>&& fn) : CVTask(name), m_fn(std::move(fn)) {}
    ~CVTaskFn() override;
    void Main() override;

    std::function<void()> m_fn;
};

// Runs one task taken from a queue: skipped (state 4) when its cancel flag or
// skip is set; otherwise state 2, Main, then 3 (or 4 when cancelled meanwhile).
// An exception escaping Main is caught and logged (state 4). Then counts the
// task out of its group. Shared by the task and run-loop queues.
void VRunQueuedTask(CVTask& task, bool skip);

class CVTaskQueueImpl;

class CVTaskQueue {
public:
    CVTaskQueue();
    virtual ~CVTaskQueue();
    CVTaskQueue(const CVTaskQueue&) = delete;
    CVTaskQueue& operator=(const CVTaskQueue&) = delete;

    // Starts workers workers (0 starts none); with attachToJava every worker
    // is attached to the Java VM for its whole life. A second Init is ignored.
    void Init(int workers, bool attachToJava);
    // Counts the task in group (may be null) and appends it. A push that
    // follows CancelAll first waits until the skipped tasks have drained.
    void PushTask(const std::shared_ptr<CVTask>& task, CVTaskGroup* group);
    // The same, taking over the caller's reference.
    void PushTask(std::shared_ptr<CVTask>&& task, CVTaskGroup* group);
    // Queues a closure like a CVTaskFn pushed with PushTask, without a task
    // object to watch: the cheap way when nobody polls its state. Group
    // cancels, CancelAll and Exit treat it as they treat tasks; an exception
    // it raises is caught and logged.
    void PushClosure(std::function<void()> fn, CVTaskGroup* group);
    // Takes every queued task of group (null: the tasks pushed without a
    // group) out of the queue, cancel flag set; running tasks are left alone.
    void CancelGroup(CVTaskGroup* group);
    // Makes the workers skip every queued task (state 4); with wait, blocks
    // until the queue is empty and no worker is busy.
    void CancelAll(bool wait);
    // Blocks until the queue is empty and no worker is busy.
    void WaitAllTaskFinish();
    // Any worker busy or any task queued.
    bool IsBusy() const;
    // Stops and joins the workers (a running task finishes first). Tasks
    // still queued never run: they end in state 4 and are counted out of
    // their groups. Called from one of the queue's own workers it stops the
    // other workers and lets the calling one end after its current task.
    void Exit();

private:
    CVTaskQueueImpl* m_pImpl;
};

class CVSerialQueue : public CVTaskQueue {
public:
    explicit CVSerialQueue(bool attachToJava);
    ~CVSerialQueue() override;
};

}  // namespace _tavmo_vi

using _tavmo_vi::CVSerialQueue;
using _tavmo_vi::CVTask;
using _tavmo_vi::CVTaskFn;
using _tavmo_vi::CVTaskGroup;
using _tavmo_vi::CVTaskQueue;
