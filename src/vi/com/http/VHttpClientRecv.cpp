// The socket-thread half of CVHttpClient: starting requests, socket events,
// retries, ranged download and reply completion.
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "vi/com/http/VHttpClient.h"
#include "vi/com/http/VHttpReplyBody.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"
#include "vi/vos/VXml.h"

namespace _tavmo_vi {
namespace vi_map {

// Defined in VHttpClient.cpp.
void VHttpStoreAuth(const std::string& origin, const CVString& value);
int VHttpOpActivities();
CVString VHttpAppDownloadHost();

namespace {

enum { kRecvNoMemory = -1, kRecvBadReply = -5, kRecvTooLarge = -7 };

constexpr size_t kBodyHeadCap = 64 * 1024;
// A decode buffer up to this size is kept for the next reply.
constexpr int64_t kKeepDecodeBuffer = 16LL << 20;
// So is a receive buffer up to this size.
constexpr int64_t kKeepRecvBuffer = 4LL << 20;

// Hands a decode buffer's storage from one holder to another.
void MoveInflateBuffer(CVHttpInflateBuffer& from, CVHttpInflateBuffer& to) {
    to.Release();
    to.data = from.data;
    to.cap = from.cap;
    to.len = from.len;
    from.data = nullptr;
    from.cap = 0;
    from.len = 0;
}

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

// Progress key and retry rule of each failure state.
struct FailureRule {
    int state;
    const char* key;
    bool timeBased;
    unsigned plainEvent;
    unsigned detailedEvent;
};

constexpr FailureRule kFailures[] = {
    {CVHttpSocket::kStateConnectError, "conerrtm", true, HTTP_EVENT_FAILED, HTTP_EVENT_FAILED},
    {CVHttpSocket::kStateConnectTimeout, "contouttm", false, HTTP_EVENT_FAIL_COUNT, HTTP_EVENT_CONNECT_TIMEOUT},
    {CVHttpSocket::kStateSendError, "serrtm", true, HTTP_EVENT_FAILED, HTTP_EVENT_SEND_ERROR},
    {CVHttpSocket::kStateSendTimeout, "stouttm", false, HTTP_EVENT_FAIL_COUNT, HTTP_EVENT_SEND_TIMEOUT},
    {CVHttpSocket::kStateRecvError, "rerrtm", true, HTTP_EVENT_FAILED, HTTP_EVENT_BAD_REPLY},
    {CVHttpSocket::kStateRecvTimeout, "rtouttm", false, HTTP_EVENT_FAIL_COUNT, HTTP_EVENT_RECV_TIMEOUT},
    {CVHttpSocket::kStateDnsError, "dnserrtm", true, HTTP_EVENT_FAILED, HTTP_EVENT_DNS_ERROR},
    {CVHttpSocket::kStateDnsTimeout, "dnstouttm", false, HTTP_EVENT_FAIL_COUNT, HTTP_EVENT_DNS_TIMEOUT},
    {CVHttpSocket::kStateTlsError, "conerrtm", true, HTTP_EVENT_FAILED, HTTP_EVENT_TLS_CONNECT_ERROR},
    {CVHttpSocket::kStateTlsTimeout, "contouttm", false, HTTP_EVENT_FAIL_COUNT, HTTP_EVENT_TLS_TIMEOUT},
};

bool IsRedirectStatus(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

}  // namespace

void CVHttpClient::SetProgress(const char* key) {
    const unsigned tick = V_GetTickCount();
    CVMutexLock lk(m_mutexLog);
    MarkProgress(key, tick, false);
}

void CVHttpClient::InitHttpContentAndFlag(CVHttpSocket* s) {
    if (s) return;
    CVMutexLock lk(m_mutexData);
    m_nRecvReadLen = 0;
    m_nRecvDataLen = 0;
    m_nRecvUsed = 0;
    m_nBufOffset = 0;
    m_nGzipNotified = 0;
    m_bStopped = 0;
    m_bWholeReply.store(0);
    if (m_iSocketCnt > 1 && m_bSupportRange.load()) {
        m_nRangeResStatus.store(0);
        m_nRangeTotalSize.store(0);
        m_mapResHeader.RemoveAll();
    }
    ClearRangePlan();
    m_strCheckCode = CVString();
    m_bodyHead.clear();
}

int CVHttpClient::InternalHttpSocketCallBack(CVHttpSocket* s, int flag) {
    if (flag == 0) {
        CVString url;
        {
            CVMutexLock lk(m_mutexPending);
            if (m_strPendingUrl.IsEmpty()) return 0;
            url = m_strPendingUrl;
            m_strPendingUrl = CVString();
            m_nReqId.store(m_nPendingReqId);
            // Cancels queued before the request was taken were meant for the
            // one before: a socket that has not seen them yet keeps this one.
            for (int i = 0; i < m_iSocketCnt; ++i) m_pHttpSocket[i]->MarkStart();
            m_bStarting.store(1);  // running while the sockets take the request
        }
        {
            std::lock_guard<std::mutex> lk(m_mutexObserver);
            m_bUserCancelled.store(0);
        }
        SetRedirect(CVString(), EN_HTTP_GET);  // a target belongs to the reply that named it
        // The network notice goes once per process to the first client that starts a request.
        CVSocketMan* man = CVHttpSocket::GetSocketMan(false);
        if (man && man->GetConnectStatus() == 2 && !g_bNetConnectedNotified.exchange(1)) {
            int type = m_nRequestType.load();
            EventNotify(static_cast<EN_HTTP_TYPE>(m_eHttpType.load()), HTTP_EVENT_NETWORK_UP, type, 0,
                        reinterpret_cast<void*>(static_cast<intptr_t>(type)), 0);
        }
        m_mapSocketRange.clear();
        InitHttpContentAndFlag(nullptr);
        if (m_eHttpType.load() == EN_HTTP_GET)
            RequestGetInternal(url);
        else
            RequestPostInternal(url);
        m_bStarting.store(0);
        SetProgress("socketreqtm");
        m_bJobQueued.store(0);
        return 0;
    }
    if (!s) return 0;
    int state = s->GetState();
    m_nNetErrorCode.store(state);
    if (VHttpOpActivities()) {
        m_nMaxReadFailedCnt.store(1);
        m_nMaxReadFailedTime.store(1);
    }
    switch (state) {
        case CVHttpSocket::kStateConnected:
            SetProgress("conoktm");
            Notify(HTTP_EVENT_CONNECTED);
            break;
        case CVHttpSocket::kStateStatusLine:
            OnStatusLine(s);
            break;
        case CVHttpSocket::kStateHeaders:
            OnHeaders(s);
            break;
        case CVHttpSocket::kStateData: {
            SetProgress("resdatartm");
            m_nLastActiveTick.store(V_GetTickCount());
            int r = OnReceive(s);
            if (r < 0) {
                CancelAll();
                Notify(r == kRecvBadReply ? HTTP_EVENT_BAD_REPLY : HTTP_EVENT_NO_MEMORY);
            }
            break;
        }
        case CVHttpSocket::kStateComplete:
            OnComplete(s);
            break;
        default:
            if (state >= CVHttpSocket::kStateConnectError && state <= CVHttpSocket::kStateTlsTimeout)
                OnFailure(s, state);
            break;
    }
    return 0;
}

int CVHttpClient::RequestGetInternal(CVString& url) {
    for (int i = 0; i < m_iSocketCnt; ++i) m_pHttpSocket[i]->CancelRequest(CVString());
    m_strLastUrl = url;
    if (CVSocketMan* man = CVHttpSocket::GetSocketMan(false)) m_strProxyName = man->GetProxyName();
    if (m_iSocketCnt <= 0) {
        Notify(HTTP_EVENT_FAILED);
        return 0;
    }
    if (RangedMode()) {
        CVHttpGet req;
        CVString range;
        {
            CVMutexLock lk(m_mutexHeader);
            if (!m_mapReqHeader.Lookup(Key("Range"), range)) range = CVString();
        }
        if (!range.IsEmpty()) {
            std::string r = U8(range);
            size_t eq = r.find('='), dash = r.find('-');
            m_nRangeStart = eq == std::string::npos ? 0 : strtoll(r.c_str() + eq + 1, nullptr, 10);
            m_nRangeEnd = dash == std::string::npos ? 0 : strtoll(r.c_str() + dash + 1, nullptr, 10);
            if (m_nRangeStart < 0) m_nRangeStart = 0;
        } else {
            m_nRangeStart = 0;
            m_nRangeEnd = 0;
        }
        int64_t last = m_nRangeStart + m_nRangeSize.load() - 1;
        if (m_nRangeEnd > 0 && last > m_nRangeEnd) last = m_nRangeEnd;
        if (BuildHttpRequest(req, url, m_nRangeStart, last) && m_pHttpSocket[0]->Execute(req)) {
            m_mapSocketRange[m_pHttpSocket[0]] = RangeTask{m_nRangeStart, last, m_nRangeStart};
            return 1;
        }
    } else {
        // Built in place and handed over whole.
        CVHttpGet* whole = VNew<CVHttpGet>(1, __FILE__, __LINE__);
        if (whole && BuildHttpRequest(*whole, url, -1, -1) && m_pHttpSocket[0]->Adopt(whole)) return 1;
        if (whole) VDelete(whole);
    }
    Notify(HTTP_EVENT_FAILED);
    return 0;
}

int CVHttpClient::RequestPostInternal(CVString& url) {
    for (int i = 0; i < m_iSocketCnt; ++i) m_pHttpSocket[i]->CancelRequest(CVString());
    m_strLastUrl = url;
    if (CVSocketMan* man = CVHttpSocket::GetSocketMan(false)) m_strProxyName = man->GetProxyName();
    CVHttpPost req;
    if (m_iSocketCnt > 0 && BuildHttpRequest(req, url, -1, -1) && m_pHttpSocket[0]->Execute(req)) return 1;
    Notify(HTTP_EVENT_FAILED);
    return 0;
}

int CVHttpClient::ProcRangeTask() {
    if (!RangedMode() || m_strLastUrl.IsEmpty()) return 0;
    const int64_t size = m_nRangeSize.load();
    for (int i = 0; i < m_iSocketCnt && RangeWaiting(); ++i) {
        CVHttpSocket* s = m_pHttpSocket[i];
        if (s->IsBusy()) continue;
        int64_t c = NextRangeStart();
        {
            // The window never spans more than four chunks per socket.
            CVMutexLock lk(m_mutexData);
            int64_t windowStart = m_nRangeStart + (m_bResUseGzip.load() ? 0 : m_nRecvReadLen);
            if (c - windowStart >= 4LL * m_iSocketCnt * size) break;
        }
        if (CVSocketMan* man = CVHttpSocket::GetSocketMan(false)) m_strProxyName = man->GetProxyName();
        int64_t e = m_nRangeStart + size * (1 + (c - m_nRangeStart) / size);
        int64_t last = (e < m_nRangeEnd || m_nRangeEnd <= 0) ? e - 1 : m_nRangeEnd;
        CVHttpGet req;
        if (!BuildHttpRequest(req, m_strLastUrl, c, last) || !s->Execute(req)) {
            Notify(HTTP_EVENT_FAILED);
            return 0;
        }
        TakeRangeStart();
        m_mapSocketRange[s] = RangeTask{c, last, c};
    }
    return 1;
}

void CVHttpClient::OnStatusLine(CVHttpSocket* s) {
    SetProgress("resstoktm");
    m_nLastActiveTick.store(V_GetTickCount());
    Notify(HTTP_EVENT_STATUS);
    CVHttpResponse& r = s->GetResponse();
    m_bResUseGzip.store(r.m_bGzip);
    if (RangedMode() && m_nRangeResStatus.load() != 0 && m_nRangeResStatus.load() != r.m_nStatusCode) {
        CancelAll();
        Notify(HTTP_EVENT_BAD_REPLY);
    }
}

void CVHttpClient::OnHeaders(CVHttpSocket* s) {
    SetProgress("resheadctm");
    CVHttpResponse& r = s->GetResponse();
    CVString value;
    CVString name("http_x_zq_logid");
    if (r.GetHeader(name, value)) {
        CVMutexLock lk(m_mutexLog);
        m_strLogId = value;
    }
    m_nLastActiveTick.store(V_GetTickCount());
    name = CVString("auth");
    if (r.GetHeader(name, value) && !value.IsEmpty() && s->GetActiveRequest())
        VHttpStoreAuth(OriginOf(*s->GetActiveRequest()), value);
    m_bResUseGzip.store(r.m_bGzip);
    CVString code;
    name = CVString("checkcode");
    bool hasCode = r.GetHeader(name, code) != 0;
    // The first reply without "Content-Range": a 200 to a range from byte 0
    // is the whole body (the socket refuses one to a later range); a status
    // outside 2xx is the answer to the whole request. Either goes on as on
    // one socket.
    const int status = r.m_nStatusCode;
    if (RangedMode() && s == m_pHttpSocket[0] && m_nRangeResStatus.load() == 0 && r.m_nRangeStart < 0 &&
        ((status == 200 && m_nRangeStart == 0) || status < 200 || status >= 300))
        m_bWholeReply.store(1);
    if (RangedMode()) {
        if (m_nRangeTotalSize.load() != 0) {
            CVString stored;
            GetCheckCode(stored);
            if (r.m_nRangeTotal != m_nRangeTotalSize.load() || (hasCode ? code : CVString()).Compare(stored) != 0) {
                CancelAll();
                Notify(HTTP_EVENT_BAD_REPLY);
                Notify(HTTP_EVENT_CHUNK_MISMATCH);
                return;
            }
        }
        // A chunk must be the bytes asked for: a server cannot move or grow it.
        if (r.m_nRangeStart >= 0) {
            auto it = m_mapSocketRange.find(s);
            if (it == m_mapSocketRange.end() || r.m_nRangeStart != it->second.start || r.m_nRangeEnd > it->second.last ||
                r.m_nRangeEnd < r.m_nRangeStart || r.m_nRangeTotal <= r.m_nRangeEnd) {
                CancelAll();
                Notify(HTTP_EVENT_BAD_REPLY);
                return;
            }
        }
    }
    if (hasCode) {
        CVMutexLock lk(m_mutexData);
        m_strCheckCode = code;
    }
    if (RangedMode() && m_nRangeResStatus.load() == 0 && r.m_nRangeStart >= 0 && r.m_nRangeStart == m_nRangeStart)
        PlanRanges(s);
}

void CVHttpClient::PlanRanges(CVHttpSocket* s) {
    CVHttpResponse& r = s->GetResponse();
    ClearRangePlan();
    // The server names the total: a total no download of ours can have ends
    // the request before anything is planned or buffered for it.
    if (r.m_nRangeTotal > GetMaxRangeTotal()) {
        CVLog::Log(kLogWarn, "CVHttpClient: ranged reply total %lld over the limit %lld",
                   static_cast<long long>(r.m_nRangeTotal), static_cast<long long>(GetMaxRangeTotal()));
        CancelAll();
        Notify(HTTP_EVENT_NO_MEMORY);
        return;
    }
    m_nRangeResStatus.store(r.m_nStatusCode);
    m_nRangeTotalSize.store(r.m_nRangeTotal);
    {
        CVMutexLock lk(m_mutexData);
        m_mapResHeader = r.GetHeaders();
    }
    if (m_nRangeEnd == 0 || m_nRangeEnd >= r.m_nRangeTotal) m_nRangeEnd = r.m_nRangeTotal - 1;
    auto it = m_mapSocketRange.find(s);
    if (it != m_mapSocketRange.end() && it->second.last > m_nRangeEnd) it->second.last = m_nRangeEnd;
    if (r.m_nContentLength > 0 && r.m_nContentLength == r.m_nRangeTotal) return;
    m_nRangeNext = m_nRangeStart + m_nRangeSize.load();
    for (int i = 1; i < m_iSocketCnt; ++i) m_pHttpSocket[i]->CancelRequest(CVString());
    ProcRangeTask();
}

void CVHttpClient::ClearRangePlan() {
    m_nRangeNext = INT64_MAX;
    m_arrRangeRetry.clear();
}

bool CVHttpClient::RangeWaiting() const { return !m_arrRangeRetry.empty() || m_nRangeNext <= m_nRangeEnd; }

int64_t CVHttpClient::NextRangeStart() const {
    // A restart lies inside a chunk already asked, so before the next new one.
    return m_arrRangeRetry.empty() ? m_nRangeNext : m_arrRangeRetry.front();
}

void CVHttpClient::TakeRangeStart() {
    if (!m_arrRangeRetry.empty())
        m_arrRangeRetry.erase(m_arrRangeRetry.begin());  // a few entries at most
    else if (m_nRangeNext <= m_nRangeEnd)
        m_nRangeNext += m_nRangeSize.load();
}

bool CVHttpClient::ReserveBuffer(int64_t size) {
    if (m_pRecvData && m_nBufOffset + size <= m_nRecvBufSize) return true;
    if (m_pRecvData && size <= m_nRecvBufSize) {
        memmove(m_pRecvData, m_pRecvData + m_nBufOffset, static_cast<size_t>(m_nRecvUsed));
        m_nBufOffset = 0;
        return true;
    }
    int64_t cap = std::max<int64_t>({m_nRecvBufSize * 2, size, kInitialBuffer});
    char* buf = static_cast<char*>(CVMem::Allocate(static_cast<size_t>(cap), __FILE__, __LINE__));
    if (!buf) return false;
    if (m_pRecvData) {
        memcpy(buf, m_pRecvData + m_nBufOffset, static_cast<size_t>(m_nRecvUsed));
        CVMem::Deallocate(m_pRecvData);
    }
    m_pRecvData = buf;
    m_nRecvBufSize = cap;
    m_nBufOffset = 0;
    return true;
}

void CVHttpClient::ConsumeFront(int64_t n) {
    m_nBufOffset += n;
    m_nRecvUsed -= n;
    m_nRecvDataLen -= n;
    m_nRecvReadLen += n;
    if (m_nRecvUsed <= 0) {
        m_nRecvUsed = 0;
        m_nBufOffset = 0;
    }
}

int CVHttpClient::OnReceive(CVHttpSocket* s) {
    if (!s || m_bStopped) return 0;
    CVHttpResponse& r = s->GetResponse();
    m_bResUseGzip.store(r.m_bGzip);
    if (RangedMode()) {
        int changed = 0;
        int n = OnReceiveRanged(s, changed);
        if (n < 0 || m_bStopped) return n;
        NotifyReceiveArrival(s, n, changed);
        return n;
    }
    const bool gzip = r.m_bGzip != 0;
    const bool stream = (m_iSocketCnt == 1 || m_eHttpType.load() == EN_HTTP_POST || m_bWholeReply.load()) && !gzip &&
                        m_bNeedReceivedMsg.load();
    if (stream) {
        // Straight from the parser to the observers, one piece at a time.
        int total = 0;
        for (;;) {
            int n = r.ReadData(m_piece.data(), kMaxPiece);
            if (n <= 0) break;
            total += n;
            if (!m_strProxyName.IsEmpty() && m_bodyHead.size() < kBodyHeadCap)
                m_bodyHead.append(m_piece.data(), std::min<size_t>(n, kBodyHeadCap - m_bodyHead.size()));
            {
                CVMutexLock lk(m_mutexData);
                m_nRecvReadLen += n;
            }
            int type = m_nRequestType.load();
            EventNotify(static_cast<EN_HTTP_TYPE>(m_eHttpType.load()), HTTP_EVENT_DATA, type,
                        static_cast<int>(m_nReqId.load()), m_piece.data(), static_cast<unsigned>(n));
            if (s->IsCancelled()) break;
        }
        NotifyReceiveArrival(s, 0, 0);
        return total;
    }
    int64_t n;
    {
        CVMutexLock lk(m_mutexData);
        int64_t avail = r.GetBufferedBytes();
        if (avail <= 0) {
            n = 0;
        } else {
            int64_t need = m_nRecvUsed + avail;
            if (need > GetMaxBodyBytes()) return kRecvTooLarge;
            // The announced length sizes the buffer once.
            if (m_nRecvUsed == 0 && m_nRecvReadLen == 0 && r.m_nContentLength > need &&
                r.m_nContentLength <= GetMaxBodyBytes())
                need = r.m_nContentLength;
            if (!ReserveBuffer(need)) return kRecvNoMemory;
            n = 0;
            while (n < avail) {
                int got = r.ReadData(m_pRecvData + m_nBufOffset + m_nRecvUsed + n,
                                     static_cast<int>(std::min<int64_t>(avail - n, 1 << 30)));
                if (got <= 0) break;
                n += got;
            }
            m_nRecvUsed += n;
            m_nRecvDataLen += n;
        }
    }
    NotifyReceiveArrival(s, static_cast<int>(n), 0);
    return static_cast<int>(n);
}

int CVHttpClient::OnReceiveRanged(CVHttpSocket* s, int& changed) {
    CVHttpResponse& r = s->GetResponse();
    changed = 0;
    if (r.m_nRangeStart < 0) {
        if (r.m_nStatusCode == 200 || r.m_nStatusCode == 206) {
            CancelAll();
            m_bStopped = 1;
            Notify(HTTP_EVENT_RANGE_REFUSED);
            return 0;
        }
        return kRecvBadReply;
    }
    auto it = m_mapSocketRange.find(s);
    if (it == m_mapSocketRange.end()) return kRecvBadReply;
    if (r.m_nContentLength >= 0 && r.m_nContentLength != r.m_nRangeEnd - r.m_nRangeStart + 1) return kRecvBadReply;
    RangeTask& t = it->second;
    CVMutexLock lk(m_mutexData);
    const bool gzip = r.m_bGzip != 0;
    int64_t avail = r.GetBufferedBytes();
    int64_t room = t.last - t.next + 1;
    if (avail > room) return kRecvBadReply;
    const int64_t windowStart = m_nRangeStart + (gzip ? 0 : m_nRecvReadLen);
    const int64_t offset = t.next - windowStart;
    if (offset < 0) return kRecvBadReply;
    int64_t got = 0;
    if (avail > 0) {
        if (offset + avail > GetMaxBodyBytes()) return kRecvTooLarge;
        if (!ReserveBuffer(offset + avail)) return kRecvNoMemory;
        while (got < avail) {
            int n = r.ReadData(m_pRecvData + m_nBufOffset + offset + got, static_cast<int>(avail - got));
            if (n <= 0) break;
            got += n;
        }
        t.next += got;
        m_nRecvUsed = std::max(m_nRecvUsed, offset + got);
    }
    // A complete reply must have brought its whole chunk.
    if (s->GetState() == CVHttpSocket::kStateComplete && t.next <= t.last) return kRecvBadReply;
    // The end of the gap-free bytes.
    int64_t h = m_nRangeEnd + 1;
    for (const auto& e : m_mapSocketRange)
        if (e.second.next <= e.second.last) h = std::min(h, e.second.next);
    if (RangeWaiting()) h = std::min(h, NextRangeStart());
    int64_t len = h - windowStart;
    if (len < 0) len = 0;
    if (len > m_nRecvUsed) len = m_nRecvUsed;
    if (len != m_nRecvDataLen) changed = 1;
    m_nRecvDataLen = len;
    return static_cast<int>(got);
}

void CVHttpClient::DeliverPieces() {
    const int type = m_nRequestType.load();
    for (;;) {
        int n;
        {
            CVMutexLock lk(m_mutexData);
            if (m_bResUseGzip.load()) {
                int64_t left = m_nRecvDataLen - m_nGzipNotified;
                if (left <= 0) return;
                n = static_cast<int>(std::min<int64_t>(left, kMaxPiece));
                memcpy(m_piece.data(), m_pRecvData + m_nBufOffset + m_nGzipNotified, static_cast<size_t>(n));
                m_nGzipNotified += n;
            } else {
                if (m_nRecvDataLen <= 0) return;
                n = static_cast<int>(std::min<int64_t>(m_nRecvDataLen, kMaxPiece));
                memcpy(m_piece.data(), m_pRecvData + m_nBufOffset, static_cast<size_t>(n));
                ConsumeFront(n);
            }
        }
        EventNotify(static_cast<EN_HTTP_TYPE>(m_eHttpType.load()), HTTP_EVENT_DATA, type,
                    static_cast<int>(m_nReqId.load()), m_piece.data(), static_cast<unsigned>(n));
        if (m_bStopped || m_bUserCancelled.load()) return;
    }
}

void CVHttpClient::NotifyReceiveArrival(CVHttpSocket* s, int count, int changed) {
    if (!s || m_bStopped) return;
    const bool gzip = m_bResUseGzip.load() != 0;
    const bool multiGet = m_iSocketCnt > 1 && m_eHttpType.load() == EN_HTTP_GET;
    if (gzip && !RangedMode()) {
        if (count > 0 && m_bNeedReceivedMsg.load()) {
            // Copied out under the lock, handed on without it.
            bool held = false;
            {
                CVMutexLock lk(m_mutexData);
                held = m_pRecvData && m_nRecvUsed >= count;
                if (held && m_piece.size() < static_cast<size_t>(count)) m_piece.resize(static_cast<size_t>(count));
                if (held)
                    memcpy(m_piece.data(), m_pRecvData + m_nBufOffset + m_nRecvUsed - count,
                           static_cast<size_t>(count));
            }
            if (held)
                EventNotify(static_cast<EN_HTTP_TYPE>(m_eHttpType.load()), HTTP_EVENT_DATA, m_nRequestType.load(),
                            static_cast<int>(m_nReqId.load()), m_piece.data(), static_cast<unsigned>(count));
        }
    } else if (RangedMode() && changed && m_bNeedReceivedMsg.load()) {
        DeliverPieces();
    }
    if (multiGet && RangedMode()) {
        if (s->GetState() == CVHttpSocket::kStateComplete) CancelRequest(s);
        ProcRangeTask();
    }
}

int CVHttpClient::OnReceiveComplete(CVHttpSocket* s) {
    if (!s || m_bStopped) return 0;
    CVHttpResponse& r = s->GetResponse();
    CVMutexLock lk(m_mutexData);
    if (RangedMode()) {
        if (RangeWaiting() || IsBusy()) return 0;
        int64_t windowStart = m_nRangeStart + (r.m_bGzip ? 0 : m_nRecvReadLen);
        int64_t left = m_nRangeEnd + 1 - windowStart;
        if (left > m_nRecvUsed) return kRecvBadReply;  // a chunk came up short
        m_nRecvDataLen = left < 0 ? 0 : left;
    }
    m_gzOut.len = 0;
    if (r.m_bGzip && m_nRecvDataLen > 0 &&
        !VHttpInflateCapped(m_pRecvData + m_nBufOffset, m_nRecvDataLen, GetMaxBodyBytes(), m_gzOut))
        return -2;
    return 0;
}

void CVHttpClient::OnComplete(CVHttpSocket* s) {
    SetProgress("resdatactm");
    m_nLastActiveTick.store(V_GetTickCount());
    m_nFailCount = 0;
    int r1 = OnReceive(s);
    if (m_bStopped) return;
    const int status = s->GetResponse().m_nStatusCode;
    if (RangedMode()) {
        if (r1 < 0) {
            CancelAll();
            Notify(r1 == kRecvBadReply ? HTTP_EVENT_BAD_REPLY : HTTP_EVENT_NO_MEMORY);
            return;
        }
        if (RangeWaiting() || IsBusy()) return;
    }
    int r2 = OnReceiveComplete(s);
    s->CancelRequest(CVString(CVHttpSocket::kCancelKey));
    if (r1 < 0 || r2 < 0) {
        CancelAll();
        Notify((r1 == kRecvNoMemory || r1 == kRecvTooLarge || r2 == kRecvNoMemory) ? HTTP_EVENT_NO_MEMORY
                                                                                    : HTTP_EVENT_BAD_REPLY);
        return;
    }
    if (status == 404) {
        CVMutexLock lk(m_mutexData);
        m_nRecvReadLen = 0;
        m_nRecvDataLen = 0;
        m_nRecvUsed = 0;
        if (m_iSocketCnt > 1) {
            m_nRangeResStatus.store(0);
            m_nRangeTotalSize.store(0);
            m_strCheckCode = CVString();
        }
    }
    if (Process302orWapXML()) return;
    CancelRequest(static_cast<CVHttpSocket*>(nullptr));
    NotifyReceiveComplete(s);
}

bool CVHttpClient::IsGatewayPage(CVHttpSocket* s) {
    CVHttpResponse& r = s->GetResponse();
    CVString name("content_type"), type;
    if (!r.GetHeader(name, type) || type.Find("text") < 0) return false;
    std::string body;
    {
        CVMutexLock lk(m_mutexData);
        if (m_pRecvData && m_nRecvDataLen > 0)
            body.assign(m_pRecvData + m_nBufOffset,
                        static_cast<size_t>(std::min<int64_t>(m_nRecvDataLen, static_cast<int64_t>(kBodyHeadCap))));
        else
            body = m_bodyHead;
    }
    if (body.empty() || body[0] != '<') return false;
    CVString text = CVCMMap::Utf8ToUnicode(body.data(), static_cast<int>(body.size()));
    tag_XML_NodeInfo* doc = xmlParseBuff(text);
    CVString next = VHttpGatewayNextUrl(doc);
    if (doc) xmlFreeDoc(doc);
    return !next.IsEmpty();
}

int CVHttpClient::Process302orWapXML() {
    if (m_iSocketCnt <= 0) return 0;
    CVHttpSocket* first = m_pHttpSocket[0];
    CVHttpResponse& r = first->GetResponse();
    if (IsRedirectStatus(r.m_nStatusCode)) {
        CVString name("location"), loc;
        if (!r.GetHeader(name, loc) || loc.IsEmpty()) return 0;
        const CVString target = ResolveLocation(m_strLastUrl, loc);
        CVString appHost = VHttpAppDownloadHost();
        if (target.Find("error.") >= 0 || (!appHost.IsEmpty() && target.Find(appHost) >= 0)) {
            Notify(HTTP_EVENT_BAD_REPLY);
            return 1;
        }
        // A 303 names what to fetch instead: a GET whatever was sent.
        SetRedirect(target, r.m_nStatusCode == 303 ? EN_HTTP_GET : m_eHttpType.load());
        Notify(HTTP_EVENT_REDIRECT);
        return 1;
    }
    if (m_strProxyName.IsEmpty() || !IsGatewayPage(first)) return 0;
    if (m_strGatewayUrl.Compare(m_strLastUrl) == 0) {
        ++m_nGatewayCount;
    } else {
        m_strGatewayUrl = m_strLastUrl;
        m_nGatewayCount = 1;
    }
    if (m_nGatewayCount > kMaxGatewayRepeats) {
        m_strGatewayUrl = CVString();
        m_nGatewayCount = 0;
        Notify(HTTP_EVENT_BAD_REPLY);
        return 1;
    }
    SetRedirect(m_strLastUrl, m_eHttpType.load());
    Notify(HTTP_EVENT_REDIRECT);
    return 1;
}

void CVHttpClient::SetRedirect(const CVString& url, int type) {
    std::lock_guard<std::mutex> lk(m_mutexRedirect);
    m_strRedirectUrl = url;
    m_eRedirectType = type;
}

void CVHttpClient::NotifyReceiveComplete(CVHttpSocket* s) {
    if (!s || m_bStopped) return;
    m_strGatewayUrl = CVString();
    m_nGatewayCount = 0;
    const int type = m_nRequestType.load();
    const EN_HTTP_TYPE http = static_cast<EN_HTTP_TYPE>(m_eHttpType.load());
    const int id = static_cast<int>(m_nReqId.load());
    const bool gzip = m_bResUseGzip.load() != 0;
    // The reply leaves the client under the data lock and goes to observers
    // without it: an observer may wait for a thread that reads or cancels here.
    CVHttpInflateBuffer decoded;
    char* recv = nullptr;
    int64_t offset = 0, len = 0, cap = 0;
    {
        CVMutexLock lk(m_mutexData);
        if (gzip) MoveInflateBuffer(m_gzOut, decoded);
        recv = m_pRecvData;
        cap = m_nRecvBufSize;
        offset = m_nBufOffset;
        len = m_nRecvDataLen;
        m_pRecvData = nullptr;
        m_nRecvBufSize = 0;
        m_nRecvDataLen = 0;
        m_nRecvUsed = 0;
        m_nBufOffset = 0;
    }
    if (gzip) {
        EventNotify(http, HTTP_EVENT_COMPLETE, type, id, decoded.len ? decoded.data : nullptr,
                    static_cast<unsigned>(decoded.len));
    } else {
        if (recv && len > 0) EventNotify(http, HTTP_EVENT_DATA, type, id, recv + offset, static_cast<unsigned>(len));
        EventNotify(http, HTTP_EVENT_COMPLETE, type, id, nullptr, 0);
    }
    // A receive buffer of a usual size stays for the next reply.
    if (recv && cap <= kKeepRecvBuffer) {
        CVMutexLock lk(m_mutexData);
        if (!m_pRecvData) {
            m_pRecvData = recv;
            m_nRecvBufSize = cap;
            recv = nullptr;
        }
    }
    if (recv) CVMem::Deallocate(recv);
    // A small decode buffer stays for the next reply.
    if (gzip && decoded.cap <= kKeepDecodeBuffer) {
        CVMutexLock lk(m_mutexData);
        if (!m_gzOut.data) {
            decoded.len = 0;
            MoveInflateBuffer(decoded, m_gzOut);
        }
    }
}

void CVHttpClient::Retry(CVHttpSocket* s) {
    if (!RangedMode()) {
        CancelRequest(s);
        RepeatLastReq(0, 1);
        return;
    }
    int64_t restart = 0;
    auto it = m_mapSocketRange.find(s);
    if (it != m_mapSocketRange.end()) {
        restart = it->second.next <= it->second.last ? it->second.next : it->second.start;
        m_mapSocketRange.erase(it);
    } else {
        restart = m_nRangeStart;
    }
    auto at = std::lower_bound(m_arrRangeRetry.begin(), m_arrRangeRetry.end(), restart);
    if (at == m_arrRangeRetry.end() || *at != restart) m_arrRangeRetry.insert(at, restart);
    CancelRequest(s);
    ProcRangeTask();
}

void CVHttpClient::OnFailure(CVHttpSocket* s, int state) {
    m_nRepeatCnt.fetch_add(1);
    switch (state) {
        case CVHttpSocket::kStateDataError:
            SetProgress("dataerrtm");
            CancelAll();
            Notify(HTTP_EVENT_BAD_REPLY);
            return;
        case CVHttpSocket::kStateNoMemory: {
            {
                CVMutexLock lk(m_mutexLog);
                MarkProgress("allocerrtm", V_GetTickCount(), true);
            }
            CancelAll();
            Notify(HTTP_EVENT_NO_MEMORY);
            return;
        }
        case CVHttpSocket::kStateRangeRefused:
            SetProgress("nsuprangetm");
            CancelAll();
            if (m_bSupportRange.load() && m_bUseMMProxy.load()) {
                m_bSupportRange.store(0);
                RepeatLastReq(0, 1);
            } else {
                m_bStopped = 1;
                Notify(HTTP_EVENT_RANGE_REFUSED);
            }
            return;
        case CVHttpSocket::kStateGzipRefused:
            SetProgress("nsupgziptm");
            CancelAll();
            SetUseGzip(0);
            RepeatLastReq(0, 1);
            return;
        default:
            break;
    }
    const FailureRule* rule = nullptr;
    for (const FailureRule& f : kFailures)
        if (f.state == state) rule = &f;
    if (!rule) return;
    SetProgress(rule->key);
    if (state == CVHttpSocket::kStateConnectError || state == CVHttpSocket::kStateTlsError)
        SetLightEnable(0);
    bool retry;
    if (rule->timeBased) {
        retry = V_GetTickCount() - m_nLastActiveTick.load() < m_nMaxReadFailedTime.load();
    } else {
        ++m_nFailCount;
        int limit = state == CVHttpSocket::kStateDnsTimeout ? 3 : m_nMaxReadFailedCnt.load();
        retry = m_nFailCount < limit;
    }
    if (retry) {
        Retry(s);
        return;
    }
    CancelAll();
    Notify(m_bNeedDetailErrMsg.load() ? rule->detailedEvent : rule->plainEvent);
    m_nFailCount = 0;
}

}  // namespace vi_map
}  // namespace _tavmo_vi
