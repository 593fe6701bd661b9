// Car label placement: Req of a reply of 40 signs, 6 speed cameras and 6 UGC
// events (each placed against the layer's collision control, directions 1
// and 0), 4 collapsed jam callouts (taken over from the shown buffer after
// the first request), three route callouts (candidate positions along
// their routes), 3 guide callouts, 3 route descriptions and a no-condition
// callout (candidates at 8 shape points ahead of the car), and a destination
// callout (a mode-5 item: in this mode-1 request it finds no context; the
// _Dest rows ask mode 5 with the items of its types) over 200 and 5,000
// other reservations, on
// the counting engine (no GPU). Rows:
//   BM_CarLabelReq_Ours/N   the layer's whole request: params, the reply's
//                           labels built, placed and sorted, the swap
//   BM_CarLabelReq_Peer/N   a bare replay of the collision-control calls of
//                           one such request (the candidates' order and
//                           the reservations, the jams' and the route
//                           callouts' tests and reservations, then the
//                           group's release)
//   BM_CarLabelDestReq_Ours/N, _Peer/N  the same reply asked in mode 5 (the
//                           destination, jams, descriptions, routes), beside
//                           its destination's and descriptions' calls
//   BM_CarLabelReplyCopy    a copy of the reply into a request's bundle (the
//                           request rows move in replies made ahead instead)
//   BM_CarLabelFlat         10,000 requests after 100: live blocks and reservations
//                           before and after (counters must match)
//   BM_TrafficLightSetData  a 16-traffic-light reply placed over 200
//                           reservations (p50_us, p99_us of the requests)
//   BM_TrafficLightDraw_Ours/_Peer  a steady frame of four shown traffic
//                           lights through the layer, beside four bare
//                           CLabel::Draw of the same callouts
//   BM_TrafficLightRebuild  a frame one second on: each callout's seconds
//                           replaced
//   BM_TrafficLightFlat     10,020 frames a second apart (a new 60-s countdown
//                           each 60): live blocks moved
// Budgets: ours at most 3x the replay at 200 reservations and 1.5x at 5,000
// (both request pairs);
// blocks_moved and masks_moved 0; traffic-light steady frames at most 1.1x
// the bare draws, the rebuild frame at most 3x a steady one.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/LabelControl.h"
#include "app/map/basemap/vmap/vcarlabellayer/CameraLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/CarLabelLayer.h"
#include "app/map/basemap/vmap/vcarlabellayer/DestNodeLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/GuideLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/JamLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/NoConditionLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/RouteDescLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/RouteLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/TrafficLightLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/TrafficSignLabel.h"
#include "app/map/basemap/vmap/vcarlabellayer/UgcLabel.h"
#include "host/Jvm.h"
#include "support/counting_render.h"
#include "support/icon_style.h"
#include "support/mapfakes/bare_mapbase.h"
#include "vi/com/gdi/zgl/android/font_renderer.h"
#include "vi/vos/VMem.h"
#include "vi/vos/VTime.h"
#include "vi/vos/vsi/android/VAndroidLoad.h"

using namespace _tavmo_framework;

