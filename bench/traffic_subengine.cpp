// The traffic sub-engine's first view: GetIDSet (with requests: every tile
// held and fresh, so nothing is sent) and GetBacks over 200 stored tiles at
// levels 15 and 18, each tile's two parts read, decoded and merged into cut
// road sections (ours), beside libprotobuf's generated parser of the same
// inflated units and a plain loop cutting their lines at the level's scale
// (peer); and the unchanged second call. Both rows report the sections they
// make ("sections"), which must agree. Both decode every field the merge
// reads; the peer's generated parser also builds the parts it never reads
// (the shape unit's statuses, the state unit's lines), which ours checks and
// skips. Budget: ours at most 1.5x the peer and under 60 ms; the second call
// under 1 ms.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/vmap/traffic/ZVDEDataITS.h"
#include "vectortraffic.pb.h"  // libprotobuf's generated classes (bench build tree)
#include "vi/vos/VMem.h"
#include "vi/vos/VZVDBBuffer.h"

using namespace _tavmo_framework;
namespace cpp = pb::vevedu::vectortraffic;

namespace {

constexpr int kTiles = 200;
constexpr int kLines = 40;

// A unit of kLines lines of 6 points; type 31 (shapes) or 32 (states).
std::string MakeUnit(int seed, int type) {
    uint32_t s = 77u + uint32_t(seed);
    auto next = [&] { return (s = s * 1103515245u + 12345u) >> 8; };
    cpp::BlockUnitMessage unit;
    unit.set_data_version(5);
    unit.mutable_city_type_info()->set_city_type(131);
    unit.mutable_city_type_info()->set_status_version(77);
    cpp::GeoLayerMessage* layer = unit.add_geo_layer();
    layer->set_type(uint32_t(type));
    layer->set_precision(100);
    cpp::GeoObjectSetMessage* set = layer->add_object_set();
    set->set_feature_id(40);
    for (int i = 0; i < kLines; ++i) {
        cpp::GeoObjectMessage* o = set->add_object();
        cpp::RoadLineMessage* line = o->mutable_road_line();
        line->set_view_mask(255);
        std::string values;
        for (int p = 0; p < 12; ++p) values.push_back(char((next() % 120) * 2));
        line->set_point_data(values);
        line->set_width_codes(std::string(3, '\0'));
        line->set_length(2000 + next() % 4000);
        for (int k : {30, 40, 30}) o->mutable_road_status()->add_end_percent(uint32_t(k));
        for (int k = 0; k < 3; ++k) o->mutable_road_status()->add_status(int(1 + next() % 3));
    }
    return unit.SerializeAsString();
}

void Put(std::string& s, uint32_t v) { s.append(reinterpret_cast<char const*>(&v), 4); }

std::string Record(std::string const& unit) {
    std::string r;
    Put(r, 0), Put(r, 0), Put(r, uint32_t(unit.size())), Put(r, 0);
    return r + unit;
}

struct Level {
    int level;
    tagQuadrangle view;
    CVArray<CZVDBID> ids;
    std::string reply;
};

struct Scene {
    std::vector<std::string> shapes, states;
    std::string root;
    CZVDEDataCfg cfg;
    _tavmo_vi::CZVDBBuffer buffer;
    CZVDEDataITS* its = nullptr;
    Level levels[2];

