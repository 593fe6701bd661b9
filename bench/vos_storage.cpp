// Gzip reply decoding (must stay linear in the reply size) and binary patches.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "vi/com/util/gzip/VGzip.h"
#include "vi/vos/VBinPatch.h"
#include "vi/vos/VMem.h"

namespace {

std::string Text(size_t n) {
    std::mt19937 rng(7);
    std::string s(n, ' ');
    for (auto& c : s) c = "road tile name 0123456789\n"[rng() % 26];
    return s;
}

// A gzip body as a server would send it.
std::string GzipBody(const std::string& data) {
    z_stream zs{};
    deflateInit2(&zs, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&zs, data.size()), '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(&out[0]);
    zs.avail_out = static_cast<uInt>(out.size());
    deflate(&zs, Z_FINISH);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

std::string RandomBytes(size_t n) {
    std::mt19937 rng(11);
    std::string s(n, ' ');
    for (auto& c : s) c = static_cast<char>(rng());
    return s;
}

// Our gzip body decoder against zlib's one-shot inflate into a buffer of the
// known size (range in MiB: time per MiB should stay flat).
void InflateOurs(benchmark::State& state, const std::string& data) {
    std::string body = GzipBody(data);
    for (auto _ : state) {
        char* out = nullptr;
        unsigned int len = 0;
        bool ok = _tavmo_vi::UncompressGzip(&body[0], static_cast<unsigned int>(body.size()), &out, &len);
        if (!ok || len != data.size()) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out);
        CVMem::Deallocate(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
void InflatePeer(benchmark::State& state, const std::string& data) {
    std::string body = GzipBody(data);
    for (auto _ : state) {
        unsigned char* out = static_cast<unsigned char*>(std::malloc(data.size() + 1));
        z_stream zs{};
        inflateInit2(&zs, 15 + 16);
        zs.next_in = reinterpret_cast<Bytef*>(&body[0]);
        zs.avail_in = static_cast<uInt>(body.size());
        zs.next_out = out;
        zs.avail_out = static_cast<uInt>(data.size() + 1);
        int rc = inflate(&zs, Z_FINISH);
        if (rc != Z_STREAM_END || zs.total_out != data.size()) state.SkipWithError("inflate failed");
        out[zs.total_out] = 0;
        inflateEnd(&zs);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
void BM_InflateText_Ours(benchmark::State& state) {
    InflateOurs(state, Text(static_cast<size_t>(state.range(0)) << 20));
}
void BM_InflateText_Peer(benchmark::State& state) {
    InflatePeer(state, Text(static_cast<size_t>(state.range(0)) << 20));
}
void BM_InflateRandom_Ours(benchmark::State& state) {
    InflateOurs(state, RandomBytes(static_cast<size_t>(state.range(0)) << 20));
}
void BM_InflateRandom_Peer(benchmark::State& state) {
    InflatePeer(state, RandomBytes(static_cast<size_t>(state.range(0)) << 20));
}
BENCHMARK(BM_InflateText_Ours)->Arg(1)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateText_Peer)->Arg(1)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateRandom_Ours)->Arg(1)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_InflateRandom_Peer)->Arg(1)->Arg(4)->Arg(32)->Unit(benchmark::kMillisecond);

void BM_BinPatchDiffAndApply(benchmark::State& state) {
    const int size = static_cast<int>(state.range(0)) * 1024;
    std::vector<unsigned char> oldData(static_cast<size_t>(size));
    std::mt19937 rng(3);
    for (auto& c : oldData) c = static_cast<unsigned char>(rng() % 16);
    std::vector<unsigned char> newData = oldData;
    for (int i = 0; i < 100; ++i) newData[rng() % static_cast<unsigned>(size)] ^= 0x55;
    std::vector<unsigned char> patch(static_cast<size_t>(size) + 64 * 1024);
    std::vector<unsigned char> out(newData.size());
    for (auto _ : state) {
        int patchLen = static_cast<int>(patch.size());
        _tavmo_vi::bin_patch_diff_ex(patch.data(), &patchLen, oldData.data(), size, newData.data(), size);
        int outLen = size;
        benchmark::DoNotOptimize(
            _tavmo_vi::bin_patch_patch_ex(patch.data(), patchLen, oldData.data(), size, out.data(), &outLen));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * size);
}
BENCHMARK(BM_BinPatchDiffAndApply)->Arg(64)->Arg(1024)->Unit(benchmark::kMillisecond);

}  // namespace
