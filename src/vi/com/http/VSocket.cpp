#include "vi/com/http/VSocket.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VThreadEventMan.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VDNSCache.h"
#include "vi/vos/vsi/VDNSParse.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_vi {
namespace vi_map {

std::atomic<float> CVSocketMan::m_fOutTimeWeight{1.0f};
std::atomic<int> CVSocketMan::m_bReqRunningEnable{0};

namespace {

std::string U8(const CVString& s) {
    int n = CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    std::string out(static_cast<size_t>(n > 0 ? n : 0), '\0');
    if (n > 0) CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    return out;
}

// The host's bytes; false, with out empty, for a host longer than the
// resolver and the connection keep (a cut name would be another host).
bool HostBytes(const CVString& host, std::string& out) {
    out = U8(host);
    if (out.size() <= CVSocket::kMaxHostBytes) return true;
    out.clear();
    return false;
}

vi_map::CVThreadEventMan* Events() { return vi_map::CVThreadEventMan::GetIntance(); }

bool WouldBlock(int e) { return e == EAGAIN || e == EWOULDBLOCK || e == EINTR; }

void ResolverWoke(void* man) { static_cast<CVSocketMan*>(man)->Wake(); }

}  // namespace

// ---- CVSocket ----

CVSocket::CVSocket() = default;

CVSocket::~CVSocket() { CloseDescriptor(); }

void CVSocket::CloseDescriptor() {
    if (m_pSSL) {
        SSL_free(m_pSSL);
        m_pSSL = nullptr;
    }
    if (m_pCert) {
        X509_free(m_pCert);
        m_pCert = nullptr;
    }
    int fd = m_fd.exchange(-1);
    if (fd >= 0) close(fd);
    m_bOpenSecure = 0;
    m_nTlsWant = 0;
}

void CVSocket::QueueAction(int action) {
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_actions.push_back(action);
    }
    if (m_pMan) m_pMan->Wake();
}

int CVSocket::Create(VSOCK_TYPE, void* obj, int (*callback)(void*)) {
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_callback = callback;
        m_obj = obj;
        ++m_nOwnerSeq;  // notices collected for the earlier owner are dropped
        if (m_state.load() != SOCKET_STATE_KEPT_ALIVE) m_state.store(SOCKET_STATE_NONE);
        m_actions.push_back(ACTION_CREATE);
    }
    if (m_pMan) m_pMan->Wake();
    return 1;
}

int CVSocket::Connect(CVString& host, unsigned short port) {
    std::string h;
    bool fits = HostBytes(host, h);
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        bool same = fits && m_state.load() == SOCKET_STATE_KEPT_ALIVE && h == m_host && port == m_port &&
                    m_bOpenSecure == m_bSecure.load();
        if (!same) m_state.store(SOCKET_STATE_NONE);
        memset(m_host, 0, sizeof(m_host));
        memcpy(m_host, h.data(), h.size());
        m_bHostTooLong = !fits;
        m_port = port;
        m_actions.push_back(ACTION_CONNECT);
    }
    if (m_pMan) m_pMan->Wake();
    return 0;
}

int CVSocket::Send(const char* data, int len) {
    if (!data || len < 1 || m_fd.load() < 0 || GetSocketState() == SOCKET_STATE_SENDING) return -1;
    if (m_bOpenSecure && !m_pSSL) return -1;
    if (CVMonitor::GetPriority() < CVMonitor::MONITOR_INFO) {
        std::string host = GetHost();
        CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine", "HttpNet, CVSocket::Send %s:%u %d bytes", host.c_str(),
                          static_cast<unsigned>(GetPort()), len);
    }
    m_nLastAction.store(V_GetTickCount());
    m_state.store(SOCKET_STATE_SENDING);
    if (m_pSSL) {
        ERR_clear_error();
        int n = SSL_write(m_pSSL, data, len);
        if (n > 0) return n;
        int e = SSL_get_error(m_pSSL, n);
        if (e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) return -2;
    } else {
        ssize_t n = send(m_fd.load(), data, static_cast<size_t>(len), MSG_NOSIGNAL);
        if (n > 0) return static_cast<int>(n);
        if (n < 0 && WouldBlock(errno)) return -2;
    }
    m_state.store(SOCKET_STATE_SEND_ERROR);
    return -1;
}

