// The engine against a loopback long-link server: login, sending, pushes,
// return codes, failures, TLS and service control.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/base/commonmemcache/VCommonMemCacheInterface.h"
#include "app/base/logstatistics/VLogInterface.h"
#include "app/base/longlink/LongLinkEngine.h"
#include "app/comserver/VComServer.h"
#include "frame_server.h"
#include "support/vitest/text.h"
#include "support/vitest/thread_names.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VSocket.h"
#include "vi/vos/VBase64.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/VStartupDefaults.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_framework;
using _tavmo_vi::CVBundle;
using _tavmo_vi::CVStartupDefaults;
using _tavmo_vi::CVString;
using _tavmo_vi::V_S_OK;
using _tavmo_vi::vi_map::CVMsg;
using _tavmo_vi::vi_map::CVMsgObserver;
using _tavmo_vi::vi_map::CVSocketMan;
using lltest::FrameServer;
using lltest::MakeFrame;

namespace {

const char kWord[] = "qwertyui";
const char kLoginOk[] = "{\"en\":0,\"ht\":60,\"to\":20,\"rv\":30}";

struct Logged {
    int type;
    std::string action;
    int status;
};

class LogRecorder : public IVLogInterface {
public:
    int AddLog(_ELogType type, _ELogLevel, long long, const CVString&, const CVString& action,
               const CVBundle* params, int) override {
        std::lock_guard<std::mutex> lk(mu_);
        logs_.push_back({type, vitest::Utf8(action), params ? params->GetInt(CVString("status")) : -1});
        return 1;
    }
    std::vector<Logged> Logs() {
        std::lock_guard<std::mutex> lk(mu_);
        return logs_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lk(mu_);
        logs_.clear();
    }

private:
    std::mutex mu_;
    std::vector<Logged> logs_;
};

LogRecorder g_log;

VHRESULT LogFactory(const CVString& iid, void** out) {
    if (!VAsksFor(iid, out, kLogStatisticsInterfaceId)) return _tavmo_vi::V_E_NOTIMPL;
    *out = static_cast<IVLogInterface*>(&g_log);
    return V_S_OK;
}

class BusRecorder : public CVMsgObserver {
public:
    int Update(void*, unsigned int id, unsigned int arg1, int) override {
        std::lock_guard<std::mutex> lk(mu_);
        if (id == 51) seen_.push_back(static_cast<int>(arg1));
        return 0;
    }
    bool Saw(int arg) {
        std::lock_guard<std::mutex> lk(mu_);
        for (int a : seen_)
            if (a == arg) return true;
        return false;
    }
    void Clear() {
        std::lock_guard<std::mutex> lk(mu_);
        seen_.clear();
    }

private:
    std::mutex mu_;
    std::vector<int> seen_;
};

BusRecorder g_bus;

struct Call {
    int status, reqId, push;
    std::string data;
};

// A module's callback record (calls arrive on the socket thread).
class Module {
public:
    static int Callback(void* ctx, _ELongLinkStatus status, int reqId, const void* data, int len, int push) {
        auto* m = static_cast<Module*>(ctx);
        std::lock_guard<std::mutex> lk(m->mu_);
        m->calls_.push_back({status, reqId, push, std::string(static_cast<const char*>(data ? data : ""), data ? len : 0)});
        return 0;
    }
    std::vector<Call> Calls() {
        std::lock_guard<std::mutex> lk(mu_);
        return calls_;
    }
    void Clear() {
        std::lock_guard<std::mutex> lk(mu_);
        calls_.clear();
    }
    std::vector<int> Statuses() {
        std::vector<int> out;
        for (const Call& c : Calls()) out.push_back(c.status);
        return out;
    }
    bool WaitStatus(int status, int ms = 5000) {
        return vitest::WaitFor(
            [&] {
                for (const Call& c : Calls())
                    if (c.status == status) return true;
                return false;
            },
            ms);
    }

private:
    std::mutex mu_;
    std::vector<Call> calls_;
};

std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

std::string Base64(const std::string& in) {
    std::string out(static_cast<size_t>(encode(nullptr, in.data(), static_cast<int>(in.size()))) + 1, '\0');
    out.resize(static_cast<size_t>(encode(&out[0], in.data(), static_cast<int>(in.size()))));
    return out;
}

int U16(const std::string& b, size_t at) {
    return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}

class LongLinkEngineTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CVComServer::InitComServer();
        CVComServer::ComRegist(CVString(kLogStatisticsClassId), &LogFactory);
        ASSERT_TRUE(CVMsg::GlobalInit());
        CVMsg::AttachMsgObserver(51, &g_bus);
        ASSERT_TRUE(CVStartupDefaults::SetKey(_tavmo_vi::VSK_LONGLINK_WORD, kWord));
    }
    static void TearDownTestSuite() {
        CVMsg::DetachMsgObserver(51, &g_bus);
        CVStartupDefaults::ResetKey(_tavmo_vi::VSK_LONGLINK_WORD);
    }
    void SetUp() override {
        g_log.Clear();
        g_bus.Clear();
        char dir[] = "/tmp/longlink-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        dir_ = dir;
        CVComServer::ComRegist(CVString(kCommonMemCacheClassId), &IVCommonMemCacheFactory::CreateInstance);
        void* out = nullptr;
        ASSERT_EQ(CVComServer::ComCreateInstance(CVString(kCommonMemCacheClassId), CVString(kCommonMemCacheInterfaceId),
                                                 &out),
                  V_S_OK);
        cache_ = static_cast<IVCommonMemCacheInterface*>(out);
        cache_->SetKey(CVString("net"), CVString("wifi"));
        cache_->SetKey(CVString("os"), CVString("linux"));
        cache_->SetKey(CVString("sv"), CVString("2.1"));
    }
    void TearDown() override {
        if (engine_) {
            EXPECT_EQ(engine_->Release(), 0);
        }
        EXPECT_TRUE(vitest::NoThreadNamed("Quvex-LSocket")) << "the last Release ends the socket thread";
        cache_->Release();
        CVSocketMan::SetOutTimeWeight(1.0f);
        std::string cmd = "rm -rf " + dir_;
        EXPECT_EQ(system(cmd.c_str()), 0);
    }

    // Creates the engine from the cache's "longlink" bundle.
    void Start(const std::string& endpoint) {
        CVBundle b;
        b.SetString(CVString("domain"), CVString(endpoint.c_str()));
        b.SetString(CVString("cuid"), CVString("cu-1"));
        b.SetInt(CVString("app"), 5);
        b.SetString(CVString("path"), CVString((dir_ + "/ll").c_str()));
        cache_->SetKey(CVString("longlink"), b);
        void* out = nullptr;
        ASSERT_EQ(IVLongLinkFactory::CreateInstance(CVString(kLongLinkInterfaceId), &out), V_S_OK);
        engine_ = static_cast<CLongLinkEngine*>(static_cast<IVLongLinkInterface*>(out));
        ASSERT_EQ(engine_->Register(&m7_, 7, &Module::Callback), 1);
    }
    // Starts against server and waits for the login to be accepted.
    void LogIn(FrameServer& server, const char* reply = kLoginOk) {
        server.SetLoginReply(reply);
        Start(server.Endpoint());
        ASSERT_EQ(engine_->RestartSever(1), 1);
        ASSERT_TRUE(m7_.WaitStatus(LONGLINK_LOGGED_IN));
    }

    std::string dir_;
    IVCommonMemCacheInterface* cache_ = nullptr;
    CLongLinkEngine* engine_ = nullptr;
    // Modules outlive the engine: it may call them until its last Release.
    Module m7_, m8_, m1_;
};

}  // namespace

