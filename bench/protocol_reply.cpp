// Framed replies and walking plans.
// - ReplyGather: digest check and gather of a 1 MiB four-part reply through
//   the protocol component (ours) beside OpenSSL's MD5 of the payload and a
//   memcpy of each part into one buffer (naive baseline); blocks_per_call is
//   what a call leaves allocated (the handed-out buffer).
// - WalkPlanDecode: decode + release of a plan with 50 steps, the nanopb
//   glue (ours) beside libprotobuf's generated parser (peer), same bytes.
// - EngineStart: a render engine whose 23 programs load from program
//   binaries (ours) beside one compiling them from sources (peer).
#include <benchmark/benchmark.h>

#include <openssl/md5.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/map/protocol/component/VProtocol.h"
#include "app/map/protocol/reply_frame.h"
#include "app/map/protocol/walk_plan_message.h"
#include "host/GlSurface.h"
#include "vi/com/render/opengl_es/gl_render_shader.h"
#include "vi/com/render/opengl_es/gl_shader_cache_helper.h"
#include "vi/com/render/render_engine.h"
#include "walkplan.pb.h"  // libprotobuf's generated classes (bench build tree)

#pragma GCC diagnostic ignored "-Wdeprecated-declarations"  // OpenSSL's MD5 one-shot

using namespace _tavmo_framework;

namespace {

void Varint(std::string& out, uint64_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7F) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

std::string Len(uint32_t field, const std::string& data) {
    std::string out;
    Varint(out, (uint64_t(field) << 3) | 2);
    Varint(out, data.size());
    return out + data;
}

std::string VarintField(uint32_t field, uint64_t v) {
    std::string out;
    Varint(out, uint64_t(field) << 3);
    Varint(out, v);
    return out;
}

struct Reply {
    std::string bytes;
    std::vector<std::pair<int, int>> parts;  // payload offset, length (non-Result)
    int payloadAt = 0;
};

// "Result" and three parts of together `size` bytes.
Reply MakeReply(int size) {
    Reply r;
    std::string payload = VarintField(1, 7) + VarintField(2, 0);
    std::string head;
    head += Len(3, VarintField(1, 0) + VarintField(2, payload.size()) + Len(3, "Result"));
    const int sizes[3] = {size / 2, size / 4, size - size / 2 - size / 4};
    const char* names[3] = {"Poi", "Bar", "Extra"};
    for (int i = 0; i < 3; ++i) {
        r.parts.emplace_back(static_cast<int>(payload.size()), sizes[i]);
        head += Len(3, VarintField(1, payload.size()) + VarintField(2, sizes[i]) + Len(3, names[i]));
        for (int k = 0; k < sizes[i]; ++k) payload.push_back(static_cast<char>((k * 131 + i) & 0xFF));
    }
    char digest[33];
    _tavmo_vi::ReplyDigestText(payload.data(), static_cast<int>(payload.size()), digest);
    head = Len(1, std::string(digest, 32)) + head;
    r.bytes.assign(4, '\0');
    for (int i = 0; i < 4; ++i) r.bytes[i] = static_cast<char>(head.size() >> (24 - 8 * i));
    r.bytes += head;
    r.payloadAt = static_cast<int>(r.bytes.size());
    r.bytes += payload;
    return r;
}

IVProtocolInterface* Protocol() {
    static IVProtocolInterface* protocol = [] {
        CVComServer::InitComServer();
        CVComServer::ComRegist(CVString(kProtocolClassId), IVProtocolFactory::CreateInstance);
        void* out = nullptr;
        CVComServer::ComCreateInstance(CVString(kProtocolClassId), CVString(kProtocolIid), &out);
        return static_cast<IVProtocolInterface*>(out);
    }();
    return protocol;
}

void BM_ReplyGather_Ours(benchmark::State& state) {
    Reply reply = MakeReply(static_cast<int>(state.range(0)));
    IVProtocolInterface* protocol = Protocol();
    long held = 0;
    for (auto _ : state) {
        void* out = nullptr;
        int outLen = 0;
        const long before = _tavmo_vi::CVMem::LiveBlocks();
        if (!protocol->ParseDataGetBuffer(&reply.bytes[0], static_cast<int>(reply.bytes.size()), &out, outLen, 1, 0)) {
            state.SkipWithError("refused");
            break;
        }
        held = _tavmo_vi::CVMem::LiveBlocks() - before;
        benchmark::DoNotOptimize(out);
        _tavmo_vi::CVMem::Deallocate(out);
    }
    state.counters["blocks_per_call"] = static_cast<double>(held);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.bytes.size()));
}

void BM_ReplyGather_Peer(benchmark::State& state) {
    Reply reply = MakeReply(static_cast<int>(state.range(0)));
    const unsigned char* payload = reinterpret_cast<const unsigned char*>(reply.bytes.data()) + reply.payloadAt;
    const size_t payloadLength = reply.bytes.size() - static_cast<size_t>(reply.payloadAt);
    size_t total = 0;
    for (const auto& p : reply.parts) total += static_cast<size_t>(p.second);
    for (auto _ : state) {
        unsigned char digest[MD5_DIGEST_LENGTH];
        MD5(payload, payloadLength, digest);
        benchmark::DoNotOptimize(digest);
        char* out = static_cast<char*>(malloc(total));
        size_t at = 0;
        for (const auto& p : reply.parts) {
            memcpy(out + at, payload + p.first, static_cast<size_t>(p.second));
            at += static_cast<size_t>(p.second);
        }
        benchmark::DoNotOptimize(out);
        free(out);
    }
    state.counters["blocks_per_call"] = 1;
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(reply.bytes.size()));
}

