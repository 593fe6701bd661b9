#include "app/map/basemap/drawobj/SurfaceDrawObj.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "app/map/basemap/drawobj/LineDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "app/map/basemap/vmap/VMapControl.h"
#include "vi/com/gdi/zgl/ZGLLine.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/vos/VGeoAlgo.h"
#include "vi/vos/VLog.h"

namespace _tavmo_framework {

namespace {

constexpr double kEastEdge = 20037320.0;
constexpr double kWestEdge = -20037028.0;
constexpr EMAPSCENE kImageScene = static_cast<EMAPSCENE>(25);

std::vector<SceneTracer>* CopyTracers(const std::vector<SceneTracer>* t) {
    if (!t) return nullptr;
    auto* copy = VNew<std::vector<SceneTracer>>(1, __FILE__, __LINE__);
    if (copy) *copy = *t;
    return copy;
}

// Orientation of c against the line a-b: -1, 0 or 1.
int Side(const _VPointF3& a, const _VPointF3& b, const _VPointF3& c) {
    const double v = (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
                     (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
    return v > 0.0 ? 1 : (v < 0.0 ? -1 : 0);
}

bool OnSegment(const _VPointF3& a, const _VPointF3& b, const _VPointF3& c) {
    return std::min(a.x, b.x) <= c.x && c.x <= std::max(a.x, b.x) && std::min(a.y, b.y) <= c.y &&
           c.y <= std::max(a.y, b.y);
}

bool SegmentsMeet(const _VPointF3& a, const _VPointF3& b, const _VPointF3& c, const _VPointF3& d) {
    const int s1 = Side(a, b, c), s2 = Side(a, b, d), s3 = Side(c, d, a), s4 = Side(c, d, b);
    if (s1 != s2 && s3 != s4 && s1 != 0 && s2 != 0 && s3 != 0 && s4 != 0) return true;
    if (s1 == 0 && OnSegment(a, b, c)) return true;
    if (s2 == 0 && OnSegment(a, b, d)) return true;
    if (s3 == 0 && OnSegment(c, d, a)) return true;
    return s4 == 0 && OnSegment(c, d, b);
}

// True when every edge of the ring p (n points, no closing copy) turns the
// same way, clearly, around the points' mean and the ring winds around it
// once: each ray from the mean then meets one edge, so the ring is simple.
// False proves nothing.
bool StarAroundCentroid(const _VPointF3* p, unsigned n) {
    double cx = 0.0, cy = 0.0;
    for (unsigned i = 0; i < n; ++i) {
        cx += p[i].x;
        cy += p[i].y;
    }
    cx /= n;
    cy /= n;
    int sign = 0, crossings = 0;
    double ax = p[n - 1].x - cx, ay = p[n - 1].y - cy;
    for (unsigned i = 0; i < n; ++i) {
        const double bx = p[i].x - cx, by = p[i].y - cy;
        const double turn = ax * by - ay * bx;
        // Far from the rounding of the products.
        const double margin = 1e-9 * (std::fabs(ax * by) + std::fabs(ay * bx));
        const int s = turn > margin ? 1 : (turn < -margin ? -1 : 0);
        if (s == 0 || (sign != 0 && s != sign)) return false;
        sign = s;
        // Edges crossing the ray to the right of the mean.
        if ((ay > 0.0) != (by > 0.0) && ax - ay * (bx - ax) / (by - ay) > 0.0) ++crossings;
        ax = bx;
        ay = by;
    }
    return crossings == 1;
}

// Rings longer than this are not checked for crossings (quadratic test).
constexpr unsigned kMaxCheckedRing = 4096;

}  // namespace

CVertexDataSurface::~CVertexDataSurface() {
    for (int i = 0; i < m_arrKeys.GetSize(); ++i) VDelete(m_arrKeys[i].tracers);
    m_arrKeys.RemoveAll();
    m_vecChunks.clear();
}

CSurfaceMesh::CSurfaceMesh(int grow) {
    m_vertices.SetSize(0, grow);
    m_indices.SetSize(0, grow);
}

bool CSurfaceMesh::MakeRoom(unsigned count, _tavmo_vi::RenderEngine& engine, std::vector<Chunk>& chunks, int limit) {
    if (m_vertices.GetSize() == 0 || static_cast<long long>(m_vertices.GetSize()) + count <= limit) return false;
    Flush(engine, chunks);
    return true;
}

void CSurfaceMesh::Flush(_tavmo_vi::RenderEngine& engine, std::vector<Chunk>& chunks) {
    if (m_indices.GetSize() > 0 && m_vertices.GetSize() > 0) {
        Chunk c;
        c.pVertexBuffer = engine.createBufferWithBytes(m_vertices.GetData(),
                                                       static_cast<unsigned>(m_vertices.GetSize()) * sizeof(_VPointF3),
                                                       _tavmo_vi::eStorageModeGPU);
        c.pIndexBuffer = engine.createBufferWithBytes(
            m_indices.GetData(), static_cast<unsigned>(m_indices.GetSize()) * 2u, _tavmo_vi::eStorageModeGPU);
        chunks.push_back(c);
    }
    m_vertices.RemoveAll();
    m_indices.RemoveAll();
}

CSurfaceDrawObj::CSurfaceDrawObj() : m_nPlacement(0), m_pVertexData(nullptr) {
    m_nGroupKey = 7;
    m_arrDrawKeys.SetSize(0, 64);
}

CSurfaceDrawObj::~CSurfaceDrawObj() { Release(); }

void CSurfaceDrawObj::Init(const _VDPoint& origin, CBaseLayer* layer, unsigned int level, float order) {
    CDrawObj::Init(origin, layer, level, order);
    InitRenderStatus();
}

_tavmo_vi::RenderPiplineDescriptor CSurfaceDrawObj::AreaPipeline(_tavmo_vi::eKShaderType type) {
    // The line pipeline with straight (not premultiplied) colour.
    _tavmo_vi::RenderPiplineDescriptor p = CLineDrawObj::LinePipeline(type);
    p.colorAttachment.sourceRGBBlendFactor = _tavmo_vi::eBlendSourceAlpha;
    return p;
}

void CSurfaceDrawObj::InitRenderStatus() {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine) return;
    m_stPatternStates.pipeline =
        engine->createRenderPipelineWithDescriptor(AreaPipeline(_tavmo_vi::eKShaderPositionTexture2));
    m_stWaterStates.pipeline = engine->createRenderPipelineWithDescriptor(AreaPipeline(_tavmo_vi::eKShaderWaterWave));
    m_stPlainStates.pipeline =
        engine->createRenderPipelineWithDescriptor(AreaPipeline(_tavmo_vi::eKShaderPositionPureColor));
}

void CSurfaceDrawObj::FormatVBOKey(CZVDBID* id, int) {
    if (!id) return;
    m_tileId = *id;
    FormatShortKey(m_strKey, *id, m_fOrder, "_surface_pt");
}

bool CSurfaceDrawObj::RingCrossesItself(const _VPointF3* p, unsigned count) {
    unsigned n = count;
    if (n > 1 && p[0].x == p[n - 1].x && p[0].y == p[n - 1].y) --n;  // closing copy
    if (n < 4 || n > kMaxCheckedRing) return false;
    if (StarAroundCentroid(p, n)) return false;
    // Edge boxes swept in order of their left side: only edges whose x
    // ranges overlap are compared.
    struct Edge {
        float minX, maxX, minY, maxY;
        unsigned i;
    };
    thread_local std::vector<Edge> edges;
    edges.resize(n);
    for (unsigned i = 0; i < n; ++i) {
        const _VPointF3& a = p[i];
        const _VPointF3& b = p[i + 1 == n ? 0 : i + 1];
        if (!std::isfinite(a.x)) return false;  // no order to sweep in
        edges[i] = Edge{std::min(a.x, b.x), std::max(a.x, b.x), std::min(a.y, b.y), std::max(a.y, b.y), i};
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& l, const Edge& r) { return l.minX < r.minX; });
    for (unsigned s = 0; s < n; ++s) {
        const Edge& e = edges[s];
        for (unsigned t = s + 1; t < n && edges[t].minX <= e.maxX; ++t) {
            const Edge& f = edges[t];
            if (f.maxY < e.minY || f.minY > e.maxY) continue;
            const unsigned i = std::min(e.i, f.i), j = std::max(e.i, f.i);
            if (j == i + 1 || (i == 0 && j == n - 1)) continue;  // neighbours share a corner
            if (SegmentsMeet(p[i], p[i + 1], p[j], p[j + 1 == n ? 0 : j + 1])) return true;
        }
    }
    return false;
}

bool CSurfaceDrawObj::SimplifyRing(const _VPointF3* points, unsigned count, unsigned level,
                                   std::vector<_VPointF3>& out) {
    // Hundredths relative to the origin, so a far tile cannot overflow.
    out.clear();
    CVArray<_VPoint> in, kept;
    in.SetSize(0, static_cast<int>(count));
    for (unsigned i = 0; i < count; ++i) {
        const double x = static_cast<double>(points[i].x) * 100.0, y = static_cast<double>(points[i].y) * 100.0;
        if (std::fabs(x) >= INT_MAX || std::fabs(y) >= INT_MAX) return false;
        in.Add(_VPoint{static_cast<int>(x), static_cast<int>(y)});
    }
    _tavmo_vi::smooth_dp(in, kept, static_cast<int>(std::min(level, 15u)));
    out.reserve(static_cast<size_t>(kept.GetSize()));
    for (int i = 0; i < kept.GetSize(); ++i)
        out.push_back(_VPointF3{static_cast<float>(kept[i].x * 0.01), static_cast<float>(kept[i].y * 0.01), 0.0f});
    return true;
}

bool CSurfaceDrawObj::PrepareRing(const _VPointF3* points, unsigned count, bool simplify, unsigned level,
                                  const CVRect& bound, int dataLevel, std::vector<_VPointF3>& out) {
    out.clear();
    if (!points || count < 3) return false;
    for (unsigned i = 0; i < count; ++i) {
        if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y) || !std::isfinite(points[i].z)) return false;
    }
    if (simplify) {
        if (!SimplifyRing(points, count, level, out)) return false;
    } else {
        out.assign(points, points + count);
    }
    if (out.size() < 3) return false;
    const double s = std::pow(2.0, 18 - dataLevel);
    const double left = bound.left;
    if (bound.right > kEastEdge && left <= kEastEdge - 1.0) {
        const float edge = static_cast<float>((kEastEdge - left) / s);
        for (_VPointF3& p : out) {
            if (p.x * s + left >= kEastEdge) p.x = edge;
        }
    } else if (bound.right <= kEastEdge && left < kWestEdge) {
        const float edge = static_cast<float>((kWestEdge - left) / s);
        for (_VPointF3& p : out) {
            if (p.x * s + left <= kWestEdge) p.x = edge;
        }
    }
    return !RingCrossesItself(out.data(), static_cast<unsigned>(out.size()));
}

