#include "vi/com/render/opengl_es/gl_render_pipline_state.h"

namespace _tavmo_vi {

GLPiplineState::GLPiplineState() = default;

GLPiplineState::GLPiplineState(const GLRenderShaderCache* cache, const RenderPiplineDescriptor& descriptor)
    : PiplineState(descriptor) {
    if (cache != nullptr) m_shader = cache->getShader(descriptor.shaderType);
    transToGLColorAttachment();
    transToGLVertexAttribDescriptor();
}

GLPiplineState::~GLPiplineState() = default;

GLenum GLPiplineState::transToGLBlendFactor(BlendFactor factor) {
    static const GLenum kFactors[] = {
        GL_ZERO,
        GL_ONE,
        GL_SRC_COLOR,
        GL_ONE_MINUS_SRC_COLOR,
        GL_SRC_ALPHA,
        GL_ONE_MINUS_SRC_ALPHA,
        GL_DST_COLOR,
        GL_ONE_MINUS_DST_COLOR,
        GL_DST_ALPHA,
        GL_ONE_MINUS_DST_ALPHA,
        GL_SRC_ALPHA_SATURATE,
        GL_CONSTANT_COLOR,
        GL_ONE_MINUS_CONSTANT_COLOR,
        GL_CONSTANT_ALPHA,
        GL_ONE_MINUS_CONSTANT_ALPHA,
    };
    const int v = factor;
    return v >= 0 && v <= 14 ? kFactors[v] : GL_ONE;
}

GLenum GLPiplineState::transToGLBlendOperation(BlendOperation operation) {
    switch (operation) {
        case eBlendOpSubtract:
            return GL_FUNC_SUBTRACT;
        case eBlendOpReverseSubtract:
            return GL_FUNC_REVERSE_SUBTRACT;
        default:
            return GL_FUNC_ADD;
    }
}

void GLPiplineState::transToGLColorAttachment() {
    const PiplineColorAttachmentDescriptor& c = m_descriptor.colorAttachment;
    m_blendEnabled = c.blendingEnabled ? GL_TRUE : GL_FALSE;
    if (c.blendingEnabled) {
        m_srcRGB = transToGLBlendFactor(c.sourceRGBBlendFactor);
        m_dstRGB = transToGLBlendFactor(c.destinationRGBBlendFactor);
        m_rgbEquation = transToGLBlendOperation(c.rgbBlendOperation);
        m_srcAlpha = transToGLBlendFactor(c.sourceAlphaBlendFactor);
        m_dstAlpha = transToGLBlendFactor(c.destinationAlphaBlendFactor);
        m_alphaEquation = transToGLBlendOperation(c.alphaBlendOperation);
    }
    if (c.writeMask != eColorWriteAll) {
        const int mask = c.writeMask;
        m_colorMask[0] = (mask & eColorWriteRed) ? GL_TRUE : GL_FALSE;
        m_colorMask[1] = (mask & eColorWriteGreen) ? GL_TRUE : GL_FALSE;
        m_colorMask[2] = (mask & eColorWriteBlue) ? GL_TRUE : GL_FALSE;
        m_colorMask[3] = (mask & eColorWriteAlpha) ? GL_TRUE : GL_FALSE;
    }
}

void GLPiplineState::getGLVertexFormat(VerxtrexFormat format, GLint& components, GLenum& type) {
    int count = 0;
    VertexComponentType component = eComponentNone;
    GetVertexFormatLayout(format, count, component);
    components = count;
    switch (component) {
        case eComponentUInt8:
            type = GL_UNSIGNED_BYTE;
            break;
        case eComponentInt8:
            type = GL_BYTE;
            break;
        case eComponentUInt16:
            type = GL_UNSIGNED_SHORT;
            break;
        case eComponentInt16:
            type = GL_SHORT;
            break;
        case eComponentFloat32:
            type = GL_FLOAT;
            break;
        case eComponentInt32:
            type = GL_INT;
            break;
        case eComponentUInt32:
            type = GL_UNSIGNED_INT;
            break;
        default:
            type = 0;
            break;
    }
}

void GLPiplineState::transToGLVertexAttribDescriptor() {
    m_attributes.clear();
    for (const VertextAttributesDescritptor& attribute : m_descriptor.vertexDescriptor.attributes) {
        GLVertexDescriptor gl;
        gl.location = attribute.index;
        getGLVertexFormat(attribute.format, gl.components, gl.type);
        gl.stride = static_cast<GLsizei>(attribute.stride);
        gl.normalized = attribute.normalized ? GL_TRUE : GL_FALSE;
        m_attributes.push_back(gl);
    }
}

void GLPiplineState::apply() const {
    if (m_shader != nullptr) {
        m_shader->apply();
    } else {
        CVLog::LogTag(kGLLogInfo, "VLog", "null pointer shader! pipline = %p, \t%s\t%s(%d)",
                      static_cast<const void*>(this), __PRETTY_FUNCTION__, __FILE__, __LINE__);
    }
    if (m_blendEnabled) {
        glEnable(GL_BLEND);
        glBlendEquationSeparate(m_rgbEquation, m_alphaEquation);
        glBlendFuncSeparate(m_srcRGB, m_dstRGB, m_srcAlpha, m_dstAlpha);
    } else {
        glDisable(GL_BLEND);
    }
    glColorMask(m_colorMask[0], m_colorMask[1], m_colorMask[2], m_colorMask[3]);
    for (const GLVertexDescriptor& attribute : m_attributes) glEnableVertexAttribArray(attribute.location);
}

void GLPiplineState::unBind() const {
    if (m_shader != nullptr) m_shader->unBind();
}

GLRenderShader* GLPiplineState::rebindShader(const GLRenderShaderCache* cache) {
    if (cache == nullptr) return m_shader;
    m_shader = cache->getShader(m_descriptor.shaderType);
    return m_shader;
}

bool GLPiplineState::getGLVertextAttribDescriptor(int location, GLVertexDescriptor& out) const {
    for (const GLVertexDescriptor& attribute : m_attributes) {
        if (static_cast<int>(attribute.location) == location) {
            out = attribute;
            return true;
        }
    }
    return m_shader != nullptr && m_shader->getAttrDesc(location, out);
}

GLDepthStencil::GLDepthStencil() = default;

GLDepthStencil::GLDepthStencil(const DepthStencilDescriptor& descriptor)
    : DepthStencilState(descriptor),
      m_depthFunction(transToGLCompareFunction(descriptor.depthCompareFunction)),
      m_depthWrite(descriptor.depthWriteEnabled ? GL_TRUE : GL_FALSE),
      m_stencilEnabled(descriptor.stencilEnabled ? GL_TRUE : GL_FALSE),
      m_stencilFunction(transToGLCompareFunction(descriptor.stencilCompareFunction)),
      m_stencilFail(transToGLStencilOperation(descriptor.stencilFailureOperation)),
      m_depthFail(transToGLStencilOperation(descriptor.depthFailureOperation)),
      m_pass(transToGLStencilOperation(descriptor.depthStencilPassOperation)),
      m_readMask(descriptor.readMask),
      m_writeMask(descriptor.writeMask) {}

GLDepthStencil::~GLDepthStencil() = default;

GLenum GLDepthStencil::transToGLCompareFunction(CompareFunction function) {
    static const GLenum kFunctions[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                        GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
    const int v = function;
    return v >= 0 && v <= 7 ? kFunctions[v] : GL_ALWAYS;
}

GLenum GLDepthStencil::transToGLStencilOperation(StencilOperation operation) {
    static const GLenum kOperations[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                         GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
    const int v = operation;
    // Values outside the enumeration keep the buffer as it is.
    return v >= 0 && v <= 7 ? kOperations[v] : GL_KEEP;
}

void GLDepthStencil::apply() const {
    if (m_depthFunction == GL_ALWAYS) {
        glDisable(GL_DEPTH_TEST);
    } else {
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(m_depthFunction);
    }
    glDepthMask(m_depthWrite);
    if (m_stencilEnabled) {
        glEnable(GL_STENCIL_TEST);
        glStencilOp(m_stencilFail, m_depthFail, m_pass);
    } else {
        glDisable(GL_STENCIL_TEST);
    }
}

void GLDepthStencil::setReferenceValue(unsigned value) const {
    if (!m_stencilEnabled) return;
    glStencilFunc(m_stencilFunction, static_cast<GLint>(value), m_readMask);
}

}  // namespace _tavmo_vi
