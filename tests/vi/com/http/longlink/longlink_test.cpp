#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/vitest/loopback_listen.h"
#include "support/vitest/thread_names.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VLongLinkSocket.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_vi;
using vi_map::_ESOCKETSTATES;
using vi_map::CVLongLinkSocket;
using vi_map::SocketData;

namespace {

using Clock = std::chrono::steady_clock;

long long MsBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(b - a).count();
}

// A push server on 127.0.0.1: accepts connections one after another, keeps
// what each sends, can push bytes to or close the newest one. slowRead: a
// small receive buffer and 2 KiB reads 2 ms apart.
class LinkServer {
public:
    explicit LinkServer(bool slowRead = false) : slow_(slowRead) {
        listen_ = vitest::ListenOnLoopback(8, port_);
        if (slow_) {
            // Small segments and window keep the sender's buffer small too.
            // A smaller buffer starves loopback segments of room and stalls
            // the line for seconds on some kernels.
            int small = 16384, segment = 536;
            setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
            setsockopt(listen_, IPPROTO_TCP, TCP_MAXSEG, &segment, sizeof(segment));
        }
        thread_ = std::thread([this] { Loop(); });
    }
    ~LinkServer() {
        stop_ = true;
        thread_.join();
        for (int fd : fds_) close(fd);
        close(listen_);
    }
    uint16_t port() const { return port_; }

    int Accepts() {
        std::lock_guard<std::mutex> lk(mu_);
        return static_cast<int>(got_.size());
    }
    // Bytes received on connection i (from 0).
    std::string Got(size_t i) {
        std::lock_guard<std::mutex> lk(mu_);
        return i < got_.size() ? got_[i] : std::string();
    }
    bool Closed(size_t i) {
        std::lock_guard<std::mutex> lk(mu_);
        return i < eof_.size() && eof_[i];
    }
    void Push(const std::string& bytes) {
        std::lock_guard<std::mutex> lk(mu_);
        push_ += bytes;
    }
    void CloseNewest() { closeNewest_ = true; }

private:
    void Loop() {
        while (!stop_) {
            std::vector<pollfd> p;
            p.push_back({listen_, POLLIN, 0});
            int newest = -1;
            {
                std::lock_guard<std::mutex> lk(mu_);
                for (size_t i = 0; i < fds_.size(); ++i)
                    if (fds_[i] >= 0) p.push_back({fds_[i], POLLIN, 0});
                if (!fds_.empty()) newest = fds_.back();
            }
            poll(p.data(), p.size(), 5);
            if (p[0].revents & POLLIN) {
                int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) {
                    std::lock_guard<std::mutex> lk(mu_);
                    fds_.push_back(fd);
                    got_.emplace_back();
                    eof_.push_back(false);
                    newest = fd;
                }
            }
            SendPush(newest);
            if (closeNewest_.exchange(false) && newest >= 0) {
                std::lock_guard<std::mutex> lk(mu_);
                shutdown(newest, SHUT_RDWR);
            }
            for (size_t k = 1; k < p.size(); ++k)
                if (p[k].revents & (POLLIN | POLLHUP | POLLERR)) Read(p[k].fd);
            if (slow_) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void SendPush(int fd) {
        std::string bytes;
        {
            std::lock_guard<std::mutex> lk(mu_);
            if (fd < 0) return;
            bytes.swap(push_);
        }
        size_t at = 0;
        while (at < bytes.size()) {
            ssize_t n = send(fd, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) break;
            at += static_cast<size_t>(n);
        }
    }
    void Read(int fd) {
        char buf[65536];
        ssize_t n = recv(fd, buf, slow_ ? 2048 : sizeof(buf), MSG_DONTWAIT);
        std::lock_guard<std::mutex> lk(mu_);
        for (size_t i = 0; i < fds_.size(); ++i) {
            if (fds_[i] != fd) continue;
            if (n > 0) {
                got_[i].append(buf, static_cast<size_t>(n));
            } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                eof_[i] = true;
                close(fd);
                fds_[i] = -1;
            }
        }
    }

    bool slow_;
    int listen_ = -1;
    uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<bool> closeNewest_{false};
    std::thread thread_;
    std::mutex mu_;
    std::vector<int> fds_;
    std::vector<std::string> got_;
    std::vector<bool> eof_;
    std::string push_;
};

struct StateEvent {
    int state;
    int len;
    Clock::time_point at;
};

