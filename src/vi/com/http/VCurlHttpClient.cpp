#include "vi/com/http/VCurlHttpClient.h"

#include <curl/curl.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "vi/com/http/VHttpFlowStatics.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VNaviLog.h"
#include "vi/vos/VThread.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VDNSCache.h"

namespace _tavmo_vi {
namespace vi_navi {

namespace {

constexpr unsigned int kNotSet = 0xFFFFFFFFu;
constexpr int kRequestTypeDnsProbe = 200;
constexpr int kInitialReplyBuffer = 51200;

std::string Utf8(const CVString& s) {
    int need = CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    if (need <= 0) return std::string();
    std::string out(static_cast<size_t>(need) + 1, '\0');
    int n = CVCMMap::UnicodeToUtf8(s, &out[0], need + 1);
    out.resize(static_cast<size_t>(n > 0 ? n : 0));
    return out;
}

// CR, LF or NUL anywhere in the text.
bool HasLineBreak(const CVString& s) {
    for (int i = 0; i < s.GetLength(); ++i) {
        unsigned short c = s.GetAt(i);
        if (c == '\r' || c == '\n' || c == 0) return true;
    }
    return false;
}

// ---- process-wide libcurl state ----

void GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

CVMutex& DnsMutex() {
    static CVMutex* m = [] {
        CVMutex* x = new CVMutex;
        x->Create("DNSMUTEXT", 1);
        return x;
    }();
    return *m;
}

CVMutex& ShareMutex() {
    static CVMutex* m = [] {
        CVMutex* x = new CVMutex;
        x->Create(nullptr, 1);
        return x;
    }();
    return *m;
}

void CurlLockFunc(CURL*, curl_lock_data data, curl_lock_access, void*) {
    if (data == CURL_LOCK_DATA_SHARE) ShareMutex().Lock();
    if (data == CURL_LOCK_DATA_DNS) DnsMutex().Lock();
}

void CurlUnlockFunc(CURL*, curl_lock_data data, void*) {
    if (data == CURL_LOCK_DATA_SHARE) ShareMutex().Unlock();
    if (data == CURL_LOCK_DATA_DNS) DnsMutex().Unlock();
}

// One libcurl DNS cache shared by the clients; freed when no client holds it.
struct SharedDns {
    CURLSH* handle = nullptr;
    SharedDns() {
        handle = curl_share_init();
        if (handle != nullptr) {
            curl_share_setopt(handle, CURLSHOPT_LOCKFUNC, &CurlLockFunc);
            curl_share_setopt(handle, CURLSHOPT_UNLOCKFUNC, &CurlUnlockFunc);
            curl_share_setopt(handle, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
        }
    }
    ~SharedDns() {
        if (handle != nullptr) curl_share_cleanup(handle);
    }
};

std::mutex g_shareGuard;               // guards g_share
std::shared_ptr<SharedDns>* g_share;  // the current cache (never destroyed)

std::shared_ptr<SharedDns> CurrentShare(bool renew) {
    std::lock_guard<std::mutex> lk(g_shareGuard);
    if (g_share == nullptr) g_share = new std::shared_ptr<SharedDns>();
    if (renew || !*g_share) *g_share = std::make_shared<SharedDns>();
    return *g_share;
}

// The DNS-reset mark of request type 200.
std::mutex g_dnsResetGuard;
unsigned int g_dnsResetMark = 0;
bool g_dnsResetPending = false;

void DnsResetCheck() {
    std::lock_guard<std::mutex> lk(g_dnsResetGuard);
    unsigned int now = V_GetTickCount();
    if (now - g_dnsResetMark > 3999) {
        g_dnsResetMark = now;
        g_dnsResetPending = true;
    }
}

// Settings of all clients.
std::mutex g_settingsGuard;
struct Settings {
    CVString proxyName;    // "X-Online-Host"
    CVString pageValue;    // "App-Runtime"
    CVString caFile;
    CVString curlProxy;
    CVString contentHost;
};
Settings& GlobalSettings() {
    static Settings* s = new Settings;
    return *s;
}
std::atomic<int> g_supportIP{0};
std::atomic<int> g_selectMode{0};
std::atomic<unsigned int> g_sendCount{0};
std::atomic<unsigned int> g_recvCount{0};
std::atomic<int> g_poolInit{0};

CVString ContentHost() {
    std::lock_guard<std::mutex> lk(g_settingsGuard);
    return GlobalSettings().contentHost;
}

// Decodes a gzip body (several members allowed) up to max bytes; a body
// without the gzip magic is handed back as it is.
bool Gunzip(const char* data, size_t len, std::string& out, size_t max) {
    out.clear();
    if (len < 2 || static_cast<unsigned char>(data[0]) != 0x1f || static_cast<unsigned char>(data[1]) != 0x8b) {
        out.assign(data, len);
        return true;
    }
    z_stream s;
    memset(&s, 0, sizeof(s));
    if (inflateInit2(&s, 16 + MAX_WBITS) != Z_OK) return false;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data));
    s.avail_in = static_cast<uInt>(len);
    std::vector<char> chunk(65536);
    bool ok = false;
    for (;;) {
        s.next_out = reinterpret_cast<Bytef*>(chunk.data());
        s.avail_out = static_cast<uInt>(chunk.size());
        int rc = inflate(&s, Z_NO_FLUSH);
        size_t got = chunk.size() - s.avail_out;
        if (out.size() + got > max) break;
        out.append(chunk.data(), got);
        if (rc == Z_STREAM_END) {
            // Another member may follow; anything else after a member is ignored.
            if (s.avail_in >= 2 && s.next_in[0] == 0x1f && s.next_in[1] == 0x8b) {
                inflateReset(&s);
                continue;
            }
            ok = true;
            break;
        }
        if (rc != Z_OK) break;
        if (got == 0 && s.avail_in == 0) break;  // truncated
    }
    inflateEnd(&s);
    if (!ok) out.clear();
    return ok;
}

}  // namespace

// ---- the client's state ----

struct CVHttpClient::Impl {
    // Statistics (statsMutex).
    CVMutex statsMutex;
    time_t startTime = 0;
    CVString statKey;
    double bytesTotal = 0;
    double bodyBytes = 0;

    CVString url;  // stateMutex
    std::atomic<EN_HTTP_TYPE> method{vi_map::EN_HTTP_GET};
    int gzip = 0;
    int tcpNoDelay = 0;
    int keepAlive = 0;
    unsigned int connectTimeout = kNotSet;
    unsigned int transferTimeout = 5000;
    unsigned int totalTimeout = kNotSet;
    unsigned int maxSendSpeed = kNotSet;
    unsigned int maxRecvSpeed = kNotSet;
    unsigned int maxSendBuf = kNotSet;
    unsigned int maxRecvBuf = kNotSet;
    unsigned int lowSpeedLimit = kNotSet;
    unsigned int lowSpeedTime = kNotSet;
    int priority = 0;

    // headerMutex
    CVMutex headerMutex;
    CVMapStringToString headers{10};
    CVMapStringToString params{10};
    CVArray<tag_PostDataInfo> parts;
    CVMapStringToString replyHeaders{10};

