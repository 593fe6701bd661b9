// Marks that move. A point move carries a POI mark along a path of points
// over a time with an easing curve, turned along the path (headings in
// degrees counterclockwise from east); the extension layer steps it every
// frame. A track move is a mark the layer sets on the route while the route
// animation grows it.
//
// Threads: a record is made on the loading thread and then stepped and drawn
// on the GL thread; it lives in shared pointers held by the buffers that
// share it. Starting, stopping, stepping and reading the animation take the
// record's spin lock (no call out under it), so a buffer's Release on the
// loading thread may stop a move the shown buffer is stepping.
#pragma once

#include <memory>
#include <vector>

#include "app/map/basemap/drawobj/PoiMarkObj.h"
#include "vi/vos/VLock.h"
#include "vi/vos/VTypes.h"

class CBaseLayer;

namespace _tavmo_framework {

class ZMPropertyAnimation;

class PointMoveAnimationPara {
public:
    PointMoveAnimationPara();
    ~PointMoveAnimationPara();
    PointMoveAnimationPara(const PointMoveAnimationPara&) = delete;
    PointMoveAnimationPara& operator=(const PointMoveAnimationPara&) = delete;

    // Lengths along the path and segment headings (one per point).
    void GenerateLengthAndAngle();
    // Point and heading at fraction t of the total length; nothing written
    // with fewer than two points.
    void GetCurrentAngleAndPoint(float t, _VDPoint3& point, float& heading) const;
    void GeneratePOIMark(CBaseLayer* layer);
    void StartAnimation();
    void StopAnimation();
    // One frame of the animation: false when it has none (stopped); else
    // value gets its current value when it gives one (valued), and running
    // whether it goes on after this step.
    bool Step(float& value, bool& valued, bool& running);
    bool HasAnimation();

    int pointStyle = 0;
    std::vector<_VDPoint3> path;
    int duration = 0;
    int easingCurve = 0;
    std::vector<float> lengths;
    std::vector<float> headings;
    float totalLength = 0.0f;
    CPoiMarkObj* mark = nullptr;  // owned

private:
    ZMPropertyAnimation* m_pAnimation = nullptr;  // owned, under m_lock
    CVSpinLock m_lock;
};

class TrackMoveAnimationPara {
public:
    TrackMoveAnimationPara();
    ~TrackMoveAnimationPara();
    TrackMoveAnimationPara(const TrackMoveAnimationPara&) = delete;
    TrackMoveAnimationPara& operator=(const TrackMoveAnimationPara&) = delete;

    void GeneratePOIMark(CBaseLayer* layer);

    int pointStyle = 0;
    CPoiMarkObj* mark = nullptr;  // owned
};

using PointMoveList = std::vector<std::shared_ptr<PointMoveAnimationPara>>;
using TrackMoveList = std::vector<std::shared_ptr<TrackMoveAnimationPara>>;

}  // namespace _tavmo_framework
