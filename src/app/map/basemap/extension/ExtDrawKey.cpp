#include "app/map/basemap/extension/ExtDrawKey.h"

#include <algorithm>

namespace _tavmo_framework {

using namespace _tavmo_vi;

void SplitColour(uint32_t word, float rgba[4]) {
    for (int i = 0; i < 4; ++i) rgba[i] = static_cast<float>(static_cast<double>((word >> (8 * i)) & 0xFFu) / 255.0);
}

std::vector<std::pair<int, int>> MapIndexRange(const ExtStripBatch& batch, int first, int count) {
    std::vector<std::pair<int, int>> out;
    if (count <= 0) return out;
    const long long end = static_cast<long long>(first) + count;
    for (const ExtIndexRange& r : batch.ranges) {
        const long long a = std::max<long long>(first, r.globalStart);
        const long long b = std::min<long long>(end, static_cast<long long>(r.globalStart) + r.count);
        if (a >= b) continue;
        long long local = r.localStart + (a - r.globalStart);
        long long n = b - a;
        // Never past the batch's buffer.
        if (local >= batch.indexCount) continue;
        if (local + n > batch.indexCount) n = batch.indexCount - local;
        if (!out.empty() && out.back().first + out.back().second == local) {
            out.back().second += static_cast<int>(n);
        } else {
            out.emplace_back(static_cast<int>(local), static_cast<int>(n));
        }
    }
    return out;
}

void UploadBatch(RenderEngine& engine, const ExtStripArrays& arrays, bool withLengths, ExtStripBatch& batch) {
    const int nv = arrays.vertices.GetSize();
    if (arrays.indices.GetSize() > 0)
        batch.indexBuffer = engine.createBufferWithBytes(arrays.indices.GetData(),
                                                         static_cast<unsigned>(arrays.indices.GetSize()) * 2u,
                                                         eStorageModeGPU);
    if (nv > 0) {
        batch.origin = arrays.vertices[0];
        batch.vertexBuffer = engine.createBufferWithBytes(arrays.vertices.GetData(),
                                                          static_cast<unsigned>(nv) * sizeof(_VPointF3), eStorageModeGPU);
    }
    if (arrays.texCoords.GetSize() > 0)
        batch.texCoordBuffer = engine.createBufferWithBytes(
            arrays.texCoords.GetData(), static_cast<unsigned>(arrays.texCoords.GetSize()) * 4u, eStorageModeGPU);
    if (withLengths && arrays.lengths.GetSize() > 0)
        batch.lengthBuffer = engine.createBufferWithBytes(
            arrays.lengths.GetData(), static_cast<unsigned>(arrays.lengths.GetSize()) * 4u, eStorageModeGPU);
    batch.vertexCount = nv;
    batch.indexCount = arrays.indices.GetSize();
}

}  // namespace _tavmo_framework
