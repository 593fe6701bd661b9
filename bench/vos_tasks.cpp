// Throughput of the run-loop closure queue, and of the task queue beside a
// plain thread pool (a deque of std::function under one mutex, condition
// variables for work and idle). items_per_second is closures (tasks) per
// second; time_per_closure (time_per_task) is the wall time one of them
// costs, posting included.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

// The peer: the plainest pool.
class PlainPool {
public:
    explicit PlainPool(int workers) {
        for (int i = 0; i < workers; ++i) {
            ++m_busy;
            m_threads.emplace_back([this] { Work(); });
        }
    }
    ~PlainPool() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_work.notify_all();
        for (auto& t : m_threads) t.join();
    }
    void Push(std::function<void()> fn) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_tasks.push_back(std::move(fn));
        }
        m_work.notify_one();
    }
    void WaitIdle() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_idle.wait(lock, [this] { return m_tasks.empty() && m_busy == 0; });
    }

private:
    void Work() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            while (m_tasks.empty()) {
                if (m_stop) return;
                --m_busy;
                m_idle.notify_all();
                m_work.wait(lock);
                ++m_busy;
            }
            std::function<void()> fn = std::move(m_tasks.front());
            m_tasks.pop_front();
            lock.unlock();
            fn();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_work;
    std::condition_variable m_idle;
    std::deque<std::function<void()>> m_tasks;
    int m_busy = 0;
    bool m_stop = false;
    std::vector<std::thread> m_threads;
};

void SetTaskCounters(benchmark::State& state, long batch) {
    state.SetItemsProcessed(state.iterations() * batch);
    state.counters["time_per_task"] = benchmark::Counter(
        static_cast<double>(batch), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Args: workers, tasks per batch. Each batch is pushed from the benchmark
// thread, then waited for; the tasks only count.
void BM_TaskQueue_Ours(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    const long batch = state.range(1);
    CVTaskQueue queue;
    queue.Init(workers, false);
    std::atomic<long> ran{0};
    for (auto _ : state) {
        for (long i = 0; i < batch; ++i) {
            queue.PushClosure([&ran] { ran.fetch_add(1, std::memory_order_relaxed); }, nullptr);
        }
        queue.WaitAllTaskFinish();
    }
    SetTaskCounters(state, batch);
    queue.Exit();
}

// The same work as task objects (one CVTaskFn made per task), for callers
// that keep the task to watch its state.
void BM_TaskQueueObjects(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    const long batch = state.range(1);
    CVTaskQueue queue;
    queue.Init(workers, false);
    std::atomic<long> ran{0};
    for (auto _ : state) {
        for (long i = 0; i < batch; ++i) {
            queue.PushTask(
                std::make_shared<CVTaskFn>(std::string(), [&ran] { ran.fetch_add(1, std::memory_order_relaxed); }),
                nullptr);
        }
        queue.WaitAllTaskFinish();
    }
    SetTaskCounters(state, batch);
    queue.Exit();
}
BENCHMARK(BM_TaskQueueObjects)->Args({1, 1024})->UseRealTime();

void BM_TaskQueue_Peer(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    const long batch = state.range(1);
    PlainPool pool(workers);
    std::atomic<long> ran{0};
    for (auto _ : state) {
        for (long i = 0; i < batch; ++i) pool.Push([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
        pool.WaitIdle();
    }
    SetTaskCounters(state, batch);
}

// Per-task cost without contention: the workers are held by a gate task
// (one per worker) until the whole batch is queued, then drain it. Timed
// from the first push until the queue is idle again.
template <class Push, class Wait>
void Uncontended(benchmark::State& state, int workers, Push push, Wait wait) {
    const long batch = state.range(1);
    std::atomic<long> ran{0};
    for (auto _ : state) {
        state.PauseTiming();
        std::mutex mutex;
        std::condition_variable cond;
        bool open = false;
        std::atomic<int> held{0};
        for (int w = 0; w < workers; ++w) {
            push([&] {
                ++held;
                std::unique_lock<std::mutex> lock(mutex);
                cond.wait(lock, [&] { return open; });
            });
        }
        while (held.load() < workers) std::this_thread::yield();
        state.ResumeTiming();
        for (long i = 0; i < batch; ++i) push([&ran] { ran.fetch_add(1, std::memory_order_relaxed); });
        {
            std::lock_guard<std::mutex> lock(mutex);
            open = true;
        }
        cond.notify_all();
        wait();
    }
    SetTaskCounters(state, batch);
}

void BM_TaskQueueUncontended_Ours(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    CVTaskQueue queue;
    queue.Init(workers, false);
    Uncontended(
        state, workers, [&](std::function<void()> fn) { queue.PushClosure(std::move(fn), nullptr); },
        [&] { queue.WaitAllTaskFinish(); });
    queue.Exit();
}

void BM_TaskQueueUncontended_Peer(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    PlainPool pool(workers);
    Uncontended(
        state, workers, [&](std::function<void()> fn) { pool.Push(std::move(fn)); }, [&] { pool.WaitIdle(); });
}

// The same with task objects, one CVTaskFn made per task.
void BM_TaskQueueUncontendedObjects(benchmark::State& state) {
    const int workers = static_cast<int>(state.range(0));
    CVTaskQueue queue;
    queue.Init(workers, false);
    Uncontended(
        state, workers,
        [&](std::function<void()> fn) {
            queue.PushTask(std::make_shared<CVTaskFn>(std::string(), std::move(fn)), nullptr);
        },
        [&] { queue.WaitAllTaskFinish(); });
    queue.Exit();
}

BENCHMARK(BM_TaskQueueUncontended_Ours)->Args({1, 1024})->UseRealTime();
BENCHMARK(BM_TaskQueueUncontended_Peer)->Args({1, 1024})->UseRealTime();
BENCHMARK(BM_TaskQueueUncontendedObjects)->Args({1, 1024})->UseRealTime();

BENCHMARK(BM_TaskQueue_Ours)->Args({1, 1024})->Args({2, 1024})->UseRealTime();
BENCHMARK(BM_TaskQueue_Peer)->Args({1, 1024})->Args({2, 1024})->UseRealTime();

}  // namespace
