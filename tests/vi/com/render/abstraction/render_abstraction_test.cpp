#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "vi/com/render/render_engine.h"

using namespace _tavmo_vi;

namespace {

// ---------------------------------------------------------------- an in-memory engine for the base behaviour

class MemoryBuffer : public VertexBuffer {
public:
    explicit MemoryBuffer(unsigned length) : m_bytes(length) {}
    unsigned getBufferLength() const override { return static_cast<unsigned>(m_bytes.size()); }
    void* getBufferData() const override { return m_bytes.empty() ? nullptr : const_cast<char*>(m_bytes.data()); }

private:
    std::vector<char> m_bytes;
};

class MemoryTexture : public RenderTexture {
public:
    using RenderTexture::RenderTexture;
    void setTextureData(const unsigned char* pixels) override {
        if (pixels != nullptr) m_dataSet = true;
    }
    void setTextureMipmapData(const unsigned char* pixels) override { setTextureData(pixels); }
    void replaceRegion(const Render_Region&, const unsigned char* pixels, unsigned) override { setTextureData(pixels); }
};

class MemoryUniformBuffer : public UniformBuffer {
public:
    explicit MemoryUniformBuffer(unsigned size) : store(size, 0) {}
    void updateUniform(const std::string&, int offset, Uniform_DataType type, const void* value) override {
        const unsigned n = GetUniformDataTypeSize(type);
        if (offset >= 0 && static_cast<size_t>(offset) + n <= store.size())
            std::memcpy(store.data() + offset, value, n);
    }
    std::vector<unsigned char> store;
};

class NullRender : public Render {
public:
    bool beginFrame(ClearBufferMode, unsigned, float, unsigned char) override { return true; }
    void endFrame() override {}
    bool getFrameBuffer(int, int, int, int, void* out) override { return out != nullptr; }
    void clearFrame(ClearBufferMode, unsigned, float, unsigned char) override {}
    void setVertexBuffer(const std::shared_ptr<VertexBuffer>&, int) override {}
    void setVertexBytes(const void*, unsigned, int) override {}
    void setVertexUniformBuffer(const std::shared_ptr<UniformBuffer>&, int) override {}
    void setFragmentUniformBuffer(const std::shared_ptr<UniformBuffer>&, int) override {}
    void setRenderStatus(const RenderStates&) override {}
    void drawPrimitves(PrimitiveMode, int, int) override {}
    void drawIndexedPrimitives(PrimitiveMode, int, IndexType, const std::shared_ptr<VertexBuffer>&, int) override {}
    void setTextureAndSampler(const std::shared_ptr<RenderTexture>&, const std::shared_ptr<TextureSampler>&,
                              int) override {}
    void setStencilReferenceValue(unsigned) override {}
};

class MemoryEngine : public RenderEngine {
public:
    explicit MemoryEngine(bool withRender = true) {
        if (withRender) m_render = std::make_shared<NullRender>();
        m_camera = std::make_shared<RenderCamera>(eProjectionOpenGL);
    }
    std::shared_ptr<VertexBuffer> createBufferWithLength(unsigned length, StorageMode) override {
        return std::make_shared<MemoryBuffer>(length);
    }
    std::shared_ptr<VertexBuffer> createBufferWithBytes(const void*, unsigned length, StorageMode) override {
        return std::make_shared<MemoryBuffer>(length);
    }
    std::shared_ptr<VertexBuffer> createBufferWithBytesNoCopy(void*, unsigned length, void (*)(void*, int),
                                                              StorageMode) override {
        return std::make_shared<MemoryBuffer>(length);
    }
    std::shared_ptr<RenderTexture> createTextureWithDescriptor(const TextureDescriptor& d) override {
        return std::make_shared<MemoryTexture>(d);
    }
    std::shared_ptr<TextureSampler> createSamplerWithDescriptor(const SamplerDescriptor& d) override {
        return findOrAddState(m_samplerCache, d, [&] { return std::make_shared<TextureSampler>(d); });
    }
    std::shared_ptr<PiplineState> createRenderPipelineWithDescriptor(const RenderPiplineDescriptor& d) override {
        return findOrAddState(m_pipelineCache, d, [&] { return std::make_shared<PiplineState>(d); });
    }
    std::shared_ptr<DepthStencilState> createDepthStencilWithDescriptor(const DepthStencilDescriptor& d) override {
        return findOrAddState(m_depthStencilCache, d, [&] { return std::make_shared<DepthStencilState>(d); });
    }
    std::shared_ptr<UniformBuffer> createUniformBufferWithSize(unsigned bytes) override {
        return std::make_shared<MemoryUniformBuffer>(bytes);
    }
    void createUniformBufferWithType(eKShaderType type, std::shared_ptr<UniformBuffer>& v,
                                     std::shared_ptr<UniformBuffer>& f) override {
        sharedUniformBuffersOfType(type, v, f);
    }
    void resize(int width, int height) override { m_camera->setCameraViewSize(width, height); }
    bool isSupportsNPOT() const override { return false; }
    void setGPUBufferInvalid() override {}

