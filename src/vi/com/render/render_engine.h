// The rendering interface every draw object uses. A RenderEngine is the device:
// it creates GPU resources from descriptor records, owns the view's camera and
// hands out the Render, the command interface of a frame. Everything is handed
// out as shared pointers; a null pointer means there is no object. The
// interface carries no back-end types: a back end derives from these classes.
//
// Threads: creation operations make no GPU call and may run on any thread; all
// Render operations, texture uploads and the first bind of a buffer run on the
// thread whose GPU context the engine was made for.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_types.h"

namespace _tavmo_vi {

struct UniformField;

// Vertex or index data.
class VertexBuffer {
public:
    virtual ~VertexBuffer();
    virtual unsigned getBufferLength() const = 0;
    // The bytes in memory, or null when the buffer lives in a GPU buffer object.
    virtual void* getBufferData() const = 0;
    // Whether the buffer can be drawn from directly; here: it has bytes.
    virtual bool isValid() const;
    // Rewrites the whole content with length bytes, which must be the
    // buffer's length; false (nothing written) otherwise. Here: into
    // getBufferData(), so false without bytes in memory.
    virtual bool replaceBytes(const void* bytes, unsigned length);
};

class RenderTexture : public std::enable_shared_from_this<RenderTexture> {
public:
    explicit RenderTexture(const TextureDescriptor& descriptor);
    virtual ~RenderTexture();

    // A whole image of the descriptor's size and format, rows tightly packed.
    virtual void setTextureData(const unsigned char* pixels) = 0;
    // A mipmap chain stacked in one image.
    virtual void setTextureMipmapData(const unsigned char* pixels) = 0;
    virtual void replaceRegion(const Render_Region& region, const unsigned char* pixels, unsigned level) = 0;
    // Whether the texture can be bound; here: data was uploaded.
    virtual bool isTextureValid();

    TextureFormat getFormat() const { return m_format; }
    uint32_t getReserved() const { return m_reserved; }
    bool isMipmap() const { return m_mipmap; }
    uint32_t getWidth() const { return m_width; }
    uint32_t getHeight() const { return m_height; }
    // True from construction; the map controller copies it into the last flag of
    // the samplers it makes for this texture.
    bool getSamplerFlag() const { return m_samplerFlag; }

protected:
    bool m_dataSet = false;
    TextureFormat m_format;
    uint32_t m_reserved;
    bool m_mipmap;
    uint32_t m_width;
    uint32_t m_height;
    bool m_samplerFlag = true;
};

// Immutable sampling state, shared per distinct descriptor.
class TextureSampler {
public:
    explicit TextureSampler(const SamplerDescriptor& descriptor) : m_descriptor(descriptor) {}
    virtual ~TextureSampler();
    // Forget the GPU sampler object so that the next use makes a new one.
    virtual void setSamplerInvalid();

    const SamplerDescriptor& getDescriptor() const { return m_descriptor; }

protected:
    SamplerDescriptor m_descriptor;
};

// Immutable program, vertex layout and blending, shared per distinct descriptor.
class PiplineState {
public:
    PiplineState() = default;  // blending off, source alpha / one minus source alpha, add, all channels
    explicit PiplineState(const RenderPiplineDescriptor& descriptor) : m_descriptor(descriptor) {}
    virtual ~PiplineState();

    eKShaderType getShaderType() const { return m_descriptor.shaderType; }
    const std::vector<VertextAttributesDescritptor>& getVertexAttributes() const {
        return m_descriptor.vertexDescriptor.attributes;
    }
    const PiplineColorAttachmentDescriptor& getColorAttachment() const { return m_descriptor.colorAttachment; }
    const RenderPiplineDescriptor& getDescriptor() const { return m_descriptor; }

protected:
    RenderPiplineDescriptor m_descriptor;
};

// Immutable depth and stencil state, shared per distinct descriptor.
class DepthStencilState {
public:
    DepthStencilState() = default;
    explicit DepthStencilState(const DepthStencilDescriptor& descriptor) : m_descriptor(descriptor) {}
    virtual ~DepthStencilState();

