// A render engine of ours for benchmarks that leave the GPU out: buffers
// keep their bytes in memory, states are plain objects, and the Render
// counts the commands it is given (draw calls, state and buffer binds).
//
// Threads: one thread at a time.
#pragma once

#include <cstring>
#include <memory>
#include <vector>

#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"

namespace benchsupport {

class MemoryBuffer : public _tavmo_vi::VertexBuffer {
public:
    MemoryBuffer(const void* bytes, unsigned length)
        : m_bytes(new unsigned char[length ? length : 1]), m_length(length) {
        if (bytes && length) std::memcpy(m_bytes.get(), bytes, length);
    }
    unsigned getBufferLength() const override { return m_length; }
    void* getBufferData() const override { return m_bytes.get(); }

private:
    std::unique_ptr<unsigned char[]> m_bytes;
    unsigned m_length;
};

// A texture that keeps nothing: valid once data is set.
class MemoryTexture : public _tavmo_vi::RenderTexture {
public:
    explicit MemoryTexture(const _tavmo_vi::TextureDescriptor& d) : _tavmo_vi::RenderTexture(d) {}
    void setTextureData(const unsigned char*) override { m_dataSet = true; }
    void setTextureMipmapData(const unsigned char*) override { m_dataSet = true; }
    void replaceRegion(const _tavmo_vi::Render_Region&, const unsigned char*, unsigned) override { m_dataSet = true; }
};

class NullUniforms : public _tavmo_vi::UniformBuffer {
public:
    void updateUniform(const std::string&, int, _tavmo_vi::Uniform_DataType, const void*) override { ++writes; }
    long writes = 0;
};

struct Counts {
    long draws = 0;
    long states = 0;
    long binds = 0;
    long buffers = 0;  // buffers made by the engine
    long bytes = 0;    // and their bytes
    void Clear() { *this = Counts(); }
};

class CountingRender : public _tavmo_vi::Render {
public:
    explicit CountingRender(Counts& c) : m_c(c) {}
    bool beginFrame(_tavmo_vi::ClearBufferMode, unsigned, float, unsigned char) override { return true; }
    void endFrame() override {}
    bool getFrameBuffer(int, int, int, int, void* out) override { return out != nullptr; }
    void clearFrame(_tavmo_vi::ClearBufferMode, unsigned, float, unsigned char) override {}
    void setVertexBuffer(const std::shared_ptr<_tavmo_vi::VertexBuffer>&, int) override { ++m_c.binds; }
    void setVertexBytes(const void*, unsigned, int) override { ++m_c.binds; }
    void setVertexUniformBuffer(const std::shared_ptr<_tavmo_vi::UniformBuffer>&, int) override { ++m_c.binds; }
    void setFragmentUniformBuffer(const std::shared_ptr<_tavmo_vi::UniformBuffer>&, int) override { ++m_c.binds; }
    void setRenderStatus(const _tavmo_vi::RenderStates&) override { ++m_c.states; }
    void drawPrimitves(_tavmo_vi::PrimitiveMode, int, int) override { ++m_c.draws; }
    void drawIndexedPrimitives(_tavmo_vi::PrimitiveMode, int, _tavmo_vi::IndexType,
                               const std::shared_ptr<_tavmo_vi::VertexBuffer>&, int) override {
        ++m_c.draws;
    }
    void setTextureAndSampler(const std::shared_ptr<_tavmo_vi::RenderTexture>&,
                              const std::shared_ptr<_tavmo_vi::TextureSampler>&, int) override {
        ++m_c.binds;
    }
    void setStencilReferenceValue(unsigned) override {}

private:
    Counts& m_c;
};

class CountingEngine : public _tavmo_vi::RenderEngine {
public:
    CountingEngine() {
        m_render = std::make_shared<CountingRender>(counts);
        m_camera = std::make_shared<_tavmo_vi::RenderCamera>(_tavmo_vi::eProjectionOpenGL);
    }
    std::shared_ptr<_tavmo_vi::VertexBuffer> createBufferWithLength(unsigned length, _tavmo_vi::StorageMode) override {
        ++counts.buffers;
        return std::make_shared<MemoryBuffer>(nullptr, length);
    }
    std::shared_ptr<_tavmo_vi::VertexBuffer> createBufferWithBytes(const void* bytes, unsigned length,
                                                                   _tavmo_vi::StorageMode) override {
        ++counts.buffers;
        counts.bytes += length;
        return std::make_shared<MemoryBuffer>(bytes, length);
    }
    std::shared_ptr<_tavmo_vi::VertexBuffer> createBufferWithBytesNoCopy(void* bytes, unsigned length,
                                                                         void (*release)(void*, int),
                                                                         _tavmo_vi::StorageMode) override {
        ++counts.buffers;
        auto b = std::make_shared<MemoryBuffer>(bytes, length);
        if (release) release(bytes, static_cast<int>(length));
        return b;
    }
    std::shared_ptr<_tavmo_vi::RenderTexture> createTextureWithDescriptor(
        const _tavmo_vi::TextureDescriptor& d) override {
        return std::make_shared<MemoryTexture>(d);
    }
    std::shared_ptr<_tavmo_vi::TextureSampler> createSamplerWithDescriptor(
        const _tavmo_vi::SamplerDescriptor& d) override {
        return findOrAddState(m_samplerCache, d, [&] { return std::make_shared<_tavmo_vi::TextureSampler>(d); });
    }
    std::shared_ptr<_tavmo_vi::PiplineState> createRenderPipelineWithDescriptor(
        const _tavmo_vi::RenderPiplineDescriptor& d) override {
        return findOrAddState(m_pipelineCache, d, [&] { return std::make_shared<_tavmo_vi::PiplineState>(d); });
    }
    std::shared_ptr<_tavmo_vi::DepthStencilState> createDepthStencilWithDescriptor(
        const _tavmo_vi::DepthStencilDescriptor& d) override {
        return findOrAddState(m_depthStencilCache, d,
                              [&] { return std::make_shared<_tavmo_vi::DepthStencilState>(d); });
    }
    std::shared_ptr<_tavmo_vi::UniformBuffer> createUniformBufferWithSize(unsigned) override {
        return std::make_shared<NullUniforms>();
    }
    void createUniformBufferWithType(_tavmo_vi::eKShaderType, std::shared_ptr<_tavmo_vi::UniformBuffer>& v,
                                     std::shared_ptr<_tavmo_vi::UniformBuffer>& f) override {
        v = std::make_shared<NullUniforms>();
        f = std::make_shared<NullUniforms>();
    }
    void resize(int, int) override {}
    bool isSupportsNPOT() const override { return true; }
    void setGPUBufferInvalid() override {}

    Counts counts;
};

}  // namespace benchsupport
