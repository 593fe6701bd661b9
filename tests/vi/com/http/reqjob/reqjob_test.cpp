#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/vitest/http_server.h"
#include "support/vitest/wait.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/com/http/VRequestJob.h"

using namespace _tavmo_vi;
using vi_map::CVHttpClient;
using vi_map::CVHttpEventObserver;
using vi_map::CVRequestJob;
using vi_map::g_RequestJobMan;
using vi_map::tag_MessageExtParam;

namespace {

using Clock = std::chrono::steady_clock;

class Ends : public CVHttpEventObserver {
public:
    int Update(void*, unsigned int event, void*, unsigned int, const tag_MessageExtParam&) override {
        std::lock_guard<std::mutex> lk(mu_);
        if (codes_.empty()) first_ = Clock::now();
        codes_.push_back(event);
        return 0;
    }
    // When the first event arrived (the request had started).
    Clock::time_point First() {
        std::lock_guard<std::mutex> lk(mu_);
        return first_;
    }
    std::vector<unsigned> Codes() {
        std::lock_guard<std::mutex> lk(mu_);
        return codes_;
    }
    bool Has(unsigned code) {
        for (unsigned c : Codes())
            if (c == code) return true;
        return false;
    }

private:
    std::mutex mu_;
    std::vector<unsigned> codes_;
    Clock::time_point first_;
};

// A server whose "/held" replies wait for Release(); every path logs its
// "qt" query in order of arrival.
class Services {
public:
    Services() {
        server_.Route("/held", [this](const vitest::HttpRequest& q) {
            Log(q);
            std::unique_lock<std::mutex> lk(mu_);
            cv_.wait(lk, [this] { return released_; });
            return vitest::MakeReply(200, "held");
        });
        server_.Route("/silent", [this](const vitest::HttpRequest& q) {
            Log(q);
            vitest::HttpReply r;
            r.silent = true;
            return r;
        });
        server_.Route("/ok", [this](const vitest::HttpRequest& q) {
            Log(q);
            return vitest::MakeReply(200, "ok");
        });
    }
    ~Services() { Release(); }
    std::string Url(const std::string& pathAndQuery) { return server_.Url(pathAndQuery); }
    void Release() {
        {
            std::lock_guard<std::mutex> lk(mu_);
            released_ = true;
        }
        cv_.notify_all();
    }
    std::vector<std::string> Arrivals() {
        std::lock_guard<std::mutex> lk(mu_);
        return arrivals_;
    }
    bool Arrived(const std::string& tag) {
        for (const std::string& a : Arrivals())
            if (a == tag) return true;
        return false;
    }
    Clock::time_point ArrivedAt(const std::string& tag) {
        std::lock_guard<std::mutex> lk(mu_);
        for (size_t i = 0; i < arrivals_.size(); ++i)
            if (arrivals_[i] == tag) return times_[i];
        return {};
    }

private:
    void Log(const vitest::HttpRequest& q) {
        std::lock_guard<std::mutex> lk(mu_);
        arrivals_.push_back(q.target.substr(q.target.find('?') + 1));
        times_.push_back(Clock::now());
    }
    std::mutex mu_;
    std::condition_variable cv_;
    bool released_ = false;
    std::vector<std::string> arrivals_;
    std::vector<Clock::time_point> times_;
    vitest::HttpServer server_;
};

class RequestJobTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CVHttpClient::StartSocketProc();
        CVHttpClient::ReqRunningEnable();
    }
    void TearDown() override {
        CVHttpClient::SetRequestJobManEnable(1);
        g_RequestJobMan.SetBusyLimit(120000);
    }
    Ends& Obs() {
        observers_.push_back(std::make_unique<Ends>());
        return *observers_.back();
    }
    CVHttpClient& Client(Ends& obs) {
        clients_.push_back(std::make_unique<CVHttpClient>());
        CVHttpClient& c = *clients_.back();
        EXPECT_EQ(c.Init(1, 204800), 1);
        c.AttachHttpEventObserver(&obs);
        return c;
    }
    static void Get(CVHttpClient& c, const std::string& url) {
        CVString u(url.c_str());
        ASSERT_EQ(c.RequestGet(u, 1, 0, 1), 1);
    }
    // Observers outlive the clients (members go in reverse order).
    std::vector<std::unique_ptr<Ends>> observers_;
    std::vector<std::unique_ptr<CVHttpClient>> clients_;
};

