// GL helpers of the drawing benchmarks: a linked program for a raw-GL peer
// and one frame of the engine's render.
#pragma once

#include <GLES3/gl3.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <initializer_list>
#include <memory>
#include <string>

#include "host/GlSurface.h"
#include "vi/com/render/render_engine.h"

namespace benchgl {

// The GL engine on a new width x height surface, or null (said why on stderr).
inline std::shared_ptr<_tavmo_vi::RenderEngine> OpenEngine(host::GlSurface& surface, int width, int height) {
    std::string why;
    if (!surface.Create(width, height, &why)) {
        std::fprintf(stderr, "GL surface: %s\n", why.c_str());
        return nullptr;
    }
    return _tavmo_vi::RenderEngine::create(_tavmo_vi::eRenderEngineOpenGLES, nullptr, width, height);
}

// A frame cleared (black unless told), drawn, ended and finished (glFinish).
template <class F>
void EngineFrame(_tavmo_vi::Render& render, F&& draw, unsigned clear = 0xFF000000u) {
    render.beginFrame(_tavmo_vi::eClearAll, clear, 1.0f, 0);
    draw();
    render.endFrame();
    glFinish();
}

// A benchmark's loop of such frames, after three warm-up frames.
template <class F>
void TimedFrames(benchmark::State& state, _tavmo_vi::Render& render, F&& draw, unsigned clear = 0xFF000000u) {
    for (int warm = 0; warm < 3; ++warm) EngineFrame(render, draw, clear);
    for (auto _ : state) EngineFrame(render, draw, clear);
}

// A program of a vertex and a fragment shader source, its attributes bound
// to locations 0, 1, ... in the order given.
inline GLuint LinkProgram(const char* vertex, const char* fragment, std::initializer_list<const char*> attributes) {
    const GLuint program = glCreateProgram();
    const char* sources[2] = {vertex, fragment};
    for (int stage = 0; stage < 2; ++stage) {
        const GLuint shader = glCreateShader(stage == 0 ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
        glShaderSource(shader, 1, &sources[stage], nullptr);
        glCompileShader(shader);
        glAttachShader(program, shader);
        glDeleteShader(shader);  // freed with the program
    }
    GLuint location = 0;
    for (const char* name : attributes) glBindAttribLocation(program, location++, name);
    glLinkProgram(program);
    return program;
}

}  // namespace benchgl
