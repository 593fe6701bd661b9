#include "app/map/basemap/vmap/indoor/IndoorExteriorDrawObj.h"

#include <cmath>
#include <algorithm>

#include "app/map/basemap/drawobj/GridDrawLayerMan.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/vos/VLog.h"

namespace _tavmo_framework {

namespace {

using indoor::kMaxChunkVertices;

const tagMapDisSurfaceStyle* ExteriorStyle(const CBaseLayer& layer, int id, unsigned level) {
    IVStyleInterface* style = layer.GetStyle();
    const auto* rec = style ? static_cast<const tagMapDisSurfaceStyle*>(style->GetResParam(
                                  static_cast<unsigned>(id), level, MAPDIS_SURFACE, layer.GetSceneMode()))
                            : nullptr;
    return rec && rec->nKind == MAPDIS_SURFACE ? rec : nullptr;
}

bool Given(float value) { return value != kIndoorOptionUnset; }

// The ring of outline at the shell's height in ring; false when it has fewer
// than 3 points, is not finite or encloses no area.
bool ShellRing(const CZVDBIndoorBound& outline, _tavmo_vi::vi_map::VertexArray& ring) {
    const int n = outline.m_arrPoints.GetSize();
    ring.SetSize(n);
    for (int i = 0; i < n; ++i)
        ring[i] = _VPointF3{outline.m_arrPoints[i].x, outline.m_arrPoints[i].y, CIndoorExteriorDrawObj::kShellHeight};
    const unsigned count = indoor::RingCount(ring.GetData(), static_cast<unsigned>(n));
    if (count < 3) return false;
    ring.SetSize(static_cast<int>(count));
    double area = 0.0;
    for (unsigned i = 0; i < count; ++i) {
        const _VPointF3& a = ring[static_cast<int>(i)];
        const _VPointF3& b = ring[static_cast<int>((i + 1) % count)];
        area += static_cast<double>(a.x) * b.y - static_cast<double>(b.x) * a.y;
    }
    return std::fabs(area) > 1e-6;
}

void Rgba(int32_t word, float out[4]) {
    const uint32_t w = static_cast<uint32_t>(word);
    for (int c = 0; c < 4; ++c) out[c] = static_cast<float>((w >> (8 * c)) & 0xFF) / 255.0f;
}

}  // namespace

CIndoorExteriorDrawObj::CIndoorExteriorDrawObj() {
    m_nGroupKey = kExteriorGroupKey;
    Release();
}

CIndoorExteriorDrawObj::~CIndoorExteriorDrawObj() {
    Release();
    ClearDrawOption();
}

void CIndoorExteriorDrawObj::Release() {
    wallKeys.RemoveAll();
    topKeys.RemoveAll();
    outlineKeys.RemoveAll();
}

void CIndoorExteriorDrawObj::AddDrawOption(const IndoorDrawOptions* o) {
    if (o) options.Add(*static_cast<const IndoorDrawExteriorsOptions*>(o));
}

// Emptied keeping the storage: the layer clears and refills every frame.
void CIndoorExteriorDrawObj::ClearDrawOption() { options.RemoveAt(0, options.GetSize()); }

void CIndoorExteriorDrawObj::CalculateIDRExterior(CVArray<CZVDBIndoorBound, CZVDBIndoorBound&>& outlines,
                                                  unsigned short level, int styleId, int wallStyleId,
                                                  GridDrawLayerMan*, int noWalls, int skipTileEdges) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine || outlines.GetSize() == 0) return;
    const tagMapDisSurfaceStyle* top = ExteriorStyle(*m_pLayer, styleId, level);
    if (!top) {
        CVLog::LogTag(_tavmo_vi::kLogWarn, "indoor", "indoor exterior: style %d has no surface style", styleId);
        return;
    }
    const tagMapDisSurfaceStyle* wallStyle = wallStyleId ? ExteriorStyle(*m_pLayer, wallStyleId, level) : nullptr;
    const unsigned wallFill = wallStyle ? wallStyle->nValue2 : top->nValue2;
    Rgba(static_cast<int32_t>(top->nValue3), colour);
    Release();

    _tavmo_vi::vi_map::VertexArray ring, walls, topVertices, outlineVertices;
    _tavmo_vi::vi_map::ColorArray wallColourWords;
    _tavmo_vi::vi_map::IndexArray topIndices, outlineIndices;
    std::vector<indoor::BufferSet> wallSets, tops, lines;
    m_builtWallColours.clear();
    auto flushWalls = [&] {
        m_builtWallColours.emplace_back(wallColourWords.GetData(), wallColourWords.GetData() + wallColourWords.GetSize());
        wallSets.push_back(indoor::BufferSet{
            indoor::Upload(*engine, walls),
            engine->createBufferWithBytes(wallColourWords.GetData(),
                                          static_cast<unsigned>(wallColourWords.GetSize()) * 4u,
                                          _tavmo_vi::eStorageModeMemory),
            nullptr});
        walls.RemoveAll();
        wallColourWords.RemoveAll();
    };
    auto flush = [&](std::vector<indoor::BufferSet>& into, _tavmo_vi::vi_map::VertexArray& v,
                     _tavmo_vi::vi_map::IndexArray& i) {
        into.push_back(indoor::BufferSet{indoor::Upload(*engine, v), nullptr, indoor::Upload(*engine, i)});
        v.RemoveAll();
        i.RemoveAll();
    };
    // Moves on to a new set when n more vertices would not fit.
    auto room = [&](std::vector<indoor::BufferSet>& into, _tavmo_vi::vi_map::VertexArray& v,
                    _tavmo_vi::vi_map::IndexArray& i, unsigned n) {
        if (v.GetSize() > 0 && v.GetSize() + static_cast<int>(n) > kMaxChunkVertices) flush(into, v, i);
    };
    // Each array grows once per set: by the outlines' point count, at most a
    // set's worth.
    long long points = 0;
    for (int o = 0; o < outlines.GetSize(); ++o) points += outlines[o].m_arrPoints.GetSize();
    auto step = [&](long long per) { return static_cast<int>(std::min<long long>(per * points, kMaxChunkVertices)); };
    walls.SetSize(0, step(6));
    wallColourWords.SetSize(0, step(6));
    topVertices.SetSize(0, step(1));
    topIndices.SetSize(0, step(3));
    outlineVertices.SetSize(0, step(1));
    outlineIndices.SetSize(0, step(2));
    for (auto* keys : {&wallKeys, &topKeys, &outlineKeys}) keys->SetSize(0, outlines.GetSize());
    int skipped = 0;
    for (int o = 0; o < outlines.GetSize(); ++o) {
        if (!ShellRing(outlines[o], ring)) {
            ++skipped;
            continue;
        }
        const unsigned n = static_cast<unsigned>(ring.GetSize());
        if (6 * n > static_cast<unsigned>(kMaxChunkVertices)) {
            ++skipped;
            continue;
        }
        if (!noWalls) {
            if (walls.GetSize() > 0 && walls.GetSize() + 6 * static_cast<int>(n) > kMaxChunkVertices) flushWalls();
            tagDrawKey key = indoor::ColourKey(wallFill, walls.GetSize(), static_cast<int>(wallSets.size()));
            _tavmo_vi::vi_map::ZGLCreatePolyHouseSideListFWithBlending(walls, wallColourWords, ring.GetData(), n,
                                                                       wallFill, 0, 1.0f, skipTileEdges);
            key.nVertexCount = walls.GetSize() - key.nFirstVertex;
            wallKeys.Add(key);
        }
        room(tops, topVertices, topIndices, n);
        tagDrawKey topKey =
            indoor::ColourKey(top->nValue2, topIndices.GetSize(), static_cast<int>(tops.size()));
        _tavmo_vi::vi_map::ZGLCreatePolySurfaceListF(topVertices, topIndices, ring.GetData(), n, 0, 1.0f);
        topKey.nVertexCount = topIndices.GetSize() - topKey.nFirstVertex;
        topKeys.Add(topKey);

        room(lines, outlineVertices, outlineIndices, n);
        tagDrawKey lineKey =
            indoor::ColourKey(top->nValue3, outlineIndices.GetSize(), static_cast<int>(lines.size()));
        const int base = outlineVertices.GetSize();
        for (unsigned i = 0; i < n; ++i) outlineVertices.Add(ring[static_cast<int>(i)]);
        const int first = outlineIndices.GetSize();
        outlineIndices.SetSize(first + 2 * static_cast<int>(n));
        for (int i = first; i < outlineIndices.GetSize(); ++i) outlineIndices[i] = 0;
        int at = first;
        auto pair = [&](unsigned from, unsigned to) {
            if (skipTileEdges && IsGridEdge(ring[static_cast<int>(from)], ring[static_cast<int>(to)], 1024)) return;
            outlineIndices[at++] = static_cast<unsigned short>(base + static_cast<int>(from));
            outlineIndices[at++] = static_cast<unsigned short>(base + static_cast<int>(to));
        };
        for (unsigned i = 1; i < n; ++i) pair(i - 1, i);
        pair(n - 1, 0);
        lineKey.nVertexCount = 2 * static_cast<int>(n);
        outlineKeys.Add(lineKey);
    }
    flushWalls();
    m_wallsRecoloured = false;
    flush(tops, topVertices, topIndices);
    flush(lines, outlineVertices, outlineIndices);
    wallChunks = std::move(wallSets);
    topChunks = std::move(tops);
    outlineChunks = std::move(lines);
    if (skipped)
        CVLog::LogTag(_tavmo_vi::kLogWarn, "indoor",
                      "indoor exterior: left out %d outlines too short, of no area or not finite", skipped);
    InitRenderResource();
}

