// Point-label placement of one dense view (2,000 labels, both passes, the
// textures already in the layer's group) beside the label masker placing the
// same final rectangles on its own, and beside the least any placement of
// the view must do (BM_PoiLayoutFloor); POIMask over the placed marks beside the
// masker reserving the same rectangles; and the whole layout of that view with
// 400 road names after a 50-pixel pan beside the same view laid out fresh.
// Budget: the layout after the pan (BM_PoiPan_Ours) in under 6 ms (budget_ms).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoArcLable.h"
#include "app/map/basemap/vectordata/ZVMDPBContex.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "app/map/basemap/vpoimarklayer/POIDataInternal.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"

#include "support/icon_style.h"

using _tavmo_framework::CPOIData;
using _tavmo_framework::sPOIMark;

namespace {

constexpr int kView = 1024;
const EMAPSTYLE kStyle = static_cast<EMAPSTYLE>(1);

class PoiLayer : public IVBasemappoilayerInterface {};

struct View {
    View() {
        engine = _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, kView, kView);
        engine->m_camera->setCameraParams(_VPointF2{0.0f, 0.0f}, kView, kView, 0.0f, 0.0f, 1.0f, false);
        layer = VNEW(PoiLayer);
        layer->SetRenderEngine(engine);
        layer->AttachSytleMan(&style);
        for (CPOIData*& d : data) {
            d = VNEW(CPOIData);
            d->m_pOwnerLayer = layer;
        }
        std::ifstream in(std::string(POI_LAYOUT_DIR) + "/view.bin", std::ios::binary);
        const std::string unit((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        _tavmo_framework::CZVMDPBContex ctx;
        ctx.SetBound(CVRect(0, 8192, 8192, 0));
        ok = !unit.empty() && entity.Read(ctx, unit.data(), static_cast<unsigned>(unit.size()), 4000, 0) > 0;
        double wx = 0.0, wy = 0.0;
        engine->m_camera->screen2World(kView / 2, kView / 2, wx, wy);
        status.level = 18.0f;
        status.centerX = 500.0 - wx;
        status.centerY = 400.0 - wy;
        status.screenRect = CVRect(0, 0, kView, kView);
        CPOIData::m_LoaderMask.m_nOffset = 256;
    }
    ~View() {
        for (CPOIData* d : data) {
            d->Release();
            _tavmo_vi::VDelete(d);
        }
        CPOIData::m_LoaderMask.Clear();
        _tavmo_vi::VDelete(layer);
    }
    // One layout of data[now] on top of data[1 - now].
    void Layout(int now) {
        CPOIData* d = data[now];
        d->Release();
        CPOIData::m_LoaderMask.Clear();
        CPOIData::m_intervePOIManager.Clear();
        d->CalculatePOI(data[1 - now], &CPOIData::m_intervePOIManager, &entity, status, kStyle, 0, 1);
        d->CalculatePOI(nullptr, &CPOIData::m_intervePOIManager, &entity, status, kStyle, 1, 1);
    }

    benchsupport::IconStyle style;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine;
    PoiLayer* layer = nullptr;
    CPOIData* data[2] = {nullptr, nullptr};
    _tavmo_framework::CZVDBEntiy entity;
    CMapStatus status;
    bool ok = false;
};

// One steady layout, out of line so that a profile counts a layout alone.
[[gnu::noinline]] void SteadyLayout(View& view, int now) { view.Layout(now); }

void BM_PoiLayout_Ours(benchmark::State& state) {
    View view;
    if (!view.ok) {
        state.SkipWithError("no view tile");
        return;
    }
    view.Layout(0);  // the previous layout, and every texture in the group
    int now = 1;
    for (auto _ : state) {
        SteadyLayout(view, now);
        now = 1 - now;
    }
    state.counters["placed"] = static_cast<double>(view.data[1 - now]->m_mapPoiShown.GetCount());
}
BENCHMARK(BM_PoiLayout_Ours)->Unit(benchmark::kMillisecond);

void BM_PoiLayout_Peer(benchmark::State& state) {
    View view;
    if (!view.ok) {
        state.SkipWithError("no view tile");
        return;
    }
    view.Layout(0);
    struct Entry {
        CVString key;
        CVRect rect;
        unsigned priority;
    };
    std::vector<Entry> entries;
    for (const sMaskResult* r : CPOIData::m_LoaderMask.Results()) entries.push_back({r->key, r->Rects()[0], r->priority});
    for (auto _ : state) {
        CPOIData::m_LoaderMask.Clear();
        for (const Entry& e : entries) CPOIData::m_LoaderMask.Emplace(e.key, e.rect, e.priority, 1, nullptr, 0, 10);
    }
    state.counters["placed"] = static_cast<double>(entries.size());
}
BENCHMARK(BM_PoiLayout_Peer)->Unit(benchmark::kMillisecond);

// The geometry of POIMask (scale at the point, anchor, icon and text boxes)
// over the marks a steady layout of the view placed, each reserved in the
// masker, beside the masker reserving the rectangles POIMask gave, alone.
// The geometry's share is ours / peer - 1. Each mark is masked as its layout
// masked it: with the textures of its keys in the layer's group, the same
// needs-test fact, in the same order (the first pass's inherited marks, then
// the new ones, each in label order), and each pass holds the layer's camera
// and the layout's pass facts once. The view's icon style is not nine-grid,
// so no mark's icon and text are joined into one box.
struct MaskInput {
    sPOIMark* mark;
    _VPointF2 point;
    CVString key;
    ImageTextrueRes* tex[4];  // icon, text, tag icon, tag text; null when the key is empty
    int needsTest;
};

// What names a label's mark besides its key.
using MarkId = std::tuple<unsigned, unsigned, int, int, unsigned>;

MarkId IdOf(const sPOIMark& m) { return MarkId{m.uid0, m.uid1, m.position.x, m.position.y, m.styleId}; }

// Each point label of layer, in data order.
template <class F>
void ForEachPointLabel(_tavmo_framework::CZVDBGeoLayer* layer, F each) {
    CVArray<_tavmo_framework::CZVDBGeoObjSet*>& sets = layer->GetData();
    for (int i = 0; i < sets.GetSize(); ++i) {
        if (sets[i] == nullptr) continue;
        for (const std::shared_ptr<_tavmo_framework::CZVDBGeoObj>& object : sets[i]->GetData())
            if (auto* label = dynamic_cast<_tavmo_framework::CZVDBGeoMPointLable*>(object.get())) each(label);
    }
}

// A mark key's texture in group (none for an empty key).
auto TextureIn(CBaseLayer* group) {
    return [group](const _tavmo_framework::sMarkText& key) {
        return key.IsEmpty() ? nullptr : group->GetImageFromGroup(key.Get());
    };
}

// The placed marks of data[1], laid out on top of data[0], in masking order.
std::vector<MaskInput> PlacedMarks(View& view) {
    CPOIData* d = view.data[1];
    std::multimap<MarkId, std::pair<CVString, sPOIMark*>> byId;
    CVMapStringToPtr& shown = d->m_mapPoiShown;
    for (POSITION pos = shown.GetStartPosition(); pos != nullptr;) {
        CVString key;
        void* value = nullptr;
        shown.GetNextAssoc(pos, key, value);
        auto* mark = static_cast<sPOIMark*>(value);
        if (mark != nullptr && !mark->noMask) byId.emplace(IdOf(*mark), std::make_pair(key, mark));
    }
    _tavmo_framework::CZVDBGeoLayer* layer = nullptr;
    if (!view.entity.GetLabel(_tavmo_framework::ZVDB_LAYER_POINT_LABEL, layer) || layer == nullptr) return {};
    std::vector<MaskInput> inherited, created;
    auto texture = TextureIn(view.layer);
    const unsigned both = sPOIMark::FLAG_VIEW_KEPT | sPOIMark::FLAG_PLACED;
    ForEachPointLabel(layer, [&](_tavmo_framework::CZVDBGeoMPointLable* label) {
        sPOIMark local;
        d->SetPOIMarkVale(&local, label);
        auto found = byId.find(IdOf(local));
        if (found == byId.end()) return;
        const CVString key = found->second.first;
        sPOIMark* mark = found->second.second;
        byId.erase(found);
        _VPointF2 p{0.0f, 0.0f};
        const float dx = static_cast<float>(mark->position.x - view.status.centerX);
        const float dy = static_cast<float>(mark->position.y - view.status.centerY);
        if (!view.engine->m_camera->world2Screen(dx, dy, 0.0f, p.x, p.y)) return;
        MaskInput in{mark,
                     p,
                     key,
                     {texture(mark->iconKey), texture(mark->textKey), texture(mark->tagIconKey),
                      texture(mark->tagTextKey)},
                     (mark->flags & both) != both ? 1 : 0};
        void* before = nullptr;
        (view.data[0]->m_mapPoiShown.Lookup(key, before) ? inherited : created).push_back(in);
    });
    inherited.insert(inherited.end(), created.begin(), created.end());
    return inherited;
}

// The view after two layouts, the second carrying the first over.
struct MaskSet {
    MaskSet() {
        if (!view.ok) return;
        view.Layout(0);
        view.Layout(1);
        marks = PlacedMarks(view);
    }
    void Mask(MaskInput& m) {
        _VPointF2 p = m.point;
        view.data[1]->POIMask(view.status, p, m.mark, m.tex[0], m.tex[1], m.tex[2], m.tex[3], m.key, m.needsTest,
                              m.mark->styleId);
    }
    View view;
    std::vector<MaskInput> marks;
};

// One pass of each row, out of line so that a profile counts a pass alone.
[[gnu::noinline]] void MaskPass(MaskSet& set) {
    CPOIData::m_LoaderMask.Clear();
    const CPOIData::PassScope pass(set.view.data[1], set.view.status);
    for (MaskInput& m : set.marks) set.Mask(m);
}

struct MaskEntry {
    CVString key;
    CVRect rect;
    unsigned priority;
    int margin;
    unsigned flags;
    unsigned styleId;
};

[[gnu::noinline]] void EmplacePass(const std::vector<MaskEntry>& entries) {
    CPOIData::m_LoaderMask.Clear();
    for (const MaskEntry& e : entries) CPOIData::m_LoaderMask.Emplace(e.key, e.rect, e.priority, e.margin, nullptr, e.flags, e.styleId);
}

void PoiMaskOurs(benchmark::State& state) {
    MaskSet set;
    if (!set.view.ok) return state.SkipWithError("no view tile");
    for (auto _ : state) MaskPass(set);
    double keptView = 0.0;
    for (const MaskInput& m : set.marks) keptView += m.needsTest ? 0.0 : 1.0;
    state.counters["marks"] = static_cast<double>(set.marks.size());
    state.counters["shown"] = static_cast<double>(set.view.data[1]->m_mapPoiShown.GetCount());
    state.counters["kept_view"] = keptView;
    state.counters["placed"] = static_cast<double>(CPOIData::m_LoaderMask.Results().size());
}

void PoiMaskPeer(benchmark::State& state) {
    MaskSet set;
    if (!set.view.ok) return state.SkipWithError("no view tile");
    // The rules POIMask reserves with (no rank test): a mark of a kept view
    // enters without margin, passing over others while the level stays.
    const bool unchanged = set.view.data[1]->m_bLevelChanged == 0;
    const unsigned keptFlags = unchanged ? static_cast<unsigned>(CLableMasker::MASK_SKIP_NO_MARGIN) : 0u;
    // Every mark's rectangle as POIMask reserves it in an empty masker, so
    // the ones refused in the full pass are judged here too.
    std::vector<MaskEntry> entries;
    for (MaskInput& m : set.marks) {
        CPOIData::m_LoaderMask.Clear();
        set.Mask(m);
        if (const sMaskResult* r = CPOIData::m_LoaderMask.LastAdded())
            entries.push_back({r->key, r->Rects()[0], r->priority, m.needsTest ? 1 : 0, m.needsTest ? 0u : keptFlags,
                               m.mark->styleId});
    }
    for (auto _ : state) EmplacePass(entries);
    state.counters["marks"] = static_cast<double>(set.marks.size());
    state.counters["rects"] = static_cast<double>(entries.size());
    state.counters["placed"] = static_cast<double>(CPOIData::m_LoaderMask.Results().size());
}

void BM_PoiMask_Ours(benchmark::State& state) { PoiMaskOurs(state); }
BENCHMARK(BM_PoiMask_Ours)->Unit(benchmark::kMicrosecond);
void BM_PoiMask_Peer(benchmark::State& state) { PoiMaskPeer(state); }
BENCHMARK(BM_PoiMask_Peer)->Unit(benchmark::kMicrosecond);


// The least any placement of the view must do, on the same input as
// BM_PoiLayout_Ours: project every label, ask the masker whether it admits
// each label not shown before and reserve the box of each one shown before, in the
// label order of the two passes. No marks, keys, styles or textures: each
// label's box is its final one, kept as whole-pixel offsets from its
// projected point.
struct FloorLabel {
    int x = 0;
    int y = 0;
    CVRect offsets;  // the box relative to the point, truncated
    bool shown = false;  // shown by the previous layout: reserved
    unsigned rank = 0;
    unsigned styleId = 0;
    CVString key;
};

struct Floor {
    Floor() {
        if (!view.ok) return;
        view.Layout(0);
        view.Layout(1);
        _tavmo_framework::CZVDBGeoLayer* layer = nullptr;
        if (!view.entity.GetLabel(_tavmo_framework::ZVDB_LAYER_POINT_LABEL, layer) || layer == nullptr) return;
        // Every visible label's mark, stored unmasked with its textures.
        CPOIData* probe = VNEW(CPOIData);
        probe->m_pOwnerLayer = view.layer;
        probe->SetPostposeMask(1);
        probe->CalculatePOI(nullptr, &CPOIData::m_intervePOIManager, &view.entity, view.status, kStyle, 1, 1);
        std::map<MarkId, std::pair<CVString, sPOIMark*>> byId;
        for (POSITION pos = probe->m_mapPoiShown.GetStartPosition(); pos != nullptr;) {
            CVString key;
            void* value = nullptr;
            probe->m_mapPoiShown.GetNextAssoc(pos, key, value);
            if (auto* mark = static_cast<sPOIMark*>(value)) byId.emplace(IdOf(*mark), std::make_pair(key, mark));
        }
        auto texture = TextureIn(view.layer);
        ForEachPointLabel(layer, [&](_tavmo_framework::CZVDBGeoMPointLable* label) {
            sPOIMark local;
            view.data[1]->SetPOIMarkVale(&local, label);
            auto found = byId.find(IdOf(local));
            if (found == byId.end()) return;  // outside the laid-out area
            const CVString& key = found->second.first;
            sPOIMark* mark = found->second.second;
            _VPointF2 p{0.0f, 0.0f};
            if (!Project(label->m_nX, label->m_nY, p)) return;
            // The box alone in the masker, as the layout masks it.
            CPOIData::m_LoaderMask.Clear();
            _VPointF2 at = p;
            probe->POIMask(view.status, at, mark, texture(mark->iconKey), texture(mark->textKey),
                           texture(mark->tagIconKey), texture(mark->tagTextKey), key, 1, mark->styleId);
            const sMaskResult* r = CPOIData::m_LoaderMask.LastAdded();
            if (r == nullptr) return;
            FloorLabel f;
            f.x = label->m_nX;
            f.y = label->m_nY;
            const CVRect& b = r->Rects()[0];
            const int px = static_cast<int>(p.x), py = static_cast<int>(p.y);
            f.offsets = CVRect(b.left - px, b.top - py, b.right - px, b.bottom - py);
            void* before = nullptr;
            f.shown = view.data[0]->m_mapPoiShown.Lookup(key, before);
            f.rank = mark->rank;
            f.styleId = mark->styleId;
            f.key = key;
            labels.push_back(f);
        });
        probe->Release();
        _tavmo_vi::VDelete(probe);
        CPOIData::m_LoaderMask.Clear();
    }
    bool Project(int x, int y, _VPointF2& p) const {
        return view.engine->m_camera->world2Screen(static_cast<float>(x - view.status.centerX),
                                                   static_cast<float>(y - view.status.centerY), 0.0f, p.x, p.y);
    }
    View view;
    std::vector<FloorLabel> labels;
    std::vector<CVRect> boxes;  // each label's box in the pass at hand
    int placed = 0;
    int unsettled = 0;  // admitted: left to the layout's full placement
};

[[gnu::noinline]] void FloorPass(Floor& floor) {
    CLableMasker& masker = CPOIData::m_LoaderMask;
    masker.Clear();
    // Inherited marks of a kept view enter without margin, passing over
    // others while the level stays, as the layout reserves them.
    const auto kept = static_cast<unsigned>(CLableMasker::MASK_SKIP_NO_MARGIN);
    std::vector<CVRect>& boxes = floor.boxes;
    boxes.resize(floor.labels.size());
    floor.placed = 0;
    floor.unsettled = 0;
    for (size_t i = 0; i < floor.labels.size(); ++i) {
        FloorLabel& f = floor.labels[i];
        _VPointF2 p{0.0f, 0.0f};
        if (!floor.Project(f.x, f.y, p)) continue;
        const int px = static_cast<int>(p.x), py = static_cast<int>(p.y);
        boxes[i] = CVRect(f.offsets.left + px, f.offsets.top + py, f.offsets.right + px, f.offsets.bottom + py);
        if (f.shown) floor.placed += masker.Emplace(f.key, boxes[i], f.rank, 0, nullptr, kept, f.styleId);
    }
    for (size_t i = 0; i < floor.labels.size(); ++i) {
        FloorLabel& f = floor.labels[i];
        if (f.shown) continue;
        floor.unsettled += masker.Admits(boxes[i], f.rank, 1, nullptr, 0, f.styleId);
    }
}

void BM_PoiLayoutFloor(benchmark::State& state) {
    Floor floor;
    if (!floor.view.ok || floor.labels.empty()) return state.SkipWithError("no view tile");
    for (auto _ : state) FloorPass(floor);
    state.counters["labels"] = static_cast<double>(floor.labels.size());
    state.counters["placed"] = floor.placed;
    state.counters["unsettled"] = floor.unsettled;
}
BENCHMARK(BM_PoiLayoutFloor)->Unit(benchmark::kMillisecond);

}  // namespace

namespace {

// 400 road names over the view: 20 rows of 20 short roads, 100 names (four
// roads share one), each road a 6-point line with 3 label positions.
void AddRoads(_tavmo_framework::CZVDBEntiy& entity) {
    using _tavmo_framework::CZVDBGeoMArcLable;
    auto* layer = VNEW(_tavmo_framework::CZVDBGeoLayer);
    layer->m_nType = _tavmo_framework::ZVDB_LAYER_MERGED_ARC_LABEL;
    for (int i = 0; i < 400; ++i) {
        auto* label = new CZVDBGeoMArcLable;
        char name[16];
        std::snprintf(name, sizeof(name), "Road %d", i % 100);
        for (int k = 0; name[k] != 0; ++k) label->m_szName[k] = static_cast<unsigned short>(name[k]);
        const float x0 = static_cast<float>((i % 20) * 50), y0 = static_cast<float>((i / 20) * 40 + 10);
        label->m_nCount = 6;
        label->m_nLengthF = 6 * 12;
        label->m_pData = static_cast<float*>(VALLOC(6 * sizeof(_VPointF3)));
        auto* pts = reinterpret_cast<_VPointF3*>(label->m_pData);
        for (int k = 0; k < 6; ++k) pts[k] = {x0 + 16.0f * k, y0 + 2.0f * k, 0.0f};
        label->m_nStyle = 20;
        label->m_nRank = (i * 7919) % 5000;
        for (int k = 1; k <= 3; ++k) {
            _tavmo_framework::RoadLabPos p;
            p.x = pts[k + 1].x;
            p.y = pts[k + 1].y;
            p.index = k + 1;
            label->m_arrPos.Add(p);
        }
        layer->Add(_tavmo_framework::ZVDB_OBJ_MERGED_ARC_LABEL, 20, std::shared_ptr<_tavmo_framework::CZVDBGeoObj>(label));
    }
    entity.Add(layer);
}

struct PanView : View {
    PanView() {
        if (!ok) return;
        AddRoads(entity);
        entity.GetID().m_rcBound = CVRect(0, 8192, 8192, 0);
        set.Attach(&entity);
        centreX = status.centerX;
    }
    // A whole layout of data[now]; previous null lays out fresh. Successive
    // layouts alternate the centre by 50 pixels (50 map units at level 18).
    void Frame(int now, bool fresh, bool shifted) {
        CPOIData* d = data[now];
        d->Release();
        CPOIData::m_LoaderMask.Clear();
        CPOIData::m_intervePOIManager.Clear();
        status.centerX = centreX + (shifted ? 50.0 : 0.0);
        d->m_fLevel = status.level;
        d->m_bKeepMissed = 1;
        d->SetData(fresh ? nullptr : data[1 - now], &CPOIData::m_intervePOIManager, &set, status, kStyle,
                   ZVDE_LABEL_ALL, 1, 0, 1);
    }
    // data[0] lays out at the centre, data[1] 50 pixels east; answers the
    // layout next in turn.
    int Pan(int now, bool fresh) {
        Frame(now, fresh, now == 1);
        return 1 - now;
    }
    void Settle(bool fresh) {
        Pan(0, fresh);
        Pan(1, fresh);
    }
    _tavmo_framework::CZVDBEntiySet set;
    double centreX = 0.0;
};

void PanCounters(benchmark::State& state, PanView& view, int last, long blocks, size_t entries) {
    state.counters["names"] = static_cast<double>(view.data[last]->m_mapArcShown.GetCount());
    state.counters["placed"] = static_cast<double>(view.data[last]->m_mapPoiShown.GetCount());
    state.counters["mask_entries"] = static_cast<double>(CPOIData::m_LoaderMask.Results().size());
    state.counters["mask_growth"] = static_cast<double>(CPOIData::m_LoaderMask.Results().size()) -
                                    static_cast<double>(entries);
    state.counters["cvmem_growth"] = static_cast<double>(CVMem::LiveBlocks() - blocks);
}

// A layout after a 50-pixel pan, carrying over the previous one.
void BM_PoiPan_Ours(benchmark::State& state) {
    PanView view;
    if (!view.ok) {
        state.SkipWithError("no view tile");
        return;
    }
    view.Frame(0, true, false);
    view.Frame(1, false, true);
    // Fading marks carried over settle within a few pans; the growth is
    // counted between two like states after them.
    for (int i = 0; i < 4; ++i) view.Settle(false);
    const long blocks = CVMem::LiveBlocks();
    const size_t entries = CPOIData::m_LoaderMask.Results().size();
    int now = 0;
    for (auto _ : state) now = view.Pan(now, false);
    if (now == 1) view.Pan(now, false);
    // 1,000 more pans: neither the masker nor the live blocks grow.
    for (int i = 0; i < 500; ++i) view.Settle(false);
    PanCounters(state, view, 1, blocks, entries);
    state.counters["budget_ms"] = 6.0;
}
BENCHMARK(BM_PoiPan_Ours)->Unit(benchmark::kMillisecond);

// The same view laid out fresh (nothing inherited, every glyph layout made).
void BM_PoiPan_Peer(benchmark::State& state) {
    PanView view;
    if (!view.ok) {
        state.SkipWithError("no view tile");
        return;
    }
    view.Settle(true);
    const long blocks = CVMem::LiveBlocks();
    const size_t entries = CPOIData::m_LoaderMask.Results().size();
    int now = 0;
    for (auto _ : state) now = view.Pan(now, true);
    if (now == 1) view.Pan(now, true);
    PanCounters(state, view, 1, blocks, entries);
}
BENCHMARK(BM_PoiPan_Peer)->Unit(benchmark::kMillisecond);

}  // namespace
