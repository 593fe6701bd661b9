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

// The one projection of the layout: the screen point of (x, y, z), map
// units relative to the view's centre, through camera.
inline bool ProjectToScreen(const _tavmo_vi::RenderCamera& camera, float x, float y, float z, float& sx,
                            float& sy) {
    return camera.world2Screen(x, y, z, sx, sy);
}

// Calls f(key, value) for each entry of map that holds a value (a T).
template <class T, class F>
void EachValue(const CVMapStringToPtr& map, F&& f) {
    for (POSITION pos = map.GetStartPosition(); pos != nullptr;) {
        void* value = nullptr;
        const CVString& key = map.GetNextAssoc(pos, value);
        if (value != nullptr) f(key, *static_cast<T*>(value));
    }
}

inline bool TextureLoaded(const ImageTextrueRes* res) {
    return res && res->texture && res->texture->isTextureValid();
}

}  // namespace poilayer
}  // namespace _tavmo_framework
