#include "app/map/basemap/vmap/indoor/IndoorSurfaceDrawObj.h"

#include <algorithm>
#include <cmath>

#include "app/map/basemap/drawobj/GridDrawLayerMan.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "app/map/basemap/vmap/indoor/IndoorGeometry.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/vos/VLog.h"

namespace _tavmo_framework {

namespace {

using indoor::kMaxChunkVertices;

// The road-halo-hat texture of the map controller.
constexpr int kHaloHatTexture = 4;
// The longest run given to the strip builder at once (4 vertices a point).
constexpr int kRunPiece = kMaxChunkVertices / 4;
constexpr float kWideLevelFactor = 1.0666667f;

// What a calculation left out, logged as one line.
struct Skipped {
    int sets = 0, objects = 0, regions = 0;
    void Log(const char* what) const {
        if (sets || objects || regions)
            CVLog::LogTag(_tavmo_vi::kLogWarn, "indoor",
                          "%s: left out %d unstyled sets, %d non-region objects, %d regions too short or not finite",
                          what, sets, objects, regions);
    }
};

const tagMapDisSurfaceStyle* SurfaceStyle(const CBaseLayer& layer, unsigned id, unsigned level) {
    IVStyleInterface* style = layer.GetStyle();
    const auto* rec = style ? static_cast<const tagMapDisSurfaceStyle*>(
                                  style->GetResParam(id, level, MAPDIS_SURFACE, layer.GetSceneMode()))
                            : nullptr;
    return rec && rec->nKind == MAPDIS_SURFACE ? rec : nullptr;
}

// Walks the sets of geo that have objects and a surface style: begin(style)
// per set (false skips it), region(r) per region of the set, end() after
// them; unstyled sets and other objects are counted in skipped.
template <class Begin, class Region, class End>
void WalkStyledRegions(const CBaseLayer& layer, CZVDBGeoLayer& geo, unsigned level, Skipped& skipped, Begin begin,
                       Region region, End end) {
    for (CZVDBGeoObjSet* set : geo.GetData()) {
        if (!set || set->GetData().empty()) continue;
        const tagMapDisSurfaceStyle* style = SurfaceStyle(layer, set->GetStyle(), level);
        if (!style) {
            ++skipped.sets;
            continue;
        }
        if (!begin(*style)) continue;
        for (const std::shared_ptr<CZVDBGeoObj>& obj : set->GetData()) {
            if (auto* r = dynamic_cast<CZVDBGeoBRegion2D*>(obj.get())) {
                region(*r);
            } else {
                ++skipped.objects;
            }
        }
        end();
    }
}

}  // namespace

CIndoorSurfaceDrawObj::CIndoorSurfaceDrawObj() {
    m_nGroupKey = kSurfaceGroupKey;
    Release();
    surfacePart = 0;
}

CIndoorSurfaceDrawObj::~CIndoorSurfaceDrawObj() {
    Release();
    ClearDrawOption();
}

void CIndoorSurfaceDrawObj::Release() {
    borderKeys.RemoveAll();
    surfaceKeys.RemoveAll();
}

void CIndoorSurfaceDrawObj::AddDrawOption(const IndoorDrawOptions* options) {
    if (options) drawOptions.Add(*static_cast<const IndoorDrawSurfaceOptions*>(options));
}

// Emptied keeping the storage: the layer clears and refills every frame.
void CIndoorSurfaceDrawObj::ClearDrawOption() { drawOptions.RemoveAt(0, drawOptions.GetSize()); }

void CIndoorSurfaceDrawObj::CalculateIDRGridSurface(CZVDBGeoLayer* layer, unsigned level,
                                                    CVArray<CZVDBIndoorBound, CZVDBIndoorBound&>& bounds, EMAPSTYLEMODE,
                                                    int collect) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine || !layer) return;
    _tavmo_vi::vi_map::VertexArray vertices;
    _tavmo_vi::vi_map::IndexArray indices;
    std::vector<indoor::BufferSet> chunks;
    auto flush = [&] {
        chunks.push_back(
            indoor::BufferSet{indoor::Upload(*engine, vertices), nullptr, indoor::Upload(*engine, indices)});
        vertices.RemoveAll();
        indices.RemoveAll();
    };
    Skipped skipped;
    tagDrawKey key;
    auto close = [&] {
        key.nVertexCount = indices.GetSize() - key.nFirstVertex;
        if (key.nVertexCount > 0) surfaceKeys.Add(key);
    };
    auto begin = [&](const tagMapDisSurfaceStyle& style) {
        key = indoor::ColourKey(style.nValue2, indices.GetSize(), static_cast<int>(chunks.size()));
        return true;
    };
    auto region = [&](CZVDBGeoBRegion2D& r) {
        _VPointF3* points = r.GetDataF();
        if (collect && r.m_cAttr == 1) {
            CZVDBIndoorBound bound;
            for (unsigned i = 0; points && i < r.GetCount(); ++i) {
                _VPointF2 xy{points[i].x, points[i].y};
                bound.m_arrPoints.Add(xy);
            }
            bounds.Add(bound);
        }
        const unsigned n = indoor::RingCount(points, r.GetCount());
        if (n < 3) {
            ++skipped.regions;
            return;
        }
        if (vertices.GetSize() > 0 && vertices.GetSize() + static_cast<int>(n) > kMaxChunkVertices) {
            close();
            flush();
            key.nFirstVertex = 0;
            key.nParam = static_cast<int>(chunks.size());
        }
        _tavmo_vi::vi_map::ZGLCreatePolySurfaceListF(vertices, indices, points, n, 0, 1.0f);
    };
    WalkStyledRegions(*m_pLayer, *layer, level, skipped, begin, region, close);
    flush();
    surfaceChunks = std::move(chunks);
    skipped.Log("indoor surfaces");
    InitRenderStatus();
}