TEST_F(LongLinkEngineTest, LoginCarriesTheParametersAndItsAcceptanceReachesEveryone) {
    FrameServer server;
    Module& m8 = m8_;
    server.SetLoginReply(kLoginOk);
    Start(server.Endpoint());
    ASSERT_EQ(engine_->Register(&m8, 8, &Module::Callback), 1);
    ASSERT_EQ(engine_->RestartSever(1), 1);
    ASSERT_TRUE(server.WaitFrames(1, 1));
    lltest::Frame first = server.Frames()[0];
    ASSERT_EQ(first.type, 1);
    CVBundle login;
    ASSERT_TRUE(login.InitWithString(_tavmo_vi::CVCMMap::Utf8ToUnicode(first.bytes.c_str() + 3,
                                                                        static_cast<int>(first.bytes.size() - 3))));
    EXPECT_EQ(vitest::Utf8(login.GetStringOr(CVString("cuid"))), "cu-1");
    EXPECT_EQ(login.GetInt(CVString("app")), 5);
    EXPECT_EQ(login.GetInt(CVString("lv")), 2);
    EXPECT_EQ(login.GetInt(CVString("l")), 1);
    EXPECT_TRUE(login.ContainsKey(CVString("mid")));
    EXPECT_FALSE(login.ContainsKey(CVString("path")));
    EXPECT_EQ(vitest::Utf8(login.GetStringOr(CVString("n"))), "wifi");
    EXPECT_EQ(vitest::Utf8(login.GetStringOr(CVString("o"))), "linux");
    EXPECT_EQ(vitest::Utf8(login.GetStringOr(CVString("v"))), "2.1");
    std::string skey = vitest::Utf8(login.GetStringOr(CVString("skey")));
    ASSERT_EQ(skey.size(), 6u);
    EXPECT_EQ(skey.find_first_not_of("0123456789"), std::string::npos);
    // The server checks the proof the same way.
    std::string proof = Base64(Base64(Base64(kWord + skey.substr(0, 2)) + skey.substr(2, 2)) + skey.substr(4, 2));
    EXPECT_EQ(vitest::Utf8(login.GetStringOr(CVString("ckey"))), proof);

    ASSERT_TRUE(m8.WaitStatus(LONGLINK_LOGGED_IN));
    EXPECT_EQ(engine_->GetLinkState(), CLongLinkEngine::LINK_LOGGED_IN);
    EXPECT_TRUE(vitest::WaitFor([] { return g_bus.Saw(1); }, 20000));
    ASSERT_TRUE(vitest::WaitFor([] { return !g_log.Logs().empty(); }, 20000));
    Logged l = g_log.Logs()[0];
    EXPECT_EQ(l.type, 2240);
    EXPECT_EQ(l.action, "engine_longlink_login");
    EXPECT_EQ(l.status, 1);
}