void CSurfaceDrawObj::Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE, EMAPSCENE) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine) return;
    Release();
    CVertexDataBase* data =
        TakeVertexData(m_strKey, [&]() -> CVertexDataBase* { return BuildData(layer, level, *engine); });
    m_pVertexData = dynamic_cast<CVertexDataSurface*>(data);
    if (!m_pVertexData) {
        DropVertexData(m_strKey, data);
        return;
    }
    GenerateDrawKeys(MAPDIS_SURFACE, level, m_pLayer->GetSceneMode());
}

CVertexDataSurface* CSurfaceDrawObj::BuildData(CZVDBGeoLayer* layer, unsigned int level,
                                               _tavmo_vi::RenderEngine& engine) {
    CVertexDataSurface* data = new CVertexDataSurface();
    if (!data) return nullptr;
    CSurfaceMesh mesh(1024);
    std::vector<_VPointF3> ring;
    using Key = CVertexDataSurface::VertexDataKey;
    auto close = [&](Key& key) {
        key.nIndexCount = mesh.m_indices.GetSize() - key.nIndexStart;
        if (key.nIndexCount > 0 && data->m_arrKeys.Add(key) >= 0) {
            key.tracers = nullptr;  // the appended copy owns them
        } else {
            VDelete(key.tracers);
        }
    };
    auto startAt = [&](Key& key) {
        key.nIndexStart = mesh.m_indices.GetSize();
        key.nChunk = static_cast<int>(data->m_vecChunks.size());
    };
    CZVDBGeoObjSet** sets = nullptr;
    const int setCount = layer ? layer->GetData(sets) : 0;
    // Room for the tile's rings at once (bounded by a chunk) instead of
    // growing step by step.
    long long points = 0;
    for (int s = 0; s < setCount && sets; ++s) {
        if (!sets[s]) continue;
        for (const std::shared_ptr<CZVDBGeoObj>& obj : sets[s]->GetData()) {
            if (const auto* region = dynamic_cast<const CZVDBGeoBRegion2D*>(obj.get())) points += region->GetCount();
        }
    }
    const int room = static_cast<int>(std::min<long long>(std::max<long long>(points, 1024), kMaxChunkVertices));
    mesh.m_vertices.SetSize(0, room);
    mesh.m_indices.SetSize(0, 3 * room);
    for (int s = 0; s < setCount && sets; ++s) {
        CZVDBGeoObjSet* set = sets[s];
        if (!set || set->GetData().empty()) continue;
        Key key;
        key.nStyleId = static_cast<int>(set->GetStyle());
        startAt(key);
        bool found = false;
        for (const std::shared_ptr<CZVDBGeoObj>& obj : set->GetData()) {
            if (!obj) continue;
            SetTracer(key, obj->m_cViewMask, obj->GetSceneAttr());
            if (const auto* region = dynamic_cast<const CZVDBGeoBRegion2D*>(obj.get())) {
                key.nStartLevel = region->m_nGroup;
                found = true;
                break;
            }
        }
        if (!found) {
            VDelete(key.tracers);
            continue;
        }
        for (const std::shared_ptr<CZVDBGeoObj>& obj : set->GetData()) {
            const auto* region = dynamic_cast<const CZVDBGeoBRegion2D*>(obj.get());
            if (!region) continue;
            if (region->m_cViewMask != key.mask || !SameTracers(key.tracers, region->GetSceneAttr()) ||
                region->m_nGroup != key.nStartLevel) {
                close(key);
                key = Key();
                key.nStyleId = static_cast<int>(set->GetStyle());
                key.nStartLevel = region->m_nGroup;
                SetTracer(key, region->m_cViewMask, region->GetSceneAttr());
                startAt(key);
            }
            if (!PrepareRing(region->GetDataF(), region->GetCount(), m_nUserFlag != 0, level, m_tileId.m_rcBound,
                             m_tileId.m_cDataLevel, ring))
                continue;
            if (ring.size() > static_cast<size_t>(kMaxChunkVertices)) continue;
            const unsigned n = static_cast<unsigned>(ring.size());
            if (mesh.m_vertices.GetSize() > 0 &&
                static_cast<long long>(mesh.m_vertices.GetSize()) + n > kMaxChunkVertices) {
                // The run goes on in the next chunk with the same attributes.
                Key next = key;
                next.tracers = CopyTracers(key.tracers);
                close(key);
                mesh.Flush(engine, data->m_vecChunks);
                key = next;
                startAt(key);
            }
            _tavmo_vi::vi_map::ZGLCreatePolySurfaceListF(mesh.m_vertices, mesh.m_indices, ring.data(), n, 0, 1.0f);
        }
        close(key);
    }
    mesh.Flush(engine, data->m_vecChunks);
    return data;
}

