#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/vitest/loopback_server.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VSocket.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/VDNSCache.h"
#include "vi/vos/vsi/VDNSParse.h"

using namespace _tavmo_vi;
using vi_map::CVSocket;
using vi_map::CVSocketMan;

namespace {

using Clock = std::chrono::steady_clock;

// A test owner of one connection: sends its data in rounds and reads the
// reply of each round before the next (half duplex), on the socket thread.
class Owner {
public:
    Owner(CVSocketMan& man, size_t round) : man_(man), round_(round) {}

    bool Start(const char* host, unsigned short port, int secure = 0, unsigned timeout = 10000) {
        CVString h(host);
        if (!man_.GetSocket(sock_, h, port, secure)) return false;
        sock_->SetSecure(secure);
        sock_->SetTimeOut(timeout);
        sock_->Close();
        sock_->Create(vi_map::VSOCK_TCP, this, &Owner::Callback);
        sock_->Connect(h, port);
        man_.NotifyWork();
        return true;
    }

    // Data to send; expect: reply bytes after which the exchange is done
    // (0: as many bytes as were sent).
    void SetData(std::string data, size_t expect = 0) {
        std::lock_guard<std::mutex> lk(mu_);
        data_ = std::move(data);
        expect_ = expect;
        sent_ = 0;
        roundEnd_ = 0;
        got_.clear();
        done_ = false;
    }
    // Keep the connection alive and release it when the exchange is done.
    void KeepAliveWhenDone() { keepAlive_ = true; }

    std::vector<int> States() {
        std::lock_guard<std::mutex> lk(mu_);
        return states_;
    }
    bool Saw(int state) {
        for (int s : States())
            if (s == state) return true;
        return false;
    }
    std::string Got() {
        std::lock_guard<std::mutex> lk(mu_);
        return got_;
    }
    bool Done() {
        std::lock_guard<std::mutex> lk(mu_);
        return done_;
    }
    Clock::time_point SentAt() {
        std::lock_guard<std::mutex> lk(mu_);
        return sentAt_;
    }
    CVSocket* Socket() {
        std::lock_guard<std::mutex> lk(mu_);
        return sock_;
    }
    // Callbacks run under the pool lock and then take mu_: release outside mu_.
    void Release() {
        CVSocket* s;
        {
            std::lock_guard<std::mutex> lk(mu_);
            s = sock_;
            sock_ = nullptr;
        }
        if (s) man_.ReleaseSocket(s);
    }

private:
    static int Callback(void* p) { return static_cast<Owner*>(p)->On(); }

    int On() {
        std::lock_guard<std::mutex> lk(mu_);
        if (!sock_) return 0;
        int st = sock_->GetSocketState();
        states_.push_back(st);
        if (st == vi_map::SOCKET_STATE_CONNECTED || st == vi_map::SOCKET_STATE_WRITABLE) {
            SendMore();
        } else if (st == vi_map::SOCKET_STATE_READABLE) {
            char buf[65536];
            int n = sock_->Recv(buf, sizeof(buf));
            if (n > 0) got_.append(buf, static_cast<size_t>(n));
            size_t want = expect_ ? expect_ : sent_;
            if (got_.size() >= want && sent_ == data_.size()) {
                done_ = true;
                if (keepAlive_) {
                    sock_->SetSocketState(vi_map::SOCKET_STATE_KEPT_ALIVE);
                    man_.ReleaseSocket(sock_);
                }
            } else if (got_.size() >= sent_ && sent_ < data_.size()) {
                SendMore();
            }
        }
        return 0;
    }

    void SendMore() {
        if (roundEnd_ == sent_) roundEnd_ = std::min(data_.size(), sent_ + round_);
        if (sent_ < roundEnd_) {
            int n = sock_->Send(data_.data() + sent_, static_cast<int>(roundEnd_ - sent_));
            if (n > 0) sent_ += static_cast<size_t>(n);
            if (n != -2 && n <= 0) return;
            if (sent_ < roundEnd_) return;  // waits for writable
        }
        sentAt_ = Clock::now();
        char probe[1];
        sock_->Recv(probe, sizeof(probe));  // now waiting for the reply (state 9)
    }