TEST_F(LongLinkEngineTest, RejectedLoginIsOnlyLogged) {
    FrameServer server;
    server.SetLoginReply("{\"en\":3}");
    Start(server.Endpoint());
    ASSERT_EQ(engine_->RestartSever(1), 1);
    ASSERT_TRUE(vitest::WaitFor([] { return !g_log.Logs().empty(); }, 20000));
    EXPECT_EQ(g_log.Logs()[0].status, 2);
    EXPECT_EQ(engine_->GetLinkState(), CLongLinkEngine::LINK_LOGIN_SENT);
    EXPECT_TRUE(m7_.Calls().empty());
}

TEST_F(LongLinkEngineTest, DataGoesOutAsAMessageRequestAndRepliesReachTheModule) {
    FrameServer server;
    LogIn(server);
    std::string payload(1000, 'd');
    ASSERT_EQ(engine_->SendData(7, 40, payload.data(), 1000, 0), 0);
    ASSERT_TRUE(server.WaitFrames(13, 1));
    std::string f = server.FramesOf(13)[0].bytes;
    ASSERT_EQ(f.size(), 1010u);
    EXPECT_EQ(f[3], 5);  // product id
    EXPECT_EQ(f[4], 7);
    EXPECT_EQ(f[7], 1);  // plain data
    EXPECT_EQ(U16(f, 8), 1000);
    EXPECT_EQ(f.substr(10), payload);
    ASSERT_TRUE(m7_.WaitStatus(LONGLINK_OK));
    Call reply = m7_.Calls().back();
    EXPECT_EQ(reply.reqId, 40);
    EXPECT_EQ(reply.data, "re");

    server.SetResponseStatus(3);
    ASSERT_EQ(engine_->SendData(7, 41, "x", 1, 0), 0);
    ASSERT_TRUE(m7_.WaitStatus(LONGLINK_SERVER_ERROR));
    EXPECT_EQ(m7_.Calls().back().reqId, 41);

    CVArray<LongLinkMsgFile> files;
    files.SetSize(2);
    files[0].Set("a.txt", 5, "AAA", 3);
    files[1].Set("b", 1, "BB", 2);
    ASSERT_EQ(engine_->SendFile(7, 42, nullptr, 0, files), 0);
    ASSERT_TRUE(server.WaitFrames(13, 3));
    std::string g = server.FramesOf(13)[2].bytes;
    EXPECT_EQ(g[7], 2);
    EXPECT_EQ(U16(g, 8), 0);
    EXPECT_EQ(g.substr(10), std::string("\x05\x00" "a.txt" "\x03\x00" "AAA" "\x01\x00" "b" "\x02\x00" "BB", 19));
}

