// The HTTP engine component "tavmo_base_httpengine_0": sends GET and POST
// requests described by a request record (or a bundle) on clients borrowed
// from the HTTP client pool, collects the replies and hands them to the
// delegates its owner registered, as callback codes 1060..1064. Every owner
// creates its own engine; request ids are unique across all engines.
//
// Callback codes and the record's m_nResultCode on the copy passed:
//   1060 failed: 1020 (no memory), 1021 (HTTP status not 200/206/0), 1120
//        (a redirect the engine will not follow), or client event 1012,
//        1013, 1014, 1016, 1019
//   1061 failed: client event 1004..1008, 1011, 1015, 1018
//   1062 a piece arrived (m_bStreamResult 1); the result holds it
//   1063 done; the result holds the body (streaming: the last piece)
//   1064 redirected (m_bNotifyRelocation 1); m_strRelocationURL holds the target
//
// Redirects are followed (at most kMaxRedirects a request) only to https,
// or to http on a loopback host; any other target ends with 1060 / 1120
// and nothing is fetched there.
//
// Threads: requests, cancels and registrations from any thread; client
// events and callbacks on the client's event thread. Locks, taken alone:
// the job lock guards the job list, the callback lock the delegate list and
// the threads inside Update; neither is held while a delegate runs or a
// client is cancelled or returned. A delegate may call the engine back.
// Release of the last reference waits for Update calls on other threads.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "app/base/common/VBaseComponent.h"
#include "app/base/httpclientpool/VHttpClientPool.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VMap.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {

using _tavmo_vi::CVArray;
using _tavmo_vi::CVBundle;
using _tavmo_vi::CVMapStringToString;

inline constexpr char kHttpEngineClassId[] = "tavmo_base_httpengine_0";
inline constexpr char kHttpEngineInterfaceId[] = "tavmo_base_httpengine_interface";

// Callback codes.
enum : unsigned int {
    HTTP_CB_FAILED = 1060,
    HTTP_CB_NET_FAILED = 1061,
    HTTP_CB_PIECE = 1062,
    HTTP_CB_DONE = 1063,
    HTTP_CB_RELOCATED = 1064,
};
// Result codes set by the engine itself.
enum : int {
    HTTP_RESULT_NO_MEMORY = 1020,
    HTTP_RESULT_BAD_STATUS = 1021,
    HTTP_RESULT_RELOCATED = 1120,
};

// A request record. Copies are deep (maps and result block).
class CHttpReqProtocol {
public:
    CHttpReqProtocol();
    CHttpReqProtocol(const CHttpReqProtocol& other);
    CHttpReqProtocol& operator=(const CHttpReqProtocol& other);
    virtual ~CHttpReqProtocol();

    // Every field back to its default, the maps emptied, the result freed.
    void Reset();
    // Stores a copy of length bytes (none for null data or length <= 0); 0
    // when the copy cannot be allocated (the result is then empty).
    int SetReqResult(char* data, int length);
    // The record's own block, not a copy.
    void GetReqResult(char*& data, int& length);
    // Takes over a VALLOC block of length bytes (freed with the record).
    void AdoptReqResult(char* data, int length);
    void SetRelocationURL(const CVString& url) { m_strRelocationURL = url; }
    // 0 (url untouched) when there is none.
    int GetRelocationURL(CVString& url);
    void SetResPonseDetailInfo(unsigned int total) { m_nResponseDetail = total; }
    int GetResPonseDetailInfo(unsigned int& total) {
        total = m_nResponseDetail;
        return 1;
    }

    CVString m_strUrl;
    int m_nReqType;  // 1 GET, 2 POST
    int m_nReqTag;
    int m_nResultCode;
    CVMapStringToString m_mapPostParam;
    CVMapStringToString m_mapCustomParam;  // extra headers
    int m_bUseGzip;
    int m_bUseMMProxy;
    int m_bSupportRange;
    int m_bKeepAlive;
    int m_bRangeInUrl;  // carried; the pool's clients have no such switch
    int m_nTimeOut;     // ms
    int m_bDetect;
    CVString m_strPath;  // file of a POST's file part
    CVString m_strName;  // name of that part
    int m_bMonitor;
    int m_nMonitorAction;
    int m_bStreamResult;
    int m_bNotifyRelocation;
    CVString m_strParam1;
    CVString m_strParam2;
    int m_nCallerFlag;

private:
    void CopyFrom(const CHttpReqProtocol& other);
    void FreeResult();

