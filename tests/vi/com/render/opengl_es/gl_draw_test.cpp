#include <cstring>

#include "gl_fixture.h"
#include "gljournal/gl_journal.h"
#include "vi/com/render/opengl_es/gl3stub.h"
#include "vi/com/render/opengl_es/gl_garbge_factory.h"
#include "vi/com/render/opengl_es/gl_render_texture.h"

namespace {

using namespace gltest;
namespace journal = vitest::gl;

using GLDraw = GLTest;

// Corners of the test triangle (pixels) and points inside and outside it.
const float kDrawTriangle[] = {16, 16, 0, 112, 16, 0, 64, 112, 0};

TEST_F(GLDraw, TriangleFillsExactlyItsInside) {
    ASSERT_TRUE(render->beginFrame(eClearAll, ClearColour(0, 0, 0, 255), 1.0f, 0));
    auto vertices = engine->createBufferWithBytes(kDrawTriangle, sizeof kDrawTriangle, eStorageModeGPU);
    render->setRenderStatus(States(Pipeline(eKShaderPositionPureColor)));
    render->setVertexBuffer(vertices, 0);
    render->setVertexUniformBuffer(mvp, 0);
    render->setFragmentUniformBuffer(Colour(1, 0, 0, 1), 0);
    render->drawPrimitves(ePrimitiveTriangles, 0, 3);
    render->endFrame();

    EXPECT_EQ(Pixel(64, 50), kRed);
    EXPECT_EQ(Pixel(30, 20), kRed);
    EXPECT_EQ(Pixel(5, 5), kBlack);
    EXPECT_EQ(Pixel(120, 120), kBlack);
    EXPECT_EQ(Pixel(20, 100), kBlack);
}

TEST_F(GLDraw, VertexColourAlphaIsReplacedWhenAsked) {
    render->beginFrame(eClearAll, ClearColour(0, 0, 0, 255), 1.0f, 0);
    const uint8_t colours[] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255, 0, 255};
    PositionColor_Frag_Uniforms alpha{};
    alpha.u_bUseColorAlpha = true;
    alpha.u_fColorAlpha = 0.5f;
    render->setRenderStatus(States(Pipeline(eKShaderPositionColor)));
    render->setVertexBytes(kDrawTriangle, sizeof kDrawTriangle, 0);
    render->setVertexBytes(colours, sizeof colours, 1);
    render->setVertexUniformBuffer(mvp, 0);
    render->setFragmentUniformBuffer(UniformsOf(alpha), 0);
    render->drawPrimitves(ePrimitiveTriangles, 0, 3);
    render->endFrame();
    EXPECT_PIXEL(Pixel(64, 50), Rgba(0, 255, 0, 128), 1);
}

// 2x2 texels: red, green (first row), blue, white.
const uint8_t kDrawQuadrants[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};

TEST_F(GLDraw, TexturedQuadShowsItsTexelsWithSamplerObjectsAndWithoutThem) {
    for (bool es2 : {false, true}) {
        SCOPED_TRACE(es2 ? "OpenGL ES 2.0 path" : "sampler objects");
        OpenGLESContext::ForceES2ForTesting(es2);
        TextureDescriptor descriptor;
        descriptor.width = 2;
        descriptor.height = 2;
        auto texture = engine->createTextureWithDescriptor(descriptor);
        EXPECT_FALSE(texture->isTextureValid());
        texture->setTextureData(kDrawQuadrants);
        EXPECT_TRUE(texture->isTextureValid());

        render->beginFrame(eClearAll, ClearColour(0, 0, 0, 255), 1.0f, 0);
        journal::StartRecording();
        TexturedRect(0, 0, kSize, kSize, texture, NearestSampler());
        const auto calls = journal::StopRecording();
        render->endFrame();
        OpenGLESContext::ForceES2ForTesting(false);

        EXPECT_EQ(journal::Contains(calls, "glTexParameteri"), es2);
        EXPECT_EQ(journal::Contains(calls, "glBindSampler"), !es2);
        EXPECT_EQ(Pixel(10, 10), kRed);
        EXPECT_EQ(Pixel(100, 10), kGreen);
        EXPECT_EQ(Pixel(10, 100), kBlue);
        EXPECT_EQ(Pixel(100, 100), kWhite);
    }
}

