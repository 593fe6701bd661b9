// Building one dense indoor floor tile (2,000 floor regions of 10 points:
// 20,000 surface vertices and 2,000 closed border runs; 300 rooms of 8
// points; a fixed seed) through the indoor draw objects, over a render
// engine that keeps buffers in memory (support/counting_render.h), beside
// the geometry builders called directly on the same rings into one buffer
// set. Budgets: the objects within 1.3x the builders' time and 1.2x their
// buffer bytes. Rows:
//   BM_Floor_Objects / _Builders   surfaces, borders (kind 1) and rooms
//   BM_Shells_Objects / _Builders  300 building shells of 8 points (walls,
//                                  tops, outlines at height 6) through the
//                                  exterior object beside the builders
//                                  (within 1.3x)
//   BM_Strip_Ours / _Naive         the border runs alone: the strip builder
//                                  against two triangles per segment (the
//                                  strip within 1 / 0.8 of the naive time)
// Counters: buffer bytes made per build.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "app/map/basemap/drawobj/GridDrawLayerMan.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vmap/indoor/IndoorExteriorDrawObj.h"
#include "app/map/basemap/vmap/indoor/IndoorSurface3DDrawObj.h"
#include "app/map/basemap/vmap/indoor/IndoorSurfaceDrawObj.h"
#include "app/map/style/StyleInterface.h"
#include "support/counting_render.h"
#include "support/mapfakes/mapfakes.h"
#include "vi/com/gdi/zgl/ZGLLine.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;
namespace zgl = _tavmo_vi::vi_map;

namespace {

// A warm heap, as in a running map: large blocks stay in the heap instead of
// fresh pages from the system for every build.
const bool kWarmHeap = mallopt(M_MMAP_THRESHOLD, 64 << 20) == 1 && mallopt(M_TRIM_THRESHOLD, 256 << 20) == 1;

constexpr int kRegions = 2000;
constexpr int kRegionPoints = 10;
constexpr int kRooms = 300;
constexpr int kRoomPoints = 8;
constexpr unsigned kFloorStyle = 1, kRoomStyle = 2;
constexpr float kHalfWidth = 2.0f;  // border width 4 at level 18

// Answers one surface style (border width 4) and one 3D surface style.
class BenchStyle final : public IVStyleInterface {
public:
    BenchStyle() {
        surface.nKind = MAPDIS_SURFACE;
        surface.nValue2 = 0xFF8080FFu;
        surface.nValue3 = 0xFF202020u;
        surface.nValue4 = 4;
        room.nKind = MAPDIS_SURFACE3D;
        room.nValue6 = static_cast<int32_t>(0xFF000080u);
        room.nValue7 = static_cast<int32_t>(0xFF28C828u);
        room.nValue8 = static_cast<int32_t>(0xFF3264C8u);
    }
    void* GetResParam(unsigned id, unsigned, EMAPDISSTYLE kind, EMAPSCENE) override {
        if (id == kFloorStyle && kind == MAPDIS_SURFACE) return &surface;
        if (id == kRoomStyle && kind == MAPDIS_SURFACE3D) return &room;
        return nullptr;
    }
    _tavmo_vi::tagCOLOR4F GetBackGroundColorByLevel(EMAPSCENE, unsigned) override { return {}; }
    int LoadXml(const CVString&, unsigned char**, EMAPSCENE) override { return 0; }
    bool DecodeImageSize(const CVString&, int&, int&, EMAPSCENE) override { return false; }
    int LoadImage(const CVString&, std::shared_ptr<_tavmo_vi::VImage>&, EMAPSCENE) override { return 0; }
    int LoadGIFImage(tagMapDisGifStyle*, EMAPSCENE) override { return 0; }
    std::shared_ptr<_tavmo_vi::GIF_Loader> GetGifLoader(const CVString&, EMAPSCENE) override { return nullptr; }
    void ReleaseUnusedGIF(EMAPSCENE) override {}
    bool LoadData(const CVString&, std::vector<unsigned char>&) override { return false; }

