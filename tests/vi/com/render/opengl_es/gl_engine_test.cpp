#include <cstddef>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "gl_fixture.h"
#include "gljournal/gl_journal.h"
#include "vi/com/render/opengl_es/gl3stub.h"
#include "vi/com/render/opengl_es/gl_render_engine.h"
#include "vi/com/render/opengl_es/gl_render_pipline_state.h"
#include "vi/com/render/opengl_es/gl_render_uniform_buffer.h"
#include "vi/com/render/opengl_es/gl_shader_source.h"
#include "vi/com/render/opengl_es/gl_vertex_buffer.h"
#include "vi/vos/VLog.h"

namespace {

using namespace gltest;
namespace journal = vitest::gl;

GLRenderShaderCache* ShadersOf(const std::shared_ptr<RenderEngine>& engine) {
    return static_cast<GLRenderEngine*>(engine.get())->getShaderCache();
}

using GLEngine = GLTest;

TEST_F(GLEngine, BuildsEveryProgramOfTheCatalogue) {
    EXPECT_FALSE(engine->isSupportMutliThreadRendering());
    EXPECT_FALSE(engine->isSupportsNPOT());
    EXPECT_EQ(OpenGLESContext::s_nMajor.load(), 3u) << "the host surface is an ES 3 context";
    EXPECT_TRUE(OpenGLESContext::isSupportGLES30());
    GLRenderShaderCache* shaders = ShadersOf(engine);
    for (int type = 0; type < kShaderTypeCount; ++type) {
        GLRenderShader* shader = shaders->getShader(type);
        ASSERT_NE(shader, nullptr) << type;
        EXPECT_TRUE(shader->isLinked()) << "type " << type;
        EXPECT_GT(shader->getAttributeCount(), 0) << type;
    }
    EXPECT_EQ(shaders->getShader(23), nullptr);
    EXPECT_EQ(shaders->getShader(-1), nullptr);

    // A context that reports 2.0 has no 3.0 paths, whatever entry points were found.
    OpenGLESContext::s_nMajor = 2;
    EXPECT_FALSE(OpenGLESContext::isSupportGLES30());
    OpenGLESContext::initCurrentContext();
    EXPECT_TRUE(OpenGLESContext::isSupportGLES30());
}

TEST_F(GLEngine, ADroppedEngineDeletesItsProgramsInItsContext) {
    auto second = RenderEngine::create(eRenderEngineOpenGLES, nullptr, 64, 64);
    ASSERT_TRUE(second);
    std::vector<GLuint> programs;
    for (int type = 0; type < kShaderTypeCount; ++type) programs.push_back(ShadersOf(second)->getShader(type)->getProgram());
    second.reset();
    glUseProgram(0);  // a program in use is only flagged
    for (GLuint program : programs) EXPECT_FALSE(glIsProgram(program)) << program;
    // The fixture's engine keeps its own.
    for (int type = 0; type < kShaderTypeCount; ++type) EXPECT_TRUE(glIsProgram(ShadersOf(engine)->getShader(type)->getProgram()));
}

TEST(ShaderCatalogue, ValuesByTypeAndKind) {
    EXPECT_STREQ(GetShaderValue(12, 2), "PostionTexCol");
    EXPECT_STREQ(GetShaderValue(0, 2), "PositionPure");
    EXPECT_STREQ(GetShaderValue(22, 2), "ETC1");
    EXPECT_STREQ(GetShaderValue(23, 1), "");
    EXPECT_STREQ(GetShaderValue(-1, 0), "");
    EXPECT_STREQ(GetShaderValue(5, 3), "");
    // Stage texts shared between types are one text.
    EXPECT_EQ(GetShaderValue(3, 1), GetShaderValue(4, 1));
    EXPECT_EQ(GetShaderValue(13, 1), GetShaderValue(12, 1));
    EXPECT_STREQ(GetShaderValue(17, 0), GetShaderValue(0, 0));
    EXPECT_EQ(GetShaderValue(5, 0), GetShaderValue(2, 0));
    EXPECT_EQ(std::strncmp(GetShaderValue(15, 0), "#extension GL_OES_standard_derivatives", 38), 0);
}

TEST_F(GLEngine, TextProgramDescribesItsAttributes) {
    GLRenderShader* text = ShadersOf(engine)->getShader(eKShaderTextOutLine);
    struct Case {
        int location;
        GLint components;
        GLenum type;
        GLboolean normalized;
    } cases[] = {
        {0, 3, GL_FLOAT, GL_FALSE},         // a_position
        {1, 2, GL_FLOAT, GL_FALSE},         // a_texCoord
        {2, 4, GL_UNSIGNED_BYTE, GL_TRUE},  // a_color
        {3, 4, GL_UNSIGNED_BYTE, GL_TRUE},  // a_BorderColor
        {4, 1, GL_FLOAT, GL_FALSE},         // a_BorderWidth
    };
    for (const Case& c : cases) {
        GLVertexDescriptor d;
        ASSERT_TRUE(text->getAttrDesc(c.location, d)) << c.location;
        EXPECT_EQ(d.location, static_cast<GLuint>(c.location));
        EXPECT_EQ(d.components, c.components) << c.location;
        EXPECT_EQ(d.type, c.type) << c.location;
        EXPECT_EQ(d.normalized, c.normalized) << c.location;
        EXPECT_EQ(d.stride, 0);
    }
    GLVertexDescriptor d;
    EXPECT_FALSE(text->getAttrDesc(5, d));
    EXPECT_FALSE(text->getAttrDesc(-1, d));
    EXPECT_EQ(text->getUniformLocation("u_not_used"), -1);
    EXPECT_NE(text->getUniformLocation("u_MVPMatrix"), -1);
}

TEST_F(GLEngine, EqualDescriptorsShareOneState) {
    SamplerDescriptor sampler;
    auto s1 = engine->createSamplerWithDescriptor(sampler);
    EXPECT_EQ(engine->createSamplerWithDescriptor(sampler), s1);
    sampler.flag1 = true;  // a field the GL sampler ignores still makes a new one
    EXPECT_NE(engine->createSamplerWithDescriptor(sampler), s1);

    DepthStencilDescriptor depth;
    auto d1 = engine->createDepthStencilWithDescriptor(depth);
    EXPECT_EQ(engine->createDepthStencilWithDescriptor(depth), d1);
    depth.writeMask = 0x0f;
    EXPECT_NE(engine->createDepthStencilWithDescriptor(depth), d1);

    RenderPiplineDescriptor a;
    a.shaderType = eKShaderPositionTexture;
    a.vertexDescriptor.attributes = {{0, eVertexFormatFloat3, 12, false}, {1, eVertexFormatFloat2, 8, false}};
    RenderPiplineDescriptor b = a;
    std::swap(b.vertexDescriptor.attributes[0], b.vertexDescriptor.attributes[1]);
    auto p1 = engine->createRenderPipelineWithDescriptor(a);
    EXPECT_EQ(engine->createRenderPipelineWithDescriptor(b), p1) << "attributes in any order";
    b.colorAttachment.writeMask = eColorWriteRed;
    EXPECT_NE(engine->createRenderPipelineWithDescriptor(b), p1);
    EXPECT_EQ(static_cast<GLPiplineState*>(p1.get())->getShader(), ShadersOf(engine)->getShader(3));

    std::shared_ptr<UniformBuffer> v1, f1, v2, f2;
    engine->createUniformBufferWithType(eKShaderVectorLine, v1, f1);
    engine->createUniformBufferWithType(eKShaderVectorLine, v2, f2);
    ASSERT_TRUE(v1 && f1);
    EXPECT_EQ(v1, v2);
    EXPECT_EQ(f1, f2);
    EXPECT_EQ(static_cast<GLUniformBuffer*>(v1.get())->getSize(), 80u);
    EXPECT_EQ(static_cast<GLUniformBuffer*>(f1.get())->getSize(), 16u);
    engine->createUniformBufferWithType(eKShaderPositionTexture, v2, f2);
    EXPECT_FALSE(v2);
    EXPECT_FALSE(f2);
}

TEST(GLUniformBuffer, StoresValuesThatFitAndRefusesOverflow) {
    GLUniformBuffer buffer(16);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    buffer.updateUniform("u_color", 0, eUniformFloat4, colour);
    EXPECT_EQ(std::memcmp(buffer.getStore(), colour, 16), 0);

    CVLogCapture::Clear();
    const float other[4] = {9, 9, 9, 9};
    buffer.updateUniform("u_color", 4, eUniformFloat4, other);
    buffer.updateUniform("u_new", 4, eUniformFloat4, other);
    buffer.updateUniform("u_negative", -4, eUniformFloat, other);
    EXPECT_TRUE(CVLogCapture::Contains("uniform buffer size overflow!", "VLog"));
    EXPECT_EQ(std::memcmp(buffer.getStore(), colour, 16), 0) << "the store stays as it was";
}

TEST(UniformLayouts, UpdateUniformsWritesEveryFieldAtItsOffset) {
    Gradient_Vert_Uniforms gradient{};
    gradient.u_startPoint[0] = 1;
    gradient.u_stopPoint[1] = 2;
    gradient.u_startColor[2] = 3;
    gradient.u_stopColor[3] = 4;
    gradient.u_MVPMatrix[15] = 5;
    GLUniformBuffer buffer(sizeof gradient);
    buffer.updateUniforms(&gradient);
    EXPECT_EQ(std::memcmp(buffer.getStore(), &gradient, sizeof gradient), 0);
    EXPECT_EQ(Gradient_Vert_Uniforms::fieldCount, 5u);

    PositionColor_Frag_Uniforms alpha{};
    alpha.u_bUseColorAlpha = true;
    alpha.u_fColorAlpha = 0.5f;
    GLUniformBuffer small(8);
    small.updateUniforms(&alpha);
    small.updateUniforms<PositionColor_Frag_Uniforms>(nullptr);
    EXPECT_EQ(small.getStore()[0], 1);
    float stored = 0;
    std::memcpy(&stored, small.getStore() + 4, 4);
    EXPECT_EQ(stored, 0.5f);
}

// A buffer updated through one layout again and again, and through other
// layouts in between (two of them with one field each), holds the bytes of
// the last update of each field and sends a value for every name.
TEST_F(GLEngine, LayoutUpdatesKeepTheLastValuesAndEveryField) {
    GLRenderShader* shader = ShadersOf(engine)->getShader(eKShaderGradient);
    ASSERT_NE(shader, nullptr);
    GLUniformBuffer buffer(sizeof(Gradient_Vert_Uniforms));
    ASSERT_EQ(buffer.getSize(), 112u);
    std::vector<unsigned char> expected(buffer.getSize(), 0);
    auto gradient = [](float k) {
        Gradient_Vert_Uniforms g{};
        for (int i = 0; i < 2; ++i) g.u_startPoint[i] = k + i, g.u_stopPoint[i] = k + 10 + i;
        for (int i = 0; i < 4; ++i) g.u_startColor[i] = k + 20 + i, g.u_stopColor[i] = k + 30 + i;
        for (int i = 0; i < 16; ++i) g.u_MVPMatrix[i] = k + 40 + i;
        return g;
    };
    auto through = [&](const auto& record) {
        buffer.updateUniforms(&record);
        std::memcpy(expected.data(), &record, sizeof record);  // these layouts have no padding
    };
    MVPMatrix_Uniforms matrix{};
    for (int i = 0; i < 16; ++i) matrix.u_MVPMatrix[i] = 100.0f + i;
    SingleColor_Frag_Uniforms colour{{0.25f, 0.5f, 0.75f, 1.0f}};
    const struct {
        const char* what;
        std::function<void()> update;
    } steps[] = {
        {"the first gradient", [&] { through(gradient(1)); }},
        {"the gradient again", [&] { through(gradient(2)); }},
        {"and again", [&] { through(gradient(3)); }},
        {"a matrix", [&] { through(matrix); }},
        {"the matrix again", [&] { matrix.u_MVPMatrix[3] = -1.0f, through(matrix); }},
        {"a colour after the matrix", [&] { through(colour); }},
        {"the colour again", [&] { through(colour); }},
        {"the gradient back", [&] { through(gradient(4)); }},
        {"the last gradient", [&] { through(gradient(5)); }},
    };
    for (const auto& step : steps) {
        step.update();
        EXPECT_EQ(std::memcmp(buffer.getStore(), expected.data(), expected.size()), 0) << step.what;
    }

    // Bytes between the fields of a record are never copied, however often
    // it is updated.
    LightColor_Vert_Uniforms light{};
    std::memset(&light, 0xFF, sizeof light);
    light.u_ambient = 0.5f;
    GLUniformBuffer lit(sizeof light);
    for (int i = 0; i < 3; ++i) {
        light.u_diffuse = static_cast<float>(i);
        lit.updateUniforms(&light);
        float stored[2] = {};
        std::memcpy(stored, lit.getStore(), sizeof stored);
        EXPECT_EQ(stored[0], 0.5f) << i;
        EXPECT_EQ(stored[1], static_cast<float>(i)) << i;
        const std::pair<size_t, size_t> pads[] = {{offsetof(LightColor_Vert_Uniforms, pad0), sizeof light.pad0},
                                                  {offsetof(LightColor_Vert_Uniforms, pad1), sizeof light.pad1}};
        for (const auto& [at, size] : pads)
            for (size_t k = 0; k < size; ++k)
                EXPECT_EQ(lit.getStore()[at + k], 0) << "padding at " << at + k << ", update " << i;
    }

    glUseProgram(shader->getProgram());
    journal::StartRecording();
    EXPECT_TRUE(buffer.apply(shader));
    const std::vector<std::string> calls = journal::StopRecording();
    // Start and stop points; start, stop and the colour; the matrix.
    EXPECT_EQ(journal::Count(calls, "glUniform2f"), 2);
    EXPECT_EQ(journal::Count(calls, "glUniform4f"), 3);
    EXPECT_EQ(journal::Count(calls, "glUniformMatrix4fv"), 1);
    const Gradient_Vert_Uniforms last = gradient(5);
    const struct {
        const char* name;
        const float* values;
        int count;
    } sent[] = {{"u_startPoint", last.u_startPoint, 2},
                {"u_stopPoint", last.u_stopPoint, 2},
                {"u_startColor", last.u_startColor, 4},
                {"u_stopColor", last.u_stopColor, 4},
                {"u_MVPMatrix", last.u_MVPMatrix, 16}};
    for (const auto& field : sent) {
        const GLint location = shader->getUniformLocation(field.name);
        ASSERT_NE(location, -1) << field.name;
        float read[16] = {};
        glGetUniformfv(shader->getProgram(), location, read);
        for (int i = 0; i < field.count; ++i) EXPECT_EQ(read[i], field.values[i]) << field.name << "[" << i << "]";
    }
    glUseProgram(0);
}

// A layout updated again copies its fields as spans: the store holds the
// bytes of each field's last update whatever the span's size (a flag, one
// int, a float pair, a colour, a matrix, a matrix and a pair, a whole
// gradient), and bytes between fields stay as they were.
TEST(UniformLayouts, RepeatedUpdatesCopySpansOfEverySize) {
    struct Case {
        const char* what;
        std::function<void(GLUniformBuffer&, unsigned char)> update;  // a record with every byte the value
        unsigned size;
        const UniformField* fields;
        uint32_t count;
    };
    auto of = [](const char* what, auto record) {
        using Layout = decltype(record);
        return Case{what,
                    [](GLUniformBuffer& buffer, unsigned char value) {
                        Layout r;
                        std::memset(&r, value, sizeof r);
                        buffer.updateUniforms(&r);
                    },
                    sizeof(Layout), Layout::fields, Layout::fieldCount};
    };
    const Case cases[] = {
        of("one int", One_Int_Uniforms{}),
        of("a flag and a float", PositionColor_Frag_Uniforms{}),
        of("two floats and the eye between pads", LightColor_Vert_Uniforms{}),
        of("a colour", SingleColor_Frag_Uniforms{}),
        of("a matrix", MVPMatrix_Uniforms{}),
        of("a matrix and a pair", PositionTexture2_Vert_Uniforms{}),
        of("a gradient", Gradient_Vert_Uniforms{}),
    };
    for (const Case& c : cases) {
        std::vector<bool> field(c.size, false);
        for (uint32_t i = 0; i < c.count; ++i)
            for (unsigned k = 0; k < GetUniformDataTypeSize(c.fields[i].type); ++k) field[c.fields[i].offset + k] = true;
        GLUniformBuffer buffer(c.size);
        for (unsigned char value : {0x11, 0x22, 0x33}) {
            c.update(buffer, value);
            for (unsigned i = 0; i < c.size; ++i)
                ASSERT_EQ(buffer.getStore()[i], field[i] ? value : 0) << c.what << ", byte " << i;
        }
    }
}

// Entries are the names updated, by layout or by hand, whatever the order; a
// layout with a field that does not fit is refused that field at every update.
TEST_F(GLEngine, UniformEntriesFollowTheNamesUpdatedInAnyOrder) {
    MVPMatrix_Uniforms matrix{};
    const SingleColor_Frag_Uniforms colour{{1, 0, 0, 1}};
    Gradient_Vert_Uniforms gradient{};
    PositionColor_Frag_Uniforms alpha{};
    alpha.u_bUseColorAlpha = true;
    alpha.u_fColorAlpha = 0.5f;
    const float one = 1.0f;
    enum Op { kMatrix, kColour, kGradient, kAlpha, kColourByHand, kExtraByHand };
    const struct {
        const char* what;
        unsigned size;
        std::vector<Op> ops;
        // Entries by kind: 1f, 1i, 2f, 4f, 4x4; overflow messages logged.
        int floats, ints, pairs, quads, matrices, overflows;
    } cases[] = {
        {"matrix then colour", 64, {kMatrix, kColour}, 0, 0, 0, 1, 1, 0},
        {"alternating", 64, {kColour, kMatrix, kColour, kMatrix, kColour}, 0, 0, 0, 1, 1, 0},
        {"a layout's name by hand first", 16, {kColourByHand, kColour, kColour}, 0, 0, 0, 1, 0, 0},
        {"a name by hand between updates", 112, {kGradient, kGradient, kExtraByHand, kGradient}, 1, 0, 2, 2, 1, 0},
        {"a field that does not fit", 4, {kAlpha, kAlpha, kAlpha}, 0, 1, 0, 0, 0, 3},
    };
    GLRenderShader* shader = ShadersOf(engine)->getShader(eKShaderPositionPureColor);
    ASSERT_NE(shader, nullptr);
    for (const auto& c : cases) {
        GLUniformBuffer buffer(c.size);
        CVLogCapture::Clear();
        for (Op op : c.ops) {
            switch (op) {
                case kMatrix: buffer.updateUniforms(&matrix); break;
                case kColour: buffer.updateUniforms(&colour); break;
                case kGradient: buffer.updateUniforms(&gradient); break;
                case kAlpha: buffer.updateUniforms(&alpha); break;
                case kColourByHand: buffer.updateUniform("u_color", 0, eUniformFloat4, colour.u_color); break;
                case kExtraByHand: buffer.updateUniform("u_extra", 0, eUniformFloat, &one); break;
            }
        }
        int overflows = 0;
        for (const CVLogRecord& r : CVLogCapture::Records())
            overflows += r.text.find("uniform buffer size overflow!") != std::string::npos ? 1 : 0;
        EXPECT_EQ(overflows, c.overflows) << c.what;
        journal::StartRecording();
        EXPECT_TRUE(buffer.apply(shader)) << c.what;
        const std::vector<std::string> calls = journal::StopRecording();
        EXPECT_EQ(journal::Count(calls, "glUniform1f"), c.floats) << c.what;
        EXPECT_EQ(journal::Count(calls, "glUniform1i"), c.ints) << c.what;
        EXPECT_EQ(journal::Count(calls, "glUniform2f"), c.pairs) << c.what;
        EXPECT_EQ(journal::Count(calls, "glUniform4f"), c.quads) << c.what;
        EXPECT_EQ(journal::Count(calls, "glUniformMatrix4fv"), c.matrices) << c.what;
    }
}

TEST(GLStateTranslation, DescriptorValuesMapToGLEnums) {
    EXPECT_EQ(GLPiplineState::transToGLBlendFactor(eBlendOneMinusSourceColor),
              static_cast<GLenum>(GL_ONE_MINUS_SRC_COLOR));
    EXPECT_EQ(GLPiplineState::transToGLBlendFactor(static_cast<BlendFactor>(20)), static_cast<GLenum>(GL_ONE));
    EXPECT_EQ(GLPiplineState::transToGLBlendFactor(eBlendOneMinusConstantAlpha),
              static_cast<GLenum>(GL_ONE_MINUS_CONSTANT_ALPHA));
    EXPECT_EQ(GLPiplineState::transToGLBlendOperation(static_cast<BlendOperation>(4)),
              static_cast<GLenum>(GL_FUNC_ADD));
    EXPECT_EQ(GLPiplineState::transToGLBlendOperation(eBlendOpReverseSubtract),
              static_cast<GLenum>(GL_FUNC_REVERSE_SUBTRACT));
    struct Format {
        int format;
        GLint components;
        GLenum type;
    } formats[] = {{30, 3, GL_FLOAT},          {7, 0, 0},         {1, 2, GL_UNSIGNED_BYTE}, {6, 4, GL_BYTE},
                   {15, 4, GL_UNSIGNED_SHORT}, {16, 2, GL_SHORT}, {28, 1, GL_FLOAT},        {35, 4, GL_INT},
                   {36, 1, GL_UNSIGNED_INT},   {40, 0, 0}};
    for (const Format& f : formats) {
        GLint components = -1;
        GLenum type = 1;
        GLPiplineState::getGLVertexFormat(static_cast<VerxtrexFormat>(f.format), components, type);
        EXPECT_EQ(components, f.components) << f.format;
        EXPECT_EQ(type, f.type) << f.format;
    }
    EXPECT_EQ(GLDepthStencil::transToGLCompareFunction(static_cast<CompareFunction>(9)),
              static_cast<GLenum>(GL_ALWAYS));
    EXPECT_EQ(GLDepthStencil::transToGLCompareFunction(eCompareNotEqual), static_cast<GLenum>(GL_NOTEQUAL));
    EXPECT_EQ(GLDepthStencil::transToGLStencilOperation(eStencilDecrementWrap), static_cast<GLenum>(GL_DECR_WRAP));
}

TEST_F(GLEngine, PipelineAndDepthStencilApplyTheirGLState) {
    PiplineColorAttachmentDescriptor mask;
    mask.writeMask = static_cast<ColorWriteMask>(6);
    auto masked = static_cast<GLPiplineState*>(Pipeline(eKShaderPositionPureColor, mask).get());
    masked->apply();
    GLboolean channels[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, channels);
    EXPECT_EQ(channels[0], GL_FALSE);
    EXPECT_EQ(channels[1], GL_TRUE);
    EXPECT_EQ(channels[2], GL_TRUE);
    EXPECT_EQ(channels[3], GL_FALSE);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));

    DepthStencilDescriptor always;  // compare 7, depth write on
    auto depth = std::static_pointer_cast<GLDepthStencil>(engine->createDepthStencilWithDescriptor(always));
    glEnable(GL_DEPTH_TEST);
    depth->apply();
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    GLboolean depthMask = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
    EXPECT_EQ(depthMask, GL_TRUE);

    journal::StartRecording();
    depth->setReferenceValue(1);
    EXPECT_TRUE(journal::StopRecording().empty()) << "stencil off: no GL call";
}