    CVSocketMan& man_;
    const size_t round_;
    CVSocket* sock_ = nullptr;
    std::mutex mu_;
    std::vector<int> states_;
    std::string data_;
    size_t expect_ = 0;
    size_t sent_ = 0;
    size_t roundEnd_ = 0;
    std::string got_;
    bool done_ = false;
    bool keepAlive_ = false;
    Clock::time_point sentAt_;
};

std::string Pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 7 + i / 251);
    return s;
}

// A task or connection callback that, the first time it runs, has another
// thread use the manager and waits up to 2 s for it: with a manager lock held
// through callbacks the wait runs out (the test fails rather than hangs).
class CallIn {
public:
    explicit CallIn(CVSocketMan& man) : man_(man) {}
    ~CallIn() { Join(); }
    static int Callback(void* self) {
        static_cast<CallIn*>(self)->Run();
        return 0;
    }
    bool Called() const { return called_.load(); }
    bool InTime() const { return inTime_.load(); }
    void Join() {
        if (helper_.joinable()) helper_.join();
    }

private:
    static int Nothing(void*) { return 0; }
    void Run() {
        if (helper_.joinable()) return;
        helper_ = std::thread([this] {
            CVString host("127.0.0.1");
            CVSocket* s = nullptr;
            if (man_.GetSocket(s, host)) man_.ReleaseSocket(s);
            man_.AddHttpTaskProcCB(&other_, &CallIn::Nothing);
            man_.DelHttpTaskProcCB(&other_);
            man_.GetSocketCount();
            finished_ = true;
        });
        inTime_ = vitest::WaitFor([this] { return finished_.load(); }, 2000);
        called_ = true;
    }

    CVSocketMan& man_;
    std::thread helper_;  // socket thread only, until Join
    int other_ = 0;
    std::atomic<bool> finished_{false};
    std::atomic<bool> inTime_{false};
    std::atomic<bool> called_{false};
};

// A callback that stays inside for a while.
struct SlowCallback {
    static int Callback(void* self) {
        auto* me = static_cast<SlowCallback*>(self);
        if (me->inside.exchange(true)) return 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        me->left = true;
        return 0;
    }
    std::atomic<bool> inside{false};
    std::atomic<bool> left{false};
};

class SocketTest : public ::testing::Test {
protected:
    // The resolver's cache is keyed by host and port: a server of an earlier
    // test on the same port would let a name skip resolution.
    void SetUp() override {
        CVDNSCache::Instance()->Clear();
        ASSERT_EQ(man_.StartSocketProc(), 1);
    }
    void TearDown() override { CVSocketMan::SetOutTimeWeight(1.0f); }

    // Registers fn as a task callback, or as the callback of a connection to
    // port on loopback (returned), and starts a pass.
    CVSocket* Register(bool task, void* obj, int (*fn)(void*), unsigned short port) {
        CVSocket* s = nullptr;
        if (task) {
            man_.AddHttpTaskProcCB(obj, fn);
        } else {
            CVString host("127.0.0.1");
            if (man_.GetSocket(s, host) != 1) return nullptr;
            s->Create(vi_map::VSOCK_TCP, obj, fn);
            s->Connect(host, port);
        }
        man_.NotifyWork();
        return s;
    }

    CVSocketMan man_;
};

}  // namespace

TEST_F(SocketTest, EchoesOneMebibyteAfterResolvingAndConnecting) {
    vitest::LoopbackServer server(vitest::LoopbackServer::kEcho);
    Owner owner(man_, 65536);
    const std::string data = Pattern(1 << 20);
    owner.SetData(data);
    ASSERT_TRUE(owner.Start("localhost", server.port()));
    ASSERT_TRUE(vitest::WaitFor([&] { return owner.Done(); }, 20000));
    EXPECT_TRUE(owner.Got() == data);
    std::vector<int> states = owner.States();
    ASSERT_GE(states.size(), 2u);
    EXPECT_EQ(states[0], vi_map::SOCKET_STATE_RESOLVING);
    EXPECT_EQ(states[1], vi_map::SOCKET_STATE_CONNECTED);
    EXPECT_EQ(owner.Socket()->IsIPv6(), 0);
    owner.Release();
}

