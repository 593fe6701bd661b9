#include "app/map/basemap/drawobj/TunnelDrawObj.h"

#include <algorithm>
#include <cmath>

#include "app/map/basemap/drawobj/LineDrawObj.h"
#include "app/map/basemap/drawobj/SurfaceDrawObj.h"
#include "app/map/basemap/vectordata/ZVDBEntiy.h"
#include "app/map/basemap/vectordata/ZVDBGeoRegion.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/vos/VLog.h"

namespace _tavmo_framework {

namespace {

using Key = CVertexDataTunnel::VertexDataKey;
constexpr double kTwoPi = 6.2831854820251465;  // 2 pi as a float, widened

// The CPU arrays of one build.
struct Mesh {
    std::vector<_VPointF3> gateVertices;
    std::vector<uint16_t> gateIndices;
    std::vector<_VPointF3> sideVertices;
    std::vector<uint16_t> sideIndices;
    std::vector<uint32_t> sideColours;
};

// Appends the pair (a, b) to a band; every pair after the band's first
// closes a quad with the previous pair.
void AddPair(std::vector<_VPointF3>& vertices, std::vector<uint16_t>& indices, const _VPointF3& a,
             const _VPointF3& b, bool first) {
    const size_t v = vertices.size();
    vertices.push_back(a);
    vertices.push_back(b);
    if (first) return;
    const size_t quad[6] = {v - 2, v - 1, v, v - 1, v + 1, v};
    for (size_t i : quad) indices.push_back(static_cast<uint16_t>(i));
}

void AddSidePair(Mesh& mesh, const _VPointF3& a, uint32_t ca, const _VPointF3& b, uint32_t cb, bool first) {
    AddPair(mesh.sideVertices, mesh.sideIndices, a, b, first);
    mesh.sideColours.push_back(ca);
    mesh.sideColours.push_back(cb);
}

_VPointF3 Raised(const _VPointF3& p, float dz) { return _VPointF3{p.x, p.y, p.z + dz}; }

// The 11 points of the roof arch over the cross-section from l to r: a
// quadratic curve from l' to r' (both half above the ground) bent by a
// control point 3 half above l's ground in the middle.
void Arch(const _VPointF3& l, const _VPointF3& r, float half, _VPointF3 out[CTunnelDrawObj::kArchPoints]) {
    const _VPointF3 a = Raised(l, half), b = Raised(r, half);
    const double mx = (l.x + r.x) * 0.5f, my = (l.y + r.y) * 0.5f, mz = l.z + half + half + half;
    out[0] = a;
    out[CTunnelDrawObj::kArchPoints - 1] = b;
    for (int k = 1; k < CTunnelDrawObj::kArchPoints - 1; ++k) {
        const double t = k / 10.0, u = 1.0 - t;
        const double wa = u * u, wm = 2.0 * t * u, wb = t * t;
        out[k] = _VPointF3{static_cast<float>(wa * a.x + wm * mx + wb * b.x),
                           static_cast<float>(wa * a.y + wm * my + wb * b.y),
                           static_cast<float>(wa * a.z + wm * mz + wb * b.z)};
    }
}

double Horizontal(const _VPointF3& a, const _VPointF3& b) {
    const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
    return std::sqrt(dx * dx + dy * dy);
}

// The gate band of a cross-section from its arch (13 pairs of an outer and
// an inner point, g apart, from the left ground to the right ground).
void AddGate(Mesh& mesh, const _VPointF3 arch[CTunnelDrawObj::kArchPoints], const _VPointF3& l, const _VPointF3& r,
             float g, float half) {
    const float phi = CTunnelDrawObj::DirectionAngle(r.x - l.x, r.y - l.y);
    const double cphi = std::cos(static_cast<double>(phi)), sphi = std::sin(static_cast<double>(phi));
    _VPointF3 pairs[CTunnelDrawObj::kGatePairs][2];
    int n = 1;  // pair 0 is the left ground pair
    // The inner point of arch point k along a slope of dz over the
    // horizontal distance d, moved towards the middle by sign.
    auto inner = [&](int k, double dz, double d, double sign) {
        const double pitch = std::atan2(dz, d);  // atan(dz / d) where d > 0
        const double s = std::sin(pitch) * g;
        return _VPointF3{static_cast<float>(arch[k].x + sign * cphi * s), static_cast<float>(arch[k].y + sign * sphi * s),
                         static_cast<float>(arch[k].z - std::cos(pitch) * g)};
    };
    for (int k = 0; k < 5; ++k) {
        pairs[n][0] = arch[k];
        pairs[n][1] = inner(k, static_cast<double>(arch[k + 1].z) - arch[k].z, Horizontal(arch[k], arch[k + 1]), 1.0);
        ++n;
    }
    pairs[0][0] = _VPointF3{arch[0].x, arch[0].y, arch[0].z - half};
    pairs[0][1] = _VPointF3{pairs[1][1].x, pairs[1][1].y, arch[0].z - half};
    pairs[n][0] = arch[5];
    pairs[n][1] = _VPointF3{arch[5].x, arch[5].y, arch[5].z - g};
    ++n;
    for (int k = 6; k < CTunnelDrawObj::kArchPoints; ++k) {
        pairs[n][0] = arch[k];
        pairs[n][1] = inner(k, static_cast<double>(arch[k - 1].z) - arch[k].z, Horizontal(arch[k - 1], arch[k]), -1.0);
        ++n;
    }
    const _VPointF3& last = arch[CTunnelDrawObj::kArchPoints - 1];
    pairs[n][0] = _VPointF3{last.x, last.y, last.z - half};
    pairs[n][1] = _VPointF3{pairs[n - 1][1].x, pairs[n - 1][1].y, last.z - half};
    for (int i = 0; i < CTunnelDrawObj::kGatePairs; ++i)
        AddPair(mesh.gateVertices, mesh.gateIndices, pairs[i][0], pairs[i][1], i == 0);
}

// What one tunnel is built from.
struct Tunnel {
    const _VPointF3* points = nullptr;
    int n = 0;
    CVArray<float> widths;  // n entries, or 1 for all
    float height = 0.0f;
    float gate = 0.0f;  // gate thickness
    int gateA = -1;
    int gateB = -1;

