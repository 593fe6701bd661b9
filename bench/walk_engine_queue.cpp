// The engine's command queue beside a std::deque + mutex + condition
// variable worker on the same records: bursts of 10,000 location results
// (kind 7 with the fix-state bit set, so none is dropped) posted from one
// thread and taken by a counting hook on the queue's own thread; and the
// post-to-take latency at 1 kHz (p50/p99 as counters).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "app/walk/guidance/navi_control/walk_naviengine_control.h"

namespace {

using Clock = std::chrono::steady_clock;
using walk_navi::_Navi_Message_t;

std::atomic<long> g_taken{0};
std::atomic<long long> g_lastTakeNs{0};

long long NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
}

void Count(const _Navi_Message_t& msg) {
    if (msg.kind == walk_navi::NC_Kind_LocationResult) {
        g_lastTakeNs.store(NowNs(), std::memory_order_relaxed);
        g_taken.fetch_add(1, std::memory_order_release);
    }
}

_Navi_Message_t Located() {
    _Navi_Message_t m{};
    m.kind = walk_navi::NC_Kind_LocationResult;
    m.payload.location.changeFlags = 1;
    m.payload.location.fix.pos = {116.4, 39.9};
    return m;
}

// The peer: the same records through a deque served by one worker.
class PeerQueue {
public:
    PeerQueue() : m_worker([this] { Run(); }) {}
    ~PeerQueue() {
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_stop = true;
        }
        m_wake.notify_one();
        m_worker.join();
    }
    void Post(const _Navi_Message_t& msg) {
        {
            std::lock_guard<std::mutex> l(m_lock);
            m_queue.push_back(msg);
        }
        m_wake.notify_one();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> l(m_lock);
        for (;;) {
            m_wake.wait(l, [this] { return m_stop || !m_queue.empty(); });
            if (m_queue.empty() && m_stop) return;
            _Navi_Message_t msg = m_queue.front();
            m_queue.pop_front();
            l.unlock();
            Count(msg);
            l.lock();
        }
    }
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<_Navi_Message_t> m_queue;
    bool m_stop = false;
    std::thread m_worker;
};

class OurQueue {
public:
    OurQueue() {
        walk_navi::_NE_Config_t config{};
        config.geoLocationOption = 1;
        config.guideTextMaxWordCnt = 23;
        m_engine = static_cast<walk_navi::CNaviEngineControl*>(walk_navi::CNaviEngineGuidanceIF::Create(config));
        if (m_engine) m_engine->SetCommandTap(&OurQueue::Tap, nullptr);
    }
    ~OurQueue() { walk_navi::CNaviEngineGuidanceIF::Release(m_engine); }
    bool Ok() const { return m_engine != nullptr; }
    void Post(const _Navi_Message_t& msg) { m_engine->PostMessage(msg); }

private:
    static void Tap(void*, const _Navi_Message_t& msg) { Count(msg); }
    walk_navi::CNaviEngineControl* m_engine = nullptr;
};

void WaitTaken(long n) {
    while (g_taken.load(std::memory_order_acquire) < n) std::this_thread::yield();
}

template <class Queue>
void Burst(benchmark::State& state) {
    Queue q;
    const long kBurst = 10000;
    const _Navi_Message_t msg = Located();
    for (auto _ : state) {
        const long before = g_taken.load();
        for (long i = 0; i < kBurst; ++i) q.Post(msg);
        WaitTaken(before + kBurst);
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

// One result per millisecond; the time from posting to the take.
template <class Queue>
void Latency(benchmark::State& state) {
    Queue q;
    const _Navi_Message_t msg = Located();
    std::vector<double> us;
    Clock::time_point next = Clock::now();
    for (auto _ : state) {
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
        const long before = g_taken.load();
        const long long t0 = NowNs();
        q.Post(msg);
        WaitTaken(before + 1);
        const double s = static_cast<double>(g_lastTakeNs.load() - t0) * 1e-9;
        state.SetIterationTime(s > 0 ? s : 1e-9);
        us.push_back(s * 1e6);
    }
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        state.counters["p50_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    }
}

void BM_WalkEngineQueueBurst_Ours(benchmark::State& s) { Burst<OurQueue>(s); }
void BM_WalkEngineQueueBurst_Peer(benchmark::State& s) { Burst<PeerQueue>(s); }
void BM_WalkEngineQueueLatency_Ours(benchmark::State& s) { Latency<OurQueue>(s); }
void BM_WalkEngineQueueLatency_Peer(benchmark::State& s) { Latency<PeerQueue>(s); }

}  // namespace

BENCHMARK(BM_WalkEngineQueueBurst_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WalkEngineQueueBurst_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WalkEngineQueueLatency_Ours)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WalkEngineQueueLatency_Peer)->UseManualTime()->Iterations(1000)->Unit(benchmark::kMicrosecond);
