// GLVertexBuffer: vertex or index bytes kept in memory; in storage mode 1
// uploaded into a GL buffer object at the first bind (and again after a
// context loss, or after replaceBytes at the next bind).
//
// Threads: construction, the getters and destruction on any thread (a dying
// object only posts its GL name to the engine); binds and uploads on the GL
// thread.
#pragma once

#include <memory>

#include "vi/com/render/opengl_es/gl_common.h"
#include "vi/com/render/render_engine.h"

namespace _tavmo_vi {

class GLRenderEngine;

class GLVertexBuffer : public VertexBuffer {
public:
    // length bytes, content undefined (null bytes when they cannot be had).
    GLVertexBuffer(const std::weak_ptr<GLRenderEngine>& engine, unsigned length, StorageMode mode);
    // A copy of length bytes.
    GLVertexBuffer(const std::weak_ptr<GLRenderEngine>& engine, const void* bytes, unsigned length, StorageMode mode);
    // Adopts the bytes; release(bytes, length) is called when the buffer lets them go.
    GLVertexBuffer(const std::weak_ptr<GLRenderEngine>& engine, void* bytes, unsigned length,
                   void (*release)(void*, int), StorageMode mode);
    ~GLVertexBuffer() override;

    unsigned getBufferLength() const override { return m_length; }
    // Null in storage mode 1, else the bytes.
    void* getBufferData() const override;
    // True when a GL buffer object exists.
    bool isValid() const override { return m_name != 0; }
    // Any mode; a buffer object already made takes the bytes at the next bind
    // (GL thread).
    bool replaceBytes(const void* bytes, unsigned length) override;

    // Binds the buffer as vertex data (uploading it at the first bind in mode 1)
    // and returns its GL name; 0 means "draw from getBufferData()".
    GLuint getRenderBufferhandle();
    // The same for GL_ELEMENT_ARRAY_BUFFER.
    void bindIndexBuffer();
    // Lets the bytes go and hands the GL name to the engine.
    void releaseBuffer();

    StorageMode getStorageMode() const { return m_mode; }
    GLuint getGLName() const { return m_name; }
    // After a context loss (engine, tracking mutex held).
    void invalidateGLName() { m_name = 0; }
    // The bytes whatever the mode (the engine's tests and uploads).
    const void* getBytes() const { return m_bytes; }

private:
    GLuint bindAs(GLenum target);

    unsigned m_length = 0;
    void* m_bytes = nullptr;
    GLuint m_name = 0;
    // The bytes changed since the buffer object took them.
    bool m_stale = false;
    void (*m_release)(void*, int) = nullptr;
    StorageMode m_mode = eStorageModeMemory;
    std::weak_ptr<GLRenderEngine> m_engine;
};

}  // namespace _tavmo_vi
