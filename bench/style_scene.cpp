// Style scene lookups and loads. A scene of 2,000 records (400 each of line,
// surface, icon, font and 3D surface) over 20 levels of 1,000 style ids with
// one to three draw ids each:
// - Lookup: GetResParam over 10,000 random (style id, level, kind) triples,
//   beside two std::unordered_maps over the same lists and records (Peer:
//   the scene's own draw-id lists and records, so both walk the same memory
//   and only the maps differ).
//   Target: at most 1.3x the peer's time, and no allocation per call.
// - Load: LoadMapStyle of the file and Unload, beside reading the file and
//   the bare decode plus release (Peer). Target: at most 2x.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/map/protocol/style_scene_message.h"
#include "app/map/style/StyleSence.h"
#include "vi/vos/VFile.h"
#include "vi/vos/VMem.h"
#include "style_scene_data.h"

namespace {

using stylebench::KindOf;
using stylebench::kLevels;
using stylebench::kRecords;
using stylebench::kStyles;
constexpr int kQueries = 10000;

struct Query {
    uint32_t style;
    uint32_t level;
    EMAPDISSTYLE kind;
};

struct Fixture {
    std::string path;
    std::string bytes;
    std::vector<std::vector<std::pair<uint32_t, std::vector<uint32_t>>>> levels;
    std::vector<Query> queries;

    Fixture() {
        std::mt19937 rng(7);
        bytes = stylebench::SceneBytes(rng, levels);

        char tmpl[] = "/tmp/vi_bench_style_XXXXXX";
        const char* dir = mkdtemp(tmpl);
        path = std::string(dir ? dir : "/tmp") + "/map.sty";
        std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

        for (int i = 0; i < kQueries; ++i) {
            queries.push_back({static_cast<uint32_t>(rng() % kStyles), 1 + static_cast<uint32_t>(rng() % kLevels),
                               KindOf(rng())});
        }
    }
    ~Fixture() {
        std::remove(path.c_str());
        std::remove(path.substr(0, path.rfind('/')).c_str());
    }
};

Fixture& Data() {
    static Fixture f;
    return f;
}

void BM_StyleLookup_Ours(benchmark::State& state) {
    Fixture& f = Data();
    CVStyleSence scene(MapStyleSence::Map);
    if (scene.Load(CVString(f.path.c_str()), CVString(), 1.0f, 0) != 1 || scene.GetRecordCount() != kRecords) {
        state.SkipWithError("scene did not load");
        return;
    }
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const Query& q : f.queries) {
            int found = 1;
            hits += scene.GetResParam(q.style, q.level, q.kind, found, 0) != nullptr;
        }
        benchmark::DoNotOptimize(hits);
    }
    if (stylebench::Allocates([&] {
            for (const Query& q : f.queries) {
                int found = 1;
                benchmark::DoNotOptimize(scene.GetResParam(q.style, q.level, q.kind, found, 0));
            }
        }))
        state.SkipWithError("a lookup allocated");
    state.counters["hits"] = hits;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kQueries);
}

void BM_StyleLookup_Peer(benchmark::State& state) {
    Fixture& f = Data();
    // The same records (taken from a loaded scene) and the same lists.
    CVStyleSence scene(MapStyleSence::Map);
    scene.Load(CVString(f.path.c_str()), CVString(), 1.0f, 0);
    std::unordered_map<uint32_t, tagMapDisStyle*> records;
    for (uint32_t d = 0; d < kRecords; ++d) records[d] = scene.GetRecord(d);
    std::vector<std::unordered_map<uint32_t, const _tavmo_vi::tagVStyleDrawIds*>> levels(kLevels);
    for (int l = 0; l < kLevels; ++l) {
        for (const auto& cell : f.levels[static_cast<size_t>(l)])
            levels[static_cast<size_t>(l)].emplace(cell.first, scene.GetDrawIds(static_cast<unsigned>(l + 1), cell.first));
    }
    int hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const Query& q : f.queries) {
            void* result = nullptr;
            if (q.level >= 1 && q.level <= levels.size()) {
                const auto& map = levels[q.level - 1];
                auto it = map.find(q.style);
                if (it != map.end() && it->second) {
                    const unsigned int* ids = _tavmo_vi::StyleDrawIdValues(it->second);
                    for (int i = 0; i < it->second->count; ++i) {
                        const uint32_t id = ids[i];
                        if (id == 0xFFFFFFFFu) break;
                        auto r = records.find(id);
                        if (r != records.end() && r->second->nKind == static_cast<uint8_t>(q.kind)) {
                            result = r->second;
                            break;
                        }
                    }
                }
            }
            hits += result != nullptr;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = hits;
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kQueries);
}

void BM_StyleLoad_Ours(benchmark::State& state) {
    Fixture& f = Data();
    CVStyleSence scene(MapStyleSence::Map);
    const CVString path(f.path.c_str());
    for (auto _ : state) {
        if (scene.LoadMapStyle(path, 1.0f, 0) != 1) {
            state.SkipWithError("load failed");
            break;
        }
        scene.Unload();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.bytes.size()));
}

void BM_StyleLoad_Peer(benchmark::State& state) {
    Fixture& f = Data();
    const CVString path(f.path.c_str());
    for (auto _ : state) {
        CVFile file;
        file.Open(path, CVFile::modeRead);
        const int length = static_cast<int>(file.GetLength());
        auto* data = static_cast<unsigned char*>(CVMem::Allocate(static_cast<size_t>(length), __FILE__, __LINE__));
        file.Read(data, static_cast<unsigned int>(length));
        file.Close();
        _pb_vevedu_vectorstyle_SceneMessage scene;
        std::memset(&scene, 0, sizeof(scene));
        benchmark::DoNotOptimize(_tavmo_vi::nanopb_decode_vectorstyle_scenemessage(data, length, &scene));
        CVMem::Deallocate(data);
        _tavmo_vi::nanopb_release_vectorstyle_scenemessage(&scene);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(f.bytes.size()));
}

}  // namespace

BENCHMARK(BM_StyleLookup_Ours);
BENCHMARK(BM_StyleLookup_Peer);
BENCHMARK(BM_StyleLoad_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StyleLoad_Peer)->Unit(benchmark::kMillisecond);
