// Reading a dense tile into the tile model, and thinning it.
//
// - EntityReadVsGlue: CZVDBEntiy::Read (decode, build every layer, set and
//   object, release the decoded messages with the entity) beside the glue
//   decode alone plus its release, on the same bytes.
// - EntityReadVsProtobuf: the same read beside libprotobuf's generated
//   parser of the same schema (heap message, destroyed each time).
// - RareInPlace: in-place thinning one level below the data level on a
//   fresh deep copy, beside the deep copy alone (the copy is made outside
//   the timed part of the thinning row).
// Items are geo objects. Counters: model_bytes (GetMemSize / unit bytes),
// heap_bytes (heap growth of one read with the messages released / unit
// bytes, from mallinfo2, measured on the first read of the program, records
// kept by the decode cache left out).
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/map/protocol/nanopb_glue.h"
#include "app/map/protocol/vmap_data_message.h"
#include "vectordata.pb.h"  // libprotobuf's generated classes (bench build tree)

using namespace _tavmo_framework;
namespace cpp = pb::vevedu::vectordata;

namespace {

struct Tile {
    std::string bytes;
    int objects = 0;
    double heapRatio = 0;
};

int CountObjects(CZVDBEntiy& e) {
    int n = 0;
    for (int l = 0; l < e.GetSize(); ++l)
        for (int s = 0; s < e.GetData()[l]->GetSize(); ++s) n += static_cast<int>(e.GetData()[l]->GetData()[s]->GetData().size());
    return n;
}

const Tile& Load(int objects) {
    static std::map<int, Tile> tiles;
    auto it = tiles.find(objects);
    if (it != tiles.end()) return it->second;
    Tile t;
    std::ifstream in(std::string(VECTORDATA_READ_DIR) + "/dense_" + std::to_string(objects) + ".bin", std::ios::binary);
    t.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    CZVMDPBContex ctx;
    CZVDBEntiy* e = new CZVDBEntiy;
    // Records released into the decode cache are not the entity's memory.
    const size_t kept = _tavmo_vi::nanopb_vmap_record_cache_bytes();
    const size_t before = mallinfo2().uordblks;
    e->Read(ctx, t.bytes.data(), static_cast<unsigned>(t.bytes.size()), 4000, 0);
    ctx.Release();
    const size_t after = mallinfo2().uordblks - (_tavmo_vi::nanopb_vmap_record_cache_bytes() - kept);
    t.objects = CountObjects(*e);
    t.heapRatio = t.bytes.empty() ? 0 : static_cast<double>(after - before) / static_cast<double>(t.bytes.size());
    delete e;
    return tiles.emplace(objects, std::move(t)).first->second;
}

void Rates(benchmark::State& state, const Tile& t) {
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(t.bytes.size()));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * t.objects);
}

void ReadOurs(benchmark::State& state) {
    const Tile& t = Load(static_cast<int>(state.range(0)));
    if (t.bytes.empty()) state.SkipWithError("no tile");
    double model = 0;
    for (auto _ : state) {
        CZVMDPBContex ctx;
        CZVDBEntiy e;
        if (!e.Read(ctx, t.bytes.data(), static_cast<unsigned>(t.bytes.size()), 4000, 0)) state.SkipWithError("read failed");
        if (model == 0) model = static_cast<double>(e.GetMemSize()) / static_cast<double>(t.bytes.size());
        benchmark::DoNotOptimize(e.GetSize());
    }
    Rates(state, t);
    state.counters["model_bytes"] = model;
    state.counters["heap_bytes"] = t.heapRatio;
}

void BM_EntityReadVsGlue_Ours(benchmark::State& state) { ReadOurs(state); }
BENCHMARK(BM_EntityReadVsGlue_Ours)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);

void BM_EntityReadVsGlue_Peer(benchmark::State& state) {
    const Tile& t = Load(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        _pb_vevedu_vectordata_BlockUnitMessage unit;
        memset(&unit, 0, sizeof(unit));
        if (!_tavmo_vi::nanopb_decode_repeated_vmap_block_unit_message(t.bytes.data(), static_cast<int>(t.bytes.size()),
                                                                       &unit, 1))
            state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(unit.geo_layer.arg);
        _tavmo_vi::nanopb_release_repeated_vmap_block_unit_message(&unit);
    }
    Rates(state, t);
}
BENCHMARK(BM_EntityReadVsGlue_Peer)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);

void BM_EntityReadVsProtobuf_Ours(benchmark::State& state) { ReadOurs(state); }
BENCHMARK(BM_EntityReadVsProtobuf_Ours)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);

void BM_EntityReadVsProtobuf_Peer(benchmark::State& state) {
    const Tile& t = Load(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        cpp::BlockUnitMessage unit;
        if (!unit.ParseFromArray(t.bytes.data(), static_cast<int>(t.bytes.size()))) state.SkipWithError("parse failed");
        benchmark::DoNotOptimize(unit.geo_layer_size());
    }
    Rates(state, t);
}
BENCHMARK(BM_EntityReadVsProtobuf_Peer)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);

// The tile read once, with the levels of a group starting at 16, data at 18.
CZVDBEntiy& Source(int objects) {
    static std::map<int, CZVDBEntiy*> sources;
    CZVDBEntiy*& e = sources[objects];
    if (!e) {
        const Tile& t = Load(objects);
        e = new CZVDBEntiy;
        CZVMDPBContex ctx;
        e->Read(ctx, t.bytes.data(), static_cast<unsigned>(t.bytes.size()), 4000, 0);
        e->GetID().m_cGroupFirstLevel = 16;
        e->GetID().m_cDataLevel = 18;
        e->GetID().m_cReqLevel = 17;
    }
    return *e;
}

void BM_RareInPlace_Ours(benchmark::State& state) {
    CZVDBEntiy& src = Source(static_cast<int>(state.range(0)));
    CZVDBBuffer buffer;
    for (auto _ : state) {
        state.PauseTiming();
        CZVDBEntiy* copy = new CZVDBEntiy(src);
        state.ResumeTiming();
        copy->Rare(&buffer);
        state.PauseTiming();
        delete copy;
        state.ResumeTiming();
    }
    Rates(state, Load(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_RareInPlace_Ours)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);

void BM_RareInPlace_Peer(benchmark::State& state) {
    CZVDBEntiy& src = Source(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        CZVDBEntiy* copy = new CZVDBEntiy(src);
        benchmark::DoNotOptimize(copy->GetSize());
        state.PauseTiming();
        delete copy;
        state.ResumeTiming();
    }
    Rates(state, Load(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_RareInPlace_Peer)->Arg(2000)->Arg(8000)->Unit(benchmark::kMicrosecond);

}  // namespace