TEST(RequestJobLevel, ServiceComesFromTheQtParameterAndTheTable) {
    struct Case {
        const char* url;
        int level;
        int unlisted;
    } cases[] = {
        {"http://h/p?qt=walkplan&x=1", 0, 0},
        {"http://h/p?a=1&qt=sdktile", 0, 0},
        {"http://h/p?qt=vcfg", 1, 0},
        {"http://h/p?qt=geovtra&qt=s", 1, 0},
        {"http://h/p?xqt=vcfg&qt=walkplan", 0, 0},
        {"http://h/p?xqt=vcfg", 0, 1},
        {"http://h/p?qt=unknown", 0, 1},
        {"http://h/p?qt=", 0, 1},
        {"http://h/qt=vcfg", 0, 1},
        {"http://h/p", 0, 1},
        {"http://h/p?qt=VCFG", 0, 1},
    };
    for (const Case& c : cases) {
        CVString url(c.url);
        CVRequestJob job(nullptr, url, 3);
        EXPECT_EQ(job.GetJobLevel().level, c.level) << c.url;
        EXPECT_EQ(job.GetJobLevel().unlisted, c.unlisted) << c.url;
        EXPECT_EQ(job.GetHaveProc(), 0);
        EXPECT_EQ(job.GetJobReqID(), 3u);
    }
    for (const char* s : {"geovtra", "version", "citylist", "vSty", "vRes", "ver", "vcfg"})
        EXPECT_EQ(CVRequestJob::GetJobLevel(CVString(s)).level, 1) << s;
    for (const char* s : {"vUnit", "walkplan", "cycleplan", "unver", "sdktile", "s"}) {
        auto lv = CVRequestJob::GetJobLevel(CVString(s));
        EXPECT_EQ(lv.level, 0) << s;
        EXPECT_EQ(lv.unlisted, 0) << s;
    }
}

TEST(RequestJobLevel, TileClientCountsAsListedWhateverItsUrl) {
    CVHttpClient c;
    c.SetRequestType(2001);
    CVString url("http://h/p?qt=vcfg");
    CVRequestJob job(&c, url, 1);
    EXPECT_EQ(job.GetJobLevel().level, 0);
    EXPECT_EQ(job.GetJobLevel().unlisted, 0);
}

TEST_F(RequestJobTest, DataServiceWaitsForTheRunningOrdinaryRequest) {
    Services srv;
    Ends &a = Obs(), &b = Obs();
    CVHttpClient& walk = Client(a);
    CVHttpClient& cfg = Client(b);
    Get(walk, srv.Url("/held?qt=walkplan"));
    ASSERT_TRUE(vitest::WaitFor([&] { return srv.Arrived("qt=walkplan"); }));
    Get(cfg, srv.Url("/ok?qt=vcfg"));
    vitest::WaitFor([] { return false; }, 300);
    EXPECT_EQ(walk.IsRequestJobIsRunning(), 1);
    EXPECT_FALSE(srv.Arrived("qt=vcfg"));
    EXPECT_EQ(cfg.IsBusy(), 1);
    srv.Release();
    ASSERT_TRUE(vitest::WaitFor([&] { return b.Has(1003); }));
    EXPECT_TRUE(a.Has(1003));
    EXPECT_EQ(srv.Arrivals(), (std::vector<std::string>{"qt=walkplan", "qt=vcfg"}));
}

TEST_F(RequestJobTest, ListedOrdinaryStartsAtOnceBesideARunningDataRequest) {
    Services srv;
    Ends &a = Obs(), &b = Obs();
    CVHttpClient& cfg = Client(a);
    CVHttpClient& walk = Client(b);
    Get(cfg, srv.Url("/held?qt=vcfg"));
    ASSERT_TRUE(vitest::WaitFor([&] { return srv.Arrived("qt=vcfg"); }));
    Get(walk, srv.Url("/ok?xqt=vcfg&qt=walkplan"));
    ASSERT_TRUE(vitest::WaitFor([&] { return b.Has(1003); }));
    EXPECT_FALSE(a.Has(1003));
    srv.Release();
    EXPECT_TRUE(vitest::WaitFor([&] { return a.Has(1003); }));
}