void CIndoorExteriorDrawObj::InitRenderResource() {
    if (renderStatusReady) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine) return;
    std::shared_ptr<_tavmo_vi::PiplineState> perVertex =
        engine->createRenderPipelineWithDescriptor(indoor::Pipeline(_tavmo_vi::eKShaderPositionColor, true));
    std::shared_ptr<_tavmo_vi::PiplineState> pure =
        engine->createRenderPipelineWithDescriptor(indoor::Pipeline(_tavmo_vi::eKShaderPositionPureColor, true));
    std::shared_ptr<_tavmo_vi::DepthStencilState> always =
        engine->createDepthStencilWithDescriptor(indoor::MaskDepthStencil(_tavmo_vi::eCompareAlways));
    std::shared_ptr<_tavmo_vi::DepthStencilState> lessEqual =
        engine->createDepthStencilWithDescriptor(indoor::MaskDepthStencil(_tavmo_vi::eCompareLessEqual));
    auto set = [](_tavmo_vi::RenderStates& s, const std::shared_ptr<_tavmo_vi::PiplineState>& pipeline,
                  const std::shared_ptr<_tavmo_vi::DepthStencilState>& depth) {
        s.pipeline = pipeline;
        s.depthStencil = depth;
        s.polygonOffsetFactor = 0.0f;
        s.polygonOffsetUnits = 0.0f;
    };
    set(wallStates, perVertex, always);
    set(topStates, pure, always);
    set(wallStatesDepth, perVertex, lessEqual);
    set(topStatesDepth, pure, lessEqual);
    mvpUniforms = engine->createUniformBufferWithSize(64);
    colourUniforms = engine->createUniformBufferWithSize(16);
    alphaUniforms = engine->createUniformBufferWithSize(8);
    renderStatusReady = 1;
}

