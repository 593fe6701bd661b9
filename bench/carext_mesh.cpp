// The car extension data's plain line build: Smooth (tolerance 15 units, the
// value at level 18) and its strip builder over a wavy line of 20,000
// points, beside the drawing layer's TrangleLine strip of the same points.
// Both report points per millisecond. Budget: ours at most 1.5x the peer.
// BM_CarExtMockFrame: a 512 x 512 frame of the mock layer with 1,000 screen
// squares (one draw call each), beside the same squares as triangles in one
// buffer drawn with one call. Budget: ours at most 3x the peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "app/map/basemap/drawobj/ShapeAlgorithm.h"
#include "app/map/basemap/vmap/vcarextensionlayer/CarExtensionData.h"
#include "app/map/basemap/vmap/vcarextensionlayer/CarExtensionLine.h"
#include "app/map/basemap/vmap/vcarextensionlayer/MockLayer.h"
#include "support/gl_program.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;

namespace {

constexpr int kPoints = 20000;

// Points 10 units apart along x, a 40-unit wave every 300 and a sharp step
// every 1,000 points.
CComplexPt3D Line() {
    CComplexPt3D l;
    l.SetType(2);
    CVArray<_VPoint3> part;
    for (int i = 0; i < kPoints; ++i)
        part.Add(_VPoint3{500000 + i * 10, 300000 + static_cast<int>(40 * std::sin(i * 0.21)) + (i / 1000 % 2) * 60, 0});
    l.AddPart(part);
    return l;
}

std::vector<_VPointF3> Floats(const CComplexPt3D& l) {
    std::vector<_VPointF3> out;
    const CVArray<_VPoint3>& p = *l.GetPart(0);
    for (int i = 0; i < p.GetSize(); ++i)
        out.push_back({static_cast<float>(p[i].x), static_cast<float>(p[i].y), 0.0f});
    return out;
}

void Rate(benchmark::State& state) {
    state.counters["points_per_ms"] =
        benchmark::Counter(static_cast<double>(kPoints) * state.iterations() / 1000.0, benchmark::Counter::kIsRate);
}

// The strip builder over smoothed points, in pieces as the data builds them:
// each within one range.
void Strips(CCarExtensionData& data, std::vector<_VPointF3>& pts) {
    CarExtLineRange r;
    for (size_t start = 0; start + 1 < pts.size();) {
        const size_t end = std::min(pts.size(), start + CCarExtensionData::kPiecePoints);
        if (r.vertices.GetSize() > 0 && r.vertices.GetSize() + 4 * static_cast<int>(end - start) + 1 > 65535)
            r = CarExtLineRange();
        data.ZGLCreatePolyLineCropFixedList(r.vertices, r.texCoords, r.indices, &pts[start],
                                            static_cast<unsigned>(end - start), 0, 6.0f, 0);
        start = end - 1;
    }
    benchmark::DoNotOptimize(r.indices.GetData());
}

void BM_CarExtMesh_Ours(benchmark::State& state) {
    const CComplexPt3D line = Line();
    CCarExtensionData data;
    for (auto _ : state) {
        std::vector<_VPointF3> pts = Smooth(line, 15.0f);
        Strips(data, pts);
    }
    Rate(state);
}
BENCHMARK(BM_CarExtMesh_Ours)->Unit(benchmark::kMillisecond);

// The two halves of the line build alone: where its time goes.
void BM_CarExtMeshSmooth(benchmark::State& state) {
    const CComplexPt3D line = Line();
    for (auto _ : state) {
        std::vector<_VPointF3> pts = Smooth(line, 15.0f);
        benchmark::DoNotOptimize(pts.data());
    }
    Rate(state);
}
BENCHMARK(BM_CarExtMeshSmooth)->Unit(benchmark::kMillisecond);

void BM_CarExtMeshStrip(benchmark::State& state) {
    std::vector<_VPointF3> pts = Smooth(Line(), 15.0f);
    CCarExtensionData data;
    for (auto _ : state) Strips(data, pts);
    state.counters["smoothed_points"] = static_cast<double>(pts.size());
    Rate(state);
}
BENCHMARK(BM_CarExtMeshStrip)->Unit(benchmark::kMillisecond);

void BM_CarExtMesh_Peer(benchmark::State& state) {
    const std::vector<_VPointF3> pts = Floats(Line());
    std::vector<_VPointF4> vertices;
    std::vector<_VPointF3> normals;
    for (auto _ : state) {
        vertices.clear();
        normals.clear();
        CShapeAlgorithm::TrangleLine(pts.data(), static_cast<unsigned>(pts.size()), vertices, normals, 0, 0);
        benchmark::DoNotOptimize(vertices.data());
    }
    Rate(state);
}
BENCHMARK(BM_CarExtMesh_Peer)->Unit(benchmark::kMillisecond);

constexpr int kSide = 512, kItems = 1000;

struct MockWorld {
    host::GlSurface surface;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    MockLayer* layer = nullptr;
    MockWorld() {
        engine = benchgl::OpenEngine(surface, kSide, kSide);
        if (!engine) return;
        layer = _tavmo_vi::VNew<MockLayer>(1, __FILE__, __LINE__);
        layer->AddRef();
        layer->SetRenderEngine(engine);
        CVArray<double> sps;
        for (int i = 0; i < kItems; ++i)
            for (double v : {20.0 + (i * 37) % 470, 20.0 + (i * 53) % 470, 4278190335.0, 8.0}) sps.Add(v);
        CVBundle b;
        b.SetDoubleArray(CVString("sps"), sps);
        static_cast<MockLayerData*>(layer->DataControl().GetBufferData(DATA_SHOWN))->SetData(b);
    }
};

MockWorld& M() {
    static MockWorld* w = new MockWorld();
    return *w;
}

void BM_CarExtMockFrame_Ours(benchmark::State& state) {
    MockWorld& w = M();
    if (!w.layer) {
        state.SkipWithError("no GL");
        return;
    }
    CMapStatus status;
    status.level = 18.0f;
    benchgl::TimedFrames(state, *w.engine->getRender(), [&] { w.layer->Draw(status, static_cast<DRAW_TYPE>(0)); });
}
BENCHMARK(BM_CarExtMockFrame_Ours)->Unit(benchmark::kMillisecond);

void BM_CarExtMockFrame_Peer(benchmark::State& state) {
    MockWorld& w = M();
    if (!w.layer) {
        state.SkipWithError("no GL");
        return;
    }
    using namespace _tavmo_vi;
    RenderStates states;
    RenderPiplineDescriptor d;
    states.pipeline = w.engine->createRenderPipelineWithDescriptor(d);
    std::shared_ptr<UniformBuffer> matrix = w.engine->createUniformBufferWithSize(64);
    std::shared_ptr<UniformBuffer> colour = w.engine->createUniformBufferWithSize(16);
    std::vector<float> v;
    for (int i = 0; i < kItems; ++i) {
        const float x = 20.0f + (i * 37) % 470 - kSide / 2, y = kSide / 2 - (20.0f + (i * 53) % 470), h = 4.0f;
        for (float c : {x - h, y - h, 0.f, x + h, y - h, 0.f, x - h, y + h, 0.f, x + h, y - h, 0.f, x + h, y + h, 0.f,
                        x - h, y + h, 0.f})
            v.push_back(c);
    }
    std::shared_ptr<Render> render = w.engine->getRender();
    benchgl::TimedFrames(state, *render, [&] {
        render->setRenderStatus(states);
        MVPMatrix_Uniforms mvp{};
        w.engine->m_camera->get2DMVPMatrix(RenderMatrix(), mvp.u_MVPMatrix);
        matrix->updateUniforms(&mvp);
        matrix->syncUniformData();
        SingleColor_Frag_Uniforms c{};
        ColorHelper::FillColorArray(c.u_color, 1.0f, 0.0f, 0.0f, 1.0f);
        colour->updateUniforms(&c);
        colour->syncUniformData();
        render->setVertexBuffer(
            w.engine->createBufferWithBytes(v.data(), static_cast<unsigned>(v.size() * sizeof(float)), eStorageModeGPU), 0);
        render->setVertexUniformBuffer(matrix, 1);
        render->setFragmentUniformBuffer(colour, 0);
        render->drawPrimitves(ePrimitiveTriangles, 0, static_cast<int>(v.size() / 3));
    });
}
BENCHMARK(BM_CarExtMockFrame_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
