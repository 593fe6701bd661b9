#include "vi/vos/VTaskQueue.h"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "vi/vos/VLog.h"
#include "vi/vos/VRefCount.h"
#include "vi/vos/VThread.h"
#include "vi/vos/VThreadAttach.h"

namespace _tavmo_vi {

// ------------------------------------------------------------------ tasks

CVTask::CVTask(const std::string& name) : m_nState(STATE_CREATED), m_bCancel(false), m_pGroup(nullptr), m_strName(name) {}

CVTask::~CVTask() { m_pGroup = nullptr; }

CVTaskFn::~CVTaskFn() {}

// The closure goes before the task is counted out of its group: what it
// captured is released by the time the group's owner stops waiting.
void CVTaskFn::Main() {
    std::function<void()> fn = std::move(m_fn);
    m_fn = nullptr;
    fn();
}

void VRunQueuedTask(CVTask& task, bool skip) {
    if (skip || task.IsCancelled()) {
        task.m_nState.store(CVTask::STATE_CANCELLED, std::memory_order_release);
        if (auto* fn = dynamic_cast<CVTaskFn*>(&task)) fn->m_fn = nullptr;
    } else {
        task.m_nState.store(CVTask::STATE_RUNNING, std::memory_order_release);
        bool failed = false;
        try {
            task.Main();
        } catch (const std::exception& e) {
            failed = true;
            CVLog::Log(kLogError, "CVTask \"%s\": Main raised %s", task.m_strName.c_str(), e.what());
        } catch (...) {
            failed = true;
            CVLog::Log(kLogError, "CVTask \"%s\": Main raised an exception", task.m_strName.c_str());
        }
        task.m_nState.store(failed || task.IsCancelled() ? CVTask::STATE_CANCELLED : CVTask::STATE_FINISHED,
                            std::memory_order_release);
    }
    if (CVTaskGroup* group = task.m_pGroup) group->CountOut();
}

// ------------------------------------------------------------- the queue

namespace {

// One FIFO entry: a task object, or a bare closure with its group.
struct QueuedWork {
    std::shared_ptr<CVTask> task;
    std::function<void()> fn;      // when task is null
    CVTaskGroup* group = nullptr;  // the closure's; a task keeps its own

    CVTaskGroup* Group() const { return task ? task->m_pGroup : group; }
};

// The FIFO: a ring that doubles when full and keeps its slots, so that a
// queue in steady use allocates nothing per task.
class WorkFifo {
public:
    bool empty() const { return m_size == 0; }
    size_t size() const { return m_size; }
    QueuedWork& front() { return m_slots[m_head]; }
    void pop_front() {
        QueuedWork& slot = m_slots[m_head];
        slot.task.reset();
        slot.fn = nullptr;
        m_head = (m_head + 1) & (m_slots.size() - 1);
        --m_size;
    }
    void push_back(QueuedWork&& work) {
        if (m_size == m_slots.size()) Grow();
        m_slots[(m_head + m_size) & (m_slots.size() - 1)] = std::move(work);
        ++m_size;
    }
    // f(QueuedWork&) for every entry, front to back.
    template <class F>
    void ForEach(F f) {
        for (size_t i = 0; i < m_size; ++i) f(m_slots[(m_head + i) & (m_slots.size() - 1)]);
    }
    void clear() {
        ForEach([](QueuedWork& w) {
            w.task.reset();
            w.fn = nullptr;
        });
        m_head = 0;
        m_size = 0;
    }
    void swap(WorkFifo& other) {
        m_slots.swap(other.m_slots);
        std::swap(m_head, other.m_head);
        std::swap(m_size, other.m_size);
    }

private:
    void Grow() {
        std::vector<QueuedWork> slots(m_slots.empty() ? 16 : m_slots.size() * 2);
        for (size_t i = 0; i < m_size; ++i) slots[i] = std::move(m_slots[(m_head + i) & (m_slots.size() - 1)]);
        m_slots.swap(slots);
        m_head = 0;
    }

