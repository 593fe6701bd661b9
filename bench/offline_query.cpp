// Offline tile queries through the data source: Query of 1,000 random units
// spread over three cities' packages (user records name them; the source
// finds the package and moves its reader along) beside CZVMDFrame::LoadData
// plus DecodeEntity on the right package, told by the fixture. Also the
// IsExisted latency (p99 counter, microseconds) while four threads query.
#include <benchmark/benchmark.h>
#include <cJSON.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/dataengine/ZVDCGlobals.h"
#include "app/map/basemap/offline/ZVMDDataVMP.h"
#include "app/map/basemap/offline/ZVMDFrame.h"
#include "vi/vos/VStartupDefaults.h"

using namespace _tavmo_framework;

namespace {

struct Unit {
    CVRect rect;
    int city;
};

const char* const kCities[] = {"ca", "cb", "cc"};

struct Fixture {
    std::string root;
    std::vector<Unit> units;  // 1,000 picked at random (non-empty)
    CZVDEDataCfg cfg;
    _tavmo_vi::CZVDBBuffer buffer;
    CZVMDDataVMP source;
    bool ok = false;

    bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }
    std::string Citygen() const { return std::string("python3 ") + VI_BENCH_SOURCE_DIR + "/tools/citygen/citygen.py "; }

    Fixture() {
        char tmpl[] = "/tmp/vi_offline_queryXXXXXX";
        if (!mkdtemp(tmpl)) return;
        root = std::string(tmpl) + "/";
        for (const char* d : {"cfg", "style", "idr", "vmp", "vmp/h", "tmp", "import"}) mkdir((root + d).c_str(), 0755);
        g_FormatVersion = 4000;
        _tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_UNIT_CIPHER_KEY, "unit-key");
        _tavmo_vi::CVStartupDefaults::SetKey(_tavmo_vi::VSK_BLOCK_CIPHER_KEY, "block-key");
        std::string records = "[";
        std::vector<Unit> all;
        for (int c = 0; c < 3; ++c) {
            const int x = 12900000 + c * 100000;
            const std::string bound = std::to_string(x) + ", 4800000, " + std::to_string(x + 65536) + ", 4865536";
            std::string spec = R"({"city": )" + std::to_string(100 + c) + R"(, "index_bound": [)" + bound +
                               R"(], "min_level": 11, "max_level": 17,)"
                               R"( "layers": [{"data_level": 15, "span": 7, "dims": [1, 1, 2, 2, 4, 4, 4, 4]}],)"
                               R"( "names": ["a", "b"], "units": {"seeds": 8, "objects": 12}})";
            const std::string name = kCities[c];
            if (!Run(Citygen() + "dat --json '" + spec + "' --out " + root + "vmp/" + name + ".dat --manifest " + root +
                     name + ".json --unit-key unit-key --block-key block-key"))
                return;
            if (c) records += ",";
            records += "{\"li\":" + std::to_string(100 + c) + ",\"lp\":\"" + name + "\",\"ld\":4,\"bl\":" +
                       std::to_string(x) + ",\"bt\":4865536,\"br\":" + std::to_string(x + 65536) + ",\"bb\":4800000}";
            std::ifstream in(root + name + ".json");
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            cJSON* m = cJSON_Parse(text.c_str());
            if (!m) return;
            const cJSON* u;
            cJSON_ArrayForEach(u, cJSON_GetObjectItem(m, "units")) {
                const cJSON* r = cJSON_GetObjectItem(u, "rect");
                int x0 = cJSON_GetArrayItem(r, 0)->valueint, y0 = cJSON_GetArrayItem(r, 1)->valueint;
                int x1 = cJSON_GetArrayItem(r, 2)->valueint, y1 = cJSON_GetArrayItem(r, 3)->valueint;
                if (cJSON_GetObjectItem(u, "offset")->valuedouble != 0)
                    all.push_back(Unit{CVRect(x0 + 10, y1 - 10, x1 - 10, y0 + 10), c});
            }
            cJSON_Delete(m);
        }
        records += "]";
        if (!Run(Citygen() + "userdat --json '" + records + "' --out " + root + "vmp")) return;
        std::mt19937 random(2000);
        for (int i = 0; i < 1000 && !all.empty(); ++i) units.push_back(all[random() % all.size()]);
        CVString d1((root + "cfg/").c_str()), d2((root + "style/").c_str()), d3((root + "idr/").c_str()),
            d4((root + "vmp/h/").c_str()), d5((root + "tmp/").c_str());
        CVString data((root + "vmp/").c_str()), import((root + "import/").c_str());
        ok = units.size() == 1000 && cfg.Init(d1, d2, d3, d4, d5) == 1 &&
             source.Init(data, import, &cfg, &buffer, 4096) == 1;
    }
};