namespace {

constexpr int kSide = 1024;
constexpr int kSigns = 40;
constexpr int kCameras = 6, kEvents = 6;
constexpr int kJams = 4;
constexpr int kGuides = 3, kDescs = 3;
constexpr int kGroup = 2;
constexpr double kCx = 1000000.0, kCy = 500000.0;
constexpr float kLevel = 16.0f;

// Icons 12, 3, 729, 450 and 962 (24 x 24) in label styles 10, 19, 21, 23,
// 24, 69, 70 and 71 (the icon as their background); fonts 6, 33, 45, 50 and
// 51 of the texts; the jams' label styles 43-60 as style 10.
class SignStyle : public benchsupport::IconStyle {
public:
    SignStyle() {
        icon.nKind = MAPDIS_ICON;
        icon.nOne = 1;
        des.nId = 10;
        des.nPointId = 12;
        des.nArrowDir = 1;
        des.nOx = 10;
        des.nOy = 4;
        des.nLeft = des.nTop = des.nRight = 4;
        des.nBottom = 10;
    }
    void* GetPointDrawParam(int id) override {
        return id == 12 || id == 3 || id == 729 || id == 450 || id == 962 ? &icon : nullptr;
    }
    // Route callouts' styles 1 to 6: the icon as background, an arrow region.
    void* GetLabelDesParam(int id) override {
        if (id == 10 || id == 19 || id == 21 || id == 23 || id == 24 || id == 69 || id == 70 || id == 71 ||
            (id >= 43 && id <= 60))
            return &des;
        if (id < 1 || id > 6) return nullptr;
        route = des;
        route.nId = id;
        route.nOx = route.nOy = 4;
        route.nLeft = route.nTop = route.nRight = route.nBottom = 12;
        return &route;
    }
    void* GetFontDrawParam(int id) override {
        return id == 6 || id == 33 || id == 45 || id == 50 || id == 51 ? &font : nullptr;
    }
    tagMapLabelDes des;
    tagMapLabelDes route;
};

// The traffic-light label's ids: label styles 72-79 over the 24 x 24 icon,
// every point id the icon, fonts 52-59 a 12-point font (text measured
// through the test JVM).
class LightStyle : public SignStyle {
public:
    void* GetPointDrawParam(int) override { return &icon; }
    void* GetLabelDesParam(int id) override { return id >= 72 && id <= 79 ? &des : nullptr; }
    void* GetFontDrawParam(int id) override { return id >= 52 && id <= 59 ? &font : nullptr; }
};

bool StartText() {
    static const bool ok = [] {
        if (host::StartJvm(&_tavmo_vi::VAndroidOnLoad) == nullptr) return false;
        _tavmo_vi::vi_map::Init_FontRenderer();
        return _tavmo_vi::vi_map::IsFontRendererBound();
    }();
    return ok;
}

CMapStatus At(int mode = 1) {
    CMapStatus s;
    s.level = kLevel;
    s.centerX = kCx;
    s.centerY = kCy;
    s.screenRect = CVRect(0, 0, kSide, kSide);
    s.naviStatus.words[1] = mode;
    const int half = static_cast<int>(kSide / 2 * std::pow(2.0, 18.0 - kLevel));
    s.geoBound[0] = CVPoint(static_cast<int>(kCx) - half, static_cast<int>(kCy) - half);
    s.geoBound[1] = CVPoint(static_cast<int>(kCx) - half, static_cast<int>(kCy) + half);
    s.geoBound[2] = CVPoint(static_cast<int>(kCx) + half, static_cast<int>(kCy) + half);
    s.geoBound[3] = CVPoint(static_cast<int>(kCx) + half, static_cast<int>(kCy) - half);
    return s;
}

CVBundle& Reply() {
    static CVBundle* b = new CVBundle();
    return *b;
}

// Replies made ahead for the request rows, each handed over once: the host
// stand-in moves one into the request's bundle (its reply is its own to
// give); without one ready it copies Reply().
std::vector<CVBundle>& Ready() {
    static std::vector<CVBundle>* r = new std::vector<CVBundle>();
    return *r;
}

int Answer(CVBundle& bundle, unsigned long, void*&) {
    if (Ready().empty()) {
        bundle = Reply();
        return 1;
    }
    bundle = std::move(Ready().back());
    Ready().pop_back();
    return 1;
}

// Copies of Reply() made ready for the next requests (outside the timing).
void MakeReady(benchmark::State& state) {
    state.PauseTiming();
    Ready().assign(64, Reply());
    state.ResumeTiming();
}

// 40 signs on an 8 x 5 grid across the screen, priorities 1 ... 40.
void FillReply() {
    CVArray<CVBundle> items;
    const double unit = std::pow(2.0, 18.0 - kLevel);
    for (int i = 0; i < kSigns; ++i) {
        CVBundle b;
        b.SetInt(CVString("type"), 5);
        b.SetInt(CVString("priority"), i + 1);
        b.SetInt(CVString("style"), 12);
        b.SetInt(CVString("x"), static_cast<int>((kCx + (-400 + (i % 8) * 110) * unit) * 100));
        b.SetInt(CVString("y"), static_cast<int>((kCy + (-360 + (i / 8) * 170) * unit) * 100));
        b.SetInt(CVString("z"), 0);
        items.Add(b);
    }
    // Cameras and events on rows outside the signs' rows.
    for (int i = 0; i < kCameras + kEvents; ++i) {
        CVBundle b;
        const bool camera = i < kCameras;
        b.SetInt(CVString("type"), camera ? 1 : 6);
        b.SetInt(CVString("priority"), kSigns + i + 1);
        if (camera) {
            b.SetInt(CVString("style"), 3);
            b.SetInt(CVString("camera_type"), i);
            b.SetDouble(CVString("uid"), 500.0 + i);
        } else {
            b.SetString(CVString("text"), CVString("Jam|ahead"));
            b.SetDouble(CVString("idl"), 900.0 + i);
        }
        // Cameras below the signs, events above them: room for the events' text.
        const int slot = camera ? i : i - kCameras;
        b.SetInt(CVString("x"), static_cast<int>((kCx + (-420 + slot * 150) * unit) * 100));
        b.SetInt(CVString("y"), static_cast<int>((kCy + (camera ? 445 : -460) * unit) * 100));
        b.SetInt(CVString("z"), 0);
        items.Add(b);
    }
    // Collapsed jams (icon 12) on short stretches between the sign rows.
    for (int j = 0; j < kJams; ++j) {
        CVBundle b;
        b.SetInt(CVString("type"), 3);
        b.SetInt(CVString("priority"), kSigns + kCameras + kEvents + j + 1);
        b.SetInt(CVString("version"), 1);
        b.SetInt(CVString("routeIdx"), 0);
        b.SetInt(CVString("jamIndex"), j + 1);
        b.SetInt(CVString("offset"), 100);
        CVArray<double> shape, condition;
        for (int k = 0; k < 3; ++k) {
            shape.Add((kCx + (-300 + j * 200 + k * 40) * unit) * 100);
            shape.Add((kCy + (-275 + (j % 2) * 340) * unit) * 100);
            shape.Add(0);
        }
        condition.Add(3);
        condition.Add(102);
        b.SetDoubleArray(CVString("shape"), shape);
        b.SetDoubleArray(CVString("condition"), condition);
        b.SetString(CVString("text"), CVString("jam"));
        b.SetString(CVString("jamInfo"), CVString("jam"));
        b.SetBool(CVString("bExpand"), false);
        b.SetInt(CVString("iconStyleID"), 12);
        items.Add(b);
    }
    // Three routes across the screen, each with a callout (no text).
    for (int r = 0; r < 3; ++r) {
        CVBundle b;
        b.SetInt(CVString("type"), 4);
        b.SetInt(CVString("priority"), kSigns + kCameras + kEvents + kJams + 1 + r);
        b.SetInt(CVString("routeIdx"), r);
        b.SetInt(CVString("curRouteIdx"), 0);
        b.SetInt(CVString("highlightIdx"), 0);
        b.SetInt(CVString("labelType"), r == 0 ? 0 : 1);
        b.SetInt(CVString("pos_ver"), 1);
        b.SetInt(CVString("route_cnt"), 3);
        for (int k = 0; k < 3; ++k) {
            CVArray<double> pts, segs;
            for (int dx : {-450, 450}) {
                pts.Add((kCx + dx * unit) * 100);
                pts.Add((kCy + (-300 + k * 300) * unit) * 100);
                for (int z = 0; z < 3; ++z) pts.Add(0.0);
            }
            segs.Add(0.0);
            segs.Add(1.0);
            const std::string n = std::to_string(k);
            b.SetDoubleArray(CVString(("postions_" + n).c_str()), pts);
            b.SetDoubleArray(CVString(("segs_" + n).c_str()), segs);
        }
        items.Add(b);
    }
    // Guides (an icon, no text) and route descriptions along the top row,
    // the no-condition stretch and the destination below the cameras.
    int priority = kSigns + kCameras + kEvents + kJams + 4;
    for (int i = 0; i < kGuides + kDescs; ++i) {
        CVBundle b;
        const bool guide = i < kGuides;
        b.SetInt(CVString("type"), guide ? 7 : 8);
        b.SetInt(CVString("priority"), priority++);
        if (guide) {
            b.SetInt(CVString("turndir"), 12);
        } else {
            b.SetInt(CVString("color"), 1);
            b.SetString(CVString("text"), CVString("Toll"));
        }
        b.SetInt(CVString("x"), static_cast<int>((kCx + (-400 + i * 150) * unit) * 100));
        b.SetInt(CVString("y"), static_cast<int>((kCy + 420 * unit) * 100));
        b.SetInt(CVString("z"), 0);
        items.Add(b);
    }
    CVBundle stretch;
    stretch.SetInt(CVString("type"), 10);
    stretch.SetInt(CVString("priority"), priority++);
    stretch.SetInt(CVString("version"), 1);
    stretch.SetString(CVString("key"), CVString("stretch"));
    stretch.SetInt(CVString("offset"), 0);
    stretch.SetInt(CVString("index"), -1);
    stretch.SetString(CVString("text"), CVString("No data"));
    CVArray<double> shape;
    for (int k = 0; k < 8; ++k) {
        shape.Add((kCx + (-420 + k * 110) * unit) * 100);
        shape.Add((kCy - 470 * unit) * 100);
        shape.Add(0);
    }
    stretch.SetDoubleArray(CVString("shape"), shape);
    items.Add(stretch);
    CVBundle dest;
    dest.SetInt(CVString("type"), 9);
    dest.SetInt(CVString("priority"), priority++);
    dest.SetString(CVString("n"), CVString("Port\\Hercule"));
    dest.SetString(CVString("e"), CVString("5 min"));
    dest.SetInt(CVString("x"), static_cast<int>((kCx + 100 * unit) * 100));
    dest.SetInt(CVString("y"), static_cast<int>((kCy - 100 * unit) * 100));
    dest.SetInt(CVString("z"), 0);
    items.Add(dest);
    Reply().SetBundleArray(CVString("labels"), items);
}

template <class Style>
struct WorldOf {
    std::shared_ptr<benchsupport::CountingEngine> engine = std::make_shared<benchsupport::CountingEngine>();
    Style style;
    BareMapbase map;  // the route callouts test through a controller
    CollisionControl* cc = VNew<CollisionControl>(1, __FILE__, __LINE__);
    CarLabelLayer* layer = VNew<CarLabelLayer>(1, __FILE__, __LINE__);
    CMapStatus status;