bool CSurfaceDrawObj::TakeTexture(const CVString& name) {
    if (!m_pLayer || name.IsEmpty()) return false;
    std::shared_ptr<_tavmo_vi::VImage> image;
    if (ImageTextrueRes* res = m_pLayer->GetImageFromGroup(name)) image = res->image;
    if (!image) {
        IVStyleInterface* style = m_pLayer->GetStyle();
        if (!style || !style->LoadImage(name, image, kImageScene) || !image) return false;
    }
    return m_pLayer->AddImageToGroup(name, image) != nullptr;
}

void CSurfaceDrawObj::GenerateDrawKeys(EMAPDISSTYLE displayStyle, unsigned int level, EMAPSCENE scene) {
    if (!m_pVertexData || !m_pLayer) return;
    IVStyleInterface* style = m_pLayer->GetStyle();
    if (!style) return;
    for (int i = 0; i < m_pVertexData->m_arrKeys.GetSize(); ++i) {
        const CVertexDataSurface::VertexDataKey& v = m_pVertexData->m_arrKeys[i];
        const int mask = GetSceneTracer(static_cast<int>(v.mask), v.tracers);
        if (!IsLevelVisible(mask, m_tileId.m_cGroupFirstLevel, m_tileId.m_cReqLevel)) continue;
        const auto* rec = static_cast<const tagMapDisSurfaceStyle*>(
            style->GetResParam(static_cast<unsigned int>(v.nStyleId), level, displayStyle, scene));
        if (!rec || rec->nKind != MAPDIS_SURFACE) continue;
        tagSurfaceDrawKey key;
        key.nColor = rec->nValue2;
        key.nIndexOffset = v.nIndexStart;
        key.nIndexCount = v.nIndexCount;
        key.nStyleId = v.nStyleId;
        key.cLevel = static_cast<uint8_t>(level);
        key.cStartLevel = static_cast<uint8_t>(v.nStartLevel & 0xFF);
        key.nScene = static_cast<int>(scene);
        key.cStyleByte = rec->nImageType;
        key.sWaterId = rec->nWaterValue;
        key.strWaterTexture = rec->strWaterImage;
        key.strPatternTexture = rec->strImage;
        key.nChunk = v.nChunk;
        if (TakeTexture(key.strPatternTexture)) key.cHeld |= kHeldPattern;
        if (TakeTexture(key.strWaterTexture)) key.cHeld |= kHeldWater;
        if (m_arrDrawKeys.Add(key) < 0) {
            if (key.cHeld & kHeldPattern) m_pLayer->ReleaseTextrueFromGroup(key.strPatternTexture);
            if (key.cHeld & kHeldWater) m_pLayer->ReleaseTextrueFromGroup(key.strWaterTexture);
        }
    }
}

