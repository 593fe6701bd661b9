// One dense base-map frame: Monaco (the extract, converted by the osmtiles
// tool at start and served by the local data service) at level 17 on a
// 1080 x 1920 view, as the map view shows it after a 100-px pan. The view is
// opened as a host opens it and settled on both sides of the pan on the GL
// surface (tiles in the engine's memory and the tile pool, glyphs made);
// the clocks are then frozen, so no delayed run-loop work of the view
// interferes. Each frame pans to the other side and runs, on the counting
// render engine (support/counting_render.h, no GPU):
//   BM_BasemapCityFrame_Ours      the tile layer's and the POI layer's Req
//                                 (view ids, pool, a new label layout) and
//                                 their Draw passes, as the controller
//                                 calls them
//   BM_BasemapCityFrame_Peer      the naive frame: every view tile fetched
//                                 and rebuilt with BuildDrawData and its
//                                 objects drawn in the tile layer's passes;
//                                 the view's labels collected afresh, built
//                                 (each POI's font style looked up and its
//                                 name measured; each road-name position
//                                 laid out along its road, glyph by glyph,
//                                 as the layout does), within the view and
//                                 the layout's 128-px margin, and masked by
//                                 a pairwise scan of their boxes; the shown
//                                 labels drawn by the same POI pass
//   BM_BasemapCityFrame_Llvmpipe  for information: Ours on the GL surface
//                                 (llvmpipe, software GL), until finished
// Budget: Ours's CPU p50 under 2 ms (budget_ms) and at least 3x the naive
// frame's (Peer's p50 / Ours's p50).
// Counters: p50 and p99 ms of process CPU per frame beside the budget
// (wall_p50_ms beside them, which a loaded machine inflates); tiles, POIs,
// road names and draw calls per frame; CVMem blocks, samplers and
// depth-stencil states and scene managers made and heap allocations per
// steady frame; label
// sets the data engine handed out again instead of collecting them and POI
// layouts the drawing swapped in, per frame. Ours
// and Peer stay functions of their own (not inlined), so a callgrind run
// toggled on them counts one frame's instructions.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <time.h>

#include <GLES2/gl2.h>

#include "app/map/basemap/drawobj/SceneManger.h"
#include "app/map/basemap/dataengine/query/ZVDEDataMap.h"
#include "app/map/basemap/vgridlayer/GridData.h"
#include "app/map/basemap/vgridlayer/GridLayer.h"
#include "app/map/basemap/vectordata/ZVDBGeoArcLable.h"
#include "app/map/basemap/vectordata/ZVDBGeoMPoint.h"
#include "app/map/basemap/vpoimarklayer/POIData.h"
#include "support/basemapframe/basemap_view.h"
#include "support/counting_new.h"
#include "support/counting_render.h"
#include "vi/vos/storage/temp_dir.h"

namespace {

using namespace _tavmo_framework;

constexpr int kWidth = 1080, kHeight = 1920;
constexpr float kLevel = 17.0f;
constexpr double kPan = 200.0;  // 100 px at level 17, in map units
constexpr double kBudgetMs = 2.0;
// Labels are laid out within the view grown by this many pixels (half the
// layout masker's margin), as the POI layer lays them out.
constexpr float kLayoutMargin = 128.0f;

// The counting engine, also counting the samplers and depth-stencil states
// it is asked to make.
class Engine : public benchsupport::CountingEngine {
public:
    std::shared_ptr<_tavmo_vi::TextureSampler> createSamplerWithDescriptor(
        const _tavmo_vi::SamplerDescriptor& d) override {
        ++samplers;
        return CountingEngine::createSamplerWithDescriptor(d);
    }
    std::shared_ptr<_tavmo_vi::DepthStencilState> createDepthStencilWithDescriptor(
        const _tavmo_vi::DepthStencilDescriptor& d) override {
        ++depthStencils;
        return CountingEngine::createDepthStencilWithDescriptor(d);
    }
    long samplers = 0, depthStencils = 0;
};

// Holds the view's run loop in a task of its own while the benchmark drives
// the layers from this thread, as the run loop alone does in the engine: a
// queued update (a tile arrival, a delayed change) must not lay the same
// layers out at the same time.
class ParkedRunLoop {
public:
    ParkedRunLoop() {
        CVRunLoopQueue* q = CVMapSchedule::GetInstance()->RunLoopQueue();
        if (!q) return;
        std::shared_ptr<State> state = m_state;
        q->Async(
            [state] {
                std::unique_lock<std::mutex> l(state->m);
                state->parked = true;
                state->cv.notify_all();
                state->cv.wait(l, [&] { return state->released; });
            },
            "bench-park");
        std::unique_lock<std::mutex> l(m_state->m);
        m_state->cv.wait(l, [&] { return m_state->parked; });
    }
    ~ParkedRunLoop() {
        {
            std::lock_guard<std::mutex> l(m_state->m);
            m_state->released = true;
        }
        m_state->cv.notify_all();
    }
    ParkedRunLoop(const ParkedRunLoop&) = delete;
    ParkedRunLoop& operator=(const ParkedRunLoop&) = delete;

private:
    struct State {
        std::mutex m;
        std::condition_variable cv;
        bool parked = false, released = false;
    };
    std::shared_ptr<State> m_state = std::make_shared<State>();
};

struct World {
    TempDir dir;
    basemapframe::View view;
    CGridLayer* grid = nullptr;
    CPoiMarkLayer* poi = nullptr;
    CMapStatus sides[2];  // the two ends of the pan, as the controller drew them
    std::shared_ptr<_tavmo_vi::RenderEngine> gl;
    std::shared_ptr<_tavmo_vi::vi_map::CTextRenderer> glText;
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> glTextures;
    std::shared_ptr<Engine> engine;
    std::shared_ptr<_tavmo_vi::vi_map::CTextRenderer> text;
    std::shared_ptr<_tavmo_vi::vi_map::CTextureRenderer> textures;
    double centre[2] = {0, 0};
    std::string error;