void CIndoorExteriorDrawObj::Draw(CMapStatus& status, DRAW_TYPE) {
    const int isFocus = buildingId == focusId ? 1 : 0;
    if (options.GetSize() == 0) return;
    heightFactor = 1.0f;
    for (int i = 0; i < options.GetSize(); ++i) {
        const IndoorDrawExteriorsOptions option = options[i];
        DrawGridExteriors(drawLayerMan, status, option, isFocus);
    }
}

void CIndoorExteriorDrawObj::DrawWalls(_tavmo_vi::Render& render, const IndoorDrawExteriorsOptions& option) {
    if (!option.drawWalls) return;
    _tavmo_vi::PositionColor_Frag_Uniforms alpha{};
    alpha.u_bUseColorAlpha = Given(option.alpha);
    alpha.u_fColorAlpha = Given(option.alpha) ? option.alpha : 0.0f;
    alphaUniforms->updateUniforms(&alpha);
    alphaUniforms->syncUniformData();
    const bool recolour = option.wallColour != -1;
    if (recolour || m_wallsRecoloured) {
        for (size_t c = 0; c < wallChunks.size(); ++c) {
            const std::shared_ptr<_tavmo_vi::VertexBuffer>& colours = wallChunks[c].attribute;
            auto* words = colours ? static_cast<uint32_t*>(colours->getBufferData()) : nullptr;
            const size_t count = words ? colours->getBufferLength() / 4 : 0;
            if (recolour)
                std::fill(words, words + count, static_cast<uint32_t>(option.wallColour));
            else if (c < m_builtWallColours.size() && count == m_builtWallColours[c].size())
                std::copy(m_builtWallColours[c].begin(), m_builtWallColours[c].end(), words);
        }
        m_wallsRecoloured = recolour;
    }
    indoor::DrawWallKeys(render, wallKeys, wallChunks, mvpUniforms, alphaUniforms);
}