    std::vector<QueuedWork> m_slots;  // size 0 or a power of two
    size_t m_head = 0;
    size_t m_size = 0;
};

// Runs (or with skip, skips) one entry and counts it out of its group.
void RunWork(QueuedWork& work, bool skip) {
    if (work.task) {
        VRunQueuedTask(*work.task, skip);
        return;
    }
    if (!skip) {
        try {
            work.fn();
        } catch (const std::exception& e) {
            CVLog::Log(kLogError, "CVTaskQueue closure: raised %s", e.what());
        } catch (...) {
            CVLog::Log(kLogError, "CVTaskQueue closure: raised an exception");
        }
    }
    work.fn = nullptr;  // its captures go before the group's owner stops waiting
    if (work.group) work.group->CountOut();
}

// Every entry of fifo: skipped (state 4 for tasks), counted out of its group.
void SkipAll(WorkFifo& fifo) {
    fifo.ForEach([](QueuedWork& w) { RunWork(w, true); });
    fifo.clear();
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Takes lock's mutex, spinning briefly first: the sections under it are a
// few instructions long, and sleeping on it costs two system calls.
void LockBriefly(std::unique_lock<std::mutex>& lock) {
    for (int i = 0; i < 64; ++i) {
        if (lock.try_lock()) return;
        CpuRelax();
    }
    lock.lock();
}

}  // namespace

class CVTaskQueueImpl : public CVRefCount<CVTaskQueueImpl> {
public:
    CVTaskQueueImpl(bool attach) : m_bAttach(attach) {}
    ~CVTaskQueueImpl() override;

    static unsigned int WorkerProc(void* arg);
    void WorkerLoop();
    // Spins a few microseconds; true when work or the exit showed up.
    bool AwaitBriefly() const;
    // Waits (holding lock) until the FIFO is empty and no worker is busy.
    void WaitIdle(std::unique_lock<std::mutex>& lock);
    // Appends work (already counted in its group); runs it skipped when the
    // queue has stopped.
    void Push(QueuedWork&& work);
    // Stops and joins the workers, then skips what is still queued.
    void Stop();
    bool IsOwnWorker() const;
    // Under m_mutex: a worker sleeps and none is awake to find queued work
    // (a watcher, or one signalled and on its way).
    bool NeedsWake() const {
        return m_nWaiting > 0 && !m_bWakePending && m_nSpinning.load(std::memory_order_relaxed) == 0;
    }

