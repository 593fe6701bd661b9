// vi_navi::CVHttpClient: an HTTP client for host code, on libcurl.
//
// A client carries one request at a time. RequestGet/RequestPost queue it on
// the process-wide pool (VHttpThreadPool.h); a pool thread runs the transfer
// and reports to the observers: 1002 a body piece (at most 102400 bytes;
// file mode: null and the bytes so far, at most once a second), 1003
// complete (gzip: the decoded body; file mode: null and the total; else null
// and 0), 1004 failed (data = detail: 3 not initialised, 4 receive error,
// 5 nothing received, 6 cannot be set up, 0 other), 1010 stopped, 1011 time
// out, 1017 reply refused (no memory). Every request ends with one of the
// last five.
//
// TLS peers are verified (system store, or the CA file of SetCAFile; host
// name checked). Redirects: at most 10, http and https only, never from
// https to http. No proxy unless SetCurlProxy names one (proxy environment
// variables are ignored). Header names and values go out as given; CR, LF or
// NUL in one fails the request with 1004 detail 6 before anything is sent.
//
// Threads: any thread. Events run on the pool thread, except those of
// StopRequest and CancelRequest, which run on the caller's thread. An
// observer may call its client (ReadData, getters, CancelRequest) from
// inside Update. A client must not be destroyed from its own observer;
// its destructor drops its queued request and waits for a running one.
// Locks (all re-entrant): request mutex, then handle mutex, then data mutex,
// then observer mutex.
#pragma once

#include <atomic>
#include <memory>

#include "vi/com/http/VHttpThreadPool.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/vsi/VHttpEvent.h"

namespace _tavmo_vi {
namespace vi_navi {

class CVHttpFlowStatics;
struct _Request_DataSize_t;

enum : unsigned int {
    CURL_EVENT_DATA = 1002,
    CURL_EVENT_COMPLETE = 1003,
    CURL_EVENT_FAILED = 1004,
    CURL_EVENT_STOPPED = 1010,
    CURL_EVENT_TIMEOUT = 1011,
    CURL_EVENT_REFUSED = 1017,
};

// Detail numbers of event 1004.
enum : int {
    CURL_FAIL_OTHER = 0,
    CURL_FAIL_NOT_INIT = 3,
    CURL_FAIL_RECEIVE = 4,
    CURL_FAIL_NOTHING = 5,
    CURL_FAIL_SETUP = 6,
};

class CVHttpEventObserver {
public:
    virtual ~CVHttpEventObserver() = default;
    // 1 stops the offer of this event to later observers.
    virtual int Update(void* client, unsigned int event, void* data, unsigned int len,
                       vi_map::tag_MessageExtParam& ext) = 0;
};

// Host substitution state of one client (address mutex).
struct _VI_ClientIp_t {
    int hostInUrl = 1;  // 0 while the attempt goes to the cached address
    CVString address;   // the cached address (IPv6 in brackets)
    CVString host;      // the host name it stands for
    CVArray<CVString> parts;
};

class CVHttpClient {
public:
    // One part of a multipart POST. The bytes of a binary part are not
    // owned: the caller keeps them alive until the request has been built.
    struct tag_PostDataInfo {
        CVString name;
        CVString path;         // file part
        CVString contentType;  // file part
        int len = 0;           // binary part
        const unsigned char* data = nullptr;
        tag_PostDataInfo() = default;
        tag_PostDataInfo(const CVString& n, const CVString& p, const CVString& t) : name(n), path(p), contentType(t) {}
        tag_PostDataInfo(const CVString& n, const unsigned char* d, int l) : name(n), len(l), data(d) {}
    };

    // Largest 1002 piece.
    enum { kMaxPiece = 102400 };
    // Largest decoded gzip reply.
    static constexpr unsigned int kMaxDecoded = 256u << 20;

    CVHttpClient();
    ~CVHttpClient();
    CVHttpClient(const CVHttpClient&) = delete;
    CVHttpClient& operator=(const CVHttpClient&) = delete;

    // 0 when already initialised or a or b is not positive.
    int Init(int a, int b);
    int UnInit();

    // Settings, applied by the next transfer. Time-outs in ms; speeds in bytes/s.
    void SetTimeOut(unsigned int ms);          // connect
    void SetTransferTimeOut(unsigned int ms);  // longest silence; 5000
    void SetTotalTimeOut(unsigned int ms);
    void SetMaxSendSpeed(unsigned int v);
    void SetMaxRecvSpeed(unsigned int v);
    void SetMaxSendBuf(unsigned int v);  // stored only
    void SetMaxRecvBuf(unsigned int v);  // stored only
    void SetLowSpeedLimit(unsigned int v);
    void SetLowSpeedTime(unsigned int seconds);
    void SetTCPNoDelay(int on);
    void SetKeepAlive(int on);
    void SetUseGzip(int on);
    void SetRequestType(int type);
    void SetRequestPriority(int urgent);
    void SetResidentTask(int resident);
    int SetMaxReadFailedCnt(int n);
    void SetNeedReceivedMSG(int on);
    // File mode is on exactly when name is not empty; returns that.
    int SetFileName(CVString name);
    void SetUseMMProxy(int) {}

