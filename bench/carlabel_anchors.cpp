// Construction label anchors: the candidate points along a 10,000-point
// route shape (a zigzag of 200-unit segments around the view's centre) at
// levels 12, 16 and 20, and a fresh placement over them. Rows:
//   BM_ConstructionAnchors_Ours/L   ConstructionLabelContext::Anchors
//   BM_ConstructionAnchors_Peer/L   the same rule in plain double arithmetic
//                                   (std::hypot, every subdivision point)
//   BM_ConstructionPut/L            a label's Put over those anchors (four
//                                   directions each, the callout laid out
//                                   per candidate) and its release
//   BM_ConstructionLongSegment/N    Anchors of one segment across the view
//                                   at 22: N 0 a 100-unit one, 1 1,000 km
// Budgets: ours at most 1.5x the peer at each level; the 1,000 km segment
// about as fast as the short one (not growing with its length).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/LabelControl.h"
#include "app/map/basemap/vmap/vcarlabellayer/CarLabelLayer.h"
#include "app/map/basemap/vmap/vcarlabellayer/ConstructionLabel.h"
#include "host/Jvm.h"
#include "support/counting_render.h"
#include "support/icon_style.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/vos/VMem.h"
#include "vi/vos/vsi/android/VAndroidLoad.h"

using namespace _tavmo_framework;

namespace {

constexpr int kSide = 1024;
constexpr int kGroup = 2;
constexpr double kCx = 1000000.0, kCy = 500000.0;
constexpr int kPoints = 10000;

// Label style 89 over the 24 x 24 icon; fonts 67 and 68 a 12-point font.
class WorksStyle : public benchsupport::IconStyle {
public:
    WorksStyle() {
        icon.nKind = MAPDIS_ICON;
        icon.nOne = 1;
        des.nId = 89;
        des.nPointId = 12;
        des.nArrowDir = 1;
        des.nOx = 10;
        des.nOy = 4;
        des.nLeft = des.nTop = des.nRight = 4;
        des.nBottom = 10;
    }
    void* GetPointDrawParam(int id) override { return id == 12 ? &icon : nullptr; }
    void* GetLabelDesParam(int id) override { return id == 89 ? &des : nullptr; }
    void* GetFontDrawParam(int id) override { return id == 67 || id == 68 ? &font : nullptr; }
    tagMapLabelDes des;
};

bool StartWorksText() {
    static const bool ok = [] {
        if (host::StartJvm(&_tavmo_vi::VAndroidOnLoad) == nullptr) return false;
        _tavmo_vi::vi_map::Init_FontRenderer();
        return _tavmo_vi::vi_map::IsFontRendererBound();
    }();
    return ok;
}

CMapStatus StatusAt(float level) {
    CMapStatus s;
    s.level = level;
    s.centerX = kCx;
    s.centerY = kCy;
    s.screenRect = CVRect(0, 0, kSide, kSide);
    s.naviStatus.words[1] = 1;
    const int half = static_cast<int>(kSide / 2 * std::pow(2.0, 18.0 - level));
    s.geoBound[0] = CVPoint(static_cast<int>(kCx) - half, static_cast<int>(kCy) - half);
    s.geoBound[1] = CVPoint(static_cast<int>(kCx) - half, static_cast<int>(kCy) + half);
    s.geoBound[2] = CVPoint(static_cast<int>(kCx) + half, static_cast<int>(kCy) + half);
    s.geoBound[3] = CVPoint(static_cast<int>(kCx) + half, static_cast<int>(kCy) - half);
    return s;
}

// x100 units: a zigzag eastward from 1,000,000 units west of the centre,
// 200-unit steps, rows 150 units apart.
std::vector<_VPoint3> Zigzag() {
    std::vector<_VPoint3> out;
    for (int i = 0; i < kPoints; ++i) {
        const double x = kCx - 1000000.0 + i * 200.0;
        const double y = kCy + (i % 2 ? 150.0 : -150.0);
        out.push_back(_VPoint3{static_cast<int>(x * 100), static_cast<int>(y * 100), 0});
    }
    return out;
}

struct Works {
    std::shared_ptr<benchsupport::CountingEngine> engine = std::make_shared<benchsupport::CountingEngine>();
    WorksStyle style;
    CollisionControl* cc = VNew<CollisionControl>(1, __FILE__, __LINE__);
    CarLabelLayer* layer = VNew<CarLabelLayer>(1, __FILE__, __LINE__);
    ConstructionLabelContext* context = nullptr;

