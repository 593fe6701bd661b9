#include "app/map/basemap/vmap/vrouteiconlayer/RouteIconLayer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "app/map/basemap/common/LableMasker.h"
#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/navi/CollisionControl.h"
#include "app/map/basemap/navi/NaviFastMath.h"
#include "app/map/basemap/navi/SpatialUtils.h"
#include "app/map/basemap/vmap/HostCallbacks.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/basemap/vmap/VMapbaseInterface.h"
#include "app/map/style/StyleInterface.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_math.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/com/util/crypt/VFcrypt.h"
#include "vi/vos/VLog.h"
#include "vi/vos/VTime.h"

using namespace _tavmo_vi;
using _tavmo_framework::CollisionControl;
using _tavmo_framework::VVector;
namespace NaviFastMath = _tavmo_framework::NaviFastMath;

namespace {

std::atomic<bool> g_foreignHandleLogged{false};
std::atomic<bool> g_incidentsCutLogged{false};

bool OnScreen(const CVRect& r, float x, float y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    const int tx = static_cast<int>(std::max(-2e9f, std::min(2e9f, x)));
    const int ty = static_cast<int>(std::max(-2e9f, std::min(2e9f, y)));
    return tx >= std::min(r.left, r.right) && tx <= std::max(r.left, r.right) && ty >= std::min(r.top, r.bottom) &&
           ty <= std::max(r.top, r.bottom);
}

CVString Str(const char* s) { return CVString(s); }

// The fixed font of a camera's speed limit.
tagMapDisFontStyle SpeedFont() {
    tagMapDisFontStyle f;
    f.nKind = 4;
    f.nSize = 26;
    f.nWeight = 0;
    f.nStyle = 3;
    f.nHaloWidth = 1;
    f.clrText = 0xFF333333u;
    f.clrHalo = 0xFF333333u;
    f.clrBackground = 0;
    return f;
}

// Icon corners around the quad and their texture coordinates.
void QuadOf(const ImageTextrueRes& res, float scale, bool standing, _VPointF3* c, _VPointF2* t) {
    const float w = static_cast<float>(res.width) * scale, h = static_cast<float>(res.height) * scale;
    const float y0 = standing ? 0.0f : -h / 2.0f, y1 = standing ? h : h / 2.0f;
    c[0] = {-w / 2.0f, y0, 0.0f};
    c[1] = {-w / 2.0f, y1, 0.0f};
    c[2] = {w / 2.0f, y1, 0.0f};
    c[3] = {w / 2.0f, y0, 0.0f};
    const float u = res.textureWidth ? static_cast<float>(res.width) / static_cast<float>(res.textureWidth) : 1.0f;
    const float v = res.textureHeight ? static_cast<float>(res.height) / static_cast<float>(res.textureHeight) : 1.0f;
    t[0] = {0.0f, v};
    t[1] = {0.0f, 0.0f};
    t[2] = {u, 0.0f};
    t[3] = {u, v};
}

}  // namespace

VHRESULT IVRouteIconLayerFactory::CreateInstance(const CVString& iid, void** out) {
    return CreateLayerInstance<CRouteIconLayer>(iid, out);
}

CRouteIconLayer::CRouteIconLayer() {
    m_layerMutex.Create("CRouteIconLayer", 1);
    m_incidentMutex.Create("TrafficIncidentMutex", 1);
    m_dataA.m_pOwnerLayer = this;
    m_dataB.m_pOwnerLayer = this;
    m_dataControl.InitDataControl(&m_dataA, &m_dataB, nullptr);
}

CRouteIconLayer::~CRouteIconLayer() {
    m_dataA.Release();
    m_dataB.Release();
    for (const CVString& key : m_textKeys) ReleaseTextrueFromGroup(key);
}

VHRESULT CRouteIconLayer::QueryInterface(const CVString& iid, void** out) {
    if (!out) return V_E_NOTIMPL;
    if (iid.Compare(CVString(kInterfaceId)) != 0) {
        *out = nullptr;
        return V_E_NOTIMPL;
    }
    *out = static_cast<CBaseLayer*>(this);
    AddRef();
    return V_S_OK;
}

int CRouteIconLayer::NeedShow(const CMapStatus& status) const {
    return IsShown() && status.naviStatus.naviState() != 0 ? 1 : 0;
}

int CRouteIconLayer::FillReqParams(CVBundle& request, const CMapStatus& status, int version) {
    request.SetBundle(Str("params"), CVBundle());
    CVBundle* params = request.GetBundle(Str("params"));
    if (!params) return 0;
    params->SetFloat(Str("level"), status.level);
    params->SetInt(Str("version"), version);
    return 1;
}

