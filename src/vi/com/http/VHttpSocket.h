// CVHttpSocket carries the requests of one HTTP client connection: the
// request in flight, a pooled connection (CVSocket) of the process-wide
// socket manager, the reply parser and a small queue of start and cancel
// tokens. It works only on the socket thread "Quvex-Socket": the manager runs
// its task callback once per pass and its connection's callback on every
// state change. It reports to its owner through one callback (context,
// socket, flag): flag 0 when a pass may start the owner's pending request,
// flag 1 when the socket's state changed.
//
// States: 0 idle, 1 request set, 2 connecting, 3 connected, 4 status line,
// 5 headers complete, 6 body bytes, 7 reply complete; 100..113 failures
// (kState* below).
//
// Ownership: the socket owns both requests (clones). The manager lives while
// any HTTP socket is registered with it; the last socket to go shuts it down.
//
// Threads: AddRequest, CancelRequest, SetTimeOut, SetPreReqEnable,
// SetKeepAlive, IsBusy and the counters from any thread; everything else on
// the socket thread. Locks: m_mutexToken guards the token queue, m_lockCurUrl
// the current URL, m_mutexConn the connection pointer and its I/O. Never held
// together; the owner may hold its own pending lock around MarkStart.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "vi/com/http/VHttpRequest.h"
#include "vi/com/http/VHttpResponse.h"
#include "vi/com/http/VSocket.h"
#include "vi/vos/VMutex.h"
#include "vi/vos/VString.h"

namespace _tavmo_vi {
namespace vi_map {

class CVHttpSocket {
public:
    enum {
        kStateIdle = 0,
        kStateWaiting = 1,
        kStateConnecting = 2,
        kStateConnected = 3,
        kStateStatusLine = 4,
        kStateHeaders = 5,
        kStateData = 6,
        kStateComplete = 7,
        kStateConnectError = 100,
        kStateConnectTimeout = 101,
        kStateSendError = 102,
        kStateSendTimeout = 103,
        kStateRecvError = 104,
        kStateRecvTimeout = 105,
        kStateDnsError = 106,
        kStateDnsTimeout = 107,
        kStateDataError = 108,
        kStateNoMemory = 109,
        kStateRangeRefused = 110,
        kStateGzipRefused = 111,
        kStateTlsError = 112,
        kStateTlsTimeout = 113,
    };
    static constexpr int kRecvBufSize = 102400;
    static constexpr int kSendBufSize = 20480;
    static constexpr const char* kCancelKey = "default_cancel_key";

    CVHttpSocket();
    ~CVHttpSocket();
    CVHttpSocket(const CVHttpSocket&) = delete;
    CVHttpSocket& operator=(const CVHttpSocket&) = delete;

    int Init();
    int UnInit();

    void SetTimeOut(unsigned int ms) { m_nTimeOut.store(ms); }
    void SetCallBackFunc(int (*fn)(void*, void*, int), void* obj);
    void SetPreReqEnable(int on) { m_bPreReqEnable.store(on); }
    void SetKeepAlive(int on) { m_bKeepAlive.store(on); }
    void SetRecordDetail(int on) { m_bRecordDetail = on; }

    // The connection's state; 0 without a connection.
    int GetSocketState();
    int GetState() const { return m_eState.load(); }
    int IsBusy();
    int IsCancelled() const { return m_bCancel.load(); }
    // Keeps a clone as the waiting request; 0 when the clone fails.
    int Execute(CVHttpRequestBase& request);
    // Like Execute, taking over a request made with VNew instead of copying it
    // (0 for null).
    int Adopt(CVHttpRequestBase* request);
    int AddRequest(CVString& url);
    // Empty key: marks cancelled only. Else the connection is closed and the
    // waiting request dropped on the next pass, unless the owner started a
    // request after this cancel (MarkStart) and that request is the one kept.
    int CancelRequest(CVString key);
    // The owner starts a new request: cancels queued so far were meant for
    // earlier ones and no longer drop what it sets from now on.
    void MarkStart();

    static int VIHttpTaskProcCallBack(void* httpSocket);
    static int VISocketCallBack(void* httpSocket);

    int IsSupportGzipInWap();
    void OnStateCheckStart(_ESOCKETSTATES state);
    int OnSend();
    int OnReceive();
    int InternalHttpTaskProcCallBack();
    int InternalSocketCallBack();

    // Socket thread only (the owner's callbacks).
    CVHttpResponse& GetResponse() { return m_response; }
    CVHttpRequestBase* GetActiveRequest() { return m_pReqActive; }

    // Body bytes received since the owner last reset them, and the last
    // parser result.
    int GetRecvTotal() const { return m_nRecvTotal.load(); }
    int GetRecvStatus() const { return m_nRecvStatus.load(); }
    void ResetCounters() {
        m_nRecvTotal.store(0);
        m_nRecvStatus.store(0);
    }
    // The current URL (tests and traffic lines).
    CVString GetCurUrl();
    int GetTokenCount();

    // The process-wide manager, created when create is set and none exists.
    static CVSocketMan* GetSocketMan(bool create);
    // Starts the manager's thread; managers created later start theirs too.
    static int StartSocketThread(CVString* dnsCachePath);
    // PEM file of extra trusted certificates, applied to every manager.
    static int SetCAFile(const char* path);

    static std::atomic<unsigned int> s_uiSendDataCount;
    static std::atomic<unsigned int> s_uiReceiveDataCount;

private:
    void Report(int state);
    void ReturnConnection();
    void WriteTrafficLines(const CVString& url);

    std::atomic<int> m_eState{kStateIdle};
    CVMutex m_mutexConn;
    CVSocket* m_pSocket = nullptr;  // guarded by m_mutexConn
    std::atomic<unsigned> m_nTimeOut{10000};
    CVString m_strProxyAddr;  // nothing sets it
    int (*m_pfnCallBack)(void*, void*, int) = nullptr;
    void* m_pCallBackObj = nullptr;
    CVHttpRequestBase* m_pReqWait = nullptr;  // owned; socket thread (Execute runs there)
    std::atomic<int> m_bCancel{0};
    CVHttpRequestBase* m_pReqActive = nullptr;  // owned; socket thread
    int m_nSendLen = 0;
    CVHttpResponse m_response;
    // The response's status once its status line is parsed (0 before): the
    // traffic lines a cancel from another thread writes read this copy.
    std::atomic<int> m_nTrafficStatus{0};
    std::vector<CVString> m_arrToken;  // guarded by m_mutexToken
    std::mutex m_mutexToken;
    unsigned m_nCancelSeq = 0;  // m_mutexToken: cancel tokens queued so far
    unsigned m_nStartSeq = 0;   // m_mutexToken: m_nCancelSeq at the owner's last MarkStart
    // Socket thread: m_nStartSeq when the waiting / active request was set.
    unsigned m_nWaitSeq = 0;
    unsigned m_nActiveSeq = 0;
    std::atomic<int> m_nRecvTotal{0};
    std::atomic<int> m_nRecvStatus{0};
    CVString m_strCurUrl;  // guarded by m_lockCurUrl
    std::mutex m_lockCurUrl;
    std::atomic<int> m_bKeepAlive{0};
    int m_bRecordDetail = 0;
    std::atomic<int> m_bPreReqEnable{0};
    std::atomic<int> m_nSentTotal{0};  // bytes of the active request sent (traffic lines)
    bool m_bInit = false;
    bool m_bRegistered = false;
};

}  // namespace vi_map
}  // namespace _tavmo_vi
