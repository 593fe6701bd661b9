// Jam route lines: the parse of "jr", the band geometry of each jam and its
// draw in pass 1.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "app/map/basemap/navi/NaviFastMath.h"
#include "app/map/basemap/navi/SpatialUtils.h"
#include "app/map/basemap/vmap/vrouteiconlayer/RouteIconLayer.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/vos/VLog.h"

using namespace _tavmo_vi;
using _tavmo_framework::VVector;
using _tavmo_vi::vi_map::FloatArray;
using _tavmo_vi::vi_map::IndexArray;
using _tavmo_vi::vi_map::VertexArray;

namespace {

std::atomic<bool> g_jamsCutLogged{false};

// The band builder for either index width.
template <class Indices>
void JamBand(VertexArray& vertices, FloatArray& tex, Indices& indices, const _VPoint* points, unsigned count, float a,
             float b, float c) {
    using Index = std::remove_reference_t<decltype(indices[0])>;
    if (!points || count < 2 || !(a > 0.0f) || !std::isfinite(a) || !std::isfinite(b) || !std::isfinite(c)) return;
    const bool fresh = vertices.GetSize() == 0;
    const long long pairs = 2LL * count - 2;
    const long long addVertices = (fresh ? 1 : 0) + 2 * pairs;
    const long long addIndices = 6 * (pairs - 1);
    const long long v0 = vertices.GetSize(), t0 = tex.GetSize(), i0 = indices.GetSize();
    if (v0 + addVertices - 1 > static_cast<long long>(std::numeric_limits<Index>::max())) return;
    if (v0 + addVertices > INT_MAX || t0 + 2 * addVertices > INT_MAX || i0 + addIndices > INT_MAX) return;
    // One growth of each array to its final size.
    if (!vertices.SetSize(static_cast<int>(v0 + addVertices)) || !tex.SetSize(static_cast<int>(t0 + 2 * addVertices)) ||
        !indices.SetSize(static_cast<int>(i0 + addIndices))) {
        vertices.SetSize(static_cast<int>(v0));
        tex.SetSize(static_cast<int>(t0));
        indices.SetSize(static_cast<int>(i0));
        return;
    }
    _VPointF3* V = vertices.GetData();
    float* T = tex.GetData() + t0;
    Index* I = indices.GetData() + i0;
    long long m = v0;
    double ox, oy;
    if (fresh) {
        ox = points[0].x;
        oy = points[0].y;
        V[0] = {static_cast<float>(ox), static_cast<float>(oy), 0.0f};
        *T++ = 0.0f;
        *T++ = 0.0f;
        m = 1;
    } else {
        ox = V[0].x;
        oy = V[0].y;
    }
    struct Seg {
        float len, nx, ny;
    };
    auto seg = [&](unsigned k) {
        const float dx = static_cast<float>(static_cast<double>(points[k + 1].x) - points[k].x);
        const float dy = static_cast<float>(static_cast<double>(points[k + 1].y) - points[k].y);
        const float len = std::max(1.0f / _tavmo_framework::SpatialUtils::FastInvSqrt(dx * dx + dy * dy), 0.00001f);
        return Seg{len, -dy / len * b, dx / len * b};
    };
    bool first = true;
    auto pair = [&](const _VPoint& p, const Seg& n, float v) {
        const float rx = static_cast<float>(p.x - ox), ry = static_cast<float>(p.y - oy);
        V[m] = {rx - n.nx, ry - n.ny, 0.0f};
        V[m + 1] = {rx + n.nx, ry + n.ny, 0.0f};
        *T++ = 0.0f;
        *T++ = v;
        *T++ = 1.0f;
        *T++ = v;
        if (!first) {
            const Index k = static_cast<Index>(m);
            *I++ = static_cast<Index>(k - 1);
            *I++ = static_cast<Index>(k - 2);
            *I++ = k;
            *I++ = static_cast<Index>(k - 1);
            *I++ = k;
            *I++ = static_cast<Index>(k + 1);
        }
        first = false;
        m += 2;
    };
    Seg prev = seg(0);
    float R = 0.0f;
    pair(points[0], prev, 0.0f);
    for (unsigned i = 1; i + 1 < count; ++i) {
        R += prev.len;
        float v = R / a;
        if (c > 0.0f) {
            const float t = std::trunc(v);
            const float g = R - t * a;
            if (c * a <= g && g <= (1.0f - c) * a) {
                R -= g - c * a;
                v = R / a;
            }
        }
        const Seg next = seg(i);
        pair(points[i], prev, v);
        pair(points[i], next, v);
        prev = next;
    }
    pair(points[count - 1], prev, (R + prev.len) / a);
}

}  // namespace

void CRouteIconData::CreatePolyLineTextrueFixedListSF(VertexArray& vertices, FloatArray& texCoords, IndexArray& indices,
                                                      const _VPoint* points, unsigned count, float textureLength,
                                                      float halfWidth, float snap) {
    JamBand(vertices, texCoords, indices, points, count, textureLength, halfWidth, snap);
}

