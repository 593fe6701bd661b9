#include "app/map/basemap/vmap/navinode/NaviNodeLayer.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <vector>

#include "app/map/basemap/extension/ExtDraw.h"
#include "app/map/basemap/extension/ExtText.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "app/map/style/StyleExtension.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/render_uniforms.h"
#include "vi/com/render/texture_renderer.h"
#include "vi/vos/VMem.h"

VHRESULT IVNaviNodeFactory::CreateInstance(const CVString& iid, void** out) {
    return CreateLayerInstance<CNaviNodeLayer>(iid, out);
}

namespace _tavmo_framework {

using namespace _tavmo_vi;

namespace {

constexpr int kGeoPoint = 1;
constexpr int kGeoLine = 2;
// The texture coordinate the line's end takes (its last two vertices).
constexpr float kLineEndTexCoord = 0.6f;

// The width any view drew its last compass icon in.
std::atomic<float> g_fCompassWidth{0.0f};

// Colour: one, one minus source alpha; alpha: source alpha, one minus source alpha.
RenderPiplineDescriptor GuideLinePipeline() {
    RenderPiplineDescriptor d;
    d.shaderType = eKShaderPositionTexturePureColor;
    d.colorAttachment.blendingEnabled = true;
    d.colorAttachment.sourceRGBBlendFactor = eBlendOne;
    d.colorAttachment.destinationRGBBlendFactor = eBlendOneMinusSourceAlpha;
    d.colorAttachment.sourceAlphaBlendFactor = eBlendSourceAlpha;
    d.colorAttachment.destinationAlphaBlendFactor = eBlendOneMinusSourceAlpha;
    return d;
}

float Sign(float d) { return std::fabs(d) < 1e-5f ? 0.0f : (d > 0.0f ? 1.0f : -1.0f); }

// Whether direction (degrees, unsigned) turns an icon: above 360 means none.
bool HasDirection(int direction) { return static_cast<unsigned int>(direction) <= CNaviNodeLayer::kMaxDirection; }

void SetMvp(const RenderCamera& camera, const RenderMatrix& model, UniformBuffer& buffer) {
    MVPMatrix_Uniforms u{};
    camera.getMVPMatrix(model, u.u_MVPMatrix);
    buffer.updateUniforms(&u);
    buffer.syncUniformData();
}

}  // namespace

float GetCompassWidth() { return g_fCompassWidth.load(std::memory_order_acquire); }

CNaviNodeLayer::CNaviNodeLayer() = default;

CNaviNodeLayer::~CNaviNodeLayer() = default;

VHRESULT CNaviNodeLayer::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid != CVString(kInterfaceId)) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<CBaseLayer*>(this);
    return V_S_OK;
}

int CNaviNodeLayer::Req(CMapStatus& status) {
    const int level = RoundLevel(status.level);
    // The line of another level is rebuilt here, never on the GL thread.
    if (level != m_nBuiltLevel && DataCallback() && GetNeedLoadState() == LOAD_NONE) SetNeedLoadState(LOAD_UPDATE);
    const int took = CExtensionLayer::Req(status);
    if (took) m_nBuiltLevel = level;
    return took;
}

bool CNaviNodeLayer::IsFocused(const CGeoElement3D& element, int geometryType) const {
    return m_bFrameFocus && m_frameFocus.m_geoPt3D.GetType() == geometryType &&
           m_frameFocus.m_attr.m_nIn == element.m_attr.m_nIn;
}

void CNaviNodeLayer::Draw(CMapStatus& status, DRAW_TYPE type) {
    if (!GetRenderEngine() || !GetTextureRenderer() || !IsShown()) return;
    CExtensionData* data = ShownData(status);
    if (!data) return;
    const CVArray<CGeoElement3D>& elements = data->GetData().m_elements;
    bool scanView = false;
    for (int i = 0; i < elements.GetSize(); ++i)
        if (elements[i].m_geoPt3D.GetType() == kGeoLine)
            scanView = elements[i].m_attr.m_extParam.GetBool(CVString("scanview"));
    if (scanView) {
        SetNeedLoadState(LOAD_UPDATE);
        CExtensionLayer::Draw(status, type);
        return;
    }
    m_bFrameFocus = FocusElement(m_frameFocus);
    const int t = static_cast<int>(type);
    if (t == 0 || t == 1) {
        DrawLineGeoElement(data, status);
        if (m_bFrameFocus && m_frameFocus.m_geoPt3D.GetType() == kGeoLine)
            DrawFocusLineGeoElement(m_frameFocus, data, status);
    }
    if (t == 0 || t == 2) {
        for (int i = 0; i < elements.GetSize(); ++i)
            if (elements[i].m_geoPt3D.GetType() == kGeoPoint) DrawPointGeoElement(elements[i], status, 0);
        if (m_bFrameFocus && m_frameFocus.m_geoPt3D.GetType() == kGeoPoint) DrawPointGeoElement(m_frameFocus, status, 1);
    }
    m_bFrameFocus = false;
}