    size_t cachedSamplers() {
        std::lock_guard<std::mutex> lock(m_samplerCache.mutex);
        return m_samplerCache.states.size();
    }
};

}  // namespace

// ---------------------------------------------------------------- enumerations and records

TEST(RenderAbstraction, EnumerationValues) {
    const struct {
        const char* name;
        long long actual, expected;
    } table[] = {
        {"engine GLES", eRenderEngineOpenGLES, 0},
        {"engine native window", eRenderEngineNativeWindow, 2},
        {"storage memory", eStorageModeMemory, 0},
        {"storage GPU", eStorageModeGPU, 1},
        {"texture A8", eTextureFormatA8, 0},
        {"texture L8", eTextureFormatL8, 1},
        {"texture RGBA4444", eTextureFormatRGBA4444, 2},
        {"texture RGBA5551", eTextureFormatRGBA5551, 3},
        {"texture RGB565", eTextureFormatRGB565, 4},
        {"texture LA88", eTextureFormatLA88, 5},
        {"texture RGBA8888", eTextureFormatRGBA8888, 6},
        {"points", ePrimitivePoints, 0},
        {"lines", ePrimitiveLines, 1},
        {"line strip", ePrimitiveLineStrip, 2},
        {"triangles", ePrimitiveTriangles, 3},
        {"triangle strip", ePrimitiveTriangleStrip, 4},
        {"index 16", eIndexUInt16, 0},
        {"index 32", eIndexUInt32, 1},
        {"clear none", eClearNone, 0},
        {"clear colour", eClearColor, 1},
        {"clear depth", eClearDepth, 2},
        {"clear colour depth", eClearColorDepth, 3},
        {"clear stencil", eClearStencil, 4},
        {"clear all", eClearAll, 7},
        {"cull none", eCullNone, 0},
        {"cull front", eCullFront, 1},
        {"cull back", eCullBack, 2},
        {"wrap clamp", eWrapClampToEdge, 0},
        {"wrap repeat", eWrapRepeat, 1},
        {"wrap mirrored", eWrapMirroredRepeat, 2},
        {"mag nearest", eMagFilterNearest, 0},
        {"mag linear", eMagFilterLinear, 1},
        {"min nearest", eMinFilterNearest, 0},
        {"min linear", eMinFilterLinear, 1},
        {"min nearest mip nearest", eMinFilterNearestMipmapNearest, 2},
        {"min linear mip nearest", eMinFilterLinearMipmapNearest, 3},
        {"min nearest mip linear", eMinFilterNearestMipmapLinear, 4},
        {"min trilinear", eMinFilterLinearMipmapLinear, 5},
        {"never", eCompareNever, 0},
        {"less", eCompareLess, 1},
        {"equal", eCompareEqual, 2},
        {"less equal", eCompareLessEqual, 3},
        {"greater", eCompareGreater, 4},
        {"not equal", eCompareNotEqual, 5},
        {"greater equal", eCompareGreaterEqual, 6},
        {"always", eCompareAlways, 7},
        {"keep", eStencilKeep, 0},
        {"zero", eStencilZero, 1},
        {"replace", eStencilReplace, 2},
        {"incr clamp", eStencilIncrementClamp, 3},
        {"decr clamp", eStencilDecrementClamp, 4},
        {"invert", eStencilInvert, 5},
        {"incr wrap", eStencilIncrementWrap, 6},
        {"decr wrap", eStencilDecrementWrap, 7},
        {"blend zero", eBlendZero, 0},
        {"blend one", eBlendOne, 1},
        {"blend src colour", eBlendSourceColor, 2},
        {"blend 1-src colour", eBlendOneMinusSourceColor, 3},
        {"blend src alpha", eBlendSourceAlpha, 4},
        {"blend 1-src alpha", eBlendOneMinusSourceAlpha, 5},
        {"blend dst colour", eBlendDestinationColor, 6},
        {"blend 1-dst colour", eBlendOneMinusDestinationColor, 7},
        {"blend dst alpha", eBlendDestinationAlpha, 8},
        {"blend 1-dst alpha", eBlendOneMinusDestinationAlpha, 9},
        {"blend src alpha saturated", eBlendSourceAlphaSaturated, 10},
        {"blend constant colour", eBlendConstantColor, 11},
        {"blend 1-constant colour", eBlendOneMinusConstantColor, 12},
        {"blend constant alpha", eBlendConstantAlpha, 13},
        {"blend 1-constant alpha", eBlendOneMinusConstantAlpha, 14},
        {"op add", eBlendOpAdd, 0},
        {"op subtract", eBlendOpSubtract, 1},
        {"op reverse subtract", eBlendOpReverseSubtract, 2},
        {"mask red", eColorWriteRed, 8},
        {"mask green", eColorWriteGreen, 4},
        {"mask blue", eColorWriteBlue, 2},
        {"mask alpha", eColorWriteAlpha, 1},
        {"mask all", eColorWriteAll, 15},
        {"uchar2", eVertexFormatUChar2, 1},
        {"char4", eVertexFormatChar4, 6},
        {"ushort2", eVertexFormatUShort2, 13},
        {"short4", eVertexFormatShort4, 18},
        {"float", eVertexFormatFloat, 28},
        {"float4", eVertexFormatFloat4, 31},
        {"int", eVertexFormatInt, 32},
        {"uint4", eVertexFormatUInt4, 39},
        {"uniform int", eUniformInt, 2},
        {"uniform float", eUniformFloat, 3},
        {"uniform float2", eUniformFloat2, 4},
        {"uniform float3", eUniformFloat3, 5},
        {"uniform float4", eUniformFloat4, 6},
        {"uniform float3x3", eUniformFloat3x3, 7},
        {"uniform float4x4", eUniformFloat4x4, 8},
        {"shader vector line", eKShaderVectorLine, 17},
        {"shader vector line texture", eKShaderVectorLineTexture, 18},
        {"shader ETC1", eKShaderETC1ASPositionTextureColor, 22},
    };
    for (const auto& row : table) EXPECT_EQ(row.actual, row.expected) << row.name;
    // Values are 32-bit and any value of that width can be passed.
    EXPECT_EQ(sizeof(TextureFormat), 4u);
    EXPECT_EQ(sizeof(CompareFunction), 4u);
    EXPECT_EQ(sizeof(VerxtrexFormat), 4u);
}

