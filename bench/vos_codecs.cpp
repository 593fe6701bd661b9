// Throughput of the digest and the id codec (the codec runs for every POI of
// every tile).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "vi/com/util/crypt/VFcrypt.h"
#include "vi/com/util/md5/VMD5.h"
#include "vi/vos/VStartupDefaults.h"

using namespace _tavmo_vi;

static void BM_MD5Check(benchmark::State& state) {
    std::vector<unsigned char> data(static_cast<size_t>(state.range(0)));
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 31 + 7);
    unsigned char out[33];
    MD5 md5;
    for (auto _ : state) {
        md5.MD5Check(out, data.data(), static_cast<unsigned>(data.size()));
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MD5Check)->Arg(32)->Arg(1024)->Arg(64 * 1024)->Arg(1 << 20);

static void BM_UidEncode(benchmark::State& state) {
    char out[32];
    unsigned first = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FcryptUidCodec_encode(out, 31, first, first * 2654435761u));
        ++first;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_UidEncode);

static void BM_UidDecode(benchmark::State& state) {
    std::vector<std::string> texts;
    for (unsigned i = 0; i < 1024; ++i) {
        char out[32];
        FcryptUidCodec_encode(out, 31, i * 7919u, i * 104729u);
        texts.emplace_back(out);
    }
    size_t i = 0;
    unsigned a = 0, b = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FcryptUidCodec_decode(texts[i++ & 1023].c_str(), a, b));
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_UidDecode);

// For comparison: the same encoding with a key schedule built on every call.
static void BM_UidEncodeScheduleEachCall(benchmark::State& state) {
    const std::string key = CVStartupDefaults::GetKey(VSK_UID_CODEC_KEY);
    char out[32];
    unsigned first = 1;
    for (auto _ : state) {
        fcrypt_t* k = fcrypt_create(key.c_str());
        benchmark::DoNotOptimize(fcrypt_id_2hstr(k, first, first * 2654435761u, out, sizeof(out)));
        fcrypt_destroy(k);
        ++first;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_UidEncodeScheduleEachCall);
