// Collects textured quads per texture into fixed batches and draws each batch
// with one indexed draw (shader type 13). Positions are transformed on the way
// in and drawn with the camera's projection, so they are in view space. A full
// batch draws at once; issuesCommand(true) draws the rest. Dependencies are
// other queues flushed in full before this one draws, so their quads lie
// beneath.
//
// Ownership: the batches and their arrays belong to the queue and are
// allocated once by init; dependencies are not owned and must outlive their
// registration.
// Threads: one thread at a time per object, the thread that draws the frame.
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_queue.h"
#include "vi/com/render/texture_renderer.h"

namespace _tavmo_vi {
namespace vi_map {

class CBatchRendererQueue : public CRenderQueue {
public:
    // The most quads one batch holds: a batch's positions go to the GPU as
    // one vertex upload of at most 4096 bytes (48 bytes a quad).
    static constexpr int kMaxQuadsPerBatch = 85;

    struct QuadQueue {
        std::shared_ptr<RenderTexture> texture;  // empty while the batch is free
        int count = 0;
        int capacity = 0;
        unsigned char colourMode = 0;      // 1: tint the texture alpha with the vertex colour
        std::vector<float> positions;      // 12 floats a quad
        std::vector<float> texCoords;      // 8 floats a quad
        std::vector<uint32_t> colours;     // 4 colours a quad, bytes R, G, B, A
    };

    CBatchRendererQueue();
    ~CBatchRendererQueue() override;
    CBatchRendererQueue(const CBatchRendererQueue&) = delete;
    CBatchRendererQueue& operator=(const CBatchRendererQueue&) = delete;

    // Keeps the engine; the first call also makes batchCount batches of
    // quadsPerBatch quads (at most kMaxQuadsPerBatch) and the render states,
    // a later call with another engine makes the render states again.
    void init(std::shared_ptr<RenderEngine> engine, int batchCount, int quadsPerBatch);
    void InitRenderResource();
    // The engine of the last init (null before the first).
    const std::shared_ptr<RenderEngine>& engine() const { return m_engine; }

    // Queues vertexCount / 4 quads: three floats a position (transformed by the
    // 4x4 column-major matrix, no division by w), two a texture coordinate.
    // A non-zero colour (red in the low byte) tints with its alpha byte times
    // alpha; colour 0 is white with alpha 255 times alpha.
    void render(const std::shared_ptr<RenderTexture>& texture, const float* positions, const float* texCoords,
                int vertexCount, float alpha, const float* matrix, unsigned long colour);
    // One axis-aligned quad at z = 0 covering (0,0)..(uMax,vMax) of the texture.
    void render(const std::shared_ptr<RenderTexture>& texture, float uMax, float vMax, float x0, float y0, float x1,
                float y1, float alpha, const float* matrix);
    // The same quad drawn at once through the embedded texture renderer, with
    // matrix as the complete transformation.
    void draw(std::shared_ptr<RenderTexture> texture, float uMax, float vMax, float x0, float y0, float x1, float y1,
              float alpha, bool unused, const float* matrix);

    void issuesCommand(bool force) override;
    void reset() override;

    // False for null or an already registered queue.
    bool registerDependency(CRenderQueue* queue);
    bool unregisterDependency(CRenderQueue* queue);

    const std::vector<QuadQueue*>& batches() const { return m_batches; }

private:
    QuadQueue* getRenderQueue(const std::shared_ptr<RenderTexture>& texture);
    void drawQueue(QuadQueue& queue);

    std::shared_ptr<RenderEngine> m_engine;
    RenderStates m_states;
    std::shared_ptr<UniformBuffer> m_matrixUniforms;  // 64 bytes
    std::shared_ptr<UniformBuffer> m_modeUniforms;    // 4 bytes
    std::shared_ptr<VertexBuffer> m_indices;          // made at the first draw
    std::shared_ptr<TextureSampler> m_sampler;
    std::vector<QuadQueue*> m_batches;
    CTextureRenderer m_textureRenderer;
    std::list<CRenderQueue*> m_dependencies;
    // The values the uniform buffers hold (they keep them between draws): a
    // draw with the same ones does not write them again.
    float m_writtenMatrix[16] = {};
    bool m_matrixWritten = false;
    int m_writtenMode = -1;
    bool m_bFlushing = false;  // a dependency cycle stops here instead of recursing
    bool m_bResetting = false;
};

}  // namespace vi_map
}  // namespace _tavmo_vi