    explicit WorldOf(int reservations, int mode = 1) : status(At(mode)) {
        engine->m_camera->setCameraViewSize(kSide, kSide);
        engine->m_camera->setCameraParams(_tavmo_vi::_VPointF2{0.0f, 0.0f}, kSide, kSide, 0.0f, 0.0f, 1.0f, false);
        layer->AddRef();
        layer->SetRenderEngine(engine);
        layer->AttachSytleMan(&style);
        layer->SetCollisionControl(cc, kGroup);
        layer->SetDataCallBackFunc(&Answer);
        layer->SetMapControl(&map);
        // Other owners' reservations of a priority that blocks nothing.
        for (int i = 0; i < reservations; ++i) {
            const int x = (i * 7919) % (kSide - 20), y = (i * 104729) % (kSide - 20);
            cc->ForceMask(CVRect(x, y, x + 12, y + 12), 1, 5);
        }
        FillReply();
    }
    ~WorldOf() {
        layer->Release();
        VDelete(cc);
    }
    int Request() {
        layer->SetNeedLoadState(CBaseLayer::LOAD_UPDATE);
        return layer->Req(status);
    }
    const std::vector<CarLabel*>& Shown() {
        int wait = 0;
        return static_cast<CarLabelData*>(layer->DataControl().GetShowData(status, wait))->Labels();
    }
};

using World = WorldOf<SignStyle>;

// Requests every item of its mode placed; the labels of each type into
// counters.
void CountShown(World& w, benchmark::State& state, size_t expected) {
    int counts[16] = {0};
    for (CarLabel* l : w.Shown()) ++counts[l->labelType & 15];
    state.counters["labels"] = static_cast<double>(w.Shown().size());
    state.counters["jams"] = counts[kCarLabelJam];
    state.counters["routes"] = counts[kCarLabelRoute];
    state.counters["late"] =
        counts[kCarLabelGuide] + counts[kCarLabelRouteDesc] + counts[kCarLabelDestNode] + counts[kCarLabelNoCondition];
    if (w.Shown().size() != expected) state.SkipWithError("not all placed");
}

// Mode 5's host sends only the items of its types (destination, jams,
// descriptions, routes).
void KeepModeItems(int mode) {
    if (mode != 5) return;
    CVArray<CVBundle>* all = Reply().GetBundleArray(CVString("labels"));
    CVArray<CVBundle> kept;
    for (int i = 0; all && i < all->GetSize(); ++i) {
        const int type = (*all)[i].GetInt(CVString("type"));
        if (type == 3 || type == 4 || type == 8 || type == 9) kept.Add((*all)[i]);
    }
    Reply().SetBundleArray(CVString("labels"), kept);
}

void ReqOurs(benchmark::State& state, int mode, size_t expected) {
    // Text measured as shipped, whichever benchmark started the JVM first.
    if (!StartText()) return state.SkipWithError("no text renderer (JVM)");
    World w(static_cast<int>(state.range(0)), mode);
    KeepModeItems(mode);
    w.Request();
    for (auto _ : state) {
        if (Ready().empty()) MakeReady(state);
        w.Request();
        w.Shown();
    }
    Ready().clear();
    CountShown(w, state, expected);
}

// The host stand-in's answer when no reply is ready (the reply copied into
// the request's bundle); the request rows hand over replies made ahead.
void BM_CarLabelReplyCopy(benchmark::State& state) {
    World w(200);
    for (auto _ : state) {
        CVBundle bundle;
        void* out = nullptr;
        benchmark::DoNotOptimize(Answer(bundle, 0, out));
    }
}

constexpr size_t kMode1Labels = kSigns + kCameras + kEvents + kJams + 3 + kGuides + kDescs + 1;
constexpr size_t kMode5Labels = kJams + 3 + kDescs + 1;

void BM_CarLabelReq_Ours(benchmark::State& state) { ReqOurs(state, 1, kMode1Labels); }
void BM_CarLabelDestReq_Ours(benchmark::State& state) { ReqOurs(state, 5, kMode5Labels); }

// The collision-control calls of one request, from the rectangles its
// labels measured: a place's candidates by kind of pass.
struct Replay {
    std::vector<std::vector<CVRect>> masked;      // ordered, the first Mask taken (strict)
    std::vector<std::vector<CVRect>> forced;      // tested, ordered, the first forced
    std::vector<std::vector<CVRect>> jams;        // each tested (view, UI, car, arrow, masks) and forced
    std::vector<std::vector<CVRect>> routes;      // tested, the content forced
    std::vector<std::vector<CVRect>> dests;       // tested, ordered, the first forced twice
    std::vector<std::vector<CVRect>> anchored;    // tested against car and arrow, ordered, Mask

