// Car navigation route drawing: three routes of 100,000 points each drawn by
// the car navigation layer (passes 3 and 1) on the GL engine (1024 x 1024,
// llvmpipe) to glFinish. Rows:
//   BM_RouteSteady_Ours/L/X   steady frames at level L (x-ray X at 18): the
//                             covered stretches' buffers reused
//   BM_RouteZoom_Ours/L/X     zooming frames (the level moves by 0.001 a
//                             frame within its key): the buffers of the
//                             visible stretch (and half a stretch ahead)
//                             rebuilt every frame
//   BM_RouteZoom_Peer/L/X     the naive frame: every route built from its
//                             points (thinning, smoothing, normals) and its
//                             buffers over the whole route, drawn whole
//   BM_RouteZoomWholeStrip/L/X the layer's geometry kept, the buffers over
//                             the whole routes built and drawn every frame
//   BM_RouteSteadyCpu_Ours/L  steady frames on the counting engine (no
//                             GPU): heap allocations per frame
//   BM_HeadMove_Ours          the head of a drawn route moved 10 vertices
//                             back and forth: bytes a move changes in the
//                             buffers beside the buffers' size
// Budgets: zoom frames at 15 at least 5x faster than the peer; steady frames
// allocate nothing (mallocs_per_frame 0); a head move writes only the pairs
// it moves (bytes_changed at most moved_pair_bytes, far below buffer_bytes).
#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/navi/NaviFastMath.h"
#include "app/map/basemap/vmap/vcarnavigationlayer/CarNavigationLayer.h"
#include "support/counting_malloc.h"
#include "support/counting_render.h"
#include "support/gl_program.h"
#include "support/icon_style.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

constexpr int kSide = 1024;
constexpr int kPoints = 100000, kRoutes = 3;
constexpr double kCx = 1000000.0, kCy = 500000.0;

// Every point style is the style's one icon.
class RouteStyle : public benchsupport::IconStyle {
public:
    RouteStyle() {
        icon.nKind = MAPDIS_ICON;
        icon.nOne = 1;
    }
    void* GetPointDrawParam(int) override { return &icon; }
};

// Route r: kPoints points 4 units apart, a road that zigzags east in legs
// of 20 to 80 points turned 20 to 60 degrees off east, alternately north and
// south (a fixed generator per route), its middle point moved to the view's
// centre plus 60 units north per route; style runs of 5,000 points (598,
// 611, 662, 653 in turn). Shapes in hundredths.
std::vector<_VPointF2> RoutePoints(int r) {
    std::vector<_VPointF2> p(kPoints);
    uint32_t seed = 7u + static_cast<uint32_t>(r);
    auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    double x = 0.0, y = 0.0, angle = 0.0, side = 1.0;
    int leg = 0;
    for (int i = 0; i < kPoints; ++i) {
        if (leg-- <= 0) {
            side = -side;
            angle = side * (0.35 + 0.7 * static_cast<double>(next() % 1000) / 1000.0);
            leg = 20 + static_cast<int>(next() % 60);
        }
        x += 4.0 * std::cos(angle);
        y += 4.0 * std::sin(angle);
        p[static_cast<size_t>(i)] = _VPointF2{static_cast<float>(x), static_cast<float>(y)};
    }
    const _VPointF2 mid = p[kPoints / 2];
    for (_VPointF2& q : p) q = _VPointF2{q.x - mid.x, q.y - mid.y + 60.0f * static_cast<float>(r)};
    return p;
}