    Scene() {
        for (int i = 0; i < kTiles; ++i) {
            shapes.push_back(MakeUnit(i, 31));
            states.push_back(MakeUnit(i, 32));
        }
        char tmpl[] = "/tmp/bench_traffic_subengine_XXXXXX";
        root = std::string(mkdtemp(tmpl) ? tmpl : "/tmp") + "/";
        for (const char* d : {"cfg", "style", "idr", "vmp", "tmp"}) mkdir((root + d).c_str(), 0755);
        char const* src = std::getenv("VI_SOURCE_DIR");
        std::string const cmd =
            "python3 '" + std::string(src ? src : ".") +
            "/tools/citygen/citygen.py' cfg DVDirectory --json '{\"fver\":4000,\"dver\":1,\"records\":[{\"i\":131,"
            "\"n\":\"c\",\"p\":\"c\",\"h\":\"c\",\"l\":11,\"x\":5,\"y\":6,\"v\":3,\"s\":1000,\"bl\":-9000000,\"bt\":"
            "9000000,\"br\":9000000,\"bb\":-9000000,\"its\":1,\"dom\":0,\"cl\":2}]}' --out '" +
            root + "cfg/'";
        if (std::system(cmd.c_str()) != 0) return;
        CVString c((root + "cfg/").c_str()), st((root + "style/").c_str()), idr((root + "idr/").c_str()),
            vmp((root + "vmp/").c_str()), tmp((root + "tmp/").c_str());
        cfg.Init(c, st, idr, vmp, tmp);
        buffer.Init(1 << 20);
        CVComServer::InitComServer();
        its = CZVDEDataITS::Create();
        its->AddRef();
        if (!its->Init(c, vmp, tmp, CVString("its"), &cfg, &buffer, 0, 40, 2, 2000, 8 << 20)) its = nullptr;
        // 200 tiles at each level: 20 x 10 cells of 4096 (level 15) and 512 (level 18) units.
        int const cells[2] = {4096, 512};
        for (int l = 0; l < 2; ++l) {
            Level& v = levels[l];
            v.level = l == 0 ? 15 : 18;
            int const w = cells[l] * 20 - 1, h = cells[l] * 10 - 1;
            v.view = {1, 1, 1, h, w, h, w, 1};
            CVRect rect(1, h, w, 1);
            CZVIDID_Query(uint16_t(v.level), &rect, v.ids, 0);
            std::string dir, bodies;
            for (int i = 0; i < v.ids.GetSize(); ++i) {
                std::string const state = Record(states[size_t(i) % kTiles]), shape = Record(shapes[size_t(i) % kTiles]);
                Put(dir, uint32_t(state.size()));
                Put(dir, uint32_t(shape.size()));
                bodies += state + shape;
            }
            Put(v.reply, uint32_t(v.ids.GetSize()));
            Put(v.reply, 1);
            v.reply += dir + bodies;
        }
    }
    // Files the level's reply afresh (new receive times).
    bool File(Level& v) {
        CZVIDDataTMP& store = its->Dataset().Store();
        CZVIDBinaryPackage& p = store.GetPackage();
        p.Release();
        for (int i = 0; i < v.ids.GetSize(); ++i) p.Add(v.ids[i]);
        p.m_nReqCount = v.ids.GetSize();
        std::string reply = v.reply;
        int unused = 0;
        return store.RstParse(&reply[0], int(reply.size()), unused) == 1;
    }
};

Scene& Get() {
    static Scene s;
    return s;
}

void FirstView(benchmark::State& state, int which) {
    Scene& s = Get();
    if (!s.its) {
        state.SkipWithError("engine did not start");
        return;
    }
    Level& v = s.levels[which];
    int handed = 0;
    size_t sections = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (!s.File(v)) state.SkipWithError("filing failed");
        s.its->RecycleMemory(0);  // empties the tile cache
        s.its->SetTime(0, 0, 0);  // forgets the cached view
        state.ResumeTiming();
        CVArray<CZVDBID> ids;
        if (s.its->GetIDSet(uint16_t(v.level), &v.view, ids, 1, nullptr) != 1) state.SkipWithError("no ids");
        CZVDBEntiySet* set = nullptr;
        if (!s.its->GetBacks(ids.GetData(), ids.GetSize(), set)) state.SkipWithError("no tiles");
        benchmark::DoNotOptimize(set);
        if (set) handed = set->GetData().GetSize();
    }
    if (CZVDBEntiySet* set = nullptr; s.its->GetBacks(v.ids.GetData(), v.ids.GetSize(), set) && set) {
        for (CZVDBEntiy* tile : set->GetData())
            for (CZVDBGeoLayer* layer : tile->GetData())
                for (CZVDBGeoObjSet* objs : layer->GetData()) sections += objs->GetData().size();
    }
    state.counters["tiles"] = double(v.ids.GetSize());
    state.counters["handed"] = double(handed);
    state.counters["sections"] = double(sections);
}

