// The OpenGL ES 3.0 entry points, fetched once per process with
// eglGetProcAddress into pointers of the namespace gl3, and the version of the
// current context. Engine code calls the 3.0 functions only as gl3::name and
// only when OpenGLESContext::isSupportGLES30() is true.
//
// Threads: any thread; the search runs once per process.
#pragma once

#include <atomic>
#include <mutex>

#include "vi/com/render/opengl_es/gl_common.h"

namespace _tavmo_vi {

namespace gl3 {
#define GL3_FUNCTION(name, type) extern type name;
#include "vi/com/render/opengl_es/gl3stub_functions.inc"
#undef GL3_FUNCTION
}  // namespace gl3

// Fetches every function OpenGL ES 3.0 adds (104, glReadBuffer to
// glGetInternalformativ); true only when all were found.
bool gl3stubInit();

// The program-binary extension's two functions; null when the driver lacks them.
PFNGLGETPROGRAMBINARYOESPROC GetProgramBinaryOES();
PFNGLPROGRAMBINARYOESPROC ProgramBinaryOES();

class OpenGLESContext {
public:
    // Reads GL_VERSION of the current context ("OpenGL ES %u.%u"); 0.0 when
    // missing or not matching.
    static void initCurrentContext();
    // True when the last context set up is 3.0 or later and every 3.0 entry
    // point was found (searched once per process).
    static bool isSupportGLES30();

    static std::atomic<unsigned> s_nMajor;
    static std::atomic<unsigned> s_nMinor;
    static std::atomic<bool> s_bIsSupportGLES30;
    static std::once_flag s_gles30OnceFlag;

    // Test seam: answer false from isSupportGLES30 (the OpenGL ES 2.0 paths).
    static void ForceES2ForTesting(bool force);
};

}  // namespace _tavmo_vi