CVBundle Reply(bool xray) {
    CVBundle b;
    b.SetInt(CVString("version"), 1);
    b.SetInt(CVString("count"), kRoutes);
    b.SetInt(CVString("current_route_index"), 0);
    b.SetInt(CVString("highlight_route_index"), 0);
    if (xray) {
        b.SetBool(CVString("xray"), true);
        b.SetDouble(CVString("alpha"), 0.3);
        b.SetDouble(CVString("factor"), -7.0);
        b.SetDouble(CVString("units"), -7.0);
    }
    const int styles[4] = {598, 611, 662, 653};
    for (int r = 0; r < kRoutes; ++r) {
        CVArray<double> shape, index, style, node;
        const std::vector<_VPointF2> points = RoutePoints(r);
        for (int i = 0; i < kPoints; ++i) {
            shape.Add(std::floor((kCx + points[static_cast<size_t>(i)].x) * 100.0));
            shape.Add(std::floor((kCy + points[static_cast<size_t>(i)].y) * 100.0));
            shape.Add(0.0);
            index.Add(i);
        }
        for (int start = 0; start + 1 < kPoints; start += 5000) {
            style.Add(start);
            style.Add(std::min(start + 5000, kPoints - 1));
            style.Add(styles[(start / 5000) % 4]);
        }
        for (double v : {kCx, kCy + 60.0 * r, 0.0, 659.0}) node.Add(v);
        const std::string k = std::to_string(r);
        b.SetDoubleArray(CVString(("shape_" + k).c_str()), shape);
        b.SetDoubleArray(CVString(("index_" + k).c_str()), index);
        b.SetDoubleArray(CVString(("style_" + k).c_str()), style);
        b.SetDoubleArray(CVString(("node_" + k).c_str()), node);
    }
    return b;
}

const CVBundle& ReplyOf(bool xray) {
    static const CVBundle* plain = new CVBundle(Reply(false));
    static const CVBundle* withXray = new CVBundle(Reply(true));
    return xray ? *withXray : *plain;
}

int PlainReply(CVBundle& out, unsigned long, void*&) {
    out = ReplyOf(false);
    return 1;
}
int XRayReply(CVBundle& out, unsigned long, void*&) {
    out = ReplyOf(true);
    return 1;
}

CMapStatus At(float level) {
    CMapStatus s;
    s.level = level;
    s.centerX = kCx;
    s.centerY = kCy;
    s.screenRect = CVRect(0, 0, kSide, kSide);
    const double half = kSide / 2.0 * std::pow(2.0, 18.0 - level);
    s.geoBound[0] = CVPoint(static_cast<int>(kCx - half), static_cast<int>(kCy - half));
    s.geoBound[1] = CVPoint(static_cast<int>(kCx - half), static_cast<int>(kCy + half));
    s.geoBound[2] = CVPoint(static_cast<int>(kCx + half), static_cast<int>(kCy + half));
    s.geoBound[3] = CVPoint(static_cast<int>(kCx + half), static_cast<int>(kCy - half));
    return s;
}

// A layer on engine that took the reply and built the level keys of 10, 15
// and 18 (and 20).
CZCarNavigationLayer* MakeLayer(const std::shared_ptr<_tavmo_vi::RenderEngine>& engine, RouteStyle& style, bool xray) {
    auto* layer = VNew<CZCarNavigationLayer>(1, __FILE__, __LINE__);
    layer->AddRef();
    layer->SetRenderEngine(engine);
    layer->AttachSytleMan(&style);
    layer->SetDataCallBackFunc(xray ? &XRayReply : &PlainReply);
    for (float level : {10.0f, 15.0f, 18.0f}) {
        CMapStatus s = At(level);
        layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        layer->Req(s);
    }
    return layer;
}

void Passes(CZCarNavigationLayer& layer, CMapStatus& s) {
    layer.Draw(s, static_cast<DRAW_TYPE>(3));
    layer.Draw(s, static_cast<DRAW_TYPE>(1));
}

struct GlWorld {
    host::GlSurface surface;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    RouteStyle style;
    CZCarNavigationLayer* layers[2] = {nullptr, nullptr};  // x-ray off, on
    GlWorld() {
        engine = benchgl::OpenEngine(surface, kSide, kSide);
        if (!engine) return;
        engine->m_camera->setCameraParams(_tavmo_vi::_VPointF2{0.0f, 0.0f}, kSide, kSide, 0.0f, 0.0f, 1.0f, false);
        for (int x = 0; x < 2; ++x) layers[x] = MakeLayer(engine, style, x == 1);
    }
};

GlWorld& World() {
    static GlWorld* w = new GlWorld();
    return *w;
}

