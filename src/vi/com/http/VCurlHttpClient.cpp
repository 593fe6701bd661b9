// The curl client's interface: settings, request content, observers, the
// reply buffer and the events of a reply.
#include "vi/com/http/VCurlHttpClient.h"

#include <curl/curl.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "vi/com/http/VCurlClientState.h"
#include "vi/com/http/VHttpFlowStatics.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VNaviLog.h"
#include "vi/vos/VThread.h"
#include "vi/vos/VTime.h"

namespace _tavmo_vi {
namespace vi_navi {

using namespace curl_detail;

namespace {

std::atomic<unsigned int> g_sendCount{0};
std::atomic<unsigned int> g_recvCount{0};
std::atomic<int> g_poolInit{0};
constexpr int kInitialReplyBuffer = 51200;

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
    std::lock_guard<std::mutex> lk(SettingsMutex());
    GlobalSettings().proxyName = name;
}
void CVHttpClient::SetClientToIpExChange(int on) { g_supportIP = on; }
void CVHttpClient::SetTCPSelectMode(int on) { g_selectMode = on; }
void CVHttpClient::SetPageStaticsValue(CVString value) {
    std::lock_guard<std::mutex> lk(SettingsMutex());
    GlobalSettings().pageValue = value;
}
void CVHttpClient::SetCAFile(const CVString& path) {
    std::lock_guard<std::mutex> lk(SettingsMutex());
    GlobalSettings().caFile = path;
}
void CVHttpClient::SetCurlProxy(const CVString& proxy) {
    std::lock_guard<std::mutex> lk(SettingsMutex());
    GlobalSettings().curlProxy = proxy;
}
void CVHttpClient::SetContentHost(const CVString& host) {
    std::lock_guard<std::mutex> lk(SettingsMutex());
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
    // The key first: the pool may run the request, and count its bytes, at once.
    NetWorkStaticsSpliteUrl(url);
    _HttpClient_t task;
    task.client = this;
    task.reqId = reqId;
    if (!s_cThreadPool.AddTask(task, m->priority ? PRIORITY_URGENT : PRIORITY_NORMAL)) return 0;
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
    vi_map::tag_MessageExtParam ext{type, requestType, static_cast<uint32_t>(reqId)};
    // By index: an observer may attach or detach (on this thread) from inside Update.
    for (int i = 0; i < m->observers.GetSize(); ++i) {
        CVHttpEventObserver* o = m->observers[i];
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
    if (data == nullptr) return 0;
    // Bytes to hand on are chosen under the data lock and handed on without it.
    std::vector<char> held;
    bool direct = false;
    {
        CVMutexLock dl(m->dataMutex);
        // Gzip off and nothing held back: the bytes go out as they came, in pieces.
        direct = !m->gzip && m->bufLen == 0;
        if (!direct) {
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
                char* grown =
                    static_cast<char*>(CVMem::Reallocate(m->buf, static_cast<size_t>(cap), __FILE__, __LINE__));
                if (grown == nullptr) return -1;
                m->buf = grown;
                m->bufCap = static_cast<int>(cap);
            }
            memcpy(m->buf + m->bufLen, data, static_cast<size_t>(len));
            m->bufLen += len;
            if (m->gzip) return len;
            held.assign(m->buf, m->buf + m->bufLen);
            m->readCount += m->bufLen;
            m->bufLen = 0;
        }
    }
    const char* from = direct ? data : held.data();
    const int total = direct ? len : static_cast<int>(held.size());
    for (int done = 0; done < total;) {
        int n = total - done < kMaxPiece ? total - done : kMaxPiece;
        Notify(CURL_EVENT_DATA, m->curReqId, const_cast<char*>(from + done), static_cast<unsigned int>(n));
        done += n;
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
    // The reply leaves the client under the data lock and goes to observers
    // without it: an observer may wait for a thread that reads or cancels here.
    char* buf = nullptr;
    int len = 0;
    bool gzip = false;
    {
        CVMutexLock dl(m->dataMutex);
        gzip = m->gzip;
        buf = m->buf;
        len = m->bufLen;
        if (!gzip) m->readCount += len;
        m->buf = nullptr;
        m->bufLen = 0;
        m->bufCap = 0;
    }
    if (gzip) {
        if (len > 0) {
            std::string body;
            bool ok = Gunzip(buf, static_cast<size_t>(len), body, kMaxDecoded);
            VFREE(buf);
            buf = nullptr;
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
        for (int done = 0; done < len;) {
            int n = len - done < kMaxPiece ? len - done : kMaxPiece;
            Notify(CURL_EVENT_DATA, reqId, buf + done, static_cast<unsigned int>(n));
            done += n;
        }
        Notify(CURL_EVENT_COMPLETE, reqId, nullptr, 0);
    }
    if (buf != nullptr) VFREE(buf);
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


}  // namespace vi_navi
}  // namespace _tavmo_vi
