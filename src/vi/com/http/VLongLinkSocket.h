// CVLongLinkSocket keeps one long-lived TCP connection to a push server on
// its own thread, "Quvex-LSocket". It connects, reconnects after failures
// (500 ms apart, three attempts in a row, then it rests until ReConnect),
// asks its owner for frames whenever the connection may write (with the
// heartbeat flag once the line has been idle) and asks again until the owner
// has none, up to kSendBurst asks or kSendBlock bytes (then the next pass
// follows at once); what one pass gathered goes out as one block. It hands
// every received byte run to the owner. It does not use the socket manager; it shares only the
// state values of _ESOCKETSTATES.
//
// Frames: the owner appends SocketData blocks (CVMem) to the array of the
// data callback; the socket owns them from then on and frees them once sent
// or dropped. The frames of one pass are joined and sent in order; what a
// send leaves unsent goes out when the descriptor is writable again, and the
// owner is asked for more as soon as it is gone. Frames handed over while there is no
// connection are kept (up to kKeptLimit bytes, newer frames beyond it are
// dropped) and sent first after the next connection. A connection that breaks
// drops the unsent rest of its block.
//
// The thread waits in poll on the descriptor and a wake-up descriptor for at
// most the pass interval; each pass reads until the socket would block (or a
// plain read comes back short). WakeToSend writes the wake-up descriptor only
// when no earlier wake is still to be taken: the thread clears that mark when
// it empties the descriptor, before it asks the owner for frames.
// Close(1) and the destructor stop the thread with a flag and a wake-up and
// join it. Thread event 202 gates every pass: Close(0) resets it (the thread
// pauses), ReConnect and the destructor set it. The connect and send
// time-outs are multiplied by CVSocketMan::m_fOutTimeWeight.
//
// TLS (SetSecure): after the TCP connect the thread runs a non-blocking
// handshake (verified peer, SNI, name or address check, see VTlsClient.h)
// before it reports "connected"; a failed handshake or check is failure 12
// with a monitor line, and nothing is sent before the handshake completed.
//
// Threads: the owner's threads call Create, SetSecure, SetCAFile, ReConnect, DisConnect,
// SendKeepAlive, SetTimeOut, NetWorkChanged and Close; both callbacks run on
// "Quvex-LSocket". The mutex guards the action queue, the host and the thread
// start; ticks, flags and time-outs are atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "vi/com/http/VSocket.h"
#include "vi/com/http/VTlsClient.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTempl.h"
#include "vi/vos/VThread.h"

struct addrinfo;

namespace _tavmo_vi {
namespace vi_map {

// One buffer to send: a CVMem block and its length.
struct SocketData {
    char* data;
    unsigned int len;
};

class CVLongLinkSocket {
public:
    // (owner, state, bytes, count): 7 connected, 9 bytes received (a result
    // of 0 rejects them: the link is treated as broken), 12 failure with the
    // count of failures in a row before it, 14 or 16 with a result that
    // decides whether the socket reconnects (non-zero) or leaves it to the
    // owner (0).
    typedef int (*StateCallback)(void* owner, _ESOCKETSTATES state, const void* data, int len);
    // (owner, frames to fill, heartbeat due): non-zero when frames were added.
    typedef int (*DataCallback)(void* owner, CVArray<SocketData>& out, int keepAlive);

    enum { ACTION_CLOSE = 1, ACTION_CREATE = 2, ACTION_CONNECT = 3, ACTION_HEARTBEAT = 4 };

    static constexpr unsigned kDefaultSendTimeOut = 20000;
    static constexpr unsigned kDefaultIdleTimeOut = 180000;
    static constexpr unsigned kPassInterval = 100;
    static constexpr unsigned kReconnectDelay = 500;
    static constexpr unsigned kConnectTimeOut = 10000;
    static constexpr unsigned kRestAskInterval = 5000;
    static constexpr int kRecvSize = 2048;
    static constexpr unsigned kKeptLimit = 256 * 1024;
    // Most data-callback asks in one writable pass, and the bytes after
    // which a pass stops asking.
    static constexpr int kSendBurst = 32;
    static constexpr unsigned kSendBlock = 64 * 1024;
    // Longest host, in UTF-8 bytes: the longest name DNS carries.
    static constexpr size_t kMaxHostBytes = 253;

    CVLongLinkSocket();
    virtual ~CVLongLinkSocket();
    CVLongLinkSocket(const CVLongLinkSocket&) = delete;
    CVLongLinkSocket& operator=(const CVLongLinkSocket&) = delete;

