// GLPiplineState: a pipeline descriptor translated once into GL blend state,
// colour mask and attribute list, with the program of its shader type.
// GLDepthStencil: a depth-stencil descriptor translated into GL enums.
//
// Threads: made on any thread; apply, unBind, rebindShader and
// setReferenceValue on the GL thread.
#pragma once

#include "vi/com/render/opengl_es/gl_render_shader.h"
#include "vi/com/render/render_engine.h"

namespace _tavmo_vi {

class GLPiplineState : public PiplineState {
public:
    GLPiplineState();
    GLPiplineState(const GLRenderShaderCache* cache, const RenderPiplineDescriptor& descriptor);
    ~GLPiplineState() override;

    // Program (logged when missing), blending, colour mask, attribute arrays.
    void apply() const;
    // Disables the program's attribute arrays.
    void unBind() const;
    GLRenderShader* getShader() const { return m_shader; }
    // Takes the program of the stored shader type from the cache again.
    GLRenderShader* rebindShader(const GLRenderShaderCache* cache);
    // The pipeline's own description of a location, else the program's.
    bool getGLVertextAttribDescriptor(int location, GLVertexDescriptor& out) const;

    // Components and GL type of a vertex format; 0 and 0 outside the table.
    static void getGLVertexFormat(VerxtrexFormat format, GLint& components, GLenum& type);
    static GLenum transToGLBlendFactor(BlendFactor factor);
    static GLenum transToGLBlendOperation(BlendOperation operation);

private:
    void transToGLColorAttachment();
    void transToGLVertexAttribDescriptor();

    GLRenderShader* m_shader = nullptr;  // owned by the engine's shader cache
    GLboolean m_blendEnabled = GL_FALSE;
    GLenum m_srcRGB = GL_ONE;
    GLenum m_dstRGB = GL_ZERO;
    GLenum m_rgbEquation = GL_FUNC_ADD;
    GLenum m_srcAlpha = GL_ONE;
    GLenum m_dstAlpha = GL_ZERO;
    GLenum m_alphaEquation = GL_FUNC_ADD;
    GLboolean m_colorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    std::vector<GLVertexDescriptor> m_attributes;
};

class GLDepthStencil : public DepthStencilState {
public:
    GLDepthStencil();
    explicit GLDepthStencil(const DepthStencilDescriptor& descriptor);
    ~GLDepthStencil() override;

    // Depth test, function and mask; stencil test and operations.
    void apply() const;
    // glStencilFunc with the reference value when the stencil test is on.
    void setReferenceValue(unsigned value) const;

    static GLenum transToGLCompareFunction(CompareFunction function);
    static GLenum transToGLStencilOperation(StencilOperation operation);

    GLenum getGLDepthFunction() const { return m_depthFunction; }
    bool isStencilEnabled() const { return m_stencilEnabled != GL_FALSE; }
    GLuint getStencilWriteMask() const { return m_writeMask; }

private:
    GLenum m_depthFunction = GL_ALWAYS;
    GLboolean m_depthWrite = GL_TRUE;
    GLboolean m_stencilEnabled = GL_FALSE;
    GLenum m_stencilFunction = GL_ALWAYS;
    GLenum m_stencilFail = GL_KEEP;
    GLenum m_depthFail = GL_KEEP;
    GLenum m_pass = GL_KEEP;
    GLuint m_readMask = 0xff;
    GLuint m_writeMask = 0xff;
};

}  // namespace _tavmo_vi
