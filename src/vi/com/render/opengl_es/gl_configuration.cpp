#include "vi/com/render/opengl_es/gl_configuration.h"

#include <cstring>
#include <mutex>

#include "vi/com/render/opengl_es/gl_common.h"

namespace {

std::mutex g_noVBOMutex;
std::vector<std::string> g_noVBORenderers{"Mali-400", "FIMG-3DSE"};

}  // namespace

std::vector<std::string> GLConfiguration::NoVBORenderers() {
    std::lock_guard<std::mutex> lock(g_noVBOMutex);
    return g_noVBORenderers;
}

void GLConfiguration::SetNoVBORenderers(const std::vector<std::string>& fragments) {
    std::lock_guard<std::mutex> lock(g_noVBOMutex);
    g_noVBORenderers = fragments;
}

bool GLConfiguration::checkForGLExtension(const char* extension) const {
    return m_glExtensions != nullptr && extension != nullptr && std::strstr(m_glExtensions, extension) != nullptr;
}

void GLConfiguration::GatherGPUInfo() {
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (renderer != nullptr) {
        for (const std::string& fragment : NoVBORenderers()) {
            if (std::strstr(renderer, fragment.c_str()) != nullptr) m_supportVBO = false;
        }
    }
    m_glExtensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    GLint value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
    m_maxTextureSize = value;
    value = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &value);
    m_maxTextureUnits = static_cast<unsigned>(value);

    m_supportsPVRTC = checkForGLExtension("GL_IMG_texture_compression_pvrtc");
    m_supportsETC1 = checkForGLExtension("GL_OES_compressed_ETC1_RGB8_texture");
    m_supportsS3TC = checkForGLExtension("GL_EXT_texture_compression_s3tc");
    m_supportsATITC =
        checkForGLExtension("GL_AMD_compressed_ATC_texture") || checkForGLExtension("GL_ATI_texture_compression_atitc");
    m_supports3DC = checkForGLExtension("GL_AMD_compressed_3DC_texture");
    m_supportsASTC = checkForGLExtension("GL_OES_texture_compression_astc") ||
                     checkForGLExtension("GL_KHR_texture_compression_astc_hdr") ||
                     checkForGLExtension("GL_KHR_texture_compression_astc_ldr");
    m_supportsNPOT = checkForGLExtension("GL_OES_texture_npot") || checkForGLExtension("GL_IMG_texture_npot") ||
                     checkForGLExtension("GL_APPLE_texture_2D_limited_npot") ||
                     checkForGLExtension("GL_ARB_texture_non_power_of_two");
    m_supportsBGRA8888 = checkForGLExtension("GL_IMG_texture_format_BGRA888");
    m_supportsDiscardFramebuffer = checkForGLExtension("GL_EXT_discard_framebuffer");
    m_supportsShareableVAO = checkForGLExtension("vertex_array_object");
    m_supportsMapBuffer = checkForGLExtension("GL_OES_mapbuffer");
    m_supportsOESDepth24 = checkForGLExtension("GL_OES_depth24");
    m_supportsOESPackedDepthStencil = checkForGLExtension("GL_OES_packed_depth_stencil");
    m_supportDerivative = checkForGLExtension("GL_OES_standard_derivatives");
    m_supportGeometryShader =
        checkForGLExtension("GL_ARB_geometry_shader4") || checkForGLExtension("GL_EXT_geometry_shader4");
    m_supportAnisotropic = checkForGLExtension("GL_EXT_texture_filter_anisotropic");
    if (checkForGLExtension("GL_OES_get_program_binary")) {
        GLint formats = 0;
        glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS_OES, &formats);
        m_supportBinaryShader = formats >= 1;
    }
}