    float Width(int i) const { return widths[widths.GetSize() == 1 ? 0 : i]; }
    bool IsGate(int i) const { return i == gateA || i == gateB; }
    // Gates of the segments 1 .. n-1: one at most per segment.
    int GateCount() const {
        int gates = 0;
        for (int s = 1; s < n; ++s) gates += IsGate(s - 1) || IsGate(s);
        return gates;
    }
    bool Finite() const {
        if (!std::isfinite(height) || !std::isfinite(gate)) return false;
        for (int i = 0; i < widths.GetSize(); ++i)
            if (!std::isfinite(widths[i])) return false;
        for (int i = 0; i < n; ++i)
            if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y) || !std::isfinite(points[i].z)) return false;
        return true;
    }
};

// Walls, roof and gates of one tunnel; colour a at the wall base, b at the apex.
void AddTunnel(Mesh& mesh, const Tunnel& t, uint32_t a, uint32_t b) {
    const float h = t.height, half = 0.5f * h;
    std::vector<_VPointF3> left(static_cast<size_t>(t.n)), right(static_cast<size_t>(t.n));
    for (int i = 0; i < t.n; ++i) {
        const _VPointF3& p = t.points[i];
        const _VPointF3& from = t.points[i < 2 ? 0 : i - 1];
        const _VPointF3& to = t.points[i < 2 ? 1 : i];
        const double theta = CTunnelDrawObj::DirectionAngle(to.x - from.x, to.y - from.y);
        const double w = t.Width(i);
        const float sx = static_cast<float>(w * std::sin(theta)), cy = static_cast<float>(w * std::cos(theta));
        left[static_cast<size_t>(i)] = _VPointF3{p.x - sx, p.y + cy, p.z};
        right[static_cast<size_t>(i)] = _VPointF3{p.x + sx, p.y - cy, p.z};
    }
    auto wallTop = [&](const _VPointF3& q) { return CTunnelDrawObj::BlendColour(a, b, q.z, q.z + h, q.z + half); };
    for (int i = 0; i < t.n; ++i) {
        const _VPointF3& l = left[static_cast<size_t>(i)];
        AddSidePair(mesh, Raised(l, half), wallTop(l), l, a, i == 0);
    }
    for (int i = 0; i < t.n; ++i) {
        const _VPointF3& r = right[static_cast<size_t>(i)];
        AddSidePair(mesh, r, a, Raised(r, half), wallTop(r), i == 0);
    }
    _VPointF3 arch0[CTunnelDrawObj::kArchPoints], arch1[CTunnelDrawObj::kArchPoints];
    for (int s = 1; s < t.n; ++s) {
        const _VPointF3 &l0 = left[static_cast<size_t>(s - 1)], &r0 = right[static_cast<size_t>(s - 1)];
        const _VPointF3 &l1 = left[static_cast<size_t>(s)], &r1 = right[static_cast<size_t>(s)];
        Arch(l0, r0, half, arch0);
        Arch(l1, r1, half, arch1);
        for (int k = 0; k < CTunnelDrawObj::kArchPoints; ++k) {
            AddSidePair(mesh, arch0[k], CTunnelDrawObj::BlendColour(a, b, l0.z, l0.z + h, arch0[k].z), arch1[k],
                        CTunnelDrawObj::BlendColour(a, b, l1.z, l1.z + h, arch1[k].z), k == 0);
        }
        if (t.IsGate(s - 1))
            AddGate(mesh, arch0, l0, r0, t.gate, half);
        else if (t.IsGate(s))
            AddGate(mesh, arch1, l1, r1, t.gate, half);
    }
}

