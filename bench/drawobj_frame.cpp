// Building a dense tile's road and area draw objects (2,000 arcs of 10
// points, 500 areas of 20 points, a fixed seed) through a render engine that
// keeps buffers in memory (support/counting_render.h), beside a naive
// builder: each feature widened on the CPU (two triangles per segment) or
// triangulated into its own buffer pair. Rows:
//   BM_BuildCold_Ours / _Peer    a cold cache: every object calculated anew
//   BM_BuildCached_Ours          the same objects with their keys cached
//   BM_FrameAreas_Ours / _Peer   one frame of the areas, GPU left out: the
//                                scene manager and Draw (one draw per run of
//                                a style) against one state, uniform and
//                                draw per area, rebuilt every frame
//   BM_FrameRoads_Ours / _Peer   the same for the roads: the shared strips
//                                drawn per run of a style (a pattern
//                                texture) against each arc widened on the
//                                CPU into its own buffer every frame; the
//                                ours row reports the 2 ms frame budget
//   BM_FrameGpu_Ours / _Peer     roads and areas on the GL engine, 1080 x
//                                1920, to glFinish, both ways
//   BM_FrameGpu_SceneOnly        the scene manager's own work in that frame
//                                (stand-in objects that draw nothing)
// Counters: buffers made per build; draws and CVMem blocks left per frame;
// the GPU rows count their GL draw calls (journal).
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "app/map/basemap/drawobj/LineDrawObj.h"
#include "app/map/basemap/drawobj/SceneManger.h"
#include "app/map/basemap/drawobj/SurfaceDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoBArc.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "gljournal/gl_journal.h"
#include "host/GlSurface.h"
#include "support/counting_render.h"
#include "support/mapfakes/mapfakes.h"
#include "vi/com/gdi/zgl/ZGLLine.h"
#include "vi/com/image/vimage.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

// A warm heap, as in a running map: large blocks come from the heap and
// stay there instead of fresh pages from the system for every build (first
// touches of pages cost more than the geometry on a virtual machine).
const bool kWarmHeap = mallopt(M_MMAP_THRESHOLD, 64 << 20) == 1 && mallopt(M_TRIM_THRESHOLD, 256 << 20) == 1;

constexpr int kArcs = 2000;
constexpr int kArcPoints = 10;
constexpr int kAreas = 500;
constexpr int kAreaPoints = 20;
constexpr float kHalfWidth = 4.0f;

template <class T>
void Points(T& obj, const std::vector<_VPointF3>& pts) {
    const unsigned bytes = static_cast<unsigned>(sizeof(_VPointF3) * (pts.size() + 1));
    obj.m_pDataF = static_cast<_VPointF3*>(_tavmo_vi::CVMem::Allocate(bytes, __FILE__, __LINE__));
    obj.m_nLengthF = bytes;
    obj.m_nCount = static_cast<uint16_t>(pts.size());
    for (size_t i = 0; i < pts.size(); ++i) obj.m_pDataF[i] = pts[i];
}

struct Tile {
    CZVDBGeoLayer roads;
    CZVDBGeoLayer areas;
    std::vector<std::vector<_VPointF3>> arcs, rings;
    _tavmo_framework::CZVDBID id;

    Tile() {
        std::mt19937 rng(22);
        std::uniform_real_distribution<float> at(0.0f, 1024.0f), step(-40.0f, 40.0f);
        for (int i = 0; i < kArcs; ++i) {
            std::vector<_VPointF3> pts;
            float x = at(rng), y = at(rng);
            for (int k = 0; k < kArcPoints; ++k) {
                pts.push_back(_VPointF3{x, y, 0.0f});
                x += 10.0f + std::fabs(step(rng));
                y += step(rng);
            }
            auto arc = std::make_shared<CZVDBGeoBArc>();
            Points(*arc, pts);
            roads.Add(ZVDB_OBJ_ARC, static_cast<unsigned>(1 + i % 20), arc);
            arcs.push_back(pts);
        }
        for (int i = 0; i < kAreas; ++i) {
            const float cx = at(rng), cy = at(rng), r = 5.0f + std::fabs(step(rng));
            std::vector<_VPointF3> pts;
            for (int k = 0; k < kAreaPoints; ++k) {
                const double a = 2.0 * M_PI * k / kAreaPoints;
                const float rr = r * (k % 2 ? 0.7f : 1.0f);
                pts.push_back(_VPointF3{cx + rr * static_cast<float>(std::cos(a)),
                                        cy + rr * static_cast<float>(std::sin(a)), 0.0f});
            }
            pts.push_back(pts[0]);
            auto region = std::make_shared<CZVDBGeoBRegion2D>();
            Points(*region, pts);
            region->m_nGroup = 14;
            areas.Add(ZVDB_OBJ_REGION, static_cast<unsigned>(30 + i % 10), region);
            rings.push_back(pts);
        }
        id.m_nIdKind = 1;
        id.m_cDataLevel = 18;
        id.m_cReqLevel = 18;
        id.m_cGroupFirstLevel = 18;
        id.m_rcBound = CVRect(0, 1024, 1024, 0);
    }
};