TEST_F(GLDraw, EveryTextureFormatDrawsItsColour) {
    struct Case {
        TextureFormat format;
        std::vector<uint8_t> texel;
        uint32_t expected;
    } cases[] = {
        {eTextureFormatA8, {200}, Rgba(0, 0, 0, 200)},
        {eTextureFormatL8, {100}, Rgba(100, 100, 100, 255)},
        {eTextureFormatRGBA4444, {0x0f, 0xf0}, Rgba(255, 0, 0, 255)},  // 0xf00f
        {eTextureFormatRGBA5551, {0xc1, 0x07}, Rgba(0, 255, 0, 255)},  // 0x07c1
        {eTextureFormatRGB565, {0x1f, 0x00}, Rgba(0, 0, 255, 255)},    // 0x001f
        {eTextureFormatLA88, {50, 200}, Rgba(50, 50, 50, 200)},
        {eTextureFormatRGBA8888, {10, 20, 30, 40}, Rgba(10, 20, 30, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format);
        // 3 pixels wide: rows that are not a multiple of 4 bytes for every small format.
        TextureDescriptor descriptor;
        descriptor.format = c.format;
        descriptor.width = 3;
        descriptor.height = 2;
        std::vector<uint8_t> pixels;
        for (int i = 0; i < 6; ++i) pixels.insert(pixels.end(), c.texel.begin(), c.texel.end());
        auto texture = engine->createTextureWithDescriptor(descriptor);
        texture->setTextureData(pixels.data());
        GLint alignment = 0;
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
        EXPECT_EQ(alignment, 4);

        render->beginFrame(eClearAll, ClearColour(0, 0, 0, 255), 1.0f, 0);
        TexturedRect(0, 0, kSize, kSize, texture, NearestSampler());
        render->endFrame();
        EXPECT_PIXEL(Pixel(64, 64), c.expected, 1);
        EXPECT_PIXEL(Pixel(2, 125), c.expected, 1);
    }
}

TEST_F(GLDraw, MipmapChainUploadsEveryLevel) {
    // 64 wide, 128 rows: level i has 64 >> i rows of 64 >> i pixels at the full pitch.
    const int width = 64, height = 128, pitch = width * 4;
    std::vector<uint8_t> image(static_cast<size_t>(pitch) * height, 0);
    const uint32_t colours[7] = {
        kRed, kGreen, kBlue, kWhite, Rgba(255, 255, 0, 255), Rgba(0, 255, 255, 255), Rgba(255, 0, 255, 255)};
    int row = 0;
    for (int level = 0; level < 7; ++level) {
        const int rows = height >> (level + 1), pixels = width >> level;
        for (int r = 0; r < rows; ++r) {
            for (int x = 0; x < pixels; ++x) {
                uint8_t* p = &image[static_cast<size_t>(row + r) * pitch + x * 4];
                p[0] = colours[level] >> 24;
                p[1] = (colours[level] >> 16) & 0xff;
                p[2] = (colours[level] >> 8) & 0xff;
                p[3] = colours[level] & 0xff;
            }
        }
        row += rows;
    }
    TextureDescriptor descriptor;
    descriptor.width = width;
    descriptor.height = height;
    auto texture = engine->createTextureWithDescriptor(descriptor);
    journal::StartRecording();
    texture->setTextureMipmapData(image.data());
    const auto calls = journal::StopRecording();
    EXPECT_EQ(journal::Count(calls, "glTexImage2D"), 7);
    EXPECT_EQ(texture->getHeight(), 64u);

    SamplerDescriptor mipmapped;
    mipmapped.magFilter = eMagFilterNearest;
    mipmapped.minFilter = eMinFilterNearestMipmapNearest;
    auto sampler = engine->createSamplerWithDescriptor(mipmapped);
    render->beginFrame(eClearAll, ClearColour(0, 0, 0, 255), 1.0f, 0);
    TexturedRect(10, 10, 11, 11, texture, sampler);    // one pixel: the 1x1 level
    TexturedRect(64, 64, 128, 128, texture, sampler);  // 64 pixels: level 0
    render->endFrame();
    EXPECT_EQ(Pixel(10, 10), colours[6]);
    EXPECT_EQ(Pixel(96, 96), colours[0]);
}

TEST_F(GLDraw, RegionsUploadInsideTheTextureOnly) {
    TextureDescriptor descriptor;
    descriptor.width = 32;
    descriptor.height = 32;
    auto texture = engine->createTextureWithDescriptor(descriptor);
    std::vector<uint8_t> block(32 * 32 * 4, 0xff);

    // Regions that do not fit, also when x + width wraps 32 bits: nothing happens.
    journal::StartRecording();
    for (Render_Region bad : {Render_Region{0xFFFFFFF0u, 0, 32, 4}, Render_Region{30, 0, 8, 8},
                              Render_Region{0, 0xFFFFFFFFu, 4, 2}, Render_Region{0, 0, 4, -1}}) {
        texture->replaceRegion(bad, block.data(), 0);
    }
    auto calls = journal::StopRecording();
    EXPECT_FALSE(journal::Contains(calls, "glTexImage2D"));
    EXPECT_FALSE(journal::Contains(calls, "glTexSubImage2D"));
    EXPECT_FALSE(texture->isTextureValid());

    // Without a GL texture, the region lands in an otherwise zero image.
    std::vector<uint8_t> green(8 * 8 * 4);
    for (size_t i = 0; i < green.size(); i += 4) std::memcpy(&green[i], "\x00\xff\x00\xff", 4);
    texture->replaceRegion(Render_Region{16, 8, 8, 8}, green.data(), 0);
    EXPECT_TRUE(texture->isTextureValid());
    // On an existing texture the region is a sub-image upload; a 3-pixel-wide
    // luminance-sized row needs alignment 1, and 4 comes back afterwards.
    journal::StartRecording();
    texture->replaceRegion(Render_Region{0, 0, 3, 1}, block.data(), 0);
    calls = journal::StopRecording();
    EXPECT_EQ(journal::Count(calls, "glTexSubImage2D"), 1);
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 4);

    render->beginFrame(eClearAll, ClearColour(0, 0, 255, 255), 1.0f, 0);
    TexturedRect(0, 0, kSize, kSize, texture, NearestSampler());  // one texel is 4x4 pixels
    render->endFrame();
    EXPECT_EQ(Pixel(16 * 4 + 2, 8 * 4 + 2), kGreen);
    EXPECT_EQ(Pixel(23 * 4 + 2, 15 * 4 + 2), kGreen);
    EXPECT_EQ(Pixel(2, 2), kWhite) << "the later sub-image";
    EXPECT_EQ(Pixel(100, 100), Rgba(0, 0, 0, 0)) << "zero outside the regions";
}