void CIndoorExteriorDrawObj::DrawGridExteriors(GridDrawLayerMan* container, CMapStatus& status,
                                               const IndoorDrawExteriorsOptions& option, int isFocus) {
    InitRenderResource();
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    std::shared_ptr<_tavmo_vi::Render> render = engine ? engine->getRender() : nullptr;
    if (!render || !renderStatusReady) return;
    const int L = static_cast<int>(std::lround(status.level));
    const bool depth = !isFocus || option.depthTest;
    const float a0 = showMode ? (isFocus ? 0.5f : 0.8f) : 1.0f;
    float h = Given(option.heightScale) ? option.heightScale : heightFactor;
    if (m_nFloorNo < 0 && L > 18 && buildingId == focusId) h *= 0.5f;
    float mvp[16];
    if (!indoor::TileMatrix(container, *engine, status, option.zOffset, mvp, h)) return;
    indoor::WriteMatrix(mvpUniforms, mvp);

    render->setRenderStatus(depth ? wallStatesDepth : wallStates);
    render->setStencilReferenceValue(10);
    DrawWalls(*render, option);

    render->setRenderStatus(depth ? topStatesDepth : topStates);
    render->setStencilReferenceValue(10);
    if (option.drawTops) {
        float given[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        const bool recolour = option.topColour != -1 && L != 18;
        if (recolour) Rgba(option.topColour, given);
        const float a = Given(option.alpha) && L != 18 ? option.alpha : a0;
        indoor::DrawIndexedKeys(*render, topKeys, topChunks, mvpUniforms, colourUniforms,
                                _tavmo_vi::ePrimitiveTriangles, 1, a, recolour ? given : nullptr);
    }
    if (option.drawOutlines) {
        render->setStencilReferenceValue(10);
        const float a = Given(option.alpha) ? option.alpha : colour[3];
        const float own[4] = {colour[0], colour[1], colour[2], a};
        indoor::DrawIndexedKeys(*render, outlineKeys, outlineChunks, mvpUniforms, colourUniforms,
                                _tavmo_vi::ePrimitiveLines, 1, a, option.outlineUsesObjectColour ? own : nullptr);
    }
}

CIndoorExteriorExDrawObj::~CIndoorExteriorExDrawObj() {
    exterior = nullptr;
    options.RemoveAll();
}

void CIndoorExteriorExDrawObj::AddDrawOption(const IndoorDrawOptions* o) {
    if (o) options.Add(*static_cast<const IndoorDrawExteriorsOptions*>(o));
}

void CIndoorExteriorExDrawObj::Draw(CMapStatus& status, DRAW_TYPE) {
    if (!exterior) return;
    for (int i = 0; i < options.GetSize(); ++i) {
        const IndoorDrawExteriorsOptions option = options[i];
        exterior->DrawGridExteriors(exterior->drawLayerMan, status, option, 1);
    }
}

}  // namespace _tavmo_framework