// ---- guide line

void CNaviNodeLayer::DrawLineGeoElement(CExtensionData* data, CMapStatus& status) {
    if (!data || status.level < kMinLineLevel) return;
    NaviGuideLine line;
    line.vertices = data->LineVertices().GetData();
    line.vertexCount = data->LineVertices().GetSize();
    line.indices = data->LineIndices().GetData();
    line.indexCount = data->LineIndices().GetSize();
    line.texCoords = data->LineTexCoords().GetData();
    line.texCoordCount = data->LineTexCoords().GetSize();
    line.keys = data->LineKeys().GetData();
    line.keyCount = data->LineKeys().GetSize();
    DrawGuideLine(line, data->GetData().m_elements, status);
}

void CNaviNodeLayer::DrawGuideLine(const NaviGuideLine& line, const CVArray<CGeoElement3D>& elements,
                                   CMapStatus& status) {
    if (status.level < kMinLineLevel) return;
    const int n = line.vertexCount & 0xFFFF;
    if (n <= 2 || !line.vertices || !line.indices || line.indexCount <= 0) return;
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->m_camera) return;
    std::shared_ptr<Render> render = engine->getRender();
    IVMapbaseInterface* map = GetMapControl();
    if (!render || !map) return;
    std::shared_ptr<RenderTexture> texture = map->GetDefaultTexture();
    std::shared_ptr<TextureSampler> sampler = map->GetDefaultSampler();
    if (!texture || !sampler) return;

    // The frame's own copy: two per vertex however many the data holds, the
    // end's two set (the shown data is never written here).
    const int texCount = std::max(line.texCoordCount > 0 ? line.texCoordCount : 0, 2 * n);
    std::vector<float> tex(static_cast<size_t>(texCount), 0.0f);
    if (line.texCoords && line.texCoordCount > 0) std::copy(line.texCoords, line.texCoords + line.texCoordCount, tex.begin());
    if (line.texCoordCount >= 1) tex[static_cast<size_t>(line.texCoordCount - 1)] = kLineEndTexCoord;
    if (line.texCoordCount >= 3) tex[static_cast<size_t>(line.texCoordCount - 3)] = kLineEndTexCoord;
    // A line whose indices reach past its vertices is not drawn.
    for (int i = 0; i < line.indexCount; ++i)
        if (line.indices[i] >= n) return;

    RenderStates states;
    states.pipeline = engine->createRenderPipelineWithDescriptor(GuideLinePipeline());
    std::shared_ptr<VertexBuffer> vertices =
        engine->createBufferWithBytes(line.vertices, static_cast<unsigned>(n) * 12u, eStorageModeGPU);
    std::shared_ptr<VertexBuffer> indices =
        engine->createBufferWithBytes(line.indices, static_cast<unsigned>(line.indexCount) * 2u, eStorageModeGPU);
    std::shared_ptr<VertexBuffer> texCoords =
        engine->createBufferWithBytes(tex.data(), static_cast<unsigned>(texCount) * 4u, eStorageModeGPU);
    std::shared_ptr<UniformBuffer> mvp = engine->createUniformBufferWithSize(64);
    std::shared_ptr<UniformBuffer> colour = engine->createUniformBufferWithSize(16);
    if (!states.pipeline || !vertices || !indices || !texCoords || !mvp || !colour) return;
    render->setRenderStatus(states);
    render->setVertexBuffer(vertices, 0);
    render->setVertexBuffer(texCoords, 1);
    SetModelMatrix(*engine, status, line.vertices[0].x, line.vertices[0].y, *mvp);
    render->setVertexUniformBuffer(mvp, 2);

    int firstLine = 0;
    for (int i = 0; i < elements.GetSize(); ++i)
        if (elements[i].m_geoPt3D.GetType() == kGeoLine) {
            firstLine = i;
            break;
        }
    const bool focusLine = m_bFrameFocus && m_frameFocus.m_geoPt3D.GetType() == kGeoLine;
    bool coloured = false;
    for (int k = 0; k < line.keyCount; ++k) {
        const tagExtLayerDrawKey& key = line.keys[k];
        if (!key.strTexture.IsEmpty()) continue;
        const int e = firstLine + k;
        if (focusLine && e < elements.GetSize() && m_frameFocus.m_attr.m_nIn == elements[e].m_attr.m_nIn - firstLine)
            continue;
        const int first = std::max(0, key.nFirstIndex);
        const int count = std::min(key.nIndexCount, line.indexCount - first);
        if (count <= 0) continue;
        SingleColor_Frag_Uniforms c{};
        ColorHelper::FillColorArray(c.u_color, key.color[0], key.color[1], key.color[2], key.color[3]);
        colour->updateUniforms(&c);
        colour->syncUniformData();
        render->setFragmentUniformBuffer(colour, 0);
        render->setTextureAndSampler(texture, sampler, 0);
        render->drawIndexedPrimitives(ePrimitiveTriangles, count, eIndexUInt16, indices, first);
        coloured = true;
    }
    // The arrow takes the last piece's colour: none drawn, no arrow.
    CVArray<_VPointF3> arrow;
    CVArray<unsigned short> arrowIndices;
    CVArray<float> arrowTex;
    if (!coloured || !PrepareArrowData(line.vertices, n, arrow, arrowIndices, arrowTex)) return;
    std::shared_ptr<VertexBuffer> arrowVertices = engine->createBufferWithBytes(
        arrow.GetData(), static_cast<unsigned>(arrow.GetSize()) * 12u, eStorageModeGPU);
    std::shared_ptr<VertexBuffer> arrowCoords = engine->createBufferWithBytes(
        arrowTex.GetData(), static_cast<unsigned>(arrowTex.GetSize()) * 4u, eStorageModeGPU);
    std::shared_ptr<VertexBuffer> arrowIndexBuffer = engine->createBufferWithBytes(
        arrowIndices.GetData(), static_cast<unsigned>(arrowIndices.GetSize()) * 2u, eStorageModeGPU);
    if (!arrowVertices || !arrowCoords || !arrowIndexBuffer) return;
    render->setVertexBuffer(arrowVertices, 0);
    render->setVertexBuffer(arrowCoords, 1);
    render->drawIndexedPrimitives(ePrimitiveTriangles, arrowIndices.GetSize(), eIndexUInt16, arrowIndexBuffer, 0);
}

