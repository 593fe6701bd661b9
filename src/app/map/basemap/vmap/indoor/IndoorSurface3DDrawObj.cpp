#include "app/map/basemap/vmap/indoor/IndoorSurface3DDrawObj.h"

#include "app/map/basemap/drawobj/GridDrawLayerMan.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/vos/VLog.h"

namespace _tavmo_framework {

namespace {

using indoor::kMaxChunkVertices;

// The fields of a set's 3D surface style that the rooms use.
struct RoomStyle {
    CZVDBGeoObjSet* set;
    unsigned minHeight;
    float heightScale;
    unsigned outline, top, side;
};

// A key of one walk over a set: closed into keys (kept even when empty) at
// the end of the set and before the walk moves to a new buffer set.
struct KeyRun {
    KeyRun(CVArray<tagDrawKey, tagDrawKey&>& k, unsigned colour, int first, size_t chunk)
        : keys(k), key(indoor::ColourKey(colour, first, static_cast<int>(chunk))) {}
    void Close(int now) {
        key.nVertexCount = now - key.nFirstVertex;
        keys.Add(key);
    }
    void Restart(size_t chunk) {
        key.nFirstVertex = 0;
        key.nParam = static_cast<int>(chunk);
    }
    CVArray<tagDrawKey, tagDrawKey&>& keys;
    tagDrawKey key;
};

}  // namespace

CIndoorSurface3DDrawObj::CIndoorSurface3DDrawObj() {
    m_nGroupKey = kSurface3DGroupKey;
    Release();
}

CIndoorSurface3DDrawObj::~CIndoorSurface3DDrawObj() {
    Release();
    ClearDrawOption();
}

void CIndoorSurface3DDrawObj::Release() {
    topKeys.RemoveAll();
    wallKeys.RemoveAll();
    outlineKeys.RemoveAll();
    drawLayerMan = nullptr;
}

void CIndoorSurface3DDrawObj::AddDrawOption(const IndoorDrawOptions* options) {
    if (options) drawOptions.Add(*static_cast<const IndoorDrawSurface3DOptions*>(options));
}

// Emptied keeping the storage: the layer clears and refills every frame.
void CIndoorSurface3DDrawObj::ClearDrawOption() { drawOptions.RemoveAt(0, drawOptions.GetSize()); }

void CIndoorSurface3DDrawObj::CalculateIDRGridHouse(CZVDBGeoLayer* layer, unsigned level, double, EMAPSTYLEMODE) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (level <= 17 || !engine || !layer) return;
    IVStyleInterface* styles = m_pLayer->GetStyle();
    std::vector<RoomStyle> sets;
    int unstyled = 0, others = 0, short_ = 0;
    for (CZVDBGeoObjSet* set : layer->GetData()) {
        if (!set || set->GetData().empty()) continue;
        const auto* rec = styles ? static_cast<const tagMapDisSurface3DStyle*>(styles->GetResParam(
                                       set->GetStyle(), level, MAPDIS_SURFACE3D, m_pLayer->GetSceneMode()))
                                 : nullptr;
        if (!rec || rec->nKind != MAPDIS_SURFACE3D) {
            ++unstyled;
            continue;
        }
        sets.push_back(RoomStyle{set, static_cast<uint16_t>(rec->nValue2), rec->fRatio,
                                 static_cast<unsigned>(rec->nValue6), static_cast<unsigned>(rec->nValue7),
                                 static_cast<unsigned>(rec->nValue8)});
        for (const std::shared_ptr<CZVDBGeoObj>& obj : set->GetData()) {
            const auto* room = dynamic_cast<const CZVDBGeoBRegion3D*>(obj.get());
            if (!room)
                ++others;
            else if (indoor::RingCount(room->GetDataF(), room->GetCount()) < 3)
                ++short_;
        }
    }
    _tavmo_vi::vi_map::VertexArray points;
    // The rooms of a set with 3 or more points, their ring at height 3 in points.
    auto rooms = [&](const RoomStyle& s, auto visit) {
        for (const std::shared_ptr<CZVDBGeoObj>& obj : s.set->GetData()) {
            const auto* room = dynamic_cast<const CZVDBGeoBRegion3D*>(obj.get());
            const unsigned n = room ? indoor::RingCount(room->GetDataF(), room->GetCount()) : 0;
            if (n < 3) continue;
            points.SetSize(static_cast<int>(n));
            for (unsigned i = 0; i < n; ++i)
                points[static_cast<int>(i)] = _VPointF3{room->GetDataF()[i].x, room->GetDataF()[i].y, kRoomHeight};
            visit(*room, n);
        }
    };

