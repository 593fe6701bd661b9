// vi_map::CVHttpClient: the HTTP/1.1 client through which the engines talk to
// the data services. A client owns one or three CVHttpSockets on the shared
// socket manager, carries one request at a time (GET, or multipart POST on
// the first socket) and reports it to its observers as events 1000..1120
// (VHttpEvent.h), all raised on the socket thread "Quvex-Socket".
//
// Delivery: a one-socket client (and every POST) streams the body as 1002
// pieces of at most 102400 bytes; a ranged GET (several sockets, range on)
// fetches chunks of the range size in parallel and delivers them in byte
// order; a multi-socket GET outside ranged mode delivers at the end. A gzip
// reply's 1002 pieces carry the encoded bytes and 1003 the decoded body.
// Buffered and decoded bodies are capped (SetMaxBodyBytes, 64 MiB): over the
// cap the request ends with 1007 (buffer) or 1006 (decoded gzip). A ranged
// GET whose "Content-Range" total passes SetMaxRangeTotal (16 GiB) ends with
// 1007 before any chunk is planned; chunks are planned one at a time.
//
// Ranged requests ask for the identity encoding. A ranged GET whose first
// reply has no "Content-Range" (a 200 to a range from byte 0, or a status
// outside 2xx) goes on as on one socket: the reply is the whole body, a 404
// ends with 1003 and status 404, a redirect with 1120.
//
// Redirects are never followed: 301, 302, 303, 307 and 308 give 1120 (1006
// when the target is an error page) and the observers decide; the target is
// resolved against the request's URL and cleared when a request starts; after
// a 303 the target is asked with a GET. "https://" is never rewritten. A
// reply's "Auth" header is sent back only to the origin that set it.
//
// Ownership: observers are not owned and must outlive their attachment. The
// bytes of POST data parts are not copied and must live until the request
// has been built on the socket thread.
//
// Threads: configuration, requests, cancel and observers from any thread;
// the socket-thread half (InternalHttpSocketCallBack and what it calls) on
// the socket thread only. The CVMutex members are re-entrant: observers may
// call the client from Update. Observers are called without m_mutexObserver
// held, so Update may take its own locks while other threads attach, detach
// or cancel under them; DetachHttpEventObserver and CancelRequest wait for a
// call to Update running on another thread (never for one on their own
// thread), so a caller must not hold a lock that the observer's Update takes.
// Lock order: m_mutexData before m_mutexObserver; m_mutexPending before a
// socket's token lock (the socket thread marks the start of a request);
// m_mutexLog, m_mutexHeader, m_mutexPost and m_mutexRedirect are each taken
// alone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "vi/com/http/VHttpReplyBody.h"
#include "vi/com/http/VHttpRequest.h"
#include "vi/com/http/VHttpSocket.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VMutex.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vsi/VHttpEvent.h"

namespace _tavmo_vi {
namespace vi_map {

extern int g_bUseNewDomain;
// Set once event 1100 has been raised in this process.
extern std::atomic<int> g_bNetConnectedNotified;

class CVHttpClient {
public:
    static constexpr int kMaxPiece = 102400;
    static constexpr int kInitialBuffer = 51200;
    static constexpr int kMaxGatewayRepeats = 3;

    struct tag_PostDataInfo {
        CVString name;
        CVString filePath;
        CVString contentType;
        int length = 0;
        unsigned char* data = nullptr;  // not owned

        tag_PostDataInfo() = default;
        tag_PostDataInfo(const CVString& n, const CVString& path, const CVString& type)
            : name(n), filePath(path), contentType(type) {}
        tag_PostDataInfo(const CVString& n, unsigned char* d, int len) : name(n), length(len), data(d) {}
    };

    CVHttpClient();
    virtual ~CVHttpClient();
    CVHttpClient(const CVHttpClient&) = delete;
    CVHttpClient& operator=(const CVHttpClient&) = delete;

    int Init(int socketCount, int rangeSize);
    int UnInit();
    static int HTTPSocketCallBack(void* client, void* httpSocket, int flag);

