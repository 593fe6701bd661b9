// The message bus beside a plain mutex+condvar FIFO with one consumer thread.
//
// BM_MsgBurst_*: one thread posts a burst of n messages; the time runs until
// the consumer has delivered the last one. items_per_second is messages.
// BM_MsgPaced_*: one message at a time, the consumer idle in between; the
// reported time is the mean latency from post to delivery (manual time),
// with p50_us and p99_us counters.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "vi/vos/VMsg.h"

using _tavmo_vi::vi_map::CVMsg;
using _tavmo_vi::vi_map::CVMsgObserver;

namespace {

using Clock = std::chrono::steady_clock;

const unsigned int kMsgId = 4242;
const int kPacedRounds = 2000;
const auto kPace = std::chrono::microseconds(200);

// What both consumers do with a message: count it, stamp the delivery and
// wake the waiting poster when the burst is complete.
class Sink {
public:
    void Hit() {
        long target = m_target.load(std::memory_order_relaxed);
        // Only single messages are timed.
        if (target == 1) m_stamp.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
        long seen = m_seen.fetch_add(1, std::memory_order_release) + 1;
        if (seen == target) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_done = true;
            m_cond.notify_all();
        }
    }
    // Counts from zero up to n.
    void ArmBurst(long n) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.store(0, std::memory_order_relaxed);
        m_target.store(n, std::memory_order_relaxed);
        m_done = false;
    }
    void WaitBurst() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait(lock, [this] { return m_done; });
    }
    Clock::time_point Stamp() const {
        return Clock::time_point(Clock::duration(m_stamp.load(std::memory_order_relaxed)));
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::atomic<long> m_seen{0};
    std::atomic<long> m_target{-1};
    std::atomic<Clock::rep> m_stamp{0};
    bool m_done = false;
};

// The peer: a deque under a mutex, a condvar, one consumer thread.
class FifoBus {
public:
    struct Msg {
        unsigned int id;
        unsigned int arg1;
        int arg2;
        void* data;
    };
    explicit FifoBus(Sink& sink) : m_sink(sink), m_thread([this] { Consume(); }) {}
    ~FifoBus() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_cond.notify_one();
        m_thread.join();
    }
    void Post(unsigned int id, unsigned int arg1, int arg2, void* data) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.push_back(Msg{id, arg1, arg2, data});
        }
        m_cond.notify_one();
    }

private:
    void Consume() {
        for (;;) {
            Msg m;
            {
                std::unique_lock<std::mutex> lock(m_mutex);
                m_cond.wait(lock, [this] { return m_stop || !m_queue.empty(); });
                if (m_queue.empty()) return;
                m = m_queue.front();
                m_queue.pop_front();
            }
            if (m.id == kMsgId) m_sink.Hit();
        }
    }

    Sink& m_sink;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<Msg> m_queue;
    bool m_stop = false;
    std::thread m_thread;
};

class SinkObserver : public CVMsgObserver {
public:
    explicit SinkObserver(Sink& sink) : m_sink(sink) {}
    ~SinkObserver() override { CVMsg::DetachAllMsgsObserver(this); }
    int Update(void*, unsigned int id, unsigned int, int) override {
        if (id == kMsgId) m_sink.Hit();
        return 1;
    }

private:
    Sink& m_sink;
};

// The bus started once for the process, with one observer on kMsgId.
class OurBus {
public:
    explicit OurBus(Sink& sink) : m_observer(sink) {
        CVMsg::GlobalInit();
        CVMsg::AttachMsgObserver(kMsgId, &m_observer);
    }
    ~OurBus() { CVMsg::DetachAllMsgsObserver(&m_observer); }
    void Post(unsigned int id, unsigned int arg1, int arg2, void* data) { CVMsg::PostMessage(id, arg1, arg2, data); }

private:
    SinkObserver m_observer;
};

template <class Bus>
void Burst(benchmark::State& state) {
    const long n = state.range(0);
    Sink sink;
    Bus bus(sink);
    for (auto _ : state) {
        sink.ArmBurst(n);
        for (long i = 0; i < n; ++i) bus.Post(kMsgId, static_cast<unsigned int>(i), 0, nullptr);
        sink.WaitBurst();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

template <class Bus>
void Paced(benchmark::State& state) {
    Sink sink;
    Bus bus(sink);
    std::vector<double> latencies;
    latencies.reserve(kPacedRounds);
    for (auto _ : state) {
        std::this_thread::sleep_for(kPace);
        sink.ArmBurst(1);
        Clock::time_point t0 = Clock::now();
        bus.Post(kMsgId, 0, 0, nullptr);
        sink.WaitBurst();
        double s = std::chrono::duration<double>(sink.Stamp() - t0).count();
        state.SetIterationTime(s);
        latencies.push_back(s);
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        auto at = [&](double q) { return latencies[static_cast<size_t>(q * (latencies.size() - 1))] * 1e6; };
        state.counters["p50_us"] = at(0.50);
        state.counters["p99_us"] = at(0.99);
    }
}

void BM_MsgBurst_Ours(benchmark::State& state) { Burst<OurBus>(state); }
void BM_MsgBurst_Peer(benchmark::State& state) { Burst<FifoBus>(state); }
BENCHMARK(BM_MsgBurst_Ours)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MsgBurst_Peer)->Arg(100000)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_MsgPaced_Ours(benchmark::State& state) { Paced<OurBus>(state); }
void BM_MsgPaced_Peer(benchmark::State& state) { Paced<FifoBus>(state); }
BENCHMARK(BM_MsgPaced_Ours)->Iterations(kPacedRounds)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MsgPaced_Peer)->Iterations(kPacedRounds)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
