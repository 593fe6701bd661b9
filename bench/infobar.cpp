// The info-bar store and sub-engine. Budgets: a 500-block reply of about
// 2 MB that arrives in 4 KB pieces costs at most 1.2x one parse of the whole
// reply (the pieces are only gathered; the reply is parsed once, at its
// end); a repeated view's id set (the memo hit) under 5 us.
// - BarReply: the pieces through the store's data and end events (ours),
//   beside RstParse of the same bytes at once (peer); both file the blocks
//   and records;
// - BarIdSet: GetIDSet of an unchanged phone view at level 18, the memo hit
//   (ours), beside the same view computed afresh (peer: it moves by one unit).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/vmap/infobar/ZVDEDataBar.h"
#include "support/vitest/command.h"
#include "vi/vos/VCMMap.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/storage/temp_dir.h"
#include "vi/vos/vsi/VHttpEvent.h"

using namespace _tavmo_framework;

namespace {

constexpr int kBlocks = 500;
constexpr unsigned kPiece = 4096;

// A store with 500 ids in flight and the service's reply for them.
struct ReplyBench {
    ::TempDir dir;
    CZVDEDataCfg* cfg = nullptr;
    _tavmo_vi::CZVDBBuffer buffer;
    std::unique_ptr<CZVDEBarDataTMP> store;
    CZVDBBarIDArray ids;
    std::string reply;

    ReplyBench() {
        CVComServer::InitComServer();
        _tavmo_vi::vi_map::CVMsg::GlobalInit();
        cfg = VNEW(CZVDEDataCfg);
        cfg->m_version.local.bardataver = 7;
        store = std::make_unique<CZVDEBarDataTMP>();
        store->SetStoreMode(1);
        store->Init(CVString((dir.path() + "/bar/").c_str()), CVString(), cfg, &buffer, 2, 2000, 64 << 20);
        // 500 blocks of level 18: 25 x 20 cells of 1024.
        CVRect rect(0, 20 * 1024 - 1, 25 * 1024 - 1, 0);
        CCZVDEBARID_Query(18, &rect, ids, 0, 0);
        std::ostringstream spec;
        spec << "{\"version\":\"7\",\"blocks\":[";
        for (int i = 0; i < ids.GetSize(); ++i) {
            CVString key;
            ids[i].GetBarRID(key);
            char* text = CVCMMap::ToString(0, key);
            spec << (i ? "," : "") << "{\"key\":\"" << text << "\",\"uids\":[\"u" << i << "\"]}";
            CVMem::Deallocate(text);
        }
        spec << "],\"pois\":[";
        const std::string content(2 * 4000, 'a');  // 4,000 bytes of bar content a record
        for (int i = 0; i < ids.GetSize(); ++i)
            spec << (i ? "," : "") << "{\"uid\":\"u" << i << "\",\"priority\":" << i
                 << ",\"surfaces\":[[[0,0],[10,0],[10,10]]],\"barinfo\":\"" << content << "\"}";
        spec << "]}";
        WriteFileBytes(dir / "spec.json", spec.str());
        const char* src = std::getenv("VI_SOURCE_DIR");
        const std::string tool = std::string(src ? src : VI_SOURCE_TREE) + "/tools/dataservice/bargen.py";
        vitest::CommandOutput("python3 '" + tool + "' '" + (dir / "reply.bin") + "' --json-file '" + (dir / "spec.json") + "'");
        reply = ReadFileBytes(dir / "reply.bin");
    }
    // The request id of the new request in flight.
    unsigned InFlight() {
        std::vector<CZVDBID*> at;
        for (int i = 0; i < ids.GetSize(); ++i) at.push_back(&ids[i]);
        return store->MarkInFlight(at.data(), static_cast<int>(at.size()));
    }
};

ReplyBench& Reply() {
    static ReplyBench* b = new ReplyBench();
    return *b;
}

void BM_BarReply_Ours(benchmark::State& state) {
    ReplyBench& b = Reply();
    if (b.reply.size() < (1u << 20) || b.ids.GetSize() != kBlocks) {
        state.SkipWithError("no reply");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        const _tavmo_vi::vi_map::tag_MessageExtParam ext{0, CZVDEBarDataTMP::kRequestType, b.InFlight()};
        b.store->GetStorage()->Clear();
        state.ResumeTiming();
        for (size_t at = 0; at < b.reply.size(); at += kPiece) {
            const unsigned n = static_cast<unsigned>(std::min<size_t>(kPiece, b.reply.size() - at));
            b.store->Update(nullptr, _tavmo_vi::vi_map::HTTP_EVENT_DATA, &b.reply[at], n, ext);
        }
        b.store->Update(nullptr, _tavmo_vi::vi_map::HTTP_EVENT_COMPLETE, nullptr, 0, ext);
    }
    if (b.store->GetStorage()->GetCount() != 2 * kBlocks) state.SkipWithError("the reply was not filed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.reply.size()));
}

void BM_BarReply_Peer(benchmark::State& state) {
    ReplyBench& b = Reply();
    if (b.reply.size() < (1u << 20)) {
        state.SkipWithError("no reply");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        b.InFlight();
        b.store->GetStorage()->Clear();
        state.ResumeTiming();
        int error = 0;
        benchmark::DoNotOptimize(b.store->RstParse(b.reply.data(), static_cast<int>(b.reply.size()), error));
    }
    if (b.store->GetStorage()->GetCount() != 2 * kBlocks) state.SkipWithError("the reply was not filed");
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(b.reply.size()));
}

tagQuadrangle Phone(int shift) {
    const int l = 100000 + shift, b = 200000;
    return {l, b + 1920, l + 1080, b + 1920, l + 1080, b, l, b};
}

void BM_BarIdSet_Ours(benchmark::State& state) {
    CZVDEDataBar engine;
    tagQuadrangle q = Phone(0);
    for (auto _ : state) {
        CZVDEDataBar::IDArray ids;
        benchmark::DoNotOptimize(engine.GetIDSet(18, &q, ids, 0, nullptr));
    }
}

void BM_BarIdSet_Peer(benchmark::State& state) {
    CZVDEDataBar engine;
    int shift = 0;
    for (auto _ : state) {
        tagQuadrangle q = Phone(shift ^= 1);
        CZVDEDataBar::IDArray ids;
        benchmark::DoNotOptimize(engine.GetIDSet(18, &q, ids, 0, nullptr));
    }
}

}  // namespace

BENCHMARK(BM_BarReply_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarReply_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BarIdSet_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BarIdSet_Peer)->Unit(benchmark::kMicrosecond);
