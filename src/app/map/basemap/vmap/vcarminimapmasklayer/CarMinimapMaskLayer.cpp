#include "app/map/basemap/vmap/vcarminimapmasklayer/CarMinimapMaskLayer.h"

#include <cstring>

#include "app/map/basemap/layer/LayerInterfaces.h"
#include "app/map/basemap/vmap/VMapFactories.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/render_uniforms.h"

using namespace _tavmo_vi;

VHRESULT IVCarMinimapMaskLayerFactory::CreateInstance(const CVString& iid, void** out) {
    return CreateLayerInstance<CarMinimapMaskLayer>(iid, out);
}

CarMinimapMaskLayer::~CarMinimapMaskLayer() {
    if (!m_maskTextureName.IsEmpty()) ReleaseTextrueFromGroup(m_maskTextureName);
}

VHRESULT CarMinimapMaskLayer::QueryInterface(const CVString& iid, void** out) {
    if (!out || iid != CVString(kInterfaceId)) return V_E_NOTIMPL;
    AddRef();
    *out = static_cast<CBaseLayer*>(this);
    return V_S_OK;
}

int CarMinimapMaskLayer::Req(CMapStatus&) {
    SetNeedLoadState(LOAD_NONE);
    return 0;
}

void CarMinimapMaskLayer::ClearLayer() { m_forgetName.store(1, std::memory_order_release); }

void CarMinimapMaskLayer::InitRenderResources() {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine || renderReady) return;
    auto states = [&](RenderStates& s, eKShaderType shader, BlendFactor src, BlendFactor dst, BlendOperation op) {
        RenderPiplineDescriptor p;
        p.shaderType = shader;
        p.colorAttachment.blendingEnabled = true;
        p.colorAttachment.sourceRGBBlendFactor = src;
        p.colorAttachment.destinationRGBBlendFactor = dst;
        p.colorAttachment.rgbBlendOperation = op;
        p.colorAttachment.sourceAlphaBlendFactor = eBlendOne;
        p.colorAttachment.destinationAlphaBlendFactor = eBlendZero;
        p.colorAttachment.alphaBlendOperation = eBlendOpAdd;
        p.colorAttachment.writeMask = eColorWriteAll;
        s.pipeline = engine->createRenderPipelineWithDescriptor(p);
        s.depthStencil = nullptr;
        s.polygonOffsetFactor = s.polygonOffsetUnits = 0.0f;
        s.cullMode = eCullNone;
    };
    states(m_clearAlphaStates, eKShaderPositionPureColor, eBlendZero, eBlendOne, eBlendOpAdd);
    states(m_maskStates, eKShaderPositionTexturePureColor, eBlendDestinationColor, eBlendOne, eBlendOpReverseSubtract);
    m_mvpUniforms = engine->createUniformBufferWithSize(64);
    m_colorUniforms = engine->createUniformBufferWithSize(16);
    renderReady = 1;
}

ImageTextrueRes* CarMinimapMaskLayer::ResolveMask() {
    ImageTextrueRes* found = nullptr;
    if (!m_maskTextureName.IsEmpty()) {
        found = GetImageFromGroup(m_maskTextureName);
        if (found && found->texture) return found;
    }
    auto* style = static_cast<tagMapDisIconStyle*>(GetStyle()->GetPointDrawParam(kMaskStyle));
    if (!style || style->strImage.IsEmpty()) return nullptr;
    m_maskStyle = *style;
    m_maskStyle.nOne = 0;
    const CVString name = m_maskStyle.strImage;
    // The name holds the reference while it is set; a new one is taken otherwise.
    const bool held = found != nullptr;
    if (!held && !AddTextrueToGroup(name, &m_maskStyle, nullptr, static_cast<EMAPSCENE>(0))) return nullptr;
    ImageTextrueRes* res = AttachTextrueToGroup(name, &m_maskStyle, nullptr, static_cast<EMAPSCENE>(0));
    if (res && res->texture) {
        m_maskTextureName = name;
        return res;
    }
    if (!held) ReleaseTextrueFromGroup(name);
    return nullptr;
}

