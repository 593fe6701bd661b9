// Programs loaded from stored program binaries. The binary cache object is one
// per process, hence this suite's own folder.
#include <filesystem>
#include <fstream>
#include <vector>

#include "../opengl_es/gl_fixture.h"
#include "gljournal/gl_journal.h"
#include "vi/com/render/opengl_es/gl3stub.h"
#include "vi/com/render/opengl_es/gl_render_engine.h"
#include "vi/com/render/opengl_es/gl_shader_cache_helper.h"
#include "vi/com/render/opengl_es/gl_shader_source.h"
#include "vi/vos/VMem.h"

namespace {

using namespace gltest;
namespace journal = vitest::gl;
namespace fs = std::filesystem;

const float kTriangle[] = {16, 16, 0, 112, 16, 0, 64, 112, 0};

class BinaryCache : public GLTest {
protected:
    void SetUp() override {
        GLTest::SetUp();
        ASSERT_TRUE(static_cast<GLRenderEngine*>(engine.get())->getConfiguration()->isSupportBinaryShader())
            << "the driver offers no program-binary format (shader cache off?)";
        // Every test starts from 23 freshly made binaries and a ready cache.
        for (int type = 0; type < kShaderTypeCount; ++type) {
            ASSERT_TRUE(GLRenderShaderCache::CompileBinaryProgramCache(type)) << type;
        }
        helper = GLShaderCacheHelper::GetInstance();
        ASSERT_EQ(helper->GetBinaryCount(), kShaderTypeCount);
        helper->SetShaderStatusForTesting(ShaderCacheHelper::kStatusReady);
    }

    void TearDown() override {
        helper->SetShaderStatusForTesting(ShaderCacheHelper::kStatusNotInitialised);
        GLTest::TearDown();
    }

    // A red triangle through an engine; true when its inside reads red.
    bool DrawsTriangle(const std::shared_ptr<RenderEngine>& other) {
        auto r = other->getRender();
        auto m = other->createUniformBufferWithSize(64);
        const MVPMatrix_Uniforms ortho = PixelOrtho();
        m->updateUniforms(&ortho);
        auto red = other->createUniformBufferWithSize(16);
        const SingleColor_Frag_Uniforms colour{{1, 0, 0, 1}};
        red->updateUniforms(&colour);
        RenderStates states;
        states.pipeline = other->createRenderPipelineWithDescriptor(RenderPiplineDescriptor{});
        r->beginFrame(eClearAll, ClearColour(0, 0, 0, 255), 1.0f, 0);
        r->setRenderStatus(states);
        r->setVertexBytes(kTriangle, sizeof kTriangle, 0);
        r->setVertexUniformBuffer(m, 0);
        r->setFragmentUniformBuffer(red, 0);
        r->drawPrimitves(ePrimitiveTriangles, 0, 3);
        r->endFrame();
        uint8_t inside[4] = {}, outside[4] = {};
        r->getFrameBuffer(64, 50, 1, 1, inside);
        r->getFrameBuffer(5, 5, 1, 1, outside);
        return Rgba(inside[0], inside[1], inside[2], inside[3]) == kRed &&
               Rgba(outside[0], outside[1], outside[2], outside[3]) == kBlack;
    }