TEST_F(RequestJobTest, DataRequestsRunOneAfterAnotherInOrder) {
    Services srv;
    Ends &a = Obs(), &b = Obs();
    CVHttpClient& first = Client(a);
    CVHttpClient& second = Client(b);
    Get(first, srv.Url("/held?qt=vcfg"));
    Get(second, srv.Url("/ok?qt=ver"));
    ASSERT_TRUE(vitest::WaitFor([&] { return srv.Arrived("qt=vcfg"); }));
    vitest::WaitFor([] { return false; }, 300);
    EXPECT_FALSE(srv.Arrived("qt=ver"));
    srv.Release();
    ASSERT_TRUE(vitest::WaitFor([&] { return b.Has(1003); }));
    EXPECT_EQ(srv.Arrivals(), (std::vector<std::string>{"qt=vcfg", "qt=ver"}));
}

TEST_F(RequestJobTest, UnlistedRequestsWaitThenStartTogether) {
    Services srv;
    Ends &a = Obs(), &b = Obs(), &c = Obs();
    CVHttpClient& walk = Client(a);
    CVHttpClient& u1 = Client(b);
    CVHttpClient& u2 = Client(c);
    Get(walk, srv.Url("/held?qt=walkplan"));
    ASSERT_TRUE(vitest::WaitFor([&] { return srv.Arrived("qt=walkplan"); }));
    Get(u1, srv.Url("/ok?qt=other1"));
    Get(u2, srv.Url("/ok?qt=other2"));
    vitest::WaitFor([] { return false; }, 300);
    EXPECT_EQ(srv.Arrivals().size(), 1u);
    srv.Release();
    ASSERT_TRUE(vitest::WaitFor([&] { return b.Has(1003) && c.Has(1003); }));
    EXPECT_EQ(srv.Arrivals().size(), 3u);
}

TEST_F(RequestJobTest, HungJobStopsBlockingAfterTheBusyLimit) {
    Services srv;
    Ends &a = Obs(), &b = Obs();
    g_RequestJobMan.SetBusyLimit(1000);
    CVHttpClient& hung = Client(a);
    hung.SetTimeOut(60000);
    CVHttpClient& later = Client(b);
    Get(hung, srv.Url("/silent?qt=walkplan"));
    ASSERT_TRUE(vitest::WaitFor([&] { return srv.Arrived("qt=walkplan"); }));
    Get(later, srv.Url("/ok?qt=elsewhere"));
    vitest::WaitFor([] { return false; }, 300);
    EXPECT_FALSE(srv.Arrived("qt=elsewhere"));
    EXPECT_TRUE(vitest::WaitFor([&] { return b.Has(1003); }, 20000));
    hung.CancelRequest();
}

TEST_F(RequestJobTest, SwitchOffSendsScheduledRequestsDirectly) {
    Services srv;
    Ends &a = Obs(), &b = Obs();
    CVHttpClient& walk = Client(a);
    CVHttpClient& cfg = Client(b);
    Get(walk, srv.Url("/held?qt=walkplan"));
    ASSERT_TRUE(vitest::WaitFor([&] { return srv.Arrived("qt=walkplan"); }));
    CVHttpClient::SetRequestJobManEnable(0);
    Get(cfg, srv.Url("/ok?qt=vcfg"));
    EXPECT_TRUE(vitest::WaitFor([&] { return b.Has(1003); }));
    EXPECT_FALSE(a.Has(1003));
    srv.Release();
}

// A waiting job whose client cancels, is destroyed, or is taken down (and
// set up again) never starts.
TEST_F(RequestJobTest, CancelledOrDestroyedWaitingJobNeverStarts) {
    Services srv;
    Ends &a = Obs(), &b = Obs(), &c = Obs();
    CVHttpClient& walk = Client(a);
    CVHttpClient& cancelled = Client(b);
    CVHttpClient& reset = Client(c);
    Get(walk, srv.Url("/held?qt=walkplan"));
    ASSERT_TRUE(vitest::WaitFor([&] { return srv.Arrived("qt=walkplan"); }));
    Get(cancelled, srv.Url("/ok?qt=vcfg"));
    {
        auto gone = std::make_unique<CVHttpClient>();
        ASSERT_EQ(gone->Init(1, 204800), 1);
        Get(*gone, srv.Url("/ok?qt=ver"));
    }
    Get(reset, srv.Url("/ok?qt=vSty"));
    cancelled.CancelRequest();
    EXPECT_EQ(cancelled.IsBusy(), 0);
    EXPECT_EQ(reset.UnInit(), 1);
    ASSERT_EQ(reset.Init(1, 204800), 1);
    srv.Release();
    ASSERT_TRUE(vitest::WaitFor([&] { return a.Has(1003); }));
    vitest::WaitFor([] { return false; }, 400);
    EXPECT_EQ(srv.Arrivals(), (std::vector<std::string>{"qt=walkplan"}));
    EXPECT_TRUE(b.Codes().empty());
    EXPECT_TRUE(c.Codes().empty());
}

