#include "vi/com/render/batch_renderer_queue.h"

#include <algorithm>
#include <cstring>

#include "vi/com/render/render_float4.h"
#include "vi/com/render/render_uniforms.h"

namespace _tavmo_vi {
namespace vi_map {

namespace {

// 4k, 4k+1, 4k+2, 4k+2, 4k+3, 4k per quad.
std::vector<uint16_t> QuadIndices(int quads) {
    std::vector<uint16_t> indices(static_cast<size_t>(quads) * 6);
    for (int k = 0; k < quads; ++k) {
        const uint16_t v = static_cast<uint16_t>(4 * k);
        uint16_t* out = &indices[static_cast<size_t>(k) * 6];
        out[0] = v;
        out[1] = static_cast<uint16_t>(v + 1);
        out[2] = static_cast<uint16_t>(v + 2);
        out[3] = static_cast<uint16_t>(v + 2);
        out[4] = static_cast<uint16_t>(v + 3);
        out[5] = v;
    }
    return indices;
}

}  // namespace

CBatchRendererQueue::CBatchRendererQueue() = default;

CBatchRendererQueue::~CBatchRendererQueue() {
    for (QuadQueue* queue : m_batches) delete queue;
    m_batches.clear();
    m_dependencies.clear();
}

void CBatchRendererQueue::init(std::shared_ptr<RenderEngine> engine, int batchCount, int quadsPerBatch) {
    if (!m_batches.empty()) {
        // Another engine: the states, buffers and sampler of the old one are
        // no use to it.
        const bool other = engine && engine != m_engine;
        m_engine = std::move(engine);
        if (other) {
            m_indices.reset();
            m_textureRenderer.Init(m_engine);
            InitRenderResource();
        }
        return;
    }
    m_engine = std::move(engine);
    const int capacity = std::min(std::max(quadsPerBatch, 1), kMaxQuadsPerBatch);
    for (int i = 0; i < batchCount; ++i) {
        QuadQueue* queue = new QuadQueue;
        queue->capacity = capacity;
        queue->positions.resize(static_cast<size_t>(capacity) * 12);
        queue->texCoords.resize(static_cast<size_t>(capacity) * 8);
        queue->colours.resize(static_cast<size_t>(capacity) * 4);
        m_batches.push_back(queue);
    }
    m_textureRenderer.Init(m_engine);
    InitRenderResource();
}

void CBatchRendererQueue::InitRenderResource() {
    if (!m_engine) return;
    m_states.pipeline =
        m_engine->createRenderPipelineWithDescriptor(PremultipliedPipeline(eKShaderPositionTextureColorPreMultiply));
    m_states.depthStencil = nullptr;
    m_matrixUniforms = m_engine->createUniformBufferWithSize(sizeof(MVPMatrix_Uniforms));
    m_modeUniforms = m_engine->createUniformBufferWithSize(sizeof(One_Int_Uniforms));
    m_matrixWritten = false;
    m_writtenMode = -1;
    m_sampler = m_engine->createSamplerWithDescriptor(SamplerDescriptor());
}

CBatchRendererQueue::QuadQueue* CBatchRendererQueue::getRenderQueue(const std::shared_ptr<RenderTexture>& texture) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        for (QuadQueue* queue : m_batches) {
            if (queue->texture == texture) return queue;
        }
        for (QuadQueue* queue : m_batches) {
            if (!queue->texture) return queue;
        }
        issuesCommand(true);
    }
    return nullptr;
}

