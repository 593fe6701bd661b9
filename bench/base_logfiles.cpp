// Writing one data file of a 20,480-character list text (ASCII, and CJK at
// three UTF-8 bytes a character): CLogCache::WriteRecordToFile against zlib
// compress of the same UTF-8 bytes (prepared beforehand), fwrite to a part
// file and rename. Both sides remove the file again in the loop.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/base/logstatistics/LogCache.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"

using _tavmo_framework::CLogCache;
using _tavmo_vi::CVCMMap;
using _tavmo_vi::CVString;

namespace {

constexpr int kUnits = 20480;

std::string Dir(const char* name) {
    std::string d = "/tmp/vi_bench_" + std::to_string(getpid()) + "_" + name + "/";
    std::filesystem::remove_all(d);
    std::filesystem::create_directories(d);
    return d;
}

// A list text of kUnits units: records with varying times and actions.
CVString ListText(bool cjk) {
    std::u16string s = u"{\"head\":{\"sv\":\"10.2.0\",\"os\":\"android\",\"ch\":\"store\"},\"log\":[";
    for (unsigned i = 0; s.size() < kUnits; ++i) {
        std::string rec = "{\"tm\":" + std::to_string(1700000000 + i * 7) + "." + std::to_string(i % 1000) +
                          ",\"lt\":" + std::to_string(1100 + (i % 4) * 100) + ",\"net\":\"wifi\",\"act\":\"";
        s += std::u16string(rec.begin(), rec.end());
        for (unsigned k = 0; k < 12; ++k) {
            s += cjk ? static_cast<char16_t>(0x4E00 + (i * 131 + k * 17) % 3000)
                     : static_cast<char16_t>('a' + (i * 7 + k * 3) % 26);
        }
        s += u"\"},";
    }
    s.resize(kUnits);
    return CVString(s.c_str());
}

std::string Utf8(const CVString& s) {
    const int n = CVCMMap::UnicodeToUtf8(s, nullptr, 0);
    std::string out(static_cast<size_t>(n) + 1, '\0');
    CVCMMap::UnicodeToUtf8(s, &out[0], n + 1);
    out.resize(static_cast<size_t>(n));
    return out;
}

void WriteOurs(benchmark::State& state, bool cjk) {
    const std::string dir = Dir(cjk ? "ours_cjk" : "ours_ascii");
    const CVString text = ListText(cjk);
    CLogCache cache;
    cache.Init(CVString(dir.c_str()));
    unsigned int byteLength = 0, zipLength = 0;
    _tavmo_vi::CVMem::Deallocate(CLogCache::CVStringToGZipBuffer(text, byteLength, zipLength));
    state.counters["bytes"] = byteLength;
    state.counters["zipped"] = zipLength;
    for (auto _ : state) {
        CVString path;
        if (!cache.WriteRecordToFile(text, path)) state.SkipWithError("write failed");
        std::remove(Utf8(path).c_str());
    }
    std::filesystem::remove_all(dir);
}

void WritePeer(benchmark::State& state, bool cjk) {
    const std::string dir = Dir(cjk ? "peer_cjk" : "peer_ascii");
    const std::string bytes = Utf8(ListText(cjk));
    const std::string part = dir + "list.dat.part", path = dir + "list.dat";
    std::vector<Bytef> block(compressBound(bytes.size()));
    uLongf zipped = block.size();
    compress(block.data(), &zipped, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
    state.counters["bytes"] = static_cast<double>(bytes.size());
    state.counters["zipped"] = static_cast<double>(zipped);
    for (auto _ : state) {
        uLongf n = block.size();
        compress(block.data(), &n, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size());
        FILE* f = std::fopen(part.c_str(), "wb");
        if (!f || std::fwrite(block.data(), 1, n, f) != n) state.SkipWithError("write failed");
        if (f) std::fclose(f);
        std::rename(part.c_str(), path.c_str());
        std::remove(path.c_str());
    }
    std::filesystem::remove_all(dir);
}

void BM_WriteRecordToFile_Ascii_Ours(benchmark::State& state) { WriteOurs(state, false); }
void BM_WriteRecordToFile_Ascii_Peer(benchmark::State& state) { WritePeer(state, false); }
void BM_WriteRecordToFile_Cjk_Ours(benchmark::State& state) { WriteOurs(state, true); }
void BM_WriteRecordToFile_Cjk_Peer(benchmark::State& state) { WritePeer(state, true); }

BENCHMARK(BM_WriteRecordToFile_Ascii_Ours);
BENCHMARK(BM_WriteRecordToFile_Ascii_Peer);
BENCHMARK(BM_WriteRecordToFile_Cjk_Ours);
BENCHMARK(BM_WriteRecordToFile_Cjk_Peer);

}  // namespace
