#include "vi/com/render/opengl_es/gl3stub.h"

#include <EGL/egl.h>

#include <cstdio>

namespace _tavmo_vi {

namespace gl3 {
#define GL3_FUNCTION(name, type) type name = nullptr;
#include "vi/com/render/opengl_es/gl3stub_functions.inc"
#undef GL3_FUNCTION
}  // namespace gl3

namespace {

std::atomic<bool> g_forceES2{false};

struct OesBinary {
    PFNGLGETPROGRAMBINARYOESPROC get = nullptr;
    PFNGLPROGRAMBINARYOESPROC load = nullptr;
};

const OesBinary& OesBinaryFunctions() {
    static const OesBinary functions = [] {
        OesBinary f;
        f.get = reinterpret_cast<PFNGLGETPROGRAMBINARYOESPROC>(eglGetProcAddress("glGetProgramBinaryOES"));
        f.load = reinterpret_cast<PFNGLPROGRAMBINARYOESPROC>(eglGetProcAddress("glProgramBinaryOES"));
        return f;
    }();
    return functions;
}

}  // namespace

bool gl3stubInit() {
    bool all = true;
#define GL3_FUNCTION(name, type)                                  \
    gl3::name = reinterpret_cast<type>(eglGetProcAddress(#name)); \
    if (gl3::name == nullptr) all = false;
#include "vi/com/render/opengl_es/gl3stub_functions.inc"
#undef GL3_FUNCTION
    return all;
}

PFNGLGETPROGRAMBINARYOESPROC GetProgramBinaryOES() { return OesBinaryFunctions().get; }
PFNGLPROGRAMBINARYOESPROC ProgramBinaryOES() { return OesBinaryFunctions().load; }

std::atomic<unsigned> OpenGLESContext::s_nMajor{0};
std::atomic<unsigned> OpenGLESContext::s_nMinor{0};
std::atomic<bool> OpenGLESContext::s_bIsSupportGLES30{false};
std::once_flag OpenGLESContext::s_gles30OnceFlag;

void OpenGLESContext::initCurrentContext() {
    unsigned major = 0, minor = 0;
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    if (version == nullptr || std::sscanf(version, "OpenGL ES %u.%u", &major, &minor) != 2) {
        major = 0;
        minor = 0;
    }
    s_nMajor = major;
    s_nMinor = minor;
}

bool OpenGLESContext::isSupportGLES30() {
    std::call_once(s_gles30OnceFlag, [] { s_bIsSupportGLES30 = gl3stubInit(); });
    if (g_forceES2.load(std::memory_order_relaxed)) return false;
    return s_nMajor.load(std::memory_order_relaxed) > 2 && s_bIsSupportGLES30.load(std::memory_order_relaxed);
}

void OpenGLESContext::ForceES2ForTesting(bool force) { g_forceES2 = force; }

}  // namespace _tavmo_vi