    char* m_pResult;
    int m_nResultLen;
    CVString m_strRelocationURL;
    unsigned int m_nResponseDetail;
};

// The owners' callback.
class Delegate {
public:
    virtual ~Delegate() = default;
    virtual int Update(unsigned int /*code*/, CHttpReqProtocol& /*record*/, int /*requestId*/) { return 0; }
};

// Receive buffer of a job; grows geometrically.
class CHttpEngineBuffer {
public:
    CHttpEngineBuffer() = default;
    CHttpEngineBuffer(const CHttpEngineBuffer& other);
    CHttpEngineBuffer& operator=(const CHttpEngineBuffer& other);
    ~CHttpEngineBuffer() { Release(); }

    // Room for n more bytes (at least n + extra when it grows): the write
    // position, null for n 0 or when it cannot grow (the block stays).
    char* Reserved(unsigned int n, unsigned int extra);
    // Adds n written bytes.
    void Commit(unsigned int n) { m_nUsed += n; }
    // A zeroed block of at least n bytes, used 0; null (empty) on failure.
    char* Allocate(unsigned int n);
    void Release();
    // Hands the block over (used bytes in used) and leaves the buffer empty.
    char* Detach(unsigned int& used);

    char* GetData() const { return m_pData; }
    unsigned int GetSize() const { return m_nCapacity; }
    unsigned int GetUsed() const { return m_nUsed; }

private:
    char* m_pData = nullptr;
    unsigned int m_nCapacity = 0;
    unsigned int m_nUsed = 0;
};

// One running request.
class CHttpEngineJob {
public:
    void Release() {
        m_nId = 0;
        m_pClient = nullptr;
    }

    int m_nId = 0;
    _tavmo_vi::vi_map::CVHttpClient* m_pClient = nullptr;
    CHttpEngineBuffer m_buffer;
    CHttpReqProtocol m_record;
    int m_nRedirects = 0;
};

// Process-wide request ids 1, 2, 3, ...
class IDManage {
public:
    IDManage() { m_lock.Create("HttpEngine_ID", 0); }
    // 1 and the next id; 0 when the lock cannot be taken.
    int GetID(int& id);

private:
    _tavmo_vi::CVMutex m_lock;
    int m_nCounter = 0;
};

class IDManageFactory {
public:
    IDManageFactory();
    ~IDManageFactory();
    int GetID(int& id) { return m_pManage ? m_pManage->GetID(id) : 0; }

private:
    IDManage* m_pManage;
};

class IVHttpEngineInterface {
public:
    virtual VHRESULT QueryInterface(const CVString& /*iid*/, void** /*out*/) { return _tavmo_vi::V_E_NOINTERFACE; }
    virtual int Release() { return 0; }
    virtual int AddRef() { return 0; }
    virtual int SetHttpCallback(Delegate* /*delegate*/) { return 0; }
    virtual int SetHttpCallback(CVArray<Delegate*, Delegate*> /*delegates*/) { return 0; }
    virtual int Request(CVBundle& /*request*/, int& /*id*/) { return 0; }
    virtual int Request(CHttpReqProtocol& /*request*/, int& /*id*/) { return 0; }
    virtual int CancelRequest(int /*id*/) { return 0; }
    virtual int CancelRequest(CVArray<int, int&> /*ids*/) { return 0; }
    virtual ~IVHttpEngineInterface() = default;
    // Once it returns the delegate is not called again (unless registered
    // anew); called from inside a callback it waits for the other threads'
    // callbacks only. 1 when it was registered.
    virtual int RemoveHttpCallback(Delegate* /*delegate*/) { return 0; }
};