int CRouteIconLayer::ParseRouteIndex(const CVBundle& reply) {
    m_currentRouteIndex = reply.GetInt(Str("current_route_index"));
    m_highlightRouteIndex = reply.GetInt(Str("highlight_route_index"));
    return 1;
}

void CRouteIconLayer::ParseTrafficIncidents(const CVArray<CVBundle>* incidents) {
    VVector<TrafficIncident> list;
    const int n = incidents ? std::min(incidents->GetSize(), kMaxIncidents) : 0;
    if (incidents && incidents->GetSize() > kMaxIncidents && !g_incidentsCutLogged.exchange(true))
        CVLog::Log(kLogWarn, "CRouteIconLayer: %d incidents cut to %d", incidents->GetSize(), kMaxIncidents);
    list.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const CVBundle& b = (*incidents)[i];
        TrafficIncident t;
        t.d = b.GetInt(Str("d"));
        t.breathing = b.GetBool(Str("b"));
        t.position = _VPoint3{b.GetInt(Str("x")), b.GetInt(Str("y")), b.GetInt(Str("z"))};
        const double h = b.GetDouble(Str("idh")), l = b.GetDouble(Str("idl"));
        // A part that is no number gives no id at all.
        t.uid = std::isfinite(h) && std::isfinite(l) ? (NaviFastMath::ToUid(h) << 32) | NaviFastMath::ToUid(l) : 0;
        t.vt = b.GetBool(Str("vt"));
        t.styleId = b.GetInt(Str("s"));
        t.l = b.GetBool(Str("l"));
        t.tw = b.GetInt(Str("tw"));
        t.t = b.GetInt(Str("t"));
        t.routeRelation = b.GetInt(Str("or"));
        if (b.ContainsKey(Str("ridx"))) t.routeIndex = b.GetInt(Str("ridx"));
        if (b.ContainsKey(Str("scale"))) t.scale = b.GetFloat(Str("scale"));
        if (!std::isfinite(t.scale)) t.scale = 1.0f;
        if (b.ContainsKey(Str("jamIndex"))) t.jamIndex = b.GetInt(Str("jamIndex"));
        t.jamVersion = b.GetInt(Str("jamVersion"));
        t.click = b.GetBool(Str("click"));
        t.explain = b.GetBool(Str("explain"));
        t.passed = b.GetBool(Str("passed"));
        t.truck = b.GetBool(Str("truck"));
        t.clickable = b.GetBool(Str("clickable"));
        const std::pair<const char*, CVString*> strings[] = {
            {"routeMD5", &t.routeMD5}, {"panourl", &t.panoUrl}, {"routeName", &t.routeName}, {"desc", &t.desc}};
        for (const auto& s : strings)
            if (const CVString* v = b.GetString(Str(s.first))) *s.second = *v;
        list.push_back(std::move(t));
    }
    std::stable_partition(list.begin(), list.end(), [](const TrafficIncident& t) { return t.click == 1; });
    CVMutexLock lock(m_incidentMutex);
    m_incidents.swap(list);
}

void CRouteIconLayer::ParseFlatPoints(const CVArray<double>* values, VVector<_VPoint3>& points) {
    points.clear();
    if (!values || values->GetSize() == 0 || values->GetSize() % 3 != 0 || values->GetSize() > kMaxFlatValues) return;
    VVector<_VPoint3> out;
    for (int i = 0; i + 2 < values->GetSize(); i += 3) {
        _VPoint3 p{0, 0, 0};
        if (!NaviFastMath::ToInt32((*values)[i], p.x) || !NaviFastMath::ToInt32((*values)[i + 1], p.y) ||
            !NaviFastMath::ToInt32((*values)[i + 2], p.z))
            return;
        out.push_back(p);
    }
    points.swap(out);
}

void CRouteIconLayer::SetGuideArrowShape(const std::vector<_VPoint3>& shape) {
    CVMutexLock lock(m_layerMutex);
    m_guideArrowShape = shape;
}

std::vector<_VPoint3> CRouteIconLayer::GuideArrowShape() {
    CVMutexLock lock(m_layerMutex);
    return m_guideArrowShape;
}

VVector<TrafficIncident> CRouteIconLayer::Incidents() {
    CVMutexLock lock(m_incidentMutex);
    return m_incidents;
}