void CarMinimapMaskLayer::Draw(CMapStatus& status, DRAW_TYPE) {
    if (!GetStyle() || !GetRenderEngine()) return;
    if (m_forgetName.exchange(0, std::memory_order_acq_rel) && !m_maskTextureName.IsEmpty()) {
        ReleaseTextrueFromGroup(m_maskTextureName);
        m_maskTextureName.Empty();
    }
    if (!renderReady) InitRenderResources();
    ImageTextrueRes* mask = ResolveMask();
    _VPointF3 positions[4];
    _VPointF2 texCoords[4];
    Rectangle(status, positions, texCoords);
    if (mask)
        DrawMask(positions, texCoords, 4, mask->texture);
    else
        ClearAlpha(positions, 4);
}

void CarMinimapMaskLayer::Rectangle(const CMapStatus& status, _VPointF3* p, _VPointF2* t) {
    const float w = static_cast<float>(status.screenRect.Width()) * 0.5f;
    const float h = static_cast<float>(status.screenRect.Height()) * 0.5f;
    p[0] = {-w, -h, 0.0f};
    p[1] = {w, -h, 0.0f};
    p[2] = {-w, h, 0.0f};
    p[3] = {w, h, 0.0f};
    t[0] = {0.0f, 1.0f};
    t[1] = {1.0f, 1.0f};
    t[2] = {0.0f, 0.0f};
    t[3] = {1.0f, 0.0f};
}

bool CarMinimapMaskLayer::BindUniforms(Render& render, int matrixSlot) {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine || !engine->m_camera || !m_mvpUniforms || !m_colorUniforms) return false;
    RenderMatrix identity;
    MVPMatrix_Uniforms m{};
    engine->m_camera->get2DMVPMatrix(identity, m.u_MVPMatrix);
    m_mvpUniforms->updateUniforms(&m);
    m_mvpUniforms->syncUniformData();
    SingleColor_Frag_Uniforms c{};
    c.u_color[0] = c.u_color[1] = c.u_color[2] = c.u_color[3] = 1.0f;
    m_colorUniforms->updateUniforms(&c);
    m_colorUniforms->syncUniformData();
    render.setVertexUniformBuffer(m_mvpUniforms, matrixSlot);
    render.setFragmentUniformBuffer(m_colorUniforms, 0);
    return true;
}

void CarMinimapMaskLayer::DrawMask(_VPointF3* positions, _VPointF2* texCoords, int count,
                                   std::shared_ptr<RenderTexture> texture) {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine || !positions || !texCoords || count <= 0 || !texture) return;
    std::shared_ptr<Render> render = engine->getRender();
    if (!render) return;
    render->setRenderStatus(m_maskStates);
    render->setVertexBytes(positions, static_cast<unsigned>(12 * count), 0);
    render->setVertexBytes(texCoords, static_cast<unsigned>(8 * count), 1);
    if (!BindUniforms(*render, 2)) return;
    render->setTextureAndSampler(texture, engine->createSamplerWithDescriptor(SamplerDescriptor()), 0);
    render->drawPrimitves(ePrimitiveTriangleStrip, 0, count);
}

void CarMinimapMaskLayer::ClearAlpha(_VPointF3* positions, int count) {
    std::shared_ptr<RenderEngine> engine = GetRenderEngine();
    if (!engine || !positions || count <= 0) return;
    std::shared_ptr<Render> render = engine->getRender();
    if (!render) return;
    render->setRenderStatus(m_clearAlphaStates);
    render->setVertexBytes(positions, static_cast<unsigned>(12 * count), 0);
    // The matrix at the vertex stage's matrix slot, as every other draw.
    if (!BindUniforms(*render, 2)) return;
    render->drawPrimitves(ePrimitiveTriangleStrip, 0, count);
}