TEST(RenderAbstraction, FormatTables) {
    const struct {
        int format, bytes;
    } textures[] = {{0, 1}, {1, 1}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 4}, {7, 0}, {-1, 0}};
    for (const auto& t : textures) {
        EXPECT_EQ(GetTextureFormatBytesPerPixel(static_cast<TextureFormat>(t.format)), t.bytes) << t.format;
    }

    const struct {
        int format, components;
        VertexComponentType type;
    } vertices[] = {
        {1, 2, eComponentUInt8},    {3, 4, eComponentUInt8},    {4, 2, eComponentInt8},     {6, 4, eComponentInt8},
        {13, 2, eComponentUInt16},  {15, 4, eComponentUInt16},  {16, 2, eComponentInt16},   {18, 4, eComponentInt16},
        {28, 1, eComponentFloat32}, {30, 3, eComponentFloat32}, {31, 4, eComponentFloat32}, {32, 1, eComponentInt32},
        {35, 4, eComponentInt32},   {36, 1, eComponentUInt32},  {39, 4, eComponentUInt32},  {0, 0, eComponentNone},
        {7, 0, eComponentNone},     {12, 0, eComponentNone},    {27, 0, eComponentNone},    {40, 0, eComponentNone},
    };
    for (const auto& v : vertices) {
        int components = -1;
        VertexComponentType type = eComponentFloat32;
        const bool known = GetVertexFormatLayout(static_cast<VerxtrexFormat>(v.format), components, type);
        EXPECT_EQ(known, v.components != 0) << v.format;
        EXPECT_EQ(components, v.components) << v.format;
        EXPECT_EQ(type, v.type) << v.format;
    }

    const struct {
        int type;
        unsigned bytes;
    } uniforms[] = {{2, 4}, {3, 4}, {4, 8}, {5, 12}, {6, 16}, {7, 36}, {8, 64}, {0, 1}, {1, 1}, {9, 1}, {-3, 1}};
    for (const auto& u : uniforms) {
        EXPECT_EQ(GetUniformDataTypeSize(static_cast<Uniform_DataType>(u.type)), u.bytes) << u.type;
    }
}