    _tavmo_vi::vi_map::VertexArray wallVertices, topVertices, outlineVertices;
    _tavmo_vi::vi_map::ColorArray wallColours;
    _tavmo_vi::vi_map::IndexArray topIndices, outlineIndices;
    std::vector<indoor::BufferSet> walls, tops, outlines;
    auto flush = [&](std::vector<indoor::BufferSet>& into, _tavmo_vi::vi_map::VertexArray& v, auto& second,
                     bool indexed) {
        std::shared_ptr<_tavmo_vi::VertexBuffer> a = indoor::Upload(*engine, v), b = indoor::Upload(*engine, second);
        into.push_back(indexed ? indoor::BufferSet{a, nullptr, b} : indoor::BufferSet{a, b, nullptr});
        v.RemoveAll();
        second.RemoveAll();
    };
    for (const RoomStyle& s : sets) {
        KeyRun run(wallKeys, s.side, wallVertices.GetSize(), walls.size());
        rooms(s, [&](const CZVDBGeoBRegion3D&, unsigned n) {
            if (wallVertices.GetSize() > 0 && wallVertices.GetSize() + 6 * static_cast<int>(n) > kMaxChunkVertices) {
                run.Close(wallVertices.GetSize());
                flush(walls, wallVertices, wallColours, false);
                run.Restart(walls.size());
            }
            _tavmo_vi::vi_map::ZGLCreatePolyHouseSideListFWithBlending(wallVertices, wallColours, points.GetData(), n,
                                                                       s.side, s.minHeight, s.heightScale, 1);
        });
        run.Close(wallVertices.GetSize());
    }
    for (const RoomStyle& s : sets) {
        KeyRun run(topKeys, s.top, topIndices.GetSize(), tops.size());
        rooms(s, [&](const CZVDBGeoBRegion3D&, unsigned n) {
            if (topVertices.GetSize() > 0 && topVertices.GetSize() + static_cast<int>(n) > kMaxChunkVertices) {
                run.Close(topIndices.GetSize());
                flush(tops, topVertices, topIndices, true);
                run.Restart(tops.size());
            }
            _tavmo_vi::vi_map::ZGLCreatePolySurfaceListF(topVertices, topIndices, points.GetData(), n, s.minHeight,
                                                         s.heightScale);
        });
        run.Close(topIndices.GetSize());
    }
    for (const RoomStyle& s : sets) {
        KeyRun run(outlineKeys, s.outline, outlineIndices.GetSize(), outlines.size());
        rooms(s, [&](const CZVDBGeoBRegion3D& room, unsigned n) {
            if (static_cast<float>(s.minHeight) > room.GetDataF()[0].z) return;
            if (outlineVertices.GetSize() > 0 && outlineVertices.GetSize() + static_cast<int>(n) > kMaxChunkVertices) {
                run.Close(outlineIndices.GetSize());
                flush(outlines, outlineVertices, outlineIndices, true);
                run.Restart(outlines.size());
            }
            const int b = outlineVertices.GetSize();
            for (unsigned i = 0; i < n; ++i) outlineVertices.Add(points[static_cast<int>(i)]);
            auto pair = [&](unsigned from, unsigned to) {
                const bool cut = IsGridEdge(points[static_cast<int>(from)], points[static_cast<int>(to)], 1024);
                outlineIndices.Add(static_cast<unsigned short>(cut ? 0 : b + static_cast<int>(from)));
                outlineIndices.Add(static_cast<unsigned short>(cut ? 0 : b + static_cast<int>(to)));
            };
            for (unsigned i = 1; i < n; ++i) pair(i - 1, i);
            pair(n - 1, 0);
        });
        run.Close(outlineIndices.GetSize());
    }
    InitRenderResource();
    flush(tops, topVertices, topIndices, true);
    flush(outlines, outlineVertices, outlineIndices, true);
    flush(walls, wallVertices, wallColours, false);
    topChunks = std::move(tops);
    outlineChunks = std::move(outlines);
    wallChunks = std::move(walls);
    if (unstyled || others || short_)
        CVLog::LogTag(_tavmo_vi::kLogWarn, "indoor",
                      "indoor rooms: left out %d unstyled sets, %d objects that are not 3D regions, %d regions too "
                      "short or not finite",
                      unstyled, others, short_);
}

