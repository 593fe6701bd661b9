// Bytes per second of blocks of monitor lines written to disk: through the
// monitor's file task with encoding on (XOR, write, flush, rotation past
// 512,000 bytes) beside fwrite + fflush of the same blocks to one file that
// starts over at the same size. bytes_per_second is block bytes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "vi/vos/VMem.h"
#include "vi/vos/VString.h"
#include "vi/vos/vsi/VMonitor.h"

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

BENCHMARK(BM_MonitorFile_Ours)->Arg(4096)->Arg(65536)->Arg(307200);
BENCHMARK(BM_MonitorFile_Peer)->Arg(4096)->Arg(65536)->Arg(307200);

}  // namespace