void CRouteIconData::CreatePolyLineTextrueFixedListSF(VertexArray& vertices, FloatArray& texCoords,
                                                      JamIndexArray32& indices, const _VPoint* points, unsigned count,
                                                      float textureLength, float halfWidth, float snap) {
    JamBand(vertices, texCoords, indices, points, count, textureLength, halfWidth, snap);
}

void CRouteIconLayer::ParseJamRouteInfos(const CVArray<CVBundle>* entries) {
    VVector<TrafficJamRoad> jams;
    const int n = entries ? std::min(entries->GetSize(), kMaxJams) : 0;
    bool cut = entries && entries->GetSize() > kMaxJams;
    for (int i = 0; i < n; ++i) {
        const CVBundle& e = (*entries)[i];
        const CVArray<CVBundle>* pieces = e.GetBundleArray(CVString("l"));
        if (!pieces) continue;
        TrafficJamRoad jam;
        jam.id = _tavmo_framework::NaviFastMath::ToUid(e.GetDouble(CVString("id")));
        const int m = std::min(pieces->GetSize(), kMaxJamPieces);
        cut = cut || pieces->GetSize() > kMaxJamPieces;
        jam.roads.resize(static_cast<size_t>(m));
        for (int k = 0; k < m; ++k) {
            const CVBundle& p = (*pieces)[k];
            jam.roads[static_cast<size_t>(k)].type = p.GetInt(CVString("t"));
            if (const CVString* text = p.GetString(CVString("p")))
                CComplexPt::JsonToComplexPt(*text, jam.roads[static_cast<size_t>(k)].shape);
        }
        jams.push_back(std::move(jam));
    }
    if (cut && !g_jamsCutLogged.exchange(true))
        CVLog::Log(kLogWarn, "CRouteIconLayer: jams beyond %d (or pieces beyond %d) cut", kMaxJams, kMaxJamPieces);
    CVMutexLock lock(m_incidentMutex);
    m_jamRoads.swap(jams);
}

float CRouteIconData::JamHalfWidth(float level) {
    const double s = std::pow(2.0, 18.0 - level);
    const double f = level > 10.0f ? level * 2.0 / 3.0 : 6.6666665;
    return static_cast<float>(f * s * 0.6);
}

void CRouteIconData::CalculJamRouteLine(CMapStatus& status, const VVector<TrafficJamRoad>& jams) {
    CRouteIconLayer* layer = Owner();
    std::shared_ptr<RenderEngine> engine = layer ? layer->GetRenderEngine() : nullptr;
    if (!engine) return;
    jamRoadDrawInfos.clear();
    jamDrawKeys.clear();
    const float L = status.level;
    if (!std::isfinite(L)) return;
    const float H = JamHalfWidth(L);
    const float W = 2.0f * H;
    int level = 0;
    _tavmo_framework::NaviFastMath::ToInt32(static_cast<double>(L), level);
    std::vector<_VPoint> line;
    for (const TrafficJamRoad& jam : jams) {
        if (jam.roads.empty()) continue;
        line.clear();
        std::vector<tagDrawKey> keys;
        long long end = 0;
        for (const TrafficJamRoad::RoadInfo& road : jam.roads)
            for (int j = 0; j < road.shape.GetPartSize(); ++j) {
                const CVArray<_VPoint>* part = road.shape.GetPart(j);
                if (!part || part->GetSize() < 2) continue;
                const size_t before = line.size();
                for (int k = 0; k < part->GetSize() && line.size() < static_cast<size_t>(CRouteIconLayer::kMaxJamLinePoints); ++k) {
                    const _VPoint p{static_cast<int>((*part)[k].x / 100.0), static_cast<int>((*part)[k].y / 100.0)};
                    if (k == 0 && !line.empty() && line.back().x == p.x && line.back().y == p.y) continue;
                    line.push_back(p);
                }
                if (line.size() == before || line.size() < 2) continue;
                const long long next = 12LL * static_cast<long long>(line.size()) - 18;
                tagDrawKey key;
                key.nStyleId = road.type;
                key.nParam1 = level;
                key.nFirstVertex = static_cast<int>(end);
                key.nVertexCount = static_cast<int>(next - end);
                keys.push_back(key);
                end = next;
            }
        TrafficJamRoadDrawInfo info;
        VertexArray vertices;
        FloatArray tex;
        const unsigned n = static_cast<unsigned>(line.size());
        const void* indexBytes = nullptr;
        unsigned indexLength = 0;
        IndexArray small;
        JamIndexArray32 wide;
        if (4LL * n - 3 <= 65536) {
            CreatePolyLineTextrueFixedListSF(vertices, tex, small, line.data(), n, W, H, 0.2f);
            indexBytes = small.GetData();
            indexLength = static_cast<unsigned>(small.GetSize()) * 2u;
        } else {
            CreatePolyLineTextrueFixedListSF(vertices, tex, wide, line.data(), n, W, H, 0.2f);
            info.indexType = eIndexUInt32;
            indexBytes = wide.GetData();
            indexLength = static_cast<unsigned>(wide.GetSize()) * 4u;
        }
        if (indexLength && tex.GetSize() && vertices.GetSize()) {
            info.indexBuffer = engine->createBufferWithBytes(indexBytes, indexLength, eStorageModeMemory);
            info.texCoordBuffer = engine->createBufferWithBytes(
                tex.GetData(), static_cast<unsigned>(tex.GetSize()) * 4u, eStorageModeMemory);
            info.positionBuffer = engine->createBufferWithBytes(
                vertices.GetData(), static_cast<unsigned>(vertices.GetSize()) * 12u, eStorageModeMemory);
            info.origin[0] = vertices[0].x;
            info.origin[1] = vertices[0].y;
            info.origin[2] = vertices[0].z;
        }
        jamRoadDrawInfos.push_back(std::move(info));
        jamDrawKeys.push_back(std::move(keys));
    }
}