// The socket's owner: records every state and answers the data callback
// with one queued frame per call, a login frame after each connection and a
// heartbeat frame when one is due.
class Owner {
public:
    std::vector<StateEvent> Events() {
        std::lock_guard<std::mutex> lk(mu_);
        return events_;
    }
    std::vector<StateEvent> EventsOf(int state) {
        std::vector<StateEvent> out;
        for (auto& e : Events())
            if (e.state == state) out.push_back(e);
        return out;
    }
    std::string Received() {
        std::lock_guard<std::mutex> lk(mu_);
        return received_;
    }
    std::vector<int> RunSizes() {
        std::lock_guard<std::mutex> lk(mu_);
        return runs_;
    }
    std::vector<Clock::time_point> Heartbeats() {
        std::lock_guard<std::mutex> lk(mu_);
        return heartbeats_;
    }
    int DataCalls() { return dataCalls_.load(); }
    void Queue(std::string frame) {
        std::lock_guard<std::mutex> lk(mu_);
        frames_.push_back(std::move(frame));
    }
    void SetLogin(std::string frame) {
        std::lock_guard<std::mutex> lk(mu_);
        login_ = std::move(frame);
    }
    // Frames handed over at the next heartbeat request.
    void SetHeartbeatFrames(std::vector<std::string> frames) {
        std::lock_guard<std::mutex> lk(mu_);
        heartbeatFrames_ = std::move(frames);
    }
    // Received bytes holding this character are refused.
    void RejectOn(char c) { reject_ = c; }

    static int OnState(void* self, _ESOCKETSTATES state, const void* data, int len) {
        auto* o = static_cast<Owner*>(self);
        std::lock_guard<std::mutex> lk(o->mu_);
        o->events_.push_back({state, len, Clock::now()});
        if (state == vi_map::SOCKET_STATE_CONNECTED) o->loginDue_ = true;
        if (state == vi_map::SOCKET_STATE_READ_DONE) {
            std::string run(static_cast<const char*>(data), static_cast<size_t>(len));
            o->received_ += run;
            o->runs_.push_back(len);
            if (o->reject_ && run.find(o->reject_) != std::string::npos) return 0;
        }
        // A stalled line is left open: the owner handles it.
        return state == vi_map::SOCKET_STATE_SEND_ERROR ? 0 : 1;
    }
    static int OnData(void* self, CVArray<SocketData>& out, int keepAlive) {
        auto* o = static_cast<Owner*>(self);
        ++o->dataCalls_;
        std::lock_guard<std::mutex> lk(o->mu_);
        if (keepAlive) {
            o->heartbeats_.push_back(Clock::now());
            for (auto& f : o->heartbeatFrames_) Add(out, f);
        } else if (o->loginDue_) {
            o->loginDue_ = false;
            if (!o->login_.empty()) Add(out, o->login_);
        } else if (!o->frames_.empty()) {
            Add(out, o->frames_.front());
            o->frames_.pop_front();
        }
        return out.GetSize() > 0;
    }

private:
    static void Add(CVArray<SocketData>& out, const std::string& bytes) {
        SocketData d;
        d.data = static_cast<char*>(VALLOC(bytes.size()));
        memcpy(d.data, bytes.data(), bytes.size());
        d.len = static_cast<unsigned>(bytes.size());
        out.Add(d);
    }

    std::mutex mu_;
    std::vector<StateEvent> events_;
    std::string received_;
    std::vector<int> runs_;
    std::vector<Clock::time_point> heartbeats_;
    std::deque<std::string> frames_;
    std::vector<std::string> heartbeatFrames_ = {"HB"};
    std::string login_;
    bool loginDue_ = false;
    char reject_ = 0;
    std::atomic<int> dataCalls_{0};
};

class LongLinkSocketTest : public ::testing::Test {
protected:
    std::unique_ptr<CVLongLinkSocket> Open(uint16_t port, const char* host = "127.0.0.1") {
        auto s = std::make_unique<CVLongLinkSocket>();
        CVString h(host);
        EXPECT_EQ(1, s->Create(&owner_, &Owner::OnState, &Owner::OnData, h, port));
        return s;
    }
    static uint16_t ClosedPort() {
        uint16_t port = 0;
        close(vitest::ListenOnLoopback(1, port));
        return port;
    }
    void TearDown() override { EXPECT_TRUE(vitest::NoThreadNamed("Quvex-LSocket")); }

    Owner owner_;
};