Tile& TheTile() {
    static Tile* tile = new Tile();
    return *tile;
}

// The road pattern: an image the fake style engine hands out.
const char* const kRoadImage = "road.png";

// A layer over engine whose style engine loads the road pattern.
mapfakes::FakeLayerT<CBaseLayer>* NewLayer(std::shared_ptr<_tavmo_vi::RenderEngine> engine) {
    auto* layer = _tavmo_vi::VNew<mapfakes::FakeLayerT<CBaseLayer>>(1, __FILE__, __LINE__);
    layer->AddRef();
    layer->SetRenderEngine(std::move(engine));
    mapfakes::S().quiet = 1;
    auto* style = _tavmo_vi::VNew<mapfakes::FakeStyleEngine>(1, __FILE__, __LINE__);
    style->AddRef();
    layer->AttachSytleMan(style);
    return layer;
}

struct World {
    std::shared_ptr<benchsupport::CountingEngine> engine = std::make_shared<benchsupport::CountingEngine>();
    mapfakes::FakeLayerT<CBaseLayer>* layer = nullptr;
    World() {
        layer = NewLayer(engine);
        // The layer purges unreferenced vertex data only beside images.
        const unsigned char pixel[4] = {255, 255, 255, 255};
        layer->AddImageToGroup(CVString("bench.png"),
                               std::make_shared<_tavmo_vi::VImage>(_tavmo_vi::ImagePixelFormat::RGBA32, 1, 1, pixel));
    }
};

World& TheWorld() {
    static World* w = new World();
    return *w;
}

// The tile's two objects, keyed and calculated.
struct Objects {
    CLineDrawObj road;
    CSurfaceDrawObj area;
    Objects(World& w, Tile& t) : Objects(w.layer, t) {}
    Objects(CBaseLayer* layer, Tile& t) {
        road.m_bShareVertexData = 1;
        for (CDrawObj* o : {static_cast<CDrawObj*>(&road), static_cast<CDrawObj*>(&area)}) {
            o->Init(_VDPoint{0.0, 0.0}, layer, 18, 7.0f);
            o->FormatVBOKey(&t.id, 18);
        }
        road.Calculate(&t.roads, 18, EMAPSTYLEMODE(), EMAPSCENE());
        area.Calculate(&t.areas, 18, EMAPSTYLEMODE(), EMAPSCENE());
    }
};

