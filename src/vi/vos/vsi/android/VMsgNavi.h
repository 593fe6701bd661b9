// The navigation-side message relay. Messages with ids 17 to 4096 go to the
// relay's native observers (id 16: all messages), ids from 4097 go to the
// Java class "com/tavmo/navisdk/vi/VMsg", static "postMessage" (id, argument,
// value), whose value parameter is a Java long so that pointer-sized values
// arrive whole. Queued messages are delivered in posting order by the
// relay's post thread.
//
// While the relay is not initialised every post is refused with a false
// result and a last-error record, so nothing piles up unseen.
//
// Lock order: the relay lock and the post-queue lock are never held together.
//
// Threads: any thread; observers run on the relay's post thread (queued) or the caller's thread (sent).
#pragma once

#include <jni.h>

#include <atomic>
#include <cstdint>
#include <deque>

#include "vi/vos/VEvent.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VThread.h"

namespace _tavmo_vi {
namespace vi_navi {

enum {
    VMSG_NAVI_ALL_MESSAGES = 16,
    VMSG_NAVI_FIRST_ID = 17,
    VMSG_NAVI_LAST_NATIVE_ID = 4096,
    VMSG_NAVI_SKIPPED_ID = -99,  // queued entries with this id are dropped
};

class CVMsgObserver {
public:
    // Detaches the observer from every message.
    virtual ~CVMsgObserver();
    // Non-zero ends the delivery of that message.
    virtual int Update(unsigned int id, unsigned int arg, void* data) = 0;
};

struct _VMsgCmdIDObserverPair_t {
    CVMsgObserver* observer;  // null: removed during a delivery
    unsigned int id;          // 16: all messages
};

struct _VMsg_Post_Message_t {
    unsigned int id;
    unsigned int arg;
    intptr_t data;  // an int value or a pointer, at full width
};

// The relay record; exists while the relay is initialised.
struct VMsgRelay {
    CVArray<_VMsgCmdIDObserverPair_t, const _VMsgCmdIDObserverPair_t&> observers;
    CVMutex lock;  // re-entrant; guards observers, held during delivery
    JavaVM* vm = nullptr;
    jmethodID method = nullptr;
    jclass cls = nullptr;  // global reference
    int delivering = 0;    // delivery depth (lock held)
    bool removed = false;  // entries marked removed during a delivery
};

class CVMsg {
public:
    // Initialises the relay, its Java bridge and its post thread; true when
    // already initialised, false (and nothing kept) when any step fails.
    static bool GlobalInit();
    // Stops the post thread (queued messages are dropped), then releases the
    // Java bridge and the relay record.
    static void GlobalUnInit();
    static bool IsInitialized();

    static bool AttachMsgObserver(unsigned int id, CVMsgObserver* observer);
    static bool AttachAllMsgsObserver(CVMsgObserver* observer);
    static bool DetachMsgObserver(unsigned int id, CVMsgObserver* observer);
    static bool DetachAllMsgsObserver(CVMsgObserver* observer);
    static bool RemoveAllMsgObserver();

    // Delivers to the observers on the calling thread, Java-bound ids too;
    // true when a matching observer was called.
    static bool SendMessage(unsigned int id, unsigned int arg, void* data);
    // 17 to 4096: queued for the post thread; from 4097: to Java at once on
    // the calling thread (the pointer form passes 0 as the value).
    static bool PostMessage(unsigned int id, unsigned int arg, int value);
    static bool PostMessage(unsigned int id, unsigned int arg, void* data);
    // Queued for the post thread whatever the id (from 17).
    static bool PostMessageAsync(unsigned int id, unsigned int arg, int value);
    static bool PostMessageAsync(unsigned int id, unsigned int arg, void* data);

    // The post thread's entry.
    static unsigned int DispatchPostMessage(void* arg);

    // Messages waiting for the post thread.
    static size_t PendingCount();

    typedef std::deque<_VMsg_Post_Message_t, VSTLAllocator<_VMsg_Post_Message_t>> PostDeque;

    // Objects the post thread uses live until the process ends (never
    // destroyed at exit, where the thread may still wait on them).
    static PostDeque& s_PostMsgDeque;
    static CVMutex& s_PostMsgMutex;
    static CVEvent& s_PostMsgWorkEvent;
    static CVEvent& s_PostMsgInitEvent;
    static CVEvent& s_PostMsgUninitEvent;
    static CVThread& s_PostMsgThread;
    static std::atomic<int> s_StopFlag;
    static std::atomic<VMsgRelay*> m_hMsg;

private:
    static bool Queue(unsigned int id, unsigned int arg, intptr_t data);
};

bool DispatchVMsgToObservers(unsigned int id, unsigned int arg, void* data);
bool VMsg_JNI_InitEnv();
void VMsg_JNI_UnInitEnv();
bool VMsg_JNI_PostMessage_int(unsigned int id, unsigned int arg, long value);
// Passes 0 as the value: the pointer is not handed to Java.
bool VMsg_JNI_PostMessage(unsigned int id, unsigned int arg, void* data);

}  // namespace vi_navi
}  // namespace _tavmo_vi