TEST_F(LongLinkSocketTest, CreateRefusesMissingOwnerOrCallbacks) {
    struct Case {
        bool owner, state, data;
    } cases[] = {{false, true, true}, {true, false, true}, {true, true, false}};
    for (const Case& c : cases) {
        CVLongLinkSocket s;
        CVString h("127.0.0.1");
        EXPECT_EQ(0, s.Create(c.owner ? &owner_ : nullptr, c.state ? &Owner::OnState : nullptr,
                              c.data ? &Owner::OnData : nullptr, h, 80));
        EXPECT_EQ(0, s.ReConnect());
        EXPECT_TRUE(vitest::NoThreadNamed("Quvex-LSocket"));
    }
}

TEST_F(LongLinkSocketTest, ALongHostConnectsInFullOrIsRefused) {
    // 127.0.0.1 written with its last part padded by zeros: cut short, it
    // would name 127.0.0.0, where nothing listens.
    auto padded = [](size_t length) { return "127.0.0." + std::string(length - 9, '0') + "1"; };
    {
        LinkServer server;
        const std::string host = padded(200);
        auto s = Open(server.port(), host.c_str());
        s->ReConnect();
        ASSERT_TRUE(
            vitest::WaitFor([&] { return !owner_.EventsOf(7).empty() || !owner_.EventsOf(12).empty(); }, 20000));
        EXPECT_FALSE(owner_.EventsOf(7).empty());
        EXPECT_TRUE(owner_.EventsOf(12).empty());
        // A loaded machine may time the first attempt out and connect again.
        EXPECT_TRUE(vitest::WaitFor([&] { return server.Accepts() >= 1; }, 20000));
    }
    for (size_t length : {CVLongLinkSocket::kMaxHostBytes + 1, size_t(4096)}) {
        SCOPED_TRACE(length);
        CVLongLinkSocket s;
        CVString h(padded(length).c_str());
        EXPECT_EQ(0, s.Create(&owner_, &Owner::OnState, &Owner::OnData, h, 80));
        EXPECT_EQ(0, s.ReConnect());
        EXPECT_TRUE(vitest::NoThreadNamed("Quvex-LSocket"));
    }
    CVLongLinkSocket empty;
    CVString none;
    EXPECT_EQ(0, empty.Create(&owner_, &Owner::OnState, &Owner::OnData, none, 80));
}

