// A render engine without GPU for tile-layer frame suites: buffers keep their
// bytes in memory (the benchmarks' counting engine), uniform buffers keep
// their bytes, and every draw call is recorded with the shader of its
// state, the bytes of its vertex streams 0 and 1, its fragment colour and
// whether a texture was bound. Draw objects can log themselves into the same
// journal (Note) so tests see the order of objects and backgrounds.
//
// Threads: one thread at a time.
#pragma once

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../../../bench/support/counting_render.h"

namespace gridharness {

// Uniform bytes as written (64 bytes at most).
class KeptUniforms : public _tavmo_vi::UniformBuffer {
public:
    void updateUniform(const std::string&, int offset, _tavmo_vi::Uniform_DataType type, const void* value) override {
        const unsigned n = _tavmo_vi::GetUniformDataTypeSize(type);
        if (offset < 0 || offset + n > sizeof bytes) return;
        std::memcpy(bytes + offset, value, n);
    }
    float F(int i) const {
        float f;
        std::memcpy(&f, bytes + 4 * i, 4);
        return f;
    }
    unsigned char bytes[64] = {};
};

struct DrawCall {
    int shader = -1;          // shader type of the state set last; -1: none
    std::vector<float> pos;   // stream 0
    std::vector<float> tex;   // stream 1
    float colour[4] = {0, 0, 0, 0};
    bool textured = false;
    std::string note;         // set for entries made by Note
};

class RecordingRender : public benchsupport::CountingRender {
public:
    explicit RecordingRender(benchsupport::Counts& c) : CountingRender(c) {}
    void setVertexBuffer(const std::shared_ptr<_tavmo_vi::VertexBuffer>& b, int index) override {
        CountingRender::setVertexBuffer(b, index);
        if (index == 0 || index == 1) m_streams[index] = b;
    }
    void setFragmentUniformBuffer(const std::shared_ptr<_tavmo_vi::UniformBuffer>& b, int index) override {
        CountingRender::setFragmentUniformBuffer(b, index);
        m_colour = std::dynamic_pointer_cast<KeptUniforms>(b);
    }
    void setRenderStatus(const _tavmo_vi::RenderStates& s) override {
        CountingRender::setRenderStatus(s);
        m_shader = s.pipeline ? static_cast<int>(s.pipeline->getDescriptor().shaderType) : -1;
        m_streams[0].reset();
        m_streams[1].reset();
        m_colour.reset();
        m_textured = false;
    }
    void setTextureAndSampler(const std::shared_ptr<_tavmo_vi::RenderTexture>& t,
                              const std::shared_ptr<_tavmo_vi::TextureSampler>& s, int unit) override {
        CountingRender::setTextureAndSampler(t, s, unit);
        m_textured = t != nullptr;
    }
    void drawPrimitves(_tavmo_vi::PrimitiveMode mode, int first, int count) override {
        CountingRender::drawPrimitves(mode, first, count);
        DrawCall c;
        c.shader = m_shader;
        Copy(m_streams[0], 12, c.pos);
        Copy(m_streams[1], 8, c.tex);
        if (m_colour)
            for (int i = 0; i < 4; ++i) c.colour[i] = m_colour->F(i);
        c.textured = m_textured;
        calls.push_back(c);
    }
    void Note(const std::string& what) {
        DrawCall c;
        c.note = what;
        calls.push_back(c);
    }

    std::vector<DrawCall> calls;

private:
    static void Copy(const std::shared_ptr<_tavmo_vi::VertexBuffer>& b, size_t n, std::vector<float>& out) {
        if (!b || !b->getBufferData() || b->getBufferLength() < n * sizeof(float)) return;
        const float* f = static_cast<const float*>(b->getBufferData());
        out.assign(f, f + n);
    }
    int m_shader = -1;
    std::shared_ptr<_tavmo_vi::VertexBuffer> m_streams[2];
    std::shared_ptr<KeptUniforms> m_colour;
    bool m_textured = false;
};

class RecordingEngine : public benchsupport::CountingEngine {
public:
    RecordingEngine() : recorder(std::make_shared<RecordingRender>(counts)) {}
    std::shared_ptr<_tavmo_vi::Render> getRender() const override { return recorder; }
    std::shared_ptr<_tavmo_vi::UniformBuffer> createUniformBufferWithSize(unsigned) override {
        return std::make_shared<KeptUniforms>();
    }
    std::shared_ptr<RecordingRender> recorder;
};

}  // namespace gridharness