    explicit Works(const std::vector<_VPoint3>& shape) {
        engine->m_camera->setCameraViewSize(kSide, kSide);
        engine->m_camera->setCameraParams(_tavmo_vi::_VPointF2{0.0f, 0.0f}, kSide, kSide, 0.0f, 0.0f, 1.0f, false);
        layer->AddRef();
        layer->SetRenderEngine(engine);
        layer->AttachSytleMan(&style);
        layer->SetCollisionControl(cc, kGroup);
        for (CarLabelContext* c : layer->Contexts(1))
            if (c->Type() == kCarLabelConstruction) context = static_cast<ConstructionLabelContext*>(c);
        CVArray<double> values;
        for (const _VPoint3& p : shape) {
            values.Add(p.x);
            values.Add(p.y);
            values.Add(p.z);
        }
        CVBundle entry;
        entry.SetInt(CVString("version"), 1);
        entry.SetInt(CVString("offset"), 0);
        entry.SetDoubleArray(CVString("shape"), values);
        if (context) context->Update(entry);
    }
    ~Works() {
        layer->Release();
        VDelete(cc);
    }
};

// The rule in doubles: every subdivision point of a long segment touching
// the view, the ends dropped when more than two were collected.
std::vector<_VPoint3> PlainAnchors(const std::vector<_VPoint3>& shape, const CMapStatus& status) {
    if (shape.size() <= 1) return shape;
    const double s = std::pow(2.0, 18.0 - status.level) * 5000.0;
    int l = status.geoBound[0].x, r = l, b = status.geoBound[0].y, t = b;
    for (const CVPoint& p : status.geoBound) {
        l = std::min(l, p.x);
        r = std::max(r, p.x);
        b = std::min(b, p.y);
        t = std::max(t, p.y);
    }
    const CVRect view(l, t, r, b);
    std::vector<_VPoint3> out;
    for (const _VPoint3& p : shape) {
        if (!out.empty()) {
            const _VPoint3 q = out.back();
            const double d = std::hypot(static_cast<double>(p.x) - q.x, static_cast<double>(p.y) - q.y);
            const _VPoint a{q.x / 100, q.y / 100}, e{p.x / 100, p.y / 100};
            if (d > 1.5 * s && (view.PtInRect(a) || view.PtInRect(e) || view.LineInRect(a, e))) {
                const long long k = std::llround(d / s);
                for (long long j = 1; j < k; ++j) {
                    const double f = static_cast<double>(j) / k;
                    out.push_back(_VPoint3{static_cast<int>(p.x * f + q.x * (1 - f)),
                                           static_cast<int>(p.y * f + q.y * (1 - f)),
                                           static_cast<int>(p.z * f + q.z * (1 - f))});
                }
            }
        }
        out.push_back(p);
    }
    if (out.size() > 2) {
        out.pop_back();
        out.erase(out.begin());
    }
    return out;
}

void BM_ConstructionAnchors_Ours(benchmark::State& state) {
    Works w(Zigzag());
    CMapStatus s = StatusAt(static_cast<float>(state.range(0)));
    size_t n = 0;
    for (auto _ : state) {
        std::vector<_VPoint3> a = w.context->Anchors(s, -1);
        n = a.size();
        benchmark::DoNotOptimize(a.data());
    }
    state.counters["anchors"] = static_cast<double>(n);
}

void BM_ConstructionAnchors_Peer(benchmark::State& state) {
    const std::vector<_VPoint3> shape = Zigzag();
    CMapStatus s = StatusAt(static_cast<float>(state.range(0)));
    size_t n = 0;
    for (auto _ : state) {
        std::vector<_VPoint3> a = PlainAnchors(shape, s);
        n = a.size();
        benchmark::DoNotOptimize(a.data());
    }
    state.counters["anchors"] = static_cast<double>(n);
}

void BM_ConstructionPut(benchmark::State& state) {
    if (!StartWorksText()) {
        state.SkipWithError("no text renderer");
        return;
    }
    Works w(Zigzag());
    CMapStatus s = StatusAt(static_cast<float>(state.range(0)));
    int placed = 0;
    for (auto _ : state) {
        ConstructionLabel label(1, *w.context);
        label.text = CVString("Works");
        label.distance = 1500;
        label.routeIndex = -1;
        placed = label.Put(s);
        benchmark::DoNotOptimize(placed);
    }
    state.counters["placed"] = placed;
}

void BM_ConstructionLongSegment(benchmark::State& state) {
    const double half = state.range(0) ? 50000000.0 : 5000.0;  // x100 units
    const int y = static_cast<int>(kCy * 100);
    Works w({{static_cast<int>(kCx * 100 - half), y, 0}, {static_cast<int>(kCx * 100 + half), y + 37, 0}});
    CMapStatus s = StatusAt(22.0f);
    size_t n = 0;
    for (auto _ : state) {
        std::vector<_VPoint3> a = w.context->Anchors(s, -1);
        n = a.size();
        benchmark::DoNotOptimize(a.data());
    }
    state.counters["anchors"] = static_cast<double>(n);
}

}  // namespace

BENCHMARK(BM_ConstructionAnchors_Ours)->Arg(12)->Arg(16)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConstructionAnchors_Peer)->Arg(12)->Arg(16)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConstructionPut)->Arg(12)->Arg(16)->Arg(20)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConstructionLongSegment)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