std::unique_ptr<unsigned short[]> CNaviNodeLayer::AddTriangleIndice(int count, ...) {
    if (count <= 0) return nullptr;
    std::unique_ptr<unsigned short[]> out(new (std::nothrow) unsigned short[static_cast<size_t>(count)]);
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i) {
        const int v = va_arg(args, int);
        if (out) out[i] = static_cast<unsigned short>(v);
    }
    va_end(args);
    return out;
}

int CNaviNodeLayer::PrepareArrowData(const _VPointF3* p, int count, CVArray<_VPointF3>& vertices,
                                     CVArray<unsigned short>& indices, CVArray<float>& texCoords) {
    const int n = count & 0xFFFF;
    if (!p || n < 4) return 0;
    const _VPointF3 a = p[n - 2], b = p[n - 1];
    const float dx = b.x - a.x, dy = b.y - a.y;
    const float mx = (a.x + b.x) / 2.0f, my = (a.y + b.y) / 2.0f;
    const float rx = Sign(mx - (p[n - 4].x + p[n - 3].x) / 2.0f);
    const float ry = Sign(my - (p[n - 4].y + p[n - 3].y) / 2.0f);
    const float ex = rx * std::fabs(dy), ey = ry * std::fabs(dx);
    vertices.Add(_VPointF3{b.x + dx - ex / 2.0f, b.y + dy - ey / 2.0f, 0.0f});
    vertices.Add(_VPointF3{mx + 0.75f * ex, my + 0.75f * ey, 0.0f});
    vertices.Add(_VPointF3{a.x - dx - ex / 2.0f, a.y - dy - ey / 2.0f, 0.0f});
    std::unique_ptr<unsigned short[]> tri = AddTriangleIndice(3, 1, 0, 2);
    if (!tri) return 0;
    for (int i = 0; i < 3; ++i) indices.Add(tri[i]);
    const float uv[6] = {0.0f, 0.0f, 0.5f, 1.0f, 1.0f, 0.0f};
    for (float v : uv) texCoords.Add(v);
    return 1;
}

