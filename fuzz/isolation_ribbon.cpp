// The isolation walls' ribbon builder on arbitrary lines. Input: byte 0
// the cap flags (low 3 bits), then little-endian floats: half-width,
// texture width, texture height, then x, y, z per point (NaN, infinities
// and huge values included). Every position, texture coordinate and outline
// point is finite; every index is below the vertex count; there is one
// texture coordinate per position; a ribbon comes with its outline; the
// walls and tops built from it keep the same properties.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "app/map/basemap/drawobj/IsolationLineDrawObj.h"
#include "support/fuzz_check.h"

namespace {

float FloatAt(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, sizeof f);
    return f;
}

bool Finite(const _VPointF3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

void CheckIndices(const CIsolationLineDrawObj::VertexList<uint32_t>& indices, size_t vertices) {
    FUZZ_CHECK(indices.size() % 3 == 0);
    for (uint32_t i : indices) FUZZ_CHECK(i < vertices);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 13) return 0;
    const int flags = data[0] & 7;
    const float width = FloatAt(data + 1);
    const float texWidth = FloatAt(data + 5);
    const float texHeight = FloatAt(data + 9);
    std::vector<_VPointF3> points;
    for (size_t at = 13; at + 12 <= size && points.size() < 4096; at += 12) {
        points.push_back(_VPointF3{FloatAt(data + at), FloatAt(data + at + 4), FloatAt(data + at + 8)});
    }
    CIsolationLineDrawObj::Ribbon ribbon;
    CIsolationLineDrawObj::GenerateRibbonPoints(points, flags, width, texWidth, texHeight, ribbon);
    FUZZ_CHECK(ribbon.texCoords.size() == ribbon.positions.size());
    FUZZ_CHECK(ribbon.positions.empty() == ribbon.outline.empty());
    for (const _VPointF3& p : ribbon.positions) FUZZ_CHECK(Finite(p));
    for (const _VPointF3& p : ribbon.outline) FUZZ_CHECK(Finite(p));
    for (const _VPointF2& t : ribbon.texCoords) FUZZ_CHECK(std::isfinite(t.x) && std::isfinite(t.y));
    CheckIndices(ribbon.indices, ribbon.positions.size());
    if (ribbon.outline.empty()) return 0;

    CIsolationLineDrawObj::VertexList<_VPointF3> sides, tops;
    CIsolationLineDrawObj::VertexList<uint32_t> sideIndices, topIndices;
    CIsolationLineDrawObj::VertexList<_VPointF2> sideTex;
    CIsolationLineDrawObj::GenerateSidePoints(sides, sideIndices, ribbon.outline, sideTex, width, texWidth, texHeight);
    CIsolationLineDrawObj::GenerateTopPoints(tops, topIndices, ribbon.positions, ribbon.indices, width);
    FUZZ_CHECK(sideTex.size() == sides.size());
    FUZZ_CHECK(tops.size() == ribbon.positions.size());
    for (const _VPointF3& p : sides) FUZZ_CHECK(Finite(p));
    for (const _VPointF3& p : tops) FUZZ_CHECK(Finite(p));
    for (const _VPointF2& t : sideTex) FUZZ_CHECK(std::isfinite(t.x) && std::isfinite(t.y));
    CheckIndices(sideIndices, sides.size());
    CheckIndices(topIndices, tops.size());
    return 0;
}