    tagMapDisSurfaceStyle surface;
    tagMapDisSurface3DStyle room;
};

// Rings closed by point 0 again, as the tile reader leaves them.
template <class R>
std::shared_ptr<R> Region(const std::vector<_VPointF3>& ring) {
    auto r = std::make_shared<R>();
    const size_t n = ring.size() + 1;
    const unsigned bytes = static_cast<unsigned>(sizeof(_VPointF3) * (n + 1));
    r->m_pDataF = static_cast<_VPointF3*>(_tavmo_vi::CVMem::Allocate(bytes, __FILE__, __LINE__));
    r->m_nLengthF = bytes;
    r->m_nCount = static_cast<uint16_t>(n);
    for (size_t i = 0; i < n; ++i) r->m_pDataF[i] = ring[i % ring.size()];
    return r;
}

// A convex ring of n points around (cx, cy).
std::vector<_VPointF3> Ring(float cx, float cy, float r, int n) {
    std::vector<_VPointF3> ring;
    for (int i = 0; i < n; ++i) {
        const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(n);
        ring.push_back(_VPointF3{cx + r * std::cos(a), cy + r * std::sin(a), 0.0f});
    }
    return ring;
}

struct World {
    std::shared_ptr<benchsupport::CountingEngine> engine = std::make_shared<benchsupport::CountingEngine>();
    BenchStyle style;
    mapfakes::FakeLayerT<CBaseLayer>* layer = nullptr;
    GridDrawLayerMan man;
    CZVDBGeoLayer floor, rooms;
    // The regions' own points (the ring without its closing point) and the
    // closed border runs.
    std::vector<std::pair<_VPointF3*, unsigned>> floorRings, roomRings;
    std::vector<std::vector<_VPointF3>> runs;
    // The building outlines and their rings at the shell's height.
    CVArray<CZVDBIndoorBound, CZVDBIndoorBound&> shells;
    std::vector<std::vector<_VPointF3>> shellRings;