    World() {
        if (!std::getenv("VI_SOURCE_DIR")) setenv("VI_SOURCE_DIR", VI_SOURCE_TREE, 1);
        const std::string units = dir.path() + "/monaco";
        int status = 0;
        RunCommand(std::string("'") + OSMTILES_TOOL + "' '" + OSM_EXTRACT + "' '" + units + "' >/dev/null", &status);
        double box[4];
        if (status != 0 || !basemapframe::ReadManifestBox(units, box)) {
            error = "osmtiles";
            return;
        }
        centre[0] = (box[0] + box[2]) / 2;
        centre[1] = (box[1] + box[3]) / 2;
        basemapframe::Options o;
        o.units = units;
        o.width = kWidth;
        o.height = kHeight;
        error = view.Open(o);
        if (!error.empty()) return;
        grid = dynamic_cast<CGridLayer*>(view.control->BaseMapLayer());
        poi = dynamic_cast<CPoiMarkLayer*>(view.control->BasePoiLayer());
        if (!grid || !poi) {
            error = "no tile or POI layer";
            return;
        }
        // Both ends of the pan settled, twice, so each one's tiles and
        // labels are made and the second settle finds them in memory.
        for (int round = 0; round < 2 && error.empty(); ++round) {
            for (int side = 0; side < 2 && error.empty(); ++side) {
                view.Look(centre[0] + side * kPan, centre[1], kLevel);
                error = view.Settle(60, 900000).error;  // long: valgrind runs it too
                sides[side] = view.control->GetDrawStatus();
            }
        }
        if (!error.empty()) return;
        _tavmo_vi::CVTestClock::Freeze();
        gl = view.control->GetRenderEngine();
        glText = grid->GetTextRenderer();
        glTextures = grid->GetTextureRenderer();
        engine = std::make_shared<Engine>();
        // The camera is the view's own: the two sides differ by their centre only.
        engine->m_camera = gl->m_camera;
        text = std::make_shared<_tavmo_vi::vi_map::CTextRenderer>();
        text->init(engine);
        textures = std::make_shared<_tavmo_vi::vi_map::CTextureRenderer>();
        textures->Init(engine);
    }

    void UseCounting() {
        for (CBaseLayer* l : {static_cast<CBaseLayer*>(grid), static_cast<CBaseLayer*>(poi)}) {
            l->SetRenderEngine(engine);
            l->SetRenderers(text, textures);
        }
    }
    void UseGl() {
        for (CBaseLayer* l : {static_cast<CBaseLayer*>(grid), static_cast<CBaseLayer*>(poi)}) {
            l->SetRenderEngine(gl);
            l->SetRenderers(glText, glTextures);
        }
    }

    // Label sets the data engine handed out again instead of collecting them.
    unsigned LabelReuses() {
        auto* data = static_cast<IVMapDataengineInterface*>(grid->GetDataEngine());
        auto* map = data ? dynamic_cast<CZVDEDataMap*>(data->GetMap()) : nullptr;
        return map ? map->LabelReuses() : 0;
    }

