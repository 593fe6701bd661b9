// The map sub-engine over a memory cache filled with the 6 x 9 tiles of
// tests/.../make_view_area.py:
// - GetIDSet of a 1080 x 1920 view at level 18 computed afresh (the
//   navigation flag flips every call) beside a naive double loop over the
//   grid with std::sort (IdFresh), and the repeated view (reused ids)
//   beside the fresh computation (IdRepeat); the same two through the
//   shared form, GetSharedIDSet (IdSharedRepeat), and through the label
//   path's ids (LabelIdsRepeat);
// - GetBacks of a 24-tile view at the data level (19) and one level coarser
//   (18) beside deep copies of the same back layers without thinning;
// - GetLable of that view beside the road-label merger and the rank sort of
//   the POI labels run alone on the same cached layers; the facade's labels
//   of the view beside the copy-and-stamp path it replaced (FacadeLable);
// - GetBacks of the 24-tile view through the data engine's facade beside the
//   same call on its map sub-engine directly (the facade's dispatch and
//   shared lock).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/dataengine/common/ZVMDID.h"
#include "app/map/basemap/dataengine/query/ZVDEDataMap.h"
#include "app/map/basemap/dataengine/query/ZVDEQuery.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/comserver/VComServer.h"
#include "support/vitest/data_service.h"
#include "vi/com/http/VHttpClient.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VMsg.h"
#include "vi/vos/storage/temp_dir.h"

using namespace _tavmo_framework;

namespace {

using _tavmo_framework::CZVDBID;
using _tavmo_framework::CZVDBEntiySet;
using IDArray = CVArray<CZVDBID>;

constexpr int kX0 = 2048000, kY0 = 512000, kSize = 512;

tagQuadrangle Quad(const CVRect& r) { return {r.left, r.bottom, r.left, r.top, r.right, r.top, r.right, r.bottom}; }

// Inside the 24 cached tiles (columns 1 to 4, rows 2 to 7).
CVRect LabelView() { return CVRect(kX0 + kSize + 1, kY0 + 8 * kSize - 1, kX0 + 5 * kSize - 1, kY0 + 2 * kSize + 1); }

CVRect Phone() {
    const int cx = kX0 + 3 * kSize, cy = kY0 + 9 * kSize / 2;
    return CVRect(cx - 540, cy + 960, cx + 540, cy - 960);
}

// The engine (not initialised: only its dataset's cache is used), its cache
// holding the decoded units of the area.
struct Area {
    ::TempDir dir;
    CZVDEDataMap* engine = nullptr;
    std::vector<std::shared_ptr<CZVDBEntiy>> units;  // of the 24-tile view, in its order
    std::vector<CZVDBID> keys;                        // their cache keys

    Area() {
        CVComServer::InitComServer();
        const std::string script = std::string(VI_SOURCE_TREE) +
                                   "/tests/app/map/basemap/dataengine/query/make_view_area.py";
        RunCommand("python3 '" + script + "' '" + dir.path() + "' > /dev/null");
        engine = CZVDEDataMap::Create();
        engine->AddRef();
        engine->Dataset().Cache().Init(100, 0);
        // Columns 1 to 4, rows 2 to 7: 24 tiles.
        for (int row = 2; row < 8; ++row) {
            for (int col = 1; col < 5; ++col) {
                CZVDBID id = Tile(col, row, 19);
                CVString cid;
                id.GetMapCID(cid);
                std::string name;
                for (int i = 0; i < cid.GetLength(); ++i) name += static_cast<char>(cid[i]);
                std::string bytes = ReadFileBytes(dir.path() + "/" + name + ".pb");
                auto e = std::make_shared<CZVDBEntiy>();
                CZVMDPBContex ctx;
                if (!bytes.empty()) e->Read(ctx, bytes.data(), static_cast<unsigned>(bytes.size()), 4000, 0);
                if (bytes.empty()) e->m_bNoData = 1;
                CZVDBID key;
                CZVMDDataset::CacheKey(id, key);
                e->SetID(key);
                engine->Dataset().Cache().Push(key, e);
                units.push_back(e);
                keys.push_back(key);
            }
        }
    }