// The key takes obj's mask and scene attributes (none when obj has none).
void Retrace(Key& key, const CZVDBGeoObj& obj) {
    if (!obj.GetSceneAttr()) {
        VDelete(key.tracers);
        key.tracers = nullptr;
    }
    SetTracer(key, obj.m_cViewMask, obj.GetSceneAttr());
}

bool SameRun(const Key& key, const CZVDBGeoObj& obj) {
    return key.mask == obj.m_cViewMask && SameTracers(key.tracers, obj.GetSceneAttr());
}

// Closes the working key at the mesh's current counts: appended (taking
// its tracers) when it covers side indices, or gate indices with
// orEmptySides; otherwise its tracers stay with it.
void CloseRun(CVertexDataTunnel& data, Key& key, const Mesh& mesh, bool orGates) {
    key.nSideCount = static_cast<int>(mesh.sideIndices.size()) - key.nSideStart;
    key.nGateCount = static_cast<int>(mesh.gateIndices.size()) - key.nGateStart;
    if (key.nSideCount != 0 || (orGates && key.nGateCount != 0)) {
        if (data.m_arrKeys.Add(key) < 0) VDelete(key.tracers);
        key.tracers = nullptr;
    }
    key.nSideStart = static_cast<int>(mesh.sideIndices.size());
    key.nGateStart = static_cast<int>(mesh.gateIndices.size());
}

template <typename T>
std::shared_ptr<_tavmo_vi::VertexBuffer> Upload(_tavmo_vi::RenderEngine& engine, const std::vector<T>& items) {
    return engine.createBufferWithBytes(items.data(), static_cast<unsigned>(items.size() * sizeof(T)),
                                        _tavmo_vi::eStorageModeGPU);
}

}  // namespace

CVertexDataTunnel::~CVertexDataTunnel() {
    for (int i = 0; i < m_arrKeys.GetSize(); ++i) VDelete(m_arrKeys[i].tracers);
    m_arrKeys.RemoveAll();
}

CTunnelDrawObj::CTunnelDrawObj() : m_pVertexData(nullptr) {
    m_nGroupKey = kGroupKey;
    m_arrDrawKeys.SetSize(0, 64);
}

CTunnelDrawObj::~CTunnelDrawObj() { Release(); }

float CTunnelDrawObj::DirectionAngle(float dx, float dy) {
    const float len = std::sqrt(dx * dx + dy * dy);
    const float c = dx / std::max(len, 0.00001f);
    const double a = std::acos(std::min(1.0, std::max(-1.0, static_cast<double>(c))));
    return static_cast<float>(dy > 0.0f ? a : kTwoPi - a);
}

