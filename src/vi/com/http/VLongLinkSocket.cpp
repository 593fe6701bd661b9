#include "vi/com/http/VLongLinkSocket.h"

#include <errno.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "vi/vos/VMem.h"
#include "vi/vos/VThreadEventMan.h"
#include "vi/vos/VTime.h"
#include "vi/vos/VUtf8.h"
#include "vi/vos/vsi/VMonitor.h"

namespace _tavmo_vi {
namespace vi_map {

std::atomic<int> CVLongLinkSocket::m_nTotalSendFlax{0};
std::atomic<int> CVLongLinkSocket::m_nTotalRecvFlax{0};

namespace {

const char kThreadName[] = "Quvex-LSocket";

long long Now() { return V_GetTickCountLL(); }

void Line(int priority, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Line(int priority, const char* format, ...) {
    if (CVMonitor::GetPriority() > priority) return;
    char text[256];
    va_list ap;
    va_start(ap, format);
    vsnprintf(text, sizeof(text), format, ap);
    va_end(ap);
    CVMonitor::AddLog(static_cast<CVMonitor::EMONITORPRIORITY>(priority), "Engine", "%s", text);
}

CVThreadEventMan* Events() { return CVThreadEventMan::GetIntance(); }

// Frees every block of an array of frames and empties it.
void FreeFrames(CVArray<SocketData>& frames) {
    for (int i = 0; i < frames.GetSize(); ++i) VFREE(frames[i].data);
    frames.RemoveAll();
}

bool Linked(int state) {
    return (state >= SOCKET_STATE_CONNECTED && state <= SOCKET_STATE_SENDING) || state == SOCKET_STATE_RECV_ERROR ||
           state == SOCKET_STATE_SEND_ERROR;
}

}  // namespace

CVLongLinkSocket::CVLongLinkSocket() {
    m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    long long now = Now();
    m_lastActivity = now;
    m_lastData = now;
}

CVLongLinkSocket::~CVLongLinkSocket() {
    Events()->Set(EN_THREAD_EVENT_LONGLINK, 0);
    Close(1);
    FreeFrames(m_kept);
    VFREE(m_pending);
    if (m_addrList) freeaddrinfo(m_addrList);
    if (m_wakeFd >= 0) close(m_wakeFd);
}

int CVLongLinkSocket::Create(void* owner, StateCallback stateCb, DataCallback dataCb, CVString& host,
                             unsigned short port) {
    if (!owner || !stateCb || !dataCb) return 0;
    std::string bytes = VUtf8(host);
    if (bytes.empty() || bytes.size() > kMaxHostBytes) {
        Line(5, "CVLongLinkSocket::Create refused a host of %zu bytes (1 to %zu)", bytes.size(), kMaxHostBytes);
        return 0;
    }
    std::lock_guard<std::recursive_mutex> lk(m_mutex);
    m_host = std::move(bytes);
    m_port = port;
    m_owner = owner;
    m_stateCb = stateCb;
    m_dataCb = dataCb;
    m_state = SOCKET_STATE_NONE;
    m_actions.Add(ACTION_CREATE);
    m_actions.Add(ACTION_CONNECT);
    return 1;
}

int CVLongLinkSocket::ReConnect() {
    int result = 0;
    {
        std::lock_guard<std::recursive_mutex> lk(m_mutex);
        if (!m_stateCb) return 0;
        m_actions.RemoveAll();
        m_actions.Add(ACTION_CLOSE);
        m_actions.Add(ACTION_CREATE);
        m_actions.Add(ACTION_CONNECT);
        long long now = Now();
        m_lastActivity = now;
        m_lastData = now;
        if (m_bRunning) {
            m_bClosed = 0;
        } else {
            m_thread.Join();  // a thread that has left
            m_bExit = 0;
            m_bRunning = true;
            result = m_thread.CreateThread(&CVLongLinkSocket::LongLinkSocketThreadProc, this, 0, kThreadName);
            if (result)
                m_bClosed = 0;
            else
                m_bRunning = false;
        }
    }
    Events()->Set(EN_THREAD_EVENT_LONGLINK, 0);
    Wake();
    return result;
}

int CVLongLinkSocket::DisConnect() {
    {
        std::lock_guard<std::recursive_mutex> lk(m_mutex);
        m_actions.RemoveAll();
        m_actions.Add(ACTION_CLOSE);
        m_failures = 0;
        long long now = Now();
        m_lastActivity = now;
        m_lastData = now;
    }
    Wake();
    return 1;
}

int CVLongLinkSocket::SendKeepAlive() {
    {
        std::lock_guard<std::recursive_mutex> lk(m_mutex);
        m_actions.RemoveAll();
        m_actions.Add(ACTION_HEARTBEAT);
    }
    Wake();
    return 1;
}

void CVLongLinkSocket::SetTimeOut(unsigned int sendSec, unsigned int idleSec) {
    const unsigned maxSec = UINT_MAX / 1000;
    m_sendTimeOut = (sendSec > maxSec ? maxSec : sendSec) * 1000;
    m_idleTimeOut = (idleSec > maxSec ? maxSec : idleSec) * 1000;
}

int CVLongLinkSocket::NetWorkChanged() {
    m_bResolve = 1;
    return 1;
}

void CVLongLinkSocket::WakeToSend() {
    // A wake not yet drained covers this one: the thread asks for frames after draining.
    if (!m_wakePending.exchange(true)) Wake();
}

int CVLongLinkSocket::Close(int stopThread) {
    {
        std::lock_guard<std::recursive_mutex> lk(m_mutex);
        m_actions.RemoveAll();
    }
    if (!stopThread) {
        m_bClosed = 1;
        return Events()->Reset(EN_THREAD_EVENT_LONGLINK);
    }
    m_bClosed = 0;
    m_bExit = 1;
    Wake();
    if (CVThread::ThreadIsEqual(m_thread.GetHandle(), CVThread::GetCurrentThread())) return 0;
    if (m_bRunning) Events()->Set(EN_THREAD_EVENT_LONGLINK, 0);  // a paused thread must see the flag
    m_thread.Join();
    int fd = m_fd.exchange(-1);
    m_bConnected = false;
    if (m_pSSL) SSL_free(m_pSSL);
    m_pSSL = nullptr;
    VFREE(m_pending);
    m_pending = nullptr;
    m_pendingLen = m_pendingOff = 0;
    if (fd < 0) return -1;
    m_state = SOCKET_STATE_NONE;
    return close(fd);
}

unsigned int CVLongLinkSocket::LongLinkSocketThreadProc(void* socket) {
    static_cast<CVLongLinkSocket*>(socket)->Run();
    return 0;
}

void CVLongLinkSocket::Run() {
    CVThread::SetName(kThreadName);
    Line(2, "ThreadProc, CVLongLinkSocket::LongLinkSocketThreadProc Start ...");
    CVArray<int> work;
    while (!m_bExit) {
        Line(1, "ThreadProc, CVLongLinkSocket::LongLinkSocketThreadProc Wait ...");
        if (!Events()->Wait(EN_THREAD_EVENT_LONGLINK) && !m_bExit) WaitWake(m_passInterval);  // event closed
        if (m_bExit) break;
        TakeActions(work);
        if (m_fd < 0 && m_state != SOCKET_STATE_RECONNECT_WAIT && Now() - m_lastData > kRestAskInterval) {
            m_state = SOCKET_STATE_KEPT_ALIVE;
            EventProc();
        }
        if (work.GetSize() && !RunActions(work)) {
            m_state = SOCKET_STATE_CONNECT_ERROR;
            EventProc();
        }
        if (m_bExit) break;
        if (m_fd >= 0) {
            Line(1, "ThreadProc, CVLongLinkSocket::LongLinkSocketThreadProc Sleep : %u", m_passInterval.load());
            PollOnce();
        } else {
            Line(1, "ThreadProc, CVLongLinkSocket::LongLinkSocketThreadProc Sleep : %u", m_passInterval.load());
            WaitWake(m_passInterval);
        }
        if (m_bExit) break;
        CheckTimeOuts();
    }
    std::lock_guard<std::recursive_mutex> lk(m_mutex);
    m_bRunning = false;
}

void CVLongLinkSocket::TakeActions(CVArray<int>& out) {
    out.RemoveAll();
    std::lock_guard<std::recursive_mutex> lk(m_mutex);
    out.Swap(m_actions);
}

bool CVLongLinkSocket::RunActions(const CVArray<int>& actions) {
    for (int i = 0; i < actions.GetSize() && !m_bExit; ++i) {
        switch (actions[i]) {
            case ACTION_CONNECT:
                if (!StartConnect()) return false;
                break;
            case ACTION_HEARTBEAT:
                if (!Connected()) {
                    m_lastData = Now();
                    AskDisconnected();
                    break;
                }
                m_state = SOCKET_STATE_KEPT_ALIVE;
                EventProc();
                break;
            case ACTION_CLOSE:
                CloseDescriptor();
                m_state = SOCKET_STATE_NONE;
                break;
            default:
                break;
        }
    }
    return true;
}

bool CVLongLinkSocket::Resolve(const char* host, unsigned short port) {
    char service[8];
    snprintf(service, sizeof(service), "%u", static_cast<unsigned>(port));
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* list = nullptr;
    if (getaddrinfo(host, service, &hints, &list) != 0 || !list) {
        Line(4, "ThreadProc, CVLongLinkSocket::Connect resolve failed");
        return false;
    }
    if (m_addrList) freeaddrinfo(m_addrList);
    m_addrList = list;
    m_addr = list;
    m_bResolve = 0;
    return true;
}

bool CVLongLinkSocket::StartConnect() {
    m_state = SOCKET_STATE_CONNECTING;
    CloseDescriptor();
    std::string host;
    unsigned short port;
    {
        std::lock_guard<std::recursive_mutex> lk(m_mutex);
        host = m_host;
        port = m_port;
    }
    if (m_bResolve || !m_addr) {
        if (!Resolve(host.c_str(), port)) return false;
    } else if (m_bNextAddr) {
        addrinfo* next = m_addrList;
        for (addrinfo* a = m_addr->ai_next; a; a = a->ai_next) {
            if (a->ai_family != m_addr->ai_family) {
                next = a;
                break;
            }
        }
        m_addr = next;
    }
    int fd = socket(m_addr->ai_family, m_addr->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, m_addr->ai_protocol);
    if (fd < 0) return false;
    linger off{};  // a close lets queued bytes go out
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof(off));
    int one = 1;  // small frames go out at once
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    long long now = Now();
    m_lastActivity = now;
    m_lastData = now;
    if (connect(fd, m_addr->ai_addr, m_addr->ai_addrlen) != 0 && errno != EINPROGRESS) {
        close(fd);
        return false;
    }
    if (m_bSecure) {
        m_pSSL = m_tls.NewSession(fd, host.c_str());
        if (!m_pSSL) {
            close(fd);
            Line(5, "ThreadProc, CVLongLinkSocket::Connect TLS set-up failed");
            return false;
        }
        m_nTlsWant = 2;
    }
    m_fd = fd;
    return true;
}

void CVLongLinkSocket::PollOnce() {
    int fd = m_fd;
    int state = m_state;
    pollfd p[2] = {};
    p[0].fd = fd;
    p[0].events = POLLIN;
    if (state == SOCKET_STATE_CONNECTING || m_pending) p[0].events |= POLLOUT;
    if (state == SOCKET_STATE_TLS_HANDSHAKE) p[0].events = m_nTlsWant == 2 ? POLLOUT : POLLIN;
    p[1].fd = m_wakeFd;
    p[1].events = POLLIN;
    // A pass that stopped asking at its bound is followed at once.
    unsigned wait = m_sendAgain ? 0 : m_passInterval.load();
    m_sendAgain = false;
    int n = poll(p, 2, static_cast<int>(wait > INT_MAX ? INT_MAX : wait));
    if (p[1].revents & POLLIN) Drain();
    if (n <= 0 || m_bExit) {
        if (n == 0 && Connected() && !m_pending && Linked(m_state)) {
            m_state = SOCKET_STATE_WRITABLE;  // quiet pass: the owner may still send
            EventProc();
        }
        return;
    }
    short ev = p[0].revents;
    if (state == SOCKET_STATE_CONNECTING) {
        if (!(ev & (POLLOUT | POLLERR | POLLHUP))) return;
        int err = 0;
        socklen_t len = sizeof(err);
        if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
        if (err == 0 && !(ev & POLLERR) && m_pSSL) {
            TlsStep();
            return;
        }
        if (err == 0 && !(ev & POLLERR)) {
            m_bConnected = true;
            m_state = SOCKET_STATE_CONNECTED;
        } else {
            m_state = SOCKET_STATE_CONNECT_ERROR;
        }
        EventProc();
        return;
    }
    if (state == SOCKET_STATE_TLS_HANDSHAKE) {
        if (ev) TlsStep();
        return;
    }
    if (!Connected()) return;
    if (ev & (POLLIN | POLLHUP | POLLERR)) {
        m_state = SOCKET_STATE_READABLE;
        EventProc();
    }
    if (!Connected() || m_bExit) return;
    if (m_pending) {
        if (ev & POLLOUT) FlushPending();
        // Frames queued while the rest went out are asked for at once.
        if (m_pending || !Connected() || m_bExit) return;
    }
    if (Linked(m_state)) {
        m_state = SOCKET_STATE_WRITABLE;
        EventProc();
    }
}

bool CVLongLinkSocket::TlsStep() {
    m_state = SOCKET_STATE_TLS_HANDSHAKE;
    ERR_clear_error();
    int r = SSL_connect(m_pSSL);
    if (r == 1) {
        m_bConnected = true;
        m_state = SOCKET_STATE_CONNECTED;
        EventProc();
        return true;
    }
    int e = SSL_get_error(m_pSSL, r);
    if (r < 0 && (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE)) {
        m_nTlsWant = e == SSL_ERROR_WANT_READ ? 1 : 2;
        return true;
    }
    CVMonitor::AddLog(CVMonitor::MONITOR_ERROR, "Engine", "ThreadProc, CVLongLinkSocket TLS failed, verify %ld",
                      SSL_get_verify_result(m_pSSL));
    m_state = SOCKET_STATE_CONNECT_ERROR;
    EventProc();
    return false;
}

void CVLongLinkSocket::CheckTimeOuts() {
    long long now = Now();
    int state = m_state;
    if (state == SOCKET_STATE_RECONNECT_WAIT) {
        if (now - m_lastActivity > kReconnectDelay) {
            m_state = SOCKET_STATE_NONE;
            ReConnect();
        }
        return;
    }
    if (state == SOCKET_STATE_CONNECTING || state == SOCKET_STATE_TLS_HANDSHAKE) {
        if (now - m_lastActivity > Weighted(kConnectTimeOut)) {
            m_state = SOCKET_STATE_CONNECT_ERROR;
            EventProc();
        }
        return;
    }
    if (!Connected()) return;
    if ((state >= SOCKET_STATE_READABLE && state <= SOCKET_STATE_SENDING) || state == SOCKET_STATE_RECV_ERROR ||
        state == SOCKET_STATE_SEND_ERROR) {
        if (now - m_lastActivity > Weighted(m_sendTimeOut)) {
            m_state = SOCKET_STATE_SEND_ERROR;
            EventProc();
        }
    }
    if (!Connected() || m_state == SOCKET_STATE_CONNECT_ERROR || m_state == SOCKET_STATE_RECONNECT_WAIT) return;
    if (now - m_lastData > static_cast<long long>(m_idleTimeOut)) {
        m_state = SOCKET_STATE_KEPT_ALIVE;
        EventProc();
    }
}

void CVLongLinkSocket::EventProc() {
    int state = m_state;
    switch (state) {
        case SOCKET_STATE_CONNECTED: {
            m_bNextAddr = 0;
            long long now = Now();
            m_lastActivity = now;
            m_lastData = now;
            m_failures = 0;
            m_stateCb.load()(m_owner, SOCKET_STATE_CONNECTED, nullptr, 0);
            OnSend(0);
            break;
        }
        case SOCKET_STATE_READABLE:
            OnReceive();
            break;
        case SOCKET_STATE_WRITABLE:
            OnSend(0);
            break;
        case SOCKET_STATE_CONNECT_ERROR:
        case SOCKET_STATE_RECV_ERROR:
        case SOCKET_STATE_SEND_ERROR: {
            long long now = Now();
            if (state == SOCKET_STATE_CONNECT_ERROR) {
                m_bNextAddr = 1;
                m_lastActivity = now;
                m_lastData = now;
                m_stateCb.load()(m_owner, SOCKET_STATE_CONNECT_ERROR, nullptr, m_failures);
            } else {
                m_lastActivity = now;
                if (!m_stateCb.load()(m_owner, static_cast<_ESOCKETSTATES>(state), nullptr, 0)) break;
                m_lastData = now;
            }
            CloseDescriptor();
            if (m_failures < 2) {
                m_state = SOCKET_STATE_RECONNECT_WAIT;
                ++m_failures;
            } else {
                m_failures = 0;
                m_state = SOCKET_STATE_CONNECT_ERROR;
                std::lock_guard<std::recursive_mutex> lk(m_mutex);
                m_actions.Add(ACTION_CLOSE);
            }
            break;
        }
        case SOCKET_STATE_KEPT_ALIVE:
            m_lastData = Now();
            if (!Connected()) {
                m_state = SOCKET_STATE_NONE;
                AskDisconnected();
            } else {
                m_state = SOCKET_STATE_WRITABLE;
                OnSend(1);
            }
            break;
        default:
            break;
    }
}

void CVLongLinkSocket::AskDisconnected() {
    CVArray<SocketData> frames;
    if (m_dataCb.load()(m_owner, frames, 1))
        Keep(frames);
    else
        FreeFrames(frames);
}

void CVLongLinkSocket::OnSend(int heartbeat) {
    if (!Connected() || m_pending) return;
    size_t total = 0;
    for (int i = 0; i < m_kept.GetSize(); ++i) total += m_kept[i].len;
    // The owner hands one frame per call: ask again while it has more.
    CVArray<SocketData> frames;
    bool more = false;
    for (int ask = 0; ask < kSendBurst; ++ask) {
        CVArray<SocketData> got;
        int given = m_dataCb.load()(m_owner, got, ask == 0 ? heartbeat : 0);
        int before = frames.GetSize();
        for (int i = 0; i < got.GetSize(); ++i) {
            if (given && got[i].data && got[i].len && frames.Add(got[i]) >= 0) {
                total += got[i].len;
            } else {
                VFREE(got[i].data);
            }
        }
        got.RemoveAll();
        if (frames.GetSize() == before) {
            more = false;
            break;
        }
        more = true;
        if (total >= kSendBlock) break;
    }
    if (total == 0 || total > INT_MAX) {
        if (total) Line(5, "ThreadProc, CVLongLinkSocket::OnSend frames too large: %zu", total);
        FreeFrames(frames);
        return;
    }
    char* block;
    if (m_kept.GetSize() == 0 && frames.GetSize() == 1) {
        block = frames[0].data;  // a lone frame goes out as it is
        frames.RemoveAll();
    } else {
        block = static_cast<char*>(VALLOC(total));
        if (!block) {
            FreeFrames(frames);
            return;
        }
        size_t at = 0;
        for (int i = 0; i < m_kept.GetSize(); ++i) {
            memcpy(block + at, m_kept[i].data, m_kept[i].len);
            at += m_kept[i].len;
        }
        for (int i = 0; i < frames.GetSize(); ++i) {
            memcpy(block + at, frames[i].data, frames[i].len);
            at += frames[i].len;
        }
        FreeFrames(frames);
    }
    FreeFrames(m_kept);
    m_keptBytes = 0;
    int n = Send(block, static_cast<int>(total));
    if (n < 0) {
        VFREE(block);
        m_state = SOCKET_STATE_CONNECT_ERROR;
        EventProc();
        return;
    }
    if (n > 0) {
        long long now = Now();
        m_lastActivity = now;
        m_lastData = now;
        m_nTotalSendFlax += n;
    }
    if (static_cast<size_t>(n) < total) {
        m_pending = block;
        m_pendingLen = static_cast<int>(total);
        m_pendingOff = n;
        return;
    }
    VFREE(block);
    if (more) m_sendAgain = true;
}

void CVLongLinkSocket::FlushPending() {
    int n = Send(m_pending + m_pendingOff, m_pendingLen - m_pendingOff);
    if (n < 0) {
        m_state = SOCKET_STATE_CONNECT_ERROR;
        EventProc();
        return;
    }
    if (n > 0) {
        long long now = Now();
        m_lastActivity = now;
        m_lastData = now;
        m_nTotalSendFlax += n;
    }
    m_pendingOff += n;
    if (m_pendingOff >= m_pendingLen) {
        VFREE(m_pending);
        m_pending = nullptr;
        m_pendingLen = m_pendingOff = 0;
    }
}

int CVLongLinkSocket::Send(const char* data, int len) {
    int fd = m_fd;
    if (len <= 0 || fd < 0) return -1;
    m_state = SOCKET_STATE_SENDING;
    if (m_pSSL) {
        ERR_clear_error();
        int n = SSL_write(m_pSSL, data, len);
        if (n > 0) return n;
        int e = SSL_get_error(m_pSSL, n);
        return e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ ? 0 : -1;
    }
    for (;;) {
        ssize_t n = send(fd, data, static_cast<size_t>(len), MSG_NOSIGNAL);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
        return -1;
    }
}

void CVLongLinkSocket::OnReceive() {
    while (Connected() && !m_bExit) {
        m_state = SOCKET_STATE_READABLE;
        ssize_t n;
        if (m_pSSL) {
            ERR_clear_error();
            int r = SSL_read(m_pSSL, m_recvBuf, sizeof(m_recvBuf));
            int e = r > 0 ? SSL_ERROR_NONE : SSL_get_error(m_pSSL, r);
            if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
                m_state = SOCKET_STATE_READ_DONE;
                return;
            }
            n = r > 0 ? r : -1;
        } else {
            n = recv(m_fd, m_recvBuf, sizeof(m_recvBuf), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                m_state = SOCKET_STATE_READ_DONE;
                return;
            }
        }
        if (n <= 0) {
            m_state = SOCKET_STATE_CONNECT_ERROR;
            EventProc();
            return;
        }
        m_state = SOCKET_STATE_READ_DONE;
        long long now = Now();
        m_lastActivity = now;
        m_lastData = now;
        m_nTotalRecvFlax += static_cast<int>(n);
        if (!m_stateCb.load()(m_owner, SOCKET_STATE_READ_DONE, m_recvBuf, static_cast<int>(n))) {
            m_state = SOCKET_STATE_CONNECT_ERROR;
            EventProc();
            return;
        }
        // A short plain read took all there was; later bytes wake the next poll.
        if (!m_pSSL && n < static_cast<ssize_t>(sizeof(m_recvBuf))) return;
    }
}

void CVLongLinkSocket::CloseDescriptor() {
    int fd = m_fd.exchange(-1);
    m_bConnected = false;
    if (m_pSSL) SSL_free(m_pSSL);
    m_pSSL = nullptr;
    m_nTlsWant = 0;
    if (fd >= 0) close(fd);
    VFREE(m_pending);
    m_pending = nullptr;
    m_pendingLen = m_pendingOff = 0;
}

void CVLongLinkSocket::Keep(CVArray<SocketData>& frames) {
    for (int i = 0; i < frames.GetSize(); ++i) {
        SocketData f = frames[i];
        if (!f.data || !f.len) {
            VFREE(f.data);
            continue;
        }
        if (f.len > kKeptLimit - m_keptBytes || m_kept.Add(f) < 0) {
            Line(4, "ThreadProc, CVLongLinkSocket::Keep frame of %u bytes dropped", f.len);
            VFREE(f.data);
            continue;
        }
        m_keptBytes += f.len;
    }
    frames.RemoveAll();
}

void CVLongLinkSocket::WaitWake(int ms) {
    if (m_wakeFd < 0) {
        CVThread::Sleep(static_cast<unsigned>(ms));
        return;
    }
    pollfd p{};
    p.fd = m_wakeFd;
    p.events = POLLIN;
    if (poll(&p, 1, ms) > 0) Drain();
}

void CVLongLinkSocket::Drain() {
    uint64_t v;
    ssize_t r = read(m_wakeFd, &v, sizeof(v));  // one read empties the counter
    (void)r;
    // Cleared after the read: a WakeToSend from here on writes again.
    m_wakePending.exchange(false);
}

void CVLongLinkSocket::Wake() {
    if (m_wakeFd < 0) return;
    uint64_t one = 1;
    ssize_t r = write(m_wakeFd, &one, sizeof(one));
    (void)r;
}

bool CVLongLinkSocket::Connected() const { return m_bConnected && m_fd >= 0; }

long long CVLongLinkSocket::Weighted(unsigned ms) const {
    double w = CVSocketMan::m_fOutTimeWeight.load();
    if (!(w > 0)) w = 1.0;
    return static_cast<long long>(ms * w);
}

}  // namespace vi_map
}  // namespace _tavmo_vi
