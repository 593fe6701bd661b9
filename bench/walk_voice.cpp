// The voice queue beside a plain std::deque + std::condition_variable
// worker doing the same work (copy the text on Speak, build the text on the
// worker and hand it to the same speech callback): the latency from Speak
// to the callback (p50/p99 as counters) and the drain of 10,000 queued
// prompts. The voice thread's CPU use while idle is reported as a counter.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "app/walk/guidance/util/walk_navi_host_callbacks.h"
#include "app/walk/voice/src/walk_voice_control.h"

namespace {

using Clock = std::chrono::steady_clock;
using walk_navi::CVString;

std::atomic<long> g_heard{0};
std::atomic<long> g_units{0};

int OnSpeech(CVString text, walk_navi::_NE_PlaySoundInfo_t) {
    g_units.fetch_add(text.GetLength(), std::memory_order_relaxed);
    g_heard.fetch_add(1, std::memory_order_release);
    return 1;
}

const std::u16string kText = u"Turn left in 50 metres onto the road";
const unsigned short* Text() { return reinterpret_cast<const unsigned short*>(kText.c_str()); }
const unsigned kUnits = static_cast<unsigned>(kText.size() + 1);

// The peer: a deque of copies served by one worker.
class PeerQueue {
public:
    PeerQueue() : m_worker([this] { Run(); }) {}
    ~PeerQueue() {
        { std::lock_guard<std::mutex> l(m_lock); m_stop = true; }
        m_wake.notify_one();
        m_worker.join();
    }
    void Speak(const unsigned short* text, unsigned length) {
        std::vector<unsigned short> copy(text, text + length);
        copy.push_back(0);
        { std::lock_guard<std::mutex> l(m_lock); m_queue.push_back(std::move(copy)); }
        m_wake.notify_one();
    }

private:
    void Run() {
        std::unique_lock<std::mutex> l(m_lock);
        while (true) {
            m_wake.wait(l, [this] { return m_stop || !m_queue.empty(); });
            if (m_stop) return;
            std::vector<unsigned short> item = std::move(m_queue.front());
            m_queue.pop_front();
            l.unlock();
            walk_navi::_NE_PlaySoundInfo_t info{};
            OnSpeech(CVString(item.data()), info);
            l.lock();
        }
    }
    std::mutex m_lock;
    std::condition_variable m_wake;
    std::deque<std::vector<unsigned short>> m_queue;
    bool m_stop = false;
    std::thread m_worker;
};

struct OurQueue {
    OurQueue() {
        walk_navi::NL_Guidance_RegisterTTSWithPlaySoundInfo(nullptr, &OnSpeech);
        voice = static_cast<walk_voice::CVoiceControl*>(walk_voice::CVoiceIF::Create(nullptr));
        if (voice) {
            voice->Start();
            voice->SetSpeakMode(walk_voice::VC_Mode_TTS);
        }
    }
    ~OurQueue() {
        if (voice) voice->Stop();
    }
    void Speak(const unsigned short* text, unsigned length) {
        voice->Speak(0, 0, text, length, 0, {}, {});
    }
    walk_voice::CVoiceControl* voice = nullptr;
};

void WaitHeard(long n) {
    while (g_heard.load(std::memory_order_acquire) < n) std::this_thread::yield();
}

template <class Queue>
void Latency(benchmark::State& state) {
    Queue q;
    std::vector<double> us;
    for (auto _ : state) {
        const long before = g_heard.load();
        const Clock::time_point t0 = Clock::now();
        q.Speak(Text(), kUnits);
        WaitHeard(before + 1);
        const double s = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(s);
        us.push_back(s * 1e6);
    }
    std::sort(us.begin(), us.end());
    if (!us.empty()) {
        state.counters["p50_us"] = us[us.size() / 2];
        state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    }
}

template <class Queue>
void Drain(benchmark::State& state) {
    Queue q;
    const long kPrompts = 10000;
    for (auto _ : state) {
        const long before = g_heard.load();
        for (long i = 0; i < kPrompts; ++i) q.Speak(Text(), kUnits);
        WaitHeard(before + kPrompts);
    }
    state.SetItemsProcessed(state.iterations() * kPrompts);
}

void BM_VoiceLatency_Ours(benchmark::State& s) { Latency<OurQueue>(s); }
void BM_VoiceLatency_Peer(benchmark::State& s) { Latency<PeerQueue>(s); }
void BM_VoiceDrain_Ours(benchmark::State& s) { Drain<OurQueue>(s); }
void BM_VoiceDrain_Peer(benchmark::State& s) { Drain<PeerQueue>(s); }

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A started voice with nothing to say: process CPU over wall time.
void BM_VoiceIdleCpu_Ours(benchmark::State& state) {
    OurQueue q;
    double pct = 0;
    for (auto _ : state) {
        const double cpu0 = CpuSeconds();
        const Clock::time_point t0 = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(2500));
        const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
        pct = (CpuSeconds() - cpu0) / wall * 100.0;
    }
    state.counters["idle_cpu_pct"] = pct;
}

}  // namespace

BENCHMARK(BM_VoiceLatency_Ours)->UseManualTime()->Iterations(2000);
BENCHMARK(BM_VoiceLatency_Peer)->UseManualTime()->Iterations(2000);
BENCHMARK(BM_VoiceDrain_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoiceDrain_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_VoiceIdleCpu_Ours)->Iterations(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