// A request sent in pieces does not wait for the peer's ack of the piece
// before: Nagle is off on every connection.
TEST_F(SocketTest, ConnectionsSendWithoutNagle) {
    vitest::LoopbackServer server(vitest::LoopbackServer::kEcho);
    Owner owner(man_, 1024);
    owner.SetData(Pattern(4096));
    ASSERT_TRUE(owner.Start("127.0.0.1", server.port()));
    ASSERT_TRUE(vitest::WaitFor([&] { return owner.Done(); }, 20000));
    int nodelay = 0;
    socklen_t len = sizeof(nodelay);
    ASSERT_EQ(0, getsockopt(owner.Socket()->GetSocketHandle(), IPPROTO_TCP, TCP_NODELAY, &nodelay, &len));
    EXPECT_NE(0, nodelay);
    owner.Release();
}

TEST_F(SocketTest, SilentServerGivesReceiveTimeoutAfterWeightedTime) {
    vitest::LoopbackServer server(vitest::LoopbackServer::kSilent);
    CVSocketMan::SetOutTimeWeight(2.0f);
    Owner owner(man_, 1024);
    owner.SetData("GET / HTTP/1.1\r\n\r\n");
    ASSERT_TRUE(owner.Start("127.0.0.1", server.port(), 0, 500));
    ASSERT_TRUE(vitest::WaitFor([&] { return owner.Saw(vi_map::SOCKET_STATE_RECV_TIMEOUT); }, 20000));
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - owner.SentAt()).count();
    EXPECT_GE(waited, 950);
    EXPECT_LT(waited, 3000);
    owner.Release();
}

TEST_F(SocketTest, KeptAliveConnectionIsReused) {
    vitest::LoopbackServer server(vitest::LoopbackServer::kReply);
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    server.SetReply(reply);
    Owner first(man_, 4096);
    first.KeepAliveWhenDone();
    first.SetData("GET /a HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", reply.size());
    ASSERT_TRUE(first.Start("127.0.0.1", server.port()));
    ASSERT_TRUE(vitest::WaitFor([&] { return first.Done(); }));

    Owner second(man_, 4096);
    second.SetData("GET /b HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", reply.size());
    ASSERT_TRUE(second.Start("127.0.0.1", server.port()));
    ASSERT_TRUE(vitest::WaitFor([&] { return second.Done(); }));
    EXPECT_EQ(second.Got(), reply);
    EXPECT_EQ(server.accepts(), 1);
    std::vector<int> states = second.States();
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states[0], vi_map::SOCKET_STATE_CONNECTED);  // no resolving, no new connect
    second.Release();

    // Another secure flag is another connection.
    vitest::LoopbackServer other(vitest::LoopbackServer::kReply);
    other.SetReply(reply);
    Owner third(man_, 4096);
    third.KeepAliveWhenDone();
    third.SetData("GET /c HTTP/1.1\r\n\r\n", reply.size());
    ASSERT_TRUE(third.Start("127.0.0.1", other.port()));
    ASSERT_TRUE(vitest::WaitFor([&] { return third.Done(); }));
    EXPECT_EQ(other.accepts(), 1);
}

TEST_F(SocketTest, KeptAliveConnectionClosedByPeerOrIdleTooLongIsNotReused) {
    const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    struct Case {
        const char* what;
        bool peerCloses;
        long long idleMs;
    } cases[] = {
        {"peer closed", true, 0},
        {"idle past 55 s", false, 56000},
    };
    for (const auto& c : cases) {
        vitest::LoopbackServer server(vitest::LoopbackServer::kReply);
        server.SetReply(reply, c.peerCloses);
        Owner first(man_, 4096);
        first.KeepAliveWhenDone();
        first.SetData("GET /a HTTP/1.1\r\n\r\n", reply.size());
        ASSERT_TRUE(first.Start("127.0.0.1", server.port()));
        ASSERT_TRUE(vitest::WaitFor([&] { return first.Done(); })) << c.what;
        if (c.peerCloses) {
            ASSERT_TRUE(vitest::WaitFor([&] { return server.closed() == 1; }));
        }
        CVTestClock::Advance(c.idleMs);
        Owner second(man_, 4096);
        second.SetData("GET /b HTTP/1.1\r\n\r\n", reply.size());
        ASSERT_TRUE(second.Start("127.0.0.1", server.port()));
        ASSERT_TRUE(vitest::WaitFor([&] { return second.Done(); })) << c.what;
        EXPECT_EQ(second.Got(), reply) << c.what;
        EXPECT_EQ(server.accepts(), 2) << c.what;
        second.Release();
        CVTestClock::Reset();
    }
}