void CountRelease(void* bytes, int length) {
    static_cast<int*>(bytes)[0] += 1;
    static_cast<int*>(bytes)[1] = length;
}

TEST_F(GLEngine, BuffersByStorageMode) {
    EXPECT_FALSE(engine->createBufferWithBytesNoCopy(nullptr, 16, nullptr, eStorageModeGPU));

    const float data[6] = {1, 2, 3, 4, 5, 6};
    auto memory =
        std::static_pointer_cast<GLVertexBuffer>(engine->createBufferWithBytes(data, sizeof data, eStorageModeMemory));
    ASSERT_TRUE(memory);
    ASSERT_NE(memory->getBufferData(), nullptr);
    EXPECT_EQ(std::memcmp(memory->getBufferData(), data, sizeof data), 0);
    EXPECT_EQ(memory->getBufferLength(), sizeof data);
    EXPECT_FALSE(memory->isValid());
    EXPECT_EQ(memory->getRenderBufferhandle(), 0u);

    auto gpu =
        std::static_pointer_cast<GLVertexBuffer>(engine->createBufferWithBytes(data, sizeof data, eStorageModeGPU));
    EXPECT_EQ(gpu->getBufferData(), nullptr);
    journal::StartRecording();
    const GLuint name = gpu->getRenderBufferhandle();
    const GLuint again = gpu->getRenderBufferhandle();
    auto calls = journal::StopRecording();
    EXPECT_NE(name, 0u);
    EXPECT_EQ(again, name);
    EXPECT_EQ(journal::Count(calls, "glBufferData"), 1) << "uploaded at the first bind only";
    EXPECT_TRUE(gpu->isValid());

    // Replaced bytes: the length must match; an uploaded object takes them at the next bind.
    const float next[6] = {6, 5, 4, 3, 2, 1};
    EXPECT_FALSE(gpu->replaceBytes(next, sizeof next - 4));
    ASSERT_TRUE(gpu->replaceBytes(next, sizeof next));
    EXPECT_EQ(std::memcmp(gpu->getBytes(), next, sizeof next), 0);
    journal::StartRecording();
    gpu->getRenderBufferhandle();
    gpu->getRenderBufferhandle();
    calls = journal::StopRecording();
    EXPECT_EQ(journal::Count(calls, "glBufferSubData"), 1) << "once, at the bind after the change";
    EXPECT_EQ(journal::Count(calls, "glBufferData"), 0);
    ASSERT_TRUE(gl3stubInit());
    const void* mapped = gl3::glMapBufferRange(GL_ARRAY_BUFFER, 0, sizeof next, GL_MAP_READ_BIT);
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(std::memcmp(mapped, next, sizeof next), 0) << "the buffer object holds the new bytes";
    gl3::glUnmapBuffer(GL_ARRAY_BUFFER);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    ASSERT_TRUE(memory->replaceBytes(next, sizeof next));
    EXPECT_EQ(std::memcmp(memory->getBufferData(), next, sizeof next), 0);

    int counter[2] = {0, 0};
    {
        auto adopted = engine->createBufferWithBytesNoCopy(counter, sizeof counter, CountRelease, eStorageModeMemory);
        ASSERT_TRUE(adopted);
        EXPECT_EQ(adopted->getBufferData(), counter);
    }
    EXPECT_EQ(counter[0], 1) << "released exactly once";
    EXPECT_EQ(counter[1], static_cast<int>(sizeof counter));
}

}  // namespace
