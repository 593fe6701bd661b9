// Offline storage reads: LoadData plus DecodeEntity of 1,000 random units of
// a 2,048-unit format-4000 package (keys set; index and window warm) beside a
// naive reader driven by the manifest's offsets (pread of the unit, the same
// routines, uncompress, CZVDBEntiy::Read). Also the cold LoadStorage time; the
// window's hit rate and the resident growth from before the frame opened to
// after the timed passes (index tables and window included) are counters of
// the ours run.
#include <benchmark/benchmark.h>
#include <cJSON.h>
#include <fcntl.h>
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

#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/dataengine/common/ZVMDUnitCipher.h"
#include "app/map/basemap/offline/ZVMDFrame.h"
#include "support/resident.h"
#include "vi/vos/VStartupDefaults.h"

using namespace _tavmo_framework;

namespace {

struct Unit {
    CVRect rect;
    uint64_t position;  // file offset
    uint32_t u, p, stored;
};

struct Fixture {
    std::string dir;
    std::vector<Unit> units;  // 1,000 picked at random (non-empty)
    bool ok = false;

    Fixture() {
        char tmpl[] = "/tmp/vi_offline_benchXXXXXX";
        if (!mkdtemp(tmpl)) return;
        dir = std::string(tmpl) + "/";
        _tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY, "unit-key");
        _tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_BLOCK_CIPHER_KEY, "block-key");
        std::string spec =
            R"({"city": 1, "index_bound": [12900000, 4800000, 12965536, 4865536], "min_level": 11, "max_level": 17,)"
            R"( "layers": [{"data_level": 15, "span": 7, "dims": [1, 1, 2, 2, 4, 4, 4, 8]}],)"
            R"( "names": ["a", "b"], "units": {"seeds": 8, "objects": 12}})";
        std::string cmd = std::string("python3 ") + VI_BENCH_SOURCE_DIR + "/tools/citygen/citygen.py dat --json '" +
                          spec + "' --out " + dir + "city.dat --manifest " + dir +
                          "city.json --unit-key unit-key --block-key block-key";
        if (std::system(cmd.c_str()) != 0) return;
        std::ifstream in(dir + "city.json");
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        cJSON* m = cJSON_Parse(text.c_str());
        if (!m) return;
        long long start = static_cast<long long>(cJSON_GetObjectItem(m, "data_start")->valuedouble);
        std::vector<Unit> all;
        const cJSON* u;
        cJSON_ArrayForEach(u, cJSON_GetObjectItem(m, "units")) {
            const cJSON* r = cJSON_GetObjectItem(u, "rect");
            int x0 = cJSON_GetArrayItem(r, 0)->valueint, y0 = cJSON_GetArrayItem(r, 1)->valueint;
            int x1 = cJSON_GetArrayItem(r, 2)->valueint, y1 = cJSON_GetArrayItem(r, 3)->valueint;
            Unit unit{CVRect(x0 + 10, y1 - 10, x1 - 10, y0 + 10),
                      static_cast<uint64_t>(start + cJSON_GetObjectItem(u, "offset")->valuedouble),
                      static_cast<uint32_t>(cJSON_GetObjectItem(u, "U")->valuedouble),
                      static_cast<uint32_t>(cJSON_GetObjectItem(u, "P")->valuedouble),
                      static_cast<uint32_t>(cJSON_GetObjectItem(u, "stored")->valuedouble)};
            if (unit.u) all.push_back(unit);
        }
        cJSON_Delete(m);
        std::mt19937 random(2000);
        for (int i = 0; i < 1000 && !all.empty(); ++i) units.push_back(all[random() % all.size()]);
        ok = units.size() == 1000;
    }
};

Fixture& TheFixture() {
    static Fixture* f = new Fixture;
    return *f;
}

// The fixture, or null after marking the run skipped.
Fixture* Ready(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (!f.ok) state.SkipWithError("no package");
    return f.ok ? &f : nullptr;
}