    // Process-wide.
    static int StartSocketProc();
    static int StartSocketProc(CVString& dnsCachePath);
    static int EstabishMobileNetwork(int id);
    static void SetProxyName(CVString& name);
    static CVString GetProxyName();
    static float SetOutTimeWeight(float w);
    static void ReqRunningEnable();
    static unsigned int GetTotalSendedDataCount();
    static unsigned int GetTotalReceivedDataCount();
    static int GetFlaxLength(int& sent, int& received);
    // Stored and reported; "https://" URLs are never rewritten to plain HTTP.
    static int SetHTTPSEnable(int on);
    static int GetHTTPSEnable();
    // Scheduled requests go through g_RequestJobMan while on (default 1).
    static int SetRequestJobManEnable(int on);
    static int GetRequestJobManEnable();
    static int SetNewDomainEnable(int on);
    static int IsNewDomainEnable();
    static int SetOpActivitiesEnable(int on);
    static int SetLightEnable(int on);
    static int GetLightEnalbe();
    static int SetProxyType(int type);
    static int GetProxyType();
    static void SetLightPort(int port);
    static void SetAppRuntime(CVString& value);
    static void SetABTest(CVString& value);
    static int CloudUpdate(CVString& json, int& handled);
    static int ParseURL(const CVString& url, CVString& scheme, CVString& host, CVString& path, int& port, int& ipv6);
    static void GetHttpHostName(const CVString& url, CVString& host);
    static void GetHttpPort(const CVString& url, int& port);
    // A reply's "Location" made absolute against the URL it answered: a
    // reference with a scheme is kept, others take the base's scheme, host
    // and port (and its path for a relative one), dot segments removed; the
    // fragment is dropped. A base without "://" leaves the location as it is.
    static CVString ResolveLocation(const CVString& base, const CVString& location);
    // Settings (empty by default): the operator-proxy base address and the
    // application-download host that marks a 302 target as an error page.
    static void SetMMProxyBase(const CVString& base);
    static void SetAppDownloadHost(const CVString& host);
    // Cap of a buffered or decoded body in bytes (default 64 MiB).
    static void SetMaxBodyBytes(int64_t bytes);
    static int64_t GetMaxBodyBytes();
    // Largest "Content-Range" total a ranged GET accepts (default 16 GiB).
    static void SetMaxRangeTotal(int64_t bytes);
    static int64_t GetMaxRangeTotal();
    // PEM file of extra trusted certificates for TLS.
    static int SetCAFile(const char* path);

    // Configuration.
    void SetTimeOut(unsigned int ms);
    void SetKeepAlive(int on);
    void SetUseGzip(int on) { m_bUseGzip.store(on); }
    int IsHttpRequestUseGzip() const { return m_bUseGzip.load(); }
    void SetSupportRange(int on, int size);
    void SetRequestType(int type) { m_nRequestType.store(type); }
    int GetRequestType() const { return m_nRequestType.load(); }
    void SetMaxReadFailedCnt(int n) {
        if (n >= 0) m_nMaxReadFailedCnt.store(n);
    }
    void SetMaxReadFailedTime(unsigned int ms) { m_nMaxReadFailedTime.store(ms); }
    void SetNeedReceivedMSG(int on) { m_bNeedReceivedMsg.store(on); }
    void SetNeedDetailErrMSG(int on) { m_bNeedDetailErrMsg.store(on); }
    void SetPreReqEnable(int on);
    int SetHostName(CVString& host);
    // Back to no host name (SetHostName ignores an empty one).
    void ClearHostName();
    CVString GetHostName();
    int SetDetectState(int detect, int range, int gzip, int reserved);
    void SetUseMMProxyDefault(int on) { m_bUseMMProxyDefault.store(on); }
    int SetUseMMProxy(int on);
    int SetMMProxyType(int type);
    int GenerateMMProxyUrl(CVString& url);
    void SetRecordDetailProcess(int on);
    int Stop() { return 1; }
    void PostNetStatus(CVHttpSocket*) {}

    // Request headers and POST body (kept until cleared).
    int AddRequestHeader(CVString& name, CVString& value);
    void ClearRequestHeader();
    int AddPostParam(CVString& name, CVString& value);
    void ClearPostParam();
    int AddPostFile(CVString& name, CVString& filePath, CVString& contentType);
    int AddPostBinData(CVString& name, unsigned char* data, int len);
    void ClearPostData();

    // Requests.
    int RequestGet(CVString& url, unsigned int reqId, int repeatFlag, int scheduled);
    int RequestPost(CVString& url, unsigned int reqId, int scheduled);
    int RepeatLastReq(int useRedirect, int direct);
    int Request(CVString& url, unsigned int reqId);
    // Ends the current request for good: no further event of it reaches an observer.
    int CancelRequest();
    int StopRequest();
    int CancelRequest(CVHttpSocket* s);
    int IsBusy();
    int IsBusy(CVHttpSocket* s);
    int IsRequestJobIsRunning();
    int IsRequestJobIsRunning(CVHttpSocket* s);

    // Reply access (from 1001 on, during and after 1003).
    int GetResStatus();
    int GetResHeader(CVString& name, CVString& value);
    int64_t GetResContentTotalSize();
    int IsHttpResponseUseGzip() const { return m_bResUseGzip.load(); }
    void GetCheckCode(CVString& out);
    void GetLastReq(int redirect, CVString& out);
    CVString GetUrlSign();
    CVBundle GetHttpLog();
    int GetSocketDataSize();
    int GetSocketDataStatus();
    int ReadData(unsigned char* buf, int len);
    int ReadData(unsigned char* buf, int len, int offset);