int CRouteIconLayer::Request(CMapStatus& status, const void** cb, const void** statcb) {
    const VLayerDataCallback callback = dataCallback.load(std::memory_order_acquire);
    CVBundle bundle;
    if (!callback || !FillReqParams(bundle, status, m_routeNameCache.version)) return 0;
    void* out = nullptr;
    if (!callback(bundle, reinterpret_cast<unsigned long>(this), out)) return 0;
    if (!ParseRouteIndex(bundle) || !ParseMRouteNameData(bundle)) return 0;
    *cb = bundle.GetHandle(Str("cb"));
    *statcb = bundle.GetHandle(Str("statcb"));
    ParseTrafficIncidents(bundle.GetBundleArray(Str("re")));
    ParseFlatPoints(bundle.GetDoubleArray(Str("entrances")), m_entrances);
    ParseFlatPoints(bundle.GetDoubleArray(Str("exits")), m_exits);
    ParseJamRouteInfos(bundle.GetBundleArray(Str("jr")));
    ParseDestName(status, bundle.GetBundle(Str("dn")));
    m_reply = bundle;
    return 1;
}

int CRouteIconLayer::CaluateMask(CMapStatus& status, CLableMasker* masker, int force) {
    const int loadState = IsNeedLoad(status);
    SetNeedLoadState(LOAD_NONE);
    CollisionControl* cc = GetCollisionControl();
    if (!cc || !dataCallback.load(std::memory_order_acquire)) return 0;
    const int owner = GetCollisionOwner();
    if (!NeedShow(status)) {
        cc->Clear(owner);
        return 0;
    }
    if (!force && (loadState == 0 || loadState == LOAD_SWAP_PENDING) && !cc->NeedUpdate(owner)) return 0;
    // The host first: a failed answer keeps what is shown, and its places.
    const void* cb = nullptr;
    const void* statcb = nullptr;
    if (!Request(status, &cb, &statcb)) {
        CVLog::Log(kLogWarn, "CRouteIconLayer: the host's layer data failed; the shown icons stay");
        return 0;
    }
    cc->Release(owner);
    CRouteIconData* ready = nullptr;
    CRouteIconData* shown = nullptr;
    // Last frame's arcs only while they stem from the same road names; taken
    // under the lock the draw empties a cleared shown buffer under.
    RouteNameArcs previousArcs;
    {
        CVMutexLock lock(m_dataControl.Mutex());
        m_dataControl.CancelSwap();
        ready = static_cast<CRouteIconData*>(m_dataControl.GetBufferData(DATA_READY));
        shown = static_cast<CRouteIconData*>(m_dataControl.GetBufferData(DATA_SHOWN));
        if (shown && !m_releaseShown.load(std::memory_order_acquire) &&
            m_routeNameCache.version == shown->routeNameVersion)
            previousArcs = shown->routeNameArcs;
    }
    if (!ready || !shown) return 0;
    ready->Release();
    const std::vector<_VPoint3> arrow = GuideArrowShape();
    RouteIconReports reports;
    m_passShown = shown;
    ready->SetData(status, m_reply, m_currentRouteIndex, m_highlightRouteIndex, m_incidents, m_entrances, m_exits,
                   masker, shown->icons, arrow, reports, &m_routeNameCache, &previousArcs);
    ready->CalculJamRouteLine(status, m_jamRoads);
    m_passShown = nullptr;
    m_reply.Clear();
    m_dataControl.SwapBuffers();
    Report(reports, cb, statcb);
    return 1;
}

void CRouteIconLayer::Report(const RouteIconReports& reports, const void* cb, const void* statcb) {
    using StatFn = void (*)(unsigned long long);
    using FirstFn = void (*)(long long);
    const StatFn stat = CVHostCallbacks::Find<StatFn>(kCallbackFamily, "statcb", statcb);
    const FirstFn first = CVHostCallbacks::Find<FirstFn>(kCallbackFamily, "cb", cb);
    if (((statcb && !stat) || (cb && !first)) && !g_foreignHandleLogged.exchange(true))
        CVLog::Log(kLogWarn, "CRouteIconLayer: a callback handle not registered for it is ignored");
    if (stat)
        for (unsigned long long id : reports.shown) stat(id);
    if (first && reports.hasFirst) first(reports.first);
}

void CRouteIconLayer::ClearLayer() {
    {
        CVMutexLock lock(m_dataControl.Mutex());
        m_dataControl.CancelSwap();
        if (auto* ready = static_cast<CRouteIconData*>(m_dataControl.GetBufferData(DATA_READY))) ready->Release();
        // The shown buffer is the GL thread's: its next Draw empties it.
        m_releaseShown.store(1, std::memory_order_release);
    }
    if (CollisionControl* cc = GetCollisionControl()) cc->Clear(GetCollisionOwner());
    Updata();
}

CRouteIconData* CRouteIconLayer::ShownData() {
    CVMutexLock lock(m_dataControl.Mutex());
    return static_cast<CRouteIconData*>(m_dataControl.GetBufferData(DATA_SHOWN));
}

