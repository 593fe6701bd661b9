// The host's GL surface: an OpenGL ES 3 context of Mesa's surfaceless EGL
// platform, current on the thread that created it, drawing into an offscreen
// framebuffer (framebuffer 0: an RGBA8 colour, 24-bit depth and 8-bit stencil
// pbuffer) of a given size. No display server is needed.
//
// Threads: one thread at a time per object: the thread that created it, where its context is current.
#pragma once

#include <EGL/egl.h>

#include <cstdint>
#include <string>

#include "host/Image.h"

namespace host {

class GlSurface {
public:
    GlSurface() = default;
    ~GlSurface();
    GlSurface(const GlSurface&) = delete;
    GlSurface& operator=(const GlSurface&) = delete;

    // Creates the context and surface and makes them current on the calling
    // thread. False with a reason in *error on failure.
    bool Create(int width, int height, std::string* error = nullptr);
    // Releases the context from the calling thread and destroys both.
    void Destroy();

    bool MakeCurrent();
    bool ReleaseCurrent();
    bool IsCreated() const { return context_ != EGL_NO_CONTEXT; }

    int Width() const { return width_; }
    int Height() const { return height_; }
    EGLDisplay Display() const { return display_; }
    EGLConfig Config() const { return config_; }
    EGLContext Context() const { return context_; }
    EGLSurface Surface() const { return surface_; }

    // Waits until the GL commands issued so far are done (glFinish), as a
    // buffer swap ends a frame.
    void FinishFrame() const;
    // The current frame of framebuffer 0 (glFinish first), top row first.
    bool ReadFrame(Image& out) const;
    // ReadFrame, then WritePng.
    bool WriteFramePng(const std::string& path, std::string* error = nullptr) const;

    // The process's surfaceless display, initialised on first use; never
    // terminated, so engine threads may keep contexts on it.
    static EGLDisplay SharedDisplay(std::string* error = nullptr);

private:
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLConfig config_ = nullptr;
    EGLContext context_ = EGL_NO_CONTEXT;
    EGLSurface surface_ = EGL_NO_SURFACE;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace host