    CVMutex observerMutex;
    CVArray<CVHttpEventObserver*> observers;

    // handleMutex: the handles and every libcurl call on them.
    CVMutex handleMutex;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    std::shared_ptr<SharedDns> share;

    unsigned int lastProgressTick = 0;
    std::atomic<int> initialised{0};
    CVMutex requestMutex;  // held for a whole transfer

    CVMutex stateMutex;  // url, busy
    int busy = 0;
    std::atomic<int> stop{0};
    std::atomic<bool> stopped{false};  // StopRequest reported the end already
    std::atomic<int> notifyOnCancel{1};

    std::atomic<int> status{0};
    std::atomic<int> headerSize{0};
    CVString checkCode;

    // dataMutex: the reply buffer.
    CVMutex dataMutex;
    char* buf = nullptr;
    int bufLen = 0;
    int bufCap = 0;
    int readCount = 0;
    bool refused = false;

    int fileMode = 0;
    CVString fileName;
    CVMutex fileMutex;
    FILE* file = nullptr;

    CVMutex ipMutex;
    _VI_ClientIp_t ip;

    std::atomic<unsigned int> curReqId{0};
    int requestType = -1;
    int needReceivedMsg = 1;
    int getArg = 0;
    int resident = 0;
    int maxReadFailed = 10;
    CVHttpFlowStatics* stats = nullptr;