// ---- drawing (GL thread)

void CRouteIconLayer::InitTexRenderStaus() {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (m_renderReady || !engine) return;
    auto pipeline = [&](eKShaderType shader) {
        RenderPiplineDescriptor p;
        p.shaderType = shader;
        p.colorAttachment.blendingEnabled = true;
        return engine->createRenderPipelineWithDescriptor(p);
    };
    DepthStencilDescriptor d;
    d.depthCompareFunction = eCompareAlways;
    d.depthWriteEnabled = true;
    d.stencilEnabled = true;
    d.stencilCompareFunction = eCompareNotEqual;
    d.stencilFailureOperation = eStencilKeep;
    d.depthFailureOperation = eStencilKeep;
    d.depthStencilPassOperation = eStencilReplace;
    d.readMask = d.writeMask = 64;
    RenderStates* all[4] = {&m_plainStates, &m_alphaTestStates, &m_plainStencilStates, &m_alphaTestStencilStates};
    m_plainStates.pipeline = pipeline(eKShaderPositionTexturePureColor);
    m_alphaTestStates.pipeline = pipeline(eKShaderPositionTexturePureColorAlphaTest);
    m_plainStencilStates.pipeline = pipeline(eKShaderPositionTexturePureColor);
    m_plainStencilStates.depthStencil = engine->createDepthStencilWithDescriptor(d);
    m_alphaTestStencilStates.pipeline = pipeline(eKShaderPositionTexturePureColorAlphaTest);
    m_alphaTestStencilStates.depthStencil = m_plainStencilStates.depthStencil;
    for (RenderStates* s : all) {
        s->polygonOffsetFactor = s->polygonOffsetUnits = 0.0f;
        s->cullMode = eCullNone;
    }
    m_renderReady = 1;
}

bool CRouteIconLayer::BindStates(RenderEngine& engine, Render& render, const RenderStates& states, int alphaTest,
                                 bool stencil) {
    render.setRenderStatus(states);
    if (stencil) render.setStencilReferenceValue(64);
    // The fragment uniforms never change: written once, when made.
    if (alphaTest) {
        if (!m_alphaTestUniforms) {
            m_alphaTestUniforms = engine.createUniformBufferWithSize(32);
            if (!m_alphaTestUniforms) return false;
            PositionTexturePureColorAlphaTest_Frag_Uniforms u{};
            u.u_color[0] = u.u_color[1] = u.u_color[2] = u.u_color[3] = 1.0f;
            u.u_alphaRef = 0.5f;
            m_alphaTestUniforms->updateUniforms(&u);
            m_alphaTestUniforms->syncUniformData();
        }
        render.setFragmentUniformBuffer(m_alphaTestUniforms, 0);
    } else {
        if (!m_colorUniforms) {
            m_colorUniforms = engine.createUniformBufferWithSize(16);
            if (!m_colorUniforms) return false;
            SingleColor_Frag_Uniforms u{};
            u.u_color[0] = u.u_color[1] = u.u_color[2] = u.u_color[3] = 1.0f;
            m_colorUniforms->updateUniforms(&u);
            m_colorUniforms->syncUniformData();
        }
        render.setFragmentUniformBuffer(m_colorUniforms, 0);
    }
    return true;
}

