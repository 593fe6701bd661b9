#include <cstring>

#include "gl_fixture.h"
#include "gljournal/gl_journal.h"
#include "vi/com/render/opengl_es/gl3stub.h"
#include "vi/com/render/opengl_es/gl_configuration.h"
#include "vi/com/render/opengl_es/gl_garbge_factory.h"
#include "vi/com/render/opengl_es/gl_render_engine.h"
#include "vi/com/render/opengl_es/gl_render_texture.h"
#include "vi/com/render/opengl_es/gl_shader_source.h"
#include "vi/com/render/opengl_es/gl_vertex_buffer.h"
#include "vi/vos/VLog.h"

namespace {

using namespace gltest;
namespace journal = vitest::gl;

using GLContext = GLTest;

const float kTriangle[] = {16, 16, 0, 112, 16, 0, 64, 112, 0};
const uint8_t kQuadrants[] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};

class Scene {
public:
    explicit Scene(const std::shared_ptr<RenderEngine>& engine) : engine_(engine) {
        const float positions[] = {0, 0, 0, kSize, 0, 0, 0, kSize, 0, kSize, kSize, 0};
        const float texCoords[] = {0, 0, 1, 0, 0, 1, 1, 1};
        positions_ = engine->createBufferWithBytes(positions, sizeof positions, eStorageModeGPU);
        texCoords_ = engine->createBufferWithBytes(texCoords, sizeof texCoords, eStorageModeGPU);
        TextureDescriptor descriptor;
        descriptor.width = 2;
        descriptor.height = 2;
        texture_ = engine->createTextureWithDescriptor(descriptor);
        texture_->setTextureData(kQuadrants);
        SamplerDescriptor nearest;
        nearest.magFilter = eMagFilterNearest;
        nearest.minFilter = eMinFilterNearest;
        sampler_ = engine->createSamplerWithDescriptor(nearest);
        RenderPiplineDescriptor descriptorP;
        descriptorP.shaderType = eKShaderPositionTexture;
        pipeline_ = engine->createRenderPipelineWithDescriptor(descriptorP);
        mvp_ = engine->createUniformBufferWithSize(sizeof(MVPMatrix_Uniforms));
        const MVPMatrix_Uniforms ortho = PixelOrtho();
        mvp_->updateUniforms(&ortho);
        none_ = engine->createUniformBufferWithSize(4);
    }

    void Draw() {
        const std::shared_ptr<Render> render = engine_->getRender();
        render->beginFrame(eClearAll, ClearColour(0, 0, 0, 255), 1.0f, 0);
        RenderStates states;
        states.pipeline = pipeline_;
        render->setRenderStatus(states);
        render->setVertexBuffer(positions_, 0);
        render->setVertexBuffer(texCoords_, 1);
        render->setVertexUniformBuffer(mvp_, 0);
        render->setFragmentUniformBuffer(none_, 0);
        render->setTextureAndSampler(texture_, sampler_, 0);
        render->drawPrimitves(ePrimitiveTriangleStrip, 0, 4);
        render->endFrame();
    }

    std::shared_ptr<RenderTexture>& texture() { return texture_; }

private:
    std::shared_ptr<RenderEngine> engine_;
    std::shared_ptr<VertexBuffer> positions_, texCoords_;
    std::shared_ptr<RenderTexture> texture_;
    std::shared_ptr<TextureSampler> sampler_;
    std::shared_ptr<PiplineState> pipeline_;
    std::shared_ptr<UniformBuffer> mvp_, none_;
};

TEST_F(GLContext, ANewContextGetsProgramsBuffersAndTexturesAgain) {
    Scene scene(engine);
    scene.Draw();
    const std::vector<uint8_t> before = Frame();
    EXPECT_EQ(Pixel(10, 10), kRed);

    {
        host::GlSurface second;
        std::string error;
        ASSERT_TRUE(second.Create(kSize, kSize, &error)) << error;
        engine->resetGPUResource(nullptr);
        engine->setGPUBufferInvalid();
        EXPECT_FALSE(scene.texture()->isTextureValid()) << "invalid until its owner uploads again";
        scene.texture()->setTextureData(kQuadrants);
        EXPECT_TRUE(scene.texture()->isTextureValid());

        journal::StartRecording();
        scene.Draw();
        const auto calls = journal::StopRecording();
        EXPECT_EQ(journal::Count(calls, "glBufferData"), 2) << "both GPU buffers upload again";
        EXPECT_EQ(journal::Count(calls, "glGenSamplers"), 1) << "the sampler makes a new object";
        EXPECT_EQ(Frame(), before) << "the frame is pixel-identical";
        second.Destroy();
    }
    surface.MakeCurrent();
}