void CIndoorSurfaceDrawObj::CalculateIDRGridSurfaceBorder(CZVDBID* id, CZVDBGeoLayer* layer, unsigned level,
                                                          int buildingStyle, EMAPSTYLEMODE, int kind) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine || !layer || !id) return;
    const float h =
        static_cast<float>(std::pow(2.0, static_cast<double>(id->m_cDataLevel) - static_cast<double>(level)));
    const tagMapDisSurfaceStyle* building =
        buildingStyle ? SurfaceStyle(*m_pLayer, static_cast<unsigned>(buildingStyle), level) : nullptr;
    if (building && building->nValue4 == 0) building = nullptr;
    _tavmo_vi::vi_map::VertexArray vertices, run;
    _tavmo_vi::vi_map::IndexArray indices;
    _tavmo_vi::vi_map::FloatArray tex;
    std::vector<indoor::BufferSet> chunks;
    auto flushChunk = [&] {
        chunks.push_back(indoor::BufferSet{indoor::Upload(*engine, vertices), indoor::Upload(*engine, tex),
                                           indoor::Upload(*engine, indices)});
        vertices.RemoveAll();
        tex.RemoveAll();
        indices.RemoveAll();
    };
    unsigned colour = 0;
    float half = 0.0f;
    // The strips of the run pts[0..size), in pieces the strip builder takes.
    auto flushRun = [&](_VPointF3* pts, int size) {
        for (int start = 0; start + 1 < size; start += kRunPiece - 1) {
            const int len = std::min(kRunPiece, size - start);
            if (vertices.GetSize() + 4 * len > kMaxChunkVertices) flushChunk();
            const int first = indices.GetSize();
            CreatePolyLineCropPointsF(&vertices, &indices, &tex, pts + start, static_cast<unsigned>(len), half, 1);
            tagDrawKey key = indoor::ColourKey(colour, first, static_cast<int>(chunks.size()));
            key.nVertexCount = indices.GetSize() - first;
            if (key.nVertexCount > 0) borderKeys.Add(key);
        }
    };
    // Keys grow by about one per region (runs cut at tile edges add more).
    size_t regions = 0;
    for (CZVDBGeoObjSet* set : layer->GetData()) regions += set ? set->GetData().size() : 0;
    borderKeys.SetSize(borderKeys.GetSize(), static_cast<int>(std::min<size_t>(std::max<size_t>(regions, 4), 4096)));
    Skipped skipped;
    const tagMapDisSurfaceStyle* style = nullptr;
    auto begin = [&](const tagMapDisSurfaceStyle& set) {
        style = &set;
        return set.nValue4 != 0;
    };
    auto region = [&](CZVDBGeoBRegion2D& r) {
        _VPointF3* p = r.GetDataF();
        const unsigned n = indoor::RingCount(p, r.GetCount());
        if (n < 2) {
            ++skipped.regions;
            return;
        }
        const bool outline = r.m_cAttr == 1;
        if ((kind == 2 && !outline) || (kind == 3 && outline)) return;
        const tagMapDisSurfaceStyle& chosen = kind == 2 && building ? *building : *style;
        colour = chosen.nValue3;
        half = static_cast<float>(chosen.nValue4 >> 1) * h;
        if (kind == 2 && building && (level == 19 || level == 20)) half *= kWideLevelFactor;
        // Runs are stretches of the ring between tile cuts; the last one
        // closes on point 0 again unless the closing edge is a cut.
        int start = 0;
        for (unsigned i = 1; i < n; ++i) {
            if (!IsGridEdge(p[i], p[i - 1], 1024)) continue;
            flushRun(p + start, static_cast<int>(i) - start);
            start = static_cast<int>(i);
        }
        const int last = static_cast<int>(n) - start;
        if (IsGridEdge(p[n - 1], p[0], 1024)) {
            flushRun(p + start, last);
        } else if (r.GetCount() > n) {
            flushRun(p + start, last + 1);  // the stored closing point follows
        } else {
            run.SetSize(last + 1);
            std::copy(p + start, p + n, run.GetData());
            run[last] = p[0];
            flushRun(run.GetData(), last + 1);
        }
    };
    WalkStyledRegions(*m_pLayer, *layer, level, skipped, begin, region, [] {});
    flushChunk();
    borderChunks = std::move(chunks);
    skipped.Log("indoor borders");
    InitRenderStatus();
}