TEST_F(LongLinkSocketTest, ClosedPortFailsThreeTimesThenRestsUntilReConnect) {
    auto s = Open(ClosedPort());
    ASSERT_EQ(1, s->ReConnect());
    ASSERT_TRUE(vitest::WaitFor([&] { return owner_.EventsOf(12).size() >= 3; }, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    auto fails = owner_.EventsOf(12);
    ASSERT_EQ(3u, fails.size());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(i, fails[i].len) << i;
    for (int i = 1; i < 3; ++i) {
        long long gap = MsBetween(fails[i - 1].at, fails[i].at);
        EXPECT_GE(gap, 450) << i;
        EXPECT_LE(gap, 1500) << i;
    }
    EXPECT_EQ(vi_map::SOCKET_STATE_NONE, s->GetSocketState());

    // A new series while the thread runs: the start result is 0.
    EXPECT_EQ(0, s->ReConnect());
    ASSERT_TRUE(vitest::WaitFor([&] { return owner_.EventsOf(12).size() >= 4; }, 20000));
    EXPECT_EQ(0, owner_.EventsOf(12)[3].len);
}

TEST_F(LongLinkSocketTest, SilentLineAsksForHeartbeatAfterIdleTimeOutAndOnRequest) {
    LinkServer server;
    auto s = Open(server.port());
    s->SetTimeOut(2, 3);
    s->ReConnect();
    ASSERT_TRUE(vitest::WaitFor([&] { return !owner_.EventsOf(7).empty(); }, 20000));
    Clock::time_point connected = owner_.EventsOf(7)[0].at;
    ASSERT_TRUE(vitest::WaitFor([&] { return !owner_.Heartbeats().empty(); }, 20000));
    long long after = MsBetween(connected, owner_.Heartbeats()[0]);
    EXPECT_GE(after, 2900);
    EXPECT_LE(after, 4500);
    // The send time-out (2 s) passed first; the owner kept the line.
    auto stalls = owner_.EventsOf(16);
    ASSERT_FALSE(stalls.empty());
    EXPECT_LT(stalls[0].at, owner_.Heartbeats()[0]);
    ASSERT_TRUE(vitest::WaitFor([&] { return server.Got(0) == "HB"; }, 20000));

    Clock::time_point asked = Clock::now();
    s->SendKeepAlive();
    ASSERT_TRUE(vitest::WaitFor([&] { return owner_.Heartbeats().size() >= 2; }, 20000));
    EXPECT_LT(MsBetween(asked, owner_.Heartbeats()[1]), 1000);
    EXPECT_TRUE(vitest::WaitFor([&] { return server.Got(0) == "HBHB"; }, 20000));
    EXPECT_EQ(1, server.Accepts());
    EXPECT_TRUE(owner_.EventsOf(12).empty());
}

TEST_F(LongLinkSocketTest, SlowReaderGetsLargeFrameWholeAndInOrder) {
    LinkServer server(true);
    std::string big(256 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
    owner_.SetLogin("LOGIN");
    owner_.Queue(big);
    owner_.Queue("tail");
    auto s = Open(server.port());
    s->ReConnect();
    std::string want = "LOGIN" + big + "tail";
    ASSERT_TRUE(vitest::WaitFor([&] { return server.Got(0).size() >= want.size(); }, 20000)) << server.Got(0).size();
    EXPECT_TRUE(server.Got(0) == want);
    EXPECT_TRUE(owner_.EventsOf(12).empty());
}

TEST_F(LongLinkSocketTest, ReceivedBytesReachOwnerInRunsOfAtMost2048) {
    LinkServer server;
    auto s = Open(server.port());
    s->ReConnect();
    ASSERT_TRUE(vitest::WaitFor([&] { return server.Accepts() == 1; }, 20000));
    std::string push(10000, '\0');
    for (size_t i = 0; i < push.size(); ++i) push[i] = static_cast<char>('a' + i % 26);
    server.Push(push);
    ASSERT_TRUE(vitest::WaitFor([&] { return owner_.Received().size() >= push.size(); }, 20000));
    EXPECT_EQ(push, owner_.Received());
    for (int n : owner_.RunSizes()) EXPECT_LE(n, 2048);
    EXPECT_EQ(1, server.Accepts());
}

TEST_F(LongLinkSocketTest, RejectedBytesOrPeerCloseBreakTheLinkAndItReconnects) {
    for (bool reject : {true, false}) {
        SCOPED_TRACE(reject ? "rejected bytes" : "peer close");
        Owner owner;
        owner.RejectOn('X');
        LinkServer server;
        auto s = std::make_unique<CVLongLinkSocket>();
        CVString h("127.0.0.1");
        ASSERT_EQ(1, s->Create(&owner, &Owner::OnState, &Owner::OnData, h, server.port()));
        s->ReConnect();
        ASSERT_TRUE(vitest::WaitFor([&] { return !owner.EventsOf(7).empty(); }, 20000));
        if (reject)
            server.Push("abcX");
        else
            server.CloseNewest();
        ASSERT_TRUE(vitest::WaitFor([&] { return !owner.EventsOf(12).empty(); }, 20000));
        EXPECT_EQ(0, owner.EventsOf(12)[0].len);
        ASSERT_TRUE(vitest::WaitFor([&] { return owner.EventsOf(7).size() >= 2; }, 20000));
        long long gap = MsBetween(owner.EventsOf(12)[0].at, owner.EventsOf(7)[1].at);
        EXPECT_GE(gap, 450);
        EXPECT_TRUE(vitest::WaitFor([&] { return server.Accepts() == 2; }, 20000));
        EXPECT_TRUE(vitest::WaitFor([&] { return server.Closed(0); }, 20000));
    }
}

TEST_F(LongLinkSocketTest, FramesHandedOverWhileDisconnectedAreSentAfterConnecting) {
    LinkServer server;
    owner_.SetLogin("LOGIN");
    auto s = Open(server.port());
    s->ReConnect();
    ASSERT_TRUE(vitest::WaitFor([&] { return server.Got(0) == "LOGIN"; }, 20000));
    s->DisConnect();
    ASSERT_TRUE(vitest::WaitFor([&] { return server.Closed(0); }, 20000));

    // Kept within the bound; a frame beyond it is dropped.
    owner_.SetHeartbeatFrames({"EARLY1", std::string(CVLongLinkSocket::kKeptLimit, 'z'), "EARLY2"});
    s->SendKeepAlive();
    ASSERT_TRUE(vitest::WaitFor([&] { return owner_.Heartbeats().size() == 1; }, 20000));
    owner_.SetHeartbeatFrames({});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(1, server.Accepts());

    s->ReConnect();
    ASSERT_TRUE(vitest::WaitFor([&] { return server.Got(1).size() >= 17; }, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ("EARLY1EARLY2LOGIN", server.Got(1));
}

// The pass interval is made far longer than the waits below: a frame that
// is not carried by a wake (or by the pass after a bounded one) never
// arrives and the wait fails.
TEST_F(LongLinkSocketTest, EveryQueuedFrameGoesOutWithoutWaitingForAPass) {
    enum How { kManyBeforeOneWake, kWokenFromAnotherThread, kQueuedWhileABlockIsOut };
    for (How how : {kManyBeforeOneWake, kWokenFromAnotherThread, kQueuedWhileABlockIsOut}) {
        SCOPED_TRACE(how);
        Owner owner;
        LinkServer server(how == kQueuedWhileABlockIsOut);
        owner.SetLogin("LOGIN");
        std::string want = "LOGIN";
        if (how == kQueuedWhileABlockIsOut) {
            std::string big(200 * 1024, 'b');
            owner.Queue(big);
            want += big;
        }
        auto s = std::make_unique<CVLongLinkSocket>();
        CVString h("127.0.0.1");
        ASSERT_EQ(1, s->Create(&owner, &Owner::OnState, &Owner::OnData, h, server.port()));
        s->SetPassInterval(600000);
        s->ReConnect();
        // The login went out (with the large block: it has begun).
        const size_t begun = how == kQueuedWhileABlockIsOut ? 6 : 5;
        ASSERT_TRUE(vitest::WaitFor([&] { return server.Got(0).size() >= begun; }, 20000));

        // More frames than one pass asks for or takes in bytes.
        std::vector<std::string> frames;
        for (int i = 0; i < 100; ++i)
            frames.push_back(std::to_string(i) + std::string(1000, static_cast<char>('a' + i % 26)));
        if (how == kManyBeforeOneWake) {
            for (const std::string& f : frames) owner.Queue(f);
            s->WakeToSend();
        } else if (how == kWokenFromAnotherThread) {
            std::thread sender([&] {
                for (const std::string& f : frames) {
                    owner.Queue(f);
                    s->WakeToSend();
                }
            });
            sender.join();
        } else {
            owner.Queue("tail");
            s->WakeToSend();
            frames.assign(1, "tail");
        }
        for (const std::string& f : frames) want += f;
        ASSERT_TRUE(vitest::WaitFor([&] { return server.Got(0).size() >= want.size(); }, 15000))
            << server.Got(0).size() << " of " << want.size();
        EXPECT_TRUE(server.Got(0) == want);
        EXPECT_EQ(1, server.Accepts());
    }
}

TEST_F(LongLinkSocketTest, PausedLinkStaysOpenAndDestructionLeavesNoThread) {
    enum Stage { kNeverStarted, kConnected, kPaused, kResting };
    for (Stage stage : {kNeverStarted, kConnected, kPaused, kResting}) {
        SCOPED_TRACE(stage);
        Owner owner;
        LinkServer server;
        auto s = std::make_unique<CVLongLinkSocket>();
        CVString h("127.0.0.1");
        uint16_t port = stage == kResting ? ClosedPort() : server.port();
        ASSERT_EQ(1, s->Create(&owner, &Owner::OnState, &Owner::OnData, h, port));
        if (stage != kNeverStarted) {
            ASSERT_EQ(1, s->ReConnect());
        }
        if (stage == kConnected || stage == kPaused) {
            ASSERT_TRUE(vitest::WaitFor([&] { return !owner.EventsOf(7).empty(); }, 20000));
        }
        if (stage == kPaused) {
            ASSERT_EQ(1, s->Close(0));
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            int calls = owner.DataCalls();
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            EXPECT_EQ(calls, owner.DataCalls());
            EXPECT_FALSE(server.Closed(0));
        }
        if (stage == kResting) {
            ASSERT_TRUE(vitest::WaitFor([&] { return owner.EventsOf(12).size() >= 3; }, 20000));
        }
        s.reset();
        EXPECT_TRUE(vitest::NoThreadNamed("Quvex-LSocket"));
        if (stage == kConnected || stage == kPaused) {
            EXPECT_TRUE(vitest::WaitFor([&] { return server.Closed(0); }, 20000));
        }
    }
}

}  // namespace