    int ShownTiles() {
        CVMutexLock l(grid->DataControl().Mutex());
        auto* shown = static_cast<CGridData*>(grid->DataControl().GetBufferData(DATA_SHOWN));
        return shown ? shown->m_arrTiles.GetSize() : 0;
    }

    // The layers' draw passes as the controller's draw list has them.
    void DrawLayers(CMapStatus& s, _tavmo_vi::vi_map::CTextRenderer& t) {
        t.beginRender();
        grid->DrawBefore();
        grid->Draw(s, static_cast<DRAW_TYPE>(0));
        grid->DrawAfter();
        for (int pass : {1, 2}) {
            poi->DrawBefore();
            poi->Draw(s, static_cast<DRAW_TYPE>(pass));
            poi->DrawAfter();
        }
        t.endRender();
    }

    // As the controller asks once the pan came to rest (forced: the POI
    // layer lays its labels out again).
    void Req(CMapStatus& s) {
        grid->CBaseLayer::Req(s, 1);
        poi->CBaseLayer::Req(s, 1);
    }

    [[gnu::noinline]] void Ours(int side) {
        CMapStatus s = sides[side];
        Req(s);
        DrawLayers(s, *text);
    }

    // The same frame on the GL surface, until llvmpipe finished it.
    void OursOnGl(int side) {
        CMapStatus s = sides[side];
        Req(s);
        std::shared_ptr<_tavmo_vi::Render> render = gl->getRender();
        if (!render->beginFrame(_tavmo_vi::eClearAll, 0xFFF0F2F5u, 1.0f, 0)) return;
        DrawLayers(s, *glText);
        render->endFrame();
        glFinish();
    }

    // A label's box on screen (icon and name below it), y down.
    struct Box {
        float x0, y0, x1, y1;
    };
    // A label's boxes: one for a POI, one per glyph for a road name.
    struct Candidate {
        std::vector<Box> boxes;
    };
    std::vector<Candidate> candidates;
    std::vector<Box> placed;
    size_t labelsPlaced = 0;
    std::vector<GridDrawLayerMan*> built;
    CSceneManger scene;
    // The road-name layout of the POI layer's own layout code.
    CPOIData layout;
    sArcMark arc;
    CVArray<CVRect> rects;