void CSurfaceDrawObj::SetData(CVArray<_VPointF3, _VPointF3&>& vertices,
                              CVArray<unsigned short, unsigned short>& indices, tagSurfaceDrawKey key) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine) return;
    Release();
    const int nv = vertices.GetSize(), ni = indices.GetSize();
    bool ok = nv > 0 && nv <= kMaxChunkVertices && ni > 0;
    for (int i = 0; ok && i < ni; ++i) ok = indices[i] < nv;
    if (ok) {
        auto* data = new CVertexDataSurface();
        if (data) {
            CSurfaceMesh mesh(1);
            mesh.m_vertices.Copy(vertices);
            mesh.m_indices.Copy(indices);
            mesh.Flush(*engine, data->m_vecChunks);
            m_strKey.Empty();
            m_pVertexData = data;
            key.nChunk = 0;
            key.cHeld = 0;
            m_arrDrawKeys.Add(key);
        }
    }
    vertices.RemoveAll();
    indices.RemoveAll();
}

void CSurfaceDrawObj::Release() {
    CVertexDataBase* data = m_pVertexData;
    DropVertexData(m_strKey, data);
    m_pVertexData = nullptr;
    if (m_pLayer) {
        for (int i = 0; i < m_arrDrawKeys.GetSize(); ++i) {
            const tagSurfaceDrawKey& k = m_arrDrawKeys[i];
            if (k.cHeld & kHeldPattern) m_pLayer->ReleaseTextrueFromGroup(k.strPatternTexture);
            if (k.cHeld & kHeldWater) m_pLayer->ReleaseTextrueFromGroup(k.strWaterTexture);
        }
    }
    m_arrDrawKeys.RemoveAll();
}