void BM_BuildCold_Ours(benchmark::State& state) {
    World& w = TheWorld();
    Tile& t = TheTile();
    long buffers = 0, bytes = 0;
    for (auto _ : state) {
        w.engine->counts.Clear();
        {
            Objects o(w, t);
            benchmark::DoNotOptimize(o.area.m_pVertexData);
        }
        buffers = w.engine->counts.buffers;
        bytes = w.engine->counts.bytes;
        state.PauseTiming();
        w.layer->ReleaseImageRes();  // the cache forgets the tile
        state.ResumeTiming();
    }
    state.counters["buffers"] = static_cast<double>(buffers);
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_BuildCached_Ours(benchmark::State& state) {
    World& w = TheWorld();
    Tile& t = TheTile();
    Objects holder(w, t);
    long buffers = 0;
    for (auto _ : state) {
        w.engine->counts.Clear();
        Objects o(w, t);
        benchmark::DoNotOptimize(o.area.m_pVertexData);
        buffers = w.engine->counts.buffers;
    }
    state.counters["buffers"] = static_cast<double>(buffers);
}

// An arc widened on the CPU: two triangles per segment.
void Widen(const std::vector<_VPointF3>& arc, std::vector<_VPointF3>& tri) {
    tri.clear();
    for (size_t i = 0; i + 1 < arc.size(); ++i) {
        const _VPointF3 a = arc[i], b = arc[i + 1];
        const float dx = b.x - a.x, dy = b.y - a.y, len = std::sqrt(dx * dx + dy * dy);
        if (!(len > 0.0f)) continue;
        const float nx = -dy / len * kHalfWidth, ny = dx / len * kHalfWidth;
        const _VPointF3 q[4] = {
            {a.x + nx, a.y + ny, 0}, {a.x - nx, a.y - ny, 0}, {b.x + nx, b.y + ny, 0}, {b.x - nx, b.y - ny, 0}};
        tri.insert(tri.end(), {q[0], q[1], q[2], q[2], q[1], q[3]});
    }
}

// A ring triangulated into its own vertex and index arrays.
void Triangulate(const std::vector<_VPointF3>& ring, _tavmo_vi::vi_map::VertexArray& v,
                 _tavmo_vi::vi_map::IndexArray& idx) {
    std::vector<_VPointF3> pts(ring);
    _tavmo_vi::vi_map::ZGLCreatePolySurfaceListF(v, idx, pts.data(), static_cast<unsigned>(pts.size()), 0, 1.0f);
}

// Naive: every feature into its own buffers, nothing shared or merged.
void BM_BuildCold_Peer(benchmark::State& state) {
    World& w = TheWorld();
    Tile& t = TheTile();
    long buffers = 0, bytes = 0;
    for (auto _ : state) {
        w.engine->counts.Clear();
        std::vector<std::shared_ptr<_tavmo_vi::VertexBuffer>> made;
        made.reserve(kArcs + 2 * kAreas);
        for (const auto& arc : t.arcs) {
            std::vector<_VPointF3> tri;
            tri.reserve(6 * arc.size());
            Widen(arc, tri);
            made.push_back(w.engine->createBufferWithBytes(tri.data(), static_cast<unsigned>(tri.size() * 12),
                                                           _tavmo_vi::eStorageModeGPU));
        }
        for (const auto& ring : t.rings) {
            _tavmo_vi::vi_map::VertexArray v;
            _tavmo_vi::vi_map::IndexArray idx;
            Triangulate(ring, v, idx);
            made.push_back(w.engine->createBufferWithBytes(v.GetData(), static_cast<unsigned>(v.GetSize()) * 12u,
                                                           _tavmo_vi::eStorageModeGPU));
            made.push_back(w.engine->createBufferWithBytes(idx.GetData(), static_cast<unsigned>(idx.GetSize()) * 2u,
                                                           _tavmo_vi::eStorageModeGPU));
        }
        benchmark::DoNotOptimize(made.data());
        buffers = w.engine->counts.buffers;
        bytes = w.engine->counts.bytes;
    }
    state.counters["buffers"] = static_cast<double>(buffers);
    state.counters["bytes"] = static_cast<double>(bytes);
}

// The area object with one draw key per run (colours as a style gives them).
void StyleRuns(CSurfaceDrawObj& area) {
    for (int i = 0; area.m_pVertexData && i < area.m_pVertexData->m_arrKeys.GetSize(); ++i) {
        const CVertexDataSurface::VertexDataKey& v = area.m_pVertexData->m_arrKeys[i];
        tagSurfaceDrawKey key;
        key.nColor = 0xFF308050u + static_cast<unsigned>(v.nStyleId);
        key.nIndexOffset = v.nIndexStart;
        key.nIndexCount = v.nIndexCount;
        key.nStyleId = v.nStyleId;
        key.cLevel = 18;
        key.cStartLevel = static_cast<uint8_t>(v.nStartLevel);
        key.nChunk = v.nChunk;
        area.m_arrDrawKeys.Add(key);
    }
}

CMapStatus FrameStatus() {
    CMapStatus s;
    s.centerX = 512.0;
    s.centerY = 512.0;
    s.level = 18.0f;
    s.screenRect = CVRect(0, 0, 1080, 1920);
    return s;
}

// Frames of obj through a scene manager on the counting engine: draws and
// CVMem blocks left per frame.
void SceneFrames(benchmark::State& state, World& w, CDrawObj& obj) {
    CSceneManger scene;
    CMapStatus status = FrameStatus();
    auto frame = [&] {
        scene.Clear();
        scene.AttachDrawObj(&obj);
        scene.Draw(status, DRAW_TYPE());
    };
    frame();
    const long live = _tavmo_vi::CVMem::LiveBlocks();
    long draws = 0;
    for (auto _ : state) {
        w.engine->counts.Clear();
        frame();
        draws = w.engine->counts.draws;
    }
    state.counters["draws"] = static_cast<double>(draws);
    state.counters["blocks_left"] = static_cast<double>(_tavmo_vi::CVMem::LiveBlocks() - live);
}

void BM_FrameAreas_Ours(benchmark::State& state) {
    World& w = TheWorld();
    Tile& t = TheTile();
    Objects o(w, t);
    StyleRuns(o.area);
    SceneFrames(state, w, o.area);
}

void BM_FrameAreas_Peer(benchmark::State& state) {
    World& w = TheWorld();
    Tile& t = TheTile();
    std::shared_ptr<_tavmo_vi::Render> render = w.engine->getRender();
    std::shared_ptr<_tavmo_vi::UniformBuffer> uniforms = w.engine->createUniformBufferWithSize(80);
    _tavmo_vi::RenderStates states;
    states.pipeline = w.engine->createRenderPipelineWithDescriptor(
        CSurfaceDrawObj::AreaPipeline(_tavmo_vi::eKShaderPositionPureColor));
    CMapStatus status = FrameStatus();
    long draws = 0;
    for (auto _ : state) {
        w.engine->counts.Clear();
        _tavmo_vi::RenderMatrix model;
        CLineDrawObj::TileMatrix(_VDPoint{0.0, 0.0}, 18, status, model);
        for (const auto& ring : t.rings) {
            _tavmo_vi::vi_map::VertexArray v;
            _tavmo_vi::vi_map::IndexArray idx;
            Triangulate(ring, v, idx);
            auto vb = w.engine->createBufferWithBytes(v.GetData(), static_cast<unsigned>(v.GetSize()) * 12u,
                                                      _tavmo_vi::eStorageModeGPU);
            auto ib = w.engine->createBufferWithBytes(idx.GetData(), static_cast<unsigned>(idx.GetSize()) * 2u,
                                                      _tavmo_vi::eStorageModeGPU);
            render->setRenderStatus(states);
            render->setVertexBuffer(vb, 0);
            _tavmo_vi::MVPMatrix_Uniforms mvp{};
            w.engine->m_camera->getMVPMatrix(model, mvp.u_MVPMatrix);
            uniforms->updateUniforms(&mvp);
            render->setVertexUniformBuffer(uniforms, 1);
            render->drawIndexedPrimitives(_tavmo_vi::ePrimitiveTriangles, idx.GetSize(), _tavmo_vi::eIndexUInt16, ib,
                                          0);
        }
        draws = w.engine->counts.draws;
    }
    state.counters["draws"] = static_cast<double>(draws);
}

// The road object with one pattern key per run of a style (one texture
// reference each, as the style would add them).
void RoadRuns(CLineDrawObj& road, CBaseLayer& layer) {
    if (!road.m_pVertexData) return;
    const std::vector<CVertexDataLine::DataKey>& keys = road.m_pVertexData->m_vecKeys;
    for (size_t i = 0; i < keys.size();) {
        size_t end = i + 1;
        while (end < keys.size() && keys[end].nStyleId == keys[i].nStyleId) ++end;
        tagMapDisIconStyle image;
        image.nKind = MAPDIS_ICON;
        image.strImage = CVString(kRoadImage);
        image.nOne = 1;
        if (!layer.AddTextrueToGroup(CVString(kRoadImage), &image, nullptr, EMAPSCENE())) return;
        tagLineDrawKey key;
        key.nColor = 0xFF808080u;
        key.fWidth = kHalfWidth;
        key.nStyleId = keys[i].nStyleId;
        key.cLevel = 18;
        key.sOption = 0;
        key.nFirst = keys[i].nFirst;
        key.nCount = keys[end - 1].nFirst + keys[end - 1].nCount - keys[i].nFirst;
        key.strTexName = CVString(kRoadImage);
        key.strTexKey = CVString(kRoadImage);
        road.m_arrBodyKeys.Add(key);
        i = end;
    }
}

// The naive frame: every arc and area built into its own buffers, one
// state, uniform pair and draw each; answers the draws made.
struct NaiveFrame {
    _tavmo_vi::RenderStates states;
    std::shared_ptr<_tavmo_vi::UniformBuffer> vert, frag;
    explicit NaiveFrame(_tavmo_vi::RenderEngine& engine) {
        states.pipeline =
            engine.createRenderPipelineWithDescriptor(CSurfaceDrawObj::AreaPipeline(_tavmo_vi::eKShaderPositionPureColor));
        vert = engine.createUniformBufferWithSize(64);
        frag = engine.createUniformBufferWithSize(16);
    }
    void Draw(_tavmo_vi::RenderEngine& engine, const std::vector<_VPointF3>& tri,
              const _tavmo_vi::MVPMatrix_Uniforms& mvp, unsigned colour) {
        if (tri.empty()) return;
        _tavmo_vi::Render& render = *engine.getRender();
        auto vb = engine.createBufferWithBytes(tri.data(), static_cast<unsigned>(tri.size() * sizeof(_VPointF3)),
                                               _tavmo_vi::eStorageModeGPU);
        render.setRenderStatus(states);
        render.setVertexBuffer(vb, 0);
        vert->updateUniforms(&mvp);
        vert->syncUniformData();
        render.setVertexUniformBuffer(vert, 1);
        _tavmo_vi::SingleColor_Frag_Uniforms c{};
        c.u_color[0] = static_cast<float>(colour & 0xFF) / 255.0f;
        c.u_color[1] = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
        c.u_color[2] = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
        c.u_color[3] = 1.0f;
        frag->updateUniforms(&c);
        frag->syncUniformData();
        render.setFragmentUniformBuffer(frag, 0);
        render.drawPrimitves(_tavmo_vi::ePrimitiveTriangles, 0, static_cast<int>(tri.size()));
    }
    void Roads(_tavmo_vi::RenderEngine& engine, Tile& t, const _tavmo_vi::MVPMatrix_Uniforms& mvp) {
        std::vector<_VPointF3> tri;
        for (size_t i = 0; i < t.arcs.size(); ++i) {
            Widen(t.arcs[i], tri);
            Draw(engine, tri, mvp, 0xFF808080u + static_cast<unsigned>(i % 20));
        }
    }
    void Areas(_tavmo_vi::RenderEngine& engine, Tile& t, const _tavmo_vi::MVPMatrix_Uniforms& mvp) {
        std::vector<_VPointF3> tri;
        for (size_t i = 0; i < t.rings.size(); ++i) {
            _tavmo_vi::vi_map::VertexArray v;
            _tavmo_vi::vi_map::IndexArray idx;
            Triangulate(t.rings[i], v, idx);
            tri.clear();
            for (int k = 0; k < idx.GetSize(); ++k) tri.push_back(v[idx[k]]);
            Draw(engine, tri, mvp, 0xFF308050u + static_cast<unsigned>(i % 10));
        }
    }
};

_tavmo_vi::MVPMatrix_Uniforms Mvp(_tavmo_vi::RenderEngine& engine, const CMapStatus& status) {
    _tavmo_vi::RenderMatrix model;
    CLineDrawObj::TileMatrix(_VDPoint{0.0, 0.0}, 18, status, model);
    _tavmo_vi::MVPMatrix_Uniforms mvp{};
    engine.m_camera->getMVPMatrix(model, mvp.u_MVPMatrix);
    return mvp;
}

void BM_FrameRoads_Ours(benchmark::State& state) {
    World& w = TheWorld();
    Tile& t = TheTile();
    Objects o(w, t);
    RoadRuns(o.road, *w.layer);
    SceneFrames(state, w, o.road);
    state.counters["budget_ms"] = 2.0;
}

void BM_FrameRoads_Peer(benchmark::State& state) {
    World& w = TheWorld();
    Tile& t = TheTile();
    NaiveFrame naive(*w.engine);
    CMapStatus status = FrameStatus();
    long draws = 0;
    for (auto _ : state) {
        w.engine->counts.Clear();
        naive.Roads(*w.engine, t, Mvp(*w.engine, status));
        draws = w.engine->counts.draws;
    }
    state.counters["draws"] = static_cast<double>(draws);
}

// The GL engine on a 1080 x 1920 surface, and a layer over it.
struct GlWorld {
    host::GlSurface surface;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    mapfakes::FakeLayerT<CBaseLayer>* layer = nullptr;
    GlWorld() {
        std::string why;
        if (!surface.Create(1080, 1920, &why)) {
            std::fprintf(stderr, "GL surface: %s\n", why.c_str());
            return;
        }
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, 1080, 1920);
        if (engine) layer = NewLayer(engine);
    }
};

