// Jam label anchors: JamLabelContext::Anchors of a 5,000-point jam in 50
// condition segments (100 points each, 2.35 world units apart, mostly off
// screen at level 18) on the counting engine. Rows:
//   BM_JamAnchors_Ours   the context's anchors (fast inverse square root,
//                        the jam read in place)
//   BM_JamAnchors_Peer   a plain reference: the jam copied out, every piece
//                        length by std::hypot, each segment's list copied,
//                        the same trims, visibility and order
// Both give the same anchors within 1 unit (checked before timing; the
// counter "mismatch" is 0). Budgets: ours at least 1.5x faster than the
// reference and under 100 us.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/vmap/CoordinateTranslator.h"
#include "app/map/basemap/vmap/vcarlabellayer/CarLabelLayer.h"
#include "app/map/basemap/vmap/vcarlabellayer/JamLabelContext.h"
#include "support/counting_render.h"
#include "vi/vos/VMem.h"

using namespace _tavmo_framework;
using Anchor = JamLabelContext::Anchor;

namespace {

constexpr int kSide = 1024;
constexpr int kPoints = 5000;
constexpr int kSegments = 50;
constexpr int kStep = 235;  // x100 units between points
constexpr double kCx = 5000.0, kCy = 5000.0;
constexpr float kLevel = 18.0f;
constexpr int kOffset = 1000;

CMapStatus At() {
    CMapStatus s;
    s.level = kLevel;
    s.centerX = kCx;
    s.centerY = kCy;
    s.screenRect = CVRect(0, 0, kSide, kSide);
    s.naviStatus.words[1] = 1;
    const int half = kSide / 2;
    s.geoBound[0] = CVPoint(static_cast<int>(kCx) - half, static_cast<int>(kCy) - half);
    s.geoBound[1] = CVPoint(static_cast<int>(kCx) - half, static_cast<int>(kCy) + half);
    s.geoBound[2] = CVPoint(static_cast<int>(kCx) + half, static_cast<int>(kCy) + half);
    s.geoBound[3] = CVPoint(static_cast<int>(kCx) + half, static_cast<int>(kCy) - half);
    return s;
}

struct World {
    std::shared_ptr<benchsupport::CountingEngine> engine = std::make_shared<benchsupport::CountingEngine>();
    CollisionControl* cc = VNew<CollisionControl>(1, __FILE__, __LINE__);
    CarLabelLayer* layer = VNew<CarLabelLayer>(1, __FILE__, __LINE__);
    CMapStatus status = At();
    JamLabelContext* context = nullptr;