    // 0 when the owner or a callback is null, or the host is empty or longer
    // than kMaxHostBytes (a cut name would be another host; a monitor line
    // says so): nothing changes then. Else keeps the whole host, queues a
    // first connection; no thread starts here.
    int Create(void* owner, StateCallback stateCb, DataCallback dataCb, CVString& host, unsigned short port);
    // Queues close, create, connect and wakes the thread, starting it when it
    // does not run: then the result of the start, else 0.
    int ReConnect();
    // Queues a close and resets the failure count.
    int DisConnect();
    // Queues a heartbeat request: the owner is asked with keepAlive 1.
    int SendKeepAlive();
    // Seconds without send or receive progress before state 16, and seconds
    // without traffic before a heartbeat is due.
    void SetTimeOut(unsigned int sendSec, unsigned int idleSec);
    // The next connect resolves the host again. 1.
    int NetWorkChanged();
    // Non-zero: the next connections speak TLS.
    void SetSecure(int secure) { m_bSecure = secure ? 1 : 0; }
    // PEM file of extra trusted certificates; 1 when loaded.
    int SetCAFile(const char* path) { return m_tls.SetCAFile(path); }
    // Asks the thread for a send pass now instead of at its next pass.
    void WakeToSend();
    // The longest wait between passes in ms (kPassInterval; tests make it
    // long to show that every send is woken).
    void SetPassInterval(unsigned ms) { m_passInterval = ms ? ms : 1; }
    // Drops the queued actions. stopThread 0: the thread pauses at its next
    // pass (event 202 reset), the connection stays open; the result of the
    // reset. Otherwise the thread is stopped and joined and the connection
    // closed: the result of close, -1 when none was open.
    int Close(int stopThread);

    _ESOCKETSTATES GetSocketState() const { return static_cast<_ESOCKETSTATES>(m_state.load()); }
    void SetSocketState(_ESOCKETSTATES s) { m_state.store(s); }

    static unsigned int LongLinkSocketThreadProc(void* socket);

    static std::atomic<int> m_nTotalSendFlax;
    static std::atomic<int> m_nTotalRecvFlax;

private:
    void Run();
    // Moves the queued actions out; empty when none.
    void TakeActions(CVArray<int>& out);
    // Runs the actions in order; false when one failed (the rest dropped).
    bool RunActions(const CVArray<int>& actions);
    bool StartConnect();
    // One handshake step: true while it goes on or when it completed (state
    // connected reported), false on failure.
    bool TlsStep();
    bool Resolve(const char* host, unsigned short port);
    void PollOnce();
    void CheckTimeOuts();
    void EventProc();
    // Asks the owner for frames without a connection and keeps them.
    void AskDisconnected();
    // Gathers the owner's frames (the first ask with the heartbeat flag) and
    // sends them with the kept ones as one block.
    void OnSend(int heartbeat);
    void OnReceive();
    void FlushPending();
    // Bytes sent (0 when it would block), -1 on failure.
    int Send(const char* data, int len);
    void CloseDescriptor();
    // Keeps frames handed over without a connection, within kKeptLimit.
    void Keep(CVArray<SocketData>& frames);
    void WaitWake(int ms);
    void Wake();
    // Empties the wake-up descriptor and clears the wake mark.
    void Drain();
    bool Connected() const;
    long long Weighted(unsigned ms) const;

    std::atomic<void*> m_owner{nullptr};
    std::atomic<StateCallback> m_stateCb{nullptr};
    std::atomic<DataCallback> m_dataCb{nullptr};
    std::string m_host;              // guarded by m_mutex
    unsigned short m_port = 0;       // guarded by m_mutex
    addrinfo* m_addrList = nullptr;  // thread only
    addrinfo* m_addr = nullptr;      // thread only
    std::atomic<int> m_bResolve{1};
    std::atomic<int> m_bExit{0};
    std::atomic<int> m_bNextAddr{0};
    CVThread m_thread;
    std::atomic<bool> m_bRunning{false};  // written under m_mutex
    std::atomic<int> m_fd{-1};
    std::atomic<bool> m_bConnected{false};
    int m_wakeFd = -1;
    std::atomic<bool> m_wakePending{false};  // a WakeToSend write not yet drained
    std::atomic<unsigned> m_passInterval{kPassInterval};
    bool m_sendAgain = false;  // thread only: a pass stopped asking at its bound
    std::recursive_mutex m_mutex;
    std::atomic<int> m_state{SOCKET_STATE_NONE};
    CVArray<int> m_actions;  // guarded by m_mutex
    char m_recvBuf[kRecvSize];
    std::atomic<int> m_bClosed{1};
    std::atomic<unsigned> m_sendTimeOut{kDefaultSendTimeOut};
    std::atomic<long long> m_lastActivity{0};
    std::atomic<long long> m_lastData{0};
    std::atomic<unsigned> m_idleTimeOut{kDefaultIdleTimeOut};
    std::atomic<int> m_failures{0};
    CVTlsClientContext m_tls;
    std::atomic<int> m_bSecure{0};
    SSL* m_pSSL = nullptr;  // thread only (and Close(1) after the join)
    int m_nTlsWant = 0;     // thread only: 1 read, 2 write
    // Unsent rest of the block in flight (thread only).
    char* m_pending = nullptr;
    int m_pendingLen = 0;
    int m_pendingOff = 0;
    // Frames kept while disconnected (thread only).
    CVArray<SocketData> m_kept;
    unsigned m_keptBytes = 0;
};

}  // namespace vi_map
}  // namespace _tavmo_vi