    const bool m_bAttach;
    std::atomic<bool> m_bExit{false};
    std::atomic<bool> m_bCancelAll{false};
    WorkFifo m_tasks;
    // Size of m_tasks, for readers without the lock.
    std::atomic<size_t> m_nQueued{0};
    // Workers that are not waiting for work.
    std::atomic<int> m_nBusy{0};
    std::vector<std::unique_ptr<CVThread>> m_threads;
    // Workers blocked on m_workAvailable (guarded by m_mutex): a push
    // signals only when one waits and no worker is awake to find the work
    // (NeedsWake).
    int m_nWaiting = 0;
    // A signalled worker has not come back from its wait yet (guarded by
    // m_mutex). Pushes meanwhile signal no one: the woken worker signals the
    // next one when it finds more work queued. Woken one after the other,
    // the workers spread over the CPUs: woken together by a producer that is
    // still running, they often land on one CPU and the second one waits
    // there for a time slice while another CPU idles.
    bool m_bWakePending = false;
    // 1 while an idle worker spins watching m_nQueued; set under m_mutex,
    // cleared by that worker before it takes m_mutex again.
    std::atomic<int> m_nSpinning{0};
    std::mutex m_mutex;
    std::condition_variable m_workAvailable;
    std::condition_variable m_idle;
};

namespace {

// The queue whose worker the calling thread is, if any.
thread_local const CVTaskQueueImpl* t_workerOf = nullptr;

// A caller that would wait for itself: fatal in debug builds; in release it
// is logged and the wait is skipped.
void SelfWait(const char* op) {
    VCallerBug("CVTaskQueue::%s called from a worker of the same queue: it would wait for itself", op);
}

}  // namespace

CVTaskQueueImpl::~CVTaskQueueImpl() {
    if (!m_threads.empty()) Stop();
    WorkFifo rest;
    rest.swap(m_tasks);
    SkipAll(rest);
}

bool CVTaskQueueImpl::IsOwnWorker() const { return t_workerOf == this; }

unsigned int CVTaskQueueImpl::WorkerProc(void* arg) {
    CVTaskQueueImpl* impl = static_cast<CVTaskQueueImpl*>(arg);
    CVThread::SetName("com.tavmo.taskqueue");
    t_workerOf = impl;
    {
        // Attached for the worker's whole life when asked.
        CVThreadAttach java(impl->m_bAttach);
        impl->WorkerLoop();
        std::lock_guard<std::mutex> lock(impl->m_mutex);
        impl->m_nBusy.fetch_sub(1, std::memory_order_acq_rel);
        impl->m_idle.notify_all();
    }
    t_workerOf = nullptr;
    // Init took this reference on the worker's behalf.
    impl->Release();
    return 0;
}

void CVTaskQueueImpl::WorkerLoop() {
    // Busy was counted for this worker by Init.
    std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
    for (;;) {
        if (m_bExit.load(std::memory_order_acquire)) return;
        LockBriefly(lock);
        if (m_bExit.load(std::memory_order_acquire)) return;
        while (m_tasks.empty()) {
            // Idle waiters want the FIFO empty and no worker busy: only the
            // last worker to stop has news for them.
            if (m_nBusy.fetch_sub(1, std::memory_order_acq_rel) == 1) m_idle.notify_all();
            // A producer in the middle of a burst usually pushes again within
            // microseconds: one idle worker watches for that before paying
            // for a sleep and a wake-up. Pushes seen by the watcher need no
            // signal; it looks at the FIFO again under the lock when it stops.
            if (m_nSpinning.load(std::memory_order_relaxed) == 0) {
                m_nSpinning.store(1, std::memory_order_relaxed);
                lock.unlock();
                AwaitBriefly();
                m_nSpinning.store(0, std::memory_order_release);
                LockBriefly(lock);
            }
            while (m_tasks.empty() && !m_bExit.load(std::memory_order_acquire)) {
                ++m_nWaiting;
                m_workAvailable.wait(lock);
                --m_nWaiting;
                m_bWakePending = false;
            }
            m_nBusy.fetch_add(1, std::memory_order_acq_rel);
            if (m_bExit.load(std::memory_order_acquire)) return;
        }
        QueuedWork work = std::move(m_tasks.front());
        m_tasks.pop_front();
        m_nQueued.store(m_tasks.size(), std::memory_order_release);
        // More work queued while others sleep: wake the next worker.
        const bool share = !m_tasks.empty() && NeedsWake();
        if (share) m_bWakePending = true;
        lock.unlock();
        if (share) m_workAvailable.notify_one();
        RunWork(work, m_bCancelAll.load(std::memory_order_acquire));
        // Leaving the scope may destroy the task or the closure here.
    }
}

bool CVTaskQueueImpl::AwaitBriefly() const {
    const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
    for (unsigned i = 1;; ++i) {
        if (m_nQueued.load(std::memory_order_acquire) != 0 || m_bExit.load(std::memory_order_acquire)) return true;
        CpuRelax();
        if ((i & 63) == 0) {
            if (std::chrono::steady_clock::now() >= until) return false;
            // A producer sharing this CPU gets its turn.
            std::this_thread::yield();
        }
    }
}

void CVTaskQueueImpl::WaitIdle(std::unique_lock<std::mutex>& lock) {
    m_idle.wait(lock, [this] {
        return m_tasks.empty() && m_nBusy.load(std::memory_order_acquire) == 0;
    });
}

void CVTaskQueueImpl::Push(QueuedWork&& work) {
    if (m_bCancelAll.load(std::memory_order_acquire) && !m_bExit.load(std::memory_order_acquire)) {
        if (IsOwnWorker()) {
            // Leaves the cancel in force; the task is queued and skipped.
            SelfWait("PushTask");
        } else {
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                if (!m_threads.empty()) WaitIdle(lock);
            }
            m_bCancelAll.store(false, std::memory_order_release);
        }
    }
    {
        std::unique_lock<std::mutex> lock(m_mutex, std::defer_lock);
        LockBriefly(lock);
        if (!m_bExit.load(std::memory_order_acquire)) {
            m_tasks.push_back(std::move(work));
            m_nQueued.store(m_tasks.size(), std::memory_order_release);
            const bool wake = NeedsWake();
            if (wake) m_bWakePending = true;
            lock.unlock();
            if (wake) m_workAvailable.notify_one();
            return;
        }
    }
    // The queue has stopped: the work will never run.
    RunWork(work, true);
}

void CVTaskQueueImpl::Stop() {
    std::vector<std::unique_ptr<CVThread>> threads;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bExit.store(true, std::memory_order_release);
        m_workAvailable.notify_all();
        threads.swap(m_threads);
    }
    // Each worker finishes its current task first. The calling thread, when
    // it is one of the workers, is not joined: it ends on its own after its
    // task (destroying its thread object detaches it).
    for (auto& t : threads) t->Join();
    threads.clear();
    WorkFifo rest;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        rest.swap(m_tasks);
        m_nQueued.store(0, std::memory_order_release);
        m_idle.notify_all();
    }
    SkipAll(rest);
}

CVTaskQueue::CVTaskQueue() : m_pImpl(nullptr) {}

CVTaskQueue::~CVTaskQueue() {
    if (!m_pImpl) return;
    Exit();
    m_pImpl->Release();
    m_pImpl = nullptr;
}

