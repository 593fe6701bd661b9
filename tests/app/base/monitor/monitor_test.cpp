#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "app/base/httpengine/VHttpEngine.h"
#include "app/base/monitor/VMonitorEngine.h"
#include "app/comserver/VComServer.h"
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
    std::string net;
};

class LogRecorder : public IVLogInterface {
public:
    int AddLog(_ELogType type, _ELogLevel level, long long timeMs, const CVString& net, const CVString& action,
               const CVBundle* params, int offline) override {
        std::lock_guard<std::mutex> lk(mu_);
        logs_.push_back(
            {type, level, timeMs, vitest::Utf8(action), params ? *params : CVBundle(), offline, vitest::Utf8(net)});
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

std::string Text(const CVBundle& b) {
    CVString json;
    b.SerializeToString(json);
    return vitest::Utf8(json);
}

// Reports are written into a bundle each thread keeps: every report must
// still hold exactly its own keys, in order, with its own values, whatever
// the thread's report before it held.
TEST_F(MonitorTest, EachReportHoldsExactlyItsOwnKeysAndValues) {
    CVHttpClient client;
    const unsigned long c = reinterpret_cast<unsigned long>(&client);
    auto facts = [&client](CVBundle& b) {
        b.SetInt(CVString("hsta"), client.GetResStatus());
        b.SetInt(CVString("datasta"), client.GetSocketDataStatus());
    };
    struct Case {
        const char* name;
        int count;
        unsigned long v[7];
        long long span;
    };
    const Case cases[] = {
        {"four values", 4, {1, 2, 3, 131}, 10},
        {"the same again", 4, {1, 2, 3, 131}, 10},
        {"another span", 4, {1, 2, 3, 131}, 11},
        {"with a type", 5, {1, 2, 3, 131, 7}, 11},
        {"client and error", 6, {1, 2, 3, 131, c, 4}, 11},
        {"client, error and type", 7, {1, 2, 3, 131, c, 4, 9}, 11},
        {"error and type, other values", 7, {1, 5, 6, 132, c, 8, 3}, 11},
        {"type only again", 5, {1, 9, 3, 132, 7}, 12},
        {"four again", 4, {1, 0, 3, 131}, 10},
    };
    long long t = 1000;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_EQ(__LogMonitorBegin(kOffline, kSpan, t, 1, k.v[0]), 1);
        ASSERT_EQ(__LogMonitorEnd(kOffline, kSpan, t + k.span, k.count, k.v[0], k.v[1], k.v[2], k.v[3], k.v[4], k.v[5],
                                  k.v[6]),
                  1);
        CVBundle want;
        want.SetLong(CVString("tm"), k.span);
        want.SetLong(CVString("sta"), static_cast<long long>(k.v[1]));
        want.SetLong(CVString("rep"), static_cast<long long>(k.v[2]));
        want.SetLong(CVString("city"), static_cast<long long>(k.v[3]));
        if (k.count == 5) want.SetLong(CVString("type"), static_cast<long long>(k.v[4]));
        if (k.count >= 6) want.SetLong(CVString("socketerror"), static_cast<long long>(k.v[5]));
        if (k.count == 7) want.SetLong(CVString("type"), static_cast<long long>(k.v[6]));
        if (k.count >= 6) facts(want);
        Logged got = log_.Logs().back();
        EXPECT_EQ(got.type, 2250);
        EXPECT_TRUE(got.params == want) << Text(got.params) << " != " << Text(want);
        t += 100;
    }

    // Other report kinds on the same thread: a frame report without "fps"
    // (no time passed) between two with it, and search ends that set "ndn"
    // twice (the client's size replaces the count in place).
    struct Frame {
        unsigned long sub;
        long long span;
    };
    for (Frame f : {Frame{1, 2000}, Frame{2, 0}, Frame{3, 1000}}) {
        SCOPED_TRACE(f.sub);
        ASSERT_EQ(__LogMonitorBegin(kFrame, kFrames, t, 4, f.sub, 14ul, 5ul, 6ul), 1);
        for (int i = 0; i < 10; ++i) __LogMonitorAppend(kFrame, kFrames, t, 4, f.sub, 14ul, 5ul, 6ul);
        ASSERT_EQ(__LogMonitorEnd(kFrame, kFrames, t + f.span, 4, f.sub, 14ul, 7ul, 8ul), 1);
        CVBundle want;
        if (f.span > 0) want.SetDouble(CVString("fps"), 10 * 1000.0 / static_cast<double>(f.span));
        want.SetLong(CVString("mty"), static_cast<long long>(f.sub));
        want.SetLong(CVString("lv"), 14);
        want.SetLong(CVString("cx"), 7);
        want.SetLong(CVString("cy"), 8);
        Logged got = log_.Logs().back();
        EXPECT_TRUE(got.params == want) << Text(got.params) << " != " << Text(want);
        t += 10000;
    }
    for (int count : {5, 6, 5}) {
        SCOPED_TRACE(count);
        ASSERT_EQ(__LogMonitorBegin(kOneS, kSpan, 3000, 3, 4ul, 10ul, 20ul), 1);
        ASSERT_EQ(__LogMonitorEnd(kOneS, kSpan, 3500, count, 4ul, 15ul, 60ul, 1003ul, 1ul, c), 1);
        CVBundle want;
        want.SetLong(CVString("nup"), 5);
        want.SetLong(CVString("ndn"), 40);
        want.SetLong(CVString("tm"), 500);
        want.SetLong(CVString("sta"), 1003);
        want.SetLong(CVString("rep"), 1);
        if (count == 6) {
            want.SetLong(CVString("start"), 3);
            facts(want);
            want.SetLong(CVString("ndn"), client.GetSocketDataSize());
            want.SetString(CVString("sign"), client.GetUrlSign());
            want.SetInt(CVString("light"), CVHttpClient::GetLightEnalbe());
            CVBundle log = client.GetHttpLog();
            if (const CVString* id = log.GetString(CVString("logid"))) want.SetString(CVString("logid"), *id);
        }
        Logged got = log_.Logs().back();
        EXPECT_TRUE(got.params == want) << Text(got.params) << " != " << Text(want);
    }
}

// A log interface that, while handling an offline report, makes a report
// of its own on the same thread, and only then copies what it was given.
class NestingLog : public IVLogInterface {
public:
    int AddLog(_ELogType type, _ELogLevel, long long, const CVString&, const CVString& action, const CVBundle* params,
               int) override {
        if (vitest::Utf8(action) == "offline") {
            __LogMonitorBegin(_tavmo_vi::LOG_MONITOR_TRAFFICVMP, kSpan, 0, 1, 5ul);
            __LogMonitorEnd(_tavmo_vi::LOG_MONITOR_TRAFFICVMP, kSpan, 40, 5, 5ul, 2ul, 0ul, 99ul, 3ul);
        }
        std::lock_guard<std::mutex> lk(mu_);
        seen.push_back({type, 0, 0, vitest::Utf8(action), params ? *params : CVBundle(), 0, std::string()});
        return 1;
    }
    std::mutex mu_;
    std::vector<Logged> seen;
};

TEST_F(MonitorTest, AReportMadeFromInsideAReportKeepsBothIntact) {
    NestingLog nesting;
    ASSERT_EQ(monitor_->Init(static_cast<IVLogInterface*>(&nesting)), 1);
    ASSERT_EQ(__LogMonitorBegin(kOffline, kSpan, 100, 1, 9ul), 1);
    ASSERT_EQ(__LogMonitorEnd(kOffline, kSpan, 350, 4, 9ul, 1ul, 0ul, 131ul), 1);
    std::lock_guard<std::mutex> lk(nesting.mu_);
    ASSERT_EQ(nesting.seen.size(), 2u);
    EXPECT_EQ(nesting.seen[0].action, "trafficvmp");
    EXPECT_EQ(nesting.seen[0].type, 2280);
    EXPECT_EQ(nesting.seen[0].params.GetLong(CVString("tm")), 40);
    EXPECT_EQ(nesting.seen[0].params.GetLong(CVString("city")), 99);
    EXPECT_EQ(nesting.seen[0].params.GetLong(CVString("type")), 3);
    EXPECT_EQ(nesting.seen[1].action, "offline");
    CVBundle want;
    want.SetLong(CVString("tm"), 250);
    want.SetLong(CVString("sta"), 1);
    want.SetLong(CVString("rep"), 0);
    want.SetLong(CVString("city"), 131);
    EXPECT_TRUE(nesting.seen[1].params == want) << Text(nesting.seen[1].params);
}

// Eight threads probing at once count exactly as one thread would: every
// outcome lands in one net total, every frame run of a thread's own key
// reports its own rate, and an offline end reports only the begin it
// closed (its span, never another thread's).
TEST_F(MonitorTest, ProbesFromEightThreadsCountLikeASerialRun) {
    constexpr int kThreads = 8;
    constexpr int kOutcomes = 1000;  // per thread; one in ten a failure
    constexpr int kPairs = 300;
    std::atomic<int> ended{0};
    std::vector<std::thread> threads;
    for (int n = 0; n < kThreads; ++n) {
        threads.emplace_back([n, &ended] {
            const unsigned long sub = static_cast<unsigned long>(n);
            for (int run = 0; run < 3; ++run) {
                const long long t0 = 100000LL * run;
                __LogMonitorBegin(kFrame, kFrames, t0, 4, sub, 14ul, 0ul, 0ul);
                for (int i = 0; i < 30; ++i) __LogMonitorAppend(kFrame, kFrames, t0 + i, 4, sub, 14ul, 0ul, 0ul);
                __LogMonitorEnd(kFrame, kFrames, t0 + 2000, 4, sub, 14ul, 0ul, 0ul);
            }
            for (int i = 0; i < kOutcomes; ++i) {
                const bool fail = i % 10 == 0;
                __LogMonitorBegin(kNet, kAverage, i, 2, fail ? 0ul : 1ul, fail ? 1ul : 0ul);
            }
            for (int i = 0; i < kPairs; ++i) {
                const unsigned long id = static_cast<unsigned long>(n * kPairs + i);
                const long long t0 = 1000000LL * n + 10LL * i;  // a torn record would give another span
                __LogMonitorBegin(kOffline, kSpan, t0, 1, id);
                ended += __LogMonitorEnd(kOffline, kSpan, t0 + 5, 4, id, 1ul, 0ul, 131ul);
            }
        });
    }
    for (std::thread& t : threads) t.join();

    long long suc = 0;
    long long fail = 0;
    int nets = 0;
    int offline = 0;
    std::vector<int> framesOfSub(kThreads, 0);
    for (const Logged& l : log_.Logs()) {
        if (l.action == "net") {
            ++nets;
            suc += l.params.GetLong(CVString("suc"));
            fail += l.params.GetLong(CVString("fail"));
            EXPECT_EQ(l.params.GetLong(CVString("suc")) + l.params.GetLong(CVString("fail")), 100);
        } else if (l.action == "mapframe") {
            const int sub = l.params.GetInt(CVString("mty"));
            ASSERT_TRUE(sub >= 0 && sub < kThreads);
            ++framesOfSub[sub];
            EXPECT_DOUBLE_EQ(l.params.GetDouble(CVString("fps")), 15.0);
        } else if (l.action == "offline") {
            ++offline;
            EXPECT_EQ(l.params.GetLong(CVString("tm")), 5);
        }
    }
    EXPECT_EQ(nets, kThreads * kOutcomes / 100);
    EXPECT_EQ(suc, kThreads * kOutcomes * 9 / 10);
    EXPECT_EQ(fail, kThreads * kOutcomes / 10);
    for (int sub = 0; sub < kThreads; ++sub) EXPECT_EQ(framesOfSub[sub], 3) << sub;
    EXPECT_EQ(offline, ended.load());
    EXPECT_GT(offline, 0);
}

// Each thread keeps the network type it read last: a report must still
// carry the cache's current "net", whichever thread reported before and
// after the cache was changed, re-initialised or made anew.
TEST_F(MonitorTest, EveryReportCarriesTheCachesCurrentNetworkType) {
    IVCommonMemCacheInterface* cache = nullptr;
    auto takeCache = [&cache] {
        void* out = nullptr;
        ASSERT_EQ(IVCommonMemCacheFactory::CreateInstance(CVString(kCommonMemCacheInterfaceId), &out), 0);
        cache = static_cast<IVCommonMemCacheInterface*>(out);
    };
    takeCache();
    unsigned long id = 0;
    auto report = [&id] {
        ++id;
        __LogMonitorBegin(kOffline, kSpan, 0, 1, id);
        return __LogMonitorEnd(kOffline, kSpan, 5, 4, id, 1ul, 0ul, 131ul);
    };
    // A second thread that lives through every step, reporting on request.
    std::mutex mu;
    std::condition_variable cv;
    int asked = 0;
    int done = 0;
    int answer = 0;
    bool stop = false;
    std::thread other([&] {
        std::unique_lock<std::mutex> lk(mu);
        for (int seen = 0;; ++seen) {
            cv.wait(lk, [&] { return stop || asked > seen; });
            if (stop) return;
            lk.unlock();
            const int got = report();
            lk.lock();
            answer = got;
            ++done;
            cv.notify_all();
        }
    });
    auto reportOnAnotherThread = [&] {
        std::unique_lock<std::mutex> lk(mu);
        const int want = ++asked;
        cv.notify_all();
        cv.wait(lk, [&] { return done == want; });
        return answer;
    };
    CVBundle params;
    params.SetString(CVString("os"), CVString("1"));
    params.SetString(CVString("net"), CVString("3g"));
    struct Step {
        const char* name;
        std::function<void()> change;
        bool otherThread;
        const char* net;
    };
    const Step steps[] = {
        {"nothing set", [] {}, false, ""},
        {"nothing set, other thread", [] {}, true, ""},
        {"set", [&] { cache->SetKey(CVString("net"), CVString("wifi")); }, false, "wifi"},
        {"unchanged", [] {}, false, "wifi"},
        {"other thread after the change", [] {}, true, "wifi"},
        {"changed", [&] { cache->SetKey(CVString("net"), CVString("4g")); }, false, "4g"},
        {"other thread after another change", [] {}, true, "4g"},
        {"another key changed", [&] { cache->SetKey(CVString("cuid"), CVString("u")); }, false, "4g"},
        {"re-initialised", [&] { cache->Init(params); }, true, "3g"},
        {"re-initialised, this thread", [] {}, false, "3g"},
        {"empty text refused", [&] { cache->SetKey(CVString("net"), CVString()); }, true, "3g"},
    };
    for (const Step& k : steps) {
        SCOPED_TRACE(k.name);
        k.change();
        EXPECT_EQ(k.otherThread ? reportOnAnotherThread() : report(), 1);
        EXPECT_EQ(log_.Logs().back().net, k.net);
    }
    {
        std::lock_guard<std::mutex> lk(mu);
        stop = true;
        cv.notify_all();
    }
    other.join();

    // A cache made anew (maybe at the old one's address) starts without
    // "net", after as many changes as the old one had when this thread read it.
    auto renew = [&] {
        ASSERT_EQ(monitor_->Release(), 0);
        EXPECT_EQ(cache->Release(), 0) << "the engine and the test held the only references";
        void* out = nullptr;
        ASSERT_EQ(IVMonitorFactory::CreateInstance(CVString(kMonitorInterfaceId), &out), 0);
        monitor_ = static_cast<IVMonitorInterface*>(out);
        ASSERT_EQ(monitor_->Init(static_cast<IVLogInterface*>(&log_)), 1);
        takeCache();
    };
    renew();
    cache->SetKey(CVString("net"), CVString("wifi"));
    ASSERT_EQ(report(), 1);
    EXPECT_EQ(log_.Logs().back().net, "wifi");
    renew();
    cache->SetKey(CVString("cuid"), CVString("u"));
    ASSERT_EQ(report(), 1);
    EXPECT_EQ(log_.Logs().back().net, "");
    cache->Release();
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

// An observer that notes calls made after it was told it is detached, and
// may probe again or replace itself from inside a call.
class GateObserver : public CVMonitorObserver {
public:
    int AddRecordBegin(_ELogMonitorAction action, _EMonitorType type, long long t, unsigned long* v,
                       int count) override {
        Inside in(this);
        if (nested.load()) __LogMonitorAppend(action, type, t, count > 0 ? 1 : 0, count > 0 ? v[0] : 0ul);
        if (reattach.exchange(false)) CMonitorVI::GetInstance()->AttachMonitorObserver(this);
        return 1;
    }
    int AddRecordAppend(_ELogMonitorAction, _EMonitorType, long long, unsigned long*, int) override {
        Inside in(this);
        return 1;
    }
    int AddRecordEnd(_ELogMonitorAction, _EMonitorType, long long, unsigned long*, int) override {
        Inside in(this);
        // Long enough for a detach to find calls in flight.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return 1;
    }
    int AddRecord(_ELogMonitorAction, long long, const CVBundle&) override { return 1; }
    int AddLog(int, int, long long, const CVString&, const CVBundle*) override { return 1; }
    // Counts a call and the calls running.
    struct Inside {
        explicit Inside(GateObserver* o) : observer(o) {
            observer->running.fetch_add(1);
            observer->calls.fetch_add(1);
            if (observer->detached.load()) observer->late.fetch_add(1);
        }
        ~Inside() { observer->running.fetch_sub(1); }
        GateObserver* observer;
    };
    std::atomic<int> running{0};
    std::atomic<int> calls{0};
    std::atomic<int> late{0};
    std::atomic<bool> detached{false};
    std::atomic<bool> nested{false};
    std::atomic<bool> reattach{false};
};

// Each probing thread counts itself in a counter of its own; threads beyond
// the forwarder's 128 counters share one, and threads that ended gave
// theirs back for the next ones.
TEST(MonitorForwarder, NoCallReachesAnObserverOnceItsDetachReturned) {
    struct Case {
        const char* name;
        int generations;  // sets of threads started one after the other
        int threads;      // probing at once in each set
        int rounds;       // detaches while a set probes
    };
    const Case cases[] = {
        {"a few threads", 1, 4, 20},
        {"more threads than counters", 1, 140, 8},
        {"counters handed on by ended threads", 3, 100, 2},
    };
    CMonitorVI* vi = CMonitorVI::GetInstance();
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        for (int generation = 0; generation < k.generations; ++generation) {
            std::atomic<bool> stop{false};
            std::atomic<int> probing{0};
            std::vector<std::thread> probes;
            for (int i = 0; i < k.threads; ++i) {
                probes.emplace_back([&stop, &probing, i] {
                    for (long long t = 0; !stop.load(); ++t) {
                        __LogMonitorBegin(kOffline, kSpan, t, 1, static_cast<unsigned long>(i));
                        __LogMonitorEnd(kOffline, kSpan, t + 1, 4, static_cast<unsigned long>(i), 1ul, 0ul, 131ul);
                        if (t == 0) probing.fetch_add(1);
                        if (t % 64 == 63) std::this_thread::yield();
                    }
                });
            }
            // Every thread holds its counter (or shares the spare one) before the detaches.
            EXPECT_TRUE(vitest::WaitFor([&] { return probing.load() == k.threads; }, 30000));
            for (int round = 0; round < k.rounds; ++round) {
                GateObserver observer;
                observer.nested = round % 2 == 1;    // probes from inside a call pass the gate again
                observer.reattach = round % 3 == 2;  // a replace from inside a call does not wait for itself
                vi->AttachMonitorObserver(&observer);
                EXPECT_TRUE(vitest::WaitFor([&] { return observer.calls.load() > 20; }, 10000));
                vi->AttachMonitorObserver(nullptr);
                EXPECT_EQ(observer.running.load(), 0) << round;
                observer.detached = true;
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                EXPECT_EQ(observer.late.load(), 0) << round;
            }
            stop = true;
            for (std::thread& t : probes) t.join();
        }
    }
    CMonitorVI::ReleaseInstance();
}

TEST(MonitorForwarder, LastReleaseEndsTheForwarderAndItsObserver) {
    ASSERT_EQ(CMonitorVI::QueryInstance(), nullptr);
    GateObserver observer;
    CMonitorVI* vi = CMonitorVI::GetInstance();
    vi->AttachMonitorObserver(&observer);
    EXPECT_EQ(__LogMonitorBegin(kOffline, kSpan, 0, 1, 1ul), 1);
    ASSERT_EQ(CMonitorVI::QueryInstance(), vi);
    CMonitorVI::ReleaseInstance();
    EXPECT_EQ(__LogMonitorBegin(kOffline, kSpan, 0, 1, 1ul), 1);  // one reference left
    CMonitorVI::ReleaseInstance();
    EXPECT_EQ(CMonitorVI::QueryInstance(), nullptr);
    EXPECT_EQ(__LogMonitorBegin(kOffline, kSpan, 0, 1, 1ul), 0);
    EXPECT_EQ(vi->AddRecordBegin(kOffline, kSpan, 0, nullptr, 0), 0);  // a kept pointer answers 0
    CMonitorVI* again = CMonitorVI::GetInstance();
    EXPECT_EQ(__LogMonitorBegin(kOffline, kSpan, 0, 1, 1ul), 0);  // starts without an observer
    EXPECT_EQ(observer.calls.load(), 2);
    EXPECT_EQ(again->AttachMonitorObserver(nullptr), 1);
    CMonitorVI::ReleaseInstance();
}

}  // namespace
