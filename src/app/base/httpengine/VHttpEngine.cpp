#include "app/base/httpengine/VHttpEngine.h"

#include <algorithm>
#include <cstring>

#include "app/comserver/VComServer.h"
#include "vi/com/util/net/VLoopback.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VMonitorVI.h"

namespace _tavmo_framework {

using _tavmo_vi::CVMutexLock;
using _tavmo_vi::vi_map::CVHttpClient;
using _tavmo_vi::vi_map::tag_MessageExtParam;

// ---------------------------------------------------------------- record

CHttpReqProtocol::CHttpReqProtocol() : m_pResult(nullptr), m_nResultLen(0), m_nResponseDetail(0) { Reset(); }

CHttpReqProtocol::CHttpReqProtocol(const CHttpReqProtocol& other)
    : m_pResult(nullptr), m_nResultLen(0), m_nResponseDetail(0) {
    CopyFrom(other);
}

CHttpReqProtocol& CHttpReqProtocol::operator=(const CHttpReqProtocol& other) {
    if (this != &other) CopyFrom(other);
    return *this;
}

CHttpReqProtocol::~CHttpReqProtocol() { FreeResult(); }

void CHttpReqProtocol::Reset() {
    m_strUrl.Empty();
    m_nReqType = 0;
    m_nReqTag = 0;
    m_nResultCode = 0;
    m_mapPostParam.RemoveAll();
    m_mapCustomParam.RemoveAll();
    m_bUseGzip = 1;
    m_bUseMMProxy = 1;
    m_bSupportRange = 1;
    m_bKeepAlive = 1;
    m_bRangeInUrl = 0;
    m_nTimeOut = 10000;
    m_bDetect = 0;
    m_strPath.Empty();
    m_strName.Empty();
    m_bMonitor = 0;
    m_nMonitorAction = 0;
    m_bStreamResult = 0;
    m_bNotifyRelocation = 0;
    m_strParam1.Empty();
    m_strParam2.Empty();
    m_nCallerFlag = 0;
    FreeResult();
    m_strRelocationURL.Empty();
    m_nResponseDetail = 0;
}

static void CopyMap(const CVMapStringToString& from, CVMapStringToString& to) {
    to.RemoveAll();
    _tavmo_vi::POSITION pos = from.GetStartPosition();
    CVString key, value;
    while (pos) {
        from.GetNextAssoc(pos, key, value);
        to.SetAt(key, value);
    }
}

void CHttpReqProtocol::CopyFrom(const CHttpReqProtocol& o) {
    m_strUrl = o.m_strUrl;
    m_nReqType = o.m_nReqType;
    m_nReqTag = o.m_nReqTag;
    m_nResultCode = o.m_nResultCode;
    CopyMap(o.m_mapPostParam, m_mapPostParam);
    CopyMap(o.m_mapCustomParam, m_mapCustomParam);
    m_bUseGzip = o.m_bUseGzip;
    m_bUseMMProxy = o.m_bUseMMProxy;
    m_bSupportRange = o.m_bSupportRange;
    m_bKeepAlive = o.m_bKeepAlive;
    m_bRangeInUrl = o.m_bRangeInUrl;
    m_nTimeOut = o.m_nTimeOut;
    m_bDetect = o.m_bDetect;
    m_strPath = o.m_strPath;
    m_strName = o.m_strName;
    m_bMonitor = o.m_bMonitor;
    m_nMonitorAction = o.m_nMonitorAction;
    m_bStreamResult = o.m_bStreamResult;
    m_bNotifyRelocation = o.m_bNotifyRelocation;
    m_strParam1 = o.m_strParam1;
    m_strParam2 = o.m_strParam2;
    m_nCallerFlag = o.m_nCallerFlag;
    SetReqResult(o.m_pResult, o.m_nResultLen);
    m_strRelocationURL = o.m_strRelocationURL;
    m_nResponseDetail = o.m_nResponseDetail;
}

void CHttpReqProtocol::FreeResult() {
    if (m_pResult) VFREE(m_pResult);
    m_pResult = nullptr;
    m_nResultLen = 0;
}

int CHttpReqProtocol::SetReqResult(char* data, int length) {
    FreeResult();
    if (!data || length <= 0) return 1;
    char* block = static_cast<char*>(VALLOC(static_cast<size_t>(length)));
    if (!block) return 0;
    std::memcpy(block, data, static_cast<size_t>(length));
    m_pResult = block;
    m_nResultLen = length;
    return 1;
}

void CHttpReqProtocol::GetReqResult(char*& data, int& length) {
    data = m_pResult;
    length = m_nResultLen;
}

void CHttpReqProtocol::AdoptReqResult(char* data, int length) {
    FreeResult();
    if (!data) return;
    m_pResult = data;
    m_nResultLen = length > 0 ? length : 0;
}

int CHttpReqProtocol::GetRelocationURL(CVString& url) {
    if (m_strRelocationURL.IsEmpty()) return 0;
    url = m_strRelocationURL;
    return 1;
}

// ---------------------------------------------------------------- buffer

CHttpEngineBuffer::CHttpEngineBuffer(const CHttpEngineBuffer& other) { *this = other; }

CHttpEngineBuffer& CHttpEngineBuffer::operator=(const CHttpEngineBuffer& other) {
    if (this == &other) return *this;
    Release();
    if (!other.m_pData) return *this;
    char* block = static_cast<char*>(VALLOC(other.m_nCapacity));
    if (!block) return *this;
    std::memcpy(block, other.m_pData, other.m_nUsed);
    m_pData = block;
    m_nCapacity = other.m_nCapacity;
    m_nUsed = other.m_nUsed;
    return *this;
}

char* CHttpEngineBuffer::Reserved(unsigned int n, unsigned int extra) {
    if (n == 0) return nullptr;
    if (m_nCapacity - m_nUsed >= n) return m_pData + m_nUsed;
    // Doubling keeps a long reply linear; the sum is bounded below 4 GiB.
    uint64_t need = static_cast<uint64_t>(m_nUsed) + n + extra;
    uint64_t grown = std::max<uint64_t>(need, static_cast<uint64_t>(m_nCapacity) * 2);
    if (need > 0xFFFFFFFFull) return nullptr;
    if (grown > 0xFFFFFFFFull) grown = need;
    char* block = static_cast<char*>(CVMem::Reallocate(m_pData, static_cast<size_t>(grown), __FILE__, __LINE__));
    if (!block) return nullptr;
    m_pData = block;
    m_nCapacity = static_cast<unsigned int>(grown);
    return m_pData + m_nUsed;
}

char* CHttpEngineBuffer::Allocate(unsigned int n) {
    if (m_nCapacity < n) {
        Release();
        char* block = static_cast<char*>(VALLOC(n));
        if (!block) return nullptr;
        std::memset(block, 0, n);
        m_pData = block;
        m_nCapacity = n;
    }
    m_nUsed = 0;
    return m_pData;
}

void CHttpEngineBuffer::Release() {
    if (m_pData) VFREE(m_pData);
    m_pData = nullptr;
    m_nCapacity = 0;
    m_nUsed = 0;
}

char* CHttpEngineBuffer::Detach(unsigned int& used) {
    char* block = m_pData;
    used = m_nUsed;
    m_pData = nullptr;
    m_nCapacity = 0;
    m_nUsed = 0;
    return block;
}

// ---------------------------------------------------------------- ids

int IDManage::GetID(int& id) {
    CVMutexLock lk(m_lock);
    if (!lk.IsLocked()) return 0;
    id = ++m_nCounter;
    return 1;
}

IDManageFactory::IDManageFactory() : m_pManage(VNEW(IDManage)) {}

IDManageFactory::~IDManageFactory() { VDelete(m_pManage); }

IDManageFactory CHttpEngine::m_IDManageFactory;

int CHttpEngine::ProduceID(int& id) { return m_IDManageFactory.GetID(id); }

// ---------------------------------------------------------------- component

VHRESULT IVHttpEngineFactory::CreateInstance(const CVString& iid, void** out) {
    if (!VAsksFor(iid, out, kHttpEngineInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    CHttpEngine* engine = VNEW(CHttpEngine);
    if (!engine) return _tavmo_vi::V_E_NOTIMPL;
    return engine->QueryInterface(iid, out);
}

CHttpEngine::CHttpEngine() {
    m_jobLock.Create("HttpEngine_Job", 1);
    CVComServer::ComRegist(CVString(kHttpClientPoolClassId), &IVHttpClientPoolFactory::CreateInstance);
    void* pool = nullptr;
    if (CVComServer::ComCreateInstance(CVString(kHttpClientPoolClassId), CVString(kHttpClientPoolInterfaceId),
                                       &pool) == _tavmo_vi::V_S_OK) {
        m_pPool = static_cast<IVHttpClientPoolInterface*>(pool);
    }
}

CHttpEngine::~CHttpEngine() {
    RemoveHttpRequestJob(-1);
    {
        // A client whose job just ended may still be in Update on its thread.
        std::unique_lock<std::mutex> lk(m_cbLock);
        m_callbacks.RemoveAll();
        WaitOtherEvents(lk);
    }
    if (m_pPool) m_pPool->Release();
    m_pPool = nullptr;
}

VHRESULT CHttpEngine::QueryInterface(const CVString& iid, void** out) {
    if (!VAsksFor(iid, out, kHttpEngineInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    AddRef();
    *out = static_cast<IVHttpEngineInterface*>(this);
    return _tavmo_vi::V_S_OK;
}

int CHttpEngine::AddRef() { return ++m_nRef; }

int CHttpEngine::Release() {
    int left = --m_nRef;
    if (left == 0) VDelete(this);
    return left;
}

// ---------------------------------------------------------------- callbacks

int CHttpEngine::IsExistHttpCallback(Delegate* delegate) {
    for (int i = 0; i < m_callbacks.GetSize(); ++i) {
        if (m_callbacks[i] == delegate) return 1;
    }
    return 0;
}

int CHttpEngine::SetHttpCallback(Delegate* delegate) {
    std::lock_guard<std::mutex> lk(m_cbLock);
    if (!IsExistHttpCallback(delegate)) m_callbacks.Add(delegate);
    return 1;
}

int CHttpEngine::SetHttpCallback(CVArray<Delegate*, Delegate*> delegates) {
    for (int i = 0; i < delegates.GetSize(); ++i) SetHttpCallback(delegates[i]);
    return 1;
}

int CHttpEngine::RemoveHttpCallback(Delegate* delegate) {
    std::unique_lock<std::mutex> lk(m_cbLock);
    int found = 0;
    for (int i = 0; i < m_callbacks.GetSize(); ++i) {
        if (m_callbacks[i] == delegate) {
            m_callbacks.RemoveAt(i);
            found = 1;
            break;
        }
    }
    // An event that copied the list before may still be calling it: wait for
    // those of other threads (this thread's own is the caller's frame).
    WaitOtherEvents(lk);
    return found;
}

void CHttpEngine::Notify(unsigned int code, CHttpReqProtocol& record, int requestId) {
    CVArray<Delegate*, Delegate*> targets;
    {
        std::lock_guard<std::mutex> lk(m_cbLock);
        targets = m_callbacks;
    }
    for (int i = 0; i < targets.GetSize(); ++i) {
        Delegate* d = targets[i];
        if (!d) continue;
        {
            // Removed by an earlier delegate of this same call.
            std::lock_guard<std::mutex> lk(m_cbLock);
            if (!IsExistHttpCallback(d)) continue;
        }
        d->Update(code, record, requestId);
    }
}

void CHttpEngine::EnterEvent() {
    std::lock_guard<std::mutex> lk(m_cbLock);
    m_active.push_back(std::this_thread::get_id());
}

void CHttpEngine::LeaveEvent() {
    std::lock_guard<std::mutex> lk(m_cbLock);
    auto it = std::find(m_active.begin(), m_active.end(), std::this_thread::get_id());
    if (it != m_active.end()) m_active.erase(it);
    m_cbIdle.notify_all();
}

void CHttpEngine::WaitOtherEvents(std::unique_lock<std::mutex>& lk) {
    const std::thread::id self = std::this_thread::get_id();
    m_cbIdle.wait(lk, [&] {
        return std::all_of(m_active.begin(), m_active.end(), [&](std::thread::id t) { return t == self; });
    });
}

// ---------------------------------------------------------------- requests

static bool HasLineBreak(const CVString& s) { return s.Find('\r') >= 0 || s.Find('\n') >= 0; }

static bool MapHasLineBreak(const CVMapStringToString& map) {
    _tavmo_vi::POSITION pos = map.GetStartPosition();
    CVString key, value;
    while (pos) {
        map.GetNextAssoc(pos, key, value);
        if (HasLineBreak(key) || HasLineBreak(value)) return true;
    }
    return false;
}

void CHttpEngine::FormatPath(CVString& path) { path.Replace('\\', '/'); }

int CHttpEngine::CheckParams(CHttpReqProtocol& record) {
    if (record.m_strUrl.IsEmpty() || HasLineBreak(record.m_strUrl)) return 0;
    if (record.m_strPath.IsEmpty() != record.m_strName.IsEmpty()) return 0;
    if (MapHasLineBreak(record.m_mapCustomParam) || MapHasLineBreak(record.m_mapPostParam)) return 0;
    if (HasLineBreak(record.m_strName)) return 0;
    if (!record.m_strPath.IsEmpty()) FormatPath(record.m_strPath);
    return 1;
}

static void ReadStringMap(const CVBundle* from, CVMapStringToString& to) {
    if (!from) return;
    CVArray<CVString> keys;
    from->GetKeys(keys);
    for (int i = 0; i < keys.GetSize(); ++i) {
        const CVString* v = from->GetString(keys[i]);
        if (v) to.SetAt(keys[i], *v);
    }
}

int CHttpEngine::Bundle2ReqProtocol(CVBundle& b, CHttpReqProtocol& r) {
    if (const CVString* url = b.GetString(CVString("url"))) r.m_strUrl = *url;
    r.m_nReqType = b.GetInt(CVString("reqtype"));
    if (const CVString* path = b.GetString(CVString("strpath"))) {
        r.m_strPath = *path;
        r.m_strName = *path;
    }
    ReadStringMap(b.GetBundle(CVString("postparam")), r.m_mapPostParam);
    ReadStringMap(b.GetBundle(CVString("customparam")), r.m_mapCustomParam);
    r.m_bUseGzip = b.GetBool(CVString("busegzip")) ? 1 : 0;
    r.m_bUseMMProxy = b.GetBool(CVString("busemmproxy")) ? 1 : 0;
    r.m_bSupportRange = b.GetBool(CVString("bsupportrange")) ? 1 : 0;
    r.m_bKeepAlive = b.GetBool(CVString("bkeepalive")) ? 1 : 0;
    r.m_bRangeInUrl = b.GetBool(CVString("brangeinurl")) ? 1 : 0;
    r.m_bMonitor = b.GetBool(CVString("bmonitor")) ? 1 : 0;
    r.m_nMonitorAction = b.GetInt(CVString("monitoraction"));
    int timeout = b.GetInt(CVString("reqtimeout"));
    if (timeout != 0) r.m_nTimeOut = timeout;
    r.m_bDetect = b.GetBool(CVString("bdetect")) ? 1 : 0;
    return 1;
}

int CHttpEngine::Request(CVBundle& request, int& id) {
    CHttpReqProtocol record;
    Bundle2ReqProtocol(request, record);
    return Request(record, id);
}

int CHttpEngine::Request(CHttpReqProtocol& request, int& id) {
    if (request.m_nReqType == 1) return ReqGet(request, id);
    if (request.m_nReqType == 2) return ReqPost(request, id);
    return 0;
}

static void AddHeaders(CVHttpClient* client, const CVMapStringToString& headers) {
    _tavmo_vi::POSITION pos = headers.GetStartPosition();
    CVString key, value;
    while (pos) {
        headers.GetNextAssoc(pos, key, value);
        client->AddRequestHeader(key, value);
    }
}

int CHttpEngine::ReqGet(CHttpReqProtocol& record, int& id) {
    if (!m_pPool || !CheckParams(record)) return 0;
    int newId = 0;
    if (!ProduceID(newId)) return 0;
    CVHttpClient* client = m_pPool->GetHttpClient();
    if (!client) return 0;
    client->ClearRequestHeader();
    client->SetRequestType(kRequestType);
    client->AttachHttpEventObserver(this);
    client->SetUseGzip(record.m_bUseGzip);
    client->SetUseMMProxy(record.m_bUseMMProxy);
    client->SetTimeOut(static_cast<unsigned int>(record.m_nTimeOut));
    client->SetSupportRange(record.m_bSupportRange, kRangeSize);
    client->SetKeepAlive(record.m_bKeepAlive);
    client->SetNeedDetailErrMSG(1);
    client->SetRecordDetailProcess(1);
    AddHeaders(client, record.m_mapCustomParam);
    if (!Start(record, client, newId)) return 0;
    id = newId;
    return 1;
}

int CHttpEngine::ReqPost(CHttpReqProtocol& record, int& id) {
    if (!m_pPool || !CheckParams(record)) return 0;
    bool withFile = !record.m_strName.IsEmpty() && !record.m_strPath.IsEmpty();
    // A file part that cannot be read would be left out of a POST reported as sent.
    if (withFile) {
        _tavmo_vi::CVFile file;
        if (!file.Open(record.m_strPath, _tavmo_vi::CVFile::modeRead)) return 0;
    }
    int newId = 0;
    if (!ProduceID(newId)) return 0;
    CVHttpClient* client = m_pPool->GetHttpClient();
    if (!client) return 0;
    client->ClearPostParam();
    client->ClearPostData();
    client->ClearRequestHeader();
    client->SetRequestType(kRequestType);
    client->AttachHttpEventObserver(this);
    client->SetNeedDetailErrMSG(1);
    client->SetUseGzip(record.m_bUseGzip);
    client->SetTimeOut(static_cast<unsigned int>(record.m_nTimeOut));
    client->SetKeepAlive(record.m_bKeepAlive);
    client->SetRecordDetailProcess(1);
    _tavmo_vi::POSITION pos = record.m_mapPostParam.GetStartPosition();
    CVString key, value;
    while (pos) {
        record.m_mapPostParam.GetNextAssoc(pos, key, value);
        client->AddPostParam(key, value);
    }
    AddHeaders(client, record.m_mapCustomParam);
    if (withFile) {
        CVString type("application/octet-stream");
        if (!client->AddPostFile(record.m_strName, record.m_strPath, type)) {
            m_pPool->ReleaseHttpClient(client);
            return 0;
        }
    }
    if (!Start(record, client, newId)) return 0;
    id = newId;
    return 1;
}

int CHttpEngine::Start(CHttpReqProtocol& record, CVHttpClient* client, int id) {
    if (!AddToHttpRequestJobList(id, client, record)) {
        m_pPool->ReleaseHttpClient(client);
        return 0;
    }
    int started = record.m_nReqType == 1
                      ? client->RequestGet(record.m_strUrl, static_cast<unsigned int>(id), 1, 1)
                      : client->RequestPost(record.m_strUrl, static_cast<unsigned int>(id), 1);
    if (!started) {
        RemoveHttpRequestJob(id);
        return 0;
    }
    if (record.m_bMonitor == 1) {
        _tavmo_vi::__LogMonitorBegin(static_cast<_ELogMonitorAction>(record.m_nMonitorAction),
                                     _tavmo_vi::MONITOR_TYPE_SPAN, V_GetTimeMilliSecsLL(), 3,
                                     static_cast<unsigned long>(id),
                                     static_cast<unsigned long>(CVHttpClient::GetTotalSendedDataCount()),
                                     static_cast<unsigned long>(CVHttpClient::GetTotalReceivedDataCount()));
    }
    return 1;
}

int CHttpEngine::AddToHttpRequestJobList(int id, CVHttpClient* client, const CHttpReqProtocol& record) {
    if (!client || id <= 0) return 0;
    CHttpEngineJob job;
    job.m_nId = id;
    job.m_pClient = client;
    job.m_record = record;
    CVMutexLock lk(m_jobLock);
    int before = m_jobs.GetSize();
    m_jobs.Add(job);
    return m_jobs.GetSize() > before ? 1 : 0;
}

int CHttpEngine::RemoveHttpRequestJob(int id) {
    CVArray<CVHttpClient*, CVHttpClient*> clients;
    int removed = 0;
    {
        CVMutexLock lk(m_jobLock);
        for (int i = 0; i < m_jobs.GetSize();) {
            if (id == -1 || m_jobs[i].m_nId == id) {
                clients.Add(m_jobs[i].m_pClient);
                m_jobs.RemoveAt(i);
                ++removed;
            } else {
                ++i;
            }
        }
    }
    for (int i = 0; i < clients.GetSize(); ++i) {
        if (!clients[i]) continue;
        clients[i]->CancelRequest();
        if (m_pPool) m_pPool->ReleaseHttpClient(clients[i]);
    }
    return removed > 0 ? 1 : 0;
}

int CHttpEngine::CancelRequest(int id) { return RemoveHttpRequestJob(id); }

int CHttpEngine::CancelRequest(CVArray<int, int&> ids) {
    for (int i = 0; i < ids.GetSize(); ++i) RemoveHttpRequestJob(ids[i]);
    return 1;
}

int CHttpEngine::GetJobCount() {
    CVMutexLock lk(m_jobLock);
    return m_jobs.GetSize();
}

int CHttpEngine::FindJob(void* client, unsigned int id, int requestType) {
    if (requestType != kRequestType) return -1;
    for (int i = 0; i < m_jobs.GetSize(); ++i) {
        if (m_jobs[i].m_pClient == client && static_cast<unsigned int>(m_jobs[i].m_nId) == id) return i;
    }
    return -1;
}

// ---------------------------------------------------------------- events

void CHttpEngine::MonitorEnd(const CHttpReqProtocol& record, CVHttpClient* client, int requestId,
                             unsigned int event) {
    if (record.m_bMonitor != 1) return;
    CVBundle log = client->GetHttpLog();
    int repeat = log.GetInt(CVString("repeatcnt"));
    _tavmo_vi::__LogMonitorEnd(static_cast<_ELogMonitorAction>(record.m_nMonitorAction), _tavmo_vi::MONITOR_TYPE_SPAN,
                               V_GetTimeMilliSecsLL(), 6, static_cast<unsigned long>(requestId),
                               static_cast<unsigned long>(CVHttpClient::GetTotalSendedDataCount()),
                               static_cast<unsigned long>(CVHttpClient::GetTotalReceivedDataCount()),
                               static_cast<unsigned long>(event), static_cast<unsigned long>(repeat),
                               reinterpret_cast<unsigned long>(client));
}

void CHttpEngine::Finish(unsigned int code, CHttpReqProtocol& record, int id) {
    // The job goes first: once its last callback arrives, the id is finished
    // and cancelling it answers 0.
    RemoveHttpRequestJob(id);
    Notify(code, record, id);
}

static unsigned int ContentTotal(CVHttpClient* client) {
    int64_t total = client->GetResContentTotalSize();
    return total > 0 && total <= 0xFFFFFFFFll ? static_cast<unsigned int>(total) : 0u;
}

void CHttpEngine::OnPiece(CVHttpClient* client, unsigned int id, const char* data, unsigned int length) {
    if (client->IsHttpResponseUseGzip() || !data || length == 0) return;
    CHttpReqProtocol copy;
    unsigned int code = 0;
    {
        CVMutexLock lk(m_jobLock);
        int at = FindJob(client, id, kRequestType);
        if (at < 0) return;
        CHttpEngineJob& job = m_jobs[at];
        job.m_record.SetResPonseDetailInfo(ContentTotal(client));
        if (job.m_record.m_bStreamResult == 1) {
            copy = job.m_record;
            code = HTTP_CB_PIECE;
        } else {
            char* at_ = job.m_buffer.Reserved(length, 1024);
            if (at_) {
                std::memcpy(at_, data, length);
                job.m_buffer.Commit(length);
                return;
            }
            copy = job.m_record;
            code = HTTP_CB_FAILED;
        }
    }
    if (code == HTTP_CB_PIECE) {
        if (!copy.SetReqResult(const_cast<char*>(data), static_cast<int>(length))) {
            copy.m_nResultCode = HTTP_RESULT_NO_MEMORY;
            Finish(HTTP_CB_FAILED, copy, static_cast<int>(id));
            return;
        }
        copy.m_nResultCode = HTTP_CB_PIECE;
        Notify(HTTP_CB_PIECE, copy, static_cast<int>(id));
        return;
    }
    copy.m_nResultCode = HTTP_RESULT_NO_MEMORY;
    Finish(HTTP_CB_FAILED, copy, static_cast<int>(id));
}

void CHttpEngine::OnComplete(CVHttpClient* client, unsigned int id, const char* data, unsigned int length) {
    CHttpReqProtocol copy;
    char* body = nullptr;
    unsigned int used = 0;
    bool noMemory = false;
    {
        CVMutexLock lk(m_jobLock);
        int at = FindJob(client, id, kRequestType);
        if (at < 0) return;
        CHttpEngineJob& job = m_jobs[at];
        job.m_record.SetResPonseDetailInfo(ContentTotal(client));
        copy = job.m_record;
        if (copy.m_bStreamResult != 1) {
            if (data && length > 0) {
                char* w = job.m_buffer.Reserved(length, 1024);
                if (w) {
                    std::memcpy(w, data, length);
                    job.m_buffer.Commit(length);
                } else {
                    noMemory = true;
                }
            }
            if (!noMemory) body = job.m_buffer.Detach(used);
        }
    }
    MonitorEnd(copy, client, static_cast<int>(id), _tavmo_vi::vi_map::HTTP_EVENT_COMPLETE);
    int status = client->GetResStatus();
    if (status != 200 && status != 206 && status != 0) {
        if (body) VFREE(body);
        copy.m_nResultCode = HTTP_RESULT_BAD_STATUS;
        Finish(HTTP_CB_FAILED, copy, static_cast<int>(id));
        return;
    }
    if (noMemory) {
        copy.m_nResultCode = HTTP_RESULT_NO_MEMORY;
        Finish(HTTP_CB_FAILED, copy, static_cast<int>(id));
        return;
    }
    if (copy.m_bStreamResult == 1) {
        if (!copy.SetReqResult(const_cast<char*>(data), static_cast<int>(length))) {
            copy.m_nResultCode = HTTP_RESULT_NO_MEMORY;
            Finish(HTTP_CB_FAILED, copy, static_cast<int>(id));
            return;
        }
    } else {
        copy.AdoptReqResult(body, static_cast<int>(used));
    }
    copy.m_nResultCode = 0;
    Finish(HTTP_CB_DONE, copy, static_cast<int>(id));
}

void CHttpEngine::OnFailure(CVHttpClient* client, unsigned int id, unsigned int event, unsigned int code) {
    CHttpReqProtocol copy;
    {
        CVMutexLock lk(m_jobLock);
        int at = FindJob(client, id, kRequestType);
        if (at < 0) return;
        copy = m_jobs[at].m_record;
    }
    MonitorEnd(copy, client, static_cast<int>(id), event);
    copy.m_nResultCode = static_cast<int>(event);
    Finish(code, copy, static_cast<int>(id));
}

// Whether the engine follows a redirect to url by itself.
static bool MayFollow(const CVString& url) {
    CVString scheme, host, path;
    int port = 0, ipv6 = 0;
    if (!CVHttpClient::ParseURL(url, scheme, host, path, port, ipv6)) return false;
    scheme.MakeLower();
    if (scheme == "https") return true;
    if (scheme != "http") return false;
    return _tavmo_vi::V_IsLoopbackHost(host);
}

void CHttpEngine::OnRedirect(CVHttpClient* client, unsigned int id) {
    CVString target;
    client->GetLastReq(1, target);
    CHttpReqProtocol copy;
    bool notify = false;
    bool follow = false;
    {
        CVMutexLock lk(m_jobLock);
        int at = FindJob(client, id, kRequestType);
        if (at < 0) return;
        CHttpEngineJob& job = m_jobs[at];
        job.m_record.SetReqResult(nullptr, 0);
        job.m_record.SetResPonseDetailInfo(0);
        job.m_record.SetRelocationURL(target);
        job.m_buffer.Release();
        if (job.m_record.m_bNotifyRelocation == 1) {
            notify = true;
        } else if (MayFollow(target) && job.m_nRedirects < kMaxRedirects) {
            ++job.m_nRedirects;
            follow = true;
        }
        copy = job.m_record;
    }
    if (notify) {
        copy.m_nResultCode = HTTP_RESULT_RELOCATED;
        Notify(HTTP_CB_RELOCATED, copy, static_cast<int>(id));
        return;
    }
    if (follow && client->RepeatLastReq(1, 0)) return;
    _tavmo_vi::CVLog::Log(_tavmo_vi::kLogInfo, "http engine: redirect of request %u not followed", id);
    copy.m_nResultCode = HTTP_RESULT_RELOCATED;
    Finish(HTTP_CB_FAILED, copy, static_cast<int>(id));
}

int CHttpEngine::Update(void* client, unsigned int event, void* data, unsigned int length,
                        const tag_MessageExtParam& param) {
    CVHttpClient* c = static_cast<CVHttpClient*>(client);
    if (!c) return 1;
    struct Active {
        CHttpEngine* engine;
        ~Active() { engine->LeaveEvent(); }
    } active{this};
    EnterEvent();
    const unsigned int id = param.requestId;
    switch (event) {
        case 1002:
            OnPiece(c, id, static_cast<const char*>(data), length);
            break;
        case 1003:
            OnComplete(c, id, static_cast<const char*>(data), length);
            break;
        case 1004:
        case 1005:
        case 1006:
        case 1007:
        case 1008:
        case 1011:
        case 1015:
        case 1018:
            OnFailure(c, id, event, HTTP_CB_NET_FAILED);
            break;
        case 1012:
        case 1013:
        case 1014:
        case 1016:
        case 1019:
            OnFailure(c, id, event, HTTP_CB_FAILED);
            break;
        case 1100: {
            // The network came up: the request this engine has on the client starts again.
            bool ours = false;
            {
                CVMutexLock lk(m_jobLock);
                for (int i = 0; i < m_jobs.GetSize() && !ours; ++i) ours = m_jobs[i].m_pClient == c;
            }
            if (ours) c->RepeatLastReq(0, 0);
            break;
        }
        case 1120:
            OnRedirect(c, id);
            break;
        default:
            break;
    }
    return 1;
}

}  // namespace _tavmo_framework
