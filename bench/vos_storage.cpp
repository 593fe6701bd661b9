// Gzip reply decoding (must stay linear in the reply size) and binary patches.
#include <benchmark/benchmark.h>
#include <zlib.h>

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

// Time per decoded byte should not grow with the size (range in KiB).
void BM_UncompressGzip(benchmark::State& state) {
    std::string body = GzipBody(Text(static_cast<size_t>(state.range(0)) * 1024));
    for (auto _ : state) {
        char* out = nullptr;
        unsigned int len = 0;
        bool ok = _tavmo_vi::UncompressGzip(&body[0], static_cast<unsigned int>(body.size()), &out, &len);
        benchmark::DoNotOptimize(ok);
        CVMem::Deallocate(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0) * 1024);
}
BENCHMARK(BM_UncompressGzip)->Arg(16)->Arg(1024)->Arg(10 * 1024)->Unit(benchmark::kMillisecond);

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
