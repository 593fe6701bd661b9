#include "host/GlSurface.h"

#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <stdlib.h>

#include <mutex>

#include "host/Image.h"

#ifndef EGL_PLATFORM_SURFACELESS_MESA
#define EGL_PLATFORM_SURFACELESS_MESA 0x31DD
#endif

namespace host {

namespace {

void SetError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

std::string EglError(const char* what) {
    char buf[96];
    snprintf(buf, sizeof buf, "%s failed (EGL error 0x%04x)", what, static_cast<unsigned>(eglGetError()));
    return buf;
}

std::once_flag g_displayOnce;
EGLDisplay g_display = EGL_NO_DISPLAY;
std::string g_displayError;

void OpenDisplay() {
    // Engine code that asks for the default display gets this platform too.
    setenv("EGL_PLATFORM", "surfaceless", 0);
    EGLDisplay display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY) {
        g_displayError = EglError("eglGetPlatformDisplay(surfaceless)");
        return;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor)) {
        g_displayError = EglError("eglInitialize");
        return;
    }
    g_display = display;
}

}  // namespace

EGLDisplay GlSurface::SharedDisplay(std::string* error) {
    std::call_once(g_displayOnce, OpenDisplay);
    if (g_display == EGL_NO_DISPLAY) SetError(error, g_displayError);
    return g_display;
}

GlSurface::~GlSurface() { Destroy(); }

bool GlSurface::Create(int width, int height, std::string* error) {
    if (IsCreated()) {
        SetError(error, "surface already created");
        return false;
    }
    if (width <= 0 || height <= 0) {
        SetError(error, "surface size must be positive");
        return false;
    }
    display_ = SharedDisplay(error);
    if (display_ == EGL_NO_DISPLAY) return false;

    const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                    EGL_PBUFFER_BIT,
                                    EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_ES3_BIT,
                                    EGL_RED_SIZE,
                                    8,
                                    EGL_GREEN_SIZE,
                                    8,
                                    EGL_BLUE_SIZE,
                                    8,
                                    EGL_ALPHA_SIZE,
                                    8,
                                    EGL_DEPTH_SIZE,
                                    24,
                                    EGL_STENCIL_SIZE,
                                    8,
                                    EGL_NONE};
    EGLint count = 0;
    if (!eglChooseConfig(display_, configAttribs, &config_, 1, &count) || count < 1) {
        SetError(error, count < 1 ? "no RGBA8/depth24/stencil8 ES3 pbuffer config" : EglError("eglChooseConfig"));
        display_ = EGL_NO_DISPLAY;
        return false;
    }
    const EGLint surfaceAttribs[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    surface_ = eglCreatePbufferSurface(display_, config_, surfaceAttribs);
    if (surface_ == EGL_NO_SURFACE) {
        SetError(error, EglError("eglCreatePbufferSurface"));
        display_ = EGL_NO_DISPLAY;
        return false;
    }
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        SetError(error, EglError("eglBindAPI"));
        Destroy();
        return false;
    }
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    context_ = eglCreateContext(display_, config_, EGL_NO_CONTEXT, contextAttribs);
    if (context_ == EGL_NO_CONTEXT) {
        SetError(error, EglError("eglCreateContext(ES 3)"));
        Destroy();
        return false;
    }
    width_ = width;
    height_ = height;
    if (!MakeCurrent()) {
        SetError(error, EglError("eglMakeCurrent"));
        Destroy();
        return false;
    }
    glViewport(0, 0, width, height);
    return true;
}

void GlSurface::Destroy() {
    if (display_ == EGL_NO_DISPLAY) return;
    if (eglGetCurrentContext() == context_ && context_ != EGL_NO_CONTEXT)
        eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_ != EGL_NO_CONTEXT) eglDestroyContext(display_, context_);
    if (surface_ != EGL_NO_SURFACE) eglDestroySurface(display_, surface_);
    context_ = EGL_NO_CONTEXT;
    surface_ = EGL_NO_SURFACE;
    display_ = EGL_NO_DISPLAY;
    config_ = nullptr;
    width_ = height_ = 0;
}

bool GlSurface::MakeCurrent() {
    return IsCreated() && eglMakeCurrent(display_, surface_, surface_, context_) == EGL_TRUE;
}

bool GlSurface::ReleaseCurrent() {
    if (display_ == EGL_NO_DISPLAY) return false;
    return eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT) == EGL_TRUE;
}

void GlSurface::FinishFrame() const {
    if (IsCreated() && eglGetCurrentContext() == context_) glFinish();
}

bool GlSurface::ReadFrame(Image& out) const {
    if (!IsCreated() || eglGetCurrentContext() != context_) return false;
    GLint readFbo = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glFinish();
    GLint packAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const size_t rowBytes = static_cast<size_t>(width_) * 4;
    std::vector<uint8_t> bottomUp(rowBytes * height_);
    glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    GLenum err = glGetError();
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFbo));
    if (err != GL_NO_ERROR) return false;
    out.width = width_;
    out.height = height_;
    out.rgba.resize(bottomUp.size());
    for (int y = 0; y < height_; ++y)
        std::copy(bottomUp.begin() + (height_ - 1 - y) * rowBytes, bottomUp.begin() + (height_ - y) * rowBytes,
                  out.rgba.begin() + y * rowBytes);
    return true;
}

bool GlSurface::WriteFramePng(const std::string& path, std::string* error) const {
    Image frame;
    if (!ReadFrame(frame)) {
        SetError(error, "cannot read the frame (surface not current on this thread?)");
        return false;
    }
    return WritePng(path, frame, error);
}

}  // namespace host