void CIndoorSurfaceDrawObj::InitRenderStatus() {
    if (statesBuilt) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine) return;
    matrixUniforms = engine->createUniformBufferWithSize(64);
    colourUniforms = engine->createUniformBufferWithSize(16);
    surfaceStates.pipeline =
        engine->createRenderPipelineWithDescriptor(indoor::Pipeline(_tavmo_vi::eKShaderPositionPureColor, true));
    surfaceStates.depthStencil =
        engine->createDepthStencilWithDescriptor(indoor::MaskDepthStencil(_tavmo_vi::eCompareAlways));
    borderStates.pipeline = engine->createRenderPipelineWithDescriptor(
        indoor::Pipeline(_tavmo_vi::eKShaderPositionTexturePureColor, true, _tavmo_vi::eBlendOne));
    borderStates.depthStencil = surfaceStates.depthStencil;
    statesBuilt = 1;
}

void CIndoorSurfaceDrawObj::Draw(CMapStatus& status, DRAW_TYPE type) { DrawObj(status, 0, type); }

void CIndoorSurfaceDrawObj::DrawObj(CMapStatus& status, int pass, DRAW_TYPE) {
    if (!m_pLayer || !m_pLayer->GetRenderEngine()) return;
    if (!indoor::LevelShown(showMode, status.level)) return;
    for (int i = 0; i < drawOptions.GetSize(); ++i) {
        const IndoorDrawSurfaceOptions option = drawOptions[i];
        if (option.pass != pass) continue;
        if (option.drawSurfaces) DrawGridSurface(drawLayerMan, status, option);
        if (option.drawBorders) DrawGridSurfaceBorder(drawLayerMan, status, option);
    }
}

bool CIndoorSurfaceDrawObj::WriteMatrix(_tavmo_vi::RenderEngine& engine, const GridDrawLayerMan* man,
                                        const CMapStatus& status, float heightOffset) {
    float mvp[16];
    if (!matrixUniforms || !colourUniforms || !indoor::TileMatrix(man, engine, status, heightOffset, mvp)) return false;
    indoor::WriteMatrix(matrixUniforms, mvp);
    return true;
}

void CIndoorSurfaceDrawObj::DrawGridSurface(GridDrawLayerMan* man, CMapStatus& status,
                                            const IndoorDrawSurfaceOptions& options) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    std::shared_ptr<_tavmo_vi::Render> render = engine ? engine->getRender() : nullptr;
    if (!render || surfaceKeys.GetSize() == 0) return;
    if (!WriteMatrix(*engine, man, status, options.heightOffset)) return;
    render->setRenderStatus(surfaceStates);
    render->setStencilReferenceValue(10);
    indoor::DrawIndexedKeys(*render, surfaceKeys, surfaceChunks, matrixUniforms, colourUniforms,
                            _tavmo_vi::ePrimitiveTriangles, options.alphaOverride, options.alpha);
}

void CIndoorSurfaceDrawObj::DrawGridSurfaceBorder(GridDrawLayerMan* man, CMapStatus& status,
                                                  const IndoorDrawSurfaceOptions& options) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    std::shared_ptr<_tavmo_vi::Render> render = engine ? engine->getRender() : nullptr;
    if (!render || borderKeys.GetSize() == 0) return;
    auto* control = dynamic_cast<CVMapControl*>(m_pLayer->GetMapControl());
    std::shared_ptr<_tavmo_vi::RenderTexture> texture = control ? control->BaseTexture(kHaloHatTexture) : nullptr;
    std::shared_ptr<_tavmo_vi::TextureSampler> sampler = control ? control->BaseSampler(kHaloHatTexture) : nullptr;
    if (!texture || !sampler || !texture->isTextureValid()) return;
    if (!WriteMatrix(*engine, man, status, options.heightOffset)) return;
    render->setRenderStatus(borderStates);
    render->setStencilReferenceValue(10);
    render->setTextureAndSampler(texture, sampler, 0);
    indoor::DrawIndexedKeys(*render, borderKeys, borderChunks, matrixUniforms, colourUniforms,
                            _tavmo_vi::ePrimitiveTriangles, options.alphaOverride, options.alpha);
}

}  // namespace _tavmo_framework
