#include "vi/vos/VMessageQueue.h"

#include <algorithm>
#include <new>

#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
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

CVMessageQueue::CVMessageQueue(CVRunLoop* loop) : m_pLoop(loop) {
    if (m_pLoop) m_pLoop->AddRef();
    m_postLock.Create(nullptr, 1);
    m_delayLock.Create(nullptr, 1);
}

CVMessageQueue::~CVMessageQueue() {
    if (m_pLoop) m_pLoop->Release();
    m_pLoop = nullptr;
    m_postLock.Lock();
    FreeAll(m_posted);
    m_nPosted.store(0);
    m_postLock.Unlock();
    m_delayLock.Lock();
    FreeAll(m_delayed);
    m_nDelayed.store(0);
    m_delayLock.Unlock();
}

void CVMessageQueue::FreeAll(Heap& heap) {
    for (Message* m : heap) CVMem::Deallocate(m);
    heap.clear();
    heap.shrink_to_fit();
}

Message* CVMessageQueue::NewMessage(CVMessageHandler* handler, unsigned int id, unsigned int arg1, unsigned int arg2,
                                    void* data, long long due, Message::Priority priority) {
    void* block = CVMem::Allocate(sizeof(Message), __FILE__, __LINE__);
    if (!block) {
        CVLog::Log(kLogError, "CVMessageQueue: out of memory, message %u dropped", id);
        return nullptr;
    }
    Message* m = new (block) Message();
    m->handler = handler;
    m->data = data;
    m->id = id;
    m->arg1 = arg1;
    m->arg2 = arg2;
    m->due = due;
    m->priority = priority;
    m->seq = 0;
    return m;
}

void CVMessageQueue::Deliver(Message* m) {
    if (m->handler) m->handler->OnMessage(m->data, m->id, m->arg1, m->arg2);
    CVMem::Deallocate(m);
}

int CVMessageQueue::SendMessage(CVMessageHandler* handler, unsigned int id, unsigned int arg1, unsigned int arg2,
                                void* data) {
    if (!handler) return 0;
    return handler->OnMessage(data, id, arg1, arg2);
}

void CVMessageQueue::PostMessage(CVMessageHandler* handler, unsigned int id, unsigned int arg1, unsigned int arg2,
                                 void* data, Message::Priority priority) {
    Message* m = NewMessage(handler, id, arg1, arg2, data, 0, priority);
    if (!m) return;
    m_postLock.Lock();
    m->seq = m_nextSeq.fetch_add(1);
    try {
        m_posted.push_back(m);
    } catch (const std::bad_alloc&) {
        m_postLock.Unlock();
        CVLog::Log(kLogError, "CVMessageQueue: out of memory, message %u dropped", id);
        CVMem::Deallocate(m);
        return;
    }
    std::push_heap(m_posted.begin(), m_posted.end(), Message::LessByPriority);
    m_nPosted.store(m_posted.size(), std::memory_order_release);
    m_postLock.Unlock();
    if (m_pLoop) m_pLoop->WakeUp();
}

void CVMessageQueue::PostMessageAfter(CVMessageHandler* handler, long long delay, unsigned int id, unsigned int arg1,
                                      unsigned int arg2, void* data, Message::Priority priority) {
    Message* m = NewMessage(handler, id, arg1, arg2, data, V_GetTickCountLL() + delay, priority);
    if (!m) return;
    m_delayLock.Lock();
    m->seq = m_nextSeq.fetch_add(1);
    try {
        m_delayed.push_back(m);
    } catch (const std::bad_alloc&) {
        m_delayLock.Unlock();
        CVLog::Log(kLogError, "CVMessageQueue: out of memory, message %u dropped", id);
        CVMem::Deallocate(m);
        return;
    }
    std::push_heap(m_delayed.begin(), m_delayed.end(), Message::LessByTime);
    m_nDelayed.store(m_delayed.size(), std::memory_order_release);
    // Only a new earliest message needs the loop to re-arm its timer.
    bool earliest = m_delayed.front() == m || m_delayed.front()->due >= m->due;
    m_delayLock.Unlock();
    if (earliest && m_pLoop) m_pLoop->WakeUp();
}

bool CVMessageQueue::OnLoopHandle() {
    if (m_nPosted.load(std::memory_order_acquire) == 0) return false;
    // The two heaps trade places each pass, so both keep their capacity.
    Heap& taken = m_draining;
    m_postLock.Lock();
    taken.swap(m_posted);
    m_nPosted.store(0, std::memory_order_release);
    m_postLock.Unlock();
    while (!taken.empty()) {
        std::pop_heap(taken.begin(), taken.end(), Message::LessByPriority);
        Message* m = taken.back();
        taken.pop_back();
        Deliver(m);
    }
    return false;
}

bool CVMessageQueue::OnLoopDelayHandle(long long& next) {
    if (m_nDelayed.load(std::memory_order_acquire) == 0) return false;
    for (;;) {
        long long now = V_GetTickCountLL();
        m_delayLock.Lock();
        if (m_delayed.empty() || m_delayed.front()->due > now) break;
        std::pop_heap(m_delayed.begin(), m_delayed.end(), Message::LessByTime);
        Message* m = m_delayed.back();
        m_delayed.pop_back();
        m_nDelayed.store(m_delayed.size(), std::memory_order_release);
        m_delayLock.Unlock();
        Deliver(m);
    }
    if (!m_delayed.empty()) next = m_delayed.front()->due;
    m_delayLock.Unlock();
    return false;
}

bool CVMessageQueue::OnLoopIdleHandle() { return false; }

}  // namespace _tavmo_vi