    const DepthStencilDescriptor& getDescriptor() const { return m_descriptor; }

protected:
    DepthStencilDescriptor m_descriptor;
};

// Named uniform values of one shader program.
class UniformBuffer {
public:
    virtual ~UniformBuffer();
    // Writes GetUniformDataTypeSize(type) bytes of value at byteOffset and remembers
    // the name with its offset and type.
    virtual void updateUniform(const std::string& name, int byteOffset, Uniform_DataType type, const void* value) = 0;
    // Hook without effect here.
    virtual void syncUniformData();

    // updateUniform(names[i], fields[i].offset, fields[i].type, base +
    // fields[i].offset) for each of the count fields, in table order. fields
    // and names are a layout's constant tables (names[i] is fields[i].name
    // made once): a buffer may remember what it learnt of a table by its
    // address.
    virtual void updateFields(const UniformField* fields, const std::string* names, uint32_t count,
                              const unsigned char* base);

    // updateUniform for every field of a layout record (render_uniforms.h), in
    // the layout's order; a null record does nothing.
    template <class Layout>
    void updateUniforms(const Layout* record) {
        if (record == nullptr) return;
        updateFields(Layout::fields, fieldNames<Layout>(), Layout::fieldCount,
                     reinterpret_cast<const unsigned char*>(record));
    }

    // The layout's uniform names as strings, made on first use and kept.
    template <class Layout>
    static const std::string* fieldNames() {
        static const std::vector<std::string> names = [] {
            std::vector<std::string> made;
            for (uint32_t i = 0; i < Layout::fieldCount; ++i) made.emplace_back(Layout::fields[i].name);
            return made;
        }();
        return names.data();
    }
};

// Command interface of one engine.
class Render {
public:
    using ErrorCallback = std::function<void(int, const char*)>;

    virtual ~Render();

    // Sets the viewport to the camera's view size and clears; colour packed red in the low byte.
    virtual bool beginFrame(ClearBufferMode mode, unsigned colour, float depth, unsigned char stencil) = 0;
    virtual void endFrame() = 0;
    // Reads RGBA bytes of the frame; false when out is null.
    virtual bool getFrameBuffer(int x, int y, int width, int height, void* out) = 0;
    virtual void clearFrame(ClearBufferMode mode, unsigned colour, float depth, unsigned char stencil) = 0;
    virtual void setVertexBuffer(const std::shared_ptr<VertexBuffer>& buffer, int index) = 0;
    // 1 to 4096 bytes, read at the draw.
    virtual void setVertexBytes(const void* bytes, unsigned length, int index) = 0;
    virtual void setVertexUniformBuffer(const std::shared_ptr<UniformBuffer>& buffer, int index) = 0;
    virtual void setFragmentUniformBuffer(const std::shared_ptr<UniformBuffer>& buffer, int index) = 0;
    virtual void setRenderStatus(const RenderStates& states) = 0;
    virtual void drawPrimitves(PrimitiveMode mode, int first, int count) = 0;
    virtual void drawIndexedPrimitives(PrimitiveMode mode, int indexCount, IndexType type,
                                       const std::shared_ptr<VertexBuffer>& indices, int firstIndex) = 0;
    // The same draw for a caller that knows every index lies in
    // [minIndex, maxIndex], so the vertex range needs no scan of the indices.
    // This base form ignores the range.
    virtual void drawIndexedPrimitivesInRange(PrimitiveMode mode, int indexCount, IndexType type,
                                              const std::shared_ptr<VertexBuffer>& indices, int firstIndex,
                                              unsigned minIndex, unsigned maxIndex);
    virtual void setTextureAndSampler(const std::shared_ptr<RenderTexture>& texture,
                                      const std::shared_ptr<TextureSampler>& sampler, int unit) = 0;
    virtual void setStencilReferenceValue(unsigned value) = 0;

    // Replaces the error callback (the previous one is destroyed).
    void setErrorCallBack(ErrorCallback callback);
    // Calls the error callback when one is registered; false otherwise.
    bool reportError(int code, const char* message) const;
    bool hasErrorCallBack() const;

    // Screen density of the text drawn through this render (1.0 on a standard screen).
    void setDisplayDensity(float density) { m_displayDensity.store(density, std::memory_order_relaxed); }
    float getDisplayDensity() const { return m_displayDensity.load(std::memory_order_relaxed); }

private:
    mutable std::mutex m_callbackMutex;
    ErrorCallback m_errorCallback;
    std::atomic<float> m_displayDensity{1.0f};
};

class RenderEngine {
public:
    // Type 0 is the OpenGL ES engine of the GL context current on the calling
    // thread; every other type yields null.
    static std::shared_ptr<RenderEngine> create(eRender_Engine_Type type, void* window, int width, int height);