TEST_F(SocketTest, RefusedConnectGivesConnectError) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    close(fd);  // nobody listens on this port now
    Owner owner(man_, 16);
    owner.SetData("x");
    ASSERT_TRUE(owner.Start("127.0.0.1", ntohs(a.sin_port)));
    ASSERT_TRUE(vitest::WaitFor([&] { return owner.Saw(vi_map::SOCKET_STATE_CONNECT_ERROR); }));
    EXPECT_FALSE(owner.Saw(vi_map::SOCKET_STATE_CONNECTED));
    owner.Release();
}

TEST_F(SocketTest, ResolutionOutlastingHalfTheTimeOutGivesDnsTimeout) {
    vitest::LoopbackServer server(vitest::LoopbackServer::kEcho);
    CVDNSParse::GetInstance()->Hold(true);  // the resolver answers nothing meanwhile
    Owner owner(man_, 16);
    owner.SetData("x");
    auto start = Clock::now();
    ASSERT_TRUE(owner.Start("localhost", server.port(), 0, 400));
    bool timedOut = vitest::WaitFor([&] { return owner.Saw(vi_map::SOCKET_STATE_DNS_TIMEOUT); }, 5000);
    auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    CVDNSParse::GetInstance()->Hold(false);
    std::string seen;
    for (int st : owner.States()) seen += std::to_string(st) + " ";
    ASSERT_TRUE(timedOut) << "states " << seen << "accepts " << server.accepts() << " port " << server.port();
    EXPECT_GE(waited, 190);
    std::vector<int> states = owner.States();
    ASSERT_EQ(states.size(), 2u);
    EXPECT_EQ(states[0], vi_map::SOCKET_STATE_RESOLVING);
    EXPECT_EQ(server.accepts(), 0);
    owner.Release();
}

TEST_F(SocketTest, PoolLimitsAndRelease) {
    CVSocketMan man;
    ASSERT_EQ(man.SetSocketMax(1), 1);
    CVString host("127.0.0.1");
    CVSocket* a = nullptr;
    CVSocket* b = nullptr;
    ASSERT_EQ(man.GetSocket(a, host), 1);
    EXPECT_EQ(man.GetSocket(b, host), 0);  // full: refused
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(man.SetSocketMax(0), 0);  // would drop a pooled connection
    CVSocket* keep = a;
    EXPECT_EQ(man.ReleaseSocket(a), 1);
    ASSERT_EQ(man.GetSocket(b, host), 1);
    EXPECT_EQ(b, keep);  // the released connection is reused
    CVSocket stranger;
    CVSocket* s = &stranger;
    EXPECT_EQ(man.ReleaseSocket(s), 0);
    EXPECT_EQ(s, &stranger);
    EXPECT_EQ(man.StartSocketProc(), 1);
    EXPECT_EQ(man.StartSocketProc(), 1);  // already running
    EXPECT_EQ(man.GetConnectStatus(), 2);
}

class TlsSocketTest : public SocketTest {
protected:
    static void SetUpTestSuite() { pki_ = new vitest::TestPki(); }
    static void TearDownTestSuite() {
        delete pki_;
        pki_ = nullptr;
    }
    void SetUp() override {
        SocketTest::SetUp();
        ASSERT_EQ(man_.SetCAFile(pki_->CaFile().c_str()), 1);
    }
    static vitest::TestPki* pki_;
};
vitest::TestPki* TlsSocketTest::pki_ = nullptr;

