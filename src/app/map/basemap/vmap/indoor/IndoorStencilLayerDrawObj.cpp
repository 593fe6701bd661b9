#include "app/map/basemap/vmap/indoor/IndoorStencilLayerDrawObj.h"

#include <cmath>

#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vmap/indoor/IndoorGeometry.h"
#include "vi/com/render/render_uniforms.h"

namespace _tavmo_framework {

CIndoorStencilLayerDrawObj::CIndoorStencilLayerDrawObj() {
    m_fOrder = 65535.0f;
    m_nGroupKey = kStencilGroupKey;
}

CIndoorStencilLayerDrawObj::~CIndoorStencilLayerDrawObj() {
    ClearDrawObjs();
    focusId = CVString();
}

void CIndoorStencilLayerDrawObj::InitRenderStatus() {
    if (renderStatusReady) return;
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    if (!engine) return;
    renderStates.pipeline =
        engine->createRenderPipelineWithDescriptor(indoor::Pipeline(_tavmo_vi::eKShaderPositionPureColor, true));
    // Depth is neither tested nor written: the quad at z 0 must not hide what
    // later layers draw.
    _tavmo_vi::DepthStencilDescriptor ds;
    ds.depthCompareFunction = _tavmo_vi::eCompareAlways;
    ds.depthWriteEnabled = false;
    ds.stencilEnabled = true;
    ds.stencilCompareFunction = _tavmo_vi::eCompareNotEqual;
    ds.stencilFailureOperation = _tavmo_vi::eStencilKeep;
    ds.depthFailureOperation = _tavmo_vi::eStencilKeep;
    ds.depthStencilPassOperation = _tavmo_vi::eStencilKeep;
    ds.readMask = 0xFF;
    ds.writeMask = 0xFF;
    renderStates.depthStencil = engine->createDepthStencilWithDescriptor(ds);
    renderStates.polygonOffsetFactor = 0.0f;
    renderStates.polygonOffsetUnits = 0.0f;
    mvpUniforms = engine->createUniformBufferWithSize(64);
    colourUniforms = engine->createUniformBufferWithSize(16);
    renderStatusReady = 1;
}

bool CIndoorStencilLayerDrawObj::DrawScreenMask(float r, float g, float b, float a) {
    InitRenderStatus();
    std::shared_ptr<_tavmo_vi::RenderEngine> engine = m_pLayer ? m_pLayer->GetRenderEngine() : nullptr;
    std::shared_ptr<_tavmo_vi::Render> render = engine ? engine->getRender() : nullptr;
    if (!render || !renderStatusReady) return false;
    render->setRenderStatus(renderStates);
    render->setStencilReferenceValue(10);
    const _tavmo_vi::RenderMatrix identity;
    indoor::WriteMatrix(mvpUniforms, identity.getMatrix());
    render->setVertexUniformBuffer(mvpUniforms, 1);
    _tavmo_vi::SingleColor_Frag_Uniforms colour{};
    ColorHelper::FillColorArray(colour.u_color, r, g, b, a);
    colourUniforms->updateUniforms(&colour);
    colourUniforms->syncUniformData();
    render->setFragmentUniformBuffer(colourUniforms, 0);
    static const float kQuad[12] = {-1, -1, 0, 1, -1, 0, -1, 1, 0, 1, 1, 0};
    render->setVertexBytes(kQuad, sizeof(kQuad), 0);
    render->drawPrimitves(_tavmo_vi::ePrimitiveTriangleStrip, 0, 4);
    return true;
}

void CIndoorStencilLayerDrawObj::Draw(CMapStatus& status, DRAW_TYPE) {
    if (m_nFloorNo >= 0 || focusId.IsEmpty() || drawnThisFrame) return;
    if (std::lround(status.level) <= 18) return;
    if (DrawScreenMask(kGrey, kGrey, kGrey, alpha)) drawnThisFrame = 1;
}

}  // namespace _tavmo_framework