    // The rectangles of widget in each direction with style (adjusted
    // rectangles when adjust, content ones when content); back to direction.
    static std::vector<CVRect> Rects(World& w, CLabel* widget, int style, std::initializer_list<int> dirs, int direction,
                                     bool adjust, bool content = false) {
        std::vector<CVRect> rects;
        for (int dir : dirs) {
            widget->SetLabelStyle(style, static_cast<LabelDirection>(dir));
            const CVRect r = content ? widget->GetContentRect(w.status) : widget->GetRect(w.status);
            rects.push_back(adjust ? carlabel::AdjustBound(dir, r) : r);
        }
        widget->SetLabelStyle(style, static_cast<LabelDirection>(direction));
        return rects;
    }

    explicit Replay(World& w) {
        for (CarLabel* l : w.Shown()) {
            switch (l->labelType) {
                case kCarLabelRoute: {
                    auto* route = static_cast<RouteLabel*>(l);
                    routes.push_back(route->GetRects(w.status, route->callout));
                    break;
                }
                case kCarLabelJam: {
                    auto* jam = static_cast<JamLabel*>(l);
                    jams.push_back(jam->GetRects(w.status, jam->label));
                    break;
                }
                case kCarLabelTrafficSign: {
                    auto* t = static_cast<TrafficSignLabel*>(l);
                    masked.push_back(Rects(w, t->label, 10, {1, 0}, t->direction, true));
                    break;
                }
                case kCarLabelCamera: {
                    auto* c = static_cast<CameraLabel*>(l);
                    masked.push_back(Rects(w, c->label, 10, {1, 0}, c->direction, true));
                    break;
                }
                case kCarLabelUgc: {
                    auto* u = static_cast<UgcLabel*>(l);
                    masked.push_back(Rects(w, u->label, 21, {1, 0}, u->direction, true));
                    break;
                }
                case kCarLabelRouteDesc: {
                    // Styles 23 and 24 share one description here.
                    auto* d = static_cast<RouteDescLabel*>(l);
                    masked.push_back(Rects(w, d->label, 23, {1, 0, 2, 3}, d->direction, false));
                    break;
                }
                case kCarLabelGuide: {
                    auto* g = static_cast<GuideLabel*>(l);
                    forced.push_back(Rects(w, g->label, 19, {1, 0, 3, 2}, g->direction, false));
                    break;
                }
                case kCarLabelDestNode: {
                    auto* d = static_cast<DestNodeLabel*>(l);
                    dests.push_back(Rects(w, d->label, 69, {1, 0, 3, 2}, d->direction, false, true));
                    break;
                }
                case kCarLabelNoCondition: {
                    auto* n = static_cast<NoConditionLabel*>(l);
                    std::vector<CVRect> rects;
                    auto* ctx = static_cast<NoConditionLabelContext*>(n->context);
                    for (const _VPoint3& a : ctx->Shape()) {
                        n->label->SetShowPos(a);
                        for (const CVRect& r : Rects(w, n->label, 71, {1, 0, 2, 3}, n->direction, true))
                            rects.push_back(r);
                    }
                    n->label->SetShowPos(n->anchor);
                    anchored.push_back(rects);
                    break;
                }
                default:
                    break;
            }
        }
    }