// Drawing.

void CSurfaceDrawObj::Draw(CMapStatus& status, DRAW_TYPE) {
    if (!m_pVertexData || m_pVertexData->m_vecChunks.empty() || !m_pLayer) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer->GetRenderEngine();
    std::shared_ptr<_tavmo_vi::Render> render = engine ? engine->getRender() : nullptr;
    if (!render || !engine->m_camera) return;
    _tavmo_vi::RenderMatrix& model = CLineDrawObj::DrawModel();
    if (!m_nPlacement) {
        CLineDrawObj::TileMatrix(m_ptOrigin, m_nLevel, status, model);
    } else {
        const double x = WrapOriginX(m_ptOrigin.x, status.centerX);
        model.loadIdentity();
        model.setRotatef(-status.rotation, 0.0f, 0.0f, 1.0f);
        model.setRotatef(-status.overlooking, 1.0f, 0.0f, 0.0f);
        model.setTranslatef(static_cast<float>(static_cast<int>(x)), static_cast<float>(static_cast<int>(m_ptOrigin.y)),
                            0.0f);
    }
    // Every key draws under the one model.
    float mvp[16];
    engine->m_camera->getMVPMatrix(model, mvp);
    for (int i = 0; i < m_arrDrawKeys.GetSize(); ++i)
        DrawTrianglesWithKey(status, m_arrDrawKeys[i], *engine, *render, mvp);
}