int CVSocket::Recv(char* buf, int size) {
    if (!buf || size < 1) return -1;
    if ((m_bOpenSecure && !m_pSSL) || m_fd.load() < 0) return -1;
    _ESOCKETSTATES st = GetSocketState();
    if (st == SOCKET_STATE_READ_DONE) return -1;
    if (st != SOCKET_STATE_READABLE) {
        m_state.store(SOCKET_STATE_READ_DONE);
        return -2;
    }
    int got = 0;
    bool failed = false, blocked = false;
    if (m_pSSL) {
        while (got < size) {
            ERR_clear_error();
            int n = SSL_read(m_pSSL, buf + got, size - got);
            if (n > 0) {
                got += n;
                continue;
            }
            int e = SSL_get_error(m_pSSL, n);
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)
                blocked = true;
            else
                failed = true;
            break;
        }
    } else {
        ssize_t n = recv(m_fd.load(), buf, static_cast<size_t>(size), 0);
        if (n > 0)
            got = static_cast<int>(n);
        else if (n < 0 && WouldBlock(errno))
            blocked = true;
        else
            failed = true;
    }
    if (got > 0) {
        m_nLastAction.store(V_GetTickCount());
        m_state.store(SOCKET_STATE_READ_DONE);
        return got;
    }
    if (blocked && !failed) {
        m_state.store(SOCKET_STATE_READ_DONE);
        return -2;
    }
    m_state.store(SOCKET_STATE_RECV_ERROR);  // error, or the peer closed the stream
    return -1;
}

int CVSocket::Close() {
    {
        std::lock_guard<std::mutex> lk(m_mutex);
        m_bClosing = 1;
        m_actions.clear();
        m_actions.push_back(ACTION_CLOSE);
    }
    if (m_pMan) m_pMan->Wake();
    return 1;
}

unsigned CVSocket::SetTimeOut(unsigned ms) { return m_nTimeOut.exchange(ms); }

void CVSocket::SetSocketState(_ESOCKETSTATES s) {
    if (s == SOCKET_STATE_KEPT_ALIVE) m_nLastAction.store(V_GetTickCount());
    m_state.store(s);
}

std::string CVSocket::GetHost() {
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_host;
}

unsigned short CVSocket::GetPort() {
    std::lock_guard<std::mutex> lk(m_mutex);
    return m_port;
}

// ---- CVSocketMan ----

CVSocketMan::CVSocketMan() {
    // Writes to a closed peer report EPIPE instead of ending the process.
    struct sigaction old {};
    if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) signal(SIGPIPE, SIG_IGN);
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    CVDNSParse::GetInstance()->AddResultListener(ResolverWoke, this);
}

CVSocketMan::~CVSocketMan() {
    UnInitSocketMan();
    CVDNSParse::GetInstance()->RemoveResultListener(this);
    {
        std::lock_guard<std::recursive_mutex> lk(m_poolLock);
        for (CVSocket* s : m_pool) VDelete(s);
        m_pool.clear();
    }
    if (m_wakeFd >= 0) close(m_wakeFd);
}

void CVSocketMan::UnInitSocketMan() {
    {
        std::lock_guard<std::recursive_mutex> lk(m_poolLock);
        m_bStop.store(1);
    }
    Wake();
    if (auto* ev = Events()) ev->Set(EN_THREAD_EVENT_SOCKET, 0);
    m_thread.Join();  // refuses (returns at once) on the thread itself
}

int CVSocketMan::SetSocketMax(int n) {
    std::lock_guard<std::recursive_mutex> lk(m_poolLock);
    if (n < 0 || static_cast<size_t>(n) < m_pool.size()) return 0;
    m_nCapacity = n;
    return 1;
}