// Three modules send from threads of their own, ten in flight each, while
// the socket's pass interval is far beyond the waits: a message that a wake
// does not carry out never gets its reply.
TEST_F(LongLinkEngineTest, SendsFromManyThreadsAllGoOutWithoutWaitingForAPass) {
    constexpr int kEach = 200;
    FrameServer server;
    server.SetLoginReply(kLoginOk);
    Start(server.Endpoint());
    engine_->SetPassInterval(600000);
    ASSERT_EQ(engine_->Register(&m8_, 8, &Module::Callback), 1);
    ASSERT_EQ(engine_->Register(&m1_, 1, &Module::Callback), 1);
    ASSERT_EQ(engine_->RestartSever(1), 1);
    ASSERT_TRUE(m7_.WaitStatus(LONGLINK_LOGGED_IN));

    std::atomic<int> refused{0};
    std::vector<std::thread> senders;
    for (int moduleId : {7, 8, 1}) {
        senders.emplace_back([&, moduleId] {
            for (int reqId = 0; reqId < kEach; ++reqId) {
                int r = 3;
                // 3: ten in flight; the next reply makes room.
                vitest::WaitFor([&] { return (r = engine_->SendData(moduleId, reqId, "payload", 7, 0)) != 3; }, 15000);
                if (r != 0) ++refused;
            }
        });
    }
    for (std::thread& t : senders) t.join();
    EXPECT_EQ(refused.load(), 0);
    auto answered = [](Module& m) {
        int n = 0;
        for (const Call& c : m.Calls()) n += c.status == LONGLINK_OK;
        return n;
    };
    EXPECT_TRUE(vitest::WaitFor(
        [&] { return answered(m7_) == kEach && answered(m8_) == kEach && answered(m1_) == kEach; }, 15000))
        << answered(m7_) << " " << answered(m8_) << " " << answered(m1_);
    EXPECT_EQ(server.FramesOf(13).size(), 3u * kEach);
}