// ---------------------------------------------------------------- states

TEST_F(GLDraw, PremultipliedBlendingOverBlue) {
    render->beginFrame(eClearAll, ClearColour(0, 0, 255, 255), 1.0f, 0);
    PiplineColorAttachmentDescriptor premultiplied;
    premultiplied.blendingEnabled = true;
    premultiplied.sourceRGBBlendFactor = eBlendOne;
    premultiplied.destinationRGBBlendFactor = eBlendOneMinusSourceAlpha;
    premultiplied.sourceAlphaBlendFactor = eBlendOne;
    premultiplied.destinationAlphaBlendFactor = eBlendOneMinusSourceAlpha;
    FillRect(0, 0, kSize, kSize, Colour(0.5f, 0, 0, 0.5f), States(Pipeline(eKShaderPositionPureColor, premultiplied)));
    render->endFrame();
    EXPECT_PIXEL(Pixel(64, 64), Rgba(128, 0, 128, 255), 1);
}

TEST_F(GLDraw, WriteMaskLimitsTheChannels) {
    render->beginFrame(eClearAll, ClearColour(10, 20, 30, 40), 1.0f, 0);
    PiplineColorAttachmentDescriptor greenBlue;
    greenBlue.writeMask = static_cast<ColorWriteMask>(6);
    FillRect(0, 0, kSize, kSize, Colour(1, 1, 1, 1), States(Pipeline(eKShaderPositionPureColor, greenBlue)));
    render->endFrame();
    EXPECT_EQ(Pixel(64, 64), Rgba(10, 255, 255, 40));
    // The next frame's clear is not masked by the last pipeline once a full-mask pipeline ran.
    render->beginFrame(eClearAll, ClearColour(0, 0, 0, 255), 1.0f, 0);
    FillRect(0, 0, 1, 1, Colour(1, 0, 0, 1), States(Pipeline(eKShaderPositionPureColor)));
    render->endFrame();
    EXPECT_EQ(Pixel(0, 0), kRed);
}

