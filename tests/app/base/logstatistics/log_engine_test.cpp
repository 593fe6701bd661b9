// CLogEngine: the factory, the worker, filters, test mode and cloud texts.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/base/commonmemcache/VCommonMemCacheEngine.h"
#include "app/base/logstatistics/LogEngine.h"
#include "app/base/logstatistics/log_files_support.h"
#include "app/base/logstatistics/log_link_support.h"
#include "app/base/monitor/VMonitorEngine.h"
#include "app/comserver/VComServer.h"
#include "log_text.h"

using namespace _tavmo_framework;
using logtest::Utf8;
using logtest::Wide;

namespace {

struct Seen {
    std::mutex mu;
    std::vector<std::string> actions;
};

int Record(void* user, const CVString& action, const CVBundle*) {
    Seen* seen = static_cast<Seen*>(user);
    std::lock_guard<std::mutex> lk(seen->mu);
    seen->actions.push_back(Utf8(action));
    return 0;
}

class LogEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        cache_ = logtest::FreshCache();
        ASSERT_NE(cache_, nullptr);
    }
    void TearDown() override {
        if (engine_) {
            EXPECT_EQ(engine_->Release(), 0);
            engine_ = nullptr;
            EXPECT_TRUE(vitest::NoThreadNamed("Quvex-LogLoad")) << "the last Release joins the loader";
        }
        cache_->Release();
    }
    void Start(bool testUrl = false) {
        CVBundle params = logtest::ValidHead();
        params.SetString(S("path"), Wide(dir_.Path()));
        if (testUrl) params.SetString(S("test_url"), S("https://127.0.0.1:1/t"));
        cache_->SetKey(S("logstatistics"), params);
        void* out = nullptr;
        ASSERT_EQ(IVLogFactory::CreateInstance(S(kLogStatisticsInterfaceId), &out), _tavmo_vi::V_S_OK);
        engine_ = static_cast<CLogEngine*>(static_cast<IVLogInterface*>(out));
        ASSERT_EQ(engine_, CLogEngine::GetInstance());
    }
    int Sync(int type, const char* action = "act", int level = 1) {
        return engine_->AddLogSync(static_cast<_ELogType>(type), static_cast<_ELogLevel>(level), 1, S("1"), S(action),
                                   nullptr, 0);
    }

    logtest::HoldModuleOne link_;
    logtest::TempDir dir_;
    CVCommonMemCacheEngine* cache_ = nullptr;
    CLogEngine* engine_ = nullptr;
};

TEST(LogFactory, AnswersOnlyItsOwnInterface) {
    void* out = nullptr;
    EXPECT_EQ(IVLogFactory::CreateInstance(S("other"), &out), _tavmo_vi::V_E_NOTIMPL);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(IVLogFactory::CreateInstance(S(kLogStatisticsInterfaceId), nullptr), _tavmo_vi::V_E_NOTIMPL);
}

TEST_F(LogEngineTest, FiltersRefuseWhatAddLogAccepted) {
    Start();
    Seen seen;
    engine_->SetZAVELogCallBack(&Record, &seen);
    EXPECT_EQ(engine_->AddLog(static_cast<_ELogType>(5000), LOG_LEVEL_1, 1, S("1"), S("x"), nullptr, 0), 1);
    EXPECT_EQ(engine_->AddLog(LOG_TYPE_2270, LOG_LEVEL_1, 1, S(""), S("y"), nullptr, 0), 1);
    engine_->WaitIdle();
    {
        std::lock_guard<std::mutex> lk(seen.mu);
        EXPECT_EQ(seen.actions, std::vector<std::string>{"y"});
    }
    EXPECT_EQ(Sync(5000), 0);
    EXPECT_EQ(Sync(LOG_TYPE_2270, ""), 0);  // empty action
    EXPECT_EQ(Sync(LOG_TYPE_2270), 1);

    EXPECT_EQ(engine_->SetFilter(LOG_GROUP_1000, 1), 1);
    EXPECT_EQ(Sync(LOG_TYPE_1100), 0);
    EXPECT_EQ(Sync(LOG_TYPE_1200), 0);
    EXPECT_EQ(Sync(LOG_TYPE_1300), 1);
    EXPECT_EQ(engine_->SetFilter(LOG_GROUP_2000, 1), 1);
    for (int type : {2110, 2210, 2220, 2230, 2240}) EXPECT_EQ(Sync(type), 0) << type;
    EXPECT_EQ(engine_->SetFilter(LOG_ALIAS_2100, 0), 1);
    EXPECT_EQ(Sync(LOG_TYPE_2110), 1);

    EXPECT_EQ(engine_->SetEnable(0), 1);
    EXPECT_EQ(Sync(LOG_TYPE_2270), 0);
    EXPECT_EQ(engine_->SetEnable(1), 1);
}