void BM_TrafficFirstView15_Ours(benchmark::State& state) { FirstView(state, 0); }
void BM_TrafficFirstView18_Ours(benchmark::State& state) { FirstView(state, 1); }
BENCHMARK(BM_TrafficFirstView15_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrafficFirstView18_Ours)->Unit(benchmark::kMillisecond);

void BM_TrafficUnchangedView(benchmark::State& state) {
    Scene& s = Get();
    if (!s.its) {
        state.SkipWithError("engine did not start");
        return;
    }
    Level& v = s.levels[0];
    s.File(v);
    s.its->SetTime(0, 0, 0);
    CVArray<CZVDBID> ids;
    s.its->GetIDSet(uint16_t(v.level), &v.view, ids, 1, nullptr);
    for (auto _ : state) {
        ids.RemoveAll();
        if (s.its->GetIDSet(uint16_t(v.level), &v.view, ids, 1, nullptr) != 1) state.SkipWithError("no ids");
        benchmark::DoNotOptimize(ids.GetData());
    }
}
BENCHMARK(BM_TrafficUnchangedView)->Unit(benchmark::kMicrosecond);

// Cuts a line of points at the shares, as the merge does: the sections made
// (a share that falls past the line's end ends the cutting).
size_t CutPlain(std::vector<float> const& xy, float length, cpp::RoadStatusMessage const& st) {
    size_t made = 0, at = 1;
    float px = xy[0], py = xy[1];
    for (int m = 0; m + 1 < st.status_size(); ++m) {
        float c = float(st.end_percent(m) * 0.01) * length;
        bool cut = false;
        for (; at * 2 < xy.size(); ++at) {
            float const dx = xy[at * 2] - px, dy = xy[at * 2 + 1] - py, d = std::sqrt(dx * dx + dy * dy);
            if (d > c) {
                px += c / d * dx;
                py += c / d * dy;
                ++made;
                cut = true;
                break;
            }
            c -= d;
            px = xy[at * 2], py = xy[at * 2 + 1];
        }
        if (!cut) break;
    }
    return made + 1;
}

// The tiles' data level scales the road lengths as the merge does
// (2^(18-level)); the tiles of views at 15 hold level 15, at 18 level 19.
void Peer(benchmark::State& state, int dataLevel) {
    Scene& s = Get();
    float const scale = std::ldexp(1.0f, 18 - dataLevel);
    size_t sections = 0;
    for (auto _ : state) {
        size_t made = 0;
        for (int i = 0; i < kTiles; ++i) {
            cpp::BlockUnitMessage shape, status;
            shape.ParseFromString(s.shapes[size_t(i)]);
            status.ParseFromString(s.states[size_t(i)]);
            auto const& lines = shape.geo_layer(0).object_set(0);
            auto const& stats = status.geo_layer(0).object_set(0);
            for (int k = 0; k < lines.object_size(); ++k) {
                std::string const& v = lines.object(k).road_line().point_data();
                std::vector<float> xy;
                float x = 0, y = 0;
                for (size_t j = 0; j + 1 < v.size(); j += 2) {
                    x += float(uint8_t(v[j]) >> 1);
                    y += float(uint8_t(v[j + 1]) >> 1);
                    xy.push_back(x);
                    xy.push_back(y);
                }
                float const length = float(int(float(lines.object(k).road_line().length()) / scale));
                made += CutPlain(xy, length, stats.object(k).road_status());
            }
        }
        benchmark::DoNotOptimize(made);
        sections = made;
    }
    state.counters["sections"] = double(sections);
}
void BM_TrafficFirstView15_Peer(benchmark::State& state) { Peer(state, 15); }
void BM_TrafficFirstView18_Peer(benchmark::State& state) { Peer(state, 19); }
BENCHMARK(BM_TrafficFirstView15_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrafficFirstView18_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
