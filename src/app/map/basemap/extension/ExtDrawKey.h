// The draw key of the extension lines (one drawn part: colour, textures and
// its index range) and the strip batches the lines are uploaded in.
//
// Index ranges of keys count in one running index space per object, as if
// every strip were one index array. A batch is one set of GPU buffers of at
// most 65,535 vertices (16-bit indices) with its own origin; it maps parts
// of the running index space onto its own index buffer, so a key can span
// batches and never reaches past a buffer.
//
// Threads: one thread at a time per object.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "vi/com/gdi/zgl/ZGLLine.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VString.h"
#include "vi/vos/VTypes.h"

namespace _tavmo_framework {

struct tagExtLayerDrawKey {
    float color[4] = {0.0f, 0.0f, 0.0f, 0.0f};  // red, green, blue, alpha in 0..1
    _tavmo_vi::CVString strRecordTexture;         // the "smooth" texture's name; not drawn
    float fValue = 0.0f;                          // traffic: the image width in pixels
    int32_t nValues[4] = {0, 0, 0, 0};
    _tavmo_vi::CVString strTexture;         // normal pass; empty: a plain coloured part
    _tavmo_vi::CVString strFocusTexture;    // highlighted pass
    _tavmo_vi::CVString strOverlayTexture;  // drawn over in white (arrows)
    int nFirstIndex = 0;
    int nIndexCount = 0;
    int nElementId = 0;  // the element's "in"
};

// A colour word (red in the lowest byte, alpha in the highest) as four floats.
void SplitColour(uint32_t word, float rgba[4]);

// Vertices per batch: 16-bit indices address at most 65,535 of them.
constexpr int kMaxBatchVertices = 65535;

// The building side of one batch: the arrays the strip builders fill.
struct ExtStripArrays {
    _tavmo_vi::vi_map::VertexArray vertices;  // vertex 0 is the batch's origin
    _tavmo_vi::vi_map::FloatArray texCoords;  // two per vertex
    _tavmo_vi::vi_map::IndexArray indices;
    _tavmo_vi::vi_map::FloatArray lengths;  // one per vertex where used
};

// A stretch of the running index space stored at local index localStart.
struct ExtIndexRange {
    int globalStart = 0;
    int localStart = 0;
    int count = 0;
};

// One uploaded batch.
struct ExtStripBatch {
    std::shared_ptr<_tavmo_vi::VertexBuffer> vertexBuffer;
    std::shared_ptr<_tavmo_vi::VertexBuffer> texCoordBuffer;
    std::shared_ptr<_tavmo_vi::VertexBuffer> lengthBuffer;
    std::shared_ptr<_tavmo_vi::VertexBuffer> indexBuffer;
    _VPointF3 origin = {0.0f, 0.0f, 0.0f};  // vertex 0, in the coordinates of the object
    int vertexCount = 0;
    int indexCount = 0;
    std::vector<ExtIndexRange> ranges;  // ascending in globalStart
};

// The local draws of the running range [first, first + count) in batch:
// (local first index, count) pairs, clipped to the batch's index buffer.
std::vector<std::pair<int, int>> MapIndexRange(const ExtStripBatch& batch, int first, int count);

// Uploads the non-empty arrays with engine (storage mode 1) into batch;
// the origin becomes vertex 0. Lengths are uploaded when withLengths is set.
void UploadBatch(_tavmo_vi::RenderEngine& engine, const ExtStripArrays& arrays, bool withLengths,
                 ExtStripBatch& batch);

}  // namespace _tavmo_framework