void CRouteIconLayer::DrawTexture(const std::shared_ptr<RenderTexture>& texture, const _VPointF3* corners,
                                  const _VPointF2* texCoords, int count, int alphaTest, bool stencil,
                                  const float* mvp) {
    if (!texture || !corners || !texCoords || count <= 0 || !mvp) return;
    std::shared_ptr<RenderEngine> held = m_drawEngine ? nullptr : GetRenderEngine();
    RenderEngine* engine = m_drawEngine ? m_drawEngine : held.get();
    Render* renderer = m_drawRender ? m_drawRender : (engine ? engine->getRender().get() : nullptr);
    if (!engine || !renderer) return;
    Render& render = *renderer;
    const RenderStates& states = stencil ? (alphaTest ? m_alphaTestStencilStates : m_plainStencilStates)
                                         : (alphaTest ? m_alphaTestStates : m_plainStates);
    // Within an icon run, what the quad before bound stays bound.
    const bool textureBound = m_bound.run && m_bound.texture == texture.get();
    if (!(m_bound.run && m_bound.states == &states) && !BindStates(*engine, render, states, alphaTest, stencil)) return;
    // Around the quad to strip order, on a copy.
    constexpr int kMax = 8;
    const int n = std::min(count, kMax);
    _VPointF3 c[kMax];
    _VPointF2 t[kMax];
    for (int i = 0; i < n; ++i) {
        const int from = i == 2 && n >= 4 ? 3 : i == 3 ? 2 : i;
        c[i] = corners[from];
        t[i] = texCoords[from];
    }
    render.setVertexBytes(c, static_cast<unsigned>(n * 12), 0);
    render.setVertexBytes(t, static_cast<unsigned>(n * 8), 1);
    if (!m_mvpUniforms) m_mvpUniforms = engine->createUniformBufferWithSize(64);
    if (!m_mvpUniforms) return;
    MVPMatrix_Uniforms m{};
    std::memcpy(m.u_MVPMatrix, mvp, sizeof(m.u_MVPMatrix));
    m_mvpUniforms->updateUniforms(&m);
    m_mvpUniforms->syncUniformData();
    render.setVertexUniformBuffer(m_mvpUniforms, 2);
    if (!m_sampler) {
        SamplerDescriptor sd;
        sd.wrapS = eWrapClampToEdge;
        sd.wrapT = eWrapClampToEdge;
        m_sampler = engine->createSamplerWithDescriptor(sd);
    }
    if (!textureBound) render.setTextureAndSampler(texture, m_sampler, 0);
    if (m_bound.run) {
        m_bound.states = &states;
        m_bound.texture = texture.get();
    }
    // texture may be an entry's, which need not outlive the draw.
    render.drawPrimitves(ePrimitiveTriangleStrip, 0, n);
}

std::shared_ptr<vi_map::CTextureRenderer> CRouteIconLayer::TextureRenderer() {
    if (std::shared_ptr<vi_map::CTextureRenderer> r = GetTextureRenderer()) return r;
    if (!m_ownTextureRenderer) m_ownTextureRenderer = std::make_shared<vi_map::CTextureRenderer>();
    m_ownTextureRenderer->Init(GetRenderEngine());
    return m_ownTextureRenderer;
}

bool CRouteIconLayer::MakeIconView(const CMapStatus& status, RenderEngine& engine, IconView& view) {
    const RenderCamera* camera = engine.m_camera.get();
    if (!camera) return false;
    view.inverseScale = 1.0 / std::pow(2.0, 18.0 - status.level);
    const int* viewport = camera->getViewport();
    for (int i = 0; i < 4; ++i) view.viewport[i] = static_cast<float>(viewport[i]);
    view.type = camera->getProjectionType();
    mtxMultiply(view.viewProjection, camera->getProjectionMatrix(), camera->getViewMatrix());
    float turn[16];
    mtxLoadIdentity(turn);
    if (status.rotation != 0.0f) mtxRotateApply(turn, -status.rotation, 0.0f, 0.0f, 1.0f);
    if (status.overlooking != 0.0f) mtxRotateApply(turn, -status.overlooking, 1.0f, 0.0f, 0.0f);
    mtxMultiply(view.turned, view.viewProjection, turn);
    return true;
}

inline bool CRouteIconLayer::IconView::ToScreen(const float* c, float& sx, float& sy) const {
    if (std::fabs(c[3]) <= 1e-7f) return false;
    const float inverse = 1.0f / c[3];
    const float x = c[0] * inverse, y = c[1] * inverse;
    float depth = c[2] * inverse;
    if (type == eProjectionOpenGL) depth = (depth + 1.0f) * 0.5f;
    if (!(depth >= 0.0f && depth <= 1.0f)) return false;
    sx = (x * 0.5f + 0.5f) * viewport[2] + viewport[0];
    const float wy = (y * 0.5f + 0.5f) * viewport[3] + viewport[1];
    sy = type == eProjectionZeroToOneFlipY ? wy : viewport[3] - wy;
    return true;
}

bool CRouteIconLayer::ModelAt(CMapStatus& status, const _VPoint3& position, float* mvp) {
    IconView local;
    if (!m_passView) {
        std::shared_ptr<RenderEngine> engine = GetRenderEngine();
        if (!engine || !MakeIconView(status, *engine, local)) return false;
    }
    const IconView& view = m_passView ? *m_passView : local;
    const double wx = position.x * 0.01 - status.centerX, wy = position.y * 0.01 - status.centerY;
    const double wz = position.z * 0.01;
    // The quad's model is a translation then the view's turn: its MVP is the
    // turned matrix with the translated origin as last column.
    const float t[3] = {static_cast<float>(wx * view.inverseScale), static_cast<float>(wy * view.inverseScale),
                        static_cast<float>(wz * view.inverseScale)};
    const float* pv = view.viewProjection;
    float* origin = mvp + 12;
    for (int r = 0; r < 4; ++r) origin[r] = pv[r] * t[0] + pv[4 + r] * t[1] + pv[8 + r] * t[2] + pv[12 + r];
    // That column is the origin's clip point: the screen test is of where the quad is drawn.
    float sx = 0.0f, sy = 0.0f;
    if (!view.ToScreen(origin, sx, sy) || !OnScreen(status.screenRect, sx, sy)) return false;
    std::memcpy(mvp, view.turned, 12 * sizeof(float));
    return true;
}

