#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "app/base/httpengine/VHttpEngine.h"
#include "app/base/monitor/VMonitorEngine.h"
#include "app/map/basemap/vmap/comserver/VComServer.h"
#include "support/vitest/http_server.h"
#include "support/vitest/text.h"
#include "support/vitest/wait.h"

using namespace _tavmo_framework;
using _tavmo_vi::__LogMonitorAppend;
using _tavmo_vi::__LogMonitorBegin;
using _tavmo_vi::__LogMonitorEnd;
using _tavmo_vi::vi_map::CVHttpClient;

namespace {

struct Logged {
    int type;
    int level;
    long long time;
    std::string action;
    CVBundle params;
    int offline;
};

class LogRecorder : public IVLogInterface {
public:
    int AddLog(_ELogType type, _ELogLevel level, long long timeMs, const CVString&, const CVString& action,
               const CVBundle* params, int offline) override {
        std::lock_guard<std::mutex> lk(mu_);
        logs_.push_back({type, level, timeMs, vitest::Utf8(action), params ? *params : CVBundle(), offline});
        return 1;
    }
    std::vector<Logged> Logs() {
        std::lock_guard<std::mutex> lk(mu_);
        return logs_;
    }

private:
    std::mutex mu_;
    std::vector<Logged> logs_;
};

const _ELogMonitorAction kNet = _tavmo_vi::LOG_MONITOR_NET;
const _ELogMonitorAction kFrame = _tavmo_vi::LOG_MONITOR_MAPFRAME;
const _ELogMonitorAction kOffline = _tavmo_vi::LOG_MONITOR_OFFLINE;
const _ELogMonitorAction kOneS = _tavmo_vi::LOG_MONITOR_ONES;
const _EMonitorType kSpan = _tavmo_vi::MONITOR_TYPE_SPAN;
const _EMonitorType kAverage = _tavmo_vi::MONITOR_TYPE_AVERAGE;
const _EMonitorType kFrames = _tavmo_vi::MONITOR_TYPE_FRAMES;

class MonitorTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CVComServer::InitComServer(); }
    void SetUp() override {
        void* out = nullptr;
        ASSERT_EQ(IVMonitorFactory::CreateInstance(CVString(kMonitorInterfaceId), &out), 0);
        monitor_ = static_cast<IVMonitorInterface*>(out);
        ASSERT_EQ(monitor_->Init(static_cast<IVLogInterface*>(&log_)), 1);
    }
    void TearDown() override { EXPECT_EQ(monitor_->Release(), 0); }
    IVMonitorInterface* monitor_ = nullptr;
    LogRecorder log_;
};

TEST_F(MonitorTest, NetAverageReportsEveryHundredOutcomes) {
    EXPECT_EQ(__LogMonitorBegin(kNet, kAverage, 1000, 2, 1ul, 1ul), 0);
    EXPECT_EQ(__LogMonitorBegin(kNet, kAverage, 1000, 3, 1ul, 0ul, 0ul), 0);
    for (int i = 0; i < 99; ++i) EXPECT_EQ(__LogMonitorBegin(kNet, kAverage, 1000 + i, 2, 1ul, 0ul), 1);
    EXPECT_TRUE(log_.Logs().empty());
    EXPECT_EQ(__LogMonitorBegin(kNet, kAverage, 5000, 2, 0ul, 1ul), 1);
    __LogMonitorBegin(kNet, kAverage, 6000, 2, 1ul, 0ul);  // a new total
    auto logs = log_.Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].type, 2230);
    EXPECT_EQ(logs[0].action, "net");
    EXPECT_EQ(logs[0].params.GetInt(CVString("suc")), 99);
    EXPECT_EQ(logs[0].params.GetInt(CVString("fail")), 1);
    EXPECT_EQ(logs[0].params.GetLong(CVString("tm")), 4000);
}

