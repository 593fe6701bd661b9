// The pool of "NE-HttpThread" threads that runs the curl client's requests.
//
// A task is a (client, request id) pair; a thread takes one, runs the
// client's whole transfer and asks the pool for the next. The pool starts
// empty and grows with its queue: one thread per four ordinary tasks beyond
// what the threads take, up to six; the first two threads are persistent
// (kept while idle), later ones dynamic (trimmed when the pool is large).
// Resident tasks prefer persistent threads, a persistent thread leaves
// download tasks (request type 10001) to others, and a running request of
// type 200 holds back ordinary tasks until it ends.
//
// Threads that the pool trims, retires or destroys are woken, told to end
// and joined; DestroyThreadPool ends and joins every thread (a running
// transfer first ends) and the pool then refuses tasks until Init.
//
// Locks: threads mutex before tasks mutex and before pause mutex; the pool
// mutex is taken alone. No pool lock is held while a transfer runs.
// Threads: any thread, except DestroyThreadPool from a pool thread.
#pragma once

#include <atomic>
#include <vector>

#include "vi/vos/VEvent.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VThread.h"

namespace _tavmo_vi {
namespace vi_navi {

class CVHttpClient;
class CVHttpThread;

// A queued request.
struct _HttpClient_t {
    CVHttpClient* client = nullptr;
    unsigned int reqId = 0;
};

enum PRIORITY {
    PRIORITY_NORMAL = 0,  // to the end of the queue
    PRIORITY_URGENT = 1,  // to the front
};

class CBaseThreadPool {
public:
    virtual int SwitchActiveThread(CVHttpThread* thread) = 0;
    virtual int GetThreadNum() = 0;
    virtual int RemoveThread(CVHttpThread* thread) = 0;
    virtual int SetPauseLowLevelTask(int pause) = 0;

protected:
    ~CBaseThreadPool() = default;
};

class CVHttpThread {
public:
    explicit CVHttpThread(CBaseThreadPool* pool);
    ~CVHttpThread();
    CVHttpThread(const CVHttpThread&) = delete;
    CVHttpThread& operator=(const CVHttpThread&) = delete;

    int StartThread();
    // Pool's threads mutex held for the flags.
    int SetIsPersistent(int persistent);
    int GetIsPersistent() const { return m_bPersistent; }
    int SetDisPatch(int dispatch);
    int GetDisPatch() const { return m_bDispatch; }
    // 0 for a null client.
    int AssignTask(_HttpClient_t task);
    int StartTask();
    int ResumeThread();
    int SuspendThread();
    // Tells the thread to end at its next turn and wakes it.
    int DestoryThread();
    // Waits for the thread to end (no-op on the thread itself).
    int Join();
    CVHttpClient* GetClient() const { return m_pClient; }
    bool IsCurrentThread() const;

    static unsigned int ThreadProc(void* thread);

private:
    CVThread m_thread;
    std::atomic<int> m_bDestroy{0};
    int m_bPersistent = 0;
    int m_bDispatch = 0;  // persistence lent for a resident task
    CVEvent m_event;      // one SetEvent wakes the thread once
    CVHttpClient* m_pClient = nullptr;  // pool's threads mutex; the thread reads it after a wake
    unsigned int m_reqId = 0;
    CBaseThreadPool* m_pPool;
    std::atomic<void*> m_handle{nullptr};

    friend class CVHttpThreadPool;
};

class CVHttpThreadPool : public CBaseThreadPool {
public:
    CVHttpThreadPool();
    ~CVHttpThreadPool();
    CVHttpThreadPool(const CVHttpThreadPool&) = delete;
    CVHttpThreadPool& operator=(const CVHttpThreadPool&) = delete;

    // 1; a destroyed pool accepts tasks again.
    int Init();
    int Start() { return 0; }
    // 0 for a null client, a destroyed pool or a (client, id) already queued.
    int AddTask(_HttpClient_t task, PRIORITY priority);
    // Sizes the pool for residentTasks among tasks queued; the thread count.
    int SetThreadNum(int unused, unsigned int residentTasks, unsigned int tasks);
    int ExecuteTask();
    int SwitchActiveThread(CVHttpThread* thread) override;
    int GetThreadNum() override;
    int RemoveThread(CVHttpThread* thread) override;
    int SetPauseLowLevelTask(int pause) override;
    int DestoryDynamicThread();
    int DestroyThreadPool();

    // Drops the queued tasks of client; their number.
    int RemoveTasksOf(CVHttpClient* client);
    // Whether a pool thread runs a task of client now.
    bool IsRunning(CVHttpClient* client);
    int GetQueuedTaskNum();

private:
    // Threads mutex held.
    CVHttpThread* PopIdleThread(int wantPersistent);
    _HttpClient_t PopPersistentTask();
    _HttpClient_t PopTaskNotDownload();
    _HttpClient_t GetNewTask();
    void RemoveBusy(CVHttpThread* t);
    // Threads mutex held: tells t to end; joined later by Reap.
    void Retire(CVHttpThread* t);
    CVHttpThread* CreateIdleThread(int persistent, int dispatch);
    // Joins and frees retired threads other than the calling one (no lock held).
    void Reap();
    // Joins t and frees it (no lock held).
    void Free(CVHttpThread* t);

    int m_nThreadNum = 0;
    CVMutex m_poolMutex;  // guards m_nThreadNum
    std::atomic<int> m_bDestroyed{0};
    CVArray<CVHttpThread*> m_idle;     // oldest first; threads mutex
    CVArray<CVHttpThread*> m_busy;     // threads mutex
    std::vector<CVHttpThread*> m_retired;  // told to end, not joined yet; threads mutex
    std::vector<CVHttpThread*> m_all;      // every thread object not yet freed; threads mutex
    CVMutex m_threadsMutex;
    CVArray<_HttpClient_t> m_tasks;  // next first; tasks mutex
    CVMutex m_tasksMutex;
    CVMutex m_pauseMutex;
    int m_bPauseLowLevel = 0;  // pause mutex
};

}  // namespace vi_navi
}  // namespace _tavmo_vi
