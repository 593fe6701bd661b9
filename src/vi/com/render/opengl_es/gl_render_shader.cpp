#include "vi/com/render/opengl_es/gl_render_shader.h"

#include <cstring>

#include "vi/com/render/opengl_es/gl3stub.h"
#include "vi/com/render/opengl_es/gl_garbge_factory.h"
#include "vi/com/render/opengl_es/gl_shader_cache_helper.h"
#include "vi/com/render/opengl_es/gl_shader_source.h"
#include "vi/vos/VMem.h"

namespace _tavmo_vi {

namespace {

// Attribute names by location, per shader type.
const char* const* AttributeNames(int type) {
    static const char* const kPosition[] = {"a_position", nullptr};
    static const char* const kColor[] = {"a_position", "a_color", nullptr};
    static const char* const kTexture[] = {"a_position", "a_texCoord", nullptr};
    static const char* const kNormalTexture[] = {"a_position", "a_normal", "a_texCoord", nullptr};
    static const char* const kColorTexture[] = {"a_position", "a_color", "a_texCoord", nullptr};
    static const char* const kNormal[] = {"a_position", "a_normal", nullptr};
    static const char* const kText[] = {"a_position",    "a_texCoord",    "a_color",
                                        "a_BorderColor", "a_BorderWidth", nullptr};
    static const char* const kSegment[] = {"a_position", "a_texCoord", "a_accuLength", nullptr};
    switch (type) {
        case 2:
        case 8:
            return kColor;
        case 3:
        case 4:
        case 14:
        case 19:
            return kTexture;
        case 6:
            return kNormalTexture;
        case 7:
        case 12:
        case 13:
        case 22:
            return kColorTexture;
        case 11:
        case 17:
        case 18:
        case 20:
            return kNormal;
        case 15:
            return kText;
        case 16:
            return kSegment;
        default:
            return kPosition;
    }
}

GLuint CompileStage(GLenum stage, const char* source) {
    if (source == nullptr) return 0;
    GLuint shader = glCreateShader(stage);
    if (shader == 0) return 0;
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint status = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &status);
    if (status == 1) return shader;
    GLint logLength = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &logLength);
    if (logLength > 0) {
        char log[512] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        CVLog::LogTag(kGLLogVerbose, "gl", "glCompileShader ERROR: Failed to compile shader: %s", log);
    } else {
        CVLog::LogTag(kGLLogVerbose, "gl", "glCompileShader ERROR: Failed to compile shader");
    }
    glDeleteShader(shader);
    return 0;
}

void BindAttributeLocations(GLuint program, int type) {
    const char* const* names = AttributeNames(type);
    for (GLuint location = 0; names[location] != nullptr; ++location) {
        glBindAttribLocation(program, location, names[location]);
    }
}

// Compiles both stages, attaches them and binds the attribute locations; false
// when a stage fails to compile (the program is kept for the caller to delete).
bool BuildProgram(GLuint program, const char* vertexSource, const char* fragmentSource, int type) {
    GLuint vertex = CompileStage(GL_VERTEX_SHADER, vertexSource);
    if (vertexSource != nullptr && vertex == 0) return false;
    GLuint fragment = CompileStage(GL_FRAGMENT_SHADER, fragmentSource);
    if (fragmentSource != nullptr && fragment == 0) {
        if (vertex != 0) glDeleteShader(vertex);
        return false;
    }
    if (vertex != 0) glAttachShader(program, vertex);
    if (fragment != 0) glAttachShader(program, fragment);
    // The stage objects live on inside the program.
    if (vertex != 0) glDeleteShader(vertex);
    if (fragment != 0) glDeleteShader(fragment);
    BindAttributeLocations(program, type);
    return true;
}

bool LinkStatus(GLuint program) {
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    return linked != 0;
}

void AssignSamplerUnits(GLuint program) {
    static const struct {
        const char* name;
        GLint unit;
    } kUnits[] = {{"s_Texture0", 0}, {"s_Texture1", 1}, {"s_NormalTex", 0}};
    for (const auto& sampler : kUnits) {
        GLint location = glGetUniformLocation(program, sampler.name);
        if (location != -1) glUniform1i(location, sampler.unit);
    }
}

}  // namespace

