#include "vi/vos/VTaskQueue.h"

#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <mutex>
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

void CVTaskFn::Main() { m_fn(); }

void VRunQueuedTask(CVTask& task, bool skip) {
    if (skip || task.IsCancelled()) {
        task.m_nState.store(CVTask::STATE_CANCELLED, std::memory_order_release);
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

class CVTaskQueueImpl : public CVRefCount<CVTaskQueueImpl> {
public:
    CVTaskQueueImpl(bool attach) : m_bAttach(attach) {}
    ~CVTaskQueueImpl() override;

    static unsigned int WorkerProc(void* arg);
    void WorkerLoop();
    // Waits (holding lock) until the FIFO is empty and no worker is busy.
    void WaitIdle(std::unique_lock<std::mutex>& lock);
    // Stops and joins the workers, then skips what is still queued.
    void Stop();
    bool IsOwnWorker() const;

    const bool m_bAttach;
    std::atomic<bool> m_bExit{false};
    std::atomic<bool> m_bCancelAll{false};
    std::deque<std::shared_ptr<CVTask>> m_tasks;
    // Size of m_tasks, for readers without the lock.
    std::atomic<size_t> m_nQueued{0};
    // Workers that are not waiting for work.
    std::atomic<int> m_nBusy{0};
    std::vector<std::unique_ptr<CVThread>> m_threads;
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

// Every task of tasks: state 4, counted out of its group.
void SkipAll(std::deque<std::shared_ptr<CVTask>>& tasks) {
    for (auto& t : tasks) {
        if (t) VRunQueuedTask(*t, true);
    }
    tasks.clear();
}

}  // namespace

CVTaskQueueImpl::~CVTaskQueueImpl() {
    if (!m_threads.empty()) Stop();
    std::deque<std::shared_ptr<CVTask>> rest;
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
    for (;;) {
        if (m_bExit.load(std::memory_order_acquire)) return;
        std::shared_ptr<CVTask> task;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            if (m_bExit.load(std::memory_order_acquire)) return;
            while (m_tasks.empty()) {
                m_nBusy.fetch_sub(1, std::memory_order_acq_rel);
                m_idle.notify_all();
                m_workAvailable.wait(lock);
                m_nBusy.fetch_add(1, std::memory_order_acq_rel);
                if (m_bExit.load(std::memory_order_acquire)) return;
            }
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            m_nQueued.store(m_tasks.size(), std::memory_order_release);
        }
        if (task) VRunQueuedTask(*task, m_bCancelAll.load(std::memory_order_acquire));
        // Dropping the last reference may destroy the task here.
    }
}

void CVTaskQueueImpl::WaitIdle(std::unique_lock<std::mutex>& lock) {
    m_idle.wait(lock, [this] {
        return m_tasks.empty() && m_nBusy.load(std::memory_order_acquire) == 0;
    });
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
    std::deque<std::shared_ptr<CVTask>> rest;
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
    if (!m_pImpl || !task) return;
    CVTaskQueueImpl* impl = m_pImpl;
    task->m_pGroup = group;
    if (group) group->CountIn();
    if (impl->m_bCancelAll.load(std::memory_order_acquire) && !impl->m_bExit.load(std::memory_order_acquire)) {
        if (impl->IsOwnWorker()) {
            // Leaves the cancel in force; the task is queued and skipped.
            SelfWait("PushTask");
        } else {
            {
                std::unique_lock<std::mutex> lock(impl->m_mutex);
                if (!impl->m_threads.empty()) impl->WaitIdle(lock);
            }
            impl->m_bCancelAll.store(false, std::memory_order_release);
        }
    }
    {
        std::lock_guard<std::mutex> lock(impl->m_mutex);
        if (!impl->m_bExit.load(std::memory_order_acquire)) {
            impl->m_tasks.push_back(task);
            impl->m_nQueued.store(impl->m_tasks.size(), std::memory_order_release);
            impl->m_workAvailable.notify_one();
            return;
        }
    }
    // The queue has stopped: the task will never run.
    VRunQueuedTask(*task, true);
}

void CVTaskQueue::CancelGroup(CVTaskGroup* group) {
    if (!m_pImpl) return;
    std::deque<std::shared_ptr<CVTask>> removed;
    {
        std::lock_guard<std::mutex> lock(m_pImpl->m_mutex);
        std::deque<std::shared_ptr<CVTask>> kept;
        for (auto& t : m_pImpl->m_tasks) {
            if (t && t->m_pGroup == group) {
                t->SetCancel();
                if (group) group->CountOut();
                removed.push_back(std::move(t));
            } else {
                kept.push_back(std::move(t));
            }
        }
        m_pImpl->m_tasks.swap(kept);
        m_pImpl->m_nQueued.store(m_pImpl->m_tasks.size(), std::memory_order_release);
        // A drain waiter may now find the queue empty.
        m_pImpl->m_idle.notify_all();
    }
    // The removed tasks are released without the lock: their destructors may
    // use the queue.
}

void CVTaskQueue::CancelAll(bool wait) {
    if (!m_pImpl) return;
    CVTaskQueueImpl* impl = m_pImpl;
    impl->m_bCancelAll.store(true, std::memory_order_release);
    std::deque<std::shared_ptr<CVTask>> rest;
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
