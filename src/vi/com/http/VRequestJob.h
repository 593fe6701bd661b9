// Request-job scheduler of the map-side HTTP client. A scheduled request
// names its service in the query parameter "qt"; the level table sorts
// services into ordinary ones (level 0, start at once), data services
// (level 1, one at a time while no ordinary job is queued) and unlisted ones
// (start together once no listed ordinary request runs). The thread
// "Quvex-ReqJob" starts the waiting jobs.
//
// A started job whose client stays busy longer than the busy limit (default
// 120 s) stops holding its queue busy. Pacing: 20 ms between passes while a
// queue is busy; 100 ms after a pass that started requests, cut short when a
// job is added; with both queues empty the thread waits for the next job.
//
// Threads: AddRequestJob/RemoveRequestJob from any thread. Lock order: the
// scheduler's queue lock, then a client's own locks (busy questions); the
// call lock is taken alone, and Request is never called under the queue lock.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VThread.h"

namespace _tavmo_vi {
namespace vi_map {

class CVHttpClient;

struct tag_JobLevel {
    CVString name;
    int32_t level = 0;
    int32_t unlisted = 0;
};

class CVRequestJob {
public:
    CVRequestJob() = default;
    CVRequestJob(CVHttpClient* client, CVString& url, unsigned int reqId);
    CVRequestJob(const CVRequestJob& o) = default;
    CVRequestJob& operator=(const CVRequestJob& o) = default;
    virtual ~CVRequestJob() { m_bHaveProc = 0; }

    CVHttpClient* GetHttpClient() const { return m_pClient; }
    CVString GetJobUrl() const { return m_strUrl; }
    unsigned int GetJobReqID() const { return m_nReqId; }
    tag_JobLevel GetJobLevel() const { return m_level; }
    void SetHaveProc(int on) { m_bHaveProc = on; }
    int GetHaveProc() const { return m_bHaveProc; }
    // Tick at which the job was handed to its client.
    unsigned int GetStartTick() const { return m_nStartTick; }
    void SetStartTick(unsigned int t) { m_nStartTick = t; }

    static tag_JobLevel GetJobLevel(CVString name);
    static int InitRequestJobLevel();
    // Value of the query parameter named exactly "qt" (empty when absent).
    static CVString ServiceOf(const CVString& url);

private:
    CVHttpClient* m_pClient = nullptr;  // not owned
    tag_JobLevel m_level;
    CVString m_strUrl;
    unsigned int m_nReqId = 0;
    int m_bHaveProc = 0;
    unsigned int m_nStartTick = 0;
};

class CVRequestJobManager {
public:
    CVRequestJobManager() = default;
    // Stops and joins the job thread.
    virtual ~CVRequestJobManager();
    CVRequestJobManager(const CVRequestJobManager&) = delete;
    // Stops and joins the job thread; jobs added afterwards never run.
    void Stop();
    CVRequestJobManager& operator=(const CVRequestJobManager&) = delete;

    int AddRequestJob(CVRequestJob& job);
    // Removes the first job of the job's client from each queue. startedOnly:
    // only a job already handed to its client (a request that ended cannot
    // be one still waiting, which a newer request of the client queued).
    int RemoveRequestJob(CVRequestJob& job, bool startedOnly = false);
    int UpdateRequestJob(CVRequestJob&) { return 1; }
    // Drops every job of the client and waits until the job thread no longer
    // calls it (before the client is destroyed).
    void RemoveClient(CVHttpClient* client);
    // Caller holds the queue lock.
    int IsQueueBusy(CVArray<CVRequestJob>& queue);

    // How long a started job may hold its queue busy (ms, default 120000).
    void SetBusyLimit(unsigned int ms) { m_nBusyLimit.store(ms); }
    unsigned int GetBusyLimit() const { return m_nBusyLimit.load(); }

    static unsigned int JobThreadProc(void* manager);

private:
    void Run();
    // A busy step: waits ms or until stopped.
    void Pause(std::unique_lock<std::mutex>& lk, unsigned int ms);
    // After starting requests: waits ms, or until stopped or a job is added
    // past the seen-th (the count when the pass looked at the queues).
    void Rest(std::unique_lock<std::mutex>& lk, unsigned int ms, unsigned int seen);
    // Waits for a job or the stop.
    void Idle(std::unique_lock<std::mutex>& lk);

    CVArray<CVRequestJob> m_arrJob;      // ordinary queue
    CVArray<CVRequestJob> m_arrDataJob;  // data queue
    CVThread m_thread;
    std::mutex m_mutex;  // "RequestJobmanager": both queues and the started flags
    std::condition_variable m_cv;
    std::mutex m_callLock;  // held while the job thread calls clients
    bool m_bStop = false;
    bool m_bStarted = false;
    bool m_bWaitsForJobs = false;  // the job thread rests or idles: an added job wakes it
    unsigned int m_nAdded = 0;  // jobs added so far (wraps)
    std::atomic<unsigned int> m_nBusyLimit{120000};
};

extern CVRequestJobManager g_RequestJobMan;

}  // namespace vi_map
}  // namespace _tavmo_vi