// A frame over the package's directory, as the offline source sets it up.
void SetUpFrame(CZVMDFrame& frame, _tavmo_vi::CZVDBBuffer& buffer, const Fixture& f) {
    g_FormatVersion = 4000;
    frame.m_nSourceMode = 1;
    frame.Init(CVString(f.dir.c_str()), 4096, &buffer, nullptr);
}

void BM_OfflineUnits_Ours(benchmark::State& state) {
    Fixture* ready = Ready(state);
    if (!ready) return;
    const Fixture& f = *ready;
    const long residentBefore = benchsupport::ResidentBytes();
    _tavmo_vi::CZVDBBuffer buffer;
    CZVMDFrame frame;
    SetUpFrame(frame, buffer, f);
    const CVString name("city");
    size_t objects = 0;
    auto pass = [&] {
        for (const Unit& u : f.units) {
            CZVDBEntiyData data;
            if (!frame.LoadData(name, 1, 15, &u.rect, nullptr, &data)) continue;
            std::shared_ptr<CZVDBEntiy> e = frame.DecodeEntity(&data);
            objects += e ? e->GetSize() : 0;
        }
    };
    pass();  // warm index and window
    unsigned long long loads = frame.m_fileBuf.m_nLoads, hits = frame.m_fileBuf.m_nHits;
    for (auto _ : state) pass();
    benchmark::DoNotOptimize(objects);
    double reads = double(frame.m_fileBuf.m_nLoads - loads + frame.m_fileBuf.m_nHits - hits);
    state.counters["window_hit_rate"] = reads > 0 ? double(frame.m_fileBuf.m_nHits - hits) / reads : 0;
    // The largest growth of any run in this process (the first one opens the
    // package cold).
    static long largest = 0;
    largest = std::max(largest, benchsupport::ResidentBytes() - residentBefore);
    state.counters["resident_growth_mib"] = double(largest) / (1 << 20);
}

void BM_OfflineUnits_Peer(benchmark::State& state) {
    Fixture* ready = Ready(state);
    if (!ready) return;
    const Fixture& f = *ready;
    int fd = open((f.dir + "city.dat").c_str(), O_RDONLY);
    const std::string unitKey = "unit-key";
    std::vector<char> unit, inflated;
    size_t objects = 0;
    for (auto _ : state) {
        for (const Unit& u : f.units) {
            unit.resize(16 + u.stored);
            if (pread(fd, unit.data(), unit.size(), static_cast<off_t>(u.position)) != static_cast<ssize_t>(unit.size()))
                continue;
            CZVMDUnitCipher::HeadRoutine(unitKey, unit.data(), 16);
            CZVMDUnitCipher::UnitRoutine(unitKey, unit.data(), static_cast<unsigned>(unit.size()));
            const char* bytes = unit.data() + 16;
            if (u.p) {
                inflated.resize(u.u);
                uLongf size = u.u;
                uncompress(reinterpret_cast<Bytef*>(inflated.data()), &size,
                           reinterpret_cast<const Bytef*>(unit.data() + 16), u.p);
                bytes = inflated.data();
            }
            CZVMDPBContex ctx;
            ctx.SetBound(u.rect);
            CZVDBEntiy e;
            e.Read(ctx, bytes, u.u, 4000, 0);
            ctx.Release();
            objects += e.GetSize();
        }
    }
    benchmark::DoNotOptimize(objects);
    close(fd);
}

void BM_OfflineOpenCold_Ours(benchmark::State& state) {
    Fixture* ready = Ready(state);
    if (!ready) return;
    _tavmo_vi::CZVDBBuffer buffer;
    CZVMDFrame frame;
    SetUpFrame(frame, buffer, *ready);
    for (auto _ : state) {
        frame.Release();
        benchmark::DoNotOptimize(frame.LoadStorage(CVString("city"), 1));
    }
}

}  // namespace

BENCHMARK(BM_OfflineUnits_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfflineUnits_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfflineOpenCold_Ours)->Unit(benchmark::kMicrosecond);
