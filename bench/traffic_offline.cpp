// Offline city traffic: the digest check of a finished 50 MB city file and
// the read of a 2,000-arc traffic block of the engine's own format.
//
// Budgets: CityDigest (checkFileMD5, three 204,800-byte samples) at least
// 20x faster than its peer, OpenSSL's MD5 of the whole file read in 1 MiB
// pieces, with a peak resident growth under 1 MB ("peak_kb"); BlockRead
// (ReadShape + ReadState into an entity) at most 1.3x the time of its peer,
// a plain walk of the same block into one array of arcs without any checks.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/vmap/traffic/ZVIDDataTMPEntity.h"
#include "app/map/basemap/vmap/traffic/ZVIDDataVMP.h"
#include "support/vitest/proc_status.h"

using namespace _tavmo_framework;

namespace {

constexpr size_t kFileBytes = 50u << 20;
constexpr size_t kSample = 204800;

std::string Md5Hex(const unsigned char* data, size_t n) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned len = 0;
    EVP_Digest(data, n, digest, &len, EVP_md5(), nullptr);
    char hex[33];
    for (unsigned i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return std::string(hex, 32);
}

// A traffic folder with 131.dat_svc of kFileBytes whose header digest is right.
struct CityFile {
    std::string root, path;
    CZVDEDataCfg cfg;
    CZVIDDataVMP vmp;

    CityFile() {
        // Large blocks in mappings of their own, given back when freed: each
        // run's buffer shows in the peak resident growth.
        mallopt(M_MMAP_THRESHOLD, 256 * 1024);
        char tmpl[] = "/tmp/bench_traffic_XXXXXX";
        root = std::string(mkdtemp(tmpl) ? tmpl : "/tmp") + "/";
        vmp.Init(CVString(root.c_str()), &cfg);
        path = root + "traffic/131.dat_svc";
        std::vector<unsigned char> file(kFileBytes);
        for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<unsigned char>((i * 2654435761u) >> 13);
        const size_t n = kFileBytes - 152;
        const unsigned char* data = file.data() + 152;
        std::vector<unsigned char> sample(data, data + kSample);
        sample.insert(sample.end(), data + n / 3, data + n / 3 + kSample);
        sample.insert(sample.end(), data + n - kSample, data + n);
        const std::string digest = Md5Hex(sample.data(), sample.size());
        std::memcpy(file.data() + 120, digest.data(), 32);
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::fwrite(file.data(), 1, file.size(), f);
            std::fclose(f);
        }
    }
    ~CityFile() {
        std::remove(path.c_str());
        rmdir((root + "traffic").c_str());
        rmdir(root.c_str());
    }
};

CityFile& City() {
    static CityFile* city = new CityFile;
    return *city;
}

void BM_CityDigest_Ours(benchmark::State& state) {
    CityFile& city = City();
    long peak = 0;
    for (auto _ : state) {
        const long base = vitest::ResetPeak();
        if (city.vmp.checkFileMD5(131) != 1) state.SkipWithError("digest mismatch");
        const long grown = vitest::ReadStatusKb("VmHWM:") - base;
        if (grown > peak) peak = grown;
    }
    state.counters["peak_kb"] = static_cast<double>(peak);
}

void BM_CityDigest_Peer(benchmark::State& state) {
    CityFile& city = City();
    std::vector<unsigned char> buffer(1u << 20);
    for (auto _ : state) {
        FILE* f = std::fopen(city.path.c_str(), "rb");
        if (!f) {
            state.SkipWithError("no file");
            break;
        }
        EVP_MD_CTX* ctx = EVP_MD_CTX_new();
        EVP_DigestInit_ex(ctx, EVP_md5(), nullptr);
        size_t n = 0;
        while ((n = std::fread(buffer.data(), 1, buffer.size(), f)) > 0) EVP_DigestUpdate(ctx, buffer.data(), n);
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned len = 0;
        EVP_DigestFinal_ex(ctx, digest, &len);
        EVP_MD_CTX_free(ctx);
        std::fclose(f);
        benchmark::DoNotOptimize(digest);
    }
}


// ---------------------------------------------------------------- block

constexpr int kElements = 20;
constexpr int kArcsPerElement = 100;
constexpr int kPoints = 10;