void BM_RouteSteady_Ours(benchmark::State& state) {
    GlWorld& w = World();
    if (!w.engine) return state.SkipWithError("no GL engine");
    CZCarNavigationLayer& layer = *w.layers[state.range(1)];
    CMapStatus s = At(static_cast<float>(state.range(0)));
    benchgl::TimedFrames(state, *w.engine->getRender(), [&] { Passes(layer, s); });
    double buffered = 0.0, vertices = 0.0;
    for (const auto& r : layer.ShownData()->routes) {
        buffered += r->positionBuffer ? r->positionBuffer->getBufferLength() / 12.0 : 0.0;
        vertices += 2.0 * static_cast<double>(r->shapes.size());
    }
    // The buffer vertices drawn from against those of the whole routes.
    state.counters["buffered_vertices"] = buffered;
    state.counters["route_vertices"] = vertices;
}

// Level L + 0.001 k: within L's key, a new buffer level every frame.
void BM_RouteZoom_Ours(benchmark::State& state) {
    GlWorld& w = World();
    if (!w.engine) return state.SkipWithError("no GL engine");
    CZCarNavigationLayer& layer = *w.layers[state.range(1)];
    int k = 0;
    benchgl::TimedFrames(state, *w.engine->getRender(), [&] {
        CMapStatus s = At(static_cast<float>(state.range(0)) + 0.001f * static_cast<float>(++k % 100));
        Passes(layer, s);
    });
}

// Zooming frames at L (x-ray X) of a peer: draw(layer, status, types) after
// one frame of the layer made its render resources.
template <class F>
void PeerZoomFrames(benchmark::State& state, F&& draw) {
    GlWorld& w = World();
    if (!w.engine) return state.SkipWithError("no GL engine");
    CZCarNavigationLayer& layer = *w.layers[state.range(1)];
    const float level = static_cast<float>(state.range(0));
    CMapStatus first = At(level);
    Passes(layer, first);
    const std::vector<int> types = layer.LastDrawTypes();
    int k = 0;
    benchgl::TimedFrames(state, *w.engine->getRender(), [&] {
        CMapStatus s = At(level + 0.001f * static_cast<float>(++k % 100));
        draw(layer, s, types);
    });
}

// The naive frame: every route built from its origin lists at L's key
// (thinning, smoothing, normals), its buffers over the whole route, drawn
// whole.
void BM_RouteZoom_Peer(benchmark::State& state) {
    const int key = NaviFastMath::LevelKey(static_cast<double>(state.range(0)));
    const _VPointF3 origin{static_cast<float>(kCx), static_cast<float>(kCy), 0.0f};
    PeerZoomFrames(state, [&](CZCarNavigationLayer& layer, CMapStatus& s, const std::vector<int>& types) {
        for (size_t i = layer.OriginShapes().size(); i-- > 0;) {
            std::shared_ptr<RouteData> r = layer.CalculateRoute(key, origin, layer.OriginShapes()[i],
                                                                layer.OriginIndices()[i], layer.OriginStyles()[i]);
            layer.BuildRouteBuffers(s, *r, 0, static_cast<int>(r->shapes.size()) - 1);
            layer.DrawRoute(s, r, i == 0 ? 1 : 0, {}, 1.0f, types);
        }
    });
}

// The routes' geometry kept (the layer's, copied), only the buffers built
// over the whole route every frame and drawn whole: what the covered
// stretch alone saves.
void BM_RouteZoomWholeStrip(benchmark::State& state) {
    std::vector<std::shared_ptr<RouteData>> routes;
    PeerZoomFrames(state, [&](CZCarNavigationLayer& layer, CMapStatus& s, const std::vector<int>& types) {
        if (routes.empty())
            for (const auto& r : layer.CachedRoutes(NaviFastMath::LevelKey(s.level)))
                routes.push_back(std::make_shared<RouteData>(*r));
        for (size_t i = routes.size(); i-- > 0;) {
            RouteData& r = *routes[i];
            layer.BuildRouteBuffers(s, r, 0, static_cast<int>(r.shapes.size()) - 1);
            layer.DrawRoute(s, routes[i], i == 0 ? 1 : 0, {}, 1.0f, types);
        }
    });
}