    static void SetProxyName(CVString& name);        // "X-Online-Host"
    static void SetClientToIpExChange(int on);       // try a cached address first
    static void SetTCPSelectMode(int on);
    static void SetPageStaticsValue(CVString value);  // "App-Runtime"
    static int EstabishMobileNetwork(int) { return 1; }
    static int SetMMProxyType(int) { return 1; }
    static int StartSocketProc() { return 1; }
    // CA bundle that verifies peers instead of the system store (empty: system).
    static void SetCAFile(const CVString& path);
    // Proxy URL for every transfer (empty: none).
    static void SetCurlProxy(const CVString& proxy);
    // Content-distribution host: never sent to a cached address; its URLs
    // share statistics keys by directory. Empty: none.
    static void SetContentHost(const CVString& host);

    // Request content.
    int AddRequestHeader(CVString& name, CVString& value);
    void ClearRequestHeader();
    int AddPostParam(CVString& name, CVString& value);
    void ClearPostParam();
    void AddPostFile(CVString& name, CVString& path, CVString& contentType);
    void AddPostBinData(CVString& name, unsigned char* data, int len);
    void ClearPostData();
    void GetPostFields(CVArray<CVString>& out);

    // Requests. 0 for an empty URL or when the pool refuses the task.
    int RequestGet(CVString& url, unsigned int reqId, int arg = 0);
    int RequestPost(CVString& url, unsigned int reqId);
    // Runs the current URL again on the calling thread.
    int RepeatLastReq();
    // Ends the running transfer (1010 data 1 on its thread) and drops a
    // queued one (1010 data 1, length 0, here).
    int CancelRequest();
    // Cancels, clears the request content and raises 1010 (null, 0) here.
    int StopRequest();
    int IsBusy();
    int ClientThreadProc(unsigned int reqId);
    int IsValidClient(unsigned int reqId);

    int AttachHttpEventObserver(CVHttpEventObserver* o);
    // Null removes every observer.
    int DetachHttpEventObserver(CVHttpEventObserver* o);
    void EventNotify(EN_HTTP_TYPE type, unsigned int event, int requestType, int reqId, void* data, unsigned int len);

    int ReadData(unsigned char* buf, int len);
    int ReadData(unsigned char* buf, int len, int offset);
    int GetResStatus();
    int GetResContentTotalSize();
    int GetResHeader(CVString& name, CVString& value);
    int GetCheckCode(CVString& out);
    int GetRequestType();
    int GetIsResidentTask();
    int IsHttpRequestUseGzip();
    int IsHttpResponseUseGzip() { return 0; }

    static int SetPoolThreadNum(int n);
    static CVString GetCurlVersion();
    static unsigned int GetTotalSendedDataCount();
    static unsigned int GetTotalReceivedDataCount();
    static int GetFlaxLength(int& sent, int& received);
    static void ClearOldRecordData();
    static void GetRecordNewWordDataInfo(CVArray<_Request_DataSize_t>& out);
    // Sets a text option on any libcurl easy handle; 1 when libcurl took it.
    static int SetCURLHandleOption(void* handle, int option, CVString& value);

    // Runs one request to its end on the calling thread.
    void BuildHttpRequest(CVString& url, unsigned int reqId, int, int);
    // Replaces libcurl's DNS cache: this client gets new handles and every
    // later attempt a new shared cache (the old one is freed when unused).
    void ResetDNSCache();
    static int SplitUrl(const CVString& url, _VI_ClientIp_t& rec);
    // Statistics key of url into the client.
    void NetWorkStaticsSpliteUrl(CVString url);
    CVString GetStatisticsKey();

    static CVHttpThreadPool s_cThreadPool;

private:
    struct Impl;

    static size_t OnReceive(char* data, size_t size, size_t count, void* client);
    static size_t OnReceiveFile(char* data, size_t size, size_t count, void* client);
    static size_t OnReceiveHeader(char* line, size_t size, size_t count, void* client);
    static int OnProgress(void* client, long long, long long, long long, long long);

    int StartRequest(CVString& url, unsigned int reqId);
    int NotifyReceiveArrival(const char* data, int len);
    void NotifyReceiveComplete(unsigned int reqId);
    int HandleCURLMResponse(int curlCode, unsigned int reqId);
    int Cancel(bool notify, bool dropQueued);
    void Notify(unsigned int event, unsigned int reqId, void* data, unsigned int len);
    void FreeReplyBuffer();
    void WriteStatistics();

    std::unique_ptr<Impl> m;
};

}  // namespace vi_navi
}  // namespace _tavmo_vi
