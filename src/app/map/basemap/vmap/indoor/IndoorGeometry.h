// Geometry shared by the indoor draw objects: the border strip of one
// polyline, the tile model matrix, the closed ring of a region and the
// piecewise draw of long ranges.
//
// Threads: any (pure functions of their arguments).
#pragma once

#include <memory>
#include <vector>

#include "app/map/basemap/drawobj/IndoorDrawObj.h"
#include "vi/com/gdi/zgl/ZGLLine.h"
#include "vi/com/render/render_engine.h"

namespace _tavmo_framework {

// Appends the strip of the polyline points[0..count) at half-width to the
// three arrays: pairs of vertices (right side first, texture u 0 right and
// 1 left, v 0.5), mitre joins for turns of at most a right angle and split
// joins otherwise, square ends of length halfWidth with caps (v 1 at their
// outer corners). Nothing for a null array or point list, fewer than 2
// points, or when the strip (at most 4 vertices a point) would take the
// vertex array past 65,536 vertices.
void CreatePolyLineCropPointsF(_tavmo_vi::vi_map::VertexArray* vertices, _tavmo_vi::vi_map::IndexArray* indices,
                               _tavmo_vi::vi_map::FloatArray* texCoords, _VPointF3* points, unsigned count,
                               float halfWidth, int caps);

namespace indoor {

// The most vertices one buffer set holds (16-bit indices, 0xFFFF unused).
constexpr int kMaxChunkVertices = 65535;
// Indexed and plain draws go in pieces of at most this many elements.
constexpr int kDrawPiece = 30000;

// The model-view-projection matrix of the tile of man for status, with the
// tile lifted by heightOffset (units of level 18) and its heights scaled by
// heightScale; false without a tile container or a camera.
bool TileMatrix(const GridDrawLayerMan* man, _tavmo_vi::RenderEngine& engine, const CMapStatus& status,
                float heightOffset, float mvp[16], float heightScale = 1.0f);

// Whether a frame at status may draw: with the show mode set, the level
// taken to the nearest whole number (halves away from zero) must exceed 17.
bool LevelShown(int showMode, float level);

// The ring of a region without a last point repeating the first (within
// 1e-6 in x and y); 0 when the points are null or not all finite.
unsigned RingCount(const _VPointF3* points, unsigned count);

// draw(first, n) for [start, start + count) in pieces of kDrawPiece.
template <typename DrawCall>
void DrawPieces(int start, int count, DrawCall draw) {
    for (int done = 0; done < count; done += kDrawPiece)
        draw(start + done, count - done < kDrawPiece ? count - done : kDrawPiece);
}

// A buffer of the array's elements (storage mode 1); a zero length is asked
// for too.
template <typename T, typename A>
std::shared_ptr<_tavmo_vi::VertexBuffer> Upload(_tavmo_vi::RenderEngine& engine, const CVArray<T, A>& array) {
    return engine.createBufferWithBytes(array.GetData(), static_cast<unsigned>(array.GetSize()) * sizeof(T),
                                        _tavmo_vi::eStorageModeGPU);
}

// One buffer set: positions, a second vertex stream (texture coordinates
// or colours; may be null) and 16-bit indices (null for plain draws).
struct BufferSet {
    std::shared_ptr<_tavmo_vi::VertexBuffer> vertices;
    std::shared_ptr<_tavmo_vi::VertexBuffer> attribute;
    std::shared_ptr<_tavmo_vi::VertexBuffer> indices;
};

// Draws each key's index range (nFirstVertex, nVertexCount) of its set
// (nParam) as mode in its colour (the alpha replaced when alphaOverride is
// set; every key in rgba when that is given), binding a set's streams and
// the matrix when the set changes; keys whose range the set does not hold
// are skipped.
void DrawIndexedKeys(_tavmo_vi::Render& render, const CVArray<tagDrawKey, tagDrawKey&>& keys,
                     const std::vector<BufferSet>& sets, const std::shared_ptr<_tavmo_vi::UniformBuffer>& matrix,
                     const std::shared_ptr<_tavmo_vi::UniformBuffer>& colour, _tavmo_vi::PrimitiveMode mode,
                     int alphaOverride, float alpha, const float* rgba = nullptr);

// Draws each key's vertex range (nFirstVertex, nVertexCount) of its set
// (nParam) as triangles, binding the set's positions and colours, the
// matrix (vertex slot 2) and alpha (fragment slot 0) when the set changes;
// keys whose range the set does not hold are skipped.
void DrawWallKeys(_tavmo_vi::Render& render, const CVArray<tagDrawKey, tagDrawKey&>& keys,
                  const std::vector<BufferSet>& sets, const std::shared_ptr<_tavmo_vi::UniformBuffer>& matrix,
                  const std::shared_ptr<_tavmo_vi::UniformBuffer>& alpha);

// Writes mvp into uniforms (64 bytes) and makes it current.
void WriteMatrix(const std::shared_ptr<_tavmo_vi::UniformBuffer>& uniforms, const float mvp[16]);

// A pipeline of shader, all channels written, blending source and one minus
// source alpha (colour and alpha, added) when blend is set.
_tavmo_vi::RenderPiplineDescriptor Pipeline(_tavmo_vi::eKShaderType shader, bool blend,
                                            _tavmo_vi::BlendFactor source = _tavmo_vi::eBlendSourceAlpha);
// Depth test depth with writes; the stencil always passes and takes the
// reference value where the fragment lands (depth failed or passed).
_tavmo_vi::DepthStencilDescriptor MaskDepthStencil(_tavmo_vi::CompareFunction depth);

// A key of colour word (red in the lowest byte) at first in chunk.
tagDrawKey ColourKey(unsigned colour, int first, int chunk);

// Writes u_color (alpha replaced when override is set) into uniforms and
// binds it to the fragment stage.
void BindColour(_tavmo_vi::Render& render, const std::shared_ptr<_tavmo_vi::UniformBuffer>& uniforms,
                const tagDrawKey& key, int alphaOverride, float alpha);

}  // namespace indoor
}  // namespace _tavmo_framework