const CRouteIconLayer::PassImages::Quad& CRouteIconLayer::PassImages::QuadAt(int slot, const ImageTextrueRes& res,
                                                                             float scale) {
    Quad& q = quads[slot];
    const unsigned int sizes[4] = {res.width, res.height, res.textureWidth, res.textureHeight};
    if (q.made && q.scale == scale && std::equal(sizes, sizes + 4, q.sizes)) return q;
    QuadOf(res, scale, false, q.corners, q.texCoords);
    std::copy_n(sizes, 4, q.sizes);
    q.scale = scale;
    q.made = true;
    return q;
}

ImageTextrueRes* CRouteIconLayer::IconTexture(const CVString& key, int styleId, int* slotOut) {
    PassImages& pass = m_passImages;
    int slot = -1;
    if (slotOut) *slotOut = -1;
    if (pass.run) {
        const unsigned int epoch = ImageGroupEpoch();
        if (epoch != pass.epoch) {
            // An entry left: a texture bound before may be gone, its address reused.
            pass.epoch = epoch;
            pass.count = 0;
            m_bound.Forget();
        }
        for (int i = 0; i < pass.count && slot < 0; ++i)
            if (*pass.keys[i] == key) slot = i;
        if (slot >= 0 && pass.entries[slot]->texture) {
            if (slotOut) *slotOut = slot;
            return pass.entries[slot];
        }
    }
    ImageTextrueRes* res = GetImageFromGroup(key);
    if (!res) return nullptr;
    if (!res->texture) {
        auto* style = GetStyle() ? static_cast<tagMapDisStyle*>(GetStyle()->GetPointDrawParam(styleId)) : nullptr;
        if (!style) return nullptr;
        m_bound.Forget();  // making a texture binds it
        res = AttachTextrueToGroup(key, style, nullptr, GetSceneMode());
        if (!res || !res->texture) return nullptr;
    }
    if (pass.run && slot < 0 && pass.count < PassImages::kSize) slot = pass.count++;
    if (pass.run && slot >= 0) {
        pass.keys[slot] = &key;
        pass.entries[slot] = res;
        pass.quads[slot].made = false;
        if (slotOut) *slotOut = slot;
    }
    return res;
}

void CRouteIconLayer::DrawIcon(CMapStatus& status, const RouteIcon& icon, bool pass3) {
    if (icon.imageKey.IsEmpty()) return;
    float mvp[16];
    if (!ModelAt(status, icon.position, mvp)) return;
    if (!icon.alwaysShow)
        if (CollisionControl* cc = GetCollisionControl())
            if (cc->IntersectingWithMapElement(_tavmo_framework::MAP_ELE_CAMERA, icon.uid)) return;
    int slot = -1;
    ImageTextrueRes* res = IconTexture(icon.imageKey, icon.styleId, &slot);
    if (!res) return;
    ImageTextrueRes* text = nullptr;
    if (!icon.text.IsEmpty()) {
        m_bound.Forget();  // the text may be made here and is drawn by the texture renderer
        tagMapDisFontStyle font = SpeedFont();
        const CVString key = font.GetKey(static_cast<const unsigned short*>(nullptr)) + icon.text;
        text = GetImageFromGroup(key);
        if (!text) {
            text = AddTextrueToGroup(key, &font, &icon.text, GetSceneMode());
            if (text) m_textKeys.push_back(key);
        }
        if (text && !text->texture) text = AttachTextrueToGroup(key, &font, &icon.text, GetSceneMode());
        if (!text || !text->texture) return;
    }
    _VPointF3 c[4];
    _VPointF2 t[4];
    if (slot >= 0) {
        const PassImages::Quad& q = m_passImages.QuadAt(slot, *res, icon.scale);
        DrawTexture(res->texture, q.corners, q.texCoords, 4, icon.overRoute, pass3, mvp);
    } else {
        QuadOf(*res, icon.scale, false, c, t);
        DrawTexture(res->texture, c, t, 4, icon.overRoute, pass3, mvp);
    }
    if (text) {
        QuadOf(*text, icon.scale, false, c, t);
        if (std::shared_ptr<vi_map::CTextureRenderer> r = TextureRenderer()) r->Draw(text->texture, c, t, 4, mvp);
        m_bound.Forget();
    }
}