    World() {
        engine->m_camera->setCameraViewSize(kSide, kSide);
        engine->m_camera->setCameraParams(_tavmo_vi::_VPointF2{0.0f, 0.0f}, kSide, kSide, 0.0f, 0.0f, 1.0f, false);
        layer->AddRef();
        layer->SetRenderEngine(engine);
        layer->SetCollisionControl(cc, 2);
        for (CarLabelContext* c : layer->Contexts(1))
            if (c->Type() == kCarLabelJam) context = static_cast<JamLabelContext*>(c);
        // The jam starts 300 units left of the centre and runs right.
        CVBundle item;
        CVArray<double> shape, condition;
        for (int i = 0; i < kPoints; ++i) {
            shape.Add((kCx - 300.0) * 100.0 + static_cast<double>(i) * kStep);
            shape.Add(kCy * 100.0);
            shape.Add(0.0);
        }
        for (int k = 0; k < kSegments; ++k) {
            condition.Add(2 + k % 3);
            condition.Add(kOffset + (k + 1) * (kPoints / kSegments) - 1);
        }
        item.SetInt(CVString("version"), 1);
        item.SetInt(CVString("routeIdx"), 0);
        item.SetInt(CVString("jamIndex"), 1);
        item.SetInt(CVString("offset"), kOffset);
        item.SetDoubleArray(CVString("shape"), shape);
        item.SetDoubleArray(CVString("condition"), condition);
        context->Update(item);
    }
    ~World() {
        layer->Release();
        VDelete(cc);
    }
};

// The plain reference of the same anchors.
_VPoint3 Lerp(const _VPoint3& a, const _VPoint3& b, float f) {
    auto one = [f](int p, int q) {
        return static_cast<int>(static_cast<float>(p) + f * static_cast<float>(static_cast<double>(q) - p));
    };
    return _VPoint3{one(a.x, b.x), one(a.y, b.y), one(a.z, b.z)};
}

float Hypot(const _VPoint3& a, const _VPoint3& b) {
    return static_cast<float>(std::hypot(static_cast<double>(b.x) - a.x, static_cast<double>(b.y) - a.y));
}

void PlainShape(std::vector<Anchor> list, float trim, std::vector<Anchor>& out) {
    const size_t n = list.size();
    std::vector<float> len(n > 0 ? n - 1 : 0);
    for (size_t i = 0; i + 1 < n; ++i) len[i] = Hypot(list[i].pos, list[i + 1].pos);
    size_t h = 0;
    float rh = trim;
    for (size_t i = 0; i + 1 < n; ++i) {
        if (len[i] >= rh) {
            h = i;
            break;
        }
        rh -= len[i];
        if (rh <= 0.0f || i + 1 == n - 1) {
            h = i + 1;
            break;
        }
    }
    size_t t = n > 0 ? n - 1 : 0;
    float rt = trim;
    bool room = n > 1;
    while (room) {
        if (len[t - 1] >= rt) break;
        rt -= len[t - 1];
        if (t - 1 == 0) {
            room = false;
            break;
        }
        --t;
        if (rt <= 0.0f) break;
    }
    if (n <= 1 || !room || h >= t || (t == h + 1 && rh + rt >= len[h])) {
        std::vector<float> c(n, 0.0f);
        for (size_t i = 1; i < n; ++i) c[i] = c[i - 1] + len[i - 1];
        out.insert(out.end(), list.begin(), list.end());
        for (size_t i = 1; i < n; ++i)
            if (c[i] > c[n - 1] / 2.0f) {
                Anchor mid = list[i - 1];
                mid.pos = Lerp(list[i - 1].pos, list[i].pos, (c[n - 1] / 2.0f - c[i - 1]) / (c[i] - c[i - 1]));
                out.push_back(mid);
                break;
            }
        return;
    }
    list[h].pos = Lerp(list[h].pos, list[h + 1].pos, rh / len[h]);
    list[t].pos = Lerp(list[t].pos, list[t - 1].pos, rt / len[t - 1]);
    out.insert(out.end(), list.begin() + static_cast<long>(h), list.begin() + static_cast<long>(t) + 1);
}

std::vector<Anchor> PlainAnchors(World& w, int carIndex) {
    const JamLabelContext::JamData* e = w.context->Entry(0, 1);
    const std::vector<_VPoint3> shape = e->shape;
    const std::vector<JamLabelContext::ConditionSeg> conditions = e->conditions;
    const int offset = e->offset;
    const float trim = 3000.0f * std::pow(2.0f, 18.0f - w.status.level);
    const int start = std::max(0, carIndex + 1 - offset);
    int cur = start + offset;
    size_t first = 0;
    while (first < conditions.size() && conditions[first].endIndex < cur) ++first;
    std::vector<Anchor> out;
    for (size_t k = first; k < conditions.size(); ++k) {
        if (conditions[k].condition > 1 && conditions[k].endIndex >= cur) {
            std::vector<Anchor> list;
            for (int i = cur; i <= conditions[k].endIndex; ++i)
                list.push_back(Anchor{shape[static_cast<size_t>(i - offset)], i, conditions[k].condition});
            PlainShape(list, trim, out);
        }
        cur = conditions[k].endIndex;
    }
    CoordinateTranslator translator(w.status, w.engine);
    bool visible = true;
    for (size_t i = static_cast<size_t>(start); visible && i < shape.size(); ++i) {
        _tavmo_vi::_VPointF2 p{0, 0};
        visible = translator.WorldX100ToScreen(p, shape[i]) &&
                  w.status.screenRect.PtInRect(static_cast<int>(p.x), static_cast<int>(p.y));
    }
    if (visible || carIndex >= offset) std::reverse(out.begin(), out.end());
    return out;
}

int Mismatch(const std::vector<Anchor>& a, const std::vector<Anchor>& b) {
    if (a.size() != b.size()) return 1;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i].pos.x - b[i].pos.x) > 1 || std::abs(a[i].pos.y - b[i].pos.y) > 1 || a[i].index != b[i].index)
            return 1;
    return 0;
}

constexpr int kCarIndex = kOffset - 10;  // before the jam

void BM_JamAnchors_Ours(benchmark::State& state) {
    World w;
    const int mismatch = Mismatch(w.context->Anchors(w.status, 0, kCarIndex, 0, 1), PlainAnchors(w, kCarIndex));
    size_t n = 0;
    for (auto _ : state) {
        std::vector<Anchor> a = w.context->Anchors(w.status, 0, kCarIndex, 0, 1);
        n = a.size();
        benchmark::DoNotOptimize(a.data());
    }
    state.counters["anchors"] = static_cast<double>(n);
    state.counters["mismatch"] = mismatch;
}

void BM_JamAnchors_Peer(benchmark::State& state) {
    World w;
    size_t n = 0;
    for (auto _ : state) {
        std::vector<Anchor> a = PlainAnchors(w, kCarIndex);
        n = a.size();
        benchmark::DoNotOptimize(a.data());
    }
    state.counters["anchors"] = static_cast<double>(n);
}

}  // namespace

BENCHMARK(BM_JamAnchors_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_JamAnchors_Peer)->Unit(benchmark::kMicrosecond);
