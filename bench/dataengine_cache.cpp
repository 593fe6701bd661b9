// The entity cache and the block-unit reader.
// - Query hits of CZVMDCache (single list) at 216 and 1000 entries beside an
//   LRU of std::list + std::unordered_map keyed by the tiles' GetMapCID texts
//   (computed ahead), both moving the hit to the front.
// - The same hits from 4 threads at once (budget: under 1 us a hit), ours
//   under its owner's shared lock as the dataset holds it, the peer's LRU
//   under one mutex.
// - Read of a 100-unit reply fed in 1 KiB pieces (every call with the whole
//   prefix received so far) beside one Read of the whole reply.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/map/basemap/dataengine/common/ZVMDCache.h"
#include "app/map/basemap/dataengine/query/ZVMDBinaryPackage.h"
#include "vi/vos/VString.h"

using namespace _tavmo_framework;

namespace {

CZVDBID Tile(int i) {
    CZVDBID id;
    id.m_cLevelGroup = 0;
    id.m_cDataLevel = 19;
    id.m_cReqLevel = 18;
    id.m_nBlock1 = 32896 + i / 64;
    id.m_nBlock2 = (i / 8) % 8;
    id.m_nBlock3 = i % 8;
    return id;
}

std::string Cid(const CZVDBID& id) {
    CVString key;
    id.GetMapCID(key);
    std::string out;
    for (int i = 0; i < key.GetLength(); ++i) out += static_cast<char>(key[i]);
    return out;
}

// Hits in a fixed pseudo-random order over every entry.
std::vector<int> Order(int n) {
    std::vector<int> out;
    uint32_t x = 12345;
    for (int i = 0; i < 4096; ++i) {
        x = x * 1103515245u + 12345u;
        out.push_back(static_cast<int>((x >> 8) % static_cast<uint32_t>(n)));
    }
    return out;
}

void BM_CacheQuery_Ours(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    CZVMDCache cache;
    cache.Init(n, 0);
    std::vector<CZVDBID> ids;
    for (int i = 0; i < n; ++i) {
        ids.push_back(Tile(i));
        cache.Push(ids.back(), std::make_shared<CZVDBBase>());
    }
    std::vector<int> order = Order(n);
    size_t k = 0;
    for (auto _ : state) {
        std::shared_ptr<CZVDBBase> hit = cache.Query(ids[order[k++ & 4095]]);
        benchmark::DoNotOptimize(hit);
    }
}

void BM_CacheQuery_Peer(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    typedef std::pair<std::string, std::shared_ptr<CZVDBBase>> Entry;
    std::list<Entry> lru;
    std::unordered_map<std::string, std::list<Entry>::iterator> index;
    std::vector<std::string> keys;
    for (int i = 0; i < n; ++i) {
        keys.push_back(Cid(Tile(i)));
        lru.emplace_front(keys.back(), std::make_shared<CZVDBBase>());
        index[keys.back()] = lru.begin();
    }
    std::vector<int> order = Order(n);
    size_t k = 0;
    for (auto _ : state) {
        auto it = index.find(keys[order[k++ & 4095]]);
        lru.splice(lru.begin(), lru, it->second);
        std::shared_ptr<CZVDBBase> hit = it->second->second;
        benchmark::DoNotOptimize(hit);
    }
}

// The cache of 216 tiles the threads of a run share (made by thread 0
// before the run's threads start together).
struct SharedCache {
    CZVMDCache cache;
    std::vector<CZVDBID> ids;
    std::shared_mutex owner;
};
std::unique_ptr<SharedCache> g_shared;

void BM_CacheHitThreads_Ours(benchmark::State& state) {
    constexpr int n = 216;
    if (state.thread_index() == 0) {
        g_shared = std::make_unique<SharedCache>();
        g_shared->cache.Init(n, 0);
        for (int i = 0; i < n; ++i) {
            g_shared->ids.push_back(Tile(i));
            g_shared->cache.Push(g_shared->ids.back(), std::make_shared<CZVDBBase>());
        }
    }
    std::vector<int> order = Order(n);
    size_t k = static_cast<size_t>(state.thread_index()) * 1000;
    for (auto _ : state) {
        std::shared_lock<std::shared_mutex> read(g_shared->owner);
        std::shared_ptr<CZVDBBase> hit = g_shared->cache.Query(g_shared->ids[order[k++ & 4095]]);
        benchmark::DoNotOptimize(hit);
    }
}

void BM_CacheHitThreads_Peer(benchmark::State& state) {
    constexpr int n = 216;
    typedef std::pair<std::string, std::shared_ptr<CZVDBBase>> Entry;
    static std::list<Entry> lru;
    static std::unordered_map<std::string, std::list<Entry>::iterator> index;
    static std::vector<std::string> keys;
    static std::mutex lock;
    if (state.thread_index() == 0 && keys.empty()) {
        for (int i = 0; i < n; ++i) {
            keys.push_back(Cid(Tile(i)));
            lru.emplace_front(keys.back(), std::make_shared<CZVDBBase>());
            index[keys.back()] = lru.begin();
        }
    }
    std::vector<int> order = Order(n);
    size_t k = static_cast<size_t>(state.thread_index()) * 1000;
    for (auto _ : state) {
        std::shared_ptr<CZVDBBase> hit;
        {
            std::lock_guard<std::mutex> hold(lock);
            auto it = index.find(keys[order[k++ & 4095]]);
            lru.splice(lru.begin(), lru, it->second);
            hit = it->second->second;
        }
        benchmark::DoNotOptimize(hit);
    }
}

// n raw units of 16 + body bytes.
std::string Reply(int n, uint32_t body) {
    auto put = [](std::string& s, uint32_t v) { s.append(reinterpret_cast<const char*>(&v), 4); };
    std::string out;
    put(out, static_cast<uint32_t>(n));
    for (int i = 0; i < n; ++i) {
        put(out, 16 + body);
        put(out, 0);
    }
    for (int i = 0; i < n; ++i) {
        put(out, 100);
        put(out, 4000);
        put(out, body);
        put(out, 0);
        out.append(body, static_cast<char>(i));
    }
    return out;
}

std::vector<CZVDBID> Request(int n) {
    std::vector<CZVDBID> ids;
    for (int i = 0; i < n; ++i) ids.push_back(Tile(i));
    return ids;
}

void BM_ReplyRead_Ours(benchmark::State& state) {
    std::string reply = Reply(100, 1000);
    std::vector<CZVDBID> ids = Request(100);
    CZVMDBinaryPackage package;
    for (auto _ : state) {
        package.SetRequest(ids.data(), 100);
        for (size_t got = 1024;; got += 1024) {
            size_t n = got < reply.size() ? got : reply.size();
            package.Read(reply.data(), static_cast<unsigned>(n), nullptr);
            if (n == reply.size()) break;
        }
        benchmark::DoNotOptimize(package.GetCompleteCount());
        package.Release();
    }
}

void BM_ReplyRead_Peer(benchmark::State& state) {
    std::string reply = Reply(100, 1000);
    std::vector<CZVDBID> ids = Request(100);
    CZVMDBinaryPackage package;
    for (auto _ : state) {
        package.SetRequest(ids.data(), 100);
        package.Read(reply.data(), static_cast<unsigned>(reply.size()), nullptr);
        benchmark::DoNotOptimize(package.GetCompleteCount());
        package.Release();
    }
}

}  // namespace

BENCHMARK(BM_CacheQuery_Ours)->Arg(216)->Arg(1000);
BENCHMARK(BM_CacheQuery_Peer)->Arg(216)->Arg(1000);
BENCHMARK(BM_CacheHitThreads_Ours)->Threads(4)->UseRealTime();
BENCHMARK(BM_CacheHitThreads_Peer)->Threads(4)->UseRealTime();
BENCHMARK(BM_ReplyRead_Ours);
BENCHMARK(BM_ReplyRead_Peer);
