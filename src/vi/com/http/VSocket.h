// Every HTTP connection of the process runs on one thread, "Quvex-Socket".
//
// CVSocket is one non-blocking TCP connection, optionally with TLS: its owner
// queues actions (close, create, connect) and hears of state changes through
// a callback run on the socket thread. CVSocketMan holds the pool of
// connections, the task callbacks run once per pass, and the thread. The
// thread waits in poll on its descriptors and a wake-up descriptor up to the
// nearest time-out, or on thread event 201 while no connection is in use; a
// wake raised by its own callbacks writes no descriptor but keeps the next
// poll from waiting.
//
// TLS: at least TLS 1.2, the peer verified against the system CA store and a
// settable CA file, SNI and the host-name check on the connection's host name
// (never on the resolved address); a failed handshake or check is state 23.
// A kept-alive connection is reused only for the same host, port and secure
// flag. A full pool refuses new connections.
//
// Callbacks (task callbacks and owners' connection callbacks) run on the
// socket thread with no lock of the manager held, so they may call into it.
// A connection's notices of one step of a pass (actions, time-outs, ready
// descriptors) are collected under the pool lock and delivered after it is
// released; a notice for a connection whose owner changed since (Create,
// ReleaseSocket) is dropped. ReleaseSocket, RemoveSocket and
// DelHttpTaskProcCB called on another thread wait for that connection's or
// object's callback in progress, so the owner may be freed when they return.
//
// Locks: the pool lock (recursive) guards the pool; a connection's lock
// guards its action queue, host and owner; the task lock the task callbacks;
// the delivery lock what is being delivered. Order: pool lock, then a
// connection's lock, then the delivery lock; the task lock, then the delivery
// lock. None is held while a callback runs.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vi/com/http/VTlsClient.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VThread.h"

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_st X509;

namespace _tavmo_vi {
namespace vi_map {

enum _ESOCKETSTATES : int32_t {
    SOCKET_STATE_NONE = 0,
    SOCKET_STATE_RECONNECT_WAIT = 1,  // long-lived connection only
    SOCKET_STATE_CONNECTING = 4,
    SOCKET_STATE_REUSING = 5,
    SOCKET_STATE_TLS_HANDSHAKE = 6,
    SOCKET_STATE_CONNECTED = 7,
    SOCKET_STATE_READABLE = 8,
    SOCKET_STATE_READ_DONE = 9,
    SOCKET_STATE_WRITABLE = 10,
    SOCKET_STATE_SENDING = 11,
    SOCKET_STATE_CONNECT_ERROR = 12,
    SOCKET_STATE_CONNECT_TIMEOUT = 13,
    SOCKET_STATE_RECV_ERROR = 14,
    SOCKET_STATE_RECV_TIMEOUT = 15,
    SOCKET_STATE_SEND_ERROR = 16,
    SOCKET_STATE_SEND_TIMEOUT = 17,
    SOCKET_STATE_DNS_ERROR = 18,
    SOCKET_STATE_DNS_TIMEOUT = 19,
    SOCKET_STATE_KEPT_ALIVE = 20,
    SOCKET_STATE_RESOLVING = 21,
    SOCKET_STATE_TLS_TIMEOUT = 22,
    SOCKET_STATE_TLS_ERROR = 23,
};

enum VSOCK_TYPE { VSOCK_TCP = 1, VSOCK_UDP = 2 };

class CVSocketMan;

class CVSocket {
public:
    enum { ACTION_CLOSE = 1, ACTION_CREATE = 2, ACTION_CONNECT = 3 };
    static constexpr unsigned kDefaultTimeOut = 10000;
    // Longest host name, in bytes of the platform's encoding.
    static constexpr size_t kMaxHostBytes = 127;

    CVSocket();
    virtual ~CVSocket();
    CVSocket(const CVSocket&) = delete;
    CVSocket& operator=(const CVSocket&) = delete;