ImageTextrueRes* CSurfaceDrawObj::ValidTexture(const tagSurfaceDrawKey& key, const CVString& name, bool mipmap) {
    ImageTextrueRes* res = m_pLayer->GetImageFromGroup(name);
    if (!res) return nullptr;
    if (res->texture && res->texture->isTextureValid()) return res;
    IVStyleInterface* style = m_pLayer->GetStyle();
    if (!style || !style->GetResParam(static_cast<unsigned int>(key.nStyleId), key.cLevel, MAPDIS_SURFACE,
                                      static_cast<EMAPSCENE>(key.nScene)))
        return nullptr;
    res = m_pLayer->AttachImageToGroup(name, res->image, mipmap);
    return res && res->texture && res->texture->isTextureValid() ? res : nullptr;
}

namespace {

void DrawRun(_tavmo_vi::Render& render, const tagSurfaceDrawKey& key, const CVertexDataSurface::Chunk& chunk) {
    render.drawIndexedPrimitives(_tavmo_vi::ePrimitiveTriangles, key.nIndexCount, _tavmo_vi::eIndexUInt16,
                                 chunk.pIndexBuffer, key.nIndexOffset);
}

// Linear magnification, repeat on both axes.
std::shared_ptr<_tavmo_vi::TextureSampler> RepeatSampler(_tavmo_vi::RenderEngine& engine,
                                                         _tavmo_vi::SamplerMinFilter minFilter) {
    _tavmo_vi::SamplerDescriptor sd;
    sd.magFilter = _tavmo_vi::eMagFilterLinear;
    sd.minFilter = minFilter;
    sd.wrapS = _tavmo_vi::eWrapRepeat;
    sd.wrapT = _tavmo_vi::eWrapRepeat;
    return engine.createSamplerWithDescriptor(sd);
}

void Colour(uint32_t c, float* out, float alpha) {
    out[0] = CVColor::m_table[c & 0xFF];
    out[1] = CVColor::m_table[(c >> 8) & 0xFF];
    out[2] = CVColor::m_table[(c >> 16) & 0xFF];
    out[3] = alpha;
}

}  // namespace

bool CSurfaceDrawObj::DrawPattern(_tavmo_vi::Render& render, _tavmo_vi::RenderEngine& engine,
                                  const tagSurfaceDrawKey& key, const float* mvp,
                                  const CVertexDataSurface::Chunk& chunk) {
    const double w = static_cast<double>(m_tileId.m_rcBound.right) - m_tileId.m_rcBound.left;
    if (!(w > 0.0)) return false;
    ImageTextrueRes* res = ValidTexture(key, key.strPatternTexture, true);
    if (!res) return false;
    if (!m_pPatternVert) m_pPatternVert = engine.createUniformBufferWithSize(80);
    if (!m_pPatternVert) return false;
    render.setRenderStatus(m_stPatternStates);
    render.setVertexBuffer(chunk.pVertexBuffer, 0);
    render.setTextureAndSampler(res->texture, RepeatSampler(engine, _tavmo_vi::eMinFilterLinearMipmapLinear), 0);
    _tavmo_vi::PositionTexture2_Vert_Uniforms vert{};
    std::copy(mvp, mvp + 16, vert.u_MVPMatrix);
    vert.u_TexTransform[0] = vert.u_TexTransform[1] = static_cast<float>(32.0 / w);
    m_pPatternVert->updateUniforms(&vert);
    m_pPatternVert->syncUniformData();
    render.setVertexUniformBuffer(m_pPatternVert, 1);
    DrawRun(render, key, chunk);
    return true;
}