TEST_F(GLDraw, DepthComparisonDecidesWhichQuadStays) {
    struct Case {
        CompareFunction compare;
        uint32_t expected;
    } cases[] = {{eCompareLess, kRed}, {eCompareAlways, kGreen}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "depth comparison " << c.compare);
        DepthStencilDescriptor depth;
        depth.depthCompareFunction = c.compare;
        depth.depthWriteEnabled = true;
        auto state = engine->createDepthStencilWithDescriptor(depth);
        render->beginFrame(eClearAll, ClearColour(0, 0, 0, 255), 1.0f, 0);
        FillRect(0, 0, kSize, kSize, Colour(1, 0, 0, 1), States(Pipeline(eKShaderPositionPureColor), state), -0.5f);
        FillRect(0, 0, kSize, kSize, Colour(0, 1, 0, 1), States(Pipeline(eKShaderPositionPureColor), state), 0.5f);
        render->endFrame();
        EXPECT_EQ(Pixel(64, 64), c.expected);
        EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST)) << "the frame's end leaves depth testing off";
    }
}

TEST_F(GLDraw, StencilMarksTheLeftHalfForALaterDraw) {
    render->beginFrame(eClearAll, ClearColour(0, 0, 0, 255), 1.0f, 0);
    DepthStencilDescriptor mark;
    mark.stencilEnabled = true;
    mark.stencilCompareFunction = eCompareAlways;
    mark.depthStencilPassOperation = eStencilReplace;
    auto pipeline = Pipeline(eKShaderPositionPureColor);
    render->setRenderStatus(States(pipeline, engine->createDepthStencilWithDescriptor(mark)));
    render->setStencilReferenceValue(1);
    FillRect(0, 0, kSize / 2, kSize, Colour(1, 0, 0, 1),
             States(pipeline, engine->createDepthStencilWithDescriptor(mark)));

    DepthStencilDescriptor only;
    only.stencilEnabled = true;
    only.stencilCompareFunction = eCompareEqual;
    render->setRenderStatus(States(pipeline, engine->createDepthStencilWithDescriptor(only)));
    render->setStencilReferenceValue(1);
    FillRect(0, 0, kSize, kSize, Colour(0, 1, 0, 1), States(pipeline, engine->createDepthStencilWithDescriptor(only)));
    render->endFrame();
    EXPECT_EQ(Pixel(10, 64), kGreen);
    EXPECT_EQ(Pixel(100, 64), kBlack);
    EXPECT_FALSE(glIsEnabled(GL_STENCIL_TEST));
}

// ---------------------------------------------------------------- commands

TEST_F(GLDraw, IndexedDrawsStartAtTheFirstIndex) {
    auto vertices = engine->createBufferWithBytes(kDrawTriangle, sizeof kDrawTriangle, eStorageModeGPU);
    const uint32_t wide[] = {0, 0, 0, 0, 1, 2};
    const uint16_t narrow[] = {0, 0, 0, 0, 1, 2};
    struct Case {
        IndexType type;
        const void* indices;
        unsigned bytes;
        StorageMode mode;
    } cases[] = {{eIndexUInt32, wide, sizeof wide, eStorageModeGPU},
                 {eIndexUInt32, wide, sizeof wide, eStorageModeMemory},
                 {eIndexUInt16, narrow, sizeof narrow, eStorageModeGPU},
                 {eIndexUInt16, narrow, sizeof narrow, eStorageModeMemory}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "index type " << c.type << ", storage " << c.mode);
        auto indices = engine->createBufferWithBytes(c.indices, c.bytes, c.mode);
        render->beginFrame(eClearAll, ClearColour(0, 0, 0, 255), 1.0f, 0);
        render->setRenderStatus(States(Pipeline(eKShaderPositionPureColor)));
        render->setVertexBuffer(vertices, 0);
        render->setVertexUniformBuffer(mvp, 0);
        render->setFragmentUniformBuffer(Colour(1, 0, 0, 1), 0);
        // Past the end of the indices: skipped rather than read out of bounds.
        render->drawIndexedPrimitives(ePrimitiveTriangles, 3, c.type, indices, 4);
        EXPECT_EQ(Pixel(64, 50), kBlack);
        render->drawIndexedPrimitives(ePrimitiveTriangles, 3, c.type, indices, 3);
        render->endFrame();
        EXPECT_EQ(Pixel(64, 50), kRed);
        EXPECT_EQ(Pixel(5, 5), kBlack);
    }
}

TEST_F(GLDraw, DrawsWaitForBothUniformBuffers) {
    render->beginFrame(eClearAll, ClearColour(0, 0, 0, 255), 1.0f, 0);
    render->setRenderStatus(States(Pipeline(eKShaderPositionPureColor)));
    render->setVertexBytes(kDrawTriangle, sizeof kDrawTriangle, 0);
    render->drawPrimitves(ePrimitiveTriangles, 0, 3);
    render->setVertexUniformBuffer(mvp, 0);
    render->drawPrimitves(ePrimitiveTriangles, 0, 3);
    EXPECT_EQ(Pixel(64, 50), kBlack) << "no draw before both uniform buffers were sent";
    render->setFragmentUniformBuffer(Colour(1, 0, 0, 1), 0);
    render->drawPrimitves(ePrimitiveTriangles, 0, 3);
    render->endFrame();
    EXPECT_EQ(Pixel(64, 50), kRed);
}