// After a pass that started requests the thread rests 100 ms: a job added
// meanwhile, to queues left empty, starts at once, not at the end of the rest.
TEST_F(RequestJobTest, JobAddedWhileTheThreadRestsStartsAtOnce) {
    Services srv;
    long long fastest = 1000000;
    for (int round = 0; round < 5; ++round) {
        Ends &a = Obs(), &b = Obs();
        CVHttpClient& first = Client(a);
        CVHttpClient& second = Client(b);
        const std::string n = std::to_string(round);
        Get(first, srv.Url("/held?qt=first" + n));  // unlisted: started by the thread, which then rests
        ASSERT_TRUE(vitest::WaitFor([&] { return first.IsRequestJobIsRunning() != 0; }));
        first.CancelRequest();  // its job leaves the queue
        const Clock::time_point added = Clock::now();
        Get(second, srv.Url("/held?qt=second" + n));
        ASSERT_TRUE(vitest::WaitFor([&] { return second.IsRequestJobIsRunning() != 0; }));
        long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - added).count();
        fastest = std::min(fastest, ms);
        second.CancelRequest();
    }
    // Waiting out the rest takes about 100 ms every time; the best of five
    // rounds leaves room for a loaded machine.
    EXPECT_LT(fastest, 50) << "a job added to idle queues waited for the rest to end";
}

// The end of a request takes only a job already handed to its client: a
// newer request of the same client still waiting in the queue stays (it was
// lost when the previous request's last event came after it was queued). A
// cancel takes the waiting job too.
TEST_F(RequestJobTest, AnEndedRequestLeavesTheClientsWaitingJob) {
    for (bool startedOnly : {true, false}) {
        Services srv;
        Ends &a = Obs(), &b = Obs();
        CVHttpClient& walk = Client(a);
        CVHttpClient& cfg = Client(b);
        const std::string tag = startedOnly ? "end" : "cancel";
        Get(walk, srv.Url("/held?qt=walkplan&r=" + tag));
        ASSERT_TRUE(vitest::WaitFor([&] { return srv.Arrived("qt=walkplan&r=" + tag); }));
        Get(cfg, srv.Url("/ok?qt=vcfg&r=" + tag));  // waits behind the held request
        CVString none;
        CVRequestJob ended(&cfg, none, 0);
        g_RequestJobMan.RemoveRequestJob(ended, startedOnly);
        srv.Release();
        ASSERT_TRUE(vitest::WaitFor([&] { return a.Has(1003); }));
        if (startedOnly) {
            EXPECT_TRUE(vitest::WaitFor([&] { return b.Has(1003); })) << "the waiting job was dropped";
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_FALSE(srv.Arrived("qt=vcfg&r=" + tag)) << "a cancel leaves no job";
        }
    }
}

// The data queue keeps its pace: one data request a pass, a rest of 100 ms
// after each start, in order of arrival.
TEST_F(RequestJobTest, DataRequestsStartARestApart) {
    // Arrival times carry the connection's latency as well; the widest of up
    // to three rounds leaves room for a loaded machine (without the rest every
    // round gives a few milliseconds).
    long long widest = 0;
    for (int round = 0; round < 3 && widest < 80; ++round) {
        Services srv;
        Ends &a = Obs(), &b = Obs(), &c = Obs();
        CVHttpClient& walk = Client(a);
        CVHttpClient& cfg = Client(b);
        CVHttpClient& ver = Client(c);
        Get(walk, srv.Url("/held?qt=walkplan"));
        ASSERT_TRUE(vitest::WaitFor([&] { return srv.Arrived("qt=walkplan"); }));
        Get(cfg, srv.Url("/ok?qt=vcfg"));
        Get(ver, srv.Url("/ok?qt=ver"));
        srv.Release();
        ASSERT_TRUE(vitest::WaitFor([&] { return b.Has(1003) && c.Has(1003); }));
        EXPECT_EQ(srv.Arrivals(), (std::vector<std::string>{"qt=walkplan", "qt=vcfg", "qt=ver"}));
        auto gap =
            std::chrono::duration_cast<std::chrono::milliseconds>(srv.ArrivedAt("qt=ver") - srv.ArrivedAt("qt=vcfg"));
        widest = std::max<long long>(widest, gap.count());
    }
    EXPECT_GE(widest, 80);
}

}  // namespace