    GLShaderCacheHelper* helper = nullptr;
};

TEST_F(BinaryCache, AReadyCacheLoadsEveryProgramFromItsBinary) {
    for (bool es2 : {false, true}) {
        SCOPED_TRACE(es2 ? "extension entry point" : "OpenGL ES 3.0 entry point");
        OpenGLESContext::ForceES2ForTesting(es2);
        journal::StartRecording();
        auto loaded = RenderEngine::create(eRenderEngineOpenGLES, nullptr, kSize, kSize);
        const auto calls = journal::StopRecording();
        ASSERT_TRUE(loaded);
        EXPECT_EQ(journal::Count(calls, es2 ? "glProgramBinaryOES" : "glProgramBinary"), kShaderTypeCount);
        EXPECT_FALSE(journal::Contains(calls, es2 ? "glProgramBinary" : "glProgramBinaryOES"));
        EXPECT_FALSE(journal::Contains(calls, "glShaderSource"));
        EXPECT_FALSE(journal::Contains(calls, "glCompileShader"));
        EXPECT_FALSE(journal::Contains(calls, "glLinkProgram"));
        GLRenderShaderCache* shaders = static_cast<GLRenderEngine*>(loaded.get())->getShaderCache();
        for (int type = 0; type < kShaderTypeCount; ++type) EXPECT_TRUE(shaders->getShader(type)->isLinked()) << type;
        EXPECT_TRUE(DrawsTriangle(loaded));
        OpenGLESContext::ForceES2ForTesting(false);
    }
}

TEST_F(BinaryCache, ARejectedBinaryBuildsItAndEveryLaterTypeFromSources) {
    // Cache files in a folder written with backslashes and no trailing separator.
    const fs::path folder = fs::temp_directory_path() / ("gl_binary_cache_" + std::to_string(getpid()));
    fs::create_directories(folder / "shader");
    for (const char* name : {"shaderdb.sdb", "vkshader.dat"}) std::ofstream(folder / "shader" / name) << "x";
    std::string written = folder.string();
    for (char& c : written) c = c == '/' ? '\\' : c;
    // Root-relative backslashes read back as the same absolute folder.
    ShaderCacheHelper::SetStrDbPath(CVString(written.c_str()));
    ShaderCacheHelper::SetStrDbPath(CVString("/elsewhere"));
    EXPECT_EQ(ShaderCacheHelper::GetStrDbPath(), CVString(written.c_str())) << "the first folder stays";

    const char* key = GetShaderValue(eKShaderPositionTexturePureColor, 2);
    const stShaderBinaryData good = helper->GetShaderBinary(key);
    ASSERT_GT(good.length, 16);
    auto* corrupt = VNew<stShaderBinaryData>(1, __FILE__, __LINE__);
    corrupt->length = good.length;
    corrupt->format = good.format;
    corrupt->bytes = CVMem::Allocate(static_cast<size_t>(good.length), __FILE__, __LINE__);
    std::memcpy(corrupt->bytes, good.bytes, static_cast<size_t>(good.length));
    for (int i = good.length / 4; i < good.length; ++i) static_cast<uint8_t*>(corrupt->bytes)[i] ^= 0x5a;
    helper->SetShaderBinary(key, corrupt);

    journal::StartRecording();
    auto loaded = RenderEngine::create(eRenderEngineOpenGLES, nullptr, kSize, kSize);
    const auto calls = journal::StopRecording();
    ASSERT_TRUE(loaded);
    EXPECT_EQ(journal::Count(calls, "glProgramBinary"), 5) << "types 0 to 4 tried";
    EXPECT_EQ(journal::Count(calls, "glLinkProgram"), kShaderTypeCount - 4) << "types 4 to 22 from sources";
    GLRenderShaderCache* shaders = static_cast<GLRenderEngine*>(loaded.get())->getShaderCache();
    for (int type = 0; type < kShaderTypeCount; ++type) EXPECT_TRUE(shaders->getShader(type)->isLinked()) << type;
    EXPECT_FALSE(fs::exists(folder / "shader" / "shaderdb.sdb")) << "the cache files are removed";
    EXPECT_FALSE(fs::exists(folder / "shader" / "vkshader.dat"));
    EXPECT_TRUE(DrawsTriangle(loaded));
    fs::remove_all(folder);
}

TEST(ShaderCacheFiles, ClearRemovesOnlyTheCacheFiles) {
    const fs::path folder = fs::temp_directory_path() / ("gl_cache_clear_" + std::to_string(getpid()));
    fs::create_directories(folder);
    EXPECT_EQ(ShaderCacheHelper::Clear(CVString("")), 0);
    EXPECT_EQ(ShaderCacheHelper::Clear(CVString(folder.c_str())), 0) << "no shader/ folder";
    fs::create_directories(folder / "shader");
    EXPECT_EQ(ShaderCacheHelper::Clear(CVString((folder.string() + "/").c_str())), 1) << "folder without files";
    std::ofstream(folder / "shader" / "shaderdb.sdb") << "x";
    std::ofstream(folder / "shader" / "other.dat") << "x";
    EXPECT_EQ(ShaderCacheHelper::Clear(CVString(folder.c_str())), 1);
    EXPECT_FALSE(fs::exists(folder / "shader" / "shaderdb.sdb"));
    EXPECT_TRUE(fs::exists(folder / "shader" / "other.dat"));
    fs::remove_all(folder);
}

}  // namespace