TEST(RenderAbstraction, DescriptorDefaults) {
    const TextureDescriptor texture;
    EXPECT_EQ(texture.format, 6);
    EXPECT_EQ(texture.reserved, 0u);
    EXPECT_FALSE(texture.mipmap);
    EXPECT_EQ(texture.width, 0u);
    EXPECT_EQ(texture.height, 0u);

    const SamplerDescriptor sampler;
    EXPECT_EQ(sampler.magFilter, 1);
    EXPECT_EQ(sampler.minFilter, 1);
    EXPECT_EQ(sampler.wrapS, 0);
    EXPECT_EQ(sampler.wrapT, 0);
    EXPECT_EQ(sampler.wrapR, 0);
    EXPECT_FALSE(sampler.compareEnabled);
    EXPECT_EQ(sampler.reserved, 0);
    EXPECT_EQ(sampler.compareFunction, 3);
    EXPECT_FALSE(sampler.flag0);
    EXPECT_FALSE(sampler.flag1);

    const PiplineColorAttachmentDescriptor colour;
    EXPECT_FALSE(colour.blendingEnabled);
    EXPECT_EQ(colour.sourceRGBBlendFactor, 4);
    EXPECT_EQ(colour.destinationRGBBlendFactor, 5);
    EXPECT_EQ(colour.rgbBlendOperation, 0);
    EXPECT_EQ(colour.sourceAlphaBlendFactor, 4);
    EXPECT_EQ(colour.destinationAlphaBlendFactor, 5);
    EXPECT_EQ(colour.alphaBlendOperation, 0);
    EXPECT_EQ(colour.writeMask, 15);

    const VertextAttributesDescritptor attribute;
    EXPECT_EQ(attribute.stride, 0u);
    EXPECT_FALSE(attribute.normalized);

    const DepthStencilDescriptor depth;
    EXPECT_EQ(depth.depthCompareFunction, 7);
    EXPECT_TRUE(depth.depthWriteEnabled);
    EXPECT_FALSE(depth.stencilEnabled);
    EXPECT_EQ(depth.stencilCompareFunction, 7);
    EXPECT_EQ(depth.stencilFailureOperation, 0);
    EXPECT_EQ(depth.depthFailureOperation, 0);
    EXPECT_EQ(depth.depthStencilPassOperation, 0);
    EXPECT_EQ(depth.readMask, 0xffu);
    EXPECT_EQ(depth.writeMask, 0xffu);

    const RenderStates states;
    EXPECT_FALSE(states.pipeline);
    EXPECT_FALSE(states.depthStencil);

    const Render_Region region;
    EXPECT_EQ(region.width, 0u);
    EXPECT_EQ(region.height, 0);

    // A pipeline state made without a descriptor has the colour-attachment defaults.
    const PiplineState plain;
    EXPECT_TRUE(plain.getColorAttachment() == colour);
    EXPECT_TRUE(plain.getVertexAttributes().empty());
}