struct IVHttpEngineFactory {
    // A new engine (one reference) for kHttpEngineInterfaceId and a non-null
    // out; V_E_NOTIMPL otherwise.
    static VHRESULT CreateInstance(const CVString& iid, void** out);
};

class CHttpEngine final : public IVHttpEngineInterface, public _tavmo_vi::vi_map::CVHttpEventObserver {
public:
    static constexpr int kMaxRedirects = 5;
    static constexpr int kRangeSize = 204800;
    static constexpr int kRequestType = 28;

    CHttpEngine();
    ~CHttpEngine() override;

    VHRESULT QueryInterface(const CVString& iid, void** out) override;
    int Release() override;
    int AddRef() override;
    int SetHttpCallback(Delegate* delegate) override;
    int SetHttpCallback(CVArray<Delegate*, Delegate*> delegates) override;
    int Request(CVBundle& request, int& id) override;
    int Request(CHttpReqProtocol& request, int& id) override;
    int CancelRequest(int id) override;
    int CancelRequest(CVArray<int, int&> ids) override;
    int RemoveHttpCallback(Delegate* delegate) override;

    int Update(void* client, unsigned int event, void* data, unsigned int length,
               const _tavmo_vi::vi_map::tag_MessageExtParam& param) override;

    // The bundle form's keys read into record; 1.
    static int Bundle2ReqProtocol(CVBundle& bundle, CHttpReqProtocol& record);
    // Refuses an empty URL, an unpaired path and name, and header or form
    // text with CR or LF; normalises the path's '\' to '/'.
    static int CheckParams(CHttpReqProtocol& record);
    static void FormatPath(CVString& path);
    static int ProduceID(int& id);

    // Jobs running (for tests and diagnostics).
    int GetJobCount();

private:
    int ReqGet(CHttpReqProtocol& record, int& id);
    int ReqPost(CHttpReqProtocol& record, int& id);
    // Registers the job and starts it; on failure the client is back in the pool.
    int Start(CHttpReqProtocol& record, _tavmo_vi::vi_map::CVHttpClient* client, int id);
    int AddToHttpRequestJobList(int id, _tavmo_vi::vi_map::CVHttpClient* client, const CHttpReqProtocol& record);
    int RemoveHttpRequestJob(int id);
    // Job lock held: the index of the job of client and id, -1 when none.
    int FindJob(void* client, unsigned int id, int requestType);
    void Notify(unsigned int code, CHttpReqProtocol& record, int requestId);
    // Marks the calling thread inside Update, and out again.
    void EnterEvent();
    void LeaveEvent();
    // With m_cbLock held through lk: until no other thread is inside Update.
    void WaitOtherEvents(std::unique_lock<std::mutex>& lk);
    int IsExistHttpCallback(Delegate* delegate);  // callback lock held
    void MonitorEnd(const CHttpReqProtocol& record, _tavmo_vi::vi_map::CVHttpClient* client, int requestId,
                    unsigned int event);
    void OnPiece(_tavmo_vi::vi_map::CVHttpClient* client, unsigned int id, const char* data, unsigned int length);
    void OnComplete(_tavmo_vi::vi_map::CVHttpClient* client, unsigned int id, const char* data, unsigned int length);
    void OnFailure(_tavmo_vi::vi_map::CVHttpClient* client, unsigned int id, unsigned int event, unsigned int code);
    void OnRedirect(_tavmo_vi::vi_map::CVHttpClient* client, unsigned int id);
    // Moves a final result to the delegates and ends the job.
    void Finish(unsigned int code, CHttpReqProtocol& record, int id);

    std::atomic<int> m_nRef{0};
    _tavmo_vi::CVMutex m_jobLock;  // re-entrant
    CVArray<CHttpEngineJob> m_jobs;
    IVHttpClientPoolInterface* m_pPool = nullptr;
    std::mutex m_cbLock;
    std::condition_variable m_cbIdle;
    CVArray<Delegate*, Delegate*> m_callbacks;
    std::vector<std::thread::id> m_active;  // threads inside Update (m_cbLock)

    static IDManageFactory m_IDManageFactory;
};

}  // namespace _tavmo_framework