    int Create(VSOCK_TYPE type, void* obj, int (*callback)(void*));
    // A kept-alive connection to the same host, port and secure flag keeps its
    // state (it is reused); any other starts afresh. Always 0. A host longer
    // than kMaxHostBytes fails at once with state 18 (name resolution error).
    int Connect(CVString& host, unsigned short port);
    // Bytes sent, -2 when it would block, -1 on failure (state 16).
    int Send(const char* data, int len);
    // Bytes read (state 9), -2 when nothing is ready, -1 on failure (state 14).
    int Recv(char* buf, int size);
    int Close();
    unsigned SetTimeOut(unsigned ms);
    unsigned GetTimeOut() const { return m_nTimeOut.load(); }
    // Use TLS for the next connection (from the request's URL).
    void SetSecure(int secure) { m_bSecure.store(secure ? 1 : 0); }
    int IsSecure() const { return m_bSecure.load(); }

    _ESOCKETSTATES GetSocketState() const { return static_cast<_ESOCKETSTATES>(m_state.load()); }
    void SetSocketState(_ESOCKETSTATES s);
    int GetSocketHandle() const { return m_fd.load(); }
    void* GetObj() const { return m_obj; }
    CVSocketMan* GetSocketMan() const { return m_pMan; }
    // The descriptor is not of the IPv4 family.
    int IsIPv6() const { return m_bIPv6.load(); }
    std::string GetHost();
    unsigned short GetPort();

private:
    friend class CVSocketMan;

    void QueueAction(int action);
    void CloseDescriptor();

    int (*m_callback)(void*) = nullptr;   // guarded by m_mutex
    std::vector<int> m_actions;           // guarded by m_mutex
    char m_host[kMaxHostBytes + 1] = {};  // guarded by m_mutex
    bool m_bHostTooLong = false;          // guarded by m_mutex
    unsigned short m_port = 0;            // guarded by m_mutex
    std::atomic<int> m_bClosing{0};
    std::atomic<int> m_fd{-1};
    std::mutex m_mutex;
    std::atomic<int> m_state{SOCKET_STATE_NONE};
    void* m_obj = nullptr;     // guarded by m_mutex
    unsigned m_nOwnerSeq = 0;  // guarded by m_mutex: bumped by Create and ReleaseSocket
    int m_bInUse = 0;          // guarded by the pool lock
    X509* m_pCert = nullptr;
    SSL* m_pSSL = nullptr;
    std::atomic<int> m_bSecure{0};
    std::atomic<int> m_bOpenSecure{0};  // the open descriptor carries TLS
    std::atomic<int> m_bIPv6{0};
    std::atomic<unsigned> m_nTimeOut{kDefaultTimeOut};
    std::atomic<unsigned> m_nLastAction{0};
    int m_nTlsWant = 0;  // 1 read, 2 write: what the handshake waits for
    CVSocketMan* m_pMan = nullptr;
};

struct tagHttpTaskProc {
    void* obj;
    int (*fn)(void*);
};

class CVSocketMan {
public:
    static constexpr int kDefaultSocketMax = 256;
    static constexpr unsigned kKeepAliveMs = 55000;

    CVSocketMan();
    virtual ~CVSocketMan();
    CVSocketMan(const CVSocketMan&) = delete;
    CVSocketMan& operator=(const CVSocketMan&) = delete;

    int InitSocketMan() { return 1; }
    // Stops the thread and waits for it (unless called on it).
    void UnInitSocketMan();

    // Capacity of the pool; 0 (unchanged) when more connections are pooled.
    int SetSocketMax(int n);
    int AddSocket(CVSocket* s);
    int RemoveSocket(CVSocket* s);
    int RemoveAllSocket();
    int GetSocketCount();
    // A connection for host: a kept-alive one for the same host (and port and
    // secure flag when port is not 0), else an idle one, else a new one. 0
    // with out null when the pool is full or memory runs out.
    int GetSocket(CVSocket*& out, CVString& host, unsigned short port = 0, int secure = -1);
    // Closes (a kept-alive connection stays open), marks it free and drops
    // its callback; 0 when it is not pooled.
    int ReleaseSocket(CVSocket*& s);

