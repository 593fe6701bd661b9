#include "vi/com/http/VHttpSocket.h"

#include <algorithm>
#include <cstring>

#include "vi/vos/VCMMap.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/VDNSCache.h"
#include "vi/vos/vsi/VMonitor.h"
#include "vi/vos/vsi/android/VDeviceAPI.h"

namespace _tavmo_vi {
namespace vi_map {

std::atomic<unsigned int> CVHttpSocket::s_uiSendDataCount{0};
std::atomic<unsigned int> CVHttpSocket::s_uiReceiveDataCount{0};

namespace {

// Creation and destruction of the manager, under g_manLock; the socket
// thread only loads the pointer, so it never waits for g_manLock while
// holding the pool or task lock.
std::mutex g_manLock;
std::atomic<CVSocketMan*> g_pSocketMan{nullptr};
bool g_bSocketManInit = false;
bool g_bThreadWanted = false;  // StartSocketProc was asked: a new manager starts its thread too
int g_nJoining = 0;            // sockets between taking the manager and registering with it
std::string g_caFile;

// Set while the socket thread runs an HTTP socket's callbacks: the manager is
// never torn down from its own thread.
thread_local int t_inSocketCallback = 0;

struct CallbackScope {
    CallbackScope() { ++t_inSocketCallback; }
    ~CallbackScope() { --t_inSocketCallback; }
};

// Does a "Range" value ask from the first byte ("bytes=0-...")?
bool RangeFromFirstByte(const CVString& range) {
    CVString v = range;
    v.MakeLower();
    v.Remove(' ');
    return v.Find("bytes=0-") == 0;
}

// The cancel token in 16-bit units, so that a comparison makes no string.
// Nothing here is destroyed at exit: sockets are cancelled from destructors
// of globals too.
struct CancelUnits {
    unsigned short units[32] = {};
    constexpr CancelUnits() {
        for (int i = 0; CVHttpSocket::kCancelKey[i] && i < 31; ++i)
            units[i] = static_cast<unsigned short>(CVHttpSocket::kCancelKey[i]);
    }
};
constexpr CancelUnits kCancelUnits;
bool IsCancelToken(const CVString& t) { return t.Compare(kCancelUnits.units) == 0; }

// Buffers shared by every HTTP socket; used only on the socket thread.
char g_recvBuf[CVHttpSocket::kRecvBufSize];
char g_sendBuf[CVHttpSocket::kSendBufSize];

// Counts a socket as joining the manager while it lives (see Init).
struct JoiningScope {
    JoiningScope() {
        std::lock_guard<std::mutex> lk(g_manLock);
        ++g_nJoining;
    }
    ~JoiningScope() {
        std::lock_guard<std::mutex> lk(g_manLock);
        --g_nJoining;
    }
};

void DestroyManagerIfUnused() {
    if (t_inSocketCallback) return;
    CVSocketMan* man = g_pSocketMan.load();
    if (!man || man->GetHttpTaskProcCBCnt() > 0) return;
    {
        // Checked again under the lock (g_manLock before the task lock): a
        // socket joining now, or one registered meanwhile, keeps the manager.
        std::lock_guard<std::mutex> lk(g_manLock);
        if (g_pSocketMan.load() != man || g_nJoining > 0 || man->GetHttpTaskProcCBCnt() > 0) return;
        g_pSocketMan.store(nullptr);
        g_bSocketManInit = false;
    }
    man->UnInitSocketMan();
    VDelete(man);
}

}  // namespace

CVSocketMan* CVHttpSocket::GetSocketMan(bool create) {
    CVSocketMan* man = g_pSocketMan.load();
    if (man || !create) return man;
    bool start;
    {
        std::lock_guard<std::mutex> lk(g_manLock);
        man = g_pSocketMan.load();
        if (man) return man;
        man = VNew<CVSocketMan>(1, __FILE__, __LINE__);
        if (!man) return nullptr;
        if (!g_caFile.empty()) man->SetCAFile(g_caFile.c_str());
        start = g_bThreadWanted;
        g_pSocketMan.store(man);
    }
    if (start) man->StartSocketProc();
    return man;
}

int CVHttpSocket::StartSocketThread(CVString* dnsCachePath) {
    CVSocketMan* man = GetSocketMan(true);
    if (!man) return 0;
    {
        std::lock_guard<std::mutex> lk(g_manLock);
        g_bThreadWanted = true;
    }
    return dnsCachePath ? man->StartSocketProc(*dnsCachePath) : man->StartSocketProc();
}

int CVHttpSocket::SetCAFile(const char* path) {
    std::lock_guard<std::mutex> lk(g_manLock);
    g_caFile = path ? path : "";
    CVSocketMan* man = g_pSocketMan.load();
    if (man && path) return man->SetCAFile(path);
    return 1;
}

CVHttpSocket::CVHttpSocket() { m_mutexConn.Create(nullptr, 1); }

CVHttpSocket::~CVHttpSocket() {
    CVSocketMan* man = GetSocketMan(false);
    if (man) {
        if (m_bRegistered) man->DelHttpTaskProcCB(this);
        m_bRegistered = false;
        ReturnConnection();
        man->GetSocketCount();  // waits for a pass in progress (pool lock)
        man->WaitForCallbacks(this);
    }
    if (m_pReqWait) VDelete(m_pReqWait);
    if (m_pReqActive) VDelete(m_pReqActive);
    if (man) DestroyManagerIfUnused();
}

int CVHttpSocket::Init() {
    JoiningScope joining;  // the manager taken here lives until this socket registered
    CVSocketMan* man = GetSocketMan(true);
    if (!man) return 0;
    bool first;
    {
        std::lock_guard<std::mutex> lk(g_manLock);
        first = !g_bSocketManInit;
        g_bSocketManInit = true;
    }
    if (first && (!man->SetSocketMax(CVSocketMan::kDefaultSocketMax) || !man->InitSocketMan())) {
        std::lock_guard<std::mutex> lk(g_manLock);
        g_bSocketManInit = false;
        return 0;
    }
    if (man->GetSocketCount() > CVSocketMan::kDefaultSocketMax - 1) {
        CVException::SetLastError("Error: socket counts exceeded 256", "vi/vos/com/http", __FILE__, __LINE__);
        return 0;
    }
    if (!m_bRegistered) man->AddHttpTaskProcCB(this, VIHttpTaskProcCallBack);
    m_bRegistered = true;
    m_bInit = true;
    return 1;
}

int CVHttpSocket::UnInit() {
    CVSocketMan* man = GetSocketMan(false);
    if (man) {
        // Unregistered first: the thread no longer passes over this socket.
        if (m_bRegistered) man->DelHttpTaskProcCB(this);
        m_bRegistered = false;
        ReturnConnection();
        man->GetSocketCount();  // waits for a pass in progress (pool lock)
        // A delivery may have returned the connection itself and still be
        // running in this socket's owner: waited for here, not only above.
        man->WaitForCallbacks(this);
        DestroyManagerIfUnused();
    }
    m_bInit = false;
    return 1;
}

void CVHttpSocket::SetCallBackFunc(int (*fn)(void*, void*, int), void* obj) {
    m_pfnCallBack = fn;
    m_pCallBackObj = obj;
}

int CVHttpSocket::GetSocketState() {
    CVMutexLock lk(m_mutexConn);
    return m_pSocket ? static_cast<int>(m_pSocket->GetSocketState()) : 0;
}

int CVHttpSocket::IsBusy() {
    int s = m_eState.load();
    return !m_bCancel.load() && s >= kStateWaiting && s <= kStateComplete ? 1 : 0;
}

int CVHttpSocket::Execute(CVHttpRequestBase& request) { return Adopt(request.Clone()); }

int CVHttpSocket::Adopt(CVHttpRequestBase* request) {
    if (!request) return 0;
    if (m_pReqWait) VDelete(m_pReqWait);
    m_pReqWait = request;
    {
        std::lock_guard<std::mutex> lk(m_mutexToken);
        m_nWaitSeq = m_nStartSeq;
    }
    m_bCancel.store(0);
    m_eState.store(kStateWaiting);
    if (CVSocketMan* man = GetSocketMan(false)) man->NotifyWork();
    return 1;
}

int CVHttpSocket::AddRequest(CVString& url) {
    {
        std::lock_guard<std::mutex> lk(m_lockCurUrl);
        m_strCurUrl = url;
    }
    {
        std::lock_guard<std::mutex> lk(m_mutexToken);
        // A start token only triggers a pass: one waiting is enough.
        bool oneStart = m_arrToken.size() == 1 && !IsCancelToken(m_arrToken[0]);
        if (!oneStart) m_arrToken.push_back(url);
    }
    if (CVSocketMan* man = GetSocketMan(false)) man->NotifyWork();
    return 1;
}

CVString CVHttpSocket::GetCurUrl() {
    std::lock_guard<std::mutex> lk(m_lockCurUrl);
    return m_strCurUrl;
}

int CVHttpSocket::GetTokenCount() {
    std::lock_guard<std::mutex> lk(m_mutexToken);
    return static_cast<int>(m_arrToken.size());
}

int CVHttpSocket::CancelRequest(CVString key) {
    m_bCancel.store(1);
    if (key.IsEmpty()) return 1;
    CVString url;
    {
        std::lock_guard<std::mutex> lk(m_lockCurUrl);
        url = m_strCurUrl;
        m_strCurUrl = CVString();
    }
    if (!url.IsEmpty()) WriteTrafficLines(url);
    {
        std::lock_guard<std::mutex> lk(m_mutexToken);
        ++m_nCancelSeq;
        m_arrToken.clear();
        m_arrToken.push_back(CVString(CVHttpSocket::kCancelKey));
    }
    if (CVSocketMan* man = GetSocketMan(false)) man->NotifyWork();
    return 1;
}

void CVHttpSocket::MarkStart() {
    std::lock_guard<std::mutex> lk(m_mutexToken);
    m_nStartSeq = m_nCancelSeq;
}

void CVHttpSocket::WriteTrafficLines(const CVString& url) {
    int sent = m_nSentTotal.load();
    int recv = m_nRecvTotal.load();
    if (sent <= 0 && recv <= 0) return;
    // "<label>|<U or D>|<count>|<status>|<url>", cut at 256 bytes.
    constexpr size_t kLineCap = 256;
    char line[kLineCap + 1];
    size_t prefix = 0;
    int at = url.Find("net=");
    int amp = at >= 0 ? url.Find('&', at + 4) : -1;
    if (at >= 0 && amp >= 0) {
        prefix = static_cast<size_t>(
            CVCMMap::UnicodeToUtf8(url.Mid(at + 4, amp - at - 4), line, static_cast<int>(sizeof(line))));
    } else {
        ENetworkType type = 0;
        CVUtilsNetwork::GetCurrentNetworkType(type);
        prefix = static_cast<size_t>(snprintf(line, sizeof(line), "%d", static_cast<int>(type)));
    }
    if (prefix > kLineCap) prefix = kLineCap;
    const int status = m_nTrafficStatus.load();
    // The URL's bytes once, only as many as a line can show.
    char tail[kLineCap + 1];
    const size_t urlLen = static_cast<size_t>(CVCMMap::UnicodeToUtf8(url, tail, static_cast<int>(sizeof(tail))));
    auto write = [&](char letter, int count) {
        size_t len = prefix;
        const int mid = snprintf(line + len, sizeof(line) - len, "|%c|%d|%d|", letter, count, status);
        len = std::min(kLineCap, len + static_cast<size_t>(mid > 0 ? mid : 0));
        const size_t take = std::min(urlLen, kLineCap - len);
        memcpy(line + len, tail, take);
        line[len + take] = 0;
        CVMonitor::AddLog(CVMonitor::MONITOR_REPORT, "Net", "%s", line);
    };
    if (sent > 0) write('U', sent);
    if (recv > 0) write('D', recv);
}

int CVHttpSocket::VIHttpTaskProcCallBack(void* httpSocket) {
    if (!httpSocket) return 0;
    auto* self = static_cast<CVHttpSocket*>(httpSocket);
    if (!CVSocketMan::GetReqRunningEnable() && !self->m_bPreReqEnable.load()) return 0;
    CallbackScope scope;
    return self->InternalHttpTaskProcCallBack();
}

int CVHttpSocket::VISocketCallBack(void* httpSocket) {
    if (!httpSocket) return 0;
    CallbackScope scope;
    return static_cast<CVHttpSocket*>(httpSocket)->InternalSocketCallBack();
}

void CVHttpSocket::Report(int state) {
    m_eState.store(state);
    if (m_pfnCallBack) m_pfnCallBack(m_pCallBackObj, this, 1);
}

void CVHttpSocket::ReturnConnection() {
    CVSocket* conn;
    {
        CVMutexLock lk(m_mutexConn);
        conn = m_pSocket;
        m_pSocket = nullptr;
    }
    // Outside m_mutexConn: the pool lock is taken before it on the socket thread.
    if (conn && conn->GetSocketMan()) conn->GetSocketMan()->ReleaseSocket(conn);
}

int CVHttpSocket::InternalHttpTaskProcCallBack() {
    std::vector<CVString> tokens;
    unsigned cancelSeq;
    {
        std::lock_guard<std::mutex> lk(m_mutexToken);
        tokens.swap(m_arrToken);
        cancelSeq = m_nCancelSeq;  // a queued cancel is the latest one
    }
    bool start = tokens.empty();
    for (const CVString& t : tokens) {
        if (IsCancelToken(t)) {
            // A request the owner set after this cancel stays: the cancel was
            // meant for the one before, which another socket of the owner may
            // have replaced before this pass came here.
            // (Counts compared by difference: they may wrap.)
            const bool keepWait = m_pReqWait && static_cast<int>(cancelSeq - m_nWaitSeq) <= 0;
            const bool keepActive = m_pReqActive && static_cast<int>(cancelSeq - m_nActiveSeq) <= 0;
            if (!keepActive) ReturnConnection();
            if (!keepWait) {
                if (m_pReqWait) VDelete(m_pReqWait);
                m_pReqWait = nullptr;
            }
            if (!keepWait && !keepActive) {
                m_eState.store(kStateIdle);
                m_bCancel.store(0);
            }
            continue;
        }
        start = true;
        break;
    }
    if (!start) return 0;
    if (m_pfnCallBack) m_pfnCallBack(m_pCallBackObj, this, 0);
    if (!m_pReqWait) return 0;

    CVSocketMan* man = GetSocketMan(false);
    ReturnConnection();
    CVString host = m_pReqWait->GetHost();
    unsigned short port = static_cast<unsigned short>(m_pReqWait->GetPort());
    CVSocket* conn = nullptr;
    if (man) man->GetSocket(conn, host, port, m_pReqWait->IsSecure());
    if (conn) {
        conn->SetTimeOut(m_nTimeOut.load());
        conn->SetSecure(m_pReqWait->IsSecure());
    }
    if (m_pReqActive) VDelete(m_pReqActive);
    m_pReqActive = m_pReqWait;
    m_pReqWait = nullptr;
    m_nActiveSeq = m_nWaitSeq;

    m_nSendLen = 0;
    m_nSentTotal.store(0);
    m_response.Reset();
    m_nTrafficStatus.store(0);
    {
        CVMutexLock lk(m_mutexConn);
        m_pSocket = conn;
        if (m_pSocket) {
            m_eState.store(kStateConnecting);
            m_pSocket->Close();
            m_pSocket->Create(VSOCK_TCP, this, VISocketCallBack);
            m_pSocket->Connect(host, port);
            return 0;
        }
    }
    Report(kStateConnectError);
    return -1;
}

void CVHttpSocket::OnStateCheckStart(_ESOCKETSTATES state) {
    if (state != SOCKET_STATE_CONNECT_TIMEOUT && state != SOCKET_STATE_RECV_TIMEOUT &&
        state != SOCKET_STATE_SEND_TIMEOUT && state != SOCKET_STATE_TLS_TIMEOUT)
        return;
    CVMutexLock lk(m_mutexConn);
    if (m_pSocket && m_pSocket->IsIPv6()) CVDNSCache::Instance()->SetForceNotIPv6(1);
}

int CVHttpSocket::InternalSocketCallBack() {
    if (!m_pfnCallBack || !m_pCallBackObj || m_bCancel.load() || m_pReqWait) return 0;
    _ESOCKETSTATES st;
    {
        CVMutexLock lk(m_mutexConn);
        if (!m_pSocket) return 0;
        st = m_pSocket->GetSocketState();
    }
    OnStateCheckStart(st);
    int mapped = -1;
    switch (st) {
        case SOCKET_STATE_CONNECTED:
            m_eState.store(kStateConnected);
            m_pfnCallBack(m_pCallBackObj, this, 1);
            if (m_bCancel.load() || m_pReqWait) return 0;
            return OnSend();
        case SOCKET_STATE_WRITABLE:
            return OnSend();
        case SOCKET_STATE_READABLE:
            return OnReceive();
        case SOCKET_STATE_CONNECT_ERROR: mapped = kStateConnectError; break;
        case SOCKET_STATE_CONNECT_TIMEOUT: mapped = kStateConnectTimeout; break;
        case SOCKET_STATE_RECV_ERROR: mapped = kStateRecvError; break;
        case SOCKET_STATE_RECV_TIMEOUT: mapped = kStateRecvTimeout; break;
        case SOCKET_STATE_SEND_ERROR: mapped = kStateSendError; break;
        case SOCKET_STATE_SEND_TIMEOUT: mapped = kStateSendTimeout; break;
        case SOCKET_STATE_DNS_ERROR: mapped = kStateDnsError; break;
        case SOCKET_STATE_DNS_TIMEOUT: mapped = kStateDnsTimeout; break;
        case SOCKET_STATE_TLS_TIMEOUT: mapped = kStateTlsTimeout; break;
        case SOCKET_STATE_TLS_ERROR: mapped = kStateTlsError; break;
        default:
            return 0;
    }
    // The connection goes back before the owner hears, so a retry may take a fresh one.
    ReturnConnection();
    Report(mapped);
    return 0;
}

int CVHttpSocket::OnSend() {
    if (!m_pReqActive) return -3;
    int total = m_pReqActive->GetSendDataSize();
    if (total < 0) {
        ReturnConnection();
        Report(kStateSendError);
        return -3;
    }
    if (m_nSendLen >= total) {
        OnReceive();
        return 0;
    }
    int n = m_pReqActive->GetSendData(g_sendBuf, m_nSendLen, kSendBufSize);
    int sent = -1;
    {
        CVMutexLock lk(m_mutexConn);
        if (!m_pSocket) return -3;
        if (n > 0) sent = m_pSocket->Send(g_sendBuf, n);
    }
    if (sent > 0) {
        m_nSendLen += sent;
        m_nSentTotal.fetch_add(sent);
        s_uiSendDataCount.fetch_add(static_cast<unsigned>(sent));
        return sent;
    }
    if (sent == -2) return -2;
    ReturnConnection();
    Report(kStateSendError);
    return -3;
}

int CVHttpSocket::OnReceive() {
    int n;
    {
        CVMutexLock lk(m_mutexConn);
        if (!m_pSocket) return -4;
        n = m_pSocket->Recv(g_recvBuf, kRecvBufSize);
    }
    if (n <= 0) {
        if (n == -2) return 0;
        // The peer closed the stream: that ends a close-delimited reply.
        if (m_response.m_bHeadersComplete && m_response.EndOfStream()) {
            ReturnConnection();
            Report(kStateComplete);
            return 0;
        }
        ReturnConnection();
        Report(kStateRecvError);
        return -4;
    }
    s_uiReceiveDataCount.fetch_add(static_cast<unsigned>(n));
    m_nRecvTotal.fetch_add(n);
    bool hadStatus = m_response.m_bStatusLineParsed != 0;
    bool hadHeaders = m_response.m_bHeadersComplete != 0;
    int64_t before = m_response.GetReceivedBytes();
    int r = m_response.AppendData(g_recvBuf, n);
    m_nRecvStatus.store(r);
    if (r < 0) {
        ReturnConnection();
        Report(r == -1 ? kStateNoMemory : kStateDataError);
        return 0;
    }
    if (!hadStatus && m_response.m_bStatusLineParsed) {
        m_nTrafficStatus.store(m_response.m_nStatusCode);
        Report(kStateStatusLine);
        if (m_bCancel.load() || m_pReqWait) return 0;
    }
    if (!hadHeaders && m_response.m_bHeadersComplete) {
        CVString range;
        bool askedRange = m_pReqActive && m_pReqActive->GetHeader(CVString("Range"), range);
        int status = m_response.m_nStatusCode;
        // A 200 to a range from the first byte is the whole body: the client takes it.
        if (askedRange && m_response.m_nRangeStart < 0 &&
            ((status == 200 && !RangeFromFirstByte(range)) || status == 400)) {
            ReturnConnection();
            Report(kStateRangeRefused);
            return 0;
        }
        if (!IsSupportGzipInWap()) {
            ReturnConnection();
            Report(kStateGzipRefused);
            return 0;
        }
        Report(kStateHeaders);
        if (m_bCancel.load() || m_pReqWait) return 0;
    }
    if (m_response.IsBodyReadFinished()) {
        CVString conn;
        CVString name("connection");
        bool close = m_response.GetHeader(name, conn) && conn.CompareNoCase(CVString("close")) == 0;
        bool closeDelimited = !m_response.m_bChunked && m_response.m_nContentLength < 0;
        {
            CVMutexLock lk(m_mutexConn);
            if (m_pSocket && m_bKeepAlive.load() && !close && !closeDelimited)
                m_pSocket->SetSocketState(SOCKET_STATE_KEPT_ALIVE);
        }
        ReturnConnection();
        Report(kStateComplete);
    } else if (m_response.GetReceivedBytes() > before) {
        Report(kStateData);
    }
    return 0;
}

int CVHttpSocket::IsSupportGzipInWap() {
    if (m_strProxyAddr.IsEmpty() || !m_pReqActive) return 1;
    CVString enc;
    if (!m_pReqActive->GetHeader(CVString("Accept-Encoding"), enc)) return 1;
    enc.MakeLower();
    if (enc.Find("gzip") < 0) return 1;
    CVString name("content-encoding"), value;
    return m_response.GetHeader(name, value) ? 1 : 0;
}

}  // namespace vi_map
}  // namespace _tavmo_vi