void CRouteIconLayer::DrawDrip(CMapStatus& status, const RouteIcon& icon) {
    if (icon.imageKey.IsEmpty()) return;
    float mvp[16];
    if (!ModelAt(status, icon.position, mvp)) return;
    ImageTextrueRes* res = IconTexture(icon.imageKey, icon.styleId);
    if (!res) return;
    _VPointF3 c[4];
    _VPointF2 t[4];
    QuadOf(*res, icon.scale, true, c, t);
    if (std::shared_ptr<vi_map::CTextureRenderer> r = TextureRenderer()) r->Draw(res->texture, c, t, 4, mvp);
}

float CRouteIconLayer::BreathFactor(long long tick) {
    static const float kFade[14] = {0.2f, 0.3f, 0.5f, 0.7f, 0.8f, 0.9f, 1.0f, 1.0f, 0.9f, 0.8f, 0.7f, 0.5f, 0.3f, 0.2f};
    long long m = tick % 2100;
    if (m < 0) m += 2100;
    return kFade[m / 150];
}

void CRouteIconLayer::DrawBreathIcon(CMapStatus& status, const VVector<RouteUgcBreathIcon>& breathIcons) {
    if (breathIcons.empty()) return;
    const RouteUgcBreathIcon& b = breathIcons.front();
    float mvp[16];
    if (!ModelAt(status, b.position, mvp)) return;
    ImageTextrueRes* res = GetImageFromGroup(b.imageKey);
    if (!res) {
        auto* style = GetStyle() ? static_cast<tagMapDisStyle*>(GetStyle()->GetPointDrawParam(b.styleId)) : nullptr;
        if (!style || !AddTextrueToGroup(b.imageKey, style, nullptr, GetSceneMode())) return;
        m_textKeys.push_back(b.imageKey);
    }
    res = IconTexture(b.imageKey, b.styleId);
    if (!res) return;
    _VPointF3 c[4];
    _VPointF2 t[4];
    QuadOf(*res, 1.1f, false, c, t);
    std::shared_ptr<vi_map::CTextureRenderer> r = TextureRenderer();
    if (!r) return;
    r->Draw(res->texture, c, t, 4, BreathFactor(V_GetTickCountLL()), 0u, mvp);
    if (CMapControlLink::Pin map = PinMapControl()) map->UpdateDrawFPS(8.0, 1000);
}

void CRouteIconLayer::Draw(CMapStatus& status, DRAW_TYPE type) {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine) return;
    if (!IsShown()) ReleaseImageRes();
    if (!NeedShow(status)) return;
    InitTexRenderStaus();
    int flag = 0;
    CRouteIconData* data = nullptr;
    {
        CVMutexLock lock(m_dataControl.Mutex());
        if (m_releaseShown.exchange(0, std::memory_order_acq_rel))
            if (auto* shown = static_cast<CRouteIconData*>(m_dataControl.GetBufferData(DATA_SHOWN))) shown->Release();
        data = static_cast<CRouteIconData*>(m_dataControl.GetShowData(status, flag));
    }
    if (!data) return;
    std::shared_ptr<Render> render = engine->getRender();
    // The pass's engine, held here while its icons draw.
    m_drawEngine = engine.get();
    m_drawRender = render.get();
    IconView view;
    if (MakeIconView(status, *engine, view)) m_passView = &view;
    const int pass = static_cast<int>(type);
    if (pass == 1) {
        for (size_t i = 0; i < data->jamRoadDrawInfos.size() && i < data->jamDrawKeys.size(); ++i)
            DrawJamRouteLine(status, data->jamRoadDrawInfos[i], data->jamDrawKeys[i]);
    } else if (pass == 2) {
        DrawBreathIcon(status, data->breathIcons);
        m_bound.run = true;
        m_passImages.Start(true);
        for (size_t i = data->icons.size(); i-- > 0;)
            if (!data->icons[i].overRoute) DrawIcon(status, data->icons[i], false);
        m_bound = IconBinding{};
        m_passImages.Start(false);
        for (size_t i = data->dripIcons.size(); i-- > 0;) DrawDrip(status, data->dripIcons[i]);
        for (auto& arc : data->routeNameArcs) DrawArc(&arc.second, status, 0);
        for (const DestNameDrawInfo& d : data->destNameDrawInfos) DrawDestName(status, d);
        DrawLeadPointName(status, data->leadPointName);
        DrawLeadPointPopup(status, data->leadPointPopup);
        DrawLeadPointLabel(status, data->leadPointLabel);
    } else if (pass == 3) {
        m_bound.run = true;
        m_passImages.Start(true);
        for (const RouteIcon& icon : data->icons)
            if (icon.overRoute) DrawIcon(status, icon, true);
        m_bound = IconBinding{};
        m_passImages.Start(false);
    }
    m_drawEngine = nullptr;
    m_drawRender = nullptr;
    m_passView = nullptr;
}