bool CSurfaceDrawObj::DrawWater(_tavmo_vi::Render& render, _tavmo_vi::RenderEngine& engine,
                                const tagSurfaceDrawKey& key, const float* mvp,
                                const CVertexDataSurface::Chunk& chunk) {
    auto* control = dynamic_cast<CVMapControl*>(m_pLayer->GetMapControl());
    if (!control) return false;
    ImageTextrueRes* res = ValidTexture(key, key.strWaterTexture, false);
    if (!res) return false;
    if (!m_pWaterVert) m_pWaterVert = engine.createUniformBufferWithSize(80);
    if (!m_pWaterFrag) m_pWaterFrag = engine.createUniformBufferWithSize(16);
    if (!m_pWaterVert || !m_pWaterFrag) return false;
    render.setRenderStatus(m_stWaterStates);
    render.setVertexBuffer(chunk.pVertexBuffer, 0);
    render.setTextureAndSampler(res->texture, RepeatSampler(engine, _tavmo_vi::eMinFilterLinear), 0);
    const WaterWaveParams* wave = control->GetWaterWaveParams();
    _tavmo_vi::WaterWave_Vert_Uniforms vert{};
    std::copy(mvp, mvp + 16, vert.u_MVPMatrix);
    vert.u_texReapFactor[0] = vert.u_texReapFactor[1] = wave->amplitude;
    vert.u_texTransFactor = wave->phase;
    m_pWaterVert->updateUniforms(&vert);
    m_pWaterVert->syncUniformData();
    render.setVertexUniformBuffer(m_pWaterVert, 1);
    _tavmo_vi::WaterWave_Frag_Uniforms frag{};
    Colour(key.nColor, frag.u_WaterColour, CVColor::m_table[(key.nColor >> 24) & 0xFF]);
    m_pWaterFrag->updateUniforms(&frag);
    m_pWaterFrag->syncUniformData();
    render.setFragmentUniformBuffer(m_pWaterFrag, 0);
    DrawRun(render, key, chunk);
    return true;
}

void CSurfaceDrawObj::DrawPlain(_tavmo_vi::Render& render, _tavmo_vi::RenderEngine& engine,
                                const tagSurfaceDrawKey& key, const float* mvp, const CVertexDataSurface::Chunk& chunk,
                                float level) {
    if (!m_pPlainVert) m_pPlainVert = engine.createUniformBufferWithSize(64);
    if (!m_pPlainFrag) m_pPlainFrag = engine.createUniformBufferWithSize(16);
    if (!m_pPlainVert || !m_pPlainFrag) return;
    render.setRenderStatus(m_stPlainStates);
    render.setVertexBuffer(chunk.pVertexBuffer, 0);
    _tavmo_vi::MVPMatrix_Uniforms vert{};
    std::copy(mvp, mvp + 16, vert.u_MVPMatrix);
    m_pPlainVert->updateUniforms(&vert);
    m_pPlainVert->syncUniformData();
    render.setVertexUniformBuffer(m_pPlainVert, 1);
    const float a = CVColor::m_table[(key.nColor >> 24) & 0xFF];
    const float faded = a * 2.0f * (level - static_cast<float>(key.cStartLevel) + 0.5f);
    _tavmo_vi::SingleColor_Frag_Uniforms frag{};
    Colour(key.nColor, frag.u_color, std::min(std::max(faded, 0.0f), a));
    m_pPlainFrag->updateUniforms(&frag);
    m_pPlainFrag->syncUniformData();
    render.setFragmentUniformBuffer(m_pPlainFrag, 0);
    DrawRun(render, key, chunk);
}

void CSurfaceDrawObj::DrawTrianglesWithKey(CMapStatus& status, tagSurfaceDrawKey& key, _tavmo_vi::RenderEngine& engine,
                                           _tavmo_vi::Render& render, const float* mvp) {
    if (!m_pVertexData || !m_pLayer || key.nIndexCount <= 0 || key.nIndexOffset < 0 || key.nChunk < 0 ||
        static_cast<size_t>(key.nChunk) >= m_pVertexData->m_vecChunks.size())
        return;
    const CVertexDataSurface::Chunk& chunk = m_pVertexData->m_vecChunks[static_cast<size_t>(key.nChunk)];
    if (!chunk.pVertexBuffer || !chunk.pIndexBuffer) return;
    const unsigned vertices = chunk.pVertexBuffer->getBufferLength() / sizeof(_VPointF3);
    if (vertices < 1 || vertices > static_cast<unsigned>(kMaxChunkVertices)) return;
    if (static_cast<unsigned long long>(key.nIndexOffset) + static_cast<unsigned>(key.nIndexCount) >
        chunk.pIndexBuffer->getBufferLength() / 2u)
        return;
    if (!status.noDeferredDraw) {
        if (!key.strPatternTexture.IsEmpty() && DrawPattern(render, engine, key, mvp, chunk)) return;
        if (key.sWaterId != -1 && !key.strWaterTexture.IsEmpty() && DrawWater(render, engine, key, mvp, chunk)) return;
    }
    DrawPlain(render, engine, key, mvp, chunk, status.level);
}

}  // namespace _tavmo_framework