int CVSocketMan::AddSocket(CVSocket* s) {
    if (!s) return 0;
    std::lock_guard<std::recursive_mutex> lk(m_poolLock);
    if (static_cast<int>(m_pool.size()) >= m_nCapacity) return 0;
    m_pool.push_back(s);
    s->m_pMan = this;
    Wake();
    return 1;
}

int CVSocketMan::RemoveSocket(CVSocket* s) {
    {
        std::lock_guard<std::recursive_mutex> lk(m_poolLock);
        auto it = std::find(m_pool.begin(), m_pool.end(), s);
        if (it == m_pool.end()) return 0;
        m_pool.erase(it);
        s->m_pMan = nullptr;
    }
    WaitForDelivery(s, nullptr);
    return 1;
}

int CVSocketMan::RemoveAllSocket() {
    std::lock_guard<std::recursive_mutex> lk(m_poolLock);
    for (CVSocket* s : m_pool) s->m_pMan = nullptr;
    m_pool.clear();
    return 1;
}

int CVSocketMan::GetSocketCount() {
    std::lock_guard<std::recursive_mutex> lk(m_poolLock);
    return static_cast<int>(m_pool.size());
}

int CVSocketMan::GetSocket(CVSocket*& out, CVString& host, unsigned short port, int secure) {
    out = nullptr;
    std::string h;
    HostBytes(host, h);  // an overlong host matches no kept-alive connection
    std::lock_guard<std::recursive_mutex> lk(m_poolLock);
    for (CVSocket* s : m_pool) {
        if (s->m_bInUse || s->GetSocketState() != SOCKET_STATE_KEPT_ALIVE) continue;
        std::lock_guard<std::mutex> sl(s->m_mutex);
        if (h != s->m_host || (port && port != s->m_port) || (secure >= 0 && secure != s->m_bOpenSecure)) continue;
        out = s;
        break;
    }
    if (!out) {
        for (CVSocket* s : m_pool) {
            if (!s->m_bInUse && s->GetSocketState() != SOCKET_STATE_KEPT_ALIVE) {
                out = s;
                break;
            }
        }
    }
    if (!out) {
        if (static_cast<int>(m_pool.size()) >= m_nCapacity) return 0;  // full: refused
        CVSocket* s = VNew<CVSocket>(1, __FILE__, __LINE__);
        if (!s) return 0;
        m_pool.push_back(s);
        s->m_pMan = this;
        out = s;
    }
    out->m_bInUse = 1;
    return 1;
}

int CVSocketMan::ReleaseSocket(CVSocket*& s) {
    CVSocket* released = s;
    {
        std::lock_guard<std::recursive_mutex> lk(m_poolLock);
        if (!released || std::find(m_pool.begin(), m_pool.end(), released) == m_pool.end()) return 0;
        released->Close();
        released->m_bInUse = 0;
        // A released connection reports to nobody until it is created again.
        std::lock_guard<std::mutex> sl(released->m_mutex);
        released->m_callback = nullptr;
        released->m_obj = nullptr;
        ++released->m_nOwnerSeq;
    }
    s = nullptr;
    WaitForDelivery(released, nullptr);
    return 1;
}

void CVSocketMan::AddHttpTaskProcCB(void* obj, int (*fn)(void*)) {
    {
        std::lock_guard<std::mutex> lk(m_taskLock);
        m_tasks.push_back({obj, fn});
    }
    Wake();
}

void CVSocketMan::DelHttpTaskProcCB(void* obj) {
    {
        std::lock_guard<std::mutex> lk(m_taskLock);
        auto it =
            std::find_if(m_tasks.begin(), m_tasks.end(), [obj](const tagHttpTaskProc& t) { return t.obj == obj; });
        if (it == m_tasks.end()) return;
        m_tasks.erase(it);
        ++m_taskRemovals;
    }
    WaitForDelivery(nullptr, obj);
}