    std::atomic<double> downloaded{0};
};

CVHttpThreadPool CVHttpClient::s_cThreadPool;

CVHttpClient::CVHttpClient() : m(new Impl) {
    m->statsMutex.Create(nullptr, 1);
    m->headerMutex.Create("HttpClientContainerMutex", 1);
    m->observerMutex.Create(nullptr, 1);
    m->handleMutex.Create(nullptr, 1);
    m->requestMutex.Create(nullptr, 1);
    m->stateMutex.Create(nullptr, 1);
    m->dataMutex.Create(nullptr, 1);
    m->fileMutex.Create(nullptr, 1);
    m->ipMutex.Create(nullptr, 1);
    GlobalInit();
    {
        CVMutexLock hl(m->handleMutex);
        m->easy = curl_easy_init();
        m->multi = curl_multi_init();
        if (m->easy != nullptr && m->multi != nullptr) curl_multi_add_handle(m->multi, m->easy);
    }
    m->stats = CVHttpFlowStatics::GetIntance();
}

CVHttpClient::~CVHttpClient() {
    DetachHttpEventObserver(nullptr);
    m->stopped = true;
    s_cThreadPool.RemoveTasksOf(this);
    Cancel(false, false);
    while (s_cThreadPool.IsRunning(this)) CVThread::Sleep(1);
    { CVMutexLock req(m->requestMutex); }  // a RepeatLastReq on another thread
    {
        CVMutexLock lk(m->headerMutex);
        m->headers.RemoveAll();
        m->params.RemoveAll();
        m->parts.RemoveAll();
        m->replyHeaders.RemoveAll();
    }
    if (m->stats != nullptr) m->stats->Release();
    FreeReplyBuffer();
    {
        CVMutexLock hl(m->handleMutex);
        if (m->multi != nullptr && m->easy != nullptr) curl_multi_remove_handle(m->multi, m->easy);
        if (m->easy != nullptr) curl_easy_cleanup(m->easy);
        if (m->multi != nullptr) curl_multi_cleanup(m->multi);
        m->easy = nullptr;
        m->multi = nullptr;
        m->share.reset();
    }
    CVMutexLock fl(m->fileMutex);
    if (m->file != nullptr) fclose(m->file);
    m->file = nullptr;
}

int CVHttpClient::Init(int a, int b) {
    if (m->initialised || a <= 0 || b <= 0) return 0;
    {
        CVMutexLock lk(m->headerMutex);
        m->replyHeaders.RemoveAll();
    }
    m->initialised = 1;
    CVMutexLock sl(m->statsMutex);
    m->bytesTotal = 0;
    m->bodyBytes = 0;
    m->startTime = V_time(nullptr);
    return 1;
}

int CVHttpClient::UnInit() {
    int was = m->initialised.exchange(0);
    return was ? 1 : 0;
}

// ---- settings ----

void CVHttpClient::SetTimeOut(unsigned int ms) { m->connectTimeout = ms; }
void CVHttpClient::SetTransferTimeOut(unsigned int ms) { m->transferTimeout = ms; }
void CVHttpClient::SetTotalTimeOut(unsigned int ms) { m->totalTimeout = ms; }
void CVHttpClient::SetMaxSendSpeed(unsigned int v) { m->maxSendSpeed = v; }
void CVHttpClient::SetMaxRecvSpeed(unsigned int v) { m->maxRecvSpeed = v; }
void CVHttpClient::SetMaxSendBuf(unsigned int v) { m->maxSendBuf = v; }
void CVHttpClient::SetMaxRecvBuf(unsigned int v) { m->maxRecvBuf = v; }
void CVHttpClient::SetLowSpeedLimit(unsigned int v) { m->lowSpeedLimit = v; }
void CVHttpClient::SetLowSpeedTime(unsigned int seconds) { m->lowSpeedTime = seconds; }
void CVHttpClient::SetTCPNoDelay(int on) { m->tcpNoDelay = on; }
void CVHttpClient::SetKeepAlive(int on) { m->keepAlive = on; }
void CVHttpClient::SetUseGzip(int on) { m->gzip = on; }
void CVHttpClient::SetRequestType(int type) { m->requestType = type; }
void CVHttpClient::SetRequestPriority(int urgent) { m->priority = urgent; }
void CVHttpClient::SetResidentTask(int resident) { m->resident = resident; }
void CVHttpClient::SetNeedReceivedMSG(int on) { m->needReceivedMsg = on; }

int CVHttpClient::SetMaxReadFailedCnt(int n) {
    if (n >= 0) m->maxReadFailed = n;
    return n;
}

int CVHttpClient::SetFileName(CVString name) {
    m->fileName = name;
    m->fileMode = name.IsEmpty() ? 0 : 1;
    return m->fileMode;
}

void CVHttpClient::SetProxyName(CVString& name) {
    std::lock_guard<std::mutex> lk(g_settingsGuard);
    GlobalSettings().proxyName = name;
}
void CVHttpClient::SetClientToIpExChange(int on) { g_supportIP = on; }
void CVHttpClient::SetTCPSelectMode(int on) { g_selectMode = on; }
void CVHttpClient::SetPageStaticsValue(CVString value) {
    std::lock_guard<std::mutex> lk(g_settingsGuard);
    GlobalSettings().pageValue = value;
}
void CVHttpClient::SetCAFile(const CVString& path) {
    std::lock_guard<std::mutex> lk(g_settingsGuard);
    GlobalSettings().caFile = path;
}
void CVHttpClient::SetCurlProxy(const CVString& proxy) {
    std::lock_guard<std::mutex> lk(g_settingsGuard);
    GlobalSettings().curlProxy = proxy;
}
void CVHttpClient::SetContentHost(const CVString& host) {
    std::lock_guard<std::mutex> lk(g_settingsGuard);
    GlobalSettings().contentHost = host;
}

// ---- request content ----

int CVHttpClient::AddRequestHeader(CVString& name, CVString& value) {
    if (name.IsEmpty()) return 0;
    CVMutexLock lk(m->headerMutex);
    m->headers.SetAt(name, value);
    return 1;
}

void CVHttpClient::ClearRequestHeader() {
    CVMutexLock lk(m->headerMutex);
    m->headers.RemoveAll();
}

int CVHttpClient::AddPostParam(CVString& name, CVString& value) {
    if (name.IsEmpty()) return 0;
    CVMutexLock lk(m->headerMutex);
    m->params.SetAt(name, value);
    return 1;
}

void CVHttpClient::ClearPostParam() {
    CVMutexLock lk(m->headerMutex);
    m->params.RemoveAll();
}

void CVHttpClient::AddPostFile(CVString& name, CVString& path, CVString& contentType) {
    if (name.IsEmpty() || path.IsEmpty()) return;
    CVMutexLock lk(m->headerMutex);
    m->parts.Add(tag_PostDataInfo(name, path, contentType));
}

void CVHttpClient::AddPostBinData(CVString& name, unsigned char* data, int len) {
    if (name.IsEmpty() || data == nullptr || len <= 0) return;
    CVMutexLock lk(m->headerMutex);
    m->parts.Add(tag_PostDataInfo(name, data, len));
}

void CVHttpClient::ClearPostData() {
    CVMutexLock lk(m->headerMutex);
    m->parts.RemoveAll();
}

void CVHttpClient::GetPostFields(CVArray<CVString>& out) {
    CVMutexLock lk(m->headerMutex);
    POSITION pos = m->params.GetStartPosition();
    while (pos != nullptr) {
        CVString k, v;
        m->params.GetNextAssoc(pos, k, v);
        out.Add(k);
        out.Add(v);
    }
}

// ---- requests ----

int CVHttpClient::RequestGet(CVString& url, unsigned int reqId, int arg) {
    if (url.IsEmpty()) return 0;
    m->method = vi_map::EN_HTTP_GET;
    {
        CVMutexLock dl(m->dataMutex);
        m->bufLen = 0;
        m->readCount = 0;
    }
    m->getArg = arg;
    return StartRequest(url, reqId);
}

int CVHttpClient::RequestPost(CVString& url, unsigned int reqId) {
    if (url.IsEmpty()) return 0;
    m->method = vi_map::EN_HTTP_POST;
    {
        CVMutexLock dl(m->dataMutex);
        m->bufLen = 0;
        m->readCount = 0;
    }
    return StartRequest(url, reqId);
}

int CVHttpClient::StartRequest(CVString& url, unsigned int reqId) {
    Cancel(false, true);
    m->stopped = false;
    {
        CVMutexLock sl(m->stateMutex);
        m->url = url;
        if (m->method == vi_map::EN_HTTP_GET) m->busy = 1;
    }
    _HttpClient_t task;
    task.client = this;
    task.reqId = reqId;
    if (!s_cThreadPool.AddTask(task, m->priority ? PRIORITY_URGENT : PRIORITY_NORMAL)) return 0;
    NetWorkStaticsSpliteUrl(url);
    CStatistic::AddCoreStatistic(NAVI_STAT_CURL_REQUEST, 1);
    return 1;
}

int CVHttpClient::RepeatLastReq() {
    CancelRequest();
    CVString url;
    {
        CVMutexLock sl(m->stateMutex);
        url = m->url;
    }
    m->stopped = false;
    BuildHttpRequest(url, m->curReqId, -1, -1);
    WriteStatistics();
    return 1;
}

int CVHttpClient::CancelRequest() { return Cancel(m->notifyOnCancel != 0, true); }

int CVHttpClient::Cancel(bool notify, bool dropQueued) {
    {
        CVMutexLock sl(m->stateMutex);
        m->busy = 0;
        m->stop = 1;
    }
    {
        CVMutexLock hl(m->handleMutex);
        if (m->multi != nullptr) curl_multi_wakeup(m->multi);
    }
    {
        CVMutexLock fl(m->fileMutex);
        if (m->file != nullptr) fclose(m->file);
        m->file = nullptr;
    }
    if (notify && m->fileMode) NotifyReceiveArrival(nullptr, static_cast<int>(m->downloaded.load()));
    if (dropQueued && s_cThreadPool.RemoveTasksOf(this) > 0 && notify) {
        Notify(CURL_EVENT_STOPPED, m->curReqId, reinterpret_cast<void*>(1), 0);
    }
    return 1;
}

int CVHttpClient::StopRequest() {
    m->stopped = true;
    Cancel(false, true);
    m->headerSize = 0;
    {
        CVMutexLock lk(m->headerMutex);
        m->headers.RemoveAll();
        m->params.RemoveAll();
        m->parts.RemoveAll();
        m->replyHeaders.RemoveAll();
    }
    {
        CVMutexLock il(m->ipMutex);
        m->ip.hostInUrl = 1;
    }
    Notify(CURL_EVENT_STOPPED, m->curReqId, nullptr, 0);
    return 1;
}

int CVHttpClient::IsBusy() {
    CVMutexLock sl(m->stateMutex);
    return m->busy;
}

int CVHttpClient::ClientThreadProc(unsigned int reqId) {
    m->curReqId = reqId;
    CVString url;
    {
        CVMutexLock sl(m->stateMutex);
        url = m->url;
    }
    BuildHttpRequest(url, reqId, -1, -1);
    WriteStatistics();
    return 1;
}

int CVHttpClient::IsValidClient(unsigned int reqId) {
    if (m->initialised) return 1;
    Notify(CURL_EVENT_FAILED, reqId, reinterpret_cast<void*>(static_cast<intptr_t>(CURL_FAIL_NOT_INIT)), 0);
    return 0;
}

// ---- observers ----

int CVHttpClient::AttachHttpEventObserver(CVHttpEventObserver* o) {
    if (o == nullptr) return 0;
    CVMutexLock ol(m->observerMutex);
    for (CVHttpEventObserver* x : m->observers) {
        if (x == o) return 0;
    }
    m->observers.Add(o);
    return 1;
}

int CVHttpClient::DetachHttpEventObserver(CVHttpEventObserver* o) {
    CVMutexLock ol(m->observerMutex);
    if (o == nullptr) {
        m->observers.RemoveAll();
        return 1;
    }
    for (int i = 0; i < m->observers.GetSize(); ++i) {
        if (m->observers[i] == o) {
            m->observers.RemoveAt(i);
            return 1;
        }
    }
    return 0;
}

void CVHttpClient::EventNotify(EN_HTTP_TYPE type, unsigned int event, int requestType, int reqId, void* data,
                               unsigned int len) {
    CVMutexLock ol(m->observerMutex);
    if (m->observers.IsEmpty()) return;
    // A copy, so an observer may attach or detach from inside Update.
    CVArray<CVHttpEventObserver*> list(m->observers);
    vi_map::tag_MessageExtParam ext{type, requestType, static_cast<uint32_t>(reqId)};
    for (CVHttpEventObserver* o : list) {
        if (o != nullptr && o->Update(this, event, data, len, ext) == 1) break;
    }
}

void CVHttpClient::Notify(unsigned int event, unsigned int reqId, void* data, unsigned int len) {
    EventNotify(m->method, event, m->requestType, static_cast<int>(reqId), data, len);
}

// ---- reply access ----

int CVHttpClient::ReadData(unsigned char* out, int len) {
    if (out == nullptr || len <= 0) return 0;
    CVMutexLock dl(m->dataMutex);
    int n = m->bufLen < len ? m->bufLen : len;
    if (n <= 0) return 0;
    memcpy(out, m->buf, static_cast<size_t>(n));
    memmove(m->buf, m->buf + n, static_cast<size_t>(m->bufLen - n));
    m->bufLen -= n;
    m->readCount += n;
    return n;
}

int CVHttpClient::ReadData(unsigned char* out, int len, int offset) {
    if (out == nullptr || len <= 0 || offset < 0) return 0;
    CVMutexLock dl(m->dataMutex);
    if (offset > m->bufLen) offset = m->bufLen;
    int n = m->bufLen - offset < len ? m->bufLen - offset : len;
    if (n <= 0) return 0;
    memcpy(out, m->buf + offset, static_cast<size_t>(n));
    return n;
}

int CVHttpClient::GetResStatus() { return m->status; }
int CVHttpClient::GetResContentTotalSize() { return m->headerSize; }

int CVHttpClient::GetResHeader(CVString& name, CVString& value) {
    CVMutexLock lk(m->headerMutex);
    return m->replyHeaders.Lookup(name, value) ? 1 : 0;
}

int CVHttpClient::GetCheckCode(CVString& out) {
    CVMutexLock dl(m->dataMutex);
    out = m->checkCode;
    return 1;
}

int CVHttpClient::GetRequestType() { return m->requestType; }
int CVHttpClient::GetIsResidentTask() { return m->resident; }
int CVHttpClient::IsHttpRequestUseGzip() { return m->gzip; }

// ---- process-wide ----

int CVHttpClient::SetPoolThreadNum(int n) {
    int count = s_cThreadPool.SetThreadNum(n, 0, n > 0 ? static_cast<unsigned int>(n) : 0);
    if (count > 0 && !g_poolInit) {
        if (!s_cThreadPool.Init()) return 0;
        g_poolInit = 1;
    }
    return count;
}

CVString CVHttpClient::GetCurlVersion() { return CVString(curl_version()); }
unsigned int CVHttpClient::GetTotalSendedDataCount() { return g_sendCount; }
unsigned int CVHttpClient::GetTotalReceivedDataCount() { return g_recvCount; }

int CVHttpClient::GetFlaxLength(int& sent, int& received) {
    sent = static_cast<int>(g_sendCount.load());
    received = static_cast<int>(g_recvCount.load());
    return 1;
}

void CVHttpClient::ClearOldRecordData() {
    CVHttpFlowStatics* s = CVHttpFlowStatics::GetIntance();
    s->ClearOldRecordData();
    s->Release();
}

void CVHttpClient::GetRecordNewWordDataInfo(CVArray<_Request_DataSize_t>& out) {
    CVHttpFlowStatics* s = CVHttpFlowStatics::GetIntance();
    s->GetRecordNewWordDataInfo(out);
    s->Release();
}

int CVHttpClient::SetCURLHandleOption(void* handle, int option, CVString& value) {
    if (handle == nullptr) return 0;
    // Only text options: anything else would be read as the wrong type.
    const curl_easyoption* info = curl_easy_option_by_id(static_cast<CURLoption>(option));
    if (info == nullptr || info->type != CURLOT_STRING) return 0;
    std::string text = Utf8(value);
    return curl_easy_setopt(static_cast<CURL*>(handle), static_cast<CURLoption>(option), text.c_str()) == CURLE_OK
               ? 1
               : 0;
}

// ---- statistics key ----

void CVHttpClient::NetWorkStaticsSpliteUrl(CVString url) {
    CVArray<CVString> pieces;
    std::string narrow = Utf8(url);
    CVHttpFlowStatics::SpliteString(narrow.c_str(), pieces, '/');
    CVString host = ContentHost();
    CVString key;
    if (!host.IsEmpty() && url.Find(host) >= 0) {
        CVString marker = host;
        marker += "/tavmonavi/";
        int n = url.Find(marker) >= 0 ? 6 : 4;
        for (int i = 0; i < n && i < pieces.GetSize(); ++i) {
            key += pieces[i];
            key += "/";
        }
    } else {
        for (int i = 0; i < pieces.GetSize(); ++i) {
            if (i > 0) key += "/";
            if (i == pieces.GetSize() - 1) {
                int amp = pieces[i].Find('&');
                key += amp >= 0 ? pieces[i].Left(amp) : pieces[i];
            } else {
                key += pieces[i];
            }
        }
    }
    CVMutexLock sl(m->statsMutex);
    m->statKey = CVHttpFlowStatics::EscapeKey(key);
}

CVString CVHttpClient::GetStatisticsKey() {
    CVMutexLock sl(m->statsMutex);
    return m->statKey;
}

void CVHttpClient::WriteStatistics() {
    _Request_DataSize_t rec;
    bool have = false;
    CVString url;
    {
        CVMutexLock sl(m->statsMutex);
        double body = m->bodyBytes / 1024.0;
        double total = m->bytesTotal / 1024.0;
        if (body >= 0.5 || total >= 0.5) {
            rec.time = static_cast<unsigned int>(m->startTime);
            rec.key = m->statKey;
            rec.total = total > body ? total : body;
            rec.body = body;
            m->bodyBytes = 0;
            m->bytesTotal = 0;
            have = true;
        }
    }
    if (have && m->stats != nullptr) m->stats->NetWorkMonitorEnd(m->stats, rec, url);
}

int CVHttpClient::SplitUrl(const CVString& url, _VI_ClientIp_t& rec) {
    if (url.IsEmpty()) return 0;
    int at = url.Find("//");
    if (at < 0) return 0;
    rec.parts.Add(url.Left(at + 2));
    int slash = url.Find('/', at + 2);
    if (slash < 0) {
        rec.parts.Add(url.Mid(at + 2));
        return 0;
    }
    rec.parts.Add(url.Mid(at + 2, slash - at - 2));
    rec.parts.Add(url.Mid(slash));
    return !rec.parts[0].IsEmpty() && !rec.parts[1].IsEmpty() ? 1 : 0;
}

// ---- receiving ----

void CVHttpClient::FreeReplyBuffer() {
    CVMutexLock dl(m->dataMutex);
    if (m->buf != nullptr) VFREE(m->buf);
    m->buf = nullptr;
    m->bufLen = 0;
    m->bufCap = 0;
}

int CVHttpClient::NotifyReceiveArrival(const char* data, int len) {
    if (m->fileMode && data == nullptr && len > 0) {
        Notify(CURL_EVENT_DATA, m->curReqId, nullptr, static_cast<unsigned int>(len));
        return len;
    }
    CVMutexLock dl(m->dataMutex);
    if (data == nullptr) return 0;
    // Gzip off and nothing held back: the bytes go out as they came, in pieces.
    if (!m->gzip && m->bufLen == 0) {
        for (int done = 0; done < len;) {
            int n = len - done < kMaxPiece ? len - done : kMaxPiece;
            Notify(CURL_EVENT_DATA, m->curReqId, const_cast<char*>(data + done), static_cast<unsigned int>(n));
            done += n;
        }
        return len;
    }
    if (m->buf == nullptr) {
        m->buf = static_cast<char*>(VALLOC(kInitialReplyBuffer));
        if (m->buf == nullptr) return -1;
        m->bufCap = kInitialReplyBuffer;
        m->bufLen = 0;
    }
    if (static_cast<long long>(m->bufLen) + len > m->bufCap) {
        long long need = static_cast<long long>(m->bufLen) + len;
        long long cap = 2LL * m->bufCap > need ? 2LL * m->bufCap : need;
        if (cap > 0x7FFFFFFF) cap = need;
        if (need > 0x7FFFFFFF || (m->gzip && need > static_cast<long long>(kMaxDecoded))) return -1;
        char* grown = static_cast<char*>(CVMem::Reallocate(m->buf, static_cast<size_t>(cap), __FILE__, __LINE__));
        if (grown == nullptr) return -1;
        m->buf = grown;
        m->bufCap = static_cast<int>(cap);
    }
    memcpy(m->buf + m->bufLen, data, static_cast<size_t>(len));
    m->bufLen += len;
    if (m->gzip) return len;
    std::vector<unsigned char> piece;
    while (m->bufLen > 0) {
        int n = m->bufLen < kMaxPiece ? m->bufLen : kMaxPiece;
        piece.resize(static_cast<size_t>(n));
        n = ReadData(piece.data(), n);
        if (n <= 0) break;
        Notify(CURL_EVENT_DATA, m->curReqId, piece.data(), static_cast<unsigned int>(n));
    }
    return len;
}

size_t CVHttpClient::OnReceive(char* data, size_t size, size_t count, void* arg) {
    CVHttpClient* self = static_cast<CVHttpClient*>(arg);
    if (self == nullptr) return 0;
    size_t bytes = size * count;
    curl_off_t up = 0, down = 0;
    curl_easy_getinfo(self->m->easy, CURLINFO_SIZE_UPLOAD_T, &up);
    curl_easy_getinfo(self->m->easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
    g_sendCount = static_cast<unsigned int>(up);
    g_recvCount = static_cast<unsigned int>(down);
    self->m->downloaded = static_cast<double>(down);
    {
        CVMutexLock sl(self->m->statsMutex);
        self->m->bytesTotal = static_cast<double>(up + down);
        self->m->bodyBytes += static_cast<double>(bytes);
    }
    if (bytes > 0x7FFFFFFF) return 0;
    int r = self->NotifyReceiveArrival(data, static_cast<int>(bytes));
    if (r != static_cast<int>(bytes)) {
        self->m->refused = true;
        return 0;
    }
    return bytes;
}

size_t CVHttpClient::OnReceiveFile(char* data, size_t size, size_t count, void* arg) {
    CVHttpClient* self = static_cast<CVHttpClient*>(arg);
    if (self == nullptr) return 0;
    size_t bytes = size * count;
    curl_off_t up = 0, down = 0;
    curl_easy_getinfo(self->m->easy, CURLINFO_SIZE_UPLOAD_T, &up);
    curl_easy_getinfo(self->m->easy, CURLINFO_SIZE_DOWNLOAD_T, &down);
    g_sendCount = static_cast<unsigned int>(up);
    g_recvCount = static_cast<unsigned int>(down);
    self->m->downloaded = static_cast<double>(down);
    {
        CVMutexLock sl(self->m->statsMutex);
        self->m->bytesTotal = static_cast<double>(up + down);
        self->m->bodyBytes += static_cast<double>(bytes);
    }
    CVMutexLock fl(self->m->fileMutex);
    if (self->m->file == nullptr) return 0;
    return fwrite(data, 1, bytes, self->m->file);
}

size_t CVHttpClient::OnReceiveHeader(char* line, size_t size, size_t count, void* arg) {
    CVHttpClient* self = static_cast<CVHttpClient*>(arg);
    (void)line;
    if (self == nullptr) return 0;
    CVMutexLock hl(self->m->handleMutex);
    long headerSize = 0, code = 0;
    curl_off_t length = -1;
    char* type = nullptr;
    curl_easy_getinfo(self->m->easy, CURLINFO_HEADER_SIZE, &headerSize);
    curl_easy_getinfo(self->m->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    curl_easy_getinfo(self->m->easy, CURLINFO_CONTENT_TYPE, &type);
    curl_easy_getinfo(self->m->easy, CURLINFO_RESPONSE_CODE, &code);
    self->m->headerSize = static_cast<int>(headerSize);
    self->m->status = static_cast<int>(code);
    {
        CVMutexLock lk(self->m->headerMutex);
        if (length > 0) {
            CVString v;
            v.Format("%f", static_cast<double>(length));
            self->m->replyHeaders.SetAt(CVString("Content-Length"), v);
        }
        if (type != nullptr) self->m->replyHeaders.SetAt(CVString("Content-Type"), CVString(type));
    }
    return size * count;
}

int CVHttpClient::OnProgress(void* arg, long long, long long dlnow, long long, long long) {
    CVHttpClient* self = static_cast<CVHttpClient*>(arg);
    if (self == nullptr) return 0;
    unsigned int now = V_GetTickCount();
    if (now - self->m->lastProgressTick >= 1000) {
        self->m->lastProgressTick = now;
        if (dlnow > 0) self->NotifyReceiveArrival(nullptr, dlnow > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(dlnow));
    }
    return 0;
}

void CVHttpClient::NotifyReceiveComplete(unsigned int reqId) {
    if (m->fileMode) {
        Notify(CURL_EVENT_COMPLETE, reqId, nullptr, static_cast<unsigned int>(m->downloaded.load()));
        CStatistic::AddCoreStatistic(NAVI_STAT_CURL_DONE, 1);
        return;
    }
    CVMutexLock dl(m->dataMutex);
    if (m->gzip) {
        if (m->bufLen > 0) {
            std::string body;
            bool ok = Gunzip(m->buf, static_cast<size_t>(m->bufLen), body, kMaxDecoded);
            FreeReplyBuffer();
            if (!ok) {
                Notify(CURL_EVENT_FAILED, reqId, reinterpret_cast<void*>(static_cast<intptr_t>(CURL_FAIL_OTHER)), 0);
                return;
            }
            Notify(CURL_EVENT_COMPLETE, reqId, body.empty() ? nullptr : &body[0],
                   static_cast<unsigned int>(body.size()));
        } else {
            Notify(CURL_EVENT_COMPLETE, reqId, nullptr, 0);
        }
    } else {
        std::vector<unsigned char> rest;
        while (m->bufLen > 0) {
            int n = m->bufLen < kMaxPiece ? m->bufLen : kMaxPiece;
            rest.resize(static_cast<size_t>(n));
            n = ReadData(rest.data(), n);
            if (n <= 0) break;
            Notify(CURL_EVENT_DATA, reqId, rest.data(), static_cast<unsigned int>(n));
        }
        Notify(CURL_EVENT_COMPLETE, reqId, nullptr, 0);
        FreeReplyBuffer();
    }
    CStatistic::AddCoreStatistic(NAVI_STAT_CURL_DONE, 1);
}

int CVHttpClient::HandleCURLMResponse(int curlCode, unsigned int reqId) {
    Cancel(m->notifyOnCancel != 0, false);
    unsigned int event = CURL_EVENT_FAILED;
    int detail = CURL_FAIL_OTHER;
    switch (curlCode) {
        case CURLE_FAILED_INIT: detail = CURL_FAIL_SETUP; break;
        case CURLE_WRITE_ERROR: event = CURL_EVENT_REFUSED; break;
        case CURLE_OPERATION_TIMEDOUT: event = CURL_EVENT_TIMEOUT; break;
        case CURLE_GOT_NOTHING: detail = CURL_FAIL_NOTHING; break;
        case CURLE_RECV_ERROR: detail = CURL_FAIL_RECEIVE; break;
        default: break;
    }
    if (event == CURL_EVENT_FAILED) {
        Notify(event, reqId, reinterpret_cast<void*>(static_cast<intptr_t>(detail)), 0);
    } else {
        Notify(event, reqId, nullptr, 0);
    }
    return 1;
}


// ---- request execution ----

namespace {

// What one attempt allocates; freed after it.
struct AttemptResources {
    curl_slist* headers = nullptr;
    curl_slist* connectTo = nullptr;
    curl_mime* mime = nullptr;
    ~AttemptResources() {
        curl_slist_free_all(headers);
        curl_slist_free_all(connectTo);
        curl_mime_free(mime);
    }
};

bool AppendHeader(curl_slist** list, const std::string& line) {
    curl_slist* next = curl_slist_append(*list, line.c_str());
    if (next == nullptr) return false;
    *list = next;
    return true;
}

// "name: value" (or "name;" for an empty value, which libcurl sends as an
// empty header); false for CR, LF or NUL in either.
bool HeaderLine(const CVString& name, const CVString& value, std::string& line) {
    if (HasLineBreak(name) || HasLineBreak(value)) return false;
    std::string v = Utf8(value);
    line = Utf8(name);
    if (v.empty()) {
        line += ";";
    } else {
        line += ": ";
        line += v;
    }
    return true;
}

bool IsHttps(const CVString& url) {
    CVString head = url.Left(8);
    return head.CompareNoCase(CVString("https://")) == 0;
}

// The host of a URL part "host[:port]" ("[v6]:port" kept in brackets).
CVString HostOnly(const CVString& hostPort) {
    if (hostPort.GetLength() > 0 && hostPort.GetAt(0) == '[') {
        int close = hostPort.Find(']');
        return close > 0 ? hostPort.Mid(1, close - 1) : hostPort;
    }
    int colon = hostPort.Find(':');
    return colon >= 0 ? hostPort.Left(colon) : hostPort;
}

long long NowMs() { return V_GetTickCountLL(); }

}  // namespace

// Sets every option of one attempt; 0, or CURLE_FAILED_INIT when the
// attempt cannot be set up. Handle mutex held.
static int SetupAttempt(CURL* e, const CVString& url, const CVString& cachedAddress, void* self,
                        size_t (*onReceive)(char*, size_t, size_t, void*),
                        size_t (*onReceiveFile)(char*, size_t, size_t, void*),
                        size_t (*onHeader)(char*, size_t, size_t, void*),
                        int (*onProgress)(void*, long long, long long, long long, long long), bool fileMode,
                        FILE* file, int keepAlive, int gzip, int tcpNoDelay, unsigned int connectTimeout,
                        unsigned int totalTimeout, unsigned int maxSend, unsigned int maxRecv, unsigned int lowLimit,
                        unsigned int lowTime, const CVString& checkCode, CVMutex& headerMutex,
                        CVMapStringToString& headers, CVMapStringToString& params,
                        CVArray<CVHttpClient::tag_PostDataInfo>& parts, bool post, SharedDns* share,
                        AttemptResources& res) {
    Settings s;
    {
        std::lock_guard<std::mutex> lk(g_settingsGuard);
        s = GlobalSettings();
    }
    if (share != nullptr && share->handle != nullptr) curl_easy_setopt(e, CURLOPT_SHARE, share->handle);
    curl_easy_setopt(e, CURLOPT_DNS_CACHE_TIMEOUT, 60L);
    if (fileMode) {
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onReceiveFile);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, self);
        curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, onProgress);
        curl_easy_setopt(e, CURLOPT_XFERINFODATA, self);
        curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
        (void)file;
    } else {
        curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, onReceive);
        curl_easy_setopt(e, CURLOPT_WRITEDATA, self);
    }
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, self);
    curl_easy_setopt(e, CURLOPT_USERAGENT, "rurazuzira");
    curl_easy_setopt(e, CURLOPT_PROXYTYPE, static_cast<long>(CURLPROXY_SOCKS5_HOSTNAME));
    std::string proxy = Utf8(s.curlProxy);
    curl_easy_setopt(e, CURLOPT_PROXY, proxy.c_str());  // "" = none, whatever the environment says
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    if (curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L) != CURLE_OK) return CURLE_FAILED_INIT;
    curl_easy_setopt(e, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, IsHttps(url) ? "https" : "http,https");
    curl_easy_setopt(e, CURLOPT_TCP_NODELAY, tcpNoDelay ? 1L : 0L);
    std::string u = Utf8(url);
    if (u.empty() || HasLineBreak(url)) return CURLE_FAILED_INIT;
    if (curl_easy_setopt(e, CURLOPT_URL, u.c_str()) != CURLE_OK) return CURLE_FAILED_INIT;
    if (keepAlive) curl_easy_setopt(e, CURLOPT_TCP_KEEPALIVE, 1L);
    if (connectTimeout != kNotSet) curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectTimeout));
    if (totalTimeout != kNotSet) curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(totalTimeout));
    if (maxSend != kNotSet) curl_easy_setopt(e, CURLOPT_MAX_SEND_SPEED_LARGE, static_cast<curl_off_t>(maxSend));
    if (maxRecv != kNotSet) curl_easy_setopt(e, CURLOPT_MAX_RECV_SPEED_LARGE, static_cast<curl_off_t>(maxRecv));
    if (lowLimit != kNotSet) curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(lowLimit));
    if (lowTime != kNotSet) curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(lowTime));
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    std::string ca = Utf8(s.caFile);
    if (!ca.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, ca.c_str());
    if (!cachedAddress.IsEmpty()) {
        // The connection goes to the cached address; the URL, the Host
        // header, SNI and the certificate check keep the host name.
        if (!AppendHeader(&res.connectTo, "::" + Utf8(cachedAddress) + ":")) return CURLE_FAILED_INIT;
        curl_easy_setopt(e, CURLOPT_CONNECT_TO, res.connectTo);
    }

    std::string line;
    if (keepAlive && !AppendHeader(&res.headers, "Connection: Keep-Alive")) return CURLE_FAILED_INIT;
    if (!AppendHeader(&res.headers, "Cache-Control: no-cache")) return CURLE_FAILED_INIT;
    if (!s.pageValue.IsEmpty()) {
        if (!HeaderLine(CVString("App-Runtime"), s.pageValue, line) || !AppendHeader(&res.headers, line))
            return CURLE_FAILED_INIT;
    }
    if (gzip && !AppendHeader(&res.headers, "Accept-Encoding: gzip")) return CURLE_FAILED_INIT;
    if (!s.proxyName.IsEmpty()) {
        if (!HeaderLine(CVString("X-Online-Host"), s.proxyName, line) || !AppendHeader(&res.headers, line))
            return CURLE_FAILED_INIT;
    }
    if (!checkCode.IsEmpty()) {
        if (!HeaderLine(CVString("CheckCode"), checkCode, line) || !AppendHeader(&res.headers, line))
            return CURLE_FAILED_INIT;
    }
    CVMutexLock lk(headerMutex);
    for (POSITION pos = headers.GetStartPosition(); pos != nullptr;) {
        CVString k, v;
        headers.GetNextAssoc(pos, k, v);
        if (!HeaderLine(k, v, line) || !AppendHeader(&res.headers, line)) return CURLE_FAILED_INIT;
    }
    if (post) {
        if (!parts.IsEmpty()) {
            res.mime = curl_mime_init(e);
            if (res.mime == nullptr) return CURLE_FAILED_INIT;
            for (POSITION pos = params.GetStartPosition(); pos != nullptr;) {
                CVString k, v;
                params.GetNextAssoc(pos, k, v);
                curl_mimepart* p = curl_mime_addpart(res.mime);
                std::string value = Utf8(v);
                if (p == nullptr || curl_mime_name(p, Utf8(k).c_str()) != CURLE_OK ||
                    curl_mime_data(p, value.data(), value.size()) != CURLE_OK)
                    return CURLE_FAILED_INIT;
            }
            for (const CVHttpClient::tag_PostDataInfo& part : parts) {
                curl_mimepart* p = curl_mime_addpart(res.mime);
                if (p == nullptr || curl_mime_name(p, Utf8(part.name).c_str()) != CURLE_OK) return CURLE_FAILED_INIT;
                if (part.path.IsEmpty()) {
                    if (curl_mime_data(p, reinterpret_cast<const char*>(part.data), static_cast<size_t>(part.len)) !=
                        CURLE_OK)
                        return CURLE_FAILED_INIT;
                } else {
                    if (curl_mime_filedata(p, Utf8(part.path).c_str()) != CURLE_OK) return CURLE_FAILED_INIT;
                    if (!part.contentType.IsEmpty() && curl_mime_type(p, Utf8(part.contentType).c_str()) != CURLE_OK)
                        return CURLE_FAILED_INIT;
                }
            }
            curl_easy_setopt(e, CURLOPT_MIMEPOST, res.mime);
        } else if (!params.IsEmpty()) {
            std::string body;
            for (POSITION pos = params.GetStartPosition(); pos != nullptr;) {
                CVString k, v;
                params.GetNextAssoc(pos, k, v);
                if (!body.empty()) body += '&';
                body += Utf8(k);
                body += '=';
                body += Utf8(v);
            }
            curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
            if (curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, body.c_str()) != CURLE_OK) return CURLE_FAILED_INIT;
        }
    }
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, res.headers);
    return 0;
}