TEST(RenderAbstraction, SamplerIdentityCoversEveryField) {
    const std::vector<void (*)(SamplerDescriptor&)> changes = {
        [](SamplerDescriptor& d) { d.magFilter = eMagFilterNearest; },
        [](SamplerDescriptor& d) { d.minFilter = eMinFilterLinearMipmapLinear; },
        [](SamplerDescriptor& d) { d.wrapS = eWrapRepeat; },
        [](SamplerDescriptor& d) { d.wrapT = eWrapMirroredRepeat; },
        [](SamplerDescriptor& d) { d.wrapR = eWrapRepeat; },
        [](SamplerDescriptor& d) { d.compareEnabled = true; },
        [](SamplerDescriptor& d) { d.reserved = 1; },
        [](SamplerDescriptor& d) { d.compareFunction = eCompareAlways; },
        [](SamplerDescriptor& d) { d.flag0 = true; },
        [](SamplerDescriptor& d) { d.flag1 = true; },
    };
    const SamplerDescriptor base;
    for (size_t i = 0; i < changes.size(); ++i) {
        SamplerDescriptor other;
        changes[i](other);
        EXPECT_FALSE(other == base) << "field " << i + 1;
    }
    EXPECT_TRUE(SamplerDescriptor() == base);
}

TEST(RenderAbstraction, DepthStencilIdentityCoversEveryField) {
    const std::vector<void (*)(DepthStencilDescriptor&)> changes = {
        [](DepthStencilDescriptor& d) { d.depthCompareFunction = eCompareLess; },
        [](DepthStencilDescriptor& d) { d.depthWriteEnabled = false; },
        [](DepthStencilDescriptor& d) { d.stencilEnabled = true; },
        [](DepthStencilDescriptor& d) { d.stencilCompareFunction = eCompareEqual; },
        [](DepthStencilDescriptor& d) { d.stencilFailureOperation = eStencilZero; },
        [](DepthStencilDescriptor& d) { d.depthFailureOperation = eStencilInvert; },
        [](DepthStencilDescriptor& d) { d.depthStencilPassOperation = eStencilReplace; },
        [](DepthStencilDescriptor& d) { d.readMask = 0x0f; },
        [](DepthStencilDescriptor& d) { d.writeMask = 0x0f; },
    };
    const DepthStencilDescriptor base;
    for (size_t i = 0; i < changes.size(); ++i) {
        DepthStencilDescriptor other;
        changes[i](other);
        EXPECT_FALSE(other == base) << "field " << i + 1;
    }
}

TEST(RenderAbstraction, PipelineIdentityIgnoresAttributeOrderOnly) {
    const VertextAttributesDescritptor position{0, eVertexFormatFloat3, 0, false};
    const VertextAttributesDescritptor colour{1, eVertexFormatUChar4, 0, true};
    const VertextAttributesDescritptor uv{2, eVertexFormatFloat2, 0, false};
    RenderPiplineDescriptor a;
    a.shaderType = eKShaderPositionTextureColor;
    a.vertexDescriptor.attributes = {position, colour, uv};
    RenderPiplineDescriptor b = a;
    b.vertexDescriptor.attributes = {uv, position, colour};
    EXPECT_TRUE(a == b);

    RenderPiplineDescriptor c = a;
    c.vertexDescriptor.attributes.pop_back();
    EXPECT_FALSE(a == c);  // different lengths
    RenderPiplineDescriptor dup = a;
    dup.vertexDescriptor.attributes = {position, position, colour};
    RenderPiplineDescriptor other = a;
    other.vertexDescriptor.attributes = {position, uv, colour};
    EXPECT_FALSE(dup == other);  // a repeated attribute does not stand in for a missing one
    EXPECT_FALSE(other == dup);
    RenderPiplineDescriptor shader = a;
    shader.shaderType = eKShaderPositionTexture;
    EXPECT_FALSE(a == shader);
    RenderPiplineDescriptor blend = a;
    blend.colorAttachment.writeMask = eColorWriteRed;
    EXPECT_FALSE(a == blend);
    RenderPiplineDescriptor normalised = a;
    normalised.vertexDescriptor.attributes[1].normalized = false;
    EXPECT_FALSE(a == normalised);
}