int CNaviNodeLayer::PrepareArrowData(CExtensionData* data, CVArray<_VPointF3>& vertices,
                                     CVArray<unsigned short>& indices, CVArray<float>& texCoords) {
    if (!data) return 0;
    return PrepareArrowData(data->LineVertices().GetData(), data->LineVertices().GetSize(), vertices, indices,
                            texCoords);
}

// ---- points

int CNaviNodeLayer::ArcStrip(int dir, float r, float w, _VPointF3* out) {
    if (dir == 0 || !out) return 0;
    dir = std::max(-kMaxArcDegrees, std::min(kMaxArcDegrees, dir));
    const int step = 360 / kCircleSegments;
    const int steps = (std::abs(dir) + step - 1) / step;
    const int start = dir > 0 ? 450 / step : 90 / step;
    const float twoPi = static_cast<float>(2.0 * M_PI);
    for (int k = 0; k < steps; ++k) {
        const int index = dir > 0 ? start - k : start + k;
        const float a = static_cast<float>(index) * twoPi / static_cast<float>(kCircleSegments);
        const double c = std::cos(static_cast<double>(a)), s = std::sin(static_cast<double>(a));
        out[2 * k] = _VPointF3{static_cast<float>(r * c), static_cast<float>(r * s), 0.0f};
        out[2 * k + 1] = _VPointF3{static_cast<float>((r - w) * c), static_cast<float>((r - w) * s), 0.0f};
    }
    out[0] = _VPointF3{0.0f, r, 0.0f};
    return 2 * steps;
}

int CNaviNodeLayer::InitCircleHandles() {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine) return 0;
    if (!m_circleVertexBuffer) {
        m_circleVertexBuffer =
            engine->createBufferWithLength(static_cast<unsigned>(m_circleSegments + 1) * 12u, eStorageModeMemory);
        if (!m_circleVertexBuffer) return 0;
    }
    if (!m_circleColorUniform) {
        m_circleColorUniform = engine->createUniformBufferWithSize(16);
        if (!m_circleColorUniform) return 0;
    }
    if (!m_circleMvpUniform) {
        m_circleMvpUniform = engine->createUniformBufferWithSize(64);
        if (!m_circleMvpUniform) return 0;
    }
    if (!m_circleStates.pipeline) {
        m_circleStates.depthStencil.reset();
        RenderPiplineDescriptor d;
        d.shaderType = eKShaderPositionPureColor;
        d.colorAttachment.blendingEnabled = true;
        m_circleStates.pipeline = engine->createRenderPipelineWithDescriptor(d);
    }
    return m_circleStates.pipeline ? 1 : 0;
}

