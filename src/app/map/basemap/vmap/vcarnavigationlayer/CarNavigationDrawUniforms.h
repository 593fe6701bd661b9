// The uniform writes shared by the car navigation layer's draws.
#pragma once

#include "app/map/basemap/layer/BaseLayer.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_matrix.h"
#include "vi/com/render/render_uniforms.h"

namespace carnavi_draw {

// The camera's model-view-projection of model (zeros without a camera: nothing shows).
inline void WriteMatrix(_tavmo_vi::RenderEngine& engine, _tavmo_vi::UniformBuffer& uniforms,
                        const _tavmo_vi::RenderMatrix& model) {
    _tavmo_vi::MVPMatrix_Uniforms mvp{};
    if (engine.m_camera) engine.m_camera->getMVPMatrix(model, mvp.u_MVPMatrix);
    uniforms.updateUniforms(&mvp);
    uniforms.syncUniformData();
}

// The colour (r, g, b, a).
inline void WriteColour(_tavmo_vi::UniformBuffer& uniforms, float r, float g, float b, float a) {
    _tavmo_vi::SingleColor_Frag_Uniforms c{};
    ColorHelper::FillColorArray(c.u_color, r, g, b, a);
    uniforms.updateUniforms(&c);
    uniforms.syncUniformData();
}

// White with alpha a.
inline void WriteColour(_tavmo_vi::UniformBuffer& uniforms, float a) { WriteColour(uniforms, 1.0f, 1.0f, 1.0f, a); }

}  // namespace carnavi_draw
