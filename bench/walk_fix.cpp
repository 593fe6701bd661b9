// The guidance control's GPS fix path (TriggerGPSDataChange: conversion to
// GCJ-02, the PDR decisions, the engine record, the walk-direction state, the
// live engine's TriggerGPSPosChange) beside a naive baseline that converts
// with coordtrans, fills the same record and hands it to the same engine.
// Also: the dispatch of 10,000 speak records from the engine's store to the
// voice queue (p50/p99 per record as counters).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

#include "../tests/support/walkengine/engine_peer.h"
#include "app/walk/guidance/util/walk_naviengine_coordtrans.h"
#include "app/walk/logic/src/guidance/walk_navi_guidance_control.h"

using namespace walk_navi;

namespace {

// A control with its engine and voice, no map.
struct Guidance {
    CNaviGuidanceControl control;
    bool ok = false;
    Guidance() {
        _NLG_Config_t config{};
        config.guideTextMaxWordCnt = 23;
        ok = control.Init(config) == 0;
    }
};

std::vector<_NLG_GPS_Data> Fixes() {
    std::vector<_NLG_GPS_Data> out(1000);
    for (size_t i = 0; i < out.size(); ++i) {
        _NLG_GPS_Data& f = out[i];
        std::memset(&f, 0, sizeof(f));
        f.longitude = 116.39 + 1e-5 * static_cast<double>(i);
        f.latitude = 39.90 + 5e-6 * static_cast<double>(i);
        f.speed = 1.4f;
        f.direction = 60.0f;
        f.accuracy = 8.0f;
        f.locationType = 1;
    }
    return out;
}

void BM_WalkFix_Ours(benchmark::State& state) {
    Guidance g;
    if (!g.ok) {
        state.SkipWithError("no engine");
        return;
    }
    const std::vector<_NLG_GPS_Data> fixes = Fixes();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(g.control.TriggerGPSDataChange(fixes[i], NE_Coords_WGS84));
        if (++i == fixes.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_WalkFix_Peer(benchmark::State& state) {
    Guidance g;
    if (!g.ok) {
        state.SkipWithError("no engine");
        return;
    }
    CNaviEngineGuidanceIF* engine = g.control.Engine();
    const std::vector<_NLG_GPS_Data> fixes = Fixes();
    size_t i = 0;
    for (auto _ : state) {
        const _NLG_GPS_Data& f = fixes[i];
        _NE_GPS_Pos_t rec;
        std::memset(&rec, 0, sizeof(rec));
        coordtrans("wgs84ll", "gcj02ll", f.longitude, f.latitude, rec.pos.x, rec.pos.y);
        rec.tick = V_GetTickCountEx();
        rec.speed = f.speed;
        rec.course = f.direction;
        rec.accuracy = f.accuracy;
        rec.sourceKind = f.locationType;
        benchmark::DoNotOptimize(engine->TriggerGPSPosChange(rec));
        if (++i == fixes.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}

// Engine store -> callback -> voice queue, per record.
void BM_WalkSpeakDispatch_Ours(benchmark::State& state) {
    Guidance g;
    if (!g.ok) {
        state.SkipWithError("no engine");
        return;
    }
    CNaviEngineControlPeer peer(g.control.Engine());
    const char* text = "Turn left in 50 metres onto the road";
    const unsigned n = static_cast<unsigned>(std::strlen(text)) + 1;
    std::vector<double> us;
    us.reserve(10000);
    for (auto _ : state) {
        for (int r = 0; r < 10000; ++r) {
            _NE_OutMessage_t msg;
            std::memset(&msg, 0, sizeof(msg));
            msg.type = NE_OutMessage_PlaySound;
            msg.content.playSound.text = static_cast<unsigned short*>(NMalloc(n * 2, __FILE__, __LINE__));
            for (unsigned k = 0; k < n; ++k) msg.content.playSound.text[k] = static_cast<unsigned short>(text[k]);
            msg.content.playSound.textLength = n;
            const auto t0 = std::chrono::steady_clock::now();
            peer.Append(msg);
            us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
}

}  // namespace

BENCHMARK(BM_WalkFix_Ours);
BENCHMARK(BM_WalkFix_Peer);
BENCHMARK(BM_WalkSpeakDispatch_Ours)->Iterations(1)->Unit(benchmark::kMillisecond);