int CVSocketMan::GetHttpTaskProcCBCnt() {
    std::lock_guard<std::mutex> lk(m_taskLock);
    return static_cast<int>(m_tasks.size());
}

int CVSocketMan::StartSocketProc() {
    if (m_bRunning.load()) return 1;
    std::lock_guard<std::recursive_mutex> lk(m_poolLock);
    if (m_bRunning.load()) return 1;
    m_bStop.store(0);
    m_bRunning.store(true);
    if (!m_thread.CreateThread(SocketThreadProc, this, 0)) {
        m_bRunning.store(false);
        return 0;
    }
    return 1;
}

int CVSocketMan::StartSocketProc(CVString& path) {
    if (m_bRunning.load()) return 1;
    CVDNSCache::Instance()->SetCachePath(path);
    return StartSocketProc();
}

void CVSocketMan::Wake() {
    // On the socket thread itself (a callback): the pass looks at the queues
    // before its next poll, which then does not wait.
    if (m_threadId.load() == std::this_thread::get_id()) {
        m_bSelfWake.store(true);
        return;
    }
    if (m_wakeFd < 0) return;
    uint64_t one = 1;
    ssize_t w = write(m_wakeFd, &one, sizeof(one));
    (void)w;
}

void CVSocketMan::NotifyWork() {
    m_workSeq.fetch_add(1);
    if (auto* ev = Events()) ev->Set(EN_THREAD_EVENT_SOCKET, 0);
    Wake();
}

int CVSocketMan::SetCAFile(const char* path) { return m_tls.SetCAFile(path); }

float CVSocketMan::SetOutTimeWeight(float w) { return m_fOutTimeWeight.exchange(w); }
float CVSocketMan::GetOutTimeWeight() { return m_fOutTimeWeight.load(); }

void CVSocketMan::ReqRunningEnable() {
    int expected = 0;
    if (!m_bReqRunningEnable.compare_exchange_strong(expected, 1)) return;
    if (auto* ev = Events()) ev->Set(EN_THREAD_EVENT_SOCKET, 0);
    CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine", "CVSocketMan::ReqRunningEnable ...");
}

int CVSocketMan::GetReqRunningEnable() { return m_bReqRunningEnable.load(); }

void CVSocketMan::SetProxyName(CVString& name) {
    std::lock_guard<std::recursive_mutex> lk(m_poolLock);
    m_proxyName = name;
}

CVString CVSocketMan::GetProxyName() {
    std::lock_guard<std::recursive_mutex> lk(m_poolLock);
    return m_proxyName;
}

bool CVSocketMan::Stopping() { return m_bStop.load() != 0; }

void CVSocketMan::Notify(CVSocket& s, _ESOCKETSTATES state) {
    s.m_state.store(state);
    std::lock_guard<std::mutex> lk(s.m_mutex);
    m_notices.push_back({&s, s.m_nOwnerSeq});
}

void CVSocketMan::WaitForDelivery(const CVSocket* socket, const void* task) {
    // On the socket thread the callback in progress is the caller itself.
    if (m_threadId.load() == std::this_thread::get_id()) return;
    std::unique_lock<std::mutex> lk(m_deliverLock);
    m_delivered.wait(lk, [&] {
        return (!socket || m_pDelivering != socket) && (!task || (m_pTaskRunning != task && m_pDeliveringObj != task));
    });
}

void CVSocketMan::RunTasks() {
    unsigned removals;
    {
        std::lock_guard<std::mutex> lk(m_taskLock);
        m_taskCopy = m_tasks;
        removals = m_taskRemovals;
    }
    for (const tagHttpTaskProc& t : m_taskCopy) {
        if (!t.obj || !t.fn) continue;
        {
            std::lock_guard<std::mutex> lk(m_taskLock);
            // Removed since the copy: not called again.
            if (m_taskRemovals != removals &&
                std::none_of(m_tasks.begin(), m_tasks.end(),
                             [&t](const tagHttpTaskProc& r) { return r.obj == t.obj && r.fn == t.fn; }))
                continue;
            std::lock_guard<std::mutex> dl(m_deliverLock);
            m_pTaskRunning = t.obj;
        }
        t.fn(t.obj);
        {
            std::lock_guard<std::mutex> dl(m_deliverLock);
            m_pTaskRunning = nullptr;
        }
        m_delivered.notify_all();
    }
}

