// A 128x128 GL surface on the test's thread with a render engine made in it,
// and small drawing helpers in pixel coordinates (origin bottom left). A failed
// test saves its frame as PNG under $VI_BINARY_DIR/test-frames.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/GlSurface.h"
#include "host/Image.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_uniforms.h"

namespace gltest {

using namespace _tavmo_vi;

constexpr int kSize = 128;

// Column-major pixel-space orthographic matrix; z passes through unchanged.
inline MVPMatrix_Uniforms PixelOrtho(int width = kSize, int height = kSize) {
    MVPMatrix_Uniforms m{};
    m.u_MVPMatrix[0] = 2.0f / width;
    m.u_MVPMatrix[5] = 2.0f / height;
    m.u_MVPMatrix[10] = 1.0f;
    m.u_MVPMatrix[12] = -1.0f;
    m.u_MVPMatrix[13] = -1.0f;
    m.u_MVPMatrix[15] = 1.0f;
    return m;
}

// 0xRRGGBBAA.
constexpr uint32_t Rgba(int r, int g, int b, int a) {
    return static_cast<uint32_t>(r) << 24 | static_cast<uint32_t>(g) << 16 | static_cast<uint32_t>(b) << 8 |
           static_cast<uint32_t>(a);
}
constexpr uint32_t kBlack = Rgba(0, 0, 0, 255);
constexpr uint32_t kRed = Rgba(255, 0, 0, 255);
constexpr uint32_t kGreen = Rgba(0, 255, 0, 255);
constexpr uint32_t kBlue = Rgba(0, 0, 255, 255);
constexpr uint32_t kWhite = Rgba(255, 255, 255, 255);

// Clear colours are packed red in the low byte.
constexpr unsigned ClearColour(int r, int g, int b, int a) {
    return static_cast<unsigned>(r) | static_cast<unsigned>(g) << 8 | static_cast<unsigned>(b) << 16 |
           static_cast<unsigned>(a) << 24;
}

inline std::string Hex(uint32_t px) {
    char text[16];
    snprintf(text, sizeof text, "%08x", px);
    return text;
}

class GLTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(surface.Create(kSize, kSize, &error)) << error;
        engine = RenderEngine::create(eRenderEngineOpenGLES, nullptr, kSize, kSize);
        ASSERT_TRUE(engine);
        render = engine->getRender();
        ASSERT_TRUE(render);
        mvp = UniformsOf(PixelOrtho());
    }

    void TearDown() override {
        if (HasFailure() && render) SaveFrame();
        render.reset();
        engine.reset();
        surface.Destroy();
    }

    template <class Layout>
    std::shared_ptr<UniformBuffer> UniformsOf(const Layout& values) {
        auto buffer = engine->createUniformBufferWithSize(sizeof(Layout));
        buffer->updateUniforms(&values);
        return buffer;
    }

    std::shared_ptr<UniformBuffer> Colour(float r, float g, float b, float a) {
        SingleColor_Frag_Uniforms c{{r, g, b, a}};
        return UniformsOf(c);
    }

    std::shared_ptr<PiplineState> Pipeline(eKShaderType type, PiplineColorAttachmentDescriptor colour = {}) {
        RenderPiplineDescriptor descriptor;
        descriptor.shaderType = type;
        descriptor.colorAttachment = colour;
        return engine->createRenderPipelineWithDescriptor(descriptor);
    }

    RenderStates States(const std::shared_ptr<PiplineState>& pipeline,
                        const std::shared_ptr<DepthStencilState>& depthStencil = nullptr) {
        RenderStates states;
        states.pipeline = pipeline;
        states.depthStencil = depthStencil;
        return states;
    }

    // A rectangle as a triangle strip of 3D points at depth z.
    static std::vector<float> Rect(float x0, float y0, float x1, float y1, float z = 0.0f) {
        return {x0, y0, z, x1, y0, z, x0, y1, z, x1, y1, z};
    }

    // A flat-coloured rectangle drawn with type 0.
    void FillRect(float x0, float y0, float x1, float y1, const std::shared_ptr<UniformBuffer>& colour,
                  const RenderStates& states, float z = 0.0f) {
        const std::vector<float> points = Rect(x0, y0, x1, y1, z);
        render->setRenderStatus(states);
        render->setVertexBytes(points.data(), static_cast<unsigned>(points.size() * sizeof(float)), 0);
        render->setVertexUniformBuffer(mvp, 0);
        render->setFragmentUniformBuffer(colour, 0);
        render->drawPrimitves(ePrimitiveTriangleStrip, 0, 4);
    }

    // A textured rectangle (type 3 unless given) covering the texture once.
    void TexturedRect(float x0, float y0, float x1, float y1, const std::shared_ptr<RenderTexture>& texture,
                      const std::shared_ptr<TextureSampler>& sampler, eKShaderType type = eKShaderPositionTexture) {
        const std::vector<float> points = Rect(x0, y0, x1, y1);
        static const float kTexCoords[] = {0, 0, 1, 0, 0, 1, 1, 1};
        render->setRenderStatus(States(Pipeline(type)));
        render->setVertexBytes(points.data(), static_cast<unsigned>(points.size() * sizeof(float)), 0);
        render->setVertexBytes(kTexCoords, sizeof kTexCoords, 1);
        render->setVertexUniformBuffer(mvp, 0);
        render->setFragmentUniformBuffer(Colour(1, 1, 1, 1), 0);
        render->setTextureAndSampler(texture, sampler, 0);
        render->drawPrimitves(ePrimitiveTriangleStrip, 0, 4);
    }

    std::shared_ptr<TextureSampler> NearestSampler() {
        SamplerDescriptor descriptor;
        descriptor.magFilter = eMagFilterNearest;
        descriptor.minFilter = eMinFilterNearest;
        return engine->createSamplerWithDescriptor(descriptor);
    }

    // Pixel (x, y), y from the bottom, read through the render.
    uint32_t Pixel(int x, int y) {
        uint8_t px[4] = {};
        EXPECT_TRUE(render->getFrameBuffer(x, y, 1, 1, px));
        return Rgba(px[0], px[1], px[2], px[3]);
    }

    std::vector<uint8_t> Frame() {
        std::vector<uint8_t> frame(kSize * kSize * 4);
        EXPECT_TRUE(render->getFrameBuffer(0, 0, kSize, kSize, frame.data()));
        return frame;
    }

    void SaveFrame() {
        const char* dir = std::getenv("VI_BINARY_DIR");
        const std::string folder = std::string(dir != nullptr ? dir : "/tmp") + "/test-frames";
        std::string command = "mkdir -p '" + folder + "'";
        if (std::system(command.c_str()) != 0) return;
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        const std::string path = folder + "/" + info->test_suite_name() + "." + info->name() + ".png";
        host::Image image;
        image.width = kSize;
        image.height = kSize;
        image.rgba.resize(kSize * kSize * 4);
        const std::vector<uint8_t> bottomUp = Frame();
        for (int y = 0; y < kSize; ++y) {
            std::copy(bottomUp.begin() + (kSize - 1 - y) * kSize * 4, bottomUp.begin() + (kSize - y) * kSize * 4,
                      image.rgba.begin() + y * kSize * 4);
        }
        host::WritePng(path, image);
        ADD_FAILURE() << "frame saved as " << path;
    }

    host::GlSurface surface;
    std::shared_ptr<RenderEngine> engine;
    std::shared_ptr<Render> render;
    std::shared_ptr<UniformBuffer> mvp;
};

// Near (within tolerance per channel) comparison with a readable message.
#define EXPECT_PIXEL(actual, expected, tolerance)                   \
    EXPECT_TRUE(host::PixelNear((actual), (expected), (tolerance))) \
        << "pixel " << ::gltest::Hex(actual) << " expected " << ::gltest::Hex(expected)

}  // namespace gltest
