// Background name resolution: callers queue tasks, the thread "Quvex-Dns"
// resolves them one at a time (getaddrinfo) into the DNS cache. Nobody waits
// for a task; a caller finds the result in the cache on a later look.
//
// The thread starts with the first task and waits on thread event 200 while
// the queue is empty; Exit wakes it and it ends. A later task starts a new
// thread. The object lives for the process.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vi/vos/VThread.h"

namespace _tavmo_vi {

struct tag_DomainParam {
    char host[128];         // an empty host is no task
    char alias[128];        // resolved instead of the host when not empty
    uint32_t firstAttempt;  // V_GetTickCount of the first failed attempt; 0 until then
    uint32_t retryWindow;   // ms from the first attempt during which a failed task is retried
    uint32_t spare;
    uint32_t port;
};

class CVDNSParse {
public:
    // Never null; does not start the thread.
    static CVDNSParse* GetInstance();
    // Asks the thread to end (as Exit); the object stays.
    static void ReleaseInstance();

    void AddDNSTask(tag_DomainParam& task);
    // The thread wakes and ends; waits for it (unless called on it).
    void Exit();

    // Called on the resolver thread after each stored result (one listener
    // per context; the socket thread is woken this way).
    void AddResultListener(void (*fn)(void*), void* ctx);
    void RemoveResultListener(void* ctx);
    // While held, tasks wait in the queue unresolved (diagnostics and tests).
    void Hold(bool on);
    // Tasks queued, and whether the thread runs (for diagnostics and tests).
    int GetTaskCount();
    bool IsRunning();

    static unsigned int DNSParseThreadProc(void* parse);

private:
    CVDNSParse() = default;
    void Run();

    std::mutex m_lock;  // guards the queue, the pending keys, the flags and the thread start
    std::deque<tag_DomainParam> m_queue;
    std::set<std::string> m_pending;
    bool m_exit = false;
    bool m_running = false;
    bool m_hold = false;
    std::vector<std::pair<void (*)(void*), void*>> m_listeners;
    std::condition_variable m_holdCond;
    CVThread m_thread;
};

}  // namespace _tavmo_vi
