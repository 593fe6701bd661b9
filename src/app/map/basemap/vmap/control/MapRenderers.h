// The two renderers a map controller shares with its layers. The textured-quad
// renderer draws through the engine's Render; the text renderer keeps only its
// engine and the calls of the frame and of a context loss (its glyph atlas is
// the text rendering's own and not part of this build yet).
//
// Threads: the GL thread of the engine.
#pragma once

#include <memory>

#include "vi/com/render/render_engine.h"
#include "vi/vos/VGeometry.h"

class CTextRenderer {
public:
    void init(std::shared_ptr<_tavmo_vi::RenderEngine> engine) { m_engine = std::move(engine); }
    void beginRender() { ++m_frames; }
    void endRender() {}
    void clear() { ++m_clears; }
    void releaseTexture() { ++m_releases; }
    void reset() {}
    void shrink() {}
    std::shared_ptr<_tavmo_vi::RenderEngine> engine() const { return m_engine; }
    int frames() const { return m_frames; }
    int clears() const { return m_clears; }
    int releases() const { return m_releases; }

private:
    std::shared_ptr<_tavmo_vi::RenderEngine> m_engine;
    int m_frames = 0;
    int m_clears = 0;
    int m_releases = 0;
};

class CTextureRenderer {
public:
    void Init(std::shared_ptr<_tavmo_vi::RenderEngine> engine);
    // Draws count vertices (a quad for 4, else triangles) textured with
    // texture through the 4x4 column-major matrix.
    void Draw(std::shared_ptr<_tavmo_vi::RenderTexture> texture, _VPointF3* vertices, _VPointF2* texCoords,
              unsigned int count, const float* matrix);

private:
    std::shared_ptr<_tavmo_vi::RenderEngine> m_engine;
    std::shared_ptr<_tavmo_vi::PiplineState> m_pipeline;
    std::shared_ptr<_tavmo_vi::TextureSampler> m_sampler;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_mvp;
    std::shared_ptr<_tavmo_vi::UniformBuffer> m_fragment;
};