void CIndoorSurface3DDrawObj::InitRenderResource() {
    if (resourcesBuilt) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine) return;
    matrixUniforms = engine->createUniformBufferWithSize(64);
    colourUniforms = engine->createUniformBufferWithSize(16);
    wallAlphaUniforms = engine->createUniformBufferWithSize(8);
    std::shared_ptr<_tavmo_vi::DepthStencilState> room =
        engine->createDepthStencilWithDescriptor(indoor::MaskDepthStencil(_tavmo_vi::eCompareLessEqual));
    wallStates.pipeline =
        engine->createRenderPipelineWithDescriptor(indoor::Pipeline(_tavmo_vi::eKShaderPositionColor, false));
    blendedWallStates.pipeline =
        engine->createRenderPipelineWithDescriptor(indoor::Pipeline(_tavmo_vi::eKShaderPositionColor, true));
    topStates.pipeline =
        engine->createRenderPipelineWithDescriptor(indoor::Pipeline(_tavmo_vi::eKShaderPositionPureColor, false));
    for (_tavmo_vi::RenderStates* s : {&wallStates, &blendedWallStates, &topStates}) {
        s->depthStencil = room;
        s->polygonOffsetFactor = -2.0f;
        s->polygonOffsetUnits = -2.0f;
    }
    outlineStates.pipeline = topStates.pipeline;
    resourcesBuilt = 1;
}

void CIndoorSurface3DDrawObj::Draw(CMapStatus& status, DRAW_TYPE type) { DrawObj(status, 0, type); }

void CIndoorSurface3DDrawObj::DrawObj(CMapStatus& status, int pass, DRAW_TYPE) {
    if (!m_pLayer || !m_pLayer->GetRenderEngine()) return;
    if (!indoor::LevelShown(showMode, status.level)) return;
    for (int i = 0; i < drawOptions.GetSize(); ++i) {
        const IndoorDrawSurface3DOptions option = drawOptions[i];
        if (option.pass == pass) DrawGridHouse(drawLayerMan, status, option);
    }
}

void CIndoorSurface3DDrawObj::DrawWalls(_tavmo_vi::Render& render, const IndoorDrawSurface3DOptions& options) {
    render.setRenderStatus(options.blendWalls ? blendedWallStates : wallStates);
    render.setStencilReferenceValue(10);
    _tavmo_vi::PositionColor_Frag_Uniforms alpha{};
    alpha.u_bUseColorAlpha = options.alphaOverride != 0;
    alpha.u_fColorAlpha = options.alphaOverride ? options.alpha : 0.0f;
    wallAlphaUniforms->updateUniforms(&alpha);
    wallAlphaUniforms->syncUniformData();
    if (!options.drawWalls) return;
    indoor::DrawWallKeys(render, wallKeys, wallChunks, matrixUniforms, wallAlphaUniforms);
}

void CIndoorSurface3DDrawObj::DrawGridHouse(GridDrawLayerMan* man, CMapStatus& status,
                                            const IndoorDrawSurface3DOptions& options) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    std::shared_ptr<_tavmo_vi::Render> render = engine ? engine->getRender() : nullptr;
    if (!render || !resourcesBuilt || !matrixUniforms || !colourUniforms || !wallAlphaUniforms) return;
    float mvp[16];
    if (!indoor::TileMatrix(man, *engine, status, options.heightOffset, mvp)) return;
    indoor::WriteMatrix(matrixUniforms, mvp);
    DrawWalls(*render, options);
    render->setRenderStatus(topStates);
    render->setStencilReferenceValue(10);
    indoor::DrawIndexedKeys(*render, topKeys, topChunks, matrixUniforms, colourUniforms, _tavmo_vi::ePrimitiveTriangles,
                            options.alphaOverride, options.alpha);
    render->setRenderStatus(outlineStates);
    render->setStencilReferenceValue(10);
    indoor::DrawIndexedKeys(*render, outlineKeys, outlineChunks, matrixUniforms, colourUniforms,
                            _tavmo_vi::ePrimitiveLines, options.alphaOverride, options.alpha);
}

}  // namespace _tavmo_framework
