// One traffic block reply of 200 tiles (a raw state part and a zlib shape
// part each) filed by the temporary store and every tile read back with both
// types (ours, store I/O included), beside zlib's uncompress plus
// libprotobuf's generated parser of the same units in memory (peer). Budget:
// ours at most 2x the peer.
#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/comserver/VComServer.h"
#include "app/map/basemap/datacfg/ZVDEDataCfg.h"
#include "app/map/basemap/vmap/traffic/ZVIDDataTMP.h"
#include "vectortraffic.pb.h"  // libprotobuf's generated classes (bench build tree)
#include "vi/vos/VMem.h"
#include "vi/vos/VZVDBBuffer.h"

using namespace _tavmo_framework;
namespace cpp = pb::vevedu::vectortraffic;

namespace {

constexpr int kTiles = 200;

std::string MakeUnit(int seed) {
    uint32_t s = 77u + uint32_t(seed);
    auto next = [&] { return (s = s * 1103515245u + 12345u) >> 8; };
    cpp::BlockUnitMessage unit;
    unit.set_data_version(123);
    cpp::GeoLayerMessage* layer = unit.add_geo_layer();
    layer->set_type(31);
    layer->set_precision(25);
    cpp::GeoObjectSetMessage* set = layer->add_object_set();
    set->set_feature_id(4001);
    for (int i = 0; i < 60; ++i) {
        cpp::GeoObjectMessage* o = set->add_object();
        cpp::RoadLineMessage* line = o->mutable_road_line();
        line->set_view_mask(255);
        std::string values;
        for (int p = 0; p < 12; ++p) values.push_back(char(next() % 256));
        line->set_point_data(values);
        line->set_width_codes(std::string(6, '\0'));
        line->set_length(100 + next() % 4000);
        o->mutable_road_status()->add_end_percent(100);
        o->mutable_road_status()->add_status(int(next() % 4));
    }
    return unit.SerializeAsString();
}

void Put(std::string& s, uint32_t v) { s.append(reinterpret_cast<char const*>(&v), 4); }

struct Scene {
    std::vector<std::string> units, packed;
    std::string reply;
    std::vector<CZVDBID> ids;
    Scene() {
        std::string dir, bodies;
        for (int i = 0; i < kTiles; ++i) {
            units.push_back(MakeUnit(i));
            uLongf n = compressBound(uLong(units[i].size()));
            std::string z(n, '\0');
            compress(reinterpret_cast<Bytef*>(&z[0]), &n, reinterpret_cast<Bytef const*>(units[i].data()),
                     uLong(units[i].size()));
            z.resize(n);
            packed.push_back(z);
            std::string state, shape;
            Put(state, 0), Put(state, 0), Put(state, uint32_t(units[i].size())), Put(state, 0);
            state += units[i];
            Put(shape, 0), Put(shape, 0), Put(shape, uint32_t(units[i].size())), Put(shape, uint32_t(z.size()));
            shape += z;
            Put(dir, uint32_t(state.size()));
            Put(dir, uint32_t(shape.size()));
            bodies += state + shape;
        }
        Put(reply, kTiles);
        Put(reply, 1);
        reply += dir + bodies;
        CVRect view;
        view.left = 0;
        view.bottom = 0;
        view.right = 512 * 20;
        view.top = 512 * 10;
        CVArray<CZVDBID> all;
        CZVIDID_Query(18, &view, all, 0);
        for (int i = 0; i < all.GetSize() && i < kTiles; ++i) ids.push_back(all[i]);
    }
};

Scene const& Get() {
    static Scene s;
    return s;
}

void BM_TrafficStore_Ours(benchmark::State& state) {
    Scene const& scene = Get();
    char tmpl[] = "/tmp/bench_traffic_store_XXXXXX";
    std::string const dir = std::string(mkdtemp(tmpl) ? tmpl : "/tmp") + "/";
    CVComServer::UnitComServer();
    CVComServer::InitComServer();
    CZVDEDataCfg cfg;
    _tavmo_vi::CZVDBBuffer buffer;
    CZVIDCache cache;
    CZVIDDataTMP tmp;
    if (!tmp.Init(CVString(dir.c_str()), CVString(dir.c_str()), &cfg, &buffer, &cache, 1024, 1024, -1)) {
        state.SkipWithError("store did not open");
        return;
    }
    std::string reply;
    for (auto _ : state) {
        reply = scene.reply;
        CZVIDBinaryPackage& p = tmp.GetPackage();
        p.Release();
        for (CZVDBID const& id : scene.ids) p.Add(id);
        p.m_nReqCount = kTiles;
        int unused = 0;
        if (tmp.RstParse(&reply[0], int(reply.size()), unused) != 1) state.SkipWithError("filing failed");
        for (CZVDBID id : scene.ids) {
            for (int type : {eZVIDDataShape, eZVIDDataState}) {
                int flag = 0;
                CZVDBEntiy* e = tmp.Query(&id, type, flag);
                if (!e || e->GetSize() == 0) state.SkipWithError("read failed");
                if (e) VDelete(e);
            }
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTiles * 2);
    tmp.OnTemporyClean();
}
BENCHMARK(BM_TrafficStore_Ours)->Unit(benchmark::kMillisecond);

void BM_TrafficStore_Peer(benchmark::State& state) {
    Scene const& scene = Get();
    std::vector<char> out;
    for (auto _ : state) {
        for (int i = 0; i < kTiles; ++i) {
            out.resize(scene.units[size_t(i)].size());
            uLongf n = uLongf(out.size());
            uncompress(reinterpret_cast<Bytef*>(out.data()), &n,
                       reinterpret_cast<Bytef const*>(scene.packed[size_t(i)].data()),
                       uLong(scene.packed[size_t(i)].size()));
            cpp::BlockUnitMessage shape, status;
            shape.ParseFromArray(out.data(), int(n));
            status.ParseFromString(scene.units[size_t(i)]);
            benchmark::DoNotOptimize(shape.geo_layer_size() + status.geo_layer_size());
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTiles * 2);
}
BENCHMARK(BM_TrafficStore_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