TEST_F(GLContext, TwoResetsInARowLeaveEveryPipelineWorking) {
    engine->resetGPUResource(nullptr);
    engine->resetGPUResource(nullptr);
    Scene scene(engine);
    scene.Draw();
    EXPECT_EQ(Pixel(10, 10), kRed);
    EXPECT_EQ(Pixel(100, 100), kWhite);
}

TEST_F(GLContext, ReleasedObjectsGoAtTheEndOfTheFrame) {
    render->beginFrame(eClearAll, ClearColour(0, 0, 0, 255), 1.0f, 0);
    auto buffer = engine->createBufferWithBytes(kTriangle, sizeof kTriangle, eStorageModeGPU);
    const GLuint name = static_cast<GLVertexBuffer*>(buffer.get())->getRenderBufferhandle();
    ASSERT_NE(name, 0u);
    TextureDescriptor descriptor;
    descriptor.width = 2;
    descriptor.height = 2;
    auto texture = engine->createTextureWithDescriptor(descriptor);
    texture->setTextureData(kQuadrants);
    const GLuint textureName = static_cast<GLRenderTexture*>(texture.get())->getGLName();

    static_cast<GLRenderEngine*>(engine.get())->releaseBuffer(buffer);
    EXPECT_FALSE(buffer);
    texture.reset();
    EXPECT_TRUE(glIsBuffer(name)) << "not deleted in the middle of a frame";
    EXPECT_TRUE(glIsTexture(textureName));
    render->endFrame();
    EXPECT_FALSE(glIsBuffer(name));
    EXPECT_FALSE(glIsTexture(textureName));
}

TEST_F(GLContext, SamplerNamesWaitForOpenGLES3) {
    GLGarbgeFactory factory;
    GLuint sampler = 0;
    gl3::glGenSamplers(1, &sampler);
    gl3::glBindSampler(0, sampler);
    gl3::glBindSampler(0, 0);
    ASSERT_TRUE(gl3::glIsSampler(sampler));
    factory.postSampler(sampler);

    OpenGLESContext::ForceES2ForTesting(true);
    journal::StartRecording();
    factory.gc();
    EXPECT_TRUE(journal::StopRecording().empty());
    OpenGLESContext::ForceES2ForTesting(false);
    EXPECT_TRUE(gl3::glIsSampler(sampler));

    journal::StartRecording();
    factory.gc();
    EXPECT_EQ(journal::StopRecording(), std::vector<std::string>{"glDeleteSamplers"});
    EXPECT_FALSE(gl3::glIsSampler(sampler));
}