void CRouteIconLayer::DrawJamRouteLine(CMapStatus& status, const TrafficJamRoadDrawInfo& info,
                                       const std::vector<tagDrawKey>& keys) {
    if (!GetMapControl() || !GetStyle() || !info.positionBuffer || !info.texCoordBuffer || !info.indexBuffer) return;
    std::shared_ptr<RenderEngine> held = m_drawEngine ? nullptr : GetRenderEngine();
    RenderEngine* engine = m_drawEngine ? m_drawEngine : held.get();
    if (!engine || !engine->m_camera || !std::isfinite(status.level)) return;
    int current = 0;
    _tavmo_framework::NaviFastMath::ToInt32(static_cast<double>(status.level), current);
    const int built = keys.empty() ? current : keys.front().nParam1;
    const double d = std::fabs(static_cast<double>(status.level) - built);
    if (d >= 1.0) SetNeedLoadState(LOAD_UPDATE);
    if (d >= 2.0) return;
    const double s = std::pow(2.0, 18.0 - status.level);
    // The layer's model matrix, reused: a frame allocates nothing.
    RenderMatrix& model = m_model;
    model.loadIdentity();
    model.setScalef(static_cast<float>(1.0 / s), static_cast<float>(1.0 / s), static_cast<float>(1.0 / s));
    model.setTranslatef(static_cast<float>(info.origin[0] - status.centerX),
                        static_cast<float>(info.origin[1] - status.centerY), info.origin[2]);
    std::shared_ptr<Render> owned = m_drawRender ? nullptr : engine->getRender();
    Render* render = m_drawRender ? m_drawRender : owned.get();
    if (!render) return;
    render->setRenderStatus(m_plainStates);
    if (!m_mvpUniforms) m_mvpUniforms = engine->createUniformBufferWithSize(64);
    if (!m_colorUniforms) {
        m_colorUniforms = engine->createUniformBufferWithSize(16);
        if (m_colorUniforms) {
            SingleColor_Frag_Uniforms u{};
            u.u_color[0] = u.u_color[1] = u.u_color[2] = u.u_color[3] = 1.0f;
            m_colorUniforms->updateUniforms(&u);
            m_colorUniforms->syncUniformData();
        }
    }
    if (!m_mvpUniforms || !m_colorUniforms) return;
    MVPMatrix_Uniforms mvp{};
    engine->m_camera->getMVPMatrix(model, mvp.u_MVPMatrix);
    m_mvpUniforms->updateUniforms(&mvp);
    m_mvpUniforms->syncUniformData();
    render->setVertexUniformBuffer(m_mvpUniforms, 2);
    render->setFragmentUniformBuffer(m_colorUniforms, 0);
    if (!m_jamSampler) {
        SamplerDescriptor sd;
        sd.magFilter = eMagFilterLinear;
        sd.minFilter = eMinFilterLinear;
        sd.wrapS = eWrapClampToEdge;
        sd.wrapT = eWrapRepeat;
        sd.wrapR = eWrapClampToEdge;
        m_jamSampler = engine->createSamplerWithDescriptor(sd);
    }
    render->setVertexBuffer(info.positionBuffer, 0);
    render->setVertexBuffer(info.texCoordBuffer, 1);
    for (const tagDrawKey& key : keys) {
        auto* line = static_cast<tagMapDisLineStyle*>(GetStyle()->GetResParam(
            static_cast<unsigned>(key.nStyleId), static_cast<unsigned>(key.nParam1), MAPDIS_LINE, GetSceneMode()));
        if (!line) return;
        // A plain image style of the line's texture, reused from frame to frame.
        m_jamImage.nKind = MAPDIS_ICON;
        m_jamImage.strImage = line->strImage;
        const CVString& name = m_jamImage.strImage;
        ImageTextrueRes* res = AddTextrueToGroup(name, &m_jamImage, nullptr, GetSceneMode());
        if (!res) return;
        if (!res->texture) res = AttachTextrueToGroup(name, &m_jamImage, nullptr, GetSceneMode());
        // The reference goes back on every path.
        if (!res || !res->texture) {
            ReleaseTextrueFromGroup(name);
            return;
        }
        render->setTextureAndSampler(res->texture, m_jamSampler, 0);
        render->drawIndexedPrimitives(ePrimitiveTriangles, key.nVertexCount, info.indexType, info.indexBuffer,
                                      key.nFirstVertex);
        ReleaseTextrueFromGroup(name);
    }
}