    [[gnu::noinline]] void Peer(int side) {
        CMapStatus s = sides[side];
        auto* data = static_cast<IVMapDataengineInterface*>(grid->GetDataEngine());
        const CVPoint* g = s.geoBound;
        tagQuadrangle quad{g[0].x, g[0].y, g[1].x, g[1].y, g[2].x, g[2].y, g[3].x, g[3].y};
        const auto level = static_cast<unsigned short>(CGridData::RoundLevel(s.level));
        // Every view tile fetched and built again, its objects drawn.
        CVArray<CZVDBID> ids;
        data->GetIDSet(static_cast<EZVDEQueryType>(1), level, &quad, ids, 0, nullptr, 0, nullptr);
        CGridData build;
        build.m_pOwnerLayer = grid;
        text->beginRender();
        for (int i = 0; i < ids.GetSize(); ++i) {
            CZVDBEntiySet* set = data->GetBacks(static_cast<EZVDEQueryType>(1), &ids[i], 1, nullptr);
            if (!set) continue;
            for (int e = 0; e < set->GetData().GetSize(); ++e) {
                GridDrawLayerMan* man = build.BuildDrawData(set->GetData()[e], static_cast<EMAPSTYLEMODE>(0), 0);
                if (man) built.push_back(man);
            }
            VDelete(set);
        }
        // Drawn in the passes the tile layer draws them in (halos, bodies,
        // deferred objects).
        scene.Clear();
        for (GridDrawLayerMan* man : built)
            for (int k = 0; k < man->m_arrDrawObjs.GetSize(); ++k) scene.AttachDrawObj(man->m_arrDrawObjs[k]);
        scene.Draw(s, static_cast<DRAW_TYPE>(0));
        scene.Clear();
        for (GridDrawLayerMan* man : built) DestroyGridContainer(man);
        built.clear();
        // The view's labels built and each box tested against every box
        // placed before.
        candidates.clear();
        placed.clear();
        labelsPlaced = 0;
        layout.m_pOwnerLayer = poi;
        std::shared_ptr<_tavmo_vi::RenderCamera> cam = engine->m_camera;
        IVStyleInterface* style = poi->GetStyle();
        const EMAPSCENE mapScene = static_cast<EMAPSCENE>(style ? style->GetMapSceneAttr() : 0);
        auto font = [&](unsigned styleId) {
            return style ? static_cast<tagMapDisFontStyle*>(style->GetResParam(styleId, level, MAPDIS_FONT, mapScene))
                         : nullptr;
        };
        auto onScreen = [&](double x, double y, float& sx, float& sy) {
            return cam->world2Screen(static_cast<float>(x - s.centerX), static_cast<float>(y - s.centerY), 0, sx, sy) &&
                   sx > -kLayoutMargin && sy > -kLayoutMargin && sx < kWidth + kLayoutMargin &&
                   sy < kHeight + kLayoutMargin;
        };
        // The labels of the view's tiles collected afresh (the map engine's
        // label operation on the view's ids, stamped as the facade does).
        CZVDBEntiySet* labels = nullptr;
        for (int i = 0; i < ids.GetSize(); ++i) ids[i].m_nQueryType = 1;
        auto* map = dynamic_cast<CZVDEDataMap*>(data->GetMap());
        if (!map || ids.GetSize() == 0 || !map->GetLable(ids.GetData(), ids.GetSize(), labels)) labels = nullptr;
        for (int e = 0; labels && e < labels->GetData().GetSize(); ++e) {
            CZVDBEntiy* entity = labels->GetData()[e];
            for (int l = 0; l < entity->GetData().GetSize(); ++l) {
                CZVDBGeoLayer* layer = entity->GetData()[l];
                for (int k = 0; k < layer->GetData().GetSize(); ++k) {
                    CZVDBGeoObjSet* set = layer->GetData()[k];
                    for (const auto& obj : set->GetData()) {
                        float sx = 0, sy = 0;
                        if (auto* p = dynamic_cast<CZVDBGeoMPointLable*>(obj.get())) {
                            if (!onScreen(p->m_nX, p->m_nY, sx, sy)) continue;
                            // An icon above its name.
                            int w = 0, h = 0;
                            if (tagMapDisFontStyle* f = font(p->m_nStyle))
                                _tavmo_vi::vi_map::CTextRenderer::estimateSize(static_cast<unsigned char>(f->nSize),
                                                                               p->m_strName, w, h);
                            const float half = std::max(16.0f, w / 2.0f);
                            candidates.push_back(Candidate{{Box{sx - half, sy - 16, sx + half, sy + 16 + h}}});
                        }
                        auto* a = dynamic_cast<CZVDBGeoMArcLable*>(obj.get());
                        if (!a || a->m_nCount == 0 || !a->m_pData) continue;
                        tagMapDisFontStyle* f = font(set->GetStyle());
                        if (!f) continue;
                        arc.text = CVString(a->m_szName);
                        arc.fontSize = f->nSize;
                        arc.isLatin = 1;
                        for (int i = 0; i < arc.text.GetLength() && arc.isLatin; ++i)
                            arc.isLatin = arc.text.GetAt(i) < 0x250 ? 1 : 0;
                        auto* line = reinterpret_cast<_VPointF3*>(a->m_pData);
                        for (int i = 0; i < a->m_arrPos.GetSize(); ++i) {
                            const RoadLabPos& at = a->m_arrPos[i];
                            if (!onScreen(at.x, at.y, sx, sy)) continue;
                            arc.anchorX = at.x;
                            arc.anchorY = at.y;
                            arc.anchorZ = at.z;
                            arc.glyphPos.RemoveAll();
                            arc.glyphAngle.RemoveAll();
                            rects.RemoveAll();
                            if (!layout.CalculateArcCoorTexture(&arc, line, a->m_nCount, s, 1) ||
                                !CPOIData::CalculateArcBound(&arc, s, cam, rects))
                                continue;
                            Candidate c;
                            for (int r = 0; r < rects.GetSize(); ++r)
                                c.boxes.push_back({static_cast<float>(rects[r].left), static_cast<float>(rects[r].top),
                                                   static_cast<float>(rects[r].right),
                                                   static_cast<float>(rects[r].bottom)});
                            candidates.push_back(std::move(c));
                        }
                    }
                }
            }
        }
        for (const Candidate& c : candidates) {
            bool free = !c.boxes.empty();
            for (const Box& b : c.boxes) {
                free = free && b.x1 > 0 && b.y1 > 0 && b.x0 < kWidth && b.y0 < kHeight;
                for (size_t i = 0; free && i < placed.size(); ++i)
                    free = b.x1 < placed[i].x0 || placed[i].x1 < b.x0 || b.y1 < placed[i].y0 || placed[i].y1 < b.y0;
            }
            if (!free) continue;
            placed.insert(placed.end(), c.boxes.begin(), c.boxes.end());
            ++labelsPlaced;
        }
        for (int pass : {1, 2}) poi->Draw(s, static_cast<DRAW_TYPE>(pass));
        text->endRender();
    }
};

World& TheWorld() {
    static World* w = new World();
    return *w;
}

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Process CPU and wall time of each frame.
struct Frames {
    std::vector<double> cpu, wall;
    template <class F>
    void Time(F frame) {
        const double c0 = ProcessCpuMs();
        const auto t0 = std::chrono::steady_clock::now();
        frame();
        wall.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
        cpu.push_back(ProcessCpuMs() - c0);
    }
};

double Percentile(std::vector<double>& v, size_t num, size_t den) {
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * num / den)];
}

