#include "vi/vos/VRunLoopQueue.h"

#include <algorithm>
#include <new>

#include "vi/vos/VLog.h"
#include "vi/vos/VTime.h"

namespace _tavmo_vi {

CVPendingTask::~CVPendingTask() {}

CVRunLoopQueue::CVRunLoopQueue(CVRunLoop* loop) : m_pLoop(loop) {
    if (m_pLoop) m_pLoop->AddRef();
    m_readyLock.Create(nullptr, 1);
    m_idleLock.Create(nullptr, 1);
    m_delayedLock.Create(nullptr, 1);
}

CVRunLoopQueue::~CVRunLoopQueue() {
    Clear();
    if (m_pLoop) m_pLoop->Release();
    m_pLoop = nullptr;
}

void CVRunLoopQueue::CountOut(CVTask& task) {
    CVTaskGroup* group = task.m_pGroup;
    if (!group) return;
    task.m_pGroup = nullptr;
    group->CountOut();
}

void CVRunLoopQueue::RunClosure(CVTask& task) {
    VRunQueuedTask(task, false);
    // Counted out by VRunQueuedTask.
    task.m_pGroup = nullptr;
}

// ---------------------------------------------------------------- posting

void CVRunLoopQueue::PostReady(CVTaskGroup* group, std::function<void()> const& closure, std::string const& name,
                               bool checkClosed) {
    std::shared_ptr<CVTask> task;
    try {
        task = std::make_shared<CVTaskFn>(name, closure);
    } catch (const std::bad_alloc&) {
        CVLog::Log(kLogError, "CVRunLoopQueue: out of memory posting \"%s\"", name.c_str());
        return;
    }
    task->m_pGroup = group;
    if (group && !checkClosed) group->CountIn();  // Defer: counted before the lock
    m_readyLock.Lock(V_INFINITE);
    if (checkClosed && group) {
        if (group->m_bClosed.load(std::memory_order_acquire)) {
            m_readyLock.Unlock();
            if (m_pLoop) m_pLoop->WakeUp();
            return;
        }
        group->CountIn();
    }
    m_ready.push_back(std::move(task));
    m_nReady.store(m_ready.size(), std::memory_order_release);
    m_readyLock.Unlock();
    if (m_pLoop) m_pLoop->WakeUp();
}

void CVRunLoopQueue::PostDelayed(CVTaskGroup* group, std::function<void()> const& closure, long long delay,
                                 std::string const& name) {
    long long due = V_GetTickCountLL() + delay;
    std::shared_ptr<CVPendingTask> task;
    try {
        task = std::make_shared<CVPendingTask>(name, closure, due);
    } catch (const std::bad_alloc&) {
        CVLog::Log(kLogError, "CVRunLoopQueue: out of memory posting \"%s\"", name.c_str());
        return;
    }
    task->m_pGroup = group;
    m_delayedLock.Lock(V_INFINITE);
    if (group) {
        if (group->m_bClosed.load(std::memory_order_acquire)) {
            m_delayedLock.Unlock();
            return;
        }
        group->CountIn();
    }
    m_delayed.push_back(task);
    std::push_heap(m_delayed.begin(), m_delayed.end(), PendingTaskLess());
    m_nDelayed.store(m_delayed.size(), std::memory_order_release);
    // Only a new earliest closure changes when the loop has to wake.
    bool earliest = due <= m_delayed.front()->m_llDue;
    m_delayedLock.Unlock();
    if (earliest && m_pLoop) m_pLoop->WakeUp();
}

void CVRunLoopQueue::Async(CVTaskGroup* group, std::function<void()> const&& closure, std::string const& name) {
    PostReady(group, closure, name, true);
}

void CVRunLoopQueue::Async(std::function<void()> const&& closure, std::string const& name) {
    PostReady(nullptr, closure, name, true);
}

void CVRunLoopQueue::Defer(CVTaskGroup* group, std::function<void()> const&& closure, std::string const& name) {
    PostReady(group, closure, name, false);
}

void CVRunLoopQueue::Defer(std::function<void()> const&& closure, std::string const& name) {
    PostReady(nullptr, closure, name, false);
}

void CVRunLoopQueue::After(CVTaskGroup* group, std::function<void()> const&& closure, long long delay,
                           std::string const& name) {
    PostDelayed(group, closure, delay, name);
}

void CVRunLoopQueue::After(std::function<void()> const&& closure, long long delay, std::string const& name) {
    PostDelayed(nullptr, closure, delay, name);
}

// ------------------------------------------------------------- cancelling

void CVRunLoopQueue::CancelGroup(CVTaskGroup* group) {
    // Removed closures are released after each unlock.
    TaskFifo removed;
    TaskHeap removedDelayed;

    auto cancelFifo = [&](CVMutex& lock, TaskFifo& fifo, std::atomic<size_t>& size) {
        lock.Lock(V_INFINITE);
        TaskFifo kept;
        for (auto& t : fifo) {
            if (t->m_pGroup == group) {
                t->SetCancel();
                CountOut(*t);
                removed.push_back(std::move(t));
            } else {
                kept.push_back(std::move(t));
            }
        }
        fifo.swap(kept);
        size.store(fifo.size(), std::memory_order_release);
        lock.Unlock();
        removed.clear();
    };
    cancelFifo(m_readyLock, m_ready, m_nReady);
    cancelFifo(m_idleLock, m_idle, m_nIdle);

    m_delayedLock.Lock(V_INFINITE);
    TaskHeap kept;
    while (!m_delayed.empty()) {
        std::pop_heap(m_delayed.begin(), m_delayed.end(), PendingTaskLess());
        std::shared_ptr<CVPendingTask> t = std::move(m_delayed.back());
        m_delayed.pop_back();
        if (t->m_pGroup == group) {
            t->SetCancel();
            CountOut(*t);
            removedDelayed.push_back(std::move(t));
        } else {
            kept.push_back(std::move(t));
            std::push_heap(kept.begin(), kept.end(), PendingTaskLess());
        }
    }
    m_delayed.swap(kept);
    m_nDelayed.store(m_delayed.size(), std::memory_order_release);
    m_delayedLock.Unlock();
}

void CVRunLoopQueue::Clear() {
    TaskFifo removed;
    auto clearFifo = [&](CVMutex& lock, TaskFifo& fifo, std::atomic<size_t>& size) {
        lock.Lock(V_INFINITE);
        for (auto& t : fifo) CountOut(*t);
        removed.swap(fifo);
        size.store(0, std::memory_order_release);
        lock.Unlock();
        removed.clear();
    };
    clearFifo(m_readyLock, m_ready, m_nReady);
    clearFifo(m_idleLock, m_idle, m_nIdle);

    TaskHeap removedDelayed;
    m_delayedLock.Lock(V_INFINITE);
    while (!m_delayed.empty()) {
        std::pop_heap(m_delayed.begin(), m_delayed.end(), PendingTaskLess());
        CountOut(*m_delayed.back());
        removedDelayed.push_back(std::move(m_delayed.back()));
        m_delayed.pop_back();
    }
    m_nDelayed.store(0, std::memory_order_release);
    m_delayedLock.Unlock();
}

// --------------------------------------------------------------- handlers

bool CVRunLoopQueue::OnLoopHandle() {
    if (m_nReady.load(std::memory_order_acquire) == 0) return false;
    TaskFifo batch;
    m_readyLock.Lock(V_INFINITE);
    batch.swap(m_ready);
    m_nReady.store(0, std::memory_order_release);
    m_readyLock.Unlock();
    // Closures posted meanwhile land in the emptied FIFO; their WakeUp brings
    // another pass.
    while (!batch.empty()) {
        std::shared_ptr<CVTask> t = std::move(batch.front());
        batch.pop_front();
        RunClosure(*t);
    }
    return false;
}

bool CVRunLoopQueue::OnLoopDelayHandle(long long& next) {
    if (m_nDelayed.load(std::memory_order_acquire) == 0) return false;
    for (;;) {
        long long now = V_GetTickCountLL();
        m_delayedLock.Lock(V_INFINITE);
        while (!m_delayed.empty() && m_delayed.front()->IsCancelled()) {
            std::pop_heap(m_delayed.begin(), m_delayed.end(), PendingTaskLess());
            std::shared_ptr<CVPendingTask> t = std::move(m_delayed.back());
            m_delayed.pop_back();
            t->m_nState.store(CVTask::STATE_CANCELLED, std::memory_order_release);
            CountOut(*t);
        }
        if (m_delayed.empty() || m_delayed.front()->m_llDue > now) break;
        std::pop_heap(m_delayed.begin(), m_delayed.end(), PendingTaskLess());
        std::shared_ptr<CVPendingTask> t = std::move(m_delayed.back());
        m_delayed.pop_back();
        m_nDelayed.store(m_delayed.size(), std::memory_order_release);
        m_delayedLock.Unlock();
        RunClosure(*t);
    }
    m_nDelayed.store(m_delayed.size(), std::memory_order_release);
    if (!m_delayed.empty()) next = m_delayed.front()->m_llDue;
    m_delayedLock.Unlock();
    return false;
}

bool CVRunLoopQueue::OnLoopIdleHandle() {
    if (m_nIdle.load(std::memory_order_acquire) == 0) return false;
    m_idleLock.Lock(V_INFINITE);
    if (m_idle.empty()) {
        m_idleLock.Unlock();
        return false;
    }
    std::shared_ptr<CVTask> t = std::move(m_idle.front());
    m_idle.pop_front();
    bool more = !m_idle.empty();
    m_nIdle.store(m_idle.size(), std::memory_order_release);
    m_idleLock.Unlock();
    RunClosure(*t);
    return more;
}

}  // namespace _tavmo_vi