// A plan of one route and one leg with `steps` steps, each with a shape, two
// links, a POI and both guide versions.
std::string MakePlan(int steps) {
    peer::WalkPlan plan;
    auto* leg = plan.add_routes()->add_legs();
    leg->add_start(1);
    leg->add_start(2);
    leg->set_text("Harbour Road");
    leg->set_length(steps * 40);
    for (int s = 0; s < steps; ++s) {
        auto* step = leg->add_steps();
        for (int v = 0; v < 5; ++v) step->add_shape(0);
        for (int p = 0; p < 12; ++p) step->add_shape((p * 37 + s) % 200 - 100);
        step->set_road_name("Harbour Road");
        step->set_turn_point(1);
        step->set_length(40);
        step->set_duration(30);
        for (int l = 0; l < 2; ++l) {
            auto* link = step->add_links();
            link->set_id("L" + std::to_string(s * 2 + l));
            link->set_last_index(l + 1);
            link->set_length(20);
        }
        auto* poi = step->add_pois();
        poi->set_name("Kiosk");
        poi->add_pos(1100000);
        poi->add_pos(220000);
        poi->set_kind(2);
        step->add_guide_v1()->set_text("Cross the bridge");
        auto* v2 = step->add_guide_v2();
        v2->add_templates("Turn ");
        v2->add_templates(" in ");
        auto* sub = v2->add_sub_guide();
        sub->set_distance(20);
        sub->add_contents("left");
        sub->add_contents("20 m");
    }
    plan.mutable_option()->set_session_id("session");
    return plan.SerializeAsString();
}

void BM_WalkPlanDecode_Ours(benchmark::State& state) {
    std::string bytes = MakePlan(static_cast<int>(state.range(0)));
    long blocks = 0;
    for (auto _ : state) {
        _WalkPlan plan;
        memset(&plan, 0, sizeof(plan));
        const long before = _tavmo_vi::CVMem::LiveBlocks();
        if (!_tavmo_vi::nanopb_decode_walk_plan(&bytes[0], static_cast<int>(bytes.size()), &plan)) {
            state.SkipWithError("decode failed");
            break;
        }
        blocks = _tavmo_vi::CVMem::LiveBlocks() - before;
        _tavmo_vi::nanopb_release_walk_plan(&plan);
    }
    state.counters["blocks_per_plan"] = static_cast<double>(blocks);
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

void BM_WalkPlanDecode_Peer(benchmark::State& state) {
    std::string bytes = MakePlan(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        peer::WalkPlan plan;
        if (!plan.ParseFromString(bytes)) {
            state.SkipWithError("parse failed");
            break;
        }
        benchmark::DoNotOptimize(plan);
    }
    state.counters["blocks_per_plan"] = 0;  // not counted: libprotobuf uses new
    state.SetItemsProcessed(state.iterations() * state.range(0));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}

// A GL surface and a ready binary cache, made once.
_tavmo_vi::GLShaderCacheHelper* ReadyCache(benchmark::State& state) {
    static host::GlSurface* surface = nullptr;
    static _tavmo_vi::GLShaderCacheHelper* cache = nullptr;
    if (!surface) {
        surface = new host::GlSurface();
        std::string error;
        if (!surface->Create(64, 64, &error)) {
            state.SkipWithError(error.c_str());
            return nullptr;
        }
        for (int type = 0; type < _tavmo_vi::kShaderTypeCount; ++type) {
            if (!_tavmo_vi::GLRenderShaderCache::CompileBinaryProgramCache(type)) {
                state.SkipWithError("the driver offers no program binaries");
                return nullptr;
            }
        }
        cache = _tavmo_vi::GLShaderCacheHelper::GetInstance();
    }
    return cache;
}

void EngineStart(benchmark::State& state, int status) {
    _tavmo_vi::GLShaderCacheHelper* cache = ReadyCache(state);
    if (!cache) return;
    cache->SetShaderStatusForTesting(status);
    for (auto _ : state) {
        auto engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, 64, 64);
        benchmark::DoNotOptimize(engine.get());
    }
    state.SetItemsProcessed(state.iterations() * _tavmo_vi::kShaderTypeCount);
}

void BM_EngineStart_Ours(benchmark::State& state) { EngineStart(state, _tavmo_vi::ShaderCacheHelper::kStatusReady); }
void BM_EngineStart_Peer(benchmark::State& state) {
    EngineStart(state, _tavmo_vi::ShaderCacheHelper::kStatusNotInitialised);
}

}  // namespace

BENCHMARK(BM_ReplyGather_Ours)->Arg(1 << 20);
BENCHMARK(BM_ReplyGather_Peer)->Arg(1 << 20);
BENCHMARK(BM_WalkPlanDecode_Ours)->Arg(50);
BENCHMARK(BM_WalkPlanDecode_Peer)->Arg(50);
BENCHMARK(BM_EngineStart_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineStart_Peer)->Unit(benchmark::kMillisecond);