TEST_F(GLDraw, UnchangedStateMakesNoGLCall) {
    render->beginFrame(eClearAll, ClearColour(0, 0, 0, 255), 1.0f, 0);
    RenderStates states = States(Pipeline(eKShaderPositionPureColor));
    render->setRenderStatus(states);
    auto gc = std::make_shared<GLGarbgeFactory>();

    journal::StartRecording();
    render->setRenderStatus(states);
    states.polygonOffsetUnits = 1e-7f;
    render->setRenderStatus(states);
    render->clearFrame(static_cast<ClearBufferMode>(5), 0, 1.0f, 0);
    render->clearFrame(static_cast<ClearBufferMode>(6), 0, 1.0f, 0);
    gc->gc();
    RenderStates noPipeline;
    noPipeline.depthStencil = engine->createDepthStencilWithDescriptor(DepthStencilDescriptor{});
    noPipeline.cullMode = eCullBack;
    render->setRenderStatus(noPipeline);
    EXPECT_TRUE(journal::StopRecording().empty());

    journal::StartRecording();
    states.polygonOffsetUnits = 2.0f;
    render->setRenderStatus(states);
    states.polygonOffsetUnits = 0.0f;
    render->setRenderStatus(states);
    const auto calls = journal::StopRecording();
    EXPECT_EQ(calls, (std::vector<std::string>{"glEnable", "glPolygonOffset", "glDisable"}));
    render->endFrame();
}

TEST_F(GLDraw, EndFrameUndoesOnlyWhatTheLastStatesEnabled) {
    render->beginFrame(eClearAll, ClearColour(0, 0, 0, 255), 1.0f, 0);
    DepthStencilDescriptor beyondAlways;
    beyondAlways.depthCompareFunction = static_cast<CompareFunction>(9);
    FillRect(0, 0, 8, 8, Colour(1, 0, 0, 1),
             States(Pipeline(eKShaderPositionPureColor), engine->createDepthStencilWithDescriptor(beyondAlways)));
    journal::StartRecording();
    render->endFrame();
    const auto calls = journal::StopRecording();
    EXPECT_EQ(calls, (std::vector<std::string>{"glDisableVertexAttribArray", "glBindBuffer", "glBindBuffer"}));
}

TEST_F(GLDraw, FrameReadsAreClampedToTheViewport) {
    render->beginFrame(eClearAll, ClearColour(0, 255, 0, 255), 1.0f, 0);
    render->endFrame();
    std::vector<uint8_t> out(kSize * kSize * 4 + 64, 0xab);
    EXPECT_FALSE(render->getFrameBuffer(0, 0, 4000, 4000, nullptr));
    ASSERT_TRUE(render->getFrameBuffer(0, 0, 4000, 4000, out.data()));
    EXPECT_EQ(std::memcmp(&out[(kSize * kSize - 1) * 4], "\x00\xff\x00\xff", 4), 0) << "the last pixel was read";
    for (size_t i = kSize * kSize * 4; i < out.size(); ++i) ASSERT_EQ(out[i], 0xab) << "nothing past 128x128";
}

TEST_F(GLDraw, VertexBytesAcceptOneTo4096Bytes) {
    render->beginFrame(eClearAll, ClearColour(0, 0, 0, 255), 1.0f, 0);
    render->setRenderStatus(States(Pipeline(eKShaderPositionPureColor)));
    std::vector<float> big(1024, 0.0f);
    std::memcpy(big.data(), kDrawTriangle, sizeof kDrawTriangle);
    for (unsigned length : {0u, 4097u}) {
        journal::StartRecording();
        render->setVertexBytes(big.data(), length, 0);
        EXPECT_TRUE(journal::StopRecording().empty()) << length;
    }
    render->setVertexBytes(big.data(), 4096, 0);
    render->setVertexUniformBuffer(mvp, 0);
    render->setFragmentUniformBuffer(Colour(1, 0, 0, 1), 0);
    render->drawPrimitves(ePrimitiveTriangles, 0, 3);
    render->endFrame();
    EXPECT_EQ(Pixel(64, 50), kRed);
}

}  // namespace