void CVSocketMan::Deliver() {
    for (const Notice& n : m_notices) {
        int (*callback)(void*) = nullptr;
        void* obj = nullptr;
        {
            std::lock_guard<std::recursive_mutex> lk(m_poolLock);
            if (std::find(m_pool.begin(), m_pool.end(), n.socket) == m_pool.end()) continue;
            std::lock_guard<std::mutex> sl(n.socket->m_mutex);
            if (n.socket->m_nOwnerSeq != n.ownerSeq || !n.socket->m_callback) continue;
            callback = n.socket->m_callback;
            obj = n.socket->m_obj;
            std::lock_guard<std::mutex> dl(m_deliverLock);
            m_pDelivering = n.socket;
            m_pDeliveringObj = obj;
        }
        callback(obj);
        {
            std::lock_guard<std::mutex> dl(m_deliverLock);
            m_pDelivering = nullptr;
            m_pDeliveringObj = nullptr;
        }
        m_delivered.notify_all();
    }
    m_notices.clear();
}

void CVSocketMan::RunActions(CVSocket& s, long long& wakeAt) {
    std::vector<int> actions;
    {
        std::lock_guard<std::mutex> lk(s.m_mutex);
        actions.swap(s.m_actions);
    }
    for (int a : actions) {
        if (a == CVSocket::ACTION_CLOSE) {
            if (s.GetSocketState() == SOCKET_STATE_KEPT_ALIVE) {
                s.m_bClosing = 0;  // stays open for reuse
            } else {
                s.CloseDescriptor();
                s.m_state.store(SOCKET_STATE_NONE);
                s.m_bClosing = 0;
                s.m_bIPv6.store(0);
            }
        } else if (a == CVSocket::ACTION_CONNECT) {
            if (s.GetSocketState() == SOCKET_STATE_KEPT_ALIVE) {
                // Reuse only a connection within its idle limit that the peer
                // has not closed and that holds no stray bytes.
                char c;
                ssize_t n = recv(s.m_fd.load(), &c, 1, MSG_PEEK | MSG_DONTWAIT);
                bool idle = n < 0 && WouldBlock(errno);
                if (idle && V_GetTickCount() - s.m_nLastAction.load() <= kKeepAliveMs) {
                    s.m_state.store(SOCKET_STATE_REUSING);
                    s.m_nLastAction.store(V_GetTickCount());
                    continue;
                }
                s.CloseDescriptor();
                s.m_state.store(SOCKET_STATE_NONE);
            }
            StartConnect(s, wakeAt);
        }
    }
}