void CVHttpClient::BuildHttpRequest(CVString& urlIn, unsigned int reqId, int, int) {
    CVMutexLock req(m->requestMutex);
    const CVString url = urlIn;
    CVString cached;
    {
        CVMutexLock il(m->ipMutex);
        m->ip.hostInUrl = 1;
        if (g_supportIP) {
            m->ip.parts.RemoveAll();
            m->ip.host.Empty();
            m->ip.address.Empty();
            CVDNSCache* cache = CVDNSCache::Instance();
            CVString content = ContentHost();
            int dot = content.Find('.');
            CVString label = dot > 0 ? content.Left(dot) : content;
            CVString address;
            if (cache != nullptr && (label.IsEmpty() || url.Find(label) < 0) && SplitUrl(url, m->ip) == 1 &&
                m->ip.parts.GetSize() == 3 && cache->GetIPByHost(HostOnly(m->ip.parts[1]), address) == 1 &&
                !address.IsEmpty() && !HasLineBreak(address)) {
                if (address.Find('.') < 0 || address.Find("::") == 0) {
                    CVString bracketed("[");
                    bracketed += address;
                    bracketed += "]";
                    address = bracketed;
                }
                m->ip.hostInUrl = 0;
                m->ip.address = address;
                m->ip.host = HostOnly(m->ip.parts[1]);
                cached = address;
            }
        }
    }
    for (int attempt = 0;; ++attempt) {
        if (attempt > 0) {
            CVMutexLock il(m->ipMutex);
            m->ip.hostInUrl = 1;
            cached.Empty();
        }
        AttemptResources res;
        const bool post = m->method == vi_map::EN_HTTP_POST;
        {
            CVMutexLock hl(m->handleMutex);
            if (m->easy == nullptr || m->multi == nullptr) {
                if (m->multi != nullptr && m->easy != nullptr) curl_multi_remove_handle(m->multi, m->easy);
                if (m->easy == nullptr) m->easy = curl_easy_init();
                if (m->multi == nullptr) m->multi = curl_multi_init();
            }
            int setup = CURLE_FAILED_INIT;
            if (m->easy != nullptr && m->multi != nullptr) {
                curl_multi_remove_handle(m->multi, m->easy);
                curl_easy_reset(m->easy);
                std::shared_ptr<SharedDns> share = CurrentShare(false);
                {
                    CVMutexLock fl(m->fileMutex);
                    if (m->file != nullptr) fclose(m->file);
                    m->file = nullptr;
                    // Each attempt starts the file afresh.
                    if (m->fileMode) m->file = fopen(Utf8(m->fileName).c_str(), "wb");
                }
                setup = (m->fileMode && m->file == nullptr)
                            ? CURLE_FAILED_INIT
                            : SetupAttempt(m->easy, url, cached, this, &OnReceive, &OnReceiveFile, &OnReceiveHeader,
                                           &OnProgress, m->fileMode != 0, m->file, m->keepAlive, m->gzip,
                                           m->tcpNoDelay, m->connectTimeout, m->totalTimeout, m->maxSendSpeed,
                                           m->maxRecvSpeed, m->lowSpeedLimit, m->lowSpeedTime, m->checkCode,
                                           m->headerMutex, m->headers, m->params, m->parts, post, share.get(), res);
                m->share = share;  // the easy handle now uses it
                if (setup == 0 && curl_multi_add_handle(m->multi, m->easy) != CURLM_OK) setup = CURLE_FAILED_INIT;
            }
            if (setup != 0) {
                {
                    CVMutexLock il(m->ipMutex);
                    m->ip.hostInUrl = 1;
                }
                {
                    CVMutexLock fl(m->fileMutex);
                    if (m->file != nullptr) fclose(m->file);
                    m->file = nullptr;
                }
                if (m->easy != nullptr && m->multi != nullptr) curl_multi_remove_handle(m->multi, m->easy);
                HandleCURLMResponse(CURLE_FAILED_INIT, reqId);
                return;
            }
            m->stop = 0;
            m->refused = false;
            m->downloaded = 0;
            m->status = 0;
            if (m->requestType == kRequestTypeDnsProbe) {
                std::lock_guard<std::mutex> lk(g_dnsResetGuard);
                g_dnsResetMark = V_GetTickCount();
                g_dnsResetPending = false;
            }
        }
        {
            CVMutexLock sl(m->statsMutex);
            m->startTime = V_time(nullptr);
        }
        const long long start = NowMs();
        long long lastActivity = start;
        m->lastProgressTick = V_GetTickCount();
        bool timedOut = false;
        bool failed = false;
        const bool waitMode = !g_selectMode && m->requestType == kRequestTypeDnsProbe;

        // Runs libcurl; false when the handles are gone (failure).
        int running = 1;
        auto perform = [&]() -> bool {
            CVMutexLock hl(m->handleMutex);
            if (m->easy == nullptr || m->multi == nullptr) return false;
            for (int i = 0; i < 4; ++i) {
                CURLMcode rc = curl_multi_perform(m->multi, &running);
                if (rc != CURLM_CALL_MULTI_PERFORM || m->stop) break;
            }
            return true;
        };
        if (!perform()) failed = true;
        while (!failed && running > 0) {
            long ms = -1;
            CURLM* multi;
            {
                CVMutexLock hl(m->handleMutex);
                if (m->easy == nullptr || m->multi == nullptr) {
                    failed = true;
                    break;
                }
                curl_multi_timeout(m->multi, &ms);
                multi = m->multi;
            }
            int wait = (ms < 0 || ms >= 2000) ? 1000 : static_cast<int>(ms);
            if (waitMode) wait = ms > 0 && ms < 2000 ? static_cast<int>(ms) : 800;
            int numfds = 0;
            // Only this thread replaces the handles, so multi stays valid here.
            CURLMcode rc = curl_multi_poll(multi, nullptr, 0, wait, &numfds);
            if (m->stop) break;
            long long now = NowMs();
            enum { kError, kActivity, kQuiet } step;
            if (rc != CURLM_OK) {
                step = kError;
            } else if (waitMode) {
                step = now - start > 7000 ? kError : kActivity;
            } else {
                step = numfds > 0 ? kActivity : kQuiet;
            }
            if (step == kError) {
                {
                    CVMutexLock sl(m->stateMutex);
                    if (m->busy || m->method == vi_map::EN_HTTP_POST) failed = true;
                }
                if (m->requestType == kRequestTypeDnsProbe) DnsResetCheck();
                break;
            }
            if (step == kActivity) {
                lastActivity = now;
                if (!perform()) {
                    failed = true;
                    break;
                }
                if (running <= 0) break;
                if (m->totalTimeout != kNotSet && now - start > static_cast<long long>(m->totalTimeout)) {
                    timedOut = true;
                    break;
                }
                continue;
            }
            if (!perform()) {
                failed = true;
                break;
            }
            if (running > 0 && NowMs() - lastActivity > static_cast<long long>(m->transferTimeout)) {
                timedOut = true;
                running = 0;
            }
            if (running <= 0) {
                if (m->requestType == kRequestTypeDnsProbe) DnsResetCheck();
                break;
            }
        }

        int code = 0;
        bool good = true;
        curl_off_t downloaded = 0;
        long status = 0;
        {
            CVMutexLock hl(m->handleMutex);
            if (m->multi != nullptr) {
                int left = 0;
                while (CURLMsg* msg = curl_multi_info_read(m->multi, &left)) {
                    if (msg->msg == CURLMSG_DONE && msg->data.result != CURLE_OK) {
                        good = false;
                        code = msg->data.result;
                    }
                }
            }
            if (m->easy != nullptr) {
                curl_easy_getinfo(m->easy, CURLINFO_SIZE_DOWNLOAD_T, &downloaded);
                curl_easy_getinfo(m->easy, CURLINFO_RESPONSE_CODE, &status);
            }
        }
        if (failed || timedOut) good = false;
        if (timedOut) code = CURLE_OPERATION_TIMEDOUT;
        if (m->refused) code = CURLE_WRITE_ERROR;
        {
            CVMutexLock fl(m->fileMutex);
            if (m->file != nullptr) fclose(m->file);
            m->file = nullptr;
        }
        m->downloaded = static_cast<double>(downloaded);
        const bool stopped = m->stop != 0;
        int hostInUrl;
        {
            CVMutexLock il(m->ipMutex);
            hostInUrl = m->ip.hostInUrl;
        }
        {
            CVMutexLock sl(m->stateMutex);
            m->busy = 0;
        }
        // A reply with a status line counts as received even without a body.
        const bool received = downloaded > 0 || status > 0;
        const bool silent = m->stopped;  // StopRequest has reported the end
        if (good && received) {
            hostInUrl = 1;
            if (stopped) {
                if (!silent) Notify(CURL_EVENT_STOPPED, reqId, reinterpret_cast<void*>(1), static_cast<unsigned>(downloaded));
            } else {
                NotifyReceiveComplete(reqId);
            }
        } else {
            if (code == 0) code = CURLE_GOT_NOTHING;
            if (m->requestType == kRequestTypeDnsProbe) {
                std::lock_guard<std::mutex> lk(g_dnsResetGuard);
                if (!g_dnsResetPending) {
                    g_dnsResetMark = V_GetTickCount();
                    g_dnsResetPending = true;
                }
            }
            if (stopped) hostInUrl = 1;  // a stopped request is not tried again
            if (hostInUrl == 1) {
                if (stopped) {
                    if (!silent) {
                        Notify(CURL_EVENT_STOPPED, reqId, reinterpret_cast<void*>(1),
                               static_cast<unsigned>(downloaded));
                    }
                } else {
                    HandleCURLMResponse(code, reqId);
                }
            }
        }
        FreeReplyBuffer();
        bool reset = false;
        {
            CVMutexLock hl(m->handleMutex);
            if (m->multi != nullptr && m->easy != nullptr) curl_multi_remove_handle(m->multi, m->easy);
            std::lock_guard<std::mutex> lk(g_dnsResetGuard);
            if (g_dnsResetPending) {
                g_dnsResetPending = false;
                reset = true;
            }
        }
        if (reset) ResetDNSCache();
        if (hostInUrl == 1) {
            CVMutexLock il(m->ipMutex);
            m->ip.hostInUrl = 1;
            return;
        }
    }
}

void CVHttpClient::ResetDNSCache() {
    CVMutexLock hl(m->handleMutex);
    if (m->multi != nullptr && m->easy != nullptr) curl_multi_remove_handle(m->multi, m->easy);
    if (m->easy != nullptr) curl_easy_cleanup(m->easy);
    if (m->multi != nullptr) curl_multi_cleanup(m->multi);
    m->share.reset();
    m->share = CurrentShare(true);
    m->easy = curl_easy_init();
    m->multi = curl_multi_init();
    if (m->easy != nullptr && m->multi != nullptr) curl_multi_add_handle(m->multi, m->easy);
}

}  // namespace vi_navi
}  // namespace _tavmo_vi
