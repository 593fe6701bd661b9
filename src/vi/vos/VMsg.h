// The process message bus of the map engine. Components attach observers to
// numbered messages (or to all messages, id 16); a message is sent at once on
// the caller's thread or posted to the bus thread "com.tavmo.msg", where the
// observers see it one after another, in the order they were attached, until
// one answers "handled". Posted messages arrive in posting order.
//
// Ids 0 to 15 are reserved (SendMessage and DetachMsgObserver refuse them),
// 16 means all messages, 17 is the timer table's message, 18 and above are
// free for the engines. The data pointer travels unchanged; the bus never
// reads, copies or frees it.
//
// Threads: any thread; observers run on the bus thread (posts) or the sender's thread (sends).
#pragma once

#include <atomic>
#include <mutex>

#include "vi/vos/VList.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMessageQueue.h"
#include "vi/vos/VThread.h"

namespace _tavmo_vi {
namespace vi_map {

enum {
    VMSG_ALL_MESSAGES = 16,
    VMSG_TIMER = 17,
    VMSG_FIRST_FREE = 18,
};

class CVMsgObserver {
public:
    // Detaches the observer from every message. Derived classes that may be
    // destroyed while another thread delivers should detach in their own
    // destructor, before their members go.
    virtual ~CVMsgObserver();
    // Non-zero: handled, later observers do not see the message.
    virtual int Update(void* data, unsigned int unMsgID, unsigned int unArg1, int nArg2) = 0;
};

// The observer list; the bus's only message handler.
class CVMessageChannel : public CVMessageHandler {
public:
    CVMessageChannel();
    ~CVMessageChannel() override;

    // 0 when the observer already has an entry for id or for all messages.
    int RegisterObserver(unsigned int id, CVMsgObserver* observer);
    // Removes the first entry with exactly this id and observer; 0 if none.
    int UnregisterObserver(unsigned int id, CVMsgObserver* observer);
    // Removes every entry of the observer; 1.
    int UnregisterObserver(CVMsgObserver* observer);
    void Clear();
    // Delivers to the matching observers in registration order; 1 when one
    // of them answered non-zero.
    int OnMessage(void* data, unsigned int id, unsigned int arg1, unsigned int arg2) override;

private:
    struct Entry {
        unsigned int id;
        CVMsgObserver* observer;  // null: removed during a delivery
    };

    // Lock held. Unlinks the entry at pos, or marks it removed while a
    // delivery may stand on it.
    void Remove(POSITION pos);
    // Lock held. Drops entries removed during deliveries.
    void Compact();

    CVMutex m_lock;  // re-entrant; held during delivery
    CVList<Entry, const Entry&> m_entries;
    int m_nDelivering = 0;    // delivery depth (lock held)
    bool m_bRemoved = false;  // entries marked removed during a delivery
};

// The bus thread: a run loop with a message queue.
class CVMessageLooper {
public:
    CVMessageLooper();
    // Quits the thread if it runs.
    virtual ~CVMessageLooper();
    CVMessageLooper(const CVMessageLooper&) = delete;
    CVMessageLooper& operator=(const CVMessageLooper&) = delete;

    // Starts the thread and waits until its queue exists (or it failed).
    bool Run();
    // Stops the loop and joins the thread; undelivered messages are dropped.
    void Quit();

    bool IsStarted() const { return m_bStarted.load(std::memory_order_acquire); }
    CVMessageChannel* Channel() { return m_pChannel; }
    // false when the queue does not exist (thread not running).
    bool Post(unsigned int id, unsigned int arg1, int arg2, void* data);
    bool PostAfter(long long delay, unsigned int id, unsigned int arg1, int arg2, void* data);

private:
    static unsigned int ThreadEntry(void* arg);
    void ThreadMain();

    std::atomic<bool> m_bStarted{false};
    CVRunLoop* m_pLoop = nullptr;        // guarded by m_queueLock
    CVMessageQueue* m_pQueue = nullptr;  // guarded by m_queueLock
    CVMessageChannel* m_pChannel;
    CVSemaphore m_startSignal;
    CVThread m_thread;
    // Lets the thread retire its loop and queue while other threads post or
    // quit. Held only around a post or a pointer swap, never during delivery.
    std::mutex m_queueLock;
};

class CVMsg {
public:
    // Starts the bus unless it runs. False when it could not start (nothing is
    // kept; the next call tries again).
    static bool GlobalInit();
    // Stops and destroys the bus. Must not race with other bus calls.
    static void GlobalUnInit();
    // Stops the bus thread and waits for it; the bus stays (posts are
    // refused or never delivered afterwards). For the exit step.
    static void StopThread();

    static bool AttachMsgObserver(unsigned int unMsgID, CVMsgObserver* observer);
    static bool AttachAllMsgsObserver(CVMsgObserver* observer);
    static bool DetachMsgObserver(unsigned int unMsgID, CVMsgObserver* observer);
    static bool DetachAllMsgsObserver(CVMsgObserver* observer);
    static bool RemoveAllMsgObserver();

    // Delivers at once on the calling thread; true when an observer handled it.
    static bool SendMessage(unsigned int unMsgID, unsigned int unArg1, int nArg2, void* data = nullptr);
    // Queue for the bus thread (priority 1); false when the bus is not running.
    static bool PostMessage(unsigned int unMsgID, unsigned int unArg1, int nArg2, void* data = nullptr);
    static bool PostMessageAfter(long long delay, unsigned int unMsgID, unsigned int unArg1, int nArg2,
                                 void* data = nullptr);

    static std::atomic<CVMessageLooper*> m_hMsg;
};

}  // namespace vi_map
}  // namespace _tavmo_vi
