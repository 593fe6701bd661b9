// Throughput of the digest, DES and the id codec (the codec runs for every POI of
// every tile).
#define OPENSSL_SUPPRESS_DEPRECATED  // the peer: OpenSSL's DES block function
#include <benchmark/benchmark.h>
#include <openssl/des.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

#include "vi/com/util/crypt/VDes.h"
#include "vi/com/util/crypt/VFcrypt.h"
#include "vi/com/util/md5/VMD5.h"
#include "vi/vos/VStartupDefaults.h"

using namespace _tavmo_vi;

static std::vector<unsigned char> Pattern(size_t n) {
    std::vector<unsigned char> data(n);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 31 + 7);
    return data;
}

// MD5 as lower-case hex (ours: MD5Check; the peer: OpenSSL's digest, then hex).
static void BM_MD5_Ours(benchmark::State& state) {
    std::vector<unsigned char> data = Pattern(static_cast<size_t>(state.range(0)));
    unsigned char out[33];
    MD5 md5;
    for (auto _ : state) {
        md5.MD5Check(out, data.data(), static_cast<unsigned>(data.size()));
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
static void BM_MD5_Peer(benchmark::State& state) {
    std::vector<unsigned char> data = Pattern(static_cast<size_t>(state.range(0)));
    unsigned char out[33];
    for (auto _ : state) {
        unsigned char digest[16];
        unsigned int len = 0;
        EVP_Digest(data.data(), data.size(), digest, &len, EVP_md5(), nullptr);
        static const char kHex[] = "0123456789abcdef";
        for (int i = 0; i < 16; ++i) {
            out[2 * i] = static_cast<unsigned char>(kHex[digest[i] >> 4]);
            out[2 * i + 1] = static_cast<unsigned char>(kHex[digest[i] & 15]);
        }
        out[32] = 0;
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_MD5_Ours)->Arg(32)->Arg(1024)->Arg(1 << 20)->Arg(64 << 20);
BENCHMARK(BM_MD5_Peer)->Arg(32)->Arg(1024)->Arg(1 << 20)->Arg(64 << 20);

// DES-ECB over a buffer with one key: ours through the multi-block path, the peer
// through OpenSSL's block function with its key schedule.
static void BM_DesEcb_Ours(benchmark::State& state) {
    std::vector<unsigned char> data = Pattern(static_cast<size_t>(state.range(0)));
    std::vector<char> out(data.size());
    const char key[8] = {0x13, 0x34, 0x57, 0x79, 0x1B, 0x3C, 0x5D, 0x7F};
    DesSubKey keys;
    Des_SetKey(key, keys);
    for (auto _ : state) {
        Des_RunBlocks(out.data(), reinterpret_cast<const char*>(data.data()), data.size() / 8, keys, true);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
static void BM_DesEcb_Peer(benchmark::State& state) {
    std::vector<unsigned char> data = Pattern(static_cast<size_t>(state.range(0)));
    std::vector<unsigned char> out(data.size());
    DES_cblock key = {0x13, 0x34, 0x57, 0x79, 0x1B, 0x3C, 0x5D, 0x7F};
    DES_key_schedule ks;
    DES_set_key_unchecked(&key, &ks);
    for (auto _ : state) {
        for (size_t i = 0; i + 8 <= data.size(); i += 8) {
            DES_ecb_encrypt(reinterpret_cast<const_DES_cblock*>(&data[i]), reinterpret_cast<DES_cblock*>(&out[i]), &ks,
                            DES_ENCRYPT);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_DesEcb_Ours)->Arg(1 << 20);
BENCHMARK(BM_DesEcb_Peer)->Arg(1 << 20);

// The same one block per call (Des_Run), as callers padding their own blocks do.
static void BM_DesBlockByBlock_Ours(benchmark::State& state) {
    std::vector<unsigned char> data = Pattern(static_cast<size_t>(state.range(0)));
    std::vector<char> out(data.size());
    const char key[8] = {0x13, 0x34, 0x57, 0x79, 0x1B, 0x3C, 0x5D, 0x7F};
    DesSubKey keys;
    Des_SetKey(key, keys);
    for (auto _ : state) {
        for (size_t i = 0; i + 8 <= data.size(); i += 8) {
            Des_Run(&out[i], reinterpret_cast<const char*>(&data[i]), keys, true);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
static void BM_DesBlockByBlock_Peer(benchmark::State& state) { BM_DesEcb_Peer(state); }
BENCHMARK(BM_DesBlockByBlock_Ours)->Arg(1 << 20);
BENCHMARK(BM_DesBlockByBlock_Peer)->Arg(1 << 20);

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