TEST_F(LogEngineTest, FilteringGroup2000SwitchesTheMonitorOff) {
    Start();
    void* out = nullptr;
    ASSERT_EQ(CVComServer::ComCreateInstance(S(kMonitorClassId), S(kMonitorInterfaceId), &out), _tavmo_vi::V_S_OK);
    // The engine behind the interface: its AddLog is the probe that reaches the log.
    CMonitorEngine* monitor = static_cast<CMonitorEngine*>(static_cast<IVMonitorInterface*>(out));
    auto probe = [&] { return monitor->AddLog(LOG_TYPE_2270, LOG_LEVEL_1, 1, S("probe"), nullptr, 0); };
    EXPECT_EQ(probe(), 1);
    EXPECT_EQ(engine_->SetFilter(LOG_GROUP_2000, 1), 1);
    EXPECT_EQ(probe(), 0);
    EXPECT_EQ(engine_->SetFilter(LOG_GROUP_2000, 0), 1);
    EXPECT_EQ(probe(), 1);
    // Another group leaves the monitor alone.
    EXPECT_EQ(engine_->SetFilter(LOG_GROUP_1000, 1), 1);
    EXPECT_EQ(probe(), 1);
    monitor->Release();
}

TEST_F(LogEngineTest, StrategySetsBothLevels) {
    Start();
    EXPECT_EQ(engine_->IsTestMode(), 0);
    EXPECT_EQ(engine_->SetLevelStrategy(LOG_TYPE_1200, LOG_UPLOAD_TIMELY), 1);
    const int timely = engine_->GetManager().GetRecordCount(0);
    EXPECT_EQ(Sync(LOG_TYPE_1200, "a", 1), 1);
    EXPECT_EQ(engine_->GetManager().GetRecordCount(0), timely + 1);
    EXPECT_EQ(engine_->SetFileSize(100, 0), 1);
}

TEST_F(LogEngineTest, TestModeRefusesStrategyAndFileSize) {
    Start(true);
    EXPECT_EQ(engine_->IsTestMode(), 1);
    EXPECT_EQ(engine_->SetLevelStrategy(LOG_TYPE_1200, LOG_UPLOAD_TIMELY), 0);
    EXPECT_EQ(engine_->SetFileSize(100, 100), 0);
    const int normal = engine_->GetManager().GetRecordCount(1);
    EXPECT_EQ(Sync(LOG_TYPE_1200, "a", 1), 1);
    EXPECT_EQ(engine_->GetManager().GetRecordCount(1), normal + 1);
}

TEST_F(LogEngineTest, CloudTextOfTheLogTopic) {
    Start();
    struct {
        const char* text;
        int result, handled, filtered2290;
    } cases[] = {
        {"not json", 0, 0, 0},
        {"{\"type\":\"longlink\",\"content\":{\"enable\":1,\"filter\":[2290]}}", 0, 0, 0},
        {"{\"type\":\"log\"}", 0, 1, 0},
        {"{\"type\":\"log\",\"content\":{\"enable\":1,\"filter\":[2290]}}", 1, 1, 1},
    };
    for (const auto& c : cases) {
        CVString text(c.text);
        int handled = 0;
        EXPECT_EQ(engine_->GetCloudControl().CloudUpdate(text, handled), c.result) << c.text;
        EXPECT_EQ(handled, c.handled) << c.text;
        EXPECT_EQ(Sync(LOG_TYPE_2290) == 0, c.filtered2290 == 1) << c.text;
    }
    EXPECT_EQ(Sync(LOG_TYPE_2270), 1);  // still enabled
    CVString strategy("{\"type\":\"log\",\"content\":{\"enable\":1,\"strategy\":{\"2270\":2,\"x\":2},\"longlink_interal\":0}}");
    int handled = 0;
    EXPECT_EQ(engine_->GetCloudControl().CloudUpdate(strategy, handled), 1);
    const int timely = engine_->GetManager().GetRecordCount(0);
    EXPECT_EQ(Sync(LOG_TYPE_2270, "a", 1), 1);
    EXPECT_EQ(engine_->GetManager().GetRecordCount(0), timely + 1);
}

TEST_F(LogEngineTest, RecordsFromTwoThreadsKeepEachThreadsOrder) {
    Start();
    Seen seen;
    engine_->SetZAVELogCallBack(&Record, &seen);
    auto producer = [this](char tag) {
        for (int i = 0; i < 200; ++i) {
            const std::string action = tag + std::to_string(i);
            engine_->AddLog(LOG_TYPE_2270, LOG_LEVEL_1, 1, S("1"), Wide(action), nullptr, 0);
        }
    };
    std::thread a(producer, 'a'), b(producer, 'b');
    a.join();
    b.join();
    engine_->WaitIdle();
    std::lock_guard<std::mutex> lk(seen.mu);
    ASSERT_EQ(seen.actions.size(), 400u);
    int nextA = 0, nextB = 0;
    for (const std::string& action : seen.actions) {
        int& next = action[0] == 'a' ? nextA : nextB;
        EXPECT_EQ(std::stoi(action.substr(1)), next);
        ++next;
    }
}

TEST_F(LogEngineTest, LastReleaseSavesTheLists) {
    Start();
    for (int i = 0; i < 5; ++i) engine_->AddLog(LOG_TYPE_2270, LOG_LEVEL_1, 1, S("1"), S("a"), nullptr, 0);
    EXPECT_EQ(engine_->Release(), 0);
    engine_ = nullptr;
    Start();
    EXPECT_EQ(engine_->GetManager().GetRecordCount(1), 5);
}

}  // namespace