// ---------------------------------------------------------------- engine base behaviour

TEST(RenderEngine, CreateBuildsNothingForOtherBackEnds) {
    for (int type : {1, 2, 3, -1, 1000}) {
        EXPECT_FALSE(RenderEngine::create(static_cast<eRender_Engine_Type>(type), nullptr, 800, 600)) << type;
    }
    EXPECT_FALSE(createMetalRenderEngine(nullptr, 800, 600));
    EXPECT_FALSE(IsMetalSupported());
    EXPECT_FALSE(IsVulkanSupported());
}

TEST(RenderEngine, ErrorCallbackIsReplacedAndTheOldOneReleased) {
    MemoryEngine engine;
    std::shared_ptr<Render> render = engine.getRender();
    ASSERT_TRUE(render);
    EXPECT_EQ(render, engine.getRender());  // one shared Render
    EXPECT_FALSE(render->reportError(1, "before"));

    auto firstState = std::make_shared<int>(0);
    std::weak_ptr<int> firstWeak = firstState;
    engine.registerErrorCallBack([firstState](int code, const char*) { *firstState = code; });
    firstState.reset();
    EXPECT_TRUE(render->reportError(3, "first"));
    ASSERT_FALSE(firstWeak.expired());
    EXPECT_EQ(*firstWeak.lock(), 3);

    std::string received;
    engine.registerErrorCallBack(
        [&received](int code, const char* msg) { received = std::to_string(code) + ":" + msg; });
    EXPECT_TRUE(firstWeak.expired());  // the previous callback was destroyed
    EXPECT_TRUE(render->reportError(1, "lost context"));
    EXPECT_EQ(received, "1:lost context");
    EXPECT_TRUE(render->reportError(2, nullptr));
    EXPECT_EQ(received, "2:");

    MemoryEngine headless(false);
    EXPECT_FALSE(headless.getRender());
    headless.registerErrorCallBack([](int, const char*) {});  // nothing to attach it to
    EXPECT_FALSE(headless.isSupportMutliThreadRendering());
}

TEST(RenderEngine, ResourceBaseBehaviour) {
    MemoryEngine engine;
    EXPECT_FALSE(engine.createBufferWithLength(0, eStorageModeMemory)->isValid());
    EXPECT_TRUE(engine.createBufferWithLength(12, eStorageModeMemory)->isValid());

    TextureDescriptor d;
    d.format = eTextureFormatLA88;
    d.reserved = 9;
    d.mipmap = true;
    d.width = 64;
    d.height = 32;
    std::shared_ptr<RenderTexture> texture = engine.createTextureWithDescriptor(d);
    EXPECT_EQ(texture->getFormat(), eTextureFormatLA88);
    EXPECT_EQ(texture->getReserved(), 9u);
    EXPECT_TRUE(texture->isMipmap());
    EXPECT_EQ(texture->getWidth(), 64u);
    EXPECT_EQ(texture->getHeight(), 32u);
    EXPECT_TRUE(texture->getSamplerFlag());
    EXPECT_FALSE(texture->isTextureValid());
    const unsigned char pixels[4] = {};
    texture->setTextureData(pixels);
    EXPECT_TRUE(texture->isTextureValid());
    EXPECT_EQ(texture->shared_from_this(), texture);

    engine.resize(640, 480);
    EXPECT_EQ(engine.m_camera->getViewWidth(), 640);
}

