// Engine-thread time per located fix (the check, matching, the guide status,
// guidance and its messages) on a 20 km serpentine route with fixes at
// 1.4 m/s, 1 Hz and 10 m of noise, beside CMapMatch::FetchMatchResult alone
// on the same fixes. The handler runs on the benchmark thread while the
// engine thread is idle; a host callback fetches and releases every message.
// Allocations per fix (operator new calls and CVMem blocks left live) are
// reported after the first 100 fixes. Fixes the plausibility check drops are
// timed too (they are part of the engine's work per fix).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <vector>

#include "../tests/support/walkengine/engine_peer.h"
#include "../tests/support/walkroute/serpentine.h"
#include "vi/vos/VMem.h"

#include "support/counting_new.h"

using namespace walk_navi;

namespace {

struct Host {
    CNaviEngineGuidanceIF* engine = nullptr;
    long messages = 0;
    static void Take(void* user, unsigned id, _NE_OutMessage_Type_Enum) {
        Host* self = static_cast<Host*>(user);
        _NE_OutMessage_t msg{};
        if (self->engine && self->engine->GetMessageContent(id, msg) == 1) {
            ++self->messages;
            CNaviEngineGuidanceIF::ReleaseMessageContent(msg);
        }
    }
};

std::vector<_NE_GPS_Result_t> Located(const walkroute::Serpentine& s) {
    std::vector<_NE_GPS_Result_t> out = s.fixes;
    for (_NE_GPS_Result_t& f : out) {
        f.changeFlags = 4;
        f.fixState = 1;
        f.dataReceived = 1;
        f.fix.accuracy = 10.0f;
    }
    return out;
}

void Percentiles(benchmark::State& state, std::vector<double>& us) {
    if (us.empty()) return;
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[us.size() * 99 / 100];
}

void BM_WalkEngineFix_Ours(benchmark::State& state) {
    walkroute::Serpentine s(20);
    const std::vector<_NE_GPS_Result_t> fixes = Located(s);
    std::vector<double> us;
    long news = 0, blocks = 0, counted = 0, messages = 0;
    for (auto _ : state) {
        Host host;
        _NE_Config_t config{};
        config.geoLocationOption = 1;
        config.soundMode = NE_SoundMode_Text;
        config.outMessageCallback = &Host::Take;
        config.userData = &host;
        config.guideTextMaxWordCnt = 23;
        host.engine = CNaviEngineGuidanceIF::Create(config);
        if (!host.engine) {
            state.SkipWithError("no engine");
            return;
        }
        {
            CNaviEngineControlPeer peer(host.engine);
            host.engine->Start();
            peer.SetRoute(s.route);
            peer.SetGuideStatus(NE_GuideStatus_Real, NE_GuideSubStatus_Start);
            peer.SetGuideStarted(1);
            // Off-route judgements ask no re-route (no planning here); the
            // walker is put back on guidance between fixes, untimed.
            peer.SetReRouteCount(30);
            long offRoute = 0;
            for (size_t i = 0; i < fixes.size(); ++i) {
                _NE_Guide_Status_Enum gs;
                _NE_Guide_SubStatus_Enum gu;
                peer.GuideStatus(gs, gu);
                if (gs != NE_GuideStatus_Real) {
                    ++offRoute;
                    peer.SetGuideStatus(NE_GuideStatus_Real, NE_GuideSubStatus_OnRoute);
                }
                const long news0 = g_news.load(std::memory_order_relaxed);
                const long blocks0 = _tavmo_vi::CVMem::LiveBlocks();
                auto t0 = std::chrono::steady_clock::now();
                peer.HandleLocation(fixes[i]);
                us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
                if (i < 100) continue;
                news += g_news.load(std::memory_order_relaxed) - news0;
                blocks += _tavmo_vi::CVMem::LiveBlocks() - blocks0;
                ++counted;
            }
            state.counters["off_route_fixes"] = static_cast<double>(offRoute);
            peer.SetRoute(nullptr);
            host.engine->Stop();
        }
        messages += host.messages;
        CNaviEngineGuidanceIF::Release(host.engine);
    }
    state.counters["fixes"] = static_cast<double>(fixes.size());
    state.counters["messages_per_fix"] = static_cast<double>(messages) / static_cast<double>(fixes.size());
    state.counters["allocs_per_fix"] = counted ? static_cast<double>(news + blocks) / counted : 0.0;
    Percentiles(state, us);
}

void BM_WalkEngineFix_Peer(benchmark::State& state) {
    walkroute::Serpentine s(20);
    const std::vector<_NE_GPS_Result_t> fixes = Located(s);
    CMMConfig cfg;
    std::vector<double> us;
    for (auto _ : state) {
        CMapMatch mm;
        mm.Init(&cfg);
        mm.SetRoute(s.route);
        for (const _NE_GPS_Result_t& f : fixes) {
            auto t0 = std::chrono::steady_clock::now();
            _Match_Result_t r{};
            benchmark::DoNotOptimize(mm.FetchMatchResult(f, r));
            us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
        }
    }
    state.counters["fixes"] = static_cast<double>(fixes.size());
    Percentiles(state, us);
}

}  // namespace

BENCHMARK(BM_WalkEngineFix_Ours)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkEngineFix_Peer)->Iterations(1)->Unit(benchmark::kMillisecond);