uint32_t CTunnelDrawObj::BlendColour(uint32_t a, uint32_t b, float lo, float hi, float v) {
    const float f = (v - lo) / (hi - lo);
    float t = f * f;
    if (!(t < 1.0f)) t = 1.0f;  // also a height lost to float precision
    uint32_t out = a & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const float ca = static_cast<float>((a >> shift) & 0xFFu), cb = static_cast<float>((b >> shift) & 0xFFu);
        out |= (static_cast<uint32_t>(static_cast<int>(ca + (cb - ca) * t)) & 0xFFu) << shift;
    }
    return out;
}

void CTunnelDrawObj::FormatVBOKey(CZVDBID* id, int) {
    if (!id) return;
    m_tileId = *id;
    FormatShortKey(m_strKey, *id, m_fOrder, "_tunnel");
}

void CTunnelDrawObj::Calculate(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE style, EMAPSCENE) {
    if (!m_pLayer) return;
    Release();
    const EMAPSCENE scene = m_pLayer->GetSceneMode();
    CalculateData(layer, level, style, scene);
    GenerateDrawKeys(MAPDIS_LINE, level, scene);
}

void CTunnelDrawObj::CalculateData(CZVDBGeoLayer* layer, unsigned int level, EMAPSTYLEMODE, EMAPSCENE scene) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine || m_pVertexData) return;
    CVertexDataBase* data =
        TakeVertexData(m_strKey, [&]() -> CVertexDataBase* { return BuildData(layer, level, scene, *engine); });
    m_pVertexData = dynamic_cast<CVertexDataTunnel*>(data);
    if (!m_pVertexData) DropVertexData(m_strKey, data);
}

CVertexDataTunnel* CTunnelDrawObj::BuildData(CZVDBGeoLayer* layer, unsigned int level, EMAPSCENE scene,
                                             _tavmo_vi::RenderEngine& engine) {
    auto* data = new CVertexDataTunnel();
    if (!data) return nullptr;
    IVStyleInterface* styles = m_pLayer ? m_pLayer->GetStyle() : nullptr;
    Mesh mesh;
    Key work;
    CZVDBGeoObjSet** sets = nullptr;
    const int setCount = layer ? layer->GetData(sets) : 0;
    for (int p = 0; p < setCount && sets; ++p) {
        CZVDBGeoObjSet* set = sets[p];
        const CZVDBGeoObj* first = set ? FirstGeoObject(*set) : nullptr;
        if (!first) continue;
        work.tracers = nullptr;  // the last set's key was appended or freed
        work.nSideStart = static_cast<int>(mesh.sideIndices.size());
        work.nGateStart = static_cast<int>(mesh.gateIndices.size());
        work.nStyleId = set->GetStyle();
        Retrace(work, *first);
        const auto* style = styles ? static_cast<const tagMapDisLineStyle*>(
                                         styles->GetResParam(work.nStyleId, level, MAPDIS_LINE, scene))
                                   : nullptr;
        if (style && style->nKind != MAPDIS_LINE) style = nullptr;
        for (const std::shared_ptr<CZVDBGeoObj>& obj : set->GetData()) {
            const std::shared_ptr<CZVDBGeoTunnel> tunnel = std::dynamic_pointer_cast<CZVDBGeoTunnel>(obj);
            if (!tunnel) continue;
            if (!SameRun(work, *tunnel)) {
                CloseRun(*data, work, mesh, false);
                Retrace(work, *tunnel);
            }
            Tunnel t;
            tunnel->GetOtherData(t.gateA, t.gateB, t.height, t.gate, t.widths);
            t.points = tunnel->GetDataF();
            t.n = t.points ? tunnel->GetCount() : 0;
            if (!style || t.n <= 1 || (t.widths.GetSize() != t.n && t.widths.GetSize() != 1)) continue;
            if (!(t.height > 0.0f) || !t.Finite()) continue;
            const long long sides = static_cast<long long>(mesh.sideVertices.size()) + 4LL * t.n +
                                    2LL * kArchPoints * (t.n - 1);
            const long long gates = static_cast<long long>(mesh.gateVertices.size()) + 2LL * kGatePairs * t.GateCount();
            if (sides > kMaxVertices || gates > kMaxVertices) {
                CVLog::LogTag(kLogWarn, "TunnelDrawObj", "tunnel of %d points left out: %lld side, %lld gate vertices",
                              t.n, sides, gates);
                continue;
            }
            AddTunnel(mesh, t, style->nValue2, style->clrLine);
        }
        CloseRun(*data, work, mesh, true);
        VDelete(work.tracers);
        work.tracers = nullptr;
    }
    data->m_pGateVertices = Upload(engine, mesh.gateVertices);
    data->m_pGateIndices = Upload(engine, mesh.gateIndices);
    data->m_pSideVertices = Upload(engine, mesh.sideVertices);
    data->m_pSideIndices = Upload(engine, mesh.sideIndices);
    data->m_pSideColors = Upload(engine, mesh.sideColours);
    return data;
}