    virtual ~RenderEngine();

    virtual std::shared_ptr<Render> getRender() const;
    virtual std::shared_ptr<VertexBuffer> createBufferWithLength(unsigned length, StorageMode mode) = 0;
    // Copies the bytes.
    virtual std::shared_ptr<VertexBuffer> createBufferWithBytes(const void* bytes, unsigned length,
                                                                StorageMode mode) = 0;
    // Adopts the bytes; release(bytes, length) is called when the buffer lets them go.
    virtual std::shared_ptr<VertexBuffer> createBufferWithBytesNoCopy(void* bytes, unsigned length,
                                                                      void (*release)(void*, int),
                                                                      StorageMode mode) = 0;
    virtual std::shared_ptr<RenderTexture> createTextureWithDescriptor(const TextureDescriptor& descriptor) = 0;
    // The three state creators return the same object for equal descriptors.
    virtual std::shared_ptr<TextureSampler> createSamplerWithDescriptor(const SamplerDescriptor& descriptor) = 0;
    virtual std::shared_ptr<PiplineState> createRenderPipelineWithDescriptor(
        const RenderPiplineDescriptor& descriptor) = 0;
    virtual std::shared_ptr<DepthStencilState> createDepthStencilWithDescriptor(
        const DepthStencilDescriptor& descriptor) = 0;
    virtual std::shared_ptr<UniformBuffer> createUniformBufferWithSize(unsigned bytes) = 0;
    // The vertex-stage and fragment-stage buffers shared by every user of a shader type.
    virtual void createUniformBufferWithType(eKShaderType type, std::shared_ptr<UniformBuffer>& vertexOut,
                                             std::shared_ptr<UniformBuffer>& fragmentOut) = 0;
    virtual void resize(int width, int height) = 0;
    virtual bool isSupportsNPOT() const = 0;
    virtual void setGPUBufferInvalid() = 0;
    virtual bool isSupportMutliThreadRendering() const;
    virtual void resetGPUResource(void* window);
    virtual void surfaceDestroyed();
    // Whether the calling thread has the engine's GL context current, so that
    // the engine's GL objects can be deleted here. False by default.
    virtual bool isContextCurrent() const;

    // Replaces the Render's error callback; nothing without a Render.
    void registerErrorCallBack(std::function<void(int, const char*)> callback);

    // The view's camera; the map controller reads and sets it.
    std::shared_ptr<RenderCamera> m_camera;

protected:
    template <class State>
    struct StateCache {
        std::mutex mutex;
        std::vector<std::shared_ptr<State>> states;  // creation order
    };

    // The first cached state whose descriptor equals the request, else make() appended.
    template <class State, class Descriptor, class Make>
    static std::shared_ptr<State> findOrAddState(StateCache<State>& cache, const Descriptor& descriptor, Make make) {
        std::lock_guard<std::mutex> lock(cache.mutex);
        for (const auto& state : cache.states) {
            if (state->getDescriptor() == descriptor) return state;
        }
        std::shared_ptr<State> made = make();
        if (made) cache.states.push_back(made);
        return made;
    }

    // The shared buffers per line shader type: 80 + 16 bytes for type 17, 80 + 32
    // for type 18, made once through createUniformBufferWithSize; other types
    // get what is stored (normally nothing).
    void sharedUniformBuffersOfType(eKShaderType type, std::shared_ptr<UniformBuffer>& vertexOut,
                                    std::shared_ptr<UniformBuffer>& fragmentOut);

    StateCache<TextureSampler> m_samplerCache;
    StateCache<PiplineState> m_pipelineCache;
    StateCache<DepthStencilState> m_depthStencilCache;
    std::shared_ptr<Render> m_render;
    std::mutex m_uniformBufferMutex;
    std::unordered_map<int, std::shared_ptr<UniformBuffer>> m_vertexUniformBuffers{10};
    std::unordered_map<int, std::shared_ptr<UniformBuffer>> m_fragmentUniformBuffers{10};
};

// Other back ends of the interface that this build does not have.
std::shared_ptr<RenderEngine> createMetalRenderEngine(void* window, int width, int height);
bool IsMetalSupported();
bool IsVulkanSupported();

}  // namespace _tavmo_vi