// ---- clicks

int CRouteIconLayer::GetNearlyObjID(CVBundle& result, CVPoint& point, unsigned int radius) {
    CMapControlLink::Pin map = PinMapControl();
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!map || !engine) return 0;
    const CMapStatus status = map->GetMapStatus(0);
    struct Candidate {
        _VPoint3 position;
        unsigned long long uid;
        bool drip;
    };
    std::vector<Candidate> candidates;
    {
        CVMutexLock lock(m_dataControl.Mutex());
        auto* shown = static_cast<CRouteIconData*>(m_dataControl.GetBufferData(DATA_SHOWN));
        if (!shown || m_releaseShown.load(std::memory_order_acquire)) return 0;
        for (const RouteIcon& i : shown->dripIcons)
            if (i.clickable && i.uid) candidates.push_back({i.position, i.uid, true});
        for (const RouteIcon& i : shown->icons)
            if (i.clickable && i.uid) candidates.push_back({i.position, i.uid, false});
    }
    float best = static_cast<float>(radius);
    const Candidate* chosen = nullptr;
    const float dpi = engine->m_camera ? engine->m_camera->getDpiScale() : 1.0f;
    for (const Candidate& c : candidates) {
        const CVPoint geo(c.position.x / 100, c.position.y / 100);
        double dx, dy;
        if (c.drip) {
            CVPoint screen;
            if (!map->GeoPointToScrpt(geo, screen)) continue;
            const float s =
                engine->m_camera ? engine->m_camera->get2DScale(_VPoint{screen.x, screen.y}, status.overlooking) : 1.0f;
            const float raised = static_cast<float>(screen.y) - 40.0f * s * dpi;
            if (!std::isfinite(raised)) continue;
            screen.y = static_cast<int>(std::max(-2e9f, std::min(2e9f, raised)));
            _VDPoint hit{0.0, 0.0};
            if (!map->ScrPtToGeoPoint(screen, hit)) continue;
            dx = hit.x - point.x;
            dy = hit.y - point.y;
        } else {
            dx = static_cast<double>(static_cast<long long>(geo.x) - point.x);
            dy = static_cast<double>(static_cast<long long>(geo.y) - point.y);
        }
        const float distance = _tavmo_framework::SpatialUtils::FastLength(dx, dy);
        if (best > distance) {
            best = distance;
            chosen = &c;
        }
    }
    if (!chosen) return 0;
    const unsigned long long uid = chosen->uid;
    const auto high = static_cast<unsigned int>(uid >> 32), low = static_cast<unsigned int>(uid & 0xFFFFFFFFu);
    char text[32] = {0};
    if (FcryptUidCodec_encode(text, 31, high, low) < 0) return 0;
    CVBundle b;
    b.SetDouble(Str("in"), static_cast<double>(uid));
    b.SetDouble(Str("idh"), static_cast<double>(high));
    b.SetDouble(Str("idl"), static_cast<double>(low));
    b.SetFloat(Str("dis"), best);
    b.SetString(Str("ud"), CVString(text));
    b.SetDouble(Str("x"), chosen->position.x / 100.0);
    b.SetDouble(Str("y"), chosen->position.y / 100.0);
    b.SetDouble(Str("z"), chosen->position.z / 100.0);
    TrafficIncident in;
    {
        CVMutexLock lock(m_incidentMutex);
        for (const TrafficIncident& t : m_incidents)
            if (t.uid == uid) {
                in = t;
                break;
            }
    }
    b.SetInt(Str("vt"), in.vt);
    b.SetInt(Str("onroute"), in.routeRelation);
    b.SetInt(Str("ridx"), in.routeIndex);
    b.SetInt(Str("jamIndex"), in.jamIndex);
    b.SetInt(Str("jamVersion"), in.jamVersion);
    b.SetString(Str("routeMD5"), in.routeMD5);
    b.SetBool(Str("pass"), in.passed != 0);
    b.SetInt(Str("ictype"), in.tw);
    if (!in.panoUrl.IsEmpty()) b.SetString(Str("panourl"), in.panoUrl);
    if (!in.routeName.IsEmpty()) b.SetString(Str("roadname"), in.routeName);
    if (!in.desc.IsEmpty()) b.SetString(Str("desc"), in.desc);
    b.SetInt(Str("ty"), in.truck ? 6021 : 6016);
    result = b;
    result.SetBool(Str("navi"), true);
    return 1;
}