TEST(RenderEngine, EqualDescriptorsShareOneState) {
    MemoryEngine engine;
    DepthStencilDescriptor depth;
    auto d1 = engine.createDepthStencilWithDescriptor(depth);
    auto d2 = engine.createDepthStencilWithDescriptor(depth);
    EXPECT_EQ(d1, d2);
    depth.writeMask = 0x01;
    auto d3 = engine.createDepthStencilWithDescriptor(depth);
    EXPECT_NE(d1, d3);
    EXPECT_EQ(d3->getDescriptor().writeMask, 0x01u);

    // Samplers that differ only in the fields a back end does not apply are still two samplers.
    SamplerDescriptor sampler;
    auto s1 = engine.createSamplerWithDescriptor(sampler);
    sampler.flag1 = true;
    auto s2 = engine.createSamplerWithDescriptor(sampler);
    EXPECT_NE(s1, s2);
    EXPECT_EQ(s1->getDescriptor().magFilter, s2->getDescriptor().magFilter);
    EXPECT_EQ(engine.createSamplerWithDescriptor(SamplerDescriptor()), s1);

    RenderPiplineDescriptor pipeline;
    pipeline.shaderType = eKShaderPositionTexture;
    pipeline.vertexDescriptor.attributes = {{0, eVertexFormatFloat3, 12, false}, {1, eVertexFormatFloat2, 8, false}};
    auto p1 = engine.createRenderPipelineWithDescriptor(pipeline);
    std::swap(pipeline.vertexDescriptor.attributes[0], pipeline.vertexDescriptor.attributes[1]);
    EXPECT_EQ(engine.createRenderPipelineWithDescriptor(pipeline), p1);
    EXPECT_EQ(p1->getShaderType(), eKShaderPositionTexture);
    EXPECT_EQ(p1->getVertexAttributes().size(), 2u);
}

TEST(RenderEngine, ConcurrentRequestsMakeOneStatePerDescriptor) {
    MemoryEngine engine;
    std::vector<std::thread> threads;
    std::vector<std::shared_ptr<TextureSampler>> seen(8 * 4);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&engine, &seen, t] {
            for (int round = 0; round < 50; ++round) {
                for (int i = 0; i < 4; ++i) {
                    SamplerDescriptor d;
                    d.wrapS = static_cast<SamplerWrapMode>(i);
                    auto s = engine.createSamplerWithDescriptor(d);
                    if (round == 0) seen[t * 4 + i] = s;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(engine.cachedSamplers(), 4u);
    for (int t = 1; t < 8; ++t) {
        for (int i = 0; i < 4; ++i) EXPECT_EQ(seen[t * 4 + i], seen[i]);
    }
}

TEST(RenderEngine, LineShaderTypesShareTheirUniformBuffers) {
    MemoryEngine engine;
    const struct {
        eKShaderType type;
        size_t vertexBytes, fragmentBytes;
    } lines[] = {{eKShaderVectorLine, 80, 16}, {eKShaderVectorLineTexture, 80, 32}};
    for (const auto& line : lines) {
        std::shared_ptr<UniformBuffer> v1, f1, v2, f2;
        engine.createUniformBufferWithType(line.type, v1, f1);
        engine.createUniformBufferWithType(line.type, v2, f2);
        ASSERT_TRUE(v1 && f1) << line.type;
        EXPECT_EQ(v1, v2);
        EXPECT_EQ(f1, f2);
        EXPECT_NE(v1, f1);
        EXPECT_EQ(static_cast<MemoryUniformBuffer*>(v1.get())->store.size(), line.vertexBytes);
        EXPECT_EQ(static_cast<MemoryUniformBuffer*>(f1.get())->store.size(), line.fragmentBytes);
    }
    std::shared_ptr<UniformBuffer> v, f;
    engine.createUniformBufferWithType(eKShaderPositionTexture, v, f);
    EXPECT_FALSE(v);
    EXPECT_FALSE(f);
}