#define CARNAVI_DRAW_ARGS ->Args({10, 0})->Args({15, 0})->Args({18, 0})->Args({18, 1})->Unit(benchmark::kMillisecond)
BENCHMARK(BM_RouteSteady_Ours) CARNAVI_DRAW_ARGS;
BENCHMARK(BM_RouteZoom_Ours) CARNAVI_DRAW_ARGS;
BENCHMARK(BM_RouteZoom_Peer) CARNAVI_DRAW_ARGS;
BENCHMARK(BM_RouteZoomWholeStrip) CARNAVI_DRAW_ARGS;

struct CpuWorld {
    std::shared_ptr<benchsupport::CountingEngine> engine = std::make_shared<benchsupport::CountingEngine>();
    RouteStyle style;
    CZCarNavigationLayer* layer = nullptr;
    CpuWorld() {
        engine->m_camera->setCameraViewSize(kSide, kSide);
        engine->m_camera->setCameraParams(_tavmo_vi::_VPointF2{0.0f, 0.0f}, kSide, kSide, 0.0f, 0.0f, 1.0f, false);
        layer = MakeLayer(engine, style, true);
    }
    ~CpuWorld() { layer->Release(); }
};

void BM_RouteSteadyCpu_Ours(benchmark::State& state) {
    CpuWorld w;
    CMapStatus s = At(static_cast<float>(state.range(0)));
    for (int warm = 0; warm < 3; ++warm) Passes(*w.layer, s);
    const long before = g_mallocs.load();
    long frames = 0;
    for (auto _ : state) {
        Passes(*w.layer, s);
        ++frames;
    }
    if (CountsMallocs() && frames)
        state.counters["mallocs_per_frame"] =
            static_cast<double>(g_mallocs.load() - before) / static_cast<double>(frames);
    if (frames)
        state.counters["draws_per_frame"] =
            static_cast<double>(w.engine->counts.draws) / static_cast<double>(frames + 3);
}

BENCHMARK(BM_RouteSteadyCpu_Ours)->Arg(10)->Arg(15)->Arg(18)->Unit(benchmark::kMicrosecond);

// Bytes of two buffers that differ.
long Changed(const std::vector<unsigned char>& before, const _tavmo_vi::VertexBuffer& buffer) {
    const auto* now = static_cast<const unsigned char*>(buffer.getBufferData());
    long n = 0;
    for (size_t i = 0; i < before.size(); ++i) n += before[i] != now[i] ? 1 : 0;
    return n;
}

std::vector<unsigned char> Bytes(const _tavmo_vi::VertexBuffer& buffer) {
    const auto* p = static_cast<const unsigned char*>(buffer.getBufferData());
    return std::vector<unsigned char>(p, p + buffer.getBufferLength());
}

void BM_HeadMove_Ours(benchmark::State& state) {
    CpuWorld w;
    CMapStatus s = At(15.0f);
    Passes(*w.layer, s);
    const std::shared_ptr<RouteData> route = w.layer->ShownData()->routes[0];
    const int from = route->bufferFirst + 5, to = route->bufferFirst + 15;
    CZCarNavigationLayer::AdjustInterpolationPoint(route, from, 0.5f);
    const std::vector<unsigned char> positions = Bytes(*route->positionBuffer), tex = Bytes(*route->texCoordBuffer);
    CZCarNavigationLayer::AdjustInterpolationPoint(route, to, 0.5f);
    const long changed = Changed(positions, *route->positionBuffer) + Changed(tex, *route->texCoordBuffer);
    int k = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(CZCarNavigationLayer::AdjustInterpolationPoint(route, ++k % 2 ? from : to, 0.5f));
    state.counters["bytes_changed"] = static_cast<double>(changed);
    // The pairs between the two places and the new head pair: 20 bytes a vertex.
    state.counters["moved_pair_bytes"] = static_cast<double>((to - from + 1) * 2 * 20);
    state.counters["buffer_bytes"] =
        static_cast<double>(route->positionBuffer->getBufferLength() + route->texCoordBuffer->getBufferLength());
}

BENCHMARK(BM_HeadMove_Ours)->Unit(benchmark::kNanosecond);

}  // namespace
