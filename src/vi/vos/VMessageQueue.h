// The message queue: a run-loop handler that delivers numbered messages to
// message handlers on the run-loop thread. A message is sent at once on the
// caller's thread (SendMessage), posted for the next pass in priority order
// (PostMessage) or posted to become due after a delay (PostMessageAfter).
// Messages of one priority leave in the order they were posted.
//
// Threads: Send, Post and PostAfter from any thread; handlers run on the loop thread only.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "vi/vos/VLock.h"
#include "vi/vos/VRunLoop.h"

namespace _tavmo_vi {

class CVMessageHandler {
public:
    virtual ~CVMessageHandler() {}
    // Handles one message; non-zero: handled.
    virtual int OnMessage(void* data, unsigned int id, unsigned int arg1, unsigned int arg2) = 0;
};

// One queued message, owned by the queue until delivered.
struct Message {
    typedef int32_t Priority;

    CVMessageHandler* handler;  // null: dropped at delivery
    void* data;                 // passed through unchanged
    unsigned int id;
    unsigned int arg1;
    unsigned int arg2;
    long long due;      // V_GetTickCountLL milliseconds; 0 for posted messages
    Priority priority;  // larger leaves first
    uint64_t seq;       // posting order, breaks ties

    // Heap orders (the greatest element is on top).
    // Top: highest priority, then the earliest posted.
    static bool LessByPriority(const Message* a, const Message* b);
    // Top: earliest due, then highest priority, then the earliest posted.
    static bool LessByTime(const Message* a, const Message* b);
};

class CVMessageQueue : public CVRunLoopHandler {
public:
    // Holds one reference to loop (none for null).
    explicit CVMessageQueue(CVRunLoop* loop);
    // Releases the loop and frees every undelivered message unseen.
    ~CVMessageQueue() override;
    CVMessageQueue(const CVMessageQueue&) = delete;
    CVMessageQueue& operator=(const CVMessageQueue&) = delete;

    // Any thread. The handler's answer, 0 for a null handler.
    static int SendMessage(CVMessageHandler* handler, unsigned int id, unsigned int arg1, unsigned int arg2,
                           void* data);
    // Any thread. Queues for the next pass and wakes the loop.
    void PostMessage(CVMessageHandler* handler, unsigned int id, unsigned int arg1, unsigned int arg2, void* data,
                     Message::Priority priority);
    // Any thread. Queues to become due delay milliseconds from now.
    void PostMessageAfter(CVMessageHandler* handler, long long delay, unsigned int id, unsigned int arg1,
                          unsigned int arg2, void* data, Message::Priority priority);

    // Loop thread only; all answer false.
    bool OnLoopHandle() override;
    bool OnLoopDelayHandle(long long& next) override;
    bool OnLoopIdleHandle() override;

    // Messages waiting (both heaps).
    size_t PendingCount() const { return m_nPosted.load() + m_nDelayed.load(); }

private:
    typedef std::vector<Message*> Heap;

    Message* NewMessage(CVMessageHandler* handler, unsigned int id, unsigned int arg1, unsigned int arg2, void* data,
                        long long due, Message::Priority priority);
    static void Deliver(Message* m);
    static void FreeAll(Heap& heap);

    CVRunLoop* m_pLoop;
    // Never held together.
    CVMutex m_postLock;   // guards m_posted
    CVMutex m_delayLock;  // guards m_delayed
    Heap m_posted;
    Heap m_draining;  // loop thread only: the posted messages of the pass in progress
    Heap m_delayed;
    // Sizes for the lock-free emptiness tests of the handler.
    std::atomic<size_t> m_nPosted{0};
    std::atomic<size_t> m_nDelayed{0};
    std::atomic<uint64_t> m_nextSeq{0};
};

}  // namespace _tavmo_vi

using _tavmo_vi::CVMessageHandler;
using _tavmo_vi::CVMessageQueue;
