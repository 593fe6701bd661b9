// Search replies and the result store. Budgets: a JSON reply through the
// result adapter at most 1.5x the peer (cJSON_Parse plus a walk copying every
// member into a CVBundle) for 100 KB and 1 MB suggestion and top-list
// replies; CMissionManager::Add of a reply, with its sift over 100 entries,
// under 20 us.
#include <benchmark/benchmark.h>

#include <string>

#include "app/map/searchengine/MissionManager.h"
#include "app/map/searchengine/ResultAdapter.h"
#include "vi/vos/VBundle.h"
#include "vi/vos/VJson.h"

namespace {

using _tavmo_framework::CMissionManager;
using _tavmo_framework::CResultAdapter;
using _tavmo_vi::CVBundle;
using _tavmo_vi::CVString;

// A suggestion reply of about the given bytes.
std::string SuggestionReply(size_t bytes) {
    std::string s = R"({"result":{"type":506},"q":"mus","p":0,"t":1,"s":[)";
    for (int i = 0; s.size() < bytes; ++i) {
        if (i) s += ",";
        s += "\"Mus\xC3\xA9" "e " + std::to_string(i) + "$Monaco-Ville " + std::to_string(i) + "$131$\"";
    }
    return s + "]}";
}

// A top-list reply of about the given bytes: circles of ten POIs each.
std::string TopListReply(size_t bytes) {
    std::string s = R"({"result":{"type":701,"errNo":0},"content":{"errorNo":0,"data":[)";
    for (int c = 0; s.size() < bytes; ++c) {
        if (c) s += ",";
        s += R"({"bc_name":"Circle )" + std::to_string(c) + R"(","list":[{"list_name":"Caf\u00e9s","poi_list":[)";
        for (int p = 0; p < 10; ++p) {
            if (p) s += ",";
            s += R"({"point_x":1295816)" + std::to_string(p) + R"(.5,"point_y":482594.25,"name":"Caf\u00e9 )" +
                 std::to_string(p) + R"(","uid":"u)" + std::to_string(c * 10 + p) +
                 R"(","dis":120,"address":"Place du Casino","phone":"+377 93 15","show":{"image":1,"name":1},)"
                 R"("detail_info":{"overall_rating":"4.5","price":"30","premium_flag":1,"groupon_flag":0,)"
                 R"("comment_num":"12","movie_film_count":2}})";
        }
        s += "]}]}";
    }
    return s + "]}}";
}

std::string Reply(int kind, size_t bytes) { return kind == 0 ? SuggestionReply(bytes) : TopListReply(bytes); }

void BM_SearchReply_Ours(benchmark::State& state) {
    const std::string text = Reply(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
    for (auto _ : state) {
        CVBundle out;
        const int ok = CResultAdapter::ParserJsonBufToBundle(text.data(), static_cast<int>(text.size()), -1, out);
        if (!ok) state.SkipWithError("reply not parsed");
        benchmark::DoNotOptimize(out.GetSize());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
void BM_SearchReply_Peer(benchmark::State& state) {
    const std::string text = Reply(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
    for (auto _ : state) {
        cJSON* root = cJSON_Parse(text.c_str(), 1);
        CVBundle out;
        out.InitWithJsonObject(root);
        cJSON_Delete(root);
        benchmark::DoNotOptimize(out.GetSize());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
// Args: kind (0 suggestion, 1 top list), reply bytes.
BENCHMARK(BM_SearchReply_Ours)->Args({0, 100 << 10})->Args({0, 1 << 20})->Args({1, 100 << 10})->Args({1, 1 << 20});
BENCHMARK(BM_SearchReply_Peer)->Args({0, 100 << 10})->Args({0, 1 << 20})->Args({1, 100 << 10})->Args({1, 1 << 20});

// One request and its 2 KB cached reply into a store holding 100 entries
// (half cache, half plain) at its cache limit, so every sift walks them all
// and evicts one. Budget 20 us.
void BM_SearchStoreAdd(benchmark::State& state) {
    CMissionManager store;
    store.SetMaxCacheSize(50);
    const std::string body(2048, 'r');
    CVBundle request;
    request.SetString(CVString("qt"), CVString("s"));
    request.SetString(CVString("wd"), CVString("cafe"));
    int id = 0;
    auto add = [&](int cache) {
        const std::string key = "https://example.test/?qt=s&wd=cafe&pn=" + std::to_string(id);
        store.Add(CVString(key.c_str()), id, request);
        store.Add(id, body.data(), static_cast<int>(body.size()), cache);
        ++id;
    };
    for (int i = 0; i < 100; ++i) add(i % 2);
    for (auto _ : state) add(1);
}
BENCHMARK(BM_SearchStoreAdd);

}  // namespace