    // Observers.
    int AttachHttpEventObserver(CVHttpEventObserver* o);
    int DetachHttpEventObserver(CVHttpEventObserver* o);
    int EventNotify(EN_HTTP_TYPE type, unsigned int event, int requestType, int reqId, void* data, unsigned int len);

    int BuildHttpRequest(CVHttpRequestBase& req, CVString& url, int64_t from, int64_t to);

    // Socket thread.
    int InternalHttpSocketCallBack(CVHttpSocket* s, int flag);

    int GetSocketCount() const { return m_iSocketCnt; }

    // Non-zero: a GET also carries its "Range" value in the query, as
    // "Range=" and the URL-encoded value, after "&" when the URL has a
    // query, else after "?". 0 at start; the pool clears it on return.
    std::atomic<int> m_bRangeInUrl{0};
    CVHttpSocket* GetSocket(int i) { return i >= 0 && i < m_iSocketCnt ? m_pHttpSocket[i] : nullptr; }

private:
    // A chunk of a ranged GET being fetched by one socket.
    struct RangeTask {
        int64_t start = 0;  // first byte asked
        int64_t last = 0;   // last byte asked
        int64_t next = 0;   // next byte expected
    };

    bool RangedMode() const;
    void CancelAll();
    void Notify(unsigned int event);
    void SetProgress(const char* key);
    void SendDirect(CVString& url, unsigned int reqId);
    void Schedule(CVString& url, unsigned int reqId);
    int RequestGetInternal(CVString& url);
    int RequestPostInternal(CVString& url);
    int ProcRangeTask();
    int OnReceive(CVHttpSocket* s);
    int OnReceiveRanged(CVHttpSocket* s, int& changed);
    void NotifyReceiveArrival(CVHttpSocket* s, int count, int changed);
    int OnReceiveComplete(CVHttpSocket* s);
    int Process302orWapXML();
    void SetRedirect(const CVString& url, int type);
    void NotifyReceiveComplete(CVHttpSocket* s);
    void InitHttpContentAndFlag(CVHttpSocket* s);
    void OnStatusLine(CVHttpSocket* s);
    void OnHeaders(CVHttpSocket* s);
    void OnComplete(CVHttpSocket* s);
    void OnFailure(CVHttpSocket* s, int state);
    void Retry(CVHttpSocket* s);
    void PlanRanges(CVHttpSocket* s);
    // The chunks still to ask for: restarts of failed chunks first, then the
    // next chunk never asked. O(1) to look at and to take.
    void ClearRangePlan();
    bool RangeWaiting() const;
    int64_t NextRangeStart() const;
    void TakeRangeStart();
    bool ReserveBuffer(int64_t size);
    void ConsumeFront(int64_t n);
    void DeliverPieces();
    bool IsGatewayPage(CVHttpSocket* s);
    static std::string OriginOf(CVHttpRequestBase& req);
    // One EventNotify offering an event to the observers.
    struct Delivery {
        std::thread::id thread;
        CVHttpEventObserver* calling = nullptr;  // the observer whose Update runs now
    };
    // Waits until no Update of `o` (any observer for null) runs on another
    // thread. m_mutexObserver held (through lk).
    void WaitForCalls(std::unique_lock<std::mutex>& lk, CVHttpEventObserver* o);

    // Receive buffer, guarded by m_mutexData.
    char* m_pRecvData = nullptr;
    int64_t m_nRecvDataLen = 0;   // bytes ready to deliver from the front
    int64_t m_nRecvBufSize = 0;   // capacity
    int64_t m_nRecvReadLen = 0;   // bytes delivered (ranged: window start within the range)
    int64_t m_nBufOffset = 0;     // start of the window within the allocation
    int64_t m_nRecvUsed = 0;      // bytes written from the window start, gaps included
    int64_t m_nGzipNotified = 0;  // ranged gzip: encoded bytes already given as 1002
    CVHttpInflateBuffer m_gzOut;  // the decoded body of a gzip reply
    CVMutex m_mutexData;

