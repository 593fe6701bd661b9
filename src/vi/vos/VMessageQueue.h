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
#include <mutex>
#include <vector>

#include "vi/vos/VRunLoop.h"

namespace _tavmo_vi {

class CVMessageHandler {
public:
    virtual ~CVMessageHandler() {}
    // Handles one message; non-zero: handled.
    virtual int OnMessage(void* data, unsigned int id, unsigned int arg1, unsigned int arg2) = 0;
};

// One queued message, held by value in the queue until delivered.
struct Message {
    typedef int32_t Priority;

    CVMessageHandler* handler;  // null: dropped at delivery
    void* data;                 // passed through unchanged
    unsigned int id;
    unsigned int arg1;
    unsigned int arg2;
    long long due;      // V_GetTickCountLL milliseconds; 0 for posted messages
    Priority priority;  // larger leaves first
    uint64_t seq;       // posting order, breaks ties (delayed messages)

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
    // Releases the loop and drops every undelivered message unseen.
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

    // Messages waiting (posted and delayed).
    size_t PendingCount() const { return m_nPosted.load() + m_nDelayed.load(); }

private:
    typedef std::vector<Message> Batch;

    static void Deliver(const Message& m);

    CVRunLoop* m_pLoop;
    // Never held together.
    std::mutex m_postLock;   // guards m_posted, m_bPostedMixed
    std::mutex m_delayLock;  // guards m_delayed, m_nDelayedSeq
    // Posted messages in posting order; the pass delivers them by priority
    // (a stable sort, only when priorities differ), which is the order of a
    // heap by priority then posting order.
    Batch m_posted;
    bool m_bPostedMixed = false;  // m_posted holds more than one priority
    Batch m_draining;             // loop thread only: the batch of the pass in progress
    Batch m_delayed;              // heap by LessByTime
    uint64_t m_nDelayedSeq = 0;
    // Sizes for the lock-free emptiness tests of the handler.
    std::atomic<size_t> m_nPosted{0};
    std::atomic<size_t> m_nDelayed{0};
};

}  // namespace _tavmo_vi

using _tavmo_vi::CVMessageHandler;
using _tavmo_vi::CVMessageQueue;
