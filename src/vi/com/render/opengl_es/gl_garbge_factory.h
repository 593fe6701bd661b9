// GLGarbgeFactory: GL object names waiting for deletion. Any thread posts; the
// GL thread deletes them all at the end of a frame (gc), or forgets them when
// they belonged to a lost context (clear).
//
// Threads: any thread; one mutex guards the four lists. gc on the GL thread only.
#pragma once

#include <mutex>
#include <vector>

#include "vi/com/render/opengl_es/gl_common.h"

class GLGarbgeFactory {
public:
    void postTexture(GLuint name);
    void postBuffer(GLuint name);
    void postSampler(GLuint name);
    void postShader(GLuint name);

    // Deletes everything posted: buffers, samplers (only with OpenGL ES 3.0;
    // without it they stay posted), textures with one call per kind, programs
    // one call each. Nothing posted: no GL call.
    void gc();
    // Forgets everything posted without a GL call.
    void clear();

private:
    std::mutex m_mutex;  // guards the four lists
    std::vector<GLuint> m_textures;
    std::vector<GLuint> m_buffers;
    std::vector<GLuint> m_samplers;
    std::vector<GLuint> m_programs;
};