TEST_F(LongLinkEngineTest, PushesKeepTheHighestIdAndAreAcknowledgedOnce) {
    FrameServer server;
    LogIn(server, "{\"en\":0,\"ht\":60,\"to\":20,\"rv\":1}");
    for (unsigned id : {5u, 3u, 7u}) {
        std::string body("\0\x07", 2);
        for (int i = 0; i < 4; ++i) body += static_cast<char>((id >> (8 * i)) & 0xFF);
        server.Send(MakeFrame(15, body + "push"));
    }
    ASSERT_TRUE(vitest::WaitFor([&] { return m7_.Calls().size() >= 4; }, 20000));  // 11 and three pushes
    EXPECT_EQ(m7_.Calls()[1].reqId, 5);
    EXPECT_EQ(m7_.Calls()[1].push, 1);
    EXPECT_EQ(m7_.Calls()[1].data, "push");
    EXPECT_EQ(ReadFile(dir_ + "/ll/lkconfig.dat"), std::string("\x44\x33\x22\x11\x07\x00\x00\x00", 8));
    ASSERT_TRUE(server.WaitFrames(16, 1, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto acks = server.FramesOf(16);
    ASSERT_EQ(acks.size(), 1u);
    EXPECT_EQ(acks[0].bytes.substr(3), std::string("\x05\x00\x07\x00\x00\x00", 6));

    // A push for a module nobody registered: refused, nobody called.
    size_t calls = m7_.Calls().size();
    server.Send(MakeFrame(9, std::string("\x09\x21\x00", 3) + "p"));
    ASSERT_TRUE(server.WaitFrames(10, 1));
    EXPECT_EQ(server.FramesOf(10)[0].bytes, std::string("\x05\x00\x0A\x09\x21\x00\x01", 7));
    EXPECT_EQ(m7_.Calls().size(), calls);
}

TEST_F(LongLinkEngineTest, HighestPushIdSurvivesAndABadFileCountsAsNone) {
    std::string path = dir_ + "/ll";
    ASSERT_EQ(system(("mkdir -p " + path).c_str()), 0);
    const struct {
        std::string bytes;
        int id;
    } cases[] = {
        {std::string("\x44\x33\x22\x11\x09\x01\x00\x00", 8), 0x109},
        {std::string("\x45\x33\x22\x11\x09\x01\x00\x00", 8), 0},
        {std::string("\x44\x33\x22\x11\x09", 5), 0},
    };
    for (const auto& c : cases) {
        std::ofstream(path + "/lkconfig.dat", std::ios::binary) << c.bytes;
        Start("127.0.0.1:1");
        EXPECT_EQ(engine_->GetMaxMsgID(), c.id);
        EXPECT_EQ(engine_->Release(), 0);
        engine_ = nullptr;
    }
}

TEST_F(LongLinkEngineTest, SendCodes) {
    Start("127.0.0.1:1");
    std::string big(32748, 'b');
    EXPECT_EQ(engine_->SendData(7, 1, big.data(), 32747, 0), 0);
    EXPECT_EQ(engine_->SendData(7, 2, big.data(), 32748, 0), 4);
    EXPECT_EQ(engine_->SendData(9, -1, nullptr, 99999, 0), 5);
    EXPECT_EQ(engine_->SendData(7, 1, "x", 1, 0), 5);
    EXPECT_EQ(engine_->SendData(9, 3, "x", 1, 0), 2);
    EXPECT_EQ(engine_->SendData(7, 3, nullptr, 1, 0), 1);
    for (int i = 2; i <= 10; ++i) EXPECT_EQ(engine_->SendData(7, 100 + i, "x", 1, 0), 0);
    EXPECT_EQ(engine_->SendData(7, 200, "x", 1, 0), 3);
    CVArray<LongLinkMsgFile> files;
    EXPECT_EQ(engine_->SendFile(7, 300, "x", 1, files), 1);
    files.SetSize(1);
    files[0].Set("n", 1, big.data(), 32743);
    EXPECT_EQ(engine_->SendFile(7, 300, nullptr, 0, files), 4);

    ASSERT_EQ(engine_->Register(&m1_, 1, &Module::Callback), 1);
    engine_->SetOpActivitiesEnable(1);
    EXPECT_EQ(engine_->SendData(1, 1, "x", 1, 0), 11);
    engine_->SetOpActivitiesEnable(0);
    EXPECT_EQ(engine_->SendData(1, 1, "x", 1, 0), 0);

    EXPECT_EQ(engine_->StopSever(1), 1);
    EXPECT_EQ(engine_->StopSever(1), 0);
    EXPECT_EQ(engine_->SendData(7, 400, "x", 1, 0), 10);
    EXPECT_EQ(m7_.Statuses(), std::vector<int>{LONGLINK_STOPPED});
    EXPECT_EQ(engine_->Reload(7, 1), 0);
}

TEST_F(LongLinkEngineTest, InitTakesItsParametersOnce) {
    Start("127.0.0.1:1");
    CVBundle b;
    b.SetString(CVString("cuid"), CVString("other"));
    b.SetInt(CVString("app"), 6);
    b.SetString(CVString("path"), CVString(dir_.c_str()));
    EXPECT_EQ(engine_->Init(CVString("127.0.0.1:2"), b), 0);
}

TEST_F(LongLinkEngineTest, ServerCloseGivesUpDueMessagesThenStopsEveryModule) {
    FrameServer server;
    LogIn(server);
    server.SetResponseStatus(-1);
    ASSERT_EQ(engine_->SendData(7, 40, "late", 4, 0), 0);
    ASSERT_TRUE(server.WaitFrames(13, 1));
    _tavmo_vi::CVTestClock::Advance(6000);
    server.CloseConnection();
    ASSERT_TRUE(m7_.WaitStatus(LONGLINK_STOPPED));
    _tavmo_vi::CVTestClock::Reset();
    std::vector<int> statuses = m7_.Statuses();
    ASSERT_GE(statuses.size(), 3u);
    EXPECT_EQ(statuses[1], LONGLINK_GIVEN_UP);
    EXPECT_EQ(statuses[2], LONGLINK_STOPPED);
    EXPECT_EQ(m7_.Calls()[1].reqId, 40);
    int sizes[4];
    engine_->Table().GetListSizes(sizes);
    EXPECT_EQ(sizes[0] + sizes[1] + sizes[2], 0);
}

TEST_F(LongLinkEngineTest, SilentFirstLoginIsRetriedThreeTimesThenGivenUp) {
    CVSocketMan::SetOutTimeWeight(0.02f);  // 400 ms without an answer is a time-out
    FrameServer server;
    Start(server.Endpoint());
    ASSERT_EQ(engine_->RestartSever(1), 1);
    ASSERT_TRUE(server.WaitFrames(1, 4, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_EQ(server.FramesOf(1).size(), 4u);
    EXPECT_EQ(server.Accepted(), 4);
    EXPECT_EQ(engine_->GetLinkState(), CLongLinkEngine::LINK_BROKEN);
}

TEST_F(LongLinkEngineTest, ZeroLengthFrameBreaksTheLinkAndItReconnects) {
    FrameServer server;
    LogIn(server);
    server.Send(std::string("\0\0", 2));
    ASSERT_TRUE(server.WaitFrames(1, 2));
    EXPECT_EQ(server.Accepted(), 2);
    EXPECT_TRUE(vitest::WaitFor([&] { return engine_->GetLinkState() == CLongLinkEngine::LINK_LOGGED_IN; }, 20000));
}

TEST_F(LongLinkEngineTest, RepeatedConnectionFailuresArePosted) {
    uint16_t port = 0;
    int fd = vitest::ListenOnLoopback(1, port);
    close(fd);  // nobody listens there now
    Start("127.0.0.1:" + std::to_string(port));
    ASSERT_EQ(engine_->RestartSever(1), 1);
    EXPECT_TRUE(vitest::WaitFor([] { return g_bus.Saw(2); }, 20000));
    EXPECT_FALSE(g_bus.Saw(1));
}

TEST_F(LongLinkEngineTest, TlsCarriesTheLoginAndRefusesAnUntrustedServer) {
    // Handshakes under a sanitizer on a busy machine take seconds: the
    // socket's own time-outs get room, and the waits end on the events.
    CVSocketMan::SetOutTimeWeight(6.0f);
    constexpr int kBound = 90000;
    vitest::TestPki pki;
    {
        FrameServer server(&pki.Localhost());
        server.SetLoginReply(kLoginOk);
        Start("localhost:" + std::to_string(server.Port()));
        engine_->SetSecure(1);
        ASSERT_EQ(engine_->SetCAFile(pki.CaFile().c_str()), 1);
        ASSERT_EQ(engine_->RestartSever(1), 1);
        ASSERT_TRUE(m7_.WaitStatus(LONGLINK_LOGGED_IN, kBound));
        EXPECT_EQ(server.FramesOf(1).size(), 1u);
        EXPECT_EQ(engine_->Release(), 0);
        engine_ = nullptr;
    }
    FrameServer bad(&pki.Untrusted());
    m7_.Clear();
    Start("localhost:" + std::to_string(bad.Port()));
    engine_->SetSecure(1);
    ASSERT_EQ(engine_->SetCAFile(pki.CaFile().c_str()), 1);
    ASSERT_EQ(engine_->RestartSever(1), 1);
    ASSERT_TRUE(vitest::WaitFor([&] { return bad.Accepted() >= 1; }, kBound));
    ASSERT_TRUE(m7_.WaitStatus(LONGLINK_STOPPED, kBound));  // failure 12 stops every module
    EXPECT_EQ(bad.AppBytes(), 0u);
    EXPECT_NE(engine_->GetLinkState(), CLongLinkEngine::LINK_LOGGED_IN);
}

TEST_F(LongLinkEngineTest, ServiceControl) {
    FrameServer server;
    server.SetLoginReply(kLoginOk);
    Start(server.Endpoint());
    EXPECT_EQ(engine_->RestartSever(0), 1);  // not started by the client: nothing happens
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(server.Accepted(), 0);

    CVString off("{\"type\":\"longlink\",\"content\":{\"enable\":0}}");
    int handled = 0;
    EXPECT_EQ(engine_->CloudUpdate(off, handled), 1);
    EXPECT_EQ(handled, 1);
    EXPECT_EQ(engine_->GetLinkState(), CLongLinkEngine::LINK_STOPPED);
    EXPECT_EQ(engine_->RestartSever(1), 0);
    CVBundle net;
    net.SetString(CVString("triggerType"), CVString("netchanged"));
    EXPECT_EQ(engine_->NetworkChangeNotify(net), 1);
    EXPECT_EQ(engine_->GetLinkState(), CLongLinkEngine::LINK_STOPPED);

    CVString other("{\"type\":\"map\"}");
    handled = 0;
    EXPECT_EQ(engine_->CloudUpdate(other, handled), 0);
    EXPECT_EQ(handled, 0);
    CVString on("{\"type\":\"longlink\",\"content\":{\"enable\":1}}");
    EXPECT_EQ(engine_->CloudUpdate(on, handled), 1);
    ASSERT_TRUE(m7_.WaitStatus(LONGLINK_LOGGED_IN));
    EXPECT_EQ(engine_->RestartSever(1), 0);  // already up: only a keep-alive
}

TEST(LongLinkEngineHosts, LoopbackHosts) {
    for (const char* h : {"127.0.0.1", "127.8.9.10", "::1", "localhost"})
        EXPECT_TRUE(CLongLinkEngine::IsLoopbackHost(CVString(h))) << h;
    for (const char* h : {"128.0.0.1", "example.test", "::2", "localhost.example", "127.example.org"})
        EXPECT_FALSE(CLongLinkEngine::IsLoopbackHost(CVString(h))) << h;
}

TEST(LongLinkEngineNoEndpoint, InitWithoutEndpointAnswersZero) {
    CVBundle b;
    b.SetString(CVString("cuid"), CVString("c"));
    b.SetInt(CVString("app"), 1);
    b.SetString(CVString("path"), CVString("/tmp/longlink-none"));
    CLongLinkEngine* e = CLongLinkEngine::GetInstance();
    ASSERT_NE(e, nullptr);
    e->AddRef();
    EXPECT_EQ(e->Init(CVString(), b), 0);
    CLongLinkEngine::SetDefaultEndpoint(CVString("127.0.0.1:1"));
    EXPECT_EQ(e->Init(CVString(), b), 1);
    CLongLinkEngine::SetDefaultEndpoint(CVString());
    EXPECT_EQ(e->Release(), 0);
    EXPECT_EQ(system("rm -rf /tmp/longlink-none"), 0);
}

TEST_F(LongLinkEngineTest, NetReachableUnlessThePhoneInfoSaysNetZero) {
    Start("127.0.0.1:1");
    const struct {
        const char* net;
        int reachable;
    } cases[] = {{"wifi", 1}, {"0", 0}, {"00", 1}, {"", 1}, {"1", 1}};
    for (const auto& c : cases) {
        cache_->SetKey(CVString("net"), CVString(c.net));
        EXPECT_EQ(engine_->IsNetReachable(), c.reachable) << c.net;
    }
}
