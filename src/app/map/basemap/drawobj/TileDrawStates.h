// Render states the billboard, isolation-wall and hill-shade objects share:
// the blended pipeline descriptor and states made once per render engine
// (again after a context reset, which brings a new engine).
//
// Threads: one thread at a time per object (the GL thread draws).
#pragma once

#include <memory>

#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_types.h"

namespace _tavmo_framework {

// Blending on: colour source factor colourSource over one minus source
// alpha, alpha source alpha over one minus source alpha, both added; all
// channels written.
inline _tavmo_vi::RenderPiplineDescriptor BlendedPipeline(_tavmo_vi::eKShaderType shader,
                                                          _tavmo_vi::BlendFactor colourSource) {
    _tavmo_vi::RenderPiplineDescriptor pd;
    pd.shaderType = shader;
    _tavmo_vi::PiplineColorAttachmentDescriptor& c = pd.colorAttachment;
    c.blendingEnabled = true;
    c.sourceRGBBlendFactor = colourSource;
    c.destinationRGBBlendFactor = _tavmo_vi::eBlendOneMinusSourceAlpha;
    c.rgbBlendOperation = _tavmo_vi::eBlendOpAdd;
    c.sourceAlphaBlendFactor = _tavmo_vi::eBlendSourceAlpha;
    c.destinationAlphaBlendFactor = _tavmo_vi::eBlendOneMinusSourceAlpha;
    c.alphaBlendOperation = _tavmo_vi::eBlendOpAdd;
    c.writeMask = _tavmo_vi::eColorWriteAll;
    return pd;
}

// Linear magnification, minification minFilter, clamped to the edge on
// all three axes.
inline _tavmo_vi::SamplerDescriptor ClampedSampler(_tavmo_vi::SamplerMinFilter minFilter) {
    _tavmo_vi::SamplerDescriptor sd;
    sd.magFilter = _tavmo_vi::eMagFilterLinear;
    sd.minFilter = minFilter;
    sd.wrapS = sd.wrapT = sd.wrapR = _tavmo_vi::eWrapClampToEdge;
    return sd;
}

// A state of one engine: made on first use and again for another engine.
template <class State>
class PerEngine {
public:
    // The state, made with make(engine) when missing or of another engine.
    template <class Make>
    const std::shared_ptr<State>& Get(const std::shared_ptr<_tavmo_vi::RenderEngine>& engine, Make make) {
        if (!m_state || m_engine.lock() != engine) {
            m_state = make(*engine);
            m_engine = engine;
        }
        return m_state;
    }

private:
    std::shared_ptr<State> m_state;
    std::weak_ptr<_tavmo_vi::RenderEngine> m_engine;
};

}  // namespace _tavmo_framework
