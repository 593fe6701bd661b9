// Offline patch merge: a citygen package of about 50 MB (20,480 units of
// about 6 KB deflating to about 2.5 KB; keys empty) merged with a citygen
// patch that changes every tenth unit, beside a baseline that deflates the
// same changed units with zlib's compress and copies the rest of the old
// file with copy_file_range. Counters of the ours run: the most bytes the
// merge held in its buffers, the largest record (stored body plus old range)
// and their ratio.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "app/map/basemap/offline/ZVMDMerge.h"

using namespace _tavmo_framework;

namespace {

constexpr int kDistinct = 512;  // payload files, shared by the cells round-robin
constexpr int kChanged = 64;

std::string Payload(unsigned seed, bool changed) {
    std::mt19937 random(seed);
    std::string out;
    while (out.size() < 5900) {
        out += "w" + std::to_string(random() % 300) + std::to_string(random() % 100) + " ";
        if (changed && random() % 50 == 0) out += "changed ";
    }
    return out;
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

uint32_t U32(const std::string& s, size_t at) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(s.data() + at);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24;
}

struct Fixture {
    std::string dir;
    std::vector<std::string> changedPayloads;  // one per changed unit
    long long oldSize = 0;
    long long largestRecord = 0;
    bool ok = false;

    Fixture() {
        char tmpl[] = "/tmp/vi_merge_benchXXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir = std::string(tmpl) + "/";
        for (int i = 0; i < kDistinct; ++i) Write(dir + "p" + std::to_string(i), Payload(i, false));
        for (int i = 0; i < kChanged; ++i) Write(dir + "c" + std::to_string(i), Payload(i, true));
        // Cells in stored order: block sets 0..19, blocks 0..63, parcels 0..15.
        std::string oldFiles, newFiles;
        int rank = 0;
        for (int b = 0; b < 20; ++b) {
            for (int p = 0; p < 64; ++p) {
                for (int u = 0; u < 16; ++u, ++rank) {
                    std::string key = "\"0,0," + std::to_string(b) + "," + std::to_string(p) + "," + std::to_string(u) + "\"";
                    std::string oldFile = dir + "p" + std::to_string(rank % kDistinct);
                    bool changed = rank % 10 == 5;
                    std::string newFile = changed ? dir + "c" + std::to_string(rank % kChanged) : oldFile;
                    if (changed) changedPayloads.push_back(ReadAll(newFile));
                    std::string sep = oldFiles.empty() ? "" : ", ";
                    oldFiles += sep + key + ": \"" + oldFile + "\"";
                    newFiles += sep + key + ": \"" + newFile + "\"";
                }
            }
        }
        auto spec = [](const std::string& files) {
            return R"({"city": 1, "index_bound": [12900000, 4800000, 12965536, 4865536], "min_level": 11,)"
                   R"( "max_level": 17, "layers": [{"data_level": 15, "span": 7, "dims": [1, 1, 4, 5, 8, 8, 4, 4]}],)"
                   R"( "names": ["Rue Grimaldi", "Place d'Armes", "Avenue de la Costa", "Boulevard des Moulins",)"
                   R"( "Rue Grimaldi", "Place d'Armes", "Avenue de la Costa"],)"
                   R"( "units": {"cell_stamps": true, "files": {)" + files + "}}}";
        };
        Write(dir + "old.json", spec(oldFiles));
        Write(dir + "new.json", spec(newFiles));
        std::string citygen = std::string("python3 ") + VI_BENCH_SOURCE_DIR + "/tools/citygen/citygen.py ";
        if (std::system((citygen + "dat --json @" + dir + "old.json --out " + dir + "old.dat").c_str()) != 0 ||
            std::system((citygen + "dat --json @" + dir + "new.json --out " + dir + "new.dat").c_str()) != 0 ||
            std::system((citygen + "patch --old " + dir + "old.dat --new " + dir + "new.dat --out " + dir +
                         "city.patch").c_str()) != 0)
            return;
        std::string old = ReadAll(dir + "old.dat");
        oldSize = static_cast<long long>(old.size());
        std::string patch = ReadAll(dir + "city.patch");
        if (patch.size() < 69) return;
        size_t at = 69 + U32(patch, 65);
        at += 256 + 64 * U32(patch, at + 80);
        while (at + 8 <= patch.size()) {
            uint32_t z = U32(patch, at), s = U32(patch, at + 4);
            std::string body(s, '\0');
            uLongf n = s;
            if (z && uncompress(reinterpret_cast<Bytef*>(&body[0]), &n,
                                reinterpret_cast<const Bytef*>(patch.data() + at + 8), z) != Z_OK)
                break;
            if (!z) body = patch.substr(at + 8, s);
            largestRecord = std::max<long long>(largestRecord, z + s + U32(body, 4));
            at += 8 + (z ? z : s);
        }
        ok = true;
    }
    ~Fixture() {
        if (!dir.empty()) std::system(("rm -rf " + dir).c_str());
    }
    static void Write(const std::string& path, const std::string& data) {
        std::ofstream(path, std::ios::binary) << data;
    }
};

Fixture& World() {
    static Fixture f;
    return f;
}

void BM_OfflineMerge_Ours(benchmark::State& state) {
    Fixture& f = World();
    if (!f.ok) {
        state.SkipWithError("citygen failed");
        return;
    }
    CVString oldPath((f.dir + "old.dat").c_str()), patchPath((f.dir + "city.patch").c_str()),
        outPath((f.dir + "out.dat").c_str());
    long long peak = 0;
    for (auto _ : state) {
        if (HandleBasemapMerge(oldPath, patchPath, outPath, nullptr) != 1) {
            state.SkipWithError("merge failed");
            return;
        }
        peak = std::max(peak, ZVMDLastMergePeakBytes());
    }
    if (ReadAll(f.dir + "out.dat") != ReadAll(f.dir + "new.dat")) state.SkipWithError("output differs");
    state.counters["peak_buffer_bytes"] = static_cast<double>(peak);
    state.counters["largest_record"] = static_cast<double>(f.largestRecord);
    state.counters["peak_per_record"] = f.largestRecord ? static_cast<double>(peak) / f.largestRecord : 0;
    state.SetBytesProcessed(state.iterations() * f.oldSize);
}

void BM_OfflineMerge_Peer(benchmark::State& state) {
    Fixture& f = World();
    if (!f.ok) {
        state.SkipWithError("citygen failed");
        return;
    }
    std::vector<unsigned char> packed(compressBound(8192));
    std::string oldPath = f.dir + "old.dat", outPath = f.dir + "peer.dat";
    for (auto _ : state) {
        int in = open(oldPath.c_str(), O_RDONLY);
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        long long stored = 0;
        for (const std::string& p : f.changedPayloads) {
            uLongf n = packed.size();
            compress(packed.data(), &n, reinterpret_cast<const Bytef*>(p.data()), p.size());
            if (write(out, packed.data(), n) != static_cast<ssize_t>(n)) break;
            stored += 16 + static_cast<long long>(n);
        }
        long long left = f.oldSize - stored;
        while (left > 0) {
            ssize_t n = copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(left), 0);
            if (n <= 0) break;
            left -= n;
        }
        close(in);
        close(out);
    }
    state.SetBytesProcessed(state.iterations() * f.oldSize);
}

}  // namespace

BENCHMARK(BM_OfflineMerge_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfflineMerge_Peer)->Unit(benchmark::kMillisecond);
