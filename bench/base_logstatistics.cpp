// The log statistics engine.
//
// BM_AddLog_Ours / BM_AddLog_Peer: the caller's cost of one record:
// ours queues a CVLogTask copy on the engine's worker (AddLog); the peer
// copies the same texts and bundle into a struct pushed on a mutex-guarded
// std::deque. The worker drains in the background in both.
// BM_WorkerRecord_Ours/<chars>: the worker's cost of one normal record with the
// normal list holding about <chars> characters (1,000 and 19,000; the limit
// is raised so no file is written), beside BM_WorkerRecord_Peer: building
// the record and serialising it once with cJSON (CVBundle::SerializeToString).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <deque>
#include <mutex>

#include "app/base/commonmemcache/VCommonMemCacheEngine.h"
#include "app/base/logstatistics/LogEngine.h"
#include "app/base/logstatistics/LogManager.h"

using namespace _tavmo_framework;

namespace {

CVString S(const char* s) { return CVString(s); }

CVBundle Params() {
    CVBundle p;
    p.SetString(S("page"), S("walk_route"));
    p.SetInt(S("count"), 12);
    p.SetString(S("detail"), S("a moderately long parameter text of a usage record"));
    return p;
}

CVBundle Head() {
    CVBundle head;
    for (const char* key : {"pd", "os", "sv", "ov", "ver", "cuid"}) head.SetString(S(key), S("value"));
    for (const char* key : {"sw", "sh", "mb"}) head.SetInt(S(key), 1);
    head.SetString(S("channel"), S("store"));
    head.SetString(S("path"), S("/tmp/vi_bench_logstatistics/"));
    return head;
}

void BM_AddLog_Ours(benchmark::State& state) {
    CVCommonMemCacheEngine* cache = CVCommonMemCacheEngine::GetInstance();
    cache->AddRef();
    cache->SetKey(S("logstatistics"), CVBundle());  // unprepared: the worker refuses quickly
    void* out = nullptr;
    IVLogFactory::CreateInstance(S(kLogStatisticsInterfaceId), &out);
    CLogEngine* engine = static_cast<CLogEngine*>(static_cast<IVLogInterface*>(out));
    const CVBundle params = Params();
    const CVString net("1"), action("walk_open");
    for (auto _ : state) {
        engine->AddLog(LOG_TYPE_2270, LOG_LEVEL_1, 1700000000000LL, net, action, &params, 0);
    }
    engine->WaitIdle();
    engine->Release();
    cache->Release();
}
BENCHMARK(BM_AddLog_Ours)->ComputeStatistics("p50", [](const std::vector<double>& v) {
    std::vector<double> s(v);
    std::sort(s.begin(), s.end());
    return s[s.size() / 2];
})->Repetitions(5);

struct PeerRecord {
    int type, level;
    long long time;
    CVString net, action;
    CVBundle params;
};

void BM_AddLog_Peer(benchmark::State& state) {
    std::mutex mu;
    std::deque<PeerRecord> queue;
    const CVBundle params = Params();
    const CVString net("1"), action("walk_open");
    for (auto _ : state) {
        PeerRecord r{LOG_TYPE_2270, LOG_LEVEL_1, 1700000000000LL, net, action, params};
        std::lock_guard<std::mutex> lk(mu);
        queue.push_back(std::move(r));
        if (queue.size() > 4096) queue.clear();
    }
}
BENCHMARK(BM_AddLog_Peer)->ComputeStatistics("p50", [](const std::vector<double>& v) {
    std::vector<double> s(v);
    std::sort(s.begin(), s.end());
    return s[s.size() / 2];
})->Repetitions(5);

void BM_WorkerRecord_Ours(benchmark::State& state) {
    CVCommonMemCacheEngine* cache = CVCommonMemCacheEngine::GetInstance();
    cache->AddRef();
    cache->SetKey(S("logstatistics"), Head());
    CLogLevel table;
    table.Init();
    const CVBundle params = Params();
    const CVString net("1"), action("walk_open");
    for (auto _ : state) {
        state.PauseTiming();
        CLogManager* m = new CLogManager();
        m->Init(S("/tmp/vi_bench_logstatistics/"), &table, cache);
        m->SetFileSize(1 << 30, 0);
        while (m->GetListSize(1) < state.range(0)) {
            m->AddLog(LOG_TYPE_2270, LOG_LEVEL_1, 1700000000000LL, net, action, &params, 0);
        }
        state.ResumeTiming();
        for (int i = 0; i < 100; ++i) m->AddLog(LOG_TYPE_2270, LOG_LEVEL_1, 1700000000000LL, net, action, &params, 0);
        state.PauseTiming();
        delete m;
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * 100);
    cache->Release();
}
BENCHMARK(BM_WorkerRecord_Ours)->Arg(1000)->Arg(19000);

void BM_WorkerRecord_Peer(benchmark::State& state) {
    const CVBundle params = Params();
    const CVString net("1"), action("walk_open");
    for (auto _ : state) {
        CVBundle record;
        CLogManager::BuildRecord(nullptr, LOG_TYPE_2270, LOG_LEVEL_1, 1700000000000LL, net, action, &params, record);
        CVString text;
        record.SerializeToString(text);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WorkerRecord_Peer)->Arg(1000)->Arg(19000);  // the list size does not enter: paired per row

}  // namespace