void CVSocketMan::StartConnect(CVSocket& s, long long& wakeAt) {
    std::string host;
    unsigned short port;
    bool tooLong;
    {
        std::lock_guard<std::mutex> lk(s.m_mutex);
        host = s.m_host;
        port = s.m_port;
        tooLong = s.m_bHostTooLong;
    }
    if (tooLong) {
        CVMonitor::AddLog(CVMonitor::MONITOR_ERROR, "Engine", "HttpNet, CVSocketMan host longer than %u bytes",
                          static_cast<unsigned>(CVSocket::kMaxHostBytes));
        Notify(s, SOCKET_STATE_DNS_ERROR);
        return;
    }
    st_addrinfo ai;
    if (CVDNSCache::Instance()->GetHostByName(CVString(host.c_str()), port, ai)) {
        s.CloseDescriptor();
        s.m_bIPv6.store(ai.ai_family != AF_INET ? 1 : 0);
        int fd = socket(ai.ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, ai.ai_protocol);
        if (fd < 0) {
            Notify(s, SOCKET_STATE_CONNECT_ERROR);
            return;
        }
        // A request sent in pieces goes out at once: with Nagle its last
        // piece would wait for the peer's (delayed) ack of the one before.
        int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        s.m_fd.store(fd);
        if (s.m_bSecure.load()) {
            s.m_pSSL = m_tls.NewSession(fd, host.c_str());
            if (!s.m_pSSL) {
                s.CloseDescriptor();
                Notify(s, SOCKET_STATE_CONNECT_ERROR);
                return;
            }
            s.m_bOpenSecure = 1;
        }
        s.m_state.store(SOCKET_STATE_CONNECTING);
        s.m_nLastAction.store(V_GetTickCount());
        if (connect(fd, reinterpret_cast<const sockaddr*>(ai.ai_addr), ai.ai_addrlen) != 0 && errno != EINPROGRESS) {
            s.CloseDescriptor();
            Notify(s, SOCKET_STATE_CONNECT_ERROR);
        }
        return;
    }
    m_bUsedResolver = true;
    unsigned now = V_GetTickCount();
    bool first = s.GetSocketState() != SOCKET_STATE_RESOLVING;
    if (first) s.m_nLastAction.store(now);
    double limit = s.m_nTimeOut.load() * static_cast<double>(m_fOutTimeWeight.load()) * 0.5;
    unsigned elapsed = now - s.m_nLastAction.load();
    if (elapsed > limit) {
        CVMonitor::AddLog(CVMonitor::MONITOR_ERROR, "Engine",
                          "HttpNet, CVSocketMan::SocketThreadProc ednsouttime %s:%u", host.c_str(),
                          static_cast<unsigned>(port));
        Notify(s, SOCKET_STATE_DNS_TIMEOUT);
        return;
    }
    tag_DomainParam task{};
    strncpy(task.host, host.c_str(), sizeof(task.host) - 1);
    task.port = port;
    CVDNSParse::GetInstance()->AddDNSTask(task);
    {
        std::lock_guard<std::mutex> lk(s.m_mutex);  // tried again when the resolver answers or time runs out
        s.m_actions.push_back(CVSocket::ACTION_CONNECT);
    }
    long long at = V_GetTickCountLL() + static_cast<long long>(limit - elapsed) + 1;
    if (at < wakeAt) wakeAt = at;
    if (first) Notify(s, SOCKET_STATE_RESOLVING);  // owners may ignore it
}

short CVSocketMan::Interest(CVSocket& s) {
    switch (s.GetSocketState()) {
        case SOCKET_STATE_CONNECTING:
        case SOCKET_STATE_REUSING:
        case SOCKET_STATE_SENDING:
            return POLLOUT;
        case SOCKET_STATE_TLS_HANDSHAKE:
            return s.m_nTlsWant == 2 ? POLLOUT : POLLIN;
        case SOCKET_STATE_READ_DONE:
        case SOCKET_STATE_KEPT_ALIVE:
            return POLLIN;
        default:
            return 0;
    }
}

void CVSocketMan::TlsStep(CVSocket& s) {
    if (!s.m_pSSL) {
        s.CloseDescriptor();
        Notify(s, SOCKET_STATE_TLS_ERROR);
        return;
    }
    s.m_state.store(SOCKET_STATE_TLS_HANDSHAKE);
    ERR_clear_error();
    int r = SSL_connect(s.m_pSSL);
    if (r == 1) {
        s.m_pCert = SSL_get1_peer_certificate(s.m_pSSL);
        s.m_nLastAction.store(V_GetTickCount());
        Notify(s, SOCKET_STATE_CONNECTED);
        return;
    }
    int e = SSL_get_error(s.m_pSSL, r);
    if (r < 0 && (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)) {
        s.m_nTlsWant = e == SSL_ERROR_WANT_READ ? 1 : 2;
        return;
    }
    long verify = SSL_get_verify_result(s.m_pSSL);
    std::string host = s.GetHost();
    CVMonitor::AddLog(CVMonitor::MONITOR_ERROR, "Engine", "HttpNet, CVSocketMan TLS failed %s verify %ld", host.c_str(),
                      verify);
    s.CloseDescriptor();
    Notify(s, SOCKET_STATE_TLS_ERROR);
}

