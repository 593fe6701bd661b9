// The info-bar layer's focus choice and point test: UpdateBar over 500
// records of 5 outlines of 50 points, the centre under none (every outline
// is tested), beside a loop that sorts the records by priority and tests
// every outline with IsBoundIntersectD; and _PtInPolygon on 1,000-vertex
// polygons beside a plain crossing-number loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "app/map/basemap/dataengine/ZVMTGeometry.h"
#include "app/map/basemap/vmap/infobar/BarLayer.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

constexpr int kRecords = 500, kSurfaces = 5, kPoints = 50, kVertices = 1000;

CZVDBBarSurface Ring(double cx, double cy, double r, int n, std::mt19937& rng) {
    CZVDBBarSurface s;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * M_PI * i / n, k = 0.7 + 0.3 * double(rng() % 1000) / 1000.0;
        _VDPoint p{cx + r * k * std::cos(a), cy + r * k * std::sin(a)};
        s.Add(p);
    }
    return s;
}

// One block entity with the records; the entity holds their references.
struct Records {
    Records() {
        std::mt19937 rng(7);
        auto* entity = VNEW(CZVDBBarBlockEntity);
        for (int i = 0; i < kRecords; ++i) {
            auto* poi = VNEW(CZVDBBarPoiInfo);
            poi->m_nPriority = int(rng() % 100);
            poi->m_nMinLevel = 3;
            poi->m_nMaxLevel = 20;
            for (int s = 0; s < kSurfaces; ++s) {
                CZVDBBarSurface ring = Ring(double(rng() % 100000), double(rng() % 100000), 150.0, kPoints, rng);
                poi->m_arrSurfaces.Add(ring);
            }
            entity->AddPoiInfo(poi);
        }
        data.m_arrEntities.Add(entity);
    }
    CBarLayerData data;
};

CMapStatus Away() {
    CMapStatus s;
    s.level = 16.0f;
    s.centerX = -50000.0;
    s.centerY = -50000.0;
    return s;
}

void BM_UpdateBar_Ours(benchmark::State& state) {
    Records r;
    auto* layer = VNEW(CBarLayer);
    layer->AddRef();
    CMapStatus status = Away();
    for (auto _ : state) layer->UpdateBar(status, &r.data);
    state.SetItemsProcessed(state.iterations() * kRecords);
    layer->Release();
}

void BM_UpdateBar_Peer(benchmark::State& state) {
    Records r;
    CMapStatus status = Away();
    CZVDBBarBlockEntity* entity = r.data.m_arrEntities[0];
    for (auto _ : state) {
        std::vector<CZVDBBarPoiInfo*> all(entity->m_arrPois.GetData(), entity->m_arrPois.GetData() + kRecords);
        std::sort(all.begin(), all.end(),
                  [](const CZVDBBarPoiInfo* a, const CZVDBBarPoiInfo* b) { return a->m_nPriority > b->m_nPriority; });
        CVRect rect(int(status.centerX - 25), int(status.centerY + 25), int(status.centerX + 25),
                    int(status.centerY - 25));
        int hits = 0;
        for (CZVDBBarPoiInfo* p : all)
            for (int s = 0; s < p->m_arrSurfaces.GetSize(); ++s)
                hits += CZVMTClipper::IsBoundIntersectD(&rect, p->m_arrSurfaces[s].GetData(),
                                                        p->m_arrSurfaces[s].GetSize());
        benchmark::DoNotOptimize(hits);
    }
    state.SetItemsProcessed(state.iterations() * kRecords);
}

struct Polygon {
    Polygon() {
        std::mt19937 rng(11);
        CZVDBBarSurface ring = Ring(0, 0, 1000, kVertices, rng);
        points.assign(ring.GetData(), ring.GetData() + ring.GetSize());
        for (int i = 0; i < 256; ++i)
            queries.push_back(_VDPoint{double(int(rng() % 2400) - 1200), double(int(rng() % 2400) - 1200)});
    }
    std::vector<_VDPoint> points, queries;
};

int PlainCrossings(const _VDPoint& p, const _VDPoint* v, int n) {
    int c = 0;
    for (int i = 0, j = n - 1; i < n; j = i++)
        if ((v[i].y > p.y) != (v[j].y > p.y) && p.x < (v[j].x - v[i].x) * (p.y - v[i].y) / (v[j].y - v[i].y) + v[i].x)
            c ^= 1;
    return c;
}

void BM_PtInPolygon_Ours(benchmark::State& state) {
    Polygon poly;
    size_t q = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            CBarLayer::_PtInPolygon(poly.queries[q++ & 255], poly.points.data(), int(poly.points.size())));
    }
    state.SetItemsProcessed(state.iterations() * kVertices);
}

void BM_PtInPolygon_Peer(benchmark::State& state) {
    Polygon poly;
    size_t q = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(PlainCrossings(poly.queries[q++ & 255], poly.points.data(), int(poly.points.size())));
    state.SetItemsProcessed(state.iterations() * kVertices);
}

}  // namespace

BENCHMARK(BM_UpdateBar_Ours);
BENCHMARK(BM_UpdateBar_Peer);
BENCHMARK(BM_PtInPolygon_Ours);
BENCHMARK(BM_PtInPolygon_Peer);
