// The traffic layer's data pass: Req and GetDrawObjs for 60 tiles of traffic
// lines (four states, 40 arcs of 12 points each) from a warm facade (the
// tiles ready in memory), every container built anew (the pool cleared
// before each pass), beside the tile layer's way of building the same lines
// with the same styles: a container per tile, a line draw object per line
// layer, Init, level bytes, Calculate (budget: at most 1.2x the peer).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "app/map/basemap/drawobj/GridDrawLayerMan.h"
#include "app/map/basemap/drawobj/LineDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vmap/traffic/TrafficLayer.h"
#include "support/mapfakes/mapfakes.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

constexpr int kTiles = 60, kArcs = 40, kPoints = 12;
constexpr unsigned kStyleBase = 5000;

void Points(CZVDBGeoBArc& arc, const std::vector<_VPointF3>& pts) {
    const unsigned bytes = static_cast<unsigned>(sizeof(_VPointF3) * (pts.size() + 1));
    arc.m_pDataF = static_cast<_VPointF3*>(_tavmo_vi::CVMem::Allocate(bytes, __FILE__, __LINE__));
    arc.m_nLengthF = bytes;
    arc.m_nCount = static_cast<uint16_t>(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) arc.m_pDataF[i] = pts[i];
}

// 60 traffic tiles of level 15 in a 10 x 6 block.
struct Tiles {
    std::vector<CZVDBEntiy*> entities;
    Tiles() {
        std::mt19937 rng(9);
        std::uniform_real_distribution<float> at(0.0f, 1024.0f), step(-30.0f, 30.0f);
        for (int t = 0; t < kTiles; ++t) {
            auto* e = VNEW(CZVDBEntiy);
            CZVDBID id;
            id.m_nIdKind = 1;
            id.m_cDataLevel = 15;
            id.m_cReqLevel = 15;
            id.m_cGroupFirstLevel = 15;
            id.m_nCol = t % 10;
            id.m_nRow = t / 10;
            id.m_nBlock1 = t;  // the facade's index of the tile
            const int side = 8192;
            id.m_rcBound = CVRect(id.m_nCol * side, (id.m_nRow + 1) * side, (id.m_nCol + 1) * side, id.m_nRow * side);
            e->SetID(id);
            auto* layer = VNEW(CZVDBGeoLayer);
            layer->m_nType = 31;
            for (int a = 0; a < kArcs; ++a) {
                std::vector<_VPointF3> pts;
                float x = at(rng), y = at(rng);
                for (int k = 0; k < kPoints; ++k) {
                    pts.push_back(_VPointF3{x, y, 0.0f});
                    x += 10.0f + std::fabs(step(rng));
                    y += step(rng);
                }
                auto arc = std::make_shared<CZVDBGeoBArc>();
                Points(*arc, pts);
                layer->Add(ZVDB_OBJ_ARC, kStyleBase + 1 + a % 4, arc);
            }
            e->Add(layer);
            entities.push_back(e);
        }
    }
    ~Tiles() {
        for (CZVDBEntiy* e : entities) VDelete(e);
    }
};

Tiles& TheTiles() {
    static Tiles* tiles = new Tiles();
    return *tiles;
}

// The facade with every tile ready: the view's ids, each tile's entity.
class WarmFacade : public IVMapDataengineInterface {
public:
    int GetIDSet(EZVDEQueryType, unsigned short, tagQuadrangle*, CVArray<CZVDBID>& ids, int, CVBundle*, unsigned int,
                 CVRect*) override {
        for (CZVDBEntiy* e : TheTiles().entities) ids.Add(e->GetID());
        return 1;
    }
    using IVMapDataengineInterface::GetIDSet;
    CZVDBEntiySet* GetBacks(EZVDEQueryType, CZVDBID* id, int, CVBundle*) override {
        m_set.Release();
        m_set.m_arrEntiys.RemoveAll();
        std::vector<CZVDBEntiy*>& all = TheTiles().entities;
        if (id && id->m_nBlock1 >= 0 && id->m_nBlock1 < static_cast<int>(all.size())) m_set.Attach(all[id->m_nBlock1]);
        return &m_set;
    }

private:
    CZVDBEntiySet m_set;
};

mapfakes::FakeStyleEngine* Style() {
    static mapfakes::FakeStyleEngine* style = [] {
        mapfakes::S().quiet = 1;
        auto* s = VNEW(mapfakes::FakeStyleEngine);
        s->AddRef();
        return s;
    }();
    return style;
}

CMapStatus View() {
    CMapStatus s;
    s.level = 15.0f;
    s.centerX = 40960;
    s.centerY = 24576;
    s.geoBound[0] = CVPoint(0, 0);
    s.geoBound[1] = CVPoint(0, 49152);
    s.geoBound[2] = CVPoint(81920, 49152);
    s.geoBound[3] = CVPoint(81920, 0);
    return s;
}

void BM_TrafficLayerPass_Ours(benchmark::State& state) {
    WarmFacade facade;
    auto* layer = VNEW(CTrafficLayer);
    layer->AddRef();
    layer->SetDataEngine(&facade);
    layer->AttachSytleMan(Style());
    CMapStatus status = View();
    CVArray<CDrawObj*, CDrawObj*> objs;
    for (auto _ : state) {
        layer->ClearLayer();
        layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        layer->Req(status);
        objs.RemoveAt(0, objs.GetSize());
        layer->GetDrawObjs(objs, status, static_cast<DRAW_TYPE>(0));
        if (objs.GetSize() != kTiles) state.SkipWithError("not every tile drawn");
    }
    layer->ClearLayer();
    layer->Release();
}

void BM_TrafficLayerPass_Peer(benchmark::State& state) {
    auto* layer = VNEW(mapfakes::FakeLayerT<CBaseLayer>);
    layer->AddRef();
    layer->AttachSytleMan(Style());
    std::vector<GridDrawLayerMan*> built;
    for (auto _ : state) {
        for (GridDrawLayerMan* m : built) VDelete(m);
        built.clear();
        for (CZVDBEntiy* e : TheTiles().entities) {
            CVArray<CZVDBGeoLayer*> backs;
            e->GetBacks(backs);
            auto* man = VNEW(GridDrawLayerMan);
            CZVDBID& id = e->GetID();
            man->m_id = id;
            const _VDPoint origin{double(id.m_rcBound.left), double(id.m_rcBound.bottom)};
            for (int i = 0; i < backs.GetSize(); ++i) {
                auto* line = VNEW(CLineDrawObj);
                line->Init(origin, layer, id.m_cDataLevel, 15099.0f);
                // Unkeyed, as the traffic layer's: each object builds its own data.
                line->m_cShowLevel = id.m_cGroupFirstLevel;
                line->m_cLevel = id.m_cReqLevel;
                line->m_nGroupKey = backs[i]->m_nType;
                line->Calculate(backs[i], id.m_cReqLevel, static_cast<EMAPSTYLEMODE>(3), static_cast<EMAPSCENE>(0));
                man->m_arrDrawObjs.Add(line);
            }
            built.push_back(man);
        }
    }
    for (GridDrawLayerMan* m : built) VDelete(m);
    layer->Release();
}

}  // namespace

BENCHMARK(BM_TrafficLayerPass_Ours);
BENCHMARK(BM_TrafficLayerPass_Peer);