void CVSocketMan::OnReady(CVSocket& s, short revents) {
    switch (s.GetSocketState()) {
        case SOCKET_STATE_CONNECTING:
        case SOCKET_STATE_REUSING: {
            int err = 0;
            socklen_t len = sizeof(err);
            if (getsockopt(s.m_fd.load(), SOL_SOCKET, SO_ERROR, &err, &len) != 0 || err != 0) {
                s.CloseDescriptor();
                s.m_state.store(SOCKET_STATE_NONE);
                Notify(s, SOCKET_STATE_CONNECT_ERROR);
            } else if (s.GetSocketState() == SOCKET_STATE_CONNECTING && s.m_bOpenSecure) {
                s.m_nLastAction.store(V_GetTickCount());
                TlsStep(s);
            } else {
                Notify(s, SOCKET_STATE_CONNECTED);
            }
            break;
        }
        case SOCKET_STATE_TLS_HANDSHAKE:
            TlsStep(s);
            break;
        case SOCKET_STATE_READ_DONE:
            Notify(s, SOCKET_STATE_READABLE);
            break;
        case SOCKET_STATE_SENDING:
            Notify(s, SOCKET_STATE_WRITABLE);
            break;
        case SOCKET_STATE_KEPT_ALIVE:
            // An idle connection the peer closed or wrote to is not reusable.
            if (revents & (POLLIN | POLLHUP | POLLERR)) {
                s.CloseDescriptor();
                s.m_state.store(SOCKET_STATE_NONE);
            }
            break;
        default:
            break;
    }
}

void CVSocketMan::CheckTimeouts(CVSocket& s, long long& wakeAt) {
    if (s.m_fd.load() < 0) return;
    double t = s.m_nTimeOut.load() * static_cast<double>(m_fOutTimeWeight.load());
    double limit;
    _ESOCKETSTATES next;
    switch (s.GetSocketState()) {
        case SOCKET_STATE_CONNECTING:
        case SOCKET_STATE_REUSING:
            limit = t * 0.5;
            next = SOCKET_STATE_CONNECT_TIMEOUT;
            break;
        case SOCKET_STATE_TLS_HANDSHAKE:
            limit = t;
            next = SOCKET_STATE_TLS_TIMEOUT;
            break;
        case SOCKET_STATE_READABLE:
        case SOCKET_STATE_READ_DONE:
            limit = t;
            next = SOCKET_STATE_RECV_TIMEOUT;
            break;
        case SOCKET_STATE_SENDING:
            limit = t;
            next = SOCKET_STATE_SEND_TIMEOUT;
            break;
        case SOCKET_STATE_KEPT_ALIVE:
            limit = kKeepAliveMs;
            next = SOCKET_STATE_NONE;
            break;
        default:
            return;
    }
    unsigned elapsed = V_GetTickCount() - s.m_nLastAction.load();
    if (elapsed > limit) {
        if (next == SOCKET_STATE_NONE) {
            s.CloseDescriptor();
            s.m_state.store(SOCKET_STATE_NONE);
        } else {
            Notify(s, next);
        }
        return;
    }
    long long at = V_GetTickCountLL() + static_cast<long long>(limit - elapsed) + 1;
    if (at < wakeAt) wakeAt = at;
}

unsigned int CVSocketMan::SocketThreadProc(void* manager) {
    CVThread::SetName("Quvex-Socket");
    if (manager) static_cast<CVSocketMan*>(manager)->Run();
    return 0;
}

