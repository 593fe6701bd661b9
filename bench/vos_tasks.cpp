// Throughput of the run-loop closure queue and of a two-worker task queue.
// items_per_second is closures (tasks) per second; time_per_closure
// (time_per_task) is the wall time one of them costs, posting included.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "vi/vos/VRunLoopQueue.h"
#include "vi/vos/VTaskQueue.h"

namespace {

// Blocks until count reaches target.
class Countdown {
public:
    void Reset(long target) {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_left = target;
    }
    void Hit() {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (--m_left == 0) m_cond.notify_all();
    }
    void Wait() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cond.wait(lock, [this] { return m_left <= 0; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cond;
    long m_left = 0;
};

// Batches of closures, each posted by post(queue, done) from the benchmark
// thread and run on a run-loop thread.
template <class Post>
void RunLoopBatches(benchmark::State& state, Post post) {
    const long batch = state.range(0);
    CVRunLoop* loop = nullptr;
    CVRunLoopQueue* queue = nullptr;
    Countdown started;
    started.Reset(1);
    std::thread thread([&] {
        loop = CVRunLoop::Current();
        loop->AddRef();
        queue = new CVRunLoopQueue(loop);
        started.Hit();
        loop->Run(queue);
    });
    started.Wait();

    Countdown done;
    for (auto _ : state) {
        done.Reset(batch);
        for (long i = 0; i < batch; ++i) post(queue, done);
        done.Wait();
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["time_per_closure"] = benchmark::Counter(
        static_cast<double>(batch), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);

    queue->Clear();
    loop->Quit();
    thread.join();
    delete queue;
    loop->Release();
}

// Closures posted from the benchmark thread, run on a run-loop thread.
void BM_RunLoopClosures(benchmark::State& state) {
    RunLoopBatches(state,
                   [](CVRunLoopQueue* queue, Countdown& done) { queue->Async([&done] { done.Hit(); }, "bench"); });
}
BENCHMARK(BM_RunLoopClosures)->Arg(1)->Arg(64)->Arg(1024)->UseRealTime();

// Closures posted with a delay of 0 go through the delayed heap.
void BM_RunLoopAfterZero(benchmark::State& state) {
    RunLoopBatches(state,
                   [](CVRunLoopQueue* queue, Countdown& done) { queue->After([&done] { done.Hit(); }, 0, "bench"); });
}
BENCHMARK(BM_RunLoopAfterZero)->Arg(1024)->UseRealTime();

// Tasks through a queue with two workers.
void BM_TaskQueueTwoWorkers(benchmark::State& state) {
    const long batch = state.range(0);
    CVTaskQueue queue;
    queue.Init(2, false);
    std::atomic<long> ran{0};
    for (auto _ : state) {
        for (long i = 0; i < batch; ++i) {
            queue.PushTask(std::make_shared<CVTaskFn>(std::string(), [&ran] { ran.fetch_add(1, std::memory_order_relaxed); }),
                           nullptr);
        }
        queue.WaitAllTaskFinish();
    }
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["time_per_task"] = benchmark::Counter(
        static_cast<double>(batch), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    queue.Exit();
}
BENCHMARK(BM_TaskQueueTwoWorkers)->Arg(1)->Arg(64)->Arg(1024)->UseRealTime();

}  // namespace