    static CZVDBID Tile(int col, int row, int level) {
        CVRect r(kX0 + col * kSize + 1, kY0 + (row + 1) * kSize - 1, kX0 + (col + 1) * kSize - 1,
                 kY0 + row * kSize + 1);
        IDArray ids;
        CZVMDID_Query(static_cast<unsigned short>(level), &r, ids, 0, 0, 0, nullptr, 0, 0);
        return ids[0];
    }
    std::vector<CZVDBID> View(int level) const {
        std::vector<CZVDBID> out;
        for (int row = 2; row < 8; ++row) {
            for (int col = 1; col < 5; ++col) out.push_back(Tile(col, row, level));
        }
        return out;
    }
};

Area& Shared() {
    static Area* area = new Area();
    return *area;
}

// The data engine initialised over a temporary root, its map sub-engine's
// cache holding the same units.
struct Facade {
    ::TempDir dir;
    IVMapDataengineInterface* engine = nullptr;
    CZVDEDataMap* map = nullptr;

    Facade() {
        Area& a = Shared();
        _tavmo_vi::vi_map::CVHttpClient::StartSocketProc();
        _tavmo_vi::vi_map::CVMsg::GlobalInit();
        for (const char* d : {"cfg", "style", "idr", "vmp", "vmp/h", "tmp", "import"}) {
            RunCommand("mkdir -p '" + dir.path() + "/" + d + "'");
        }
        auto path = [this](const char* d) { return CVString((dir.path() + "/" + d + "/").c_str()); };
        void* out = nullptr;
        IVMapDataengineFactory::CreateInstance(CVString(CZVDEQuery::kInterfaceId), &out);
        engine = static_cast<IVMapDataengineInterface*>(out);
        if (!engine || !engine->Init(path("cfg"), path("style"), path("idr"), path("vmp/h"), path("tmp"),
                                     path("tmp"), path("import"), CVSize(1080, 1920), 1, 64 << 20, 0, 0, 0)) {
            std::abort();
        }
        map = dynamic_cast<CZVDEDataMap*>(engine->GetMap());
        for (size_t i = 0; i < a.units.size(); ++i) map->Dataset().Cache().Push(a.keys[i], a.units[i]);
    }
};

Facade& SharedFacade() {
    static Facade* facade = new Facade();
    return *facade;
}

// ---------------------------------------------------------------- ids

struct Tile {
    int b1, b2;
    CVRect bound;
};

void NaiveIds(const CVRect& r, std::vector<Tile>& out, CVPoint p) {
    constexpr int64_t kHalf = 1 << 25, w = 512;
    out.clear();
    for (int64_t y = -kHalf; y < kHalf; y += w) {
        if (y + w <= r.bottom || y >= r.top) continue;
        for (int64_t x = -kHalf; x < kHalf; x += w) {
            if (x + w <= r.left || x >= r.right) continue;
            out.push_back({int((x + kHalf) / w), int((y + kHalf) / w), CVRect(int(x), int(y + w), int(x + w), int(y))});
        }
    }
    std::sort(out.begin(), out.end(), [&p](Tile const& a, Tile const& b) {
        auto d = [&p](CVRect const& q) {
            int64_t cx = q.left + ((int64_t(q.right) - q.left) >> 1), cy = q.bottom + ((int64_t(q.top) - q.bottom) >> 1);
            return std::llabs(p.x - cx) + std::llabs(p.y - cy);
        };
        return d(a.bound) < d(b.bound);
    });
}

void BM_IdFresh_Ours(benchmark::State& state) {
    CZVDEDataMap* e = Shared().engine;
    tagQuadrangle q = Quad(Phone());
    IDArray ids;
    int flag = 0;
    for (auto _ : state) {
        e->SetNaviReq(flag ^= 1);  // the remembered ids no longer match
        ids.RemoveAll();
        e->GetIDSet(18, &q, ids, 0, nullptr);
        benchmark::DoNotOptimize(ids.GetData());
    }
    e->SetNaviReq(0);
    state.counters["tiles"] = ids.GetSize();
}

void BM_IdRepeat_Ours(benchmark::State& state) {
    CZVDEDataMap* e = Shared().engine;
    tagQuadrangle q = Quad(Phone());
    IDArray ids;
    for (auto _ : state) {
        ids.RemoveAll();
        e->GetIDSet(18, &q, ids, 0, nullptr);
        benchmark::DoNotOptimize(ids.GetData());
    }
    state.counters["tiles"] = ids.GetSize();
}

void BM_IdSharedFresh(benchmark::State& state) {
    CZVDEDataMap* e = Shared().engine;
    tagQuadrangle q = Quad(Phone());
    CZVDEDataMap::SharedIDs ids;
    int flag = 0;
    for (auto _ : state) {
        e->SetNaviReq(flag ^= 1);
        ids.reset();
        e->GetSharedIDSet(18, &q, ids, 0, nullptr);
        benchmark::DoNotOptimize(ids.get());
    }
    e->SetNaviReq(0);
    state.counters["tiles"] = ids ? ids->GetSize() : 0;
}

void BM_IdSharedRepeat_Ours(benchmark::State& state) {
    CZVDEDataMap* e = Shared().engine;
    tagQuadrangle q = Quad(Phone());
    CZVDEDataMap::SharedIDs ids;
    for (auto _ : state) {
        ids.reset();
        e->GetSharedIDSet(18, &q, ids, 0, nullptr);
        benchmark::DoNotOptimize(ids.get());
    }
    state.counters["tiles"] = ids ? ids->GetSize() : 0;
}

// The label path's ids (ViewLabelIds, the first step of GetViewLabels, which
// the facade's GetLable runs): a repeated view beside the same step for a
// view computed afresh (the navigation flag flips every call).
void BM_LabelIdsRepeat_Ours(benchmark::State& state) {
    CZVDEDataMap* e = Shared().engine;
    tagQuadrangle q = Quad(Phone());
    int tiles = 0;
    for (auto _ : state) {
        tiles = e->ViewLabelIds(18, &q, ZVDE_QUERY_MAP);
        benchmark::DoNotOptimize(tiles);
    }
    state.counters["tiles"] = tiles;
}

void BM_LabelIdsFresh(benchmark::State& state) {
    CZVDEDataMap* e = Shared().engine;
    tagQuadrangle q = Quad(Phone());
    int flag = 0, tiles = 0;
    for (auto _ : state) {
        e->SetNaviReq(flag ^= 1);
        tiles = e->ViewLabelIds(18, &q, ZVDE_QUERY_MAP);
        benchmark::DoNotOptimize(tiles);
    }
    e->SetNaviReq(0);
    state.counters["tiles"] = tiles;
}

void BM_IdFresh_Peer(benchmark::State& state) {
    const CVRect r = Phone();
    std::vector<Tile> out;
    for (auto _ : state) {
        std::vector<Tile>().swap(out);
        out.reserve(kZVMDIDMaxIds);
        NaiveIds(r, out, r.CenterPoint());
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["tiles"] = double(out.size());
}

// ---------------------------------------------------------------- backs

void BM_Backs_Ours(benchmark::State& state) {
    Area& a = Shared();
    std::vector<CZVDBID> ids = a.View(int(state.range(0)));
    for (auto _ : state) {
        CZVDBEntiySet* set = nullptr;
        a.engine->GetBacks(ids.data(), int(ids.size()), set);
        benchmark::DoNotOptimize(set);
        VDelete(set);
    }
}

void BM_Backs_Peer(benchmark::State& state) {
    Area& a = Shared();
    std::vector<CZVDBID> ids = a.View(int(state.range(0)));
    CVArray<CZVDBGeoLayer*> layers;
    for (auto _ : state) {
        CZVDBEntiySet* set = VNEW(CZVDBEntiySet);
        for (size_t i = 0; i < ids.size(); ++i) {
            CZVDBEntiy* e = VNEW(CZVDBEntiy);
            e->SetID(ids[i]);
            layers.RemoveAll();
            a.units[i]->GetBacks(layers);
            for (int k = 0; k < layers.GetSize(); ++k) e->Add(*layers[k]);
            set->Add(e);
        }
        benchmark::DoNotOptimize(set);
        VDelete(set);
    }
}

void BM_FacadeBacks_Ours(benchmark::State& state) {
    Facade& f = SharedFacade();
    std::vector<CZVDBID> ids = Shared().View(19);
    for (auto _ : state) {
        CZVDBEntiySet* set = f.engine->GetBacks(ZVDE_QUERY_MAP, ids.data(), int(ids.size()), nullptr);
        benchmark::DoNotOptimize(set);
        VDelete(set);
    }
}

void BM_FacadeBacks_Peer(benchmark::State& state) {
    Facade& f = SharedFacade();
    std::vector<CZVDBID> ids = Shared().View(19);
    for (auto _ : state) {
        CZVDBEntiySet* set = nullptr;
        f.map->GetBacks(ids.data(), int(ids.size()), set);
        benchmark::DoNotOptimize(set);
        VDelete(set);
    }
}

// ---------------------------------------------------------------- labels

void BM_Lable_Ours(benchmark::State& state) {
    Area& a = Shared();
    std::vector<CZVDBID> ids = a.View(19);
    for (auto _ : state) {
        CZVDBEntiySet* set = nullptr;
        a.engine->GetLable(ids.data(), int(ids.size()), set);
        benchmark::DoNotOptimize(set);
    }
}

void BM_Lable_Peer(benchmark::State& state) {
    Area& a = Shared();
    std::vector<CZVDBID> ids = a.View(19);
    CZVDTLableMerger merger;
    CZVDBBuffer buffer;
    for (auto _ : state) {
        merger.Release();
        CZVDBEntiy roads, pois;
        CZVDBGeoLayer* merged = VNEW(CZVDBGeoLayer);
        merged->m_nType = ZVDB_LAYER_POINT_LABEL;
        pois.Add(merged);
        for (size_t i = 0; i < ids.size(); ++i) {
            CZVDBGeoLayer* layer = nullptr;
            if (a.units[i]->GetLabel(ZVDB_LAYER_ARC_LABEL, layer) && layer) merger.AddBArcLable(&ids[i], layer, buffer);
            layer = nullptr;
            if (a.units[i]->GetLabel(ZVDB_LAYER_POINT_LABEL, layer) && layer) {
                for (int k = layer->GetSize() - 1; k >= 0; --k) merged->AML(*layer->m_arrObjSets[k]);
            }
        }
        roads.SetID(ids.back());
        merger.GetMArcLable(&roads, buffer);
        pois.Sort();
        benchmark::DoNotOptimize(roads.GetSize());
    }
}

// The facade's labels of the 24-tile view, repeated (the view's ids shared),
// beside the path it replaced: the ids copied out, stamped, and the map
// sub-engine's GetLable on them.
void BM_FacadeLable_Ours(benchmark::State& state) {
    Facade& f = SharedFacade();
    tagQuadrangle q = Quad(LabelView());
    for (auto _ : state) {
        CZVDBEntiySet* set = f.engine->GetLable(ZVDE_QUERY_MAP, 19, &q, ZVDE_LABEL_ALL, nullptr);
        benchmark::DoNotOptimize(set);
    }
}

void BM_FacadeLable_Peer(benchmark::State& state) {
    Facade& f = SharedFacade();
    tagQuadrangle q = Quad(LabelView());
    for (auto _ : state) {
        IDArray ids;
        CZVDBEntiySet* set = nullptr;
        if (f.map->GetIDSet(19, &q, ids, 0, nullptr)) {
            for (int i = 0; i < ids.GetSize(); ++i) ids[i].m_nQueryType = ZVDE_QUERY_MAP;
            f.map->GetLable(ids.GetData(), ids.GetSize(), set);
        }
        benchmark::DoNotOptimize(set);
    }
}

BENCHMARK(BM_IdFresh_Ours);
BENCHMARK(BM_IdFresh_Peer);
BENCHMARK(BM_IdRepeat_Ours);
BENCHMARK(BM_IdFresh_Ours)->Name("BM_IdRepeat_Peer");
BENCHMARK(BM_LabelIdsRepeat_Ours);
BENCHMARK(BM_LabelIdsFresh)->Name("BM_LabelIdsRepeat_Peer");
BENCHMARK(BM_FacadeLable_Ours);
BENCHMARK(BM_FacadeLable_Peer);
BENCHMARK(BM_IdSharedRepeat_Ours);
BENCHMARK(BM_IdSharedFresh)->Name("BM_IdSharedRepeat_Peer");
BENCHMARK(BM_Backs_Ours)->Arg(19)->Arg(18);
BENCHMARK(BM_Backs_Peer)->Arg(19)->Arg(18);
BENCHMARK(BM_Lable_Ours);
BENCHMARK(BM_Lable_Peer);
BENCHMARK(BM_FacadeBacks_Ours);
BENCHMARK(BM_FacadeBacks_Peer);

}  // namespace
