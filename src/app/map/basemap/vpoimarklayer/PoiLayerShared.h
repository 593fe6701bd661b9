// (internal) Constants and small look-ups shared by the POI layer's files.
#pragma once

#include <cmath>

#include "app/map/basemap/dataengine/ZVMTGeometry.h"
#include "app/map/basemap/layer/BaseLayer.h"
#include "app/map/basemap/vmap/VMapTypes.h"
#include "app/map/basemap/vpoimarklayer/ArcMark.h"
#include "vi/com/render/render_camera.h"
#include "vi/com/render/render_engine.h"
#include "vi/vos/VTempl.h"

namespace _tavmo_framework {
namespace poilayer {

constexpr double kPi = 3.14159265358979323846;
// Glyph angles this close count as one.
constexpr float kSameAngle = 1e-6f;
// A tilted view keeps its marks while the old centre moved at most this far.
constexpr float kKeepViewRows = 150.0f;
// Beyond this level change nothing of the previous layout is carried.
constexpr float kMissLevels = 1.1f;
// A missed mark this faint is gone; a defeated one below it keeps no texture.
constexpr float kFaded = 0.05f;
// World x beyond these bounds is taken once around the globe (the two
// bounds differ on purpose; the world's width is kWorldWidth).
constexpr int kWrapWest = -10018514;
constexpr int kWrapEast = 10018660;
constexpr EMAPSCENE kScene0 = static_cast<EMAPSCENE>(0);

inline bool HasKey(const CVMapStringToPtr& map, const CVString& key) {
    void* value = nullptr;
    return !map.IsEmpty() && map.Lookup(key, value);
}

// The same with key's hash worked out beforehand (CVMapStringToPtr::Hash).
inline bool HasKey(const CVMapStringToPtr& map, const CVString& key, size_t hash) {
    return !map.IsEmpty() && map.HasKey(key, hash);
}

inline sArcMark* FindArc(const CVMapStringToPtr& map, const CVString& key) {
    void* value = nullptr;
    return map.Lookup(key, value) ? static_cast<sArcMark*>(value) : nullptr;
}
inline sArcMark* FindArc(const CVMapStringToPtr& map, const CVString& key, size_t hash) {
    void* value = nullptr;
    return map.Lookup(key, hash, value) ? static_cast<sArcMark*>(value) : nullptr;
}

// Four rows of a column-major matrix at once.
typedef float Float4 __attribute__((vector_size(16)));

inline Float4 MatrixColumn(const float* m, int c) {
    return Float4{m[4 * c], m[4 * c + 1], m[4 * c + 2], m[4 * c + 3]};
}

// The camera's world2Screen, its products and sums term for term (each
// lane one row of mtxTransformVec4), without a call per matrix.
inline bool ProjectToScreen(const _tavmo_vi::RenderCamera& camera, float x, float y, float z, float& sx,
                            float& sy) {
    const float* mv = camera.getModelViewMatrix();
    const float* p = camera.getProjectionMatrix();
    const Float4 e =
        ((MatrixColumn(mv, 0) * x + MatrixColumn(mv, 1) * y) + MatrixColumn(mv, 2) * z) + MatrixColumn(mv, 3) * 1.0f;
    const Float4 c = ((MatrixColumn(p, 0) * e[0] + MatrixColumn(p, 1) * e[1]) + MatrixColumn(p, 2) * e[2]) +
                     MatrixColumn(p, 3) * e[3];
    if (std::fabs(c[3]) <= 1e-7f) return false;
    const int* viewport = camera.getViewport();
    const _tavmo_vi::ProjectionType type = camera.getProjectionType();
    float depth = c[2] / c[3];
    if (type == _tavmo_vi::eProjectionOpenGL) depth = (depth + 1.0f) * 0.5f;
    if (!(depth >= 0.0f && depth <= 1.0f)) return false;
    sx = (c[0] / c[3] * 0.5f + 0.5f) * static_cast<float>(viewport[2]) + static_cast<float>(viewport[0]);
    const float wy = (c[1] / c[3] * 0.5f + 0.5f) * static_cast<float>(viewport[3]) + static_cast<float>(viewport[1]);
    sy = type == _tavmo_vi::eProjectionZeroToOneFlipY ? wy : static_cast<float>(viewport[3]) - wy;
    return true;
}

inline bool TextureLoaded(const ImageTextrueRes* res) {
    return res && res->texture && res->texture->isTextureValid();
}

}  // namespace poilayer
}  // namespace _tavmo_framework