void Report(benchmark::State& state, Frames& f) {
    if (f.cpu.empty()) return;
    state.counters["p50_ms"] = Percentile(f.cpu, 1, 2);
    state.counters["p99_ms"] = Percentile(f.cpu, 99, 100);
    state.counters["wall_p50_ms"] = Percentile(f.wall, 1, 2);
    state.counters["budget_ms"] = kBudgetMs;
}

template <class Step>
void RunCounting(benchmark::State& state, Step step) {
    World& w = TheWorld();
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    w.UseCounting();
    auto parked = std::make_unique<ParkedRunLoop>();
    // Warm-up: both sides once, so textures, glyphs and scratch are made.
    for (int i = 0; i < 4; ++i) step(w, i % 2);
    w.engine->counts.Clear();
    const long blocks = _tavmo_vi::CVMem::LiveBlocks();
    const long samplers = w.engine->samplers, depth = w.engine->depthStencils, news = g_news.load();
    const unsigned long scenes = CSceneManger::Made();
    const unsigned reuses = w.LabelReuses(), layouts = w.poi->GetShownLayout().layouts;
    Frames times;
    long frames = 0;
    for (auto _ : state) {
        times.Time([&] { step(w, static_cast<int>(frames % 2)); });
        ++frames;
    }
    // An even number of frames ends where it started.
    if (frames % 2) step(w, static_cast<int>(frames % 2));
    parked.reset();
    const double n = static_cast<double>(frames);
    Report(state, times);
    state.counters["tiles"] = w.ShownTiles();
    state.counters["pois"] = w.view.Shown().pois;
    state.counters["road_names"] = w.view.Shown().roadNames;
    state.counters["draws"] = static_cast<double>(w.engine->counts.draws) / n;
    state.counters["cvmem_growth"] = static_cast<double>(_tavmo_vi::CVMem::LiveBlocks() - blocks);
    state.counters["samplers_made"] = static_cast<double>(w.engine->samplers - samplers) / n;
    state.counters["depth_states_made"] = static_cast<double>(w.engine->depthStencils - depth) / n;
    state.counters["scene_managers_made"] = static_cast<double>(CSceneManger::Made() - scenes) / n;
    state.counters["news"] = static_cast<double>(g_news.load() - news) / n;
    state.counters["label_sets_reused"] = static_cast<double>(w.LabelReuses() - reuses) / n;
    state.counters["poi_layouts_shown"] = static_cast<double>(w.poi->GetShownLayout().layouts - layouts) / n;
    w.UseGl();
}

void BM_BasemapCityFrame_Ours(benchmark::State& state) {
    RunCounting(state, [](World& w, int side) { w.Ours(side); });
}
void BM_BasemapCityFrame_Peer(benchmark::State& state) {
    RunCounting(state, [](World& w, int side) { w.Peer(side); });
    state.counters["labels_placed"] = static_cast<double>(TheWorld().labelsPlaced);
    state.counters["label_candidates"] = static_cast<double>(TheWorld().candidates.size());
}

// For information: the same frame drawn by llvmpipe (software GL).
void BM_BasemapCityFrame_Llvmpipe(benchmark::State& state) {
    World& w = TheWorld();
    if (!w.error.empty()) {
        state.SkipWithError(w.error.c_str());
        return;
    }
    w.UseGl();
    ParkedRunLoop parked;
    for (int i = 0; i < 2; ++i) w.OursOnGl(i);
    Frames times;
    long frames = 0;
    for (auto _ : state) {
        times.Time([&] { w.OursOnGl(static_cast<int>(frames % 2)); });
        ++frames;
    }
    if (frames % 2) w.OursOnGl(0);
    Report(state, times);
}

BENCHMARK(BM_BasemapCityFrame_Ours)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BasemapCityFrame_Peer)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BasemapCityFrame_Llvmpipe)->Unit(benchmark::kMillisecond)->Iterations(10);

}  // namespace

BENCHMARK_MAIN();