TEST_F(TlsSocketTest, VerifiedPeerConnectsWithSni) {
    vitest::LoopbackServer server(vitest::LoopbackServer::kEcho, &pki_->Localhost());
    Owner owner(man_, 65536);
    const std::string data = Pattern(200000);
    owner.SetData(data);
    ASSERT_TRUE(owner.Start("localhost", server.port(), 1));
    ASSERT_TRUE(vitest::WaitFor([&] { return owner.Done(); }, 20000));
    EXPECT_TRUE(owner.Saw(vi_map::SOCKET_STATE_CONNECTED));
    EXPECT_EQ(server.sni(), "localhost");
    EXPECT_TRUE(owner.Got() == data);
    owner.Release();
}

TEST_F(TlsSocketTest, UntrustedOrMismatchedCertificateFails) {
    struct Case {
        const char* what;
        const vitest::TlsLeaf* leaf;
    } cases[] = {
        {"untrusted", &pki_->Untrusted()},
        {"other.test", &pki_->OtherTest()},
    };
    for (const auto& c : cases) {
        vitest::LoopbackServer server(vitest::LoopbackServer::kEcho, c.leaf);
        Owner owner(man_, 1024);
        owner.SetData("secret request");
        ASSERT_TRUE(owner.Start("localhost", server.port(), 1));
        ASSERT_TRUE(vitest::WaitFor([&] { return owner.Saw(vi_map::SOCKET_STATE_TLS_ERROR); })) << c.what;
        EXPECT_FALSE(owner.Saw(vi_map::SOCKET_STATE_CONNECTED)) << c.what;
        EXPECT_EQ(server.received(), "") << c.what;
        owner.Release();
    }
}

TEST_F(SocketTest, CallbacksRunWithoutTheManagersLocks) {
    vitest::LoopbackServer server(vitest::LoopbackServer::kEcho);
    for (bool task : {true, false}) {
        SCOPED_TRACE(task ? "task callback" : "connection callback");
        CallIn probe(man_);
        CVSocket* s = Register(task, &probe, &CallIn::Callback, server.port());
        ASSERT_TRUE(task || s);
        ASSERT_TRUE(vitest::WaitFor([&] { return probe.Called(); }, 20000));
        EXPECT_TRUE(probe.InTime());
        if (task) man_.DelHttpTaskProcCB(&probe);
        if (s) man_.ReleaseSocket(s);
        probe.Join();
    }
}

TEST_F(SocketTest, ReleaseAndRemovalWaitForACallbackInProgress) {
    vitest::LoopbackServer server(vitest::LoopbackServer::kEcho);
    for (bool task : {true, false}) {
        SCOPED_TRACE(task ? "task callback" : "connection callback");
        SlowCallback slow;
        CVSocket* s = Register(task, &slow, &SlowCallback::Callback, server.port());
        ASSERT_TRUE(task || s);
        ASSERT_TRUE(vitest::WaitFor([&] { return slow.inside.load(); }, 20000));
        if (task) {
            man_.DelHttpTaskProcCB(&slow);
        } else {
            EXPECT_EQ(man_.ReleaseSocket(s), 1);
        }
        EXPECT_TRUE(slow.left.load()) << "returned while the callback still ran";
    }
}

TEST_F(SocketTest, HostLongerThanTheLimitFailsAtOnce) {
    CVDNSParse::GetInstance()->Hold(true);  // no real lookup of the made-up names
    struct Case {
        size_t bytes;
        int firstState;
    } cases[] = {
        {127, vi_map::SOCKET_STATE_RESOLVING},
        {128, vi_map::SOCKET_STATE_DNS_ERROR},
        {300, vi_map::SOCKET_STATE_DNS_ERROR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string host(c.bytes - 5, 'h');
        host += ".test";
        Owner owner(man_, 16);
        owner.SetData("x");
        ASSERT_TRUE(owner.Start(host.c_str(), 80, 0, 10000));
        ASSERT_TRUE(vitest::WaitFor([&] { return !owner.States().empty(); }, 20000));
        EXPECT_EQ(owner.States()[0], c.firstState);
        owner.Release();
    }
    CVDNSParse::GetInstance()->Hold(false);
}
