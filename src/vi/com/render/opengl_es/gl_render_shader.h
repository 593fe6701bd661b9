// GLRenderShader: one GL program of the shader catalogue, built from its GLSL
// sources or from a stored program binary, with its attribute and uniform
// tables resolved once at build time. GLRenderShaderCache: the 23 programs of
// an engine, position i being shader type i.
//
// Threads: built, applied and used on the engine's GL thread; a dying program
// only posts its name to the garbage factory, so it may die on any thread.
// CompileBinaryProgramCache runs on whatever thread has a context current.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "vi/com/render/opengl_es/gl_common.h"
#include "vi/com/render/render_shader_type.h"

class GLGarbgeFactory;

namespace _tavmo_vi {

// One vertex attribute as GL takes it.
struct GLVertexDescriptor {
    GLuint location = 0;
    GLint components = 0;
    GLenum type = 0;
    GLsizei stride = 0;  // bytes; 0 for tightly packed
    GLboolean normalized = GL_FALSE;
};

class GLRenderShader {
public:
    explicit GLRenderShader(const std::weak_ptr<GLGarbgeFactory>& factory);
    ~GLRenderShader();
    GLRenderShader(const GLRenderShader&) = delete;
    GLRenderShader& operator=(const GLRenderShader&) = delete;

    // 1 on success, 0 on failure (logged). The type gives the attribute locations.
    int initWithShaderSources(const char* vertexSource, const char* fragmentSource, int type);
    // 0 on success, 2 when no usable program binary is stored under the key.
    int InitWithBinaryShaderSources(const char* key);
    // Compiles and links a throw-away program and stores its binary under the key.
    static bool CreateAndSetShaderBinary(const char* vertexSource, const char* fragmentSource, const char* key,
                                         int type);

    bool getAttrDesc(int index, GLVertexDescriptor& out) const;
    GLint getUniformLocation(const std::string& name) const;
    int getAttributeCount() const { return static_cast<int>(m_attributes.size()); }

    // glUseProgram and enables the attribute arrays 0 .. count-1.
    void apply() const;
    // Disables the same arrays; the program stays current.
    void unBind() const;

    GLuint getProgram() const { return m_program; }
    // Whether the program linked (a pipeline with an unlinked program draws nothing).
    bool isLinked() const { return m_program != 0 && m_linked; }

private:
    // Sampler units, attribute table and uniform table of the linked program.
    void readProgramTables();

    GLuint m_program = 0;
    bool m_linked = false;
    std::weak_ptr<GLGarbgeFactory> m_factory;
    std::vector<GLVertexDescriptor> m_attributes;  // by location
    std::unordered_map<std::string, GLint> m_uniforms;
};

class GLRenderShaderCache {
public:
    GLRenderShaderCache();
    ~GLRenderShaderCache();
    GLRenderShaderCache(const GLRenderShaderCache&) = delete;
    GLRenderShaderCache& operator=(const GLRenderShaderCache&) = delete;

    // Append the 23 programs in type order; the cache is expected empty.
    void initDefaultShaderProgram(const std::weak_ptr<GLGarbgeFactory>& factory);
    // From stored binaries when the binary cache is ready; a binary that fails
    // makes this and every later type build from sources and removes the cache files.
    void initDefaultBinaryShaderProgram(const std::weak_ptr<GLGarbgeFactory>& factory);

    // Null for a type outside the catalogue.
    GLRenderShader* getShader(int type) const;
    void clear();

    // Compiles one type and stores its program binary (binary cache generator).
    static bool CompileBinaryProgramCache(int type);

private:
    std::vector<GLRenderShader*> m_shaders;
};

}  // namespace _tavmo_vi