GlWorld& TheGlWorld() {
    static GlWorld* w = new GlWorld();
    return *w;
}

// Frames at 1080 x 1920 to glFinish, each clearing and calling draw; the
// GL draw calls of one frame reported.
template <class F>
void GpuFrames(benchmark::State& state, GlWorld& w, F&& draw) {
    std::shared_ptr<_tavmo_vi::Render> render = w.engine->getRender();
    auto frame = [&] {
        render->beginFrame(_tavmo_vi::eClearAll, 0xFFFFFFFFu, 1.0f, 0);
        draw();
        render->endFrame();
        glFinish();
    };
    for (int warm = 0; warm < 3; ++warm) frame();
    vitest::gl::StartRecording();
    frame();
    const std::vector<std::string> journal = vitest::gl::StopRecording();
    for (auto _ : state) frame();
    state.counters["gl_draws"] =
        vitest::gl::Count(journal, "glDrawArrays") + vitest::gl::Count(journal, "glDrawElements");
}

// The GPU frame's area and road on the GL layer, with their style runs.
struct GpuObjects {
    explicit GpuObjects(GlWorld& w) : o(w.layer, TheTile()) {
        RoadRuns(o.road, *w.layer);
        StyleRuns(o.area);
    }
    Objects o;
};

// One frame of the scene manager over area and road.
void SceneDraw(CSceneManger& scene, CMapStatus& status, CDrawObj& area, CDrawObj& road) {
    scene.Clear();
    scene.AttachDrawObj(&area);
    scene.AttachDrawObj(&road);
    scene.Draw(status, DRAW_TYPE());
}