void CTunnelDrawObj::GenerateDrawKeys(EMAPDISSTYLE kind, unsigned int level, EMAPSCENE scene) {
    if (!m_pVertexData) return;
    IVStyleInterface* styles = m_pLayer ? m_pLayer->GetStyle() : nullptr;
    for (int i = 0; i < m_pVertexData->m_arrKeys.GetSize(); ++i) {
        const Key& v = m_pVertexData->m_arrKeys[i];
        const int mask = GetSceneTracer(static_cast<int>(v.mask), v.tracers);
        if (!IsLevelVisible(mask, m_tileId.m_cGroupFirstLevel, m_tileId.m_cReqLevel)) continue;
        const auto* style =
            styles ? static_cast<const tagMapDisLineStyle*>(styles->GetResParam(v.nStyleId, level, kind, scene))
                   : nullptr;
        tagTunnelDrawKey key;
        if (style && style->nKind == MAPDIS_LINE && style->nValue21 != 0) {
            const uint32_t c = style->nValue21;
            key.fRed = static_cast<float>(c & 0xFFu) / 255.0f;
            key.fGreen = static_cast<float>((c >> 8) & 0xFFu) / 255.0f;
            key.fBlue = static_cast<float>((c >> 16) & 0xFFu) / 255.0f;
            key.fAlpha = static_cast<float>((c >> 24) & 0xFFu) / 255.0f;
        }
        key.nSideStart = v.nSideStart;
        key.nSideCount = v.nSideCount;
        key.nGateStart = v.nGateStart;
        key.nGateCount = v.nGateCount;
        m_arrDrawKeys.Add(key);
    }
}

void CTunnelDrawObj::Release() {
    CVertexDataBase* data = m_pVertexData;
    DropVertexData(m_strKey, data);
    m_pVertexData = nullptr;
    m_arrDrawKeys.RemoveAll();
}

void CTunnelDrawObj::InitRenderStates(_tavmo_vi::RenderEngine& engine) {
    using namespace _tavmo_vi;
    m_stGateStates.pipeline =
        engine.createRenderPipelineWithDescriptor(CSurfaceDrawObj::AreaPipeline(eKShaderPositionPureColor));
    m_stSideStates.pipeline = engine.createRenderPipelineWithDescriptor(CSurfaceDrawObj::AreaPipeline(eKShaderPositionColor));
    DepthStencilDescriptor depth;
    depth.depthCompareFunction = eCompareLessEqual;
    depth.depthWriteEnabled = true;
    depth.stencilEnabled = false;
    m_stGateStates.depthStencil = engine.createDepthStencilWithDescriptor(depth);
    m_stSideStates.depthStencil = m_stGateStates.depthStencil;
    m_stGateStates.polygonOffsetFactor = m_stGateStates.polygonOffsetUnits = 0.0f;
    m_stGateStates.cullMode = m_stSideStates.cullMode = eCullNone;
}

void CTunnelDrawObj::Draw(CMapStatus& status, DRAW_TYPE type) {
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine || !engine->m_camera) return;
    _tavmo_vi::RenderMatrix model;
    CLineDrawObj::TileMatrix(m_ptOrigin, m_nLevel, status, model);
    if (!m_pMatrixUniforms) m_pMatrixUniforms = engine->createUniformBufferWithSize(64);
    if (!m_pMatrixUniforms) return;
    _tavmo_vi::MVPMatrix_Uniforms matrix{};
    engine->m_camera->getMVPMatrix(model, matrix.u_MVPMatrix);
    m_pMatrixUniforms->updateUniforms(&matrix);
    m_pMatrixUniforms->syncUniformData();
    if (!m_stGateStates.pipeline || !m_stSideStates.pipeline) InitRenderStates(*engine);
    const float s = static_cast<float>(std::pow(2.0, 18.0 - static_cast<double>(status.level)));
    m_stSideStates.polygonOffsetFactor = 0.0f;
    m_stSideStates.polygonOffsetUnits = -0.8f / s;
    DrawSide(status, type);
    DrawGate(status, type);
}

