// Road-label merging over 5 x 5 neighbouring tiles (level 19, 512 map units
// each) crossed by named roads, one piece per tile: the merger's recording
// of every tile (AddBArcLable) and building of the merged labels
// (GetMArcLable), against a naive baseline that links the same records by
// comparing the end points of every pair and builds the same labels. The
// argument is the number of pieces (500, 2,500). Counters: the merger's
// bytes per recorded piece in use and with its reserved record blocks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "app/map/basemap/vectordata/ZVDTLableMerger.h"

using namespace _tavmo_framework;

namespace {

constexpr int kGrid = 5;
constexpr int kSpan = 1024;  // tile units across a tile

struct Tile {
    CZVDBID id;
    CZVDBEntiy owner;
    CZVDBGeoLayer* labels = nullptr;
};

struct Scene {
    std::vector<std::unique_ptr<Tile>> tiles;
    int pieces = 0;
};

std::shared_ptr<CZVDBGeoBArc> Piece(const std::vector<std::pair<int, int>>& pts) {
    std::shared_ptr<CZVDBGeoBArc> arc(new CZVDBGeoBArc);
    arc->m_pDataF = static_cast<_VPointF3*>(CVMem::Allocate(12 * pts.size(), __FILE__, __LINE__));
    for (size_t k = 0; k < pts.size(); ++k) arc->m_pDataF[k] = {float(pts[k].first), float(pts[k].second), 0};
    arc->m_nLengthF = unsigned(12 * pts.size());
    arc->m_nCount = uint16_t(pts.size());
    arc->m_cViewMask = 0xFF;
    return arc;
}

// Roads running right and up through the grid until n pieces exist.
std::unique_ptr<Scene> MakeScene(int n) {
    auto scene = std::make_unique<Scene>();
    for (int j = 0; j < kGrid; ++j)
        for (int i = 0; i < kGrid; ++i) {
            auto t = std::make_unique<Tile>();
            int left = 512 * (4000 + i), bottom = 512 * (1000 + j);
            t->id.m_rcBound = CVRect(left, bottom + 512, left + 512, bottom);
            t->id.m_cGroupFirstLevel = 18;
            t->id.m_cDataLevel = 19;
            t->id.m_cReqLevel = 19;
            t->labels = VNEW(CZVDBGeoLayer);
            t->labels->m_nType = ZVDB_LAYER_ARC_LABEL;
            t->owner.Add(t->labels);
            scene->tiles.push_back(std::move(t));
        }
    std::mt19937 rng(7);
    auto r = [&](int lo, int hi) { return lo + int(rng() % unsigned(hi - lo + 1)); };
    for (int road = 0; scene->pieces < n; ++road) {
        std::u16string name = u"Road ";
        for (char c : std::to_string(road)) name.push_back(char16_t(c));
        const unsigned style = 1 + unsigned(road % 3);
        int i = r(0, kGrid - 1), j = r(0, kGrid - 1);
        std::pair<int, int> at{0, r(1, kSpan - 1)};
        while (scene->pieces < n) {
            std::vector<std::pair<int, int>> pts{at};
            for (int k = r(1, 3); k > 0; --k) pts.push_back({r(1, kSpan - 1), r(1, kSpan - 1)});
            bool right = i + 1 < kGrid && r(0, 1), up = !right && j + 1 < kGrid && r(0, 4);
            if (right) pts.push_back({kSpan, r(1, kSpan - 1)});
            if (up) pts.push_back({r(1, kSpan - 1), kSpan});
            std::shared_ptr<CZVDBGeoBArcLable> label(new CZVDBGeoBArcLable);
            StoreRoadName(label->m_szName, reinterpret_cast<const unsigned short*>(name.data()), int(name.size()));
            label->m_arrArcs.push_back(Piece(pts));
            label->m_nArcCount = 1;
            label->m_cViewMask = 0xFF;
            scene->tiles[size_t(j * kGrid + i)]->labels->Add(ZVDB_OBJ_ARC_LABEL, style, label);
            ++scene->pieces;
            if (right) {
                at = {0, pts.back().second};
                ++i;
            } else if (up) {
                at = {pts.back().first, 0};
                ++j;
            } else {
                break;
            }
        }
    }
    return scene;
}

// The naive baseline: every new record against every earlier one.
class NaiveMerger {
public:
    void Run(Scene& s, CZVDBEntiy& entity) {
        m_recs.clear();
        for (auto& t : s.tiles)
            for (CZVDBGeoObjSet* set : t->labels->GetData())
                for (auto& o : set->GetData()) {
                    auto* label = static_cast<CZVDBGeoBArcLable*>(o.get());
                    for (auto& piece : label->m_arrArcs) {
                        CZVDTLableRecord r;
                        r.m_pName = label->m_szName;
                        r.m_pID = &t->id;
                        r.m_nStyle = set->GetStyle();
                        r.m_pPiece = piece;
                        r.Intance();
                        m_recs.push_back(r);
                    }
                }
        for (size_t n = 0; n < m_recs.size(); ++n) {
            CZVDTLableRecord& rec = m_recs[n];
            for (size_t i = 0; i < n; ++i) {
                CZVDTLableRecord& r = m_recs[i];
                if (r.m_nStyle != rec.m_nStyle || !SameName(r.m_pName, rec.m_pName)) continue;
                bool linked = false;
                if (!r.m_pPrev && !rec.m_pNext && Same(r.m_ptStart, rec.m_ptEnd)) {
                    rec.m_pNext = &r;
                    r.m_pPrev = &rec;
                    linked = true;
                }
                if (!r.m_pNext && !rec.m_pPrev && Same(r.m_ptEnd, rec.m_ptStart)) {
                    if (linked) break;
                    r.m_pNext = &rec;
                    rec.m_pPrev = &r;
                }
            }
        }
        CZVDBGeoLayer* layer = VNEW(CZVDBGeoLayer);
        layer->m_nType = ZVDB_LAYER_MERGED_ARC_LABEL;
        entity.Add(layer);
        for (CZVDTLableRecord& head : m_recs) {
            if (head.m_pPrev) continue;
            std::shared_ptr<CZVDBGeoObj> obj(new CZVDBGeoMArcLable);
            auto* label = static_cast<CZVDBGeoMArcLable*>(obj.get());
            label->SetName(head.m_pName, sizeof(label->m_szName));
            for (CZVDTLableRecord* r = &head; r; r = r->m_pNext) label->Append(r->m_pID, r->m_pPiece, r->m_arrPos, false);
            if (label->Serial()) layer->Add(ZVDB_OBJ_MERGED_ARC_LABEL, head.m_nStyle, obj);
        }
    }

private:
    static bool Same(const _VPoint& a, const _VPoint& b) { return a.x == b.x && a.y == b.y; }
    static bool SameName(const unsigned short* a, const unsigned short* b) {
        for (int i = 0; i < kRoadNameUnits; ++i) {
            if (a[i] != b[i]) return false;
            if (!a[i]) return true;
        }
        return true;
    }
    std::vector<CZVDTLableRecord> m_recs;
};

void RunOurs(CZVDTLableMerger& merger, Scene& s, CZVDBEntiy& entity, CZVDBBuffer& buf) {
    merger.Release();
    for (auto& t : s.tiles) merger.AddBArcLable(&t->id, t->labels, buf);
    entity.Release();
    entity.SetID(s.tiles.back()->id);
    merger.GetMArcLable(&entity, buf);
}

// Merged lines of an entity as sorted (style, name, points) texts.
std::vector<std::string> Lines(CZVDBEntiy& entity) {
    std::vector<std::string> out;
    for (CZVDBGeoLayer* layer : entity.GetData())
        for (CZVDBGeoObjSet* set : layer->GetData())
            for (auto& o : set->GetData()) {
                auto* l = static_cast<CZVDBGeoMArcLable*>(o.get());
                std::string s = std::to_string(set->GetStyle()) + ":";
                for (int i = 0; i < kRoadNameUnits && l->m_szName[i]; ++i) s += char(l->m_szName[i]);
                for (int i = 0; i < 3 * l->GetCount(); ++i) s += " " + std::to_string(l->GetData()[i]);
                out.push_back(s);
            }
    std::sort(out.begin(), out.end());
    return out;
}

void BM_LabelMerge_Ours(benchmark::State& state) {
    auto scene = MakeScene(int(state.range(0)));
    CZVDTLableMerger merger;
    CZVDBEntiy entity, check;
    CZVDBBuffer buf;
    NaiveMerger naive;
    RunOurs(merger, *scene, entity, buf);
    naive.Run(*scene, check);
    if (Lines(entity) != Lines(check)) state.SkipWithError("chains differ from the baseline's");
    for (auto _ : state) {
        RunOurs(merger, *scene, entity, buf);
        benchmark::DoNotOptimize(merger.GetMerged().data());
    }
    state.SetItemsProcessed(state.iterations() * scene->pieces);
    state.counters["labels"] = double(merger.GetMerged().size());
    state.counters["bytes_per_piece"] = double(merger.GetUsedMemSize()) / scene->pieces;
    state.counters["reserved_bytes_per_piece"] = double(merger.GetMemSize()) / scene->pieces;
}
BENCHMARK(BM_LabelMerge_Ours)->Arg(500)->Arg(2500)->Unit(benchmark::kMicrosecond);

void BM_LabelMerge_Peer(benchmark::State& state) {
    auto scene = MakeScene(int(state.range(0)));
    CZVDBEntiy entity;
    NaiveMerger naive;
    for (auto _ : state) {
        entity.Release();
        naive.Run(*scene, entity);
        benchmark::DoNotOptimize(entity.GetData().GetData());
    }
    state.SetItemsProcessed(state.iterations() * scene->pieces);
}
BENCHMARK(BM_LabelMerge_Peer)->Arg(500)->Arg(2500)->Unit(benchmark::kMicrosecond);

}  // namespace