    void AddHttpTaskProcCB(void* obj, int (*fn)(void*));
    void DelHttpTaskProcCB(void* obj);
    int GetHttpTaskProcCBCnt();
    // Off the socket thread: waits until no callback to obj (task or connection owner) runs.
    void WaitForCallbacks(const void* obj) { WaitForDelivery(nullptr, obj); }

    int StartSocketProc();
    int StartSocketProc(CVString& path);
    // Sets event 201 and wakes a thread waiting in poll: new work for the passes.
    void NotifyWork();
    void Wake();

    // PEM file of extra trusted certificates; 1 when loaded.
    int SetCAFile(const char* path);

    static float SetOutTimeWeight(float w);
    static float GetOutTimeWeight();
    static void ReqRunningEnable();
    static int GetReqRunningEnable();

    void SetProxyName(CVString& name);
    CVString GetProxyName();
    int EstablishConnection(int) { return 1; }
    int GetConnectStatus() { return 2; }
    int EnumConnectionNames(CVArray<CVString>&) { return 0; }
    int GetCurrentIapId() { return 0; }

    static unsigned int SocketThreadProc(void* manager);

    static std::atomic<float> m_fOutTimeWeight;
    static std::atomic<int> m_bReqRunningEnable;

private:
    struct Notice {
        CVSocket* socket;
        unsigned ownerSeq;
    };

    void Run();
    // Calls the task callbacks, with no lock held.
    void RunTasks();
    // Calls the owners of the collected notices, with no lock held.
    void Deliver();
    // Off the socket thread: waits until no callback of socket runs, and none
    // to task (as a task or as a connection's owner).
    void WaitForDelivery(const CVSocket* socket, const void* task);
    void RunActions(CVSocket& s, long long& wakeAt);
    void StartConnect(CVSocket& s, long long& wakeAt);
    void TlsStep(CVSocket& s);
    // Sets the state and collects a notice for the owner (pool lock held).
    void Notify(CVSocket& s, _ESOCKETSTATES state);
    // Poll interest of a connection in its current state.
    short Interest(CVSocket& s);
    void OnReady(CVSocket& s, short revents);
    void CheckTimeouts(CVSocket& s, long long& wakeAt);
    bool Stopping();

    std::recursive_mutex m_poolLock;  // guards the pool, capacity, stop and thread start
    std::vector<CVSocket*> m_pool;
    int m_nCapacity = kDefaultSocketMax;
    CVString m_proxyName;
    CVTlsClientContext m_tls;
    CVThread m_thread;
    std::atomic<int> m_bStop{0};
    std::atomic<bool> m_bRunning{false};
    bool m_bUsedResolver = false;  // socket thread only
    std::mutex m_taskLock;         // guards m_tasks and m_taskRemovals
    std::vector<tagHttpTaskProc> m_tasks;
    unsigned m_taskRemovals = 0;
    std::vector<tagHttpTaskProc> m_taskCopy;  // socket thread only
    std::vector<Notice> m_notices;            // socket thread only
    std::mutex m_deliverLock;                 // guards m_pDelivering and m_pTaskRunning
    std::condition_variable m_delivered;
    const CVSocket* m_pDelivering = nullptr;
    const void* m_pDeliveringObj = nullptr;  // owner object of the delivery in progress
    const void* m_pTaskRunning = nullptr;
    std::atomic<std::thread::id> m_threadId{};
    int m_wakeFd = -1;
    std::atomic<bool> m_bSelfWake{false};  // a wake raised on the socket thread
    std::atomic<unsigned> m_workSeq{0};    // bumped by NotifyWork
};

}  // namespace vi_map
}  // namespace _tavmo_vi
