// GL helpers of the drawing benchmarks: a linked program for a raw-GL peer
// and one frame of the engine's render.
#pragma once

#include <GLES3/gl3.h>

#include <initializer_list>

#include "vi/com/render/render_engine.h"

namespace benchgl {

// A frame cleared black, drawn, ended and finished (glFinish).
template <class F>
void EngineFrame(_tavmo_vi::Render& render, F&& draw) {
    render.beginFrame(_tavmo_vi::eClearAll, 0xFF000000u, 1.0f, 0);
    draw();
    render.endFrame();
    glFinish();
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