void CBatchRendererQueue::render(const std::shared_ptr<RenderTexture>& texture, const float* positions,
                                 const float* texCoords, int vertexCount, float alpha, const float* matrix,
                                 unsigned long colour) {
    if (!texture || positions == nullptr || texCoords == nullptr || matrix == nullptr) return;
    const int quads = vertexCount / 4;
    if (quads <= 0) return;
    QuadQueue* queue = getRenderQueue(texture);
    if (queue == nullptr) return;
    if (!queue->texture) queue->texture = texture;

    const uint32_t c = static_cast<uint32_t>(colour);
    uint32_t vertexColour;
    if (c != 0) {
        const uint32_t a = static_cast<uint32_t>(static_cast<int>(static_cast<float>(c >> 24) * alpha)) & 0xFF;
        vertexColour = (c & 0xFFFFFF) | a << 24;
    } else {
        const uint32_t a = static_cast<uint32_t>(static_cast<int>(255.0f * alpha)) & 0xFF;
        vertexColour = 0xFFFFFFu | a << 24;
    }
    // The rows of the matrix that give x, y and z; w is not needed. Each sum
    // runs in the order of mtxTransformVec4, so the results are the same.
    float m[12];
    for (int row = 0; row < 3; ++row) {
        m[row * 4] = matrix[row];
        m[row * 4 + 1] = matrix[4 + row];
        m[row * 4 + 2] = matrix[8 + row];
        m[row * 4 + 3] = matrix[12 + row];
    }
    queue->colourMode = c != 0 ? 1 : 0;
    for (int q = 0; q < quads;) {
        // As many quads as the batch has room for, then a draw when it is full.
        const int n = std::min(queue->capacity - queue->count, quads - q);
        const size_t at = static_cast<size_t>(queue->count);
        const float* in = positions + static_cast<size_t>(q) * 12;
        float* out = &queue->positions[at * 12];
        for (int v = 0; v < n * 4; ++v, in += 3, out += 3) {
            const float x = in[0], y = in[1], z = in[2];
            out[0] = m[0] * x + m[1] * y + m[2] * z + m[3];
            out[1] = m[4] * x + m[5] * y + m[6] * z + m[7];
            out[2] = m[8] * x + m[9] * y + m[10] * z + m[11];
        }
        std::memcpy(&queue->texCoords[at * 8], texCoords + static_cast<size_t>(q) * 8,
                    static_cast<size_t>(n) * 8 * sizeof(float));
        std::fill_n(&queue->colours[at * 4], static_cast<size_t>(n) * 4, vertexColour);
        queue->count += n;
        q += n;
        if (queue->count >= queue->capacity) {
            drawQueue(*queue);
            queue->count = 0;
        }
    }
    if (queue->count == 0) queue->texture.reset();
}

void CBatchRendererQueue::render(const std::shared_ptr<RenderTexture>& texture, float uMax, float vMax, float x0,
                                 float y0, float x1, float y1, float alpha, const float* matrix) {
    if (!texture || matrix == nullptr) return;
    QuadQueue* queue = getRenderQueue(texture);
    if (queue == nullptr) return;
    if (queue->count >= queue->capacity) {
        // Not met after init (a full batch draws at once); the general path copes.
        const float positions[12] = {x0, y0, 0, x0, y1, 0, x1, y1, 0, x1, y0, 0};
        const float texCoords[8] = {0, vMax, 0, 0, uMax, 0, uMax, vMax};
        render(texture, positions, texCoords, 4, alpha, matrix, 0);
        return;
    }
    if (!queue->texture) queue->texture = texture;
    // The general path's quad, its vertices at z = 0: the same sums in the
    // same order (the z term too), so the same bytes. Each lane is one row;
    // a vertex's fourth lane lands on the next vertex's x, written after it,
    // and the last vertex stores three lanes only.
    const Float4 c0 = Load4(matrix), c1 = Load4(matrix + 4), c3 = Load4(matrix + 12);
    const Float4 zTerm = Load4(matrix + 8) * 0.0f;
    const size_t at = static_cast<size_t>(queue->count);
    float* out = &queue->positions[at * 12];
    const Float4 left = c0 * x0, right = c0 * x1, low = c1 * y0, high = c1 * y1;
    Store4(out, ((left + low) + zTerm) + c3);
    Store4(out + 3, ((left + high) + zTerm) + c3);
    Store4(out + 6, ((right + high) + zTerm) + c3);
    const Float4 last = ((right + low) + zTerm) + c3;
    std::memcpy(out + 9, &last, 3 * sizeof(float));
    float* uv = &queue->texCoords[at * 8];
    uv[0] = 0;
    uv[1] = vMax;
    uv[2] = 0;
    uv[3] = 0;
    uv[4] = uMax;
    uv[5] = 0;
    uv[6] = uMax;
    uv[7] = vMax;
    const uint32_t a = static_cast<uint32_t>(static_cast<int>(255.0f * alpha)) & 0xFF;
    const uint32_t colour = 0xFFFFFFu | a << 24;
    uint32_t* colours = &queue->colours[at * 4];
    colours[0] = colours[1] = colours[2] = colours[3] = colour;
    queue->colourMode = 0;
    if (++queue->count >= queue->capacity) {
        drawQueue(*queue);
        queue->count = 0;
        queue->texture.reset();
    }
}

