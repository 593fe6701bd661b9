// A Render that passes every call to a real one; tests derive it to observe
// or to act between calls.
#pragma once

#include <memory>
#include <utility>

#include "vi/com/render/render_engine.h"

class ForwardingRender : public _tavmo_vi::Render {
public:
    explicit ForwardingRender(std::shared_ptr<_tavmo_vi::Render> real) : m_real(std::move(real)) {}
    bool beginFrame(_tavmo_vi::ClearBufferMode m, unsigned c, float d, unsigned char s) override {
        return m_real->beginFrame(m, c, d, s);
    }
    void endFrame() override { m_real->endFrame(); }
    bool getFrameBuffer(int x, int y, int w, int h, void* out) override {
        return m_real->getFrameBuffer(x, y, w, h, out);
    }
    void clearFrame(_tavmo_vi::ClearBufferMode m, unsigned c, float d, unsigned char s) override {
        m_real->clearFrame(m, c, d, s);
    }
    void setVertexBuffer(const std::shared_ptr<_tavmo_vi::VertexBuffer>& b, int i) override {
        m_real->setVertexBuffer(b, i);
    }
    void setVertexBytes(const void* b, unsigned l, int i) override { m_real->setVertexBytes(b, l, i); }
    void setVertexUniformBuffer(const std::shared_ptr<_tavmo_vi::UniformBuffer>& b, int i) override {
        m_real->setVertexUniformBuffer(b, i);
    }
    void setFragmentUniformBuffer(const std::shared_ptr<_tavmo_vi::UniformBuffer>& b, int i) override {
        m_real->setFragmentUniformBuffer(b, i);
    }
    void setRenderStatus(const _tavmo_vi::RenderStates& s) override { m_real->setRenderStatus(s); }
    void drawPrimitves(_tavmo_vi::PrimitiveMode m, int f, int c) override { m_real->drawPrimitves(m, f, c); }
    void drawIndexedPrimitives(_tavmo_vi::PrimitiveMode m, int count, _tavmo_vi::IndexType t,
                               const std::shared_ptr<_tavmo_vi::VertexBuffer>& indices, int first) override {
        m_real->drawIndexedPrimitives(m, count, t, indices, first);
    }
    void setTextureAndSampler(const std::shared_ptr<_tavmo_vi::RenderTexture>& t,
                              const std::shared_ptr<_tavmo_vi::TextureSampler>& s, int u) override {
        m_real->setTextureAndSampler(t, s, u);
    }
    void setStencilReferenceValue(unsigned v) override { m_real->setStencilReferenceValue(v); }

private:
    std::shared_ptr<_tavmo_vi::Render> m_real;
};
