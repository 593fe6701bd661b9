#include "vi/vos/VMessageQueue.h"

#include <algorithm>
#include <new>

#include "vi/vos/VLog.h"
#include "vi/vos/VTime.h"

namespace _tavmo_vi {

bool Message::LessByPriority(const Message* a, const Message* b) {
    if (a->priority != b->priority) return a->priority < b->priority;
    return a->seq > b->seq;
}

bool Message::LessByTime(const Message* a, const Message* b) {
    if (a->due != b->due) return a->due > b->due;
    if (a->priority != b->priority) return a->priority < b->priority;
    return a->seq > b->seq;
}

namespace {

bool LaterOrLowerFirst(const Message& a, const Message& b) { return Message::LessByTime(&a, &b); }

bool HigherPriorityFirst(const Message& a, const Message& b) { return a.priority > b.priority; }

}  // namespace

CVMessageQueue::CVMessageQueue(CVRunLoop* loop) : m_pLoop(loop) {
    if (m_pLoop) m_pLoop->AddRef();
}

CVMessageQueue::~CVMessageQueue() {
    if (m_pLoop) m_pLoop->Release();
    m_pLoop = nullptr;
    // The messages own nothing: the pointers they carry are not touched.
    {
        std::lock_guard<std::mutex> lock(m_postLock);
        m_posted.clear();
        m_nPosted.store(0);
    }
    std::lock_guard<std::mutex> lock(m_delayLock);
    m_delayed.clear();
    m_nDelayed.store(0);
}

void CVMessageQueue::Deliver(const Message& m) {
    if (m.handler) m.handler->OnMessage(m.data, m.id, m.arg1, m.arg2);
}

int CVMessageQueue::SendMessage(CVMessageHandler* handler, unsigned int id, unsigned int arg1, unsigned int arg2,
                                void* data) {
    if (!handler) return 0;
    return handler->OnMessage(data, id, arg1, arg2);
}

void CVMessageQueue::PostMessage(CVMessageHandler* handler, unsigned int id, unsigned int arg1, unsigned int arg2,
                                 void* data, Message::Priority priority) {
    Message m = {handler, data, id, arg1, arg2, 0, priority, 0};
    {
        std::lock_guard<std::mutex> lock(m_postLock);
        try {
            m_posted.push_back(m);
        } catch (const std::bad_alloc&) {
            CVLog::Log(kLogError, "CVMessageQueue: out of memory, message %u dropped", id);
            return;
        }
        if (m_posted.size() > 1 && m_posted.front().priority != priority) m_bPostedMixed = true;
        m_nPosted.store(m_posted.size(), std::memory_order_release);
    }
    if (m_pLoop) m_pLoop->WakeUp();
}

void CVMessageQueue::PostMessageAfter(CVMessageHandler* handler, long long delay, unsigned int id, unsigned int arg1,
                                      unsigned int arg2, void* data, Message::Priority priority) {
    Message m = {handler, data, id, arg1, arg2, V_GetTickCountLL() + delay, priority, 0};
    bool earliest;
    {
        std::lock_guard<std::mutex> lock(m_delayLock);
        m.seq = m_nDelayedSeq++;
        try {
            m_delayed.push_back(m);
        } catch (const std::bad_alloc&) {
            CVLog::Log(kLogError, "CVMessageQueue: out of memory, message %u dropped", id);
            return;
        }
        std::push_heap(m_delayed.begin(), m_delayed.end(), LaterOrLowerFirst);
        m_nDelayed.store(m_delayed.size(), std::memory_order_release);
        // Only a new earliest message needs the loop to re-arm its timer.
        earliest = m_delayed.front().due >= m.due;
    }
    if (earliest && m_pLoop) m_pLoop->WakeUp();
}

bool CVMessageQueue::OnLoopHandle() {
    if (m_nPosted.load(std::memory_order_acquire) == 0) return false;
    // The two batches trade places each pass, so both keep their capacity.
    Batch& taken = m_draining;
    bool mixed;
    // Whatever a throwing handler left behind is not delivered twice.
    taken.clear();
    {
        std::lock_guard<std::mutex> lock(m_postLock);
        taken.swap(m_posted);
        mixed = m_bPostedMixed;
        m_bPostedMixed = false;
        m_nPosted.store(0, std::memory_order_release);
    }
    if (mixed) std::stable_sort(taken.begin(), taken.end(), HigherPriorityFirst);
    for (const Message& m : taken) Deliver(m);
    taken.clear();
    return false;
}

bool CVMessageQueue::OnLoopDelayHandle(long long& next) {
    if (m_nDelayed.load(std::memory_order_acquire) == 0) return false;
    std::unique_lock<std::mutex> lock(m_delayLock, std::defer_lock);
    for (;;) {
        long long now = V_GetTickCountLL();
        lock.lock();
        if (m_delayed.empty() || m_delayed.front().due > now) break;
        std::pop_heap(m_delayed.begin(), m_delayed.end(), LaterOrLowerFirst);
        Message m = m_delayed.back();
        m_delayed.pop_back();
        m_nDelayed.store(m_delayed.size(), std::memory_order_release);
        lock.unlock();
        Deliver(m);
    }
    if (!m_delayed.empty()) next = m_delayed.front().due;
    return false;
}

bool CVMessageQueue::OnLoopIdleHandle() { return false; }

}  // namespace _tavmo_vi