void CVSocketMan::Run() {
    m_threadId.store(std::this_thread::get_id());
    CVMonitor::AddLog(CVMonitor::MONITOR_DEBUG, "Engine", "ThreadProc, CVSocketMan::SocketThreadProc start ...");
    auto* ev = Events();
    std::vector<pollfd> fds;
    std::vector<CVSocket*> owners;
    std::vector<CVSocket*> pool;
    while (!Stopping()) {
        CVMonitor::AddLog(CVMonitor::MONITOR_VERBOSE, "Engine", "ThreadProc, CVSocketMan::SocketThreadProc Wait ...");
        if (ev) ev->Wait(EN_THREAD_EVENT_SOCKET);
        if (Stopping()) break;
        unsigned seq = m_workSeq.load();
        RunTasks();
        long long wakeAt = LLONG_MAX;
        {
            std::lock_guard<std::recursive_mutex> lk(m_poolLock);
            pool = m_pool;  // pooled connections stay alive
            for (CVSocket* s : pool) RunActions(*s, wakeAt);
        }
        Deliver();
        fds.clear();
        owners.clear();
        {
            std::lock_guard<std::recursive_mutex> lk(m_poolLock);
            pool = m_pool;  // callbacks may have changed the pool
            bool inUse = std::any_of(pool.begin(), pool.end(), [](const CVSocket* s) { return s->m_bInUse != 0; });
            if (!inUse) {
                // Work announced since this pass began is not lost by the reset.
                if (ev && m_workSeq.load() == seq) {
                    ev->Reset(EN_THREAD_EVENT_SOCKET);
                    if (m_workSeq.load() != seq) ev->Set(EN_THREAD_EVENT_SOCKET, 0);
                }
                continue;
            }
            for (CVSocket* s : pool) {
                CheckTimeouts(*s, wakeAt);
                int fd = s->m_fd.load();
                short want = fd >= 0 ? Interest(*s) : 0;
                if (want) {
                    fds.push_back({fd, want, 0});
                    owners.push_back(s);
                    // TLS may hold decrypted bytes the descriptor no longer shows.
                    if (s->m_pSSL && s->GetSocketState() == SOCKET_STATE_READ_DONE && SSL_pending(s->m_pSSL) > 0)
                        wakeAt = 0;
                }
            }
        }
        // An owner acting on these notices queues actions, which wake the poll.
        Deliver();
        fds.push_back({m_wakeFd, POLLIN, 0});
        long long now = V_GetTickCountLL();
        int timeout = 1000;  // passes at least once a second
        if (wakeAt != LLONG_MAX) timeout = static_cast<int>(std::max(0LL, std::min<long long>(wakeAt - now, 1000)));
        if (m_bSelfWake.exchange(false)) timeout = 0;
        int n = poll(fds.data(), fds.size(), timeout);
        if (fds.back().revents & POLLIN) {
            uint64_t v;
            ssize_t r = read(m_wakeFd, &v, sizeof(v));
            (void)r;
        }
        if (Stopping()) break;
        {
            std::lock_guard<std::recursive_mutex> lk(m_poolLock);
            for (size_t i = 0; n >= 0 && i + 1 < fds.size(); ++i) {
                CVSocket* s = owners[i];
                short rev = fds[i].revents;
                if (!rev && s->m_pSSL && s->GetSocketState() == SOCKET_STATE_READ_DONE && SSL_pending(s->m_pSSL) > 0)
                    rev = POLLIN;
                if (rev && s->m_fd.load() == fds[i].fd) OnReady(*s, rev);
            }
        }
        Deliver();
        {
            std::lock_guard<std::recursive_mutex> lk(m_poolLock);
            long long ignored = LLONG_MAX;
            for (CVSocket* s : pool) CheckTimeouts(*s, ignored);
        }
        Deliver();
    }
    m_notices.clear();
    m_threadId.store(std::thread::id());
    if (m_bUsedResolver) CVDNSParse::GetInstance()->Exit();
    m_bRunning.store(false);
}

}  // namespace vi_map
}  // namespace _tavmo_vi