namespace {

// Whether [start, start + count) is a non-empty run of the 16-bit indices.
bool InIndices(const std::shared_ptr<_tavmo_vi::VertexBuffer>& indices, int start, int count) {
    return indices && start >= 0 && count > 0 &&
           static_cast<unsigned long long>(start) + static_cast<unsigned>(count) <= indices->getBufferLength() / 2u;
}

}  // namespace

void CTunnelDrawObj::DrawSide(CMapStatus&, DRAW_TYPE) {
    if (!m_pVertexData || !m_pVertexData->m_pSideVertices || !m_pLayer) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer->GetRenderEngine();
    std::shared_ptr<_tavmo_vi::Render> render = engine ? engine->getRender() : nullptr;
    if (!render) return;
    render->setRenderStatus(m_stSideStates);
    render->setVertexBuffer(m_pVertexData->m_pSideVertices, 0);
    render->setVertexBuffer(m_pVertexData->m_pSideColors, 1);
    render->setVertexUniformBuffer(m_pMatrixUniforms, 2);
    if (!m_pSideUniforms) m_pSideUniforms = engine->createUniformBufferWithSize(8);
    if (!m_pSideUniforms) return;
    _tavmo_vi::PositionColor_Frag_Uniforms frag{};
    frag.u_bUseColorAlpha = false;
    frag.u_fColorAlpha = 0.0f;
    m_pSideUniforms->updateUniforms(&frag);
    m_pSideUniforms->syncUniformData();
    render->setFragmentUniformBuffer(m_pSideUniforms, 0);
    for (int i = 0; i < m_arrDrawKeys.GetSize(); ++i) {
        const tagTunnelDrawKey& k = m_arrDrawKeys[i];
        if (!InIndices(m_pVertexData->m_pSideIndices, k.nSideStart, k.nSideCount)) continue;
        render->drawIndexedPrimitives(_tavmo_vi::ePrimitiveTriangles, k.nSideCount, _tavmo_vi::eIndexUInt16,
                                      m_pVertexData->m_pSideIndices, k.nSideStart);
    }
}

void CTunnelDrawObj::DrawGate(CMapStatus&, DRAW_TYPE) {
    if (!m_pVertexData || !m_pVertexData->m_pGateVertices || !m_pLayer) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer->GetRenderEngine();
    std::shared_ptr<_tavmo_vi::Render> render = engine ? engine->getRender() : nullptr;
    if (!render) return;
    render->setRenderStatus(m_stGateStates);
    render->setVertexBuffer(m_pVertexData->m_pGateVertices, 0);
    render->setVertexUniformBuffer(m_pMatrixUniforms, 1);
    if (!m_pGateUniforms) m_pGateUniforms = engine->createUniformBufferWithSize(16);
    if (!m_pGateUniforms) return;
    for (int i = 0; i < m_arrDrawKeys.GetSize(); ++i) {
        const tagTunnelDrawKey& k = m_arrDrawKeys[i];
        if (!InIndices(m_pVertexData->m_pGateIndices, k.nGateStart, k.nGateCount)) continue;
        _tavmo_vi::SingleColor_Frag_Uniforms colour{};
        ColorHelper::FillColorArray(colour.u_color, k.fRed, k.fGreen, k.fBlue, k.fAlpha);
        m_pGateUniforms->updateUniforms(&colour);
        m_pGateUniforms->syncUniformData();
        render->setFragmentUniformBuffer(m_pGateUniforms, 0);
        render->drawIndexedPrimitives(_tavmo_vi::ePrimitiveTriangles, k.nGateCount, _tavmo_vi::eIndexUInt16,
                                      m_pVertexData->m_pGateIndices, k.nGateStart);
    }
}

}  // namespace _tavmo_framework