TEST_F(GLContext, RenderersWithoutBufferObjectsDrawFromMemory) {
    const std::vector<std::string> defaults = GLConfiguration::NoVBORenderers();
    EXPECT_EQ(defaults, (std::vector<std::string>{"Mali-400", "FIMG-3DSE"}));
    GLConfiguration::SetNoVBORenderers({"llvmpipe"});
    auto plain = RenderEngine::create(eRenderEngineOpenGLES, nullptr, kSize, kSize);
    GLConfiguration::SetNoVBORenderers(defaults);
    ASSERT_TRUE(plain);
    EXPECT_FALSE(static_cast<GLRenderEngine*>(plain.get())->getConfiguration()->isSupportVBO());

    auto vertices = plain->createBufferWithBytes(kTriangle, sizeof kTriangle, eStorageModeGPU);
    ASSERT_NE(vertices->getBufferData(), nullptr) << "mode 1 behaves as mode 0";
    auto r = plain->getRender();
    auto mvpPlain = plain->createUniformBufferWithSize(64);
    const MVPMatrix_Uniforms ortho = PixelOrtho();
    mvpPlain->updateUniforms(&ortho);
    auto red = plain->createUniformBufferWithSize(16);
    const SingleColor_Frag_Uniforms colour{{1, 0, 0, 1}};
    red->updateUniforms(&colour);
    RenderPiplineDescriptor descriptor;
    journal::StartRecording();
    r->beginFrame(eClearAll, ClearColour(0, 0, 0, 255), 1.0f, 0);
    RenderStates states;
    states.pipeline = plain->createRenderPipelineWithDescriptor(descriptor);
    r->setRenderStatus(states);
    r->setVertexBuffer(vertices, 0);
    r->setVertexUniformBuffer(mvpPlain, 0);
    r->setFragmentUniformBuffer(red, 0);
    r->drawPrimitves(ePrimitiveTriangles, 0, 3);
    r->endFrame();
    const auto calls = journal::StopRecording();
    EXPECT_FALSE(journal::Contains(calls, "glGenBuffers"));
    EXPECT_FALSE(journal::Contains(calls, "glBufferData"));
    EXPECT_EQ(Pixel(64, 50), kRed);
}

TEST_F(GLContext, AProgramThatFailsToCompileOnlyStopsItsOwnPipeline) {
    CVLogCapture::Clear();
    SetShaderValueOverrideForTesting(eKShaderPositionTexture, 0, "this is not GLSL");
    auto broken = RenderEngine::create(eRenderEngineOpenGLES, nullptr, kSize, kSize);
    SetShaderValueOverrideForTesting(eKShaderPositionTexture, 0, nullptr);
    ASSERT_TRUE(broken);
    EXPECT_TRUE(CVLogCapture::Contains("glCompileShader ERROR: Failed to compile shader", "gl"));
    GLRenderShaderCache* shaders = static_cast<GLRenderEngine*>(broken.get())->getShaderCache();
    EXPECT_FALSE(shaders->getShader(eKShaderPositionTexture)->isLinked());
    EXPECT_TRUE(shaders->getShader(eKShaderPositionTexturePureColor)->isLinked()) << "same vertex text, own program";

    // The broken pipeline draws nothing, even after a working program was current.
    Scene good(engine);
    good.Draw();
    std::swap(engine, broken);
    render = engine->getRender();
    mvp = UniformsOf(PixelOrtho());
    render->beginFrame(eClearAll, ClearColour(0, 0, 255, 255), 1.0f, 0);
    FillRect(0, 0, 64, 128, Colour(1, 0, 0, 1), States(Pipeline(eKShaderPositionPureColor)));
    TextureDescriptor descriptor;
    descriptor.width = 2;
    descriptor.height = 2;
    auto texture = engine->createTextureWithDescriptor(descriptor);
    texture->setTextureData(kQuadrants);
    TexturedRect(0, 0, kSize, kSize, texture, NearestSampler());
    render->endFrame();
    EXPECT_EQ(Pixel(10, 64), kRed);
    EXPECT_EQ(Pixel(100, 64), kBlue);
}

TEST(GLResources, OutliveTheirEngine) {
    host::GlSurface surface;
    ASSERT_TRUE(surface.Create(kSize, kSize));
    auto engine = RenderEngine::create(eRenderEngineOpenGLES, nullptr, kSize, kSize);
    ASSERT_TRUE(engine);
    auto buffer = engine->createBufferWithBytes(kTriangle, sizeof kTriangle, eStorageModeGPU);
    static_cast<GLVertexBuffer*>(buffer.get())->getRenderBufferhandle();
    TextureDescriptor descriptor;
    descriptor.width = 2;
    descriptor.height = 2;
    auto texture = engine->createTextureWithDescriptor(descriptor);
    texture->setTextureData(kQuadrants);
    SamplerDescriptor sampler;
    auto state = engine->createSamplerWithDescriptor(sampler);
    engine.reset();
    journal::StartRecording();
    buffer.reset();
    texture.reset();
    state.reset();
    EXPECT_TRUE(journal::StopRecording().empty()) << "names are forgotten, not deleted";
}

}  // namespace