TEST_F(MonitorTest, FrameRateAndTheLimitOfThreeRuns) {
    EXPECT_EQ(__LogMonitorBegin(kFrame, kFrames, 0, 4, 2ul, 12ul, 5ul, 6ul), 0);
    for (int run = 0; run < 3; ++run) {
        const long long t0 = 10000 * run;
        ASSERT_EQ(__LogMonitorBegin(kFrame, kFrames, t0, 4, 2ul, 14ul, 5ul, 6ul), 1);
        for (int i = 0; i < 30; ++i) EXPECT_EQ(__LogMonitorAppend(kFrame, kFrames, t0 + i, 4, 2ul, 14ul, 5ul, 6ul), 1);
        EXPECT_EQ(__LogMonitorEnd(kFrame, kFrames, t0 + 2000, 4, 2ul, 14ul, 7ul, 8ul), 1);
    }
    auto logs = log_.Logs();
    ASSERT_EQ(logs.size(), 3u);
    EXPECT_EQ(logs[0].type, 2220);
    EXPECT_EQ(logs[0].action, "mapframe");
    EXPECT_DOUBLE_EQ(logs[0].params.GetDouble(CVString("fps")), 15.0);
    EXPECT_EQ(logs[0].params.GetInt(CVString("lv")), 14);
    EXPECT_EQ(logs[0].params.GetInt(CVString("cx")), 7);

    EXPECT_EQ(__LogMonitorBegin(kFrame, kFrames, 90000, 4, 2ul, 14ul, 5ul, 6ul), 0);
    EXPECT_EQ(__LogMonitorEnd(kFrame, kFrames, 92000, 4, 2ul, 14ul, 5ul, 6ul), 0);
    EXPECT_EQ(log_.Logs().size(), 3u);
}

TEST_F(MonitorTest, OfflineEndsReportOnceWithTheirClientFacts) {
    CVHttpClient client;
    const unsigned long c = reinterpret_cast<unsigned long>(&client);
    ASSERT_EQ(__LogMonitorBegin(kOffline, kSpan, 100, 1, 9ul), 1);
    EXPECT_EQ(__LogMonitorEnd(kOffline, kSpan, 350, 6, 8ul, 1ul, 0ul, 131ul, c, 4ul), 0);  // another run
    EXPECT_EQ(__LogMonitorEnd(kOffline, kSpan, 350, 6, 9ul, 1ul, 0ul, 131ul, c, 4ul), 1);
    EXPECT_EQ(__LogMonitorEnd(kOffline, kSpan, 400, 6, 9ul, 1ul, 0ul, 131ul, c, 4ul), 0);
    auto logs = log_.Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].type, 2250);
    EXPECT_EQ(logs[0].params.GetLong(CVString("tm")), 250);
    EXPECT_EQ(logs[0].params.GetInt(CVString("city")), 131);
    EXPECT_EQ(logs[0].params.GetInt(CVString("socketerror")), 4);
    EXPECT_TRUE(logs[0].params.ContainsKey(CVString("hsta")));
    EXPECT_TRUE(logs[0].params.ContainsKey(CVString("datasta")));
    EXPECT_FALSE(logs[0].params.ContainsKey(CVString("type")));
}

TEST_F(MonitorTest, SearchEndMustMatchTheLastSearchBegun) {
    ASSERT_EQ(__LogMonitorBegin(kOneS, kSpan, 0, 3, 1ul, 10ul, 20ul), 1);
    ASSERT_EQ(__LogMonitorBegin(_tavmo_vi::LOG_MONITOR_SUGS, kSpan, 10, 3, 2ul, 10ul, 20ul), 1);
    EXPECT_EQ(__LogMonitorEnd(kOneS, kSpan, 500, 5, 1ul, 15ul, 60ul, 1003ul, 0ul), 0);
    EXPECT_EQ(__LogMonitorEnd(_tavmo_vi::LOG_MONITOR_SUGS, kSpan, 510, 5, 2ul, 15ul, 60ul, 1003ul, 1ul), 1);
    auto logs = log_.Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].type, 2210);
    EXPECT_EQ(logs[0].action, "sugS");
    EXPECT_EQ(logs[0].params.GetInt(CVString("nup")), 5);
    EXPECT_EQ(logs[0].params.GetInt(CVString("ndn")), 40);
    EXPECT_EQ(logs[0].params.GetLong(CVString("tm")), 500);
}