Fixture& TheFixture() {
    static Fixture* f = new Fixture;
    return *f;
}

Fixture* Ready(benchmark::State& state) {
    Fixture& f = TheFixture();
    if (!f.ok) state.SkipWithError("no packages");
    return f.ok ? &f : nullptr;
}

void BM_OfflineQuery_Ours(benchmark::State& state) {
    Fixture* f = Ready(state);
    if (!f) return;
    size_t objects = 0;
    auto pass = [&] {
        for (const Unit& u : f->units) {
            CVRect rect = u.rect;
            std::shared_ptr<CZVDBEntiy> e = f->source.Query(12, &rect, kDescribeVectorMap);
            objects += e ? e->GetSize() : 0;
        }
    };
    pass();
    for (auto _ : state) pass();
    benchmark::DoNotOptimize(objects);
}

void BM_OfflineQuery_Peer(benchmark::State& state) {
    Fixture* f = Ready(state);
    if (!f) return;
    _tavmo_vi::CZVDBBuffer buffer;
    CZVMDFrame frame;
    frame.m_nSourceMode = 1;
    frame.Init(CVString((f->root + "vmp/").c_str()), 4096, &buffer, nullptr);
    const CVString names[] = {CVString(kCities[0]), CVString(kCities[1]), CVString(kCities[2])};
    _tavmo_vi::CZVDBBuffer* shared = _tavmo_vi::CZVDBBuffer::GetTLSSharedBuffer();
    size_t objects = 0;
    auto pass = [&] {
        for (const Unit& u : f->units) {
            CZVDBEntiyData data;
            if (!frame.LoadData(names[u.city], 0, 12, &u.rect, shared, &data)) continue;
            std::shared_ptr<CZVDBEntiy> e = frame.DecodeEntity(&data);
            objects += e ? e->GetSize() : 0;
        }
    };
    pass();
    for (auto _ : state) pass();
    benchmark::DoNotOptimize(objects);
}

// IsExisted latency on the benchmark thread while four threads run Query.
void BM_OfflineIsExistedUnderLoad(benchmark::State& state) {
    Fixture* f = Ready(state);
    if (!f) return;
    std::atomic<bool> stop{false};
    std::vector<std::thread> loaders;
    for (int t = 0; t < 4; ++t) {
        loaders.emplace_back([f, t, &stop] {
            for (size_t k = static_cast<size_t>(t) * 250; !stop.load(); k = (k + 1) % f->units.size()) {
                CVRect rect = f->units[k].rect;
                benchmark::DoNotOptimize(f->source.Query(12, &rect, kDescribeVectorMap));
            }
        });
    }
    std::vector<double> micros;
    size_t k = 0;
    for (auto _ : state) {
        CVRect rect = f->units[k++ % f->units.size()].rect;
        auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(f->source.IsExisted(12, &rect, nullptr, kDescribeVectorMap));
        micros.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    stop = true;
    for (std::thread& t : loaders) t.join();
    std::sort(micros.begin(), micros.end());
    state.counters["p99_us"] = micros.empty() ? 0 : micros[micros.size() * 99 / 100];
}

}  // namespace

BENCHMARK(BM_OfflineQuery_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfflineQuery_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OfflineIsExistedUnderLoad)->Unit(benchmark::kMicrosecond)->Iterations(20000);