GLRenderShader::GLRenderShader(const std::weak_ptr<GLGarbgeFactory>& factory) : m_factory(factory) {}

GLRenderShader::~GLRenderShader() {
    if (m_program == 0) return;
    if (auto factory = m_factory.lock()) factory->postShader(m_program);
    m_program = 0;
}

void GLRenderShader::readProgramTables() {
    glUseProgram(m_program);
    AssignSamplerUnits(m_program);

    GLint count = 0;
    glGetProgramiv(m_program, GL_ACTIVE_ATTRIBUTES, &count);
    m_attributes.assign(count > 0 ? static_cast<size_t>(count) : 0, GLVertexDescriptor{});
    for (GLint i = 0; i < count; ++i) {
        char name[20] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveAttrib(m_program, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
        GLint location = glGetAttribLocation(m_program, name);
        if (location < 0 || location >= count) continue;
        GLVertexDescriptor& entry = m_attributes[static_cast<size_t>(location)];
        entry = GLVertexDescriptor{};
        entry.location = static_cast<GLuint>(location);
        switch (type) {
            case GL_FLOAT_VEC2:
                entry.components = 2 * size;
                entry.type = GL_FLOAT;
                break;
            case GL_FLOAT_VEC3:
                entry.components = 3 * size;
                entry.type = GL_FLOAT;
                break;
            case GL_FLOAT_VEC4:
                entry.components = 4 * size;
                if (std::strcmp(name, "a_color") == 0 || std::strcmp(name, "a_BorderColor") == 0) {
                    entry.type = GL_UNSIGNED_BYTE;
                    entry.normalized = GL_TRUE;
                } else {
                    entry.type = GL_FLOAT;
                }
                break;
            default:
                entry.components = size;
                entry.type = type;
                break;
        }
    }

    m_uniforms.clear();
    GLint uniforms = 0;
    glGetProgramiv(m_program, GL_ACTIVE_UNIFORMS, &uniforms);
    for (GLint i = 0; i < uniforms; ++i) {
        char name[128] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform(m_program, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
        m_uniforms[name] = glGetUniformLocation(m_program, name);
    }
}

int GLRenderShader::initWithShaderSources(const char* vertexSource, const char* fragmentSource, int type) {
    m_program = glCreateProgram();
    m_linked = false;
    if (m_program == 0) return 0;
    if (!BuildProgram(m_program, vertexSource, fragmentSource, type)) return 0;
    glLinkProgram(m_program);
    if (!LinkStatus(m_program)) {
        CVLog::LogTag(kGLLogVerbose, "gl", "ERROR: Failed to link program: %i", static_cast<int>(m_program));
        glDeleteProgram(m_program);
        m_program = 0;
        return 0;
    }
    m_linked = true;
    readProgramTables();
    return 1;
}

int GLRenderShader::InitWithBinaryShaderSources(const char* key) {
    const stShaderBinaryData record = GLShaderCacheHelper::GetInstance()->GetShaderBinary(key);
    if (record.length <= 0 || record.bytes == nullptr) return 2;
    m_linked = false;
    m_program = glCreateProgram();
    if (m_program == 0) return 2;
    if (OpenGLESContext::isSupportGLES30()) {
        gl3::glProgramBinary(m_program, record.format, record.bytes, record.length);
    } else if (PFNGLPROGRAMBINARYOESPROC load = ProgramBinaryOES()) {
        load(m_program, record.format, record.bytes, record.length);
    }
    if (!LinkStatus(m_program)) {
        glDeleteProgram(m_program);
        m_program = 0;
        return 2;
    }
    m_linked = true;
    readProgramTables();
    return 0;
}

bool GLRenderShader::CreateAndSetShaderBinary(const char* vertexSource, const char* fragmentSource, const char* key,
                                              int type) {
    PFNGLGETPROGRAMBINARYOESPROC fetch = GetProgramBinaryOES();
    GLuint program = glCreateProgram();
    if (program == 0) return false;
    if (!BuildProgram(program, vertexSource, fragmentSource, type)) {
        glDeleteProgram(program);
        return false;
    }
    glLinkProgram(program);
    glUseProgram(program);
    if (!LinkStatus(program)) {
        CVLog::LogTag(kGLLogVerbose, "gl", "ERROR: Failed to link program: %i", static_cast<int>(program));
        glDeleteProgram(program);
        return false;
    }
    AssignSamplerUnits(program);
    bool stored = false;
    GLint length = 0;
    glGetProgramiv(program, GL_PROGRAM_BINARY_LENGTH_OES, &length);
    if (length >= 1 && fetch != nullptr) {
        void* bytes = CVMem::Allocate(static_cast<size_t>(length), __FILE__, __LINE__);
        stShaderBinaryData* record = VNew<stShaderBinaryData>(1, __FILE__, __LINE__);
        GLsizei written = 0;
        GLenum format = 0;
        if (bytes != nullptr && record != nullptr) fetch(program, length, &written, &format, bytes);
        if (bytes != nullptr && record != nullptr && written >= 1) {
            record->length = written;
            record->format = format;
            record->bytes = bytes;
            GLShaderCacheHelper::GetInstance()->SetShaderBinary(key, record);
            stored = true;
        } else {
            CVMem::Deallocate(bytes);
            VDelete(record);
        }
    }
    glUseProgram(0);
    glDeleteProgram(program);
    return stored;
}

bool GLRenderShader::getAttrDesc(int index, GLVertexDescriptor& out) const {
    if (index < 0 || index >= static_cast<int>(m_attributes.size())) return false;
    out = m_attributes[static_cast<size_t>(index)];
    return true;
}

GLint GLRenderShader::getUniformLocation(const std::string& name) const {
    auto found = m_uniforms.find(name);
    return found == m_uniforms.end() ? -1 : found->second;
}

void GLRenderShader::apply() const {
    glUseProgram(m_program);
    for (size_t i = 0; i < m_attributes.size(); ++i) glEnableVertexAttribArray(static_cast<GLuint>(i));
}

void GLRenderShader::unBind() const {
    for (size_t i = 0; i < m_attributes.size(); ++i) glDisableVertexAttribArray(static_cast<GLuint>(i));
}

GLRenderShaderCache::GLRenderShaderCache() { m_shaders.reserve(kShaderTypeCount); }

GLRenderShaderCache::~GLRenderShaderCache() { clear(); }

void GLRenderShaderCache::initDefaultShaderProgram(const std::weak_ptr<GLGarbgeFactory>& factory) {
    m_shaders.reserve(kShaderTypeCount);
    for (int type = 0; type < kShaderTypeCount; ++type) {
        auto* shader = new GLRenderShader(factory);
        shader->initWithShaderSources(GetShaderValue(type, 1), GetShaderValue(type, 0), type);
        m_shaders.push_back(shader);
    }
}

void GLRenderShaderCache::initDefaultBinaryShaderProgram(const std::weak_ptr<GLGarbgeFactory>& factory) {
    GLShaderCacheHelper* helper = GLShaderCacheHelper::GetInstance();
    if (helper->GetShaderStatus() != ShaderCacheHelper::kStatusReady) {
        initDefaultShaderProgram(factory);
        return;
    }
    m_shaders.reserve(kShaderTypeCount);
    bool fallback = false;
    for (int type = 0; type < kShaderTypeCount; ++type) {
        auto* shader = new GLRenderShader(factory);
        if (!fallback && shader->InitWithBinaryShaderSources(GetShaderValue(type, 2)) == 2) fallback = true;
        if (fallback) shader->initWithShaderSources(GetShaderValue(type, 1), GetShaderValue(type, 0), type);
        m_shaders.push_back(shader);
    }
    if (fallback) helper->RemoveDB();
}

GLRenderShader* GLRenderShaderCache::getShader(int type) const {
    if (type < 0 || type >= static_cast<int>(m_shaders.size())) return nullptr;
    return m_shaders[static_cast<size_t>(type)];
}

void GLRenderShaderCache::clear() {
    for (GLRenderShader* shader : m_shaders) delete shader;
    m_shaders.clear();
}

bool GLRenderShaderCache::CompileBinaryProgramCache(int type) {
    if (type < 0 || type >= kShaderTypeCount) return false;
    return GLRenderShader::CreateAndSetShaderBinary(GetShaderValue(type, 1), GetShaderValue(type, 0),
                                                    GetShaderValue(type, 2), type);
}

}  // namespace _tavmo_vi
