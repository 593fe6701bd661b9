// Bytes per second of blocks of monitor lines written to disk: through the
// monitor's file task with encoding on (XOR, write, flush, rotation past
// 512,000 bytes) beside fwrite + fflush of the same blocks to one file that
// starts over at the same size. bytes_per_second is block bytes.
// A probe pair (a span's begin and end) through the forwarder to an observer
// that counts them (budget: under 1 us a pair), beside the same two calls
// made under one mutex.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>

#include "vi/vos/VMem.h"
#include "vi/vos/VString.h"
#include "vi/vos/vsi/VMonitor.h"
#include "vi/vos/vsi/VMonitorVI.h"

namespace {

// Monitor-like lines.
std::string Lines(size_t n) {
    std::string s;
    unsigned i = 0;
    while (s.size() < n) {
        char line[160];
        snprintf(line, sizeof(line), "[I][1700000000.%u][140211][Engine][tile %u loaded in %u ms]\n", i % 1000, i,
                 i % 97);
        s += line;
        ++i;
    }
    s.resize(n);
    return s;
}

std::string TempDir() {
    char tmpl[] = "/tmp/vi_bench_monitor_XXXXXX";
    const char* made = mkdtemp(tmpl);
    return made ? std::string(made) : std::string("/tmp");
}

class CountingObserver : public _tavmo_vi::CVMonitorObserver {
public:
    int AddRecordBegin(_tavmo_vi::_ELogMonitorAction, _tavmo_vi::_EMonitorType, long long, unsigned long* values,
                       int count) override {
        seen += count > 0 ? values[0] : 1;
        return 1;
    }
    int AddRecordAppend(_tavmo_vi::_ELogMonitorAction, _tavmo_vi::_EMonitorType, long long, unsigned long*,
                        int) override {
        return 1;
    }
    int AddRecordEnd(_tavmo_vi::_ELogMonitorAction, _tavmo_vi::_EMonitorType, long long, unsigned long* values,
                     int count) override {
        seen += count > 0 ? values[0] : 1;
        return 1;
    }
    int AddRecord(_tavmo_vi::_ELogMonitorAction, long long, const _tavmo_vi::CVBundle&) override { return 1; }
    int AddLog(int, int, long long, const _tavmo_vi::CVString&, const _tavmo_vi::CVBundle*) override { return 1; }
    unsigned long seen = 0;
};

void BM_MonitorProbePair_Ours(benchmark::State& state) {
    CountingObserver observer;
    _tavmo_vi::CMonitorVI* monitor = _tavmo_vi::CMonitorVI::GetInstance();
    monitor->AttachMonitorObserver(&observer);
    unsigned long id = 0;
    for (auto _ : state) {
        ++id;
        _tavmo_vi::__LogMonitorBegin(_tavmo_vi::LOG_MONITOR_OFFLINE, _tavmo_vi::MONITOR_TYPE_SPAN, 10, 1, id);
        _tavmo_vi::__LogMonitorEnd(_tavmo_vi::LOG_MONITOR_OFFLINE, _tavmo_vi::MONITOR_TYPE_SPAN, 15, 1, id);
    }
    monitor->AttachMonitorObserver(nullptr);
    _tavmo_vi::CMonitorVI::ReleaseInstance();
    benchmark::DoNotOptimize(observer.seen);
}

void BM_MonitorProbePair_Peer(benchmark::State& state) {
    CountingObserver observer;
    _tavmo_vi::CVMonitorObserver* o = &observer;
    std::mutex lock;
    unsigned long id = 0;
    for (auto _ : state) {
        ++id;
        unsigned long values[1] = {id};
        {
            std::lock_guard<std::mutex> hold(lock);
            o->AddRecordBegin(_tavmo_vi::LOG_MONITOR_OFFLINE, _tavmo_vi::MONITOR_TYPE_SPAN, 10, values, 1);
        }
        {
            std::lock_guard<std::mutex> hold(lock);
            o->AddRecordEnd(_tavmo_vi::LOG_MONITOR_OFFLINE, _tavmo_vi::MONITOR_TYPE_SPAN, 15, values, 1);
        }
        benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(observer.seen);
}

void BM_MonitorFile_Ours(benchmark::State& state) {
    const std::string block = Lines(static_cast<size_t>(state.range(0)));
    const std::string dir = TempDir();
    CVMonitor::SetInit(_tavmo_vi::CVString((dir + "/mon").c_str()), nullptr);
    CVMonitor::SetEncode(1);
    for (auto _ : state) {
        char* copy = static_cast<char*>(_tavmo_vi::CVMem::Allocate(block.size(), __FILE__, __LINE__));
        memcpy(copy, block.data(), block.size());
        _tavmo_vi::CVMonitorFileTask task(copy, static_cast<int>(block.size()));
        task.Main();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

void BM_MonitorFile_Peer(benchmark::State& state) {
    const std::string block = Lines(static_cast<size_t>(state.range(0)));
    const std::string dir = TempDir();
    const std::string path = dir + "/plain.dat";
    FILE* f = fopen(path.c_str(), "a+");
    size_t size = 0;
    for (auto _ : state) {
        // The same copy of the block the monitor hands to its task.
        char* copy = static_cast<char*>(_tavmo_vi::CVMem::Allocate(block.size(), __FILE__, __LINE__));
        memcpy(copy, block.data(), block.size());
        size += fwrite(copy, 1, block.size(), f);
        fflush(f);
        _tavmo_vi::CVMem::Deallocate(copy);
        if (size > static_cast<size_t>(CVMonitor::kRotateBytes)) {
            fclose(f);
            f = fopen(path.c_str(), "w");
            size = 0;
        }
    }
    fclose(f);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}

BENCHMARK(BM_MonitorProbePair_Ours);
BENCHMARK(BM_MonitorProbePair_Peer);
BENCHMARK(BM_MonitorFile_Ours)->Arg(4096)->Arg(65536)->Arg(307200);
BENCHMARK(BM_MonitorFile_Peer)->Arg(4096)->Arg(65536)->Arg(307200);

}  // namespace