    size_t Count() const {
        return masked.size() + forced.size() + jams.size() + routes.size() + dests.size() +
               anchored.size();
    }

    // Tested rectangles ordered by the control; the index to reserve first.
    static int Ordered(World& w, const std::vector<CVRect>& rects) {
        const VVector<int> order =
            w.cc->ArrangeCheckMaskOrder(w.status, rects.data(), static_cast<int>(rects.size()), w.engine);
        return order.empty() ? -1 : order[0];
    }

    void Run(World& w) const {
        w.cc->Release(kGroup);
        for (const std::vector<CVRect>& rects : masked) {
            for (const CVRect& r : rects)
                benchmark::DoNotOptimize(w.cc->AllInDisplayBound(r, w.status) + w.cc->IntersectingWithUIViews(r));
            const VVector<int> order =
                w.cc->ArrangeCheckMaskOrder(w.status, rects.data(), static_cast<int>(rects.size()), w.engine);
            for (int i : order)
                if (w.cc->Mask(w.status, rects[static_cast<size_t>(i)], kGroup, 1, 0)) break;
        }
        for (const std::vector<CVRect>& rects : forced) {
            for (const CVRect& r : rects)
                benchmark::DoNotOptimize(w.cc->AllInDisplayBound(r, w.status) +
                                         w.cc->CheckMask(w.status, r, kGroup, 1, 1));
            const int i = Ordered(w, rects);
            if (i >= 0) w.cc->ForceMask(rects[static_cast<size_t>(i)], kGroup, 1);
        }
        for (const std::vector<CVRect>& rects : dests) {
            for (const CVRect& r : rects)
                benchmark::DoNotOptimize(w.cc->AllInDisplayBound(r, w.status) + w.cc->IntersectingWithUIViews(r) +
                                         w.cc->CheckMask(w.status, r, kGroup, 1, 1));
            const int i = Ordered(w, rects);
            if (i < 0) continue;
            w.cc->Remove(w.cc->ForceMask(rects[static_cast<size_t>(i)], 0, 0));  // the group-0 twin, given back
            w.cc->ForceMask(rects[static_cast<size_t>(i)], kGroup, 1);
        }
        for (const std::vector<CVRect>& rects : anchored) {
            std::vector<CVRect> kept;
            for (const CVRect& r : rects)
                if (w.cc->AllInDisplayBound(r, w.status) && !w.cc->IntersectingWithUIViews(r) &&
                    !w.cc->IntersectingWithCar(w.status, r, w.engine) &&
                    !w.cc->IntersectingWithGuideArrow(w.status, r, w.engine))
                    kept.push_back(r);
            const VVector<int> order =
                w.cc->ArrangeCheckMaskOrder(w.status, kept.data(), static_cast<int>(kept.size()), w.engine);
            for (int i : order)
                if (w.cc->Mask(w.status, kept[static_cast<size_t>(i)], kGroup, 1, 1)) break;
        }
        for (const std::vector<CVRect>& rects : jams)
            for (const CVRect& r : rects) {
                // The jam's test: in view, off the UI views, the car and the
                // guide arrow, then the masks.
                const bool free = w.cc->AllInDisplayBound(r, w.status) && !w.cc->IntersectingWithUIViews(r) &&
                                  !w.cc->IntersectingWithCar(w.status, r, w.engine) &&
                                  !w.cc->IntersectingWithGuideArrow(w.status, r, w.engine);
                benchmark::DoNotOptimize(free && w.cc->CheckMask(w.status, r, kGroup, 1, 1));
                w.cc->ForceMask(r, kGroup, 1);
            }
        for (const std::vector<CVRect>& rects : routes) {
            for (const CVRect& r : rects) {
                benchmark::DoNotOptimize(w.cc->AllInDisplayBound(r, w.status) + w.cc->IntersectingWithUIViews(r) +
                                         w.cc->IntersectingWithCar(w.status, r, w.engine) +
                                         w.cc->CheckMask(w.status, r, kGroup, 1, 1));
            }
            benchmark::DoNotOptimize(w.cc->ForceMask(rects[0], kGroup, 1));
        }
    }
};

void ReqPeer(benchmark::State& state, int mode) {
    if (!StartText()) return state.SkipWithError("no text renderer (JVM)");
    World w(static_cast<int>(state.range(0)), mode);
    KeepModeItems(mode);
    w.Request();
    const Replay replay(w);
    w.layer->ClearLayer();
    for (auto _ : state) replay.Run(w);
    w.cc->Clear(0);
    state.counters["labels"] = static_cast<double>(replay.Count());
}

void BM_CarLabelReq_Peer(benchmark::State& state) { ReqPeer(state, 1); }
void BM_CarLabelDestReq_Peer(benchmark::State& state) { ReqPeer(state, 5); }

// Requests before the counts are taken (the layer's image group and the
// allocator's first chunks fill).
constexpr int kWarm = 100;

void BM_CarLabelFlat(benchmark::State& state) {
    World w(200);
    for (int i = 0; i < kWarm; ++i) {
        w.Request();
        w.Shown();
    }
    const long blocks = _tavmo_vi::CVMem::LiveBlocks();
    const size_t masks = w.cc->GetMaskRects(kGroup).size();
    for (auto _ : state) {
        for (int i = 0; i < 10000; ++i) {
            w.Request();
            w.Shown();
        }
    }
    state.counters["blocks_moved"] = static_cast<double>(_tavmo_vi::CVMem::LiveBlocks() - blocks);
    state.counters["masks_moved"] = static_cast<double>(w.cc->GetMaskRects(kGroup).size()) - static_cast<double>(masks);
}

// n traffic lights on a 4 x 4 grid across the screen, counting down 60 s
// (expiring in a day), priorities 1 ... n.
void FillLights(int n) {
    CVArray<CVBundle> items;
    const double unit = std::pow(2.0, 18.0 - kLevel);
    const double now = static_cast<double>(V_GetTimeSecs());
    for (int i = 0; i < n; ++i) {
        CVBundle b;
        b.SetInt(CVString("type"), 11);
        b.SetInt(CVString("priority"), i + 1);
        b.SetString(CVString("id"), CVString("light"));
        b.SetInt(CVString("iid"), i);
        CVArray<double> p, lights;
        p.Add((kCx + (-380 + (i % 4) * 220) * unit) * 100);
        p.Add((kCy + (-300 + (i / 4) * 200) * unit) * 100);
        p.Add(0);
        for (double v : {0.0, 1.0, 2.0, 2.0, 3.0, 3.0}) lights.Add(v);
        b.SetDoubleArray(CVString("p"), p);
        b.SetDoubleArray(CVString("lights"), lights);
        b.SetDouble(CVString("expire"), now + 864000);
        b.SetInt(CVString("cdc"), 1);
        b.SetDouble(CVString("cdte"), now + 60);
        items.Add(b);
    }
    Reply().SetBundleArray(CVString("labels"), items);
}

using LightWorld = WorldOf<LightStyle>;

// A world with n placed traffic lights, the clock frozen.
std::unique_ptr<LightWorld> Lights(int n, benchmark::State& state) {
    if (!StartText()) {
        state.SkipWithError("no text renderer (JVM)");
        return nullptr;
    }
    _tavmo_vi::CVTestClock::Freeze();
    auto w = std::make_unique<LightWorld>(200);
    FillLights(n);
    w->Request();
    if (w->Shown().size() != static_cast<size_t>(n)) {
        state.SkipWithError("not every traffic light was placed");
        return nullptr;
    }
    return w;
}

void BM_TrafficLightSetData(benchmark::State& state) {
    auto w = Lights(16, state);
    if (!w) return;
    std::vector<double> us;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        w->Request();
        benchmark::DoNotOptimize(w->Shown().size());
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(us.begin(), us.end());
    state.counters["p50_us"] = us[us.size() / 2];
    state.counters["p99_us"] = us[std::min(us.size() - 1, us.size() * 99 / 100)];
    _tavmo_vi::CVTestClock::Reset();
}

void BM_TrafficLightDraw_Ours(benchmark::State& state) {
    auto w = Lights(4, state);
    if (!w) return;
    w->layer->Draw(w->status, static_cast<DRAW_TYPE>(1));
    for (auto _ : state) w->layer->Draw(w->status, static_cast<DRAW_TYPE>(1));
    _tavmo_vi::CVTestClock::Reset();
}

void BM_TrafficLightDraw_Peer(benchmark::State& state) {
    auto w = Lights(4, state);
    if (!w) return;
    w->layer->Draw(w->status, static_cast<DRAW_TYPE>(1));
    std::vector<CLabel*> callouts;
    for (CarLabel* l : w->Shown()) callouts.push_back(static_cast<TrafficLightLabel*>(l)->label);
    for (auto _ : state)
        for (CLabel* c : callouts) c->Draw(w->status);
    _tavmo_vi::CVTestClock::Reset();
}

void BM_TrafficLightRebuild(benchmark::State& state) {
    auto w = Lights(4, state);
    if (!w) return;
    int second = 0;
    for (auto _ : state) {
        // Timing stops only for the new countdown (its pause and resume
        // would cost as much as a frame).
        if (++second % 50 == 0) {  // a new countdown before this one ends
            state.PauseTiming();
            FillLights(4);
            w->Request();
            w->layer->Draw(w->status, static_cast<DRAW_TYPE>(1));
            state.ResumeTiming();
        }
        _tavmo_vi::CVTestClock::Advance(1000);
        w->layer->Draw(w->status, static_cast<DRAW_TYPE>(1));
    }
    _tavmo_vi::CVTestClock::Reset();
}

// Frames a second apart for lights whose 60-s countdowns the host sends
// anew each cycle (a request then).
void LightFrames(LightWorld& w, int frames) {
    for (int i = 0; i < frames; ++i) {
        if (i % 60 == 0) {
            FillLights(4);
            w.Request();
        }
        _tavmo_vi::CVTestClock::Advance(1000);
        w.layer->Draw(w.status, static_cast<DRAW_TYPE>(1));
    }
}

void BM_TrafficLightFlat(benchmark::State& state) {
    auto w = Lights(4, state);
    if (!w) return;
    LightFrames(*w, 120);
    const long blocks = _tavmo_vi::CVMem::LiveBlocks();
    for (auto _ : state) LightFrames(*w, 10020);
    state.counters["blocks_moved"] = static_cast<double>(_tavmo_vi::CVMem::LiveBlocks() - blocks);
    _tavmo_vi::CVTestClock::Reset();
}

}  // namespace

BENCHMARK(BM_CarLabelReq_Ours)->Arg(200)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CarLabelReq_Peer)->Arg(200)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CarLabelDestReq_Ours)->Arg(200)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CarLabelDestReq_Peer)->Arg(200)->Arg(5000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CarLabelReplyCopy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CarLabelFlat)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TrafficLightSetData)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrafficLightDraw_Ours)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrafficLightDraw_Peer)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrafficLightRebuild)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TrafficLightFlat)->Iterations(1)->Unit(benchmark::kMillisecond);