    std::atomic<int> m_bJobIdle{1};
    std::atomic<int> m_bJobQueued{0};
    std::atomic<int> m_bStarting{0};  // set under m_mutexPending while the socket thread starts a request
    CVString m_strPendingUrl;  // guarded by m_mutexPending
    CVMutex m_mutexPending;
    CVString m_strLastUrl;
    std::mutex m_mutexRedirect;         // guards the two below
    CVString m_strRedirectUrl;          // target of the current request's redirect
    int m_eRedirectType = EN_HTTP_GET;  // the kind the target is asked with
    std::atomic<int> m_eHttpType{EN_HTTP_GET};
    std::atomic<int> m_bUseGzip{0};
    CVString m_strProxyName;
    int m_nFailCount = 0;
    std::atomic<unsigned> m_nLastActiveTick{0};
    std::atomic<int> m_nMaxReadFailedCnt{3};
    std::atomic<unsigned> m_nMaxReadFailedTime{5000};
    std::atomic<int> m_nRepeatCnt{0};
    std::atomic<int> m_nNetErrorCode{0};
    std::atomic<int> m_nRequestType{-1};
    std::atomic<unsigned> m_nReqId{0};
    unsigned m_nPendingReqId = 0;  // guarded by m_mutexPending
    std::atomic<int> m_bNeedReceivedMsg{1};
    int m_nRepeatFlag = 0;
    std::atomic<int> m_bNeedDetailErrMsg{0};
    CVHttpSocket** m_pHttpSocket = nullptr;
    std::atomic<int> m_iSocketCnt{0};  // sockets are registered while Init counts them
    std::atomic<int> m_bKeepAlive{0};
    std::atomic<unsigned> m_nTimeOut{10000};
    std::atomic<int> m_bUseMMProxyDefault{0};
    std::atomic<int> m_bUseMMProxy{0};
    std::atomic<int> m_nRangeSize{204800};
    int64_t m_nRangeNext = INT64_MAX;      // next chunk never asked; past m_nRangeEnd when none (socket thread)
    std::vector<int64_t> m_arrRangeRetry;  // restarts of failed chunks, ascending, one per socket at most (socket thread)
    std::map<CVHttpSocket*, RangeTask> m_mapSocketRange;  // socket thread
    int64_t m_nRangeStart = 0;
    int64_t m_nRangeEnd = 0;
    CVMutex m_mutexHeader;
    CVMapStringToString m_mapReqHeader{10};  // guarded by m_mutexHeader
    CVMutex m_mutexPost;
    CVMapStringToString m_mapPostParam{10};       // guarded by m_mutexPost
    std::vector<tag_PostDataInfo> m_arrPostData;  // guarded by m_mutexPost
    std::atomic<int> m_nRangeResStatus{0};
    // The ranged GET's first reply came whole: the request goes on as on one
    // socket. Cleared when a request starts.
    std::atomic<int> m_bWholeReply{0};
    std::atomic<int64_t> m_nRangeTotalSize{0};
    CVString m_strCheckCode;  // guarded by m_mutexData
    CVString m_strLogId;      // guarded by m_mutexLog
    CVMapStringToString m_mapResHeader{10};  // guarded by m_mutexData
    std::vector<CVHttpEventObserver*> m_arrObserver;  // guarded by m_mutexObserver
    std::vector<Delivery*> m_deliveries;              // guarded by m_mutexObserver
    int m_bInit = 0;
    std::atomic<int> m_bResUseGzip{0};
    // Guards the observers, the deliveries and the cancel flag; never held
    // while an observer runs, so never taken twice by one thread.
    std::mutex m_mutexObserver;
    std::condition_variable m_callEnded;  // an Update call has returned
    int m_bStopped = 0;
    unsigned short* m_pMMProxyUrl = nullptr;
    std::atomic<int> m_nMMProxyType{0};
    std::atomic<int> m_bSupportRange{0};
    int m_bDetect = 0, m_nDetectRange = 0, m_nDetectGzip = 0, m_nDetectReserved = 0;
    // When each stage of the request was reached, in the order first
    // reached: kept as ticks and turned into the log's "progress" bundle only
    // when asked for. Keys are string literals.
    struct ProgressMark {
        const char* key = nullptr;
        unsigned tick = 0;
        bool asInt = false;  // kept as a number, not as its text
    };
    static constexpr int kMaxProgressMarks = 24;
    // Sets key's tick, or adds it after the others. m_mutexLog held.
    void MarkProgress(const char* key, unsigned tick, bool asInt);
    void ClearLogLocked();
    CVMutex m_mutexLog;
    // Guarded by m_mutexLog: the settings noted when the request started
    // (m_bLogStarted) and the stage marks.
    int m_bLogStarted = 0;
    int m_nLogRange = 0, m_nLogScnt = 0, m_nLogGzip = 0;
    ProgressMark m_progress[kMaxProgressMarks];
    int m_nProgress = 0;
    std::atomic<unsigned> m_nBefReqData{0};
    int m_bRecordDetail = 0;
    CVString m_strHostName;  // guarded by m_mutexHeader

    std::atomic<int> m_bUserCancelled{0};  // set by CancelRequest(); cleared when a request starts
    std::vector<char> m_piece;             // one delivered piece (socket thread)
    std::string m_bodyHead;                // first bytes of a reply kept for gateway detection
    CVString m_strGatewayUrl;              // URL of the last gateway page and its repeat count
    int m_nGatewayCount = 0;
};

}  // namespace vi_map
}  // namespace _tavmo_vi