void CBatchRendererQueue::draw(std::shared_ptr<RenderTexture> texture, float uMax, float vMax, float x0, float y0,
                               float x1, float y1, float alpha, bool /*unused*/, const float* matrix) {
    const _VPointF3 vertices[4] = {{x0, y0, 0}, {x0, y1, 0}, {x1, y1, 0}, {x1, y0, 0}};
    const _VPointF2 texCoords[4] = {{0, vMax}, {0, 0}, {uMax, 0}, {uMax, vMax}};
    m_textureRenderer.Draw(std::move(texture), vertices, texCoords, 4, alpha, 0, matrix);
}

void CBatchRendererQueue::drawQueue(QuadQueue& queue) {
    if (queue.count <= 0 || !queue.texture || !m_engine) return;
    if (!queue.texture->isTextureValid()) return;
    if (!m_indices || !m_indices->isValid() ||
        m_indices->getBufferLength() < static_cast<unsigned>(queue.capacity) * 6 * sizeof(uint16_t)) {
        const std::vector<uint16_t> indices = QuadIndices(queue.capacity);
        m_indices = m_engine->createBufferWithBytes(indices.data(),
                                                    static_cast<unsigned>(indices.size() * sizeof(uint16_t)),
                                                    eStorageModeGPU);
    }
    std::shared_ptr<Render> render = m_engine->getRender();
    if (!render || !m_indices) return;
    render->setRenderStatus(m_states);

    MVPMatrix_Uniforms mvp{};
    if (m_engine->m_camera) {
        std::memcpy(mvp.u_MVPMatrix, m_engine->m_camera->getProjectionMatrix(), sizeof mvp.u_MVPMatrix);
    }
    if (!m_matrixWritten || std::memcmp(m_writtenMatrix, mvp.u_MVPMatrix, sizeof m_writtenMatrix) != 0) {
        m_matrixUniforms->updateUniforms(&mvp);
        m_matrixUniforms->syncUniformData();
        std::memcpy(m_writtenMatrix, mvp.u_MVPMatrix, sizeof m_writtenMatrix);
        m_matrixWritten = true;
    }

    const unsigned count = static_cast<unsigned>(queue.count);
    render->setVertexBytes(queue.positions.data(), count * 48, 0);
    render->setVertexBytes(queue.colours.data(), count * 16, 1);
    render->setVertexBytes(queue.texCoords.data(), count * 32, 2);
    render->setTextureAndSampler(queue.texture, m_sampler, 0);
    render->setVertexUniformBuffer(m_matrixUniforms, 3);

    if (m_writtenMode != queue.colourMode) {
        One_Int_Uniforms mode{queue.colourMode};
        m_modeUniforms->updateUniforms(&mode);
        m_modeUniforms->syncUniformData();
        m_writtenMode = queue.colourMode;
    }
    render->setFragmentUniformBuffer(m_modeUniforms, 0);
    // The first count quads' indices name vertices 0 .. 4 * count - 1 only.
    render->drawIndexedPrimitivesInRange(ePrimitiveTriangles, queue.count * 6, eIndexUInt16, m_indices, 0, 0,
                                         count * 4 - 1);
}

void CBatchRendererQueue::issuesCommand(bool force) {
    if (m_bFlushing) return;
    m_bFlushing = true;
    for (CRenderQueue* dependency : m_dependencies) dependency->issuesCommand(true);
    for (QuadQueue* queue : m_batches) {
        if (queue->count == 0) continue;
        if (!force && queue->count < queue->capacity) continue;
        drawQueue(*queue);
        queue->texture.reset();
        queue->count = 0;
    }
    m_bFlushing = false;
}

void CBatchRendererQueue::reset() {
    if (m_bResetting) return;
    m_bResetting = true;
    for (QuadQueue* queue : m_batches) {
        queue->texture.reset();
        queue->count = 0;
    }
    for (CRenderQueue* dependency : m_dependencies) dependency->reset();
    m_bResetting = false;
}

bool CBatchRendererQueue::registerDependency(CRenderQueue* queue) {
    if (queue == nullptr || queue == this) return false;
    if (std::find(m_dependencies.begin(), m_dependencies.end(), queue) != m_dependencies.end()) return false;
    m_dependencies.push_back(queue);
    return true;
}

bool CBatchRendererQueue::unregisterDependency(CRenderQueue* queue) {
    auto it = std::find(m_dependencies.begin(), m_dependencies.end(), queue);
    if (it == m_dependencies.end()) return false;
    m_dependencies.erase(it);
    return true;
}

}  // namespace vi_map
}  // namespace _tavmo_vi