void CVTaskQueue::Init(int workers, bool attachToJava) {
    if (m_pImpl) {
        CVLog::Log(kLogWarn, "CVTaskQueue::Init called twice; ignored");
        return;
    }
    CVTaskQueueImpl* impl = new (std::nothrow) CVTaskQueueImpl(attachToJava);
    if (!impl) {
        CVLog::Log(kLogError, "CVTaskQueue::Init: out of memory");
        return;
    }
    impl->AddRef();
    if (workers < 0) workers = 0;
    impl->m_threads.reserve(static_cast<size_t>(workers));
    for (int i = 0; i < workers; ++i) {
        std::unique_ptr<CVThread> thread(new (std::nothrow) CVThread());
        if (!thread) break;
        // A worker counts as busy from its start until its first wait, and
        // holds a reference for its lifetime.
        impl->m_nBusy.fetch_add(1, std::memory_order_acq_rel);
        impl->AddRef();
        if (!thread->CreateThread(&CVTaskQueueImpl::WorkerProc, impl, 0)) {
            impl->m_nBusy.fetch_sub(1, std::memory_order_acq_rel);
            impl->Release();
            CVLog::Log(kLogError, "CVTaskQueue::Init: worker %d of %d did not start", i + 1, workers);
            break;
        }
        impl->m_threads.push_back(std::move(thread));
    }
    m_pImpl = impl;
}

void CVTaskQueue::PushTask(const std::shared_ptr<CVTask>& task, CVTaskGroup* group) {
    PushTask(std::shared_ptr<CVTask>(task), group);
}

void CVTaskQueue::PushTask(std::shared_ptr<CVTask>&& task, CVTaskGroup* group) {
    if (!m_pImpl || !task) return;
    task->m_pGroup = group;
    if (group) group->CountIn();
    QueuedWork work;
    work.task = std::move(task);
    m_pImpl->Push(std::move(work));
}

void CVTaskQueue::PushClosure(std::function<void()> fn, CVTaskGroup* group) {
    if (!m_pImpl) return;
    if (group) group->CountIn();
    QueuedWork work;
    work.fn = std::move(fn);
    work.group = group;
    m_pImpl->Push(std::move(work));
}

void CVTaskQueue::CancelGroup(CVTaskGroup* group) {
    if (!m_pImpl) return;
    WorkFifo removed;
    {
        std::lock_guard<std::mutex> lock(m_pImpl->m_mutex);
        WorkFifo kept;
        m_pImpl->m_tasks.ForEach([&](QueuedWork& w) {
            if (w.Group() == group) {
                if (w.task) w.task->SetCancel();
                if (group) group->CountOut();
                removed.push_back(std::move(w));
            } else {
                kept.push_back(std::move(w));
            }
        });
        m_pImpl->m_tasks.swap(kept);
        m_pImpl->m_nQueued.store(m_pImpl->m_tasks.size(), std::memory_order_release);
        // A drain waiter may now find the queue empty.
        m_pImpl->m_idle.notify_all();
    }
    // The removed work is released without the lock: its destructors may
    // use the queue.
}

void CVTaskQueue::CancelAll(bool wait) {
    if (!m_pImpl) return;
    CVTaskQueueImpl* impl = m_pImpl;
    impl->m_bCancelAll.store(true, std::memory_order_release);
    WorkFifo rest;
    {
        std::unique_lock<std::mutex> lock(impl->m_mutex);
        if (impl->m_threads.empty()) {
            // No worker will ever drain the queue: skip its tasks here.
            rest.swap(impl->m_tasks);
            impl->m_nQueued.store(0, std::memory_order_release);
        } else if (wait) {
            if (impl->IsOwnWorker()) {
                lock.unlock();
                SelfWait("CancelAll");
                return;
            }
            impl->WaitIdle(lock);
        }
    }
    SkipAll(rest);
}

void CVTaskQueue::WaitAllTaskFinish() {
    if (!m_pImpl) return;
    if (m_pImpl->IsOwnWorker()) {
        SelfWait("WaitAllTaskFinish");
        return;
    }
    std::unique_lock<std::mutex> lock(m_pImpl->m_mutex);
    // Without workers nothing would ever finish.
    if (m_pImpl->m_threads.empty()) return;
    m_pImpl->WaitIdle(lock);
}

bool CVTaskQueue::IsBusy() const {
    if (!m_pImpl) return false;
    return m_pImpl->m_nBusy.load(std::memory_order_acquire) > 0 ||
           m_pImpl->m_nQueued.load(std::memory_order_acquire) > 0;
}

void CVTaskQueue::Exit() {
    if (!m_pImpl) return;
    m_pImpl->Stop();
}

CVSerialQueue::CVSerialQueue(bool attachToJava) { Init(1, attachToJava); }

CVSerialQueue::~CVSerialQueue() {}

}  // namespace _tavmo_vi