    World() {
        layer = _tavmo_vi::VNew<mapfakes::FakeLayerT<CBaseLayer>>(1, __FILE__, __LINE__);
        layer->AddRef();
        layer->SetRenderEngine(engine);
        mapfakes::S().quiet = 1;
        layer->AttachSytleMan(&style);
        man.m_id.m_cDataLevel = 18;
        man.m_id.m_rcBound = CVRect(0, 1024, 1024, 0);
        std::mt19937 rng(114);
        std::uniform_real_distribution<float> at(20.0f, 1004.0f), size(4.0f, 18.0f);
        for (int i = 0; i < kRegions; ++i) {
            std::vector<_VPointF3> ring = Ring(at(rng), at(rng), size(rng), kRegionPoints);
            auto region = Region<CZVDBGeoBRegion2D>(ring);
            floor.Add(ZVDB_OBJ_REGION, kFloorStyle, region);
            floorRings.emplace_back(region->GetDataF(), static_cast<unsigned>(ring.size()));
            ring.push_back(ring.front());
            runs.push_back(ring);
        }
        for (int i = 0; i < kRooms; ++i) {
            std::vector<_VPointF3> ring = Ring(at(rng), at(rng), size(rng), kRoomPoints);
            for (_VPointF3& p : ring) p.z = CIndoorSurface3DDrawObj::kRoomHeight;
            auto room = Region<CZVDBGeoBRegion3D>(ring);
            rooms.Add(ZVDB_OBJ_REGION3D, kRoomStyle, room);
            roomRings.emplace_back(room->GetDataF(), static_cast<unsigned>(ring.size()));
        }
        for (int i = 0; i < kRooms; ++i) {
            std::vector<_VPointF3> ring = Ring(at(rng), at(rng), size(rng), kRoomPoints);
            CZVDBIndoorBound bound;
            for (_VPointF3& p : ring) {
                _VPointF2 q{p.x, p.y};
                bound.m_arrPoints.Add(q);
                p.z = CIndoorExteriorDrawObj::kShellHeight;
            }
            shells.Add(bound);
            shellRings.push_back(ring);
        }
    }
};

World& TheWorld() {
    static World* w = new World();
    return *w;
}

template <class T>
void Upload(_tavmo_vi::RenderEngine& engine, const T& array) {
    benchmark::DoNotOptimize(indoor::Upload(engine, array));
}

// The n points of ring and the line pairs closing it.
void ClosedOutline(zgl::VertexArray& vertices, zgl::IndexArray& indices, const _VPointF3* ring, unsigned n) {
    const int b = vertices.GetSize();
    for (unsigned i = 0; i < n; ++i) {
        _VPointF3 p = ring[i];
        vertices.Add(p);
        indices.Add(static_cast<unsigned short>(b + static_cast<int>(i)));
        indices.Add(static_cast<unsigned short>(b + static_cast<int>((i + 1) % n)));
    }
}

void BM_Floor_Objects(benchmark::State& state) {
    World& w = TheWorld();
    long bytes = 0;
    for (auto _ : state) {
        w.engine->counts.Clear();
        CIndoorSurfaceDrawObj surface;
        surface.Init(_VDPoint{0.0, 0.0}, w.layer, 18, 1.0f);
        surface.SetDrawLayerMan(&w.man);
        CVArray<CZVDBIndoorBound, CZVDBIndoorBound&> bounds;
        surface.CalculateIDRGridSurface(&w.floor, 18, bounds, EMAPSTYLEMODE(), 0);
        surface.CalculateIDRGridSurfaceBorder(&w.man.m_id, &w.floor, 18, 0, EMAPSTYLEMODE(), 1);
        CIndoorSurface3DDrawObj rooms;
        rooms.Init(_VDPoint{0.0, 0.0}, w.layer, 18, 1.0f);
        rooms.CalculateIDRGridHouse(&w.rooms, 18, 1.0, EMAPSTYLEMODE());
        bytes = w.engine->counts.bytes;
        benchmark::DoNotOptimize(surface.surfaceKeys.GetSize() + rooms.topKeys.GetSize());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Floor_Objects)->Unit(benchmark::kMillisecond);

void BM_Floor_Builders(benchmark::State& state) {
    World& w = TheWorld();
    long bytes = 0;
    for (auto _ : state) {
        w.engine->counts.Clear();
        zgl::VertexArray v, bv, wv, tv, ov;
        zgl::IndexArray ix, bi, ti, oi;
        zgl::FloatArray bt;
        zgl::ColorArray wc;
        for (auto& ring : w.floorRings) zgl::ZGLCreatePolySurfaceListF(v, ix, ring.first, ring.second, 0, 1.0f);
        for (auto& run : w.runs)
            CreatePolyLineCropPointsF(&bv, &bi, &bt, run.data(), static_cast<unsigned>(run.size()), kHalfWidth, 1);
        for (auto& ring : w.roomRings) {
            const unsigned n = ring.second;
            zgl::ZGLCreatePolyHouseSideListFWithBlending(wv, wc, ring.first, n, 0xFF3264C8u, 0, 0.0f, 1);
            zgl::ZGLCreatePolySurfaceListF(tv, ti, ring.first, n, 0, 0.0f);
            ClosedOutline(ov, oi, ring.first, n);
        }
        Upload(*w.engine, v);
        Upload(*w.engine, ix);
        Upload(*w.engine, bv);
        Upload(*w.engine, bt);
        Upload(*w.engine, bi);
        Upload(*w.engine, wv);
        Upload(*w.engine, wc);
        Upload(*w.engine, tv);
        Upload(*w.engine, ti);
        Upload(*w.engine, ov);
        Upload(*w.engine, oi);
        bytes = w.engine->counts.bytes;
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Floor_Builders)->Unit(benchmark::kMillisecond);

void BM_Shells_Objects(benchmark::State& state) {
    World& w = TheWorld();
    long bytes = 0;
    for (auto _ : state) {
        w.engine->counts.Clear();
        CIndoorExteriorDrawObj shell;
        shell.Init(_VDPoint{0.0, 0.0}, w.layer, 18, 1.0f);
        shell.CalculateIDRExterior(w.shells, 18, static_cast<int>(kFloorStyle), 0, &w.man, 0, 0);
        bytes = w.engine->counts.bytes;
        benchmark::DoNotOptimize(shell.topKeys.GetSize());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Shells_Objects)->Unit(benchmark::kMillisecond);

void BM_Shells_Builders(benchmark::State& state) {
    World& w = TheWorld();
    long bytes = 0;
    for (auto _ : state) {
        w.engine->counts.Clear();
        zgl::VertexArray wv, tv, ov;
        zgl::IndexArray ti, oi;
        zgl::ColorArray wc;
        for (auto& ring : w.shellRings) {
            const unsigned n = static_cast<unsigned>(ring.size());
            zgl::ZGLCreatePolyHouseSideListFWithBlending(wv, wc, ring.data(), n, 0xFF8080FFu, 0, 1.0f, 0);
            zgl::ZGLCreatePolySurfaceListF(tv, ti, ring.data(), n, 0, 1.0f);
            ClosedOutline(ov, oi, ring.data(), n);
        }
        Upload(*w.engine, wv);
        Upload(*w.engine, wc);
        Upload(*w.engine, tv);
        Upload(*w.engine, ti);
        Upload(*w.engine, ov);
        Upload(*w.engine, oi);
        bytes = w.engine->counts.bytes;
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Shells_Builders)->Unit(benchmark::kMillisecond);

// Every border run built by strip(run, arrays) into arrays kept between
// iterations.
template <class Strip>
void StripRows(benchmark::State& state, Strip strip) {
    World& w = TheWorld();
    zgl::VertexArray v;
    zgl::IndexArray ix;
    zgl::FloatArray t;
    for (auto _ : state) {
        v.SetSize(0);
        ix.SetSize(0);
        t.SetSize(0);
        for (auto& run : w.runs) strip(run, v, ix, t);
        benchmark::DoNotOptimize(v.GetData());
    }
}

void BM_Strip_Ours(benchmark::State& state) {
    StripRows(state, [](std::vector<_VPointF3>& run, zgl::VertexArray& v, zgl::IndexArray& ix, zgl::FloatArray& t) {
        CreatePolyLineCropPointsF(&v, &ix, &t, run.data(), static_cast<unsigned>(run.size()), kHalfWidth, 1);
    });
}
BENCHMARK(BM_Strip_Ours)->Unit(benchmark::kMicrosecond);

// Two triangles per segment, each widened by its own normal.
void BM_Strip_Naive(benchmark::State& state) {
    StripRows(state, [](std::vector<_VPointF3>& run, zgl::VertexArray& v, zgl::IndexArray& ix, zgl::FloatArray& t) {
        for (size_t i = 0; i + 1 < run.size(); ++i) {
            const _VPointF3& a = run[i];
            const _VPointF3& b = run[i + 1];
            const float dx = b.x - a.x, dy = b.y - a.y;
            const float l = std::max(1e-5f, std::sqrt(dx * dx + dy * dy));
            const float nx = -dy * kHalfWidth / l, ny = dx * kHalfWidth / l;
            const int e = v.GetSize();
            _VPointF3 q[4] = {{a.x - nx, a.y - ny, a.z},
                              {a.x + nx, a.y + ny, a.z},
                              {b.x - nx, b.y - ny, b.z},
                              {b.x + nx, b.y + ny, b.z}};
            for (_VPointF3& p : q) v.Add(p);
            for (float f : {0.0f, 0.5f, 1.0f, 0.5f, 0.0f, 0.5f, 1.0f, 0.5f}) t.Add(f);
            for (int k : {e + 1, e, e + 2, e + 1, e + 2, e + 3}) ix.Add(static_cast<unsigned short>(k));
        }
    });
}
BENCHMARK(BM_Strip_Naive)->Unit(benchmark::kMicrosecond);

}  // namespace