void BM_FrameGpu_Ours(benchmark::State& state) {
    GlWorld& w = TheGlWorld();
    if (!w.layer) {
        state.SkipWithError("no GL engine");
        return;
    }
    GpuObjects g(w);
    CSceneManger scene;
    CMapStatus status = FrameStatus();
    GpuFrames(state, w, [&] { SceneDraw(scene, status, g.o.area, g.o.road); });
}

// The scene manager's own work in a GPU frame: the same Clear, attach and
// Draw over objects that stand in for the frame's area and road (same order,
// group key and halo pass) and draw nothing; its share of the frame is this
// row's time over BM_FrameGpu_Ours.
class StandIn : public CDrawObj {
public:
    StandIn(const CDrawObj& like, bool halo) : m_bHalo(halo) {
        m_fOrder = like.m_fOrder;
        m_nGroupKey = like.m_nGroupKey;
    }
    void Draw(CMapStatus&, DRAW_TYPE) override { ++draws; }
    bool SetHaloPass(int) override { return m_bHalo; }
    long draws = 0;

private:
    bool m_bHalo;
};

void BM_FrameGpu_SceneOnly(benchmark::State& state) {
    GlWorld& w = TheGlWorld();
    if (!w.layer) {
        state.SkipWithError("no GL engine");
        return;
    }
    GpuObjects g(w);
    const bool halo = g.o.road.SetHaloPass(0);
    if (halo) g.o.road.SetHaloPass(1);
    StandIn area(g.o.area, false), road(g.o.road, halo);
    CSceneManger scene;
    CMapStatus status = FrameStatus();
    for (auto _ : state) SceneDraw(scene, status, area, road);
    state.counters["draws"] = static_cast<double>(area.draws + road.draws) / static_cast<double>(state.iterations());
}

void BM_FrameGpu_Peer(benchmark::State& state) {
    GlWorld& w = TheGlWorld();
    if (!w.layer) {
        state.SkipWithError("no GL engine");
        return;
    }
    Tile& t = TheTile();
    NaiveFrame naive(*w.engine);
    CMapStatus status = FrameStatus();
    GpuFrames(state, w, [&] {
        const _tavmo_vi::MVPMatrix_Uniforms mvp = Mvp(*w.engine, status);
        naive.Areas(*w.engine, t, mvp);
        naive.Roads(*w.engine, t, mvp);
    });
}

}  // namespace

BENCHMARK(BM_BuildCold_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildCold_Peer)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildCached_Ours)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FrameAreas_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameAreas_Peer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameRoads_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameRoads_Peer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameGpu_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameGpu_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FrameGpu_SceneOnly)->Unit(benchmark::kNanosecond);
