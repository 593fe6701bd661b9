#include "vi/com/http/VHttpClient.h"

#include "vi/com/http/VHttpReplyBody.h"
#include "vi/com/http/VMonitorHttp.h"
#include "vi/com/http/VRequestJob.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "vi/vos/VCMMap.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_vi {
namespace vi_map {

int g_bUseNewDomain = 1;
std::atomic<int> g_bNetConnectedNotified{0};

// The monitor posts its files through clients of this kind.
[[maybe_unused]] static const int s_monitorHttp = VInstallMonitorHttp();

namespace {

std::atomic<int> s_bHttpsEnable{1};
std::atomic<int> s_bRequestJobManEnable{1};
std::atomic<int> s_bOpActivities{0};
std::atomic<int> s_bLightEnable{0};
std::atomic<int> s_iProxyType{2};
std::atomic<int64_t> s_maxBody{64LL << 20};
// Far above any package the engines fetch, far below what would overflow a count.
std::atomic<int64_t> s_maxRangeTotal{16LL << 30};

std::mutex s_settingsLock;  // guards the strings below
CVString s_strLightProxy;
CVString s_strMMProxyBase;
CVString s_strAppDownloadHost;
std::mutex s_ABTestMutexLock;  // guards s_strABTestHeader
CVString s_strABTestHeader;
std::mutex s_mutexLock;  // guards s_strAppRunTime
CVString s_strAppRunTime;
std::mutex s_authLock;  // guards s_auth
std::map<std::string, CVString> s_auth;  // origin -> last "Auth" it sent

const CVString& Key(const char* k) {
    thread_local std::map<const char*, CVString> cache;
    auto it = cache.find(k);
    if (it == cache.end()) it = cache.emplace(k, CVString(k)).first;
    return it->second;
}

std::string U8(const CVString& s) {
    int n = CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    return out;
}

CVString TickText(unsigned t) {
    char buf[24];
    snprintf(buf, sizeof(buf), "%lu", static_cast<unsigned long>(t));
    return CVString(buf);
}

// Length of a leading "scheme:" (0 when there is none).
size_t SchemeLength(const std::string& ref) {
    if (ref.empty() || !isalpha(static_cast<unsigned char>(ref[0]))) return 0;
    for (size_t i = 1; i < ref.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(ref[i]);
        if (c == ':') return i + 1;
        if (!isalnum(c) && c != '+' && c != '-' && c != '.') return 0;
    }
    return 0;
}

// A URL or reference without its fragment (never sent) and the blanks around it.
std::string UrlWithoutFragment(const std::string& url) {
    const std::string s = url.substr(0, url.find('#'));
    const size_t first = s.find_first_not_of(" \t");
    return first == std::string::npos ? std::string() : s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// An absolute path without "." and ".." segments.
std::string RemoveDotSegments(const std::string& path) {
    std::vector<std::string> kept;
    bool trailing = false;  // the path ends in a folder
    size_t at = path.empty() || path[0] != '/' ? 0 : 1;
    for (;;) {
        const size_t end = std::min(path.find('/', at), path.size());
        const std::string seg = path.substr(at, end - at);
        const bool last = end == path.size();
        if (seg == "." || seg == "..") {
            if (seg == ".." && !kept.empty()) kept.pop_back();
            trailing = last;
        } else {
            kept.push_back(seg);
            trailing = false;
        }
        if (last) break;
        at = end + 1;
    }
    std::string out;
    for (const std::string& seg : kept) out += "/" + seg;
    if (out.empty() || trailing) out += "/";
    return out;
}

}  // namespace

void VHttpStoreAuth(const std::string& origin, const CVString& value) {
    std::lock_guard<std::mutex> lk(s_authLock);
    s_auth[origin] = value;
}

int VHttpOpActivities() { return s_bOpActivities.load(); }

CVString VHttpAppDownloadHost() {
    std::lock_guard<std::mutex> lk(s_settingsLock);
    return s_strAppDownloadHost;
}

// ---- life cycle ----

CVHttpClient::CVHttpClient() {
    for (CVMutex* m : {&m_mutexData, &m_mutexPending, &m_mutexHeader, &m_mutexPost, &m_mutexLog})
        m->Create(nullptr, 1);
    CVHttpSocket::GetSocketMan(true);
    m_piece.resize(kMaxPiece);
}

CVHttpClient::~CVHttpClient() {
    g_RequestJobMan.RemoveClient(this);
    if (m_pHttpSocket) {
        m_bInit = 1;
        UnInit();
    }
    {
        std::lock_guard<std::mutex> lk(m_mutexObserver);
        m_arrObserver.clear();
    }
    if (m_pRecvData) CVMem::Deallocate(m_pRecvData);
    if (m_pMMProxyUrl) CVMem::Deallocate(m_pMMProxyUrl);
}

int CVHttpClient::Init(int socketCount, int rangeSize) {
    if (m_bInit || socketCount <= 0 || rangeSize <= 0) return 0;
    if (m_pHttpSocket) {
        m_bInit = 1;
        UnInit();
    }
    m_pHttpSocket =
        static_cast<CVHttpSocket**>(CVMem::Allocate(sizeof(CVHttpSocket*) * socketCount, __FILE__, __LINE__));
    if (!m_pHttpSocket) return 0;
    m_iSocketCnt.store(0);
    m_nRangeSize.store(rangeSize);
    if (socketCount > 1) {
        m_bSupportRange.store(1);
        if (m_bUseMMProxy.load()) m_bKeepAlive.store(1);
    }
    for (int i = 0; i < socketCount; ++i) {
        CVHttpSocket* s = VNew<CVHttpSocket>(1, __FILE__, __LINE__);
        if (!s) continue;
        s->SetCallBackFunc(HTTPSocketCallBack, this);
        s->SetTimeOut(m_nTimeOut.load());
        s->SetKeepAlive(m_bKeepAlive.load());
        s->SetRecordDetail(m_bRecordDetail);
        if (!s->Init()) {
            VDelete(s);
            continue;
        }
        m_pHttpSocket[m_iSocketCnt.load()] = s;
        m_iSocketCnt.fetch_add(1);
    }
    if (m_iSocketCnt != socketCount)
        CVException::SetLastError("Error: iSocketCnt != m_iSocketCnt", "vi/vos/com/http", __FILE__, __LINE__);
    m_mapSocketRange.clear();
    ClearRangePlan();
    {
        CVMutexLock lk(m_mutexData);
        m_mapResHeader.RemoveAll();
    }
    m_bResUseGzip.store(0);
    m_bInit = 1;
    return m_iSocketCnt == socketCount ? 1 : 0;
}

int CVHttpClient::UnInit() {
    if (!m_bInit) return 0;
    // The job thread may be handing this client a request: its waiting jobs
    // go, and a call in progress ends before the sockets do.
    g_RequestJobMan.RemoveClient(this);
    // Every socket leaves the thread before any is destroyed: a pass over one
    // may reach the others through this client.
    const int n = m_iSocketCnt.load();
    for (int i = 0; i < n; ++i) m_pHttpSocket[i]->UnInit();
    m_iSocketCnt.store(0);
    for (int i = 0; i < n; ++i) VDelete(m_pHttpSocket[i]);
    CVMem::Deallocate(m_pHttpSocket);
    m_pHttpSocket = nullptr;
    m_bInit = 0;
    return 1;
}

int CVHttpClient::HTTPSocketCallBack(void* client, void* httpSocket, int flag) {
    if (!client) return 0;
    return static_cast<CVHttpClient*>(client)->InternalHttpSocketCallBack(static_cast<CVHttpSocket*>(httpSocket),
                                                                          flag);
}

// ---- process-wide ----

int CVHttpClient::StartSocketProc() { return CVHttpSocket::StartSocketThread(nullptr); }

int CVHttpClient::StartSocketProc(CVString& dnsCachePath) { return CVHttpSocket::StartSocketThread(&dnsCachePath); }

int CVHttpClient::EstabishMobileNetwork(int id) {
    CVSocketMan* man = CVHttpSocket::GetSocketMan(true);
    return man ? man->EstablishConnection(id) : 0;
}

void CVHttpClient::SetProxyName(CVString& name) {
    if (CVSocketMan* man = CVHttpSocket::GetSocketMan(true)) man->SetProxyName(name);
}

CVString CVHttpClient::GetProxyName() {
    CVSocketMan* man = CVHttpSocket::GetSocketMan(true);
    return man ? man->GetProxyName() : CVString();
}

float CVHttpClient::SetOutTimeWeight(float w) {
    if (!CVHttpSocket::GetSocketMan(false)) return 0;
    return CVSocketMan::SetOutTimeWeight(w);
}

void CVHttpClient::ReqRunningEnable() {
    if (CVMonitor::GetPriority() < CVMonitor::MONITOR_INFO)
        CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine", "CVHttpClient::ReqRunningEnable ...");
    CVSocketMan::ReqRunningEnable();
    if (CVSocketMan* man = CVHttpSocket::GetSocketMan(false)) man->NotifyWork();
}

unsigned int CVHttpClient::GetTotalSendedDataCount() { return CVHttpSocket::s_uiSendDataCount.load(); }
unsigned int CVHttpClient::GetTotalReceivedDataCount() { return CVHttpSocket::s_uiReceiveDataCount.load(); }

int CVHttpClient::GetFlaxLength(int& sent, int& received) {
    sent = static_cast<int>(CVHttpSocket::s_uiSendDataCount.exchange(0));
    received = static_cast<int>(CVHttpSocket::s_uiReceiveDataCount.exchange(0));
    return 1;
}

int CVHttpClient::SetHTTPSEnable(int on) {
    s_bHttpsEnable.store(on);
    return 1;
}
int CVHttpClient::GetHTTPSEnable() { return s_bHttpsEnable.load(); }
int CVHttpClient::GetRequestJobManEnable() { return s_bRequestJobManEnable.load(); }
int CVHttpClient::SetRequestJobManEnable(int on) {
    s_bRequestJobManEnable.store(on);
    return 1;
}
int CVHttpClient::SetNewDomainEnable(int on) {
    g_bUseNewDomain = on;
    return 1;
}
int CVHttpClient::IsNewDomainEnable() { return g_bUseNewDomain; }
int CVHttpClient::SetOpActivitiesEnable(int on) {
    s_bOpActivities.store(on);
    return 1;
}
int CVHttpClient::SetLightEnable(int on) {
    s_bLightEnable.store(on);
    return 1;
}
int CVHttpClient::GetLightEnalbe() { return s_bLightEnable.load(); }
int CVHttpClient::SetProxyType(int type) {
    s_iProxyType.store(type);
    return 1;
}
int CVHttpClient::GetProxyType() { return s_iProxyType.load(); }

void CVHttpClient::SetLightPort(int port) {
    char buf[32];
    snprintf(buf, sizeof(buf), "127.0.0.1:%d", port);
    std::lock_guard<std::mutex> lk(s_settingsLock);
    s_strLightProxy = CVString(buf);
}

void CVHttpClient::SetAppRuntime(CVString& value) {
    std::lock_guard<std::mutex> lk(s_mutexLock);
    s_strAppRunTime = value;
}

void CVHttpClient::SetABTest(CVString& value) {
    std::lock_guard<std::mutex> lk(s_ABTestMutexLock);
    if (s_strABTestHeader.Compare(value) != 0) s_strABTestHeader = value;
}

int CVHttpClient::CloudUpdate(CVString& json, int& handled) {
    CVBundle b;
    if (!b.InitWithString(json)) return 0;
    if (b.GetStringOr(Key("type")).Compare(Key("acc")) != 0) return 0;
    handled = 1;
    const CVBundle* content = b.GetBundle(Key("content"));
    if (!content) return 1;
    if (content->ContainsKey(Key("enable")) && content->GetInt(Key("enable")) == 0) return SetProxyType(0);
    CVString type = content->GetStringOr(Key("type"));
    if (type.Compare(Key("cdn")) == 0) return SetProxyType(1);
    if (type.Compare(Key("light")) == 0) return SetProxyType(2);
    return 0;
}

int CVHttpClient::ParseURL(const CVString& url, CVString& scheme, CVString& host, CVString& path, int& port,
                           int& ipv6) {
    return CVHttpRequestBase::ParseURL(url, scheme, host, path, port, ipv6);
}
void CVHttpClient::GetHttpHostName(const CVString& url, CVString& host) { CVHttpRequestBase::GetHttpHostName(url, host); }
void CVHttpClient::GetHttpPort(const CVString& url, int& port) { CVHttpRequestBase::GetHttpPort(url, port); }

CVString CVHttpClient::ResolveLocation(const CVString& base, const CVString& location) {
    const std::string ref = UrlWithoutFragment(U8(location));
    const std::string b = UrlWithoutFragment(U8(base));
    const size_t sep = b.find("://");
    // A reference with a scheme stands alone; so does any against a base
    // that is no "scheme://" URL.
    if (SchemeLength(ref) || sep == std::string::npos || SchemeLength(b) != sep + 1)
        return CVCMMap::Utf8ToUnicode(ref.data(), static_cast<int>(ref.size()));
    const size_t authEnd = std::min(b.find_first_of("/?", sep + 3), b.size());
    const std::string origin = b.substr(0, authEnd);
    const size_t pathEnd = std::min(b.find('?', authEnd), b.size());
    const std::string basePath = b.substr(authEnd, pathEnd - authEnd);
    std::string out;
    if (ref.compare(0, 2, "//") == 0) {
        out = b.substr(0, sep + 1) + ref;
    } else if (ref.empty()) {
        out = b;
    } else if (ref[0] == '?') {
        out = origin + (basePath.empty() ? "/" : basePath) + ref;
    } else {
        const size_t queryAt = std::min(ref.find('?'), ref.size());
        std::string path = ref.substr(0, queryAt);
        if (path.empty() || path[0] != '/') {
            const size_t slash = basePath.rfind('/');
            path = (slash == std::string::npos ? std::string("/") : basePath.substr(0, slash + 1)) + path;
        }
        out = origin + RemoveDotSegments(path) + ref.substr(queryAt);
    }
    return CVCMMap::Utf8ToUnicode(out.data(), static_cast<int>(out.size()));
}

void CVHttpClient::SetMMProxyBase(const CVString& base) {
    std::lock_guard<std::mutex> lk(s_settingsLock);
    s_strMMProxyBase = base;
}

void CVHttpClient::SetAppDownloadHost(const CVString& host) {
    std::lock_guard<std::mutex> lk(s_settingsLock);
    s_strAppDownloadHost = host;
}

void CVHttpClient::SetMaxBodyBytes(int64_t bytes) {
    if (bytes > 0) s_maxBody.store(bytes);
}
int64_t CVHttpClient::GetMaxBodyBytes() { return s_maxBody.load(); }

void CVHttpClient::SetMaxRangeTotal(int64_t bytes) {
    if (bytes > 0) s_maxRangeTotal.store(bytes);
}
int64_t CVHttpClient::GetMaxRangeTotal() { return s_maxRangeTotal.load(); }

int CVHttpClient::SetCAFile(const char* path) { return CVHttpSocket::SetCAFile(path); }

// ---- configuration ----

void CVHttpClient::SetTimeOut(unsigned int ms) {
    m_nTimeOut.store(ms);
    for (int i = 0; i < m_iSocketCnt; ++i) m_pHttpSocket[i]->SetTimeOut(ms);
}

void CVHttpClient::SetKeepAlive(int on) {
    m_bKeepAlive.store(on);
    for (int i = 0; i < m_iSocketCnt; ++i) m_pHttpSocket[i]->SetKeepAlive(on);
}

void CVHttpClient::SetSupportRange(int on, int size) {
    m_bSupportRange.store(on);
    if (size > 0) m_nRangeSize.store(size);
}

void CVHttpClient::SetPreReqEnable(int on) {
    for (int i = 0; i < m_iSocketCnt; ++i) m_pHttpSocket[i]->SetPreReqEnable(on);
}

int CVHttpClient::SetHostName(CVString& host) {
    if (host.IsEmpty()) return 0;
    CVMutexLock lk(m_mutexHeader);
    m_strHostName = host;
    return 1;
}

void CVHttpClient::ClearHostName() {
    CVMutexLock lk(m_mutexHeader);
    m_strHostName = CVString();
}

CVString CVHttpClient::GetHostName() {
    CVMutexLock lk(m_mutexHeader);
    return m_strHostName;
}

int CVHttpClient::SetDetectState(int detect, int range, int gzip, int reserved) {
    m_bDetect = detect;
    m_nDetectRange = range;
    m_nDetectGzip = gzip;
    m_nDetectReserved = reserved;
    return 1;
}

int CVHttpClient::SetUseMMProxy(int on) {
    if (on) {
        m_bUseMMProxyDefault.store(1);
        m_bUseMMProxy.store(on);
        if (m_iSocketCnt >= 2) m_bKeepAlive.store(1);
    } else {
        m_bUseMMProxy.store(0);
    }
    SetKeepAlive(m_bKeepAlive.load());
    return m_bUseMMProxy.load() ? SetMMProxyType(0) : 0;
}

int CVHttpClient::SetMMProxyType(int type) {
    if (!m_bUseMMProxy.load() || type < 0 || type > 2) return 0;
    m_nMMProxyType.store(type);
    return 1;
}

int CVHttpClient::GenerateMMProxyUrl(CVString& url) {
    CVString base;
    {
        std::lock_guard<std::mutex> lk(s_settingsLock);
        base = s_strMMProxyBase;
    }
    if (base.IsEmpty()) return 0;  // no proxy entry configured
    char rc[8];
    snprintf(rc, sizeof(rc), "&rc=%d", m_nMMProxyType.load());
    CVString out = base + CVString("?qt=rg&mmproxyver=1&url=") + CVCMMap::UrlEncode(url) + CVString(rc);
    int n = out.GetLength();
    auto* buf = static_cast<unsigned short*>(CVMem::Allocate(sizeof(unsigned short) * (n + 1), __FILE__, __LINE__));
    if (!buf) return 0;
    memcpy(buf, static_cast<const unsigned short*>(out), sizeof(unsigned short) * n);
    buf[n] = 0;
    if (m_pMMProxyUrl) CVMem::Deallocate(m_pMMProxyUrl);
    m_pMMProxyUrl = buf;
    return 1;
}

void CVHttpClient::SetRecordDetailProcess(int on) {
    m_bRecordDetail = on;
    for (int i = 0; i < m_iSocketCnt; ++i) m_pHttpSocket[i]->SetRecordDetail(on);
}

// ---- headers and POST body ----

int CVHttpClient::AddRequestHeader(CVString& name, CVString& value) {
    if (name.IsEmpty()) return 0;
    CVMutexLock lk(m_mutexHeader);
    m_mapReqHeader.SetAt(name, value);
    return 1;
}

void CVHttpClient::ClearRequestHeader() {
    CVMutexLock lk(m_mutexHeader);
    m_mapReqHeader.RemoveAll();
}

int CVHttpClient::AddPostParam(CVString& name, CVString& value) {
    if (name.IsEmpty()) return 0;
    CVMutexLock lk(m_mutexPost);
    m_mapPostParam.SetAt(name, value);
    return 1;
}

void CVHttpClient::ClearPostParam() {
    CVMutexLock lk(m_mutexPost);
    m_mapPostParam.RemoveAll();
}

int CVHttpClient::AddPostFile(CVString& name, CVString& filePath, CVString& contentType) {
    if (name.IsEmpty() || filePath.IsEmpty()) return 0;
    CVMutexLock lk(m_mutexPost);
    m_arrPostData.emplace_back(name, filePath, contentType);
    return 1;
}

int CVHttpClient::AddPostBinData(CVString& name, unsigned char* data, int len) {
    if (name.IsEmpty() || !data || len <= 0) return 0;
    CVMutexLock lk(m_mutexPost);
    m_arrPostData.emplace_back(name, data, len);
    return 1;
}

void CVHttpClient::ClearPostData() {
    CVMutexLock lk(m_mutexPost);
    m_arrPostData.clear();
}

// ---- requests ----

int CVHttpClient::RequestGet(CVString& url, unsigned int reqId, int repeatFlag, int scheduled) {
    if (scheduled)
        for (int i = 0; i < m_iSocketCnt; ++i) m_pHttpSocket[i]->ResetCounters();
    if (url.IsEmpty()) return 0;
    if (m_bDetect) {
        if (m_nDetectRange == 1) {
            SetSupportRange(1, 204800);
            if (m_bUseMMProxyDefault.load()) SetUseMMProxy(1);
        } else if (m_nDetectRange != -1) {
            SetSupportRange(0, 204800);
            SetUseMMProxy(0);
        }
        if (m_nDetectGzip != -1) SetUseGzip(m_nDetectGzip);
    }
    m_eHttpType.store(EN_HTTP_GET);
    const bool viaJob = scheduled && s_bRequestJobManEnable.load();
    if (!viaJob) SendDirect(url, reqId);
    m_nRepeatFlag = repeatFlag;
    if (scheduled) {
        m_nLastActiveTick.store(V_GetTickCount());
        m_nRepeatCnt.store(0);
        CVMutexLock lk(m_mutexLog);
        ClearLogLocked();
        m_nBefReqData.store(GetTotalSendedDataCount());
        MarkProgress("socketreqtm", V_GetTickCount(), false);
    }
    if (viaJob)
        Schedule(url, reqId);
    else
        for (int i = 0; i < m_iSocketCnt; ++i) m_pHttpSocket[i]->AddRequest(url);
    return 1;
}

int CVHttpClient::RequestPost(CVString& url, unsigned int reqId, int scheduled) {
    if (scheduled)
        for (int i = 0; i < m_iSocketCnt; ++i) m_pHttpSocket[i]->ResetCounters();
    if (url.IsEmpty()) return 0;
    m_eHttpType.store(EN_HTTP_POST);
    const bool viaJob = scheduled && s_bRequestJobManEnable.load();
    if (!viaJob) SendDirect(url, reqId);
    if (scheduled) {
        m_nLastActiveTick.store(V_GetTickCount());
        m_nRepeatCnt.store(0);
        CVMutexLock lk(m_mutexLog);
        ClearLogLocked();
        m_nBefReqData.store(GetTotalSendedDataCount());
        MarkProgress("socketreqtm", V_GetTickCount(), false);
    }
    if (viaJob)
        Schedule(url, reqId);
    else if (m_iSocketCnt > 0)
        m_pHttpSocket[0]->AddRequest(url);
    return 1;
}

void CVHttpClient::SendDirect(CVString& url, unsigned int reqId) {
    CVSocketMan* man = CVHttpSocket::GetSocketMan(false);
    int status = man ? man->GetConnectStatus() : 0;
    // Raised outside the client's locks: the scheduler takes them after its own.
    if (status != 1 && status != 2) Notify(HTTP_EVENT_FAILED);
    CVMutexLock lk(m_mutexPending);
    m_strPendingUrl = url;
    m_nPendingReqId = reqId;
}

void CVHttpClient::Schedule(CVString& url, unsigned int reqId) {
    m_bJobIdle.store(0);
    m_bJobQueued.store(1);
    {
        CVMutexLock lk(m_mutexPending);
        m_nPendingReqId = reqId;
    }
    CVRequestJob job(this, url, reqId);
    g_RequestJobMan.AddRequestJob(job);
}

int CVHttpClient::RepeatLastReq(int useRedirect, int direct) {
    CVString url;
    int type;
    if (useRedirect) {
        std::lock_guard<std::mutex> lk(m_mutexRedirect);
        url = m_strRedirectUrl;
        type = m_eRedirectType;
    } else {
        url = m_strLastUrl;
        type = m_eHttpType.load();
    }
    if (url.IsEmpty()) return 1;
    if (type == EN_HTTP_GET) return RequestGet(url, m_nReqId.load(), m_nRepeatFlag, !direct);
    if (type == EN_HTTP_POST) return RequestPost(url, m_nReqId.load(), !direct);
    return 1;
}

int CVHttpClient::Request(CVString& url, unsigned int reqId) {
    {
        CVMutexLock lk(m_mutexPending);
        m_strPendingUrl = url;
        m_nPendingReqId = reqId;
    }
    if (m_eHttpType.load() == EN_HTTP_POST) {
        if (m_iSocketCnt > 0) m_pHttpSocket[0]->AddRequest(url);
        return 1;
    }
    for (int i = 0; i < m_iSocketCnt; ++i) m_pHttpSocket[i]->AddRequest(url);
    return 1;
}

void CVHttpClient::CancelAll() {
    CancelRequest(static_cast<CVHttpSocket*>(nullptr));
    for (int i = 0; i < m_iSocketCnt; ++i) m_pHttpSocket[i]->CancelRequest(CVString(CVHttpSocket::kCancelKey));
}

int CVHttpClient::CancelRequest() {
    {
        // Waits for a call to an observer in progress on another thread.
        std::unique_lock<std::mutex> lk(m_mutexObserver);
        m_bUserCancelled.store(1);
        WaitForCalls(lk, nullptr);
    }
    CancelAll();
    EventNotify(static_cast<EN_HTTP_TYPE>(m_eHttpType.load()), HTTP_EVENT_CANCELLED, m_nRequestType.load(),
                static_cast<int>(m_nReqId.load()), nullptr, 0);  // 1010: never delivered
    return 1;
}

int CVHttpClient::StopRequest() {
    {
        std::unique_lock<std::mutex> lk(m_mutexObserver);
        m_bUserCancelled.store(1);
        WaitForCalls(lk, nullptr);
    }
    CancelRequest(static_cast<CVHttpSocket*>(nullptr));
    EventNotify(static_cast<EN_HTTP_TYPE>(m_eHttpType.load()), HTTP_EVENT_CANCELLED, m_nRequestType.load(),
                static_cast<int>(m_nReqId.load()), nullptr, 0);  // 1010: never delivered
    return 1;
}

int CVHttpClient::CancelRequest(CVHttpSocket* s) {
    if (s) return s->CancelRequest(CVString());
    for (int i = 0; i < m_iSocketCnt; ++i) m_pHttpSocket[i]->CancelRequest(CVString());
    m_bJobQueued.store(0);
    CVMutexLock lk(m_mutexPending);
    m_strPendingUrl = CVString();
    return 1;
}

int CVHttpClient::IsBusy() {
    {
        CVMutexLock lk(m_mutexPending);
        if (!m_strPendingUrl.IsEmpty() || m_bStarting.load()) return 1;
    }
    if (m_bJobQueued.load()) return 1;
    for (int i = 0; i < m_iSocketCnt; ++i)
        if (m_pHttpSocket[i]->IsBusy()) return 1;
    return 0;
}

int CVHttpClient::IsBusy(CVHttpSocket* s) { return s ? s->IsBusy() : IsBusy(); }

int CVHttpClient::IsRequestJobIsRunning() {
    {
        CVMutexLock lk(m_mutexPending);
        if (!m_strPendingUrl.IsEmpty() || m_bStarting.load()) return 1;
    }
    for (int i = 0; i < m_iSocketCnt; ++i)
        if (m_pHttpSocket[i]->IsBusy()) return 1;
    return 0;
}

int CVHttpClient::IsRequestJobIsRunning(CVHttpSocket* s) { return s ? s->IsBusy() : IsRequestJobIsRunning(); }

// ---- reply access ----

bool CVHttpClient::RangedMode() const {
    return m_iSocketCnt > 1 && m_bSupportRange.load() && m_eHttpType.load() == EN_HTTP_GET && !m_bWholeReply.load();
}

int CVHttpClient::GetResStatus() {
    if (RangedMode()) return m_nRangeResStatus.load();
    return m_iSocketCnt > 0 ? m_pHttpSocket[0]->GetResponse().m_nStatusCode : 0;
}

int CVHttpClient::GetResHeader(CVString& name, CVString& value) {
    name.MakeLower();
    if (RangedMode()) {
        CVMutexLock lk(m_mutexData);
        return m_mapResHeader.Lookup(name, value) ? 1 : 0;
    }
    return m_iSocketCnt > 0 ? m_pHttpSocket[0]->GetResponse().GetHeader(name, value) : 0;
}

int64_t CVHttpClient::GetResContentTotalSize() {
    if (RangedMode()) return m_nRangeTotalSize.load();
    if (m_iSocketCnt <= 0) return 0;
    CVHttpResponse& r = m_pHttpSocket[0]->GetResponse();
    return r.m_nRangeTotal >= 0 ? r.m_nRangeTotal : r.GetReceivedBytes();
}

void CVHttpClient::GetCheckCode(CVString& out) {
    CVMutexLock lk(m_mutexData);
    out = m_strCheckCode;
}

void CVHttpClient::GetLastReq(int redirect, CVString& out) {
    if (redirect) {
        std::lock_guard<std::mutex> lk(m_mutexRedirect);
        out = m_strRedirectUrl;
    } else if (!m_strLastUrl.IsEmpty()) {
        out = m_strLastUrl;
    }
}

CVString CVHttpClient::GetUrlSign() {
    int at = m_strLastUrl.Find("sign=");
    if (at < 0) return CVString();
    return m_strLastUrl.Mid(at + 5, 32);
}

void CVHttpClient::ClearLogLocked() {
    m_bLogStarted = 1;
    m_nLogRange = m_bSupportRange.load() ? 1 : 0;
    m_nLogScnt = m_iSocketCnt;
    m_nLogGzip = m_bUseGzip.load() ? 1 : 0;
    m_nProgress = 0;
}

void CVHttpClient::MarkProgress(const char* key, unsigned tick, bool asInt) {
    for (int i = 0; i < m_nProgress; ++i) {
        if (strcmp(m_progress[i].key, key) == 0) {
            m_progress[i].tick = tick;
            m_progress[i].asInt = asInt;
            return;
        }
    }
    if (m_nProgress < kMaxProgressMarks) m_progress[m_nProgress++] = ProgressMark{key, tick, asInt};
}

CVBundle CVHttpClient::GetHttpLog() {
    CVMutexLock lk(m_mutexLog);
    CVBundle log;
    if (m_bLogStarted) {
        log.SetInt(Key("range"), m_nLogRange);
        log.SetInt(Key("scnt"), m_nLogScnt);
        log.SetInt(Key("gzip"), m_nLogGzip);
    }
    log.SetInt(Key("ver"), 1);
    log.SetInt(Key("repeatcnt"), m_nRepeatCnt.load());
    log.SetInt(Key("httpcode"), m_nRangeResStatus.load());
    log.SetInt(Key("dosize"), static_cast<int>(GetResContentTotalSize()));
    log.SetInt(Key("upsize"), static_cast<int>(GetTotalSendedDataCount() - m_nBefReqData.load()));
    log.SetInt(Key("neterrorcode"), m_nNetErrorCode.load());
    log.SetString(Key("logid"), m_strLogId);
    CVBundle progress;
    for (int i = 0; i < m_nProgress; ++i) {
        const ProgressMark& m = m_progress[i];
        if (m.asInt)
            progress.SetInt(Key(m.key), static_cast<int>(m.tick));
        else
            progress.SetString(Key(m.key), TickText(m.tick));
    }
    log.SetBundle(Key("progress"), progress);
    return log;
}

int CVHttpClient::GetSocketDataSize() {
    int sum = 0;
    for (int i = 0; i < m_iSocketCnt; ++i) sum += m_pHttpSocket[i]->GetRecvTotal();
    return sum;
}

int CVHttpClient::GetSocketDataStatus() {
    int bits = 0;
    for (int i = 0; i < m_iSocketCnt; ++i) bits |= m_pHttpSocket[i]->GetRecvStatus();
    return bits;
}

int CVHttpClient::ReadData(unsigned char* buf, int len) {
    if (!buf || len <= 0) return 0;
    CVMutexLock lk(m_mutexData);
    if (!m_pRecvData || m_nRecvDataLen <= 0) return 0;
    int64_t n = std::min<int64_t>(len, m_nRecvDataLen);
    memcpy(buf, m_pRecvData + m_nBufOffset, static_cast<size_t>(n));
    ConsumeFront(n);
    return static_cast<int>(n);
}

int CVHttpClient::ReadData(unsigned char* buf, int len, int offset) {
    if (!buf || len <= 0 || offset < 0) return 0;
    CVMutexLock lk(m_mutexData);
    if (!m_pRecvData || m_nRecvDataLen <= 0) return 0;
    int64_t from = std::min<int64_t>(offset, m_nRecvDataLen);
    // Never more than the caller's buffer holds.
    int64_t n = std::min<int64_t>(len, m_nRecvDataLen - from);
    memcpy(buf, m_pRecvData + m_nBufOffset + from, static_cast<size_t>(n));
    return static_cast<int>(n);
}

// ---- observers ----

int CVHttpClient::AttachHttpEventObserver(CVHttpEventObserver* o) {
    if (!o) return 0;
    std::lock_guard<std::mutex> lk(m_mutexObserver);
    if (std::find(m_arrObserver.begin(), m_arrObserver.end(), o) != m_arrObserver.end()) return 0;
    m_arrObserver.push_back(o);
    return 1;
}

int CVHttpClient::DetachHttpEventObserver(CVHttpEventObserver* o) {
    std::unique_lock<std::mutex> lk(m_mutexObserver);
    if (!o) {
        m_arrObserver.clear();
    } else {
        auto it = std::find(m_arrObserver.begin(), m_arrObserver.end(), o);
        if (it == m_arrObserver.end()) return 0;
        m_arrObserver.erase(it);
    }
    // Once detached the observer may go: no call to it is left running.
    WaitForCalls(lk, o);
    return 1;
}

void CVHttpClient::WaitForCalls(std::unique_lock<std::mutex>& lk, CVHttpEventObserver* o) {
    const std::thread::id self = std::this_thread::get_id();
    m_callEnded.wait(lk, [&] {
        for (const Delivery* d : m_deliveries)
            if (d->thread != self && d->calling && (!o || d->calling == o)) return false;
        return true;
    });
}

int CVHttpClient::EventNotify(EN_HTTP_TYPE type, unsigned int event, int requestType, int reqId, void* data,
                              unsigned int len) {
    if (IsHttpEventTerminal(event)) {
        CVString none;
        CVRequestJob job(this, none, 0);
        // A request that ended leaves a job of a newer one waiting in the
        // queue; a cancel takes every job of the client.
        g_RequestJobMan.RemoveRequestJob(job, event != HTTP_EVENT_CANCELLED);
        m_bJobIdle.store(1);
    }
    if (event == HTTP_EVENT_CANCELLED) return 0;
    const bool always = event == HTTP_EVENT_NETWORK_UP;
    tag_MessageExtParam ext{static_cast<int32_t>(type), requestType, static_cast<uint32_t>(reqId)};
    // Observers are called without the lock: an observer's Update may wait for
    // its own locks while another thread holds them and attaches, detaches or
    // cancels here. Detach and cancel wait for the call in progress instead.
    Delivery d{std::this_thread::get_id(), nullptr};
    std::vector<CVHttpEventObserver*> list;
    {
        std::lock_guard<std::mutex> lk(m_mutexObserver);
        if (m_bUserCancelled.load() && !always) return 0;
        list = m_arrObserver;  // observers may attach and detach while called
        m_deliveries.push_back(&d);
    }
    for (CVHttpEventObserver* o : list) {
        {
            std::lock_guard<std::mutex> lk(m_mutexObserver);
            if (m_bUserCancelled.load() && !always) break;
            if (!o || std::find(m_arrObserver.begin(), m_arrObserver.end(), o) == m_arrObserver.end()) continue;
            d.calling = o;
        }
        const int handled = o->Update(this, event, data, len, ext);
        {
            std::lock_guard<std::mutex> lk(m_mutexObserver);
            d.calling = nullptr;
        }
        m_callEnded.notify_all();
        if (handled == 1) break;
    }
    {
        std::lock_guard<std::mutex> lk(m_mutexObserver);
        m_deliveries.erase(std::find(m_deliveries.begin(), m_deliveries.end(), &d));
    }
    return 1;
}

void CVHttpClient::Notify(unsigned int event) {
    int type = m_nRequestType.load();
    unsigned id = m_nReqId.load();
    EventNotify(static_cast<EN_HTTP_TYPE>(m_eHttpType.load()), event, type, static_cast<int>(id),
                reinterpret_cast<void*>(static_cast<intptr_t>(type)), id);
}

// ---- building ----

std::string CVHttpClient::OriginOf(CVHttpRequestBase& req) {
    return (req.IsSecure() ? "https://" : "http://") + U8(req.GetHost()) + ":" + std::to_string(req.GetPort());
}

int CVHttpClient::BuildHttpRequest(CVHttpRequestBase& req, CVString& url, int64_t from, int64_t to) {
    if (CVMonitor::GetPriority() < CVMonitor::MONITOR_INFO) {
        std::string u = U8(url);
        CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine", "HttpNet, CVHttpClient::BuildHttpRequest %s", u.c_str());
    }
    CVString target = url;
    if (m_iSocketCnt > 1 && m_bSupportRange.load() && m_bUseMMProxy.load() && req.GetHttpType() == EN_HTTP_GET) {
        if (!GenerateMMProxyUrl(url)) return 0;
        target = CVString(reinterpret_cast<const char16_t*>(m_pMMProxyUrl));
    }
    if (m_bRangeInUrl.load() && req.GetHttpType() == EN_HTTP_GET) {
        CVString range;
        if (from != -1 && to != -1) {
            char text[64];
            snprintf(text, sizeof(text), "bytes=%lld-%lld", static_cast<long long>(from), static_cast<long long>(to));
            range = CVString(text);
        } else {
            CVMutexLock lk(m_mutexHeader);
            if (!m_mapReqHeader.Lookup(Key("Range"), range)) range = CVString();
        }
        if (!range.IsEmpty()) {
            target += target.Find('?') >= 0 ? "&Range=" : "?Range=";
            target += CVCMMap::UrlEncode(range);
        }
    }
    req.SetUrl(target, GetHostName());
    if (m_bKeepAlive.load()) req.AddHeader(Key("Connection"), Key("Keep-Alive"));
    {
        std::lock_guard<std::mutex> lk(s_authLock);
        auto it = s_auth.find(OriginOf(req));
        if (it != s_auth.end() && !it->second.IsEmpty()) req.AddHeader(Key("Auth"), it->second);
    }
    {
        std::lock_guard<std::mutex> lk(s_ABTestMutexLock);
        if (!s_strABTestHeader.IsEmpty()) req.AddHeader(Key("ABTest"), s_strABTestHeader);
    }
    {
        std::lock_guard<std::mutex> lk(s_mutexLock);
        if (!s_strAppRunTime.IsEmpty()) req.AddHeader(Key("App-Runtime"), s_strAppRunTime);
    }
    // A range is a range of the identity body: a server that compresses
    // would drop it and answer the whole body.
    bool ranged = from != -1 && to != -1;
    if (!ranged && req.GetHttpType() == EN_HTTP_GET) {
        CVMutexLock lk(m_mutexHeader);
        CVString asked;
        ranged = m_mapReqHeader.Lookup(Key("Range"), asked) != 0;
    }
    if (ranged)
        req.AddHeader(Key("Accept-Encoding"), Key("identity"));
    else if (m_bUseGzip.load())
        req.AddHeader(Key("Accept-Encoding"), Key("gzip"));
    if (!m_strProxyName.IsEmpty()) req.AddHeader(Key("X-Online-Host"), req.GetHostAddr());
    {
        CVString code;
        GetCheckCode(code);
        if (!code.IsEmpty()) req.AddHeader(Key("CheckCode"), code);
    }
    {
        CVMutexLock lk(m_mutexHeader);
        CVString k, v;
        for (POSITION p = m_mapReqHeader.GetStartPosition(); p;) {
            m_mapReqHeader.GetNextAssoc(p, k, v);
            req.AddHeader(k, v);
        }
    }
    if (from != -1 && to != -1) {
        char range[64];
        snprintf(range, sizeof(range), "bytes=%lld-%lld", static_cast<long long>(from), static_cast<long long>(to));
        req.AddHeader(Key("Range"), CVString(range));
    }
    if (auto* post = dynamic_cast<CVHttpPost*>(&req)) {
        CVMutexLock lk(m_mutexPost);
        CVString k, v;
        for (POSITION p = m_mapPostParam.GetStartPosition(); p;) {
            m_mapPostParam.GetNextAssoc(p, k, v);
            post->AddPostField(k, v);
        }
        for (const tag_PostDataInfo& part : m_arrPostData) {
            if (part.data)
                post->AddPostBinData(part.name, part.data, part.length);
            else
                post->AddPostFile(part.name, part.filePath, part.contentType);
        }
    }
    return 1;
}

}  // namespace vi_map
}  // namespace _tavmo_vi