TEST_F(MonitorTest, ProbesRefusedWhenTooManyValuesOrDisabled) {
    EXPECT_EQ(__LogMonitorBegin(kOffline, kSpan, 0, 9, 1ul, 2ul, 3ul, 4ul, 5ul, 6ul, 7ul, 8ul, 9ul), 0);
    ASSERT_EQ(monitor_->SetEnable(0), 1);
    EXPECT_EQ(__LogMonitorBegin(kOffline, kSpan, 0, 1, 1ul), 0);
    EXPECT_EQ(__LogMonitorBegin(kNet, kAverage, 0, 2, 1ul, 0ul), 0);
    EXPECT_EQ(__LogMonitorAppend(kFrame, kFrames, 0, 4, 2ul, 14ul, 0ul, 0ul), 0);
    EXPECT_EQ(__LogMonitorEnd(kOffline, kSpan, 0, 4, 1ul, 0ul, 0ul, 0ul), 0);
    CMonitorVI* vi = CMonitorVI::GetInstance();
    EXPECT_EQ(vi->AddRecord(_tavmo_vi::LOG_MONITOR_TMLOG, 0, CVBundle()), 0);
    EXPECT_EQ(vi->AddLog(1200, 1, 0, CVString("x"), nullptr), 0);
    EXPECT_TRUE(log_.Logs().empty());
    monitor_->SetEnable(1);
}

TEST_F(MonitorTest, OneShotRecordsByAction) {
    struct Case {
        int action;
        int type;
        int offline;
        const char* name;
    };
    CMonitorVI* vi = CMonitorVI::GetInstance();
    CVBundle params;
    params.SetInt(CVString("k"), 1);
    for (Case k : {Case{5, 2240, 1, "tmlog"}, Case{7, 1300, 0, "diagnose"}, Case{6, 1200, 1, "lightdetect"},
                   Case{221, 1200, 1, "traffic"}, Case{3, 1200, 0, "login"}}) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(vi->AddRecord(static_cast<_ELogMonitorAction>(k.action), 77, params), 1);
        Logged l = log_.Logs().back();
        EXPECT_EQ(l.type, k.type);
        EXPECT_EQ(l.offline, k.offline);
        EXPECT_EQ(l.action, k.name);
        EXPECT_EQ(l.level, 1);
        EXPECT_EQ(l.time, 77);
        EXPECT_EQ(l.params.GetInt(CVString("k")), 1);
    }
    const size_t before = log_.Logs().size();
    EXPECT_EQ(vi->AddRecord(static_cast<_ELogMonitorAction>(150), 0, params), 0);
    EXPECT_EQ(log_.Logs().size(), before);
}

class Done : public Delegate {
public:
    int Update(unsigned int code, CHttpReqProtocol&, int) override {
        if (code == 1063 || code == 1060 || code == 1061) ended = true;
        return 0;
    }
    std::atomic<bool> ended{false};
};

TEST_F(MonitorTest, HttpEngineRequestBecomesSearchRecord) {
    CVHttpClient::StartSocketProc();
    CVHttpClient::ReqRunningEnable();
    vitest::HttpServer server;
    server.Route("/s", [](const vitest::HttpRequest&) { return vitest::MakeReply(200, "result"); });
    void* out = nullptr;
    ASSERT_EQ(IVHttpEngineFactory::CreateInstance(CVString(kHttpEngineInterfaceId), &out), 0);
    auto* engine = static_cast<IVHttpEngineInterface*>(out);
    Done done;
    engine->SetHttpCallback(&done);
    CHttpReqProtocol r;
    r.m_strUrl = CVString(server.Url("/s").c_str());
    r.m_nReqType = 1;
    r.m_bSupportRange = 0;
    r.m_bUseMMProxy = 0;
    r.m_bMonitor = 1;
    r.m_nMonitorAction = 201;
    int id = 0;
    ASSERT_EQ(engine->Request(r, id), 1);
    ASSERT_TRUE(vitest::WaitFor([&] { return done.ended.load(); }));
    engine->Release();
    auto logs = log_.Logs();
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].type, 2210);
    EXPECT_EQ(logs[0].level, 1);
    EXPECT_EQ(logs[0].action, "oneS");
    EXPECT_EQ(logs[0].params.GetInt(CVString("sta")), 1003);
    EXPECT_EQ(logs[0].params.GetInt(CVString("hsta")), 200);
    for (const char* key : {"nup", "ndn", "tm", "rep", "datasta", "start"}) {
        EXPECT_TRUE(logs[0].params.ContainsKey(CVString(key))) << key;
    }
}

}  // namespace