void CNaviNodeLayer::DrawPointGeoElement(const CGeoElement3D& element, CMapStatus& status, int focused) {
    if (!focused && IsFocused(element, kGeoPoint)) return;
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    std::shared_ptr<vi_map::CTextureRenderer> renderer = GetTextureRenderer();
    IVStyleInterface* style = GetStyle();
    if (!engine || !engine->m_camera || !renderer || !style) return;
    const RenderCamera& camera = *engine->m_camera;
    std::shared_ptr<Render> render = engine->getRender();
    const Attribute& a = element.m_attr;
    const int styleId = focused ? a.m_nFocusStyle : a.m_nNormalStyle;
    const CVString& key = focused ? element.m_strFocusIconKey : element.m_strNormalIconKey;
    const float s = static_cast<float>(std::pow(2.0, 18.0 - static_cast<double>(status.level)));
    ImageTextrueRes* res = nullptr;
    const CComplexPt3D& geo = element.m_geoPt3D;
    for (int p = 0; p < geo.GetPartSize(); ++p) {
        const CVArray<_VPoint3>* part = geo.GetPart(p);
        for (int i = 0; part && i < part->GetSize(); ++i) {
            const _VPoint3 pt = (*part)[i];
            const float wx = static_cast<float>(pt.x - status.centerX), wy = static_cast<float>(pt.y - status.centerY);
            float sx = 0.0f, sy = 0.0f;
            if (!camera.world2Screen(wx, wy, 0.0f, sx, sy) || !std::isfinite(sx) || !std::isfinite(sy) ||
                std::fabs(sx) > 1e9f || std::fabs(sy) > 1e9f ||
                !status.screenRect.PtInRect(static_cast<int>(sx), static_cast<int>(sy)))
                return;
            RenderMatrix model;
            model.setTranslatef(wx / s, wy / s, 0.0f);
            if (a.m_nType == kStyleArc) {
                const auto* line = static_cast<const tagLineStyle*>(style->GetLineDrawParam(styleId));
                if (!line || !InitCircleHandles() || !render) continue;
                auto* buffer = static_cast<_VPointF3*>(m_circleVertexBuffer->getBufferData());
                if (!buffer) continue;
                // Before any compass icon the radius is 0: no ring (its
                // inner edge would fold over the centre).
                const float r = CompassWidth() / 2.0f;
                if (!(r > 0.0f)) continue;
                const int count = ArcStrip(a.m_extParam.GetInt(CVString("compass_dir")), r,
                                           static_cast<float>(line->nWeight), buffer);
                if (count <= 0) continue;
                model.setRotatef(-status.rotation, 0.0f, 0.0f, 1.0f);
                if (HasDirection(a.m_nDirection))
                    model.setRotatef(static_cast<float>(kMaxDirection - static_cast<unsigned int>(a.m_nDirection)) +
                                         status.rotation,
                                     0.0f, 0.0f, 1.0f);
                const uint32_t c = line->clrLine;
                SingleColor_Frag_Uniforms colour{};
                ColorHelper::FillColorArray(colour.u_color, static_cast<float>(c & 0xFF) / 255.0f,
                                            static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                                            static_cast<float>((c >> 16) & 0xFF) / 255.0f, 1.0f);
                m_circleColorUniform->updateUniforms(&colour);
                m_circleColorUniform->syncUniformData();
                SetMvp(camera, model, *m_circleMvpUniform);
                render->setRenderStatus(m_circleStates);
                render->setVertexBuffer(m_circleVertexBuffer, 0);
                render->setVertexUniformBuffer(m_circleMvpUniform, 1);
                render->setFragmentUniformBuffer(m_circleColorUniform, 0);
                render->drawPrimitves(ePrimitiveTriangleStrip, 0, count);
                continue;
            }
            if (!res) {
                // The data holds the key's reference; the frame only looks it up.
                if (key.IsEmpty()) continue;
                auto* icon = static_cast<tagMapDisStyle*>(style->GetPointDrawParam(styleId));
                if (!icon) continue;
                ImageTextrueRes* found = GetImageFromGroup(key);
                if (!found) continue;
                if (!found->texture || !found->texture->isTextureValid())
                    found = AttachTextrueToGroup(key, icon, nullptr, static_cast<EMAPSCENE>(0));
                if (!found || !found->texture || !found->texture->isTextureValid()) continue;
                res = found;
            }
            float f = 1.0f;
            if (a.m_nType == kStyleScaled) {
                const float scale = a.m_extParam.GetFloat(CVString("walk_scale"));
                if (std::isfinite(scale) && scale != 0.0f) f = scale;
            }
            const float w = static_cast<float>(res->width) * f, h = static_cast<float>(res->height) * f;
            const float tw = static_cast<float>(res->textureWidth) * f, th = static_cast<float>(res->textureHeight) * f;
            if (!(tw != 0.0f) || !(th != 0.0f)) continue;
            const float tu = w / tw, tv = h / th;
            const float x0 = -w / 2.0f;
            float y0 = static_cast<float>(a.m_nOf) - h / 2.0f;
            if (a.m_nAlign == 1) y0 = static_cast<float>(a.m_nOf) - h;
            if (a.m_nAlign == 2) y0 = static_cast<float>(a.m_nOf);
            const _VPointF3 corners[4] = {{x0, y0, 0.0f}, {x0, y0 + h, 0.0f}, {x0 + w, y0 + h, 0.0f}, {x0 + w, y0, 0.0f}};
            const _VPointF2 uv[4] = {{0.0f, tv}, {0.0f, 0.0f}, {tu, 0.0f}, {tu, tv}};
            model.setRotatef(-status.rotation, 0.0f, 0.0f, 1.0f);
            if ((a.m_nType == kStyleCompass || a.m_nType == kStyleScaled) && HasDirection(a.m_nDirection))
                model.setRotatef(static_cast<float>(kMaxDirection - static_cast<unsigned int>(a.m_nDirection)) +
                                     status.rotation,
                                 0.0f, 0.0f, 1.0f);
            if (a.m_nType == kStyleUpright1 || a.m_nType == kStyleUpright2)
                model.setRotatef(-status.overlooking, 1.0f, 0.0f, 0.0f);
            float mvp[16];
            camera.getMVPMatrix(model, mvp);
            renderer->Draw(res->texture, corners, uv, 4, mvp);
            if (a.m_nType == kStyleCompass) {
                m_fCompassWidth.store(w, std::memory_order_release);
                g_fCompassWidth.store(w, std::memory_order_release);
            }
        }
    }
}

}  // namespace _tavmo_framework
