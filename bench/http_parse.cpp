// Reply parsing of a 64 MiB body, plain and chunked, fed in blocks with the
// body drained after each block (or after every tenth), beside memcpy of the
// same bytes in the same blocks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "vi/com/http/VHttpResponse.h"

using _tavmo_vi::vi_map::CVHttpResponse;

namespace {

constexpr size_t kBody = 64u << 20;

const std::string& Plain() {
    static const std::string s = [] {
        std::string t = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBody) + "\r\n\r\n";
        size_t head = t.size();
        t.resize(head + kBody);
        for (size_t i = 0; i < kBody; ++i) t[head + i] = static_cast<char>(i * 131 + 7);
        return t;
    }();
    return s;
}

const std::string& Chunked() {
    static const std::string s = [] {
        std::string t = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
        const size_t chunk = 16384;
        std::string data(chunk, '\0');
        for (size_t at = 0; at < kBody; at += chunk) {
            for (size_t i = 0; i < chunk; ++i) data[i] = static_cast<char>((at + i) * 131 + 7);
            char line[32];
            snprintf(line, sizeof(line), "%zx\r\n", chunk);
            t += line;
            t += data;
            t += "\r\n";
        }
        t += "0\r\n\r\n";
        return t;
    }();
    return s;
}

void Ours(benchmark::State& state, const std::string& in, int drainEvery) {
    const size_t block = static_cast<size_t>(state.range(0));
    std::vector<char> out(block * static_cast<size_t>(drainEvery));
    CVHttpResponse r;
    for (auto _ : state) {
        r.Reset();
        size_t got = 0;
        int k = 0;
        for (size_t at = 0; at < in.size(); at += block) {
            size_t n = std::min(block, in.size() - at);
            if (r.AppendData(in.data() + at, static_cast<int>(n)) < 0) state.SkipWithError("parse");
            if (++k % drainEvery == 0) {
                int m = r.ReadData(out.data(), static_cast<int>(out.size()));
                if (m > 0) got += static_cast<size_t>(m);
            }
        }
        int m;
        while ((m = r.ReadData(out.data(), static_cast<int>(out.size()))) > 0) got += static_cast<size_t>(m);
        if (got != kBody || !r.IsBodyReadFinished()) state.SkipWithError("short body");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
}

void Peer(benchmark::State& state, const std::string& in) {
    const size_t block = static_cast<size_t>(state.range(0));
    std::vector<char> out(block);
    for (auto _ : state) {
        for (size_t at = 0; at < in.size(); at += block) {
            size_t n = std::min(block, in.size() - at);
            memcpy(out.data(), in.data() + at, n);
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(in.size()));
}

void BM_HttpPlain_Ours(benchmark::State& s) { Ours(s, Plain(), 1); }
void BM_HttpPlain_Peer(benchmark::State& s) { Peer(s, Plain()); }
void BM_HttpChunked_Ours(benchmark::State& s) { Ours(s, Chunked(), 1); }
void BM_HttpChunked_Peer(benchmark::State& s) { Peer(s, Chunked()); }
void BM_HttpPlainDrainTenth_Ours(benchmark::State& s) { Ours(s, Plain(), 10); }
void BM_HttpPlainDrainTenth_Peer(benchmark::State& s) { Peer(s, Plain()); }

}  // namespace

BENCHMARK(BM_HttpPlain_Ours)->Arg(1024)->Arg(102400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HttpPlain_Peer)->Arg(1024)->Arg(102400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HttpChunked_Ours)->Arg(1024)->Arg(102400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HttpChunked_Peer)->Arg(1024)->Arg(102400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HttpPlainDrainTenth_Ours)->Arg(1024)->Arg(102400)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HttpPlainDrainTenth_Peer)->Arg(1024)->Arg(102400)->Unit(benchmark::kMillisecond);