void Put(std::string& s, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One arc of kPoints in the packed point encoding (1-byte deltas).
std::string Arc(int seed) {
    std::string a;
    Put(a, 0, 1);
    Put(a, kPoints, 2);
    const int values = 2 * kPoints;
    std::string codes(static_cast<size_t>((values - 1) / 4 + 1), '\0');
    codes[0] = 0x05;  // the first two values take 2 bytes each
    a += codes;
    Put(a, static_cast<uint32_t>(1000 + seed % 5000), 2);
    Put(a, static_cast<uint32_t>(2000 + seed % 3000), 2);
    for (int i = 1; i < kPoints; ++i) {
        Put(a, static_cast<uint32_t>(2 * (i % 7)), 1);
        Put(a, static_cast<uint32_t>(2 * (i % 5) + 1), 1);
    }
    return a;
}

std::string Section(const std::vector<std::string>& parts) {
    std::string s;
    Put(s, static_cast<uint32_t>(parts.size()), 2);
    uint32_t at = static_cast<uint32_t>(2 + 4 * parts.size());
    for (const std::string& p : parts) {
        Put(s, at, 4);
        at += static_cast<uint32_t>(p.size());
    }
    for (const std::string& p : parts) s += p;
    return s;
}

std::string MakeBlock() {
    std::vector<std::string> shapes, states;
    for (int e = 0; e < kElements; ++e) {
        std::string group;
        Put(group, 16, 4);
        Put(group, kArcsPerElement, 2);
        std::string arcs;
        for (int a = 0; a < kArcsPerElement; ++a) {
            const std::string arc = Arc(e * kArcsPerElement + a);
            Put(group, static_cast<uint32_t>(arc.size()), 2);
            arcs += arc;
        }
        group += arcs;
        std::string part;
        Put(part, 1, 4);
        Put(part, 8, 4);
        shapes.push_back(part + group);
        std::string state;
        Put(state, kArcsPerElement, 2);
        for (int b = 0; b < (kArcsPerElement * 2 + 7) / 8; ++b) Put(state, static_cast<uint32_t>(0x1B * (b + 1)), 1);
        states.push_back(state);
    }
    const std::string state = Section(states), shape = Section(shapes);
    std::string b;
    Put(b, 0, 4);
    Put(b, 2, 2);
    Put(b, 0, 4);
    Put(b, 0, 4);
    for (uint32_t v : {0u, 0u, 1000u, 1000u}) Put(b, v, 4);
    Put(b, 2, 1);
    Put(b, 0, 1);
    Put(b, static_cast<uint32_t>(state.size()), 4);
    Put(b, static_cast<uint32_t>(shape.size()), 4);
    Put(b, 60, 2);
    Put(b, 0, 2);
    Put(b, 15, 4);
    return b + state + shape;
}

const std::string& Block() {
    static const std::string block = MakeBlock();
    return block;
}

uint32_t U32(const char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t U16(const char* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

void BM_BlockRead_Ours(benchmark::State& state) {
    const std::string& b = Block();
    for (auto _ : state) {
        CZVIDDataTMPEntity e;
        int pos = 0;
        if (e.ReadShape(b.data(), static_cast<int>(b.size()), pos) != 0 ||
            e.ReadState(b.data(), static_cast<int>(b.size()), pos) != 0)
            state.SkipWithError("block refused");
        benchmark::DoNotOptimize(e.m_arrElements.GetSize());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kElements * kArcsPerElement);
}

// The same decode as a plain walk: offsets taken as they stand, arcs parsed
// into one array made for the read (as an entity's are), states added
// without a bound check.
void BM_BlockRead_Peer(benchmark::State& state) {
    const std::string& b = Block();
    for (auto _ : state) {
        std::vector<CZVDBGeoBArc> arcs(kElements * kArcsPerElement);
        const char* d = b.data();
        const uint32_t sLen = U32(d + 32);
        const char* stateSec = d + 48;
        const char* shapeSec = stateSec + sLen;
        const int m = U16(shapeSec);
        size_t next = 0;
        for (int e = 0; e < m; ++e) {
            const char* part = shapeSec + U32(shapeSec + 2 + 4 * e);
            const int groups = static_cast<int>(U32(part));
            const size_t first = next;
            for (int g = 0; g < groups; ++g) {
                const char* grp = part + U32(part + 4 + 4 * g);
                const uint32_t style = U32(grp);
                const int c = U16(grp + 4);
                const char* at = grp + 6 + 2 * c;
                for (int a = 0; a < c; ++a) {
                    const int len = U16(grp + 6 + 2 * a);
                    arcs[next].Parser(at, static_cast<unsigned>(len), 0);
                    arcs[next++].m_nStyle = style;
                    at += len;
                }
            }
            const char* st = stateSec + U32(stateSec + 2 + 4 * e) + 2;
            for (size_t k = first; k < next; ++k) {
                const size_t bit = (k - first) * 2;
                arcs[k].m_nStyle += (static_cast<unsigned char>(st[bit / 8]) >> (6 - bit % 8)) & 3;
            }
        }
        benchmark::DoNotOptimize(arcs.data());
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kElements * kArcsPerElement);
}

// The block reads run first: the digest's setup changes the allocator's
// mapping threshold for the rest of the process.
BENCHMARK(BM_BlockRead_Ours);
BENCHMARK(BM_BlockRead_Peer);
BENCHMARK(BM_CityDigest_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CityDigest_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
