// What the overlay's line and shape drawing share: the frame's scale and
// view rectangle, samplers, uniform writes, and a triangle batch that
// uploads one vertex, texture-coordinate and index buffer per draw and
// starts a new draw before its 16-bit indices would pass 65,535 vertices.
//
// Threads: the GL thread (the layer's draw).
#pragma once

#include <memory>
#include <vector>

#include "app/map/basemap/vmap/MapStatus.h"
#include "app/map/basemap/vmap/overlay/OverlayLineGeometry.h"
#include "vi/com/render/render_engine.h"
#include "vi/com/render/render_matrix.h"
#include "vi/vos/VTypes.h"

struct ImageTextrueRes;

namespace _tavmo_framework {

// The most vertices one draw with 16-bit indices can address.
constexpr unsigned kOverlayBatchVertices = 65535;
// The most bytes Render::setVertexBytes accepts.
constexpr unsigned kOverlayInlineBytes = 4096;

// Map units per screen pixel at the status's level: 2^(18 - level).
double OverlayScale(const CMapStatus& status);
// The bounding box of the status's geographic bound (top the larger y).
CVRect OverlayViewRect(const CMapStatus& status);
// rect moved by dx along x, clamped to 32 bits.
CVRect OverlayShiftRect(const CVRect& rect, double dx);

// The entry's texture height (its image height where none is recorded).
double OverlayTextureHeight(const ImageTextrueRes& texture);

// A linear sampler with the wraps across (u) and along (v) the line.
std::shared_ptr<_tavmo_vi::TextureSampler> OverlaySampler(_tavmo_vi::RenderEngine& engine,
                                                          _tavmo_vi::SamplerWrapMode u,
                                                          _tavmo_vi::SamplerWrapMode v);
// The camera's MVP of model into uniforms ("u_MVPMatrix"), synchronised.
void OverlayWriteMatrix(_tavmo_vi::RenderEngine& engine, _tavmo_vi::UniformBuffer& uniforms,
                        const _tavmo_vi::RenderMatrix& model);
// (r, g, b, a) into uniforms ("u_color"), synchronised.
void OverlayWriteColour(_tavmo_vi::UniformBuffer& uniforms, float r, float g, float b, float a);

// Position bytes to stream 0: inline up to 4,096 bytes, else a buffer.
void OverlayVertices(_tavmo_vi::RenderEngine& engine, _tavmo_vi::Render& render, const void* bytes,
                     unsigned length);
// A 16-bit index buffer drawn as triangles.
void OverlayDrawMesh(_tavmo_vi::RenderEngine& engine, _tavmo_vi::Render& render,
                     const unsigned short* indices, unsigned count);

// Triangles collected in float positions (x, y, 0), texture pairs and
// 16-bit indices, drawn in one draw per Flush.
class OverlayTriangleBatch {
public:
    // The arrays of a batch; the thread's batch keeps them between draws,
    // so that a frame of lines touches no fresh pages.
    struct Arrays {
        OverlayStore<float> positions;
        OverlayStore<float> tex;
        OverlayStore<unsigned short> indices;
        bool busy = false;
    };

    OverlayTriangleBatch(_tavmo_vi::RenderEngine& engine, _tavmo_vi::Render& render);
    ~OverlayTriangleBatch();
    OverlayTriangleBatch(const OverlayTriangleBatch&) = delete;
    OverlayTriangleBatch& operator=(const OverlayTriangleBatch&) = delete;
    // Appends one piece: vertices (two floats of tex each) and indices into
    // them. Draws what is held first when the piece would not fit; a piece
    // that alone passes the limit, or whose arrays disagree, is dropped.
    void Add(const PointArray& vertices, const TexCoordArray& tex, const ShortIndexArray& indices);
    // A piece of separate triangles written straight into the batch: the
    // sink BeginPiece returns takes them, EndPiece indexes them in order
    // under Add's rules (drawing what was held before them first when they
    // do not fit, dropping them when they alone pass the limit).
    LineTriangleSink& BeginPiece();
    void EndPiece();
    // Draws what is held through buffers 0 and 1 and an index buffer, then empties.
    void Flush();
    bool Empty() const { return m_a->indices.Size() == 0; }

private:
    _tavmo_vi::RenderEngine& m_engine;
    _tavmo_vi::Render& m_render;
    // Draws the first vertices held with the first indexCount indices.
    void Draw(size_t vertices, size_t indexCount);

    Arrays m_own;
    Arrays* m_a;
    size_t m_pieceStart = 0;
    unsigned m_pieceTriangles = 0;
    LineTriangleSink m_sink;
};

}  // namespace _tavmo_framework
